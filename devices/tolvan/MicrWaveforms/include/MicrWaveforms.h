#pragma once
// Synthetic magnetic waveforms of MICR code lines, as the scanner's read head would deliver them
// after the mean is removed: one double per sampling tick, characters in the order they pass the
// head. The E-13B characters are made of synthetic class prototypes (the real magnetic shapes of the
// font are not used); the CMC-7 characters follow the font's bar code (seven bars, two long gaps).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace micrwave {

// Disturbances, each drawn per line, character or edge from the line's seed.
struct Noise {
    double white = 0;         // per-sample Gaussian noise, standard deviation as a fraction of the amplitude
    double edgeAmplitude = 0; // per-edge gain, uniform within +-this fraction
    double edgePosition = 0;  // per-edge shift, uniform within +-this many samples
    double pitch = 0;         // per-character shift of the start, uniform within +-this many samples
    double lineGain = 0;      // whole-line gain, uniform within +-this fraction
};

constexpr Noise kClean{};
constexpr Noise kModerate{0.03, 0.08, 1.0, 3.0, 0.2};
constexpr Noise kHeavy{0.08, 0.2, 2.0, 3.0, 0.3};

struct LineOptions {
    Noise noise{};
    uint32_t seed = 1;
    double amplitude = 1000; // peak of the strongest edge before noise
    int pitch = 0;           // samples from one character's start to the next; 0 = the font's own
    int leadIn = 150;        // samples before the first character
    int leadOut = 200;       // samples after the last character's start plus its span
};

// Where a character of the line starts (its first edge) in the waveform.
struct Placement {
    char symbol;
    size_t start;
};

// The E-13B alphabet in class order: digits, transit, amount, on-us, dash.
constexpr std::string_view kE13BSymbols = "0123456789:;<=";
// The CMC-7 alphabet.
constexpr std::string_view kCmc7Symbols = "1234567890:;<=>";

constexpr int kE13BPitch = 115;
constexpr int kCmc7Pitch = 130;

// A line of the symbols of the font; a blank leaves one character's place empty, any other
// character is left out. Placements (when asked for) list the characters drawn.
std::vector<double> E13BLine(std::string_view text, const LineOptions& options,
                             std::vector<Placement>* placements = nullptr);
std::vector<double> Cmc7Line(std::string_view text, const LineOptions& options,
                             std::vector<Placement>* placements = nullptr);

// The scanner's raw words for a waveform (14-bit samples around mid-scale, shifted left by 2) and
// back again the way the engine reads them (shifted right by 2, the mean removed).
std::vector<uint16_t> ToDeviceWords(const std::vector<double>& waveform);
std::vector<double> FromDeviceWords(const std::vector<uint16_t>& words);

// A random text of the font's symbols, with blanks at the given share of places (never first or
// last).
std::string RandomE13BText(size_t length, uint32_t seed, double blankShare = 0);
std::string RandomCmc7Text(size_t length, uint32_t seed, double blankShare = 0);

} // namespace micrwave
