// Background colour and painting: the handle protocol, the painting rule against an oracle on a
// generated colour side, the brightness choice and the refusals.
#include "PageFixtures.h"

#include "ColorSaturation.h"
#include "Internal.h"

#include "MrlIp/Binalize.h"
#include "MrlSynth/ScannedSide.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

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

// The whole-page painting by pixels: the band of each channel from its histogram, widened by 8;
// pixels outside it that have no such neighbour across, then down, become background too (the
// first and last mask byte of a row and the first and last row excepted); pixels on an edge (a
// neighbour across or down differing by more than the threshold) keep their levels.
std::vector<unsigned char> paintOracle(const std::vector<unsigned char>& px, long W, long H, long sync, int ch,
                                       int threshold, bool& found) {
    uint32_t hist[3][256] = {};
    for (long y = 0; y < H; ++y)
        for (long x = 0; x < W; ++x)
            for (int c = 0; c < ch; ++c)
                ++hist[c][px[y * sync + x * ch + c]];
    int P[3], L[3], U[3];
    found = true;
    for (int c = 0; c < ch; ++c)
        if (COLOR_SATURATION_FUNC::DetectBrightnessHistgram(hist[c], &P[c], &L[c], &U[c]) != 0)
            found = false;
    if (!found)
        return px;
    auto at = [&](long x, long y, int c) { return int(px[y * sync + x * ch + c]); };
    std::vector<char> keep(static_cast<size_t>(W * H)), across(keep.size()), down(keep.size()), edge(keep.size());
    for (long y = 0; y < H; ++y)
        for (long x = 0; x < W; ++x)
            for (int c = 0; c < ch; ++c)
                if (at(x, y, c) < std::max(0, L[c] - 8) || at(x, y, c) > std::min(255, U[c] + 8))
                    keep[y * W + x] = 1;
    const long bpr = (W + 7) / 8;
    auto k = [&](const std::vector<char>& m, long x, long y) { return x >= 0 && x < W && y >= 0 && y < H && m[y * W + x]; };
    for (long y = 0; y < H; ++y)
        for (long x = 0; x < W; ++x) {
            const bool outer = x < 8 || x >= 8 * (bpr - 1);
            across[y * W + x] = outer ? keep[y * W + x] : k(keep, x, y) && (k(keep, x - 1, y) || k(keep, x + 1, y));
        }
    for (long y = 0; y < H; ++y)
        for (long x = 0; x < W; ++x) {
            const bool outer = y == 0 || y == H - 1;
            down[y * W + x] = outer ? across[y * W + x] : k(across, x, y) && (k(across, x, y - 1) || k(across, x, y + 1));
        }
    for (long y = 0; y + 1 < H; ++y)
        for (long x = 0; x + 1 < W; ++x) {
            int dv = 0, dh = 0;
            for (int c = 0; c < ch; ++c) {
                dv += std::abs(at(x, y, c) - at(x, y + 1, c));
                dh += std::abs(at(x, y, c) - at(x + 1, y, c));
            }
            if (dv > threshold)
                edge[y * W + x] = edge[(y + 1) * W + x] = 1;
            if (dh > threshold)
                edge[y * W + x] = edge[y * W + x + 1] = 1;
        }
    std::vector<unsigned char> out = px;
    for (long y = 0; y < H; ++y)
        for (long x = 0; x < W; ++x)
            if (!down[y * W + x] && !edge[y * W + x])
                for (int c = 0; c < ch; ++c)
                    out[y * sync + x * ch + c] = static_cast<unsigned char>(ch == 1 ? P[0] : P[c]);
    return out;
}

TEST(ColorSaturation, WholePageEqualsPaintingOracle) {
    std::mt19937 rng(220);
    // A generated colour side, and grey pages of paper with noise, strokes and lone specks.
    mrlsynth::SideSpec spec;
    spec.bits = 24;
    spec.imageWidthMm = 50;
    spec.imageHeightMm = 25;
    spec.leftMm = 6;
    spec.topMm = 5;
    spec.widthMm = 36;
    spec.heightMm = 15;
    spec.skewDeg = -0.8;
    spec.xdpi = spec.ydpi = 200;
    mrlsynth::ScannedSide side = mrlsynth::drawScannedSide(spec);
    struct Case {
        std::vector<unsigned char> px;
        long W, H, sync;
        int ch;
    };
    std::vector<Case> cases{{side.pixels, side.width, side.height, side.sync, 3}};
    for (int i = 0; i < 6; ++i) {
        const long W = 40 + rng() % 90, H = 10 + rng() % 40;
        Case c{std::vector<unsigned char>(static_cast<size_t>(W * H)), W, H, W, 1};
        for (auto& v : c.px)
            v = static_cast<unsigned char>(200 + rng() % 7);
        for (int s = 0; s < 40; ++s)
            c.px[rng() % c.px.size()] = static_cast<unsigned char>(rng() % 256);
        for (long x = 5; x < W - 5; ++x)
            c.px[(H / 2) * W + x] = 30;
        cases.push_back(std::move(c));
    }
    // Colour pages of widths about a vector block, for the vector and the plain paths.
    for (long W : {16L, 17L, 18L, 33L, 47L}) {
        Case c{std::vector<unsigned char>(static_cast<size_t>(W * 3 * 9)), W, 9, W * 3, 3};
        for (auto& v : c.px)
            v = static_cast<unsigned char>(rng() % 4 == 0 ? rng() % 256 : 180 + rng() % 9);
        cases.push_back(std::move(c));
    }
    const std::vector<Case> pages = cases;
    for (int vector = 0; vector < 2; ++vector) {
        Mrl::detail::setVectorPathsForTesting(vector == 1);
        cases = pages;
        for (size_t i = 0; i < cases.size(); ++i) {
            Case& c = cases[i];
            bool found = false;
            const std::vector<unsigned char> expected = paintOracle(c.px, c.W, c.H, c.sync, c.ch, 15 * c.ch, found);
            tagMRLIMAGEINFO d{};
            d.dwSize = sizeof d;
            d.lpImage = c.px.data();
            d.lWidth = c.W;
            d.lHeight = c.H;
            d.lSync = c.sync;
            d.tImageSize = c.px.size();
            d.lBps = 8;
            d.lSpp = c.ch;
            d.lXResolution = d.lYResolution = 200;
            tagCOLOR_SATURATION_INFO info = chainRecord(c.W, c.H);
            ASSERT_EQ(ColorSaturation(&d, &info), 0u);
            EXPECT_EQ(info.dwBackgroundColor != -1, found) << i;
            EXPECT_TRUE(c.px == expected) << i;
        }
    }
    Mrl::detail::setVectorPathsForTesting(true);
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

// A colour page's edge threshold counts three channels; tripling a threshold of any size keeps
// its sense: a huge one marks no edge, so the whole page is painted, and a hugely negative one
// marks every pixel that has a neighbour on its right or below, so only the last is painted.
TEST(ColorSaturation, ExtremeEdgeThresholdsKeepTheirSenseOnColourPages) {
    const long W = 20, H = 6;
    for (const int32_t threshold : {1000000000, 800000000, INT32_MAX, -1000000000, -800000000, INT32_MIN}) {
        SCOPED_TRACE(threshold);
        Page page = colourPage(W, H, 100, 100, 100);
        tagMRLIMAGEINFO d = page.desc();
        tagCOLOR_SATURATION_INFO info = chainRecord(W, H);
        info.lEdgeThreshold = threshold;
        info.dwPaintMode = 2;
        info.dwPaintColor = 0x070707;
        ASSERT_EQ(ColorSaturation(&d, &info), 0u);
        for (long y = 0; y < H; ++y)
            for (long x = 0; x < W; ++x) {
                const bool painted = threshold > 0 || (x == W - 1 && y == H - 1);
                ASSERT_EQ(page.pixels[static_cast<size_t>(y * W + x) * 3], painted ? 7 : 100) << x << "," << y;
            }
    }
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

// A handle that found a background on one page and none on the next does not paint the next page
// with the first page's colour: the failed detection leaves nothing to paint.
TEST(ColorSaturation, APageWithoutBackgroundIsNotPaintedWithTheColourFoundBefore) {
    Page first = grayPage(17, 7, 90);
    tagMRLIMAGEINFO a = first.desc();
    // 63 pixels of 77, 34 of 155, 22 of 236: the peak lies outside its own band.
    Page second = grayPage(17, 7, 77);
    for (long i = 63; i < 97; ++i)
        second.pixels[static_cast<size_t>(i)] = 155;
    for (long i = 97; i < 119; ++i)
        second.pixels[static_cast<size_t>(i)] = 236;
    tagMRLIMAGEINFO b = second.desc();
    const Page before = second;
    tagCOLOR_SATURATION_INFO info = chainRecord(17, 7);
    info.dwOperation = 0;
    ASSERT_EQ(ColorSaturation(&a, &info), 0u);
    info.dwOperation = 1;
    ASSERT_EQ(ColorSaturation(&a, &info), 0u);
    ASSERT_EQ(info.dwBackgroundColor, 0x5A5A5A);
    ASSERT_EQ(ColorSaturation(&b, &info), 0u);
    EXPECT_EQ(info.dwBackgroundColor, -1);
    info.dwOperation = 2;
    EXPECT_EQ(ColorSaturation(&b, &info), 13u);
    EXPECT_EQ(second.pixels, before.pixels);
    info.dwOperation = 3;
    EXPECT_EQ(ColorSaturation(&b, &info), 0u);
}

// The shape kept from a detection covers the whole region, also on a taller page painted after it:
// its rows below the detected page are painted inside the region, as the page painted whole.
TEST(ColorSaturation, AKeptShapePaintsATallerPageOnlyInsideTheRegion) {
    const long W = 40, H = 36;
    tagCOLOR_SATURATION_INFO info = chainRecord(W, H);
    info.leftTop = {6, -2};
    info.rightTop = {30, 3};
    info.leftBottom = {2, 33};
    info.rightBottom = {27, 38};
    info.lEdgeThreshold = 100;
    info.dwPaintMode = 2;
    info.dwPaintColor = 7;
    Page whole = grayPage(W, H, 120);
    tagMRLIMAGEINFO w = whole.desc();
    ASSERT_EQ(ColorSaturation(&w, &info), 0u);
    for (const long detectedRows : {1L, 12L, H}) {
        SCOPED_TRACE(detectedRows);
        Page small = grayPage(W, detectedRows, 120), tall = grayPage(W, H, 120);
        tagMRLIMAGEINFO s = small.desc(), t = tall.desc();
        auto run = [&](uint32_t operation, tagMRLIMAGEINFO* image) {
            info.dwOperation = operation;
            return ColorSaturation(image, &info);
        };
        ASSERT_EQ(run(0, &s), 0u);
        ASSERT_EQ(run(1, &s), 0u);
        ASSERT_EQ(run(2, &t), 0u);
        EXPECT_EQ(run(3, &t), 0u);
        EXPECT_EQ(tall.pixels, whole.pixels);
    }
}

// UnInit on a handle's object: the detection and the region are forgotten, the edge threshold
// stays. A uniform page gives the widest band, so every pixel off an edge is painted.
TEST(ColorSaturation, UnInitForgetsTheDetectionAndTheRegionButKeepsTheEdgeThreshold) {
    const long W = 64, H = 16;
    for (const bool uninit : {false, true}) {
        SCOPED_TRACE(uninit ? "after UnInit" : "as created");
        Page page = grayPage(W, H, 200);
        page.pixels[8 * W + 48] = 230; // a speck in the right half, 30 levels off
        tagMRLIMAGEINFO d = page.desc();
        tagCOLOR_SATURATION_INFO info = chainRecord(W / 2, H); // the left half
        info.lEdgeThreshold = 100;
        info.dwPaintMode = 2;
        info.dwPaintColor = 7;
        auto run = [&](uint32_t operation) {
            info.dwOperation = operation;
            return ColorSaturation(&d, &info);
        };
        ASSERT_EQ(run(0), 0u);
        ASSERT_EQ(run(1), 0u);
        EXPECT_EQ(info.dwBackgroundColor, 0xC8C8C8);
        if (uninit) {
            EXPECT_EQ(static_cast<CColorSaturation*>(info.pHandle)->UnInit(), 1);
            EXPECT_EQ(run(2), 13u) << "nothing detected any more";
            ASSERT_EQ(run(1), 0u);
        }
        ASSERT_EQ(run(2), 0u);
        EXPECT_EQ(run(3), 0u);
        for (long y = 0; y < H; ++y)
            for (long x = 0; x < W; ++x) {
                // The whole page without a region; the speck is no edge under the kept threshold.
                const unsigned char want = uninit || x < W / 2 ? 7 : x == 48 && y == 8 ? 230 : 200;
                ASSERT_EQ(page.pixels[y * W + x], want) << x << "," << y;
            }
    }
}

// The form that makes its own mask marks what the other ORs into a zeroed one, rows of
// (width + 7) / 8 bytes; an image the painting could not take gives none.
TEST(ColorSaturation, EdgeImageInANewMask) {
    mrlsynth::SideSpec spec;
    spec.bits = 24;
    spec.imageWidthMm = 30;
    spec.imageHeightMm = 15;
    spec.leftMm = 5;
    spec.topMm = 4;
    spec.widthMm = 20;
    spec.heightMm = 8;
    spec.skewDeg = 2;
    spec.xdpi = spec.ydpi = 100;
    mrlsynth::ScannedSide side = mrlsynth::drawScannedSide(spec);
    Page colour;
    colour.width = side.width;
    colour.height = side.height;
    colour.spp = 3;
    colour.sync = side.sync;
    colour.pixels = side.pixels;
    Page grey = grayPage(37, 9, 120);
    for (long x = 0; x < 37; x += 3)
        grey.pixels[4 * 37 + x] = 200;
    for (Page* page : {&colour, &grey}) {
        tagMRLIMAGEINFO d = page->desc();
        const size_t bytes = size_t((page->width + 7) / 8) * size_t(page->height);
        std::vector<unsigned char> want(bytes, 0);
        ASSERT_EQ(COLOR_SATURATION_FUNC::GetEdgeImage(want.data(), &d, 45), 0);
        unsigned char* made = COLOR_SATURATION_FUNC::GetEdgeImage(&d, 45);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(std::vector<unsigned char>(made, made + bytes), want) << page->spp;
        EXPECT_NE(std::count(want.begin(), want.end(), 0), long(bytes)) << "some edges";
        std::free(made);
    }
    tagMRLIMAGEINFO bilevel = grey.desc();
    bilevel.lBps = 1;
    EXPECT_EQ(COLOR_SATURATION_FUNC::GetEdgeImage(&bilevel, 45), nullptr);
    EXPECT_EQ(COLOR_SATURATION_FUNC::GetEdgeImage(nullptr, 45), nullptr);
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
