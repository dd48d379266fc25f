#pragma once
// Magnetic waveforms of MICR code lines as the Scryon X delivers them to its engine after the mean
// is removed: the shared waveform model (MicrWaveModel.h) at this scanner's sampling, one double per
// sampling tick, characters in the order they pass the head.

#include "MicrWaveModel.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace micrwave {

using Noise = micrmodel::Disturbance;
using micrmodel::kClean;
using micrmodel::kCmc7Symbols;
using micrmodel::kE13BSymbols;
using micrmodel::kHeavy;
using micrmodel::kModerate;
using micrmodel::kTolerance;
using micrmodel::Placement;

// The scanner's sampling: E-13B lines at 115 samples per 0.125-inch character place (920 per inch),
// CMC-7 lines at 40 samples per millimetre (1016 per inch).
constexpr double kE13BSamplesPerInch = 920;
constexpr double kCmc7SamplesPerInch = 1016;
constexpr int kE13BPitch = 115;
constexpr int kCmc7Pitch = 127;

// The read amplifier's AC coupling, a first-order high-pass, as its time constant in samples. No
// maker publishes it: a setting (0 is a DC-coupled channel; 50 to 1000 samples, 0.05 to 1 inch of
// travel, what such channels use), fitted together with the head.
constexpr double kCouplingSamples = 151;

struct LineOptions {
    Noise noise{};
    uint32_t seed = 1;
    // Peak of a full-height ink edge at nominal ink and speed: a quarter of the 14-bit range, which
    // leaves room for ink of twice the nominal signal level.
    double amplitude = 2000;
    int pitch = 0;           // samples from one character's right edge to the next; 0 = the font's own
    int leadIn = 150;        // samples before the first character
    int leadOut = 200;       // samples after the last character
    micrmodel::Head head = micrmodel::kTolvanHead;         // of E-13B lines
    micrmodel::Head cmc7Head = micrmodel::kTolvanCmc7Head; // of CMC-7 lines
    double cmc7SymbolHeight = micrmodel::kCmc7SymbolHeight; // CMC-7 symbols S1 to S5, inches high
    double coupling = kCouplingSamples;
};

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
