#pragma once
// E-13B and CMC-7 code lines drawn apart from the project's waveform model, to check the decoders on
// signals it did not make: E-13B from the glyphs' printed outlines on the half-square grid, the ink
// height of each cell column seen by the head; CMC-7 as seven strokes per character on their short
// and long intervals, each stroke's ink the inked share of the character's height. Every change of
// the ink height is answered by a Lorentzian pulse; noise, level and speed disturbances are its own.
// Words are 16-bit samples resting at 32768, the left end of the document first, as the LQ families
// deliver them.
#include <cstdint>
#include <string>
#include <vector>

namespace apart {

struct Disturbance {
    double noise = 0;     // Gaussian noise per sample, as a share of a full-height step's peak
    double speed = 0;     // document speed off nominal for the whole line, within +-share
    double level = 0;     // each character's signal level, within +-share
    double drift = 0;     // slow baseline wander, as a share of a full-height step's peak
};

// The moderate level of the project's rulings, drawn here by other means.
constexpr Disturbance kClean{};
constexpr Disturbance kModerate{.noise = 0.05, .speed = 0.02, .level = 0.15, .drift = 0.05};

struct Line {
    std::string text;            // as printed, left to right
    std::vector<uint16_t> words; // raw samples
};

// A random line of `length` E-13B symbols at `samplesPerMetre`.
Line Draw(size_t length, unsigned samplesPerMetre, const Disturbance& disturbance, uint32_t seed);

// The same for a given text (digits and ":;<=" for transit, amount, on-us and dash).
Line DrawText(const std::string& text, unsigned samplesPerMetre, const Disturbance& disturbance, uint32_t seed);

// A random line of `length` CMC-7 symbols ("0" to "9" and ":;<=>" for S1 to S5).
Line DrawCmc7(size_t length, unsigned samplesPerMetre, const Disturbance& disturbance, uint32_t seed);

// The same for a given text; a blank leaves one place empty.
Line DrawCmc7Text(const std::string& text, unsigned samplesPerMetre, const Disturbance& disturbance, uint32_t seed);

} // namespace apart
