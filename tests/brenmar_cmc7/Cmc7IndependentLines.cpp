#include "Cmc7IndependentLines.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string_view>

namespace cmc7independent {
namespace {

constexpr int kRows = 28;

struct Character {
    char symbol;
    std::string_view code;                   // the six intervals left to right, 1 = long
    std::array<std::string_view, kRows> rows; // '#' inked, one column per stroke
};

const std::array<Character, 15>& Font() {
    static const std::array<Character, 15> font = {{
        {'1', "100010", {"....#..", "...##..", "..###..", ".####..", ".####..", ".####..", "#####..", "#####..",
                         "#####..", "##.##..", "##.##..", "#..##..", "#..##..", "...##..", "...##..", "...####",
                         "...####", "...####", "#######", "#######", "#######", "#######", "#######", "#######",
                         "#######", "#######", "#######", "#######"}},
        {'2', "011000", {".#####.", ".#####.", "#######", "#######", "#######", "#######", "##...##", "##...##",
                         "##...##", "##...##", ".....##", "....###", "....###", "...####", "...###.", "..####.",
                         "..###..", ".###...", "###....", "###....", "###....", "###....", "#######", "#######",
                         "#######", "#######", "#######", "#######"}},
        {'3', "101000", {".#####.", ".#####.", "#######", "#######", "#######", "#######", "#######", "###..##",
                         "##...##", "#....##", ".....##", "...####", "...####", "...###.", "...###.", "...####",
                         "...####", ".....##", "##...##", "##...##", "###..##", "#######", "#######", "#######",
                         "#######", "#######", ".#####.", ".#####."}},
        {'4', "100100", {"....###", "....###", "....###", "...####", "..#####", "..#####", ".######", ".######",
                         ".######", "####...", "####...", "####...", "###....", "##.....", "##.....", "##.....",
                         "##.....", "##..###", "#######", "#######", "#######", "#######", "#######", "#######",
                         "....###", "....###", "....###", "....###"}},
        {'5', "000110", {"#######", "#######", "#######", "#######", "#######", "#######", "##.....", "##.....",
                         "##.....", "##.....", "##.....", "######.", "######.", "#######", "#######", "#######",
                         ".....##", ".....##", ".....##", ".....##", ".....##", ".....##", "#######", "#######",
                         "#######", "#######", "######.", "######."}},
        {'6', "001010", {".#####.", ".#####.", "#######", "#######", "#######", "#######", "##...##", "##.....",
                         "##.....", "##.....", "##.....", "######.", "######.", "#######", "#######", "#######",
                         "#######", "##...##", "##...##", "##...##", "##...##", "##...##", "#######", "#######",
                         "#######", "#######", ".#####.", ".#####."}},
        {'7', "110000", {"#######", "#######", "#######", "#######", "#######", "#######", "#...###", "#...###",
                         "#...###", "#...###", "...####", "...####", "...####", "..#####", "..####.", "..####.",
                         "..###..", "..###..", ".####..", ".###...", ".###...", "###....", "###....", "###....",
                         "##.....", "##.....", "##.....", "##....."}},
        {'8', "010010", {".#####.", ".#####.", "#######", "#######", "#######", "#######", "##...##", "##...##",
                         "##...##", "##...##", "##...##", ".#####.", ".#####.", "..###..", "..###..", ".#####.",
                         "#######", "##...##", "##...##", "##...##", "##...##", "##...##", "#######", "#######",
                         "#######", "#######", ".#####.", ".#####."}},
        {'9', "010100", {".#####.", ".#####.", "#######", "#######", "#######", "#######", "##...##", "##...##",
                         "##...##", "##...##", "##...##", "#######", "#######", "#######", "#######", ".######",
                         "..#####", ".....##", ".....##", ".....##", ".....##", "##...##", "#######", "#######",
                         "#######", "#######", ".#####.", ".#####."}},
        {'0', "001100", {".#####.", ".#####.", "#######", "#######", "#######", "#######", "#######", "#######",
                         "#######", "#######", "##...##", "##...##", "##...##", "##...##", "##...##", "##...##",
                         "##...##", "##...##", "#######", "#######", "#######", "#######", "#######", "#######",
                         "#######", "#######", ".#####.", ".#####."}},
        {':', "100001", {"......#", "......#", ".....##", ".....##", "....###", "...####", "..#####", ".######",
                         ".######", "#######", "#######", "#######", "#######", "#######", "#######", "#######",
                         "#######", "#######", "######.", "######.", "######.", "#####..", "####...", "###....",
                         "##.....", "#......", "#......", "#......"}},
        {';', "010001", {".......", ".......", ".......", ".......", "....###", "....###", "....###", "....###",
                         "....###", "....###", "....###", "#######", "#######", "#######", "#######", "#######",
                         "#######", "#######", "#######", "#######", "#######", "#######", "#######", "#######",
                         "#######", "#######", "#######", "......."}},
        {'<', "001001", {".......", ".......", ".......", ".......", "#######", "#######", "#######", "#######",
                         "#######", "#######", "#######", "#######", "#######", "#######", "#######", "#######",
                         "#######", ".......", ".......", ".......", ".......", ".......", "#######", "#######",
                         "#######", "#######", "#######", "......."}},
        {'=', "000101", {".......", ".......", ".......", ".......", "####...", "####...", "####...", "#######",
                         "#######", "#######", "#######", "#######", "#######", "....###", "....###", "....###",
                         "....###", "....###", "#######", "#######", "#######", "#######", "#######", "#######",
                         "####...", "####...", "####...", "......."}},
        {'>', "000011", {"....#..", "...##..", "...##..", "..###..", "..####.", ".#####.", ".#####.", ".#####.",
                         "#######", "#######", "#######", "#######", "#######", "#######", "#######", ".#####.",
                         ".#####.", ".#####.", ".#####.", "#######", "####.##", "###..##", "###..##", "##...##",
                         "##....#", "#.....#", "#.....#", "#......"}},
    }};
    return font;
}

constexpr double kStrokeMm = 0.15, kShortMm = 0.30, kLongMm = 0.50, kHeightMm = 2.85;
constexpr double kPitchInches = 0.125;
constexpr double kPaperGrey = 220, kInkGrey = 35;

// xorshift64*, with its own uniform and normal draws.
class Draws {
public:
    explicit Draws(uint32_t seed) : m_state(0x2545F4914F6CDD1Dull ^ (uint64_t(seed) << 17 | seed)) {
        for (int k = 0; k < 4; ++k)
            Next();
    }
    uint64_t Next() {
        m_state ^= m_state >> 12;
        m_state ^= m_state << 25;
        m_state ^= m_state >> 27;
        return m_state * 0x2545F4914F6CDD1Dull;
    }
    double Uniform() { return (double(Next() >> 11) + 0.5) / 9007199254740992.0; }
    double Symmetric(double range) { return (2 * Uniform() - 1) * range; }
    // Box and Muller's pair, the second kept for the next call.
    double Normal() {
        if (m_saved) {
            m_saved = false;
            return m_second;
        }
        const double radius = std::sqrt(-2 * std::log(Uniform())), turn = 2 * M_PI * Uniform();
        m_second = radius * std::sin(turn);
        m_saved = true;
        return radius * std::cos(turn);
    }

private:
    uint64_t m_state;
    bool m_saved = false;
    double m_second = 0;
};

// A box in millimetres on the page: a run of inked rows of one stroke.
struct Box {
    double x0, y0, x1, y1;
};

double Covered(double a0, double a1, double b0, double b1) { return std::max(0.0, std::min(a1, b1) - std::max(a0, b0)); }

} // namespace

std::vector<uint8_t> Render(const std::string& text, const Scan& scan, int dpi, uint32_t seed) {
    Draws draws(seed);
    const int width = 6 * dpi, height = int(0.6 * dpi);
    const double pixelMm = 25.4 / dpi;
    std::vector<double> ink(size_t(width) * size_t(height), 0.0);
    const double footMm = (0.6 - 3.0 / 16) * 25.4, topMm = footMm - kHeightMm;
    const double angle = draws.Symmetric(scan.skew) * M_PI / 180;
    const double ca = std::cos(angle), sa = std::sin(angle);
    const double pivotX = (0.3 + text.size() * kPitchInches / 2) * 25.4, pivotY = footMm - kHeightMm / 2;
    // Each pixel split into 3 x 3 parts when the line is turned; each part takes its box's cover.
    const int parts = angle == 0 ? 1 : 3;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto found = std::find_if(Font().begin(), Font().end(), [&](const Character& c) { return c.symbol == text[i]; });
        if (found == Font().end())
            continue;
        const double darkness = 1 + draws.Symmetric(scan.density);
        const double leftMm = (0.3 + double(i) * kPitchInches) * 25.4 + draws.Normal() * scan.shift;
        std::vector<Box> boxes;
        double centre = leftMm + kStrokeMm / 2;
        for (int s = 0; s < 7; ++s) {
            for (int r = 0; r < kRows;) {
                if (found->rows[size_t(r)][size_t(s)] != '#') {
                    ++r;
                    continue;
                }
                int end = r;
                while (end < kRows && found->rows[size_t(end)][size_t(s)] == '#')
                    ++end;
                boxes.push_back({centre - kStrokeMm / 2, topMm + r * kHeightMm / kRows, centre + kStrokeMm / 2,
                                 topMm + end * kHeightMm / kRows});
                r = end;
            }
            if (s < 6)
                centre += found->code[size_t(s)] == '1' ? kLongMm : kShortMm;
        }
        for (const Box& b : boxes) {
            // The box's pixels after the turn.
            const double bx = (b.x0 + b.x1) / 2, by = (b.y0 + b.y1) / 2;
            const double tx = pivotX + (bx - pivotX) * ca - (by - pivotY) * sa, ty = pivotY + (bx - pivotX) * sa + (by - pivotY) * ca;
            const double reach = std::hypot(b.x1 - b.x0, b.y1 - b.y0) / 2 + pixelMm;
            const int c0 = std::max(0, int((tx - reach) / pixelMm)), c1 = std::min(width - 1, int((tx + reach) / pixelMm));
            const int r0 = std::max(0, int((ty - reach) / pixelMm)), r1 = std::min(height - 1, int((ty + reach) / pixelMm));
            for (int y = r0; y <= r1; ++y)
                for (int x = c0; x <= c1; ++x) {
                    double share = 0;
                    const double part = pixelMm / parts;
                    for (int py = 0; py < parts; ++py)
                        for (int px = 0; px < parts; ++px) {
                            // The part's centre back on the unturned line; its square taken unturned.
                            const double X = x * pixelMm + (px + 0.5) * part, Y = y * pixelMm + (py + 0.5) * part;
                            const double ux = pivotX + (X - pivotX) * ca + (Y - pivotY) * sa;
                            const double uy = pivotY - (X - pivotX) * sa + (Y - pivotY) * ca;
                            share += Covered(ux - part / 2, ux + part / 2, b.x0, b.x1) *
                                     Covered(uy - part / 2, uy + part / 2, b.y0, b.y1);
                        }
                    double& v = ink[size_t(y) * size_t(width) + size_t(x)];
                    v = std::min(1.0, v + share / (pixelMm * pixelMm) * darkness);
                }
        }
    }
    // Dust: round dark spots 0.05 to 0.15 mm across in the band.
    const double bandTopMm = topMm - 2, bandMm = kHeightMm + 4;
    const int spots = int(scan.dust * (width * pixelMm / 10) * (bandMm / 10) + draws.Uniform());
    for (int k = 0; k < spots; ++k) {
        const double sx = draws.Uniform() * width * pixelMm, sy = bandTopMm + draws.Uniform() * bandMm;
        const double radius = 0.025 + 0.05 * draws.Uniform();
        for (int y = int((sy - radius) / pixelMm); y <= int((sy + radius) / pixelMm); ++y)
            for (int x = int((sx - radius) / pixelMm); x <= int((sx + radius) / pixelMm); ++x)
                if (x >= 0 && y >= 0 && x < width && y < height &&
                    std::hypot((x + 0.5) * pixelMm - sx, (y + 0.5) * pixelMm - sy) <= radius + pixelMm / 2)
                    ink[size_t(y) * size_t(width) + size_t(x)] = 1;
    }
    // The optics: a Gaussian integrated over each pixel, taken along rows and then columns.
    const double sigma = scan.blur / pixelMm;
    const int reach = std::max(1, int(std::ceil(3.5 * sigma)));
    std::vector<double> weight(size_t(2 * reach + 1));
    for (int k = -reach; k <= reach; ++k)
        weight[size_t(k + reach)] = 0.5 * (std::erf((k + 0.5) / (sigma * M_SQRT2)) - std::erf((k - 0.5) / (sigma * M_SQRT2)));
    double total = 0;
    for (double w : weight)
        total += w;
    for (double& w : weight)
        w /= total;
    const int y0 = std::max(0, int((bandTopMm) / pixelMm) - reach), y1 = std::min(height - 1, int((bandTopMm + bandMm) / pixelMm) + reach);
    std::vector<double> rowsDone(ink.size(), 0.0), seen(ink.size(), 0.0);
    for (int y = y0; y <= y1; ++y)
        for (int x = 0; x < width; ++x) {
            double v = 0;
            for (int k = -reach; k <= reach; ++k)
                if (x + k >= 0 && x + k < width)
                    v += ink[size_t(y) * size_t(width) + size_t(x + k)] * weight[size_t(k + reach)];
            rowsDone[size_t(y) * size_t(width) + size_t(x)] = v;
        }
    for (int y = y0; y <= y1; ++y)
        for (int x = 0; x < width; ++x) {
            double v = 0;
            for (int k = -reach; k <= reach; ++k)
                if (y + k >= y0 && y + k <= y1)
                    v += rowsDone[size_t(y + k) * size_t(width) + size_t(x)] * weight[size_t(k + reach)];
            seen[size_t(y) * size_t(width) + size_t(x)] = v;
        }
    std::vector<uint8_t> record(8 + size_t(width) * size_t(height));
    const int16_t header[4] = {int16_t(width), int16_t(height), 8, int16_t(dpi)};
    std::memcpy(record.data(), header, sizeof header);
    for (size_t k = 0; k < seen.size(); ++k) {
        const double grey = kPaperGrey - (kPaperGrey - kInkGrey) * std::min(1.0, seen[k]) + draws.Normal() * scan.noise;
        record[8 + k] = uint8_t(std::clamp(int(grey + 0.5), 0, 255));
    }
    return record;
}

} // namespace cmc7independent
