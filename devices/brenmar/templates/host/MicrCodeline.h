#pragma once
// The code line of the MICR samples a read brought.

#include "BrmLog.h"
#include "Micr.h"
#include "TemplateCore.h"

#include <cstdint>

namespace brm::host {

// After a good read (`read` non-zero) decodes `bytes` of samples in the "MICR Font" and logs the
// code line with "MICR Spaces" applied; null after a failed read.
inline char* DecodeCodeline(Micr& micr, int read, uint16_t* samples, unsigned bytes, int font, int spaces) {
    if (read == 0)
        return nullptr;
    micr.MICRDecode(samples, bytes / 2, brm::tpl::MicrDecoderType(font), 0, 0);
    char* codeline = micr.MICRGetCodeline(unsigned(spaces), '@');
    DoLog.Logf(CLog::kLevelProgress, "%s", codeline != nullptr ? codeline : "");
    return codeline;
}

} // namespace brm::host
