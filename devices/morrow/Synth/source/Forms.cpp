// Ruled forms: every shape is kept in sheet coordinates and each pixel asks, at its centre turned
// back by the slant, whether it is inked.
#include "MrlSynth/Forms.h"
#include "MrlSynth/CodeLineImage.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace mrlsynth {
namespace {

struct Rect {
    double x0, y0, x1, y1;  // half-open
    bool has(double x, double y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// A ring of thickness t around a rounded rectangle of outer radius r.
struct RoundBox {
    double x0, y0, x1, y1, r, t;
    static bool inside(double x, double y, double x0, double y0, double x1, double y1, double r) {
        if (x < x0 || x >= x1 || y < y0 || y >= y1) return false;
        if (r <= 0) return true;
        const double cx = std::clamp(x, x0 + r, x1 - r), cy = std::clamp(y, y0 + r, y1 - r);
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
    }
    bool has(double x, double y) const {
        return inside(x, y, x0, y0, x1, y1, r) && !inside(x, y, x0 + t, y0 + t, x1 - t, y1 - t, std::max(0.0, r - t));
    }
};

struct Glyph {
    int width = 0, height = 0;
    std::vector<uint8_t> ink;  // one byte per pixel
};

Glyph glyphOf(char symbol, int resolution) {
    static std::map<std::pair<char, int>, Glyph> cache;
    auto it = cache.find({symbol, resolution});
    if (it != cache.end()) return it->second;
    ImageSettings st;
    st.resolution = resolution;
    st.bits = 1;
    st.margin = 0.05;
    const CodeLineImage line = MakeCodeLineImage(micrmodel::Font::E13B, std::string(1, symbol), st);
    Glyph g;
    if (!line.truth.empty()) {
        const GlyphTruth& t = line.truth.front();
        g.width = t.width;
        g.height = t.height;
        g.ink.assign(static_cast<size_t>(g.width) * g.height, 0);
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x) {
                const int X = t.x + x, Y = t.y + y;
                g.ink[static_cast<size_t>(y) * g.width + x] =
                    (line.data[static_cast<size_t>(Y) * line.rowBytes + X / 8] >> (7 - X % 8)) & 1;
            }
    }
    cache[{symbol, resolution}] = g;
    return g;
}

struct Placed {
    Glyph g;
    int x, y;
};

}  // namespace

FormImage MakeFormImage(const std::vector<BoxRow>& rows, const FormSettings& st) {
    FormImage f;
    f.width = st.width;
    f.height = st.height;
    f.resolution = st.resolution;
    f.rowBytes = (st.width + 7) / 8;
    f.data.assign(static_cast<size_t>(f.rowBytes) * f.height, 0);
    std::vector<Rect> rects;
    std::vector<RoundBox> rings;
    std::vector<Placed> glyphs;
    for (const auto& r : st.ink)
        if (r.size() == 4) rects.push_back({double(r[0]), double(r[1]), double(r[0] + r[2]), double(r[1] + r[3])});
    for (const FormSettings::Digit& d : st.digits)
        if (d.symbol >= '0' && d.symbol <= '9') glyphs.push_back({glyphOf(d.symbol, st.resolution), d.x, d.y});
    for (const BoxRow& row : rows) {
        std::vector<CellTruth> cells;
        const int n = static_cast<int>(row.content.size());
        const int t = row.rule, W = row.cellWidth, H = row.cellHeight;
        for (int i = 0; i < n; ++i) {
            int ix = 0;
            const int iy = row.y + t;
            if (row.style == BoxStyle::separate) {
                const int ox = row.x + i * (W + 2 * t + row.gap);
                ix = ox + t;
                rings.push_back({double(ox), double(row.y), double(ox + W + 2 * t), double(row.y + H + 2 * t),
                                 double(row.radius), double(t)});
            } else {
                ix = row.x + t + i * (W + t);
            }
            cells.push_back({ix, iy, W, H, row.content[static_cast<size_t>(i)]});
            const char c = row.content[static_cast<size_t>(i)];
            if (c >= '0' && c <= '9') {
                const Glyph g = glyphOf(c, st.resolution);
                glyphs.push_back({g, ix + (W - g.width) / 2, iy + (H - g.height) / 2});
            }
        }
        if (row.style == BoxStyle::ladder && n > 0) {
            const int total = n * (W + t) + t;
            rects.push_back({double(row.x), double(row.y), double(row.x + total), double(row.y + t)});
            rects.push_back({double(row.x), double(row.y + H + t), double(row.x + total), double(row.y + H + 2 * t)});
            for (int i = 0; i <= n; ++i) {
                const double vx = row.x + i * (W + t);
                rects.push_back({vx, double(row.y), vx + t, double(row.y + H + 2 * t)});
            }
        } else if (row.style == BoxStyle::comb && n > 0) {
            const int total = n * (W + t) + t;
            const int tick = row.tick > 0 ? row.tick : H / 3;
            const double base = row.y + H + t;
            rects.push_back({double(row.x), base, double(row.x + total), base + t});
            for (int i = 0; i <= n; ++i) {
                const double vx = row.x + i * (W + t);
                rects.push_back({vx, base - tick, vx + t, base});
            }
        }
        f.rows.push_back(cells);
    }
    const double a = st.slantDegrees * M_PI / 180.0, ca = std::cos(a), sa = std::sin(a);
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            // The pixel's centre turned back onto the sheet.
            const double px = x + 0.5, py = y + 0.5;
            const double sx = px * ca + py * sa, sy = -px * sa + py * ca;
            bool black = false;
            for (const Rect& r : rects)
                if (r.has(sx, sy)) {
                    black = true;
                    break;
                }
            for (size_t k = 0; !black && k < rings.size(); ++k) black = rings[k].has(sx, sy);
            for (size_t k = 0; !black && k < glyphs.size(); ++k) {
                const Placed& p = glyphs[k];
                const int gx = static_cast<int>(std::floor(sx)) - p.x, gy = static_cast<int>(std::floor(sy)) - p.y;
                if (gx >= 0 && gy >= 0 && gx < p.g.width && gy < p.g.height)
                    black = p.g.ink[static_cast<size_t>(gy) * p.g.width + gx] != 0;
            }
            if (black) f.data[static_cast<size_t>(y) * f.rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
    return f;
}

}  // namespace mrlsynth
