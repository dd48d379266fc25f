#pragma once
// Base of the engine's configuration record: the log switches, the memory-lock setting and the
// application's log callback.

#include "cmn.h"

class ConfigurationData {
public:
    ConfigurationData() = default;
    ConfigurationData(const ConfigurationData&) = default;
    ConfigurationData& operator=(const ConfigurationData&) = default;

    // Reads "enablelog" and "logonconsole" under the key path (a leading 'y' is on), which also sets
    // the OS layer's switches; the memory lock goes off; the callback is kept. Answers 1.
    int loadConfiguration(const char* keyPath);

    unsigned long long isLoggingEnabled() const { return m_LoggingEnabled; }
    unsigned long long isLogOnConsoleEnabled() const { return m_LogOnConsole; }
    unsigned long long isMemoryLockEnabled() const { return m_MemoryLockEnabled; }
    CMN_LOG_CALLBACK GetOEMLogCallback() const { return m_OEMLogCallback; }
    void SetOEMLogCallback(CMN_LOG_CALLBACK callback) { m_OEMLogCallback = callback; }

private:
    unsigned long long m_LoggingEnabled = 0;
    unsigned long long m_LogOnConsole = 0;
    unsigned long long m_MemoryLockEnabled = 0;
    CMN_LOG_CALLBACK m_OEMLogCallback = nullptr;
};
