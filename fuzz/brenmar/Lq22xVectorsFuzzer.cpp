// 22x descriptor vectors from the input: decoded into fresh records (the status record through
// its own layout), then every id built, decoded and built again must give the same vector.

#include "ScannerLQ22xDeviceTemplate.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace brm::tpl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Lq22xRecords r;
    DescriptorCodec codec(kVectorLimit);
    Register(codec, r);
    std::vector<uint8_t> vec(kVectorLimit, 0);
    std::memcpy(vec.data(), data, std::min(size, vec.size()));
    const unsigned available = size > 4 ? unsigned(std::min<size_t>(size - 4, kVectorLimit - 4)) : 0;
    if ((vec[0] << 8 | vec[1]) == 2)
        Lq22xStatusFromVect(r.status, vec.data(), available);
    else
        codec.VectToStruct(vec.data(), available);
    std::vector<uint8_t> first(kVectorLimit), second(kVectorLimit);
    uint8_t status[21];
    std::memcpy(status, r.status, sizeof status);
    if (Lq22xStatusToVect(r.status, first.data()) != 27)
        std::abort();
    Lq22xStatusFromVect(r.status, first.data(), 23);
    if (std::memcmp(status, r.status, sizeof status) != 0)
        std::abort();
    for (unsigned id = 0; id <= 0x50; ++id) {
        const unsigned n = codec.StructToVect(uint16_t(id), first.data());
        if (n == 0)
            continue;
        if (n > kVectorLimit)
            std::abort();
        codec.VectToStruct(first.data(), n - 4);
        if (codec.StructToVect(uint16_t(id), second.data()) != n || std::memcmp(first.data(), second.data(), n) != 0)
            std::abort();
    }
    return 0;
}
