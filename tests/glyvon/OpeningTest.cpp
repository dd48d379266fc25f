// The packed opening and erosion against a pixel-by-pixel 3 x 3 minimum and maximum clipped to the
// rectangle, on random pictures at every bit offset, wide enough to span several 64-bit words.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "GlyvonFilter.h"

namespace {

struct Picture {
    int rowBytes, rows;
    std::vector<uint8_t> bits;
    bool get(int x, int y) const { return bits[size_t(y * rowBytes + x / 8)] & (0x80 >> (x % 8)); }
};

// One 3 x 3 minimum or maximum over the neighbours inside the rectangle.
std::vector<uint8_t> extreme(const std::vector<uint8_t>& in, int w, int h, bool maximum) {
    std::vector<uint8_t> out(in.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t v = in[size_t(y * w + x)];
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                    const uint8_t n = in[size_t(ny * w + nx)];
                    v = maximum ? uint8_t(v | n) : uint8_t(v & n);
                }
            out[size_t(y * w + x)] = v;
        }
    return out;
}

TEST(GlyvonOpening, EqualsTheClippedMinimumAndMaximumAtEveryOffset) {
    std::mt19937 rng(631);
    for (int i = 0; i < 300; ++i) {
        Picture p{4 + int(rng() % 40), 3 + int(rng() % 20), {}};
        p.bits.resize(size_t(p.rowBytes * p.rows));
        // Dense pictures keep little after erosion; mix the densities.
        const unsigned density = 1 + rng() % 4;
        for (auto& b : p.bits) {
            b = 0;
            for (int k = 0; k < 8; ++k)
                if (rng() % 5 < density) b = uint8_t(b | (1 << k));
        }
        const int x = int(rng() % unsigned(p.rowBytes * 8 - 2)), y = int(rng() % unsigned(p.rows - 2));
        const int w = 2 + int(rng() % unsigned(p.rowBytes * 8 - x - 1)), h = 2 + int(rng() % unsigned(p.rows - y - 1));
        const RecRect rect{x, y, w, h};
        std::vector<uint8_t> map(size_t(w * h));
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) map[size_t(r * w + c)] = p.get(x + c, y + r);
        const std::vector<uint8_t> eroded = extreme(map, w, h, false), opened = extreme(eroded, w, h, true);
        for (bool open : {false, true}) {
            SCOPED_TRACE(testing::Message() << "picture " << i << " rect " << x << "," << y << " " << w << "x" << h
                                            << (open ? " open" : " thin"));
            Picture q = p;
            FilterImage image{q.bits.data(), q.rowBytes};
            ASSERT_EQ((open ? o_noise_reduction : o_noise_reduction_thin)(&image, &rect), 0);
            const std::vector<uint8_t>& want = open ? opened : eroded;
            int wrong = 0;
            for (int r = 0; r < p.rows; ++r)
                for (int c = 0; c < p.rowBytes * 8; ++c) {
                    const bool inside = c >= x && c < x + w && r >= y && r < y + h;
                    const bool expected = inside ? want[size_t((r - y) * w + (c - x))] != 0 : p.get(c, r);
                    wrong += q.get(c, r) != expected;
                }
            EXPECT_EQ(wrong, 0);
        }
    }
}

} // namespace
