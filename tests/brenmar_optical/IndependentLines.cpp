#include "IndependentLines.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace independent {
namespace {

// Shapes in squares of 0.013 inch, x from the glyph's left edge, y from its top.
struct Shape {
    enum Kind { kBox, kRoundBox, kBar } kind;
    double x0, y0, x1, y1; // box corners, or a bar's two end points
    double r;              // corner radius, or a bar's half thickness
    bool ink;              // false: takes ink out of what the shapes before it put in
};

Shape Box(double x0, double y0, double x1, double y1) { return {Shape::kBox, x0, y0, x1, y1, 0, true}; }
Shape RoundBox(double x0, double y0, double x1, double y1, double r, bool ink) {
    return {Shape::kRoundBox, x0, y0, x1, y1, r, ink};
}
Shape Bar(double ax, double ay, double bx, double by, double half) { return {Shape::kBar, ax, ay, bx, by, half, true}; }

struct Character {
    char symbol;
    double width; // squares
    std::vector<Shape> shapes;
};

// Each character as the font is described in words.
const std::vector<Character>& Font() {
    static const std::vector<Character> font = {
        {'0', 7, {RoundBox(0, 0, 7, 9, 2, true), RoundBox(1, 1, 6, 8, 1, false)}},
        {'1', 4, {Box(1, 0, 2, 9), Box(0, 0, 2, 1.5), Box(0, 5, 4, 9)}},
        {'2', 4, {Box(0, 0, 4, 1), Box(3, 0, 4, 5), Box(0, 4, 4, 5), Box(0, 4, 1, 9), Box(0, 8, 4, 9)}},
        {'3', 5, {Box(0, 0, 4, 1), Box(0, 4, 4, 5), Box(0, 8, 5, 9), Box(3, 0, 4, 4.5), Box(3, 4.5, 5, 9)}},
        {'4', 6, {Box(0, 0, 2, 7), Box(0, 6, 6, 7), Box(4, 5, 6, 9)}},
        {'5', 5, {Box(0, 0, 5, 1), Box(0, 0, 1, 5), Box(0, 4, 5, 5), Box(4, 4, 5, 9), Box(0, 8, 5, 9)}},
        {'6', 6, {Box(0, 0, 1, 9), Box(0, 0, 4, 1), Box(3, 0, 4, 2.5), Box(0, 5, 6, 6), Box(5, 5, 6, 9), Box(0, 8, 6, 9)}},
        {'7', 5, {Box(0, 0, 5, 1), Box(0, 0, 1, 3), Box(4, 0, 5, 4), Bar(4.5, 3.5, 2.5, 5.5, 0.5), Box(2, 5, 3, 9)}},
        {'8', 7, {Box(1, 0, 6, 4.5), RoundBox(2, 1, 5, 4, 0, false), Box(0, 4.5, 7, 9), RoundBox(2, 5, 5, 8, 0, false)}},
        {'9', 6, {Box(0, 0, 6, 5), RoundBox(1, 1, 5, 4, 0, false), Box(4, 5, 6, 9)}},
        {':', 7, {Box(0, 1.5, 2, 7.5), Box(4, 0, 7, 3), Box(4, 6, 7, 9)}},
        {';', 7, {Box(0, 5, 2, 9), Box(3, 2.25, 4, 6.75), Box(5, 0, 7, 4)}},
        {'<', 7, {Box(0, 1.5, 1, 7.5), Box(2, 1.5, 3, 7.5), Box(4, 0.5, 7, 4.5)}},
        {'=', 7, {Box(0, 2.5, 2, 6.5), Box(3, 2.5, 5, 6.5), Box(6, 2.5, 7, 6.5)}},
    };
    return font;
}

bool Inside(const Shape& s, double x, double y) {
    switch (s.kind) {
    case Shape::kBox:
        return x >= s.x0 && x < s.x1 && y >= s.y0 && y < s.y1;
    case Shape::kRoundBox: {
        if (x < s.x0 || x >= s.x1 || y < s.y0 || y >= s.y1)
            return false;
        // Distance into each rounded corner.
        const double cx = std::clamp(x, s.x0 + s.r, s.x1 - s.r), cy = std::clamp(y, s.y0 + s.r, s.y1 - s.r);
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= s.r * s.r;
    }
    case Shape::kBar: {
        const double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
        const double t = std::clamp(((x - s.x0) * dx + (y - s.y0) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        const double ex = x - (s.x0 + t * dx), ey = y - (s.y0 + t * dy);
        return ex * ex + ey * ey <= s.r * s.r;
    }
    }
    return false;
}

bool Ink(const Character& c, double x, double y) {
    bool ink = false;
    for (const Shape& s : c.shapes)
        if (Inside(s, x, y))
            ink = s.ink;
    return ink;
}

constexpr int kWidth = 1700, kHeight = 700, kBand = 120;
constexpr double kDpi = 200;
constexpr double kSquare = 0.013 * kDpi; // pixels
constexpr double kPerSquare = 1 / kSquare;
constexpr double kPitch = 0.125 * kDpi;

// Uniform and normal draws computed here from the engine's raw words, the same everywhere.
class Draws {
public:
    explicit Draws(uint32_t seed) : m_engine(seed) {}
    double Uniform() { return (double(m_engine()) + 0.5) / 4294967296.0; }
    double Symmetric(double range) { return (2 * Uniform() - 1) * range; }
    double Normal() { return std::sqrt(-2 * std::log(Uniform())) * std::cos(2 * M_PI * Uniform()); }

private:
    std::mt19937 m_engine;
};

} // namespace

std::vector<uint8_t> Render(const std::string& text, const Scan& scan, uint32_t seed) {
    Draws draws(seed);
    const int top = kHeight - kBand;
    std::vector<float> grey(size_t(kWidth) * kBand, 0.0f);
    const double angle = draws.Symmetric(scan.skew) * M_PI / 180;
    const double ca = std::cos(angle), sa = std::sin(angle);
    const double lineRight = kWidth - 0.3125 * kDpi, lineBottom = kHeight - 0.1875 * kDpi;
    const double pivotX = lineRight - text.size() * kPitch / 2, pivotY = lineBottom - 4.5 * kSquare;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto found = std::find_if(Font().begin(), Font().end(), [&](const Character& c) { return c.symbol == text[i]; });
        if (found == Font().end())
            continue;
        const Character& c = *found;
        const double darkness = 1 + draws.Symmetric(scan.density);
        const double right = lineRight - double(text.size() - 1 - i) * kPitch + draws.Normal() * scan.shift * kDpi;
        const double left = right - c.width * kSquare, upper = lineBottom - 9 * kSquare;
        // The pixels the turned character can reach.
        const double mx = (left + right) / 2, my = upper + 4.5 * kSquare;
        const double tx = pivotX + (mx - pivotX) * ca - (my - pivotY) * sa;
        const double ty = pivotY + (mx - pivotX) * sa + (my - pivotY) * ca;
        for (int y = int(ty) - 16; y <= int(ty) + 16; ++y)
            for (int x = int(tx) - 14; x <= int(tx) + 14; ++x) {
                if (y < top || y >= kHeight || x < 0 || x >= kWidth)
                    continue;
                // Pixels whose centre lies more than a pixel outside the glyph's box hold none of it.
                const double cu = pivotX + (x + 0.5 - pivotX) * ca + (y + 0.5 - pivotY) * sa - left;
                const double cv = pivotY - (x + 0.5 - pivotX) * sa + (y + 0.5 - pivotY) * ca - upper;
                if (cu < -1 || cv < -1 || cu > c.width * kSquare + 1 || cv > 9 * kSquare + 1)
                    continue;
                int covered = 0;
                for (int sy = 0; sy < 4; ++sy)
                    for (int sx = 0; sx < 4; ++sx) {
                        const double px = x + (sx + 0.5) / 4, py = y + (sy + 0.5) / 4;
                        const double ux = pivotX + (px - pivotX) * ca + (py - pivotY) * sa;
                        const double uy = pivotY - (px - pivotX) * sa + (py - pivotY) * ca;
                        covered += Ink(c, (ux - left) * kPerSquare, (uy - upper) * kPerSquare);
                    }
                float& g = grey[size_t(y - top) * kWidth + size_t(x)];
                g = std::min(1.0f, g + float(covered / 16.0 * darkness));
            }
    }
    // Dust: dark spots about a pixel across.
    const int spots = int(scan.dust * kWidth * kBand);
    for (int k = 0; k < spots; ++k) {
        const int x = int(draws.Uniform() * kWidth), y = int(draws.Uniform() * kBand);
        grey[size_t(y) * kWidth + size_t(x)] = 1;
    }
    // The optics: a separable Gaussian.
    const double blur = std::max(scan.blur, 0.1);
    const int reach = int(std::ceil(3 * blur));
    std::vector<float> weights(size_t(2 * reach + 1));
    double sum = 0;
    for (int k = -reach; k <= reach; ++k)
        sum += weights[size_t(k + reach)] = float(std::exp(-0.5 * k * k / (blur * blur)));
    for (float& w : weights)
        w = float(w / sum);
    // Each inked pixel spreads its darkness over its neighbours.
    std::vector<float> seen(grey.size(), 0.0f);
    for (int y = 0; y < kBand; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const float g = grey[size_t(y) * kWidth + size_t(x)];
            if (g == 0)
                continue;
            for (int j = std::max(-reach, -y); j <= reach && y + j < kBand; ++j)
                for (int i = std::max(-reach, -x); i <= reach && x + i < kWidth; ++i)
                    seen[size_t(y + j) * kWidth + size_t(x + i)] += g * weights[size_t(j + reach)] * weights[size_t(i + reach)];
        }
    std::vector<uint8_t> record(8 + size_t(kWidth + 7) / 8 * kHeight, 0);
    const int16_t header[4] = {kWidth, kHeight, 1, 200};
    std::memcpy(record.data(), header, sizeof header);
    const size_t stride = size_t(kWidth + 7) / 8;
    for (int y = 0; y < kBand; ++y)
        for (int x = 0; x < kWidth; ++x) {
            float v = seen[size_t(y) * kWidth + size_t(x)];
            // Noise only decides pixels near the threshold.
            if (std::abs(v - 0.5) < 6 * scan.noise)
                v += float(draws.Normal() * scan.noise);
            if (v >= 0.5)
                record[8 + size_t(top + y) * stride + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
        }
    return record;
}

} // namespace independent
