// The automatic slant division: work size, strip counts and slant of level and drifting text.
#include "GlyvonTestImage.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace glyvontest;

namespace {

struct Division {
    int strips;
    int64_t slant;
};

Division divide(const BitImage& im, SegRect r, int direction = 0) {
    std::vector<uint8_t> work(4096);
    SegBuffer buf{work.data(), 0, work.size()};
    int8_t strips = 0;
    int64_t slant = 99;
    const SegImage v = im.view();
    ocrKeishaDivision(&v, &r, direction, &strips, &slant, &buf);
    for (uint8_t b : work) EXPECT_EQ(b, 0) << "the profiles are cleared again";
    return {strips, slant};
}

// Rows of dashes standing for text lines, drifting `drop` rows over the image width.
BitImage textLines(int w, int h, int res, int pitch, int height, double drop) {
    BitImage im(w, h, 0, res);
    for (int top = pitch / 2; top + height + static_cast<int>(std::abs(drop)) < h; top += pitch)
        for (int x = 0; x < w; ++x) {
            if ((x / 7) % 3 == 2) continue;
            const int y0 = top + static_cast<int>(drop * x / w);
            for (int y = y0; y < y0 + height; ++y)
                if (y >= 0 && y < h) im.set(x, y);
        }
    return im;
}

TEST(GlyvonSlantDivision, WorkSizeFollowsTheResolution) {
    EXPECT_EQ(ocrKeishaWorkSize(2400), 540);
    EXPECT_EQ(ocrKeishaWorkSize(400), 90);
    EXPECT_EQ(ocrKeishaWorkSize(200), 42);
}

TEST(GlyvonSlantDivision, ShallowRectanglesAreCutByTheirWidth) {
    const struct {
        int width, strips;
    } cases[] = {{500, 1}, {1279, 1}, {1280, 2}, {1919, 2}, {1920, 3}};
    for (const auto& c : cases) {
        BitImage im(c.width, 200, 0, 400);
        const Division d = divide(im, {0, 0, c.width, 200});
        EXPECT_EQ(d.strips, c.strips) << c.width;
        EXPECT_EQ(d.slant, 0) << c.width;
    }
}

TEST(GlyvonSlantDivision, TooLittleInkTakesTheDefaultStripWidth) {
    BitImage im(4000, 400, 0, 400);
    const Division d = divide(im, {0, 0, 4000, 400});
    EXPECT_EQ(d.strips, 3999 / 1896 + 1);
    EXPECT_EQ(d.slant, 0);
}

TEST(GlyvonSlantDivision, StripCountStaysWithinOneToEightAndTwoStripsSlantAtMostOne) {
    for (double drop : {-60.0, -20.0, 0.0, 8.0, 30.0, 90.0}) {
        for (int w : {900, 1600, 3000, 6000}) {
            const BitImage im = textLines(w, 400, 300, 60, 24, drop);
            const Division d = divide(im, {0, 0, w, 400});
            EXPECT_GE(d.strips, 1);
            EXPECT_LE(d.strips, 8);
            if (d.strips == 2) {
                EXPECT_LE(std::abs(d.slant), 1);
            }
        }
    }
}

TEST(GlyvonSlantDivision, DriftingTextGetsMoreStripsThanLevelText) {
    const BitImage level = textLines(2400, 400, 300, 60, 24, 0);
    const BitImage drifting = textLines(2400, 400, 300, 60, 24, 40);
    const Division a = divide(level, {0, 0, 2400, 400});
    const Division b = divide(drifting, {0, 0, 2400, 400});
    EXPECT_GE(b.strips, a.strips);
    EXPECT_LE(std::abs(a.slant), std::abs(b.slant) + 1);
    // Text rising to the right has a positive slant, falling text a negative one.
    EXPECT_GT(divide(textLines(2400, 400, 300, 60, 24, -60), {0, 0, 2400, 400}).slant, 1);
    EXPECT_LT(divide(textLines(2400, 400, 300, 60, 24, 90), {0, 0, 2400, 400}).slant, -1);
    EXPECT_GT(divide(textLines(2400, 400, 300, 60, 24, 90), {0, 0, 2400, 400}).strips, 2);
}

TEST(GlyvonSlantDivision, ProbesNearTheImageBorderReadOutsideAsWhite) {
    // A rectangle flush with the image's right and bottom edges: the probes may reach past them.
    const BitImage im = textLines(1203, 301, 300, 50, 20, 12);
    const Division d = divide(im, {0, 0, 1203, 301});
    EXPECT_GE(d.strips, 1);
    const Division v = divide(im, {0, 0, 1203, 301}, 1);
    EXPECT_GE(v.strips, 1);
    EXPECT_LE(v.strips, 8);
}

// Bits past the image width are no pixels: a probe window reaching over the right edge sees the
// same profile whatever the row padding holds.
TEST(GlyvonSlantDivision, BitsPastTheWidthAreNotInk) {
    for (int w : {489, 515, 547, 590}) {
        for (double drop : {-20.0, 0.0, 14.0}) {
            SCOPED_TRACE(testing::Message() << w << " " << drop);
            const BitImage clean = textLines(w, 400, 300, 60, 24, drop);
            BitImage padded = clean;
            for (int y = 0; y < padded.height; ++y)
                for (int x = w; x < 8 * padded.row_bytes; ++x) padded.set(x, y);
            for (int direction : {0, 1}) {
                const Division a = divide(clean, {0, 0, w, 400}, direction);
                const Division b = divide(padded, {0, 0, w, 400}, direction);
                EXPECT_EQ(a.strips, b.strips) << direction;
                EXPECT_EQ(a.slant, b.slant) << direction;
            }
        }
    }
}

// Left of the image the probe window begins in the byte that holds its first column: ink just right
// of the window's last column is not read.
TEST(GlyvonSlantDivision, AWindowBeginningLeftOfTheImageEndsAtItsOwnWidth) {
    // 400 dpi, 700 columns: the first probe window covers columns -20 .. 139, that is the bytes
    // from column -24 to column 135.
    BitImage clean(700, 400, 0, 400);
    for (int top = 40; top + 30 < 400; top += 50)
        for (int x = 0; x < 700; ++x)
            if ((x / 7) % 3 != 2) clean.fill(x, top + x / 30, 1, 20);
    BitImage barred = clean;
    barred.fill(136, 0, 8, 400);
    const Division a = divide(clean, {0, 0, 700, 400});
    const Division b = divide(barred, {0, 0, 700, 400});
    EXPECT_NE(a.slant, 0);
    EXPECT_EQ(a.strips, b.strips);
    EXPECT_EQ(a.slant, b.slant);
}

// A periodic profile at the first probes and no ink at the moved ones: the default strip width,
// and the slant of the first drift over the moved probes' distance.
TEST(GlyvonSlantDivision, AnAmbiguousProfileWithoutInkAtTheMovedProbesKeepsTheFirstDrift) {
    // 400 dpi, 4000 columns: probes 640 and 3200, moved 1617 and 2223. Eight lines 20 rows high
    // 30 apart (10 and 5 samples) stand 2k rows higher at the second probe than at the first: a
    // drift of 8k quarter rows.
    for (int k : {1, 2, 3}) {
        for (int rise : {1, -1}) {
            for (int direction : {0, 1}) {
                SCOPED_TRACE(testing::Message() << k << " " << rise << " " << direction);
                BitImage im(direction ? 400 : 4000, direction ? 4000 : 400, 0, 400);
                for (int i = 0; i < 8; ++i) {
                    const int at = 85 + 30 * i, second = at - rise * 2 * k;
                    if (direction == 0) {
                        im.fill(600, at, 250, 20);
                        im.fill(3150, second, 250, 20);
                    } else {  // the lines' columns counted leftward from the right edge
                        im.fill(380 - at, 600, 20, 250);
                        im.fill(380 - second, 3150, 20, 250);
                    }
                }
                const Division d = divide(im, direction ? SegRect{0, 0, 400, 4000} : SegRect{0, 0, 4000, 400}, direction);
                EXPECT_EQ(d.strips, 3999 / 1896 + 1);
                EXPECT_EQ(d.slant, rise * 8 * k * 256 / (2223 - 1617));
            }
        }
    }
}

TEST(GlyvonSlantDivision, DefaultSetUpDividesInsideTheArea) {
    const BitImage im = textLines(2400, 400, 300, 60, 24, 30);
    const SegImage v = im.view();
    SegRect r{0, 0, 2400, 400};
    SegFormat f{};
    SegSizes s{};
    BlockInfo* a = OCRSeg_PrepareArea(OCRSeg_PrepareSize(-1, -1, -1, 8));
    ASSERT_EQ(OCRSeg_InitArea(a, &v, &r, &f, &s), 0);
    const Division d = divide(im, r);
    EXPECT_EQ(a->strip_count, d.strips);
    EXPECT_EQ(a->slant, d.slant);
    const StripInfo* st = segStrips(a);
    EXPECT_EQ(st[0].start, 0);
    EXPECT_EQ(st[a->strip_count - 1].end, 2400);
    OCRSeg_FreeArea(a);
}

// The resolution is the caller's: however large, the set-up and the alternative path's split
// rectangles compute their sizes without overflowing.
TEST(GlyvonSlantDivision, ExtremeResolutionsSetUpWithoutOverflow) {
    EXPECT_EQ(ocrKeishaWorkSize(2147483647), 483183816);
    for (const int resolution : {1200000, 30000000, 2147483647}) {
        SCOPED_TRACE(resolution);
        BitImage im(400, 120, 0, resolution);
        for (int k = 0; k < 8; ++k) im.fill(10 + 48 * k, 40, 30, 40);
        const SegImage v = im.view();
        SegRect r{0, 0, 400, 120};
        SegFormat f{};
        SegSizes s{};
        BlockInfo* a = OCRSeg_PrepareArea(OCRSeg_PrepareSize(16, 256, 8, 2));
        ASSERT_EQ(OCRSeg_InitArea(a, &v, &r, &f, &s), 0);
        EXPECT_GE(a->strip_count, 1);
        EXPECT_LE(a->strip_count, 8);
        std::vector<uint8_t> work(OCRSeg_OpenWorkSize_for_Viterbi(&v));
        SegBuffer buf{work.data(), 0, work.size()};
        ASSERT_EQ(OCRSeg_OpenBlock_for_Viterbi(a, &buf, 1), 0);
        EXPECT_NE(OCRGetLine_for_Viterbi(a), nullptr);
        OCRSeg_FreeArea(a);
    }
}

}  // namespace
