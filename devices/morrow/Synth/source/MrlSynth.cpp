#include "MrlSynth/MrlSynth.h"

#include <algorithm>
#include <cmath>

namespace mrlsynth {

namespace {
uint8_t Amplify(double value, double gain) {
    return static_cast<uint8_t>(std::clamp(std::lround(kBase + value * gain), 0L, 255L));
}
} // namespace

Waveform MakeLine(micrmodel::Font font, const std::string& text, const micrmodel::Disturbance& disturbance,
                  uint32_t seed, int channels, const micrmodel::Head& head, double cmc7SymbolHeight) {
    micrmodel::LineSettings settings;
    settings.head = head;
    settings.disturbance = disturbance;
    settings.samplesPerInch = kSamplesPerInch;
    settings.seed = seed;
    settings.amplitude = kMidAmplitude;
    settings.cmc7SymbolHeight = cmc7SymbolHeight;
    Waveform wave;
    wave.text = text;
    const std::vector<double> line = micrmodel::Line(font, text, settings, &wave.placements);
    wave.channels = channels;
    wave.perChannel = static_cast<long>(line.size());
    const double gains[] = {1.0, kHighGain, kLowGain, kRawGain};
    wave.samples.reserve(line.size() * static_cast<size_t>(channels));
    for (int c = 0; c < channels; ++c)
        for (double v : line)
            wave.samples.push_back(Amplify(v, gains[std::min(c, 3)]));
    return wave;
}

} // namespace mrlsynth
