// Stored pages from outside bytes: a page in memory of exactly the input's size turned into a grey
// JPEG and scaled into sized memory blocks; the same bytes as an image in which a document is sought.
// The first bytes choose the sizes and factors.

#include "Convert.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string SizedName(const std::vector<uint8_t>& block) {
    return "MD:" + std::to_string(reinterpret_cast<uintptr_t>(block.data())) + ":" + std::to_string(block.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6)
        return 0;
    const int width = 1 + data[0] % 200, height = 1 + data[1] % 120;
    const int xFactor = 128 + data[2] * 16, yFactor = 128 + data[3] * 16;
    const uint8_t crop = data[4], depth = data[5];
    std::vector<uint8_t> page(data + 6, data + size);
    if (page.empty())
        return 0;
    const std::string source = SizedName(page);

    std::vector<uint8_t> jpeg(1 << 20);
    int length = -1;
    if (BRM_CVT_TIFF_JPEG(width, height, source.c_str(), SizedName(jpeg).c_str(), &length) == 0 &&
        (length <= 0 || size_t(length) > jpeg.size()))
        std::abort();
    if (length < 0)
        std::abort();

    std::vector<uint8_t> scaled(1 << 20);
    BRMTiffScale(source.c_str(), SizedName(scaled).c_str(), xFactor, yFactor);

    // The bytes as rows of an image: 1, 8 or 24 bits, the width from the crop byte.
    const int bits = depth % 3 == 0 ? 1 : depth % 3 == 1 ? 8 : 24;
    const int64_t w = bits == 1 ? 8 * (1 + crop % 64) : 1 + crop;
    const int64_t row = bits == 1 ? w / 8 : w * (bits / 8);
    int64_t h = int64_t(page.size()) / row;
    if (h < 1)
        return 0;
    int64_t cw = w, ch = h;
    auto fn = bits == 1 ? CropImageBitonal : bits == 8 ? CropImageGray : CropImageColor;
    if (fn(page.data(), &cw, &ch, 0, 0, 0, 0, 0) != 1 || cw < 1 || ch < 1 || cw > w || ch > h)
        std::abort();
    return 0;
}
