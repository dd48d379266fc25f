// The chain's document-finding steps across the generators' settings that no source gives: the
// outline corners on a dark backing over the dark side's settings, the edge radiation (one side and
// both) in front of a white roller over the scanner's; each setting at both ends of its range, the
// worst corner printed and bound.
#include "CornerPages.h"
#include "OutlineRun.h"
#include "RadiationRun.h"

#include "SweepPoints.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

using namespace Mrl::Pixvo;
using namespace Mrl::Pixvo::MRT4;

using sweeps::Worst;

// The merged outline lies up to 2 px beyond the exact one (the outermost light pixel of either
// side per line), and the frame detector truncates its crossings to whole pixels. Measured worst
// over the ranges: 2.96 px (a white reference of 0.98).
constexpr double kOutlineCornerBound = 3.5;

TEST(SettingsSweep, OutlineCornersAcrossTheDarkSidesSettings) {
    Worst w;
    for (const MrlSynth::DarkSideRange& r : MrlSynth::darkSideRanges())
        for (double v : {r.low, r.high}) {
            MrlSynth::DarkSideSpec f = corners::darkFront(1.5);
            f.*r.field = v;
            const corners::DarkPair p = corners::darkPairOf(f);
            CDetectOutlineDuplex step;
            outline::Results res;
            const std::string at = std::string(r.name) + " " + std::to_string(v);
            ASSERT_EQ(outline::whole(step, corners::image(p.front), corners::image(p.back), res), RTN_OK)
                << at;
            long c[8];
            corners::corners8(res.front, c);
            const double ef = corners::cornerError(p.front.truth, c);
            corners::corners8(res.back, c);
            const double eb = corners::cornerError(p.back.truth, c);
            std::printf("  outline, %s: front within %.2f px, back within %.2f px\n", at.c_str(), ef, eb);
            w.take(at, std::max(ef, eb));
            EXPECT_LE(ef, kOutlineCornerBound) << at;
            EXPECT_LE(eb, kOutlineCornerBound) << at;
        }
    w.print("outline corners");
}

// The radiation steps' corners are type 13's: the one-sided and duplex size detectors' truncating
// intercepts and crossings (each up to a pixel toward the origin). Measured worst: one side
// 3.21 px (a white reference of 0.98), both sides 2.45 px (an optics spread of 0.2 at Nyquist).
constexpr double kRadiationCornerBound = 3.5;

TEST(SettingsSweep, EdgeRadiationAcrossTheScannersSettings) {
    Worst one, both;
    for (const mrlsynth::OpticsRange& r : mrlsynth::scanOpticsRanges())
        for (double v : {r.low, r.high}) {
            mrlsynth::SideSpec spec;
            spec.skewDeg = 2;
            spec.leftMm = 25;
            spec.topMm = 20;
            spec.imageHeightMm = 120;
            spec.xdpi = spec.ydpi = 200;
            spec.optics.lampSide = -1;
            spec.optics.backingReflectance = 0.92;
            spec.optics.*r.field = v;
            // The one-sided detector needs the white roller brighter than the paper by its threshold.
            spec.optics.backingReflectance = std::max(spec.optics.backingReflectance, 0.90);
            std::string at = std::string(r.name) + " " + std::to_string(v);
            if (r.field == &mrlsynth::ScanOptics::backingReflectance && v < 0.90)
                at = "backing 0.90";
            const mrlsynth::DuplexPair p = mrlsynth::drawDuplexPair(spec, 0);

            tagDETECT4POINTSINFO side = radiation::points(p.front);
            tagDETECT4POINTSPARAM q = radiation::param(side, p.front);
            CDetect4Points step;
            ASSERT_EQ(radiation::runSide(step, corners::image(p.front), q, 0), RTN_OK) << at;
            long c[8];
            corners::corners8(side, c);
            const double e = corners::cornerError(p.front.truth, c);

            CDetect4PointsDuplex pairStep;
            radiation::Pair pr;
            ASSERT_EQ(radiation::runPair(pairStep, p, pr, 0), RTN_OK) << at;
            corners::corners8(pr.front, c);
            const double ef = corners::cornerError(p.front.truth, c);
            corners::corners8(pr.back, c);
            const double eb = corners::cornerError(p.back.truth, c);
            std::printf("  edge radiation, %s: one side within %.2f px; pair front %.2f px, back %.2f px\n",
                        at.c_str(), e, ef, eb);
            one.take(at, e);
            both.take(at, std::max(ef, eb));
            EXPECT_LE(e, kRadiationCornerBound) << at;
            EXPECT_LE(ef, kRadiationCornerBound) << at;
            EXPECT_LE(eb, kRadiationCornerBound) << at;
        }
    one.print("edge radiation, one side");
    both.print("edge radiation, both sides");
}

} // namespace
