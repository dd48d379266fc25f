#pragma once
// The log of a plug-in bundle. Every source file of the framework that logs keeps its own pair of
// loggers (memLog, the ring; mLog, the writer over it), opened when the bundle is loaded from the
// section "Logging" of "$HOME/Quandor/Logging/Pellix/Pellix.ini" with the core's keys and defaults,
// so that with the defaults the plug-in writes into the same ring as the core.

#include "Logging/QdrLogger.h"

#include <string>

namespace QDR::PluginFramework {

// The user's home folder: HOME, else the home folder of the user's password entry.
std::string HomeFolder();

// Opens the ring named in the logging ini (global segment first, then the plain name) and sets
// logging to disk as the ini says. Answers whether a ring is attached.
bool OpenPluginLog(QDR::Logging::CoreSharedLogger& memLog);

// A source file's logger pair, opened at construction.
struct FileLog {
    FileLog() : mLog(&memLog) { OpenPluginLog(memLog); }
    FileLog(const FileLog&) = delete;
    FileLog& operator=(const FileLog&) = delete;

    QDR::Logging::CoreSharedLogger memLog;
    QDR::Logging::CoreLogger mLog;
};

} // namespace QDR::PluginFramework

// Declares the calling source file's logger pair `mLog` (over `fileLog.memLog`). It is built
// before and destroyed after every other object of the bundle, so that constructors and
// destructors of the bundle's own objects, also those run when the bundle is unloaded, can log.
#define PELLIX_PLUGIN_FILE_LOG()                                                                     \
    namespace {                                                                                      \
    QDR::PluginFramework::FileLog fileLog __attribute__((init_priority(200)));                       \
    [[maybe_unused]] QDR::Logging::CoreLogger& mLog = fileLog.mLog;                                  \
    }
