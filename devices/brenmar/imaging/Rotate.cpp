// Quarter turns of bitmaps and of images in memory.
#include "Bitonal.h"

#include <cstdlib>
#include <cstring>

namespace brm {
void TurnQuarter(const uint8_t* source, uint8_t* destination, uint32_t width, uint32_t height, bool clockwise);
void TurnHalf(const uint8_t* source, uint8_t* destination, size_t bytes);
} // namespace brm

BRM_CODEC_EXPORT int funcRotateCW90(const uint8_t* source, uint8_t* destination, unsigned width, unsigned height) {
    brm::TurnQuarter(source, destination, width, height, true);
    return 0;
}

BRM_CODEC_EXPORT int funcRotateCCW90(const uint8_t* source, uint8_t* destination, unsigned width, unsigned height) {
    brm::TurnQuarter(source, destination, width, height, false);
    return 0;
}

BRM_CODEC_EXPORT int funcRotateBuf(const uint8_t* source, uint8_t* destination, unsigned width, unsigned height,
                                   int type) {
    if (width % 8 != 0)
        return 1;
    if (height % 8 != 0)
        return 2;
    if (type < 0 || type > 3)
        return 3;
    const size_t bytes = static_cast<size_t>(width) / 8 * height;
    if (type == 0)
        std::memcpy(destination, source, bytes);
    else if (type == 1)
        funcRotateCW90(source, destination, width, height);
    else if (type == 3)
        funcRotateCCW90(source, destination, width, height);
    else
        brm::TurnHalf(source, destination, bytes);
    return 0;
}

// The image in memory: four 16-bit header fields, then the rows.
BRM_CODEC_EXPORT int TabrinRotate90(void* image, int counterClockwise) {
    auto* header = static_cast<int16_t*>(image);
    const int w = header[0], h = header[1], depth = header[2];
    uint8_t* pixels = static_cast<uint8_t*>(image) + 8;
    if (w < 0 || h < 0)
        return 2;
    if (depth == 1) {
        const unsigned w8 = (static_cast<unsigned>(w) + 7) & ~7u, h8 = (static_cast<unsigned>(h) + 7) & ~7u;
        const size_t bytes = static_cast<size_t>(w8 / 8) * h8;
        auto* work = static_cast<uint8_t*>(std::malloc(bytes == 0 ? 1 : bytes));
        if (work == nullptr)
            return 1;
        // Rows past the image's last row are turned as white.
        std::memset(pixels + static_cast<size_t>(w8 / 8) * h, 0, static_cast<size_t>(w8 / 8) * (h8 - h));
        if (counterClockwise)
            funcRotateCCW90(pixels, work, w8, h8);
        else
            funcRotateCW90(pixels, work, w8, h8);
        std::memcpy(pixels, work, bytes);
        std::free(work);
        header[0] = static_cast<int16_t>(h8);
        header[1] = static_cast<int16_t>(w8);
        return 1;
    }
    if (depth != 8 && depth != 24)
        return 2;
    const size_t bpp = depth == 8 ? 1 : 3;
    const size_t bytes = static_cast<size_t>(w) * h * bpp;
    auto* work = static_cast<uint8_t*>(std::malloc(bytes == 0 ? 1 : bytes));
    if (work == nullptr)
        return 1;
    for (int i = 0; i < w; ++i) {
        for (int j = 0; j < h; ++j) {
            // Destination row i, column j.
            const int sx = counterClockwise ? w - 1 - i : i;
            const int sy = counterClockwise ? j : h - 1 - j;
            std::memcpy(work + (static_cast<size_t>(i) * h + j) * bpp, pixels + (static_cast<size_t>(sy) * w + sx) * bpp,
                        bpp);
        }
    }
    std::memcpy(pixels, work, bytes);
    std::free(work);
    header[0] = static_cast<int16_t>(h);
    header[1] = static_cast<int16_t>(w);
    return 0;
}
