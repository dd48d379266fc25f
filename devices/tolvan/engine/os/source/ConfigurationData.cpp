#include "ConfigurationData.h"

int ConfigurationData::loadConfiguration(const char* keyPath) {
    unsigned long enabled = 0;
    unsigned long console = 0;
    cmnReadLogConfiguration(keyPath, &enabled, &console);
    m_LoggingEnabled = enabled;
    m_LogOnConsole = console;
    m_MemoryLockEnabled = 0;
    return 1;
}
