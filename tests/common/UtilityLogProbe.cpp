// A module with its own copy of the utility log. It logs while running and from the destructors of
// its static objects; built in two forms: one whose first use of the log is a load-time
// initialiser, one whose first use is the constructor of a static object, and one that does not use
// the log at load at all. The tests load and unload it repeatedly.

#include "Logging/Utility.h"

#include <cstdio>

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Report = void (*)(const char* who, bool logged);

// Plain data, so that it holds before any object of the module is constructed.
Report g_Report = nullptr;
char g_Tag[128];
bool g_LoggedAtLoad = false;

bool LogLine(const char* who) {
    using QDR::StringFormat::str_obj;
    bool logged = QDR::Logging::Utility::GetUtilityLogger().Log("probe ", str_obj(who), " ", str_obj(g_Tag));
    if (g_Report != nullptr)
        g_Report(who, logged);
    return logged;
}

// Logs from its destructor, and from its constructor when asked.
struct LogsOnTheWayOut {
    const char* who;
    LogsOnTheWayOut(const char* name, bool logNow) : who(name) {
        if (logNow)
            QDR::Logging::Utility::GetUtilityLogger().Log("probe made ", QDR::StringFormat::str_obj(name));
    }
    ~LogsOnTheWayOut() { LogLine(who); }
};

// Made before anything of this file uses the log.
LogsOnTheWayOut g_Early("early", false);
#ifndef PROBE_SILENT_AT_LOAD
#define PROBE_SILENT_AT_LOAD 0
#endif

// Made after that, by a constructor that uses the log (unless the module is to be silent at load).
LogsOnTheWayOut g_Late("late", !PROBE_SILENT_AT_LOAD);

#if PROBE_LOGS_AT_LOAD
__attribute__((constructor(101))) void AtLoad() {
    // Made ahead of every other object of the module, before the log is first used, so it is
    // destroyed after the log is gone.
    static LogsOnTheWayOut earliest("earliest", false);
    g_LoggedAtLoad = QDR::Logging::Utility::GetUtilityLogger().Log("probe at load");
}
#endif

} // namespace

// Names this load's lines and the receiver of the reports; true when the log took a line now and,
// in the load-time form, at load.
PROBE_EXPORT bool ProbeRun(const char* tag, Report report) {
    std::snprintf(g_Tag, sizeof g_Tag, "%s", tag);
    g_Report = report;
    bool logged = LogLine("running");
    return PROBE_LOGS_AT_LOAD ? logged && g_LoggedAtLoad : logged;
}
