// Energy-saving firmware records from the input flattened into the 64 KiB image: every accepted
// record lies inside it and the length is the end of the highest one.

#include "TemplateCore.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t count = size / sizeof(_INTEL_HEX_RECORD);
    std::vector<_INTEL_HEX_RECORD> records(count);
    if (count > 0)
        std::memcpy(records.data(), data, count * sizeof(_INTEL_HEX_RECORD));
    static std::vector<uint8_t> image(brm::tpl::kEnergySaveImage);
    std::fill(image.begin(), image.end(), 0);
    unsigned length = 0;
    const bool ok = brm::tpl::FlattenEnergySave(records.data(), unsigned(count), image.data(), &length);
    if (length > brm::tpl::kEnergySaveImage)
        std::abort();
    if (ok) {
        unsigned end = 0;
        for (size_t i = 0; i < count && records[i].Type == 0; ++i)
            end = std::max<unsigned>(end, unsigned(records[i].Address) + records[i].Length);
        if (end != length)
            std::abort();
    }
    return 0;
}
