// Frame reduction: pieces that carry part of a frame or rule above or below their character are cut
// at an empty row near the character's expected edge; the reduced pieces are split into their parts
// and overlapping pieces merged, and the line is adjusted again.
#include "SegNodeAccess.h"

#include <algorithm>

using namespace glyvon;

namespace {

constexpr int kReduRebuilt = 30700;

inline CharInfo* reduPred(CharInfo* c) { return asChar(c->prev_char); }

// A piece seen along the line (s, len) and across it (top downwards, ht). Direction 2 mirrors the
// cross axis, so that a piece's right edge is its top.
struct Axis {
    bool rdd;
    const SegImage* im;
    int s(const CharInfo* c) const { return rdd ? c->y : c->x; }
    int len(const CharInfo* c) const { return rdd ? c->height : c->width; }
    int top(const CharInfo* c) const { return rdd ? -(c->x + c->width - 1) : c->y; }
    int ht(const CharInfo* c) const { return rdd ? c->width : c->height; }
    int last(const CharInfo* c) const { return top(c) + ht(c) - 1; }
    int end(const CharInfo* c) const { return s(c) + len(c); }
    bool empty(const CharInfo* c, int a) const {
        if (!rdd) return !ocrXExist(im->data, im->row_bytes, c->x, c->x + c->width - 1, a);
        return ocr_findtop(im, -a, -a, c->y, c->y + c->height - 1) < 0;
    }
    // The piece becomes across positions a0 .. a1, along shrunk to their ink; false when none.
    bool keep(CharInfo* c, int a0, int a1) const {
        if (!rdd) {
            const int l = ocr_findleft(im, a0, a1, c->x, c->x + c->width - 1);
            const int r = l < 0 ? -1 : ocr_findright(im, a0, a1, c->x + c->width - 1, l);
            if (l < 0 || r < 0) return false;
            ocrhSetCharData(c, static_cast<int16_t>(l), static_cast<int16_t>(a0), static_cast<int16_t>(r - l + 1),
                            static_cast<int16_t>(a1 - a0 + 1));
            return true;
        }
        const int x0 = -a1, x1 = -a0;
        const int t = ocr_findtop(im, x0, x1, c->y, c->y + c->height - 1);
        const int b = t < 0 ? -1 : ocr_findbottom(im, x0, x1, c->y + c->height - 1, t);
        if (t < 0 || b < 0) return false;
        ocrvSetCharData(c, static_cast<int16_t>(x0), static_cast<int16_t>(t), static_cast<int16_t>(x1 - x0 + 1),
                        static_cast<int16_t>(b - t + 1));
        return true;
    }
    void setRect(CharInfo* c, int s0, int l, int t, int h) const {
        if (!rdd) ocrhSetCharData(c, static_cast<int16_t>(s0), static_cast<int16_t>(t), static_cast<int16_t>(l), static_cast<int16_t>(h));
        else ocrvSetCharData(c, static_cast<int16_t>(-(t + h - 1)), static_cast<int16_t>(s0), static_cast<int16_t>(h), static_cast<int16_t>(l));
    }
    void refreshNext(CharInfo* c) const {
        if (rdd) ocrvSetNextCharData(c);
        else ocrhSetNextCharData(c);
    }
};

constexpr int kBottomFlag = 1, kTopFlag = 2;

struct Reducer {
    Axis ax;
    int W;
    bool any = false;

    bool reduced(const CharInfo* c) const { return c->void_chars == c; }
    void mark(CharInfo* c) {
        c->void_chars = c;
        any = true;
    }
    bool inside(const CharInfo* c, int r) const { return r >= ax.top(c) && r <= ax.last(c); }

    bool bottomCut(CharInfo* c, int r, int& flags) {
        if (!inside(c, r)) return false;
        const int top = ax.top(c), last = ax.last(c);
        int a = r;
        while (a < last && !ax.empty(c, a)) ++a;
        if (a >= last) return false;
        int b = a - 1;
        while (b >= top && ax.empty(c, b)) --b;
        int t = a + 1;
        while (t <= last && ax.empty(c, t)) ++t;
        if (b < top) return false;
        if (t <= last && last - t + 1 >= b - top + 1) return false;
        if (!ax.keep(c, top, b)) return false;
        flags |= kBottomFlag;
        mark(c);
        return true;
    }

    bool topCut(CharInfo* c, int r, int& flags) {
        if (!inside(c, r)) return false;
        const int top = ax.top(c), last = ax.last(c);
        int a = r;
        while (a > top && !ax.empty(c, a)) --a;
        if (a <= top) return false;
        int t = a + 1;
        while (t <= last && ax.empty(c, t)) ++t;
        int b = a - 1;
        while (b >= top && ax.empty(c, b)) --b;
        if (t > last) return false;
        if (b >= top && b - top + 1 >= last - t + 1) return false;
        if (!ax.keep(c, t, last)) return false;
        flags |= kTopFlag;
        mark(c);
        return true;
    }
};

int reduceFrame(LineInfo* l, bool rdd) {
    BlockInfo* blk = blockOf(l);
    CharInfo* p = l->first_char;
    if (!blk || !p || !p->next_char || l->char_width < 1) return 0;
    const int W = l->char_width;
    const int T = (11 * W + 9) / 10, S = W * 2 / 3;
    Reducer rd{Axis{rdd, &blk->image}, W};
    const Axis& ax = rd.ax;
    int flags = 0;
    CharInfo* q = p->next_char;
    if (ax.ht(p) > W && ax.len(p) > S && ax.end(p) >= ax.s(q)) {
        const int m = ax.top(p) + ax.ht(p) / 2;
        int r = m - W / 2 < ax.top(p) ? m + W / 2 : (ax.top(p) < m - 3 * W / 4 ? m + W / 4 : ax.top(p) + W);
        rd.bottomCut(p, r, flags);
        const int bottom = ax.top(p) + ax.ht(p);
        r = bottom < m + W / 2 ? m - W / 2 : (m + 3 * W / 4 < bottom ? m - W / 4 : bottom - W);
        rd.topCut(p, r, flags);
    } else if (!rdd && (ax.end(p) >= ax.s(q) || p->kind == 5)) {
        int B = 0, U = 0, s = 0;
        if (ocrhGetLineWidth(p, &B, &U, &s) == 0 && s != 0) {
            if (B >= 1) rd.bottomCut(p, p->y - B + p->height * 9 / 10 - (p->width + s - 1) / s, flags);
            if (U >= 1) rd.topCut(p, U + p->y + p->height / 10 + (s + p->width - 1) / s, flags);
        }
    }
    int K = ax.ht(p), D = ax.top(p) + ax.ht(p) / 2;
    for (CharInfo* n = p->next_char; n; n = n->next_char) {
        flags <<= 2;
        CharInfo* pr = reduPred(n);
        const bool prevReduced = pr && rd.reduced(pr);
        const int prevFlags = (flags >> 2) & 3;
        const bool examine = (ax.ht(n) > T || ax.top(n) < D - K / 10 - K / 2 || ax.top(n) + ax.ht(n) >= D + K / 10 + K / 2) &&
                             ax.len(n) > S &&
                             ((pr && ax.s(n) <= ax.end(pr)) || prevReduced || (n->next_char && ax.end(n) >= ax.s(n->next_char)));
        if (examine) {
            auto topFrom = [&]() {
                return prevReduced ? std::clamp(ax.top(pr) - 1, D - K / 2, D - K / 4) : D - K / 2;
            };
            auto bottomFrom = [&]() {
                return prevReduced ? std::clamp(ax.top(pr) + ax.ht(pr), D + K / 4, D + K / 2) : D + K / 2;
            };
            if (ax.top(n) + ax.ht(n) / 2 < D) {
                rd.topCut(n, topFrom(), flags);
                if (ax.ht(n) > T || ax.top(n) + ax.ht(n) >= D + K / 2 + K / 10 || (flags & 3) || prevFlags)
                    rd.bottomCut(n, bottomFrom(), flags);
            } else {
                rd.bottomCut(n, bottomFrom(), flags);
                if (ax.ht(n) > T || ax.top(n) < D - K / 2 - K / 10 || (flags & 3) || prevFlags) rd.topCut(n, topFrom(), flags);
            }
        }
        const int L = ax.ht(n), centre = ax.top(n) + ax.ht(n) / 2;
        if (L > 3 * K) {
            D = centre, K = L;
        } else if (L <= 2 * K / 5) {
            const int e = ax.top(n) < D - K / 4 ? ax.top(n) + K / 2
                                                : (ax.top(n) + ax.ht(n) < D + K / 4 ? centre : ax.top(n) + ax.ht(n) - K / 2);
            D = (2 * D + e) / 3;
        } else if (!rd.reduced(n) && prevReduced) {
        } else if (L < K) {
            K = (L + 3 * K) / 4, D = (centre + 3 * D) / 4;
        } else {
            K = (L + 2 * K) / 3, D = (centre + 2 * D) / 3;
        }
    }
    if (!rd.any) return 0;
    int H = 0;
    for (CharInfo* c = l->first_char; c;) {
        CharInfo* next = c->next_char;
        if (rd.reduced(c)) {
            c->void_chars = nullptr;
            H = std::max(H, ax.ht(c));
            int count = 0;
            const int r = OCRSeg_SeparatePiece(c, &count, rdd ? 1 : 0);
            if (r != 0) {
                // Pieces not yet separated keep their mark no longer than this call.
                for (CharInfo* k = next; k; k = k->next_char)
                    if (k->void_chars == k) k->void_chars = nullptr;
                return r;
            }
            CharInfo* tail = c;
            if (count > 0) {
                // The separated parts follow c; the walk goes on after them.
                for (int i = 0; i < count; ++i) tail = tail->next_char;
                next = tail->next_char;
                OCRSeg_DeleteData(c);
            }
            // The piece after the cut one is spaced from what is left of it.
            ax.refreshNext(tail);
        }
        c = next;
    }
    // Line measures, and runs of overlapping pieces merged while they stay narrow.
    auto merge = [&](CharInfo* first, CharInfo* lastOfRun) {
        int t = ax.top(first), b = ax.top(first) + ax.ht(first), e = ax.end(first);
        for (CharInfo* k = first->next_char;; k = k->next_char) {
            t = std::min(t, ax.top(k)), b = std::max(b, ax.top(k) + ax.ht(k)), e = std::max(e, ax.end(k));
            if (k == lastOfRun) break;
        }
        while (first->next_char != lastOfRun->next_char) {
            CharInfo* k = first->next_char;
            if (k == lastOfRun) {
                OCRSeg_DeleteData(k);
                break;
            }
            OCRSeg_DeleteData(k);
        }
        ax.setRect(first, ax.s(first), e - ax.s(first), t, b - t);
        ax.refreshNext(first);
    };
    auto runEnd = [&](CharInfo* first, int& right) {
        CharInfo* k = first;
        right = ax.end(first);
        while (k->next_char && ax.s(k->next_char) <= right - 1) {
            k = k->next_char;
            right = std::max(right, ax.end(k));
        }
        return k;
    };
    int top = 32767, bottom = -32768, tallest = 0;
    for (CharInfo* c = l->first_char; c; c = c->next_char) {
        int right;
        CharInfo* e = runEnd(c, right);
        if (e != c && right - ax.s(c) <= H * 12 / 10) merge(c, e);
        top = std::min(top, ax.top(c)), bottom = std::max(bottom, ax.top(c) + ax.ht(c)), tallest = std::max(tallest, ax.ht(c));
    }
    for (CharInfo* c = l->first_char; c; c = c->next_char) {
        int right;
        CharInfo* e = runEnd(c, right);
        if (e != c) {
            merge(c, e);
            tallest = std::max(tallest, ax.ht(c));
        }
    }
    if (l->first_char) {
        l->pos = static_cast<int16_t>(rdd ? -top : top);
        l->thickness = static_cast<int16_t>(bottom - top);
        l->char_height = static_cast<int16_t>(tallest);
    }
    return kReduRebuilt;
}

}  // namespace

extern "C" {

int ocrhReduceFrame(LineInfo* l) { return asLine(l) ? reduceFrame(l, false) : 0; }
int ocrvReduceFrame_RDD(LineInfo* l) { return asLine(l) ? reduceFrame(l, true) : 0; }
// Vertical writing has no frame reduction.
int ocrvReduceFrame(LineInfo*) { return 0; }

}  // extern "C"
