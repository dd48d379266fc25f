#include "MicrWaveforms.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace micrwave {
namespace {

std::vector<double> Line(micrmodel::Font font, double samplesPerInch, std::string_view text,
                         const LineOptions& options, std::vector<Placement>* placements) {
    micrmodel::LineSettings settings;
    settings.disturbance = options.noise;
    settings.head = font == micrmodel::Font::E13B ? options.head : options.cmc7Head;
    settings.samplesPerInch = samplesPerInch;
    settings.seed = options.seed;
    settings.amplitude = options.amplitude;
    settings.pitch = options.pitch > 0 ? options.pitch / samplesPerInch : 0;
    settings.leadIn = std::max(options.leadIn, 0) / samplesPerInch;
    settings.leadOut = std::max(options.leadOut, 0) / samplesPerInch;
    settings.cmc7SymbolHeight = options.cmc7SymbolHeight;
    std::vector<double> wave = micrmodel::Line(font, text, settings, placements);
    if (options.coupling > 0) {
        const double keep = options.coupling / (options.coupling + 1);
        double out = 0, previous = 0;
        for (double& sample : wave) {
            out = keep * (out + sample - previous);
            previous = sample;
            sample = out;
        }
        const double mean =
            wave.empty() ? 0 : std::accumulate(wave.begin(), wave.end(), 0.0) / double(wave.size());
        for (double& sample : wave)
            sample -= mean;
    }
    return wave;
}

} // namespace

std::vector<double> E13BLine(std::string_view text, const LineOptions& options,
                             std::vector<Placement>* placements) {
    return Line(micrmodel::Font::E13B, kE13BSamplesPerInch, text, options, placements);
}

std::vector<double> Cmc7Line(std::string_view text, const LineOptions& options,
                             std::vector<Placement>* placements) {
    return Line(micrmodel::Font::CMC7, kCmc7SamplesPerInch, text, options, placements);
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
    return micrmodel::RandomText(micrmodel::Font::E13B, length, seed, blankShare);
}

std::string RandomCmc7Text(size_t length, uint32_t seed, double blankShare) {
    return micrmodel::RandomText(micrmodel::Font::CMC7, length, seed, blankShare);
}

} // namespace micrwave
