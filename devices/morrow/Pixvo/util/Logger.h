#pragma once
// The pipeline's logger: one record per process with the caller's four callbacks. Every message is
// one printf-style call: name field, level word, source file, line, reporting function, text.

#include "Pixvo/Pixvo.h"

#include <cstdarg>

class OSLog {
public:
    enum tagLEVEL { INFO = 0, WARN = 1, ERROR = 2 };
    static void openLog(const char* name);
    static void closeLog();
    static void writeLog(tagLEVEL level, const char* format, va_list args);
};

class Logger {
public:
    struct Record {
        char name[128];
        Pixvo_LogFunc error;
        Pixvo_LogFunc warn;
        Pixvo_LogFunc info;
        Pixvo_LogFunc debug;
    };
    enum Level { Error, Warn, Info };

    static void createLogger(const char* name, Pixvo_LogFunc error, Pixvo_LogFunc warn, Pixvo_LogFunc info,
                             Pixvo_LogFunc debug);
    static void releaseLogger();
    static bool exists();

    // The callback of a level and the name field to print; no callback while no record exists.
    struct Target {
        Pixvo_LogFunc func;
        const char* name;
    };
    static Target target(Level level);
};

#define PIXVO_LOG(level, tag, fmt, ...)                                                                      \
    do {                                                                                                     \
        const ::Logger::Target target_ = ::Logger::target(level);                                           \
        if (target_.func)                                                                                    \
            target_.func("%s" tag " : %s(%d): %s(): " fmt "\n", target_.name, __FILE__, __LINE__, __func__,  \
                         ##__VA_ARGS__);                                                                     \
    } while (0)

#define PIXVO_ERROR(fmt, ...) PIXVO_LOG(::Logger::Error, "ERROR", fmt, ##__VA_ARGS__)
#define PIXVO_WARN(fmt, ...) PIXVO_LOG(::Logger::Warn, "WARN ", fmt, ##__VA_ARGS__)
#define PIXVO_INFO(fmt, ...) PIXVO_LOG(::Logger::Info, "INFO ", fmt, ##__VA_ARGS__)
