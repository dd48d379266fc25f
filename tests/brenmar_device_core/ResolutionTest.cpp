// The fixed-ratio resolution conversions against per-target-pixel reference formulas.

#include "BrenmarTestSupport.h"
#include "DibVRK.h"
#include "LoadScanLines.h"
#include "ScanLines.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

namespace {

using brm::CDibVRK;

// A single-channel picture, memory row 0 first.
struct Plane {
    int w = 0, h = 0;
    std::vector<int> p;
    int operator()(int x, int y) const { return p[y * w + x]; }
};

struct Conversion {
    const char* name;
    int (CDibVRK::*convert)();
    int dpi;
    std::function<int(int)> width, height;
    // The target pixel (x, y) from the source plane; -1 where no rule writes (left 0).
    std::function<int(const Plane&, int, int)> pixel;
};

int Avg2(int a, int b) { return (a + b) >> 1; }

const std::vector<Conversion>& Conversions() {
    static const std::vector<Conversion> list = {
        {"200 to 100", &CDibVRK::Convert200DpiTo100Dpi, 100, [](int w) { return w / 2; }, [](int h) { return h / 2; },
         [](const Plane& s, int x, int y) {
             return (s(2 * x, 2 * y) + s(2 * x + 1, 2 * y) + s(2 * x, 2 * y + 1) + s(2 * x + 1, 2 * y + 1)) / 4;
         }},
        {"200x300 to 100", &CDibVRK::Convert200x300DpiTo100x100Dpi, 100, [](int w) { return w / 2; },
         [](int h) { return h / 3; },
         [](const Plane& s, int x, int y) {
             int sum = 0;
             for (int dy = 0; dy < 3; ++dy)
                 for (int dx = 0; dx < 2; ++dx)
                     sum += s(2 * x + dx, 3 * y + dy);
             return sum / 6;
         }},
        {"300 to 100", &CDibVRK::Convert300DpiTo100Dpi, 100, [](int w) { return w / 3; }, [](int h) { return h / 3; },
         [](const Plane& s, int x, int y) {
             int sum = 0;
             for (int dy = 0; dy < 3; ++dy)
                 for (int dx = 0; dx < 3; ++dx)
                     sum += s(3 * x + dx, 3 * y + dy);
             return sum / 9;
         }},
        {"100x300 to 100", &CDibVRK::Convert100x300DpiTo100x100Dpi, 100, [](int w) { return w; },
         [](int h) { return h / 3; },
         [](const Plane& s, int x, int y) { return (s(x, 3 * y) + s(x, 3 * y + 1) + s(x, 3 * y + 2)) / 3; }},
        {"100x300 to 200", &CDibVRK::Convert100x300DpiTo200x200Dpi, 200, [](int w) { return 2 * w; },
         [](int h) { return 2 * h / 3; },
         [](const Plane& s, int x, int y) {
             const int g = y / 2;
             if (g >= s.h / 3)
                 return -1;
             const int c = x / 2;
             const int r = std::min(c + 1, s.w - 1);
             if (y % 2 == 0)
                 return x % 2 == 0 ? s(c, 3 * g) : Avg2(s(c, 3 * g), s(r, 3 * g));
             const int left = s(c, 3 * g + 1) + s(c, 3 * g + 2);
             return x % 2 == 0 ? left >> 1 : (left + s(r, 3 * g + 1) + s(r, 3 * g + 2)) >> 2;
         }},
        {"300 to 200", &CDibVRK::Convert300DpiTo200Dpi, 200, [](int w) { return 2 * w / 3; },
         [](int h) { return 2 * h / 3; },
         [](const Plane& s, int x, int y) {
             const int i = x / 2, g = y / 2;
             if (i >= s.w / 3 || g >= s.h / 3)
                 return -1;
             const int bx = 3 * i, by = 3 * g;
             if (x % 2 == 0)
                 return y % 2 == 0 ? s(bx, by) : Avg2(s(bx, by + 1), s(bx, by + 2));
             if (y % 2 == 0)
                 return Avg2(s(bx + 1, by), s(bx + 2, by));
             return (s(bx + 1, by + 1) + s(bx + 2, by + 1) + s(bx + 1, by + 2) + s(bx + 2, by + 2)) >> 2;
         }},
        {"200x300 to 200", &CDibVRK::Convert200x300DpiTo200x200Dpi, 200, [](int w) { return w; },
         [](int h) { return 2 * h / 3; },
         [](const Plane& s, int x, int y) {
             const int g = y / 2;
             if (g >= s.h / 3)
                 return -1;
             return y % 2 == 0 ? s(x, 3 * g) : Avg2(s(x, 3 * g + 1), s(x, 3 * g + 2));
         }},
        {"100x300 to 300", &CDibVRK::Convert100x300DpiTo300x300Dpi, 300, [](int w) { return 3 * w; },
         [](int h) { return h; },
         [](const Plane& s, int x, int y) {
             const int c = x / 3;
             if (c == s.w - 1)
                 return s(c, y);
             const int a = s(c, y), b = s(c + 1, y);
             return x % 3 == 0 ? a : x % 3 == 1 ? (2 * a + b) / 3 : (2 * b + a) / 3;
         }},
        {"200x300 to 300", &CDibVRK::Convert200x300DpiTo300x300Dpi, 300, [](int w) { return 3 * w / 2; },
         [](int h) { return h; },
         [](const Plane& s, int x, int y) {
             const int i = x / 3;
             if (i >= s.w / 2)
                 return -1;
             const int a = s(2 * i, y), b = s(2 * i + 1, y);
             return x % 3 == 0 ? a : x % 3 == 1 ? Avg2(a, b) : b;
         }},
    };
    return list;
}

class ResolutionTest : public brenmar::test::BrenmarTest {};

TEST_F(ResolutionTest, EveryConversionMatchesItsFormulasOnRandomPictures) {
    std::mt19937 random(51);
    // The wider ones hold whole runs of 64 and of 16 blocks of three with blocks left over.
    const int sizes[][2] = {{6, 6},  {7, 7},  {8, 9},   {13, 11}, {31, 17}, {1, 3},
                            {2, 5},  {50, 7}, {101, 9}, {146, 6}, {437, 8}, {600, 7}};
    for (const auto& conversion : Conversions())
        for (int bits : {8, 24})
            for (const auto& size : sizes) {
                const int w = size[0], h = size[1];
                CDibVRK dib;
                ASSERT_EQ(dib.CreateLocalDIB(w, h, bits, 300), 1);
                const int channels = bits / 8;
                std::vector<Plane> planes(channels, Plane{w, h, std::vector<int>(w * h)});
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        for (int c = 0; c < channels; ++c) {
                            const int v = static_cast<int>(random() % 256);
                            planes[c].p[y * w + x] = v;
                            dib.FindBits()[y * dib.WidthBytes() + x * channels + c] = static_cast<unsigned char>(v);
                        }
                ASSERT_EQ((dib.*conversion.convert)(), 1) << conversion.name;
                const int tw = conversion.width(w), th = conversion.height(h);
                ASSERT_EQ(dib.Width(), tw) << conversion.name << " " << w << "x" << h;
                ASSERT_EQ(dib.Height(), th) << conversion.name << " " << w << "x" << h;
                ASSERT_EQ(dib.BitPerPixel(), bits);
                EXPECT_EQ(dib.Dpi(), conversion.dpi) << conversion.name;
                const unsigned expectedPpm = (conversion.dpi * 3937 + 50) / 100;
                EXPECT_EQ(*reinterpret_cast<const uint32_t*>(dib.GetDIB() + 24), expectedPpm);
                EXPECT_EQ(*reinterpret_cast<const uint32_t*>(dib.GetDIB() + 28), expectedPpm);
                for (int y = 0; y < th; ++y)
                    for (int x = 0; x < tw; ++x)
                        for (int c = 0; c < channels; ++c) {
                            const int want = conversion.pixel(planes[c], x, y);
                            ASSERT_EQ(dib.FindBits()[y * dib.WidthBytes() + x * channels + c], want < 0 ? 0 : want)
                                << conversion.name << " " << w << "x" << h << " at " << x << "," << y << " channel " << c;
                        }
            }
}

TEST_F(ResolutionTest, SinglePixelExamples) {
    struct Case {
        int bits, x, y;
        int (CDibVRK::*convert)();
        int tx, ty, value;
    } cases[] = {
        {8, 1, 0, &CDibVRK::Convert300DpiTo200Dpi, 1, 0, 126},
        {8, 1, 1, &CDibVRK::Convert300DpiTo200Dpi, 1, 1, 63},
        {8, 0, 0, &CDibVRK::Convert300DpiTo200Dpi, 0, 0, 252},
        {8, 4, 4, &CDibVRK::Convert300DpiTo100Dpi, 1, 1, 28},
        {24, 3, 0, &CDibVRK::Convert300DpiTo100Dpi, 1, 0, 28},
        {24, 5, 0, &CDibVRK::Convert300DpiTo100Dpi, 1, 0, 28},
    };
    for (const auto& c : cases) {
        CDibVRK dib;
        ASSERT_EQ(dib.CreateLocalDIB(6, 6, c.bits, 300), 1);
        const int channels = c.bits / 8;
        dib.FindBits()[c.y * dib.WidthBytes() + c.x * channels] = 252;
        ASSERT_EQ((dib.*c.convert)(), 1);
        EXPECT_EQ(dib.FindBits()[c.ty * dib.WidthBytes() + c.tx * channels], c.value);
        if (channels == 3) {
            EXPECT_EQ(dib.FindBits()[c.ty * dib.WidthBytes() + c.tx * 3 + 1], 0);
            EXPECT_EQ(dib.FindBits()[c.ty * dib.WidthBytes() + c.tx * 3 + 2], 0);
        }
    }
    CDibVRK row;
    ASSERT_EQ(row.CreateLocalDIB(2, 1, 8, 100), 1);
    row.FindBits()[0] = 252;
    ASSERT_EQ(row.Convert100x300DpiTo300x300Dpi(), 1);
    EXPECT_EQ(std::vector<int>(row.FindBits(), row.FindBits() + 6), (std::vector<int>{252, 168, 84, 0, 0, 0}));
}

TEST_F(ResolutionTest, TwoAndSixteenColourBitmapsAreRefusedAndKept) {
    for (const auto& conversion : Conversions())
        for (int bits : {1, 4}) {
            CDibVRK dib;
            ASSERT_EQ(dib.CreateLocalDIB(12, 12, bits, 300), 1);
            const unsigned char* before = dib.GetDIB();
            EXPECT_EQ((dib.*conversion.convert)(), 0) << conversion.name << " " << bits;
            EXPECT_EQ(dib.GetDIB(), before);
            EXPECT_EQ(dib.Width(), 12);
        }
    CDibVRK empty;
    EXPECT_EQ(empty.Convert300DpiTo200Dpi(), 0);
}

// Digest of every byte of the converted bitmap (header, palette, pixels and row padding).
uint64_t Digest(const CDibVRK& dib) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned i = 0; i < dib.GetDIBSize(); ++i)
        h = (h ^ dib.GetDIB()[i]) * 1099511628211ull;
    return h;
}

// The whole converted bitmaps of 24-bit sources whose rows end in every padding (0 to 3 bytes),
// with the source padding filled with noise, stay byte for byte what they were.
TEST_F(ResolutionTest, ColourConversionsKeepTheirBytesForEveryPadding) {
    const int sizes[][2] = {{4, 6}, {5, 7}, {6, 9}, {7, 8}, {12, 12}, {33, 10}, {301, 5}};
    const uint64_t expected[9][7] = {
        {0x752f8b407b7af2c2ull, 0x0b431f13e4e51c58ull, 0xab2a5eb07a6e54d0ull, 0x408abced2735503eull,
         0x11d52e710f444ae2ull, 0x67056abf20dc50eaull, 0xe8d573626d97c0b3ull},
        {0xe09aa84999add71eull, 0xcfbecd8ee6f0c10eull, 0x922bd70ef436ba47ull, 0x1623e9a41ae3397eull,
         0xcadfcfdd0a519b76ull, 0x035c872c9d2dd802ull, 0xfcb48e076e248cd9ull},
        {0xe2a741bb8e598595ull, 0xdd2f6fc20265a37aull, 0x79b95840a35cb1f9ull, 0x9e6b8da665958e88ull,
         0x4fd6cb6b9e8a58d2ull, 0x328b7bb002b2eae0ull, 0x6dbcea9591fb30bfull},
        {0xfe82851420f2a6c7ull, 0x3f3a808ff5669196ull, 0xd1b23d0d15b6a1abull, 0xf31822e343980beaull,
         0xa071148d15a77b5dull, 0x77b09d047cb2fcdcull, 0xb3821b2906751271ull},
        {0xc12333bbfe32e53eull, 0xacadd2d13d7f0b52ull, 0x459e02628d617bd9ull, 0x9629a77750f6718bull,
         0x49a72fc124998231ull, 0x631d5a522deb890full, 0x54622efba802336eull},
        {0xf0e2fd64d5378420ull, 0xec0259c3a4952952ull, 0x70f92a4ff19059b5ull, 0xd230c2a8d9647c45ull,
         0x07313a77c55d7e94ull, 0x7b796584d607c08aull, 0x05715e01410dfe86ull},
        {0x15fb620bc7355b86ull, 0x7c6d75b8f58e0ee3ull, 0xf713016df26909d7ull, 0x779ff2bcdcce8eddull,
         0xbc379a41341bf24eull, 0x445feffdddeea71eull, 0xc57ad224468f0795ull},
        {0xc3cff7cfdee3cf5dull, 0xdc62e6fe45991f8dull, 0x6c61fff28059070bull, 0x332b846e9c3f0ec6ull,
         0xce5551e8949f1d91ull, 0x5b7d08c99959a026ull, 0x88d941918ee1e883ull},
        {0x430255cdc005a171ull, 0x6fd886c7ec08b01dull, 0x5f9b6274305fba10ull, 0xe394ada599faea88ull,
         0xdc97d12922b0ff29ull, 0x00dd3dab633aa795ull, 0xd002ba74fcb1bd2aull},
    };
    int k = 0;
    for (const auto& conversion : Conversions()) {
        int j = 0;
        for (const auto& size : sizes) {
            std::mt19937 random(1000 + j);
            CDibVRK dib;
            ASSERT_EQ(dib.CreateLocalDIB(size[0], size[1], 24, 300), 1);
            for (unsigned i = 0; i < dib.BmBitsSize(); ++i)
                dib.FindBits()[i] = static_cast<unsigned char>(random());
            ASSERT_EQ((dib.*conversion.convert)(), 1);
            EXPECT_EQ(Digest(dib), expected[k][j]) << conversion.name << " " << size[0] << "x" << size[1];
            ++j;
        }
        ++k;
    }
}

// In the scan-line holder a conversion whose target passes 14400 columns answers 0 and keeps the source.
TEST_F(ResolutionTest, ScanLineConversionsPastTheWidthLimitKeepTheSource) {
    struct Case {
        int width;
        int (brm::CLoadScanLines::*convert)();
        int result;
    } cases[] = {
        {4801, &brm::CLoadScanLines::Convert100x300DpiTo300x300Dpi, 0},
        {4800, &brm::CLoadScanLines::Convert100x300DpiTo300x300Dpi, 1},
        {9602, &brm::CLoadScanLines::Convert200x300DpiTo300x300Dpi, 0},
        {9600, &brm::CLoadScanLines::Convert200x300DpiTo300x300Dpi, 1},
        {7201, &brm::CLoadScanLines::Convert100x300DpiTo200x200Dpi, 0},
        {7200, &brm::CLoadScanLines::Convert100x300DpiTo200x200Dpi, 1},
    };
    for (const auto& c : cases)
        for (int bits : {8, 24}) {
            brm::CLoadScanLines lines;
            ASSERT_EQ(lines.CLSCreateLocalDIB(c.width, 3, bits, 100), 1);
            lines.CLSFindBits()[0] = 77;
            const unsigned char* before = lines.CLSGetDIB();
            EXPECT_EQ((lines.*c.convert)(), c.result) << c.width << " " << bits;
            if (c.result == 0) {
                EXPECT_EQ(lines.CLSGetDIB(), before);
                EXPECT_EQ(lines.CLSWidth(), c.width);
                EXPECT_EQ(lines.CLSHeight(), 3);
                EXPECT_EQ(lines.CLSFindBits()[0], 77);
            } else {
                EXPECT_LE(lines.CLSWidth(), brm::CLoadScanLines::kMaxWidth);
            }
        }
}

// Target sides are worked out without overflow: one that an int cannot hold is refused, the
// source kept, and one that fits is made even when twice the source side would not fit. The
// sources have no rows, so only the sizes are at stake.
TEST_F(ResolutionTest, TargetSidesOfHugeSourcesAreWorkedOutWithoutOverflow) {
    struct Case {
        int width, height;
        int (CDibVRK::*convert)();
        int targetWidth, targetHeight; // 0 x 0: refused
    } cases[] = {
        {0x55555556, 0, &CDibVRK::Convert100x300DpiTo300x300Dpi, 0, 0},
        {0x7FFFFFFF, 0, &CDibVRK::Convert100x300DpiTo300x300Dpi, 0, 0},
        {0x55555556, 0, &CDibVRK::Convert200x300DpiTo300x300Dpi, 0, 0},
        {0x40000001, 0, &CDibVRK::Convert100x300DpiTo200x200Dpi, 0, 0},
        {0x55555554, 0, &CDibVRK::Convert200x300DpiTo300x300Dpi, 0x7FFFFFFE, 0},
        {0x40000001, 0, &CDibVRK::Convert300DpiTo200Dpi, 715827883, 0},
        {0x7FFFFFFF, 0, &CDibVRK::Convert200x300DpiTo200x200Dpi, 0x7FFFFFFF, 0},
    };
    for (const auto& c : cases) {
        CDibVRK dib;
        ASSERT_EQ(dib.CreateLocalDIB(c.width, c.height, 8, 100), 1);
        const unsigned char* before = dib.GetDIB();
        const bool refused = c.targetWidth == 0 && c.targetHeight == 0;
        EXPECT_EQ((dib.*c.convert)(), refused ? 0 : 1) << c.width << " x " << c.height;
        if (refused) {
            EXPECT_EQ(dib.GetDIB(), before);
            EXPECT_EQ(dib.Width(), c.width);
            EXPECT_EQ(dib.Height(), c.height);
        } else {
            EXPECT_EQ(dib.Width(), c.targetWidth) << c.width << " x " << c.height;
            EXPECT_EQ(dib.Height(), c.targetHeight) << c.width << " x " << c.height;
        }
    }
}

// 300 to 200 dpi gives the same bitmap with the wide loops and with the portable ones.
TEST_F(ResolutionTest, WideAndPortableLoopsAgree) {
    if (!brm::WideLoops())
        GTEST_SKIP() << "the processor has no wide loops";
    std::mt19937 random(77);
    for (const auto& size : {std::pair{1050, 30}, std::pair{437, 11}, std::pair{193, 4}}) {
        std::vector<unsigned char> converted[2];
        for (int wide = 0; wide < 2; ++wide) {
            std::mt19937 same = random;
            CDibVRK dib;
            ASSERT_EQ(dib.CreateLocalDIB(size.first, size.second, 8, 300), 1);
            for (unsigned i = 0; i < dib.BmBitsSize(); ++i)
                dib.FindBits()[i] = static_cast<unsigned char>(same());
            brm::SetWideLoops(wide == 1);
            const int result = dib.Convert300DpiTo200Dpi();
            brm::SetWideLoops(true);
            ASSERT_EQ(result, 1);
            converted[wide].assign(dib.GetDIB(), dib.GetDIB() + dib.GetDIBSize());
        }
        random.discard(size_t(size.first) * size.second);
        EXPECT_EQ(converted[0], converted[1]) << size.first << " x " << size.second;
    }
}

} // namespace
