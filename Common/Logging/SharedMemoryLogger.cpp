#include "Logging/SharedMemoryLogger.h"

#include <chrono>
#include <thread>

namespace QDR::Logging {

void WaitForLayout(const uint8_t* ring, size_t size) {
    if (ring == nullptr || size < sizeof(ringHeader))
        return;
    const auto* header = reinterpret_cast<const ringHeader*>(ring);
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (__atomic_load_n(&header->laidOutWord, __ATOMIC_ACQUIRE) != 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool RingHeaderIsValid(const uint8_t* ring, size_t size) {
    if (ring == nullptr || size < sizeof(ringHeader))
        return false;
    const auto* header = reinterpret_cast<const ringHeader*>(ring);
    if (header->version != 2 || header->firstRecordOffset != sizeof(ringHeader))
        return false;
    if (header->recordCount < 1000 || header->recordCount > 1000000 || header->recordLength == 0)
        return false;
    if (header->currentRecordIndex >= header->recordCount)
        return false;
    if (header->nextRecordToDisk != 0xFFFFFFFF && header->nextRecordToDisk >= header->recordCount)
        return false;
    return MemoryLogger::GetSizeOfMemoryRequired(header->recordCount, header->recordLength) <= size;
}

} // namespace QDR::Logging
