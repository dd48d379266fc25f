#pragma once
// The bitmaps the templates hand out, and the mapping of the scanner's raw lines onto them written out
// pixel by pixel. The per-pixel work is compiled optimised in every tree (ImageMapping.cpp).

#include "ScanLines.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brmtest {

// A packed bitmap as handed out: header fields and pixel access (row 0 is the bottom row).
struct Dib {
    int width = 0, height = 0, bits = 0, ppm = 0;
    const uint8_t* rows = nullptr;
    size_t stride = 0;
    explicit Dib(const unsigned char* p) {
        auto u32 = [p](int at) { return int(p[at] | p[at + 1] << 8 | p[at + 2] << 16 | p[at + 3] << 24); };
        width = u32(4);
        height = u32(8);
        bits = p[14];
        ppm = u32(24);
        const int colours = bits == 8 ? 256 : bits == 4 ? 16 : 0;
        rows = p + 40 + 4 * colours;
        stride = size_t((width * bits + 31) / 32 * 4);
    }
    // Grey level (8 or 4 bits) or one of the three bytes (blue, green, red) of a colour pixel.
    int At(int x, int y, int channel = 0) const {
        const uint8_t* row = rows + size_t(y) * stride;
        if (bits == 24)
            return row[3 * x + channel];
        if (bits == 4)
            return x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 15;
        return row[x];
    }
};

// An image as rows × columns of pixels, each three channels (blue, green, red) or one.
struct Picture {
    int width = 0, height = 0, channels = 1;
    std::vector<int> v;
    int& At(int x, int y, int c = 0) { return v[(size_t(y) * width + x) * channels + c]; }
    int At(int x, int y, int c = 0) const { return v[(size_t(y) * width + x) * channels + c]; }
};

enum class Mode { Grey, Colour, Dual, Aux };

// The reference: image line i is a raw line (grey), a group of three planes shown three times
// (colour), or every other raw line shown twice (dual: main from the even lines, aux the odd
// ones); row y of a column is kept pixel I + y compensated through table I + y, taken from the
// other end of the kept area for a top-down module; the front runs left to right.
Picture Reference(const std::vector<uint8_t>& raw, unsigned n, unsigned w, unsigned i0, unsigned j0, Mode mode,
                  bool front, bool topDown, const brm::CScanLines* tables);

// The reductions written out: 300 → 200 takes 3 × 3 blocks to 2 × 2, 300 → 100 and 200 → 100 average.
Picture Reduced(const Picture& s, int from, int to);

// Compares a bitmap with the reference, 16 greys as the high nibble; reports the first difference.
void ExpectEqual(const Dib& d, const Picture& p, bool sixteen, int dpi);

// The window a 23x reads of one side, as the template worked it out.
struct Window23x {
    unsigned lines, lineBytes, keptOffset, keptPixels, keptFirst, keptEnd;
};

// The 23x's picture of a window read again raw: grey lines, or colour image lines from groups of
// three (red, green, blue) or four (green, blue, green, red) raw lines, every other pixel when
// `everyOther`; each pixel compensated through its table (`step` tables apart).
Picture Reference23x(const std::vector<uint8_t>& raw, const Window23x& w, int colour, bool everyOther, unsigned step,
                     bool topDown, bool leftToRight, const brm::CScanLines& tables);

} // namespace brmtest
