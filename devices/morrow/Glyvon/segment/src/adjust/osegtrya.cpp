// Try-adjust: every run of pieces the grouping marked as one character is kept twice, as its pieces
// and as one joined node, with a join pattern naming both readings.
#include "SegNodeAccess.h"

#include <algorithm>

using namespace glyvon;

namespace {

constexpr int kNoNode = 720;

inline CharInfo* tryaPred(CharInfo* c) { return asChar(c->prev_char); }

int combineKind(CharInfo* head, int k) {
    int K = head->kind;
    if (K == 6) return 6;
    CharInfo* c = head->next_char;
    for (int i = 1; i < k && c; ++i, c = c->next_char) {
        const int q = c->kind;
        if (q == 1) K = 1;
        else if (K == 1) continue;
        else if (q == 5) K = 5;
        else if (K == 5) continue;
        else if (q == 2) K = 2;
        else if (K == 2) continue;
        else if (q == 0 || K == 0) K = 2;
        else if (q == 3 || K == 3) K = 3;
    }
    return K;
}

void fillJoinPattern(CharInfo* n, const CharInfo* m, int x, int y, int w, int h, bool vertical) {
    n->x = static_cast<int16_t>(x);
    n->y = static_cast<int16_t>(y);
    n->width = static_cast<int16_t>(w);
    n->height = static_cast<int16_t>(h);
    const int len = vertical ? h : w, mlen = vertical ? m->height : m->width;
    n->length = static_cast<int16_t>(len);
    n->space = m->space;
    n->distance = m->distance != 0 ? static_cast<int16_t>(m->distance + len / 2 - mlen / 2) : 0;
    n->group_order = m->group_order;
    n->pitch_mark = m->pitch_mark;
}

// A new node before `c` (at the line's start when c is the first character).
CharInfo* addBefore(LineInfo* l, CharInfo* c) {
    CharInfo* p = tryaPred(c);
    return p ? ocrAddChar(p) : ocrAddChar(l);
}

int tryAdjust(LineInfo* l, bool vertical) {
    for (CharInfo* c = l->first_char; c;) {
        const int k = c->num_from;
        if (c->num_to != 1 || k < 2 || k > 15) {
            c = c->next_char;
            continue;
        }
        CharInfo* last = c;
        int n = 1;
        int lo = vertical ? c->x : c->y, hi = vertical ? c->x + c->width : c->y + c->height;
        while (n < k && last->next_char) {
            last = last->next_char;
            ++n;
            lo = std::min<int>(lo, vertical ? last->x : last->y);
            hi = std::max(hi, vertical ? last->x + last->width : last->y + last->height);
        }
        const int K = combineKind(c, n);
        const bool behind = c->group_order == 1;
        CharInfo* j = behind ? ocrAddChar(last) : addBefore(l, c);
        if (!j) return kNoNode;
        if (behind) c->join_pattern = setJoinPattern_withCheck(n, 1);
        else j->join_pattern = setJoinPattern_withCheck(1, n);
        if (vertical)
            fillJoinPattern(j, c, lo, c->y, hi - lo, last->y + last->height - c->y, true);
        else
            fillJoinPattern(j, c, c->x, lo, last->x + last->width - c->x, hi - lo, false);
        j->kind = static_cast<uint8_t>(K);
        j->num_from = j->num_to = 1;
        c = behind ? j->next_char : last->next_char;
    }
    return 0;
}

}  // namespace

extern "C" {

void hFillJoinPattern(CharInfo* n, const CharInfo* model, int x, int y, int w, int h) {
    if (asChar(n) && model) fillJoinPattern(n, model, x, y, w, h, false);
}

void vFillJoinPattern(CharInfo* n, const CharInfo* model, int x, int y, int w, int h) {
    if (asChar(n) && model) fillJoinPattern(n, model, x, y, w, h, true);
}

void vMoveVoidChar(CharInfo* J, int n) {
    if (!asChar(J) || n < 1 || !J->next_char) return;
    LineInfo* l = lineOfChar(J);
    CharInfo* F = J->next_char;
    CharInfo* last = F;
    int moved = 1;
    int left = F->x, right = F->x + F->width;
    while (moved < n && last->next_char) {
        last = last->next_char;
        ++moved;
        left = std::min<int>(left, last->x);
        right = std::max(right, last->x + last->width);
    }
    for (CharInfo* c = F;; c = c->next_char) {
        c->num_from = c->num_to = 0;
        if (c == last) break;
    }
    ocrvSetCharData(J, static_cast<int16_t>(left), F->y, static_cast<int16_t>(right - left),
                    static_cast<int16_t>(last->y + last->height - F->y));
    J->void_chars = F;
    J->next_char = last->next_char;
    if (J->next_char) J->next_char->prev_char = J;
    F->prev_char = nullptr;
    last->next_char = nullptr;
    if (l) l->char_count = static_cast<int16_t>(l->char_count - moved);
}

int ocrhTryAdjust(LineInfo* l) { return asLine(l) ? tryAdjust(l, false) : 0; }

int ocrvTryAdjust_RDD(LineInfo* l) { return asLine(l) ? tryAdjust(l, true) : 0; }

int ocrhvTryAdjust_for_Viterbi(LineInfo*) { return 0; }

int ocrvTryAdjust(LineInfo* l) {
    if (!asLine(l)) return 0;
    for (CharInfo* N = l->first_char; N;) {
        if (N->num_to != 1) {
            N = N->next_char;
            continue;
        }
        // A run the line end cuts short counts the pieces it really has.
        CharInfo* L = N;
        int n = 1;
        while (n < N->num_from && L->next_char) {
            L = L->next_char;
            ++n;
        }
        if (n < 2) {
            N->kind = 6;
            N = N->next_char;
            continue;
        }
        CharInfo* nn = N->next_char;
        bool strongFirst = N->kind == 7 ||
                           (N->kind == 4 && ((nn && N->length < nn->space) || N == l->first_char || N->length >= N->space));
        bool strongLast = false;
        if (!strongFirst) {
            CharInfo* ln = L->next_char;
            strongLast = L->kind == 7 || (L->kind == 4 && !(ln && L->length >= ln->space && L->length < L->space));
        }
        if (!strongFirst && !strongLast) {
            CharInfo* J = addBefore(l, N);
            if (!J) return kNoNode;
            vMoveVoidChar(J, n);
            J->num_from = J->num_to = 1;
            J->kind = 6;
            J->adjust_mark = 4;
            N = J->next_char;
            continue;
        }
        CharInfo *A = N, *B = L;
        if (n > 2) {
            if (strongFirst) {
                CharInfo* J = ocrAddChar(N);
                if (!J) return kNoNode;
                vMoveVoidChar(J, n - 1);
                B = J;
            } else {
                // The first n - 1 pieces go into a node that then stands right before the last.
                CharInfo* J = addBefore(l, N);
                if (!J) return kNoNode;
                vMoveVoidChar(J, n - 1);
                A = J;
            }
            A->num_from = B->num_from = 2;
            A->num_to = B->num_to = 1;
        }
        CharInfo* J = addBefore(l, A);
        if (!J) return kNoNode;
        const int left = std::min(A->x, B->x);
        const int right = std::max(A->x + A->width, B->x + B->width);
        fillJoinPattern(J, A, left, A->y, right - left, B->y + B->height - A->y, true);
        J->kind = 6;
        J->num_from = J->num_to = 1;
        J->join_pattern = setJoinPattern_withCheck(1, 2);
        A->kind = strongFirst ? 4 : 2;
        B->kind = strongFirst ? 2 : 4;
        A->num_from = B->num_from = 1;
        N = B->next_char;
    }
    return 0;
}

}  // extern "C"
