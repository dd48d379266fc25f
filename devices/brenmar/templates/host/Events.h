#pragma once
// Raising a template's events: the log line, then the application's function of the slot when
// events are on and one is set.

#include "BrmLog.h"

#include <cstdint>

namespace brm::host {

// Logs `text`, then calls event function `slot` with `kind` and `value`. Always 1.
template <class Template>
int RaiseEvent(Template& t, const char* text, unsigned slot, uint32_t kind, uint64_t value = 0) {
    DoLog.Logf(CLog::kLevelDeviceEvent, "%s", text);
    if (t.eventsEnabled != 0 && t.eventFunctions[slot] != nullptr)
        t.eventFunctions[slot](kind, value);
    return 1;
}

} // namespace brm::host
