#pragma once
// Magnetic code lines drawn without the project's waveform model, to check the readers on signals
// they were not trained from: E-13B glyphs from their half-square cell grid, ink summed per cell
// column; CMC-7 from its seven strokes, each inked over its share of the height, and the long and
// short intervals of each character; every change of ink answered by a Lorentzian pulse; the scanner's
// sampling (920 samples per inch for E-13B, 1016 for CMC-7) and 14-bit samples with the mean removed.

#include <cstdint>
#include <string>
#include <vector>

namespace independent {

enum class Font { E13B, CMC7 };

struct Damage {
    double noise = 0;     // white noise, standard deviation as a share of a full-height step's peak
    double speed = 0;     // document speed of the line off nominal, uniform within +-share
    double level = 0;     // signal level of each character, uniform within +-share
    double drift = 0;     // slow baseline wander, peak as a share of a full-height step's peak
    double widening = 1;  // worn head: its pulse this many times wider
    double voids = 0;     // chance of a character losing part of the ink of one cell column or stroke
    double smudges = 0;   // chance of stray ink beside a character
    double missing = 0;   // chance of a character losing a whole column or stroke
};

// The levels of the readers' accuracy floors: moderate, noise 26 dB below a full-height step, speed
// +-2 %, level +-15 %, drift 5 %, a head 10 % wider, voids and smudges on 1 % of characters; heavy,
// 18 dB, +-4 %, +-25 %, 10 %, 20 % wider, voids and smudges on 4 %, a missing column or stroke on 2 %.
constexpr Damage kClean{};
constexpr Damage kModerate{0.0501, 0.02, 0.15, 0.05, 1.1, 0.01, 0.01, 0};
constexpr Damage kHeavy{0.126, 0.04, 0.25, 0.10, 1.2, 0.04, 0.04, 0.02};

// A random text of the font's characters ("0123456789:;<=" for E-13B, "1234567890:;<=>" for CMC-7).
std::string Text(Font font, size_t length, uint64_t seed);

// The waveform of a line whose first character in the text passes the head first.
std::vector<double> Line(Font font, const std::string& text, const Damage& damage, uint64_t seed);

} // namespace independent
