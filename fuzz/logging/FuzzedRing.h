#pragma once
// Turns fuzzer input into the bytes of a ring segment and attaches a logger to it after the checks
// the product makes on a segment it did not create: the segment header, then the ring header.
//
// Input: one mode byte, then the segment (12-byte header, then the ring). With bit 0 of the mode
// set, the segment is zero-extended to the length its header claims (up to 4 MB), so that short
// inputs can describe whole rings; otherwise the bytes are used exactly as given.

#include "Logging/MemoryLogger.h"
#include "SharedMemory/SharedMemory.h"

#include <cstring>
#include <sstream>
#include <vector>

inline bool AttachFuzzedRing(const uint8_t* data, size_t size, std::vector<uint8_t>& segment,
                             QDR::Logging::MemoryLogger& logger) {
    using QDR::SharedMemory::SharedMemory;
    if (size < 1)
        return false;
    const bool extend = data[0] & 1;
    segment.assign(data + 1, data + size);
    if (extend && segment.size() >= SharedMemory::HeaderSize) {
        uint32_t usable;
        std::memcpy(&usable, segment.data() + 4, 4);
        size_t claimed = size_t(usable) + SharedMemory::HeaderSize;
        if (claimed > segment.size() && claimed <= (4u << 20))
            segment.resize(claimed, 0);
    }
    if (!SharedMemory::HeaderIsValid(segment.data(), segment.size()))
        return false;
    uint32_t usable;
    std::memcpy(&usable, segment.data() + 4, 4);
    logger.UseInitializedMemory(segment.data() + SharedMemory::HeaderSize, usable, nullptr);
    return logger.IsAttached();
}

// Everything a reader does with a ring: print it, read each record, import it into another ring.
inline void ReadFuzzedRing(QDR::Logging::MemoryLogger& logger) {
    std::ostringstream out;
    logger.OutputLoggingToStream(out);
    const uint32_t count = logger.GetRecordCount();
    for (uint32_t i = 0; i < count; i += 97)
        (void)logger.GetEntryDataByIndexFromOldest(i);

    std::vector<uint8_t> target(QDR::Logging::MemoryLogger::GetSizeOfMemoryRequired(1000, 16));
    std::atomic<uint32_t> lock{0};
    auto other = logger.GetBlankInstance();
    other->UseUninitializedNewMemory(target.data(), target.size(), 1000, 16, &lock);
    other->Import(logger);
    std::ostringstream imported;
    other->OutputLoggingToStream(imported);
}
