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

// The E-13B characters on their grid, ink squares per column from left to right as printed (each
// column 0.013 inch wide, 9 squares high):
//   "0": two full-height walls of two columns around three columns of top and bottom bar;
//   "1": a two-column stem on the right, its lower four squares widened to the left;
//   "2": top bar, upper right stroke, middle bar, a heavy lower left block, bottom bar;
//   "3": three bars open to the left, the right side full height with the lower bowl heavier;
//   "4": upper left stroke, crossbar, heavy lower right stroke;
//   "5": top bar, upper left stroke, middle bar, heavy lower right bowl, bottom bar;
//   "6": full-height left stroke with a lower bowl;
//   "7": top bar with a heavy right stroke;
//   "8": a narrow upper loop over a wider, heavier lower loop;
//   "9": an upper bowl with a full-height right stroke;
//   transit: a full-height bar, then two squares one above the other;
//   amount: two squares one above the other, then a full-height bar;
//   on-us: two full-height bars and a short stroke at the top right;
//   dash: three small blocks side by side.
const E13BGlyph kE13B[14] = {
    {7, {9, 9, 2, 2, 2, 9, 9}}, {4, {4, 4, 9, 9}},          {5, {6, 6, 6, 3, 6}},
    {6, {2, 3, 3, 3, 9, 6}},    {7, {5, 5, 1, 1, 6, 6, 5}}, {6, {6, 6, 3, 6, 6, 6}},
    {6, {9, 9, 2, 2, 5, 5}},    {6, {1, 1, 1, 6, 9, 9}},    {6, {5, 9, 4, 4, 9, 5}},
    {6, {5, 5, 2, 2, 9, 9}},    {7, {9, 9, 0, 0, 6, 6, 6}}, {7, {6, 6, 6, 0, 0, 9, 9}},
    {7, {9, 9, 0, 9, 9, 0, 3}}, {7, {4, 4, 0, 4, 4, 0, 4}},
};

// The same characters row by row from the top, '#' inked, as printed.
constexpr const char* kE13BRows[14][kE13BHeight] = {
    {"#######", "##...##", "##...##", "##...##", "##...##", "##...##", "##...##", "##...##", "#######"},
    {"..##", "..##", "..##", "..##", "..##", "####", "####", "####", "####"},
    {"#####", "....#", "....#", "....#", "#####", "###..", "###..", "###..", "#####"},
    {"#####.", "....#.", "....#.", "....##", ".#####", "....##", "....##", "....##", "######"},
    {"##.....", "##.....", "##.....", "##..##.", "#######", "....###", "....###", "....###", "....###"},
    {"######", "##....", "##....", "##....", "######", "...###", "...###", "...###", "######"},
    {"##....", "##....", "##....", "##....", "######", "##..##", "##..##", "##..##", "######"},
    {"######", "....##", "....##", "....##", "...###", "...###", "...###", "...###", "...###"},
    {".####.", ".#..#.", ".#..#.", ".#..#.", "######", "######", "##..##", "##..##", "######"},
    {"######", "##..##", "##..##", "##..##", "######", "....##", "....##", "....##", "....##"},
    {"##..###", "##..###", "##..###", "##.....", "##.....", "##.....", "##..###", "##..###", "##..###"},
    {"###..##", "###..##", "###..##", ".....##", ".....##", ".....##", "###..##", "###..##", "###..##"},
    {"##.##.#", "##.##.#", "##.##.#", "##.##..", "##.##..", "##.##..", "##.##..", "##.##..", "##.##.."},
    {".......", ".......", "##.##.#", "##.##.#", "##.##.#", "##.##.#", ".......", ".......", "......."},
};

std::array<std::array<uint16_t, kE13BHeight>, 14> MakeE13BShapes() {
    std::array<std::array<uint16_t, kE13BHeight>, 14> shapes{};
    for (size_t g = 0; g < 14; ++g)
        for (int r = 0; r < kE13BHeight; ++r)
            for (int c = 0; kE13BRows[g][r][c] != '\0'; ++c)
                if (kE13BRows[g][r][c] == '#')
                    shapes[g][size_t(r)] = uint16_t(shapes[g][size_t(r)] | (1u << c));
    return shapes;
}

// CMC-7: which two of the six intervals are long, per character as read from the right.
constexpr uint8_t kCmc7[15] = {0x22, 0x18, 0x28, 0x24, 0x06, 0x0A, 0x30, 0x12,
                               0x14, 0x0C, 0x21, 0x11, 0x09, 0x05, 0x03};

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
        m_Peak = m_Values[kSteps];
    }
    double Reach() const { return kSteps * kStep; }
    double Peak() const { return m_Peak; }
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
    double m_Peak = 1;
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

uint8_t Cmc7LongIntervals(size_t index) { return kCmc7[std::min<size_t>(index, 14)]; }

const std::array<uint16_t, kE13BHeight>& E13BShape(size_t index) {
    static const auto shapes = MakeE13BShapes();
    return shapes[std::min<size_t>(index, 13)];
}

std::vector<Edge> CharacterEdges(Font font, char symbol) {
    std::vector<Edge> edges;
    size_t index = IndexOf(font, symbol);
    if (index == std::string_view::npos)
        return edges;
    if (font == Font::E13B) {
        const E13BGlyph& glyph = kE13B[index];
        // Read from the right: column c (from the left) spans (columns - 1 - c) to (columns - c) grid
        // squares after the right edge.
        int previous = 0;
        for (int k = 0; k <= glyph.columns; ++k) {
            int ink = k < glyph.columns ? glyph.ink[size_t(glyph.columns - 1 - k)] : 0;
            if (ink != previous)
                edges.push_back({k * kE13BGrid, double(ink - previous)});
            previous = ink;
        }
    } else {
        double stroke = 0;
        for (int j = 0; j < 7; ++j) {
            edges.push_back({stroke, double(kE13BHeight)});
            edges.push_back({stroke + kCmc7Stroke, -double(kE13BHeight)});
            stroke += (kCmc7[index] >> j) & 1 ? kCmc7Long : kCmc7Short;
        }
    }
    return edges;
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
        const double level = 1 + random.Symmetric(noise.inkSpread);
        std::vector<Edge> shape = CharacterEdges(font, c);
        for (Edge& e : shape)
            e.change *= level;
        if (random.Chance(noise.voids)) {
            // Ink missing from part of one inked stretch of the character, up to its full height.
            size_t k = size_t(random.Next() % (shape.size() - 1));
            double height = 0;
            for (size_t i = 0; i <= k; ++i)
                height += shape[i].change;
            double from = shape[k].position, to = shape[k + 1].position;
            if (height > 0 && to > from) {
                double width = std::min(to - from, random.Between(0.002, 0.006));
                double at = from + random.Uniform() * (to - from - width);
                double depth = height * random.Between(0.3, 0.8);
                shape.push_back({at, -depth});
                shape.push_back({at + width, depth});
            }
        }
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
    const HeadResponse& response = ResponseOf(settings.head);
    const double scale = settings.amplitude * gain / (kE13BHeight * response.Peak());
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
