// Frame of the light region of a grey page, found on blocks of the page.
#include "PageFixtures.h"

#include "MrlIp/DetectWidth.h"

#include <gtest/gtest.h>

namespace {

// Light blocks [bx0, bx1) x [by0, by1) of s pixels on a dark page of bw x bh blocks.
void lightBlocks(Page& p, long s, long bx0, long bx1, long by0, long by1) {
    for (long y = by0 * s; y < by1 * s; ++y)
        for (long x = bx0 * s; x < bx1 * s; ++x)
            p.pixels[y * p.width + x] = 225;
}

tagDETWAKUINFO frameRecord() {
    tagDETWAKUINFO info{};
    info.dwSize = 64;
    return info;
}

TEST(Frame, BlocksGiveTheFrameInPixels) {
    Page page = grayPage(45 * 48, 64 * 48, 25, 300);
    lightBlocks(page, 48, 2, 42, 3, 61);
    tagMRLIMAGEINFO d = page.desc();
    tagDETWAKUINFO info = frameRecord();
    ASSERT_NE(DetectWaku(&d, &info), nullptr);
    EXPECT_EQ(info.lX, 120);
    EXPECT_EQ(info.lCx, 1872);
    EXPECT_EQ(info.lY, 168);
    EXPECT_EQ(info.lCy, 2736);
    EXPECT_EQ(info.lReserved, 0);
}

TEST(Frame, RunsNeedSixLightBlocksAndSimilarRunsMerge) {
    const long s = 12; // 75 dpi
    struct Case {
        long width;
        bool found;
    } cases[] = {{5, false}, {6, true}};
    for (const Case& c : cases) {
        Page page = grayPage(40 * s, 40 * s, 25, 75);
        lightBlocks(page, s, 10, 10 + c.width, 5, 25);
        tagMRLIMAGEINFO d = page.desc();
        tagDETWAKUINFO info = frameRecord();
        EXPECT_EQ(DetectWaku(&d, &info) != nullptr, c.found) << c.width;
        if (!c.found) {
            EXPECT_EQ(info.lCx + info.lCy + info.lX + info.lY, 0);
        }
    }
    // Two regions of similar height are one frame; a small second one is left out.
    Page two = grayPage(40 * s, 60 * s, 25, 75);
    lightBlocks(two, s, 5, 30, 2, 22);
    lightBlocks(two, s, 5, 30, 26, 44);
    tagMRLIMAGEINFO d = two.desc();
    tagDETWAKUINFO info = frameRecord();
    ASSERT_NE(DetectWaku(&d, &info), nullptr);
    EXPECT_EQ(info.lY, 2 * s + s / 2);
    EXPECT_EQ(info.lCy, (44 - 2 - 1) * s);
    Page small = grayPage(40 * s, 60 * s, 25, 75);
    lightBlocks(small, s, 5, 30, 2, 22);
    lightBlocks(small, s, 5, 30, 30, 34);
    tagMRLIMAGEINFO k = small.desc();
    ASSERT_NE(DetectWaku(&k, &info), nullptr);
    EXPECT_EQ(info.lY, 2 * s + s / 2);
    EXPECT_EQ(info.lCy, 19 * s);
}

TEST(Frame, RefusesResolutionsFormatsAndRecords) {
    Page page = grayPage(100, 100, 25, 250);
    tagMRLIMAGEINFO d = page.desc();
    tagDETWAKUINFO info = frameRecord();
    EXPECT_EQ(DetectWaku(&d, &info), nullptr);
    EXPECT_EQ(IpGetLastError(), 2);
    Page bits = bitPage(100, 100, 300);
    tagMRLIMAGEINFO b = bits.desc();
    EXPECT_EQ(DetectWaku(&b, &info), nullptr);
    EXPECT_EQ(IpGetLastError(), -1);
    d.lXResolution = 300;
    info.dwSize = 47;
    EXPECT_EQ(DetectWaku(&d, &info), nullptr);
    EXPECT_EQ(IpGetLastError(), 87);
    info.dwSize = 64;
    d.lpImage = nullptr;
    EXPECT_EQ(DetectWaku(&d, &info), nullptr);
    EXPECT_EQ(IpGetLastError(), 87);
    EXPECT_EQ(DetectWaku(nullptr, &info), nullptr);
}

} // namespace
