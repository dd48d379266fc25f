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
        // The flag bytes travel bit-reversed one way and in another order the other; the rest must
        // survive a second pass unchanged.
        t.VectToStruct(k, first.data(), n);
        const unsigned m = t.StructToVect(k, second.data());
        t.VectToStruct(k, second.data(), m);
        std::vector<uint8_t> third(brm::first::kSendCapacity);
        if (t.StructToVect(k, third.data()) != m || std::memcmp(second.data(), third.data(), m) != 0)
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
