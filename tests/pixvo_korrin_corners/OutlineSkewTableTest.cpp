// The outline corner step and the skew correction after it over a table of skews, level to
// 5 degrees, at 200 and 300 dpi: both sides' corners and slant against the generated pair's truth,
// and how upright the turned page comes out.
#include "CornerPages.h"
#include "MrlIp/DetectSlantAndSizeEx.h"
#include "PixvoKorrin/DetectOutlineDuplex.h"
#include "PixvoKorrin/SkewCorrection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

using namespace Mrl::Pixvo;
using namespace Mrl::Pixvo::MRT4;

namespace {

struct Sides {
    tagDETECT4POINTSINFO front{}, back{};
    Sides() { front.ulSize = back.ulSize = sizeof front; }
};

long detect(const corners::DarkPair& p, Sides& out) {
    CImg front = corners::image(p.front), back = corners::image(p.back);
    tagDETECT4POINTSDUPLEXINFO r{};
    r.ulSize = sizeof r;
    r.pFront = &out.front;
    r.pBack = &out.back;
    for (long& v : r.lSensorPosition)
        v = -1;
    r.pBackImage = &back;
    r.nShadowId = 1;
    CDetectOutlineDuplex step;
    const long result = step.setInfo(front, &r);
    return result != RTN_OK ? result : step.IP(front);
}

// Signed degrees of a slant vector as the step reports it (+ when the top edge falls to the right).
double degrees(const tagDETECT4POINTSINFO& p) {
    const double a = std::atan2(double(p.vectorSlant.y), double(p.vectorSlant.x)) * 180 / M_PI;
    return p.vectorSlant.x >= p.vectorSlant.y ? a : a - 90;
}

// The side turned upright into an output larger than the paper; how far its edges are from
// straight, level and plumb.
double upright(const MrlSynth::ScannedSide& s, const tagDETECT4POINTSINFO& p, const corners::DarkPair& pair) {
    tagSKEWCORRECTPARAM r{};
    const long c[8] = {p.LeftTop.x,    p.LeftTop.y,    p.RightTop.x,    p.RightTop.y,
                       p.LeftBottom.x, p.LeftBottom.y, p.RightBottom.x, p.RightBottom.y};
    std::memcpy(r.lCorner, c, sizeof c);
    r.lSlant[0] = p.vectorSlant.x;
    r.lSlant[1] = p.vectorSlant.y;
    r.lOutWidth = long(pair.paperWidthPx) + 40;
    r.lOutHeight = long(pair.paperHeightPx) + 30;
    CImg page = corners::image(s);
    CSkewCorrection step;
    EXPECT_EQ(step.setInfo(page, &r), RTN_OK);
    EXPECT_EQ(step.IP(page), RTN_OK);
    return corners::uprightError(page);
}

// The frame detector on the page's exact outline (for every column the first and the last line
// whose pixel centre lies on the paper), the outline step's record and phases: its corners'
// largest distance from the truth.
double exactOutlineError(const MrlSynth::ScannedSide& s) {
    const auto& q = s.truth.corners;
    std::vector<int64_t> top(size_t(s.width), -1), bottom(size_t(s.width), -1);
    for (long x = 0; x < s.width; ++x) {
        double lo = 1e300, hi = -1e300;
        const double c = x + 0.5;
        for (int i = 0; i < 4; ++i) {
            const double* a = q[i];
            const double* b = q[(i + 1) % 4];
            if ((a[0] - c) * (b[0] - c) > 0 || a[0] == b[0])
                continue;
            const double y = a[1] + (c - a[0]) / (b[0] - a[0]) * (b[1] - a[1]);
            lo = std::min(lo, y);
            hi = std::max(hi, y);
        }
        if (lo > hi)
            continue;
        const long first = long(std::ceil(lo - 0.5)), last = long(std::floor(hi - 0.5));
        if (first > last)
            continue;
        top[size_t(x)] = first;
        bottom[size_t(x)] = last;
    }
    tagDETECTSLANTSIZEEX_FRAME r{};
    r.basic.dwSize = sizeof r;
    r.basic.dwType = 10;
    r.basic.dwResultFlags = 7;
    r.dwMode = 33;
    r.dwCount = uint32_t(s.width);
    r.pTop = top.data();
    r.pBottom = bottom.data();
    tagMRLIMAGEINFO image{};
    image.dwSize = 104;
    image.lWidth = s.width;
    image.lHeight = s.height;
    image.lXResolution = s.xdpi;
    image.lYResolution = s.ydpi;
    for (uint32_t phase : {0u, 6u, 4u}) {
        r.basic.dwPhase = phase;
        EXPECT_EQ(DetectSlantAndSizeEx(&image, &r.basic), 0);
    }
    const long c[8] = {r.basic.leftTop.x,    r.basic.leftTop.y,    r.basic.rightTop.x,    r.basic.rightTop.y,
                       r.basic.leftBottom.x, r.basic.leftBottom.y, r.basic.rightBottom.x, r.basic.rightBottom.y};
    return corners::cornerError(s.truth, c);
}

// Largest error of the corners along and across the truth's top and bottom edges.
void alongAcross(const MrlSynth::SideTruth& t, const long c[8], double& along, double& across) {
    const int order[4] = {0, 1, 3, 2};
    const double a = t.skewDeg * M_PI / 180;
    along = across = 0;
    for (int k = 0; k < 4; ++k) {
        const double ex = c[2 * k] + 0.5 - t.corners[order[k]][0], ey = c[2 * k + 1] + 0.5 - t.corners[order[k]][1];
        along = std::max(along, std::fabs(ex * std::cos(a) + ey * std::sin(a)));
        across = std::max(across, std::fabs(-ex * std::sin(a) + ey * std::cos(a)));
    }
}

} // namespace

TEST(OutlineSkewTable, CornersSlantAndUprightPagesFromLevelToFiveDegrees) {
    for (int dpi : {200, 300})
        for (double skew : {0.0, 0.2, -0.2, 0.5, -0.5, 0.8, 1.0, -1.0, 1.5, 3.0, -3.0, 5.0}) {
            const corners::DarkPair p = corners::darkPair(skew, 1, dpi, 60);
            Sides s;
            ASSERT_EQ(detect(p, s), RTN_OK) << dpi << " " << skew;
            long c[8];
            corners::corners8(s.front, c);
            const double ef = corners::cornerError(p.front.truth, c);
            double along, across;
            alongAcross(p.front.truth, c, along, across);
            corners::corners8(s.back, c);
            const double eb = corners::cornerError(p.back.truth, c);
            const double es = std::fabs(degrees(s.front) - skew);
            const double uf = upright(p.front, s.front, p), ub = upright(p.back, s.back, p);
            const double exact = exactOutlineError(p.front);
            std::printf("%d dpi, skew %+.1f: slant (%ld, %ld) off by %.3f deg; corners within %.2f px (front), "
                        "%.2f px (back), front %.2f along and %.2f across the top and bottom edges; %.2f px from the exact outline; turned upright within +-%.1f px (front), "
                        "+-%.1f px (back)\n",
                        dpi, skew, s.front.vectorSlant.x, s.front.vectorSlant.y, es, ef, eb, along, across, exact, uf, ub);
            EXPECT_LE(es, 0.2) << dpi << " " << skew;
            if (skew != 0) {
                EXPECT_TRUE(s.front.vectorSlant.x != 0 && s.front.vectorSlant.y != 0) << dpi << " " << skew;
            }
            // On the exact outline the frame detector's corners are within 2 px but for its
            // truncation to whole pixels; the merged outline of the scanned sides adds up to 2 px
            // across the top and bottom edges.
            EXPECT_LE(exact, 2.5) << dpi << " " << skew;
            EXPECT_LE(ef, 4.0) << dpi << " " << skew;
            EXPECT_LE(eb, 4.0) << dpi << " " << skew;
            EXPECT_LE(along, 2.0) << dpi << " " << skew;
            EXPECT_LE(uf, 2.0) << dpi << " " << skew;
            EXPECT_LE(ub, 2.0) << dpi << " " << skew;
        }
}
