#include "IndependentWave.h"

#include "../support/MicrFontTables.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mrlmicr::test {
namespace {

// The E-13B glyphs and the CMC-7 strokes of the tests' own font tables; CMC-7 strokes are 0.15 mm
// wide, 0.30 mm apart centre to centre, two of the six intervals 0.50 mm.
constexpr size_t kE13BCount = sizeof micrfont::kE13BCells / sizeof micrfont::kE13BCells[0];
constexpr size_t kCmc7Count = sizeof micrfont::kCmc7Long / sizeof micrfont::kCmc7Long[0];
constexpr int kRows = 18;
constexpr double kMm = 1 / 25.4;
constexpr double kStroke = 0.15 * kMm, kShort = 0.30 * kMm, kLong = 0.50 * kMm;

constexpr double kCell = 0.0065;          // inch
constexpr double kPitch = 0.125;          // inch, right edge to right edge
constexpr double kInchPerSample = 50.0 / 25400.0;
constexpr double kPulseWidth = 0.004;     // inch, the read pulse's width at half its height
constexpr double kLeadIn = 0.3, kLeadOut = 0.3; // inch of track before the first and after the last character
constexpr double kStepPeak = 96;          // mid-gain counts for a full-height step at nominal speed and level
constexpr double kGains[] = {1.0, 2.0, 0.5, 0.8}; // mid, high, low, raw
constexpr int kRest = 128;

// A small generator of its own: xorshift64*, uniform in [0, 1) and Gaussian by Box-Muller.
class Random {
public:
    explicit Random(uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {}
    double Uniform() {
        m_state ^= m_state >> 12, m_state ^= m_state << 25, m_state ^= m_state >> 27;
        return static_cast<double>((m_state * 0x2545F4914F6CDD1Dull) >> 11) / 9007199254740992.0;
    }
    double Spread(double share) { return share * (2 * Uniform() - 1); }
    double Gaussian() {
        const double u = std::max(Uniform(), 1e-300), v = Uniform();
        return std::sqrt(-2 * std::log(u)) * std::cos(2 * M_PI * v);
    }

private:
    uint64_t m_state;
};

struct Transition {
    double position; // inch along the track in reading order
    double change;   // of the ink height, in full heights; rising ink first
};

// The changes of ink height across one glyph in reading order (from its right edge), starting at
// `right`, with the ink height of each cell column the share of its inked cells.
void AddGlyph(size_t glyph, double right, double level, std::vector<Transition>& out) {
    const char* const* rows = micrfont::kE13BCells[glyph];
    const int cells = static_cast<int>(std::strlen(rows[0]));
    double previous = 0;
    for (int j = 0; j <= cells; ++j) {
        double ink = 0;
        if (j < cells) {
            const int column = cells - 1 - j; // from the right
            for (int r = 0; r < kRows; ++r)
                ink += rows[r][column] == '#';
            ink /= kRows;
        }
        if (ink != previous)
            out.push_back({right + j * kCell, (ink - previous) * level});
        previous = ink;
    }
}

// The strokes of one CMC-7 character in reading order from its right edge at `right`: the first to
// pass is the rightmost, and each changes the ink by its inked share of the height.
void AddCmc7(size_t character, double right, double level, std::vector<Transition>& out) {
    double at = right;
    for (int stroke = 0; stroke < 7; ++stroke) {
        const double change = micrfont::kCmc7StrokeInk[character][6 - stroke] * level;
        out.push_back({at, change});
        out.push_back({at + kStroke, -change});
        at += (micrfont::kCmc7Long[character] >> stroke) & 1 ? kLong : kShort;
    }
}

} // namespace

IndependentLine MakeIndependentLine(bool e13b, size_t length, const IndependentLevel& disturbance, uint32_t seed) {
    Random random(seed);
    const size_t symbols = e13b ? kE13BCount : kCmc7Count;
    std::string text;
    std::vector<Transition> transitions;
    for (size_t k = 0; k < length; ++k) {
        const size_t pick = static_cast<size_t>(random.Uniform() * static_cast<double>(symbols));
        const double right = kLeadIn + static_cast<double>(k) * kPitch, level = 1 + random.Spread(disturbance.level);
        if (e13b) {
            text += micrfont::kE13BOrder[pick];
            AddGlyph(pick, right, level, transitions);
        } else {
            text += micrfont::kCmc7Order[pick];
            AddCmc7(pick, right, level, transitions);
        }
    }
    // A faster document passes more track per sample and induces more voltage.
    const double speed = 1 + random.Spread(disturbance.speed);
    const double track = kLeadIn + static_cast<double>(length - 1) * kPitch + 7 * 2 * kCell + kLeadOut;
    const long count = static_cast<long>(track / (kInchPerSample * speed));
    const double half = kPulseWidth / 2, driftPeriod = 1.7 + random.Uniform(), driftPhase = 2 * M_PI * random.Uniform();
    std::vector<double> wave(static_cast<size_t>(count));
    for (long i = 0; i < count; ++i) {
        const double x = static_cast<double>(i) * kInchPerSample * speed;
        double v = 0;
        for (const Transition& t : transitions) {
            const double d = (x - t.position) / half;
            if (d > -40 && d < 40)
                v += t.change / (1 + d * d);
        }
        v = v * speed + disturbance.drift * std::sin(2 * M_PI * x / driftPeriod + driftPhase) +
            disturbance.noise * random.Gaussian();
        wave[static_cast<size_t>(i)] = v * kStepPeak;
    }
    IndependentLine line;
    line.perChannel = count;
    for (double gain : kGains)
        for (double v : wave)
            line.samples.push_back(static_cast<uint8_t>(std::clamp(std::lround(kRest + v * gain), 0L, 255L)));
    line.expected.assign(text.rbegin(), text.rend());
    return line;
}

} // namespace mrlmicr::test
