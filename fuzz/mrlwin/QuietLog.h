#pragma once
// The layer's level functions silenced: a fuzz run never writes to the system log.

#include "MrlWin/Logger.h"

inline void SilenceMrlWinLog() {
    static const bool silenced =
        (Logger::createLogger("MrlWin", &Logger::dummy, &Logger::dummy, &Logger::dummy, nullptr), true);
    (void)silenced;
}
