#pragma once
// A scanned side of a document lying on a dark backing: the paper's image through the lens and the
// sensor, with the true corners, rectangle and slant.
#include <cstdint>
#include <vector>

namespace MrlSynth {

struct DarkSideSpec {
    double pageWidthMm = 180.0;  // the scanned area
    double pageHeightMm = 100.0;
    double paperWidthMm = 152.4; // a personal check: 6 x 2.75 in
    double paperHeightMm = 69.85;
    double centreXMm = 90.0;     // the paper's centre on the page
    double centreYMm = 50.0;
    double skewDeg = 0.0;        // positive: the top edge falls to the right
    int xdpi = 300;
    int ydpi = 300;
    int samples = 1;             // 1 grey, 3 colour (pixel order)
    uint32_t seed = 1;
    // Settings no published source gives, with the range the tests run across (darkSideRanges()).
    double whiteReference = 0.90; // shading strip's reflectance, reads 255: 0.87 .. 0.98
    double backing = 0.04;        // the dark backing's reflectance: 0.02 (matte black) .. 0.15 (worn)
    double lensSigmaMm = 0.047;   // optics spread, Gaussian: 0.030 .. 0.080 (MTF 50 % at 4 lp/mm: 0.047)
    double noiseLevels = 1.3;     // sensor noise, levels: 0.5 .. 3
};

// One setting of DarkSideSpec with its range.
struct DarkSideRange {
    const char* name;
    double DarkSideSpec::*field;
    double low, high;
};
const std::vector<DarkSideRange>& darkSideRanges();

struct SideTruth {
    // Top-left, top-right, bottom-right, bottom-left, in pixels (x column, y line; pixel i covers
    // [i, i + 1)).
    double corners[4][2];
    // The bounding rectangle of the corners.
    double left, top, right, bottom;
    double skewDeg;
};

struct ScannedSide {
    std::vector<uint8_t> pixels;
    long width = 0, height = 0, stride = 0, samples = 1, xdpi = 0, ydpi = 0;
    SideTruth truth{};
};

ScannedSide drawDarkSide(const DarkSideSpec& spec);

} // namespace MrlSynth
