#pragma once
// Code lines as the MR-T4 head records them: the project's waveform model sampled every 50
// micrometres and amplified on three gain channels (mid, high, low) plus the raw head signal, each
// an unsigned byte around the base level 128.
#include "MicrWaveModel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mrlsynth {

constexpr long kMicroMeterPerSample = 50;
constexpr double kSamplesPerInch = 25400.0 / kMicroMeterPerSample;
constexpr int kBase = 128;

struct Waveform {
    std::string text;                             // in reading order, as the model takes it
    std::vector<uint8_t> samples;                 // channel after channel
    long channels = 0;
    long perChannel = 0;
    std::vector<micrmodel::Placement> placements; // per character, where its first edge passes
    // The text as the decoder answers it: from the highest sample position to the lowest.
    std::string Expected() const { return std::string(text.rbegin(), text.rend()); }
};

// The gain of each channel relative to the mid gain: high, then low, then the raw head signal.
constexpr double kHighGain = 2.0;
constexpr double kLowGain = 0.5;
constexpr double kRawGain = 0.8;
// The mid channel's swing for a full-height ink edge.
constexpr double kMidAmplitude = 100;

// A line read by the family's default head or another, CMC-7 symbols S1 to S5 `cmc7SymbolHeight`
// inches high.
Waveform MakeLine(micrmodel::Font font, const std::string& text, const micrmodel::Disturbance& disturbance,
                  uint32_t seed, int channels = 3, const micrmodel::Head& head = micrmodel::kMorrowHead,
                  double cmc7SymbolHeight = micrmodel::kCmc7SymbolHeight);

} // namespace mrlsynth
