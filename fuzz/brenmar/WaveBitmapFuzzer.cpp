// Writes BMP pictures of arbitrary sizes and depths from the input, and waveform pictures of its
// words in every mode; every row read stays inside the pixels handed in.
#include "WaveBitmaps.h"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6)
        return 0;
    const int width = data[0] | (data[1] & 3) << 8;
    const int height = data[2] % 64;
    const int bits = (const int[]){1, 4, 8, 24, 2, 32}[data[3] % 6];
    const int mode = data[4] % 3;
    const int dpi = int(data[5]) * 7;
    // Rows as wide as the widest layout needs.
    std::vector<uint8_t> pixels(size_t(3 * width + 32) * size_t(height) + 1, 0);
    std::memcpy(pixels.data(), data + 6, std::min(pixels.size(), size - 6));
    MakeBMP(width, height, bits, dpi, pixels.data(), "fuzz.bmp");
    std::vector<uint16_t> words((size - 6) / 2);
    if (!words.empty())
        std::memcpy(words.data(), data + 6, words.size() * 2);
    CreateBMP2(words.data(), unsigned(words.size()), "fuzz2.bmp", mode);
    CreateBMP(words.data(), unsigned(words.size()));
    return 0;
}
