// Grouping the pieces of a line into characters: kinds by size, spacing marks, merges of
// fragments, runs between full-size characters handed to the pitch division, pairs and join
// patterns; in fixed pitch a least-squares grid and a walk over its cells.
#include "SegNodeAccess.h"
#include "SegScratch.h"

#include <algorithm>
#include <cmath>

using namespace glyvon;

namespace {

constexpr long kAdjStepLimit = 1L << 20;

inline int rightOf(const CharInfo* p) { return p->x + p->width; }
inline CharInfo* adjPred(CharInfo* c) { return asChar(c->prev_char); }

struct Spacing {
    int D, G, A;
};

Spacing setSpacing(LineInfo* l) {
    const int W = l->char_width, P = l->char_pitch;
    const int D = P - W;
    const bool spaced = D > (7 * W + 50) / 100;
    l->spacing_mode = spaced ? 1 : 2;
    Spacing s{D, spaced ? std::min((D + 1) / 2, W / 4) : 0, spaced ? (W + 2 * P) / 3 : (110 * W + 50) / 100};
    return s;
}

// Along and across a line: horizontal, or direction 2 (along its rows).
struct GAxis {
    bool rdd;
    int pos(const CharInfo* c) const { return rdd ? c->y : c->x; }
    int len(const CharInfo* c) const { return rdd ? c->height : c->width; }
    int apos(const CharInfo* c) const { return rdd ? c->x : c->y; }
    int alen(const CharInfo* c) const { return rdd ? c->width : c->height; }
    int end(const CharInfo* c) const { return pos(c) + len(c); }
    void merge(CharInfo* c) const {
        if (rdd) vMargeChar_RDD(c);
        else hMargeChar(c);
    }
};

bool markTest(CharInfo* p, const GAxis& g) {
    CharInfo* prev = adjPred(p);
    if (!prev || prev->kind == 3 || prev->kind == 4) return false;
    if (g.rdd) return p->x + p->width <= prev->x + prev->width / 2 && p->x - p->width < prev->x;
    return p->y >= prev->y + prev->height / 2 && prev->y + prev->height < p->y + 2 * p->height;
}

// The kind by length: true when it ends the examination (5, 1, 0 or a mark).
bool kindByLength(CharInfo* p, int W, bool& small, const GAxis& g) {
    const long L = g.len(p);
    small = false;
    if (L > static_cast<long>(W) * 12 / 10) p->kind = 5;
    else if (L > static_cast<long>(W) * 11 / 10) p->kind = 1;
    else if (L >= static_cast<long>(W) * 9 / 10) {
        p->kind = 0;
        p->num_from = p->num_to = 1;
    } else if (L > W / 2 || g.alen(p) > W / 2) {
        p->kind = 2;
        return false;
    } else if (markTest(p, g)) {
        p->kind = 4;
    } else {
        small = true;
        return false;
    }
    return true;
}

void spacingMarks(CharInfo* p, const Spacing& s, int P) {
    if (p->space < s.G) {
        p->group_order = 1;
        if (CharInfo* q = adjPred(p); q && q->kind == 4) q->kind = 3;
    } else if (p->space > P) {
        p->group_order = 2;
    }
}

int acrossUnion(const CharInfo* a, const CharInfo* b, const GAxis& g) {
    return std::max(g.apos(a) + g.alen(a), g.apos(b) + g.alen(b)) - std::min(g.apos(a), g.apos(b));
}

// The first pass of the proportional grouping; merges re-examine the merged piece.
void firstPass(LineInfo* l, const Spacing& s, const GAxis& g) {
    const int W = l->char_width, P = l->char_pitch;
    const int c = W < 30 ? 3 : W / 10;
    CharInfo* p = l->first_char;
    for (long steps = 0; p && steps < kAdjStepLimit; ++steps) {
        spacingMarks(p, s, P);
        bool small;
        if (kindByLength(p, W, small, g)) {
            p = p->next_char;
            continue;
        }
        CharInfo* q = adjPred(p);
        if (small) {
            if (q && q->kind == 3 && g.end(p) - g.pos(q) <= W / 2 && acrossUnion(q, p, g) <= W / 2) {
                g.merge(q);
                q->kind = 3;
                p = q;
                continue;
            }
            p->kind = 3;
        }
        CharInfo* n = p->next_char;
        const int L = g.len(p);
        if ((p->kind == 2 || p->kind == 3) && L <= (W + 4) / 5 && g.alen(p) > 2 * L) {
            if (q && p->space <= c && g.end(p) - g.pos(q) <= W * 4 / 5 && (!n || n->space >= p->space)) {
                g.merge(q);
                p = q;
                continue;
            }
            if (n && n->space <= c && g.end(n) - g.pos(p) <= W * 4 / 5 && (!q || p->space >= n->space)) {
                g.merge(p);
                continue;
            }
        } else if (p->kind == 3 && n && (!q || p->space > n->space) && n->space <= W / 10 && g.end(n) - g.pos(p) <= W / 3) {
            g.merge(p);
            continue;
        }
        p = p->next_char;
    }
}

// Runs of pieces that are not full size go to the pitch division.
int pitchPass(LineInfo* l, const AdjustOps* ops, const Spacing& s) {
    CharInfo* lastFull = nullptr;
    int run = 0;
    for (CharInfo* p = l->first_char; p; p = p->next_char) {
        if (p->kind != 0) {
            ++run;
            continue;
        }
        if (run > 0) {
            const int res = lastFull ? ops->pitch_from_front(l, lastFull->next_char, adjPred(p), s.D, s.A)
                                     : ops->pitch_from_rear(l, l->first_char, adjPred(p), s.D, s.A);
            if (res != 0) return res;
        }
        run = 0;
        lastFull = p;
    }
    if (run > 0) {
        // Without a full-size piece the whole line, to its end, goes to the front division.
        CharInfo* start = lastFull ? lastFull->next_char : nullptr;
        CharInfo* end = nullptr;
        if (start) {
            end = start;
            while (end->next_char) end = end->next_char;
        }
        return ops->pitch_from_front(l, start, end, s.D, s.A);
    }
    return 0;
}

void pair(CharInfo* a, CharInfo* b) {
    a->num_from = b->num_from = 2;
    a->num_to = b->num_to = 1;
}

void pairingPass(LineInfo* l, const GAxis& g) {
    const int W = l->char_width, P = l->char_pitch;
    const bool spaced = l->spacing_mode == 1;
    for (CharInfo* p = l->first_char; p; p = p->next_char) {
        if (p->num_from > 1) continue;
        if (spaced && p->group_order == 1) {
            CharInfo* q = adjPred(p);
            CharInfo* n = p->next_char;
            if (q && q->group_order != 1 && q->num_from <= 1 && q->kind != 4 && p->kind != 4 &&
                (!n || n->group_order != 1) && g.end(p) - g.pos(q) < P * 11 / 10) {
                pair(q, p);
                continue;
            }
        }
        CharInfo* n = p->next_char;
        if (p->kind == 3 && n && n->space <= p->space && n->num_from <= 1 && g.end(n) - g.pos(p) <= W * 120 / 100) pair(p, n);
    }
}

int fitGrid(LineInfo* l, double* pitch, double* origin) {
    const int P = l->char_pitch;
    CharInfo* p = l->first_char;
    for (; p && pitchCentre(p) == 0; p = p->next_char) setGridIndex(p, 0);
    if (!p || P < 1) return -1;
    setGridIndex(p, 1);
    int last = 1, xLast = pitchCentre(p);
    double n = 1, si = 1, si2 = 1, sx = xLast, six = xLast;
    for (p = p->next_char; p; p = p->next_char) {
        const int x = pitchCentre(p);
        if (x == 0) {
            setGridIndex(p, 0);
            continue;
        }
        const int q = (x - xLast) * 10 / P;
        if (q >= -14 && q <= 4) {
            setGridIndex(p, 0);
            continue;
        }
        last += (q + 5) / 10;
        setGridIndex(p, last);
        xLast = x;
        n += 1, si += last, si2 += static_cast<double>(last) * last, sx += x, six += static_cast<double>(last) * x;
    }
    const double den = si * si - n * si2;
    if (den == 0) return -1;
    *pitch = (si * sx - n * six) / den;
    *origin = (si * six - si2 * sx) / den;
    return 0;
}

CharInfo* firstFull(LineInfo* l) {
    for (CharInfo* p = l->first_char; p; p = p->next_char)
        if (p->kind == 0) return p;
    return nullptr;
}

// Joins from .. to into one character; the piece that stands for them.
CharInfo* joinGroup(LineInfo* l, CharInfo* from, CharInfo* to) {
    if (from == to) return from;
    CharInfo* j = ocrhJoinblock(l, from, to);
    return j == to ? to : j;
}

}  // namespace

extern "C" {

int hGroupingBlock(LineInfo* l, const AdjustOps* ops) {
    if (!asLine(l) || !ops || l->char_width < 1 || l->char_pitch < 1) return 0;
    const Spacing s = setSpacing(l);
    const GAxis g{false};
    firstPass(l, s, g);
    if (const int res = pitchPass(l, ops, s)) return res;
    pairingPass(l, g);
    return 0;
}

int ocrvGroupingBlock_RDD(LineInfo* l) {
    if (!asLine(l) || l->char_width < 1 || l->char_pitch < 1) return 0;
    const Spacing s = setSpacing(l);
    const GAxis g{true};
    firstPass(l, s, g);
    // Runs between full-size pieces; a line without one hands no trailing run on.
    AdjustOps ops{};
    ops.pitch_from_front = ocrvPitchFromFront_RDD;
    ops.pitch_from_rear = ocrvPitchFromRear_RDD;
    if (const int res = pitchPass(l, &ops, s)) return res;
    pairingPass(l, g);
    return 0;
}

int hGroupingBlockFixedPitch(LineInfo* l, const AdjustOps* ops) {
    if (!asLine(l) || !ops || l->char_width < 1 || l->char_pitch < 1) return 0;
    const int W = l->char_width;
    const Spacing s = setSpacing(l);
    CharInfo* p = l->first_char;
    for (long steps = 0; p && steps < kAdjStepLimit; ++steps) {
        CharInfo* q = adjPred(p);
        if (q && p->space < s.G) {
            if (rightOf(p) - q->x <= W) {
                if (ocrhJoinblock(l, q, p) == q) {
                    p = q;
                    continue;
                }
                p = p->next_char;
                continue;
            }
            p->group_order = 1;
            if (q->kind == 4) q->kind = 3;
        } else if (p->space > l->char_pitch) {
            p->group_order = 2;
        }
        bool small;
        if (!kindByLength(p, W, small, GAxis{false}) && small) p->kind = 3;
        p = p->next_char;
    }
    for (int turn = 0; turn < 2; ++turn) {
        CharInfo* f = firstFull(l);
        for (CharInfo* c = l->first_char; c; c = c->next_char) {
            setPitchCentre(c, 0);
            if (c == f) break;
        }
        if (f) {
            if (const int res = ops->pitch_from_front(l, f, nullptr, s.D, s.A)) return res;
        }
        double fp, fo;
        if (turn == 0 && fitGrid(l, &fp, &fo) == 0 && fp + 0.5 >= 1 && fp < 32767)
            l->char_pitch = static_cast<int16_t>(fp + 0.5);
    }
    CharInfo* first = l->first_char;
    if (!first) return 0;
    double pitch, origin;
    int shift = 0;
    const bool fitted = fitGrid(l, &pitch, &origin) == 0;
    if (fitted && pitch >= 1 && pitch < 32767) {
        double d = origin + pitch / 4;
        while (first->x < static_cast<int>(d)) d -= pitch, ++shift;
        origin -= shift * pitch;
        for (CharInfo* c = first; c; c = c->next_char)
            if (gridIndex(c) != 0) setGridIndex(c, gridIndex(c) + shift);
    } else {
        // A failed fit keeps the one index it gave, which places the cells from the first piece;
        // the indexes of an unusable fit mean nothing on the line's own pitch.
        if (fitted)
            for (CharInfo* c = first; c; c = c->next_char) setGridIndex(c, 0);
        pitch = l->char_pitch;
        origin = first->x - l->char_pitch + W / 2;
    }
    int best = 0;
    for (CharInfo* c = first; c; c = c->next_char) {
        if (gridIndex(c) == 0) continue;
        const int dev = static_cast<int>(gridIndex(c) * pitch + origin) - c->x;
        if (dev < static_cast<int>(pitch / 2)) best = std::max(best, dev);
    }
    double b = origin + 2 * pitch - best;
    CharInfo* start = first;
    CharInfo* n = first;
    for (long steps = 0; n && steps < kAdjStepLimit; ++steps) {
        setGridIndex(n, 0);
        setPitchCentre(n, 0);
        const int bi = static_cast<int>(b);
        const bool after = n->x > bi;
        const bool straddles = n->x <= bi && bi < rightOf(n) - 1;
        if (after || (straddles && rightOf(n) - 1 - bi > bi - n->x)) {
            b += pitch;
            if (n != start) {
                start = joinGroup(l, start, adjPred(n));
                start = n;
                continue;
            }
            n = n->next_char;
            continue;
        }
        if (straddles) {
            CharInfo* j = joinGroup(l, start, n);
            start = n = j->next_char;
            b += pitch;
            continue;
        }
        n = n->next_char;
    }
    if (start) {
        CharInfo* end = start;
        while (end->next_char) end = end->next_char;
        joinGroup(l, start, end);
    }
    for (CharInfo* c = l->first_char; c; c = c->next_char) {
        setGridIndex(c, 0);
        setPitchCentre(c, 0);
    }
    if (pitch >= 1 && pitch < 32767) l->char_pitch = static_cast<int16_t>(pitch);
    return 0;
}

int hGroupingBlockFixedPitch2(LineInfo* l) {
    if (!asLine(l)) return 0;
    const int H = l->thickness;
    for (CharInfo* p = l->first_char; p; p = p->next_char) {
        int i = 1;
        for (CharInfo* n = p->next_char; n && i < 5 && rightOf(n) <= p->x + H * 13 / 10 && n->space <= H / 3; n = n->next_char)
            ++i;
        p->join_pattern = setJoinPattern_withCheck(i, i);
    }
    return 0;
}

int hGroupingBlock_for_Viterbi(LineInfo* l) {
    if (!asLine(l)) return 0;
    const int P = l->char_pitch, W = l->char_width;
    for (CharInfo* n = l->first_char; n; n = n->next_char) {
        int i = 1, top = n->y, bottom = n->y + n->height, right = rightOf(n);
        for (CharInfo* c = n->next_char; c && i < 5; c = c->next_char) {
            bool take = rightOf(c) <= n->x + P * 11 / 10;
            if (!take && c->x == right) {
                const int t = std::min<int>(top, c->y), bt = std::max(bottom, c->y + c->height);
                const bool gapOk = !c->next_char || 7 * (c->next_char->x - rightOf(c) + 1) > W;
                take = rightOf(c) - n->x <= 11 * (bt - t) / 10 && gapOk;
            }
            if (!take) break;
            top = std::min<int>(top, c->y);
            bottom = std::max(bottom, c->y + c->height);
            right = rightOf(c);
            ++i;
        }
        n->join_pattern = setJoinPattern_withCheck(i, i);
    }
    return 0;
}

int vGroupingBlock_for_Viterbi(LineInfo* l) {
    if (!asLine(l)) return 0;
    const int P = l->char_pitch;
    for (CharInfo* p = l->first_char; p; p = p->next_char) {
        int i = 1;
        for (CharInfo* n = p->next_char; n && i < 5 && n->y + n->height <= p->y + P * 11 / 10; n = n->next_char) ++i;
        p->join_pattern = setJoinPattern_withCheck(i, i);
    }
    return 0;
}

int minsqar(LineInfo* l, double* pitch, double* origin) {
    return asLine(l) && pitch && origin ? fitGrid(l, pitch, origin) : -1;
}

}  // extern "C"

// ---- vertical writing (direction 1) ----

namespace {

inline int vb(const CharInfo* c) { return c->y + c->height; }

int vKind(CharInfo* p, int W) {
    const long L = p->height;
    if (L > static_cast<long>(W) * 12 / 10) p->kind = 5;
    else if (L >= static_cast<long>(W) * 9 / 10 && L <= static_cast<long>(W) * 11 / 10) {
        p->kind = 0;
        p->num_from = p->num_to = 1;
    } else if (L > static_cast<long>(W) * 11 / 10 || L > W / 2 || p->width > W / 2) {
        p->kind = 2;
    } else {
        CharInfo* prev = adjPred(p);
        const bool mark = prev && prev->kind != 3 && prev->kind != 4 && p->x >= prev->x + prev->width / 2 &&
                          prev->x + prev->width < p->x + 2 * p->width;
        p->kind = mark ? 4 : 3;
    }
    return p->kind;
}

}  // namespace

extern "C" {

// A run of non-full pieces of a vertical line between two along positions; a single piece may take
// the previous line's pitch or width as its unit when that line is similar.
int vPitchCheck(int start, int end, int count, CharInfo* first, CharInfo* last, LineInfo* l) {
    if (!asLine(l) || !asChar(first) || !asChar(last) || l->char_pitch < 1 || l->char_width < 1) return 0;
    const int P = l->char_pitch, W = l->char_width, D = P - W;
    const int L = end - start;
    const int e = (20 * L + P) / (2 * P);
    if (count >= 2) {
        if (e > 11) {
            CharInfo* before = adjPred(first);
            if (before) return ocrvPitchFromFront(l, first, last, D);
            if (last->next_char) return ocrvPitchFromRear(l, first, last, D);
            return 0;
        }
        CharInfo* c = first;
        for (int i = 0; i < count && c; ++i, c = c->next_char) {
            c->num_from = static_cast<int16_t>(count);
            c->num_to = 1;
        }
        return 0;
    }
    if (e <= 8) return 0;
    int n;
    bool overRun = false;
    if ((e + 1) % 10 <= 2) {
        n = (e + 1) / 10;
        overRun = true;
    } else {
        const int h = first->height;
        if (h < W * 18 / 10) return 0;
        auto fits = [&](int u, int& k) {
            if (u < 1) return false;
            const int t = (20 * h + u) / (2 * u);
            if ((t + 1) % 10 > 2) return false;
            k = (t + 1) / 10;
            return true;
        };
        const int d = (20 * h + P) / (2 * P), o = (20 * h + W) / (2 * W);
        int k = 0;
        bool found = fits(P, k) || fits(W, k);
        if (!found) {
            LineInfo* prev = asLine(l->prev_line);
            if (prev && ((prev->char_pitch >= P * 9 / 10 && prev->char_pitch <= P * 11 / 10) ||
                         (prev->char_width >= W * 9 / 10 && prev->char_width <= W * 11 / 10)))
                found = fits(prev->char_pitch, k) || fits(prev->char_width, k);
        }
        n = found ? k : ((d + o) / 2 + 5) / 10;
    }
    first->num_from = 1;
    first->num_to = static_cast<int16_t>(n);
    if (n >= 2) {
        int k = n;
        return overRun ? ocrvDivEqual(start, L, first, &k) : ocrvDivEqual(first->y, first->height, first, &k);
    }
    return 0;
}

}  // extern "C"

namespace {

void vPair(CharInfo* a, CharInfo* b) {
    a->num_from = b->num_from = 2;
    a->num_to = b->num_to = 1;
}

// A run of small pieces from `first`, k of them, ended by `ender` (null at the line's end).
void decideRun(LineInfo* l, CharInfo* first, int k, CharInfo* ender) {
    const int W = l->char_width, P = l->char_pitch;
    CharInfo* q = adjPred(first);
    CharInfo* lastOf = first;
    for (int i = 1; i < k && lastOf->next_char; ++i) lastOf = lastOf->next_char;
    if (k == 1) {
        CharInfo* s = first;
        CharInfo* n = ender;
        if (!n) {
            const int e2 = q ? vb(s) - q->y : 0;
            if (q && q->num_from <= 1 && (e2 < W * 11 / 10 || (e2 < W * 12 / 10 && s->space <= (W + 9) / 10)))
                vPair(q, s);
            return;
        }
        if (!q || n->y - vb(q) >= W || n->num_from > 1 || q->num_from > 1) return;
        const int e1 = vb(n) - s->y, e2 = vb(s) - q->y;
        const bool v1 = e1 < W * 11 / 10 || (e1 < W * 12 / 10 && n->space <= (W + 9) / 10);
        const bool v2 = e2 < W * 11 / 10 || (e2 < W * 12 / 10 && s->space <= (W + 9) / 10);
        if (v1 && v2) {
            if (vb(s) / 2 <= (q->y + n->y + n->height) / 2) vPair(q, s);
            else vPair(s, n);
        } else if (v2) {
            vPair(q, s);
        } else if (v1) {
            vPair(s, n);
        }
        return;
    }
    const int extent = vb(lastOf) - first->y;
    if (extent > W * 11 / 10) return;
    if (q && vb(lastOf) < vb(q) + P * 9 / 10) return;
    if (ender && ender->y < first->y + P * 9 / 10) return;
    CharInfo* c = first;
    for (int i = 0; i < k && c; ++i, c = c->next_char) {
        c->num_from = static_cast<int16_t>(k);
        c->num_to = 1;
    }
}

}  // namespace

extern "C" {

int vGroupingBlock(LineInfo* l) {
    if (!asLine(l) || l->char_width < 1 || l->char_pitch < 1) return 0;
    const int W = l->char_width, P = l->char_pitch, D = P - W;
    CharInfo* lastFull = nullptr;
    int run = 0;
    CharInfo* runFirst = nullptr;
    for (CharInfo* p = l->first_char; p; p = p->next_char) {
        if (vKind(p, W) != 0) {
            if (run++ == 0) runFirst = p;
            continue;
        }
        if (run > 0) {
            CharInfo* first = lastFull ? lastFull->next_char : l->first_char;
            const int start = lastFull ? vb(lastFull) + (D + 1) / 2 : first->y - (D + 1) / 2;
            const int end = lastFull ? p->y - D / 2 : p->y - (D + 1) / 2;
            if (const int r = vPitchCheck(start, end, run, first, adjPred(p), l)) return r;
        }
        run = 0;
        lastFull = p;
    }
    if (run > 0 && runFirst) {
        CharInfo* first = lastFull ? lastFull->next_char : l->first_char;
        CharInfo* last = first;
        for (int i = 1; i < run && last->next_char; ++i) last = last->next_char;
        const int start = lastFull ? vb(lastFull) + (D + 1) / 2 : first->y - D / 2;
        const int end = vb(last) + (D + 1) / 2;
        if (const int r = vPitchCheck(start, end, run, first, last, l)) return r;
    }
    // Second pass: small pieces of a neighbour paired by one vote.
    for (CharInfo* n = l->first_char; n; n = n->next_char) {
        if (n->kind != 7 || n->num_from > 1 || !(n->height > W * 3 / 10 && n->height < W * 8 / 10)) continue;
        CharInfo* q = adjPred(n);
        CharInfo* s = n->next_char;
        const bool v1 = q && q->num_from <= 1 && n->space <= W / 10 && vb(n) - q->y <= P * 11 / 10 && vb(n) - q->y > W * 9 / 10;
        const bool v2 = s && s->num_from <= 1 && s->space <= W / 10 && vb(s) - n->y <= P * 11 / 10 && vb(s) - n->y > W * 9 / 10;
        if (v1 != v2) vPair(v1 ? q : n, v1 ? n : s);
    }
    // Third pass: runs of small pieces.
    CharInfo* first = nullptr;
    int k = 0;
    for (CharInfo* p = l->first_char; p; p = p->next_char) {
        if (p->kind != 7 && p->kind != 4 && p->num_from <= 1 && p->num_to <= 1 && adjPred(p)) {
            CharInfo* q = adjPred(p);
            CharInfo* s = p->next_char;
            const int E = vb(p) - q->y;
            int R = W;
            if (s && (E < W * 12 / 10 || vb(s) - p->y < W * 12 / 10)) R = s->y - vb(q);
            else if (!s && E < W * 12 / 10) R = E - q->height;
            if (R <= W * 2 / 3) p->kind = 7;
        }
        if (p->kind == 7 && p->num_from <= 1 && p->num_to <= 1 && p->height <= W * 2 / 3) {
            if (k++ == 0) first = p;
            continue;
        }
        if (k > 0) decideRun(l, first, k, p);
        k = 0;
    }
    if (k > 0) decideRun(l, first, k, nullptr);
    return 0;
}

}  // extern "C"
