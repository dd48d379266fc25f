#include "MrlSynth/CodeLineImage.h"

#include "GeneratorDraws.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace mrlsynth {
namespace {

using micrmodel::Font;

// An inked rectangle in inches, x to the right, y downwards, in the line's own frame.
struct Ink {
    double x0, y0, x1, y1;
};

// A glyph's ink as one outline, held on a fine grid in the line's frame: cell (i, j) covers
// [x0 + i cell, x0 + (i + 1) cell) x [y0 + j cell, y0 + (j + 1) cell).
struct Outline {
    double x0 = 0, y0 = 0, cell = 1;
    int w = 0, h = 0;
    std::vector<uint8_t> ink;
    bool At(double x, double y) const {
        const double i = std::floor((x - x0) / cell), j = std::floor((y - y0) / cell);
        if (i < 0 || j < 0 || i >= w || j >= h) return false;
        return ink[static_cast<size_t>(j) * static_cast<size_t>(w) + static_cast<size_t>(i)] != 0;
    }
    double Right() const { return x0 + w * cell; }
};

struct Glyph {
    char symbol;
    std::vector<Ink> ink;
    Outline outline;
};

// Cells of the fine grid per image pixel, and sample points per pixel along each axis.
constexpr int kCellsPerPixel = 8;
constexpr int kSamplesPerPixel = 4;

// The ink of one character whose pitch cell starts at `cell` and whose baseline is at `base`.
// Characters stand on the pitch by their right edges: E-13B glyphs end where the widest one does.
Glyph DrawGlyph(Font font, char symbol, double cell, double base, bool voided, double symbolHeight,
                gendraws::Twister& rng) {
    Glyph g{symbol, {}, {}};
    if (font == Font::E13B) {
        const size_t index = micrmodel::kE13BSymbols.find(symbol);
        if (index == std::string_view::npos) return g;
        const micrmodel::E13BGlyph& e = micrmodel::E13BGlyphOf(index);
        const auto& rows = micrmodel::E13BImage(index);
        const int cells = 2 * e.columns;
        const double left = cell + 7 * micrmodel::kE13BGrid - e.columns * micrmodel::kE13BGrid;
        // A void takes the top square of ink out of one inner column.
        int voidColumn = -1, voidRows = 0;
        if (voided && e.columns > 2) voidColumn = 1 + static_cast<int>(rng() % static_cast<unsigned>(e.columns - 2));
        const double top = base - micrmodel::kE13BCellRows * micrmodel::kE13BCell;
        for (int r = 0; r < micrmodel::kE13BCellRows; ++r) {
            uint16_t row = rows[static_cast<size_t>(r)];
            const uint16_t voidMask = voidColumn < 0 ? 0 : static_cast<uint16_t>(3u << (2 * voidColumn));
            if ((row & voidMask) && voidRows < 2) row = static_cast<uint16_t>(row & ~voidMask), ++voidRows;
            for (int c = 0; c < cells;) {
                if (!((row >> c) & 1)) { ++c; continue; }
                int end = c;
                while (end < cells && ((row >> end) & 1)) ++end;
                g.ink.push_back({left + c * micrmodel::kE13BCell, top + r * micrmodel::kE13BCell,
                                 left + end * micrmodel::kE13BCell, top + (r + 1) * micrmodel::kE13BCell});
                c = end;
            }
        }
        return g;
    }
    const size_t index = micrmodel::kCmc7Symbols.find(symbol);
    if (index == std::string_view::npos) return g;
    const uint8_t longs = micrmodel::Cmc7LongIntervals(index);
    const auto strokes = micrmodel::Cmc7Strokes(index, symbolHeight);
    const double right = cell + micrmodel::CharacterWidth(font, symbol);
    const double top = base - micrmodel::kCmc7DigitHeight;
    double s = 0;  // from the right edge, in reading order
    // A void takes two squares off the top of one stroke's first segment.
    const int voidStroke = voided ? 1 + static_cast<int>(rng() % 5u) : -1;
    for (int j = 0; j < 7; ++j) {
        const micrmodel::Cmc7Stroke& stroke = strokes[static_cast<size_t>(6 - j)];
        for (int k = 0; k < stroke.count; ++k) {
            double y0 = top + stroke.segments[static_cast<size_t>(k)].top * micrmodel::kCmc7DigitHeight;
            const double y1 = top + stroke.segments[static_cast<size_t>(k)].bottom * micrmodel::kCmc7DigitHeight;
            if (j == voidStroke && k == 0) y0 += 2 * micrmodel::kE13BGrid;
            if (y1 > y0) g.ink.push_back({right - s - micrmodel::kCmc7Stroke, y0, right - s, y1});
        }
        if (j < 6) s += (longs >> j) & 1 ? micrmodel::kCmc7Long : micrmodel::kCmc7Short;
    }
    return g;
}

// Squared distance along one line to the nearest cell where f is 0 (the lower envelope of
// parabolas of Felzenszwalb and Huttenlocher).
void Distance1D(const std::vector<double>& f, std::vector<double>& d, std::vector<int>& v, std::vector<double>& z) {
    const int n = static_cast<int>(f.size());
    constexpr double inf = std::numeric_limits<double>::infinity();
    auto meet = [&](int q, int p) {
        return ((f[static_cast<size_t>(q)] + double(q) * q) - (f[static_cast<size_t>(p)] + double(p) * p)) / (2.0 * (q - p));
    };
    size_t k = 0;
    v[0] = 0;
    z[0] = -inf, z[1] = inf;
    for (int q = 1; q < n; ++q) {
        double s = meet(q, v[k]);
        while (s <= z[k]) s = meet(q, v[--k]);
        ++k;
        v[k] = q;
        z[k] = s;
        z[k + 1] = inf;
    }
    k = 0;
    for (int q = 0; q < n; ++q) {
        while (z[k + 1] < q) ++k;
        const int p = v[k];
        d[static_cast<size_t>(q)] = double(q - p) * (q - p) + f[static_cast<size_t>(p)];
    }
}

// Squared distance in cells from every cell to the nearest cell whose ink equals `to`.
std::vector<double> DistanceTo(const Outline& o, uint8_t to) {
    constexpr double far = 1e10;  // beyond any distance on a glyph's grid, small enough to add to
    std::vector<double> dist(o.ink.size());
    for (size_t i = 0; i < dist.size(); ++i) dist[i] = o.ink[i] == to ? 0 : far;
    const int n = std::max(o.w, o.h);
    std::vector<double> f, d;
    std::vector<int> v(static_cast<size_t>(n) + 1);
    std::vector<double> z(static_cast<size_t>(n) + 2);
    // Down the columns the grid holds only 0 and far: the envelope's answer is the squared distance
    // to the column's nearest target cell, or far in a column without one. Two scans find it.
    std::vector<int> above(static_cast<size_t>(o.h));
    for (int x = 0; x < o.w; ++x) {
        int last = -1;
        for (int y = 0; y < o.h; ++y) {
            if (o.ink[static_cast<size_t>(y) * o.w + x] == to) last = y;
            above[static_cast<size_t>(y)] = last;
        }
        if (last < 0) continue;  // far throughout
        int next = -1;
        for (int y = o.h - 1; y >= 0; --y) {
            if (o.ink[static_cast<size_t>(y) * o.w + x] == to) next = y;
            const int up = above[static_cast<size_t>(y)];
            const int gap = std::min(up < 0 ? o.h : y - up, next < 0 ? o.h : next - y);
            dist[static_cast<size_t>(y) * o.w + x] = double(gap) * gap;
        }
    }
    f.resize(static_cast<size_t>(o.w)), d.resize(static_cast<size_t>(o.w));
    for (int y = 0; y < o.h; ++y) {
        std::copy_n(dist.begin() + static_cast<long>(y) * o.w, o.w, f.begin());
        Distance1D(f, d, v, z);
        std::copy_n(d.begin(), o.w, dist.begin() + static_cast<long>(y) * o.w);
    }
    return dist;
}

// The glyph's rectangles joined into one outline on the fine grid, then grown or shrunk as a whole
// by `stroke` inches along its normal (ink spreading or starving evenly around the outline).
Outline MakeOutline(const std::vector<Ink>& ink, double stroke, double cell) {
    Outline o;
    o.cell = cell;
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const Ink& i : ink) x0 = std::min(x0, i.x0), y0 = std::min(y0, i.y0), x1 = std::max(x1, i.x1), y1 = std::max(y1, i.y1);
    const double pad = std::max(stroke, 0.0) + 2 * cell;
    o.x0 = x0 - pad, o.y0 = y0 - pad;
    o.w = static_cast<int>(std::ceil((x1 - x0 + 2 * pad) / cell));
    o.h = static_cast<int>(std::ceil((y1 - y0 + 2 * pad) / cell));
    o.ink.assign(static_cast<size_t>(o.w) * static_cast<size_t>(o.h), 0);
    for (const Ink& r : ink) {
        // Cells whose centres lie inside the rectangle.
        const int i0 = static_cast<int>(std::ceil((r.x0 - o.x0) / cell - 0.5)), i1 = static_cast<int>(std::ceil((r.x1 - o.x0) / cell - 0.5));
        const int j0 = static_cast<int>(std::ceil((r.y0 - o.y0) / cell - 0.5)), j1 = static_cast<int>(std::ceil((r.y1 - o.y0) / cell - 0.5));
        for (int j = std::max(j0, 0); j < std::min(j1, o.h); ++j)
            for (int i = std::max(i0, 0); i < std::min(i1, o.w); ++i) o.ink[static_cast<size_t>(j) * o.w + i] = 1;
    }
    if (stroke == 0) return o;
    const double reach = stroke / cell, reach2 = reach * reach;
    if (stroke > 0) {
        const std::vector<double> d = DistanceTo(o, 1);
        for (size_t i = 0; i < o.ink.size(); ++i) o.ink[i] = d[i] <= reach2;
    } else {
        // The padding around the glyph is paper, so every ink cell has paper within reach of the border.
        const std::vector<double> d = DistanceTo(o, 0);
        for (size_t i = 0; i < o.ink.size(); ++i) o.ink[i] = o.ink[i] && d[i] > reach2;
    }
    return o;
}

// A separable Gaussian blur of standard deviation `sigma` pixels; paper lies outside the page.
void Blur(std::vector<double>& gray, int W, int H, double sigma) {
    const int radius = static_cast<int>(std::ceil(3 * sigma));
    std::vector<double> kernel(static_cast<size_t>(2 * radius + 1));
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) sum += kernel[static_cast<size_t>(i + radius)] = std::exp(-0.5 * i * i / (sigma * sigma));
    for (double& k : kernel) k /= sum;
    std::vector<double> tmp(gray.size());
    auto at = [&](const std::vector<double>& g, int x, int y) {
        return x < 0 || y < 0 || x >= W || y >= H ? 255.0 : g[static_cast<size_t>(y) * W + x];
    };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            double s = 0;
            for (int i = -radius; i <= radius; ++i) s += kernel[static_cast<size_t>(i + radius)] * at(gray, x + i, y);
            tmp[static_cast<size_t>(y) * W + x] = s;
        }
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            double s = 0;
            for (int i = -radius; i <= radius; ++i) s += kernel[static_cast<size_t>(i + radius)] * at(tmp, x, y + i);
            gray[static_cast<size_t>(y) * W + x] = s;
        }
}

// A light as a gray level, halves rounding down, and whether it is black in a 1-bit image: a pixel
// at least half inked (level 127 or below).
uint8_t Level(double light) { return static_cast<uint8_t>(std::clamp(std::ceil(light - 0.5), 0.0, 255.0)); }
bool Dark(double light) { return Level(light) < 128; }

}  // namespace

CodeLineImage MakeCodeLineImage(Font font, const std::string& text, const ImageSettings& st) {
    gendraws::Twister rng(st.seed);
    gendraws::Uniform unit(0, 1);
    const double dpi = st.resolution;
    const double height = micrmodel::kE13BHeight * micrmodel::kE13BGrid;
    const double pitch = font == Font::E13B ? micrmodel::kE13BPitch : micrmodel::kCmc7Pitch;
    const double base = st.margin + height;

    std::vector<Glyph> glyphs;
    double cell = st.margin;
    for (size_t k = 0; k < text.size(); ++k, cell += pitch) {
        if (text[k] == ' ') continue;
        Glyph g = DrawGlyph(font, text[k], cell, base, unit(rng) < st.voids, st.cmc7SymbolHeight, rng);
        if (g.ink.empty()) {
            cell -= pitch;
            continue;
        }
        glyphs.push_back(std::move(g));
    }
    // Touching pairs: the later character slides left until its ink meets the earlier one's.
    for (size_t k : st.touching) {
        if (k == 0 || k >= glyphs.size()) continue;
        double prevRight = -1e9, nextLeft = 1e9;
        for (const Ink& i : glyphs[k - 1].ink) prevRight = std::max(prevRight, i.x1);
        for (const Ink& i : glyphs[k].ink) nextLeft = std::min(nextLeft, i.x0);
        const double move = nextLeft - prevRight + 0.5 / dpi;
        for (size_t j = k; j < glyphs.size(); ++j)
            for (Ink& i : glyphs[j].ink) i.x0 -= move, i.x1 -= move;
    }
    const double fine = 1.0 / (dpi * kCellsPerPixel);
    for (Glyph& g : glyphs) g.outline = MakeOutline(g.ink, st.stroke, fine);
    double lineRight = st.margin;
    for (const Glyph& g : glyphs)
        for (const Ink& i : g.ink) lineRight = std::max(lineRight, i.x1 + std::max(st.stroke, 0.0));
    std::vector<Ink> rule;
    if (st.underline) rule.push_back({st.margin - 0.02, base + 0.02, lineRight + 0.02, base + 0.03});

    // The page: rotation about (margin, base); the page grows to hold the turned line.
    const double a = st.slantDegrees * M_PI / 180.0, ca = std::cos(a), sa = std::sin(a);
    const double lineLength = lineRight + st.margin;
    const double rise = std::abs(lineLength * std::tan(a));
    const int W = static_cast<int>(std::ceil(lineLength * dpi)) + 1;
    const int H = static_cast<int>(std::ceil((base + st.margin + (st.underline ? 0.04 : 0) + rise) * dpi)) + 1;
    const double shiftY = a > 0 ? rise : 0;  // rising lines need room above
    // Page point -> line frame.
    auto toLine = [&](double px, double py, double& lx, double& ly) {
        const double dx = px - st.margin, dy = py - shiftY - base;
        lx = st.margin + dx * ca - dy * sa;
        ly = base + dx * sa + dy * ca;
    };
    auto inside = [](const std::vector<Ink>& ink, double x, double y) {
        for (const Ink& i : ink)
            if (x >= i.x0 && x < i.x1 && y >= i.y0 && y < i.y1) return true;
        return false;
    };
    std::vector<double> rights;
    for (const Glyph& g : glyphs) rights.push_back(rights.empty() ? g.outline.Right() : std::max(g.outline.Right(), rights.back()));
    // No character's ink lies above `inkTop` or from `inkBottom` down.
    double inkTop = 1e9, inkBottom = -1e9;
    for (const Glyph& g : glyphs) inkTop = std::min(inkTop, g.outline.y0), inkBottom = std::max(inkBottom, g.outline.y0 + g.outline.h * fine);
    // Each pixel's share of ink, from a grid of sample points over it; it belongs to the glyph that
    // covers any of them.
    std::vector<double> gray(static_cast<size_t>(W) * H, 255.0);
    std::vector<int> owner(static_cast<size_t>(W) * H, -1);
    const double reach = 1.0 / dpi;
    // The stretches along the line that some outline spans, each widened by `reach` and the
    // overlapping ones joined, left to right.
    std::vector<std::pair<double, double>> spans;
    for (const Glyph& g : glyphs) spans.emplace_back(g.outline.x0 - reach, g.outline.Right() + reach);
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<double, double>> joined;
    for (const auto& sp : spans)
        if (!joined.empty() && sp.first <= joined.back().second)
            joined.back().second = std::max(joined.back().second, sp.second);
        else
            joined.push_back(sp);
    auto alongInk = [&](double x) {
        const auto it = std::upper_bound(joined.begin(), joined.end(), x,
                                         [](double v, const std::pair<double, double>& sp) {
                                             return v < sp.first;
                                         });
        return it != joined.begin() && x < std::prev(it)->second;
    };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            double cx, cy;
            toLine((x + 0.5) / dpi, (y + 0.5) / dpi, cx, cy);
            // Sample points lie within 0.53 pixel of the centre: farther than a pixel from every
            // outline's rows or columns, none can fall on ink.
            const bool nearInk = cy >= inkTop - reach && cy < inkBottom + reach && alongInk(cx);
            if (!nearInk && rule.empty()) continue;
            int covered = 0, who = -1;
            for (int j = 0; j < kSamplesPerPixel; ++j)
                for (int i = 0; i < kSamplesPerPixel; ++i) {
                    double lx, ly;
                    toLine((x + (i + 0.5) / kSamplesPerPixel) / dpi, (y + (j + 0.5) / kSamplesPerPixel) / dpi, lx, ly);
                    if (!rule.empty() && inside(rule, lx, ly)) {
                        ++covered;
                        continue;
                    }
                    if (!nearInk) continue;
                    // Glyphs lie left to right; only the one or two around lx can hold the point.
                    const size_t from = static_cast<size_t>(std::upper_bound(rights.begin(), rights.end(), lx) - rights.begin());
                    for (size_t k = from; k < glyphs.size() && k < from + 2; ++k)
                        if (glyphs[k].outline.At(lx, ly)) {
                            ++covered;
                            if (who < 0) who = static_cast<int>(k);
                            break;
                        }
                }
            gray[static_cast<size_t>(y) * W + x] = 255.0 * (1.0 - double(covered) / (kSamplesPerPixel * kSamplesPerPixel));
            owner[static_cast<size_t>(y) * W + x] = who;
        }
    // The optics spread every point of the page.
    if (st.blur > 0) Blur(gray, W, H, st.blur);

    CodeLineImage out;
    out.resolution = st.resolution;
    out.bits = st.bits;
    // Each character's box: the bounds of its pixels that come out black, in one pass over the page.
    struct Box {
        int x0, y0, x1, y1;
    };
    std::vector<Box> boxes(glyphs.size(), Box{W, H, -1, -1});
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int k = owner[static_cast<size_t>(y) * W + x];
            if (k < 0 || !Dark(gray[static_cast<size_t>(y) * W + x])) continue;
            Box& b = boxes[static_cast<size_t>(k)];
            b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x), b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
        }
    for (size_t k = 0; k < glyphs.size(); ++k) {
        const Box& b = boxes[k];
        if (b.x1 >= 0) out.truth.push_back({glyphs[k].symbol, b.x0, b.y0, b.x1 - b.x0 + 1, b.y1 - b.y0 + 1});
    }
    // Specks: 1 or 2 pixels, at least 3 pixels from any ink and from every character's box.
    auto marked = [&](int i, int j) { return gray[static_cast<size_t>(j) * W + i] < 192; };
    for (int n = 0, tries = 0; n < st.specks && tries < 1000 * (st.specks + 1); ++tries) {
        const int x = static_cast<int>(unit(rng) * (W - 2)), y = static_cast<int>(unit(rng) * (H - 2));
        const int size = 1 + static_cast<int>(rng() % 2);
        bool clear = true;
        for (const GlyphTruth& t : out.truth)
            if (x + size + 3 > t.x && x - 3 < t.x + t.width && y + size + 3 > t.y && y - 3 < t.y + t.height) clear = false;
        for (int j = y - 3; j <= y + size + 2 && clear; ++j)
            for (int i = x - 3; i <= x + size + 2 && clear; ++i)
                if (i >= 0 && j >= 0 && i < W && j < H && marked(i, j)) clear = false;
        if (!clear) continue;
        for (int j = y; j < y + size; ++j)
            for (int i = x; i < x + size; ++i) gray[static_cast<size_t>(j) * W + i] = 0;
        ++n;
    }
    if (st.noise > 0) {
        gendraws::Normal noise(0, st.noise);
        for (double& g : gray) g += noise(rng);
    }
    // A quarter turn clockwise: page row y becomes column H - 1 - y.
    int OW = W, OH = H;
    if (st.vertical) {
        std::vector<double> turned(gray.size());
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) turned[static_cast<size_t>(x) * H + (H - 1 - y)] = gray[static_cast<size_t>(y) * W + x];
        gray.swap(turned);
        for (GlyphTruth& t : out.truth) {
            const GlyphTruth o = t;
            t.x = H - o.y - o.height;
            t.y = o.x;
            t.width = o.height;
            t.height = o.width;
        }
        OW = H, OH = W;
    }
    out.width = OW;
    out.height = OH;
    if (st.bits == 1) {
        // Black where a pixel is at least half inked.
        out.rowBytes = (OW + 7) / 8;
        out.data.assign(static_cast<size_t>(out.rowBytes) * OH, 0);
        for (int y = 0; y < OH; ++y)
            for (int x = 0; x < OW; ++x)
                if (Dark(gray[static_cast<size_t>(y) * OW + x]))
                    out.data[static_cast<size_t>(y) * out.rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x & 7));
        return out;
    }
    const int channels = st.bits == 24 ? 3 : 1;
    out.rowBytes = OW * channels;
    out.data.resize(static_cast<size_t>(out.rowBytes) * OH);
    for (int y = 0; y < OH; ++y)
        for (int x = 0; x < OW; ++x) {
            const uint8_t b = Level(gray[static_cast<size_t>(y) * OW + x]);
            for (int c = 0; c < channels; ++c) out.data[static_cast<size_t>(y) * out.rowBytes + x * channels + c] = b;
        }
    return out;
}

}  // namespace mrlsynth

namespace mrlsynth {

void ThickenLikeTheDecoder(CodeLineImage& image, int passes) {
    if (image.bits != 1) return;
    const int lineBytes = (image.width + 7) / 8;
    const int stride = image.width <= 32 ? 4 : (lineBytes + 3) / 4 * 4;
    const int H = image.height;
    std::vector<uint8_t> m(static_cast<size_t>(stride) * H, 0);
    auto line = [&](int y) { return m.data() + static_cast<size_t>(H - 1 - y) * stride; };
    for (int y = 0; y < H; ++y) std::copy_n(image.data.data() + static_cast<size_t>(y) * image.rowBytes, lineBytes, line(y));
    for (uint8_t& b : m) b = static_cast<uint8_t>(~b);
    const size_t n = m.size();
    for (int p = 0; p < passes; ++p) {
        // Each pass reads the bits as they were before it: left neighbours from the end backwards,
        // right neighbours from the start forwards.
        for (size_t i = n - 1; i > 0; --i) m[i] &= static_cast<uint8_t>((m[i] >> 1) | (m[i - 1] << 7));
        for (size_t i = 0; i + 1 < n; ++i) m[i] &= static_cast<uint8_t>((m[i] << 1) | (m[i + 1] >> 7));
    }
    auto bit = [](const uint8_t* l, int x) { return (l[x / 8] >> (7 - (x & 7))) & 1; };
    for (int y = 0; y < H; ++y) {
        uint8_t* l = line(y);
        for (int x = 1; x + 1 < image.width; ++x)
            if (!bit(l, x - 1) && !bit(l, x + 1)) l[x / 8] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
    }
    for (uint8_t& b : m) b = static_cast<uint8_t>(~b);
    for (int y = 0; y < H; ++y) {
        uint8_t* out = image.data.data() + static_cast<size_t>(y) * image.rowBytes;
        std::copy_n(line(y), lineBytes, out);
        // Bits past the width stay white.
        if (image.width % 8) out[lineBytes - 1] &= static_cast<uint8_t>(0xFF00 >> (image.width % 8));
    }
}

}  // namespace mrlsynth
