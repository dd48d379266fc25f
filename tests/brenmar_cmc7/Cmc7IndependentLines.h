#pragma once
// Grey images of CMC-7 code lines made apart from the project's MICR model: each character from a
// bitmap of 28 rows by 7 strokes (a row inked where at least half of it is), the strokes 0.15 mm
// wide at 0.30 mm and 0.50 mm centre to centre, digits 2.85 mm high on a 0.125-inch pitch; the
// ink's area per pixel, blurred by the scanner's optics, given density changes, dust and sensor
// noise.
#include <cstdint>
#include <string>
#include <vector>

namespace cmc7independent {

struct Scan {
    double blur = 0.04;    // standard deviation of the optics' Gaussian spread, millimetres
    double noise = 3;      // sensor noise per pixel, standard deviation in grey levels
    double density = 0;    // each character's ink darkness, uniform within +- share
    double shift = 0;      // each character's position error, standard deviation in millimetres
    double skew = 0;       // the line turned by up to +- degrees
    double dust = 0;       // dark spots per square centimetre of the band
};

constexpr Scan kClean{};
constexpr Scan kNoisy{.blur = 0.04, .noise = 12, .density = 0.25, .shift = 0.04, .skew = 1.5, .dust = 0.5};

// A KELDMemImage (8 bits per pixel, 0 black) of a document 6 x 0.6 inch at `dpi` carrying the line
// from 0.3 inch after its left edge, its foot 3/16 inch above the bottom edge.
std::vector<uint8_t> Render(const std::string& text, const Scan& scan, int dpi, uint32_t seed);

} // namespace cmc7independent
