#pragma once
// The process-wide logger of the layer: four replaceable level functions over the system log.

#include "MrlWin/MrlWin.h"

typedef void (*MrlLogFunction)(const char* format, ...);

class MRLWIN_API Logger {
public:
    explicit Logger(const char* name);
    virtual ~Logger();

    static void createLogger(const char* name, MrlLogFunction error, MrlLogFunction warn, MrlLogFunction info,
                             MrlLogFunction debug);
    static void releaseLogger();

    static void error(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void warn(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void info(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void debug(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void dummy(const char* format, ...);

    static Logger* logger;

    char m_prefix[128];
    MrlLogFunction m_error;
    MrlLogFunction m_warn;
    MrlLogFunction m_info;
    MrlLogFunction m_debug;

    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;
};
