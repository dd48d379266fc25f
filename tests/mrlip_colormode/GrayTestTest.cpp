// The gray test: histogram analysis, the opening, white pages, bands and margins, levels, and the
// refusals.
#include "DetectColorInternal.h"
#include "Pages.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace cmtest;

struct Gray {
    int32_t rc;
    uint32_t gray, count;
};

Gray grayTest(Rgb& page, tagDETECT_GRAY_INFO r) {
    r.dwIsGray = 99;
    r.dwGrayCount = 99;
    tagMRLIMAGEINFO d = page.desc();
    const int32_t rc = IsGrayImage(&d, &r);
    return {rc, r.dwIsGray, r.dwGrayCount};
}

TEST(GrayTestPages, WhiteTextAndPhotographPages) {
    Rgb blank(400, 300, 300, 230);
    const Gray white = grayTest(blank, grayRecord(300));
    EXPECT_EQ(white.rc, 0);
    EXPECT_EQ(white.gray, 0u);
    EXPECT_EQ(white.count, 0xFFFFFFFFu);

    Rgb text(mrlsynth::colourOf(mrlsynth::textPage(pixels(100, 300), pixels(70, 300), 300)));
    const Gray t = grayTest(text, grayRecord(300));
    EXPECT_EQ(t.rc, 0);
    EXPECT_EQ(t.gray, 0u);
    EXPECT_LT(t.count, 2304u);

    // A photograph filling the page: no two clusters; gray with the page's pixel count.
    Rgb photo(mrlsynth::photoPage(pixels(100, 300), pixels(70, 300), 300));
    Rgb full(photo.w, photo.h / 2, 300);
    std::memcpy(full.px.data(), photo.px.data() + photo.px.size() / 2, full.px.size());
    const Gray p = grayTest(full, grayRecord(300));
    EXPECT_EQ(p.rc, 0);
    EXPECT_EQ(p.gray, 1u);
}

TEST(GrayTestPages, APageWithoutInkAndPaperClustersCountsEveryPixelOnceTheGrayLimitsDiffer) {
    // Gray limits apart from the binarise threshold: a histogram analysis that finds no two
    // clusters at any level makes the page gray with all its pixels counted, whatever the margins
    // and band; with the limits equal any answer is taken and the flag image is counted instead.
    Rgb photo(mrlsynth::photoPage(pixels(100, 300), pixels(70, 300), 300));
    Rgb ramp(301, 203, 300);
    for (long x = 0; x < ramp.w; ++x) {
        const auto v = static_cast<unsigned char>(x * 255 / ramp.w);
        ramp.fill(x, 0, x + 1, ramp.h, v, v, v);
    }
    for (Rgb* page : {&photo, &ramp})
        for (int64_t level : {1, 2, 3}) {
            tagDETECT_GRAY_INFO r = grayRecord(300);
            r.dwSize = 120;
            r.bBinarizeThreshold = 160;
            r.bGrayThresholdA = 100;
            r.bGrayThresholdB = 200;
            r.bWhiteThreshold = 240;
            r.lLevel = level;
            r.lBandStart = 10;
            r.lBandLength = 80;
            const Gray g = grayTest(*page, r);
            SCOPED_TRACE(testing::Message() << page->w << " x " << page->h << ", level " << level);
            EXPECT_EQ(g.rc, 0);
            EXPECT_EQ(g.gray, 1u);
            EXPECT_EQ(g.count, static_cast<uint32_t>(page->w * page->h));
            r.bGrayThresholdA = r.bGrayThresholdB = 160;
            EXPECT_LT(grayTest(*page, r).count, static_cast<uint32_t>(page->w * page->h));
        }
}

TEST(GrayTestPages, NonWhitePixelsWithinTenLevelsBelowTheGrayLimitMakeAWhitePage) {
    // Gray limits at 160: a page of levels 150 to 159 is white, one of 150 to 160 is not.
    Rgb page(200, 200, 300, 150);
    page.fill(120, 20, 180, 120, 159, 159, 159);
    tagDETECT_GRAY_INFO r = grayRecord(300);
    r.bBinarizeThreshold = r.bGrayThresholdA = r.bGrayThresholdB = 160;
    r.bWhiteThreshold = 240;
    EXPECT_EQ(grayTest(page, r).count, 0xFFFFFFFFu);
    page.fill(120, 20, 180, 120, 160, 160, 160);
    EXPECT_NE(grayTest(page, r).count, 0xFFFFFFFFu);
    // Any white pixel stands at the white threshold: the spread then reaches it.
    page.fill(120, 20, 180, 120, 159, 159, 159);
    page.fill(100, 150, 101, 151, 250, 250, 250);
    EXPECT_NE(grayTest(page, r).count, 0xFFFFFFFFu);
}

TEST(GrayTestPages, DustOnABlankSheetIsWhiteAtEveryResolution) {
    // Heavy dust: about 10 specks per square centimetre, hundreds of pixels at 600 dpi.
    for (long dpi : {150L, 200L, 300L, 600L}) {
        Rgb page(mrlsynth::dustyBlankPage(pixels(100, dpi), pixels(70, dpi), dpi, 700));
        const Gray g = grayTest(page, grayRecord(dpi));
        EXPECT_EQ(g.rc, 0);
        EXPECT_EQ(g.count, 0xFFFFFFFFu) << dpi;
    }
}

TEST(GrayTestOptions, LevelsBandsAndMargins) {
    Rgb text(mrlsynth::colourOf(mrlsynth::textPage(pixels(100, 300), pixels(70, 300), 300)));
    // A level outside 1 to 7 is level 2.
    tagDETECT_GRAY_INFO r = grayRecord(300);
    const Gray two = grayTest(text, r);
    r.lLevel = 9;
    const Gray nine = grayTest(text, r);
    EXPECT_EQ(nine.count, two.count);
    EXPECT_EQ(nine.gray, two.gray);
    // A gray block inside a band is found; outside it, not.
    Rgb page = text;
    page.fill(200, 100, 500, 200, 120, 120, 120); // 300 x 100 of mid gray
    r = grayRecord(300);
    r.dwSize = 104;
    const Gray whole = grayTest(page, r);
    EXPECT_EQ(whole.gray, 1u);
    r.lBandStart = 300;
    r.lBandLength = 200; // 17 mm: trimmed by 5 mm at both ends
    EXPECT_EQ(grayTest(page, r).gray, 0u);
    r.lBandStart = 80;
    r.lBandLength = 60; // under 10 mm: used as it is
    EXPECT_EQ(grayTest(page, r).gray, 1u);
    // Band length 0 at line 0 is the whole page.
    r.lBandStart = 0;
    r.lBandLength = 0;
    EXPECT_EQ(grayTest(page, r).count, whole.count);
    // Margins that cover the gray block leave text only; margins over the width are dropped.
    r = grayRecord(300);
    r.lLeftMargin = 520;
    EXPECT_EQ(grayTest(page, r).gray, 0u);
    r.lLeftMargin = page.w;
    r.lRightMargin = 1;
    EXPECT_EQ(grayTest(page, r).count, whole.count);
}

TEST(GrayTestOptions, OnlyAZeroResolutionLeavesThePageUnexamined) {
    // A gray ramp across the page: gray wherever the page is examined. A resolution of 0 leaves
    // the band empty (white); a negative one is a resolution like any other; a huge one scales
    // the white test's pixel minimum past any page's pixels (white), at level 7 too.
    Rgb ramp(300, 300, 300);
    for (long x = 0; x < ramp.w; ++x) {
        const auto v = static_cast<unsigned char>(x * 255 / ramp.w);
        ramp.fill(x, 0, x + 1, ramp.h, v, v, v);
    }
    tagDETECT_GRAY_INFO r{};
    r.dwSize = 120;
    r.bBinarizeThreshold = r.bGrayThresholdA = r.bGrayThresholdB = 160;
    r.lLevel = 2;
    r.bWhiteThreshold = 240;
    tagMRLIMAGEINFO d = ramp.desc();
    tagDETECT_GRAY_INFO at300 = r;
    ASSERT_EQ(IsGrayImage(&d, &at300), 0);
    ASSERT_EQ(at300.dwIsGray, 1u);
    struct Case {
        int64_t x, y, level;
        bool examined;
    } cases[] = {{0, 300, 2, false},        {300, 0, 2, false},          {-300, 300, 2, true},
                 {300, -300, 2, true},      {-300, -300, 2, true},       {INT64_MIN, -300, 2, false},
                 {INT64_MAX, INT64_MAX, 2, false}, {INT64_MAX, INT64_MAX, 7, false}};
    for (const Case& c : cases) {
        d.lXResolution = c.x;
        d.lYResolution = c.y;
        tagDETECT_GRAY_INFO g = r;
        g.lLevel = c.level;
        ASSERT_EQ(IsGrayImage(&d, &g), 0);
        SCOPED_TRACE(testing::Message() << c.x << " x " << c.y << " dpi, level " << c.level);
        if (c.examined) {
            EXPECT_EQ(g.dwIsGray, 1u);
            EXPECT_EQ(g.dwGrayCount, at300.dwGrayCount);
        } else {
            EXPECT_EQ(g.dwIsGray, 0u);
            EXPECT_EQ(g.dwGrayCount, 0xFFFFFFFFu);
        }
    }
    // Widened by a negative resolution, a band to the end of all lines still ends at the page's.
    d.lXResolution = 300;
    d.lYResolution = -300;
    tagDETECT_GRAY_INFO band = r;
    band.lBandStart = 0;
    band.lBandLength = INT64_MAX;
    ASSERT_EQ(IsGrayImage(&d, &band), 0);
    EXPECT_EQ(band.dwGrayCount, at300.dwGrayCount);
}

TEST(GrayTestOpening, ErosionAndDilationOverTwoBitsAndTwoLines) {
    // A single line of 8 set bytes: erosion over 2 lines removes it (wrapping lines are clear).
    std::vector<unsigned char> img(4 * 10, 0);
    std::fill(img.begin() + 4 * 5, img.begin() + 4 * 6, 0xFF);
    EXPECT_EQ(Mrl::detail::compressWnd(img.data(), 4, 10, 2, 2), 0);
    for (unsigned char v : img)
        EXPECT_EQ(v, 0);
    // A 5 x 5 block survives the opening as it was.
    std::vector<unsigned char> block(2 * 12, 0);
    for (int y = 3; y < 8; ++y)
        block[size_t(2 * y)] = 0x3E; // bits 2 to 6
    const std::vector<unsigned char> before = block;
    EXPECT_EQ(Mrl::detail::compressWnd(block.data(), 2, 12, 2, 2), 0);
    EXPECT_EQ(block[2 * 5], 0x08);
    EXPECT_EQ(Mrl::detail::extendWnd(block.data(), 2, 12, 2, 2), 0);
    EXPECT_EQ(block, before);
    // Left of a line's first byte is clear; right of its last byte its first byte follows.
    std::vector<unsigned char> edge = {0xFF, 0xFF};
    EXPECT_EQ(Mrl::detail::compressWnd(edge.data(), 2, 1, 2, 0), 0);
    EXPECT_EQ(edge[0], 0x3F);
    EXPECT_EQ(edge[1], 0xFF);
    EXPECT_EQ(Mrl::detail::compressWnd(edge.data(), 2, 1, 8, 0), Mrl::MRL_E_INVALIDARG);
    std::vector<unsigned char> same = {0x10};
    EXPECT_EQ(Mrl::detail::extendWnd(same.data(), 1, 1, 0, 0), 0);
    EXPECT_EQ(same[0], 0x10);
}

TEST(GrayTestHistogram, TwoClustersGiveTheirRangesAndNoneWithoutThem) {
    Mrl::detail::GrayHistogramSettings s;
    s.white = 200;
    // Ink near 10, paper folded at 200, a few edge pixels between.
    uint32_t bins[256] = {};
    for (int i = 4; i < 18; ++i)
        bins[i] = 5000 - 300 * std::abs(i - 10);
    for (int i = 205; i < 225; ++i)
        bins[i] = 40000;
    for (int i = 30; i < 190; ++i)
        bins[i] = 20;
    const auto a = Mrl::detail::detectHistgram(bins, s);
    EXPECT_LE(a[0], 4);
    EXPECT_GE(a[1], 16);
    EXPECT_LE(a[1], 160);
    EXPECT_GE(a[2], 160);
    EXPECT_EQ(a[3], 255); // the folded paper reaches the top
    EXPECT_EQ(bins[200], 20u * 40000); // folded
    EXPECT_EQ(bins[210], 0u);
    // Even tones: no clusters.
    uint32_t flat[256];
    for (uint32_t& v : flat)
        v = 1000;
    const auto n = Mrl::detail::detectHistgram(flat, s);
    EXPECT_EQ(n[1], 160);
    EXPECT_EQ(n[2], 160);
}

TEST(GrayTestRefusals, BadPagesAndRecords) {
    Rgb page(40, 30, 300, 128);
    tagDETECT_GRAY_INFO r = grayRecord(300);
    tagMRLIMAGEINFO d = page.desc();
    EXPECT_EQ(IsGrayImage(nullptr, &r), Mrl::MRL_E_INVALIDARG);
    EXPECT_EQ(IsGrayImage(&d, nullptr), Mrl::MRL_E_INVALIDARG);
    r.dwSize = 74;
    EXPECT_EQ(IsGrayImage(&d, &r), Mrl::MRL_E_INVALIDARG);
    r = grayRecord(300);
    struct Spoil {
        void (*f)(tagMRLIMAGEINFO&);
    } spoils[] = {{[](tagMRLIMAGEINFO& s) { s.lpImage = nullptr; }}, {[](tagMRLIMAGEINFO& s) { s.lWidth = 0; }},
                  {[](tagMRLIMAGEINFO& s) { s.lHeight = -3; }},      {[](tagMRLIMAGEINFO& s) { s.lSync = 10; }},
                  {[](tagMRLIMAGEINFO& s) { s.dwRGBOrder = 1; }},    {[](tagMRLIMAGEINFO& s) { s.lBps = 16; }},
                  // more lines than the buffer it declares
                  {[](tagMRLIMAGEINFO& s) { s.tImageSize = static_cast<uint64_t>(s.lSync * (s.lHeight / 2)); }}};
    for (const Spoil& sp : spoils) {
        tagMRLIMAGEINFO bad = page.desc();
        sp.f(bad);
        r.dwIsGray = 7;
        EXPECT_EQ(IsGrayImage(&bad, &r), Mrl::MRL_E_INVALIDARG);
        EXPECT_EQ(r.dwIsGray, 7u); // results written only on success
    }
    // A bilevel page is not gray, without touching its pixels' size.
    tagMRLIMAGEINFO bw = page.desc();
    bw.lBps = 1;
    bw.lSpp = 1;
    bw.lSync = 5;
    r.dwGrayCount = 5;
    EXPECT_EQ(IsGrayImage(&bw, &r), 0);
    EXPECT_EQ(r.dwIsGray, 0u);
    EXPECT_EQ(r.dwGrayCount, 5u);
    // Bands and margins from the record never reach past the page.
    r = grayRecord(300);
    r.lBandStart = INT64_MAX - 2;
    r.lBandLength = INT64_MAX;
    r.lLeftMargin = -5;
    r.lRightMargin = INT64_MAX;
    EXPECT_EQ(IsGrayImage(&d, &r), 0);
    // A 75-byte record reads nothing past its size.
    std::vector<unsigned char> small(75, 0);
    const uint32_t size = 75;
    std::memcpy(small.data(), &size, 4);
    small[56] = 160;
    small[72] = 200;
    EXPECT_EQ(IsGrayImage(&d, reinterpret_cast<tagDETECT_GRAY_INFO*>(small.data())), 0);
}

} // namespace
