// Turns any block into a record the way the memory-header exports do, on a copy of exactly the
// block's size: the first byte chooses TIFF or BMP, moving to the front and the crop.

#include "Convert.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const uint8_t choice = data[0];
    std::vector<uint8_t> image(data + 1, data + size);
    int64_t imageSize = -1, offset = -1;
    int result;
    if (choice & 1)
        result = brm::convert::AddMemHeaderToBMP(image.data(), image.size(), &imageSize, &offset);
    else
        result = brm::convert::AddMemHeaderToTIFF(image.data(), image.size(), choice & 2, &imageSize, &offset,
                                                  choice >> 4);
    if (result >= 0 && (offset < 0 || imageSize < 8 || uint64_t(offset + imageSize) > image.size()))
        std::abort();
    return 0;
}
