#pragma once
// Base of the engine's configuration record: the log switches, the memory-lock setting and the
// application's log callback.

#include "cmn.h"

#include <atomic>

class ConfigurationData {
public:
    ConfigurationData() = default;
    ConfigurationData(const ConfigurationData& other) { *this = other; }
    // Field by field: a device's threads read the copy they were given while a reload assigns it.
    ConfigurationData& operator=(const ConfigurationData& other) {
        m_LoggingEnabled.store(other.m_LoggingEnabled.load(std::memory_order_relaxed), std::memory_order_relaxed);
        m_LogOnConsole.store(other.m_LogOnConsole.load(std::memory_order_relaxed), std::memory_order_relaxed);
        m_MemoryLockEnabled.store(other.m_MemoryLockEnabled.load(std::memory_order_relaxed),
                                  std::memory_order_relaxed);
        m_OEMLogCallback.store(other.m_OEMLogCallback.load(std::memory_order_relaxed), std::memory_order_relaxed);
        return *this;
    }

    // Reads "enablelog" and "logonconsole" under the key path (a leading 'y' is on), which also sets
    // the OS layer's switches; the memory lock goes off; the callback is kept. Answers 1.
    int loadConfiguration(const char* keyPath);

    unsigned long long isLoggingEnabled() const { return m_LoggingEnabled.load(std::memory_order_relaxed); }
    unsigned long long isLogOnConsoleEnabled() const { return m_LogOnConsole.load(std::memory_order_relaxed); }
    unsigned long long isMemoryLockEnabled() const { return m_MemoryLockEnabled.load(std::memory_order_relaxed); }
    CMN_LOG_CALLBACK GetOEMLogCallback() const { return m_OEMLogCallback.load(std::memory_order_relaxed); }
    void SetOEMLogCallback(CMN_LOG_CALLBACK callback) { m_OEMLogCallback.store(callback, std::memory_order_relaxed); }

private:
    std::atomic<unsigned long long> m_LoggingEnabled{0};
    std::atomic<unsigned long long> m_LogOnConsole{0};
    std::atomic<unsigned long long> m_MemoryLockEnabled{0};
    std::atomic<CMN_LOG_CALLBACK> m_OEMLogCallback{nullptr};
};
