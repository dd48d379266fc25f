// Collects the comments of any stream into a text buffer of the size the first bytes choose.

#include "JpegDec.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    const int textSize = data[0] | ((data[1] & 1) << 8);
    std::vector<uint8_t> block(data + 2, data + size);
    DecompStruct r;
    funcInitDecompStruct(&r);
    r.pbMemory = block.data();
    r.lInputSize = static_cast<int64_t>(block.size());
    // Exactly the size given, so that a write past it is caught.
    char* text = static_cast<char*>(std::malloc(textSize > 0 ? static_cast<size_t>(textSize) : 1));
    uint16_t dropped = 0;
    const int n = funcJPEGReadComments(&r, text, textSize, &dropped);
    if (n > 0 && textSize == 0)
        std::abort();
    if (r.pbInput != nullptr)
        std::abort();
    std::free(text);
    return 0;
}
