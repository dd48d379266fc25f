#pragma once
// The code line of the MICR samples a read brought.

#include "BrmLog.h"
#include "Micr.h"
#include "MicrLock.h"
#include "TemplateCore.h"

#include <cstdint>
#include <cstdio>

namespace brm::host {

// The document's own copy of a code line.
using CodelineCopy = char[200];

// After a good read (`read` non-zero) decodes `bytes` of samples in the "MICR Font" into `copy`
// and logs the code line with "MICR Spaces" applied; null after a failed read. The decoder is one
// for the process: its text is taken before another scanner's decode can replace it.
inline char* DecodeCodeline(Micr& micr, int read, uint16_t* samples, unsigned bytes, int font, int spaces,
                            CodelineCopy& copy) {
    if (read == 0)
        return nullptr;
    {
        brm::micr::MicrEntry hold;
        micr.MICRDecode(samples, bytes / 2, brm::tpl::MicrDecoderType(font), 0, 0);
        const char* text = micr.MICRGetCodeline(unsigned(spaces), '@');
        std::snprintf(copy, sizeof copy, "%s", text != nullptr ? text : "");
    }
    DoLog.Logf(CLog::kLevelProgress, "%s", copy);
    return copy;
}

// What GetCodelinePtr and GetMICRPtr hand out: `value()` once the MICR is ready; with events off,
// after a status read that shows MICR data waiting, `read()` and then `value()` when it went; null
// otherwise.
template <class Template, class Read, class Value>
auto MicrOnRequest(Template& t, Read read, Value value) -> decltype(value()) {
    if (t.micrReady != 0)
        return value();
    if (t.eventsEnabled != 0 || t.ReadStatus() == 0 || !t.MicrWaiting())
        return nullptr;
    return read() != 0 ? value() : nullptr;
}

} // namespace brm::host
