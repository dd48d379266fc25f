// The data a simulated Scryon X acquires: native images of both sides, MICR waveforms of the code
// line and the MICR sampling of the diagnostics.

#include "SimCore.h"

#include "MicrWaveforms.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

namespace scryonxsim {

namespace {

constexpr uint8_t kTrackBackground = 0x18;
constexpr uint8_t kPaper = 0xE0;
constexpr uint8_t kDefectMarker = 0x00;
constexpr uint8_t kWhiteReference = 0xFF;
// Level per unit of LED current on a fully reflecting surface at gain code 0.
constexpr double kLedEfficiency = 0.6;
constexpr size_t kRamTableBytes = 963;
constexpr size_t kRamLutAt = 7704;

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

// Sizes are announced in units of 16 lines at the model's full resolution, whatever the side's own.
int FullDpi(const Scanner& scanner) {
    return scanner.config.model == SCRYONXSIM_MODEL_MSX_PLUS ? 300 : 200;
}

uint32_t SizeUnits(const Scanner& scanner, uint32_t lines, int dpi) {
    const uint64_t full = uint64_t(lines) * uint64_t(FullDpi(scanner));
    const uint64_t unit = 16ull * uint64_t(dpi);
    return uint32_t((full + unit - 1) / unit);
}

// The sensor acquires the track for a stretch before the document's leading edge and after its
// trailing edge: the host takes the background level from the first lines.
constexpr double kMarginMm = 5.0;

// What a point of the scene reflects under red, green, blue and the fourth light (0..255).
struct Reflectance {
    uint8_t r, g, b, x;
};

Reflectance Grey(uint8_t level) {
    return {level, level, level, level};
}

// LED currents of one phase for one side.
struct Light {
    double r = 0, g = 0, b = 0, x = 0;
};

// How a sensor turns the scene into levels: the LED phases of the last request 35, the A/D gain and
// offset of its side, and the compensation tables loaded last.
struct Sensor {
    bool lit = false; // no LED message yet: the levels are the scene's own grey
    int cycle = 4;
    Light phase[4];
    int offset = 0;
    double gain = 1.0;
    bool compensated = false;
    std::vector<uint8_t> black;
    std::vector<uint8_t> white[3];
    const uint8_t* lut = nullptr;
    int slot[4] = {};
    // Fixed per-pixel traits: the spread of the response (0.9 to 1.1) and of the dark level (-3..3).
    std::vector<double> spread;
    std::vector<int> darkVariation;
    // Worked out once per side from the above, so that a pixel of a line costs a multiply and an
    // add: the dark level of each pixel with the offset, each phase's light on a grey level, and
    // each phase's compensation factor per pixel (0: none).
    std::vector<double> dark;
    double greyLight[4][256] = {};
    std::vector<uint8_t> factor[4];
    // Whole lines of one grey level under each phase, for the levels a scene is made of: such a
    // scene's line is then a look-up per pixel. greyLine[level] indexes greyLines (-1: none).
    int greyLine[256];
    std::vector<uint8_t> greyLines;
};

uint8_t MessageByte(const std::vector<uint8_t>& message, size_t at) {
    return at < message.size() ? message[at] : 0;
}

// A compensation table of the RAM set: 6-bit values packed four to three bytes.
std::vector<uint8_t> UnpackTable(const std::vector<uint8_t>& ram, size_t table) {
    std::vector<uint8_t> values(kRamTableBytes / 3 * 4);
    const uint8_t* bytes = ram.data() + table * kRamTableBytes;
    for (size_t group = 0; group < kRamTableBytes / 3; ++group) {
        const uint8_t b0 = bytes[3 * group], b1 = bytes[3 * group + 1], b2 = bytes[3 * group + 2];
        values[4 * group] = b0 >> 2;
        values[4 * group + 1] = uint8_t((b0 & 0x03) << 4 | b1 >> 4);
        values[4 * group + 2] = uint8_t((b1 & 0x0F) << 2 | b2 >> 6);
        values[4 * group + 3] = b2 & 0x3F;
    }
    return values;
}

Sensor SensorOf(const Scanner& scanner, bool front, int width) {
    Sensor sensor;
    sensor.spread.resize(width);
    sensor.darkVariation.resize(width);
    for (int pixel = 0; pixel < width; ++pixel) {
        const uint32_t hash = uint32_t(pixel) * 2654435761u;
        sensor.spread[pixel] = 0.9 + 0.2 * double(hash >> 24) / 255.0;
        sensor.darkVariation[pixel] = int((hash >> 8) % 7) - 3;
    }
    const size_t side = front ? 1 : 0; // LED pairs, gains and offsets: rear first, then front
    if (scanner.ledsSent) {
        sensor.lit = true;
        const std::vector<uint8_t>& message = scanner.leds;
        if (scanner.config.model == SCRYONXSIM_MODEL_MSX_PLUS) {
            // Ten bytes per phase: pairs of red, green, blue, fourth light and tail; byte 48 set
            // for a cycle of three phases.
            for (int p = 0; p < 4; ++p)
                sensor.phase[p] = {double(MessageByte(message, 10 * p + side)),
                                   double(MessageByte(message, 10 * p + 2 + side)),
                                   double(MessageByte(message, 10 * p + 4 + side)),
                                   double(MessageByte(message, 10 * p + 6 + side))};
            sensor.cycle = MessageByte(message, 48) == 1 ? 3 : 4;
        } else {
            // Eight bytes per phase: pairs of red, green, blue and tail; byte 32 likewise.
            for (int p = 0; p < 4; ++p)
                sensor.phase[p] = {double(MessageByte(message, 8 * p + side)),
                                   double(MessageByte(message, 8 * p + 2 + side)),
                                   double(MessageByte(message, 8 * p + 4 + side)), 0.0};
            sensor.cycle = MessageByte(message, 32) == 1 ? 3 : 4;
        }
    }
    if (scanner.offsets.size() >= 2 * side + 2)
        sensor.offset = scanner.offsets[2 * side + 1] != 0 ? -int(scanner.offsets[2 * side])
                                                           : int(scanner.offsets[2 * side]);
    if (scanner.gains.size() > side)
        sensor.gain = 1.0 + scanner.gains[side] / 64.0;
    if (!scanner.ramTables.empty()) {
        // Black table 0 (rear) or 1 (front); channel tables 2..4 (rear) or 5..7 (front), chosen per
        // phase by the side's sequence type.
        sensor.compensated = true;
        sensor.black = UnpackTable(scanner.ramTables, side);
        for (size_t i = 0; i < 3; ++i)
            sensor.white[i] = UnpackTable(scanner.ramTables, (front ? 5 : 2) + i);
        sensor.lut = scanner.ramTables.data() + kRamLutAt;
        static const int kSlots[5][4] = {{0, 0, 0, 0}, {1, 0, 1, 2}, {0, 1, 0, 1}, {0, 1, 2, 2}, {0, 0, 1, 1}};
        const uint8_t sequence = front ? scanner.frontSequence : scanner.rearSequence;
        if (sequence < 5)
            std::copy_n(kSlots[sequence], 4, sensor.slot);
    }
    std::fill(std::begin(sensor.greyLine), std::end(sensor.greyLine), -1);
    sensor.dark.resize(width);
    for (int pixel = 0; pixel < width; ++pixel)
        sensor.dark[pixel] = 12.0 + 2.0 * sensor.offset + sensor.darkVariation[pixel];
    for (int p = 0; p < 4; ++p) {
        const Light& light = sensor.phase[p];
        for (int level = 0; level < 256; ++level) {
            const double seen = level;
            const double sum = light.r * seen + light.g * seen + light.b * seen + light.x * seen;
            sensor.greyLight[p][level] = kLedEfficiency * sum / 255.0 * sensor.gain;
        }
        if (sensor.compensated) {
            const size_t pixels = std::min(size_t(width), sensor.black.size());
            sensor.factor[p].resize(pixels);
            for (size_t pixel = 0; pixel < pixels; ++pixel)
                sensor.factor[p][pixel] = sensor.lut[sensor.white[sensor.slot[p]][pixel]];
        }
    }
    return sensor;
}

// std::lround for 0..255, inline: halves round up.
inline int RoundLevel(double value) {
    int whole = int(value);
    return value - whole >= 0.5 ? whole + 1 : whole;
}

// A lit pixel's level from its light (the phase's LED currents on what the pixel sees).
inline uint8_t LitLevel(const Sensor& sensor, int phase, int pixel, double light) {
    const double value = sensor.dark[pixel] + light * sensor.spread[pixel];
    int level = RoundLevel(std::clamp(value, 0.0, 255.0));
    if (sensor.compensated && size_t(pixel) < sensor.factor[phase].size()) {
        level = std::max(0, level - sensor.black[pixel]);
        const uint8_t factor = sensor.factor[phase][pixel];
        if (factor != 0) // an unset gain table leaves the level as it is
            level = std::min(255, (level * factor) >> 6);
    }
    return uint8_t(level);
}

// Sensor pixel 0 carries the phase mark in its lowest bit, clear on the last phase of the cycle only.
inline void MarkPhase(const Sensor& sensor, int phase, uint8_t* out) {
    out[0] = uint8_t(phase == sensor.cycle - 1 ? out[0] & ~1 : out[0] | 1);
}

// One native line: pixel i sees scene(i). Lines are lit by the phases in turn.
template <class Scene>
void SenseLine(const Sensor& sensor, uint32_t line, int width, const Scene& scene, uint8_t* out) {
    const int phase = int(line % uint32_t(sensor.cycle));
    const Light& light = sensor.phase[phase];
    for (int pixel = 0; pixel < width; ++pixel) {
        const Reflectance seen = scene(pixel);
        if (!sensor.lit) {
            out[pixel] = uint8_t((seen.r * 299 + seen.g * 587 + seen.b * 114) / 1000);
        } else {
            const double sum = light.r * seen.r + light.g * seen.g + light.b * seen.b + light.x * seen.x;
            out[pixel] = LitLevel(sensor, phase, pixel, kLedEfficiency * sum / 255.0 * sensor.gain);
        }
    }
    MarkPhase(sensor, phase, out);
}

// Works out the lines of the given grey levels under every phase of a lit sensor.
void PrepareGreyLevels(Sensor& sensor, int width, const std::vector<uint8_t>& levels) {
    std::fill(std::begin(sensor.greyLine), std::end(sensor.greyLine), -1);
    sensor.greyLines.clear();
    if (!sensor.lit)
        return;
    sensor.greyLines.resize(levels.size() * size_t(sensor.cycle) * size_t(width));
    uint8_t* out = sensor.greyLines.data();
    for (size_t i = 0; i < levels.size(); ++i) {
        sensor.greyLine[levels[i]] = int(i);
        for (int phase = 0; phase < sensor.cycle; ++phase)
            for (int pixel = 0; pixel < width; ++pixel)
                *out++ = LitLevel(sensor, phase, pixel, sensor.greyLight[phase][levels[i]]);
    }
}

// The same for a grey scene, one level per pixel: what a level reflects under each phase is known.
void SenseGreyLine(const Sensor& sensor, uint32_t line, int width, const uint8_t* levels, uint8_t* out) {
    const int phase = int(line % uint32_t(sensor.cycle));
    if (!sensor.lit) {
        std::copy_n(levels, width, out);
    } else {
        const double* light = sensor.greyLight[phase];
        const size_t stride = size_t(sensor.cycle) * size_t(width);
        const uint8_t* lines = sensor.greyLines.data() + size_t(phase) * size_t(width);
        for (int pixel = 0; pixel < width; ++pixel) {
            const int prepared = sensor.greyLine[levels[pixel]];
            out[pixel] = prepared >= 0 ? lines[size_t(prepared) * stride + size_t(pixel)]
                                       : LitLevel(sensor, phase, pixel, light[levels[pixel]]);
        }
    }
    MarkPhase(sensor, phase, out);
}

// The seed's page: paper where the document lies, dark blocks of print, the track beyond the
// document's upper edge; one grey level per line and sensor pixel.
class SeedScene {
public:
    SeedScene(uint32_t seed, bool front, uint32_t lines, int width, int height) : m_Width(width), m_Height(height) {
        std::mt19937 random(uint32_t(seed * 2 + (front ? 1 : 0)));
        const int count = front ? 24 : 6;
        for (int i = 0; i < count && lines > 8 && height > 8; ++i) {
            uint32_t line0 = random() % (lines - 4);
            int pixel0 = int(random() % uint32_t(height - 4));
            m_Blocks.push_back({line0, std::min<uint32_t>(lines, uint32_t(line0 + 4 + random() % (lines / 6 + 1))),
                                pixel0, std::min(height, pixel0 + 3 + int(random() % 12)),
                                uint8_t(0x20 + random() % 0x60)});
        }
    }

    // The levels of the paper and the track, which make up most of each line.
    static std::vector<uint8_t> MainLevels() {
        std::vector<uint8_t> levels{kTrackBackground};
        for (int step = 0; step < 9; ++step)
            levels.push_back(uint8_t(kPaper - step));
        return levels;
    }

    // One line of the scene; blocks drawn later cover earlier ones.
    void Row(uint32_t line, uint8_t* row) const {
        // kPaper less (line * 7 + pixel * 13) % 9, the step growing by 13 % 9 a pixel.
        uint32_t step = (line * 7) % 9;
        for (int pixel = 0; pixel < m_Height; ++pixel) {
            row[pixel] = uint8_t(kPaper - step);
            step = step >= 5 ? step - 5 : step + 4;
        }
        std::fill(row + std::max(m_Height, 0), row + m_Width, kTrackBackground);
        for (const Block& block : m_Blocks)
            if (line >= block.line0 && line < block.line1)
                std::fill(row + block.pixel0, row + block.pixel1, block.level);
    }

private:
    struct Block {
        uint32_t line0, line1;
        int pixel0, pixel1;
        uint8_t level;
    };
    int m_Width;
    int m_Height;
    std::vector<Block> m_Blocks;
};

uint32_t DocumentLines(const FedDocument& document, int dpi) {
    return uint32_t(double(document.state.lengthMm) * dpi / 25.4);
}

uint32_t MarginLines(int dpi) {
    return uint32_t(kMarginMm * dpi / 25.4);
}

// Lines of a side's image: the document and the track before and after it.
uint32_t SideLines(const FedDocument& document, int dpi) {
    return DocumentLines(document, dpi) + 2 * MarginLines(dpi);
}

} // namespace

// What drawing a side needs, taken from the scanner and the document: the drawing itself touches
// neither.
struct SideDrawing {
    Sensor sensor;
    bool front = false;
    int width = 0, height = 0;
    uint32_t lines = 0, margin = 0;
    uint32_t seed = 0;
    std::shared_ptr<const Page> page;
    // Sensor pixels the My Scryon X reads as dead (halved at 100 dpi); the engine interpolates over
    // them.
    int firstDefect = 0, defectStep = 96;
};

std::shared_ptr<SideDrawing> PrepareSideLocked(const Scanner& scanner, const FedDocument& document, int selector) {
    auto drawing = std::make_shared<SideDrawing>();
    SideDrawing& d = *drawing;
    d.front = selector == 1;
    const int dpi = document.dpi[selector];
    d.width = SensorWidth(dpi);
    d.lines = DocumentLines(document, dpi);
    d.margin = MarginLines(dpi);
    d.height = std::min(d.width, int(double(document.source.script.heightMm) * dpi / 25.4));
    d.sensor = SensorOf(scanner, d.front, d.width);
    d.sensor.lut = nullptr; // worked into the factors; the scanner's tables may change meanwhile
    d.seed = document.source.script.seed;
    d.page = d.front ? document.source.frontPage : document.source.rearPage;
    d.firstDefect = d.width;
    if (scanner.config.model == SCRYONXSIM_MODEL_MSX) {
        d.firstDefect = scanner.e2prom[16] >= 11 ? 92 : 89;
        if (dpi == 100) {
            d.firstDefect /= 2;
            d.defectStep /= 2;
        }
    }
    return drawing;
}

// A side of a fed document as the sensor acquires it. Every pixel of every line is drawn: `image`
// may hold the lines of an earlier side.
void DrawPreparedSide(SideDrawing& drawing, std::vector<uint8_t>& image) {
    Sensor& sensor = drawing.sensor;
    const bool front = drawing.front;
    const int width = drawing.width, height = drawing.height;
    const uint32_t lines = drawing.lines, margin = drawing.margin;
    const std::shared_ptr<const Page>& page = drawing.page;
    const int firstDefect = drawing.firstDefect, defectStep = drawing.defectStep;
    // Track lines first and last; line l of the document is image line margin + l.
    const uint32_t imageLines = lines + 2 * margin;
    image.resize(size_t(imageLines) * width);
    const std::vector<uint8_t> track(width, kTrackBackground);
    std::unique_ptr<const SeedScene> scene;
    if (page == nullptr)
        scene = std::make_unique<const SeedScene>(drawing.seed, front, lines, width, height);
    PrepareGreyLevels(sensor, width, page == nullptr ? SeedScene::MainLevels() : std::vector<uint8_t>{kTrackBackground});
    {
        std::vector<uint8_t> row(width);
        for (uint32_t l = 0; l < imageLines; ++l) {
            uint8_t* out = image.data() + size_t(l) * width;
            if (l < margin || l >= margin + lines) {
                SenseGreyLine(sensor, l, width, track.data(), out);
            } else if (page != nullptr) {
                // The page covers the document. The engine mirrors the front along the document and
                // turns sensor pixel 0 (the document's lower edge) into the image's last row.
                const uint32_t line = l - margin;
                uint32_t column = uint32_t(uint64_t(line) * page->width / lines);
                if (front)
                    column = page->width - 1 - column;
                SenseLine(sensor, l, width, [&](int pixel) {
                    if (pixel >= height)
                        return Grey(kTrackBackground);
                    const uint32_t at = page->height - 1 - uint32_t(uint64_t(pixel) * page->height / uint32_t(height));
                    const uint8_t* rgb = page->rgb.data() + (size_t(at) * page->width + column) * 3;
                    const uint8_t grey = uint8_t((rgb[0] * 299 + rgb[1] * 587 + rgb[2] * 114) / 1000);
                    return Reflectance{rgb[0], rgb[1], rgb[2], grey};
                }, out);
            } else {
                scene->Row(l - margin, row.data());
                SenseGreyLine(sensor, l, width, row.data(), out);
            }
            for (int pixel = firstDefect; pixel < width; pixel += defectStep)
                out[pixel] = kDefectMarker;
        }
    }
}

namespace {

std::vector<uint8_t> Bytes(const std::vector<uint16_t>& words) {
    std::vector<uint8_t> bytes(words.size() * 2);
    for (size_t i = 0; i < words.size(); ++i) {
        bytes[2 * i] = uint8_t(words[i]);
        bytes[2 * i + 1] = uint8_t(words[i] >> 8);
    }
    return bytes;
}

// The line passes the head from its last character: the waveform runs against the reading order.
std::vector<uint8_t> MicrWaveform(const FedDocument& document) {
    const ScryonXSimDocument& script = document.source.script;
    micrwave::LineOptions options;
    options.seed = script.seed;
    options.pitch = script.micrPitch > 0 ? script.micrPitch : 0;
    options.noise = script.micrNoise == 1 ? micrwave::kModerate : script.micrNoise >= 2 ? micrwave::kHeavy
                                                                                         : micrwave::kClean;
    std::vector<double> waveform;
    if ((script.faults & SCRYONXSIM_DOC_NO_MICR) != 0) {
        waveform.assign(4000, 0.0);
    } else if (script.micrFont == SCRYONXSIM_FONT_CMC7) {
        std::string text = document.source.micr.empty() ? micrwave::RandomCmc7Text(30, script.seed) : document.source.micr;
        waveform = micrwave::Cmc7Line(std::string(text.rbegin(), text.rend()), options);
    } else {
        std::string text = document.source.micr.empty() ? micrwave::RandomE13BText(30, script.seed) : document.source.micr;
        waveform = micrwave::E13BLine(std::string(text.rbegin(), text.rend()), options);
    }
    // The scanner hands its waveform over in whole blocks of 128 bytes: the last block is filled with
    // the head's quiet level, not left to the host's buffer.
    while (waveform.size() % 64 != 0)
        waveform.push_back(0.0);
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
    document.state.micrBlocks = uint32_t((document.micrData.size() + 127) / 128);
    const bool huge = (document.source.script.faults & SCRYONXSIM_DOC_HUGE_IMAGE) != 0;
    for (int selector = 1; selector <= 2; ++selector) {
        const bool front = selector == 1;
        if ((flags & (front ? 0x4u : 0x8u)) == 0)
            continue;
        document.dpi[selector] = SideDpi(scanner, front);
        const uint32_t lines = SideLines(document, document.dpi[selector]);
        (front ? document.state.frontLines : document.state.rearLines) = lines;
        (front ? document.frontUnits : document.rearUnits) =
            huge ? document.source.script.hugeSize : SizeUnits(scanner, lines, document.dpi[selector]);
    }
}

const std::vector<uint8_t>& SideDataLocked(Scanner& scanner, FedDocument& document, int selector) {
    std::vector<uint8_t>& data = selector == 1 ? document.frontData : document.rearData;
    if (document.dpi[selector] != 0 && !document.drawn[selector]) {
        document.drawn[selector] = true;
        if (data.empty() && !scanner.spareSides.empty()) {
            data.swap(scanner.spareSides.back());
            scanner.spareSides.pop_back();
        }
        DrawPreparedSide(*PrepareSideLocked(scanner, document, selector), data);
    }
    return data;
}

void KeepSpareLinesLocked(Scanner& scanner, std::vector<uint8_t>&& lines) {
    constexpr size_t kSpareSides = 4;
    if (scanner.spareSides.size() < kSpareSides && lines.capacity() != 0)
        scanner.spareSides.push_back(std::move(lines));
    lines = std::vector<uint8_t>();
}

void ReleaseSideLocked(Scanner& scanner, FedDocument& document, int selector) {
    document.drawn[selector] = false;
    KeepSpareLinesLocked(scanner, std::move(selector == 1 ? document.frontData : document.rearData));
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

// A capture of a sensor facing its white reference, without a document: one line per millisecond of
// capture (16 to 4096), lit by the LED phases in turn like a document.
std::vector<uint8_t> CaptureLocked(const Scanner& scanner, bool front, uint64_t durationMs, uint32_t* units) {
    const int width = SensorWidth(SideDpi(scanner, front));
    const uint32_t lines = uint32_t(std::clamp<uint64_t>(durationMs, 16, 4096));
    Sensor sensor = SensorOf(scanner, front, width);
    sensor.lit = true; // no LED message: the LEDs are off
    PrepareGreyLevels(sensor, width, {kWhiteReference});
    std::vector<uint8_t> image(size_t(lines) * width);
    const std::vector<uint8_t> white(width, kWhiteReference);
    for (uint32_t line = 0; line < lines; ++line)
        SenseGreyLine(sensor, line, width, white.data(), image.data() + size_t(line) * width);
    *units = SizeUnits(scanner, lines, SideDpi(scanner, front));
    return image;
}

uint32_t SideUnitsLocked(const FedDocument& document, int selector) {
    const uint32_t units = selector == 1 ? document.frontUnits : document.rearUnits;
    if (!document.trueColour[selector])
        return units;
    const uint64_t now = NowMs();
    if (now >= document.lengthAt || document.lengthAt <= document.acquireAt)
        return units;
    if (now <= document.acquireAt)
        return 0;
    // Whole units acquired so far, the track moving at an even speed.
    return uint32_t(uint64_t(units) * (now - document.acquireAt) / (document.lengthAt - document.acquireAt));
}

bool SideReadyLocked(const FedDocument& document, int selector, uint64_t now) {
    if (selector == 0)
        return now >= document.micrAt;
    return now >= (document.trueColour[selector] ? document.acquireAt : document.imagesAt);
}

} // namespace scryonxsim
