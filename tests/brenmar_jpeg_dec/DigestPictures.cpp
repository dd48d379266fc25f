#include "DigestPictures.h"

#include "Digest.h"

#include <algorithm>
#include <cstring>

namespace brm_test {

std::vector<uint8_t> DigestPicture(int width, int height, int channels, uint32_t seed) {
    std::vector<uint8_t> p(size_t(width) * height * channels);
    uint32_t s = seed * 2654435761u + 3;
    const int kind = int(seed % 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                s ^= s << 13;
                s ^= s >> 17;
                s ^= s << 5;
                int v = 0;
                switch (kind) {
                case 0:
                    v = (y / 7) % 4 == 1 && (x / 5) % 6 < 4 ? 30 + 50 * c + int(s % 25)
                                                            : 220 - 12 * c + int(s % 15) - 7;
                    break;
                case 1:
                    v = ((x / 3 + y / 2 + c) & 1) != 0 ? 255 : int(s % 40);
                    break;
                default:
                    v = (x * 7 + y * 5 + c * 90) % 256 + int(s % 9) - 4;
                    break;
                }
                p[(size_t(y) * width + x) * channels + c] = uint8_t(std::clamp(v, 0, 255));
            }
    return p;
}

void AppendBand(std::vector<uint8_t> &out, int x0, int y0, int x1, int y1, const uint8_t *pixels,
                size_t bytes) {
    const int place[4] = {x0, y0, x1, y1};
    const size_t at = out.size();
    out.resize(at + sizeof place + bytes);
    std::memcpy(out.data() + at, place, sizeof place);
    if (bytes != 0)
        std::memcpy(out.data() + at + sizeof place, pixels, bytes);
}

uint64_t DigestOf(const std::vector<uint8_t> &bytes) {
    return pellix::test::Digest(bytes);
}

} // namespace brm_test
