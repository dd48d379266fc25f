// Segmentation driver: lines and pieces of one block, border pieces, line fragments joined by
// their pitch, small lines pruned, and character rectangles tightened to their ink.
#include <algorithm>
#include <cstring>
#include <vector>

#include "GlyvonFilter.h"
#include "GlyvonFlow.h"
#include "GlyvonFrame.h"

namespace {

int pct(int a, int k) { return a * k / 100; }
int twoThirds(int a) { return 2 * a / 3; }

CharInfo* lastChar(LineInfo* l) {
    CharInfo* c = l->first_char;
    while (c && c->next_char) c = c->next_char;
    return c;
}

// Border pieces: the first and the last piece of a line when they have the line's full thickness
// and stand at the block's edge.
void removeBorderPieces(BlockInfo* area, LineInfo* line) {
    if (line->char_count < 5 || !line->first_char) return;
    const bool vertical = area->direction != 0;
    auto across = [&](const CharInfo* c) { return vertical ? c->width : c->height; };
    auto start = [&](const CharInfo* c) { return vertical ? c->y : c->x; };
    auto size = [&](const CharInfo* c) { return vertical ? c->height : c->width; };
    const int blockStart = vertical ? area->area.y : area->area.x;
    const int blockEnd = blockStart + (vertical ? area->area.height : area->area.width);
    CharInfo* first = line->first_char;
    CharInfo* last = lastChar(line);
    const bool firstBorder = across(first) == line->thickness && start(first) == blockStart;
    const bool lastBorder = across(last) == line->thickness && start(last) + size(last) == blockEnd;
    if (!firstBorder && !lastBorder) return;
    for (CharInfo* c = first->next_char; c && c != last; c = c->next_char)
        if (across(c) == line->thickness) return;
    if (firstBorder) OCRSeg_DeleteData(first);
    if (lastBorder && last != first) OCRSeg_DeleteData(last);
    int largest = 0;
    for (CharInfo* c = line->first_char; c; c = c->next_char) largest = std::max<int>(largest, across(c));
    line->char_height = int16_t(largest);
}

// The pitch procedure over the area's lines; `column` mirrors it for lines that follow each other
// in decreasing position. Answers false when a join failed and the procedure must start again.
struct Pitch {
    BlockInfo* area;
    bool column;

    static int m(const LineInfo* l) { return l->char_height; }
    static int p(const LineInfo* l) { return l->pos; }
    static int s(const LineInfo* l) { return l->thickness; }
    static int q(const LineInfo* l) { return l->char_width; }
    static int state(const LineInfo* l) { return l->join_mark; }
    int centre(const LineInfo* l) const { return column ? p(l) - s(l) / 2 : p(l) + s(l) / 2; }
    int first(const CharInfo* c) const { return column ? c->y : c->x; }
    int end(const CharInfo* c) const { return column ? c->y + c->height : c->x + c->width; }
    bool overlaps(LineInfo* a, LineInfo* b) const {
        return first(a->first_char) + q(a) >= first(b->first_char) && end(lastChar(b)) >= end(lastChar(a)) - q(a);
    }

    void mark() {
        LineInfo* prev = nullptr;
        for (LineInfo* l = OCRSetTopLine(area); l; prev = l, l = l->next_line) {
            LineInfo* n = l->next_line;
            if (!prev || !n) continue;
            const bool order = column ? centre(l) - centre(n) < centre(prev) - centre(l)
                                      : centre(n) - centre(l) < centre(l) - centre(prev);
            if (state(l) != 1 && m(l) <= twoThirds(m(prev)) && m(l) <= twoThirds(m(n)) &&
                q(l) <= twoThirds(q(prev)) && q(l) <= twoThirds(q(n)) && l->first_char && n->first_char && order &&
                overlaps(l, n))
                l->join_mark = 2;
        }
        LineInfo* f = OCRSetTopLine(area);
        LineInfo* sec = f ? f->next_line : nullptr;
        if (!sec || state(f) == 1 || state(sec) == 1) return;
        const bool before = column ? p(f) < p(sec) + m(sec) : p(sec) - m(sec) < p(f);
        if (m(f) <= twoThirds(m(sec)) && q(f) <= twoThirds(q(sec)) && f->first_char && sec->first_char && before &&
            overlaps(f, sec))
            f->join_mark = 2;
    }

    // Expected end position e of a line and the window tests around base B.
    int e(const LineInfo* x) const { return column ? p(x) - m(x) : p(x) + m(x); }
    bool beforeExpected(int ex, const LineInfo* b, int H, int G) const {
        return column ? p(b) - H - pct(G, 85) < ex : ex < H + p(b) + pct(G, 85);
    }
    bool countsToBase(int ex, const LineInfo* b, int G) const {
        return column ? p(b) - pct(G, 105) < ex : ex < p(b) + pct(G, 105);
    }
    bool gap(int ex, const LineInfo* b, int H, int G) const {
        return column ? ex < p(b) - H - pct(G, 115) : ex > H + p(b) + pct(G, 115);
    }

    // Joins fragment lines; false when a join failed (the joined line is then gone).
    bool join() {
        LineInfo* L = OCRSetTopLine(area);
        for (;;) {
        next_start:
            if (!L) return true;
            if (state(L) != 0) {
                L = L->next_line;
                continue;
            }
            LineInfo* D = L->next_line;
            bool passed2 = false;
            while (D && state(D) != 0 && !passed2) {
                passed2 = state(D) == 2;
                D = D->next_line;
            }
            if (!D) return true;
            if (state(D) != 0) {
                L = D->next_line;
                continue;
            }
            if (!(pct(m(D), 85) <= m(L) && m(L) <= pct(m(D), 115))) {
                L = D;
                continue;
            }
            LineInfo* B = D;
            int H = (m(L) + m(D)) / 2;
            int G = column ? (p(L) - m(L)) - (p(D) - m(D)) : (p(D) + m(D)) - (p(L) + m(L));
            int n = 0, k = 0;
            LineInfo* J = nullptr;
            for (LineInfo* X = D->next_line;;) {
                if (!X) return true;
                if (state(X) == 1) {
                    if (k > 0) {
                        L = X->next_line;
                        goto next_start;
                    }
                    X = X->next_line;
                    continue;
                }
                const int ex = e(X);
                const bool small = m(X) < pct(H, 85);
                if (beforeExpected(ex, B, H, G)) {
                    if (!small) {
                        L = B;
                        goto next_start;
                    }
                    if (countsToBase(ex, B, G)) {
                        ++n;
                    } else {
                        if (k == 0) J = X;
                        ++k;
                    }
                    X = X->next_line;
                    continue;
                }
                if (gap(ex, B, H, G)) {
                    L = B;
                    goto next_start;
                }
                if (k > 0) {
                    const int U = column ? p(J) + s(X) - p(X) : p(X) + s(X) - p(J);
                    if (U < pct(H, 85) || U > pct(H, 115)) {
                        L = J;
                        goto next_start;
                    }
                    LineInfo* after = X->next_line;
                    while (J->next_line && J->next_line != after)
                        if (!OCRSeg_JoinLine(J, 0, 0)) break;
                    if (J->next_line != after || OCRSeg_Adjust(J, 0) != 0) {
                        OCRSeg_DeleteData(J);
                        return false;
                    }
                    X = J;
                } else if (small || m(X) > pct(H, 115)) {
                    L = X;
                    goto next_start;
                }
                G = column ? (p(B) - m(B) + 2 * G + m(X) - p(X)) / 3 : (m(X) + 2 * G + p(X) - p(B) - m(B)) / 3;
                for (; n > 0; --n) {
                    LineInfo* b = B->next_line;
                    while (b && state(b) == 1) b = b->next_line;
                    if (!b) break;
                    if (state(b) == 2) b->join_mark = 1;
                    B = b;
                }
                n = 0;
                H = (m(X) + 2 * H) / 3;
                k = 0;
                B = X;
                X = X->next_line;
            }
        }
    }
};

int lineCount(BlockInfo* area) {
    int n = 0;
    for (LineInfo* l = OCRSetTopLine(area); l; l = l->next_line) ++n;
    return n;
}

} // namespace

void h_linepitch(BlockInfo* area) {
    if (lineCount(area) < 3) return;
    Pitch pitch{area, false};
    do pitch.mark();
    while (!pitch.join() && lineCount(area) >= 3);
}

void v_linepitch(BlockInfo* area) {
    if (lineCount(area) < 3) return;
    Pitch pitch{area, true};
    pitch.mark();
    if (!pitch.join()) h_linepitch(area);
}

int vodriocr_seg(BlockInfo* area, SegBuffer* work, int flags) {
    if (OCRSeg_OpenBlock(area, work, 1) != 0) return VODRA_SEGMENTATION_FAILED;
    int counted = 0;
    uint64_t error = 0;
    for (;;) {
        LineInfo* line = OCRGetLine(area);
        if (!line) {
            error = OCRSeg_GetError(area);
            if (error == 254) continue;
            break;
        }
        if (!OCRGetAllCharPiece(line, 0)) {
            error = OCRSeg_GetError(area);
            OCRSeg_DeleteData(line);
            if (error == 255 || error == 256) continue;
            break;
        }
        if (flags & 1) removeBorderPieces(area, line);
        if (int rc = OCRSeg_Adjust(line, 0)) {
            OCRSeg_DeleteData(line);
            error = uint64_t(rc);
            break;
        }
        ++counted;
    }
    if (error == 253) return counted ? VODRA_INCOMPLETE : VODRA_NO_CHARACTER;
    if (error != 255) return VODRA_RESTRICTION_FAILED;
    if (!counted) return VODRA_NO_CHARACTER;
    if (area->direction == 1) v_linepitch(area);
    else h_linepitch(area);
    const int T = area->min_line_height;
    for (LineInfo* l = OCRSetTopLine(area); l;) {
        LineInfo* next = l->next_line;
        if ((l->join_mark == 0 && l->char_height <= T) || l->char_height <= T / 2) OCRSeg_DeleteData(l);
        l = next;
    }
    return OCRSetTopLine(area) ? VODRA_SUCCESS : VODRA_NO_CHARACTER;
}

namespace {

int frameResult(int rc) {
    switch (rc) {
    case 0: return VODRA_SUCCESS;
    case 1: return VODRA_SEGMENTATION_FAILED;
    case 61: return VODRA_FRAME_RIGHT;
    case 62: return VODRA_FRAME_LEFT;
    case 253: return VODRA_INCOMPLETE;
    case 255: return VODRA_NO_CHARACTER;
    default: return VODRA_FRAME_NOT_FOUND;
    }
}

}  // namespace

int vodriocr_seg_frame(BlockInfo* area, SegBuffer* work, int expected, int parameter, int, int type, int flag) {
    if (OCRSeg_OpenBlock(area, work, 1) != 0) return VODRA_SEGMENTATION_FAILED;
    int flags = flag == 1 ? 1 : 0;
    switch (type) {
    case 1: flags = 9; break;
    case 2: flags += 8; break;
    case 3: flags += 16; break;
    case 4: flags += 24; break;
    default: break;
    }
    const int rc = OCRSeg_LadderFrameArea(area, expected, parameter, flags);
    if (rc == 752 && expected != 0) {
        // The frame pass read every row but found another number of them than expected.
        int rows = 0;
        for (LineInfo* l = OCRSetTopLine(area); l; l = l->next_line)
            if (l->first_char) ++rows;
        if (rows > 0 && rows != expected) return VODRA_RESTRICTION_FAILED;
    }
    if (rc != 0) return frameResult(rc);
    int lines = 0;
    for (LineInfo* l = OCRSetTopLine(area); l; l = l->next_line, ++lines) l->frame_line = 1;
    if (expected != 0 && expected != lines) return VODRA_RESTRICTION_FAILED;
    return lines ? VODRA_SUCCESS : VODRA_NO_CHARACTER;
}

int vodriocr_seg_box(BlockInfo* area, SegBuffer* work, SegRect* box, int32_t* cells) {
    if (OCRSeg_OpenBlock(area, work, 1) != 0) return VODRA_SEGMENTATION_FAILED;
    SegRect found{};
    int32_t skew = 0, count = 0;
    int rc = frameResult(ocrGetBoxAreaCells(area, &found, &skew, &count));
    if (OCRSeg_CloseBlock(area) != 0 && rc == 0) rc = VODRA_SEGMENTATION_FAILED;
    if (rc == 0) {
        if (box) *box = found;
        if (cells) *cells = count;
    }
    return rc;
}

namespace {

struct InkBox {
    int top, left, bottom, right;
};

bool findInk(const SegImage* image, int x0, int x1, int y0, int y1, InkBox* box) {
    box->top = ocr_findtop(image, x0, x1, y0, y1);
    if (box->top < 0) return false;
    box->left = ocr_findleft(image, box->top, y1, x0, x1);
    box->bottom = box->left < 0 ? -1 : ocr_findbottom(image, x0, x1, y1, box->top);
    box->right = box->bottom < 0 ? -1 : ocr_findright(image, box->top, box->bottom, x1, x0);
    return box->right >= 0;
}

} // namespace

int vodriocr_get_char_rect(BlockInfo* area, const SegImage* page) {
    std::vector<uint8_t> copy;
    for (LineInfo* l = OCRSetTopLine(area); l; l = l->next_line)
        for (CharInfo* c = l->first_char; c; c = c->next_char) {
            if (OCRSeg_IsBlank(c) || c->width <= 0 || c->height <= 0) continue;
            const int x = c->x, y = c->y, w = c->width, h = c->height;
            const int bytes = (x + w - 1) / 8 - x / 8 + 1;
            int filtered = 1;
            if (bytes * h <= 21632) {
                copy.assign(size_t(bytes) * size_t(h), 0);
                for (int r = 0; r < h; ++r)
                    std::memcpy(copy.data() + size_t(r) * size_t(bytes),
                                page->data + size_t(y + r) * size_t(page->row_bytes) + size_t(x / 8), size_t(bytes));
                FilterImage fi{copy.data(), bytes};
                RecRect whole{0, 0, 8 * bytes, h};
                filtered = o_gyo_filter(&fi, &whole);
            }
            InkBox b;
            if (filtered == 0) {
                const SegImage priv{copy.data(), bytes, 8 * bytes, h, page->resolution};
                const int a = x % 8;
                if (!findInk(&priv, a, a + w - 1, 0, h - 1, &b)) continue;
                int nx = x, ny = y, nw = w, nh = h;
                if (b.top > 1) {
                    ny += b.top;
                    nh -= b.top;
                }
                if (b.bottom < h - 2) nh -= h - 1 - b.bottom;
                if (b.left > a + 1) {
                    nx += b.left - a;
                    nw -= b.left - a;
                }
                if (b.right < a + w - 2) nw = x + (b.right - a) + 1 - nx;
                c->x = int16_t(nx);
                c->y = int16_t(ny);
                c->width = int16_t(nw);
                c->height = int16_t(nh);
            } else if (findInk(page, x, x + w - 1, y, y + h - 1, &b)) {
                c->x = int16_t(b.left);
                c->y = int16_t(b.top);
                c->width = int16_t(b.right - b.left + 1);
                c->height = int16_t(b.bottom - b.top + 1);
            }
        }
    return 0;
}
