// Joining a line with the line after it.
#include "SegNodeAccess.h"

#include <algorithm>

using namespace glyvon;

namespace {

CharInfo* nth(CharInfo* c, int steps) {
    for (int i = 0; c && i < steps; ++i) c = c->next_char;
    return c;
}

// Keeps one reading of every join pattern: the primary when it has more pieces, else the secondary.
void settlePatterns(LineInfo* l) {
    CharInfo* c = l->first_char;
    for (long guard = 0; c && guard < kWalkLimit; ++guard) {
        if (c->join_pattern == 0) {
            c = c->next_char;
            continue;
        }
        const int P = static_cast<int>(c->join_pattern >> 16), S = static_cast<int>(c->join_pattern & 0xffff);
        if (P > S) {
            CharInfo* keep = c;
            if (OCRSeg_SelectPrimaryPattern(c) != 0) {
                c->join_pattern = 0;  // a stale pattern: both readings stay
                c = c->next_char;
                continue;
            }
            c = nth(keep, P);
        } else {
            CharInfo* f = nth(c, P);
            if (OCRSeg_SelectSecondaryPattern(c) != 0) {
                c->join_pattern = 0;
                c = c->next_char;
                continue;
            }
            c = nth(f, S);
        }
    }
}

void unlink(CharInfo* c, LineInfo* from) {
    if (CharInfo* p = asChar(c->prev_char)) p->next_char = c->next_char;
    else from->first_char = c->next_char;
    if (c->next_char) c->next_char->prev_char = c->prev_char;
    --from->char_count;
    c->next_char = nullptr;
    c->prev_char = nullptr;
}

void linkBefore(CharInfo* c, CharInfo* before, LineInfo* to) {
    c->prev_char = before->prev_char;
    c->next_char = before;
    if (CharInfo* p = asChar(before->prev_char)) p->next_char = c;
    else to->first_char = c;
    before->prev_char = c;
    ++to->char_count;
}

void linkLast(CharInfo* c, LineInfo* to) {
    CharInfo* last = to->first_char;
    while (last && last->next_char) last = last->next_char;
    c->next_char = nullptr;
    if (last) {
        last->next_char = c;
        c->prev_char = last;
    } else {
        to->first_char = c;
        c->prev_char = to;
    }
    ++to->char_count;
}

// Along-line and across-line views of a character.
struct LineAxis {
    bool v;
    int pos(const CharInfo* c) const { return v ? c->y : c->x; }
    int ext(const CharInfo* c) const { return v ? c->height : c->width; }
    int cpos(const CharInfo* c) const { return v ? c->x : c->y; }
    int cext(const CharInfo* c) const { return v ? c->width : c->height; }
    void set(CharInfo* c, int p, int e, int cp, int ce) const {
        (v ? c->y : c->x) = static_cast<int16_t>(p);
        (v ? c->height : c->width) = static_cast<int16_t>(e);
        (v ? c->x : c->y) = static_cast<int16_t>(cp);
        (v ? c->width : c->height) = static_cast<int16_t>(ce);
        c->length = static_cast<int16_t>(e);
    }
};

// a takes the union of a and b; no ink of either is left outside it.
void absorb(const LineAxis& ax, CharInfo* a, const CharInfo* b) {
    const int p0 = std::min(ax.pos(a), ax.pos(b)), p1 = std::max(ax.pos(a) + ax.ext(a), ax.pos(b) + ax.ext(b));
    const int c0 = std::min(ax.cpos(a), ax.cpos(b)), c1 = std::max(ax.cpos(a) + ax.cext(a), ax.cpos(b) + ax.cext(b));
    ax.set(a, p0, p1 - p0, c0, c1 - c0);
}

void merge(LineInfo* L, LineInfo* N, const LineAxis& ax) {
    CharInfo* a = L->first_char;
    CharInfo* b = N->first_char;
    while (a && b) {
        if (ax.pos(b) + ax.ext(b) < ax.pos(a)) {
            CharInfo* next = b->next_char;
            unlink(b, N);
            linkBefore(b, a, L);
            b = next;
        } else if (ax.pos(b) + ax.ext(b) <= ax.pos(a) + ax.ext(a)) {
            absorb(ax, a, b);
            b = b->next_char;
        } else if (ax.pos(b) <= ax.pos(a) + ax.ext(a)) {
            CharInfo* a2 = a->next_char;
            if (a2 && ax.pos(b) + ax.ext(b) >= ax.pos(a2)) {
                absorb(ax, a2, a);
                OCRSeg_DeleteData(a);
                a = a2;
            } else {
                absorb(ax, a, b);
                b = b->next_char;
            }
        } else {
            a = a->next_char;
        }
    }
    while (b) {
        CharInfo* next = b->next_char;
        unlink(b, N);
        linkLast(b, L);
        b = next;
    }
}

}  // namespace

extern "C" {

LineInfo* OCRSeg_JoinLine(void* line, int, int) {
    LineInfo* L = asLine(line);
    LineInfo* N = L ? L->next_line : nullptr;
    BlockInfo* blk = L ? blockOf(L) : nullptr;
    if (!L || !asLine(N) || !blk) return nullptr;
    const bool vertical = blk->direction != 0;
    if (blk->pitch_mode != 4) {
        settlePatterns(L);
        settlePatterns(N);
    }
    merge(L, N, LineAxis{vertical});
    L->thickness = static_cast<int16_t>(vertical ? L->pos + N->thickness - N->pos : N->pos + N->thickness - L->pos);
    OCRSeg_DeleteData(N);
    int tallest = 0;
    for (CharInfo* c = L->first_char; c; c = c->next_char) {
        tallest = std::max<int>(tallest, vertical ? c->width : c->height);
        if (vertical) ocrvSetCharData(c, c->x, c->y, c->width, c->height);
        else ocrhSetCharData(c, c->x, c->y, c->width, c->height);
        c->num_from = 0;
        c->num_to = 0;
        c->join_pattern = 0;
    }
    L->char_height = static_cast<int16_t>(std::max<int>(L->char_height, tallest));
    L->join_mark = 0;
    if (L->first_char) ocrEvalAverage(L);
    return L;
}

}  // extern "C"
