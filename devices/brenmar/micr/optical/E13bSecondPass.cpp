// Where characters stand: boxes of character-sized ink blobs in the code-line band, and the search
// one pitch to the left and right of every character read, with the ink-only matching as a last
// resort for weak readings.
#include "E13bReader.h"
#include "MicrLock.h"

#include <cstdlib>
#include <cstring>

extern "C" {
const int32_t iDigitWidth[12] = {18, 9, 10, 13, 16, 13, 15, 13, 18, 15, 0, 0};
}

namespace brm::micr::optical {

namespace {

bool Near(int value, int target) { return std::abs(value - target) <= 10; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Ink of a neighbour window: the count and the bounds of the inked pixels.
struct WindowInk {
    int count = 0;
    int left, right, top, bottom;
};

WindowInk CountWindow(int x0, int y0) {
    WindowInk w;
    w.left = x0 + 23;
    w.right = x0;
    w.top = y0 + 30;
    w.bottom = y0;
    if (x0 >= 0 && x0 + 23 < CheckWidth && y0 >= 0 && y0 + 31 < PlaneRows()) {
        // The 24 columns of each row as one word. The word may take a byte of the next row, which
        // the window keeps inside the allocation, and which is masked off.
        for (int y = y0; y <= y0 + 30; ++y) {
            const uint8_t* p = pCheckMemory + size_t(y) * size_t(CheckMemoryScanBytes) + size_t(x0 >> 3);
            const uint32_t v = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
            const uint32_t bits = (v << (x0 & 7)) & 0xFFFFFF00u;
            if (bits == 0)
                continue;
            w.count += __builtin_popcount(bits);
            const int first = x0 + __builtin_clz(bits), last = x0 + 31 - __builtin_ctz(bits);
            w.left = first < w.left ? first : w.left;
            w.right = last > w.right ? last : w.right;
            w.top = y < w.top ? y : w.top;
            w.bottom = y > w.bottom ? y : w.bottom;
        }
        return w;
    }
    for (int y = y0; y <= y0 + 30; ++y)
        for (int x = x0; x <= x0 + 23; ++x)
            if (Ink(x, y)) {
                ++w.count;
                w.left = x < w.left ? x : w.left;
                w.right = x > w.right ? x : w.right;
                w.top = y < w.top ? y : w.top;
                w.bottom = y > w.bottom ? y : w.bottom;
            }
    return w;
}

bool Readable(int count) { return count >= 76 && count <= 549; }

void MakeBlank(E13BCharRecord* r, int count, int left, int right) {
    r->code = ' ';
    r->confidence = count < 25 ? 3 : count < 400 ? 2 : 0;
    r->X1 = left;
    r->X2 = right;
}

void InkBox(E13BCharRecord* r, const WindowInk& ink) {
    r->code = ' ';
    r->confidence = 0;
    r->X1 = ink.left;
    r->X2 = ink.right;
    r->Y1 = ink.top;
    r->Y2 = ink.bottom;
    if (r->Y2 - r->Y1 < 19)
        r->Y2 += 7;
    if (r->Y2 - r->Y1 < 19)
        r->Y1 -= 7;
}

// The ink-only reading when weak readings are allowed, then the box placed by the confidence.
void SettleAndPlace(E13BCharRecord* r, bool tryInkOnly, int x0, int y0) {
    if (tryInkOnly && r->confidence < 2) {
        const char vectorCode = r->code;
        E13BCharRecord copy = *r;
        if (CheckPositiveVectorCharacter(&copy) == 0) {
            r->code = '@';
            r->confidence = 0;
        } else {
            r->code = copy.code;
            r->confidence = copy.confidence;
            if (r->confidence == 2 && vectorCode != copy.code)
                r->confidence = 1;
        }
    }
    if (r->confidence == 1) {
        r->X1 = x0;
        r->X2 = x0 + 20;
        r->Y1 = y0 + 3;
        r->Y2 = y0 + 27;
    } else if (r->confidence >= 2) {
        r->X1 = iFoundMicrX;
        r->Y1 = iFoundMicrY;
        r->Y2 = iFoundMicrY + 24;
        r->X2 = iFoundMicrX + (IsDigit(r->code) ? iDigitWidth[r->code - '0'] : 19);
    }
}

bool Found(const E13BCharRecord* r, int allowWeak) {
    return r->confidence >= 2 || (r->confidence == 1 && allowWeak);
}

} // namespace

} // namespace brm::micr::optical

using namespace brm::micr;
using namespace brm::micr::optical;

extern "C" {

int TestMicrCharacter(int x, int y, int size, int bandTop) {
    MicrEntry guard;
    int left = x, right = x, top = y, bottom = y;
    bool grew = true;
    // Grows `edge` by `step` at the first ink pixel of the line just outside it, taking a corner
    // pixel's other edge along; `ink(i)` reads position i of that line, which spans `low` to `high`.
    auto grow = [&grew](int& edge, int step, int& low, int& high, auto ink) {
        for (int i = low - 1; i <= high + 1; ++i)
            if (ink(i)) {
                edge += step;
                if (i == low - 1)
                    --low;
                else if (i == high + 1)
                    ++high;
                grew = true;
                return;
            }
    };
    while (grew && right - left < size && bottom - top < size + 8) {
        grew = false;
        const int above = top - 1;
        grow(top, -1, left, right, [above](int c) { return Ink(c, above); });
        const int below = bottom + 1;
        grow(bottom, 1, left, right, [below](int c) { return Ink(c, below); });
        const int before = left - 1;
        grow(left, -1, top, bottom, [before](int r) { return Ink(before, r); });
        const int after = right + 1;
        grow(right, 1, top, bottom, [after](int r) { return Ink(after, r); });
    }
    const int height = bottom - top, width = right - left;
    if (!(size - 8 < height && height < size + 8) || bottom - bandTop <= size / 2 || !(6 < width && width < size) ||
        left < size || right > CheckWidth - size || iNumberOfMicrChars >= kMaxChars)
        return 0;
    E13BCharRecord record{};
    record.X1 = left;
    record.Y1 = top;
    record.X2 = right;
    record.Y2 = bottom;
    return Append(record) ? 1 : 0;
}

int FindSimpleMicrCharacters(void) {
    MicrEntry guard;
    if (!Near(CheckYres, 200) && !Near(CheckYres, 300))
        return 0;
    const Band band = CodeLineBand();
    iNumberOfMicrChars = 0;
    std::memset(MicrChars, 0, sizeof MicrChars);
    const int h = CheckYres * 12 / 100;
    const int middle = (band.start + band.end) / 2;
    for (int x = h; x < CheckWidth - h; x += 2) {
        for (int k = 0;; ++k) {
            const int d = ((k + 1) / 2) * h / 2;
            const int r = k % 2 == 0 ? middle + d : middle - d;
            if (!(band.start < r && r < band.end))
                break;
            if (Ink(x, r) && TestMicrCharacter(x, r, h, band.start)) {
                x = MicrChars[iNumberOfMicrChars - 1].X2 + 2;
                k = 10; // the next probe is probe 11 in the new column
            }
        }
    }
    return iNumberOfMicrChars;
}

int CheckPositiveVectorCharacter(E13BCharRecord* record) {
    MicrEntry guard;
    iFoundMicrX = record->X1 + 8;
    iFoundMicrY = record->Y1 + 6;
    EnsureDerivedRows(record->Y1, record->Y1 + 5 + 21);
    uint16_t fit = 0;
    int originX[14] = {}, originY[14] = {};
    if (!ReferencePaths() && WindowCovered(record->X1, record->Y1)) {
        // The eight origins of a row at once; the last fitting origin of a glyph is kept.
        for (int oy = record->Y1; oy <= record->Y1 + 5; ++oy)
            for (int g = 0; g < 14; ++g) {
                uint16_t fits = 0x3FC0; // origins X1 to X1 + 7
                for (int k = 0; k < 6 && fits != 0; ++k) {
                    const int16_t* v = MicrVectors[g][k];
                    if (!(v[0] == 0 && v[1] == 0 && v[2] == 0 && v[3] == 0))
                        fits = uint16_t(fits & ~LaneFailures(g, k, record->X1, oy, true));
                }
                if (fits != 0) {
                    fit = uint16_t(fit | (1u << g));
                    originX[g] = record->X1 + 13 - __builtin_ctz(fits);
                    originY[g] = oy;
                }
            }
    } else {
        for (int oy = record->Y1; oy <= record->Y1 + 5; ++oy)
            for (int ox = record->X1; ox <= record->X1 + 7; ++ox)
                for (int g = 0; g < 14; ++g) {
                    bool fits = true;
                    for (int k = 0; k < 6 && fits; ++k) {
                        const int16_t* v = MicrVectors[g][k];
                        if (v[0] == 0 && v[1] == 0 && v[2] == 0 && v[3] == 0)
                            continue;
                        fits = WalkVector(g, k, ox, oy, true, 1) == 0;
                    }
                    if (fits) {
                        fit = uint16_t(fit | (1u << g));
                        originX[g] = ox;
                        originY[g] = oy;
                    }
                }
    }
    if (fit == 0) {
        record->code = '@';
        record->confidence = 0;
        return 0;
    }
    // Pairs that fit together, and the glyph each pair is taken as.
    static const int kPairs[12][3] = {{4, 6, 6},  {5, 8, 8},  {0, 10, 0}, {0, 5, 0},  {0, 12, 0}, {0, 2, 0},
                                      {0, 11, 0}, {0, 9, 0},  {9, 10, 9}, {4, 13, 4}, {1, 4, 4},  {0, 13, 0}};
    int confidence = 2;
    for (const auto& pair : kPairs) {
        const uint16_t both = uint16_t((1u << pair[0]) | (1u << pair[1]));
        if ((fit & both) == both) {
            fit = uint16_t((fit & ~both) | (1u << pair[2]));
            confidence = 1;
        }
    }
    const int lowest = __builtin_ctz(fit), highest = 31 - __builtin_clz(fit);
    if (lowest != highest)
        confidence = 0;
    record->code = GlyphCode(lowest);
    record->confidence = confidence;
    iFoundMicrX = originX[highest];
    iFoundMicrY = originY[highest];
    return confidence;
}

int FindPreviousMicr(E13BCharRecord* record, int allowWeak) {
    MicrEntry guard;
    if (record->X1 < 20)
        return 0;
    const int startLeft = record->X1;
    int x0 = (record->X1 + record->X2) / 2 - 39;
    if (x0 < 2)
        x0 = 2;
    const int y0 = (record->Y1 + record->Y2) / 2 - 15;
    const WindowInk ink = CountWindow(x0, y0);
    if (!Readable(ink.count)) {
        MakeBlank(record, ink.count, x0, x0 + 20);
        return Found(record, allowWeak) ? 1 : 0;
    }
    InkBox(record, ink);
    CheckVectorCharacter(record);
    if ((startLeft < 30 && record->confidence == 1) ||
        (record->confidence >= 2 && startLeft - iFoundMicrX < 10))
        record->confidence = 0;
    SettleAndPlace(record, allowWeak && record->X1 > 49, x0, y0);
    return Found(record, allowWeak) ? 1 : 0;
}

int FindNextMicr(E13BCharRecord* record, int allowWeak) {
    MicrEntry guard;
    if (CheckWidth - record->X2 < 30)
        return 0;
    const bool wasBlank = record->code == ' ';
    const int x0 = record->X2 + 5;
    const int y0 = (record->Y1 + record->Y2) / 2 - 15;
    const WindowInk ink = CountWindow(x0, y0);
    if (!Readable(ink.count)) {
        MakeBlank(record, ink.count, x0, record->X2 + 25);
        return Found(record, allowWeak) ? 1 : 0;
    }
    InkBox(record, ink);
    CheckVectorCharacter(record);
    SettleAndPlace(record, allowWeak && record->X2 < CheckWidth - 25, x0, y0);
    if (Found(record, allowWeak))
        return 1;
    if (!wasBlank)
        return 0;
    // After a blank the character may begin a little further left than the window.
    InkBox(record, ink);
    for (int x = ink.left - 15; x < ink.left; ++x) {
        bool any = false;
        for (int y = y0; y <= y0 + 30; ++y)
            if (Ink(x, y)) {
                any = true;
                record->Y1 = y < record->Y1 ? y : record->Y1;
                record->Y2 = y > record->Y2 ? y : record->Y2;
            }
        if (any) {
            record->X1 = x;
            break;
        }
    }
    CheckVectorCharacter(record);
    SettleAndPlace(record, allowWeak && record->X2 < CheckWidth - 25, x0, y0);
    return record->confidence >= 2 ? 1 : 0;
}

void FindSecondPassMicr(int allowWeak) {
    MicrEntry guard;
    const int n = iNumberOfMicrChars;
    int found = 0;
    auto append = [&](const E13BCharRecord& r) {
        if (n + found >= kMaxChars)
            return false;
        MicrChars[n + found++] = r;
        return true;
    };
    for (int i = 0; i < n; ++i) {
        E13BCharRecord work = MicrChars[i];
        while (n + found < kMaxChars) {
            if (i > 0 && !(MicrChars[i - 1].X2 < work.X1 - 25))
                break;
            if (!FindPreviousMicr(&work, allowWeak) || !append(work))
                break;
        }
    }
    for (int i = 0; i < n; ++i) {
        E13BCharRecord work = MicrChars[i];
        while (n + found < kMaxChars) {
            if (i + 1 < n && !(work.X2 + 25 < MicrChars[i + 1].X1))
                break;
            if (!FindNextMicr(&work, allowWeak) || !append(work))
                break;
        }
    }
    iNumberOfMicrChars = n + found;
}

} // extern "C"
