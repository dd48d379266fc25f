#include "CheckedFile.h"
#include "Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <syslog.h>

Logger* Logger::logger = nullptr;

namespace {

std::mutex& LoggerMutex() {
    static std::mutex mutex;
    return mutex;
}

// The system log keeps the identity's pointer, so it gets a copy of its own (one per distinct
// name) that lives as long as the library: the caller's text may change or go before the lines
// that carry it. At unload the system log is closed, so that it keeps no pointer into it.
struct KeptIdentities {
    std::mutex mutex;
    std::set<std::string> names;
    ~KeptIdentities() { closelog(); }
};

const char* KeptIdentity(const char* name) {
    if (name == nullptr)
        return nullptr;
    static KeptIdentities kept;
    std::lock_guard<std::mutex> lock(kept.mutex);
    return kept.names.insert(name).first->c_str();
}

void OpenSystemLog(const char* name) {
    const char* ident = nullptr;
    try {
        ident = KeptIdentity(name);
    } catch (...) {
        // Out of memory: the program's name stands in.
    }
    openlog(ident, LOG_CONS | LOG_PID, LOG_USER);
}

void WriteSystemLog(int priority, const char* format, va_list args) {
    vsyslog(priority, format, args);
}

// A file refused by name goes to the layer's log and to the standard error.
void ReportRefusal(const char* line) {
    MRL_ERROR("%s", line);
    std::fprintf(stderr, "%s\n", line);
}

} // namespace

namespace mrlwin {

LogTarget Target(Level level) {
    LogTarget target{};
    std::lock_guard<std::mutex> lock(LoggerMutex());
    if (Logger::logger == nullptr)
        return target;
    switch (level) {
    case Level::Error:
        target.func = Logger::logger->m_error;
        break;
    case Level::Warn:
        target.func = Logger::logger->m_warn;
        break;
    case Level::Info:
        target.func = Logger::logger->m_info;
        break;
    }
    std::memcpy(target.prefix, Logger::logger->m_prefix, sizeof target.prefix);
    target.prefix[sizeof target.prefix - 1] = '\0';
    return target;
}

} // namespace mrlwin

Logger::Logger(const char* name)
    : m_error(&Logger::error), m_warn(&Logger::warn), m_info(&Logger::info), m_debug(&Logger::debug) {
    std::memset(m_prefix, 0, sizeof m_prefix);
    OpenSystemLog(name);
}

Logger::~Logger() {
    closelog();
}

void Logger::createLogger(const char* name, MrlLogFunction error, MrlLogFunction warn, MrlLogFunction info,
                          MrlLogFunction debug) {
    std::lock_guard<std::mutex> lock(LoggerMutex());
    if (logger == nullptr) {
        logger = new (std::nothrow) Logger(name);
        if (logger == nullptr)
            return;
    }
    if (error != nullptr)
        logger->m_error = error;
    if (warn != nullptr)
        logger->m_warn = warn;
    if (info != nullptr)
        logger->m_info = info;
    if (debug != nullptr)
        logger->m_debug = &Logger::debug;
}

void Logger::releaseLogger() {
    Logger* old = nullptr;
    {
        std::lock_guard<std::mutex> lock(LoggerMutex());
        old = logger;
        logger = nullptr;
    }
    delete old;
}

#define MRLWIN_SYSLOG_LEVEL(function, priority)                                                              \
    void Logger::function(const char* format, ...) {                                                         \
        va_list args;                                                                                        \
        va_start(args, format);                                                                              \
        WriteSystemLog(priority, format, args);                                                              \
        va_end(args);                                                                                        \
    }

MRLWIN_SYSLOG_LEVEL(error, LOG_ERR)
MRLWIN_SYSLOG_LEVEL(warn, LOG_WARNING)
MRLWIN_SYSLOG_LEVEL(info, LOG_INFO)
MRLWIN_SYSLOG_LEVEL(debug, LOG_DEBUG)

void Logger::dummy(const char*, ...) {}

// The library's own logger lives from load to unload.
__attribute__((constructor)) static void MrlWinLoad() {
    Logger::createLogger("MrlWin", &Logger::error, &Logger::warn, &Logger::info, &Logger::dummy);
    brm::SetRefusalSink(&ReportRefusal);
}

__attribute__((destructor)) static void MrlWinUnload() {
    Logger::releaseLogger();
}
