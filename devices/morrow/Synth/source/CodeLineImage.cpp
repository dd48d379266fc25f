#include "MrlSynth/CodeLineImage.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace mrlsynth {
namespace {

using micrmodel::Font;

// An inked rectangle in inches, x to the right, y downwards, in the line's own frame.
struct Ink {
    double x0, y0, x1, y1;
};

struct Glyph {
    char symbol;
    std::vector<Ink> ink;
};

// The ink of one character whose left edge is at `left` and whose baseline is at `base`.
Glyph DrawGlyph(Font font, char symbol, double left, double base, bool voided, std::mt19937& rng) {
    Glyph g{symbol, {}};
    if (font == Font::E13B) {
        const size_t index = micrmodel::kE13BSymbols.find(symbol);
        if (index == std::string_view::npos) return g;
        const micrmodel::E13BGlyph& e = micrmodel::E13BGlyphOf(index);
        const auto& rows = micrmodel::E13BImage(index);
        const int cells = 2 * e.columns;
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
    const auto& strokes = micrmodel::Cmc7Strokes(index);
    const double right = left + micrmodel::CharacterWidth(font, symbol);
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

}  // namespace

CodeLineImage MakeCodeLineImage(Font font, const std::string& text, const ImageSettings& st) {
    std::mt19937 rng(st.seed);
    std::uniform_real_distribution<double> unit(0, 1);
    const double dpi = st.resolution;
    const double height = micrmodel::kE13BHeight * micrmodel::kE13BGrid;
    const double pitch = font == Font::E13B ? micrmodel::kE13BPitch : micrmodel::kCmc7Pitch;
    const double base = st.margin + height;

    std::vector<Glyph> glyphs;
    double left = st.margin;
    for (size_t k = 0; k < text.size(); ++k, left += pitch) {
        if (text[k] == ' ') continue;
        Glyph g = DrawGlyph(font, text[k], left, base, unit(rng) < st.voids, rng);
        if (g.ink.empty()) {
            left -= pitch;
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
    for (Glyph& g : glyphs)
        for (Ink& i : g.ink) i.x0 -= st.stroke, i.y0 -= st.stroke, i.x1 += st.stroke, i.y1 += st.stroke;
    double lineRight = st.margin;
    for (const Glyph& g : glyphs)
        for (const Ink& i : g.ink) lineRight = std::max(lineRight, i.x1);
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
    for (const Glyph& g : glyphs) {
        double r = -1e9;
        for (const Ink& i : g.ink) r = std::max(r, i.x1);
        rights.push_back(rights.empty() ? r : std::max(r, rights.back()));
    }
    // No character's ink lies above `inkTop` or from `inkBottom` down.
    double inkTop = 1e9, inkBottom = -1e9;
    for (const Glyph& g : glyphs)
        for (const Ink& i : g.ink) inkTop = std::min(inkTop, i.y0), inkBottom = std::max(inkBottom, i.y1);
    std::vector<uint8_t> black(static_cast<size_t>(W) * H);
    std::vector<int> owner(static_cast<size_t>(W) * H, -1);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            double lx, ly;
            toLine((x + 0.5) / dpi, (y + 0.5) / dpi, lx, ly);
            if (!rule.empty() && inside(rule, lx, ly)) black[static_cast<size_t>(y) * W + x] = 1;
            if (ly < inkTop || ly >= inkBottom) continue;
            // Glyphs lie left to right; only the one or two around lx can hold the point.
            const size_t from = static_cast<size_t>(std::lower_bound(rights.begin(), rights.end(), lx) - rights.begin());
            for (size_t k = from; k < glyphs.size() && k < from + 2; ++k)
                if (inside(glyphs[k].ink, lx, ly)) {
                    black[static_cast<size_t>(y) * W + x] = 1;
                    owner[static_cast<size_t>(y) * W + x] = static_cast<int>(k);
                    break;
                }
        }

    CodeLineImage out;
    out.resolution = st.resolution;
    out.bits = st.bits;
    // Each character's box: the bounds of the pixels it owns, in one pass over the page.
    struct Box {
        int x0, y0, x1, y1;
    };
    std::vector<Box> boxes(glyphs.size(), Box{W, H, -1, -1});
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int k = owner[static_cast<size_t>(y) * W + x];
            if (k < 0) continue;
            Box& b = boxes[static_cast<size_t>(k)];
            b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x), b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
        }
    for (size_t k = 0; k < glyphs.size(); ++k) {
        const Box& b = boxes[k];
        if (b.x1 >= 0) out.truth.push_back({glyphs[k].symbol, b.x0, b.y0, b.x1 - b.x0 + 1, b.y1 - b.y0 + 1});
    }
    // Specks: 1 or 2 pixels, at least 3 pixels from any ink and from every character's box.
    for (int n = 0, tries = 0; n < st.specks && tries < 1000 * (st.specks + 1); ++tries) {
        const int x = static_cast<int>(unit(rng) * (W - 2)), y = static_cast<int>(unit(rng) * (H - 2));
        const int size = 1 + static_cast<int>(rng() % 2);
        bool clear = true;
        for (const GlyphTruth& t : out.truth)
            if (x + size + 3 > t.x && x - 3 < t.x + t.width && y + size + 3 > t.y && y - 3 < t.y + t.height) clear = false;
        for (int j = y - 3; j <= y + size + 2 && clear; ++j)
            for (int i = x - 3; i <= x + size + 2 && clear; ++i)
                if (i >= 0 && j >= 0 && i < W && j < H && black[static_cast<size_t>(j) * W + i]) clear = false;
        if (!clear) continue;
        for (int j = y; j < y + size; ++j)
            for (int i = x; i < x + size; ++i) black[static_cast<size_t>(j) * W + i] = 1;
        ++n;
    }
    // A quarter turn clockwise: page row y becomes column H - 1 - y.
    int OW = W, OH = H;
    if (st.vertical) {
        std::vector<uint8_t> turned(black.size());
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) turned[static_cast<size_t>(x) * H + (H - 1 - y)] = black[static_cast<size_t>(y) * W + x];
        black.swap(turned);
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
        out.rowBytes = (OW + 7) / 8;
        out.data.assign(static_cast<size_t>(out.rowBytes) * OH, 0);
        for (int y = 0; y < OH; ++y)
            for (int x = 0; x < OW; ++x)
                if (black[static_cast<size_t>(y) * OW + x])
                    out.data[static_cast<size_t>(y) * out.rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x & 7));
        return out;
    }
    std::vector<double> gray(black.size());
    for (size_t i = 0; i < gray.size(); ++i) gray[i] = black[i] ? 0 : 255;
    const int radius = static_cast<int>(std::lround(st.blur));
    if (radius > 0) {
        std::vector<double> tmp(gray.size());
        for (int y = 0; y < OH; ++y)
            for (int x = 0; x < OW; ++x) {
                double s = 0;
                int n = 0;
                for (int i = std::max(0, x - radius); i <= std::min(OW - 1, x + radius); ++i, ++n) s += gray[static_cast<size_t>(y) * OW + i];
                tmp[static_cast<size_t>(y) * OW + x] = s / n;
            }
        for (int y = 0; y < OH; ++y)
            for (int x = 0; x < OW; ++x) {
                double s = 0;
                int n = 0;
                for (int j = std::max(0, y - radius); j <= std::min(OH - 1, y + radius); ++j, ++n) s += tmp[static_cast<size_t>(j) * OW + x];
                gray[static_cast<size_t>(y) * OW + x] = s / n;
            }
    }
    std::normal_distribution<double> noise(0, st.noise > 0 ? st.noise : 1);
    const int channels = st.bits == 24 ? 3 : 1;
    out.rowBytes = OW * channels;
    out.data.resize(static_cast<size_t>(out.rowBytes) * OH);
    for (int y = 0; y < OH; ++y)
        for (int x = 0; x < OW; ++x) {
            const double v = gray[static_cast<size_t>(y) * OW + x] + (st.noise > 0 ? noise(rng) : 0);
            const auto b = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
            for (int c = 0; c < channels; ++c) out.data[static_cast<size_t>(y) * out.rowBytes + x * channels + c] = b;
        }
    return out;
}

}  // namespace mrlsynth
