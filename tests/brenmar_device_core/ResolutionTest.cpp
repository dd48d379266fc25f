// The fixed-ratio resolution conversions against per-target-pixel reference formulas.

#include "BrenmarTestSupport.h"
#include "DibVRK.h"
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
