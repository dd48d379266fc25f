// The first-generation size detector on generated sides: corners and slant against the truth,
// strips against the whole page, and the refusals of bad records and strips.
#include "DetectSize.h"
#include "Composed.h"
#include "FirstGeneration.h"
#include "MrlIp/MrlIp.h"
#include "Sides.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using Mrl::Ip::CDetectSize;
using Mrl::Ip::CImg;

namespace {

using firstgen::cornerError;
using firstgen::defaultOption;
using firstgen::detect;
using firstgen::expectedCorners;
using firstgen::Found;
using firstgen::truthSlant;

TEST(FirstGenerationSizeDetector, CornersAndSlantOnGeneratedSides) {
    struct Case {
        double skew;
        int dpi;
        int bits;
        bool plane;
        int ydpi = 0;
    };
    const Case cases[] = {{0, 300, 8, false},    {2, 300, 8, false},       {-3, 300, 8, false},
                          {6, 200, 8, false},    {-10, 300, 24, false},    {4.5, 150, 8, false},
                          {-1, 600, 24, true},   {9, 300, 24, true},       {3, 600, 8, false, 300},  {-2, 300, 8, false, 600}};
    for (const Case& c : cases) {
        mrlsynth::SideSpec spec;
        spec.skewDeg = c.skew;
        spec.xdpi = c.dpi;
        spec.ydpi = c.ydpi ? c.ydpi : c.dpi;
        spec.bits = c.bits;
        spec.planeOrder = c.plane;
        spec.leftMm = c.skew < 0 ? 25 : 25;
        spec.topMm = c.skew < 0 ? 45 : 15;
        spec.imageHeightMm = 140;
        mrlsynth::ScannedSide& s = sides::side(spec);
        const CDetectSize::tagOPTION opt = defaultOption();
        const Found r = detect(s, 0, opt);
        ASSERT_EQ(r.status, 0);
        double want[4][2];
        expectedCorners(s, c.dpi * 10 / 254, spec.ydpi * 10 / 254, r.info.slant, want);
        const double fx = std::min(1.0, double(spec.ydpi) / spec.xdpi), fy = std::min(1.0, double(spec.xdpi) / spec.ydpi);
        const double err = cornerError(r.info, want, fx, fy);
        const double slant = sides::slantDegrees(r.info.slant);
        const double truth = truthSlant(s, r.info.slant);
        printf("skew %.1f at %d x %d dpi, %d bits: corners within %.2f px, slant %.3f (truth %.3f)\n", c.skew, c.dpi,
               spec.ydpi, c.bits, err, slant, truth);
        if (getenv("SIDES_VERBOSE"))
            for (int k = 0; k < 4; ++k)
                printf("   C%d %+.1f %+.1f\n", k + 1, double(r.info.P[k].x) + 0.5 - want[k][0],
                       double(r.info.P[k].y) + 0.5 - want[k][1]);
        // Scanned at a y resolution above the x resolution the top side comes out two to three
        // working lines above the edge rule's prediction (open; reported with the figures).
        EXPECT_LE(err, spec.ydpi > spec.xdpi ? 3.5 : 2.5) << c.skew << " " << c.dpi;
        EXPECT_LE(std::fabs(slant - truth), 0.2) << c.skew << " " << c.dpi;
    }
}

// Sides composed with OpenCV, apart from the generator.
TEST(FirstGenerationSizeDetector, SidesComposedApart) {
    for (double skew : {0.0, 3.0, -6.0, 10.0}) {
        mrlsynth::ScannedSide s = composed::side(skew, 300, +1, 0.6);
        const Found r = detect(s, 64, defaultOption());
        ASSERT_EQ(r.status, 0);
        double want[4][2];
        expectedCorners(s, 11, 11, r.info.slant, want);
        const double err = cornerError(r.info, want);
        printf("composed, skew %.1f: corners within %.2f px, slant %.3f\n", skew, err, sides::slantDegrees(r.info.slant));
        EXPECT_LE(err, 2.5);
        EXPECT_NEAR(sides::slantDegrees(r.info.slant), s.truth.skewDeg, 0.2);
    }
}

TEST(FirstGenerationSizeDetector, StripsGiveTheWholePagesAnswer) {
    mrlsynth::SideSpec spec;
    spec.skewDeg = 3;
    spec.imageHeightMm = 110;
    for (int bits : {8, 24}) {
        spec.bits = bits;
        mrlsynth::ScannedSide& s = sides::side(spec);
        const CDetectSize::tagOPTION opt = defaultOption();
        const Found whole = detect(s, 0, opt);
        ASSERT_EQ(whole.status, 0);
        for (long strip : {1L, 7L, 64L, 10L /* the first n - 1 lines in one strip */}) {
            const Found part = detect(s, strip, opt);
            ASSERT_EQ(part.status, 0);
            EXPECT_EQ(std::memcmp(&part.info, &whole.info, sizeof whole.info), 0) << "strips of " << strip;
        }
        // The edges as collected: the first n - 1 lines in one strip and the rest in the next,
        // whose memory is written over once it is handed in.
        CDetectSize one, two;
        ASSERT_EQ(one.Initialize(sides::setOf(s), &opt), 0);
        ASSERT_EQ(one.first(sides::setOf(s)), 0);
        ASSERT_EQ(two.Initialize(sides::setOf(s), &opt), 0);
        const long n = s.ydpi * 10 / 254;
        for (const auto& [from, lines] : {std::pair{0L, n - 1}, std::pair{n - 1, s.height - (n - 1)}}) {
            std::vector<unsigned char> copy(s.pixels.begin() + from * s.sync,
                                            s.pixels.begin() + (from + lines) * s.sync);
            CImg::tagIMGSET strip = sides::setOf(s, from, lines);
            strip.image = copy.data();
            ASSERT_EQ(from == 0 ? two.first(strip) : two.last(strip), 0);
            std::fill(copy.begin(), copy.end(), 0);
        }
        EXPECT_EQ(two.linesCompared(), one.linesCompared());
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(two.edge(k), one.edge(k)) << "edge " << k;
    }
}

TEST(FirstGenerationSizeDetector, ASecondResultIsTheSame) {
    for (int xdpi : {300, 600}) {
        mrlsynth::SideSpec spec;
        spec.skewDeg = 3;
        spec.xdpi = xdpi;
        spec.imageHeightMm = 110;
        mrlsynth::ScannedSide& s = sides::side(spec);
        CDetectSize d;
        const CDetectSize::tagOPTION opt = defaultOption();
        ASSERT_EQ(d.Initialize(sides::setOf(s), &opt), 0);
        ASSERT_EQ(d.first(sides::setOf(s)), 0);
        CDetectSize::tagDETECTSIZEINFO a{}, b{};
        a.dwSize = b.dwSize = sizeof a;
        ASSERT_EQ(d.result(&a, &opt), 0);
        ASSERT_EQ(d.result(&b, &opt), 0);
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << xdpi;
    }
}

// The edges are revised for the result (at 600 x 300 dpi into fewer columns than the page has): a
// strip after it is refused and leaves them, and the answer, as they were.
TEST(FirstGenerationSizeDetector, AStripAfterTheResultIsRefused) {
    for (int xdpi : {300, 600}) {
        mrlsynth::SideSpec spec;
        spec.skewDeg = 3;
        spec.xdpi = xdpi;
        spec.imageHeightMm = 110;
        mrlsynth::ScannedSide& s = sides::side(spec);
        CDetectSize d;
        const CDetectSize::tagOPTION opt = defaultOption();
        ASSERT_EQ(d.Initialize(sides::setOf(s), &opt), 0);
        ASSERT_EQ(d.first(sides::setOf(s)), 0);
        CDetectSize::tagDETECTSIZEINFO a{}, b{};
        a.dwSize = b.dwSize = sizeof a;
        ASSERT_EQ(d.result(&a, &opt), 0);
        const long compared = d.linesCompared();
        EXPECT_EQ(d.mid(sides::setOf(s, 0, 64)), Mrl::MRL_E_INVALIDARG) << xdpi;
        EXPECT_EQ(d.last(sides::setOf(s, 64, 64)), Mrl::MRL_E_INVALIDARG) << xdpi;
        EXPECT_EQ(d.linesCompared(), compared) << xdpi;
        ASSERT_EQ(d.result(&b, &opt), 0);
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << xdpi;
        // A new page starts with Initialize.
        ASSERT_EQ(d.Initialize(sides::setOf(s), &opt), 0);
        EXPECT_EQ(d.first(sides::setOf(s)), 0) << xdpi;
    }
}

TEST(FirstGenerationSizeDetector, UprightSheetAndFallBack) {
    mrlsynth::SideSpec spec;
    mrlsynth::ScannedSide& s = sides::side(spec);
    CDetectSize::tagOPTION opt = defaultOption();
    Found r = detect(s, 64, opt);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.info.slant.x, 1);
    EXPECT_EQ(r.info.slant.y, 0);
    // A length limit the page cannot reach: the fall-back rectangle from the option.
    opt.paperSize[1] = 100000;
    opt.margin[1] = 7;
    opt.margin[2] = 9;
    opt.margin[3] = 11;
    r = detect(s, 64, opt);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.info.left, 9);
    EXPECT_EQ(r.info.top, 7);
    EXPECT_EQ(r.info.right, s.width - 11);
    EXPECT_EQ(r.info.P[2].x, s.width - 11);
    EXPECT_EQ(r.info.P[2].y, 7);
    // Reference points far from the top edge: fall back too.
    opt = defaultOption();
    opt.sensorPos[0] = 500, opt.sensorPos[1] = 900, opt.sensorPos[2] = 600, opt.sensorPos[3] = 950;
    r = detect(s, 0, opt);
    EXPECT_EQ(r.info.top, 0);
    // ...and on it the fit stands.
    opt.sensorPos[1] = long(s.truth.top) - 6, opt.sensorPos[3] = long(s.truth.top) - 6;
    r = detect(s, 0, opt);
    EXPECT_GT(r.info.top, 100);
}

TEST(FirstGenerationSizeDetector, RefusesBadRecordsAndMismatchedStrips) {
    mrlsynth::SideSpec spec;
    mrlsynth::ScannedSide& s = sides::side(spec);
    const CImg::tagIMGSET page = sides::setOf(s);
    for (uint32_t size : {119u, 121u, 0u}) {
        CDetectSize d;
        CDetectSize::tagOPTION opt = defaultOption();
        opt.dwSize = size;
        EXPECT_EQ(d.Initialize(page, &opt), Mrl::MRL_E_INVALIDARG) << size;
    }
    CDetectSize d;
    const CDetectSize::tagOPTION opt = defaultOption();
    CImg::tagIMGSET bad = page;
    bad.xdpi = 0;
    EXPECT_EQ(d.Initialize(bad, &opt), Mrl::MRL_E_INVALIDARG);
    bad = page;
    bad.width = 0;
    EXPECT_EQ(d.Initialize(bad, &opt), Mrl::MRL_E_NOMEMORY);
    ASSERT_EQ(d.Initialize(page, &opt), 0);
    // Strips of another width or depth, or shorter lines than the width needs.
    std::vector<unsigned char> small(size_t(s.width + 1) * 3 * 4, 200);
    CImg::tagIMGSET strip{small.data(), s.width + 1, 4, s.width + 1, s.xdpi, s.ydpi, 8, 0};
    EXPECT_EQ(d.first(strip), Mrl::MRL_E_INVALIDARG);
    strip = {small.data(), s.width, 4, s.width, s.xdpi, s.ydpi, 24, 0};
    EXPECT_EQ(d.first(strip), Mrl::MRL_E_INVALIDARG);
    strip = {small.data(), s.width, 4, s.width - 1, s.xdpi, s.ydpi, 8, 0};
    EXPECT_EQ(d.first(strip), Mrl::MRL_E_INVALIDARG);
    CDetectSize::tagDETECTSIZEINFO info{};
    for (uint32_t size : {119u, 121u}) {
        info.dwSize = size;
        EXPECT_EQ(d.result(&info, &opt), Mrl::MRL_E_INVALIDARG);
        EXPECT_EQ(d.result(page, &info, &opt), Mrl::MRL_E_INVALIDARG);
    }
    info.dwSize = sizeof info;
    EXPECT_EQ(d.result(page, &info, &opt), 0);
    EXPECT_EQ(d.last(CImg::tagIMGSET{nullptr, s.width, 0, 0, 300, 300, 8, 0}), 0);
}

// A constructed page of 600 columns by 200 lines at 300 dpi on a plate of 200: from line 50 on,
// columns 10 to 60 (under a centimetre) and 100 to 399 show a shadow band and then the bright
// sheet, columns 400 to 549 only darken. rx and ry repeat each column and line, for 600 x 300 and
// 300 x 600 dpi.
std::vector<unsigned char> columnKinds(int rx, int ry) {
    std::vector<unsigned char> p(size_t(600 * rx) * size_t(200 * ry), 200);
    for (long y = 0; y < 200 * ry; ++y)
        for (long x = 0; x < 600 * rx; ++x) {
            const long c = x / rx, l = y / ry;
            unsigned char& v = p[size_t(y * 600 * rx + x)];
            if ((c >= 10 && c <= 60) || (c >= 100 && c < 400))
                v = l < 50 ? 200 : l < 56 ? 60 : l < 150 ? 250 : 200;
            else if (c >= 400 && c < 550)
                v = l < 50 ? 200 : 60;
        }
    p[0] = 199; // a first line that is not uniform
    return p;
}

// The top edge needs a brightening and a darkening in its column, over a run longer than a
// centimetre; unequal resolutions are brought to square pixels (columns resampled, or lines scaled
// with the comparison distance of the page's y resolution added unscaled).
TEST(FirstGenerationSizeDetector, TheTopEdgeNeedsBothChangesOverMoreThanACentimetre) {
    struct Case {
        int rx, ry;
        long top;
    };
    std::vector<long> square[4];
    for (const Case& c : {Case{1, 1, 48}, Case{2, 1, 48}, Case{1, 2, 57}}) {
        SCOPED_TRACE(std::to_string(300 * c.rx) + " x " + std::to_string(300 * c.ry) + " dpi");
        std::vector<unsigned char> page = columnKinds(c.rx, c.ry);
        const CImg::tagIMGSET set{page.data(), 600L * c.rx, 200L * c.ry, 0, 300L * c.rx, 300L * c.ry, 8, 0};
        CDetectSize d;
        const CDetectSize::tagOPTION opt = defaultOption();
        ASSERT_EQ(d.Initialize(set, &opt), 0);
        ASSERT_EQ(d.first(set), 0);
        CDetectSize::tagDETECTSIZEINFO info{};
        info.dwSize = sizeof info;
        ASSERT_EQ(d.result(&info, &opt), 0);
        const std::vector<long>& top = d.edge(2);
        ASSERT_EQ(top.size(), 600u);
        for (long col = 0; col < 600; ++col) {
            const bool kept = col >= 100 && col < 400;
            EXPECT_EQ(top[size_t(col)], kept ? c.top : -1) << col;
        }
        for (long col = 400; col < 550; ++col)
            EXPECT_GE(d.edge(1)[size_t(col)], 0) << col;
        if (c.rx == 1 && c.ry == 1) {
            for (int k = 0; k < 4; ++k)
                square[k] = d.edge(k);
        } else if (c.rx == 2) {
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(d.edge(k), square[k]) << k;
        }
    }
}

// The top edge must follow the outline through the fitted corners: with half of its columns or
// more over a centimetre away, the answer is the option's rectangle.
TEST(FirstGenerationSizeDetector, ATopEdgeMostlyOffTheFittedOutlineFallsBack) {
    struct Case {
        long from, to;  // the columns whose top edge lies 150 lines above the rest
        bool fits;
    };
    for (const Case& c : {Case{220, 379, false}, Case{200, 399, true}}) {
        SCOPED_TRACE(c.from);
        std::vector<unsigned char> page(600 * 400, 200);
        for (long y = 0; y < 400; ++y)
            for (long col = 100; col < 500; ++col) {
                const long top = col >= c.from && col <= c.to ? 50 : 200;
                page[size_t(y * 600 + col)] = y < top ? 200 : y < top + 6 ? 60 : y < 300 ? 250 : 120;
            }
        page[0] = 199;
        const CImg::tagIMGSET set{page.data(), 600, 400, 0, 300, 300, 8, 0};
        CDetectSize::tagOPTION opt = defaultOption();
        opt.margin[1] = 7;
        opt.margin[2] = 9;
        opt.margin[3] = 11;
        CDetectSize d;
        CDetectSize::tagDETECTSIZEINFO info{};
        info.dwSize = sizeof info;
        ASSERT_EQ(d.result(set, &info, &opt), 0);
        EXPECT_EQ(info.slant.x, 1);
        EXPECT_EQ(info.slant.y, 0);
        if (c.fits) {
            // The flat top at line 48, J = 11 inside it and J / 2 inside the sides.
            EXPECT_EQ(info.top, 59);
            EXPECT_EQ(info.left, 105);
            EXPECT_EQ(info.right, 494);
        } else {
            EXPECT_EQ(info.top, 7);
            EXPECT_EQ(info.left, 9);
            EXPECT_EQ(info.right, 600 - 11);
            EXPECT_EQ(info.bottom, d.linesCompared());
        }
    }
}

// A length limit of 900 mm or more at the page's y resolution takes the slant away; the fit
// stands where the page is long enough for the limit.
TEST(FirstGenerationSizeDetector, ALengthLimitOf900MillimetresTakesNoSlant) {
    mrlsynth::SideSpec spec;
    spec.xdpi = spec.ydpi = 100;
    spec.skewDeg = 3;
    spec.widthMm = 150;
    spec.heightMm = 940;
    spec.imageWidthMm = 200;
    spec.imageHeightMm = 1000;
    spec.topMm = 20;
    mrlsynth::ScannedSide& s = sides::side(spec);
    const long limit900 = 100 * 9000 / 254;
    for (long limit : {limit900 - 1, limit900}) {
        CDetectSize::tagOPTION opt = defaultOption();
        opt.paperSize[1] = limit;
        CDetectSize d;
        CDetectSize::tagDETECTSIZEINFO info{};
        info.dwSize = sizeof info;
        ASSERT_EQ(d.result(sides::setOf(s), &info, &opt), 0);
        EXPECT_EQ(d.IsTooLongPaper(), limit == limit900);
        EXPECT_GT(info.top, long(s.truth.top) - 10) << limit;
        if (limit == limit900) {
            EXPECT_EQ(info.slant.x, 1);
            EXPECT_EQ(info.slant.y, 0);
        } else {
            EXPECT_NEAR(sides::slantDegrees(info.slant), 3, 0.2);
        }
    }
}

// A uniform strip (filler lines) is skipped whole unless the option asks for it.
TEST(FirstGenerationSizeDetector, UniformStripsAreSkipped) {
    std::vector<unsigned char> filler(size_t(500) * 40, 255);
    CImg::tagIMGSET strip{filler.data(), 500, 40, 500, 300, 300, 8, 0};
    CDetectSize d;
    CDetectSize::tagOPTION opt = defaultOption();
    ASSERT_EQ(d.Initialize(strip, &opt), 0);
    ASSERT_EQ(d.first(strip), 0);
    EXPECT_EQ(d.linesCompared(), 0);
    opt.dwMode = CDetectSize::kModeUniformStrips;
    ASSERT_EQ(d.Initialize(strip, &opt), 0);
    ASSERT_EQ(d.first(strip), 0);
    EXPECT_EQ(d.linesCompared(), 40 - 11 + 1);
}

// A sheet that runs off the image's left edge: a finite answer, in the image or the fall-back.
TEST(FirstGenerationSizeDetector, SheetAtColumnZero) {
    mrlsynth::SideSpec spec;
    spec.leftMm = -5;
    spec.skewDeg = 2;
    mrlsynth::ScannedSide& s = sides::side(spec);
    const Found r = detect(s, 64, defaultOption());
    ASSERT_EQ(r.status, 0);
    for (const Mrl::tagPOINT& p : r.info.P) {
        EXPECT_GT(p.x, -s.width);
        EXPECT_LT(p.x, 2 * s.width);
        EXPECT_GT(p.y, -s.height);
        EXPECT_LT(p.y, 2 * s.height);
    }
    EXPECT_GE(r.info.left, 0);
}

TEST(FirstGenerationSizeDetector, ExtremePointsVariant) {
    mrlsynth::SideSpec spec;
    spec.skewDeg = 4;
    mrlsynth::ScannedSide& s = sides::side(spec);
    Mrl::Ip::CDetectSize2 d;
    const CDetectSize::tagOPTION opt = defaultOption();
    ASSERT_EQ(d.Initialize(sides::setOf(s), &opt), 0);
    ASSERT_EQ(d.first(sides::setOf(s)), 0);
    CDetectSize::tagDETECTSIZEINFO info{};
    info.dwSize = sizeof info;
    ASSERT_EQ(d.result(&info, &opt), 0);
    EXPECT_EQ(info.slant.x, 1);
    EXPECT_EQ(info.slant.y, 0);
    // The leftmost darkening column is near the sheet's left corner, the lowest bottom edge near
    // its bottom-right corner.
    EXPECT_NEAR(double(info.P[0].x), s.truth.corners[3][0], 3);
    EXPECT_NEAR(double(info.P[1].x), s.truth.corners[2][0], 30);
    EXPECT_LE(info.top, long(s.truth.top));
}

} // namespace
