#include "ImageMapping.h"

#include <gtest/gtest.h>

#include <array>

namespace brmtest {
namespace {

// Pixel access of this file's own loops, on the raw storage (inlined even where -O1 would call them).
[[gnu::always_inline]] inline int* PixelOf(Picture& p, int x, int y, int c) {
    return p.v.data() + (size_t(y) * p.width + x) * p.channels + c;
}
[[gnu::always_inline]] inline int PixelOf(const Picture& p, int x, int y, int c) {
    return p.v.data()[(size_t(y) * p.width + x) * p.channels + c];
}

[[gnu::always_inline]] inline int DibPixel(const Dib& d, int x, int y, int channel) {
    const uint8_t* row = d.rows + size_t(y) * d.stride;
    if (d.bits == 24)
        return row[3 * x + channel];
    if (d.bits == 4)
        return x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 15;
    return row[x];
}

Picture Blank(int width, int height, int channels) {
    Picture p;
    p.width = width;
    p.height = height;
    p.channels = channels;
    p.v.assign(size_t(width) * size_t(height) * size_t(channels), 0);
    return p;
}

// The raw lines of the red, green and blue planes of 23x colour image line `i`: groups of three
// raw lines (red, green, blue) give two lines each, groups of four (green, blue, green, red) a
// line per green plane twice; with every other pixel kept, half as many lines.
std::array<unsigned, 3> Colour23xPlanes(unsigned i, unsigned groupOf, bool everyOther) {
    const unsigned perGroup = (groupOf == 3 ? 2 : 4) / (everyOther ? 2 : 1);
    const unsigned g = i / perGroup * groupOf, k = i % perGroup;
    if (groupOf == 3)
        return {g, g + 1, g + 2};
    return {g + 3, k < perGroup / 2 ? g : g + 2, g + 1};
}

} // namespace

Picture Reference(const std::vector<uint8_t>& raw, unsigned n, unsigned w, unsigned i0, unsigned j0, Mode mode,
                  bool front, bool topDown, const brm::CScanLines* tables) {
    std::vector<std::array<const uint8_t*, 3>> lines; // per image line, its planes
    if (mode == Mode::Grey) {
        for (unsigned k = 0; k < n; ++k)
            lines.push_back({raw.data() + size_t(k) * w, nullptr, nullptr});
    } else if (mode == Mode::Colour) {
        for (unsigned g = 0; g + 2 < n && g / 3 < (n - 2) / 3; g += 3)
            for (int c = 0; c < 3; ++c)
                lines.push_back(
                    {raw.data() + size_t(g) * w, raw.data() + size_t(g + 1) * w, raw.data() + size_t(g + 2) * w});
    } else {
        for (unsigned k = mode == Mode::Dual ? 0 : 1; k < (n & ~1u); k += 2) {
            lines.push_back({raw.data() + size_t(k) * w, nullptr, nullptr});
            lines.push_back({raw.data() + size_t(k) * w, nullptr, nullptr});
        }
    }
    const int channels = mode == Mode::Colour ? 3 : 1;
    Picture p = Blank(int(lines.size()), int(j0 - i0), channels);
    for (int i = 0; i < p.width; ++i) {
        const int x = front ? i : p.width - 1 - i;
        const std::array<const uint8_t*, 3>& planes = lines[size_t(i)];
        for (int y = 0; y < p.height; ++y) {
            const unsigned pixel = topDown ? j0 - 1 - unsigned(y) : i0 + unsigned(y);
            const unsigned table = i0 + unsigned(y);
            // Blue, green, red from planes 2, 1, 0 (grey: plane 0).
            for (int c = 0; c < channels; ++c) {
                const int plane = channels == 3 ? 2 - c : 0;
                const uint8_t v = planes[size_t(plane)][pixel];
                *PixelOf(p, x, y, c) = tables == nullptr ? int(v) : int(tables->m_tables[plane][table][v]);
            }
        }
    }
    return p;
}

Picture Reduced(const Picture& s, int from, int to) {
    const bool thirds = from == 300 && to == 200;
    const int k = from / to;
    Picture t = thirds ? Blank(2 * s.width / 3, 2 * s.height / 3, s.channels)
                       : Blank(s.width / k, s.height / k, s.channels);
    for (int c = 0; c < s.channels; ++c) {
        if (thirds) {
            for (int g = 0; g < s.height / 3; ++g)
                for (int i = 0; i < s.width / 3; ++i) {
                    const int x = 3 * i, y = 3 * g;
                    *PixelOf(t, 2 * i, 2 * g, c) = PixelOf(s, x, y, c);
                    *PixelOf(t, 2 * i + 1, 2 * g, c) = (PixelOf(s, x + 1, y, c) + PixelOf(s, x + 2, y, c)) >> 1;
                    *PixelOf(t, 2 * i, 2 * g + 1, c) = (PixelOf(s, x, y + 1, c) + PixelOf(s, x, y + 2, c)) >> 1;
                    *PixelOf(t, 2 * i + 1, 2 * g + 1, c) = (PixelOf(s, x + 1, y + 1, c) + PixelOf(s, x + 2, y + 1, c) +
                                                            PixelOf(s, x + 1, y + 2, c) + PixelOf(s, x + 2, y + 2, c)) >>
                                                           2;
                }
        } else {
            for (int y = 0; y < t.height; ++y)
                for (int x = 0; x < t.width; ++x) {
                    int sum = 0;
                    for (int b = 0; b < k; ++b)
                        for (int a = 0; a < k; ++a)
                            sum += PixelOf(s, k * x + a, k * y + b, c);
                    *PixelOf(t, x, y, c) = k == 2 ? sum >> 2 : sum / (k * k);
                }
        }
    }
    return t;
}

void ExpectEqual(const Dib& d, const Picture& p, bool sixteen, int dpi) {
    ASSERT_EQ(d.width, p.width);
    ASSERT_EQ(d.height, p.height);
    EXPECT_EQ(d.bits, p.channels == 3 ? 24 : sixteen ? 4 : 8);
    EXPECT_EQ(d.ppm, (dpi * 3937 + 50) / 100);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            for (int c = 0; c < p.channels; ++c) {
                const int want = sixteen ? PixelOf(p, x, y, c) >> 4 : PixelOf(p, x, y, c);
                const int got = DibPixel(d, x, y, c);
                if (got != want) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << got << " != " << want;
                    return;
                }
            }
}

Picture Reference23x(const std::vector<uint8_t>& raw, const Window23x& w, int colour, bool everyOther, unsigned step,
                     bool topDown, bool leftToRight, const brm::CScanLines& tables) {
    const bool isColour = colour != 0;
    const unsigned groupOf = colour == 1 ? 4 : 3;
    const unsigned groups = !isColour ? 0 : groupOf == 3 ? (w.lines - 2) / 3 : (w.lines - 1) / 4;
    Picture p = Blank(int(!isColour ? w.lines : groups * (groupOf == 3 ? 2 : 4) / (everyOther ? 2 : 1)),
                      int(w.keptPixels), isColour ? 3 : 1);
    for (int x = 0; x < p.width; ++x) {
        const unsigned line = unsigned(leftToRight ? x : p.width - 1 - x);
        const std::array<unsigned, 3> planes =
            isColour ? Colour23xPlanes(line, groupOf, everyOther) : std::array<unsigned, 3>{};
        for (int y = 0; y < p.height; ++y) {
            // Row 0 is the kept pixel nearest the track floor whichever way the module reads.
            const unsigned c = topDown ? w.keptPixels - 1 - unsigned(y) : unsigned(y);
            const unsigned table = topDown ? w.keptEnd - 1 - c * step : w.keptFirst + c * step;
            if (!isColour) {
                *PixelOf(p, x, y, 0) = tables.m_tables[0][table][raw[size_t(line) * w.lineBytes + w.keptOffset + c]];
                continue;
            }
            for (int ch = 0; ch < 3; ++ch) { // blue, green, red from planes 2, 1, 0
                const size_t byte =
                    size_t(planes[size_t(2 - ch)]) * w.lineBytes + (w.keptOffset + c) * (everyOther ? 2 : 1);
                *PixelOf(p, x, y, ch) = tables.m_tables[2 - ch][table][raw[byte]];
            }
        }
    }
    return p;
}

} // namespace brmtest
