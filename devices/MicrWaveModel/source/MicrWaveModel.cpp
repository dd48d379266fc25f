#include "MicrWaveModel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numeric>

namespace micrmodel {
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
    double Between(double low, double high) { return low + (high - low) * Uniform(); }
    double Symmetric(double range) { return range == 0 ? 0 : (2 * Uniform() - 1) * range; }
    bool Chance(double share) { return share > 0 && Uniform() < share; }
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

// The E-13B characters: ink height (grid squares of 0.013 inch; 9 is the full 0.117-inch height) per
// quarter column (0.00325 inch), left to right as printed. Measured from the font's drawing as a free
// E-13B font reproduces it (outlines on a grid of 78 units per 0.013 inch, stroke ends rounded with a
// radius of half a square), the height sampled every 1/26 column and averaged per quarter. Widths,
// edges and the peaks they give through the head agree with the font's published module and widths
// and with the public nominal signal levels of the characters.
const E13BGlyph kE13B[14] = {
    {7, {6.26, 7.29, 7.92, 8.31, 2.69, 2.26, 2.07, 2.01, 2.00, 2.00, 2.00, 2.00, 2.00, 2.00, 2.00, 2.00, 2.00, 2.00, 2.00, 2.00, 2.01, 2.07, 2.26, 2.69, 8.31, 7.92, 7.29, 6.26}}, // 0
    {4, {4.73, 5.41, 5.54, 5.88, 9.00, 9.00, 8.98, 8.81, 4.19, 4.02, 4.00, 4.00, 4.00, 4.00, 3.96, 3.62}}, // 1
    {4, {5.22, 5.90, 6.00, 6.00, 3.38, 3.04, 3.00, 3.00, 3.00, 3.00, 3.04, 3.38, 6.00, 6.00, 5.91, 5.23}}, // 2
    {5, {1.85, 2.87, 3.00, 3.00, 3.00, 3.00, 3.00, 3.00, 3.00, 3.00, 3.09, 3.77, 9.00, 9.00, 8.98, 8.81, 4.69, 4.52, 4.46, 4.12}}, // 3
    {6, {6.62, 6.96, 7.00, 7.00, 7.00, 7.00, 6.98, 6.81, 1.19, 1.02, 1.00, 1.00, 1.00, 1.00, 1.04, 1.38, 3.62, 3.96, 4.00, 4.00, 4.00, 4.00, 3.96, 3.62}}, // 4
    {5, {5.23, 5.91, 6.00, 6.00, 3.38, 3.04, 3.00, 3.00, 3.00, 3.00, 3.00, 3.00, 3.00, 3.00, 3.04, 3.38, 6.00, 6.00, 5.91, 5.23}}, // 5
    {6, {8.62, 8.96, 9.00, 9.00, 3.77, 3.09, 3.00, 3.00, 3.00, 3.00, 3.02, 3.19, 4.31, 4.48, 4.46, 4.12, 2.00, 2.00, 2.04, 2.38, 4.00, 4.00, 3.96, 3.62}}, // 6
    {5, {2.62, 2.96, 2.98, 2.81, 1.19, 1.02, 1.00, 1.00, 5.62, 5.96, 6.08, 6.01, 2.15, 2.07, 2.10, 2.35, 4.37, 4.27, 4.14, 3.79}}, // 7
    {7, {4.12, 4.46, 4.52, 4.69, 8.81, 8.98, 9.00, 9.00, 3.77, 3.09, 3.00, 3.00, 3.00, 3.00, 3.00, 3.00, 3.00, 3.00, 3.09, 3.77, 9.00, 9.00, 8.98, 8.81, 4.69, 4.52, 4.46, 4.12}}, // 8
    {6, {4.62, 4.96, 5.00, 5.00, 2.38, 2.04, 2.00, 2.00, 2.00, 2.00, 2.00, 2.00, 2.00, 2.00, 2.02, 2.19, 5.81, 5.98, 6.04, 6.38, 9.00, 9.00, 8.96, 8.62}}, // 9
    {7, {5.62, 5.96, 6.00, 6.00, 6.00, 6.00, 5.96, 5.62, 0.00, 0.00, 0.00, 0.00, 0.00, 0.00, 0.00, 0.00, 5.23, 5.91, 6.00, 6.00, 6.00, 6.00, 6.00, 6.00, 6.00, 6.00, 5.91, 5.23}}, // transit
    {7, {3.62, 3.96, 4.00, 4.00, 4.00, 4.00, 3.96, 3.62, 0.00, 0.00, 0.00, 0.00, 4.10, 4.45, 4.45, 4.10, 0.00, 0.00, 0.00, 0.00, 3.62, 3.96, 4.00, 4.00, 4.00, 4.00, 3.96, 3.62}}, // amount
    {7, {5.62, 5.96, 5.96, 5.62, 0.00, 0.00, 0.00, 0.00, 5.62, 5.96, 5.96, 5.62, 0.00, 0.00, 0.00, 0.00, 3.62, 3.96, 4.00, 4.00, 4.00, 4.00, 4.00, 4.00, 4.00, 4.00, 3.96, 3.62}}, // on-us
    {7, {3.62, 3.96, 4.00, 4.00, 4.00, 4.00, 3.96, 3.62, 0.00, 0.00, 0.00, 0.00, 3.62, 3.96, 4.00, 4.00, 4.00, 4.00, 3.96, 3.62, 0.00, 0.00, 0.00, 0.00, 3.62, 3.96, 3.96, 3.62}}, // dash
};

// The same characters on the half-square grid (0.0065 inch), 18 rows from the top, "#" where the
// outline covers at least half of the cell.
constexpr const char* kE13BCells[14][kE13BCellRows] = {
    {"..##########..", ".############.", "###........###", "##..........##", "##..........##", "##..........##", "##..........##", "##..........##", "##..........##", "##..........##", "##..........##", "##..........##", "##..........##", "##..........##", "##..........##", "###........###", ".############.", "..##########.."}, // 0
    {"####....", "####....", "####....", "..##....", "..##....", "..##....", "..##....", "..##....", "..##....", "..##....", "########", "########", "########", "########", "########", "########", "########", "########"}, // 1
    {"########", "########", "......##", "......##", "......##", "......##", "......##", "......##", "########", "########", "##......", "##......", "##......", "##......", "##......", "##......", "########", "########"}, // 2
    {"########..", "########..", "......##..", "......##..", "......##..", "......##..", "......##..", "......##..", "########..", "##########", "......####", "......####", "......####", "......####", "......####", "......####", "##########", "##########"}, // 3
    {"####........", "####........", "####........", "####........", "####........", "####........", "####........", "####........", "####........", "####........", "####....####", "####....####", "############", "############", "........####", "........####", "........####", "........####"}, // 4
    {"##########", "##########", "##........", "##........", "##........", "##........", "##........", "##........", "##########", "##########", "........##", "........##", "........##", "........##", "........##", "........##", "##########", "##########"}, // 5
    {"########....", "########....", "##....##....", "##....##....", "##....##....", "##..........", "##..........", "##..........", "##..........", "##..........", "############", "############", "##........##", "##........##", "##........##", "##........##", "############", "############"}, // 6
    {"##########", "##########", "##......##", "##......##", "##......##", "##......##", "........##", "......####", "....#####.", "....###...", "....##....", "....##....", "....##....", "....##....", "....##....", "....##....", "....##....", "....##...."}, // 7
    {"..##########..", "..##########..", "..##......##..", "..##......##..", "..##......##..", "..##......##..", "..##......##..", "..##......##..", "..##########..", "##############", "####......####", "####......####", "####......####", "####......####", "####......####", "####......####", "##############", "##############"}, // 8
    {"############", "############", "##........##", "##........##", "##........##", "##........##", "##........##", "##........##", "############", "############", "........####", "........####", "........####", "........####", "........####", "........####", "........####", "........####"}, // 9
    {"........######", "........######", "........######", "####....######", "####....######", "####....######", "####..........", "####..........", "####..........", "####..........", "####..........", "####..........", "####....######", "####....######", "####....######", "........######", "........######", "........######"}, // transit
    {"..........####", "..........####", "..........####", "..........####", "..........####", "......##..####", "......##..####", "......##..####", "......##......", "......##......", "####..##......", "####..##......", "####..##......", "####..........", "####..........", "####..........", "####..........", "####.........."}, // amount
    {"..............", "........######", "........######", "##..##..######", "##..##..######", "##..##..######", "##..##..######", "##..##..######", "##..##..######", "##..##........", "##..##........", "##..##........", "##..##........", "##..##........", "##..##........", "..............", "..............", ".............."}, // on-us
    {"..............", "..............", "..............", "..............", "..............", "####..####..##", "####..####..##", "####..####..##", "####..####..##", "####..####..##", "####..####..##", "####..####..##", "####..####..##", "..............", "..............", "..............", "..............", ".............."}, // dash
};

std::array<std::array<uint16_t, kE13BCellRows>, 14> MakeE13BImages() {
    std::array<std::array<uint16_t, kE13BCellRows>, 14> images{};
    for (size_t g = 0; g < 14; ++g)
        for (int r = 0; r < kE13BCellRows; ++r)
            for (int c = 0; kE13BCells[g][r][c] != '\0'; ++c)
                if (kE13BCells[g][r][c] == '#')
                    images[g][size_t(r)] = uint16_t(images[g][size_t(r)] | (1u << c));
    return images;
}

// CMC-7: which two of the six intervals are long, per character as read from the right.
constexpr uint8_t kCmc7[15] = {0x22, 0x18, 0x28, 0x24, 0x06, 0x0A, 0x30, 0x12,
                               0x14, 0x0C, 0x21, 0x11, 0x09, 0x05, 0x03};

// CMC-7 strokes, left to right as printed: the segments (top, bottom, as fractions of the digit
// height from its top) where each of the seven strokes is inked. Measured from two public CMC-7
// renderings (a set of glyph images and a public-domain font, agreeing within 0.013 of the height on
// average), stroke ends taken as square; every character keeps its long-interval code.
constexpr double kCmc7Segments[15][7][6] = {
    {{0.20, 0.45, 0.66, 1.00}, {0.12, 0.38, 0.66, 1.00}, {0.08, 0.33, 0.66, 1.00}, {0.03, 1.00}, {0.00, 1.00}, {0.54, 1.00}, {0.54, 1.00}}, // "1"
    {{0.08, 0.35, 0.65, 1.00}, {0.01, 0.35, 0.61, 1.00}, {0.00, 0.21, 0.53, 1.00}, {0.00, 0.21, 0.45, 0.65, 0.79, 1.00}, {0.00, 0.21, 0.40, 0.61, 0.79, 1.00}, {0.01, 0.56, 0.79, 1.00}, {0.08, 0.51, 0.79, 1.00}}, // "2"
    {{0.08, 0.34, 0.66, 0.92}, {0.00, 0.33, 0.66, 1.00}, {0.00, 0.28, 0.72, 1.00}, {0.00, 0.25, 0.40, 0.60, 0.75, 1.00}, {0.00, 0.25, 0.40, 0.60, 0.75, 1.00}, {0.00, 1.00}, {0.08, 0.46, 0.54, 0.92}}, // "3"
    {{0.30, 0.84}, {0.21, 0.84}, {0.16, 0.47, 0.64, 0.84}, {0.10, 0.41, 0.64, 0.84}, {0.01, 0.33, 0.60, 1.00}, {0.00, 0.31, 0.60, 1.00}, {0.00, 0.31, 0.60, 1.00}}, // "4"
    {{0.00, 0.57, 0.77, 1.00}, {0.00, 0.57, 0.77, 1.00}, {0.00, 0.22, 0.38, 0.57, 0.77, 1.00}, {0.00, 0.22, 0.38, 0.57, 0.77, 1.00}, {0.00, 0.22, 0.38, 0.57, 0.77, 1.00}, {0.00, 0.22, 0.38, 0.99}, {0.00, 0.22, 0.46, 0.92}}, // "5"
    {{0.08, 0.92}, {0.01, 0.99}, {0.00, 0.21, 0.40, 0.60, 0.78, 1.00}, {0.00, 0.21, 0.40, 0.60, 0.79, 1.00}, {0.00, 0.21, 0.40, 0.60, 0.78, 1.00}, {0.00, 0.25, 0.41, 1.00}, {0.07, 0.25, 0.48, 0.92}}, // "6"
    {{0.00, 0.36, 0.75, 1.00}, {0.00, 0.22, 0.63, 1.00}, {0.00, 0.22, 0.46, 0.86}, {0.00, 0.22, 0.36, 0.76}, {0.00, 0.67}, {0.00, 0.58}, {0.00, 0.49}}, // "7"
    {{0.07, 0.41, 0.59, 0.92}, {0.00, 0.45, 0.55, 1.00}, {0.00, 0.21, 0.40, 0.60, 0.79, 1.00}, {0.00, 0.21, 0.40, 0.60, 0.79, 1.00}, {0.00, 0.21, 0.40, 0.60, 0.79, 1.00}, {0.00, 0.45, 0.55, 1.00}, {0.08, 0.41, 0.59, 0.92}}, // "8"
    {{0.08, 0.52, 0.75, 0.92}, {0.01, 0.58, 0.75, 0.99}, {0.00, 0.21, 0.40, 0.60, 0.79, 1.00}, {0.00, 0.21, 0.40, 0.60, 0.79, 1.00}, {0.00, 0.21, 0.40, 0.60, 0.79, 1.00}, {0.01, 0.99}, {0.08, 0.92}}, // "9"
    {{0.05, 0.93}, {0.00, 1.00}, {0.00, 0.35, 0.65, 1.00}, {0.00, 0.35, 0.65, 1.00}, {0.00, 0.35, 0.65, 1.00}, {0.01, 1.00}, {0.07, 0.93}}, // "0"
    {{0.34, 0.99}, {0.26, 0.91}, {0.22, 0.87}, {0.17, 0.82}, {0.13, 0.78}, {0.08, 0.73}, {0.00, 0.66}}, // ":"
    {{0.39, 0.98}, {0.39, 0.98}, {0.39, 0.98}, {0.39, 0.98}, {0.14, 0.98}, {0.14, 0.98}, {0.14, 0.98}}, // ";"
    {{0.14, 0.60, 0.77, 0.98}, {0.14, 0.60, 0.77, 0.98}, {0.14, 0.60, 0.77, 0.98}, {0.14, 0.60, 0.77, 0.98}, {0.14, 0.60, 0.77, 0.98}, {0.14, 0.60, 0.77, 0.98}, {0.14, 0.60, 0.77, 0.98}}, // "<"
    {{0.14, 0.48, 0.64, 0.98}, {0.14, 0.48, 0.64, 0.98}, {0.14, 0.48, 0.64, 0.98}, {0.14, 0.48, 0.64, 0.98}, {0.26, 0.85}, {0.26, 0.85}, {0.26, 0.85}}, // "="
    {{0.27, 0.53, 0.68, 0.99}, {0.19, 0.91}, {0.12, 0.82}, {0.04, 0.74}, {0.01, 0.72}, {0.15, 0.85}, {0.28, 0.53, 0.68, 0.97}}, // ">"
};

// The first of the symbols in kCmc7Symbols: the ten digits keep their measured strokes.
constexpr size_t kCmc7FirstSymbol = 10;

std::array<Cmc7Stroke, 7> MakeCmc7Strokes(size_t g, double symbolHeight) {
    std::array<Cmc7Stroke, 7> strokes{};
    double top = 1, bottom = 0;
    for (size_t j = 0; j < 7; ++j)
        for (size_t k = 0; k + 1 < 6; k += 2)
            if (kCmc7Segments[g][j][k + 1] > kCmc7Segments[g][j][k]) {
                top = std::min(top, kCmc7Segments[g][j][k]);
                bottom = std::max(bottom, kCmc7Segments[g][j][k + 1]);
            }
    // Measured from the baseline, a symbol's top is scaled to the height asked for.
    const double extent = (bottom - top) * kCmc7DigitHeight;
    const bool stretched = g >= kCmc7FirstSymbol && symbolHeight > extent * (1 + 1e-9);
    const double scale = stretched ? symbolHeight / extent : 1;
    auto scaled = [scale](double y) { return scale == 1 ? y : std::max(0.0, 1 - (1 - y) * scale); };
    for (size_t j = 0; j < 7; ++j) {
        Cmc7Stroke& stroke = strokes[j];
        stroke.count = 0;
        for (size_t k = 0; k + 1 < 6; k += 2) {
            const double segmentTop = kCmc7Segments[g][j][k], segmentBottom = kCmc7Segments[g][j][k + 1];
            if (segmentBottom > segmentTop)
                stroke.segments[size_t(stroke.count++)] = {scaled(segmentTop), scaled(segmentBottom)};
        }
    }
    return strokes;
}

size_t IndexOf(Font font, char symbol) {
    return (font == Font::E13B ? kE13BSymbols : kCmc7Symbols).find(symbol);
}

// The head's answer to a unit flux transition at distance u (inches): the longitudinal field of a gap
// head, averaged over the depth of the ink film. Tabulated once per head, interpolated linearly.
// Trivially destructible, so that a thread's copy registers no destructor: one would keep a library
// that draws waveforms loaded for as long as that thread lives.
class HeadResponse {
public:
    void Build(const Head& head) {
        const double g = std::max(head.gap, 1e-6);
        for (int i = 0; i <= kSteps * 2; ++i) {
            double u = (i - kSteps) * kStep;
            double sum = 0;
            for (int k = 0; k < kLayers; ++k) {
                double y = std::max(head.spacing + head.inkThickness * (k + 0.5) / kLayers, 1e-6);
                sum += (std::atan((u + g / 2) / y) - std::atan((u - g / 2) / y)) / M_PI;
            }
            m_Values[size_t(i)] = sum / kLayers;
        }
    }
    double Reach() const { return kSteps * kStep; }
    double operator()(double u) const {
        double at = u / kStep + kSteps;
        if (at <= 0 || at >= kSteps * 2)
            return 0;
        size_t i = size_t(at);
        double f = at - double(i);
        return m_Values[i] * (1 - f) + m_Values[i + 1] * f;
    }

private:
    static constexpr int kSteps = 800;
    static constexpr double kStep = 0.00005; // +-0.04 inch
    static constexpr int kLayers = 4;
    std::array<double, kSteps * 2 + 1> m_Values;
};

// The response of the last head asked for on this thread: lines drawn one after another mostly share
// their head.
const HeadResponse& ResponseOf(const Head& head) {
    thread_local bool built = false;
    thread_local Head last;
    thread_local HeadResponse response;
    if (!built || last.gap != head.gap || last.spacing != head.spacing ||
        last.inkThickness != head.inkThickness) {
        response.Build(head);
        last = head;
        built = true;
    }
    return response;
}

// An ink change placed on the line, in inches of travel from the line's start.
struct LineEdge {
    double at;
    double change;
};

} // namespace

const E13BGlyph& E13BGlyphOf(size_t index) { return kE13B[std::min<size_t>(index, 13)]; }

double E13BGlyph::ColumnInk(int c) const {
    if (c < 0 || c >= columns)
        return 0;
    const size_t q = size_t(c) * 4;
    return (quarterInk[q] + quarterInk[q + 1] + quarterInk[q + 2] + quarterInk[q + 3]) / 4;
}

uint8_t Cmc7LongIntervals(size_t index) { return kCmc7[std::min<size_t>(index, 14)]; }

double Cmc7Stroke::Ink() const {
    double ink = 0;
    for (int k = 0; k < count; ++k)
        ink += segments[size_t(k)].bottom - segments[size_t(k)].top;
    return ink;
}

namespace {

using Cmc7Font = std::array<std::array<Cmc7Stroke, 7>, 15>;

Cmc7Font AllCmc7Strokes(double symbolHeight) {
    Cmc7Font all{};
    for (size_t g = 0; g < all.size(); ++g)
        all[g] = MakeCmc7Strokes(g, symbolHeight);
    return all;
}

const Cmc7Font& StandardCmc7Strokes() {
    static const Cmc7Font strokes = AllCmc7Strokes(kCmc7SymbolHeight);
    return strokes;
}

} // namespace

const std::array<Cmc7Stroke, 7>& Cmc7Strokes(size_t index) {
    return StandardCmc7Strokes()[std::min<size_t>(index, 14)];
}

std::array<Cmc7Stroke, 7> Cmc7Strokes(size_t index, double symbolHeight) {
    return MakeCmc7Strokes(std::min<size_t>(index, 14), symbolHeight);
}

const std::array<uint16_t, kE13BCellRows>& E13BImage(size_t index) {
    static const auto images = MakeE13BImages();
    return images[std::min<size_t>(index, 13)];
}

namespace {

// The edges of a profile given as ink per quarter column in reading order.
void AddProfileEdges(const std::vector<double>& ink, std::vector<Edge>& edges) {
    double previous = 0;
    for (size_t k = 0; k <= ink.size(); ++k) {
        double now = k < ink.size() ? ink[k] : 0;
        if (now != previous)
            edges.push_back({double(k) * kE13BGrid / 4, now - previous});
        previous = now;
    }
}

// One character's edges with its print faults: a whole column or stroke missing, and a void, ink
// taken out of part of one column or stroke, up to its full height.
std::vector<Edge> DisturbedEdges(Font font, size_t index, const Cmc7Font& cmc7, const Disturbance& noise,
                                 Random& random) {
    std::vector<Edge> edges;
    const bool missing = random.Chance(noise.missing);
    const bool voided = random.Chance(noise.voids);
    if (font == Font::E13B) {
        const E13BGlyph& glyph = kE13B[index];
        const int quarters = glyph.columns * 4;
        std::vector<double> ink(static_cast<size_t>(quarters));
        for (int k = 0; k < quarters; ++k)
            ink[size_t(k)] = glyph.quarterInk[size_t(quarters - 1 - k)];
        auto inkedColumn = [&] {
            std::vector<int> inked;
            for (int c = 0; c < glyph.columns; ++c)
                if (ink[size_t(c) * 4] + ink[size_t(c) * 4 + 1] + ink[size_t(c) * 4 + 2] + ink[size_t(c) * 4 + 3] > 2)
                    inked.push_back(c);
            return inked.empty() ? -1 : inked[size_t(random.Next() % inked.size())];
        };
        if (missing) {
            const int c = inkedColumn();
            for (int q = 0; c >= 0 && q < 4; ++q)
                ink[size_t(c) * 4 + size_t(q)] = 0;
        }
        AddProfileEdges(ink, edges);
        if (voided) {
            const int c = inkedColumn();
            if (c >= 0) {
                const double width = random.Between(0.002, 0.006);
                const double at = c * kE13BGrid + random.Uniform() * (kE13BGrid - width);
                double least = kE13BHeight;
                for (int q = int(at / (kE13BGrid / 4)); q < quarters && q * kE13BGrid / 4 < at + width; ++q)
                    least = std::min(least, ink[size_t(q)]);
                const double depth = least * random.Between(0.3, 1.0);
                edges.push_back({at, -depth});
                edges.push_back({at + width, depth});
            }
        }
    } else {
        const int gone = missing ? int(random.Next() % 7) : -1;
        const std::array<Cmc7Stroke, 7>& strokes = cmc7[index];
        double stroke = 0;
        std::vector<std::pair<double, double>> starts; // a stroke's first edge and its change
        for (int j = 0; j < 7; ++j) {
            // Stroke j in reading order is the (7 - j)-th from the left.
            const double change = kE13BHeight * strokes[size_t(6 - j)].Ink();
            if (j != gone) {
                edges.push_back({stroke, change});
                edges.push_back({stroke + kCmc7Stroke, -change});
                starts.push_back({stroke, change});
            }
            stroke += (kCmc7[index] >> j) & 1 ? kCmc7Long : kCmc7Short;
        }
        if (voided && !starts.empty()) {
            const auto [start, change] = starts[size_t(random.Next() % starts.size())];
            const double width = std::min(kCmc7Stroke, random.Between(0.002, 0.006));
            const double at = start + random.Uniform() * (kCmc7Stroke - width);
            const double depth = change * random.Between(0.3, 1.0);
            edges.push_back({at, -depth});
            edges.push_back({at + width, depth});
        }
    }
    return edges;
}

// The peak of the nominal head's answer to a unit transition: the disturbed head's signal is
// measured against it, so a worn head gives wider and lower pulses.
double NominalPeak(const Head& head) {
    const double g = std::max(head.gap, 1e-6);
    const int layers = 4;
    double sum = 0;
    for (int k = 0; k < layers; ++k) {
        double y = std::max(head.spacing + head.inkThickness * (k + 0.5) / layers, 1e-6);
        sum += 2 * std::atan(g / 2 / y) / M_PI;
    }
    return sum / layers;
}

} // namespace

std::vector<Edge> CharacterEdges(Font font, char symbol) {
    size_t index = IndexOf(font, symbol);
    if (index == std::string_view::npos)
        return {};
    Random unused(0);
    return DisturbedEdges(font, index, StandardCmc7Strokes(), kClean, unused);
}

double CharacterWidth(Font font, char symbol) {
    size_t index = IndexOf(font, symbol);
    if (index == std::string_view::npos)
        return 0;
    if (font == Font::E13B)
        return kE13B[index].columns * kE13BGrid;
    return 4 * kCmc7Short + 2 * kCmc7Long + kCmc7Stroke;
}

std::vector<double> Line(Font font, std::string_view text, const LineSettings& settings,
                         std::vector<Placement>* placements) {
    const Disturbance& noise = settings.disturbance;
    Random random(settings.seed);
    const double pitch = settings.pitch > 0 ? settings.pitch : font == Font::E13B ? kE13BPitch : kCmc7Pitch;
    const double gain = 1 + random.Symmetric(noise.lineGain);
    const double speed = 1 + random.Symmetric(noise.lineSpeed);
    const double wobblePeriod = random.Between(1.5, 3.0); // inches of travel per roller turn
    const double wobblePhase = random.Between(0, 2 * M_PI);
    const double driftPeriods[2] = {random.Between(3.0, 8.0), random.Between(0.8, 2.0)};
    const double driftPhases[2] = {random.Between(0, 2 * M_PI), random.Between(0, 2 * M_PI)};

    // The strokes at the symbol height asked for; the standard ones are made once.
    std::unique_ptr<Cmc7Font> otherHeight;
    if (font == Font::CMC7 && settings.cmc7SymbolHeight != kCmc7SymbolHeight)
        otherHeight = std::make_unique<Cmc7Font>(AllCmc7Strokes(settings.cmc7SymbolHeight));
    const Cmc7Font& cmc7 = otherHeight ? *otherHeight : StandardCmc7Strokes();

    // The ink transitions of the whole line, with the print disturbances.
    std::vector<LineEdge> edges;
    struct Drawn {
        char symbol;
        double at;
    };
    std::vector<Drawn> drawn;
    double end = settings.leadIn;
    size_t place = 0;
    for (char c : text) {
        size_t index = IndexOf(font, c);
        if (c != ' ' && index == std::string_view::npos)
            continue;
        const double nominal = settings.leadIn + double(place++) * pitch;
        if (c == ' ') {
            end = std::max(end, nominal);
            continue;
        }
        const double start = std::max(0.0, nominal + random.Symmetric(noise.placement));
        double level = 1 + random.Symmetric(noise.inkSpread);
        if (noise.levelSpan > 0)
            level *= std::exp2(random.Symmetric(noise.levelSpan));
        std::vector<Edge> shape = DisturbedEdges(font, index, cmc7, noise, random);
        for (Edge& e : shape)
            e.change *= level;
        const double width = CharacterWidth(font, c);
        for (const Edge& e : shape)
            edges.push_back({start + e.position + random.Gaussian() * noise.edge, e.change});
        if (random.Chance(noise.smudges)) {
            // Stray ink near the character, a fraction of its height.
            double at = start + random.Between(-0.02, width + 0.02);
            double spread = random.Between(0.003, 0.012);
            double height = random.Between(0.5, 2.5) * level;
            edges.push_back({std::max(0.0, at), height});
            edges.push_back({std::max(0.0, at) + spread, -height});
        }
        drawn.push_back({c, start});
        end = std::max(end, start + width);
    }
    end += settings.leadOut;
    std::sort(edges.begin(), edges.end(), [](const LineEdge& a, const LineEdge& b) { return a.at < b.at; });

    // Where the document is at each sample, and the speed there (the signal grows with the speed).
    std::vector<double> position, velocity;
    const double step = 1.0 / std::max(settings.samplesPerInch, 1.0);
    for (double x = 0; x < end;) {
        // Without a wobble the factor is exactly 1, so the sine is not needed.
        double v = noise.speedWobble == 0
                       ? speed
                       : speed * (1 + noise.speedWobble * std::sin(2 * M_PI * x / wobblePeriod + wobblePhase));
        position.push_back(x);
        velocity.push_back(v);
        x += step * v;
    }
    std::vector<double> wave(position.size(), 0.0);
    Head head = settings.head;
    head.gap *= noise.gapScale > 0 ? noise.gapScale : 1;
    const HeadResponse& response = ResponseOf(head);
    const double scale = settings.amplitude * gain / (kE13BHeight * NominalPeak(settings.head));
    for (const LineEdge& e : edges) {
        auto first = std::lower_bound(position.begin(), position.end(), e.at - response.Reach());
        auto last = std::upper_bound(position.begin(), position.end(), e.at + response.Reach());
        for (auto it = first; it != last; ++it)
            wave[size_t(it - position.begin())] += e.change * response(*it - e.at);
    }
    for (size_t i = 0; i < wave.size(); ++i) {
        double sample = wave[i] * scale * velocity[i];
        if (noise.drift > 0)
            sample += noise.drift * settings.amplitude *
                      (0.6 * std::sin(2 * M_PI * position[i] / driftPeriods[0] + driftPhases[0]) +
                       0.4 * std::sin(2 * M_PI * position[i] / driftPeriods[1] + driftPhases[1]));
        if (noise.white > 0)
            sample += random.Gaussian() * noise.white * settings.amplitude;
        wave[i] = sample;
    }
    double mean = wave.empty() ? 0 : std::accumulate(wave.begin(), wave.end(), 0.0) / double(wave.size());
    for (double& sample : wave)
        sample -= mean;
    if (placements) {
        placements->clear();
        for (const Drawn& d : drawn) {
            auto at = std::lower_bound(position.begin(), position.end(), d.at);
            size_t i = size_t(at - position.begin());
            if (i > 0 && (i == position.size() || d.at - position[i - 1] < position[i] - d.at))
                --i;
            placements->push_back({d.symbol, i});
        }
    }
    return wave;
}

Head HeadAt(const Head& nominal, double spread, double where) {
    const double factor = std::pow(1 + spread, where);
    return {std::clamp(nominal.gap * factor, kHeadLow.gap, kHeadHigh.gap),
            std::clamp(nominal.spacing * factor, kHeadLow.spacing, kHeadHigh.spacing),
            std::clamp(nominal.inkThickness * factor, kHeadLow.inkThickness, kHeadHigh.inkThickness)};
}

Head HeadDrawn(const Head& nominal, double spread, uint64_t seed) {
    Random random(seed ^ 0x4EADull);
    const double gap = random.Symmetric(1), spacing = random.Symmetric(1), ink = random.Symmetric(1);
    return {HeadAt(nominal, spread, gap).gap, HeadAt(nominal, spread, spacing).spacing,
            HeadAt(nominal, spread, ink).inkThickness};
}

std::string RandomText(Font font, size_t length, uint32_t seed, double blankShare) {
    const std::string_view alphabet = font == Font::E13B ? kE13BSymbols : kCmc7Symbols;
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

namespace lq {

double SamplesPerMetre(Family family, bool fastColour) {
    switch (family) {
    case Family::k24x:
        return 70866;
    case Family::k1xx:
        return 70919;
    default:
        return fastColour ? 94800 : 63200;
    }
}

double SamplesPerInch(Family family, bool fastColour) {
    return SamplesPerMetre(family, fastColour) * 0.0254;
}

namespace {
int Quantised(double value, double amplitude, int levels) {
    const double rest = levels / 2.0;
    const double scale = rest / (kHeadroom * std::max(amplitude, 1e-9) / 2);
    return int(std::clamp(std::lround(rest + value * scale), 0l, long(levels - 1)));
}
} // namespace

std::vector<uint8_t> Pack24x(const std::vector<double>& main, const std::vector<double>& alternate,
                             double amplitude) {
    const size_t n = std::max(main.size(), alternate.size());
    std::vector<uint8_t> out(n * 2);
    for (size_t i = 0; i < n; ++i) {
        out[2 * i] = uint8_t(Quantised(i < alternate.size() ? alternate[i] : 0, amplitude, 256));
        out[2 * i + 1] = uint8_t(Quantised(i < main.size() ? main[i] : 0, amplitude, 256));
    }
    return out;
}

std::vector<uint8_t> Pack16(const std::vector<double>& wave, double amplitude) {
    std::vector<uint8_t> out(wave.size() * 2);
    for (size_t i = 0; i < wave.size(); ++i) {
        const int v = Quantised(wave[i], amplitude, 65536);
        out[2 * i] = uint8_t(v);
        out[2 * i + 1] = uint8_t(v >> 8);
    }
    return out;
}

} // namespace lq

} // namespace micrmodel
