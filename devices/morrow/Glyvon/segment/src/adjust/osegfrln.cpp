// Frame rows: rules drawn solid, vertical rules from the column marks, the cells between them and
// the ink inside a cell.
#include "GlyvonFrame.h"
#include "SegNodeAccess.h"

#include <algorithm>
#include <cstdlib>

using namespace glyvon;

namespace {

int driftOf(int span, int S) {
    int d = span / S;
    if (d != 0 && span % S == 0) d += d > 0 ? -1 : 1;
    return d;
}

bool inked(const SegImage* im, int x, int y) {
    if (x < 0 || y < 0 || x >= im->width || y >= im->height) return false;
    return im->data[static_cast<int64_t>(y) * im->row_bytes + x / 8] & (0x80 >> (x & 7));
}

bool columnInk(const SegImage* im, int x, int y0, int y1) {
    for (int y = y0; y <= y1; ++y)
        if (inked(im, x, y)) return true;
    return false;
}

bool rowInk(const SegImage* im, int y, int x0, int x1) {
    for (int x = x0; x <= x1; ++x)
        if (inked(im, x, y)) return true;
    return false;
}

struct Scan {
    const SegImage* im;
    int o, i, g, dir;  // dir: +1 when the rule falls to the right

    // Black pixels of columns o..i in the OR of two rows, each byte column shifted along the slant.
    int count(int rowA, int rowB) const {
        int n = 0;
        for (int c = o; c <= i; ++c) {
            const int shift = dir * ((c / 8 * 8 - o / 8 * 8) / g);
            if (inked(im, c, rowA + shift) || inked(im, c, rowB + shift)) ++n;
        }
        return n;
    }
};

}  // namespace

extern "C" {

// Draws into the area's image: the frame pass points it at its private copy first.
void lineComplement(BlockInfo* a, int S) {
    if (!a || !a->image.data || S == 0) return;
    uint8_t* data = const_cast<uint8_t*>(a->image.data);
    const int H = a->image.height, RB = a->image.row_bytes;
    for (LineInfo* l = a->first_line; l; l = l->next_line) {
        if (l->start < 0 || l->end < l->start || l->end / 8 >= RB || l->thickness < 1) continue;
        const int b0 = l->start / 8, b1 = l->end / 8, n = b1 - b0;
        uint8_t first = static_cast<uint8_t>(0xFF >> (l->start % 8));
        const uint8_t last = static_cast<uint8_t>(0xFF << (7 - l->end % 8));
        if (b0 == b1) first &= last;
        const int drift = driftOf(8 * n + 1, S);
        int rows = l->thickness;
        const int over = std::abs(drift) + l->thickness + l->pos - H;
        if (over == 1) --rows;
        else if (over > 1) continue;
        const int start = S > 0 ? l->pos : l->pos - drift;
        const int step = S > 0 ? 1 : -1, AS = std::abs(S);
        auto put = [&](int row, int byte, uint8_t v, bool orIn) {
            if (row < 0 || row >= H) return;
            uint8_t& b = data[static_cast<int64_t>(row) * RB + byte];
            b = orIn ? static_cast<uint8_t>(b | v) : v;
        };
        for (int r = 0; r < rows; ++r) {
            int row = start + r, next = AS;
            put(row, b0, first, true);
            if (n == 0) continue;
            for (int k = 1; k < n; ++k) {
                if (8 * k + 1 > next) {
                    row += step;
                    next += AS;
                }
                put(row, b0 + k, 0xFF, false);
            }
            if (8 * n + 1 > next) row += step;
            put(row, b1, last, true);
        }
    }
}

int hGetFrameLines(LineInfo* line, int x0, int x1, int top, int bandHeight, int S) {
    BlockInfo* b = blockOf(line);
    if (!line || !b || !b->projection || S == 0 || x1 < x0) return 700;
    const int AS = std::abs(S);
    int drift = (x1 + 1 - x0) / AS - 2;
    if (drift < 1 || drift >= bandHeight) drift = 0;
    const int nodeH = bandHeight - drift;
    const int ref = S > 0 ? x0 : x1;
    const auto* proj = static_cast<const uint8_t*>(b->projection);
    const int origin = x0 / 8 * 8;
    CharInfo* after = nullptr;
    int pos = x0;
    for (;;) {
        SegPosPair pairs[16];
        SegPosList list{0, pairs};
        int last = x1;
        const int got = ocrGetPosList(proj, &pos, &last, origin, &list, 16);
        for (int k = 0; k < got; ++k) {
            const int c0 = pairs[k].first, c1 = pairs[k].last;
            CharInfo* c = after ? ocrAddChar(after) : ocrAddChar(line);
            if (!c) {
                while (line->first_char) OCRSeg_DeleteData(line->first_char);
                return 700;
            }
            const int p = S > 0 ? c0 : c1;
            int y = top + std::max(0, (p - ref) / S - 1);
            y = std::min(y, top + bandHeight - nodeH);
            ocrhSetCharData(c, static_cast<int16_t>(c0), static_cast<int16_t>(y), static_cast<int16_t>(c1 - c0 + 1),
                            static_cast<int16_t>(nodeH));
            after = c;
        }
        if (got < 16 || pos > x1) break;
    }
    return 0;
}

int hGetFrameInternalArea(LineInfo* U, const SegImage* im, int S, int lowerT, int upperT) {
    if (!U || !im || !im->data || S == 0) return 751;
    if (lowerT == 0 && upperT == 0) return 751;
    CharInfo* first = U->first_char;
    if (!first) return 0;
    if (!first->next_char) {
        OCRSeg_DeleteData(first);
        return 0;
    }
    const int g = std::abs(S), dir = S > 0 ? 1 : -1;
    const int P = first->height;
    const int h = static_cast<int>((2 * int64_t{g} + 3 * int64_t{P} - 1) / (2 * int64_t{g}));
    int hi = first->y, lo = first->y + first->height;
    auto finish = [&]() {
        if (lo < hi) {
            U->pos = static_cast<int16_t>(lo);
            U->thickness = static_cast<int16_t>(hi - lo + 1);
        }
    };
    CharInfo* Lr = first;
    while (Lr) {
        CharInfo* Rr = Lr->next_char;
        while (Rr && Lr->x + Lr->width == Rr->x) {
            const int top = std::min(Lr->y, Rr->y), bottom = std::max(Lr->y + Lr->height, Rr->y + Rr->height);
            ocrhSetCharData(Lr, Lr->x, static_cast<int16_t>(top), static_cast<int16_t>(Rr->x + Rr->width - Lr->x),
                            static_cast<int16_t>(bottom - top));
            OCRSeg_DeleteData(Rr);
            Rr = Lr->next_char;
        }
        if (!Rr) {
            OCRSeg_DeleteData(Lr);
            finish();
            return 0;
        }
        if (Rr->x < Lr->x + Lr->width) return 751;
        int o = Lr->x + Lr->width, i = Rr->x - 1;
        if (o + h <= i - h) {
            o += h;
            i -= h;
        }
        int w = std::min(Lr->y, Rr->y);
        int v = std::max(Lr->y + Lr->height, Rr->y + Rr->height) - 1;
        if (upperT > 0) {
            w = ocr_findtop(im, o, i, w, v);
            if (w < 0) return 751;
        }
        if (lowerT > 0) {
            v = ocr_findbottom(im, o, i, v, w);
            if (v < 0) return 751;
        }
        lo = std::min(lo, w);
        hi = std::max(hi, v);
        const int W = i - o + 1, dense = 9 * W / 10, clear = W / 10, half = (dense + clear) / 2;
        const int A = static_cast<int>((int64_t{i} - o + g) / g);
        const bool multi = o / 8 != i / 8;
        const Scan scan{im, o, i, g, dir};
        // One rule's scan: the step k at which the cell begins, or -1 when the rule is never seen,
        // -2 when the scan is still inside the rule at its end.
        auto measure = [&](int t, int avail, bool down, int base) -> int {
            if (avail < t) return -3;
            const int steps = std::min(2 * t, avail - A);
            if (steps < 1) return -3;
            int state = 0, afterRule = -1;
            for (int k = 0; k < steps; ++k) {
                const int n = down ? scan.count(base + k, base + k + 1) : scan.count(base - k, base - k - 1);
                if (state == 0) {
                    if (n >= dense) state = 1;
                } else if (state == 1) {
                    if (n < dense) {
                        state = 2;
                        afterRule = k;
                        if (!multi || n <= half) return k;
                    }
                } else {
                    if (n <= half) return k;
                    if (n <= clear) return k;
                }
            }
            if (state == 0) return -1;
            if (state == 1) return -2;
            return afterRule;
        };
        int cellTop = w, cellBottom = v;
        if (upperT > 0) {
            const int base = w + (S < 0 && multi ? W / g : 0);
            const int k = measure(upperT, v - w - (multi ? W / g : 0), true, base);
            if (k == -3 || k == -1) return 751;
            cellTop = k == -2 ? (v - w < 3 * upperT / 2 ? v : w + 3 * upperT / 2) : w + A + k;
        }
        if (lowerT > 0) {
            const int base = v - (S > 0 && multi ? W / g : 0);
            const int k = measure(lowerT, v - cellTop - (multi ? W / g : 0), false, base);
            if (k == -3 || k == -1) return 751;
            cellBottom = k == -2 ? (v - cellTop < 3 * lowerT / 2 ? cellTop : v - 3 * lowerT / 2) : v - A - k;
        }
        if (cellBottom < cellTop) return 751;
        int left = o;
        for (int c = o; c < std::min(i, o + 4); ++c)
            if (!columnInk(im, c, cellTop, cellBottom)) {
                left = c;
                break;
            }
        int right = i;
        for (int c = i; c > std::max(i - 4, left); --c)
            if (!columnInk(im, c, cellTop, cellBottom)) {
                right = c;
                break;
            }
        ocrhSetCharData(Lr, static_cast<int16_t>(left), static_cast<int16_t>(cellTop),
                        static_cast<int16_t>(right - left + 1), static_cast<int16_t>(cellBottom - cellTop + 1));
        Lr->piece_mark = 0;
        Lr = Rr;
        if (!Lr->next_char) {
            OCRSeg_DeleteData(Lr);
            break;
        }
    }
    finish();
    return 0;
}

int findcircumscription(CharInfo* cell, BlockInfo* a, const SegImage* im, int limit) {
    if (!cell || !a || !im || !im->data) return 751;
    const int x = cell->x, y = cell->y, wd = cell->width, ht = cell->height;
    const int right = x + wd - 1, bottom = y + ht - 1;
    if (x < 0 || y < 0 || right >= im->width || bottom >= im->height) return 751;
    bool blank = false;
    int L = x, R = right, T = y, B = bottom;
    if (wd >= 3 && ht >= 3) {
        // Left: the outermost column is frame remains when the second one is clear.
        if (!columnInk(im, x + 1, y + 1, bottom - 1)) {
            L = ocr_findleft(im, y + 1, bottom - 1, std::min(x + 2, right), right);
            if (L < 0 || L == right) blank = true;
        } else {
            L = ocr_findleft(im, y, bottom, x, right);
            if (L < 0) blank = true;
        }
        if (!blank) {
            if (!columnInk(im, right - 1, y + 1, bottom - 1)) {
                R = ocr_findright(im, y + 1, bottom - 1, std::max(right - 2, L), L);
            } else {
                R = ocr_findright(im, y, bottom, right, L);
            }
            if (R < 0 || R == L) blank = true;
        }
        if (!blank) {
            const int c0 = std::min(L + 1, R), c1 = std::max(R - 1, c0);
            if (!rowInk(im, y + 1, c0, c1)) {
                T = ocr_findtop(im, c0, c1, std::min(y + 2, bottom), bottom);
                if (T < 0 || T == bottom) blank = true;
            } else {
                T = ocr_findtop(im, L, R, y, bottom);
                if (T < 0) blank = true;
            }
        }
        if (!blank) {
            const int c0 = std::min(L + 1, R), c1 = std::max(R - 1, c0);
            if (!rowInk(im, bottom - 1, c0, c1)) B = ocr_findbottom(im, c0, c1, std::max(bottom - 2, T), T);
            else B = ocr_findbottom(im, L, R, bottom, T);
            if (B < 0 || B == T) blank = true;
        }
        if (!blank && R - L <= limit && B - T <= limit) blank = true;
    }
    int nx = blank ? x : L, ny = blank ? y : T, nw = blank ? wd : R - L + 1, nh = blank ? ht : B - T + 1;
    SegSizes sizes;
    std::copy_n(reinterpret_cast<const uint8_t*>(&a->min_char_size), sizeof(SegSizes),
                reinterpret_cast<uint8_t*>(&sizes));
    if (!ocrValidBlock(&sizes, nw, nh, static_cast<int16_t>(nw))) {
        blank = true;
        nx = x;
        ny = y;
        nw = wd;
        nh = ht;
    }
    ocrhSetCharData(cell, static_cast<int16_t>(nx), static_cast<int16_t>(ny), static_cast<int16_t>(nw),
                    static_cast<int16_t>(nh));
    cell->piece_mark = blank ? 2 : 0;
    return 0;
}

}  // extern "C"
