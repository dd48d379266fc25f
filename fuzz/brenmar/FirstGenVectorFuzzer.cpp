// First-generation descriptor vectors from the input, decoded by both models for the id the input
// names; then every id built, decoded and built again must give the same vector.

#include "Lq200.h"
#include "Lq205.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

template <class Model> void Run(ScannerInterface& pipe, const uint8_t* data, size_t size) {
    Model t(&pipe);
    const int id = data[0];
    std::vector<uint8_t> vec(data + 1, data + size);
    t.VectToStruct(id, vec.data(), unsigned(vec.size()));
    std::vector<uint8_t> first(brm::first::kSendCapacity), second(brm::first::kSendCapacity);
    for (int k = 0; k < 0x60; ++k) {
        const unsigned n = t.StructToVect(k, first.data());
        if (n == 0)
            continue;
        if (n > brm::first::kSendCapacity || n - 4 != unsigned(first[2] << 8 | first[3]))
            std::abort();
        // The printer and channel flag bytes go out in another bit order than they come in; every
        // other byte must survive a pass through the record unchanged.
        const bool flags = k == 0x23 || k == 0x20 || k == 0x21 || k == 0x25 || k == 0x26;
        t.VectToStruct(k, first.data(), n);
        if (t.StructToVect(k, second.data()) != n || std::memcmp(first.data(), second.data(), 4) != 0)
            std::abort();
        const unsigned from = flags ? 6 : 4;
        if (std::memcmp(first.data() + from, second.data() + from, n - from) != 0)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static ScannerInterface pipe;
    Run<Lq205>(pipe, data, size);
    Run<Lq200>(pipe, data, size);
    return 0;
}
