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

// Draws one character whose unturned top left corner is (left, top); the line turns by `angle`
// about (cx, cy).
void DrawCharacter(Plane& plane, size_t glyph, double left, double top, double angle, double cx, double cy,
                   const Disturbance& d, Random& random) {
    const Glyph& shape = GlyphOf(glyph);
    const int columns = shape.columns;
    const double c = std::cos(angle), s = std::sin(angle);
    // The character's centre after the turn; pixels around it are mapped back onto the glyph.
    const double mx = left + columns * kGrid / 2, my = top + micrmodel::kE13BHeight * kGrid / 2;
    const double tx = cx + (mx - cx) * c - (my - cy) * s, ty = cy + (mx - cx) * s + (my - cy) * c;
    const int reach = 16;
    const double width = columns * kGrid, height = micrmodel::kE13BHeight * kGrid;
    const bool smear = random.Chance(d.smear);
    const int smearDirection = random.Chance(0.5) ? 1 : -1;
    std::vector<std::pair<int, int>> inked;
    for (int y = int(ty) - reach; y <= int(ty) + reach; ++y)
        for (int x = int(tx) - reach; x <= int(tx) + reach; ++x) {
            int covered = 0;
            // The samples lie within 0.75 pixel of the pixel's centre, turned or not: a centre
            // further than a pixel outside the glyph's box has none on it.
            const double u = cx + (x + 0.5 - cx) * c + (y + 0.5 - cy) * s - left;
            const double v = cy - (x + 0.5 - cx) * s + (y + 0.5 - cy) * c - top;
            if (u > -1 && v > -1 && u < width + 1 && v < height + 1)
                for (int sy = 0; sy < 4; ++sy)
                    for (int sx = 0; sx < 4; ++sx) {
                        const double px = x + (sx + 0.5) / 4, py = y + (sy + 0.5) / 4;
                        // Back onto the unturned line.
                        const double ux = cx + (px - cx) * c + (py - cy) * s;
                        const double uy = cy - (px - cx) * s + (py - cy) * c;
                        covered += ShapeInk(shape, ux - left, uy - top);
                    }
            const double threshold = 0.5 + random.Symmetric(d.edge);
            if (covered / 16.0 >= threshold && covered > 0)
                inked.emplace_back(x, y);
        }
    for (const auto& [x, y] : inked) {
        if (random.Chance(d.voids))
            continue;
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
    const double lineRight = settings.width - kRightMargin;
    const double top = settings.height - kBottomMargin - micrmodel::kE13BHeight * kGrid;
    const double cx = lineRight - text.size() * kPitch / 2, cy = top + micrmodel::kE13BHeight * kGrid / 2;
    for (size_t i = 0; i < text.size(); ++i) {
        const size_t glyph = micrmodel::kE13BSymbols.find(text[i]);
        if (glyph == std::string_view::npos)
            continue;
        const double right = lineRight - double(text.size() - 1 - i) * kPitch + random.Symmetric(d.pitch) * kDpi;
        const double left = right - GlyphOf(glyph).columns * kGrid;
        DrawCharacter(plane, glyph, left, top, angle, cx, cy, d, random);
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
