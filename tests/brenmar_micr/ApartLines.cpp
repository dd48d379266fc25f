#include "ApartLines.h"

#include "../support/MicrFontTables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string_view>

namespace apart {

namespace {

constexpr std::string_view kSymbols = micrfont::kE13BOrder;

// The printed glyphs of the tests' own font tables: 18 rows of half squares, "#" inked.
const auto& kGlyphs = micrfont::kE13BCells;

constexpr double kCell = 0.0065;   // inches
constexpr double kPitch = 0.125;   // inches from one character's right edge to the next
constexpr double kRows = 18;       // cells of a full-height stroke
constexpr double kPw50 = 0.004;    // the pulse's width at half its peak, inches
constexpr double kReach = 0.06;    // inches either side of an edge worth adding
constexpr double kLeadIn = 0.3, kLeadOut = 0.3;
constexpr double kFullStep = 28000; // converter counts of a full-height step's peak

// Ink height (cells) of each cell column of a glyph, in reading order: its right edge first.
std::vector<int> ReadingProfile(char symbol) {
    const auto& rows = kGlyphs[kSymbols.find(symbol)];
    const int cells = int(std::string_view(rows[0]).size());
    std::vector<int> ink(size_t(cells), 0);
    for (const char* row : rows)
        for (int c = 0; c < cells; ++c)
            ink[size_t(cells - 1 - c)] += row[c] == '#';
    return ink;
}

// CMC-7, from the measured shapes (digit height H = 2.85 mm) of the tests' own font tables: which of
// the six intervals between the seven strokes are long, and each stroke's inked share of H.
constexpr std::string_view kCmc7Symbols = micrfont::kCmc7Order;
constexpr double kMm = 1 / 25.4;                          // inches
constexpr double kStrokeWidth = 0.15 * kMm;
constexpr double kShortInterval = 0.30 * kMm, kLongInterval = 0.50 * kMm; // centre to centre
// The head sees ink height: a full-height CMC-7 stroke is H against E-13B's 0.117 inch.
constexpr double kCmc7Height = 2.85 * kMm / (kRows * kCell);

// A change of ink height: where, in inches from the character's first edge in reading order, and by
// how much, `change / divisor` of a full-height step.
struct Step {
    double at;
    double change;
};
struct Profile {
    std::vector<Step> steps;
    double divisor = 1;
};

Profile E13BProfile(char symbol) {
    Profile profile;
    if (kSymbols.find(symbol) == std::string_view::npos)
        return profile;
    const std::vector<int> ink = ReadingProfile(symbol);
    profile.divisor = kRows;
    for (size_t j = 0; j <= ink.size(); ++j) {
        const int before = j == 0 ? 0 : ink[j - 1];
        const int after = j == ink.size() ? 0 : ink[j];
        if (before != after)
            profile.steps.push_back({double(j) * kCell, double(after - before)});
    }
    return profile;
}

// Strokes in reading order, the rightmost first: ink rises at each stroke's right edge.
Profile Cmc7Profile(char symbol) {
    Profile profile;
    const size_t index = kCmc7Symbols.find(symbol);
    if (index == std::string_view::npos)
        return profile;
    const double* strokeInk = micrfont::kCmc7StrokeInk[index];
    const unsigned longIntervals = micrfont::kCmc7Long[index];
    double at = 0;
    for (int j = 0; j < 7; ++j) {
        const double ink = strokeInk[6 - j] * kCmc7Height;
        profile.steps.push_back({at, ink});
        profile.steps.push_back({at + kStrokeWidth, -ink});
        if (j < 6)
            at += (longIntervals >> j) & 1 ? kLongInterval : kShortInterval;
    }
    return profile;
}

Line Render(const std::string& text, unsigned samplesPerMetre, const Disturbance& d, uint32_t seed,
            Profile (*profileOf)(char)) {
    std::mt19937 random(seed * 2654435761u + 12345u);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::normal_distribution<double> gauss(0.0, 1.0);
    const double samplesPerInch = samplesPerMetre * 0.0254;
    // A faster document covers more track per sample, and the head's output grows with the speed.
    const double speed = 1 + d.speed * unit(random);
    const double inchPerSample = speed / samplesPerInch;
    const double length = kLeadIn + double(text.size()) * kPitch + kLeadOut;
    const size_t count = size_t(length / inchPerSample);
    std::vector<double> wave(count, 0.0);
    // Edges in reading order: the rightmost printed character first.
    for (size_t k = 0; k < text.size(); ++k) {
        const Profile profile = profileOf(text[text.size() - 1 - k]);
        if (profile.steps.empty())
            continue;
        const double gain = speed * (1 + d.level * unit(random));
        const double right = kLeadIn + double(k) * kPitch;
        for (const Step& s : profile.steps) {
            const double at = right + s.at, step = gain * s.change / profile.divisor;
            const long first = std::max(0L, long(std::ceil((at - kReach) / inchPerSample)));
            const long last = std::min(long(count) - 1, long((at + kReach) / inchPerSample));
            for (long i = first; i <= last; ++i) {
                const double u = 2 * (double(i) * inchPerSample - at) / kPw50;
                wave[size_t(i)] += step / (1 + u * u);
            }
        }
    }
    const double phase = 3.14159265 * unit(random), period = 2.5 + unit(random);
    for (size_t i = 0; i < count; ++i) {
        const double x = double(i) * inchPerSample;
        wave[i] += d.drift * std::sin(2 * 3.14159265 * x / period + phase) + d.noise * gauss(random);
    }
    Line line;
    line.text = text;
    line.words.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const double v = 32768 + kFullStep * wave[count - 1 - i];
        line.words[i] = uint16_t(std::clamp(std::lround(v), 0L, 65535L));
    }
    return line;
}

} // namespace

Line DrawText(const std::string& text, unsigned samplesPerMetre, const Disturbance& d, uint32_t seed) {
    return Render(text, samplesPerMetre, d, seed, E13BProfile);
}

Line DrawCmc7Text(const std::string& text, unsigned samplesPerMetre, const Disturbance& d, uint32_t seed) {
    return Render(text, samplesPerMetre, d, seed, Cmc7Profile);
}

Line DrawCmc7(size_t length, unsigned samplesPerMetre, const Disturbance& disturbance, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<size_t> pick(0, kCmc7Symbols.size() - 1);
    std::string text;
    for (size_t i = 0; i < length; ++i)
        text += kCmc7Symbols[pick(random)];
    return DrawCmc7Text(text, samplesPerMetre, disturbance, seed);
}

Line Draw(size_t length, unsigned samplesPerMetre, const Disturbance& disturbance, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<size_t> pick(0, kSymbols.size() - 1);
    std::string text;
    for (size_t i = 0; i < length; ++i)
        text += kSymbols[pick(random)];
    return DrawText(text, samplesPerMetre, disturbance, seed);
}

} // namespace apart
