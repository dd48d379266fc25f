// The side-by-side step: whole pages, strips of different heights on the two sides, line alignment,
// platen painting and the refusals.
#include "PixvoKorrin/PutImageOnSide.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Mrl::Pixvo;

namespace {

// Pixel (x, y) of side s holds a value that names all three.
unsigned char level(int side, long x, long y, int sample = 0) {
    return static_cast<unsigned char>(1 + side * 100 + (x * 7 + y * 3 + sample * 11) % 90);
}

CImg sidePage(int side, long width, long height, long firstLine = 0, long spp = 1,
              unsigned long order = Mrl::PIXEL_ORDER, long bps = 8) {
    CImg image;
    EXPECT_TRUE(image.createImg(width, height, bps, spp, order, 300, 300));
    if (bps != 8)
        return image;
    for (long y = 0; y < height; ++y)
        for (long x = 0; x < width; ++x)
            for (long s = 0; s < spp; ++s) {
                const long at = order == Mrl::PLANE_ORDER ? (3 * y + s) * image.getSync() + x
                                                          : y * image.getSync() + x * spp + s;
                image.getImage()[at] = level(side, x, y + firstLine, int(s));
            }
    return image;
}

tagPUTIMAGEONSIDEINFO record(CImg* other, int align = 1, bool left = true) {
    tagPUTIMAGEONSIDEINFO r{};
    r.ulSize = sizeof r;
    r.nAlign = align;
    r.pOther = other;
    r.bStepImageLeft = left;
    return r;
}

// A side's shading step as far as joining needs it: a platen of one grey level.
struct Platen : CIPBase, CPlatenPainter {
    explicit Platen(unsigned char v) : value(v) {}
    const char* getName() const override { return "Shading"; }
    long IP(CImg&) override { return 0; }
    long IPFirst(CImg&) override { return 0; }
    long IPMiddle(CImg&) override { return 0; }
    long IPLast(CImg&) override { return 0; }
    long setInfo(CImg&, void*) override { return 0; }
    long fixPlatenImage(CImg& image, long left, long top, long right, long bottom) override {
        for (long y = 0; y < image.getHeight(); ++y)
            for (long x = 0; x < image.getWidth(); ++x)
                if (x < left || x >= right || y < top || y >= bottom)
                    image.getImage()[y * image.getSync() + x] = value;
        return 0;
    }
    unsigned char value;
};

} // namespace

TEST(PutImageOnSide, AWholePageHasTheLongerSidesLinesAndZeroOrPlatenBelowTheShorter) {
    for (bool platen : {false, true}) {
        CPutImageOnSide step;
        CImg left = sidePage(0, 30, 100), right = sidePage(1, 20, 80);
        Platen a(201), b(202);
        auto r = record(&right);
        if (platen) {
            r.pShadingA = &a;
            r.pShadingB = &b;
        }
        ASSERT_EQ(step.setInfo(left, &r), 0);
        ASSERT_EQ(step.IP(left), 0);
        ASSERT_EQ(left.getWidth(), 50);
        ASSERT_EQ(left.getHeight(), 100);
        EXPECT_EQ(left.getSync(), 50);
        for (long y = 0; y < 100; ++y)
            for (long x = 0; x < 50; ++x) {
                const unsigned char want = x < 30 ? level(0, x, y) : y < 80 ? level(1, x - 30, y) : platen ? 202 : 0;
                ASSERT_EQ(left.getImage()[y * 50 + x], want) << platen << " " << x << " " << y;
            }
        EXPECT_TRUE(step.leftover(0).isNull());
        EXPECT_TRUE(step.leftover(1).isNull());
    }
}

TEST(PutImageOnSide, LinesAreByteOrWordAligned) {
    for (auto [align, sync] : {std::pair{1, 201L}, {4, 204L}, {0, 204L}}) {
        CPutImageOnSide step;
        CImg left = sidePage(0, 101, 3), right = sidePage(1, 100, 3);
        auto r = record(&right, align);
        ASSERT_EQ(step.setInfo(left, &r), 0);
        ASSERT_EQ(step.IP(left), 0);
        EXPECT_EQ(left.getWidth(), 201);
        EXPECT_EQ(left.getSync(), sync);
        EXPECT_EQ(left.getImage()[left.getSync() + 101], level(1, 0, 1));
    }
}

TEST(PutImageOnSide, StripsPairWhatTheyCanAndKeepTheRestForTheNextStrip) {
    CPutImageOnSide step;
    CImg left = sidePage(0, 8, 30), right = sidePage(1, 6, 20);
    auto r = record(&right);
    ASSERT_EQ(step.setInfoFirst(left, &r), 0);
    ASSERT_EQ(step.IPFirst(left), 0);
    EXPECT_EQ(left.getHeight(), 20);
    EXPECT_EQ(step.leftover(0).getHeight(), 10);
    EXPECT_TRUE(step.leftover(1).isNull());
    std::vector<CImg> joined;
    joined.push_back(left);
    // Second strip: 5 more left lines, 25 right lines: the 10 kept lines go first.
    CImg left2 = sidePage(0, 8, 5, 30), right2 = sidePage(1, 6, 25, 20);
    r.pOther = &right2;
    ASSERT_EQ(step.setInfoMiddle(left2, &r), 0);
    ASSERT_EQ(step.IPMiddle(left2), 0);
    EXPECT_EQ(left2.getHeight(), 15);
    EXPECT_EQ(step.leftover(1).getHeight(), 10);
    joined.push_back(left2);
    // Last strip: the right side's kept lines come out beside nothing.
    CImg left3 = sidePage(0, 8, 2, 35), right3;
    r.pOther = &right3;
    ASSERT_EQ(step.setInfoLast(left3, &r), 0);
    ASSERT_EQ(step.IPLast(left3), 0);
    EXPECT_EQ(left3.getHeight(), 10);
    joined.push_back(left3);
    EXPECT_TRUE(step.leftover(0).isNull() && step.leftover(1).isNull());
    // Together: the whole page of 45 lines, the left side's 37 lines and the right side's 45.
    long y = 0;
    for (const CImg& strip : joined)
        for (long line = 0; line < strip.getHeight(); ++line, ++y)
            for (long x = 0; x < 14; ++x) {
                const unsigned char want = x < 8 ? (y < 37 ? level(0, x, y) : 0) : level(1, x - 8, y);
                ASSERT_EQ(strip.getImage()[line * strip.getSync() + x], want) << x << " " << y;
            }
    EXPECT_EQ(y, 45);
}

TEST(PutImageOnSide, AStripWithoutOneSideGivesNothingAndKeepsTheOther) {
    CPutImageOnSide step;
    CImg left, right = sidePage(1, 6, 12);
    auto r = record(&right);
    ASSERT_EQ(step.setInfoFirst(left, &r), 0);
    ASSERT_EQ(step.IPFirst(left), 0);
    EXPECT_TRUE(left.isNull());
    EXPECT_TRUE(right.isNull());
    EXPECT_EQ(step.leftover(1).getHeight(), 12);
    // The step's image on the right this time, the left one empty: the same.
    CPutImageOnSide other;
    CImg mine = sidePage(1, 6, 4), nothing;
    auto r2 = record(&nothing, 1, false);
    ASSERT_EQ(other.setInfoFirst(mine, &r2), 0);
    ASSERT_EQ(other.IPFirst(mine), 0);
    EXPECT_TRUE(mine.isNull());
    EXPECT_EQ(other.leftover(1).getHeight(), 4);
}

// Nothing comes after a page or a last strip: a side with no lines there leaves its part empty
// and the other side's lines still come out.
TEST(PutImageOnSide, APageOrLastStripWithoutOneSideStillGivesTheOthersLines) {
    for (bool stepLeft : {true, false}) {
        CPutImageOnSide step;
        // First strip: 6 lines each side, 8 and 6 pixels wide.
        CImg l1 = sidePage(0, 8, 6), r1 = sidePage(1, 6, 6);
        CImg& mine1 = stepLeft ? l1 : r1;
        auto r = record(stepLeft ? &r1 : &l1, 1, stepLeft);
        ASSERT_EQ(step.setInfoFirst(mine1, &r), 0);
        ASSERT_EQ(step.IPFirst(mine1), 0);
        ASSERT_EQ(mine1.getHeight(), 6);
        // Last strip: 5 more left lines, nothing of the right side.
        CImg l2 = sidePage(0, 8, 5, 6), r2;
        CImg& mine2 = stepLeft ? l2 : r2;
        r.pOther = stepLeft ? &r2 : &l2;
        ASSERT_EQ(step.setInfoLast(mine2, &r), 0);
        ASSERT_EQ(step.IPLast(mine2), 0);
        ASSERT_EQ(mine2.getWidth(), 14) << stepLeft;
        ASSERT_EQ(mine2.getHeight(), 5) << stepLeft;
        for (long y = 0; y < 5; ++y)
            for (long x = 0; x < 14; ++x)
                ASSERT_EQ(mine2.getImage()[y * mine2.getSync() + x], x < 8 ? level(0, x, y + 6) : 0)
                    << stepLeft << " " << x << " " << y;
        EXPECT_TRUE(step.leftover(0).isNull() && step.leftover(1).isNull());
    }
    // A whole page with one side empty is the other side alone.
    CPutImageOnSide step;
    CImg left, right = sidePage(1, 6, 12);
    auto r = record(&right);
    ASSERT_EQ(step.setInfo(left, &r), 0);
    ASSERT_EQ(step.IP(left), 0);
    ASSERT_EQ(left.getWidth(), 6);
    ASSERT_EQ(left.getHeight(), 12);
    for (long y = 0; y < 12; ++y)
        for (long x = 0; x < 6; ++x)
            ASSERT_EQ(left.getImage()[y * left.getSync() + x], level(1, x, y)) << x << " " << y;
}

TEST(PutImageOnSide, ThreeSampleLinesJoinPixelsOrPlanes) {
    for (unsigned long order : {Mrl::PIXEL_ORDER, Mrl::PLANE_ORDER}) {
        CPutImageOnSide step;
        CImg left = sidePage(0, 5, 4, 0, 3, order), right = sidePage(1, 3, 4, 0, 3, order);
        auto r = record(&left, 1, false); // the step's image is the right one
        ASSERT_EQ(step.setInfo(right, &r), 0);
        ASSERT_EQ(step.IP(right), 0);
        ASSERT_EQ(right.getWidth(), 8);
        EXPECT_EQ(right.getRGBOrder(), order);
        for (long y = 0; y < 4; ++y)
            for (long x = 0; x < 8; ++x)
                for (int s = 0; s < 3; ++s) {
                    const long at = order == Mrl::PLANE_ORDER ? (3 * y + s) * right.getSync() + x
                                                              : y * right.getSync() + 3 * x + s;
                    EXPECT_EQ(right.getImage()[at], x < 5 ? level(0, x, y, s) : level(1, x - 5, y, s));
                }
    }
}

TEST(PutImageOnSide, SidesThatDoNotMatchOrCannotBeJoinedAreRefusedUnchanged) {
    struct Case {
        const char* what;
        CImg left, right;
        bool shading;
        long result;
    };
    auto dpi = [](CImg image, long x) {
        static_cast<Mrl::tagIMAGEINFO*>(image)->lXResolution = x;
        return image;
    };
    Case cases[] = {
        {"other resolution", sidePage(0, 4, 3), dpi(sidePage(1, 4, 3), 200), false, 2},
        {"other samples", sidePage(0, 4, 3), sidePage(1, 4, 3, 0, 3), false, 2},
        {"bilevel", sidePage(0, 16, 3, 0, 1, Mrl::PIXEL_ORDER, 1), sidePage(1, 16, 3, 0, 1, Mrl::PIXEL_ORDER, 1),
         false, 1},
        {"bilevel with shading", sidePage(0, 16, 3, 0, 1, Mrl::PIXEL_ORDER, 1),
         sidePage(1, 16, 3, 0, 1, Mrl::PIXEL_ORDER, 1), true, 1},
        {"16-bit", sidePage(0, 4, 3, 0, 1, Mrl::PIXEL_ORDER, 16), sidePage(1, 4, 3, 0, 1, Mrl::PIXEL_ORDER, 16), false,
         4},
    };
    for (Case& c : cases) {
        CPutImageOnSide step;
        Platen a(1), b(2);
        auto r = record(&c.right);
        if (c.shading)
            r.pShadingA = &a;
        ASSERT_EQ(step.setInfo(c.left, &r), 0);
        unsigned char* before = c.left.getImage();
        EXPECT_EQ(step.IP(c.left), c.result) << c.what;
        EXPECT_EQ(c.left.getImage(), before) << c.what;
        EXPECT_EQ(c.left.getWidth(), c.what == std::string("bilevel") || c.shading ? 16 : 4);
    }
    // A kept strip of another width does not join with the next one.
    CPutImageOnSide step;
    CImg left = sidePage(0, 8, 30), right = sidePage(1, 6, 20);
    auto r = record(&right);
    ASSERT_EQ(step.setInfoFirst(left, &r), 0);
    ASSERT_EQ(step.IPFirst(left), 0);
    CImg wider = sidePage(0, 9, 5), right2 = sidePage(1, 6, 5);
    r.pOther = &right2;
    EXPECT_EQ(step.IPMiddle(wider), 2);
    CImg image = sidePage(0, 4, 2);
    EXPECT_EQ(step.setInfo(image, nullptr), 2);
    r.ulSize = 40;
    EXPECT_EQ(step.setInfo(image, &r), 2);
}

TEST(PutImageOnSide, BitHelpersCopySetAndClearRunsOfBits) {
    unsigned char buffer[4] = {0, 0, 0, 0};
    CPutImageOnSide::MemBitOn(buffer, 3, 20);
    EXPECT_EQ(buffer[0], 0x1F);
    EXPECT_EQ(buffer[1], 0xFF);
    EXPECT_EQ(buffer[2], 0xFE);
    EXPECT_EQ(buffer[3], 0x00);
    CPutImageOnSide::MemBitOff(buffer, 5, 12);
    EXPECT_EQ(buffer[0], 0x18);
    EXPECT_EQ(buffer[1], 0x00);
    EXPECT_EQ(buffer[2], 0x7E);
    const unsigned char source[2] = {0xA5, 0xC0};
    unsigned char target[3] = {0xFF, 0xFF, 0xFF};
    CPutImageOnSide::MemBitCpy(target, 4, source, 10);
    EXPECT_EQ(target[0], 0xFA);
    EXPECT_EQ(target[1], 0x5F);
    EXPECT_EQ(target[2], 0xFF);
}
