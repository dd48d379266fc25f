#include "DigestPictures.h"

#include "Digest.h"

#include <algorithm>

namespace brm_test {

std::vector<uint8_t> DigestPicture(int width, int height, int bitsPerPixel, uint32_t seed) {
    const int channels = bitsPerPixel == 24 ? 3 : 1;
    std::vector<uint8_t> p(size_t(width) * height * channels);
    uint32_t s = seed * 2654435761u + 7;
    const int kind = int(seed % 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                s ^= s << 13;
                s ^= s >> 17;
                s ^= s << 5;
                int v = 0;
                switch (kind) {
                case 0:
                    v = (y / 6) % 5 == 2 && (x / 4) % 7 < 5 ? 25 + 40 * c + int(s % 21)
                                                            : 226 - 9 * c + int(s % 17) - 8;
                    break;
                case 1:
                    v = int(s & 0xFF);
                    break;
                case 2:
                    v = ((x + y + c) & 1) != 0 || ((x / 8 + y / 3 + c) & 1) != 0 ? 255 : 0;
                    break;
                default:
                    v = (x * 255 / std::max(1, width - 1) + c * 85 + y * 3) % 256;
                    break;
                }
                p[(size_t(y) * width + x) * channels + c] = uint8_t(std::clamp(v, 0, 255));
            }
    if (channels == 1 && bitsPerPixel < 8)
        for (uint8_t &v : p)
            v = uint8_t(v >> (8 - bitsPerPixel));
    return p;
}

std::vector<uint8_t> DigestPalette(int bitsPerPixel, bool greyRamp, uint32_t seed) {
    std::vector<uint8_t> p(768);
    uint32_t s = seed * 40503u + 11;
    const int entries = 1 << std::min(bitsPerPixel, 8);
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) {
            s = s * 1664525u + 1013904223u;
            p[3 * i + c] = greyRamp ? uint8_t(i) : i < entries ? uint8_t(s >> 24) : 0;
        }
    return p;
}

uint64_t DigestOf(const std::vector<uint8_t> &bytes) {
    return pellix::test::Digest(bytes);
}

} // namespace brm_test
