#include "MicrWaveforms.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace micrwave {
namespace {

// A small generator of its own, so that a seed gives the same waveform with every standard library.
class Random {
public:
    explicit Random(uint64_t seed) : m_State(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    uint64_t Next() {
        uint64_t z = (m_State += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double Uniform() { return double(Next() >> 11) * (1.0 / 9007199254740992.0); }
    double Symmetric(double range) { return range == 0 ? 0 : (2 * Uniform() - 1) * range; }
    double Gaussian() {
        if (m_HasSpare) {
            m_HasSpare = false;
            return m_Spare;
        }
        double u = 0;
        while (u <= 1e-300)
            u = Uniform();
        double v = Uniform();
        double radius = std::sqrt(-2 * std::log(u));
        m_Spare = radius * std::sin(2 * M_PI * v);
        m_HasSpare = true;
        return radius * std::cos(2 * M_PI * v);
    }

private:
    uint64_t m_State;
    bool m_HasSpare = false;
    double m_Spare = 0;
};

// An edge of a character's ink: where the ink starts (positive) or ends (negative), in samples from
// the character's first edge, with its strength relative to the strongest.
struct Edge {
    double position;
    double strength;
};

// Synthetic E-13B prototypes: each starts with a strong rising edge and ends with a falling one 46
// to 80 samples later, with four to eight edges, and no two classes share their edge layout.
const std::vector<Edge> kE13BShapes[14] = {
    /* 0 */ {{0, 1.0}, {14, -0.55}, {54, 0.55}, {68, -1.0}},
    /* 1 */ {{0, 1.0}, {16, -1.0}, {40, 0.6}, {62, -0.6}},
    /* 2 */ {{0, 0.9}, {12, -0.3}, {30, 0.5}, {44, -0.5}, {60, 0.4}, {76, -1.0}},
    /* 3 */ {{0, 1.0}, {20, -0.5}, {34, 0.5}, {50, -0.5}, {64, 0.5}, {80, -1.0}},
    /* 4 */ {{0, 0.8}, {12, -0.8}, {30, 1.0}, {46, -0.4}, {70, -0.6}},
    /* 5 */ {{0, 1.0}, {12, -0.6}, {36, -0.4}, {52, 0.7}, {70, -0.7}},
    /* 6 */ {{0, 1.0}, {24, -0.25}, {40, -0.75}, {56, 0.6}, {68, -0.6}},
    /* 7 */ {{0, 1.0}, {10, -0.5}, {28, 0.3}, {46, -0.8}},
    /* 8 */ {{0, 1.0}, {14, -0.9}, {30, 0.9}, {46, -0.9}, {62, 0.9}, {80, -1.0}},
    /* 9 */ {{0, 1.0}, {28, -0.6}, {44, 0.4}, {60, -0.8}},
    /* : */ {{0, 1.0}, {10, -1.0}, {24, 1.0}, {34, -1.0}, {52, 0.6}, {64, -0.6}},
    /* ; */ {{0, 0.8}, {10, -0.8}, {30, 0.8}, {40, -0.8}, {60, 0.8}, {70, -0.8}},
    /* < */ {{0, 1.0}, {14, -1.0}, {32, 0.5}, {42, -0.5}, {60, 1.0}, {74, -1.0}},
    /* = */ {{0, 0.6}, {10, -0.6}, {22, 0.6}, {32, -0.6}, {44, 0.6}, {54, -0.6}, {66, 0.6}, {76, -0.6}},
};
constexpr double kE13BSpan = 80;
constexpr double kE13BPulseWidth = 2.2;

// CMC-7: seven bars, each a rising and a falling edge; the gaps between bars are short or long.
constexpr double kCmc7Short = 12;
constexpr double kCmc7Long = 20;
constexpr double kCmc7BarWidth = 5;
constexpr double kCmc7PulseWidth = 1.3;
// Bit j set: the gap after bar j is long.
constexpr uint16_t kCmc7Codes[15] = {0x22, 0x18, 0x28, 0x24, 0x06, 0x0A, 0x30, 0x12,
                                     0x14, 0x0C, 0x21, 0x11, 0x09, 0x05, 0x03};

void AddPulse(std::vector<double>& wave, double centre, double height, double width) {
    const double reach = 5 * width;
    long first = std::max(0L, long(std::floor(centre - reach)));
    long last = std::min(long(wave.size()) - 1, long(std::ceil(centre + reach)));
    for (long i = first; i <= last; ++i) {
        double t = (double(i) - centre) / width;
        wave[size_t(i)] += height * std::exp(-0.5 * t * t);
    }
}

void Finish(std::vector<double>& wave, const Noise& noise, double amplitude, Random& random) {
    if (noise.white > 0)
        for (double& sample : wave)
            sample += random.Gaussian() * noise.white * amplitude;
    double mean = wave.empty() ? 0 : std::accumulate(wave.begin(), wave.end(), 0.0) / double(wave.size());
    for (double& sample : wave)
        sample -= mean;
}

template <typename DrawCharacter>
std::vector<double> Line(std::string_view text, std::string_view alphabet, const LineOptions& options,
                         int pitch, double span, std::vector<Placement>* placements, DrawCharacter draw) {
    Random random(options.seed);
    const double gain = 1 + random.Symmetric(options.noise.lineGain);
    const double amplitude = options.amplitude * gain;
    size_t places = 0;
    for (char c : text)
        if (c == ' ' || alphabet.find(c) != std::string_view::npos)
            ++places;
    size_t length = size_t(options.leadIn) + (places > 0 ? (places - 1) * size_t(pitch) : 0) + size_t(span) +
                    size_t(options.leadOut);
    std::vector<double> wave(length, 0.0);
    if (placements)
        placements->clear();
    size_t place = 0;
    for (char c : text) {
        size_t symbol = alphabet.find(c);
        if (c != ' ' && symbol == std::string_view::npos)
            continue;
        if (symbol != std::string_view::npos) {
            double start =
                options.leadIn + double(place * size_t(pitch)) + random.Symmetric(options.noise.pitch);
            start = std::max(start, 0.0);
            draw(wave, symbol, start, amplitude, random);
            if (placements)
                placements->push_back({c, size_t(std::lround(start))});
        }
        ++place;
    }
    Finish(wave, options.noise, options.amplitude, random);
    return wave;
}

std::string RandomText(std::string_view alphabet, size_t length, uint32_t seed, double blankShare) {
    Random random(uint64_t(seed) * 7919 + 17);
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        bool edge = i == 0 || i + 1 == length;
        if (!edge && blankShare > 0 && random.Uniform() < blankShare)
            text += ' ';
        else
            text += alphabet[size_t(random.Next() % alphabet.size())];
    }
    return text;
}

} // namespace

std::vector<double> E13BLine(std::string_view text, const LineOptions& options,
                             std::vector<Placement>* placements) {
    const Noise& noise = options.noise;
    return Line(
        text, kE13BSymbols, options, options.pitch > 0 ? options.pitch : kE13BPitch, kE13BSpan, placements,
        [&](std::vector<double>& wave, size_t symbol, double start, double amplitude, Random& random) {
            for (const Edge& edge : kE13BShapes[symbol]) {
                double at =
                    start + edge.position + (edge.position > 0 ? random.Symmetric(noise.edgePosition) : 0);
                double height = amplitude * edge.strength * (1 + random.Symmetric(noise.edgeAmplitude));
                AddPulse(wave, at, height, kE13BPulseWidth);
            }
        });
}

std::vector<double> Cmc7Line(std::string_view text, const LineOptions& options,
                             std::vector<Placement>* placements) {
    const Noise& noise = options.noise;
    const double span = 4 * kCmc7Short + 2 * kCmc7Long + kCmc7BarWidth;
    return Line(
        text, kCmc7Symbols, options, options.pitch > 0 ? options.pitch : kCmc7Pitch, span, placements,
        [&](std::vector<double>& wave, size_t symbol, double start, double amplitude, Random& random) {
            double bar = start;
            for (int j = 0; j < 7; ++j) {
                double at = bar + (j > 0 ? random.Symmetric(noise.edgePosition) : 0);
                double rise = amplitude * (1 + random.Symmetric(noise.edgeAmplitude));
                double fall = amplitude * (1 + random.Symmetric(noise.edgeAmplitude));
                AddPulse(wave, at, rise, kCmc7PulseWidth);
                AddPulse(wave, at + kCmc7BarWidth, -fall, kCmc7PulseWidth);
                bar += (kCmc7Codes[symbol] >> j) & 1 ? kCmc7Long : kCmc7Short;
            }
        });
}

std::vector<uint16_t> ToDeviceWords(const std::vector<double>& waveform) {
    std::vector<uint16_t> words;
    words.reserve(waveform.size());
    for (double sample : waveform) {
        double value = std::clamp(std::round(sample) + 8192.0, 0.0, 16383.0);
        words.push_back(uint16_t(uint16_t(value) << 2));
    }
    return words;
}

std::vector<double> FromDeviceWords(const std::vector<uint16_t>& words) {
    std::vector<double> samples;
    samples.reserve(words.size());
    for (uint16_t word : words)
        samples.push_back(double(word >> 2));
    double mean =
        samples.empty() ? 0 : std::accumulate(samples.begin(), samples.end(), 0.0) / double(samples.size());
    for (double& sample : samples)
        sample -= mean;
    return samples;
}

std::string RandomE13BText(size_t length, uint32_t seed, double blankShare) {
    return RandomText(kE13BSymbols, length, seed, blankShare);
}

std::string RandomCmc7Text(size_t length, uint32_t seed, double blankShare) {
    return RandomText(kCmc7Symbols, length, seed, blankShare);
}

} // namespace micrwave
