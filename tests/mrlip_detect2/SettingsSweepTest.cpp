// The one-sided, duplex and dark-background size detectors across the generators' settings that no
// source gives: each setting at both ends of its range (the defaults are the other tests'), one
// side or pair per point, the worst corner and slant printed and bound.
#include "DetectFixtures.h"
#include "DetectSize3.h"
#include "DetectSizeWithDuplex2.h"
#include "SideEdge.h"

#include "SweepPoints.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Mrl::Ip::CDetectSize3;
using Mrl::Ip::CDetectSizeWithDuplex2;
using Mrl::Ip::CDetectSlantAndSize_SideEdge;

using sweeps::Point;
using sweeps::sweep;
using sweeps::Worst;

CDetectSize3::tagDETECTSIZEINFO oneSided(const mrlsynth::ScannedSide& side, bool shadowTop) {
    const CDetectSize3::tagOPTION o = detect2::oneSidedOption(side, shadowTop);
    CDetectSize3 d;
    EXPECT_EQ(d.Initialize(detect2::setOf(side), o), 0);
    for (long y = 0; y < side.height; y += 64) {
        const auto part = detect2::setOf(side, y, std::min(64L, side.height - y));
        EXPECT_EQ(y == 0 ? d.first(part) : (y + 64 >= side.height ? d.last(part) : d.mid(part)), 0);
    }
    CDetectSize3::tagDETECTSIZEINFO info{};
    info.dwSize = sizeof info;
    EXPECT_EQ(d.result(info, o), 0);
    return info;
}

// The one-sided detector's corners are crossings of lines through the outermost edge entries, whose
// intercepts ((a y - c x) / a and (a x + c y) / c) and crossing truncate toward zero, each losing up
// to a pixel, always toward the origin; the edge rules themselves step by whole lines. Measured
// worst over the ranges: 4.71 px (lift 1 mm, shadow below the bottom edge).
constexpr double kOneSidedCornerBound = 5.0;

// Its edge rule looks for the paper darker than a white roller by its threshold (10 levels): on a
// backing no brighter than the paper (0.85) there is no such edge, so its backing runs over the
// white rollers' end of the range, 0.90 to 0.95 (0.80 measured 28 px off, 0.62 17 px).
constexpr double kWhiteRollerLow = 0.90;

TEST(SettingsSweep, OneSidedDetectorAcrossTheScannersSettings) {
    for (int lamp : {-1, +1}) {
        Worst w;
        for (const Point& p : sweep(detect2::lightSpec(3, lamp).optics)) {
            mrlsynth::SideSpec spec = detect2::lightSpec(3, lamp);
            spec.optics = p.optics;
            spec.optics.backingReflectance = std::max(spec.optics.backingReflectance, kWhiteRollerLow);
            const std::string at = p.optics.backingReflectance < kWhiteRollerLow ? "backing 0.90" : p.name;
            spec.optics.lampSide = lamp;
            const mrlsynth::ScannedSide side = mrlsynth::drawScannedSide(spec);
            const auto info = oneSided(side, lamp > 0);
            const double c = detect2::cornerError(side.truth, info.P),
                         s = detect2::slantError(side.truth, info.slant);
            std::printf("  one-sided, lamp %+d, %s: corners within %.2f px, slant off %.3f deg\n", lamp,
                        at.c_str(), c, s);
            w.take(at, c, s);
            EXPECT_LE(c, kOneSidedCornerBound) << at << " lamp " << lamp;
            EXPECT_LE(s, 0.2) << at << " lamp " << lamp;
        }
        w.print(lamp > 0 ? "one-sided, shadow above the top edge"
                         : "one-sided, shadow below the bottom edge");
    }
}

// The duplex detector: the same truncating intercepts and crossing as the one-sided one, on both
// sides' edges (its own and the other side's mirrored one). Measured worst: 2.59 px (lamp at 40°).
constexpr double kDuplexCornerBound = 3.0;

// The images in their own order here, swapped in the first generation's sweep.
TEST(SettingsSweep, DuplexDetectorAcrossTheScannersSettings) {
    {
        const bool swap = false;
        Worst w;
        const int lamp = swap ? +1 : -1;
        for (const Point& p : sweep(detect2::lightSpec(2, lamp).optics)) {
            mrlsynth::SideSpec spec = detect2::lightSpec(2, lamp);
            spec.imageHeightMm = 130;
            spec.optics = p.optics;
            spec.optics.lampSide = lamp;
            const long offset = 10;
            const mrlsynth::DuplexPair pair = mrlsynth::drawDuplexPair(spec, offset);
            CDetectSizeWithDuplex2::tagOPTION o{};
            o.dwSize = sizeof o;
            o.lTrimLength = -1;
            o.lShift = offset;
            o.lContrastFront = o.lContrastBack = o.lDarknessFront = o.lDarknessBack = -1;
            o.dwFilterFlags = 2;
            CDetectSizeWithDuplex2 d;
            ASSERT_EQ(d.Initialize(detect2::setOf(pair.front), detect2::setOf(pair.back), o, swap), 0);
            ASSERT_EQ(d.last(detect2::setOf(pair.front), detect2::setOf(pair.back)), 0);
            CDetectSizeWithDuplex2::tagDETECTSIZEINFO front{}, back{};
            front.dwSize = back.dwSize = sizeof front;
            o.bSide = 1;
            ASSERT_EQ(d.result(front, o), 0);
            o.bSide = 0;
            ASSERT_EQ(d.result(back, o), 0);
            // The lagging back is reported moved up by the offset.
            mrlsynth::SideTruth backTruth = pair.back.truth;
            for (auto& c : backTruth.corners)
                c[1] -= double(offset);
            const double c = std::max(detect2::cornerError(pair.front.truth, front.P),
                                      detect2::cornerError(backTruth, back.P));
            const double s = std::max(detect2::slantError(pair.front.truth, front.slant),
                                      detect2::slantError(pair.back.truth, back.slant));
            std::printf("  duplex, swap %d, %s: corners within %.2f px, slant off %.3f deg\n", swap,
                        p.name.c_str(), c, s);
            w.take(p.name, c, s);
            EXPECT_LE(c, kDuplexCornerBound) << p.name << " swap " << swap;
            EXPECT_LE(s, 0.2) << p.name << " swap " << swap;
        }
        w.print(swap ? "duplex, images swapped" : "duplex");
    }
}

// The dark-background detector's corners cross lines through the outermost paper points of each
// side (whole pixels, so up to a pixel outside the edge each) and its integer line fits. Measured
// worst: 3.07 px (a worn backing of 0.15).
constexpr double kDarkCornerBound = 3.5;

TEST(SettingsSweep, DarkBackgroundDetectorAcrossTheScannersSettings) {
    Worst w;
    for (const MrlSynth::DarkSideRange& r : MrlSynth::darkSideRanges())
        for (double v : {r.low, r.high}) {
            MrlSynth::DarkSideSpec spec = detect2::darkSpec("grey300-3");
            spec.*r.field = v;
            const MrlSynth::ScannedSide side = MrlSynth::drawDarkSide(spec);
            CDetectSlantAndSize_SideEdge d;
            const auto whole = detect2::describe(side);
            CDetectSlantAndSize_SideEdge::tagOPTION o = detect2::sideEdgeOption();
            ASSERT_EQ(d.Initialize(&whole, &o), 0);
            ASSERT_EQ(d.Image(&whole), 0);
            ASSERT_EQ(d.Calc(&o), 0);
            int64_t rect[4];
            Mrl::tagPOINT slant, corners[4];
            ASSERT_EQ(d.GetResult(rect, &slant, corners), 0);
            const std::string at = std::string(r.name) + " " + std::to_string(v);
            const double c = detect2::cornerError(side.truth, corners),
                         s = detect2::slantError(side.truth, slant);
            std::printf("  dark background, %s: corners within %.2f px, slant off %.3f deg\n", at.c_str(), c,
                        s);
            w.take(at, c, s);
            EXPECT_LE(c, kDarkCornerBound) << at;
            EXPECT_LE(s, 0.2) << at;
        }
    w.print("dark background");
}

} // namespace
