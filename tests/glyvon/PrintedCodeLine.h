// Code lines printed apart from the project's font model and image maker: the glyphs as bitmaps
// copied from the published tables (E-13B on its half-square grid, CMC-7 one column per stroke on
// 28 rows), placed, sampled, blurred and disturbed here with methods of their own.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace printedline {

// E-13B, 18 rows of 0.0065-inch cells; the characters "0"-"9", transit, amount, on-us, dash.
inline const char* const kE13B[14][18] = {
    {  // 0
    "..##########..",
    ".############.",
    "###........###",
    "##..........##",
    "##..........##",
    "##..........##",
    "##..........##",
    "##..........##",
    "##..........##",
    "##..........##",
    "##..........##",
    "##..........##",
    "##..........##",
    "##..........##",
    "##..........##",
    "###........###",
    ".############.",
    "..##########.."},
    {  // 1
    "####....",
    "####....",
    "####....",
    "..##....",
    "..##....",
    "..##....",
    "..##....",
    "..##....",
    "..##....",
    "..##....",
    "########",
    "########",
    "########",
    "########",
    "########",
    "########",
    "########",
    "########"},
    {  // 2
    "########",
    "########",
    "......##",
    "......##",
    "......##",
    "......##",
    "......##",
    "......##",
    "########",
    "########",
    "##......",
    "##......",
    "##......",
    "##......",
    "##......",
    "##......",
    "########",
    "########"},
    {  // 3
    "########..",
    "########..",
    "......##..",
    "......##..",
    "......##..",
    "......##..",
    "......##..",
    "......##..",
    "########..",
    "##########",
    "......####",
    "......####",
    "......####",
    "......####",
    "......####",
    "......####",
    "##########",
    "##########"},
    {  // 4
    "####........",
    "####........",
    "####........",
    "####........",
    "####........",
    "####........",
    "####........",
    "####........",
    "####........",
    "####........",
    "####....####",
    "####....####",
    "############",
    "############",
    "........####",
    "........####",
    "........####",
    "........####"},
    {  // 5
    "##########",
    "##########",
    "##........",
    "##........",
    "##........",
    "##........",
    "##........",
    "##........",
    "##########",
    "##########",
    "........##",
    "........##",
    "........##",
    "........##",
    "........##",
    "........##",
    "##########",
    "##########"},
    {  // 6
    "########....",
    "########....",
    "##....##....",
    "##....##....",
    "##....##....",
    "##..........",
    "##..........",
    "##..........",
    "##..........",
    "##..........",
    "############",
    "############",
    "##........##",
    "##........##",
    "##........##",
    "##........##",
    "############",
    "############"},
    {  // 7
    "##########",
    "##########",
    "##......##",
    "##......##",
    "##......##",
    "##......##",
    "........##",
    "......####",
    "....#####.",
    "....###...",
    "....##....",
    "....##....",
    "....##....",
    "....##....",
    "....##....",
    "....##....",
    "....##....",
    "....##...."},
    {  // 8
    "..##########..",
    "..##########..",
    "..##......##..",
    "..##......##..",
    "..##......##..",
    "..##......##..",
    "..##......##..",
    "..##......##..",
    "..##########..",
    "##############",
    "####......####",
    "####......####",
    "####......####",
    "####......####",
    "####......####",
    "####......####",
    "##############",
    "##############"},
    {  // 9
    "############",
    "############",
    "##........##",
    "##........##",
    "##........##",
    "##........##",
    "##........##",
    "##........##",
    "############",
    "############",
    "........####",
    "........####",
    "........####",
    "........####",
    "........####",
    "........####",
    "........####",
    "........####"},
    {  // transit
    "........######",
    "........######",
    "........######",
    "####....######",
    "####....######",
    "####....######",
    "####..........",
    "####..........",
    "####..........",
    "####..........",
    "####..........",
    "####..........",
    "####....######",
    "####....######",
    "####....######",
    "........######",
    "........######",
    "........######"},
    {  // amount
    "..........####",
    "..........####",
    "..........####",
    "..........####",
    "..........####",
    "......##..####",
    "......##..####",
    "......##..####",
    "......##......",
    "......##......",
    "####..##......",
    "####..##......",
    "####..##......",
    "####..........",
    "####..........",
    "####..........",
    "####..........",
    "####.........."},
    {  // on-us
    "..............",
    "........######",
    "........######",
    "##..##..######",
    "##..##..######",
    "##..##..######",
    "##..##..######",
    "##..##..######",
    "##..##..######",
    "##..##........",
    "##..##........",
    "##..##........",
    "##..##........",
    "##..##........",
    "##..##........",
    "..............",
    "..............",
    ".............."},
    {  // dash
    "..............",
    "..............",
    "..............",
    "..............",
    "..............",
    "####..####..##",
    "####..####..##",
    "####..####..##",
    "####..####..##",
    "####..####..##",
    "####..####..##",
    "####..####..##",
    "####..####..##",
    "..............",
    "..............",
    "..............",
    "..............",
    ".............."},
};

// CMC-7, 28 rows of a 2.85 mm digit height, one column per stroke; "1"-"9", "0", S1-S5.
inline const char* const kCmc7[15][28] = {
    {  // 1
    "....#..",
    "...##..",
    "..###..",
    ".####..",
    ".####..",
    ".####..",
    "#####..",
    "#####..",
    "#####..",
    "##.##..",
    "##.##..",
    "#..##..",
    "#..##..",
    "...##..",
    "...##..",
    "...####",
    "...####",
    "...####",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######"},
    {  // 2
    ".#####.",
    ".#####.",
    "#######",
    "#######",
    "#######",
    "#######",
    "##...##",
    "##...##",
    "##...##",
    "##...##",
    ".....##",
    "....###",
    "....###",
    "...####",
    "...###.",
    "..####.",
    "..###..",
    ".###...",
    "###....",
    "###....",
    "###....",
    "###....",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######"},
    {  // 3
    ".#####.",
    ".#####.",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "###..##",
    "##...##",
    "#....##",
    ".....##",
    "...####",
    "...####",
    "...###.",
    "...###.",
    "...####",
    "...####",
    ".....##",
    "##...##",
    "##...##",
    "###..##",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    ".#####.",
    ".#####."},
    {  // 4
    "....###",
    "....###",
    "....###",
    "...####",
    "..#####",
    "..#####",
    ".######",
    ".######",
    ".######",
    "####...",
    "####...",
    "####...",
    "###....",
    "##.....",
    "##.....",
    "##.....",
    "##.....",
    "##..###",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "....###",
    "....###",
    "....###",
    "....###"},
    {  // 5
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "##.....",
    "##.....",
    "##.....",
    "##.....",
    "##.....",
    "######.",
    "######.",
    "#######",
    "#######",
    "#######",
    ".....##",
    ".....##",
    ".....##",
    ".....##",
    ".....##",
    ".....##",
    "#######",
    "#######",
    "#######",
    "#######",
    "######.",
    "######."},
    {  // 6
    ".#####.",
    ".#####.",
    "#######",
    "#######",
    "#######",
    "#######",
    "##...##",
    "##.....",
    "##.....",
    "##.....",
    "##.....",
    "######.",
    "######.",
    "#######",
    "#######",
    "#######",
    "#######",
    "##...##",
    "##...##",
    "##...##",
    "##...##",
    "##...##",
    "#######",
    "#######",
    "#######",
    "#######",
    ".#####.",
    ".#####."},
    {  // 7
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "#...###",
    "#...###",
    "#...###",
    "#...###",
    "...####",
    "...####",
    "...####",
    "..#####",
    "..####.",
    "..####.",
    "..###..",
    "..###..",
    ".####..",
    ".###...",
    ".###...",
    "###....",
    "###....",
    "###....",
    "##.....",
    "##.....",
    "##.....",
    "##....."},
    {  // 8
    ".#####.",
    ".#####.",
    "#######",
    "#######",
    "#######",
    "#######",
    "##...##",
    "##...##",
    "##...##",
    "##...##",
    "##...##",
    ".#####.",
    ".#####.",
    "..###..",
    "..###..",
    ".#####.",
    "#######",
    "##...##",
    "##...##",
    "##...##",
    "##...##",
    "##...##",
    "#######",
    "#######",
    "#######",
    "#######",
    ".#####.",
    ".#####."},
    {  // 9
    ".#####.",
    ".#####.",
    "#######",
    "#######",
    "#######",
    "#######",
    "##...##",
    "##...##",
    "##...##",
    "##...##",
    "##...##",
    "#######",
    "#######",
    "#######",
    "#######",
    ".######",
    "..#####",
    ".....##",
    ".....##",
    ".....##",
    ".....##",
    "##...##",
    "#######",
    "#######",
    "#######",
    "#######",
    ".#####.",
    ".#####."},
    {  // 0
    ".#####.",
    ".#####.",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "##...##",
    "##...##",
    "##...##",
    "##...##",
    "##...##",
    "##...##",
    "##...##",
    "##...##",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    ".#####.",
    ".#####."},
    {  // S1:
    "......#",
    "......#",
    ".....##",
    ".....##",
    "....###",
    "...####",
    "..#####",
    ".######",
    ".######",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "######.",
    "######.",
    "######.",
    "#####..",
    "####...",
    "###....",
    "##.....",
    "#......",
    "#......",
    "#......"},
    {  // S2;
    ".......",
    ".......",
    ".......",
    ".......",
    "....###",
    "....###",
    "....###",
    "....###",
    "....###",
    "....###",
    "....###",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "......."},
    {  // S3<
    ".......",
    ".......",
    ".......",
    ".......",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    ".......",
    ".......",
    ".......",
    ".......",
    ".......",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "......."},
    {  // S4=
    ".......",
    ".......",
    ".......",
    ".......",
    "####...",
    "####...",
    "####...",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "....###",
    "....###",
    "....###",
    "....###",
    "....###",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "####...",
    "####...",
    "####...",
    "......."},
    {  // S5>
    "....#..",
    "...##..",
    "...##..",
    "..###..",
    "..####.",
    ".#####.",
    ".#####.",
    ".#####.",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    "#######",
    ".#####.",
    ".#####.",
    ".#####.",
    ".#####.",
    "#######",
    "####.##",
    "###..##",
    "###..##",
    "##...##",
    "##....#",
    "#.....#",
    "#.....#",
    "#......"},
};
// Long intervals of each CMC-7 character, left to right ('1' long, 0.50 mm; '0' short, 0.30 mm).
inline const char* const kCmc7Intervals[15] = {"100010", "011000", "101000", "100100", "000110",
                                              "001010", "110000", "010010", "010100", "001100",
                                              "100001", "010001", "001001", "000101", "000011"};
inline const std::string kE13BOrder = "0123456789:;<=";
inline const std::string kCmc7Order = "1234567890:;<=>";

struct Truth {
    char symbol;
    int x, y, width, height;
};

struct Line {
    int width = 0, height = 0, rowBytes = 0, resolution = 0;
    std::vector<uint8_t> data;  // 1 bit, black 1, first pixel in the top bit
    std::vector<uint8_t> grey;  // the same light as 8-bit grey, one byte a pixel, 0 black
    std::vector<Truth> truth;
};

// Good print at the edges of the bank print tolerances, drawn per character (inches; 0 is nominal).
struct Tolerances {
    double edge = 0;         // every edge moved out (+) or in (-) by up to this, drawn per character (0.0015)
    double ragged = 0;       // local edge excursions up to this (0.0035) ...
    double raggedShare = 0;  // ... on up to this share of the edge (0.25)
    double voids = 0;        // chance of a void of 0.008 in square in a character
    double spots = 0;        // chance of a spot of 0.004 in square in each eighth of a character space
    double spacing = 0;      // each character moved along the line by up to this (0.010)
};

// Every tolerance at the edge of the table: good print as the worst a reader must still read.
inline constexpr Tolerances kToleranceEdges{
    .edge = 0.0015, .ragged = 0.0035, .raggedShare = 0.25, .voids = 0.3, .spots = 0.05, .spacing = 0.010};

// Print and optics. Optics figures have no published source: they are settings with these ranges
// (the tests run across them): blurPasses 0-2, noise 0-8 grey levels, threshold 100-150, paper 200-250,
// ink 10-60.
struct Print {
    int resolution = 300;
    double threshold = 128;  // the light below which a pixel is black: lower thins, higher thickens
    int blurPasses = 0;      // passes of a 1-2-1 kernel along both axes
    double noise = 0;        // about the standard deviation of the light's noise, in gray levels
    double shearDegrees = 0; // the line's baseline sloping down to the right
    int specks = 0;
    uint32_t seed = 1;
    Tolerances print{};
    double paper = 255, ink = 0;  // the grey levels of white paper and full ink
};

// The line with its characters' right edges on a 0.125-inch pitch, left to right as printed.
inline Line Draw(bool e13b, const std::string& text, const Print& p) {
    const double mm = 1 / 25.4, dpi = p.resolution;
    struct Cell {  // a glyph bitmap placed on the page, inches
        const char* const* rows;
        int nrows, ncols;
        std::vector<double> colLeft, colRight;
        double top, rowHeight, left, right;
        char symbol;
    };
    std::vector<Cell> cells;
    const double margin = 0.1, baseline = margin + 0.117;
    // The print's own draws, apart from the noise's, so that nominal print stays as it was.
    uint32_t printState = p.seed * 747796405u + 2891336453u;
    auto printUniform = [&]() {  // in [-1, 1)
        printState ^= printState << 13, printState ^= printState >> 17, printState ^= printState << 5;
        return (printState >> 8) / double(1 << 23) - 1;
    };
    struct Marks {
        double spread = 0;
        std::vector<double> voids, spots;  // x, y pairs in inches, the squares' top left corners
    };
    std::vector<Marks> marks;
    const Tolerances& t = p.print;
    for (size_t k = 0; k < text.size(); ++k) {
        const double right = margin + 0.091 + 0.125 * double(k) + t.spacing * printUniform();
        Cell c{};
        c.symbol = text[k];
        if (e13b) {
            const size_t i = kE13BOrder.find(text[k]);
            if (i == std::string::npos) continue;
            c.rows = kE13B[i], c.nrows = 18, c.ncols = int(std::string(kE13B[i][0]).size());
            c.rowHeight = 0.0065;
            for (int j = 0; j < c.ncols; ++j) {
                c.colLeft.push_back(right - 0.0065 * (c.ncols - j));
                c.colRight.push_back(right - 0.0065 * (c.ncols - j - 1));
            }
        } else {
            const size_t i = kCmc7Order.find(text[k]);
            if (i == std::string::npos) continue;
            c.rows = kCmc7[i], c.nrows = 28, c.ncols = 7;
            c.rowHeight = 2.85 * mm / 28;
            std::vector<double> centre{0};
            for (int j = 0; j < 6; ++j) centre.push_back(centre.back() + (kCmc7Intervals[i][j] == '1' ? 0.50 : 0.30) * mm);
            const double shift = right - 0.075 * mm - centre.back();
            for (double x : centre) c.colLeft.push_back(shift + x - 0.075 * mm), c.colRight.push_back(shift + x + 0.075 * mm);
        }
        c.top = baseline - c.nrows * c.rowHeight;
        c.left = c.colLeft.front(), c.right = c.colRight.back();
        Marks m;
        m.spread = t.edge * printUniform();
        if (t.voids > 0 && (printUniform() + 1) / 2 < t.voids)
            for (int tries = 0; tries < 20; ++tries) {  // a void where the glyph is inked
                const double x = c.left + (c.right - c.left) * (printUniform() + 1) / 2;
                const double y = c.top + (baseline - c.top) * (printUniform() + 1) / 2;
                const int r = int((y + 0.004 - c.top) / c.rowHeight);
                int j = 0;
                while (j + 1 < c.ncols && c.colRight[size_t(j)] < x + 0.004) ++j;
                if (r >= 0 && r < c.nrows && c.rows[r][j] == '#') {
                    m.voids.insert(m.voids.end(), {x, y});
                    break;
                }
            }
        for (int e = 0; e < 8 && t.spots > 0; ++e)  // spots anywhere in the eighths of the space
            if ((printUniform() + 1) / 2 < t.spots)
                m.spots.insert(m.spots.end(), {right - 0.125 + 0.125 * (e % 4 + (printUniform() + 1) / 2) / 4,
                                               c.top + (baseline - c.top) * (e / 4 + (printUniform() + 1) / 2) / 2 - 0.002});
        marks.push_back(m);
        cells.push_back(c);
    }
    // Raggedness: the edge moved by a lattice of 0.004-inch squares, each out of nominal on a share
    // of them.
    auto ragged = [&](double px, double py) {
        if (t.ragged <= 0) return 0.0;
        uint32_t h = uint32_t(int(std::floor(px / 0.004))) * 73856093u ^ uint32_t(int(std::floor(py / 0.004))) * 19349663u ^ p.seed;
        h ^= h >> 13, h *= 0x5bd1e995u, h ^= h >> 15;
        if ((h & 0xFFFF) >= t.raggedShare * 65536) return 0.0;
        return t.ragged * (double(h >> 16) / 32768.0 - 1);
    };
    const double slope = std::tan(p.shearDegrees * M_PI / 180);
    const double lineEnd = cells.empty() ? margin : cells.back().right;
    const int W = int((lineEnd + margin) * dpi) + 1;
    const int H = int((baseline + margin + std::fabs(slope) * (lineEnd + margin)) * dpi) + 1;
    const double lift = slope < 0 ? -slope * (lineEnd + margin) : 0;
    // The cells within reach of each column of sample points, in their order.
    std::vector<std::vector<size_t>> within(size_t(W) * 3);
    for (int x = 0; x < W; ++x)
        for (int sx = 0; sx < 3; ++sx) {
            const double px = (x + (sx + 0.5) / 3) / dpi;
            for (size_t k = 0; k < cells.size(); ++k) {
                const double reach = std::fabs(marks[k].spread) + t.ragged + 0.005;
                if (px >= cells[k].left - reach && px < cells[k].right + reach) within[size_t(x) * 3 + size_t(sx)].push_back(k);
            }
        }
    // Light per pixel from 3 x 3 sample points; the page is white.
    std::vector<double> light(size_t(W) * H, 255);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            int ink = 0;
            for (int sy = 0; sy < 3; ++sy)
                for (int sx = 0; sx < 3; ++sx) {
                    const double px = (x + (sx + 0.5) / 3) / dpi;
                    const double py = (y + (sy + 0.5) / 3) / dpi - px * slope - lift;
                    for (size_t k : within[size_t(x) * 3 + size_t(sx)]) {
                        const Cell& c = cells[k];
                        const Marks& m = marks[k];
                        auto inked = [&](double qx, double qy) {
                            const int r = int(std::floor((qy - c.top) / c.rowHeight));
                            if (r < 0 || r >= c.nrows || qx < c.left || qx >= c.right) return false;
                            for (int j = 0; j < c.ncols; ++j)
                                if (qx >= c.colLeft[size_t(j)] && qx < c.colRight[size_t(j)]) return c.rows[r][j] == '#';
                            return false;
                        };
                        bool on = false;
                        if (m.spread == 0 && t.ragged <= 0) {
                            on = inked(px, py);
                        } else {  // grown: any point within the spread inked; shrunk: all of them
                            const double d = m.spread + ragged(px, py);
                            const double a = std::fabs(d);
                            const bool grow = d > 0;
                            on = inked(px, py);
                            for (const auto& o : {std::pair{a, 0.0}, {-a, 0.0}, {0.0, a}, {0.0, -a}})
                                if (inked(px + o.first, py + o.second) == grow) on = grow;
                        }
                        for (size_t v = 0; on && v < m.voids.size(); v += 2)
                            if (px >= m.voids[v] && px < m.voids[v] + 0.008 && py >= m.voids[v + 1] && py < m.voids[v + 1] + 0.008) on = false;
                        for (size_t v = 0; !on && v < m.spots.size(); v += 2)
                            if (px >= m.spots[v] && px < m.spots[v] + 0.004 && py >= m.spots[v + 1] && py < m.spots[v + 1] + 0.004) on = true;
                        if (on) ++ink;
                        if (px >= c.left && px < c.right) break;
                    }
                }
            light[size_t(y) * W + x] = 255.0 * (1 - ink / 9.0);
        }
    for (int pass = 0; pass < p.blurPasses; ++pass) {
        std::vector<double> t(light);
        for (int y = 0; y < H; ++y)
            for (int x = 1; x + 1 < W; ++x)
                t[size_t(y) * W + x] = (light[size_t(y) * W + x - 1] + 2 * light[size_t(y) * W + x] + light[size_t(y) * W + x + 1]) / 4;
        for (int y = 1; y + 1 < H; ++y)
            for (int x = 0; x < W; ++x)
                light[size_t(y) * W + x] = (t[size_t(y - 1) * W + x] + 2 * t[size_t(y) * W + x] + t[size_t(y + 1) * W + x]) / 4;
    }
    uint32_t state = p.seed * 2654435761u + 1;
    auto next = [&]() {  // xorshift32
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        return state;
    };
    auto uniform = [&]() { return (next() >> 8) / double(1 << 24); };
    if (p.noise > 0)
        for (double& v : light) v += p.noise * (uniform() + uniform() + uniform() - 1.5) * 2;
    Line line;
    line.width = W, line.height = H, line.resolution = p.resolution, line.rowBytes = (W + 7) / 8;
    line.grey.resize(size_t(W) * H);
    for (size_t i = 0; i < light.size(); ++i)
        line.grey[i] = uint8_t(std::clamp(p.ink + (p.paper - p.ink) * light[i] / 255 + 0.5, 0.0, 255.0));
    line.data.assign(size_t(line.rowBytes) * H, 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (p.ink + (p.paper - p.ink) * light[size_t(y) * W + x] / 255 < p.threshold) line.data[size_t(y) * line.rowBytes + x / 8] |= uint8_t(0x80 >> (x & 7));
    auto black = [&](int x, int y) { return (line.data[size_t(y) * line.rowBytes + x / 8] >> (7 - (x & 7))) & 1; };
    // A character's box: its black pixels within 3 pixels of its place.
    for (const Cell& c : cells) {
        const int x0 = std::max(0, int(c.left * dpi) - 3), x1 = std::min(W - 1, int(c.right * dpi) + 3);
        Truth t{c.symbol, W, H, -1, -1};
        for (int y = 0; y < H; ++y)
            for (int x = x0; x <= x1; ++x)
                if (black(x, y)) t.x = std::min(t.x, x), t.y = std::min(t.y, y), t.width = std::max(t.width, x), t.height = std::max(t.height, y);
        if (t.width < 0) continue;
        t.width -= t.x - 1, t.height -= t.y - 1;
        line.truth.push_back(t);
    }
    // Specks of one pixel, 4 pixels clear of every box.
    for (int n = 0, tries = 0; n < p.specks && tries < 100 * p.specks; ++tries) {
        const int x = int(uniform() * W), y = int(uniform() * H);
        bool clear = true;
        for (const Truth& t : line.truth)
            if (x > t.x - 5 && x < t.x + t.width + 4 && y > t.y - 5 && y < t.y + t.height + 4) clear = false;
        if (!clear) continue;
        line.data[size_t(y) * line.rowBytes + x / 8] |= uint8_t(0x80 >> (x & 7));
        ++n;
    }
    return line;
}

}  // namespace printedline
