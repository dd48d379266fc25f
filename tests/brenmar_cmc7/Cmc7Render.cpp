#include "Cmc7Render.h"

#include "MicrWaveModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace cmc7test {

namespace {

// The draws and the per-pixel shading are plain arithmetic on fixed tables, run for every pixel of
// every page: the sanitizers, which have nothing to find there, stay out of them.
#define CMC7_DRAW_HOT inline __attribute__((always_inline, no_sanitize("address", "undefined")))

constexpr double kMm = 1.0 / 25.4;
constexpr double kStroke = 0.15 * kMm;
constexpr double kShort = 0.30 * kMm;
constexpr double kLong = 0.50 * kMm;
constexpr double kHeight = 0.117;
constexpr double kPitch = 0.125;
constexpr double kFoot = 3.0 / 16.0;
constexpr double kPaper = 228;
constexpr double kInk = 28;

// Stroke centres of a character from its left edge, in inches, as printed left to right. The model
// gives the long intervals in reading order from the right.
std::vector<double> Centres(char symbol) {
    const size_t index = micrmodel::kCmc7Symbols.find(symbol);
    std::vector<double> centres;
    if (index == std::string::npos)
        return centres;
    const uint8_t fromRight = micrmodel::Cmc7LongIntervals(index);
    double x = kStroke / 2;
    centres.push_back(x);
    for (int j = 0; j < 6; ++j) {
        // Interval j from the left is interval 5 - j from the right.
        x += (fromRight >> (5 - j)) & 1 ? kLong : kShort;
        centres.push_back(x);
    }
    return centres;
}

// Share of [a, b) covered by [lo, hi).
double Overlap(double a, double b, double lo, double hi) { return std::max(0.0, std::min(b, hi) - std::max(a, lo)); }

// The 32-bit Mersenne Twister of the standard (std::mt19937), draw for draw, refilled and tempered
// a block at a time.
class Twister {
public:
    using result_type = uint32_t;
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return 0xFFFFFFFFu; }
    explicit Twister(uint32_t seed) {
        m_state[0] = seed;
        for (uint32_t i = 1; i < kN; ++i)
            m_state[i] = 1812433253u * (m_state[i - 1] ^ (m_state[i - 1] >> 30)) + i;
    }
    CMC7_DRAW_HOT uint32_t operator()() {
        if (m_next == kN)
            Refill();
        return m_out[m_next++];
    }

private:
    static constexpr uint32_t kN = 624, kM = 397;
    CMC7_DRAW_HOT static uint32_t Mix(uint32_t upper, uint32_t lower, uint32_t far) {
        const uint32_t y = (upper & 0x80000000u) | (lower & 0x7FFFFFFFu);
        return far ^ (y >> 1) ^ ((0u - (y & 1u)) & 0x9908B0DFu);
    }
    CMC7_DRAW_HOT void Refill() {
        uint32_t* s = m_state;
        for (uint32_t i = 0; i < kN - kM; ++i)
            s[i] = Mix(s[i], s[i + 1], s[i + kM]);
        for (uint32_t i = kN - kM; i < kN - 1; ++i)
            s[i] = Mix(s[i], s[i + 1], s[i + kM - kN]);
        s[kN - 1] = Mix(s[kN - 1], s[0], s[kM - 1]);
        for (uint32_t i = 0; i < kN; ++i) {
            uint32_t y = s[i];
            y ^= y >> 11;
            y ^= (y << 7) & 0x9D2C5680u;
            y ^= (y << 15) & 0xEFC60000u;
            m_out[i] = y ^ (y >> 18);
        }
        m_next = 0;
    }
    uint32_t m_state[kN];
    uint32_t m_out[kN];
    uint32_t m_next = kN;
};

// The standard library's uniform and normal draws on an mt19937, value for value, without the
// long double work of its canonical step.
class FastDraws {
public:
    explicit FastDraws(uint32_t seed) : engine(seed) {}
    // Two engine draws as one 64-bit number, rounded once to 53 bits, over 2^64 (both parts convert
    // exactly; only their sum rounds).
    CMC7_DRAW_HOT double Canonical() {
        const double low = double(engine()), high = double(engine());
        const double v = (low + high * 0x1p32) * 0x1p-64;
        return v >= 1 ? std::nextafter(1.0, 0.0) : v;
    }
    double Uniform() { return Canonical() * 2.0 + -1.0; }
    // The polar method, keeping the second value of a pair for the next call.
    CMC7_DRAW_HOT double Normal() {
        if (m_saved) {
            m_saved = false;
            return m_savedValue * 1.0 + 0.0;
        }
        double x, y, r2;
        do {
            x = 2.0 * Canonical() - 1.0;
            y = 2.0 * Canonical() - 1.0;
            r2 = x * x + y * y;
        } while (r2 > 1.0 || r2 == 0.0);
        const double mult = std::sqrt(-2 * std::log(r2) / r2);
        m_savedValue = x * mult;
        m_saved = true;
        return y * mult * 1.0 + 0.0;
    }
    Twister engine;

private:
    bool m_saved = false;
    double m_savedValue = 0;
};

class LibraryDraws {
public:
    explicit LibraryDraws(uint32_t seed) : engine(seed) {}
    double Uniform() { return m_uniform(engine); }
    double Normal() { return m_normal(engine); }
    std::mt19937 engine;

private:
    std::uniform_real_distribution<double> m_uniform{-1, 1};
    std::normal_distribution<double> m_normal{0, 1};
};

// sin(x) for 0 <= x < 64 to within 1e-15: a quarter-turn reduction and Taylor series on +-pi/4.
CMC7_DRAW_HOT double FastSin(double x) {
    constexpr double kTwoOverPi = 0.63661977236758134308;
    constexpr double kHalfPiHigh = 1.57079632673412561417; // 33 bits: k * kHalfPiHigh is exact
    constexpr double kHalfPiLow = 6.07710050650619224932e-11;
    const double k = std::nearbyint(x * kTwoOverPi);
    const double r = (x - k * kHalfPiHigh) - k * kHalfPiLow;
    const double r2 = r * r;
    const double s = r * (1 + r2 * (-1.0 / 6 + r2 * (1.0 / 120 + r2 * (-1.0 / 5040 + r2 * (1.0 / 362880 +
                     r2 * (-1.0 / 39916800 + r2 * (1.0 / 6227020800 + r2 * (-1.0 / 1307674368000))))))));
    const double c = 1 + r2 * (-0.5 + r2 * (1.0 / 24 + r2 * (-1.0 / 720 + r2 * (1.0 / 40320 +
                     r2 * (-1.0 / 3628800 + r2 * (1.0 / 479001600 + r2 * (-1.0 / 87178291200 +
                     r2 * (1.0 / 20922789888000))))))));
    switch (int64_t(k) & 3) {
    case 0: return s;
    case 1: return c;
    case 2: return -s;
    default: return -c;
    }
}

// The grey of one pixel: paper shading, ink cover, then noise, rounded and clamped. The shading is
// first taken with FastSin; only where that leaves the rounding in doubt is it worked out with
// std::sin, so that every pixel is the one std::sin gives.
struct Shading {
    double paperNoise;
    bool exact;
    CMC7_DRAW_HOT int Grey(double argument, double cover, double noise) const {
        if (paperNoise == 0)
            return Rounded(kPaper - (kPaper - kInk) * cover + noise);
        if (!exact && argument >= 0 && argument < 64) {
            const double paper = kPaper + paperNoise * FastSin(argument);
            const double g = paper - (paper - kInk) * cover + noise;
            // A whole number nearer than half a level is the rounding of the exact grey too.
            const double n = double(int64_t(g + (g < 0 ? -0.5 : 0.5)));
            if (std::abs(g - n) < 0.5 - 1e-7)
                return n < 0 ? 0 : n > 255 ? 255 : int(n);
        }
        const double paper = kPaper + paperNoise * std::sin(argument);
        return Rounded(paper - (paper - kInk) * cover + noise);
    }
    static int Rounded(double g) { return int(std::clamp(std::lround(g), 0L, 255L)); }
};

template <class Draws>
Page RenderWith(const std::string& text, const Layout& layout, bool exactShading) {
    Page page;
    page.dpi = layout.dpi;
    page.width = int(std::lround(layout.widthInches * layout.dpi));
    page.height = int(std::lround(layout.heightInches * layout.dpi));
    const double px = 1.0 / layout.dpi;
    Draws random(layout.seed);
    // Ink coverage per pixel of the band, then the grey page.
    std::vector<double> cover(size_t(page.width) * size_t(page.height), 0.0);
    const double bottomInch = layout.heightInches - kFoot;
    const double topInch = bottomInch - kHeight;
    const int row0 = std::max(0, int(std::floor(topInch / px))), row1 = std::min(page.height - 1, int(std::ceil(bottomInch / px)));
    for (size_t k = 0; k < text.size(); ++k) {
        const double left = layout.leftInches + double(k) * kPitch + random.Uniform() * layout.noise.placement * kMm;
        page.left.push_back(int(std::floor(left / px)));
        const double darkness = (1 + random.Uniform() * layout.noise.ink) * (k < layout.inkOf.size() ? layout.inkOf[k] : 1.0);
        for (double centre : Centres(text[k])) {
            const double jitterL = random.Normal() * layout.noise.edge * kMm;
            const double jitterR = random.Normal() * layout.noise.edge * kMm;
            const double lo = left + centre - kStroke / 2 + jitterL, hi = left + centre + kStroke / 2 + jitterR;
            const int c0 = std::max(0, int(std::floor(lo / px))), c1 = std::min(page.width - 1, int(std::floor(hi / px)));
            for (int r = row0; r <= row1; ++r) {
                const double vertical = Overlap(r * px, (r + 1) * px, topInch, bottomInch) / px;
                if (vertical <= 0)
                    continue;
                for (int c = c0; c <= c1; ++c) {
                    const double horizontal = Overlap(c * px, (c + 1) * px, lo, hi) / px;
                    double& v = cover[size_t(r) * size_t(page.width) + size_t(c)];
                    v = std::min(1.0, v + horizontal * vertical * darkness);
                }
            }
        }
    }
    if (layout.noise.speckles > 0) {
        const double bandCm2 = layout.widthInches * 2.54 * (kHeight + 0.2) * 2.54;
        std::poisson_distribution<int> count(layout.noise.speckles * bandCm2);
        const int n = count(random.engine);
        for (int s = 0; s < n; ++s) {
            const int c = int((random.Uniform() + 1) / 2 * (page.width - 1));
            const int r = int(std::lround((topInch - 0.1 + (random.Uniform() + 1) / 2 * (kHeight + 0.2)) / px));
            const int size = 1 + int((random.Uniform() + 1) / 2 * 2 * layout.dpi / 300);
            for (int dr = 0; dr < size; ++dr)
                for (int dc = 0; dc < size; ++dc)
                    if (r + dr >= 0 && r + dr < page.height && c + dc < page.width)
                        cover[size_t(r + dr) * size_t(page.width) + size_t(c + dc)] = 1;
        }
    }
    page.pixels.resize(cover.size());
    const double phase = (random.Uniform() + 1) * M_PI;
    const Shading shading{layout.noise.paper, exactShading};
    const bool grey = layout.noise.grey > 0;
    for (int r = 0; r < page.height; ++r) {
        const size_t at = size_t(r) * size_t(page.width);
        for (int c = 0; c < page.width; ++c) {
            const double noise = grey ? random.Normal() * layout.noise.grey : 0.0;
            page.pixels[at + size_t(c)] = uint8_t(shading.Grey(phase + c * px * 1.7 + r * px * 0.9, cover[at + size_t(c)], noise));
        }
    }
    if (layout.borders) {
        const int border = layout.dpi / 10;
        for (int r = 0; r < page.height; ++r) {
            std::memset(&page.pixels[size_t(r) * size_t(page.width)], 12, size_t(border));
            std::memset(&page.pixels[size_t(r) * size_t(page.width) + size_t(page.width - border)], 12, size_t(border));
        }
    }
    return page;
}

} // namespace

Noise OrdinaryNoise() {
    Noise noise;
    noise.grey = 14;
    noise.ink = 0.25;
    noise.edge = 0.02;
    noise.placement = 0.15;
    noise.speckles = 0.5;
    noise.paper = 12;
    return noise;
}

Page Render(const std::string& text, const Layout& layout) {
    return RenderWith<FastDraws>(text, layout, false);
}

Page RenderWithLibraryDraws(const std::string& text, const Layout& layout) {
    return RenderWith<LibraryDraws>(text, layout, true);
}

std::vector<uint8_t> Record(const Page& page, int bitsPerPixel) {
    const int16_t header[4] = {int16_t(page.width), int16_t(page.height), int16_t(bitsPerPixel), int16_t(page.dpi)};
    size_t rowBytes = bitsPerPixel == 24 ? size_t(page.width) * 3
                      : bitsPerPixel == 1 ? (size_t(page.width) + 7) / 8
                                          : size_t(page.width);
    std::vector<uint8_t> record(sizeof header + rowBytes * size_t(page.height), 255);
    std::memcpy(record.data(), header, sizeof header);
    if (bitsPerPixel == 8)
        std::memcpy(record.data() + sizeof header, page.pixels.data(),
                    std::min(page.pixels.size(), rowBytes * size_t(page.height)));
    return record;
}

std::string WithoutBlanks(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != ' ')
            out += c;
    return out;
}

size_t CharactersRight(const std::string& truth, const std::string& read) {
    const std::string a = WithoutBlanks(truth), b = WithoutBlanks(read);
    std::vector<size_t> previous(b.size() + 1, 0), current(b.size() + 1, 0);
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j)
            current[j] = a[i - 1] == b[j - 1] ? previous[j - 1] + 1 : std::max(previous[j], current[j - 1]);
        std::swap(previous, current);
    }
    return previous[b.size()];
}

} // namespace cmc7test
