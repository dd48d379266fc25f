#pragma once
// Bitonal 200 dpi images of E-13B code lines made apart from the project's MICR model: each glyph
// is built from bars, blocks and rounded rings as the font is described in words (a 0.013-inch
// square, 9 squares high, 4 to 7 wide, 0.125-inch pitch), its area coverage taken per pixel, then
// blurred by the scanner's optics, given print density changes and sensor noise and thresholded.
#include <cstdint>
#include <string>
#include <vector>

namespace independent {

struct Scan {
    double blur = 0.5;    // standard deviation of the optics' Gaussian spread, pixels
    double noise = 0.02;  // sensor noise per pixel, standard deviation as a share of full black
    double density = 0;   // each character's ink darkness, uniform within +- share
    double shift = 0;     // each character's position error, standard deviation in inches
    double skew = 0;      // the line turned by up to +- degrees
    double dust = 0;      // share of the band's pixels with a dark spot
};

constexpr Scan kClean{};
constexpr Scan kModerate{.blur = 0.8, .noise = 0.08, .density = 0.2, .shift = 0.0015, .skew = 0.3, .dust = 0.001};

// A KELDMemImage (1700 x 700 pixels, 1 bit per pixel, set = ink) carrying the line with its right
// end 5/16 inch from the right edge and its lower edge 3/16 inch above the bottom.
std::vector<uint8_t> Render(const std::string& text, const Scan& scan, uint32_t seed);

} // namespace independent
