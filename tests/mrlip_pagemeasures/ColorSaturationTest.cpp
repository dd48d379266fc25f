// Background colour and painting: the handle protocol, the painting rule against an oracle on a
// generated colour side, the brightness choice and the refusals.
#include "PageFixtures.h"

#include "MrlIp/Binalize.h"
#include "MrlSynth/ScannedSide.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace COLOR_SATURATION_FUNC {
int32_t EraseIsolatedPoint(unsigned char* mask, long bpr, long rows);
}

namespace {

// The chain's record: the whole page as region, mode 0.
tagCOLOR_SATURATION_INFO chainRecord(long w, long h) {
    tagCOLOR_SATURATION_INFO info{};
    info.dwSize = 104;
    info.dwOperation = 4;
    info.lReservedLevel = -1;
    info.lEdgeThreshold = 15;
    info.leftTop = {0, 0};
    info.rightTop = {w, 0};
    info.leftBottom = {0, h};
    info.rightBottom = {w, h};
    return info;
}

Page colourPage(long w, long h, unsigned char a, unsigned char b, unsigned char c) {
    Page p;
    p.width = w;
    p.height = h;
    p.spp = 3;
    p.sync = 3 * w;
    for (long i = 0; i < w * h; ++i)
        p.pixels.insert(p.pixels.end(), {a, b, c});
    return p;
}

TEST(ColorSaturation, PaintsBackgroundExceptOnEdgesOfAGeneratedSide) {
    mrlsynth::SideSpec spec;
    spec.bits = 24;
    spec.imageWidthMm = 60;
    spec.imageHeightMm = 30;
    spec.leftMm = 10;
    spec.topMm = 8;
    spec.widthMm = 40;
    spec.heightMm = 18;
    spec.skewDeg = 1.5;
    spec.xdpi = spec.ydpi = 200;
    mrlsynth::ScannedSide side = mrlsynth::drawScannedSide(spec);
    const long W = side.width, H = side.height;
    std::vector<unsigned char> before = side.pixels;
    tagMRLIMAGEINFO d{};
    d.dwSize = sizeof d;
    d.lpImage = side.pixels.data();
    d.lWidth = W;
    d.lHeight = H;
    d.lSync = side.sync;
    d.tImageSize = side.pixels.size();
    d.lBps = 8;
    d.lSpp = 3;
    d.lXResolution = d.lYResolution = 200;
    tagCOLOR_SATURATION_INFO info = chainRecord(W, H);
    ASSERT_EQ(ColorSaturation(&d, &info), 0u);
    ASSERT_NE(info.dwBackgroundColor, -1);
    const int peak[3] = {info.dwBackgroundColor & 0xFF, (info.dwBackgroundColor >> 8) & 0xFF,
                         (info.dwBackgroundColor >> 16) & 0xFF};
    // Edge marks: neighbours across or down that differ by more than three times the threshold.
    auto at = [&](long x, long y, int c) { return int(before[y * side.sync + 3 * x + c]); };
    std::vector<char> edge(static_cast<size_t>(W * H), 0);
    for (long y = 0; y + 1 < H; ++y)
        for (long x = 0; x + 1 < W; ++x) {
            int dv = 0, dh = 0;
            for (int c = 0; c < 3; ++c) {
                dv += std::abs(at(x, y, c) - at(x, y + 1, c));
                dh += std::abs(at(x, y, c) - at(x + 1, y, c));
            }
            if (dv > 45)
                edge[y * W + x] = edge[(y + 1) * W + x] = 1;
            if (dh > 45)
                edge[y * W + x] = edge[y * W + x + 1] = 1;
        }
    long painted = 0, decided = 0;
    for (long y = 0; y < H; ++y)
        for (long x = 0; x < W; ++x) {
            const unsigned char* now = &side.pixels[y * side.sync + 3 * x];
            const bool changed = now[0] != at(x, y, 0) || now[1] != at(x, y, 1) || now[2] != at(x, y, 2);
            const bool isPaint = now[0] == peak[0] && now[1] == peak[1] && now[2] == peak[2];
            if (changed) {
                ++painted;
                EXPECT_TRUE(isPaint) << x << "," << y;
            }
            if (edge[y * W + x]) {
                EXPECT_FALSE(changed) << x << "," << y;
                ++decided;
                continue;
            }
            // Within 8 levels of the peak in every channel lies inside the band.
            bool near = true;
            for (int c = 0; c < 3; ++c)
                near = near && std::abs(at(x, y, c) - peak[c]) <= 8;
            if (near) {
                ++decided;
                EXPECT_TRUE(isPaint) << x << "," << y;
            }
        }
    EXPECT_GT(painted, W * H / 4);
    EXPECT_GT(decided, W * H / 2);
}

TEST(ColorSaturation, BrightnessModeChoosesWhiteOrBlack) {
    const struct {
        unsigned char c0;
        unsigned char paint;
    } cases[] = {{161, 255}, {160, 0}};
    for (const auto& c : cases) {
        Page page = colourPage(24, 12, c.c0, 161, 161);
        tagMRLIMAGEINFO d = page.desc();
        tagCOLOR_SATURATION_INFO info = chainRecord(24, 12);
        info.dwPaintMode = 1;
        ASSERT_EQ(ColorSaturation(&d, &info), 0u);
        EXPECT_EQ(info.dwBackgroundColor, int32_t(c.c0 | 161 << 8 | 161 << 16));
        for (unsigned char v : page.pixels)
            ASSERT_EQ(v, c.paint);
    }
    // A gray page repeats its level in the three bytes; mode 2 paints the given colour.
    Page gray = grayPage(30, 10, 90);
    tagMRLIMAGEINFO g = gray.desc();
    tagCOLOR_SATURATION_INFO info = chainRecord(30, 10);
    info.dwPaintMode = 2;
    info.dwPaintColor = 0x123456;
    ASSERT_EQ(ColorSaturation(&g, &info), 0u);
    EXPECT_EQ(info.dwBackgroundColor, 0x5A5A5A);
    EXPECT_EQ(gray.pixels[0], 0x56);
}

TEST(ColorSaturation, HandleProtocolAndRefusals) {
    Page page = grayPage(30, 10, 90);
    tagMRLIMAGEINFO d = page.desc();
    tagCOLOR_SATURATION_INFO info = chainRecord(30, 10);
    EXPECT_EQ(ColorSaturation(&d, nullptr), 13u);
    info.dwSize = 99;
    EXPECT_EQ(ColorSaturation(&d, &info), 13u);
    info.dwSize = 104;
    info.dwOperation = 5;
    EXPECT_EQ(ColorSaturation(&d, &info), 0u);
    info.dwOperation = 3;
    EXPECT_EQ(ColorSaturation(&d, &info), 0u);
    // Paint before a detection, detect and paint, release.
    info.dwOperation = 0;
    ASSERT_EQ(ColorSaturation(&d, &info), 0u);
    EXPECT_EQ(ColorSaturation(&d, &info), 13u);
    info.dwOperation = 2;
    EXPECT_EQ(ColorSaturation(&d, &info), 13u);
    info.dwOperation = 1;
    EXPECT_EQ(ColorSaturation(&d, &info), 0u);
    info.dwOperation = 2;
    EXPECT_EQ(ColorSaturation(&d, &info), 0u);
    void* stale = info.pHandle;
    info.dwOperation = 3;
    EXPECT_EQ(ColorSaturation(&d, &info), 0u);
    EXPECT_EQ(info.pHandle, nullptr);
    info.pHandle = stale;
    info.dwOperation = 1;
    EXPECT_EQ(ColorSaturation(&d, &info), 13u);
    info.pHandle = nullptr;
    // Corners with a top corner below a bottom one describe no quadrilateral.
    info = chainRecord(30, 10);
    info.leftTop = {0, 12};
    EXPECT_EQ(ColorSaturation(&d, &info), 13u);
    // Plane-order colour, other depths and short buffers.
    Page colour = colourPage(8, 4, 1, 2, 3);
    tagMRLIMAGEINFO c = colour.desc();
    c.dwRGBOrder = 1;
    c.lSync = 8;
    info = chainRecord(8, 4);
    EXPECT_EQ(ColorSaturation(&c, &info), 13u);
    tagMRLIMAGEINFO odd = d;
    odd.lBps = 1;
    EXPECT_EQ(ColorSaturation(&odd, &info), 13u);
    odd = d;
    odd.tImageSize = 5;
    EXPECT_EQ(ColorSaturation(&odd, &info), 13u);
    odd = d;
    odd.lpImage = nullptr;
    EXPECT_EQ(ColorSaturation(&odd, &info), 13u);
    // Corners far outside the page are cut back, never overflow.
    Page big = grayPage(20, 20, 100);
    tagMRLIMAGEINFO b = big.desc();
    info = chainRecord(20, 20);
    info.leftTop = {INT64_MIN / 2, -5};
    info.rightTop = {INT64_MAX / 2, -3};
    info.leftBottom = {-100, INT64_MAX / 2};
    info.rightBottom = {100, INT64_MAX / 3};
    EXPECT_EQ(ColorSaturation(&b, &info), 0u);
    // A region that ends on the first row, starting above the page.
    info = chainRecord(20, 20);
    info.leftTop = {0, -5};
    info.rightTop = {20, -3};
    info.leftBottom = {0, 0};
    info.rightBottom = {20, 0};
    EXPECT_EQ(ColorSaturation(&b, &info), 0u);
}

TEST(ColorSaturation, IsolatedMaskPointsAreErased) {
    // Three bytes a row: a lone bit and a pair in the middle byte; the first and last byte stay.
    unsigned char mask[3 * 3] = {0x80, 0x00, 0x01, 0x80, 0x46, 0x01, 0x80, 0x00, 0x01};
    ASSERT_EQ(COLOR_SATURATION_FUNC::EraseIsolatedPoint(mask, 3, 3), 1);
    // Across the pair stays, the lone bit goes; down nothing is above or below the pair.
    EXPECT_EQ(mask[4], 0x00);
    EXPECT_EQ(mask[3], 0x80);
    EXPECT_EQ(mask[5], 0x01);
    EXPECT_EQ(mask[0], 0x80);
    EXPECT_EQ(COLOR_SATURATION_FUNC::EraseIsolatedPoint(nullptr, 3, 3), 0);
}

} // namespace
