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

} // namespace QDR::Logging
