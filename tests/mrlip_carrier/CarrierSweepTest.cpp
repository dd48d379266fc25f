// The carrier-sheet mode across the sleeve's settings that no source gives (film, belt): each at
// both ends of its range, the document inside found in two passes on both sides, the worst corner
// printed and bound.
#include "CarrierRequest.h"
#include "SweepPoints.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using carriertest::cornerError;
using carriertest::Request;

// The second pass's duplex detector on the level cut-outs: its truncating intercepts and crossing
// (each up to a pixel toward the origin) at 150 dpi, and the cut-out's own whole-pixel turn.
// Measured worst: 1.30 px over the sleeve's settings (the same at every point: the document is found
// in the cut-outs, which the film and belt do not reach; a missed belt would leave the sleeve's
// corners), 2.03 px over the scanner's (the lamp at 60°).
constexpr double kCarrierCornerBound = 2.5;

TEST(CarrierSheetSweep, TheDocumentIsFoundAcrossTheSleevesSettings) {
    double worst = 0;
    std::string worstAt;
    for (const mrlsynth::CarrierRange& r : mrlsynth::carrierRanges())
        for (double v : {r.low, r.high}) {
            mrlsynth::CarrierSheetSpec s;
            s.scan.optics.backingReflectance = 0.92;
            s.scan.optics.lampSide = -1;
            s.scan.seed = 7;
            r.set(s, v);
            const long offset = 10;
            const mrlsynth::CarrierSheetPair p = mrlsynth::drawCarrierSheetPair(s, offset);
            Request q(offset);
            const std::string at = std::string(r.name) + " " + std::to_string(v);
            ASSERT_EQ(q.run(p), 0) << at;
            const auto& b = q.rec.basic;
            const double ef =
                cornerError(p.front.document, &b.leftTop, &b.rightTop, &b.leftBottom, &b.rightBottom);
            const double eb = cornerError(p.back.document, &q.scan.leftTop, &q.scan.rightTop,
                                          &q.scan.leftBottom, &q.scan.rightBottom, double(offset));
            std::printf("  carrier sheet, %s: front document within %.2f px, back %.2f px\n", at.c_str(), ef,
                        eb);
            if (std::max(ef, eb) > worst)
                worst = std::max(ef, eb), worstAt = at;
            EXPECT_LE(ef, kCarrierCornerBound) << at;
            EXPECT_LE(eb, kCarrierCornerBound) << at;
        }
    std::printf("carrier sheet: worst document corner %.2f px (%s)\n", worst, worstAt.c_str());
}

// The same over the scanner's settings: the first pass finds the sleeve by its shadow, the belt test
// reads the belt through the film, the second pass finds the document in the cut-outs.
TEST(CarrierSheetSweep, TheDocumentIsFoundAcrossTheScannersSettings) {
    sweeps::Worst w;
    mrlsynth::CarrierSheetSpec base;
    base.scan.optics.backingReflectance = 0.92;
    base.scan.optics.lampSide = -1;
    base.scan.seed = 7;
    for (const sweeps::Point& pt : sweeps::sweep(base.scan.optics)) {
        mrlsynth::CarrierSheetSpec s = base;
        s.scan.optics = pt.optics;
        const long offset = 10;
        const mrlsynth::CarrierSheetPair p = mrlsynth::drawCarrierSheetPair(s, offset);
        Request q(offset);
        ASSERT_EQ(q.run(p), 0) << pt.name;
        const auto& b = q.rec.basic;
        const double ef =
            cornerError(p.front.document, &b.leftTop, &b.rightTop, &b.leftBottom, &b.rightBottom);
        const double eb = cornerError(p.back.document, &q.scan.leftTop, &q.scan.rightTop, &q.scan.leftBottom,
                                      &q.scan.rightBottom, double(offset));
        std::printf("  carrier sheet, %s: front document within %.2f px, back %.2f px\n", pt.name.c_str(), ef,
                    eb);
        w.take(pt.name, std::max(ef, eb));
        EXPECT_LE(ef, kCarrierCornerBound) << pt.name;
        EXPECT_LE(eb, kCarrierCornerBound) << pt.name;
    }
    std::printf("carrier sheet over the scanner's settings: worst document corner %.2f px (%s)\n", w.corner,
                w.cornerAt.c_str());
}

} // namespace
