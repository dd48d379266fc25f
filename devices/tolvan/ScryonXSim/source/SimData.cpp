// The data a simulated Scryon X acquires: native images of both sides, MICR waveforms of the code
// line and the MICR sampling of the diagnostics.

#include "SimCore.h"

#include "MicrWaveforms.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace scryonxsim {

namespace {

constexpr uint8_t kTrackBackground = 0x18;
constexpr uint8_t kPaper = 0xE0;
constexpr uint8_t kDefectMarker = 0x00;

// Resolution of a side in dots per inch from the last request 53 (hundreds on the Plus).
int SideDpi(const Scanner& scanner, bool front) {
    uint8_t value = scanner.dpi[front ? 0 : 2];
    if (scanner.config.model == SCRYONXSIM_MODEL_MSX_PLUS && value >= 1 && value <= 3)
        return value * 100;
    if (value == 100 || value == 200)
        return value;
    return 200;
}

int SensorWidth(int dpi) {
    return dpi == 100 ? 426 : dpi == 300 ? 1280 : 852;
}

// A page: paper where the document lies, dark blocks of print drawn from the seed, the track
// beyond the document's upper edge.
std::vector<uint8_t> DrawSide(const Scanner& scanner, const FedDocument& document, bool front, uint32_t* units) {
    const int dpi = SideDpi(scanner, front);
    const int width = SensorWidth(dpi);
    const uint32_t lines = uint32_t(double(document.state.lengthMm) * dpi / 25.4);
    const int height = std::min(width, int(double(document.source.script.heightMm) * dpi / 25.4));
    std::mt19937 random(uint32_t(document.source.script.seed * 2 + (front ? 1 : 0)));
    struct Block {
        uint32_t line0, line1;
        int pixel0, pixel1;
        uint8_t level;
    };
    std::vector<Block> blocks;
    const int count = front ? 24 : 6;
    for (int i = 0; i < count && lines > 8 && height > 8; ++i) {
        uint32_t line0 = random() % (lines - 4);
        int pixel0 = int(random() % uint32_t(height - 4));
        blocks.push_back({line0, std::min<uint32_t>(lines, uint32_t(line0 + 4 + random() % (lines / 6 + 1))), pixel0,
                          std::min(height, pixel0 + 3 + int(random() % 12)), uint8_t(0x20 + random() % 0x60)});
    }
    std::vector<uint8_t> image(size_t(lines) * width, kTrackBackground);
    for (uint32_t line = 0; line < lines; ++line) {
        uint8_t* row = image.data() + size_t(line) * width;
        for (int pixel = 0; pixel < height; ++pixel)
            row[pixel] = uint8_t(kPaper - ((line * 7 + pixel * 13) % 9));
    }
    for (const Block& block : blocks)
        for (uint32_t line = block.line0; line < block.line1; ++line)
            std::fill(image.begin() + size_t(line) * width + block.pixel0,
                      image.begin() + size_t(line) * width + block.pixel1, block.level);
    if (scanner.config.model == SCRYONXSIM_MODEL_MSX) {
        // Sensor pixels the My Scryon X reads as dead; the engine interpolates over them.
        const int first = scanner.e2prom[16] >= 11 ? 92 : 89;
        for (uint32_t line = 0; line < lines; ++line)
            for (int pixel = first; pixel < width; pixel += 96)
                image[size_t(line) * width + pixel] = kDefectMarker;
    }
    *units = (lines + 15) / 16;
    if ((document.source.script.faults & SCRYONXSIM_DOC_HUGE_IMAGE) != 0)
        *units = document.source.script.hugeSize;
    return image;
}

std::vector<uint8_t> Bytes(const std::vector<uint16_t>& words) {
    std::vector<uint8_t> bytes(words.size() * 2);
    for (size_t i = 0; i < words.size(); ++i) {
        bytes[2 * i] = uint8_t(words[i]);
        bytes[2 * i + 1] = uint8_t(words[i] >> 8);
    }
    return bytes;
}

std::vector<uint8_t> MicrWaveform(const FedDocument& document) {
    const ScryonXSimDocument& script = document.source.script;
    micrwave::LineOptions options;
    options.seed = script.seed;
    options.noise = script.micrNoise == 1 ? micrwave::kModerate : script.micrNoise >= 2 ? micrwave::kHeavy
                                                                                         : micrwave::kClean;
    std::vector<double> waveform;
    if ((script.faults & SCRYONXSIM_DOC_NO_MICR) != 0) {
        waveform.assign(4000, 0.0);
    } else if (script.micrFont == SCRYONXSIM_FONT_CMC7) {
        std::string text = document.source.micr.empty() ? micrwave::RandomCmc7Text(30, script.seed) : document.source.micr;
        waveform = micrwave::Cmc7Line(text, options);
    } else {
        std::string text = document.source.micr.empty() ? micrwave::RandomE13BText(30, script.seed) : document.source.micr;
        waveform = micrwave::E13BLine(text, options);
    }
    return Bytes(micrwave::ToDeviceWords(waveform));
}

} // namespace

void MakeDocumentDataLocked(Scanner& scanner, FedDocument& document) {
    if (document.dataMade)
        return;
    document.dataMade = true;
    const uint32_t flags = document.state.flags;
    if ((flags & 0x2) != 0)
        document.micrData = MicrWaveform(document);
    if ((flags & 0x4) != 0)
        document.frontData = DrawSide(scanner, document, true, &document.frontUnits);
    if ((flags & 0x8) != 0)
        document.rearData = DrawSide(scanner, document, false, &document.rearUnits);
    document.state.micrBlocks = uint32_t((document.micrData.size() + 127) / 128);
    document.state.frontLines = uint32_t(document.frontData.size() / size_t(SensorWidth(SideDpi(scanner, true))));
    document.state.rearLines = uint32_t(document.rearData.size() / size_t(SensorWidth(SideDpi(scanner, false))));
}

// The MICR head with no document: noise around a mean set by the third A/D offset (magnitude and
// sign bytes 4 and 5 of request 37); the calibration moves it into its window.
std::vector<uint8_t> MicrSamplingLocked(Scanner& scanner, uint8_t time) {
    int offset = 0;
    if (scanner.offsets.size() >= 6)
        offset = scanner.offsets[5] != 0 ? -int(scanner.offsets[4]) : int(scanner.offsets[4]);
    const double mean = -1800.0 + 20.0 * offset;
    const uint32_t blocks = std::clamp<uint32_t>(uint32_t(time) * 2, 1, 192);
    std::mt19937 random(uint32_t(time) * 7919u + uint32_t(offset + 1000));
    std::normal_distribution<double> noise(0.0, 6.0);
    std::vector<double> samples(blocks * 64);
    for (double& sample : samples)
        sample = std::clamp(mean + noise(random), -8192.0, 8191.0);
    return Bytes(micrwave::ToDeviceWords(samples));
}

// A capture of a sensor without a document: one line per millisecond of capture (16 to 4096),
// each pixel the dark level that the side's A/D offset sets, plus the light that the side's LED
// currents and A/D gain give, spread by a fixed per-pixel factor. Front uses offset and gain 0 and
// the first half of the LED message, rear offset and gain 1 and the second half.
std::vector<uint8_t> CaptureLocked(const Scanner& scanner, bool front, uint64_t durationMs, uint32_t* units) {
    const int width = SensorWidth(SideDpi(scanner, front));
    const uint32_t lines = uint32_t(std::clamp<uint64_t>(durationMs, 16, 4096));
    const size_t channel = front ? 0 : 1;
    int offset = 0;
    if (scanner.offsets.size() >= 2 * channel + 2)
        offset = scanner.offsets[2 * channel + 1] != 0 ? -int(scanner.offsets[2 * channel])
                                                       : int(scanner.offsets[2 * channel]);
    const double gain = scanner.gains.size() > channel ? 1.0 + scanner.gains[channel] / 64.0 : 1.0;
    double current = 0;
    const size_t half = scanner.leds.size() / 2;
    for (size_t i = front ? 0 : half; i < (front ? half : scanner.leds.size()); ++i)
        current += scanner.leds[i];
    std::vector<uint8_t> image(size_t(lines) * width);
    for (int pixel = 0; pixel < width; ++pixel) {
        const uint32_t hash = uint32_t(pixel) * 2654435761u;
        const double spread = 0.9 + 0.2 * double(hash >> 24) / 255.0;
        const double dark = 12.0 + 2.0 * offset + double((hash >> 8) % 7) - 3.0;
        const double value = std::clamp(dark + current * gain * spread / 4.0, 0.0, 255.0);
        for (uint32_t line = 0; line < lines; ++line)
            image[size_t(line) * width + pixel] = uint8_t(value);
    }
    *units = (lines + 15) / 16;
    return image;
}

} // namespace scryonxsim
