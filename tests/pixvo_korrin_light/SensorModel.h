#pragma once
// A linear model of one side's contact image sensor and analogue front end, for calibration runs:
// the black level follows the offset register, the light signal the LED current, the platen's
// reflectance and each pixel's gain; samples are 12 bits, saturating at 4095.
//
// The front end's transfer is the one the calibration inverts: a 12-bit converter over 1980 mV and
// an offset step of 150.48 / (79 - gain) mV per register code. The other figures (LED response per
// register unit, pixel gain and dark spread, the offset code that gives a black of 8, the reference
// scans' exposure) are stand-ins that no published source gives for this scanner.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

struct SensorModel {
    long width = 96;
    double response[3] = {0.90, 1.20, 0.60}; // counts per LED register unit on the white platen
    double pixelGainSpread = 0.04;           // relative, peak
    double darkSpread = 2.0;                 // counts, peak
    int offsetForBlack8 = 86;
    double referenceExposure = 16.0; // reference and page scans against calibration scans
    int side = 0;

    double countsPerOffsetCode(int gain) const { return 150.48 / (79.0 - gain) * 4096.0 / 1980.0; }
    // A fixed pattern per pixel and side, the same for every scan.
    double pixelGain(long k) const { return 1.0 + pixelGainSpread * std::sin(0.37 * double(k) + 1.3 * side); }
    double dark(long k) const { return darkSpread * std::cos(0.91 * double(k) + 0.7 * side); }
    double black(int offset, int gain, long k) const {
        return 8.0 + (offset - offsetForBlack8) * countsPerOffsetCode(gain) + dark(k);
    }
    uint16_t sample(int offset, int gain, double led, int colour, long k, double reflectance, double exposure) const {
        const double v = black(offset, gain, k) + exposure * led * response[colour] * reflectance * pixelGain(k);
        return uint16_t(std::clamp(std::lround(v), 0L, 4095L));
    }
    // One pixel-order line of three samples.
    std::vector<uint16_t> line(int offset, int gain, const double led[3], double reflectance = 1.0,
                               double exposure = 1.0) const {
        std::vector<uint16_t> out(3 * width);
        for (long k = 0; k < width; ++k)
            for (int c = 0; c < 3; ++c)
                out[3 * k + c] = sample(offset, gain, led[c], c, k, reflectance, exposure);
        return out;
    }
};
