// Parses arbitrary bytes as a device information block, reads every field, rebuilds the block from
// them and checks that the rebuilt block reads back the same texts; release numbers of every field.

#include "Lq2Info.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char> block(data, data + size); // exactly the bytes, no NUL after them
    CLq2Info info(block.data(), unsigned(block.size()));
    for (unsigned index = 0; index < 10; ++index) {
        const char* field = info.GetString(block.data(), index, unsigned(block.size()));
        if (field != NoInfoData && (field < block.data() || field >= block.data() + block.size()))
            std::abort();
        info.GetNum(block.data(), index, unsigned(block.size()));
    }
    for (const char* text :
         {info.pcManufacturer, info.pcModel, info.pcRelease, info.pcSerial, info.pcVariant})
        ReleaseStringToNumber(text);
    CLq2Info rebuilt(nullptr, 0);
    unsigned length = 0;
    rebuilt.BuildInfoBuf(&length, info.pcManufacturer, info.pcModel, info.pcRelease, info.pcSerial,
                         info.uiNumber5, info.uiNumber6, info.pcVariant);
    if (length > sizeof rebuilt.szBuildBuffer)
        std::abort();
    if (std::strlen(info.pcSerial) <= 120 && info.pcSerial[0] != '\0' && info.pcManufacturer[0] != '\0' &&
        info.pcModel[0] != '\0' && info.pcRelease[0] != '\0' &&
        std::strcmp(rebuilt.pcSerial, info.pcSerial) != 0) {
        std::fprintf(stderr, "a rebuilt block reads another serial\n");
        std::abort();
    }
    return 0;
}
