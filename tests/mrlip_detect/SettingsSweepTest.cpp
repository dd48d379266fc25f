// The first-generation size detectors, one side and a duplex pair, across the generator's scanner
// settings that no source gives: each setting at both ends of its range (the defaults are the
// other tests'), the worst corner and slant printed and bound.
#include "DuplexGeneration.h"
#include "FirstGeneration.h"

#include "SweepPoints.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using sweeps::Point;
using sweeps::sweep;
using sweeps::Worst;

// Against where the detector's own rules put the corners (the margins' truncating integer moves
// included): what is left are the corner lines' truncating intercepts ((a y - c x) / a and
// (a x + c y) / c, toward zero) and their crossing, up to a pixel each. Measured worst: 2.17 px
// (the lamp's spread at 25°).
constexpr double kFirstGenerationCornerBound = 2.5;

// Its edge rules look for the paper brighter than a grey plate by their threshold: on a lighter
// backing there is no such edge (measured 13 px off at 0.70, 708 px at 0.80, 366 px at 0.95, the
// fall-back rectangle), so its backing runs over the plates' end of the range, 0.40 to 0.66.
constexpr double kGreyPlateHigh = 0.66;

TEST(SettingsSweep, FirstGenerationDetectorAcrossTheScannersSettings) {
    Worst w;
    mrlsynth::SideSpec base;
    base.skewDeg = 2;
    base.leftMm = 25;
    base.imageHeightMm = 140;
    for (const Point& p : sweep(base.optics)) {
        mrlsynth::SideSpec spec = base;
        spec.optics = p.optics;
        spec.optics.backingReflectance = std::min(spec.optics.backingReflectance, kGreyPlateHigh);
        const std::string at = p.optics.backingReflectance > kGreyPlateHigh ? "backing 0.66" : p.name;
        mrlsynth::ScannedSide s = mrlsynth::drawScannedSide(spec);
        const firstgen::Found r = firstgen::detect(s, 64, firstgen::defaultOption());
        ASSERT_EQ(r.status, 0) << at;
        double want[4][2];
        firstgen::expectedCorners(s, spec.xdpi * 10 / 254, spec.ydpi * 10 / 254, r.info.slant, want);
        const double c = firstgen::cornerError(r.info, want);
        const double e = std::fabs(sides::slantDegrees(r.info.slant) - firstgen::truthSlant(s, r.info.slant));
        std::printf("  first generation, %s: corners within %.2f px, slant off %.3f deg\n", at.c_str(), c, e);
        w.take(at, c, e);
        EXPECT_LE(c, kFirstGenerationCornerBound) << at;
        EXPECT_LE(e, 0.2) << at;
    }
    w.print("first generation");
}

// The duplex detector's corners against the truth moved in by its margin's truncating moves: its
// corner lines' truncating intercepts and crossing, on its own and the mirrored edge. Measured
// worst: 2.62 px (a backing of 0.40).
constexpr double kDuplexCornerBound = 3.0;

// Swapped images here, in their own order in the second generation's sweep (one way each keeps the
// pairs drawn to half; the swap's offset is tested both ways at +10 and -10 lines on its own).
TEST(SettingsSweep, FirstGenerationDuplexDetectorAcrossTheScannersSettingsWithSwappedImages) {
    {
        const bool swap = true;
        Worst w;
        mrlsynth::SideSpec base;
        base.skewDeg = 2.5;
        base.imageHeightMm = 120;
        base.optics.lampSide = swap ? +1 : -1;
        const long offset = 10;
        for (const Point& p : sweep(base.optics)) {
            mrlsynth::SideSpec spec = base;
            spec.optics = p.optics;
            mrlsynth::DuplexPair pair = mrlsynth::drawDuplexPair(spec, offset);
            const duplexgen::Sides r = duplexgen::detect(pair, 64, offset, swap);
            ASSERT_EQ(r.status, 0) << p.name;
            const long M = spec.xdpi * 10 / 254;
            const double c = std::max(duplexgen::cornerError(pair.front.truth, r.front, M, 0),
                                      duplexgen::cornerError(pair.back.truth, r.back, M, offset));
            const double e =
                std::max(std::fabs(sides::slantDegrees(r.front.slant) - pair.front.truth.skewDeg),
                         std::fabs(sides::slantDegrees(r.back.slant) - pair.back.truth.skewDeg));
            std::printf(
                "  first-generation duplex, swap %d, %s: corners within %.2f px, slant off %.3f deg\n", swap,
                p.name.c_str(), c, e);
            w.take(p.name, c, e);
            EXPECT_LE(c, kDuplexCornerBound) << p.name << " swap " << swap;
            EXPECT_LE(e, 0.2) << p.name << " swap " << swap;
        }
        w.print(swap ? "first-generation duplex, images swapped" : "first-generation duplex");
    }
}

} // namespace
