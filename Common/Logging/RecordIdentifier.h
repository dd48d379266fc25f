#pragma once
// The record counter shared by every log of every process.

#include "SharedMemory/SharedMemory.h"

#include <atomic>
#include <cstdint>

namespace QDR::Logging::RecordIdentifier {

class RecordIdentifier {
public:
    RecordIdentifier();
    RecordIdentifier(const RecordIdentifier&) = delete;
    RecordIdentifier& operator=(const RecordIdentifier&) = delete;

    // The counter's value before an atomic increment by one.
    uint32_t GetNumberAndIncrement();
    bool IsGlobal() const;

private:
    SharedMemory::SharedMemory m_Segment;
    std::atomic<uint32_t> m_PrivateCounter{0};
};

} // namespace QDR::Logging::RecordIdentifier
