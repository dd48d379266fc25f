// Frame of the light region of a grey page, found on blocks of the page.
#include "DetectWidthInternal.h"
#include "PageFixtures.h"

#include "MrlIp/DetectWidth.h"

#include <gtest/gtest.h>

#include <algorithm>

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

// A light region whose pixels alternate between 89 and 90, on the default slice of 90: each block
// averages 89.5, which rounds to the slice and counts as light.
TEST(Frame, BlockMeansRoundToTheNearestLevel) {
    const long s = 12; // 75 dpi
    Page page = grayPage(40 * s, 40 * s, 25, 75);
    for (long y = 5 * s; y < 30 * s; ++y)
        for (long x = 8 * s; x < 32 * s; ++x)
            page.pixels[y * page.width + x] = (x + y) % 2 ? 90 : 89;
    tagMRLIMAGEINFO d = page.desc();
    tagDETWAKUINFO info = frameRecord();
    ASSERT_NE(DetectWaku(&d, &info), nullptr);
    EXPECT_EQ(info.lX, 8 * s + s / 2);
    EXPECT_EQ(info.lY, 5 * s + s / 2);
    EXPECT_EQ(info.lCx, 23 * s);
    EXPECT_EQ(info.lCy, 24 * s);
}

// Block means of the reduction, copies of a rectangle, and the option look-up that keeps nothing.
TEST(FramePieces, ReductionClipAndOptions) {
    struct Case {
        long width, height, s;
        std::vector<unsigned char> pixels, want;
    };
    const Case cases[] = {
        {2, 2, 2, {1, 2, 2, 2}, {2}},                         // 7 / 4 rounds up
        {2, 2, 2, {1, 1, 1, 2}, {1}},                         // 5 / 4 rounds down
        {3, 1, 2, {10, 11, 200}, {11, 200}},                  // the last block clipped to one pixel
        {3, 3, 2, {0, 255, 9, 255, 0, 9, 7, 7, 8}, {128, 9, 7, 8}}, // 510 / 4 = 127.5
    };
    for (const Case& c : cases) {
        Page src = grayPage(c.width, c.height, 0, 300);
        for (long y = 0; y < c.height; ++y)
            for (long x = 0; x < c.width; ++x)
                src.pixels[size_t(y * src.sync + x)] = c.pixels[size_t(y * c.width + x)];
        const long rw = (c.width + c.s - 1) / c.s, rh = (c.height + c.s - 1) / c.s;
        Page out = grayPage(rw, rh, 0xEE, 300);
        tagMRLIMAGEINFO o = out.desc(), i = src.desc();
        ASSERT_TRUE(Reduct(&o, &i, c.s));
        std::vector<unsigned char> got;
        for (long y = 0; y < rh; ++y)
            for (long x = 0; x < rw; ++x)
                got.push_back(out.pixels[size_t(y * out.sync + x)]);
        EXPECT_EQ(got, c.want) << c.width << "x" << c.height;
    }
    Page src = grayPage(4, 4, 0, 300), dst = grayPage(3, 3, 0, 300);
    tagMRLIMAGEINFO o = dst.desc(), i = src.desc();
    EXPECT_FALSE(Reduct(nullptr, &i, 2));
    EXPECT_FALSE(Reduct(&o, &i, 0));
    i.lpImage = nullptr;
    EXPECT_FALSE(Reduct(&o, &i, 2));

    for (long y = 0; y < 4; ++y)
        for (long x = 0; x < 4; ++x)
            src.pixels[size_t(y * src.sync + x)] = static_cast<unsigned char>(10 * y + x);
    i = src.desc();
    // (1, 2) on, 5 wide and 5 high: clipped to what both images hold.
    EXPECT_EQ(Clip(&o, &i, Mrl::tagRECT{1, 2, 5, 5}), 1);
    EXPECT_EQ(dst.pixels[0], 21);
    EXPECT_EQ(dst.pixels[2], 23);
    EXPECT_EQ(dst.pixels[size_t(dst.sync)], 31);
    EXPECT_EQ(dst.pixels[size_t(2 * dst.sync)], 0); // below the source's last row
    Page bits = bitPage(8, 8, 300);
    tagMRLIMAGEINFO b = bits.desc();
    EXPECT_EQ(Clip(&o, &b, Mrl::tagRECT{0, 0, 2, 2}), 0);

    EXPECT_EQ(GetCustomizedOption("Level", "Waku", 90), -1);
    EXPECT_EQ(GetCustomizedOption(nullptr, nullptr, 0), -1);
}

// Light bands across the page (or down it): the three longest runs merge when the third is longer
// than three quarters of the first, else the first two when the second is.
TEST(Frame, SimilarRunsMergeInEitherDirection) {
    const long s = 12; // 75 dpi
    struct Band {
        long from, to;
    };
    struct Case {
        bool down; // bands side by side, so the columns are merged
        std::vector<Band> bands;
        long first, last; // blocks of the frame along the merged direction
    } cases[] = {
        {false, {{2, 14}, {18, 29}, {33, 44}}, 2, 44},
        {false, {{2, 14}, {18, 28}, {33, 42}}, 2, 28}, // 9 is not above 3 * 12 / 4
        {false, {{2, 14}, {20, 22}, {30, 40}}, 2, 40}, // a short run between two similar ones
        {false, {{2, 14}, {20, 29}, {33, 36}}, 2, 14},
        {true, {{1, 13}, {16, 27}, {30, 41}}, 1, 41},
        {true, {{1, 13}, {16, 25}, {30, 33}}, 1, 13},
    };
    for (const Case& c : cases) {
        Page page = grayPage(c.down ? 70 * s : 40 * s, c.down ? 40 * s : 70 * s, 25, 75);
        for (const Band& b : c.bands) {
            if (c.down)
                lightBlocks(page, s, b.from, b.to, 5, 30);
            else
                lightBlocks(page, s, 5, 30, b.from, b.to);
        }
        tagMRLIMAGEINFO d = page.desc();
        tagDETWAKUINFO info = frameRecord();
        ASSERT_NE(DetectWaku(&d, &info), nullptr) << c.first << " " << c.last;
        const int64_t at = c.down ? info.lX : info.lY, size = c.down ? info.lCx : info.lCy;
        const int64_t across = c.down ? info.lY : info.lX, acrossSize = c.down ? info.lCy : info.lCx;
        EXPECT_EQ(at, c.first * s + s / 2) << c.first << " " << c.last;
        EXPECT_EQ(size, (c.last - c.first - 1) * s) << c.first << " " << c.last;
        EXPECT_EQ(across, 5 * s + s / 2);
        EXPECT_EQ(acrossSize, 24 * s);
    }
}

// A dark block inside a light area is closed and a light block on the dark ground is removed, in
// either direction and by the wider window too. Left in place, the hole would cut the rows' run
// short, and the specks below the area would lengthen it.
TEST(Frame, FilterClosesHolesAndRemovesSpecks) {
    const long s = 16; // 100 dpi
    struct Case {
        long w, h;
    } cases[] = {{1, 1}, {2, 1}, {1, 2}, {2, 2}};
    for (const Case& c : cases) {
        // an area six blocks wide, so that a row with the hole holds fewer than six light blocks
        Page holed = grayPage(48 * s, 40 * s, 25, 100);
        lightBlocks(holed, s, 10, 16, 8, 32);
        for (long y = 10 * s; y < (10 + c.h) * s; ++y)
            for (long x = 12 * s; x < (12 + c.w) * s; ++x)
                holed.pixels[size_t(y * holed.width + x)] = 25;
        tagMRLIMAGEINFO d = holed.desc();
        tagDETWAKUINFO info = frameRecord();
        ASSERT_NE(DetectWaku(&d, &info), nullptr);
        EXPECT_EQ(info.lX, 10 * s + s / 2) << c.w << "x" << c.h;
        EXPECT_EQ(info.lY, 8 * s + s / 2) << c.w << "x" << c.h;
        EXPECT_EQ(info.lCx, 5 * s) << c.w << "x" << c.h;
        EXPECT_EQ(info.lCy, 23 * s) << c.w << "x" << c.h;

        // six specks on the row under the area, too far apart to be joined
        const long step = c.w + 3;
        Page specks = grayPage(48 * s, 40 * s, 25, 100);
        lightBlocks(specks, s, 10, 10 + 6 * step, 8, 32);
        for (long k = 0; k < 6; ++k)
            lightBlocks(specks, s, 10 + k * step, 10 + k * step + c.w, 32, 32 + c.h);
        d = specks.desc();
        info = frameRecord();
        ASSERT_NE(DetectWaku(&d, &info), nullptr);
        EXPECT_EQ(info.lX, 10 * s + s / 2) << c.w << "x" << c.h;
        EXPECT_EQ(info.lY, 8 * s + s / 2) << c.w << "x" << c.h;
        EXPECT_EQ(info.lCx, (6 * step - 1) * s) << c.w << "x" << c.h;
        EXPECT_EQ(info.lCy, 23 * s) << c.w << "x" << c.h;
    }
}

// Varied pages: light rectangles and single light or dark blocks on a dark ground, block grey noise,
// page sizes that are not whole blocks, several resolutions and levels. The frames found are held
// fixed so that any rework of the search keeps them.
struct VariedPage {
    uint32_t seed;
    int dpi;
    long blocksW, blocksH, extraW, extraH; // page size: blocks of the resolution plus extra pixels
    int rects;                             // random light rectangles
    int specks;                            // random single blocks turned over
    uint32_t level;                        // 0: record of 48 bytes (default level)
};

Page variedPage(const VariedPage& v, long s) {
    uint32_t state = v.seed;
    auto next = [&](uint32_t n) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % n;
    };
    const long bw = v.blocksW, bh = v.blocksH;
    std::vector<int> light(static_cast<size_t>(bw * bh), 0);
    for (int r = 0; r < v.rects; ++r) {
        const long x0 = next(uint32_t(bw)), y0 = next(uint32_t(bh));
        const long w = 1 + next(uint32_t(bw - x0)), h = 1 + next(uint32_t(bh - y0));
        for (long y = y0; y < y0 + h; ++y)
            for (long x = x0; x < x0 + w; ++x)
                light[size_t(y * bw + x)] = 1;
    }
    for (int k = 0; k < v.specks; ++k) {
        int& b = light[size_t(next(uint32_t(bh)) * bw + next(uint32_t(bw)))];
        b = !b;
    }
    Page page = grayPage(bw * s + v.extraW, bh * s + v.extraH, 25, v.dpi);
    for (long y = 0; y < page.height; ++y)
        for (long x = 0; x < page.width; ++x) {
            const long bx = std::min(x / s, bw - 1), by = std::min(y / s, bh - 1);
            const int base = light[size_t(by * bw + bx)] ? 200 : 30;
            page.pixels[size_t(y * page.sync + x)] = static_cast<unsigned char>(base + int(next(40)) - 20);
        }
    return page;
}

TEST(Frame, VariedPagesKeepTheirFrames) {
    struct Want {
        bool found;
        int64_t x, y, cx, cy;
    };
    struct Case {
        VariedPage page;
        Want want;
    };
    const Case cases[] = {
#include "FrameVariedCases.inc"
    };
    for (const Case& c : cases) {
        const long s = c.page.dpi == 0 ? 48 : c.page.dpi * 48 / 300;
        Page page = variedPage(c.page, s);
        tagMRLIMAGEINFO d = page.desc();
        tagDETWAKUINFO info{};
        info.dwSize = c.page.level ? 64 : 48;
        info.dwLevel = c.page.level;
        info.lReserved = 7;
        const bool found = DetectWaku(&d, &info) != nullptr;
        const Want got{found, info.lX, info.lY, info.lCx, info.lCy};
        EXPECT_EQ(IpGetLastError(), 0) << c.page.seed;
        EXPECT_EQ(info.lReserved, 0) << c.page.seed;
        EXPECT_TRUE(got.found == c.want.found && got.x == c.want.x && got.y == c.want.y && got.cx == c.want.cx &&
                    got.cy == c.want.cy)
            << "seed " << c.page.seed << " gives {" << got.found << ", " << got.x << ", " << got.y << ", " << got.cx
            << ", " << got.cy << "}";
    }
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

    // A colour page is refused like a bilevel one.
    Page colour = grayPage(300, 100, 200, 300);
    colour.width = 100;
    colour.spp = 3;
    colour.sync = 300;
    tagMRLIMAGEINFO c = colour.desc();
    info = frameRecord();
    info.lX = 5;
    EXPECT_EQ(DetectWaku(&c, &info), nullptr);
    EXPECT_EQ(IpGetLastError(), -1);
    EXPECT_EQ(info.lX, 5);
    // No record, an empty page, and rows that overlap: nothing is read or written.
    Page grey = grayPage(600, 600, 200, 300);
    tagMRLIMAGEINFO g = grey.desc();
    EXPECT_EQ(DetectWaku(&g, nullptr), nullptr);
    EXPECT_EQ(IpGetLastError(), 87);
    for (auto spoil : {+[](tagMRLIMAGEINFO& x) { x.lWidth = 0; }, +[](tagMRLIMAGEINFO& x) { x.lHeight = 0; },
                       +[](tagMRLIMAGEINFO& x) { x.lSync = 599; }, +[](tagMRLIMAGEINFO& x) { x.tImageSize -= 1; }}) {
        tagMRLIMAGEINFO bad = grey.desc();
        spoil(bad);
        info = frameRecord();
        info.lX = 5;
        EXPECT_EQ(DetectWaku(&bad, &info), nullptr);
        EXPECT_EQ(IpGetLastError(), 87);
        EXPECT_EQ(info.lX, 5);
    }
    // The same page as it is gives a frame.
    EXPECT_NE(DetectWaku(&g, &info), nullptr);
}

} // namespace
