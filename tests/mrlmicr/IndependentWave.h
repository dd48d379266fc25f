#pragma once
// Head waveforms made apart from the project's waveform model: each E-13B glyph's outline on its
// half-square grid, the ink height summed per grid column along the track; CMC-7 as seven strokes
// with two long intervals, each inked over its share of the height; every change of ink height
// answered by a Lorentzian read pulse, with noise, speed and level spreads of its own.
// Sampled as the MR-T4 delivers them: every 50 micrometres, mid, high, low gain and the raw signal.

#include <cstdint>
#include <string>
#include <vector>

namespace mrlmicr::test {

struct IndependentLevel {
    double noise = 0; // Gaussian noise per sample, standard deviation as a share of a full-height step's peak
    double speed = 0; // document speed off nominal for the whole line, uniform within +-share
    double level = 0; // signal level of each character, uniform within +-share
    double drift = 0; // slow baseline wander, peak as a share of a full-height step's peak
};
constexpr IndependentLevel kIndependentClean{};
constexpr IndependentLevel kIndependentModerate{0.05, 0.02, 0.15, 0.05};

struct IndependentLine {
    std::vector<uint8_t> samples; // channel after channel, four channels
    long perChannel = 0;
    std::string expected; // from the highest sample position to the lowest, as the decoder answers
};

// A line of `length` random symbols of the font (E-13B or CMC-7).
IndependentLine MakeIndependentLine(bool e13b, size_t length, const IndependentLevel& level, uint32_t seed);

} // namespace mrlmicr::test
