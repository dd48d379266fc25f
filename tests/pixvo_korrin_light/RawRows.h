#pragma once
// Raw duplex rows as the scanner sends them, packed here on their own: along each row (each plane
// row in line order) the front's samples at even places and the back's at odd places from the far
// end, two 12-bit samples in three bytes (low byte, then the high nibble of the first and the low
// nibble of the second, then the second's high byte).
#include "MrlIp/Img.h"

#include <cstdint>
#include <vector>

namespace light_test {

inline void pack12(const std::vector<uint16_t>& samples, uint8_t* out) {
    for (size_t i = 0; i < samples.size(); i += 2) {
        const uint16_t a = samples[i] & 0xFFF, b = i + 1 < samples.size() ? samples[i + 1] & 0xFFF : 0;
        out[i / 2 * 3] = uint8_t(a);
        out[i / 2 * 3 + 1] = uint8_t((a >> 8) | ((b & 0xF) << 4));
        if (i + 1 < samples.size())
            out[i / 2 * 3 + 2] = uint8_t(b >> 4);
    }
}

// One duplex raw image in line order from each side's planes: side[s][row][plane] holds that plane
// row's samples.
using SidePlanes = std::vector<std::vector<std::vector<uint16_t>>>;
inline Mrl::Pixvo::CImg duplexRaw(const SidePlanes& front, const SidePlanes& back, long dpi) {
    const long rows = long(front.size()), w = long(front[0][0].size());
    const long sync = (2 * w * 12 + 7) / 8;
    Mrl::Pixvo::CImg raw;
    raw.createImg(0, 0, 2 * w, rows, sync, 12, 3, Mrl::PLANE_ORDER, dpi, dpi);
    for (long y = 0; y < rows; ++y)
        for (int c = 0; c < 3; ++c) {
            std::vector<uint16_t> row(2 * w);
            for (long i = 0; i < w; ++i) {
                row[2 * i] = front[y][c][i];
                row[2 * i + 1] = back[y][c][w - 1 - i];
            }
            pack12(row, raw.getImage() + (3 * y + c) * sync);
        }
    return raw;
}

} // namespace light_test
