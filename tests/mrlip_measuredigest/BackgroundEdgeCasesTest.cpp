// Background detection's edge cases: a histogram whose peak falls outside its own band finds no
// background and leaves the page as it was; one-pixel-high images get no edge marks; one-byte mask
// rows pass the horizontal erasing unchanged.
#include "MeasurePages.h"

#include "MrlIp/PageMeasures.h"

#include <gtest/gtest.h>

namespace COLOR_SATURATION_FUNC {
int32_t GetEdgeImage(unsigned char* mask, const tagMRLIMAGEINFO* image, int32_t threshold);
int32_t EraseIsolatedPoint(unsigned char* mask, long bpr, long rows);
uint32_t DetectBrightnessHistgram(const uint32_t* count, int* peak, int* lower, int* upper);
} // namespace COLOR_SATURATION_FUNC

namespace {

tagCOLOR_SATURATION_INFO wholePage(long w, long h) {
    tagCOLOR_SATURATION_INFO info{};
    info.dwSize = 104;
    info.dwOperation = 4;
    info.lReservedLevel = -1;
    info.lEdgeThreshold = 15;
    info.rightTop = {w, 0};
    info.leftBottom = {0, h};
    info.rightBottom = {w, h};
    return info;
}

// 3000 pixels at level 20, 1000 at each of 100 to 107, 5000 at 255: the coarse peak is at 100, the
// band starts at the drop below 20 and ends at the rise to 255, and narrowing it to 32 levels moves
// its lower end from 20 (a count above the noise) to 223, above the peak.
void PeakOutsideItsOwnBandFindsNoBackground() {
    uint32_t hist[256] = {};
    hist[20] = 3000;
    for (int v = 100; v < 108; ++v)
        hist[v] = 1000;
    hist[255] = 5000;
    int peak = -1, lower = -1, upper = -1;
    EXPECT_EQ(COLOR_SATURATION_FUNC::DetectBrightnessHistgram(hist, &peak, &lower, &upper), 8193u);

    OwnedPage page = grays(160, 100, 0);
    size_t i = 0;
    for (int v = 0; v < 256; ++v)
        for (uint32_t k = 0; k < hist[v]; ++k)
            page.pixels[i++] = static_cast<unsigned char>(v);
    ASSERT_EQ(i, page.pixels.size());
    const std::vector<unsigned char> before = page.pixels;
    for (uint32_t mode : {0u, 1u, 2u}) {
        tagMRLIMAGEINFO d = page.desc();
        tagCOLOR_SATURATION_INFO info = wholePage(page.width, page.height);
        info.dwPaintMode = mode;
        info.dwPaintColor = 0x808080;
        EXPECT_EQ(ColorSaturation(&d, &info), 0u);
        EXPECT_EQ(info.dwBackgroundColor, -1);
        EXPECT_EQ(info.pHandle, nullptr);
        EXPECT_EQ(page.pixels, before);
    }
    // Through a held handle: detection answers 0 without a background, painting is then refused.
    tagMRLIMAGEINFO d = page.desc();
    tagCOLOR_SATURATION_INFO info = wholePage(page.width, page.height);
    info.dwOperation = 0;
    ASSERT_EQ(ColorSaturation(&d, &info), 0u);
    info.dwOperation = 1;
    EXPECT_EQ(ColorSaturation(&d, &info), 0u);
    EXPECT_EQ(info.dwBackgroundColor, -1);
    info.dwOperation = 2;
    EXPECT_EQ(ColorSaturation(&d, &info), 13u);
    info.dwOperation = 3;
    EXPECT_EQ(ColorSaturation(&d, &info), 0u);
    EXPECT_EQ(page.pixels, before);
}

void OnePixelHighImagesGetNoEdgeMarks() {
    // Neighbours across differ by 255: a second row would mark them, a single row marks nothing.
    for (long h : {1L, 2L}) {
        OwnedPage page = grays(20, h, 0);
        for (long x = 0; x < 20; x += 2)
            page.pixels[x] = 255;
        tagMRLIMAGEINFO d = page.desc();
        std::vector<unsigned char> mask(static_cast<size_t>(3 * h), 0);
        ASSERT_EQ(COLOR_SATURATION_FUNC::GetEdgeImage(mask.data(), &d, 15), 0);
        if (h == 1)
            EXPECT_EQ(mask, std::vector<unsigned char>(3, 0));
        else
            EXPECT_EQ(mask[0], 0xFF);
    }
    // A lone pixel 40 levels below its neighbours, outside the band: on a taller page its edges
    // keep it and its neighbours as scanned; on a one-row page nothing marks it, and the lone bit is
    // erased and painted over like the rest.
    for (long h : {3L, 1L}) {
        OwnedPage page = grays(64, h, 200);
        const long y = h / 2;
        page.pixels[y * 64 + 10] = 160;
        tagMRLIMAGEINFO d = page.desc();
        tagCOLOR_SATURATION_INFO info = wholePage(64, h);
        info.dwPaintMode = 2;
        info.dwPaintColor = 0x010101;
        ASSERT_EQ(ColorSaturation(&d, &info), 0u);
        EXPECT_EQ(info.dwBackgroundColor, 0xC8C8C8);
        if (h == 1) {
            for (long x = 0; x < 64; ++x)
                EXPECT_EQ(page.pixels[x], 1) << x;
        } else {
            EXPECT_EQ(page.pixels[y * 64 + 10], 160);
            EXPECT_EQ(page.pixels[y * 64 + 9], 200);
            EXPECT_EQ(page.pixels[y * 64 + 11], 200);
            EXPECT_EQ(page.pixels[10], 200);
            EXPECT_EQ(page.pixels[y * 64 + 30], 1);
        }
    }
}

void OneByteMaskRowsPassTheHorizontalErasingUnchanged() {
    // Lone bits with no neighbour across: one byte a row keeps them through the horizontal pass,
    // and the vertical pass keeps the middle row's bit that has a bit above it.
    unsigned char narrow[3] = {0x10, 0x10, 0x42};
    ASSERT_EQ(COLOR_SATURATION_FUNC::EraseIsolatedPoint(narrow, 1, 3), 1);
    EXPECT_EQ(narrow[0], 0x10);
    EXPECT_EQ(narrow[1], 0x10);
    EXPECT_EQ(narrow[2], 0x42);
    // The same middle byte between two others loses its lone bit across.
    unsigned char wide[9] = {0, 0x10, 0, 0, 0x10, 0, 0, 0x42, 0};
    ASSERT_EQ(COLOR_SATURATION_FUNC::EraseIsolatedPoint(wide, 3, 3), 1);
    EXPECT_EQ(wide[4], 0x00);
    // An image 8 pixels wide: a dark lone pixel outside the band stays unpainted, because the
    // row's single mask byte passes the horizontal pass unchanged, and the rows above and below
    // mark it too.
    OwnedPage page = grays(8, 5, 200);
    for (long y = 0; y < 5; ++y)
        page.pixels[y * 8 + 3] = 150;
    tagMRLIMAGEINFO d = page.desc();
    tagCOLOR_SATURATION_INFO info = wholePage(8, 5);
    info.dwPaintMode = 2;
    info.dwPaintColor = 0x010101;
    info.lEdgeThreshold = 255;
    ASSERT_EQ(ColorSaturation(&d, &info), 0u);
    for (long y = 0; y < 5; ++y)
        for (long x = 0; x < 8; ++x)
            EXPECT_EQ(page.pixels[y * 8 + x], x == 3 ? 150 : 1) << x << "," << y;
}

// Each on the plain and on the vector paths.
TEST(BackgroundEdgeCases, PeakOutsideItsOwnBandFindsNoBackground) {
    onBothPaths([](bool) { PeakOutsideItsOwnBandFindsNoBackground(); });
}
TEST(BackgroundEdgeCases, OnePixelHighImagesGetNoEdgeMarks) {
    onBothPaths([](bool) { OnePixelHighImagesGetNoEdgeMarks(); });
}
TEST(BackgroundEdgeCases, OneByteMaskRowsPassTheHorizontalErasingUnchanged) {
    onBothPaths([](bool) { OneByteMaskRowsPassTheHorizontalErasingUnchanged(); });
}

} // namespace
