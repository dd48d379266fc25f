#pragma once
// A log ring placed in a named shared-memory segment, with its lock word in a second segment.

#include "Logging/MemoryLogger.h"
#include "SharedMemory/SharedMemory.h"

#include <string>

namespace QDR::Logging {

enum SegmentType { LocalSegment = 0, GlobalSegment = 1 };

// Prefix of every system-wide segment name; the backslash is part of the name.
inline constexpr const char* GlobalPrefix = "Global\\";

// Gives a process that has just created a ring segment a moment to lay the ring out (bounded).
void WaitForLayout(const uint8_t* ring, size_t size);

template <class T> class SharedMemoryLogger {
public:
    SharedMemoryLogger() = default;
    SharedMemoryLogger(const char* name, uint32_t recordCount, uint32_t recordLength) {
        OpenGlobalOrLocal(name, recordCount, recordLength);
    }
    ~SharedMemoryLogger() {
        // The logger goes first (it is the last member): it waits for its snapshot threads while the
        // ring is still mapped.
        m_MemoryLogger.WaitForAllSavingToDiskThreadsToFinishWriting();
        m_MemoryLogger.Detach();
    }
    SharedMemoryLogger(const SharedMemoryLogger&) = delete;
    SharedMemoryLogger& operator=(const SharedMemoryLogger&) = delete;

    bool Open(const char* name, uint32_t recordCount, uint32_t recordLength, SegmentType type) {
        std::string base = name ? name : "";
        std::string ringName = type == GlobalSegment ? GlobalPrefix + base : base;
        // The ring segment held so far is about to be unmapped.
        m_MemoryLogger.Detach();
        m_RingSegment.Open(ringName.c_str(), MemoryLogger::GetSizeOfMemoryRequired(recordCount, recordLength));

        std::string lockName = GlobalPrefix + base + "Lk";
        if (m_LockSegment.GetAddress() == nullptr && !lockName.empty()) {
            m_LockName = lockName;
            m_LockSegment.Open(lockName.c_str(), 4);
            if (m_LockSegment.GetAddress() && m_LockSegment.GetSize() >= 4)
                m_MemoryLogger.UpdateLock(reinterpret_cast<std::atomic<uint32_t>*>(m_LockSegment.GetAddress()));
        }
        uint8_t* ring = m_RingSegment.GetAddress();
        if (ring == nullptr)
            return false;
        auto* lock = m_LockSegment.GetAddress() && m_LockSegment.GetSize() >= 4
                         ? reinterpret_cast<std::atomic<uint32_t>*>(m_LockSegment.GetAddress())
                         : nullptr;
        if (m_RingSegment.SegmentCreatedByThisObject()) {
            m_MemoryLogger.UseUninitializedNewMemory(ring, m_RingSegment.GetSize(), recordCount, recordLength, lock);
        } else {
            // An existing ring keeps its own geometry; one whose header does not check out is
            // refused, never trusted.
            WaitForLayout(ring, m_RingSegment.GetSize());
            m_MemoryLogger.UseInitializedMemory(ring, m_RingSegment.GetSize(), lock);
        }
        if (!m_MemoryLogger.IsAttached()) {
            m_RingSegment.Open(nullptr, 0);
            return false;
        }
        return true;
    }

    // The system-wide ring of that name, or else this session's own.
    bool OpenGlobalOrLocal(const char* name, uint32_t recordCount, uint32_t recordLength) {
        return Open(name, recordCount, recordLength, GlobalSegment) ||
               Open(name, recordCount, recordLength, LocalSegment);
    }

    const std::string& GetRingSegmentName() const { return m_RingSegment.GetName(); }
    const std::string& GetLockSegmentName() const { return m_LockName; }

private:
    SharedMemory::SharedMemory m_RingSegment;
    SharedMemory::SharedMemory m_LockSegment;
    std::string m_LockName;

public:
    T m_MemoryLogger;
};

} // namespace QDR::Logging
