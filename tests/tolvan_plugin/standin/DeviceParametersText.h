#pragma once
// The device-parameters record as one line of a double's call record, so that a test reads what
// the device was given the same way over either double.

#include "DeviceParameters.h"

#include <string>

inline std::string DeviceParametersText(const DeviceParameters& p) {
    auto image = [](const _ImageProperties& i) {
        return std::to_string(i.Format) + " " + std::to_string(i.Resolution) + " " + std::to_string(i.ColorDepth) +
               " " + std::to_string(i.Threshold);
    };
    int snippets = 0;
    for (const SNIPPET_PROPERTIES& snippet : p.SnippetProperties)
        snippets += (snippet.Enable & 1) != 0 ? 1 : 0;
    return "DeviceParameters(micr " + std::to_string(p.bMICREnable) + ", font " + std::to_string(p.nMICRFont) +
           ", spaces " + std::to_string(p.nMICRSpaces) + ", reject " + std::to_string(int(p.cRejectSymbol)) +
           ", front1 " + image(p.ImagePropertiesFront1) + ", front2 " + image(p.ImagePropertiesFront2) + ", rear1 " +
           image(p.ImagePropertiesRear1) + ", rear2 " + image(p.ImagePropertiesRear2) + ", snippets " +
           std::to_string(snippets) + ", print " + std::to_string(p.bPrintEnable) + ", onedoc " +
           std::to_string(p.bOneDoc) + ", mode " + std::to_string(p.nFeedingMode) + ")";
}
