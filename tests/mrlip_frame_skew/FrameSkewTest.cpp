// The from-frame detector as the duplex chain drives it (mode 33, result flags 7, phases 0, 6, 4)
// over a table of skews, level to 5 degrees, at 200 and 300 dpi: corners and slant against the
// generated pair's truth.
#include "DetectSlantAndSizeEx_FromFrame.h"
#include "MrlIp/DetectSlantAndSizeEx.h"
#include "Outlines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

using FrameRecord = tagDETECTSLANTSIZEEX_FROMFRAME;

struct Found {
    Mrl::tagPOINT slant{};
    double corners = 0, along = 0, across = 0, slantError = 0;
};

// Corners left-top, right-top, left-bottom, right-bottom against the truth's top-left, top-right,
// bottom-left, bottom-right, dy lines lower; "along" and "across" the truth's top and bottom edges.
Found detect(const outlines::Profiles& prof, const mrlsynth::SideTruth& t, long width, long height, int dpi,
             double dy) {
    FrameRecord r;
    std::memset(&r, 0, sizeof r);
    r.basic.dwSize = sizeof r;
    r.basic.dwType = 10;
    r.basic.dwResultFlags = 7;
    r.dwMode = 33;
    r.dwCount = uint32_t(prof.nearEdge.size());
    r.pNear = prof.nearEdge.data();
    r.pFar = prof.farEdge.data();
    tagMRLIMAGEINFO image{};
    image.dwSize = 104;
    image.lWidth = width;
    image.lHeight = height;
    image.lBps = 8;
    image.lSpp = 1;
    image.lSync = width;
    image.lXResolution = image.lYResolution = dpi;
    for (uint32_t phase : {0u, 6u, 4u}) {
        r.basic.dwPhase = phase;
        EXPECT_EQ(DetectSlantAndSizeEx(&image, &r.basic), 0) << phase;
    }
    Found f;
    f.slant = r.basic.slantVector;
    const Mrl::tagPOINT* found[4] = {&r.basic.leftTop, &r.basic.rightTop, &r.basic.leftBottom, &r.basic.rightBottom};
    const int truth[4] = {0, 1, 3, 2};
    const double a = t.skewDeg * 3.141592653589793 / 180.0;
    for (int k = 0; k < 4; ++k) {
        const double* c = t.corners[truth[k]];
        const double ex = double(found[k]->x) + 0.5 - c[0], ey = double(found[k]->y) + 0.5 - (c[1] + dy);
        f.corners = std::max(f.corners, std::hypot(ex, ey));
        f.along = std::max(f.along, std::fabs(ex * std::cos(a) + ey * std::sin(a)));
        f.across = std::max(f.across, std::fabs(-ex * std::sin(a) + ey * std::cos(a)));
    }
    f.slantError = std::fabs(outlines::degrees(r.basic.slantVector) - t.skewDeg);
    return f;
}

} // namespace

TEST(FrameSkew, CornersAndSlantOfDuplexOutlinesFromLevelToFiveDegrees) {
    for (int dpi : {200, 300})
        for (double skew : {0.0, 0.2, -0.2, 0.5, -0.5, 0.8, 1.0, -1.0, 1.5, 3.0, -3.0, 5.0})
        {
            const mrlsynth::DuplexPair& p = outlines::pair(skew, dpi, 0);
            const outlines::Profiles prof = outlines::combined(p);
            const Found f = detect(prof, p.front.truth, p.front.width, p.front.height, dpi, 0);
            std::printf("%d dpi, skew %+.1f: slant (%ld, %ld) off by %.3f deg; corners within %.2f px (%.2f along "
                        "the top and bottom edges, %.2f across)\n",
                        dpi, skew, f.slant.x, f.slant.y, f.slantError, f.corners, f.along, f.across);
            EXPECT_LE(f.slantError, 0.2) << dpi << " " << skew;
            // Every skewed page keeps its slant.
            if (skew != 0) {
                EXPECT_TRUE(f.slant.x != 0 && f.slant.y != 0) << dpi << " " << skew;
            }
            // The outline's ends keep their corners: within 1.5 px along the top and bottom edges.
            EXPECT_LE(f.along, 1.5) << dpi << " " << skew;
            // The crossing of the corner lines is truncated to whole pixels: up to a pixel toward 0
            // in each coordinate, which takes a few corners a little beyond 2 px.
            EXPECT_LE(f.corners, 2.5) << dpi << " " << skew;
        }
}

