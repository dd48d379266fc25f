#pragma once
// Scanned sides of a carrier sheet: a sleeve of two clear polyester films, sealed along its edges,
// with a black belt printed across its top on the outer face of both films, holding a document.
// The scanner is the one of ScannedSide.h: one lamp tilted along the feed, the sensor looking
// straight at the glass, a backing plate a gap behind it.
//
// Light. The lamp lights at an angle and the sensor looks along the normal, so the films' mirror
// reflections leave the sensor's view; a film only passes light, its two faces each letting 1 − R
// through, R the Fresnel reflectance at normal incidence of its refractive index. A point seen
// through k films reads its reflectance × T^(2k) (in and out), T = (1 − R)² per film. Paper and
// printed ink stop the lamp's rays; the films pass them at T per film.
#include "MrlSynth/ScannedSide.h"

#include <cstdint>
#include <vector>

namespace mrlsynth {

struct SleeveOptics {
    // Polyethylene terephthalate, biaxially oriented film: n ≈ 1.64 in the visible.
    double filmIndex = 1.64;
    // Settings no published source gives, with the ranges the tests run across (carrierRanges()).
    double filmThicknessMm = 0.1; // carrier film, each of the two: 0.05 .. 0.2
    // The belt's solid black print: optical density D gives reflectance 10^-D; 1.4 .. 2.0 (ISO
    // 12647-2 gives solid black densities of about 1.4-1.8 for offset print; screen print reaches 2).
    double inkDensity = 1.8;
};

// A scan wide and long enough for the sleeve below, at 150 dpi.
inline SideSpec carrierScan() {
    SideSpec s;
    s.imageWidthMm = 236;
    s.imageHeightMm = 356;
    s.xdpi = s.ydpi = 150;
    return s;
}

struct CarrierSheetSpec {
    // The scan: image size, resolutions, depth, noise seed and optics (the document fields of the
    // side are not used).
    SideSpec scan = carrierScan();
    SleeveOptics sleeve;
    // The sleeve (the image chain's description of its sheet: 216 × 332 mm), its top-left corner
    // before skew, and its skew about that corner.
    double sleeveWidthMm = 216, sleeveLengthMm = 332;
    double sleeveLeftMm = 10, sleeveTopMm = 12, sleeveSkewDeg = 0;
    // The belt: from beltStartMm to beltEndMm below the sleeve's top edge, over its whole width
    // (settings: the start 0 .. 0.9 mm and the end 10 .. 14 mm, so that the belt covers the chain's
    // belt test band, 1.0-9.7 mm).
    double beltStartMm = 0.5, beltEndMm = 10.5;
    // The document inside (a 6 × 2.75 inch check by default): size, its top-left corner in the
    // sleeve's own axes, and its own skew there.
    double docWidthMm = 152.4, docHeightMm = 69.85;
    double docLeftMm = 30, docTopMm = 40, docSkewDeg = 0;
};

struct CarrierSheetSide {
    ScannedSide side;     // side.truth: the sleeve
    SideTruth document;   // the document inside, in the same pixel coordinates
};

CarrierSheetSide drawCarrierSheetSide(const CarrierSheetSpec& spec);

// One setting of the sleeve (film, belt) with its range, set through `set`.
struct CarrierRange {
    const char* name;
    double low, high;
    void (*set)(CarrierSheetSpec&, double);
};
const std::vector<CarrierRange>& carrierRanges();

struct CarrierSheetPair {
    CarrierSheetSide front, back;
    long backOffsetLines = 0;  // the back image shows the sheet this many lines lower
};
// The front as `front` describes it; the back seen from behind (mirrored), lit from the other
// side, offset lines lower.
CarrierSheetPair drawCarrierSheetPair(const CarrierSheetSpec& front, long backOffsetLines);

} // namespace mrlsynth
