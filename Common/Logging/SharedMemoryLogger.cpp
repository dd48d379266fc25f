#include "Logging/SharedMemoryLogger.h"

#include <chrono>
#include <cstddef>
#include <thread>

namespace QDR::Logging {

void WaitForLayout(const uint8_t* ring, size_t size) {
    if (ring == nullptr || size < sizeof(ringHeader))
        return;
    // The header is packed, but its words sit at multiples of 4.
    const auto* laidOut = reinterpret_cast<const uint32_t*>(ring + offsetof(ringHeader, laidOutWord));
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (__atomic_load_n(laidOut, __ATOMIC_ACQUIRE) != 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace QDR::Logging
