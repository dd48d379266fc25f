#pragma once
// The log front end of the engine and of each scanner: whether logging is on, the application's
// log callback, and the device id and serial number put in front of a device's lines.

#include "cmn.h"

#include <atomic>

class EventLog {
public:
    // A log of no device: its lines carry no device prefix.
    explicit EventLog(unsigned long long logFlags);
    // A scanner's log; the serial number is cut to its first 10 characters.
    EventLog(unsigned long long logFlags, unsigned int deviceId, const char* serialNumber);
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    unsigned long long isLoggingEnabled() const { return m_LogFlags.load(std::memory_order_relaxed); }
    // Also makes the callback the OS layer's log callback, which then receives every line.
    void SetOEMLogCallback(CMN_LOG_CALLBACK callback);
    CMN_LOG_CALLBACK GetOEMLogCallback() const { return m_OEMLogCallback.load(std::memory_order_acquire); }
    unsigned int getDeviceId() const { return m_DeviceId; }
    const char* getSerialNumber() const { return m_SerialNumber; }

    // Writes when logging is on or a callback is set: 1, else 0.
    long addEntry(const char* file, int line, _tagLOG_ERROR_CODE kind, const char* format, ...)
        CMN_PRINTF_LIKE(5, 6);
    long addEntryVa(const char* file, int line, _tagLOG_ERROR_CODE kind, const char* format,
                    va_list arguments) CMN_PRINTF_LIKE(5, 0);

    // The addEntry of the engine's classes over the log they were given (which may be null): forwards
    // while that log's logging is on, or also while only a callback is set when withCallback is true
    // (the engine singleton and the device object). 0 when nothing was forwarded.
    static long forwardEntry(EventLog* log, bool withCallback, const char* file, int line,
                             _tagLOG_ERROR_CODE kind, const char* format, va_list arguments)
        CMN_PRINTF_LIKE(6, 0);

private:
    std::atomic<unsigned long long> m_LogFlags;
    std::atomic<CMN_LOG_CALLBACK> m_OEMLogCallback{nullptr};
    unsigned int m_DeviceId = 0;
    char m_SerialNumber[11] = {};
};
