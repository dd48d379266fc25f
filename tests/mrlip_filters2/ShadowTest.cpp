// Shadow removal on generated sheet edges, the measures it derives, its line routines and its
// refusals.
#include "MrlIp/RemoveShadow.h"
#include "MrlSynth/FilterPages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

struct Page {
    long w, h, spp;
    std::vector<unsigned char> px; // one guard line after the image
    explicit Page(const mrlsynth::GreyPage& g, long samples = 1) : w(g.width), h(g.height), spp(samples) {
        px.assign(static_cast<size_t>((h + 1) * w * spp), 0xEE);
        for (long i = 0; i < w * h; ++i)
            for (long s = 0; s < spp; ++s)
                px[static_cast<size_t>(i * spp + s)] = g.pixels[static_cast<size_t>(i)];
    }
    tagMRLIMAGEINFO desc() {
        tagMRLIMAGEINFO d{};
        d.dwSize = 104;
        d.lpImage = px.data();
        d.lWidth = w;
        d.lHeight = h;
        d.lSync = w * spp;
        d.tImageSize = static_cast<uint64_t>(h * w * spp);
        d.lBps = 8;
        d.lSpp = spp;
        d.lXResolution = d.lYResolution = 300;
        return d;
    }
    double rowMean(long y) const {
        double s = 0;
        for (long x = 0; x < w * spp; ++x)
            s += px[static_cast<size_t>(y * w * spp + x)];
        return s / (w * spp);
    }
    bool guardIntact() const {
        for (long i = h * w * spp; i < (h + 1) * w * spp; ++i)
            if (px[static_cast<size_t>(i)] != 0xEE)
                return false;
        return true;
    }
};

// A page whose shadow darkens line by line (20 levels a line over 6 lines) down to the sheet's
// edge at `edge` (front) or up from it (back): plate 200 beyond it, paper 240 on the sheet.
mrlsynth::GreyPage rampedEdgePage(long width, long height, long edge, bool front) {
    mrlsynth::GreyPage g;
    g.width = width;
    g.height = height;
    g.pixels.resize(static_cast<size_t>(width * height));
    for (long y = 0; y < height; ++y) {
        const long d = front ? edge - y : y - (height - 1 - edge);
        const int v = d <= 0 ? 240 : d <= 6 ? 200 - 20 * (7 - static_cast<int>(d)) : 200;
        std::fill_n(g.pixels.begin() + y * width, width, static_cast<unsigned char>(v));
    }
    return g;
}

tagREMOVE_SHADOW_INFO shadowRecord(bool front, long line) {
    tagREMOVE_SHADOW_INFO r{};
    r.dwSize = sizeof r;
    r.dwFront = front ? 1 : 0;
    r.lLine = static_cast<int32_t>(line);
    return r;
}

} // namespace

TEST(RemoveShadow, MeasuresAtThreeHundredDpi) {
    const tagREMOVE_SHADOW_INFO r = shadowRecord(true, 0);
    const auto m = Mrl::detail::shadowMeasures(r, 300, 300);
    EXPECT_EQ(m.a, 4);
    EXPECT_EQ(m.W, 10);
    EXPECT_EQ(m.G, 5);
    EXPECT_EQ(m.K, 2);
    EXPECT_EQ(m.window, 11);
    EXPECT_EQ(m.offset, 23);
    EXPECT_EQ(m.margin, 5);
}

TEST(RemoveShadow, PaintsTheBandAtTheLeadingEdge) {
    for (long spp : {1L, 3L}) {
        Page p(mrlsynth::shadowedEdgePage(256, 200, 300, 60, true, 4), spp);
        const Page before = p;
        // The band: 0.5 mm of plate above the edge at line 60, at half the plate's light.
        EXPECT_LT(before.rowMean(57), 0.7 * before.rowMean(40));
        tagMRLIMAGEINFO d = p.desc();
        tagREMOVE_SHADOW_INFO r = shadowRecord(true, 60);
        ASSERT_EQ(RemoveShadow(&d, &r), 0) << spp;
        for (long y = 54; y < 60; ++y)
            EXPECT_GT(p.rowMean(y), 0.9 * before.rowMean(40)) << "line " << y << " spp " << spp;
        for (long y = 80; y < 200; ++y)
            ASSERT_EQ(p.rowMean(y), before.rowMean(y)) << y; // the sheet's content
        EXPECT_TRUE(p.guardIntact());
    }
}

TEST(RemoveShadow, PaintsTheBandAtTheTrailingEdge) {
    Page p(mrlsynth::shadowedEdgePage(256, 200, 300, 60, false, 5));
    const Page before = p;
    tagMRLIMAGEINFO d = p.desc();
    tagREMOVE_SHADOW_INFO r = shadowRecord(false, 140);
    ASSERT_EQ(RemoveShadow(&d, &r), 0);
    for (long y = 141; y < 146; ++y)
        EXPECT_GT(p.rowMean(y), 0.9 * before.rowMean(170)) << y;
    for (long y = 0; y < 120; ++y)
        ASSERT_EQ(p.rowMean(y), before.rowMean(y)) << y;
}

TEST(RemoveShadow, LineNearTheBorderOrNoBandLeavesThePage) {
    Page p(mrlsynth::shadowedEdgePage(128, 120, 300, 60, true, 6));
    const auto before = p.px;
    tagMRLIMAGEINFO d = p.desc();
    tagREMOVE_SHADOW_INFO r = shadowRecord(true, 4);
    EXPECT_EQ(RemoveShadow(&d, &r), 0);
    r.lLine = 116;
    EXPECT_EQ(RemoveShadow(&d, &r), 0);
    EXPECT_EQ(p.px, before);
    mrlsynth::GreyPage flat;
    flat.width = 128;
    flat.height = 120;
    flat.pixels.assign(128 * 120, 200);
    Page f(flat);
    const auto fb = f.px;
    tagMRLIMAGEINFO fd = f.desc();
    r.lLine = 60;
    EXPECT_EQ(RemoveShadow(&fd, &r), Mrl::MRL_E_NORESULT);
    EXPECT_EQ(f.px, fb);
}

TEST(RemoveShadow, EdgeAtTheLastLinesPaintsNothingPastTheImage) {
    for (long edge : {36L, 37L, 38L, 39L}) {
        Page p(mrlsynth::shadowedEdgePage(40, 40, 300, edge, true, 7));
        tagMRLIMAGEINFO d = p.desc();
        tagREMOVE_SHADOW_INFO r = shadowRecord(true, 25);
        RemoveShadow(&d, &r);
        EXPECT_TRUE(p.guardIntact()) << edge;
    }
}

TEST(RemoveShadow, RefusesRecordsAndImagesOutsideItsDesign) {
    Page p(mrlsynth::shadowedEdgePage(64, 64, 300, 30, true, 8));
    const auto before = p.px;
    tagMRLIMAGEINFO d = p.desc();
    tagREMOVE_SHADOW_INFO r = shadowRecord(true, 30);
    EXPECT_EQ(RemoveShadow(nullptr, &r), Mrl::MRL_E_INVALIDARG);
    EXPECT_EQ(RemoveShadow(&d, nullptr), Mrl::MRL_E_INVALIDARG);
    r.dwSize = 7;
    EXPECT_EQ(RemoveShadow(&d, &r), Mrl::MRL_E_INVALIDARG);
    r.dwSize = 32;
    for (long spp : {2L, 4L}) {
        tagMRLIMAGEINFO other = d;
        other.lSpp = spp;
        other.lWidth = 64 / spp;
        EXPECT_EQ(RemoveShadow(&other, &r), Mrl::MRL_E_INVALIDARG) << spp;
    }
    tagMRLIMAGEINFO shortBuffer = d;
    shortBuffer.tImageSize = 100;
    EXPECT_EQ(RemoveShadow(&shortBuffer, &r), Mrl::MRL_E_INVALIDARG);
    EXPECT_EQ(p.px, before);
}

TEST(RemoveShadow, LineRoutines) {
    std::vector<int64_t> a = {10, 11, 20, 21, 22};
    Mrl::detail::shadowDecideLine(a.data(), 5, 0, 2);
    EXPECT_EQ(a, (std::vector<int64_t>{10, 11, -1, -1, -1}));
    std::vector<int64_t> b = {10, 11, 15, 16};
    Mrl::detail::shadowDecideLine(b.data(), 4, 0, 2);
    EXPECT_EQ(b, (std::vector<int64_t>{10, 11, 15, 16}));
    std::vector<int64_t> gap = {100, -3, -3, 106}, ref = {90, 90, 90, 90};
    Mrl::detail::shadowCorrectLine(gap.data(), ref.data(), 4, 0, 10, 50);
    EXPECT_EQ(gap, (std::vector<int64_t>{100, 102, 104, 106}));
    std::vector<int64_t> clamped = {100, -3, -3, 106};
    Mrl::detail::shadowCorrectLine(clamped.data(), ref.data(), 4, 0, 10, 11);
    EXPECT_EQ(clamped, (std::vector<int64_t>{100, 101, 101, 106}));
    std::vector<int64_t> kink = {50, 60, 50}, flat = {0, 0, 0};
    Mrl::detail::shadowCorrectLine(kink.data(), flat.data(), 3, 0, 1, 100);
    EXPECT_EQ(kink, (std::vector<int64_t>{50, 50, 50}));
}

TEST(RemoveShadow, RefusesResolutionsItsDistancesCannotBeMadeOf) {
    // A resolution below 0 turns the search's skip lengths negative (the walks read before the
    // column arrays); one past 32 bits overflows the distances.
    const long cases[][2] = {{300, -300}, {300, -100000}, {-300, 300}, {LONG_MIN, 300}, {300, LONG_MAX}, {LONG_MAX, 300}};
    for (const auto& c : cases) {
        Page p(rampedEdgePage(200, 120, 60, true));
        const auto before = p.px;
        tagMRLIMAGEINFO d = p.desc();
        d.lXResolution = c[0];
        d.lYResolution = c[1];
        tagREMOVE_SHADOW_INFO r = shadowRecord(true, 60);
        EXPECT_EQ(RemoveShadow(&d, &r), Mrl::MRL_E_INVALIDARG) << c[0] << " x " << c[1];
        EXPECT_EQ(p.px, before);
    }
    // 0 stands for 300 dpi.
    Page p(rampedEdgePage(200, 120, 60, true));
    tagMRLIMAGEINFO d = p.desc();
    d.lXResolution = d.lYResolution = 0;
    tagREMOVE_SHADOW_INFO r = shadowRecord(true, 60);
    EXPECT_EQ(RemoveShadow(&d, &r), 0);
}

TEST(RemoveShadow, FillsABandNearTheImageEdgeWithTheBackgroundColour) {
    // 300 dpi: the band starts at line 10 (no line 23 above it to measure: white) or at line 23
    // (the colour of line 0); either way it and the lines down to the document line, 3 below the
    // edge, are filled, not copied from the plate's alternating lines. The back is the mirror.
    struct Case {
        long edge, filledTo;
        int colour;
    } cases[] = {{20, 22, 255}, {33, 35, 200}};
    const long w = 96, h = 120;
    for (const Case& c : cases)
        for (bool front : {true, false}) {
            mrlsynth::GreyPage g = rampedEdgePage(w, h, c.edge, front);
            auto line = [&](long y) { return front ? y : h - 1 - y; }; // counted from the plate's side
            for (long y = 0; y < c.edge - 6; ++y)
                std::fill_n(g.pixels.begin() + line(y) * w, w, static_cast<unsigned char>(200 + 5 * (y % 2)));
            Page p(g);
            const Page before = p;
            tagMRLIMAGEINFO d = p.desc();
            tagREMOVE_SHADOW_INFO r = shadowRecord(front, line(c.edge));
            ASSERT_EQ(RemoveShadow(&d, &r), 0) << c.edge << " front " << front;
            for (long y = 0; y < h; ++y)
                ASSERT_EQ(p.rowMean(line(y)), y <= c.filledTo ? c.colour : before.rowMean(line(y)))
                    << "line " << y << " edge " << c.edge << " front " << front;
        }
}

TEST(RemoveShadow, ExtendsTheDocumentLineFiveMillimetresPastTheBand) {
    // The shadow only on columns 200 to 399 of a 600-column 300 dpi page, the plate meeting the
    // sheet without one elsewhere: the lines are carried 59 columns (5 mm) past each end of the
    // band, the band's own ends included, and no further.
    const long w = 600, h = 200, edge = 100;
    for (bool front : {true, false}) {
        mrlsynth::GreyPage g = rampedEdgePage(w, h, edge, front);
        for (long y = 0; y < h; ++y) {
            const long d = front ? edge - y : y - (h - 1 - edge);
            if (d > 0 && d <= 6)
                for (long x = 0; x < w; ++x)
                    if (x < 200 || x >= 400)
                        g.pixels[static_cast<size_t>(y * w + x)] = 200;
        }
        Page p(g);
        const Page before = p;
        tagMRLIMAGEINFO d = p.desc();
        tagREMOVE_SHADOW_INFO r = shadowRecord(front, front ? edge : h - 1 - edge);
        ASSERT_EQ(RemoveShadow(&d, &r), 0) << front;
        long first = -1, last = -1;
        for (long x = 0; x < w; ++x)
            for (long y = 0; y < h; ++y)
                if (p.px[static_cast<size_t>(y * w + x)] != before.px[static_cast<size_t>(y * w + x)]) {
                    first = first < 0 ? x : first;
                    last = x;
                    break;
                }
        EXPECT_EQ(first, 200 - 58) << front;
        EXPECT_EQ(last, 399 + 58) << front;
    }
}

TEST(RemoveShadow, ARecordEndingInsideAFieldLeavesThatFieldOut) {
    // 25 bytes hold one byte of the line: 316 (0x13C) must not be read as 60 (0x3C), where the
    // page's band lies; without its line the call paints nothing.
    for (uint32_t size : {25u, 26u, 27u, 28u}) {
        Page p(rampedEdgePage(200, 400, 60, true));
        const auto before = p.px;
        tagMRLIMAGEINFO d = p.desc();
        tagREMOVE_SHADOW_INFO r = shadowRecord(true, 0x13C);
        r.dwSize = size;
        RemoveShadow(&d, &r);
        EXPECT_EQ(p.px, before) << size;
    }
    Page p(rampedEdgePage(200, 400, 60, true));
    const auto before = p.px;
    tagMRLIMAGEINFO d = p.desc();
    tagREMOVE_SHADOW_INFO r = shadowRecord(true, 60);
    r.dwSize = 28; // the line whole
    EXPECT_EQ(RemoveShadow(&d, &r), 0);
    EXPECT_NE(p.px, before);
}
