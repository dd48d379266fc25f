#include "E13bLines.h"

#include "MicrWaveModel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace e13blines {
namespace {

// A small generator of its own, so that a seed draws the same image with every standard library.
class Random {
public:
    explicit Random(uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {}
    uint64_t Next() {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double Uniform() { return double(Next() >> 11) * (1.0 / 9007199254740992.0); }
    double Symmetric(double range) { return range == 0 ? 0 : (2 * Uniform() - 1) * range; }
    bool Chance(double share) { return share > 0 && Uniform() < share; }
    int Below(int n) { return int(Next() % uint64_t(n)); }

private:
    uint64_t m_state;
};

constexpr double kDpi = 200;
constexpr double kGrid = micrmodel::kE13BGrid * kDpi;  // 2.6 pixels
constexpr double kCell = micrmodel::kE13BCell * kDpi;  // 1.3 pixels
constexpr double kPitch = micrmodel::kE13BPitch * kDpi; // 25 pixels
constexpr double kRightMargin = 0.3125 * kDpi;          // right edge of the last character
constexpr double kBottomMargin = 0.1875 * kDpi;         // lower edge of the characters

class Plane {
public:
    Plane(int width, int height) : m_width(width), m_height(height), m_stride((width + 7) / 8),
                                   m_bits(size_t(m_stride) * size_t(height)) {}
    void Set(int x, int y, bool ink) {
        if (x < 0 || y < 0 || x >= m_width || y >= m_height)
            return;
        uint8_t& b = m_bits[size_t(y) * size_t(m_stride) + size_t(x / 8)];
        b = ink ? uint8_t(b | (0x80 >> (x % 8))) : uint8_t(b & ~(0x80 >> (x % 8)));
    }
    bool Get(int x, int y) const {
        if (x < 0 || y < 0 || x >= m_width || y >= m_height)
            return false;
        return (m_bits[size_t(y) * size_t(m_stride) + size_t(x / 8)] & (0x80 >> (x % 8))) != 0;
    }
    int width() const { return m_width; }
    int height() const { return m_height; }
    const std::vector<uint8_t>& bits() const { return m_bits; }

private:
    int m_width, m_height, m_stride;
    std::vector<uint8_t> m_bits;
};

struct Glyph {
    int columns = 0;
    std::array<uint16_t, micrmodel::kE13BCellRows> rows{};
};

const Glyph& GlyphOf(size_t index) {
    static const auto glyphs = [] {
        std::array<Glyph, 14> all{};
        for (size_t g = 0; g < 14; ++g) {
            all[g].columns = micrmodel::E13BGlyphOf(g).columns;
            all[g].rows = micrmodel::E13BImage(g);
        }
        return all;
    }();
    return glyphs[std::min<size_t>(index, 13)];
}

bool ShapeInk(const Glyph& glyph, double u, double v) {
    if (u < 0 || v < 0)
        return false;
    const int col = int(u / kCell), row = int(v / kCell);
    if (col >= 2 * glyph.columns || row >= micrmodel::kE13BCellRows)
        return false;
    return (glyph.rows[size_t(row)] >> col) & 1;
}

// The signed distance from a glyph's outline (negative inside the ink), in cells, sampled every
// eighth of a cell over the glyph's box and a margin; far from the outline it is capped.
class Outline {
public:
    static constexpr int kStep = 8, kMargin = 3, kReach = 4;

    explicit Outline(const Glyph& glyph) : m_columns(2 * glyph.columns + 2 * kMargin),
                                           m_rows(micrmodel::kE13BCellRows + 2 * kMargin) {
        m_distance.resize(size_t(m_columns * kStep) * size_t(m_rows * kStep));
        const auto inked = [&](int c, int r) {
            return c >= 0 && r >= 0 && c < 2 * glyph.columns && r < micrmodel::kE13BCellRows &&
                   ((glyph.rows[size_t(r)] >> c) & 1);
        };
        for (int j = 0; j < m_rows * kStep; ++j)
            for (int i = 0; i < m_columns * kStep; ++i) {
                const double u = (i + 0.5) / kStep - kMargin, v = (j + 0.5) / kStep - kMargin;
                const int cu = int(std::floor(u)), cv = int(std::floor(v));
                const bool inside = inked(cu, cv);
                double nearest = kReach;
                for (int r = cv - kReach; r <= cv + kReach; ++r)
                    for (int c = cu - kReach; c <= cu + kReach; ++c) {
                        if (inked(c, r) == inside)
                            continue;
                        const double dx = std::max({c - u, 0.0, u - (c + 1)});
                        const double dy = std::max({r - v, 0.0, v - (r + 1)});
                        nearest = std::min(nearest, std::hypot(dx, dy));
                    }
                m_distance[size_t(j) * size_t(m_columns * kStep) + size_t(i)] = float(inside ? -nearest : nearest);
            }
    }
    // At (u, v) cells from the glyph's top left corner.
    double At(double u, double v) const {
        const int i = int(std::floor((u + kMargin) * kStep)), j = int(std::floor((v + kMargin) * kStep));
        if (i < 0 || j < 0 || i >= m_columns * kStep || j >= m_rows * kStep)
            return kReach;
        return m_distance[size_t(j) * size_t(m_columns * kStep) + size_t(i)];
    }

private:
    int m_columns, m_rows;
    std::vector<float> m_distance;
};

const Outline& OutlineOf(size_t index) {
    static const auto outlines = [] {
        std::vector<Outline> all;
        for (size_t g = 0; g < 14; ++g)
            all.emplace_back(GlyphOf(g));
        return all;
    }();
    return outlines[std::min<size_t>(index, 13)];
}

struct Disc {
    double u, v, radius; // pixels from the glyph's top left corner
};

// What print does to one character: its outline moved out or in by the line's and its own ink
// spread and a smooth wander, a void taken out of its ink, a smudge of ink put on or beside it.
struct Print {
    double grow = 0; // pixels
    double ragged = 0;
    std::array<double, 9> wave{}; // three waves: along u and v (per pixel, times 2 pi), phase
    std::vector<Disc> voids, smudges;

    bool Plain() const { return grow == 0 && ragged == 0 && voids.empty() && smudges.empty(); }

    double Offset(double u, double v) const {
        if (ragged == 0)
            return grow;
        double sum = 0;
        for (size_t k = 0; k < 3; ++k)
            sum += std::sin(u * wave[3 * k] + v * wave[3 * k + 1] + wave[3 * k + 2]);
        return grow + ragged * sum / 3;
    }
};

Print PrintOf(const Glyph& glyph, double lineGrow, const Disturbance& d, Random& random) {
    Print p;
    p.grow = lineGrow + random.Symmetric(d.charSpread) * kDpi;
    p.ragged = d.ragged * kDpi;
    if (p.ragged > 0)
        for (size_t k = 0; k < 3; ++k) {
            // A direction and a wavelength of 0.01 to 0.03 inch.
            const double direction = random.Uniform() * M_PI;
            const double frequency = 2 * M_PI / ((0.01 + 0.02 * random.Uniform()) * kDpi);
            p.wave[3 * k] = frequency * std::cos(direction);
            p.wave[3 * k + 1] = frequency * std::sin(direction);
            p.wave[3 * k + 2] = random.Uniform() * 2 * M_PI;
        }
    const double width = glyph.columns * kGrid, height = micrmodel::kE13BHeight * kGrid;
    if (random.Chance(d.voids)) {
        // Centred on an inked cell.
        std::vector<std::pair<int, int>> cells;
        for (int r = 0; r < micrmodel::kE13BCellRows; ++r)
            for (int c = 0; c < 2 * glyph.columns; ++c)
                if ((glyph.rows[size_t(r)] >> c) & 1)
                    cells.emplace_back(c, r);
        const auto [c, r] = cells[size_t(random.Below(int(cells.size())))];
        p.voids.push_back({(c + random.Uniform()) * kCell, (r + random.Uniform()) * kCell,
                           d.voidRadius * kDpi * (0.7 + 0.6 * random.Uniform())});
    }
    if (random.Chance(d.smudges))
        p.smudges.push_back({-kGrid + random.Uniform() * (width + 2 * kGrid), random.Uniform() * height,
                             d.voidRadius * kDpi * (0.7 + 0.6 * random.Uniform())});
    return p;
}

// Whether a sample at (u, v) pixels from the glyph's corner is ink, the outline there moved out by
// `offset` pixels.
bool PrintedInk(const Glyph& glyph, const Outline& outline, const Print& p, double offset, double u, double v) {
    if (p.Plain())
        return ShapeInk(glyph, u, v);
    for (const Disc& s : p.smudges)
        if (std::hypot(u - s.u, v - s.v) < s.radius)
            return true;
    for (const Disc& s : p.voids)
        if (std::hypot(u - s.u, v - s.v) < s.radius)
            return false;
    return outline.At(u / kCell, v / kCell) * kCell < offset;
}

// Whether every sample of a pixel centred at (u, v) lies on the same side of the moved outline,
// away from voids and smudges: then the centre decides for all of them.
bool Settled(const Outline& outline, const Print& p, double u, double v) {
    if (p.Plain())
        return false;
    constexpr double kSpan = 1.2; // the samples' reach from the centre and the field's step, pixels
    for (const auto* discs : {&p.smudges, &p.voids})
        for (const Disc& s : *discs)
            if (std::hypot(u - s.u, v - s.v) < s.radius + kSpan)
                return false;
    return std::abs(outline.At(u / kCell, v / kCell) * kCell - p.grow) > kSpan + p.ragged;
}

// Draws one character whose unturned top left corner is (left, top); the line turns by `angle`
// about (cx, cy).
void DrawCharacter(Plane& plane, size_t glyph, double left, double top, double angle, double cx, double cy,
                   double lineGrow, const Disturbance& d, Random& random) {
    const Glyph& shape = GlyphOf(glyph);
    const Outline& outline = OutlineOf(glyph);
    const Print print = PrintOf(shape, lineGrow, d, random);
    const int columns = shape.columns;
    const double c = std::cos(angle), s = std::sin(angle);
    // The character's centre after the turn; pixels around it are mapped back onto the glyph.
    const double mx = left + columns * kGrid / 2, my = top + micrmodel::kE13BHeight * kGrid / 2;
    const double tx = cx + (mx - cx) * c - (my - cy) * s, ty = cy + (mx - cx) * s + (my - cy) * c;
    const int reach = 18;
    // Samples reach this far outside the glyph's box: grown ink, smudges beside it.
    const double outside = print.Plain() ? 1 : 2 + kGrid + d.voidRadius * kDpi * 1.3;
    const double width = columns * kGrid, height = micrmodel::kE13BHeight * kGrid;
    const bool smear = random.Chance(d.smear);
    const int smearDirection = random.Chance(0.5) ? 1 : -1;
    std::vector<std::pair<int, int>> inked;
    for (int y = int(ty) - reach; y <= int(ty) + reach; ++y)
        for (int x = int(tx) - reach; x <= int(tx) + reach; ++x) {
            int covered = 0;
            // The samples lie within 0.75 pixel of the pixel's centre, turned or not: a centre
            // further than that outside the reach of the ink has none on it.
            const double u = cx + (x + 0.5 - cx) * c + (y + 0.5 - cy) * s - left;
            const double v = cy - (x + 0.5 - cx) * s + (y + 0.5 - cy) * c - top;
            if (u > -outside && v > -outside && u < width + outside && v < height + outside) {
                if (Settled(outline, print, u, v)) {
                    covered = PrintedInk(shape, outline, print, print.grow, u, v) ? 16 : 0;
                } else {
                    // The wander of the outline is smooth over a pixel.
                    const double offset = print.Offset(u, v);
                    for (int sy = 0; sy < 4; ++sy)
                        for (int sx = 0; sx < 4; ++sx) {
                            const double px = x + (sx + 0.5) / 4, py = y + (sy + 0.5) / 4;
                            // Back onto the unturned line.
                            const double ux = cx + (px - cx) * c + (py - cy) * s;
                            const double uy = cy - (px - cx) * s + (py - cy) * c;
                            covered += PrintedInk(shape, outline, print, offset, ux - left, uy - top);
                        }
                }
            }
            const double threshold = 0.5 + random.Symmetric(d.edge);
            if (covered / 16.0 >= threshold && covered > 0)
                inked.emplace_back(x, y);
        }
    for (const auto& [x, y] : inked) {
        plane.Set(x, y, true);
        if (smear)
            plane.Set(x + smearDirection, y, true);
    }
}

void Disturb(Plane& plane, const Disturbance& d, Random& random) {
    const int bandTop = plane.height() - 100;
    const int dots = int(d.speckle * plane.width() * 100);
    for (int k = 0; k < dots; ++k) {
        const int x = random.Below(plane.width()), y = bandTop + random.Below(100);
        plane.Set(x, y, true);
        if (random.Chance(0.3))
            plane.Set(x + 1, y, true);
    }
    for (int k = 0; k < d.hairlines; ++k) {
        if (k % 2 == 0) {
            const int y = bandTop + 10 + random.Below(80);
            for (int x = 0; x < plane.width(); ++x)
                plane.Set(x, y, true);
        } else {
            const int x = 100 + random.Below(plane.width() - 200);
            for (int y = bandTop; y < plane.height(); ++y)
                plane.Set(x, y, true);
        }
    }
}

void PutHeader(std::vector<uint8_t>& record, int width, int height, int bits, int dpi) {
    const int16_t header[4] = {int16_t(width), int16_t(height), int16_t(bits), int16_t(dpi)};
    std::memcpy(record.data(), header, sizeof header);
}

} // namespace

std::vector<uint8_t> Render(const std::string& text, const Settings& settings) {
    Random random(settings.seed);
    const Disturbance& d = settings.disturbance;
    Plane plane(settings.width, settings.height);
    const double angle = random.Symmetric(d.skewDegrees) * M_PI / 180;
    const double lineGrow = random.Symmetric(d.spread) * kDpi;
    const double lineRight = settings.width - kRightMargin;
    const double top = settings.height - kBottomMargin - micrmodel::kE13BHeight * kGrid;
    const double cx = lineRight - text.size() * kPitch / 2, cy = top + micrmodel::kE13BHeight * kGrid / 2;
    for (size_t i = 0; i < text.size(); ++i) {
        const size_t glyph = micrmodel::kE13BSymbols.find(text[i]);
        if (glyph == std::string_view::npos)
            continue;
        const double right = lineRight - double(text.size() - 1 - i) * kPitch + random.Symmetric(d.pitch) * kDpi;
        const double left = right - GlyphOf(glyph).columns * kGrid;
        DrawCharacter(plane, glyph, left, top, angle, cx, cy, lineGrow, d, random);
    }
    Disturb(plane, d, random);
    if (settings.dpi == 200)
        return Record(settings.width, settings.height, 1, 200, plane.bits());
    const int width = settings.width * settings.dpi / 200, height = settings.height * settings.dpi / 200;
    // Each pixel takes the 200 dpi pixel it falls on; rows from the same source row are copies.
    const size_t stride = size_t(width + 7) / 8;
    std::vector<uint8_t> scaled(stride * size_t(height), 0);
    std::vector<int> source(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x)
        source[size_t(x)] = x * 200 / settings.dpi;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = scaled.data() + size_t(y) * stride;
        const int from = y * 200 / settings.dpi;
        if (y > 0 && (y - 1) * 200 / settings.dpi == from) {
            std::memcpy(row, row - stride, stride);
            continue;
        }
        for (int x = 0; x < width; ++x)
            if (plane.Get(source[size_t(x)], from))
                row[x / 8] = uint8_t(row[x / 8] | (0x80 >> (x % 8)));
    }
    return Record(width, height, 1, settings.dpi, scaled);
}

std::string CheckLine(uint32_t seed) {
    Random random(seed);
    auto digits = [&](int n) {
        std::string s;
        for (int k = 0; k < n; ++k)
            s += char('0' + random.Below(10));
        return s;
    };
    std::string line;
    if (random.Chance(0.5))
        line += "<" + digits(6) + "< ";
    line += ":" + digits(9) + ": ";
    std::string account = digits(7 + random.Below(6));
    if (random.Chance(0.3))
        account.insert(size_t(2 + random.Below(4)), "=");
    line += account + "< " + digits(4 + random.Below(3));
    if (random.Chance(0.6))
        line += std::string(size_t(2 + random.Below(3)), ' ') + ";" + digits(10) + ";";
    return line;
}

void DrawGlyph(std::vector<uint8_t>& plane, int bytesPerRow, size_t glyph, int left, int top) {
    const Glyph& shape = GlyphOf(glyph);
    const int columns = shape.columns;
    const int rows = int(plane.size()) / bytesPerRow;
    const int w = int(std::ceil(columns * kGrid)) + 1, h = int(std::ceil(micrmodel::kE13BHeight * kGrid)) + 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int covered = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx)
                    covered += ShapeInk(shape, x + (sx + 0.5) / 4, y + (sy + 0.5) / 4);
            const int px = left + x, py = top + y;
            if (covered >= 8 && px >= 0 && py >= 0 && px < bytesPerRow * 8 && py < rows)
                plane[size_t(py) * size_t(bytesPerRow) + size_t(px / 8)] |= uint8_t(0x80 >> (px % 8));
        }
}

std::vector<uint8_t> Record(int width, int height, int bitsPerPixel, int dpi, const std::vector<uint8_t>& plane) {
    const size_t rowBytes = bitsPerPixel == 1   ? size_t(width + 7) / 8
                            : bitsPerPixel == 4 ? size_t(width + 1) / 2
                                                : size_t(width) * size_t(bitsPerPixel / 8);
    std::vector<uint8_t> record(8 + rowBytes * size_t(height));
    PutHeader(record, width, height, bitsPerPixel, dpi);
    if (!plane.empty())
        std::memcpy(record.data() + 8, plane.data(), std::min(plane.size(), record.size() - 8));
    return record;
}

} // namespace e13blines
