// Edge counts against a pixel oracle, the area rules at the borders and the refusals.
#include "PageFixtures.h"

#include "MrlSynth/GreyPage.h"
#include "MrlSynth/ScannedSide.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

tagCOUNT_EDGE_INFO edgeRecord(long l, long t, long r, long b, uint32_t method = 0, int32_t level = 128) {
    tagCOUNT_EDGE_INFO info{};
    info.dwSize = sizeof info;
    info.dwBinMethod = method;
    info.lLevel1 = info.lLevel2 = level;
    info.rcArea = {l, t, r, b};
    return info;
}

// Transitions inside the area clamped to the image: B(x) against B(x + 1) for all but the last
// column, B(y) against B(y + 1) for all but the last row.
template <class Pixel> void oracle(long w, long h, Mrl::tagRECT a, Pixel px, uint32_t& cx, uint32_t& cy) {
    const long l = std::clamp<long>(a.left, 0, w), t = std::clamp<long>(a.top, 0, h);
    const long r = std::clamp<long>(a.right, 0, w), b = std::clamp<long>(a.bottom, 0, h);
    cx = cy = 0;
    for (long y = t; y < b; ++y)
        for (long x = l; x < r; ++x) {
            if (x + 1 < w && px(x, y) != px(x + 1, y))
                ++cx;
            if (y + 1 < h && px(x, y) != px(x, y + 1))
                ++cy;
        }
}

TEST(CountEdge, EqualsPixelOracleOnRandomPagesAndAreas) {
    std::mt19937 rng(86);
    std::uniform_int_distribution<long> size(1, 150);
    for (int i = 0; i < 500; ++i) {
        const long w = size(rng), h = std::max(1L, size(rng) / 3);
        std::uniform_int_distribution<long> ax(-5, w + 5), ay(-5, h + 5);
        tagCOUNT_EDGE_INFO info = edgeRecord(ax(rng), ay(rng), ax(rng), ay(rng));
        uint32_t ex = 0, ey = 0;
        if (i % 2 == 0) {
            Page page = randomBits(rng, w, h, std::uniform_real_distribution<double>(0.02, 0.6)(rng));
            tagMRLIMAGEINFO d = page.desc();
            ASSERT_EQ(CountEdge(&d, &info), 0) << i;
            oracle(w, h, info.rcArea, [&](long x, long y) { return page.bit(x, y); }, ex, ey);
        } else {
            Page page = grayPage(w, h);
            std::uniform_int_distribution<int> level(0, 255);
            for (auto& v : page.pixels)
                v = static_cast<unsigned char>(level(rng));
            tagMRLIMAGEINFO d = page.desc();
            ASSERT_EQ(CountEdge(&d, &info), 0) << i;
            oracle(w, h, info.rcArea, [&](long x, long y) { return page.pixels[y * w + x] < 128; }, ex, ey);
        }
        EXPECT_EQ(info.dwEdgeCountX, ex) << i;
        EXPECT_EQ(info.dwEdgeCountY, ey) << i;
    }
}

TEST(CountEdge, SinglePixelsAtTheAreaAndImageBorders) {
    struct Case {
        long x, y;
        uint32_t cx, cy;
    } cases[] = {
        {20, 10, 2, 2}, // inside
        {8, 10, 1, 2},  // on the area's left border: the transition to its left lies outside
        {63, 10, 1, 2}, // last image column: none to its right
        {20, 19, 2, 1}, // last image row: none below
    };
    for (const Case& c : cases) {
        Page page = bitPage(64, 20);
        page.setBit(c.x, c.y, 1);
        tagMRLIMAGEINFO d = page.desc();
        tagCOUNT_EDGE_INFO info = edgeRecord(8, 4, 64, 20);
        ASSERT_EQ(CountEdge(&d, &info), 0);
        EXPECT_EQ(info.dwEdgeCountX, c.cx) << c.x << "," << c.y;
        EXPECT_EQ(info.dwEdgeCountY, c.cy) << c.x << "," << c.y;
    }
    Page white = grayPage(40, 30);
    tagMRLIMAGEINFO d = white.desc();
    tagCOUNT_EDGE_INFO info = edgeRecord(0, 0, 40, 30);
    ASSERT_EQ(CountEdge(&d, &info), 0);
    EXPECT_EQ(info.dwEdgeCountX + info.dwEdgeCountY, 0u);
}

TEST(CountEdge, ColourWithEqualChannelsCountsAsOneOfThem) {
    std::mt19937 rng(3);
    Page gray = grayPage(50, 20);
    for (auto& v : gray.pixels)
        v = rng() % 2 ? 30 : 220;
    Page colour = gray;
    colour.spp = 3;
    colour.sync = 150;
    colour.pixels.clear();
    for (unsigned char v : gray.pixels)
        colour.pixels.insert(colour.pixels.end(), {v, v, v});
    tagMRLIMAGEINFO g = gray.desc(), c = colour.desc();
    tagCOUNT_EDGE_INFO a = edgeRecord(0, 0, 50, 20), b = a;
    ASSERT_EQ(CountEdge(&g, &a), 0);
    ASSERT_EQ(CountEdge(&c, &b), 0);
    EXPECT_GT(a.dwEdgeCountX, 0u);
    EXPECT_EQ(a.dwEdgeCountX, b.dwEdgeCountX);
    EXPECT_EQ(a.dwEdgeCountY, b.dwEdgeCountY);
}

TEST(CountEdge, RefusesWhatItCannotCount) {
    Page page = grayPage(16, 8);
    tagMRLIMAGEINFO d = page.desc();
    // A short record: -1, last error -1, the counts untouched.
    tagCOUNT_EDGE_INFO info = edgeRecord(0, 0, 16, 8);
    info.dwSize = 55;
    info.dwEdgeCountX = info.dwEdgeCountY = 77;
    EXPECT_EQ(CountEdge(&d, &info), -1);
    EXPECT_EQ(IpGetLastError(), -1);
    EXPECT_EQ(info.dwEdgeCountX, 77u);
    EXPECT_EQ(CountEdge(&d, nullptr), -1);
    EXPECT_EQ(IpGetLastError(), 87);
    info.dwSize = 56;
    EXPECT_EQ(CountEdge(nullptr, &info), -1);
    EXPECT_EQ(IpGetLastError(), -1);
    tagMRLIMAGEINFO empty = d;
    empty.lpImage = nullptr;
    EXPECT_EQ(CountEdge(&empty, &info), -1);
    EXPECT_EQ(IpGetLastError(), -1);
    // Formats other than 1, 8 and 24 bits per pixel would pass for blank: refused.
    struct Format {
        long bps, spp;
    } formats[] = {{16, 1}, {8, 2}, {1, 3}, {4, 1}};
    for (const Format& f : formats) {
        tagMRLIMAGEINFO odd = d;
        odd.lBps = f.bps;
        odd.lSpp = f.spp;
        odd.lSync = 64;
        odd.tImageSize = 1 << 20;
        info.dwEdgeCountX = 77;
        EXPECT_EQ(CountEdge(&odd, &info), -1) << f.bps << "x" << f.spp;
        EXPECT_EQ(IpGetLastError(), 87);
        EXPECT_EQ(info.dwEdgeCountX, 77u);
    }
    // Rows that overlap or a buffer short of its last row.
    tagMRLIMAGEINFO overlap = d;
    overlap.lSync = 15;
    EXPECT_EQ(CountEdge(&overlap, &info), -1);
    tagMRLIMAGEINFO shortBuffer = d;
    shortBuffer.tImageSize -= 1;
    EXPECT_EQ(CountEdge(&shortBuffer, &info), -1);
    // A method the binarisation does not have.
    info.dwBinMethod = 99;
    EXPECT_EQ(CountEdge(&d, &info), -1);
    EXPECT_EQ(IpGetLastError(), 87);
}

// The chain's blank-page record (edge-extracting binarisation, 5 mm off each side) on a printed page
// and on the blank paper it is printed on.
TEST(CountEdge, PrintedPageHoldsFarMoreEdgesThanBlankPaper) {
    mrlsynth::GreyPageSettings s;
    s.width = 1200;
    s.height = 600;
    mrlsynth::GreyPage printed = mrlsynth::MakeGreyPage(s);
    mrlsynth::SideSpec blankSpec;
    blankSpec.imageWidthMm = 1200 * 25.4 / 300;
    blankSpec.imageHeightMm = 600 * 25.4 / 300;
    blankSpec.leftMm = -5;
    blankSpec.topMm = -5;
    blankSpec.widthMm = blankSpec.imageWidthMm + 10;
    blankSpec.heightMm = blankSpec.imageHeightMm + 10;
    mrlsynth::ScannedSide blank = mrlsynth::drawScannedSide(blankSpec);
    auto count = [](unsigned char* pixels, long w, long h, long sync) {
        tagMRLIMAGEINFO d{};
        d.dwSize = sizeof d;
        d.lpImage = pixels;
        d.lWidth = w;
        d.lHeight = h;
        d.lSync = sync;
        d.tImageSize = static_cast<uint64_t>(sync * h);
        d.lBps = 8;
        d.lSpp = 1;
        d.lXResolution = d.lYResolution = 300;
        const long mx = static_cast<long>(300 * 5.0 / 25.4);
        tagCOUNT_EDGE_INFO info = edgeRecord(mx, mx, w - mx, h - mx, 10, 20);
        EXPECT_EQ(CountEdge(&d, &info), 0);
        return info.dwEdgeCountX + info.dwEdgeCountY;
    };
    const uint32_t onPrinted = count(printed.pixels.data(), printed.width, printed.height, printed.width);
    const uint32_t onBlank = count(blank.pixels.data(), blank.width, blank.height, blank.sync);
    EXPECT_GT(onPrinted, 20 * (onBlank + 50)) << onPrinted << " " << onBlank;
}

} // namespace
