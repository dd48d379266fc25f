// Matching a character box against stroke templates of the fourteen E-13B glyphs: ink vectors that
// must lie on strokes and paper vectors that must not cross one, over a small window of placements,
// with a separate test for the dash symbol.
#include "E13bReader.h"
#include "MicrLock.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>
#include <utility>

extern "C" {
// Glyph-major: 0-9, transit, on-us, amount, dash; vectors 0-5 ink, 6-9 paper, all zero = empty.
const int16_t MicrVectors[14][10][4] = {
    {{0, 0, 14, 0}, {14, 0, 14, 20}, {14, 20, 0, 20}, {0, 20, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0},
     {4, 5, 10, 13}, {4, 13, 10, 5}, {7, 5, 7, 13}, {0, 0, 0, 0}},
    {{0, 0, 4, 4}, {4, 0, 4, 20}, {0, 14, 8, 14}, {0, 20, 8, 20}, {0, 20, 8, 14}, {0, 14, 8, 20},
     {11, 0, 6, 11}, {-3, 2, 1, 9}, {1, 10, -3, 18}, {14, 12, 14, 20}},
    {{1, 0, 8, 0}, {8, 0, 8, 10}, {8, 10, 0, 10}, {0, 10, 0, 20}, {0, 20, 7, 20}, {0, 0, 0, 0},
     {-1, 5, 4, 5}, {5, 15, 10, 15}, {-3, 0, -3, 20}, {13, 0, 13, 20}},
    {{0, 0, 8, 0}, {8, 0, 8, 11}, {9, 21, 0, 21}, {0, 11, 8, 11}, {8, 11, 8, 21}, {10, 13, 10, 20},
     {-2, 5, 5, 5}, {-2, 17, 5, 17}, {12, 0, 12, 8}, {15, 9, 15, 20}},
    {{0, 0, 0, 8}, {3, 0, 3, 8}, {3, 16, 13, 16}, {12, 13, 12, 21}, {0, 8, 0, 16}, {3, 8, 3, 16},
     {0, 19, 7, 19}, {7, 0, 13, 10}, {13, 0, 7, 10}, {16, 11, 16, 21}},
    {{0, 0, 10, 0}, {0, 0, 0, 9}, {1, 10, 10, 10}, {11, 10, 11, 21}, {10, 21, 2, 21}, {0, 0, 0, 0},
     {5, 6, 14, 6}, {-1, 16, 7, 16}, {-2, 0, -2, 20}, {15, 0, 15, 20}},
    {{0, 0, 0, 21}, {0, 21, 11, 21}, {12, 21, 12, 13}, {11, 13, 0, 13}, {0, 0, 7, 0}, {7, 0, 7, 4},
     {3, 8, 14, 8}, {4, 17, 8, 17}, {5, 5, 12, 10}, {12, 0, 12, 9}},
    {{0, 0, 11, 0}, {11, 0, 11, 7}, {11, 7, 6, 11}, {6, 11, 6, 21}, {0, 0, 0, 6}, {0, 0, 0, 0},
     {0, 10, 7, 3}, {2, 10, 2, 21}, {10, 14, 10, 21}, {14, 0, 14, 10}},
    {{0, 21, 14, 21}, {2, 11, 12, 11}, {2, 0, 12, 0}, {2, 0, 2, 21}, {12, 0, 12, 21}, {0, 13, 0, 21},
     {6, 4, 9, 8}, {6, 15, 9, 19}, {0, 0, 0, 7}, {16, 0, 16, 7}},
    {{0, 0, 13, 0}, {14, 1, 14, 21}, {0, 0, 0, 10}, {1, 11, 14, 11}, {12, 14, 12, 20}, {0, 0, 0, 0},
     {4, 4, 11, 7}, {11, 4, 4, 7}, {-2, 21, 8, 15}, {-2, 15, 8, 21}},
    {{10, 0, 15, 0}, {10, 4, 15, 4}, {10, 15, 15, 15}, {10, 20, 15, 20}, {0, 4, 0, 16}, {2, 4, 2, 16},
     {7, 0, 7, 20}, {7, 10, 17, 10}, {0, 20, 7, 20}, {0, 0, 7, 0}},
    {{11, 2, 15, 8}, {11, 8, 15, 2}, {0, 5, 0, 16}, {5, 5, 5, 16}, {13, 2, 13, 8}, {11, 5, 15, 5},
     {10, 13, 17, 20}, {0, 20, 17, 20}, {0, 1, 7, 1}, {3, 1, 3, 16}},
    {{0, 14, 0, 20}, {3, 14, 3, 20}, {8, 7, 8, 15}, {14, 0, 14, 7}, {16, 0, 16, 7}, {0, 0, 0, 0},
     {18, 11, 8, 18}, {0, 10, 10, 0}, {6, 7, 6, 18}, {11, 0, 11, 15}},
    {{0, 8, 0, 14}, {3, 8, 3, 14}, {9, 8, 9, 14}, {12, 8, 12, 14}, {16, 8, 16, 14}, {0, 0, 0, 0},
     {6, 0, 6, 20}, {14, 0, 14, 20}, {0, 18, 17, 18}, {0, 4, 17, 4}},
};
}

namespace brm::micr::optical {

char GlyphCode(int glyph) {
    static const char kCodes[] = "0123456789:<;=";
    return glyph >= 0 && glyph < 14 ? kCodes[glyph] : '@';
}

namespace {

// The three-pixel tests of the templates as bit planes over the rows around the code-line band,
// built once per loaded plane: any or all of a pixel and its neighbours above and below (for
// horizontal and oblique vectors), or left and right (for vertical ones). Samples outside the
// planes' rows or columns take the plain pixel tests.
struct Derived {
    bool valid = false;
    int from = 0, to = 0, stride = 0;
    std::vector<uint8_t> anyVertical, allVertical, anyHorizontal, allHorizontal;
    std::vector<uint8_t> masked; // the plane's rows from - 1 to to, with paper around them
    std::vector<bool> built;     // rows of the four planes worked out so far

    bool Covers(int x, int y) const {
        return unsigned(x) < unsigned(CheckWidth) && y >= from && y < to;
    }
    static bool Bit(const std::vector<uint8_t>& plane, size_t at, int x) {
        return (plane[at + size_t(x >> 3)] >> (7 - (x & 7))) & 1;
    }
};

Derived gDerived;

void BuildDerived() {
    Derived& d = gDerived;
    const Band band = CodeLineBand();
    d.from = band.start - 40 > 0 ? band.start - 40 : 0;
    d.to = band.end + 40 < PlaneRows() ? band.end + 40 : PlaneRows();
    if (d.to < d.from)
        d.to = d.from;
    // Rows of the derived planes carry four spare bytes, so that a window of 14 columns can be
    // read as one 32-bit word anywhere in the row.
    const size_t stride = size_t(CheckMemoryScanBytes);
    const size_t padded = stride + 4;
    d.stride = int(padded);
    const size_t rows = size_t(d.to - d.from);
    // Spare bits past the width cleared, paper outside the plane and a paper byte before and after
    // each row.
    const size_t wide = stride + 2;
    try {
        d.masked.assign((rows + 2) * wide, 0);
        const int spare = CheckMemoryScanBytes * 8 - CheckWidth;
        const uint8_t lastMask = uint8_t(0xFF << spare);
        for (int y = d.from - 1; y <= d.to; ++y) {
            if (y < 0 || y >= PlaneRows() || stride == 0)
                continue;
            uint8_t* row = d.masked.data() + size_t(y - d.from + 1) * wide + 1;
            std::memcpy(row, pCheckMemory + size_t(y) * stride, stride);
            row[stride - 1] &= lastMask;
        }
        d.anyVertical.assign(rows * padded, 0);
        d.allVertical.assign(rows * padded, 0);
        d.anyHorizontal.assign(rows * padded, 0);
        d.allHorizontal.assign(rows * padded, 0);
        d.built.assign(rows, false);
    } catch (const std::bad_alloc&) {
        // Without memory for the planes they cover no row: every sample takes the plain pixel test.
        std::vector<uint8_t>().swap(d.masked);
        std::vector<uint8_t>().swap(d.anyVertical);
        std::vector<uint8_t>().swap(d.allVertical);
        std::vector<uint8_t>().swap(d.anyHorizontal);
        std::vector<uint8_t>().swap(d.allHorizontal);
        std::vector<bool>().swap(d.built);
        d.to = d.from;
    }
    d.valid = true;
}

} // namespace

void EnsureDerivedRows(int first, int last) {
    if (!gDerived.valid)
        BuildDerived();
    Derived& d = gDerived;
    const size_t stride = size_t(CheckMemoryScanBytes), padded = size_t(d.stride), wide = stride + 2;
    for (int y = first < d.from ? d.from : first; y <= last && y < d.to; ++y) {
        const size_t r = size_t(y - d.from);
        if (d.built[r])
            continue;
        d.built[r] = true;
        const uint8_t* above = d.masked.data() + r * wide + 1;
        const uint8_t* row = above + wide;
        const uint8_t* below = row + wide;
        uint8_t* anyV = d.anyVertical.data() + r * padded;
        uint8_t* allV = d.allVertical.data() + r * padded;
        uint8_t* anyH = d.anyHorizontal.data() + r * padded;
        uint8_t* allH = d.allHorizontal.data() + r * padded;
        for (ptrdiff_t i = 0; i < ptrdiff_t(stride); ++i) {
            anyV[i] = uint8_t(above[i] | row[i] | below[i]);
            allV[i] = uint8_t(above[i] & row[i] & below[i]);
            const uint8_t left = uint8_t(row[i] >> 1 | row[i - 1] << 7);
            const uint8_t right = uint8_t(row[i] << 1 | row[i + 1] >> 7);
            anyH[i] = uint8_t(row[i] | left | right);
            allH[i] = uint8_t(row[i] & left & right);
        }
    }
}

void InvalidateDerivedPlanes() { gDerived.valid = false; }

namespace {

// The sample points of every vector relative to the placement origin, in walking order.
struct VectorWalk {
    bool vertical = false;
    int count = 0;
    int8_t dx[32] = {}, dy[32] = {};
    int minX = 0, maxX = 0, minY = 0, maxY = 0;
};

using WalkTable = std::array<std::array<VectorWalk, 10>, 14>;

WalkTable MakeWalks() {
    WalkTable table{};
    for (int g = 0; g < 14; ++g)
        for (int k = 0; k < 10; ++k) {
            const int16_t* v = MicrVectors[g][k];
            VectorWalk& w = table[size_t(g)][size_t(k)];
            auto add = [&](int x, int y) {
                w.dx[w.count] = int8_t(x);
                w.dy[w.count] = int8_t(y);
                ++w.count;
            };
            int x1 = v[0], y1 = v[1], x2 = v[2], y2 = v[3];
            if (x1 == x2) {
                w.vertical = true;
                for (int y = std::min(y1, y2); y <= std::max(y1, y2); ++y)
                    add(x1, y);
            } else {
                if (x1 > x2) {
                    std::swap(x1, x2);
                    std::swap(y1, y2);
                }
                // Horizontal vectors have a slope of 0; oblique ones step rows in 13-bit fixed point.
                const int slope = ((y2 - y1) * 8192) / (x2 - x1);
                for (int i = 0; i <= x2 - x1; ++i)
                    add(x1 + i, y1 + (i * slope) / 8192);
            }
            w.minX = std::min(v[0], v[2]);
            w.maxX = std::max(v[0], v[2]);
            w.minY = std::min(v[1], v[3]);
            w.maxY = std::max(v[1], v[3]);
        }
    return table;
}

const WalkTable kWalks = MakeWalks();

} // namespace

int WalkVector(int glyph, int vector, int ox, int oy, bool inkVector, int limit) {
    const VectorWalk& w = kWalks[size_t(glyph)][size_t(vector)];
    if (!gDerived.valid)
        BuildDerived();
    const Derived& d = gDerived;
    int failures = 0;
    if (d.Covers(ox + w.minX, oy + w.minY) && d.Covers(ox + w.maxX, oy + w.maxY)) {
        const std::vector<uint8_t>& plane = w.vertical ? (inkVector ? d.anyHorizontal : d.allHorizontal)
                                                       : (inkVector ? d.anyVertical : d.allVertical);
        const uint8_t* base = plane.data() + ptrdiff_t(oy - d.from) * d.stride;
        for (int i = 0; i < w.count; ++i) {
            const int x = ox + w.dx[i];
            const bool bit = (base[ptrdiff_t(w.dy[i]) * d.stride + (x >> 3)] >> (7 - (x & 7))) & 1;
            if (bit != inkVector && ++failures >= limit)
                break;
        }
        return failures;
    }
    for (int i = 0; i < w.count; ++i) {
        const int x = ox + w.dx[i], y = oy + w.dy[i];
        const bool a = Ink(x, y);
        const bool b = w.vertical ? Ink(x - 1, y) : Ink(x, y - 1);
        const bool c = w.vertical ? Ink(x + 1, y) : Ink(x, y + 1);
        if ((inkVector ? !(a || b || c) : (a && b && c)) && ++failures >= limit)
            break;
    }
    return failures;
}

inline bool MiddleFails(int glyph, int vector, int ox, int oy, bool inkVector) {
    const VectorWalk& w = kWalks[size_t(glyph)][size_t(vector)];
    const int i = w.count / 2;
    const int x = ox + w.dx[i], y = oy + w.dy[i];
    if (!gDerived.valid)
        BuildDerived();
    const Derived& d = gDerived;
    if (d.Covers(x, y)) {
        const std::vector<uint8_t>& plane = w.vertical ? (inkVector ? d.anyHorizontal : d.allHorizontal)
                                                       : (inkVector ? d.anyVertical : d.allVertical);
        return Derived::Bit(plane, size_t(y - d.from) * size_t(d.stride), x) != inkVector;
    }
    const bool a = Ink(x, y);
    const bool b = w.vertical ? Ink(x - 1, y) : Ink(x, y - 1);
    const bool c = w.vertical ? Ink(x + 1, y) : Ink(x, y + 1);
    return inkVector ? !(a || b || c) : (a && b && c);
}

namespace {

// For one origin row and the 14 origin columns from `left`, the middle-sample test of every vector
// of every glyph at once: bit 13 - i stands for column left + i, set where the test fails.
struct MiddleMasks {
    uint16_t failed[14][10];
    uint16_t oneInkFault[14];  // at least one ink vector fails its middle test
    uint16_t twoInkFaults[14]; // at least two do
};

bool IsEmptyVector(const int16_t* v) { return v[0] == 0 && v[1] == 0 && v[2] == 0 && v[3] == 0; }

inline __attribute__((always_inline)) uint32_t Window14(const std::vector<uint8_t>& plane, const Derived& d, int row,
                                                        int column) {
    const uint8_t* p = plane.data() + size_t(row - d.from) * size_t(d.stride) + size_t(column >> 3);
    const uint32_t v = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    return (v >> (18 - (column & 7))) & 0x3FFF;
}

} // namespace

// The window of a box: every column and row the templates sample lies inside the derived planes.
bool WindowCovered(int X1, int Y1) {
    EnsureDerivedRows(Y1, Y1 + 7 + 21);
    return gDerived.Covers(X1 - 3, Y1) && gDerived.Covers(X1 + 13 + 18, Y1 + 7 + 21);
}

namespace {

void ComputeMiddles(MiddleMasks& m, int left, int oy) {
    const Derived& d = gDerived;
    for (int g = 0; g < 14; ++g)
        for (int k = 0; k < 10; ++k) {
            const VectorWalk& w = kWalks[size_t(g)][size_t(k)];
            const bool ink = k < 6;
            const std::vector<uint8_t>& plane =
                w.vertical ? (ink ? d.anyHorizontal : d.allHorizontal) : (ink ? d.anyVertical : d.allVertical);
            const int i = w.count / 2;
            const uint32_t bits = Window14(plane, d, oy + w.dy[i], left + w.dx[i]);
            m.failed[g][k] = IsEmptyVector(MicrVectors[g][k]) ? 0 : uint16_t(ink ? ~bits & 0x3FFF : bits);
        }
    for (int g = 0; g < 14; ++g) {
        uint16_t one = 0, two = 0;
        for (int k = 0; k < 6; ++k) {
            two = uint16_t(two | (one & m.failed[g][k]));
            one = uint16_t(one | m.failed[g][k]);
        }
        m.oneInkFault[g] = one;
        m.twoInkFaults[g] = two;
    }
}

} // namespace

uint16_t LaneFailures(int glyph, int vector, int left, int oy, bool ink) {
    const Derived& d = gDerived;
    const VectorWalk& w = kWalks[size_t(glyph)][size_t(vector)];
    const std::vector<uint8_t>& plane =
        w.vertical ? (ink ? d.anyHorizontal : d.allHorizontal) : (ink ? d.anyVertical : d.allVertical);
    uint32_t failed = 0;
    for (int i = 0; i < w.count; ++i) {
        const uint32_t bits = Window14(plane, d, oy + w.dy[i], left + w.dx[i]);
        failed |= ink ? ~bits : bits;
    }
    return uint16_t(failed & 0x3FFF);
}

namespace {

bool gReferencePaths = false;

} // namespace

void UseReferencePaths(bool on) { gReferencePaths = on; }
bool ReferencePaths() { return gReferencePaths; }

namespace {

bool IsEmpty(const int16_t* v) { return v[0] == 0 && v[1] == 0 && v[2] == 0 && v[3] == 0; }

constexpr uint16_t Only(int glyph) { return uint16_t(1u << glyph); }

int SingleGlyph(uint16_t set) {
    if (set == 0 || (set & (set - 1)) != 0)
        return -1;
    return __builtin_ctz(set);
}

bool RowHasInk(int y, int from, int to) {
    for (int x = from; x < to; ++x)
        if (Ink(x, y))
            return true;
    return false;
}

// The dash as a row of short bars at mid height, for boxes the templates left unread or weak.
void DashTest(E13BCharRecord* record) {
    const int X1 = record->X1, Y1 = record->Y1, X2 = record->X2, Y2 = record->Y2;
    int top = Y1 - 4 > 0 ? Y1 - 4 : 0;
    while (top <= Y1 + 15 && !RowHasInk(top, X1, X2))
        ++top;
    int bottom = Y2 + 4 < CheckHeight ? Y2 + 4 : CheckHeight;
    while (bottom >= Y2 - 15 && !RowHasInk(bottom, X1, X2))
        --bottom;
    if (std::abs(bottom - top - 12) > 3)
        return;
    const int mid = (top + bottom) / 2;
    int count = 0, first = 0, last = 0;
    for (int x = X1; x < X2; ++x)
        if (Ink(x, mid) && Ink(x, mid - 4) && Ink(x, mid + 4)) {
            if (count++ == 0)
                first = x;
            last = x;
        }
    if (count < 8)
        return;
    if (std::abs(last - first - 13) <= 3 && record->confidence == 0) {
        record->code = '=';
        record->confidence = 1;
    }
    if (std::abs(last - first - 18) <= 3) {
        record->code = '=';
        record->confidence = 2;
        iFoundMicrX = first;
        iFoundMicrY = mid - 12;
    }
}

} // namespace

} // namespace brm::micr::optical

using namespace brm::micr;
using namespace brm::micr::optical;

extern "C" int CheckVectorCharacter(E13BCharRecord* record) {
    MicrEntry guard;
    const int X1 = record->X1, Y1 = record->Y1;
    iFoundMicrX = X1 + 14;
    iFoundMicrY = Y1 + 6;
    int best = 0;
    uint16_t bestSet = 0, fallback = 0;
    // Inside the derived planes the middle samples of a whole row of origins are tested at once.
    const bool masked = WindowCovered(X1, Y1);
    // There too, whether a vector has a gap is worked out for the whole row of origins the first
    // time a placement asks, and read from it by the other placements.
    const bool rowWalks = masked && !gReferencePaths;
    MiddleMasks middles;
    uint16_t anyFailed[14][10];
    uint16_t known[14];
    for (int oy = Y1; oy < Y1 + 8 && (oy < iFoundMicrY + 3 || best < 3); ++oy) {
        if (masked)
            ComputeMiddles(middles, X1, oy);
        std::memset(known, 0, sizeof known);
        for (int ox = X1; ox < X1 + 14 && ox < iFoundMicrX + 3; ++ox)
            for (int g = 0; g < 14; ++g) {
                if (best == 3 && (bestSet & Only(g)))
                    continue;
                int lives = ox < X1 + 8 ? 3 : 2;
                const uint16_t lane = uint16_t(1u << (13 - (ox - X1)));
                // A gap at the middle of a vector is a gap of it; only otherwise is it walked.
                auto vectorFails = [&](int k, bool ink) {
                    if (rowWalks) {
                        if (!((known[g] >> k) & 1)) {
                            anyFailed[g][k] = LaneFailures(g, k, X1, oy, ink);
                            known[g] = uint16_t(known[g] | (1u << k));
                        }
                        return (anyFailed[g][k] & lane) != 0;
                    }
                    const bool middle = masked ? (middles.failed[g][k] & lane) != 0 : MiddleFails(g, k, ox, oy, ink);
                    return middle || WalkVector(g, k, ox, oy, ink, 1) > 0;
                };
                // Placements whose middle samples already cost too many lives fail at once.
                if (masked && ((middles.twoInkFaults[g] & lane) || (lives == 2 && (middles.oneInkFault[g] & lane))))
                    continue;
                // Each vector is first walked to its first failure only; how many faults there
                // are (up to the 5 the penalty asks about) is counted once the glyph could win.
                uint16_t faulted = 0;
                bool failed = false;
                for (int k = 0; k < 6; ++k) {
                    if (lives < 2) {
                        failed = true;
                        break;
                    }
                    if (IsEmpty(MicrVectors[g][k]))
                        continue;
                    if (vectorFails(k, true)) {
                        faulted = uint16_t(faulted | (1u << k));
                        --lives;
                    }
                }
                if (failed || lives < 2)
                    continue;
                bool exempt = false;
                if (lives == 3) {
                    if (g == 8)
                        fallback = Only(8);
                    else if (fallback == 0 || fallback == Only(1))
                        fallback = Only(g);
                    else if (fallback != Only(8))
                        fallback |= Only(g);
                    exempt = g == 8 || g == 13;
                }
                // Lives only fall from here: stop once the glyph can no longer be accepted.
                const int needed = best > 2 ? best : 2;
                for (int k = 6; k < 10 && lives >= needed; ++k) {
                    if (IsEmpty(MicrVectors[g][k]))
                        continue;
                    if (vectorFails(k, false)) {
                        faulted = uint16_t(faulted | (1u << k));
                        --lives;
                    }
                }
                if (lives < needed)
                    continue;
                if (!exempt && faulted != 0) {
                    int faults = 0;
                    for (int k = 0; k < 10 && faults < 5; ++k)
                        if (faulted & (1u << k))
                            faults += WalkVector(g, k, ox, oy, k < 6, 5 - faults);
                    if (faults > 4)
                        --lives;
                }
                if (lives < 2 || lives < best)
                    continue;
                if (lives > best) {
                    bestSet = Only(g);
                    best = lives;
                    iFoundMicrX = ox;
                    iFoundMicrY = oy;
                } else if (g == 8 || bestSet == Only(8)) {
                    bestSet = Only(8);
                    if (g == 8) {
                        iFoundMicrX = ox;
                        iFoundMicrY = oy;
                    }
                } else if (bestSet == Only(3) && g == 1) {
                } else {
                    bestSet |= Only(g);
                    iFoundMicrX = ox;
                    iFoundMicrY = oy;
                }
            }
    }
    if (bestSet == 0 && fallback != 0) {
        bestSet = fallback;
        best = 1;
    }
    if (bestSet == 0) {
        record->code = '@';
        record->confidence = 0;
    } else {
        record->confidence = best;
        const int glyph = SingleGlyph(bestSet);
        record->code = glyph >= 0 ? GlyphCode(glyph) : '@';
    }
    if (record->confidence == 0 || (record->code == '=' && record->confidence == 1))
        DashTest(record);
    return 0;
}
