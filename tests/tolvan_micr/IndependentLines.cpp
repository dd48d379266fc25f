#include "IndependentLines.h"

#include "../support/MicrFontTables.h"

#include <algorithm>
#include <cmath>

namespace independent {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kPitch = 0.125;        // inches per character place, both fonts
constexpr double kCell = 0.0065;        // E-13B half square
constexpr double kFullHeight = 18;      // E-13B cells, 0.117 inch
constexpr double kMm = 1 / 25.4;        // inches
constexpr double kPulseHalfWidth = 0.002; // inches: a pulse 0.004 inch wide at half its height
constexpr double kPeak = 2000;          // peak of a full-height step: a quarter of the 14-bit range
constexpr double kLeadIn = 150, kLeadOut = 200; // samples

// The symbols, glyphs, long intervals and strokes' ink of the tests' own font tables.
const auto& kE13B = micrfont::kE13BOrder;
const auto& kCmc7 = micrfont::kCmc7Order;
const auto& kGlyphs = micrfont::kE13BCells;
const auto& kLong = micrfont::kCmc7Long;
const auto& kStrokeInk = micrfont::kCmc7StrokeInk;
constexpr double kStroke = 0.15 * kMm, kShort = 0.30 * kMm, kLongInterval = 0.50 * kMm;

// xorshift64*, Box-Muller.
class Dice {
public:
    explicit Dice(uint64_t seed) : m_State(seed * 2685821657736338717ull + 0x3C6EF372FE94F82Aull) {
        if (m_State == 0)
            m_State = 1;
    }
    uint64_t Bits() {
        m_State ^= m_State >> 12;
        m_State ^= m_State << 25;
        m_State ^= m_State >> 27;
        return m_State * 2685821657736338717ull;
    }
    double Unit() { return double(Bits() >> 11) / 9007199254740992.0; }
    double Spread(double share) { return share * (2 * Unit() - 1); }
    bool Chance(double share) { return Unit() < share; }
    size_t Below(size_t n) { return size_t(Bits() % n); }
    double Normal() {
        double u = std::max(Unit(), 1e-300), v = Unit();
        return std::sqrt(-2 * std::log(u)) * std::cos(2 * kPi * v);
    }

private:
    uint64_t m_State;
};

// An ink change (in cells of height) at a distance (inches) from the line's start.
struct Step {
    double at;
    double change;
};

// Ink heights along the track in reading order, one per cell column, turned into steps.
void AddProfile(const std::vector<double>& ink, double start, double width, std::vector<Step>& steps) {
    double before = 0;
    for (size_t k = 0; k <= ink.size(); ++k) {
        const double now = k < ink.size() ? ink[k] : 0;
        if (now != before)
            steps.push_back({start + double(k) * width, now - before});
        before = now;
    }
}

void AddE13B(size_t glyph, double start, double level, const Damage& damage, Dice& dice, std::vector<Step>& steps) {
    const int cells = int(std::char_traits<char>::length(kGlyphs[glyph][0]));
    std::vector<double> ink(size_t(cells), 0.0);
    // Reading order: the rightmost cell column first.
    for (int c = 0; c < cells; ++c)
        for (int r = 0; r < 18; ++r)
            ink[size_t(cells - 1 - c)] += kGlyphs[glyph][r][c] == '#' ? 1 : 0;
    auto inked = [&] {
        std::vector<size_t> columns;
        for (size_t k = 0; k < ink.size(); ++k)
            if (ink[k] >= 2)
                columns.push_back(k);
        return columns.empty() ? ink.size() : columns[dice.Below(columns.size())];
    };
    if (dice.Chance(damage.missing)) {
        // One whole 0.013-inch column, its two cell columns.
        size_t k = inked();
        if (k < ink.size()) {
            k -= k % 2;
            ink[k] = 0;
            if (k + 1 < ink.size())
                ink[k + 1] = 0;
        }
    }
    if (dice.Chance(damage.voids)) {
        const size_t k = inked();
        if (k < ink.size())
            ink[k] *= 1 - (0.3 + 0.7 * dice.Unit());
    }
    for (double& h : ink)
        h *= level;
    AddProfile(ink, start, kCell, steps);
}

void AddCmc7(size_t glyph, double start, double level, const Damage& damage, Dice& dice, std::vector<Step>& steps) {
    const size_t gone = dice.Chance(damage.missing) ? dice.Below(7) : 7;
    const size_t voided = dice.Chance(damage.voids) ? dice.Below(7) : 7;
    double at = start;
    for (size_t j = 0; j < 7; ++j) {
        if (j != gone) {
            // The j-th stroke met is the (7 - j)-th from the left.
            const double height =
                kFullHeight * kStrokeInk[glyph][6 - j] * level * (j == voided ? 0.7 * dice.Unit() : 1.0);
            steps.push_back({at, height});
            steps.push_back({at + kStroke, -height});
        }
        at += (kLong[glyph] >> j) & 1 ? kLongInterval : kShort;
    }
}

} // namespace

std::string Text(Font font, size_t length, uint64_t seed) {
    Dice dice(seed ^ 0x5DEECE66Dull);
    const char* symbols = font == Font::E13B ? kE13B : kCmc7;
    const size_t count = font == Font::E13B ? 14 : 15;
    std::string text;
    for (size_t i = 0; i < length; ++i)
        text += symbols[dice.Below(count)];
    return text;
}

std::vector<double> Line(Font font, const std::string& text, const Damage& damage, uint64_t seed) {
    Dice dice(seed);
    const double samplesPerInch = font == Font::E13B ? 920 : 1016;
    const double speed = 1 + dice.Spread(damage.speed);
    const double driftPeriod = 2 + 4 * dice.Unit(), driftPhase = 2 * kPi * dice.Unit();
    const double halfWidth = kPulseHalfWidth * std::max(damage.widening, 0.1);
    const double leadIn = kLeadIn / samplesPerInch;

    std::vector<Step> steps;
    for (size_t place = 0; place < text.size(); ++place) {
        const char* symbols = font == Font::E13B ? kE13B : kCmc7;
        const char* found = std::char_traits<char>::find(symbols, font == Font::E13B ? 14 : 15, text[place]);
        if (found == nullptr)
            continue;
        const size_t glyph = size_t(found - symbols);
        const double start = leadIn + double(place) * kPitch;
        const double level = 1 + dice.Spread(damage.level);
        if (font == Font::E13B)
            AddE13B(glyph, start, level, damage, dice, steps);
        else
            AddCmc7(glyph, start, level, damage, dice, steps);
        if (dice.Chance(damage.smudges)) {
            // Stray ink of 1 to 3 cells' width and 1 to 3 squares' height somewhere in the place.
            const double at = start - 0.01 + 0.11 * dice.Unit();
            const double width = kCell * (1 + 2 * dice.Unit());
            const double height = (2 + 4 * dice.Unit()) * level;
            steps.push_back({at, height});
            steps.push_back({at + width, -height});
        }
    }
    const double length = leadIn + double(text.size()) * kPitch + kLeadOut / samplesPerInch;
    const size_t count = size_t(length * samplesPerInch / speed);
    std::vector<double> wave(count, 0.0);
    // Each step answers with a Lorentzian pulse; a wider pulse carries the same flux, so it is lower.
    const double scale = kPeak * speed / kFullHeight / std::max(damage.widening, 0.1);
    const double reach = 60 * halfWidth;
    for (const Step& s : steps) {
        const double first = std::max(0.0, (s.at - reach) * samplesPerInch / speed);
        const double last = std::min(double(count), (s.at + reach) * samplesPerInch / speed);
        for (size_t i = size_t(std::ceil(first)); double(i) < last; ++i) {
            const double u = (double(i) * speed / samplesPerInch - s.at) / halfWidth;
            wave[i] += scale * s.change / (1 + u * u);
        }
    }
    for (size_t i = 0; i < count; ++i) {
        const double x = double(i) * speed / samplesPerInch;
        wave[i] += kPeak * damage.drift * std::sin(2 * kPi * x / driftPeriod + driftPhase);
        wave[i] += kPeak * damage.noise * dice.Normal();
        wave[i] = std::clamp(std::round(wave[i]), -8192.0, 8191.0);
    }
    double mean = 0;
    for (double v : wave)
        mean += v / double(std::max<size_t>(count, 1));
    for (double& v : wave)
        v -= mean;
    return wave;
}

} // namespace independent
