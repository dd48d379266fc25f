// The outline corner step of two-sided pages and the skew correction after it, with their objects
// linked in: corners of generated skewed checks on a dark backing, whole and in strips, the
// duplex offset, the refusals, and the page turned upright.
#include "CornerPages.h"
#include "Internal.h"
#include "MrlIp/MrlLogger.h"
#include "OutlineRun.h"
#include "PixvoKorrin/DetectOutlineDuplex.h"
#include "PixvoKorrin/SkewCorrection.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <map>

using namespace Mrl::Pixvo;
using namespace Mrl::Pixvo::MRT4;
using corners::DarkPair;

namespace {

const DarkPair& pair(double skew) {
    static std::map<double, DarkPair> cache;
    auto it = cache.find(skew);
    if (it == cache.end())
        it = cache.emplace(skew, corners::darkPair(skew)).first;
    return it->second;
}

using outline::record;
using outline::Results;
using outline::whole;

// The page as a first strip, middle strips and a last strip of the given height, the back's strips
// alongside; an empty last strip when asked, as the chain's slot passes one.
long strips(CDetectOutlineDuplex& step, const CImg& front, const CImg& back, long height, Results& out,
            bool emptyLast, long offset = 0) {
    CImg backStrip;
    tagDETECT4POINTSDUPLEXINFO r = record(out, &backStrip, offset);
    const long h = front.getHeight();
    if (height >= h)
        emptyLast = true;
    long result = RTN_OK;
    bool first = true;
    for (long y = 0; y < h && result == RTN_OK; y += height) {
        const long n = std::min(height, h - y);
        CImg f = corners::lines(front, y, n);
        backStrip = corners::lines(back, y, n);
        const bool last = !emptyLast && y + n >= h;
        if (first)
            result = step.setInfoFirst(f, &r) == RTN_OK ? step.IPFirst(f) : RTN_PAR;
        else if (last)
            result = step.setInfoLast(f, &r) == RTN_OK ? step.IPLast(f) : RTN_PAR;
        else
            result = step.setInfoMiddle(f, &r) == RTN_OK ? step.IPMiddle(f) : RTN_PAR;
        first = false;
    }
    if (emptyLast && result == RTN_OK) {
        CImg none;
        backStrip = CImg();
        result = step.setInfoLast(none, &r) == RTN_OK ? step.IPLast(none) : RTN_PAR;
    }
    return result;
}

} // namespace

class OutlineCorners : public ::testing::TestWithParam<double> {};

TEST_P(OutlineCorners, BothSidesCornersOfASkewedCheckOnADarkBackingWholeAndInStrips) {
    const double skew = GetParam();
    const DarkPair& p = pair(skew);
    CDetectOutlineDuplex step;
    EXPECT_STREQ(step.getName(), "DetectOutlineDuplex");
    Results w;
    ASSERT_EQ(whole(step, corners::image(p.front), corners::image(p.back), w), RTN_OK);
    long c[8];
    corners::corners8(w.front, c);
    const double ef = corners::cornerError(p.front.truth, c);
    corners::corners8(w.back, c);
    const double eb = corners::cornerError(p.back.truth, c);
    const double slant = std::atan2(double(w.front.vectorSlant.y), double(w.front.vectorSlant.x)) * 180 / M_PI;
    std::printf("outline corners, skew %.1f deg: front within %.2f px, back within %.2f px, slant %.3f deg\n", skew, ef,
                eb, slant);
    // The merged outline lies up to 2 px beyond the exact one, and the frame detector truncates
    // its corners to whole pixels.
    EXPECT_LE(ef, 4.0);
    EXPECT_LE(eb, 4.0);
    if (skew != 0) {
        const double measured = w.front.vectorSlant.x >= w.front.vectorSlant.y ? slant : slant - 90;
        EXPECT_NEAR(measured, skew, 0.2);
    }
    // The back's slant is the front's mirrored.
    EXPECT_EQ(w.back.vectorSlant.x, -w.front.vectorSlant.x);
    EXPECT_EQ(w.back.vectorSlant.y, w.front.vectorSlant.y);
    EXPECT_EQ(w.front.rectDoc.left, std::min(w.front.LeftTop.x, w.front.LeftBottom.x));
    EXPECT_EQ(w.front.rectDoc.bottom, std::max(w.front.LeftBottom.y, w.front.RightBottom.y));
    // The step keeps the merged outline's edges per line for the later steps.
    EXPECT_FALSE(step.detectInfo().frontLeft().empty());

    // Strips of several heights, with and without an empty last strip: the same records, byte for byte.
    for (long height : {p.front.height, 200L, 64L, 7L})
        for (bool emptyLast : {false, true}) {
            Results s;
            ASSERT_EQ(strips(step, corners::image(p.front), corners::image(p.back), height, s, emptyLast), RTN_OK)
                << height;
            EXPECT_TRUE(corners::sameRecord(s.front, w.front)) << height << " " << emptyLast;
            EXPECT_TRUE(corners::sameRecord(s.back, w.back)) << height << " " << emptyLast;
        }
    // A second page through the same step, and the plain code paths: the same again.
    Mrl::detail::setVectorPathsForTesting(false);
    Results again;
    ASSERT_EQ(whole(step, corners::image(p.front), corners::image(p.back), again), RTN_OK);
    Mrl::detail::setVectorPathsForTesting(true);
    EXPECT_TRUE(corners::sameRecord(again.front, w.front));
    EXPECT_TRUE(corners::sameRecord(again.back, w.back));
}

INSTANTIATE_TEST_SUITE_P(Generated, OutlineCorners, ::testing::Values(0.0, 0.5, 1.5, 3.0, -2.0, -0.5));

TEST(OutlineCorners, ColourSidesInPixelOrderCountAnySample) {
    const DarkPair p = corners::darkPair(2.0, 3, 150, 7);
    CDetectOutlineDuplex step;
    Results w;
    ASSERT_EQ(whole(step, corners::image(p.front), corners::image(p.back), w), RTN_OK);
    long c[8];
    corners::corners8(w.front, c);
    EXPECT_LE(corners::cornerError(p.front.truth, c), 4.0);
}

// A small page whose document shows from line 100 in every column, on one side only.
struct Bar {
    CImg front, back;
    Bar(long w, long h, bool onFront, long backWidth = -1) {
        if (backWidth < 0)
            backWidth = w;
        front.createImg(w, h, w, 8, 1, 0, 200, 200);
        back.createImg(backWidth, h, backWidth, 8, 1, 0, 200, 200);
        CImg& side = onFront ? front : back;
        for (long y = 100; y < 160; ++y)
            std::memset(side.getImage() + y * side.getSync() + 20, 230, size_t(side.getWidth() - 40));
    }
};

TEST(OutlineCorners, DuplexOffsetMovesOneSideIntoTheMergeAndTheCornersFollowTheOffsetsSign) {
    // Offset 10: the front's line 100 enters the merge as 110 and the corners keep it.
    struct Case {
        long offset;
        bool onFront;
        long expectedTop;
    } cases[] = {{10, true, 110}, {-10, true, 90}, {-10, false, 100}, {10, false, 100}, {0, true, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + (c.onFront ? " front" : " back"));
        Bar bar(200, 200, c.onFront);
        CDetectOutlineDuplex step;
        Results r;
        ASSERT_EQ(whole(step, bar.front, bar.back, r, c.offset), RTN_OK);
        EXPECT_EQ(r.front.rectDoc.top, c.expectedTop);
        EXPECT_EQ(std::min(r.front.LeftTop.y, r.front.RightTop.y), c.expectedTop);
        EXPECT_EQ(r.back.rectDoc.top, c.expectedTop);
        EXPECT_EQ(r.front.rectDoc.bottom - r.front.rectDoc.top, 59);
        // A column where only one side shows the document still counts: both results get it.
        EXPECT_EQ(r.front.rectDoc.right - r.front.rectDoc.left, 159);
        EXPECT_EQ(r.back.rectDoc.left, 199 - r.front.rectDoc.right);
    }
}

TEST(OutlineCorners, SidesOfDifferentWidthsUseTheFrontAlone) {
    // The document shows on the back only, which is narrower: the front's empty profile is used.
    Bar bar(200, 200, false, 180);
    CDetectOutlineDuplex step;
    Results r;
    EXPECT_EQ(whole(step, bar.front, bar.back, r), RTN_PAR);
    Bar front(200, 200, true, 180);
    ASSERT_EQ(whole(step, front.front, front.back, r), RTN_OK);
    EXPECT_EQ(r.front.rectDoc.left, 20);
    // The back's corners mirror over the back's own width.
    EXPECT_EQ(r.back.rectDoc.right, 179 - 20);
}

TEST(OutlineCorners, RefusesBadRecordsAndAPageWithNothingAboveTheLevel) {
    TempDir dir;
    const std::string log = dir.file("MrlIp.log");
    writeWhole(log, "");
    Mrl::MrlLogger::createLogger(log.c_str());
    CDetectOutlineDuplex step;
    CImg page;
    page.createImg(64, 32, 64, 8, 1, 0, 200, 200);
    std::memset(page.getImage(), 80, page.getImageSize()); // 80 is not above the level
    CImg back = page;
    Results out;
    const tagDETECT4POINTSINFO before = out.front;
    EXPECT_EQ(step.setInfo(page, nullptr), RTN_PAR);
    tagDETECT4POINTSDUPLEXINFO r = record(out, &back);
    r.ulSize = 88;
    EXPECT_EQ(step.setInfo(page, &r), RTN_PAR);
    r = record(out, &back);
    r.pBack = nullptr;
    EXPECT_EQ(step.setInfo(page, &r), RTN_PAR);
    r = record(out, &back);
    out.back.ulSize = 200;
    EXPECT_EQ(step.setInfo(page, &r), RTN_PAR);
    out.back.ulSize = sizeof out.back;
    EXPECT_EQ(step.setInfoLast(page, &r), RTN_SEQ); // nothing kept yet
    // Nothing shows on either side: no outline image, 2, the results untouched.
    EXPECT_EQ(whole(step, page, back, out), RTN_PAR);
    EXPECT_TRUE(corners::sameRecord(out.front, before));
    // A depth the profile cannot read.
    CImg bilevel;
    bilevel.createImg(64, 8, 8, 1, 1, 0, 200, 200);
    EXPECT_EQ(whole(step, bilevel, back, out), RTN_PAR);
    const std::string text = readWhole(log);
    Mrl::MrlLogger::releaseLogger();
    for (const char* line : {"CDetectOutlineDuplex::setInfo() lpInfo = NULL.", "CDetect4PointsDuplex::setInfo size error.",
                             "CDetect4PointsDuplex::setInfo front or back = NULL.",
                             "CDetect4PointsDuplex::setInfo front or back size error."})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST(OutlineCorners, RefusesAStripWhoseLinesReachPastItsBuffer) {
    // A bright 4 x 4 page whose description claims more lines, longer ones or more columns than
    // its 16 bytes hold, some so many that their product wraps 64 bits.
    struct Case {
        long width, sync, height, spp;
        unsigned long order;
    } cases[] = {
        {4, 4, 5, 1, Mrl::PIXEL_ORDER},                   // one line more than the buffer
        {4, 8, 3, 1, Mrl::PIXEL_ORDER},                   // longer lines
        {4, 4, 1L << 62, 1, Mrl::PIXEL_ORDER},            // 2^64 bytes: wraps to 0
        {4, 1L << 33, 1L << 31, 1, Mrl::PIXEL_ORDER},     // the same
        {4, 1L << 62, 4, 1, Mrl::PIXEL_ORDER},            // 2^64 again
        {4, (1L << 62) / 3 + 1, 4, 3, Mrl::PLANE_ORDER},  // the same over three planes a line
        {4, LONG_MAX / 3 + 1, 1, 3, Mrl::PLANE_ORDER},    // the planes of one line wrap
        {6148914691236517206L, 4, 1, 3, Mrl::PIXEL_ORDER}, // three samples a column wrap to 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", sync " + std::to_string(c.sync));
        CImg page, back;
        ASSERT_TRUE(page.createImg(4, 4, 4, 8, 1, Mrl::PIXEL_ORDER, 200, 200));
        std::memset(page.getImage(), 230, page.getImageSize());
        back = page;
        auto claim = [&c](Mrl::tagIMAGEINFO& d) {
            d.lWidth = c.width;
            d.lSync = c.sync;
            d.lHeight = c.height;
            d.lSpp = c.spp;
            d.ulRGBOrder = c.order;
        };
        Mrl::tagIMAGEINFO& front = *static_cast<Mrl::tagIMAGEINFO*>(page);
        Mrl::tagIMAGEINFO& rear = *static_cast<Mrl::tagIMAGEINFO*>(back);
        const Mrl::tagIMAGEINFO frontKept = front, rearKept = rear;
        Results out;
        const Results before = out;
        tagDETECT4POINTSDUPLEXINFO r = record(out, &back);
        CDetectOutlineDuplex step;
        ASSERT_EQ(step.setInfo(page, &r), RTN_OK);
        claim(front);
        EXPECT_EQ(step.IP(page), RTN_PAR);
        // The back's strip likewise.
        front = frontKept;
        claim(rear);
        EXPECT_EQ(step.IP(page), RTN_PAR);
        rear = rearKept;
        EXPECT_TRUE(corners::sameRecord(out.front, before.front));
        EXPECT_TRUE(corners::sameRecord(out.back, before.back));
    }
}

TEST(OutlineCorners, LastStripRefreshesPaperSizeAndMarginsOfTheKeptResults) {
    const DarkPair& p = pair(1.5);
    CDetectOutlineDuplex step;
    Results kept, given;
    CImg front = corners::image(p.front), back = corners::image(p.back);
    tagDETECT4POINTSDUPLEXINFO first = record(kept, &back);
    ASSERT_EQ(step.setInfoFirst(front, &first), RTN_OK);
    ASSERT_EQ(step.IPFirst(front), RTN_OK);
    given.front.Size = {1000, 500};
    given.front.lTopMargin = 7;
    given.back.lRightMargin = 9;
    tagDETECT4POINTSDUPLEXINFO last = record(given, &back);
    CImg none;
    ASSERT_EQ(step.setInfoLast(none, &last), RTN_OK);
    ASSERT_EQ(step.IPLast(none), RTN_OK);
    EXPECT_EQ(kept.front.Size.cx, 1000);
    EXPECT_EQ(kept.front.lTopMargin, 7);
    EXPECT_EQ(kept.back.lRightMargin, 9);
    EXPECT_NE(kept.front.RightBottom.x, 0);
    EXPECT_EQ(given.front.RightBottom.x, 0);
}

TEST(OutlineGeometry, LinesBetweenOutlinePointsKeepTheSmallerOrLargerLine) {
    std::vector<int64_t> v(8, -1);
    COutlineDetector::DrawLinear(v, {1, 10}, {5, 2}, true);
    EXPECT_EQ(v, (std::vector<int64_t>{-1, 10, 8, 6, 4, 2, -1, -1}));
    COutlineDetector::DrawLinear(v, {6, 0}, {2, 12}, true); // right to left
    EXPECT_EQ(v, (std::vector<int64_t>{-1, 10, 8, 6, 4, 2, 0, -1}));
    std::vector<int64_t> t(4, -1);
    COutlineDetector::DrawLinear(t, {0, 0}, {3, 2}, false); // truncating toward zero
    EXPECT_EQ(t, (std::vector<int64_t>{0, 0, 1, 2}));
    COutlineDetector::DrawLinear(v, {3, 1}, {3, 9}, false);
    EXPECT_EQ(v[3], 6);
    COutlineDetector::DrawLinear(v, {7, 9}, {7, 4}, false);
    EXPECT_EQ(v[7], 4);
    COutlineDetector::DrawLinear(v, {-3, 0}, {20, 0}, true); // columns outside are left out
    EXPECT_EQ(v[0], 0);
}

TEST(OutlineGeometry, EdgeVectorsHoldTheExtremeColumnsPerLineForBothSides) {
    CDetectInfo info;
    info.setOffset(5);
    ASSERT_TRUE(info.setPoints({-1, 3, 2, 4, -1}, {-1, 6, 7, 5, -1}));
    ASSERT_EQ(info.frontLeft().size(), 6u); // lines 2..7
    EXPECT_EQ(info.frontLeft()[0].x, 2);
    EXPECT_EQ(info.frontLeft()[0].y, 7);
    EXPECT_EQ(info.frontLeft()[1].x, 1);
    EXPECT_EQ(info.frontRight()[3].x, 3);
    EXPECT_EQ(info.frontRight()[5].x, 2);
    EXPECT_EQ(info.backLeft()[3].x, 1); // mirrored: column 3 of 5 is 1
    EXPECT_EQ(info.backRight()[3].x, 3);
    info.clear();
    EXPECT_TRUE(info.frontLeft().empty());
}

// Skew correction.

namespace {

tagSKEWCORRECTPARAM skewRecord(const tagDETECT4POINTSINFO& p) {
    tagSKEWCORRECTPARAM r{};
    const long c[8] = {p.LeftTop.x,    p.LeftTop.y,    p.RightTop.x,    p.RightTop.y,
                       p.LeftBottom.x, p.LeftBottom.y, p.RightBottom.x, p.RightBottom.y};
    std::memcpy(r.lCorner, c, sizeof c);
    r.lSlant[0] = p.vectorSlant.x;
    r.lSlant[1] = p.vectorSlant.y;
    r.bPaperSize = 1;
    return r;
}

} // namespace

class SkewCorrection : public ::testing::TestWithParam<double> {};

TEST_P(SkewCorrection, DetectedCheckComesOutUprightWithinTwoPixels) {
    const double skew = GetParam();
    const DarkPair& p = pair(skew);
    CDetectOutlineDuplex detect;
    Results found;
    ASSERT_EQ(whole(detect, corners::image(p.front), corners::image(p.back), found), RTN_OK);
    for (int side = 0; side < 2; ++side) {
        const MrlSynth::ScannedSide& s = side == 0 ? p.front : p.back;
        CSkewCorrection step;
        EXPECT_STREQ(step.getName(), "SkewCorrection");
        // Larger than the paper: the rim beyond it is background, so the paper's edges can be measured.
        tagSKEWCORRECTPARAM r = skewRecord(side == 0 ? found.front : found.back);
        r.bPaperSize = 0;
        r.lOutWidth = long(p.paperWidthPx) + 40;
        r.lOutHeight = long(p.paperHeightPx) + 30;
        CImg page = corners::image(s);
        ASSERT_EQ(step.setInfo(page, &r), RTN_OK);
        ASSERT_EQ(step.IP(page), RTN_OK);
        ASSERT_EQ(page.getWidth(), r.lOutWidth);
        ASSERT_EQ(page.getHeight(), r.lOutHeight);
        const double e = corners::uprightError(page);
        std::printf("skew correction, skew %.1f deg, %s: paper edges upright within +-%.1f px\n", skew,
                    side == 0 ? "front" : "back", e);
        EXPECT_LE(e, 2.0);
        // The rim right of and below the paper is the background colour (0 here).
        EXPECT_EQ(page.getImage()[(r.lOutHeight - 1) * page.getSync() + r.lOutWidth - 1], 0);
        // The kept record: the corners in the output.
        const tagSKEWCORRECTPARAM& k = step.info();
        EXPECT_LE(std::abs(k.lCorner[0]), 1);
        EXPECT_LE(std::abs(k.lCorner[1]), 1);
        // The paper-size flag: exactly the paper.
        CSkewCorrection exact;
        tagSKEWCORRECTPARAM e2 = skewRecord(side == 0 ? found.front : found.back);
        CImg again = corners::image(s);
        ASSERT_EQ(exact.setInfo(again, &e2), RTN_OK);
        ASSERT_EQ(exact.IP(again), RTN_OK);
        std::printf("cut to the paper: %ld x %ld (paper %.1f x %.1f)\n", again.getWidth(), again.getHeight(),
                    p.paperWidthPx, p.paperHeightPx);
        EXPECT_NEAR(double(again.getWidth()), p.paperWidthPx, 2 * 4.0);
        EXPECT_NEAR(double(again.getHeight()), p.paperHeightPx, 2 * 4.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Generated, SkewCorrection, ::testing::Values(0.5, -0.5, 1.5, 3.0, -2.0, -1.2));

TEST(SkewCorrection, LevelCheckIsCutToItsBoxAndTheSamePageGivesTheSameBytes) {
    const DarkPair& p = pair(0.0);
    CDetectOutlineDuplex detect;
    Results found;
    ASSERT_EQ(whole(detect, corners::image(p.front), corners::image(p.back), found), RTN_OK);
    tagSKEWCORRECTPARAM r = skewRecord(found.front);
    CSkewCorrection step;
    CImg page = corners::image(p.front);
    ASSERT_EQ(step.setInfo(page, &r), RTN_OK);
    ASSERT_EQ(step.IP(page), RTN_OK);
    const auto& t = p.front.truth;
    EXPECT_NEAR(double(page.getWidth()), t.right - t.left, 2.0);
    EXPECT_NEAR(double(page.getHeight()), t.bottom - t.top, 2.0);
    // The box's pixels, as they were.
    const CImg source = corners::image(p.front);
    const long x0 = found.front.LeftTop.x, y0 = found.front.LeftTop.y;
    long same = 0, total = 0;
    for (long y = 5; y + 5 < page.getHeight(); y += 7)
        for (long x = 5; x + 5 < page.getWidth(); x += 7, ++total)
            same += std::abs(int(page.getImage()[y * page.getSync() + x]) -
                             int(source.getImage()[(y + y0) * source.getSync() + x + x0])) <= 1;
    EXPECT_EQ(same, total);
    // Again, and with the plain paths: identical bytes.
    for (bool vector : {true, false}) {
        Mrl::detail::setVectorPathsForTesting(vector);
        CSkewCorrection other;
        CImg copy = corners::image(p.front);
        ASSERT_EQ(other.setInfo(copy, &r), RTN_OK);
        ASSERT_EQ(other.IP(copy), RTN_OK);
        ASSERT_EQ(copy.getImageSize(), page.getImageSize());
        EXPECT_EQ(std::memcmp(copy.getImage(), page.getImage(), page.getImageSize()), 0) << vector;
    }
    Mrl::detail::setVectorPathsForTesting(true);
}

TEST(SkewCorrection, BackgroundColourRightAlignmentAndRefusals) {
    CImg page;
    page.createImg(60, 40, 180, 8, 3, 0, 200, 200);
    std::memset(page.getImage(), 200, page.getImageSize());
    tagSKEWCORRECTPARAM r{};
    const long c[8] = {10, 10, 40, 10, 10, 30, 40, 30};
    std::memcpy(r.lCorner, c, sizeof c);
    r.lSlant[0] = 1;
    r.lSlant[1] = 0;
    r.lOutWidth = 50;
    r.lOutHeight = 30;
    r.bRightAlign = 1;
    r.ulFillColour = 0x302010; // first sample 0x10, second 0x20, third 0x30
    CSkewCorrection step;
    CImg input = page;
    ASSERT_EQ(step.setInfo(input, &r), RTN_OK);
    ASSERT_EQ(step.IP(input), RTN_OK);
    ASSERT_EQ(input.getWidth(), 50);
    // The rim on the left and below the right-aligned paper is the background.
    const unsigned char* left = input.getImage() + 5 * input.getSync();
    EXPECT_EQ(left[0], 0x10);
    EXPECT_EQ(left[1], 0x20);
    EXPECT_EQ(left[2], 0x30);
    const unsigned char* below = input.getImage() + 25 * input.getSync() + 3 * 45;
    EXPECT_EQ(below[1], 0x20);

    // No record, a bilevel page, strips.
    EXPECT_EQ(step.setInfo(page, nullptr), RTN_PAR);
    CImg bilevel;
    bilevel.createImg(16, 4, 2, 1, 1, 0, 200, 200);
    EXPECT_EQ(step.setInfo(bilevel, &r), RTN_NOT_SUPPORTED);
    EXPECT_EQ(step.IPFirst(page), RTN_NOT_SUPPORTED);
    EXPECT_EQ(step.IPMiddle(page), RTN_NOT_SUPPORTED);
    EXPECT_EQ(step.IPLast(page), RTN_NOT_SUPPORTED);
    EXPECT_EQ(step.setInfoMiddle(page, nullptr), RTN_OK);
    // A paper the rotation cannot size (corners all equal): 2, the page unchanged.
    tagSKEWCORRECTPARAM bad{};
    CImg kept = page;
    ASSERT_EQ(step.setInfo(kept, &bad), RTN_OK);
    EXPECT_EQ(step.IP(kept), RTN_PAR);
    EXPECT_EQ(kept.getWidth(), 60);
    EXPECT_EQ(std::memcmp(kept.getImage(), page.getImage(), page.getImageSize()), 0);
}

// After a run the record holds the paper's corners in the output in its own order: top left, top
// right, bottom left, bottom right.
TEST(SkewCorrection, KeptCornersAreInTheRecordsOrder) {
    for (int right : {0, 1}) {
        CImg page;
        page.createImg(100, 60, 100, 8, 1, 0, 200, 200);
        std::memset(page.getImage(), 200, page.getImageSize());
        tagSKEWCORRECTPARAM r{};
        const long c[8] = {10, 5, 70, 5, 10, 45, 70, 45}; // a paper 60 x 40
        std::memcpy(r.lCorner, c, sizeof c);
        r.lSlant[0] = 1;
        r.lOutWidth = 80;
        r.lOutHeight = 50;
        r.bRightAlign = right;
        CSkewCorrection step;
        ASSERT_EQ(step.setInfo(page, &r), RTN_OK);
        ASSERT_EQ(step.IP(page), RTN_OK);
        const long x0 = right ? 20 : 0;
        const long want[8] = {x0, 0, x0 + 60, 0, x0, 40, x0 + 60, 40};
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(step.info().lCorner[k], want[k]) << "right " << right << " field " << k;
        EXPECT_EQ(step.info().lSlant[0], 0);
        EXPECT_EQ(step.info().lSlant[1], 1024);
    }
}

TEST(SkewCorrection, TextSlantLevelIsClampedToOneAnd254) {
    struct Case {
        unsigned char given;
        unsigned expected;
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {128, 128}, {253, 253}, {254, 254}, {255, 254}};
    CImg page;
    page.createImg(8, 8, 8, 8, 1, 0, 200, 200);
    for (const Case& c : cases) {
        tagSKEWCORRECTPARAM r{};
        r.bAdjustByContents = 1;
        r.ucLevel = c.given;
        CSkewCorrection step;
        ASSERT_EQ(step.setInfo(page, &r), RTN_OK);
        EXPECT_EQ(step.level(), c.expected) << int(c.given);
        tagBINFUNCINFO p{};
        step.SetSkewCorrectionByContentsInfo(p);
        EXPECT_EQ(p.dwSize, 32u);
        EXPECT_EQ(p.dwMethod, 0u);
        EXPECT_EQ(p.lSliceFirst, int32_t(c.expected));
    }
}

TEST(SkewCorrection, ContentsAdjustedTurnStillUprightsTheCheck) {
    const DarkPair& p = pair(1.5);
    CDetectOutlineDuplex detect;
    Results found;
    ASSERT_EQ(whole(detect, corners::image(p.front), corners::image(p.back), found), RTN_OK);
    tagSKEWCORRECTPARAM r = skewRecord(found.front);
    r.bAdjustByContents = 1;
    r.ucLevel = 128;
    CSkewCorrection step;
    CImg page = corners::image(p.front);
    ASSERT_EQ(step.setInfo(page, &r), RTN_OK);
    ASSERT_EQ(step.IP(page), RTN_OK);
    EXPECT_NEAR(double(page.getWidth()), p.paperWidthPx, 2 * 4.0);
    EXPECT_LE(corners::uprightError(page), 2.0);
}

// In front of a bright backing every sample is above the level: the outline is the whole scan and
// its corners are the scan's (the edge-radiation steps find such checks).
TEST(OutlineCorners, OnABrightBackingTheOutlineIsTheWholeScan) {
    mrlsynth::SideSpec spec;
    spec.skewDeg = 2;
    spec.xdpi = spec.ydpi = 200;
    spec.imageHeightMm = 100;
    spec.optics.backingReflectance = 0.92;
    const mrlsynth::DuplexPair p = mrlsynth::drawDuplexPair(spec, 0);
    CDetectOutlineDuplex step;
    Results r;
    ASSERT_EQ(whole(step, corners::image(p.front), corners::image(p.back), r), RTN_OK);
    std::printf("bright backing, skew 2 deg: outline box %ld,%ld - %ld,%ld of a %ld x %ld scan\n", r.front.rectDoc.left,
                r.front.rectDoc.top, r.front.rectDoc.right, r.front.rectDoc.bottom, p.front.width, p.front.height);
    EXPECT_LE(r.front.rectDoc.left, 1);
    EXPECT_LE(r.front.rectDoc.top, 1);
    EXPECT_GE(r.front.rectDoc.right, p.front.width - 2);
    EXPECT_GE(r.front.rectDoc.bottom, p.front.height - 2);
}
