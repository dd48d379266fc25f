// Directional feature extractors against a pixel-by-pixel oracle, and the extractor table.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "GlyvonFeature.h"

namespace {

struct Glyph {
    int row_bytes, height, x, width;
    std::vector<uint8_t> bits;
    bool black(int r, int c) const {
        int bit = x + c;
        return bits[size_t(r * row_bytes + bit / 8)] & (0x80 >> (bit % 8));
    }
};

// Written from the description, position by position, without the extractor's shortcuts.
std::vector<int16_t> oracle(const Glyph& g, int n, int kernel) {
    int w = g.width, h = g.height, px = 0, py = 0;
    if (h * 100 / w <= 39) py = (2 * w - 5 * h) / 10;
    else if (h * 100 / w >= 251) px = (2 * h - 5 * w) / 10;
    int wp = w + 2 * px, hp = h + 2 * py;
    // Bordered image: pixel (r, c) for r in [0, hp + 2), c in [0, wp + 2).
    auto pixel = [&](int r, int c) {
        int gr = r - 1 - py, gc = c - 1 - px;
        return gr >= 0 && gc >= 0 && gr < h && gc < w && g.black(gr, gc);
    };
    static const std::vector<std::vector<int>> order = {
        {3, 4, 2, 5, 1, 6}, {4, 5, 3, 6, 2, 7, 1, 8}, {5, 6, 4, 7, 3, 8, 2, 9, 1, 10},
        {6, 7, 5, 8, 4, 9, 3, 10, 2, 11, 1, 12}};
    int zones = 2 * n - 1;
    auto zoneOf = [&](int positions, int p) {
        std::vector<int> size(size_t(zones), positions / zones);
        for (int i = 0; i < positions % zones; ++i) size[size_t(order[size_t(n - 4)][size_t(i)])]++;
        int end = 0;
        for (int z = 0; z < zones; ++z) {
            end += size[size_t(z)];
            if (p < end) return z;
        }
        return -1;
    };
    std::vector<int> counts(size_t(4 * zones * zones), 0);
    for (int r = 0; r <= hp; ++r)
        for (int c = 0; c <= wp; ++c) {
            bool tl = pixel(r, c), bl = pixel(r + 1, c), tr = pixel(r, c + 1), br = pixel(r + 1, c + 1);
            int dir = -1;
            if ((tl && tr && !bl && !br) || (!tl && !tr && bl && br)) dir = 0;
            else if ((tl && bl && !tr && !br) || (!tl && !bl && tr && br)) dir = 2;
            int count = tl + tr + bl + br;
            if (dir < 0 && count == 2 && tr && bl) dir = 1;
            if (dir < 0 && count == 2 && tl && br) dir = 3;
            if (count == 3) dir = !br ? 1 : !tl ? 1 : 3; // 7 (no br) and 14 (no tl) rise; 11, 13 fall
            if (dir >= 0) counts[size_t((dir * zones + zoneOf(hp + 1, r)) * zones + zoneOf(wp + 1, c))]++;
        }
    auto weight = [&](int dr, int dc) {
        int a = std::abs(dr), b = std::abs(dc);
        if (kernel == 3) return (a == 0 ? 2 : 1) * (b == 0 ? 2 : 1);
        static const int w5[3][3] = {{19, 11, 2}, {11, 6, 1}, {2, 1, 0}};
        return w5[a][b];
    };
    int fw = 3968 / wp, fh = 3968 / hp, fd = int(std::sqrt(double(fw) * double(fh)));
    if (kernel == 5) fw /= 10, fh /= 10, fd /= 10;
    int factor[4] = {fw, fd, fh, fd};
    std::vector<int16_t> out(size_t(4 * n * n));
    int half = kernel / 2;
    for (int t = 0; t < 4; ++t)
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) {
                long sum = 0;
                for (int dr = -half; dr <= half; ++dr)
                    for (int dc = -half; dc <= half; ++dc) {
                        int zr = 2 * r + dr, zc = 2 * c + dc;
                        if (zr >= 0 && zc >= 0 && zr < zones && zc < zones)
                            sum += weight(dr, dc) * counts[size_t((t * zones + zr) * zones + zc)];
                    }
                out[size_t(t * n * n + r * n + c)] = int16_t(uint16_t((uint16_t(sum) * long(factor[t])) & 0xFFFF));
            }
    return out;
}

Glyph randomGlyph(std::mt19937& rng, int max_side) {
    Glyph g;
    g.width = std::uniform_int_distribution<int>(1, max_side)(rng);
    g.height = std::uniform_int_distribution<int>(1, max_side)(rng);
    g.x = std::uniform_int_distribution<int>(0, 20)(rng);
    g.row_bytes = (g.x + g.width + 7) / 8 + std::uniform_int_distribution<int>(0, 2)(rng);
    g.bits.resize(size_t(g.row_bytes * g.height));
    int density = std::uniform_int_distribution<int>(5, 95)(rng);
    for (auto& b : g.bits)
        for (int k = 0; k < 8; ++k)
            if (std::uniform_int_distribution<int>(0, 99)(rng) < density) b |= uint8_t(1 << k);
    return g;
}

struct Member {
    FeatureExtractor f;
    int n, kernel;
};
const Member kMembers[] = {
    {OFE_featureExtraction3x3Gauss4x4, 4, 3}, {OFE_featureExtraction3x3Gauss5x5, 5, 3},
    {OFE_featureExtraction3x3Gauss6x6, 6, 3}, {OFE_featureExtraction3x3Gauss7x7, 7, 3},
    {OFE_featureExtraction5x5Gauss4x4, 4, 5}, {OFE_featureExtraction5x5Gauss5x5, 5, 5},
    {OFE_featureExtraction5x5Gauss6x6, 6, 5}, {OFE_featureExtraction5x5Gauss7x7, 7, 5},
};

TEST(GlyvonFeatures, DirectionalEqualsOracle) {
    std::mt19937 rng(1234);
    std::vector<uint8_t> work(71824, 0xCD);
    for (int i = 0; i < 400; ++i) {
        Glyph g = randomGlyph(rng, i < 380 ? 60 : 266);
        for (const Member& m : kMembers) {
            std::vector<int16_t> out(size_t(4 * m.n * m.n), 0x5555);
            ASSERT_EQ(m.f(g.bits.data(), g.row_bytes, g.height, g.x, g.width, out.data(), work.data()), 0);
            ASSERT_EQ(out, oracle(g, m.n, m.kernel)) << g.width << "x" << g.height << " n " << m.n << " k " << m.kernel;
        }
    }
}

TEST(GlyvonFeatures, DirectionalEdgeCases) {
    std::vector<uint8_t> work(71824);
    std::vector<int16_t> out(64, 77);
    uint8_t column[3] = {0x80, 0x80, 0x80};
    // 1 x 3: no columns added, w' = 1, fw = 3968; the vertical edges are the only counts.
    ASSERT_EQ(OFE_featureExtraction3x3Gauss4x4(column, 1, 3, 0, 1, out.data(), work.data()), 0);
    Glyph g{1, 3, 0, 1, {0x80, 0x80, 0x80}};
    EXPECT_EQ(out, oracle(g, 4, 3));
    int sum_horizontal = 0, sum_vertical = 0;
    for (int i = 0; i < 16; ++i) sum_horizontal += uint16_t(out[size_t(i)]), sum_vertical += uint16_t(out[size_t(32 + i)]);
    EXPECT_EQ(sum_horizontal % 3968, 0);
    EXPECT_GT(sum_vertical, 0);
    // Width 0, height 0, or a side above 266: -1 and the output untouched.
    std::vector<int16_t> keep(64, 77);
    std::vector<uint8_t> big(34 * 300, 0xFF);
    EXPECT_EQ(OFE_featureExtraction3x3Gauss4x4(column, 1, 3, 0, 0, keep.data(), work.data()), -1);
    EXPECT_EQ(OFE_featureExtraction3x3Gauss4x4(column, 1, 0, 0, 1, keep.data(), work.data()), -1);
    EXPECT_EQ(OFE_featureExtraction3x3Gauss4x4(big.data(), 34, 267, 0, 10, keep.data(), work.data()), -1);
    EXPECT_EQ(OFE_featureExtraction3x3Gauss4x4(big.data(), 34, 10, 0, 267, keep.data(), work.data()), -1);
    EXPECT_EQ(keep, std::vector<int16_t>(64, 77));
    EXPECT_EQ(OFE_featureExtraction5x5Gauss7x7(big.data(), 34, 266, 0, 266, std::vector<int16_t>(196).data(),
                                               work.data()), 0);
    // A filled rectangle counts only along its border: no diagonal edges at all.
    std::vector<uint8_t> filled(4 * 20, 0xFF);
    std::vector<int16_t> f(64);
    ASSERT_EQ(OFE_featureExtraction3x3Gauss4x4(filled.data(), 4, 20, 0, 30, f.data(), work.data()), 0);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(f[size_t(16 + i)], 0);
        EXPECT_EQ(f[size_t(48 + i)], 0);
    }
}

// 100 x 30 is flat: 5 rows above and below, so the padded character is 100 x 40 (fh = 99). Its
// horizontal edges sit 5 rows in from the padded top, which the oracle places the same way.
TEST(GlyvonFeatures, FlatCharacterIsPadded) {
    Glyph g{13, 30, 0, 100, std::vector<uint8_t>(13 * 30, 0xFF)};
    std::vector<uint8_t> work(71824);
    std::vector<int16_t> out(64);
    ASSERT_EQ(OFE_featureExtraction3x3Gauss4x4(g.bits.data(), 13, 30, 0, 100, out.data(), work.data()), 0);
    EXPECT_EQ(out, oracle(g, 4, 3));
    // Vertical counts scale by 3968 / 40 = 99: every value a multiple of 99 below 2^16.
    for (int i = 32; i < 48; ++i) EXPECT_EQ(uint16_t(out[size_t(i)]) % 99, 0);
}

TEST(GlyvonFeatures, ExtractorTable) {
    struct Case {
        int type, columns, rows, directions;
        FeatureExtractor f;
        int size;
    };
    const Case cases[] = {
        {0, 5, 5, 4, OFE_featureExtraction3x3Gauss5x5, 71824}, {0, 5, 6, 4, nullptr, -7},
        {0, 4, 4, 4, OFE_featureExtraction3x3Gauss4x4, 71824}, {0, 7, 7, 4, OFE_featureExtraction3x3Gauss7x7, 71824},
        {1, 6, 6, 4, OFE_featureExtraction5x5Gauss6x6, 71824}, {1, 8, 8, 4, nullptr, -7},
        {0, 3, 3, 4, nullptr, -7}, {0, 4, 4, 16, nullptr, -7}, {4, 4, 4, 4, nullptr, -7}, {-1, 4, 4, 4, nullptr, -7},
        {2, 6, 6, 16, OFE_featureExtractionMqdf, 622849}, {2, 6, 6, 4, nullptr, -7}, {2, 4, 4, 16, nullptr, -7},
        {3, 4, 4, 4, OFE_featureExtractionNumrecog, 12185}, {3, 5, 5, 4, nullptr, -7}, {3, 4, 4, 16, nullptr, -7},
    };
    for (const Case& c : cases) {
        int size = -7;
        EXPECT_EQ(OFE_getFeatureExtractionFunction(c.type, c.columns, c.rows, c.directions, 0, &size), c.f)
            << c.type << " " << c.columns << " " << c.rows;
        EXPECT_EQ(size, c.size);
    }
    EXPECT_EQ(OFE_getFeatureExtractionFunction(0, 4, 4, 4, 0, nullptr), nullptr);
    EXPECT_EQ(OFE_featureExtraction5x5Gauss7x7MemorySize(), 71824);
}

// A fixed glyph's features, pinned so that both compilers and every later change agree.
TEST(GlyvonFeatures, GoldenVector) {
    std::mt19937 rng(99);
    Glyph g = randomGlyph(rng, 40);
    std::vector<uint8_t> work(71824);
    uint32_t hash = 2166136261u;
    for (const Member& m : kMembers) {
        std::vector<int16_t> out(size_t(4 * m.n * m.n));
        ASSERT_EQ(m.f(g.bits.data(), g.row_bytes, g.height, g.x, g.width, out.data(), work.data()), 0);
        for (int16_t v : out) hash = (hash ^ uint16_t(v)) * 16777619u;
    }
    EXPECT_EQ(hash, 0x8129e01eu) << std::hex << hash;
}

} // namespace
