#include "LqMicrWaves.h"

#include <algorithm>
#include <cmath>

namespace lqwaves {

unsigned Density(Family family) {
    switch (family) {
    case Family::k24x:
        return 70866;
    case Family::k1xx:
        return 70919;
    case Family::kVu30:
        return 74000;
    }
    return 63200;
}

micrmodel::Disturbance DisturbanceOf(Level level) {
    switch (level) {
    case Level::Clean:
        return micrmodel::kClean;
    case Level::Moderate:
        return micrmodel::kModerate;
    case Level::Heavy:
        return micrmodel::kHeavy;
    case Level::Tolerance:
        return micrmodel::kTolerance;
    }
    return micrmodel::kClean;
}

Item Draw(micrmodel::Font font, Family family, Level level, const std::string& text, uint32_t seed,
          const micrmodel::Head& head) {
    return DrawAt(font, Density(family), level, text, seed, head);
}

micrmodel::Head HeadOf(int where) {
    return micrmodel::HeadAt(micrmodel::kBrenmarHead, micrmodel::kHeadSpread, where);
}

const char* HeadName(int where) {
    return where < 0 ? "sharp head" : where > 0 ? "broad head" : "default head";
}

Item DrawAt(micrmodel::Font font, unsigned samplesPerMetre, Level level, const std::string& text, uint32_t seed,
            const micrmodel::Head& head, double cmc7SymbolHeight) {
    micrmodel::LineSettings settings;
    settings.head = head;
    settings.cmc7SymbolHeight = cmc7SymbolHeight;
    settings.disturbance = DisturbanceOf(level);
    settings.samplesPerInch = samplesPerMetre * 0.0254;
    settings.seed = seed;
    std::string reading(text.rbegin(), text.rend());
    std::vector<micrmodel::Placement> placements;
    std::vector<double> wave = micrmodel::Line(font, reading, settings, &placements);
    Item item;
    item.text = text;
    // The families' 16-bit converters, as the model packs them; the left end of the document first.
    std::reverse(wave.begin(), wave.end());
    const std::vector<uint8_t> bytes = micrmodel::lq::Pack16(wave, settings.amplitude);
    item.words.resize(wave.size());
    for (size_t i = 0; i < wave.size(); ++i)
        item.words[i] = uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    for (const auto& p : placements)
        item.positions.push_back(p.start);
    return item;
}

Item Generate(micrmodel::Font font, Family family, Level level, size_t length, uint32_t seed, double blankShare,
              const micrmodel::Head& head) {
    std::string reading = micrmodel::RandomText(font, length, seed, blankShare);
    return Draw(font, family, level, std::string(reading.rbegin(), reading.rend()), seed, head);
}

} // namespace lqwaves
