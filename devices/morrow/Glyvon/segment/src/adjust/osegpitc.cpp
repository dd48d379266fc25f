// Pitch division of runs of pieces in horizontal lines: character cells of the line's pitch laid
// over a run from the front or from the rear, groups of pieces closed into characters, over-wide
// pieces cut into equal parts; in fixed pitch the pieces placed on a grid.
#include "SegNodeAccess.h"
#include "SegScratch.h"

#include <algorithm>
#include <cstdlib>

using namespace glyvon;

namespace {

constexpr int kNoInk = 30601, kPitcNoNode = 710;
constexpr long kStepLimit = 1L << 20;

inline int r(const CharInfo* p) { return p->x + p->width; }
inline CharInfo* pred(CharInfo* c) { return asChar(c->prev_char); }
inline int centre(const CharInfo* p) { return p->x + p->width / 2; }

// Pieces from `from` on, `n` of them, become one character.
void closeGroup(CharInfo* from, int n) {
    CharInfo* c = from;
    for (int i = 0; i < n && c; ++i, c = c->next_char) {
        c->num_from = static_cast<int16_t>(n);
        c->num_to = 1;
    }
}

// The `n` pieces that end at `to` become one character.
void closeGroupBack(CharInfo* to, int n) {
    CharInfo* c = to;
    for (int i = 1; i < n && c && pred(c); ++i) c = pred(c);
    closeGroup(c, n);
}

int tolerance(const LineInfo* l, int D, int A) {
    const int t = l->spacing_mode == 1 ? (D + 2) / 4 : ((A + 1) - l->char_pitch) / 2;
    return std::max(t, 1);
}

struct WholePitch {
    bool pass = false, trimmed = false;
    int k = 0;
};

WholePitch wholePitch(int X, int P) {
    WholePitch w;
    const int t = (20 * X + P) / (2 * P);
    if (t >= 19 && (t + 1) % 10 <= 2) {
        w.pass = true;
        w.k = (t + 1) / 10;
        w.trimmed = (t + 1) % 10 == 2;
    }
    return w;
}

BlockInfo* blockOfPiece(CharInfo* c) { return blockOf(c); }

// The rows with ink in columns x0 .. x1 of the piece's rows; false when there are none.
bool inkRows(CharInfo* c, int x0, int x1, int& top, int& bottom) {
    BlockInfo* b = blockOfPiece(c);
    if (!b || x1 < x0) return false;
    const SegImage* im = &b->image;
    bottom = ocr_findbottom(im, x0, x1, c->y + c->height - 1, c->y);
    top = bottom < 0 ? -1 : ocr_findtop(im, x0, x1, c->y, bottom);
    return bottom >= 0 && top >= 0;
}

// The outcome of the division forms for one over-wide piece.
struct FormResult {
    int result = 0;  // a cut failure, passed on
    int parts = 1;
    bool passed = false;
    int passedAt = 0;  // start (front) or end (rear) of the last first- or third-form span that passed
    int k = 0;
};

}  // namespace

extern "C" {

int nCutBlock(CharInfo*, int) { return kNoInk; }

int hCutBlock(CharInfo* piece, int pos) {
    int t, b;
    if (!asChar(piece) || !inkRows(piece, piece->x, pos - 1, t, b)) return kNoInk;
    CharInfo* n = ocrAddChar(piece);
    if (!n) return kPitcNoNode;
    n->x = static_cast<int16_t>(pos);
    n->y = piece->y;
    n->height = piece->height;
    n->width = static_cast<int16_t>(r(piece) - pos);
    n->length = n->width;
    n->space = 0;
    ocrhSetCharData(piece, piece->x, static_cast<int16_t>(t), static_cast<int16_t>(pos - piece->x),
                    static_cast<int16_t>(b - t + 1));
    return 0;
}

int ocrhDivEqual(int start, int length, CharInfo* piece, int* k, int ref) {
    if (!k) return 0;
    if (*k < 2 || !asChar(piece) || length < 1) {
        *k = 1;
        return 0;
    }
    BlockInfo* b = blockOfPiece(piece);
    const int minpart = std::max(8, ref / 10);
    int (*cut)(CharInfo*, int) = b && b->divide_switch == 1 ? hCutBlock : nCutBlock;
    CharInfo* cur = piece;
    int cuts = 0, result = 0;
    for (int i = 1; i < *k; ++i) {
        const int pos = start + static_cast<int>(static_cast<int64_t>(i) * length / *k);
        if (pos >= r(cur)) break;
        if (pos - cur->x < minpart || r(cur) - pos <= minpart) continue;
        const int res = cut(cur, pos);
        if (res == kNoInk) continue;
        if (res != 0) {
            result = res;
            break;
        }
        ++cuts;
        cur = cur->next_char;
    }
    if (cuts == 0) {
        *k = 1;
        return result;
    }
    int parts = cuts + 1;
    int t, bt;
    CharInfo* last = cur;
    if (inkRows(cur, cur->x, r(cur) - 1, t, bt)) {
        ocrhSetCharData(cur, cur->x, static_cast<int16_t>(t), cur->width, static_cast<int16_t>(bt - t + 1));
    } else {
        last = pred(cur);
        OCRSeg_DeleteData(cur);
        --parts;
    }
    CharInfo* p = last;
    for (int i = 0; i < parts && p; ++i, p = pred(p)) p->kind = static_cast<uint8_t>(p->length <= ref ? 2 : 1);
    *k = parts;
    return result;
}

}  // extern "C"

namespace {

// Along-line views: horizontal lines and the quarter-turned lines of direction 2.
struct HAxis {
    static int pos(const CharInfo* c) { return c->x; }
    static int len(const CharInfo* c) { return c->width; }
    static int end(const CharInfo* c) { return c->x + c->width; }
    static int divEqual(int start, int length, CharInfo* piece, int* k, int ref) { return ocrhDivEqual(start, length, piece, k, ref); }
};
struct VAxis {
    static int pos(const CharInfo* c) { return c->y; }
    static int len(const CharInfo* c) { return c->height; }
    static int end(const CharInfo* c) { return c->y + c->height; }
    static int divEqual(int start, int length, CharInfo* piece, int* k, int ref) { return ocrvDivEqual_RDD(start, length, piece, k, ref); }
};

// The four forms of equal division of an over-wide piece c in the front walk.
template <class A>
FormResult frontForms(CharInfo* c, CharInfo* gs, int g, int P, int W) {
    FormResult f;
    const int u = A::end(c), v = A::pos(gs);
    CharInfo* x = c->next_char && c->next_char->kind != 4 ? c->next_char : nullptr;
    for (int form = 1; form <= 4; ++form) {
        if (form >= 3 && !x) break;
        const int end = form <= 2 ? u : A::end(x);
        const int base = form % 2 == 1 ? g : v;
        const WholePitch w = wholePitch(end - base, P);
        if (!w.pass) continue;
        int start = base;
        if (form % 2 == 1) {
            if (w.trimmed) start = w.k * P < end - v ? v : end - w.k * P;
            f.passed = true;
            f.passedAt = start;
        }
        int k = w.k;
        const int res = A::divEqual(start, end - start, c, &k, W);
        if (res != 0) {
            f.result = res;
            return f;
        }
        if (k >= 2) {
            f.parts = k;
            return f;
        }
    }
    return f;
}

// The same in the rear walk; the spans end at the cell end e or at gs's right edge.
template <class A>
FormResult rearForms(CharInfo* c, CharInfo* gs, int e, int P, int W) {
    FormResult f;
    CharInfo* p = pred(c);
    if (p && p->kind == 4) p = nullptr;
    for (int form = 1; form <= 4; ++form) {
        if (form >= 3 && !p) break;
        const int start = form <= 2 ? A::pos(c) : A::pos(p);
        const int base = form % 2 == 1 ? e : A::end(gs);
        const WholePitch w = wholePitch(base - start, P);
        if (!w.pass) continue;
        int end = base;
        if (form % 2 == 1) {
            if (w.trimmed) end = w.k * P < A::end(gs) - start ? A::end(gs) : start + w.k * P;
            f.passed = true;
            f.passedAt = end;
        }
        int k = w.k;
        const int res = A::divEqual(start, end - start, c, &k, W);
        if (res != 0) {
            f.result = res;
            return f;
        }
        if (k >= 2) {
            f.parts = k;
            return f;
        }
    }
    return f;
}

template <class Ax>
int pitchFromFront(LineInfo* line, CharInfo* first, CharInfo* last, int D, int A) {
    if (!asLine(line)) return 0;
    const int P = line->char_pitch, W = line->char_width;
    if (P < 1 || W < 1) return 0;
    CharInfo *s, *stop;
    int g;
    if (first) {
        s = first;
        stop = last ? last->next_char : nullptr;
        CharInfo* p = pred(s);
        g = p ? Ax::end(p) : Ax::pos(s) - D;
    } else {
        s = line->first_char;
        stop = last;
        g = s ? Ax::pos(s) - D : 0;
    }
    if (!s || s == stop) return 0;
    const int tol = tolerance(line, D, A);
    CharInfo *gs = s, *c = s;
    int n = 1;
    for (long steps = 0; c && c != stop && steps < kStepLimit; ++steps) {
        if (n == 1 && Ax::pos(c) > g + P) {
            c->pitch_mark = 2;
            g = Ax::pos(c) - D;
        }
        if (c->kind == 4) {
            if (c != gs) closeGroup(gs, n - 1);
            c->num_from = c->num_to = 1;
            gs = c->next_char;
            n = 1;
            g = Ax::pos(c) + P - D;
            if (gs && gs != stop) g = std::min(g, Ax::pos(gs) - D);
            c = gs;
            continue;
        }
        const int e = g + P, u = Ax::end(c), v = Ax::pos(gs), span = u - v;
        if (u > e + tol) {
            if (span <= P + tol && span <= A && (gs->kind != 3 || u - P - D - g <= 2 * tol)) {
                closeGroup(gs, n);
                n = 1, g = u;
                gs = c = c->next_char;
                continue;
            }
            if (n >= 2 && (Ax::pos(c) >= e - tol || Ax::end(pred(c)) - v >= 9 * W / 10)) {
                closeGroup(gs, n - 1);
                g = Ax::end(pred(c));
                n = 1;
                gs = c;
                continue;
            }
            bool tooWide = span > A;
            if (c->kind == 5) {
                const FormResult f = frontForms<Ax>(c, gs, g, P, W);
                if (f.result != 0) return f.result;
                if (f.parts >= 2) {
                    if (n != 1) c = gs;
                    gs = c;
                    n = 1;
                    if (f.passed) g = f.passedAt;
                    continue;
                }
                if (n == 1) {
                    const int t = (20 * (u - g) + P) / (2 * P) + 1;
                    g = t % 10 < 3 ? u : g + P * (t / 10);
                    gs = c = c->next_char;
                    continue;
                }
                tooWide = true;
            }
            if (tooWide) {
                if (gs->kind != 3) gs->kind = 7;
                CharInfo* x = gs->next_char;
                if (!x || x == stop) {
                    n = 1;
                    break;
                }
                g = std::max(Ax::pos(x) - D, Ax::end(gs));
                gs = c = x;
                n = 1;
                continue;
            }
            closeGroup(gs, n);
            n = 1, g = u;
            gs = c = c->next_char;
            continue;
        }
        if (u >= e - tol) {
            closeGroup(gs, n);
            n = 1, g = u;
            gs = c = c->next_char;
            continue;
        }
        CharInfo* nx = c->next_char;
        if (!nx || nx == stop || Ax::pos(nx) > e) {
            closeGroup(gs, n);
            n = 1;
            const int m = (u + W + v) / 2;
            g = e < m ? e : (u - v >= W ? u : m);
            gs = c = nx;
            continue;
        }
        ++n;
        c = nx;
    }
    if (n != 1 && gs) closeGroup(gs, n - 1);
    return 0;
}

template <class Ax>
int pitchFromRear(LineInfo* line, CharInfo* first, CharInfo* last, int D, int A) {
    if (!asLine(line) || !asChar(last)) return 0;
    const int P = line->char_pitch, W = line->char_width;
    if (P < 1 || W < 1) return 0;
    CharInfo* stop = first ? pred(first) : nullptr;
    if (last == stop) return 0;
    int e = last->next_char ? Ax::pos(last->next_char) : Ax::end(last);
    const int tol = tolerance(line, D, A);
    CharInfo *gs = last, *c = last;
    int n = 1;
    for (long steps = 0; c && c != stop && steps < kStepLimit; ++steps) {
        if (n == 1 && Ax::end(c) < e - P) {
            if (c->next_char) c->next_char->pitch_mark = 2;
            e = Ax::end(c) + D;
        }
        if (c->kind == 4) {
            if (c != gs) closeGroupBack(gs, n - 1);
            c->num_from = c->num_to = 1;
            e = Ax::pos(c);
            gs = pred(c);
            n = 1;
            c = gs;
            continue;
        }
        const int s0 = e - P, span = Ax::end(gs) - Ax::pos(c);
        if (Ax::pos(c) < s0 - tol) {
            if (span <= P + tol && span <= A && (gs->kind != 3 || s0 + D - Ax::pos(c) <= 2 * tol)) {
                closeGroup(c, n);
                n = 1, e = Ax::pos(c);
                gs = c = pred(c);
                continue;
            }
            if (n >= 2 && (Ax::end(c) - s0 <= tol || Ax::end(gs) - Ax::pos(c->next_char) >= 9 * W / 10)) {
                closeGroup(c->next_char, n - 1);
                e = Ax::pos(c->next_char);
                n = 1;
                gs = c;
                continue;
            }
            bool tooWide = span > A;
            if (c->kind == 5) {
                const FormResult f = rearForms<Ax>(c, gs, e, P, W);
                if (f.result != 0) return f.result;
                if (f.parts >= 2) {
                    if (n == 1) {
                        for (int i = 1; i < f.parts && c->next_char; ++i) c = c->next_char;
                    } else {
                        c = gs;
                    }
                    gs = c;
                    n = 1;
                    if (f.passed) e = f.passedAt;
                    continue;
                }
                if (n == 1) {
                    const int t = (20 * (e - Ax::pos(c)) + P) / (2 * P) + 1;
                    e = t % 10 < 3 ? Ax::pos(c) : e - P * (t / 10);
                    gs = c = pred(c);
                    continue;
                }
                tooWide = true;
            }
            if (tooWide) {
                if (gs->kind != 3) gs->kind = 7;
                CharInfo* x = pred(gs);
                if (!x || x == stop) {
                    n = 1;
                    break;
                }
                e = std::min<int>(Ax::pos(gs), Ax::end(x) + D);
                gs = c = x;
                n = 1;
                continue;
            }
            closeGroup(c, n);
            n = 1, e = Ax::pos(c);
            gs = c = pred(c);
            continue;
        }
        if (Ax::pos(c) <= s0 + tol) {
            closeGroup(c, n);
            n = 1, e = Ax::pos(c);
            gs = c = pred(c);
            continue;
        }
        CharInfo* p = pred(c);
        if (p && p != stop && Ax::end(p) >= s0) {
            ++n;
            c = p;
            continue;
        }
        closeGroup(c, n);
        n = 1;
        const int m = (Ax::pos(c) + Ax::end(gs) - W) / 2;
        e = m < s0 ? s0 : (Ax::end(gs) - Ax::pos(c) < W ? m : Ax::pos(c));
        gs = c = p;
    }
    if (n != 1 && gs) closeGroupBack(gs, n - 1);
    return 0;
}

// The division forms of the rear walk measured between right edges: spans end at the boundary m.
FormResult rightBaseForms(CharInfo* c, CharInfo* gs, int m, int D, int P, int W) {
    FormResult f;
    CharInfo* p = pred(c);
    if (p && p->kind == 4) p = nullptr;
    for (int form = 1; form <= 4; ++form) {
        if (form >= 3 && !p) break;
        const int q = form <= 2 ? c->x : p->x;
        int start, end;
        if (form % 2 == 1) {
            const WholePitch w = wholePitch(m + D - q, P);
            if (!w.pass) continue;
            start = q - D, end = m;
            if (w.trimmed) {
                if (r(gs) - q > w.k * P) start = q, end = r(gs);
                else start = m - w.k * P, end = m;
            }
            f.k = w.k;
        } else {
            const WholePitch w = wholePitch(r(gs) - q, P);
            if (!w.pass) continue;
            start = q, end = r(gs);
            f.k = w.k;
        }
        int k = f.k;
        const int res = ocrhDivEqual(start, end - start, c, &k, W);
        if (res != 0) {
            f.result = res;
            return f;
        }
        if (k >= 2) {
            f.parts = k;
            return f;
        }
    }
    return f;
}

}  // namespace

extern "C" {

int ocrhPitchFromFront(LineInfo* line, CharInfo* first, CharInfo* last, int D, int A) {
    return pitchFromFront<HAxis>(line, first, last, D, A);
}
int ocrhPitchFromRear(LineInfo* line, CharInfo* first, CharInfo* last, int D, int A) {
    return pitchFromRear<HAxis>(line, first, last, D, A);
}
int ocrvPitchFromFront_RDD(LineInfo* line, CharInfo* first, CharInfo* last, int D, int A) {
    // The direction-2 front form always starts from a given first piece.
    return first ? pitchFromFront<VAxis>(line, first, last, D, A) : 0;
}
int ocrvPitchFromRear_RDD(LineInfo* line, CharInfo* first, CharInfo* last, int D, int A) {
    return pitchFromRear<VAxis>(line, first, last, D, A);
}

int ocrhPitchFromRearRightBase(LineInfo* line, CharInfo* first, CharInfo* last, int D, int A) {
    if (!asLine(line) || !asChar(last)) return 0;
    const int P = line->char_pitch, W = line->char_width;
    if (P < 1 || W < 1) return 0;
    CharInfo* stop = first ? pred(first) : nullptr;
    if (last == stop) return 0;
    int m = r(last);
    const int tol = tolerance(line, D, A);
    CharInfo *gs = last, *c = last;
    int n = 1;
    for (long steps = 0; c && c != stop && steps < kStepLimit; ++steps) {
        if (n == 1 && r(c) < m - P) {
            if (c->next_char) c->next_char->pitch_mark = 2;
            m = r(c);
        }
        if (c->kind == 4) {
            if (c != gs) closeGroupBack(gs, n - 1);
            c->num_from = c->num_to = 1;
            gs = pred(c);
            m = gs ? r(gs) : m;
            n = 1;
            c = gs;
            continue;
        }
        const int s0 = m - P, span = r(gs) - c->x;
        CharInfo* p = pred(c);
        if (c->x >= s0 + D / 2) {
            if (c->x <= s0 + D + tol || !p || p == stop || r(p) < s0 + D / 2) {
                closeGroup(c, n);
                n = 1;
                if (p && p != stop) m = r(p);
                gs = c = p;
            } else {
                ++n;
                c = p;
            }
            continue;
        }
        // The rear form's order: a group that fits closes first.
        const bool tooWide = span > P + tol || span > A || (gs->kind == 3 && m + 2 * D - c->x - P > 2 * tol);
        if (!tooWide) {
            closeGroup(c, n);
            n = 1;
            if (p && p != stop) m = r(p);
            gs = c = p;
            continue;
        }
        if (n >= 2 && (r(c) - (s0 + D) <= tol || r(gs) - c->next_char->x >= 9 * W / 10)) {
            closeGroup(c->next_char, n - 1);
            m = r(c);
            n = 1;
            gs = c;
            continue;
        }
        if (c->kind == 5) {
            const FormResult f = rightBaseForms(c, gs, m, D, P, W);
            if (f.result != 0) return f.result;
            if (f.parts >= 2) {
                if (n == 1) {
                    for (int i = 1; i < f.parts && c->next_char; ++i) c = c->next_char;
                } else {
                    c = gs;
                }
                gs = c;
                n = 1;
                continue;
            }
        }
        if (gs->kind != 3) gs->kind = 7;
        CharInfo* x = pred(gs);
        if (!x || x == stop) {
            n = 1;
            break;
        }
        m = r(x);
        gs = c = x;
        n = 1;
    }
    if (n != 1 && gs) closeGroupBack(gs, n - 1);
    return 0;
}

int ocrhPitchFromRearFixedPitch(LineInfo* line, CharInfo* f, CharInfo*, int, int) {
    if (!asLine(line) || !asChar(f)) return 0;
    const int P = line->char_pitch, W = line->char_width;
    if (P < 1) return 0;
    int a = centre(f);
    setPitchCentre(f, a);
    for (CharInfo* p = pred(f); p && p->kind != 0 && pitchCentre(p) != centre(p); p = pred(p)) {
        // The first grid point below the piece's right end.
        int h = a - P;
        if (h >= r(p)) h -= ((h - r(p)) / P + 1) * P;
        if (h < p->x) continue;
        const int off = centre(p) - h;
        int v;
        if (std::abs(off) <= W / 10 || p->kind < 2) v = centre(p);
        else v = pitchCentre(p) != 0 ? (pitchCentre(p) + h) / 2 : h;
        setPitchCentre(p, v);
        a = v;
    }
    return 0;
}

int ocrhPitchFromFrontFixedPitch(LineInfo* line, CharInfo* f, CharInfo*, int, int) {
    if (!asLine(line) || !asChar(f)) return 0;
    const int P = line->char_pitch, W = line->char_width;
    if (P < 1) return 0;
    ocrhPitchFromRearFixedPitch(line, f, nullptr, 0, 0);
    int c = pitchCentre(f);
    for (CharInfo* p = f->next_char; p; p = p->next_char) {
        if (p->kind == 0) {
            ocrhPitchFromRearFixedPitch(line, p, nullptr, 0, 0);
            c = pitchCentre(p);
            continue;
        }
        // The first grid point at or after the piece's start.
        int d = c + P;
        if (d < p->x) d += (p->x - d + P - 1) / P * P;
        if (d >= r(p)) {
            setPitchCentre(p, 0);
            continue;
        }
        c = p->kind < 2 || std::abs(centre(p) - d) <= W / 10 ? centre(p) : d;
        setPitchCentre(p, c);
    }
    return 0;
}

}  // extern "C"

// ---- vertical writing ----

namespace {

inline int bot(const CharInfo* p) { return p->y + p->height; }

// The columns with ink over the piece's rows y0 .. y1; false when there are none.
bool inkColumns(CharInfo* c, int y0, int y1, int& left, int& right) {
    BlockInfo* b = blockOf(c);
    if (!b || y1 < y0) return false;
    const SegImage* im = &b->image;
    right = ocr_findright(im, y0, y1, c->x + c->width - 1, c->x);
    left = right < 0 ? -1 : ocr_findleft(im, y0, y1, c->x, right);
    return right >= 0 && left >= 0;
}

int verticalTolerance(int D) { return D >= -5 && D <= 1 ? 1 : std::max((D + 2) / 4, 1); }
int groupMargin(int D) { return D == 0 ? 1 : (D >= 4 ? D / 2 : 2); }

// Cuts p at row `pos` and settles both parts; 0, 30601 (refused) or a failure.
int cutVertical(CharInfo* p, int pos, int W, bool lowerIsNew, int (*cutter)(CharInfo*, int)) {
    const int res = cutter(p, pos);
    if (res != 0) return res;
    CharInfo* lower = p->next_char;
    if (lower && vFitBlock(lower) != 0) {
        OCRSeg_DeleteData(lower);
        lower = nullptr;
    }
    if (lowerIsNew) {
        if (lower) lower->kind = static_cast<uint8_t>(lower->height > W * 12 / 10 ? 5 : 2);
        p->kind = 2;
    } else {
        p->kind = static_cast<uint8_t>(p->height > W * 12 / 10 ? 5 : 2);
        if (lower) lower->kind = 2;
    }
    return 0;
}

// Where a single cut of the group gs .. p goes (front form), or -1 when none is made.
int singleCutFront(CharInfo* p, CharInfo* gs, int e, int P, int W) {
    if (wholePitch(p->height, P).pass) return -1;
    const int S = bot(p) - gs->y;
    int g = (20 * S + P) / (2 * P) + 1;
    if (g > 22 && g % 10 >= 3) g = (20 * S + W) / (2 * W) + 1;
    if (g >= 20 && g % 10 <= 2) return gs->y + S / (g / 10);
    CharInfo* s = p->next_char;
    if (p == gs && s) {
        const WholePitch w = wholePitch(bot(s) - p->y, P);
        if (w.pass) return p->y + (bot(s) - p->y) / w.k;
    }
    return e;
}

}  // namespace

extern "C" {

int vFitBlock(CharInfo* piece) {
    int l, r;
    if (!asChar(piece) || !inkColumns(piece, piece->y, bot(piece) - 1, l, r)) return -1;
    ocrvSetCharData(piece, static_cast<int16_t>(l), piece->y, static_cast<int16_t>(r - l + 1), piece->height);
    return 0;
}

int vCutBlock(CharInfo* piece, int pos) {
    int l, r;
    if (!asChar(piece)) return kNoInk;
    // A position past the bottom leaves an empty lower part; no row below the piece is read.
    pos = std::min(pos, bot(piece));
    if (!inkColumns(piece, piece->y, pos - 1, l, r)) return kNoInk;
    CharInfo* n = ocrAddChar(piece);
    if (!n) return kPitcNoNode;
    n->y = static_cast<int16_t>(pos);
    n->x = piece->x;
    n->width = piece->width;
    n->height = static_cast<int16_t>(bot(piece) - pos);
    n->length = n->height;
    n->space = 0;
    ocrvSetCharData(piece, static_cast<int16_t>(l), piece->y, static_cast<int16_t>(r - l + 1),
                    static_cast<int16_t>(pos - piece->y));
    return 0;
}

int ocrvDivEqual_RDD(int start, int length, CharInfo* piece, int* k, int ref) {
    if (!k) return 0;
    if (*k < 2 || !asChar(piece) || length < 1) {
        *k = 1;
        return 0;
    }
    const int minpart = std::max(8, ref / 10);
    CharInfo* cur = piece;
    int cuts = 0, result = 0;
    for (int i = 1; i < *k; ++i) {
        const int pos = start + static_cast<int>(static_cast<int64_t>(i) * length / *k);
        if (pos >= bot(cur)) break;
        if (pos - cur->y < minpart || bot(cur) - pos <= minpart) continue;
        const int res = vCutBlock(cur, pos);
        if (res == kNoInk) continue;
        if (res != 0) {
            result = res;
            break;
        }
        ++cuts;
        cur = cur->next_char;
    }
    if (cuts == 0) {
        *k = 1;
        return result;
    }
    int parts = cuts + 1;
    CharInfo* last = cur;
    if (vFitBlock(cur) != 0) {
        last = pred(cur);
        OCRSeg_DeleteData(cur);
        --parts;
    }
    CharInfo* p = last;
    for (int i = 0; i < parts && p; ++i, p = pred(p)) p->kind = static_cast<uint8_t>(p->length <= ref ? 2 : 1);
    *k = parts;
    return result;
}

int ocrvDivEqual(int start, int length, CharInfo* piece, int* k) {
    if (!k) return 0;
    if (*k < 2 || !asChar(piece) || length < 1) {
        *k = 1;
        return 0;
    }
    BlockInfo* b = blockOf(piece);
    int (*cut)(CharInfo*, int) = b && b->divide_switch == 1 ? vCutBlock : nCutBlock;
    CharInfo* cur = piece;
    int cuts = 0, result = 0;
    for (int i = 1; i < *k; ++i) {
        const int pos = start + static_cast<int>(static_cast<int64_t>(i) * length / *k);
        if (pos >= bot(cur)) break;
        if (pos <= cur->y) continue;
        const int res = cut(cur, pos);
        if (res == kNoInk) continue;
        if (res != 0) {
            result = res;
            break;
        }
        ++cuts;
        cur = cur->next_char;
    }
    if (cuts == 0) {
        *k = 1;
        return result;
    }
    int parts = cuts + 1;
    CharInfo* last = cur;
    if (vFitBlock(cur) != 0) {
        last = pred(cur);
        OCRSeg_DeleteData(cur);
        --parts;
    }
    CharInfo* p = last;
    for (int i = 0; i < parts && p; ++i, p = pred(p)) {
        p->kind = 2;
        p->num_from = p->num_to = 1;
    }
    *k = parts;
    return result;
}

int ocrvPitchFromFront(LineInfo* line, CharInfo* first, CharInfo* last, int D) {
    if (!asLine(line) || !asChar(first) || !asChar(last)) return 0;
    const int P = line->char_pitch, W = line->char_width;
    if (P < 1 || W < 1) return 0;
    CharInfo* stop = last->next_char;
    if (first == stop) return 0;
    BlockInfo* b = blockOf(line);
    int (*cutter)(CharInfo*, int) = b && b->divide_switch == 1 ? vCutBlock : nCutBlock;
    const int tol = verticalTolerance(D), mp = groupMargin(D);
    int c = pred(first) ? bot(pred(first)) : first->y - D;
    CharInfo *gs = first, *p = first;
    int n = 1;
    auto restartAfter = [&]() -> bool {
        gs->kind = 7;
        CharInfo* s = gs->next_char;
        if (!s || s == stop) return false;
        c = std::max(s->y - D, bot(gs));
        gs = p = s;
        n = 1;
        return true;
    };
    for (long steps = 0; p && p != stop && steps < kStepLimit; ++steps) {
        CharInfo* succ = p->next_char;
        if (p->kind == 4 && (succ == stop || !succ || succ->y >= p->y + W)) {
            if (p != gs) closeGroup(gs, n - 1);
            p->num_from = p->num_to = 1;
            n = 1;
            if (succ && succ != stop) c = succ->y - D;
            gs = p = succ;
            continue;
        }
        const int e = c + P, l = bot(p);
        if (l <= e + tol) {
            if (l >= e - tol || !succ || succ == stop || succ->y > e + tol) {
                closeGroup(gs, n);
                c = l >= e - tol ? l : e;
                n = 1;
                gs = p = succ;
            } else {
                ++n;
                p = succ;
            }
            continue;
        }
        if (gs->y >= l - mp - W || gs->y >= l - P) {
            closeGroup(gs, n);
            c = l, n = 1;
            gs = p = succ;
            continue;
        }
        if (p->kind != 5) {
            if (!restartAfter()) {
                n = 1;
                break;
            }
            continue;
        }
        if (n == 1) {
            int k = 0;
            bool cut = false;
            const WholePitch w = wholePitch(l - c, P);
            if (w.pass) {
                k = w.k;
                int y0 = c;
                if (w.trimmed) y0 = p->height > k * P ? p->y : l - k * P;
                c = y0;
                const int each = p->height / k;
                const int res = each >= 9 * W / 10 && each <= 11 * W / 10 ? ocrvDivEqual(p->y, p->height, p, &k)
                                                                          : ocrvDivEqual(y0, l - y0, p, &k);
                if (res != 0) return res;
                cut = k > 1;
            }
            if (!cut) {
                const WholePitch h = wholePitch(p->height, P);
                if (h.pass) {
                    k = h.k;
                    const int res = ocrvDivEqual(p->y, p->height, p, &k);
                    if (res != 0) return res;
                    cut = k > 1;
                }
            }
            if (cut) continue;
        }
        if (p->y >= e - W / 10) {
            if (n < 2) {
                if (c == gs->y) {
                    // Already measured from the group's start: go on with a single cut.
                } else {
                    c = gs->y;
                    continue;
                }
            } else {
                closeGroup(gs, n - 1);
                c = std::min<int>(p->y, e);
                gs = p;
                n = 1;
                continue;
            }
        }
        const int pos = singleCutFront(p, gs, e, P, W);
        const int res = pos < 0 ? kNoInk : cutVertical(p, pos, W, true, cutter);
        if (res == kNoInk) {
            if (!restartAfter()) {
                n = 1;
                break;
            }
            continue;
        }
        if (res != 0) return res;
        closeGroup(gs, n);
        c = bot(p);
        gs = p = p->next_char;
        n = 1;
    }
    if (n != 1 && gs) closeGroup(gs, n - 1);
    return 0;
}

int ocrvPitchFromRear(LineInfo* line, CharInfo* first, CharInfo* last, int D) {
    if (!asLine(line) || !asChar(first) || !asChar(last)) return 0;
    const int P = line->char_pitch, W = line->char_width;
    if (P < 1 || W < 1) return 0;
    CharInfo* stop = pred(first);
    if (last == stop) return 0;
    BlockInfo* b = blockOf(line);
    int (*cutter)(CharInfo*, int) = b && b->divide_switch == 1 ? vCutBlock : nCutBlock;
    const int tol = verticalTolerance(D), mp = groupMargin(D);
    int d = last->next_char ? last->next_char->y : bot(last) + D;
    CharInfo *gs = last, *p = last;
    int n = 1;
    auto restartBefore = [&]() -> bool {
        gs->kind = 7;
        CharInfo* q = pred(gs);
        if (!q || q == stop) return false;
        d = std::min<int>(gs->y, bot(q) + D);
        gs = p = q;
        n = 1;
        return true;
    };
    for (long steps = 0; p && p != stop && steps < kStepLimit; ++steps) {
        CharInfo* pr = pred(p);
        CharInfo* succ = p->next_char;
        if (p->kind == 4 && (!pr || pr == stop || (succ && succ->y >= p->y + W))) {
            if (p != gs) closeGroupBack(gs, n - 1);
            p->num_from = p->num_to = 1;
            n = 1;
            if (pr && pr != stop) d = bot(pr) + D;
            gs = p = pr;
            continue;
        }
        const int s0 = d - P;
        if (p->y >= s0 - tol) {
            if (p->y <= s0 + tol || !pr || pr == stop || bot(pr) < s0 - tol) {
                closeGroup(p, n);
                d = p->y <= s0 + tol ? p->y : s0;
                n = 1;
                gs = p = pr;
            } else {
                ++n;
                p = pr;
            }
            continue;
        }
        if (p->y + mp + W >= bot(gs) || p->y + P >= bot(gs)) {
            closeGroup(p, n);
            d = p->y, n = 1;
            gs = p = pr;
            continue;
        }
        if (p->kind != 5) {
            if (!restartBefore()) {
                n = 1;
                break;
            }
            continue;
        }
        if (n == 1) {
            bool cut = false;
            int k = 0;
            const WholePitch w = wholePitch(d - p->y, P);
            if (w.pass) {
                k = w.k;
                int end = d;
                if (w.trimmed) end = k * P < p->height ? bot(p) : p->y + k * P;
                d = end;
                const int each = p->height / k;
                const int res = each >= 9 * W / 10 && each <= 11 * W / 10 ? ocrvDivEqual(p->y, p->height, p, &k)
                                                                          : ocrvDivEqual(p->y, end - p->y, p, &k);
                if (res != 0) return res;
                cut = k > 1;
            }
            if (!cut) {
                const WholePitch h = wholePitch(p->height, P);
                if (h.pass) {
                    k = h.k;
                    const int res = ocrvDivEqual(p->y, p->height, p, &k);
                    if (res != 0) return res;
                    cut = k > 1;
                }
            }
            if (cut) {
                for (int i = 1; i < k && p->next_char; ++i) p = p->next_char;
                gs = p;
                continue;
            }
        }
        if (bot(p) <= s0 + W / 10) {
            if (n >= 2) {
                closeGroup(succ, n - 1);
                d = std::max(s0, bot(p) - 1);
            } else {
                d = bot(p) - 1;
            }
            gs = p;
            n = 1;
            continue;
        }
        int pos = s0;
        if (wholePitch(p->height, P).pass) {
            pos = -1;
        } else {
            const int S = bot(gs) - p->y;
            int g = (20 * S + P) / (2 * P) + 1;
            if (g > 22 && g % 10 >= 3) g = (20 * S + W) / (2 * W) + 1;
            if (g >= 20 && g % 10 <= 2) pos = bot(gs) - S / (g / 10);
        }
        const int res = pos < 0 || pos <= p->y ? kNoInk : cutVertical(p, pos, W, false, cutter);
        if (res == kNoInk) {
            if (!restartBefore()) {
                n = 1;
                break;
            }
            continue;
        }
        if (res != 0) return res;
        CharInfo* lower = p->next_char != succ ? p->next_char : nullptr;
        if (lower && n == 1) lower->num_from = lower->num_to = 1;
        if (lower) closeGroup(lower, n);
        else if (n >= 2) closeGroup(succ, n - 1);  // the empty lower part was deleted
        d = bot(p);
        gs = p;
        n = 1;
    }
    if (n != 1 && gs) closeGroupBack(gs, n - 1);
    return 0;
}

}  // extern "C"
