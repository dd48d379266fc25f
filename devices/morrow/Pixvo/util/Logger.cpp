#include "Logger.h"

#include <atomic>
#include <cstring>
#include <new>

namespace {

std::atomic<Logger::Record*> g_record{nullptr};

struct OSLogInstance {};
OSLogInstance* g_osLog = nullptr;

void DefaultError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    OSLog::writeLog(OSLog::ERROR, format, args);
    va_end(args);
}

void DefaultWarn(const char* format, ...) {
    va_list args;
    va_start(args, format);
    OSLog::writeLog(OSLog::WARN, format, args);
    va_end(args);
}

void DefaultInfo(const char* format, ...) {
    va_list args;
    va_start(args, format);
    OSLog::writeLog(OSLog::INFO, format, args);
    va_end(args);
}

void Dummy(const char*, ...) {}

} // namespace

void OSLog::openLog(const char*) {
    closeLog();
    g_osLog = new OSLogInstance;
}

void OSLog::closeLog() {
    delete g_osLog;
    g_osLog = nullptr;
}

// The system log of this pipeline keeps nothing.
void OSLog::writeLog(tagLEVEL, const char*, va_list) {}

void Logger::createLogger(const char* name, Pixvo_LogFunc error, Pixvo_LogFunc warn, Pixvo_LogFunc info,
                          Pixvo_LogFunc) {
    Record* record = g_record.load();
    if (record == nullptr) {
        record = new Record;
        std::memset(record->name, 0, sizeof record->name);
        record->error = DefaultError;
        record->warn = DefaultWarn;
        record->info = DefaultInfo;
        record->debug = Dummy;
        OSLog::openLog(name);
        g_record.store(record);
    }
    if (error != nullptr)
        record->error = error;
    if (warn != nullptr)
        record->warn = warn;
    if (info != nullptr)
        record->info = info;
    // The pipeline issues no debug messages.
    record->debug = Dummy;
}

void Logger::releaseLogger() {
    Record* record = g_record.exchange(nullptr);
    if (record == nullptr)
        return;
    OSLog::closeLog();
    delete record;
}

bool Logger::exists() { return g_record.load() != nullptr; }

Logger::Target Logger::target(Level level) {
    Record* record = g_record.load();
    if (record == nullptr)
        return {nullptr, ""};
    switch (level) {
    case Error:
        return {record->error, record->name};
    case Warn:
        return {record->warn, record->name};
    case Info:
        return {record->info, record->name};
    }
    return {nullptr, ""};
}
