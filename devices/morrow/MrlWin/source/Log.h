#pragma once
// The one line layout of every message of the layer: prefix, level tag, file, line, function.

#include "MrlWin/Logger.h"

#include <string>

namespace mrlwin {

enum class Level { Error, Warn, Info };

// The level function and prefix to use now; no function while no logger exists.
struct LogTarget {
    MrlLogFunction func;
    char prefix[128];
};
LogTarget Target(Level level);

// The folder GetTempPath answers, ending in '/'.
std::string TempFolder();

} // namespace mrlwin

#define MRLWIN_LOG(level, tag, fmt, ...)                                                                     \
    do {                                                                                                     \
        const ::mrlwin::LogTarget target_ = ::mrlwin::Target(level);                                         \
        if (target_.func)                                                                                    \
            target_.func("%s" tag " : %s(%d): %s(): " fmt "\n", target_.prefix, __FILE__, __LINE__,          \
                         __func__, ##__VA_ARGS__);                                                           \
    } while (0)

#define MRL_ERROR(fmt, ...) MRLWIN_LOG(::mrlwin::Level::Error, "ERROR", fmt, ##__VA_ARGS__)
#define MRL_WARN(fmt, ...) MRLWIN_LOG(::mrlwin::Level::Warn, "WARN ", fmt, ##__VA_ARGS__)
#define MRL_INFO(fmt, ...) MRLWIN_LOG(::mrlwin::Level::Info, "INFO ", fmt, ##__VA_ARGS__)
