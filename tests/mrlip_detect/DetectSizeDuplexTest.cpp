// The first-generation duplex size detector on generated front and back pairs: each side's corners
// and slant against the truth, the sensor offset, strips against the whole page, refusals.
#include "DetectSizeDuplex.h"
#include "Composed.h"
#include "DuplexGeneration.h"
#include "MrlIp/MrlIp.h"
#include "Sides.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using Mrl::Ip::CDetectSizeWithDuplex;
using Mrl::Ip::CImg;

namespace {

using duplexgen::cornerError;
using duplexgen::detect;
using duplexgen::duplexOption;
using duplexgen::Info;
using duplexgen::Sides;

// The pair's sides drawn once: the front lamp shadows the sheet's bottom edge, the back lamp its
// top edge.
mrlsynth::DuplexPair& pair(double skew, int dpi, int bits, long offset, int frontLamp = -1, double left = 20) {
    static std::map<std::string, mrlsynth::DuplexPair> cache;
    const std::string key = std::to_string(skew) + "/" + std::to_string(dpi) + "/" + std::to_string(bits) + "/" +
                            std::to_string(offset) + "/" + std::to_string(frontLamp) + "/" + std::to_string(left);
    auto it = cache.find(key);
    if (it == cache.end()) {
        mrlsynth::SideSpec spec;
        spec.skewDeg = skew;
        spec.xdpi = spec.ydpi = dpi;
        spec.bits = bits;
        spec.topMm = skew < 0 ? 30 : 15;
        spec.imageHeightMm = 120;
        spec.optics.lampSide = frontLamp;
        spec.leftMm = left;
        it = cache.emplace(key, mrlsynth::drawDuplexPair(spec, offset)).first;
    }
    return it->second;
}

TEST(DuplexSizeDetector, BothSidesOnGeneratedPairs) {
    struct Case {
        double skew;
        int dpi, bits;
        long offset;
    };
    for (const Case& c : {Case{0, 300, 8, 12}, Case{2.5, 300, 8, 12}, Case{-4, 300, 24, 0}, Case{7, 200, 8, -12},
                          Case{-10, 300, 8, 30}, Case{1.5, 150, 8, 6}, Case{5, 600, 8, 24}}) {
        mrlsynth::DuplexPair& p = pair(c.skew, c.dpi, c.bits, c.offset);
        const Sides r = detect(p, 0, c.offset);
        ASSERT_EQ(r.status, 0);
        const long M = c.dpi * 10 / 254;
        const double ef = cornerError(p.front.truth, r.front, M, c.offset < 0 ? -c.offset : 0);
        const double eb = cornerError(p.back.truth, r.back, M, c.offset > 0 ? c.offset : 0);
        const double sf = sides::slantDegrees(r.front.slant), sb = sides::slantDegrees(r.back.slant);
        printf("skew %.1f at %d dpi, offset %ld: front corners within %.2f px, slant %.3f; back %.2f px, %.3f\n",
               c.skew, c.dpi, c.offset, ef, sf, eb, sb);
        EXPECT_LE(ef, 2.5);
        EXPECT_LE(eb, 2.5);
        EXPECT_NEAR(sf, p.front.truth.skewDeg, 0.2);
        EXPECT_NEAR(sb, p.back.truth.skewDeg, 0.2);
    }
}

// Pairs composed with OpenCV, apart from the generator: the front's band below its bottom edge,
// the back mirrored with its band above the top edge, 12 lines lower.
TEST(DuplexSizeDetector, PairsComposedApart) {
    for (double skew : {0.0, 3.0, -6.0, 10.0}) {
        mrlsynth::DuplexPair p;
        p.front = composed::side(skew, 300, -1, 0.4);
        p.back = composed::side(skew, 300, +1, 0.4, true, 12);
        const Sides r = detect(p, 64, 12);
        ASSERT_EQ(r.status, 0);
        const double ef = cornerError(p.front.truth, r.front, 11, 0);
        const double eb = cornerError(p.back.truth, r.back, 11, 12);
        printf("composed, skew %.1f: front corners within %.2f px, slant %.3f; back %.2f px, %.3f\n", skew, ef,
               sides::slantDegrees(r.front.slant), eb, sides::slantDegrees(r.back.slant));
        EXPECT_LE(ef, 2.5);
        EXPECT_LE(eb, 2.5);
        EXPECT_NEAR(sides::slantDegrees(r.front.slant), p.front.truth.skewDeg, 0.2);
        EXPECT_NEAR(sides::slantDegrees(r.back.slant), p.back.truth.skewDeg, 0.2);
    }
}

TEST(DuplexSizeDetector, StripsGiveTheWholePagesAnswer) {
    mrlsynth::DuplexPair& p = pair(2.5, 300, 8, 12);
    const Sides whole = detect(p, 0, 12);
    ASSERT_EQ(whole.status, 0);
    for (long strip : {1L, 7L, 64L, 20L /* the window less one line */}) {
        const Sides part = detect(p, strip, 12);
        ASSERT_EQ(part.status, 0);
        EXPECT_EQ(std::memcmp(&part.front, &whole.front, sizeof(Info)), 0) << strip;
        EXPECT_EQ(std::memcmp(&part.back, &whole.back, sizeof(Info)), 0) << strip;
    }
}

// With the swap flag the roles exchange: the front is searched for the top shadow, the back for
// the bottom shadow; each side is still answered in its own image. The offset keeps its sense (the
// back's lines behind the front's): each image's mirrored edge takes it with the images' order, and
// the lagging side is the one moved up, as without the swap.
TEST(DuplexSizeDetector, SwappedRolesKeepTheOffsetsSense) {
    for (long offset : {0L, 10L, -10L}) {
        mrlsynth::DuplexPair& p = pair(3, 300, 8, offset, +1);
        const Sides r = detect(p, 64, offset, true);
        ASSERT_EQ(r.status, 0);
        const double ef = cornerError(p.front.truth, r.front, 11, offset < 0 ? -offset : 0);
        const double eb = cornerError(p.back.truth, r.back, 11, offset > 0 ? offset : 0);
        printf("swapped, offset %ld: front corners within %.2f px, back %.2f px\n", offset, ef, eb);
        EXPECT_LE(ef, 3.5) << offset;
        EXPECT_LE(eb, 3.5) << offset;
        EXPECT_NEAR(sides::slantDegrees(r.front.slant), 3, 0.2) << offset;
        EXPECT_NEAR(sides::slantDegrees(r.back.slant), -3, 0.2) << offset;
    }
}

// A sheet running off the images' sides: finite corners inside the bounds of the image's scale.
TEST(DuplexSizeDetector, SheetAtColumnZero) {
    mrlsynth::DuplexPair& p = pair(2, 300, 8, 12, -1, -4);
    const Sides r = detect(p, 64, 12);
    ASSERT_EQ(r.status, 0);
    for (const Info* info : {&r.front, &r.back}) {
        EXPECT_GE(info->left, 0);
        EXPECT_LE(info->right, p.front.width);
        for (const Mrl::tagPOINT& q : info->P) {
            EXPECT_GT(q.x, -p.front.width);
            EXPECT_LT(q.x, 2 * p.front.width);
        }
    }
}

TEST(DuplexSizeDetector, FallBackWithoutShadow) {
    // Both lamps on the same side: the back shows no top shadow at all.
    mrlsynth::SideSpec spec;
    spec.optics.lampSide = -1;
    mrlsynth::ScannedSide& f = sides::side(spec);
    CDetectSizeWithDuplex d;
    CDetectSizeWithDuplex::tagOPTION opt = duplexOption(0);
    opt.margin[1] = 5;
    ASSERT_EQ(d.Initialize(sides::setOf(f), sides::setOf(f), &opt, false), 0);
    ASSERT_EQ(d.first(sides::setOf(f), sides::setOf(f)), 0);
    Info info{};
    info.dwSize = sizeof info;
    opt.side = 1;
    ASSERT_EQ(d.result(&info, &opt), 0);
    EXPECT_EQ(info.top, 5);
    EXPECT_EQ(info.left, 0);
    EXPECT_EQ(info.right, f.width);
    EXPECT_EQ(info.slant.x, 1);
    EXPECT_EQ(info.slant.y, 0);
}

// The fall-back rectangle of a side: the option's margins, the side's lines, no slant.
void expectFallBack(const Info& info, long top, long width, long lines, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(info.slant.x, 1);
    EXPECT_EQ(info.slant.y, 0);
    EXPECT_EQ(info.left, 0);
    EXPECT_EQ(info.top, top);
    EXPECT_EQ(info.right, width);
    EXPECT_EQ(info.bottom, lines);
    const Mrl::tagPOINT want[4] = {{0, lines}, {width, lines}, {width, top}, {0, top}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(info.P[k].x, want[k].x) << k;
        EXPECT_EQ(info.P[k].y, want[k].y) << k;
    }
}

TEST(DuplexSizeDetector, EachSideFallsBackWithoutItsShadowOrBelowTheLengthLimit) {
    // A length limit above the side's lines less the option's top turns its fit into the fall-back
    // rectangle; at that difference the fit stays. The back, shifted by the offset, has 12 lines less.
    mrlsynth::DuplexPair& p = pair(2.5, 300, 8, 12);
    const long h = p.front.height, top = 5;
    for (int side : {1, 0}) {
        const long lines = side == 1 ? h : h - 12;
        for (const long limit : {lines - top + 1, lines - top, 0L}) {
            CDetectSizeWithDuplex d;
            CDetectSizeWithDuplex::tagOPTION opt = duplexOption(12);
            ASSERT_EQ(d.Initialize(sides::setOf(p.front), sides::setOf(p.back), &opt, false), 0);
            ASSERT_EQ(d.first(sides::setOf(p.front), sides::setOf(p.back)), 0);
            opt.margin[1] = top;
            opt.paperSize[1] = limit;
            opt.side = side;
            Info info{};
            info.dwSize = sizeof info;
            ASSERT_EQ(d.result(&info, &opt), 0);
            const std::string what = "side " + std::to_string(side) + ", limit " + std::to_string(limit);
            if (limit > lines - top) {
                expectFallBack(info, top, p.front.width, lines, what.c_str());
            } else {
                EXPECT_NE(info.slant.y, 0) << what;
                EXPECT_GT(info.top, top + 10) << what;
                EXPECT_LT(info.bottom, lines - 10) << what;
            }
        }
    }
    // Both lamps on one side: neither image shows the shadow its side's top edge is taken from.
    mrlsynth::SideSpec spec;
    spec.optics.lampSide = -1;
    mrlsynth::ScannedSide& f = sides::side(spec);
    for (int side : {1, 0}) {
        CDetectSizeWithDuplex d;
        CDetectSizeWithDuplex::tagOPTION opt = duplexOption(0);
        opt.margin[1] = top;
        ASSERT_EQ(d.Initialize(sides::setOf(f), sides::setOf(f), &opt, false), 0);
        ASSERT_EQ(d.first(sides::setOf(f), sides::setOf(f)), 0);
        opt.side = side;
        Info info{};
        info.dwSize = sizeof info;
        ASSERT_EQ(d.result(&info, &opt), 0);
        expectFallBack(info, top, f.width, f.height, side ? "front without shadow" : "back without shadow");
    }
}

// Constructed pairs at 300 dpi, 600 columns by 250 lines, white but for dark bands (first line,
// last line, first column, last column): the front shows the sheet's bottom shadow, the back its
// top shadow. The filters look 2 x 5 lines above or below and start with the 21st line; each band
// is mirrored into the other image's columns with the offset, runs of 5 mm or less are dropped,
// and an upright sheet's corners lie M = 11 inside (M / 2 at the sides).
TEST(DuplexSizeDetector, ShadowBandsOfConstructedPairsGiveEachSideItsEdges) {
    struct Band {
        long first, last, from, to;
    };
    auto page = [](const std::vector<Band>& bands) {
        std::vector<unsigned char> p(600 * 250, 250);
        for (const Band& b : bands)
            for (long y = b.first; y <= b.last; ++y)
                std::fill(p.begin() + y * 600 + b.from, p.begin() + y * 600 + b.to + 1, 60);
        return p;
    };
    struct Rect {
        long left, top, right, bottom;
    };
    struct Case {
        const char* what;
        std::vector<Band> back;
        long offset;
        Rect front, rear;  // rear: the back side's answer
    };
    // The front's bottom band ends its edge at line 149, over columns 100 to 499. The back's top
    // band over columns 20 to 219 ends its edge at line 44 there and at columns 380 to 579 of the
    // front; a speck of 40 columns higher up goes.
    const Rect fallBack{0, 0, 600, 250}, fallBackShifted{0, 0, 600, 238};
    const Case cases[] = {
        {"back lags", {{40, 43, 20, 219}, {20, 23, 400, 439}}, 12, {105, 43, 574, 138}, {25, 43, 494, 138}},
        {"front lags", {{40, 43, 20, 219}, {20, 23, 400, 439}}, -12, {105, 55, 574, 126}, {25, 55, 494, 126}},
        {"band ending on the first line filtered", {{12, 20, 20, 219}}, 12, {105, 20, 574, 138}, {25, 20, 494, 138}},
        {"band ending before it", {{11, 19, 20, 219}}, 12, fallBack, fallBackShifted},
    };
    std::vector<unsigned char> front = page({{150, 153, 100, 499}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> back = page(c.back);
        const CImg::tagIMGSET f{front.data(), 600, 250, 600, 300, 300, 8, 0};
        const CImg::tagIMGSET b{back.data(), 600, 250, 600, 300, 300, 8, 0};
        CDetectSizeWithDuplex d;
        CDetectSizeWithDuplex::tagOPTION opt = duplexOption(c.offset);
        ASSERT_EQ(d.Initialize(f, b, &opt, false), 0);
        ASSERT_EQ(d.first(f, b), 0);
        for (int side : {1, 0}) {
            opt.side = side;
            Info info{};
            info.dwSize = sizeof info;
            ASSERT_EQ(d.result(&info, &opt), 0);
            const Rect& want = side == 1 ? c.front : c.rear;
            EXPECT_EQ(info.slant.x, 1) << side;
            EXPECT_EQ(info.slant.y, 0) << side;
            EXPECT_EQ(info.left, want.left) << side;
            EXPECT_EQ(info.top, want.top) << side;
            EXPECT_EQ(info.right, want.right) << side;
            EXPECT_EQ(info.bottom, want.bottom) << side;
            EXPECT_EQ(info.P[0].y, want.bottom) << side;
            EXPECT_EQ(info.P[2].y, want.top) << side;
        }
        // The side wanted is the option's whole 8-byte field: a value other than 0 is the front.
        opt.side = 0x100;
        Info wide{};
        wide.dwSize = sizeof wide;
        ASSERT_EQ(d.result(&wide, &opt), 0);
        EXPECT_EQ(wide.top, c.front.top);
        EXPECT_EQ(wide.right, c.front.right);
    }
}

// The end-trim length (millimetres at the y resolution, in lines) holds its value for any option
// and resolution the detector takes: both are 32-bit, the product is not.
TEST(DuplexSizeDetector, EndTrimLengthIsExactForAnyLengthAndResolution) {
    struct Case {
        long millimetres, ydpi, lines;
    };
    const Case cases[] = {{5, 300, 59},
                          {0, 600, 0},
                          {2147483647, 600, 50727960165},
                          {2147483647, 2147483647, 181562441501276401}};
    for (const Case& c : cases) {
        Mrl::Ip::duplex1::CEdgeFlt_TopShadowEdge filter;
        filter.init(CImg::tagIMGSET{nullptr, 8, 1, 8, 300, c.ydpi, 8, 0}, c.millimetres);
        EXPECT_EQ(filter.m_trim, c.lines) << c.millimetres << " mm at " << c.ydpi;
    }
}

TEST(DuplexSizeDetector, RefusesBadRecordsAndPairs) {
    mrlsynth::DuplexPair& p = pair(2.5, 300, 8, 12);
    const CImg::tagIMGSET f = sides::setOf(p.front), b = sides::setOf(p.back);
    CDetectSizeWithDuplex d;
    for (uint32_t size : {159u, 161u}) {
        CDetectSizeWithDuplex::tagOPTION opt = duplexOption(0);
        opt.dwSize = size;
        EXPECT_EQ(d.Initialize(f, b, &opt, false), Mrl::MRL_E_INVALIDARG);
    }
    CDetectSizeWithDuplex::tagOPTION opt = duplexOption(0);
    CImg::tagIMGSET bad = b;
    bad.ydpi = 0;
    EXPECT_EQ(d.Initialize(f, bad, &opt, false), Mrl::MRL_E_INVALIDARG);
    ASSERT_EQ(d.Initialize(f, b, &opt, false), 0);
    // Pairs that disagree in width, height or depth.
    CImg::tagIMGSET other = sides::setOf(p.back, 0, 10);
    other.width -= 1;
    EXPECT_EQ(d.first(sides::setOf(p.front, 0, 10), other), Mrl::MRL_E_INVALIDARG);
    EXPECT_EQ(d.first(sides::setOf(p.front, 0, 10), sides::setOf(p.back, 0, 9)), Mrl::MRL_E_INVALIDARG);
    other = sides::setOf(p.back, 0, 10);
    other.bpp = 24;
    EXPECT_EQ(d.first(sides::setOf(p.front, 0, 10), other), Mrl::MRL_E_INVALIDARG);
    // A one-sided last pair.
    EXPECT_EQ(d.last(sides::setOf(p.front, 10, 5), CImg::tagIMGSET{nullptr, f.width, 0, f.sync, 300, 300, 8, 0}),
              Mrl::MRL_INVALID_DATA);
    EXPECT_EQ(d.last(CImg::tagIMGSET{nullptr, f.width, 0, f.sync, 300, 300, 8, 0},
                     CImg::tagIMGSET{nullptr, f.width, 0, f.sync, 300, 300, 8, 0}),
              0);
    Info info{};
    for (uint32_t size : {119u, 121u}) {
        info.dwSize = size;
        EXPECT_EQ(d.result(&info, &opt), Mrl::MRL_E_INVALIDARG);
    }
}

} // namespace
