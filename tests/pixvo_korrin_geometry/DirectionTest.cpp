// Pages fed in an unusual direction: the direction codes with the lengths they cut to, the page's
// corners, rectangle and margins brought into line with the turned or mirrored image.
#include "Pages.h"
#include "PixvoKorrin/CorrectUnusualScanningDirection.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Mrl::Pixvo;
using namespace Mrl::Pixvo::MRT4;
using geometry::pixel;
using geometry::randomPage;

namespace {

long correct(CImg& image, tagCORRECTDIRECTIONINFO record) {
    CCorrectUnusualScanningDirection step;
    const long r = step.setInfo(image, &record);
    return r != 0 ? 100 + r : step.IP(image);
}

bool turnedHalf(const CImg& source, const CImg& image) {
    const long W = image.getWidth(), H = image.getHeight();
    for (long y = 0; y < H; ++y)
        for (long x = 0; x < W; ++x)
            if (pixel(image, x, y) != pixel(source, W - 1 - x, H - 1 - y))
                return false;
    return true;
}

} // namespace

TEST(UnusualScanningDirection, CodesCutTurnOrMirrorAsTheirTableSays) {
    struct Case {
        int code;
        long length, top, bottom;
        long result, height; // height after the step
        bool turned, mirrored;
    } cases[] = {
        {0, 900, 20, 30, 0, 1000, false, false},   {4, 900, 20, 30, 0, 1000, false, false},
        {2, 900, 20, 30, 0, 950, true, false},     {2, 900, 100, 100, 0, 1000, true, false},
        {2, 1000, 0, 0, 0, 1000, true, false},     {2, 1, 0, 0, 0, 1, true, false},
        {6, 900, 20, 30, 1, 950, false, false},    {8, 900, 20, 30, 0, 1000, false, true},
        {3, 900, 20, 30, 1, 1000, false, false},
        // A length with margins of no lines is refused before anything changes.
        {2, 0, 0, 0, 2, 1000, false, false},       {2, -50, 20, 30, 2, 1000, false, false},
        {6, -900, 0, 0, 2, 1000, false, false},    {2, -1000, 0, 0, 2, 1000, false, false},
    };
    const CImg source = randomPage(24, 1000, 8, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code) + " length " + std::to_string(c.length));
        CImg image = source;
        tagCORRECTDIRECTIONINFO record{};
        record.nCode = c.code;
        record.lLength = c.length;
        record.lTopMargin = c.top;
        record.lBottomMargin = c.bottom;
        EXPECT_EQ(correct(image, record), c.result);
        ASSERT_EQ(image.getHeight(), c.height);
        EXPECT_EQ(image.getImageSize(), static_cast<unsigned long>(24 * c.height));
        // The cut keeps the first lines, which the turn then brings to the bottom.
        CImg kept = source;
        (*kept).lHeight = c.height;
        EXPECT_EQ(turnedHalf(kept, image), c.turned);
        if (!c.turned && !c.mirrored) {
            for (long y = 0; y < c.height; ++y)
                ASSERT_EQ(pixel(image, 3, y), pixel(source, 3, y));
        }
        if (c.mirrored) {
            EXPECT_EQ(pixel(image, 0, 7), pixel(source, 23, 7));
        }
    }
}

TEST(UnusualScanningDirection, HalfTurnMovesCornersRectangleAndMargins) {
    CImg image = randomPage(100, 260, 8, 6);
    tagDETECT4POINTSINFO points{};
    points.ulSize = sizeof points;
    points.LeftTop = {5, 8};
    points.RightTop = {95, 10};
    points.LeftBottom = {6, 170};
    points.RightBottom = {90, 180};
    points.rectDoc = {4, 7, 96, 182};
    points.vectorSlant = {100, 3};
    points.Size = {88, 170};
    points.lTopMargin = 11, points.lBottomMargin = 12, points.lLeftMargin = 13, points.lRightMargin = 14;
    points.lTopTrim = 21;
    tagREMOVESHADOWINFO shadow{sizeof shadow, 400, 31, 32};
    tagCORRECTDIRECTIONINFO record{2, 150, 30, 20, &points, &shadow, true};
    ASSERT_EQ(correct(image, record), 0);
    ASSERT_EQ(image.getHeight(), 200);
    EXPECT_EQ(points.LeftTop.x, 10);
    EXPECT_EQ(points.LeftTop.y, 20);
    EXPECT_EQ(points.RightTop.x, 94);
    EXPECT_EQ(points.RightTop.y, 30);
    EXPECT_EQ(points.LeftBottom.x, 5);
    EXPECT_EQ(points.LeftBottom.y, 190);
    EXPECT_EQ(points.RightBottom.x, 95);
    EXPECT_EQ(points.RightBottom.y, 192);
    EXPECT_EQ(points.rectDoc.left, 4);
    EXPECT_EQ(points.rectDoc.top, 18);
    EXPECT_EQ(points.rectDoc.right, 96);
    EXPECT_EQ(points.rectDoc.bottom, 193);
    EXPECT_EQ(points.lTopMargin, 12);
    EXPECT_EQ(points.lBottomMargin, 11);
    EXPECT_EQ(points.lLeftMargin, 14);
    EXPECT_EQ(points.lRightMargin, 13);
    EXPECT_EQ(points.vectorSlant.x, 100);
    EXPECT_EQ(points.Size.cy, 170);
    EXPECT_EQ(points.lTopTrim, 21);
    EXPECT_EQ(shadow.lScannerTopMargin, 32);
    EXPECT_EQ(shadow.lScannerBottomMargin, 31);
}

TEST(UnusualScanningDirection, MirrorSwapsColourPixelsAndCornersAcross) {
    CImg image = randomPage(3, 2, 24, 7);
    const CImg source = image;
    tagDETECT4POINTSINFO points{};
    points.LeftTop = {1, 2};
    points.RightTop = {3, 4};
    points.LeftBottom = {5, 6};
    points.RightBottom = {7, 8};
    points.rectDoc = {1, 2, 3, 4};
    points.lLeftMargin = 9, points.lRightMargin = 10;
    tagCORRECTDIRECTIONINFO record{8, 0, 0, 0, &points, nullptr, false};
    ASSERT_EQ(correct(image, record), 0);
    for (long y = 0; y < 2; ++y)
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(pixel(image, 0, y, k), pixel(source, 2, y, k));
            EXPECT_EQ(pixel(image, 1, y, k), pixel(source, 1, y, k));
            EXPECT_EQ(pixel(image, 2, y, k), pixel(source, 0, y, k));
        }
    EXPECT_EQ(points.LeftTop.x, 0);
    EXPECT_EQ(points.LeftTop.y, 4);
    EXPECT_EQ(points.RightTop.x, 2);
    EXPECT_EQ(points.RightTop.y, 2);
    EXPECT_EQ(points.LeftBottom.x, -4);
    EXPECT_EQ(points.RightBottom.x, -2);
    EXPECT_EQ(points.rectDoc.left, 0);
    EXPECT_EQ(points.rectDoc.right, 2);
    EXPECT_EQ(points.rectDoc.top, 2);
    EXPECT_EQ(points.lLeftMargin, 10);
    EXPECT_EQ(points.lRightMargin, 9);
    // Only grey and pixel-order colour pages are mirrored.
    for (CImg other : {randomPage(9, 3, 1, 8), randomPage(9, 3, 24, 8, 1)}) {
        const CImg before = other;
        EXPECT_EQ(correct(other, record), 1);
        EXPECT_TRUE(geometry::samePixels(other, before));
    }
}

TEST(UnusualScanningDirection, ProtocolKeepsToWholePages) {
    CCorrectUnusualScanningDirection step;
    CImg image = randomPage(4, 4, 8, 9);
    EXPECT_EQ(step.setInfo(image, nullptr), 2);
    EXPECT_STREQ(step.getName(), "CorrectUnusualScanningDirection");
    EXPECT_EQ(step.IPFirst(image), 1);
    EXPECT_EQ(step.IPMiddle(image), 1);
    EXPECT_EQ(step.IPLast(image), 1);
    EXPECT_EQ(step.CorrectUnusualScanningB180(image), 1);
    EXPECT_EQ(step.setInfoMiddle(image, nullptr), 0);
    // A page the turn refuses is returned after the cut.
    CImg sixteen;
    sixteen.createImg(4, 10, 16, 1, 0, 300, 300);
    tagCORRECTDIRECTIONINFO record{2, 6, 0, 0, nullptr, nullptr, false};
    EXPECT_EQ(correct(sixteen, record), 1);
    EXPECT_EQ(sixteen.getHeight(), 6);
}
