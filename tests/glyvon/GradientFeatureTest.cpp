// The gradient extractor for the quadratic discriminant and the numeral extractor: oracles written
// position by position, and their edge lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "GlyvonFeature.h"

namespace {

struct Bits {
    int width, height, x, row_bytes;
    std::vector<uint8_t> bytes;
    Bits(int w, int h, int offset = 0) : width(w), height(h), x(offset), row_bytes((offset + w + 7) / 8 + 1),
                                         bytes(size_t(row_bytes) * size_t(h), 0) {}
    void set(int c, int r) {
        const int b = x + c;
        bytes[size_t(r * row_bytes + b / 8)] |= uint8_t(0x80 >> (b % 8));
    }
    bool black(int c, int r) const {
        const int b = x + c;
        return bytes[size_t(r * row_bytes + b / 8)] & (0x80 >> (b % 8));
    }
    void fill(int c0, int r0, int w, int h) {
        for (int r = r0; r < r0 + h; ++r)
            for (int c = c0; c < c0 + w; ++c) set(c, r);
    }
};

Bits randomBits(std::mt19937& rng, int maxSide) {
    std::uniform_int_distribution<int> side(1, maxSide), offset(0, 7), pct(0, 99);
    Bits b(side(rng), side(rng), offset(rng));
    const int share = pct(rng);
    for (int r = 0; r < b.height; ++r)
        for (int c = 0; c < b.width; ++c)
            if (pct(rng) < share) b.set(c, r);
    // Bits outside the rectangle must not count.
    for (int r = 0; r < b.height; ++r)
        for (int bit = 0; bit < 8 * b.row_bytes; ++bit)
            if ((bit < b.x || bit >= b.x + b.width) && pct(rng) < 30)
                b.bytes[size_t(r * b.row_bytes + bit / 8)] |= uint8_t(0x80 >> (bit % 8));
    return b;
}

// ---- Area resampling ----

// Every input pixel split into 99 x 99 units, every output cell the rounded mean over its H x W
// units.
std::vector<uint8_t> resampleOracle(const std::vector<uint8_t>& image, int pitch, int h, int w) {
    std::vector<uint8_t> out(99 * 99);
    for (int r = 0; r < 99; ++r)
        for (int c = 0; c < 99; ++c) {
            int64_t sum = 0;
            for (int u = r * h; u < (r + 1) * h; ++u)
                for (int v = c * w; v < (c + 1) * w; ++v) sum += image[size_t(u / 99) * size_t(pitch) + size_t(v / 99)];
            const int64_t area = int64_t(h) * w;
            out[size_t(r * 99 + c)] = uint8_t((sum + area / 2) / area);
        }
    return out;
}

TEST(GlyvonGradientFeatures, AreaResamplingEqualsTheUnitOracle) {
    std::mt19937 rng(145);
    std::uniform_int_distribution<int> side(1, 48), value(0, 255);
    for (int n = 0; n < 30; ++n) {
        const int w = side(rng), h = side(rng), pitch = (w + 3) & ~3;
        std::vector<uint8_t> image(size_t(pitch) * size_t(h));
        for (auto& p : image) p = uint8_t(n % 2 ? value(rng) & 1 : value(rng));
        std::vector<uint8_t> got(99 * 99);
        AreaResample99(image.data(), pitch, h, w, got.data());
        EXPECT_EQ(got, resampleOracle(image, pitch, h, w)) << w << " x " << h;
    }
    // Sides above 99, where one sample covers up to four input pixels.
    struct Size {
        int w, h;
    } large[] = {{266, 3}, {3, 266}, {100, 7}, {199, 13}, {130, 60}};
    for (const Size& z : large) {
        const int pitch = (z.w + 3) & ~3;
        std::vector<uint8_t> image(size_t(pitch) * size_t(z.h));
        for (auto& p : image) p = uint8_t(value(rng));
        std::vector<uint8_t> got(99 * 99);
        AreaResample99(image.data(), pitch, z.h, z.w, got.data());
        EXPECT_EQ(got, resampleOracle(image, pitch, z.h, z.w)) << z.w << " x " << z.h;
    }
    // Width 5, height 1: each input column repeats over about 20 samples.
    std::vector<uint8_t> strip = {1, 0, 1, 0, 1, 0, 0, 0};
    std::vector<uint8_t> got(99 * 99);
    AreaResample99(strip.data(), 8, 1, 5, got.data());
    int changes = 0;
    for (int c = 1; c < 99; ++c) changes += got[size_t(c)] != got[size_t(c - 1)];
    EXPECT_EQ(changes, 4);
    for (int r = 1; r < 99; ++r) EXPECT_EQ(0, std::memcmp(got.data(), got.data() + r * 99, 99));
}

TEST(GlyvonGradientFeatures, DirectionCodes) {
    struct Case {
        double angle;
        int code;
    } cases[] = {{M_PI / 4, 0}, {5 * M_PI / 16, 16}, {3 * M_PI / 8, 1}, {M_PI / 4 + M_PI, 8},
                 {M_PI / 4 + M_PI / 2, 4}, {M_PI / 4 - M_PI / 16, 31}, {-M_PI / 2 + 1e-6, 10}, {3 * M_PI / 2, 10},
                 {M_PI / 4 + M_PI / 32 - 1e-6, 0}, {M_PI / 4 + M_PI / 32 + 1e-6, 16}};
    for (const Case& c : cases) EXPECT_EQ(mqdf_direction(float(c.angle)), c.code) << c.angle;
}

TEST(GlyvonGradientFeatures, WeightedSampler) {
    float plane[11 * 11];
    for (int i = 0; i < 121; ++i) plane[i] = float(i % 7) - 2.5f;
    const float kernel[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    float out[36];
    int error = 0;
    weigtr(plane, 11, 11, out, 6, 6, kernel, 3, 3, 0, 0, 2, 2, &error);
    EXPECT_EQ(error, 0);
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) {
            float sum = 0;
            for (int kx = 0; kx < 3; ++kx)
                for (int ky = 0; ky < 3; ++ky) {
                    const int py = 2 * i + ky - 1, px = 2 * j + kx - 1;
                    if (py >= 0 && py < 11 && px >= 0 && px < 11) sum += kernel[ky * 3 + kx] * plane[py * 11 + px];
                }
            EXPECT_EQ(out[i * 6 + j], sum) << i << "," << j;
        }
    float untouched[36];
    std::fill(untouched, untouched + 36, 7.0f);
    weigtr(plane, 11, 11, untouched, 5, 6, kernel, 3, 3, 0, 0, 2, 2, &error);
    EXPECT_EQ(error, 30000);
    EXPECT_EQ(untouched[0], 7.0f);
}

struct Mqdf {
    std::vector<uint8_t> work = std::vector<uint8_t>(size_t(OFE_featureExtractionMqdfMemorySize()));
    float out[576];
    int run(const Bits& b) {
        std::fill(out, out + 576, -1.0f);
        return OFE_featureExtractionMqdf(b.bytes.data(), b.row_bytes, b.height, b.x, b.width,
                                         reinterpret_cast<int16_t*>(out), work.data());
    }
    bool zero() const {
        for (float v : out)
            if (v != 0.0f) return false;
        return true;
    }
    // The fine planes' sums per direction code, from the work area's header.
    std::vector<double> codeSums() const {
        uint8_t* fine;
        std::memcpy(&fine, work.data() + 16 + 16 * 9, sizeof fine);
        std::vector<double> sums(32, 0.0);
        for (int k = 0; k < 32; ++k)
            for (int z = 0; z < 121; ++z) {
                float v;
                std::memcpy(&v, fine + 4 * (k * 121 + z), 4);
                sums[size_t(k)] += v;
            }
        return sums;
    }
};

TEST(GlyvonGradientFeatures, EdgeList) {
    Mqdf m;
    Bits blank(30, 40);
    EXPECT_EQ(m.run(blank), 0);
    EXPECT_TRUE(m.zero());
    Bits speck(200, 200);  // one pixel of 40000 leaves no sample
    speck.set(100, 100);
    EXPECT_EQ(m.run(speck), 0);
    EXPECT_TRUE(m.zero());
    Bits tooWide(267, 10), tooHigh(10, 267);
    EXPECT_EQ(m.run(tooWide), -1);
    EXPECT_EQ(m.run(tooHigh), -1);
    EXPECT_EQ(OFE_featureExtractionMqdf(blank.bytes.data(), blank.row_bytes, 10, 0, 10, nullptr, nullptr), -1);

    // The gray entry reverses the caller's rows each time.
    std::vector<uint8_t> gray(8 * 3, 0);
    for (int c = 0; c < 8; ++c) gray[size_t(c)] = 1;
    const std::vector<uint8_t> before = gray;
    float out[576];
    EXPECT_EQ(OFE_featureExtractionMqdfGray(gray.data(), 8, 3, 0, 8, out, m.work.data()), 0);
    EXPECT_EQ(gray[16], 1);
    EXPECT_EQ(OFE_featureExtractionMqdfGray(gray.data(), 8, 3, 0, 8, out, m.work.data()), 0);
    EXPECT_EQ(gray, before);
    EXPECT_EQ(OFE_featureExtractionMqdfGray(gray.data(), 0, 3, 0, 8, out, m.work.data()), -1);

    // Bars: the long edges of a horizontal bar in main directions 0 and 8, of a vertical bar in 4
    // and 12.
    struct BarCase {
        int w, h, a, b;
    } bars[] = {{60, 12, 0, 8}, {12, 60, 4, 12}};
    for (const BarCase& bc : bars) {
        Bits bar(bc.w + 8, bc.h + 8, 3);
        bar.fill(4, 4, bc.w, bc.h);
        ASSERT_EQ(m.run(bar), 0);
        std::vector<double> sums = m.codeSums();
        std::vector<int> order(32);
        for (int k = 0; k < 32; ++k) order[size_t(k)] = k;
        std::sort(order.begin(), order.end(), [&](int p, int q) { return sums[size_t(p)] > sums[size_t(q)]; });
        EXPECT_EQ(std::min(order[0], order[1]), bc.a) << bc.w << "x" << bc.h;
        EXPECT_EQ(std::max(order[0], order[1]), bc.b) << bc.w << "x" << bc.h;
        for (float v : m.out) EXPECT_TRUE(std::isfinite(v) && v >= 0.0f);
    }
}

// The 576 features written step by step from the description: byte image with its rows reversed,
// unit-oracle resampling, 40 passes of 2 x 2 means, Roberts cross, 32 direction bins, 11 x 11
// zones, the 1-4-6-4-1 reduction and the 5 x 5 Gaussian onto 6 x 6.
std::vector<float> mqdfOracle(const Bits& b) {
    const int w = b.width, h = b.height, pitch = (w + 3) & ~3;
    std::vector<uint8_t> image(size_t(pitch) * size_t(h), 0);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) image[size_t(r * pitch + c)] = b.black(c, h - 1 - r) ? 1 : 0;
    const std::vector<uint8_t> sample = resampleOracle(image, pitch, h, w);
    std::vector<float> out(576, 0.0f);
    int total = 0;
    for (uint8_t v : sample) total += v;
    if (total < 11) return out;
    std::vector<float> f(100 * 100, 0.0f);
    for (int r = 0; r < 99; ++r)
        for (int c = 0; c < 99; ++c) f[size_t(r * 100 + c)] = sample[size_t(r * 99 + c)];
    for (int k = 100; k < 140; ++k) {
        std::vector<float> bordered(size_t((k + 2) * (k + 2)), 0.0f), next(size_t((k + 1) * (k + 1)));
        for (int r = 0; r < k; ++r)
            for (int c = 0; c < k; ++c) bordered[size_t((r + 1) * (k + 2) + c + 1)] = f[size_t(r * k + c)];
        auto at = [&](int r, int c) { return bordered[size_t(r * (k + 2) + c)]; };
        for (int r = 0; r <= k; ++r)
            for (int c = 0; c <= k; ++c)
                next[size_t(r * (k + 1) + c)] = (at(r, c) + at(r, c + 1) + at(r + 1, c) + at(r + 1, c + 1)) / 4.0f;
        f.swap(next);
    }
    std::vector<float> g(100 * 100, 0.0f);
    for (int r = 21; r <= 118; ++r)
        for (int c = 21; c <= 118; ++c) g[size_t((r - 20) * 100 + c - 20)] = f[size_t(r * 140 + c)];
    std::vector<float> fine(32 * 121, 0.0f);
    for (int r = 0; r < 99; ++r)
        for (int c = 0; c < 99; ++c) {
            const float gx = g[size_t((r + 1) * 100 + c + 1)] - g[size_t(r * 100 + c)];
            const float gy = g[size_t(r * 100 + c + 1)] - g[size_t((r + 1) * 100 + c)];
            const float m = std::sqrt(gx * gx + gy * gy);
            const float a = (gx == 0.0f && gy == 0.0f ? 0.0f : float(std::atan2(double(gy), double(gx)))) +
                            float(M_PI / 2);
            // The bin (lower, upper] around phi pi/16 that holds a - pi/4.
            const double t = double(a) - M_PI / 4;
            int phi = int(std::ceil((t / (M_PI / 32) - 1) / 2));
            phi = ((phi % 32) + 32) % 32;
            const int code = phi % 2 == 0 ? phi / 2 : 16 + (phi - 1) / 2;
            const int zr = std::min(10, int(float(r) / 8.909091f)), zc = std::min(10, int(float(c) / 8.909091f));
            fine[size_t(code * 121 + zr * 11 + zc)] += m;
        }
    static const float kernel[5][5] = {{0.0f, 0.0092f, 0.0169f, 0.0092f, 0.0f},
                                       {0.0092f, 0.0573f, 0.1054f, 0.0573f, 0.0092f},
                                       {0.0169f, 0.1054f, 0.1939f, 0.1054f, 0.0169f},
                                       {0.0092f, 0.0573f, 0.1054f, 0.0573f, 0.0092f},
                                       {0.0f, 0.0092f, 0.0169f, 0.0092f, 0.0f}};
    for (int k = 0; k < 16; ++k) {
        auto main = [&](int d, int z) { return fine[size_t(((d + 16) % 16) * 121 + z)]; };
        auto inter = [&](int d, int z) { return fine[size_t((16 + (d + 16) % 16) * 121 + z)]; };
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j) {
                float sum = 0.0f;
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = -2; dx <= 2; ++dx) {
                        const int y = 2 * i + dy, x = 2 * j + dx;
                        if (y < 0 || y > 10 || x < 0 || x > 10) continue;
                        const int z = y * 11 + x;
                        const float plane = 4.0f * (inter(k, z) + inter(k - 1, z)) + 6.0f * main(k, z) +
                                            main(k + 1, z) + main(k - 1, z);
                        sum += kernel[dy + 2][dx + 2] * plane;
                    }
                out[size_t(k * 36 + i * 6 + j)] = std::sqrt(std::fabs(sum));
            }
    }
    return out;
}

TEST(GlyvonGradientFeatures, EqualTheStepByStepOracle) {
    std::mt19937 rng(2288);
    Mqdf m;
    for (int n = 0; n < 12; ++n) {
        Bits b = randomBits(rng, n < 9 ? 60 : 266);
        const std::vector<uint8_t> before = b.bytes;
        ASSERT_EQ(m.run(b), 0);
        EXPECT_EQ(b.bytes, before);  // the caller's image is only read
        int32_t tag;
        std::memcpy(&tag, m.work.data(), 4);
        EXPECT_EQ(tag, 20045);
        const std::vector<float> expected = mqdfOracle(b);
        for (int i = 0; i < 576; ++i)
            ASSERT_NEAR(m.out[i], expected[size_t(i)], 1e-4f * std::max(1.0f, expected[size_t(i)]))
                << b.width << " x " << b.height << " feature " << i;
    }
}

TEST(GlyvonGradientFeatures, GoldenVector) {
    // A fixed glyph's 576 floats, pinned bit for bit.
    std::mt19937 rng(7);
    Bits g(37, 52, 5);
    std::uniform_int_distribution<int> pct(0, 99);
    for (int r = 0; r < g.height; ++r)
        for (int c = 0; c < g.width; ++c)
            if ((r / 6 + c / 5) % 3 == 0 || pct(rng) < 10) g.set(c, r);
    Mqdf m;
    ASSERT_EQ(m.run(g), 0);
    uint32_t hash = 2166136261u;
    for (float v : m.out) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        hash = (hash ^ bits) * 16777619u;
    }
    EXPECT_EQ(hash, 0xad3cccf2u) << std::hex << hash;
}

// ---- Numeral features ----

std::vector<int16_t> numeralOracle(const Bits& b) {
    auto sample = [&](int i, int j) {  // 64 x 64 with the blank border
        if (i < 1 || j < 1 || i > 62 || j > 62) return 0;
        const int row = (i * b.height * 1057) >> 16, col = (j * b.width * 1057) >> 16;
        return int(b.black(col, row));
    };
    auto smooth = [&](int i, int j) {
        if (i < 1 || j < 1 || i > 62 || j > 62) return 0;
        int n = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) n += sample(i + dy, j + dx);
        return int(n >= 5);
    };
    auto code = [&](int r, int c) {
        const bool tl = smooth(r, c), tr = smooth(r, c + 1), bl = smooth(r + 1, c), br = smooth(r + 1, c + 1);
        if (tl && tr && bl && br) return 0;
        if (tl && tr && !bl && !br) return 1;  // horizontal
        if (!tl && !tr && bl && br) return 1;
        if (tl && bl && !tr && !br) return 3;  // vertical
        if (tr && br && !tl && !bl) return 3;
        const int n = tl + tr + bl + br;
        if (n == 1 || n == 0) return 0;
        // Rising: the top-left or the bottom-right corner is the odd one out, or the pair is diagonal.
        if (n == 2) return tr && bl ? 2 : 4;
        return !tl || !br ? 2 : 4;
    };
    static const int kernel[5][5] = {{0, 590, 1114, 590, 0},
                                     {590, 3736, 6881, 3736, 590},
                                     {1114, 6881, 12714, 6881, 1114},
                                     {590, 3736, 6881, 3736, 590},
                                     {0, 590, 1114, 590, 0}};
    std::vector<int16_t> out(64);
    for (int d = 1; d <= 4; ++d)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                int64_t sum = 0;
                for (int dy = 0; dy < 5; ++dy)
                    for (int dx = 0; dx < 5; ++dx) {
                        const int zr = 2 * r - 2 + dy, zc = 2 * c - 2 + dx;
                        if (zr < 0 || zr > 6 || zc < 0 || zc > 6) continue;
                        int count = 0;
                        for (int y = 9 * zr; y < 9 * zr + 9; ++y)
                            for (int x = 9 * zc; x < 9 * zc + 9; ++x) count += code(y, x) == d;
                        sum += int64_t(kernel[dy][dx]) * count;
                    }
                out[size_t((d - 1) * 16 + r * 4 + c)] = int16_t(std::min<int64_t>(sum >> 6, 32767));
            }
    return out;
}

TEST(GlyvonNumeralFeatures, EqualTheOracle) {
    std::mt19937 rng(146);
    std::vector<uint8_t> work(static_cast<size_t>(OFE_featureExtractionNumrecogMemorySize()));
    EXPECT_EQ(work.size(), 12185u);
    for (int n = 0; n < 60; ++n) {
        Bits b = randomBits(rng, 140);
        if (b.width <= 4 && b.height <= 4) continue;
        std::vector<int16_t> out(64, -1);
        ASSERT_EQ(OFE_featureExtractionNumrecog(b.bytes.data(), b.row_bytes, b.height, b.x, b.width, out.data(),
                                                work.data()),
                  0);
        EXPECT_EQ(out, numeralOracle(b)) << b.width << " x " << b.height;
    }
}

TEST(GlyvonNumeralFeatures, EdgeList) {
    std::vector<uint8_t> work(12185);
    std::vector<int16_t> out(64, -1);
    auto run = [&](const Bits& b) {
        std::fill(out.begin(), out.end(), int16_t(-1));
        return OFE_featureExtractionNumrecog(b.bytes.data(), b.row_bytes, b.height, b.x, b.width, out.data(),
                                             work.data());
    };
    EXPECT_EQ(run(Bits(4, 4)), -1);
    EXPECT_EQ(run(Bits(5, 4)), 0);
    EXPECT_EQ(out, std::vector<int16_t>(64, 0));  // blank
    EXPECT_EQ(run(Bits(267, 10)), -1);
    EXPECT_EQ(run(Bits(0, 10)), -1);
    Bits b(10, 10);
    EXPECT_EQ(OFE_featureExtractionNumrecog(b.bytes.data(), b.row_bytes, 10, 0, 10, out.data(), nullptr), -1);
    EXPECT_EQ(OFE_featureExtractionNumrecog(nullptr, b.row_bytes, 10, 0, 10, out.data(), work.data()), -1);

    // A filled rectangle codes only its smoothed border: horizontal and vertical edges, no
    // diagonals but at the corners.
    Bits filled(60, 60);
    filled.fill(0, 0, 60, 60);
    ASSERT_EQ(run(filled), 0);
    EXPECT_EQ(out, numeralOracle(filled));
    EXPECT_GT(out[0 * 16 + 1], 0);   // horizontal, top row of cells
    EXPECT_EQ(out[0 * 16 + 5], out[0 * 16 + 6]);
    EXPECT_GT(out[2 * 16 + 4], 0);   // vertical, left column of cells
    // One pixel wide and 100 high: the same column sampled 62 times across, a vertical bar.
    Bits line(1, 100);
    line.fill(0, 0, 1, 100);
    ASSERT_EQ(run(line), 0);
    EXPECT_EQ(out, numeralOracle(line));
    // A zone full of one code saturates at 32767: horizontal stripes two rows apart.
    Bits stripes(62, 62);
    for (int r = 0; r < 62; r += 4) stripes.fill(0, r, 62, 2);
    ASSERT_EQ(run(stripes), 0);
    EXPECT_EQ(out, numeralOracle(stripes));
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 32767);
}

} // namespace
