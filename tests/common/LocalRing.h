#pragma once
// A ring laid out in heap memory with its own lock word, for tests that need no shared memory.

#include "Logging/MemoryLogger.h"

#include <sstream>
#include <string>
#include <vector>

template <class Logger = QDR::Logging::MemoryLogger> struct LocalRing {
    std::vector<uint8_t> memory;
    std::atomic<uint32_t> lockWord{0};
    Logger logger;

    explicit LocalRing(uint32_t count = 1000, uint32_t length = 256)
        : memory(QDR::Logging::MemoryLogger::GetSizeOfMemoryRequired(count, length)) {
        logger.UseUninitializedNewMemory(memory.data(), memory.size(), count, length, &lockWord);
    }
    std::string Print() {
        std::ostringstream out;
        logger.OutputLoggingToStream(out);
        return out.str();
    }
    // Start of slot i of the ring.
    uint8_t* Slot(uint32_t i) {
        return memory.data() + 32 + size_t(i) * QDR::Logging::MemoryLogger::GetSizeOfEntry(logger.GetRecordLength());
    }
};

// Shortens the bound of lock-word waits for one test.
class RingLockLimit {
public:
    explicit RingLockLimit(uint32_t ms) : m_Old(QDR::Logging::RingLock::GetWaitLimitMs()) {
        QDR::Logging::RingLock::SetWaitLimitMs(ms);
    }
    ~RingLockLimit() { QDR::Logging::RingLock::SetWaitLimitMs(m_Old); }

private:
    uint32_t m_Old;
};
