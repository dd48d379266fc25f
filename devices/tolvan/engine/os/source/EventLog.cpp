#include "EventLog.h"

#include <cstdio>
#include <cstring>

EventLog::EventLog(unsigned long long logFlags) : m_LogFlags(logFlags) {}

EventLog::EventLog(unsigned long long logFlags, unsigned int deviceId, const char* serialNumber)
    : m_LogFlags(logFlags), m_DeviceId(deviceId) {
    if (serialNumber != nullptr)
        snprintf(m_SerialNumber, sizeof m_SerialNumber, "%.10s", serialNumber);
}

EventLog::~EventLog() {
    addEntry(__FILE__, __LINE__, RETURN, "~EventLog for device %ld %s", static_cast<long>(m_DeviceId),
             m_SerialNumber);
}

void EventLog::SetOEMLogCallback(CMN_LOG_CALLBACK callback) {
    cmnSetLogCallback(callback);
    m_OEMLogCallback.store(callback, std::memory_order_release);
}

long EventLog::addEntry(const char* file, int line, _tagLOG_ERROR_CODE kind, const char* format, ...) {
    if (isLoggingEnabled() == 0 && GetOEMLogCallback() == nullptr)
        return 0;
    va_list arguments;
    va_start(arguments, format);
    long result = addEntryVa(file, line, kind, format, arguments);
    va_end(arguments);
    return result;
}

long EventLog::addEntryVa(const char* file, int line, _tagLOG_ERROR_CODE kind, const char* format,
                          va_list arguments) {
    if (isLoggingEnabled() == 0 && GetOEMLogCallback() == nullptr)
        return 0;
    if (format == nullptr)
        format = "";
    if (m_DeviceId == 0) {
        cmnVLog(file, line, kind, format, arguments);
        return 1;
    }
    // The serial number goes into the format as literal text: its '%' signs are doubled.
    char serial[2 * sizeof m_SerialNumber];
    size_t used = 0;
    for (const char* s = m_SerialNumber; *s != '\0'; ++s) {
        serial[used++] = *s;
        if (*s == '%')
            serial[used++] = '%';
    }
    serial[used] = '\0';
    int prefixLength = snprintf(nullptr, 0, "DEVICE ID:%u SN:%s ", m_DeviceId, serial);
    size_t size = size_t(prefixLength) + strlen(format) + 1;
    auto* combined = static_cast<char*>(cmnMalloc(static_cast<int>(size)));
    if (combined == nullptr)
        return 1;
    snprintf(combined, size, "DEVICE ID:%u SN:%s %s", m_DeviceId, serial, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    cmnVLog(file, line, kind, combined, arguments);
#pragma GCC diagnostic pop
    cmnFree(combined);
    return 1;
}

long EventLog::forwardEntry(EventLog* log, bool withCallback, const char* file, int line,
                            _tagLOG_ERROR_CODE kind, const char* format, va_list arguments) {
    if (log == nullptr)
        return 0;
    if (log->isLoggingEnabled() == 0 && !(withCallback && log->GetOEMLogCallback() != nullptr))
        return 0;
    return log->addEntryVa(file, line, kind, format, arguments);
}
