// Descriptor vectors of the three current families from the input: decoded into fresh records,
// then every id built, decoded and built again must give the same vector.

#include "Records.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace brm::tpl;

namespace {

template <class Records> void Run(unsigned limit, const uint8_t* data, size_t size) {
    Records r;
    DescriptorCodec codec(limit);
    Register(codec, r);
    std::vector<uint8_t> vec(4 + limit, 0);
    std::memcpy(vec.data(), data, std::min(size, vec.size()));
    const unsigned available = size > 4 ? unsigned(std::min<size_t>(size - 4, limit - 4)) : 0;
    codec.VectToStruct(vec.data(), available);
    std::vector<uint8_t> first(limit), second(limit);
    for (unsigned id = 0; id <= 0x50 || id == 0xFF00; id = id == 0x50 ? 0xFF00 : id + 1) {
        const unsigned n = codec.StructToVect(uint16_t(id), first.data());
        if (n == 0)
            continue;
        if (n > limit)
            std::abort();
        codec.VectToStruct(first.data(), n - 4);
        if (codec.StructToVect(uint16_t(id), second.data()) != n ||
            std::memcmp(first.data(), second.data(), n) != 0)
            std::abort();
        if (id == 0xFF00)
            break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    switch (data[0] % 3) {
    case 0:
        Run<Lq24xRecords>(kVectorLimit, data + 1, size - 1);
        break;
    case 1:
        Run<Lq1xxRecords>(kVectorLimit1xx, data + 1, size - 1);
        break;
    default:
        Run<Lq23xRecords>(kVectorLimit, data + 1, size - 1);
        break;
    }
    return 0;
}
