// A paper on a dark backing as the scanner's optics see it. The levels are linear in reflectance
// after shading (the white reference reads 255); the lens and the pixel aperture make a Gaussian
// spread; the sensor adds temporal noise.
#include "MrlSynth/DarkSide.h"

#include "GeneratorDraws.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace MrlSynth {
namespace {

constexpr double kPi = 3.141592653589793;
// Office paper of ISO 2470 brightness 90 reflects about 86 % (its blue reflectance; the luminous
// one is close). The white reference, the backing, the spread and the noise are settings of DarkSideSpec.
constexpr double kPaperReflectance = 0.86;

// Share of a Gaussian spot of width s on the inner side of an edge d millimetres away. Far from the
// edge erfc is 2 or 0 in doubles (below -10 it differs from 2 by under 1e-44, from 30 on it is
// below the least double), so the call is left out there.
double inside(double d, double s) {
    const double x = -d / (s * std::sqrt(2.0));
    if (x <= -10.0)
        return 1.0;
    if (x >= 30.0)
        return 0.0;
    return 0.5 * std::erfc(x);
}

} // namespace

const std::vector<DarkSideRange>& darkSideRanges() {
    static const std::vector<DarkSideRange> ranges{
        {"white reference", &DarkSideSpec::whiteReference, 0.87, 0.98},
        {"backing", &DarkSideSpec::backing, 0.02, 0.15},
        {"optics spread", &DarkSideSpec::lensSigmaMm, 0.030, 0.080},
        {"noise", &DarkSideSpec::noiseLevels, 0.5, 3},
    };
    return ranges;
}

ScannedSide drawDarkSide(const DarkSideSpec& spec) {
    ScannedSide side;
    side.xdpi = spec.xdpi;
    side.ydpi = spec.ydpi;
    side.samples = spec.samples;
    side.width = std::lround(spec.pageWidthMm * spec.xdpi / 25.4);
    side.height = std::lround(spec.pageHeightMm * spec.ydpi / 25.4);
    side.stride = side.width * side.samples;
    side.pixels.assign(static_cast<size_t>(side.stride * side.height), 0);

    const double pitchX = 25.4 / spec.xdpi, pitchY = 25.4 / spec.ydpi;
    const double sigma =
        std::sqrt(spec.lensSigmaMm * spec.lensSigmaMm + (pitchX * pitchX + pitchY * pitchY) / 24.0);
    const double t = spec.skewDeg * kPi / 180.0, ct = std::cos(t), st = std::sin(t);
    const double hw = spec.paperWidthMm / 2, hh = spec.paperHeightMm / 2;
    const double paper = 255.0 * kPaperReflectance / spec.whiteReference;
    const double backing = 255.0 * spec.backing / spec.whiteReference;

    // Corners: the paper's frame turned by the skew (y down, so a positive angle turns clockwise).
    const double local[4][2] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
    SideTruth& truth = side.truth;
    truth.skewDeg = spec.skewDeg;
    truth.left = truth.top = 1e300;
    truth.right = truth.bottom = -1e300;
    for (int i = 0; i < 4; ++i) {
        const double xm = spec.centreXMm + local[i][0] * ct - local[i][1] * st;
        const double ym = spec.centreYMm + local[i][0] * st + local[i][1] * ct;
        truth.corners[i][0] = xm / pitchX;
        truth.corners[i][1] = ym / pitchY;
        truth.left = std::min(truth.left, truth.corners[i][0]);
        truth.right = std::max(truth.right, truth.corners[i][0]);
        truth.top = std::min(truth.top, truth.corners[i][1]);
        truth.bottom = std::max(truth.bottom, truth.corners[i][1]);
    }

    gendraws::Twister rng(spec.seed);
    gendraws::Normal noise(0.0, spec.noiseLevels);
    for (long y = 0; y < side.height; ++y) {
        uint8_t* row = side.pixels.data() + y * side.stride;
        const double ym = (y + 0.5) * pitchY - spec.centreYMm;
        for (long x = 0; x < side.width; ++x) {
            const double xm = (x + 0.5) * pitchX - spec.centreXMm;
            // In the paper's frame; the spread is round, so the rectangle's share is the product of
            // its two strips' shares.
            const double u = xm * ct + ym * st, v = -xm * st + ym * ct;
            double share = 0.0;
            if (std::abs(u) < hw + 6 * sigma && std::abs(v) < hh + 6 * sigma)
                share = (inside(hw - u, sigma) - inside(-hw - u, sigma)) * (inside(hh - v, sigma) - inside(-hh - v, sigma));
            const double level = backing + (paper - backing) * share;
            for (long s = 0; s < side.samples; ++s) {
                const double value = std::round(level + noise(rng));
                row[x * side.samples + s] = static_cast<uint8_t>(std::clamp(value, 0.0, 255.0));
            }
        }
    }
    return side;
}

} // namespace MrlSynth
