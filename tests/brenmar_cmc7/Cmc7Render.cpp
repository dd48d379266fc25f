#include "Cmc7Render.h"

#include "GeneratorDraws.h"
#include "MicrWaveModel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>

namespace cmc7test {

namespace {

// The draws and the per-pixel shading are plain arithmetic on fixed tables, run for every pixel of
// every page: the sanitizers, which have nothing to find there, stay out of them.
#define CMC7_DRAW_HOT inline __attribute__((always_inline, no_sanitize("address", "undefined")))

constexpr double kMm = 1.0 / 25.4;
constexpr double kPitch = micrmodel::kCmc7Pitch;
constexpr double kHeight = micrmodel::kCmc7DigitHeight;
constexpr double kFoot = 3.0 / 16.0;
constexpr double kPaper = 228;
constexpr double kInk = 28;

// Stroke centres of a character from its left edge, in inches, as printed left to right. The model
// gives the long intervals in reading order from the right.
std::vector<double> Centres(size_t index) {
    const uint8_t fromRight = micrmodel::Cmc7LongIntervals(index);
    double x = micrmodel::kCmc7Stroke / 2;
    std::vector<double> centres{x};
    for (int j = 0; j < 6; ++j) {
        // Interval j from the left is interval 5 - j from the right.
        x += (fromRight >> (5 - j)) & 1 ? micrmodel::kCmc7Long : micrmodel::kCmc7Short;
        centres.push_back(x);
    }
    return centres;
}

// An inked segment of a stroke: inches from the character's left edge and its frame's top.
struct Rect {
    double x0, y0, x1, y1;
};

// The glyph as printed: each stroke 0.15 mm wide over each of its segments.
struct Glyph {
    std::vector<Rect> rects;
    double width = 0;

    // The strokes' centres and segments (top, bottom), for the distance.
    std::array<double, 7> centres{};
    std::array<std::vector<std::pair<double, double>>, 7> segments;

    // Signed distance from the outline (negative inside), inches. The segments never touch, so
    // the nearest segment decides.
    CMC7_DRAW_HOT double Distance(double u, double v) const {
        double best = 1e9;
        for (size_t j = 0; j < 7; ++j) {
            const double dx = std::abs(u - centres[j]) - micrmodel::kCmc7Stroke / 2;
            if (dx >= best)
                continue;
            for (const auto& [top, bottom] : segments[j]) {
                const double dy = std::max(top - v, v - bottom);
                const double ox = std::max(dx, 0.0), oy = std::max(dy, 0.0);
                best = std::min(best, dx > 0 || dy > 0 ? std::sqrt(ox * ox + oy * oy) : std::max(dx, dy));
            }
        }
        return best;
    }
};

// The glyphs with symbols `symbolHeight` inches high.
std::vector<Glyph> MakeGlyphs(double symbolHeight) {
    std::vector<Glyph> all(micrmodel::kCmc7Symbols.size());
    for (size_t g = 0; g < all.size(); ++g) {
        const std::vector<double> centres = Centres(g);
        const auto strokes = micrmodel::Cmc7Strokes(g, symbolHeight);
        for (size_t j = 0; j < 7; ++j)
            for (int k = 0; k < strokes[j].count; ++k) {
                const micrmodel::Cmc7Segment& s = strokes[j].segments[size_t(k)];
                all[g].rects.push_back({centres[j] - micrmodel::kCmc7Stroke / 2, s.top * kHeight,
                                        centres[j] + micrmodel::kCmc7Stroke / 2, s.bottom * kHeight});
                all[g].segments[j].emplace_back(s.top * kHeight, s.bottom * kHeight);
            }
        for (size_t j = 0; j < 7; ++j)
            all[g].centres[j] = centres[j];
        all[g].width = centres.back() + micrmodel::kCmc7Stroke / 2;
    }
    return all;
}

const Glyph* GlyphOf(char symbol, const std::vector<Glyph>& glyphs) {
    const size_t index = micrmodel::kCmc7Symbols.find(symbol);
    return index == std::string_view::npos ? nullptr : &glyphs[index];
}

// Share of [a, b) covered by [lo, hi).
double Overlap(double a, double b, double lo, double hi) { return std::max(0.0, std::min(b, hi) - std::max(a, lo)); }

using gendraws::Twister;

// The standard library's uniform and normal draws on an mt19937, value for value, over the faster
// engine.
class FastDraws {
public:
    explicit FastDraws(uint32_t seed) : engine(seed) {}
    double Uniform() { return m_uniform(engine); }
    double Normal() { return m_normal(engine); }
    Twister engine;

private:
    gendraws::Uniform m_uniform{-1, 1};
    gendraws::Normal m_normal{0, 1};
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

// What print does to one character: its outline moved out or in by the line's and its own spread
// and a smooth wander, and a round void taken out of its ink. Inches.
struct Print {
    double grow = 0;
    double ragged = 0;
    std::array<double, 9> wave{}; // three waves: along u and v (per inch, times 2 pi), phase
    double voidU = 0, voidV = 0, voidRadius = 0;

    bool Plain() const { return grow == 0 && ragged == 0 && voidRadius == 0; }
    double Offset(double u, double v) const {
        if (ragged == 0)
            return grow;
        double sum = 0;
        for (size_t k = 0; k < 3; ++k)
            sum += std::sin(u * wave[3 * k] + v * wave[3 * k + 1] + wave[3 * k + 2]);
        return grow + ragged * sum / 3;
    }
    bool Voided(double u, double v) const {
        return voidRadius > 0 && (u - voidU) * (u - voidU) + (v - voidV) * (v - voidV) < voidRadius * voidRadius;
    }
};

template <class Draws>
Print PrintOf(const Glyph& glyph, double lineGrow, const Noise& noise, Draws& random) {
    Print p;
    p.grow = lineGrow + random.Uniform() * noise.charSpread * kMm;
    p.ragged = noise.ragged * kMm;
    if (p.ragged > 0)
        for (size_t k = 0; k < 3; ++k) {
            // A direction and a wavelength of 0.25 to 0.75 mm.
            const double direction = (random.Uniform() + 1) / 2 * M_PI;
            const double frequency = 2 * M_PI / ((0.25 + 0.5 * (random.Uniform() + 1) / 2) * kMm);
            p.wave[3 * k] = frequency * std::cos(direction);
            p.wave[3 * k + 1] = frequency * std::sin(direction);
            p.wave[3 * k + 2] = (random.Uniform() + 1) * M_PI;
        }
    if (noise.voids > 0 && (random.Uniform() + 1) / 2 < noise.voids) {
        // Centred on the ink: a segment chosen by its area, a point in it.
        double area = 0;
        for (const Rect& r : glyph.rects)
            area += (r.x1 - r.x0) * (r.y1 - r.y0);
        double pick = (random.Uniform() + 1) / 2 * area;
        const Rect* chosen = &glyph.rects.back();
        for (const Rect& r : glyph.rects) {
            pick -= (r.x1 - r.x0) * (r.y1 - r.y0);
            if (pick <= 0) {
                chosen = &r;
                break;
            }
        }
        p.voidU = chosen->x0 + (random.Uniform() + 1) / 2 * (chosen->x1 - chosen->x0);
        p.voidV = chosen->y0 + (random.Uniform() + 1) / 2 * (chosen->y1 - chosen->y0);
        p.voidRadius = noise.voidRadius * kMm * (1 + 0.3 * random.Uniform());
    }
    return p;
}

// A separable Gaussian over rows [row0, row1] of the cover.
void Spread(std::vector<double>& cover, int width, int row0, int row1, double sigma) {
    const int reach = int(std::ceil(3 * sigma));
    std::vector<double> weights(size_t(2 * reach + 1));
    double sum = 0;
    for (int k = -reach; k <= reach; ++k)
        sum += weights[size_t(k + reach)] = std::exp(-0.5 * k * k / (sigma * sigma));
    for (double& w : weights)
        w /= sum;
    const int rows = row1 - row0 + 1;
    std::vector<double> line(static_cast<size_t>(width)), across(static_cast<size_t>(width) * size_t(rows));
    for (int r = 0; r < rows; ++r) {
        const double* in = &cover[size_t(row0 + r) * size_t(width)];
        double* out = &across[size_t(r) * size_t(width)];
        for (int c = 0; c < width; ++c) {
            double v = 0;
            for (int k = -reach; k <= reach; ++k)
                v += in[std::clamp(c + k, 0, width - 1)] * weights[size_t(k + reach)];
            out[c] = v;
        }
    }
    for (int r = 0; r < rows; ++r) {
        double* out = &cover[size_t(row0 + r) * size_t(width)];
        std::fill(line.begin(), line.end(), 0.0);
        for (int k = -reach; k <= reach; ++k) {
            const double* in = &across[size_t(std::clamp(r + k, 0, rows - 1)) * size_t(width)];
            const double w = weights[size_t(k + reach)];
            for (int c = 0; c < width; ++c)
                line[size_t(c)] += in[c] * w;
        }
        std::copy(line.begin(), line.end(), out);
    }
}

template <class Draws>
Page RenderWith(const std::string& text, const Layout& layout, bool exactShading) {
    Page page;
    page.dpi = layout.dpi;
    page.width = int(std::lround(layout.widthInches * layout.dpi));
    page.height = int(std::lround(layout.heightInches * layout.dpi));
    const double px = 1.0 / layout.dpi;
    const Noise& noise = layout.noise;
    Draws random(layout.seed);
    // Ink coverage per pixel, then the grey page.
    std::vector<double> cover(size_t(page.width) * size_t(page.height), 0.0);
    const double bottomInch = layout.heightInches - kFoot;
    const double topInch = bottomInch - kHeight;
    const double angle = random.Uniform() * noise.skewDegrees * M_PI / 180;
    const double lineGrow = random.Uniform() * noise.spread * kMm;
    const double ca = std::cos(angle), sa = std::sin(angle);
    const double pivotX = layout.leftInches + double(text.size()) * kPitch / 2, pivotY = topInch + kHeight / 2;
    int inkRow0 = page.height, inkRow1 = -1;
    static const std::vector<Glyph> printed = MakeGlyphs(micrmodel::kCmc7SymbolHeight);
    const bool standard = layout.symbolHeight == micrmodel::kCmc7SymbolHeight;
    const std::vector<Glyph> other = standard ? std::vector<Glyph>{} : MakeGlyphs(layout.symbolHeight);
    const std::vector<Glyph>& glyphs = standard ? printed : other;
    for (size_t k = 0; k < text.size(); ++k) {
        const double left = layout.leftInches + double(k) * kPitch + random.Uniform() * noise.placement * kMm;
        page.left.push_back(int(std::floor(left / px)));
        const double darkness = (1 + random.Uniform() * noise.ink) * (k < layout.inkOf.size() ? layout.inkOf[k] : 1.0);
        const Glyph* glyph = GlyphOf(text[k], glyphs);
        if (glyph == nullptr)
            continue;
        const Print print = PrintOf(*glyph, lineGrow, noise, random);
        // Unturned and plain: each pixel's share of each segment, exactly.
        if (angle == 0 && print.Plain()) {
            for (const Rect& r : glyph->rects) {
                const double x0 = left + r.x0, x1 = left + r.x1, y0 = topInch + r.y0, y1 = topInch + r.y1;
                const int c0 = std::max(0, int(std::floor(x0 / px))), c1 = std::min(page.width - 1, int(std::floor(x1 / px)));
                const int r0 = std::max(0, int(std::floor(y0 / px))), r1 = std::min(page.height - 1, int(std::floor(y1 / px)));
                for (int row = r0; row <= r1; ++row) {
                    const double vertical = Overlap(row * px, (row + 1) * px, y0, y1) / px;
                    for (int c = c0; c <= c1; ++c) {
                        double& v = cover[size_t(row) * size_t(page.width) + size_t(c)];
                        v = std::min(1.0, v + Overlap(c * px, (c + 1) * px, x0, x1) / px * vertical * darkness);
                    }
                }
                inkRow0 = std::min(inkRow0, r0);
                inkRow1 = std::max(inkRow1, r1);
            }
            continue;
        }
        // Otherwise the pixels around the turned glyph, mapped back onto it: a pixel wholly on one
        // side of the moved outline takes its centre's side, others 16 samples.
        const double margin = std::abs(print.grow) + print.ragged + 2 * px;
        const double mx = left + glyph->width / 2, my = pivotY;
        const double tx = pivotX + (mx - pivotX) * ca - (my - pivotY) * sa;
        const double ty = pivotY + (mx - pivotX) * sa + (my - pivotY) * ca;
        const double half = std::hypot(glyph->width / 2, kHeight / 2) + margin;
        const int c0 = std::max(0, int(std::floor((tx - half) / px))), c1 = std::min(page.width - 1, int(std::ceil((tx + half) / px)));
        const int r0 = std::max(0, int(std::floor((ty - half) / px))), r1 = std::min(page.height - 1, int(std::ceil((ty + half) / px)));
        // Samples lie within 0.375 pixel of the centre on each axis; the distance changes no faster
        // than the point moves.
        const double settled = 0.375 * px * M_SQRT2 + print.ragged;
        for (int row = r0; row <= r1; ++row)
            for (int c = c0; c <= c1; ++c) {
                const double x = (c + 0.5) * px, y = (row + 0.5) * px;
                const double u = pivotX + (x - pivotX) * ca + (y - pivotY) * sa - left;
                const double v = pivotY - (x - pivotX) * sa + (y - pivotY) * ca - topInch;
                if (u < -margin || v < -margin || u > glyph->width + margin || v > kHeight + margin)
                    continue;
                const double d = glyph->Distance(u, v) - print.grow;
                const bool nearVoid = print.voidRadius > 0 && std::hypot(u - print.voidU, v - print.voidV) < print.voidRadius + settled;
                double share;
                if (d > settled) {
                    continue;
                } else if (d < -settled && !nearVoid) {
                    share = 1;
                } else {
                    // The wander of the outline is smooth over a pixel.
                    const double offset = print.Offset(u, v);
                    int covered = 0;
                    for (int sy = 0; sy < 4; ++sy)
                        for (int sx = 0; sx < 4; ++sx) {
                            const double sxp = x + (sx - 1.5) / 4 * px, syp = y + (sy - 1.5) / 4 * px;
                            const double su = pivotX + (sxp - pivotX) * ca + (syp - pivotY) * sa - left;
                            const double sv = pivotY - (sxp - pivotX) * sa + (syp - pivotY) * ca - topInch;
                            covered += glyph->Distance(su, sv) < offset && !print.Voided(su, sv);
                        }
                    share = covered / 16.0;
                }
                if (share <= 0)
                    continue;
                double& value = cover[size_t(row) * size_t(page.width) + size_t(c)];
                value = std::min(1.0, value + share * darkness);
                inkRow0 = std::min(inkRow0, row);
                inkRow1 = std::max(inkRow1, row);
            }
    }
    if (noise.speckles > 0) {
        const double bandCm2 = layout.widthInches * 2.54 * (kHeight + 0.2) * 2.54;
        std::poisson_distribution<int> count(noise.speckles * bandCm2);
        const int n = count(random.engine);
        for (int s = 0; s < n; ++s) {
            const int c = int((random.Uniform() + 1) / 2 * (page.width - 1));
            const int r = int(std::lround((topInch - 0.1 + (random.Uniform() + 1) / 2 * (kHeight + 0.2)) / px));
            const int size = 1 + int((random.Uniform() + 1) / 2 * 2 * layout.dpi / 300);
            for (int dr = 0; dr < size; ++dr)
                for (int dc = 0; dc < size; ++dc)
                    if (r + dr >= 0 && r + dr < page.height && c + dc < page.width) {
                        cover[size_t(r + dr) * size_t(page.width) + size_t(c + dc)] = 1;
                        inkRow0 = std::min(inkRow0, r + dr);
                        inkRow1 = std::max(inkRow1, r + dr);
                    }
        }
    }
    if (noise.blur > 0 && inkRow1 >= inkRow0) {
        const double sigma = noise.blur * kMm / px;
        const int reach = int(std::ceil(3 * sigma));
        Spread(cover, page.width, std::max(0, inkRow0 - reach), std::min(page.height - 1, inkRow1 + reach), sigma);
    }
    page.pixels.resize(cover.size());
    const double phase = (random.Uniform() + 1) * M_PI;
    const Shading shading{noise.paper, exactShading};
    const bool grey = noise.grey > 0;
    for (int r = 0; r < page.height; ++r) {
        const size_t at = size_t(r) * size_t(page.width);
        for (int c = 0; c < page.width; ++c) {
            const double value = grey ? random.Normal() * noise.grey : 0.0;
            page.pixels[at + size_t(c)] = uint8_t(shading.Grey(phase + c * px * 1.7 + r * px * 0.9, cover[at + size_t(c)], value));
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
    noise.placement = 0.15;
    noise.speckles = 0.5;
    noise.paper = 12;
    noise.blur = kOpticsSpread;
    return noise;
}

Noise PrintNoise() {
    Noise noise = OrdinaryNoise();
    noise.spread = 0.015;
    noise.charSpread = 0.005;
    noise.ragged = 0.006;
    noise.voids = 0.03;
    noise.voidRadius = 0.12;
    noise.skewDegrees = 2;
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
