// Candidate correction: auxiliary dictionary codes mapped or split, shape confusions settled by
// the character's proportions, small katakana forms decided, and every list filtered to the
// recognisable codes.
#include <algorithm>
#include <initializer_list>
#include <vector>

#include "GlyvonFlow.h"

namespace {

bool corrOneOf(unsigned code, std::initializer_list<unsigned> set) {
    return std::find(set.begin(), set.end(), code) != set.end();
}

uint16_t auxiliarySingle(uint16_t c) {
    switch (c) {
    case 0x2A44: return 0x216F;
    case 0x2A49: return 0x2147;
    case 0x2A4A: return 0x215D;
    case 0x2A4B: return 0x2125;
    case 0x2A4C: return 0x2124;
    case 0x2A4D: return 0x2129;
    default: return c;
    }
}

constexpr uint16_t kComma = 0x2124;

template <typename F> void forEachChar(BlockInfo* area, F f) {
    for (LineInfo* l = OCRSetTopLine(area); l; l = l->next_line)
        for (CharInfo* c = l->first_char; c; c = c->next_char) f(l, c);
}

bool blackAt(const SegImage& im, int x, int y) {
    return im.data[size_t(y) * size_t(im.row_bytes) + size_t(x >> 3)] & (0x80 >> (x & 7));
}

// A 1 whose stroke profile is that of a 2: its widest row is wide but its middle rows are thin.
bool oneIsTwo(const SegImage& im, const CharInfo* c) {
    const int x = c->x, w = c->width, h = c->height;
    if (h < 6 || (x + w - 1) / 8 - x / 8 + 1 < 2) return false;
    if (x < 0 || c->y < 0 || x + w > im.width || c->y + h > im.height) return false;
    std::vector<int> rows(size_t(h), 0);
    int W = 0;
    for (int r = 0; r < h; ++r) {
        for (int col = x; col < x + w; ++col) rows[size_t(r)] += blackAt(im, col, c->y + r);
        W = std::max(W, rows[size_t(r)]);
    }
    const int from = std::max(h / 3, 1), end = std::max(2 * h / 3, h / 3 + 1);
    int v = 0;
    if (end > from) {
        int sum = 0;
        for (int r = from; r < end; ++r) sum += rows[size_t(r)];
        v = sum / (end - h / 3);
    }
    if (W == 0) return false;
    return (w - v) * 100 / h >= 20 && v * 100 / W <= 69 && W * 100 / h >= 30;
}

// Exchanges the first code with the first of candidates 2 to 8 inside the target set.
void exchangeWith(CharInfo* c, int count, std::initializer_list<unsigned> targets) {
    for (int i = 1; i < count; ++i)
        if (corrOneOf(c->codes[i], targets)) {
            std::swap(c->codes[0], c->codes[i]);
            return;
        }
}

void proportion(CharInfo* c, int q, int count) {
    const int w = c->width, h = c->height;
    if (w <= 0 || h <= 0 || q <= 0) return;
    const int A = h > w ? h * 10 / w : -(w * 10 / h);
    const int wq = w * 100 / q, hq = h * 100 / q;
    const int area = A >= 1 ? wq * A / 10 : wq;
    const bool roundish = A >= -15 && A <= 19;
    switch (c->codes[0]) {
    case 0x2125:
        if (A <= -25 && wq >= 51) exchangeWith(c, count, {0x213C, 0x215D});
        else if (A >= 25 && hq >= 51) exchangeWith(c, count, {0x2331, 0x2349, 0x236C});
        break;
    case 0x212C:
        if (area >= 51) exchangeWith(c, count, {0x2330, 0x234F});
        break;
    case 0x215D:
        if ((!roundish || wq > 50) && A >= 0) exchangeWith(c, count, {0x2331, 0x2349, 0x236C});
        else if (roundish && wq <= 50) exchangeWith(c, count, {0x2125, 0x2126});
        break;
    case 0x2330:
    case 0x234F:
        if (A >= -20 && A <= 19 && area <= 50) exchangeWith(c, count, {0x2123, 0x212C});
        break;
    case 0x2331:
    case 0x2349:
        if ((!roundish || wq > 50) && A < 0) exchangeWith(c, count, {0x213C, 0x215D});
        else if (roundish && wq <= 50) exchangeWith(c, count, {0x2125, 0x2126});
        break;
    default: break;
    }
}

bool isSmallForm(uint16_t code) {
    for (int e = 1; e < 24; e += 2)
        if (vodra_child_code[e] == code) return true;
    return false;
}

uint16_t largeForm(uint16_t small) {
    for (int e = 1; e < 24; e += 2)
        if (vodra_child_code[e] == small) return vodra_parent_code[e];
    return small;
}

void smallForms(VodraHandle* handle, LineInfo* line, int count) {
    int minY = 0, maxBottom = 0, tallest = 0, widest = 0;
    bool any = false;
    for (CharInfo* c = line->first_char; c; c = c->next_char) {
        if (c->codes[0] == 0x2121) continue;
        minY = any ? std::min<int>(minY, c->y) : c->y;
        maxBottom = any ? std::max<int>(maxBottom, c->y + c->height) : c->y + c->height;
        tallest = std::max<int>(tallest, c->height);
        widest = std::max<int>(widest, c->width);
        any = true;
    }
    const int span = maxBottom - minY;
    const int heightRef = !any || tallest < 2 || span < 1 ? 1 : span;
    int widthRef = widest;
    if (widest * 100 >= 130 * span) {
        widthRef = 0;
        for (CharInfo* c = line->first_char; c; c = c->next_char)
            if (c->codes[0] != 0x2121 && c->width * 100 < 130 * span) widthRef = std::max<int>(widthRef, c->width);
    }
    if (widthRef < 1) widthRef = 1;
    const bool single = line->first_char && !line->first_char->next_char;
    std::vector<uint16_t> list(8), vals(8);
    for (CharInfo* c = line->first_char; c; c = c->next_char) {
        if (c->codes[0] == 0) {
            std::fill(c->codes, c->codes + count, 0);
            std::fill(c->values, c->values + count, 0);
            continue;
        }
        const int wr = single ? 100 : (c->width ? c->width : 1) * 100 / widthRef;
        const int hr = single ? 100 : (c->height ? c->height : 1) * 100 / heightRef;
        const uint16_t small = Hmoji_chk(c->codes, wr, hr, span, c->y - minY);
        std::fill(list.begin(), list.end(), 0);
        std::fill(vals.begin(), vals.end(), 0);
        int n = Hadd_tbl(list.data(), vals.data(), 0, small, c->values[0]);
        for (int i = 0; i < count && n < 8; ++i)
            if (c->codes[i]) n = Hadd_tbl(list.data(), vals.data(), n, c->codes[i], c->values[i]);
        uint16_t hint = 0;
        for (int i = 0; i < count && !hint; ++i) hint = c->codes[i];
        vodriocr_rest_array(list.data(), vals.data(), 8, hint, handle);
        for (int i = 0; i < count; ++i) {
            c->codes[i] = i < 8 ? list[size_t(i)] : 0;
            c->values[i] = i < 8 ? vals[size_t(i)] : 0;
        }
    }
}

} // namespace

uint16_t Hmoji_chk(const uint16_t* codes, int wr, int hr, int span, int offset) {
    const uint16_t code = codes[0];
    uint16_t small = code;
    if (corrOneOf(code, {0x2522, 0x2524, 0x2526, 0x2528, 0x252A, 0x2544, 0x2564, 0x2566, 0x2568, 0x256F}))
        small = uint16_t(code - 1);
    else if (code == 0x252B)
        small = 0x2575;
    else if (code == 0x2531)
        small = 0x2576;
    else
        return code;
    const bool low = span > 0 && offset * 100 / span >= 20;
    if (hr >= 16 && hr <= 89 && wr <= 100 && (hr < 60 || (hr <= 79 && low))) return small;
    return code;
}

int Hadd_tbl(uint16_t* list, uint16_t* values, int n, uint16_t code, uint16_t value) {
    for (int i = 0; i < n; ++i)
        if (list[i] == code) return n;
    if (n >= 8) return n;
    list[n] = code;
    values[n++] = value;
    if (isSmallForm(code) && n < 8) {
        const uint16_t large = largeForm(code);
        bool present = false;
        for (int i = 0; i < n; ++i) present |= list[i] == large;
        if (!present) {
            list[n] = large;
            values[n++] = value;
        }
    }
    return n;
}

void vodriocr_rot_pos(LineInfo* first, int width) {
    for (LineInfo* l = first; l; l = l->next_line)
        for (CharInfo* c = l->first_char; c; c = c->next_char) {
            const int16_t x = c->x, y = c->y, w = c->width, h = c->height;
            c->x = y;
            c->y = int16_t(width - x - w);
            c->width = h;
            c->height = w;
        }
}

void vodriocr_ret_pos(LineInfo* first, int width) {
    for (LineInfo* l = first; l; l = l->next_line)
        for (CharInfo* c = l->first_char; c; c = c->next_char) {
            const int16_t x = c->x, y = c->y, w = c->width, h = c->height;
            c->x = int16_t(width - y - h);
            c->y = x;
            c->width = h;
            c->height = w;
        }
}

int vodriocr_correctP(VodraHandle* handle, int direction, int, uint16_t* codes, uint16_t* values) {
    BlockInfo* area = handle->area;
    const int count = area->candidate_count;
    const int width = area->image.width;
    if (direction == 1) vodriocr_rot_pos(OCRSetTopLine(area), width);
    forEachChar(area, [&](LineInfo*, CharInfo* c) {
        for (int i = 0; i < count; ++i) c->codes[i] = auxiliarySingle(c->codes[i]);
    });
    // Two-character classes split into two characters with the same rectangle.
    bool failed = false;
    for (LineInfo* l = OCRSetTopLine(area); l && !failed; l = l->next_line)
        for (CharInfo* c = l->first_char; c; c = c->next_char) {
            const uint16_t first = c->codes[0];
            if ((first >= 0x2A30 && first <= 0x2A43)) {
                OCRSeg_CopyCand(codes, values, c);
                CharInfo* added = OCRSeg_AddChar(c, c->x, c->y, c->width, c->height);
                if (!added) {
                    failed = true;
                    break;
                }
                const bool commaFirst = first >= 0x2A3A;
                const uint16_t digit = uint16_t(commaFirst ? first - 0x070A : first - 0x0700);
                codes[0] = commaFirst ? digit : kComma;
                OCRSeg_FillCand(added, codes, values);
                codes[0] = commaFirst ? kComma : digit;
                OCRSeg_FillCand(c, codes, values);
                c = added;
            } else if (first == 0x2331 && direction == 0 && count > 1 && c->codes[1] == 0x2332 &&
                       c->values[0] <= 6608 && oneIsTwo(area->image, c)) {
                c->codes[0] = 0x2332;
                c->codes[1] = 0x2331;
                c->values[0] = c->values[1];
            }
        }
    if (direction == 0) {
        forEachChar(area, [&](LineInfo* l, CharInfo* c) { proportion(c, l->char_width, count); });
        for (LineInfo* l = OCRSetTopLine(area); l; l = l->next_line)
            if (l->join_mark == 0) smallForms(handle, l, count);
    }
    if (direction == 1) vodriocr_ret_pos(OCRSetTopLine(area), width);
    return 0;
}
