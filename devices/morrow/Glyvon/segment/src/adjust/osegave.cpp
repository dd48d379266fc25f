// Character width and pitch of a line from its pieces: width histograms relative to the line's
// character height, a chain of pitch estimators, and the earlier line as the fallback.
#include "GlyvonFrame.h"
#include "SegNodeAccess.h"

#include <algorithm>
#include <cstdlib>

using namespace glyvon;

namespace {

struct WidthTables {
    int bins[100] = {};
    int classes[5] = {};
    int narrowSum = 0, narrowCount = 0;
};

void enter(WidthTables& t, int v, int H, int b) {
    const int r = v * 100 / H - b;
    if (r < 0) {
        t.narrowSum += r;
        ++t.narrowCount;
    } else if (r <= 99) {
        ++t.bins[r];
        ++t.classes[r / 20];
    }
}

// The class with the largest count, considered in the order 2, 1, 0, 3, 4.
void getmaxwfreq(const int* classes, int& count, int& best) {
    static constexpr int order[] = {2, 1, 0, 3, 4};
    best = 2;
    count = classes[2];
    for (int k : order)
        if (classes[k] > count) count = classes[k], best = k;
}

int meanBin(const int* bins, int from, int to) {
    long sum = 0, n = 0;
    for (int i = from; i <= to; ++i) sum += static_cast<long>(i) * bins[i], n += bins[i];
    return n ? static_cast<int>(sum / n) : from;
}

int widthFromTables(const WidthTables& t, int k, int b, int H) {
    int m;
    if (k == 2) {
        m = meanBin(t.bins, 40, 59);
    } else if (k >= 3) {
        m = meanBin(t.bins, 20 * k, 20 * k + 19);
    } else {
        int last = k, n = t.classes[k];
        while (last < 2 && t.classes[last + 1] > 0) n += t.classes[++last];
        const int top = last == 2 ? 50 : 20 * (last + 1) - 1;
        m = 20 * k;
        if (n >= 3) {
            int need = (2 * n + 4) / 10;
            for (int i = top; i >= 0; --i) {
                need -= t.bins[i];
                if (need <= 0) {
                    m = i;
                    break;
                }
            }
        } else {
            for (int i = top; i >= 0; --i)
                if (t.bins[i]) {
                    m = i;
                    break;
                }
        }
    }
    return (m + b) * H / 100;
}

bool narrowRule(const WidthTables& t, int limit) { return t.narrowCount >= 1 && t.narrowCount >= limit; }
int narrowWidth(const WidthTables& t, int b, int H) { return (t.narrowSum / t.narrowCount + b) * H / 100; }

// Pieces whose length is above the narrow width.
void fillPlain(LineInfo* l, const BlockInfo* blk, WidthTables& t, int H, int b) {
    for (CharInfo* c = l->first_char; c; c = c->next_char)
        if (c->length > blk->narrow_char_width) enter(t, c->length, H, b);
}

// Narrow pieces counted together with their followers while the span stays narrow.
void fillPaired(LineInfo* l, WidthTables& t, int H, int b) {
    CharInfo* pending = nullptr;
    int s = 0;
    for (CharInfo* c = l->first_char; c; c = c->next_char) {
        c->work = 0;
        const int r = c->length * 100 / H - b;
        if (r >= 40) {
            if (pending) enter(t, s, H, b);
            enter(t, c->length, H, b);
            pending = nullptr;
        } else if (!pending) {
            pending = c;
            s = c->length;
        } else {
            const int tt = s + c->space + c->length, r2 = tt * 100 / H - b;
            if (r2 <= 39) {
                ++pending->work;
                s = tt;
            } else if (r2 <= 59) {
                ++pending->work;
                enter(t, tt, H, b);
                pending = nullptr;
            } else {
                enter(t, s, H, b);
                pending = c;
                s = c->length;
            }
        }
    }
    if (pending) enter(t, s, H, b);
}

int store(LineInfo* l, int w) {
    l->char_width = static_cast<int16_t>(w);
    return w;
}

int hFindChWid(LineInfo* l, const BlockInfo* blk, int H, int b) {
    WidthTables t;
    fillPlain(l, blk, t, H, b);
    if (narrowRule(t, l->char_count * 8 / 10)) return store(l, narrowWidth(t, b, H));
    int count, k;
    getmaxwfreq(t.classes, count, k);
    return store(l, count ? widthFromTables(t, k, b, H) : 0);
}

int getwidthfreq(LineInfo* l, const BlockInfo* blk, WidthTables& t, int H, int b) {
    t = WidthTables{};
    if (blk->pitch_mode == 4) fillPaired(l, t, H, b);
    else fillPlain(l, blk, t, H, b);
    return narrowRule(t, l->char_count * 8 / 10) ? narrowWidth(t, b, H) : 0;
}

int hFindChWidFixedPitch(LineInfo* l, const BlockInfo* blk, int H, int b) {
    if (b <= 0) b = 50;
    WidthTables t;
    if (int w = getwidthfreq(l, blk, t, H, b)) return store(l, w);
    int count, k;
    getmaxwfreq(t.classes, count, k);
    if (!count) return store(l, 0);
    if (k == 0) {
        b = 0;
        if (int w = getwidthfreq(l, blk, t, H, b)) return store(l, w);
        getmaxwfreq(t.classes, count, k);
        if (!count) return store(l, 0);
    }
    return store(l, widthFromTables(t, k, b, H));
}

// Deletes a piece and renews the spacing of the one that follows it.
void deleteAndRenew(CharInfo* c) {
    CharInfo* next = c->next_char;
    OCRSeg_DeleteData(c);
    if (next) ocrhSetCharData(next, next->x, next->y, next->width, next->height);
}

int hFindChWidFixedPitchSquare(LineInfo* l, const BlockInfo* blk, int H, int b) {
    const int t = (H + 9) / 10, near = H * 11 / 20;
    for (CharInfo* c = l->first_char; c;) {
        CharInfo* next = c->next_char;
        if (c->width <= t && c->height <= t) deleteAndRenew(c);
        c = next;
    }
    WidthTables tables;
    int units = 0;
    auto unit = [&](int span) {
        ++units;
        if (span > blk->narrow_char_width) enter(tables, span, H, b);
    };
    CharInfo* prev = l->first_char;
    while (prev) {
        CharInfo* cur = prev->next_char;
        if (!cur) {
            unit(prev->length);
            break;
        }
        if (cur->distance >= near) {
            unit(prev->length);
            prev = cur;
            continue;
        }
        CharInfo* shorter = cur->length < prev->length ? cur : prev;
        if (shorter->length <= t) {
            CharInfo* survivor = shorter == prev ? cur : prev;
            deleteAndRenew(shorter);
            prev = survivor;
            continue;
        }
        int g = prev->length + cur->space, h = g + cur->length;
        CharInfo* x = cur->next_char;
        while (x && g / 2 + x->distance < near) {
            g = h + x->space;
            h = g + x->length;
            x = x->next_char;
        }
        unit(h);
        prev = x;
    }
    const int n = units;
    const int d = n >= 18 ? 6 * n : n >= 12 ? 4 * n + 36 : n >= 6 ? 6 * n + 12 : 8 * n;
    if (narrowRule(tables, d / 10)) return store(l, narrowWidth(tables, b, H));
    int count, k;
    getmaxwfreq(tables.classes, count, k);
    return store(l, count ? widthFromTables(tables, k, b, H) : 0);
}

int vFindChWid(LineInfo* l, const BlockInfo* blk, int H, int b) {
    int R = H;
    for (int pass = 0; pass < 2; ++pass) {
        WidthTables t;
        int counted = 0;
        for (CharInfo* c = l->first_char; c; c = c->next_char)
            if (c->length > blk->narrow_char_width) enter(t, c->length, R, b), ++counted;
        if (t.narrowCount >= 2 && t.narrowCount >= counted * 9 / 10) return store(l, narrowWidth(t, b, R));
        int count, k;
        getmaxwfreq(t.classes, count, k);
        if (!count) return store(l, 0);
        if (pass == 0 && count == 1) {
            int coarse[5] = {};
            for (CharInfo* c = l->first_char; c; c = c->next_char) {
                if (c->length <= blk->narrow_char_width) continue;
                const int p = c->length * 100 / R, q = ((p - b) * 10 + 200) / 100;
                for (int j = 0; j < 5; ++j)
                    if (2 * j + 1 <= q && q <= 2 * j + 4) ++coarse[j];
            }
            int cc, j;
            getmaxwfreq(coarse, cc, j);
            if (j >= 3) {
                R = (b + 20 * j + 10) * R / 100;
                if (R < 1) return store(l, 0);
                continue;
            }
        }
        return store(l, widthFromTables(t, k, b, R));
    }
    return l->char_width;
}

bool similarWidth(int a, int b) { return b * 8 / 10 <= a && a <= b * 12 / 10; }

LineInfo* earlierLine(LineInfo* l) {
    LineInfo* e = asLine(l->prev_line);
    return e && e->char_count > 0 ? e : nullptr;
}

// The largest extent of the pieces across the line, for a line whose height was never set.
int heightFromPieces(LineInfo* l, bool vertical) {
    int h = 0;
    for (CharInfo* c = l->first_char; c; c = c->next_char) h = std::max<int>(h, vertical ? c->width : c->height);
    return h;
}

// Square cells: pieces of one character whose centres lie close together are merged.
void joinSquareCells(LineInfo* l, int H) {
    const int W = l->char_width;
    const int near = std::max(H, W) * 11 / 20, gapmax = (H + 9) / 10;
    int best = 3 * H / 2;
    CharInfo* prev = l->first_char;
    CharInfo* cur = prev ? prev->next_char : nullptr;
    while (prev && cur) {
        bool join = cur->distance < near;
        if (!join) {
            CharInfo* x = cur->next_char;
            if (cur->space > gapmax || prev->length + cur->space + cur->length >= best) {
                if (x) best = std::min(best, cur->length + cur->space + x->space);
                prev = cur;
                cur = x;
                continue;
            }
            if (x && prev->length + cur->length + cur->space > x->length + cur->length + x->space) {
                prev = cur;
                cur = x;
                continue;
            }
            join = true;
        }
        CharInfo* lastMember = cur;
        int g = prev->length + cur->space, h = g + cur->length;
        for (CharInfo* x = cur->next_char; x && g / 2 + x->distance < near; x = x->next_char) {
            g = h + x->space;
            h = g + x->length;
            lastMember = x;
        }
        CharInfo* kept = ocrhJoinblock(l, prev, lastMember);
        prev = kept ? kept->next_char : nullptr;
        cur = prev ? prev->next_char : nullptr;
    }
}

enum class Form { plain, rdd, viterbi };

int findCharWidth(void* node, Form form) {
    const bool rdd = form == Form::rdd;
    LineInfo* l = asLine(node);
    BlockInfo* blk = l ? blockOf(l) : nullptr;
    if (!l || !blk) return 501;
    const bool vertical = blk->direction != 0;
    if (l->char_height <= 0) l->char_height = static_cast<int16_t>(heightFromPieces(l, vertical));
    const int H = l->char_height;
    if (H <= 0) {
        l->char_width = 0;
        l->char_pitch = 0;
        return 0;
    }
    LineInfo* e = earlierLine(l);
    int w;
    if (rdd) w = hFindChWid(l, blk, H, 50);
    else if (vertical) w = vFindChWid(l, blk, H, 50);
    else if (blk->pitch_mode == 1 || (blk->pitch_mode == 4 && form == Form::plain)) w = hFindChWidFixedPitch(l, blk, H, 50);
    else if (blk->pitch_mode == 3) w = hFindChWidFixedPitchSquare(l, blk, H, 50);
    else w = hFindChWid(l, blk, H, 50);
    if (w == 0)
        l->char_width = static_cast<int16_t>(e && e->char_width != 0 && similarWidth(H, e->char_height) ? e->char_width
                                                                                                 : H * 100 / 90);
    if (!rdd && blk->pitch_mode == 3 && l->char_width > 0) joinSquareCells(l, H);
    if (e && e->char_width > 0) {
        const int W = l->char_width, EW = e->char_width;
        if (W < EW * 5 / 10) {
            long s = 0;
            const long limit = 3L * e->char_pitch;
            for (CharInfo* c = l->first_char; c && s < limit; c = c->next_char)
                s += c == l->first_char ? c->length : c->space + c->length;
            if (s < limit || (l->char_count <= 3 && e->char_count >= 7)) {
                bool longPiece = false;
                for (CharInfo* c = l->first_char; c; c = c->next_char) longPiece |= c->length > 2 * W;
                if (longPiece && l->thickness > e->thickness * 8 / 10 && l->thickness < e->thickness * 11 / 10)
                    l->char_width = static_cast<int16_t>(EW);
            }
        } else if (!rdd && blk->direction == 1 && W > 0) {
            const int d = (20 * W + EW) / (2 * EW);
            if ((d + 1) % 10 <= 2 && d >= 19 && d <= 28 && W * 100 / H > H * 200 / W)
                l->char_width = static_cast<int16_t>(W / 2);
        }
    }
    return 0;
}

bool regular(const CharInfo* c, int W) {
    const int r = c->length * 100 / W;
    return r >= 85 && r <= 119;
}

int setPitch(LineInfo* l, long p) {
    l->char_pitch = static_cast<int16_t>(p);
    return static_cast<int>(p);
}

// Gap limit of fixed pitch: from the class of the centre distances of regular neighbours.
int fixedGapLimit(LineInfo* l, int W) {
    int classes[5] = {};
    for (CharInfo* c = l->first_char; c; c = c->next_char) {
        CharInfo* p = asChar(c->prev_char);
        if (p && regular(c, W) && regular(p, W)) ++classes[std::clamp((c->distance * 20 / W - 15) / 10, 0, 4)];
    }
    int count, k;
    getmaxwfreq(classes, count, k);
    return (10 * k + 35) * W / 20;
}

int findPitch1(LineInfo* l, bool fixed) {
    const int W = l->char_width;
    const int limit = fixed ? fixedGapLimit(l, W) : W / 2;
    long sum = 0, n = 0;
    for (CharInfo* c = l->first_char; c; c = c->next_char) {
        CharInfo* p = asChar(c->prev_char);
        if (p && regular(c, W) && regular(p, W) && c->space < limit) sum += c->distance, ++n;
    }
    return setPitch(l, n && l->char_count >= 2 ? sum / n : 0);
}

int findPitch2(LineInfo* l) {
    const int W = l->char_width;
    if (l->char_count < 2) return setPitch(l, 0);
    long closeSum = 0, closeN = 0, wideSum = 0, wideN = 0;
    for (CharInfo* c = l->first_char; c; c = c->next_char) {
        CharInfo* p = asChar(c->prev_char);
        if (!p || p->length * 4 <= W || !regular(c, W)) continue;
        if (c->space < W / 2) {
            int g = c->space;
            if (p->length <= W) {
                int a = p->length;
                for (CharInfo* q = asChar(p->prev_char); q && a + p->space + q->length <= W; q = asChar(q->prev_char)) {
                    a += p->space + q->length;
                    p = q;
                }
                g -= (W - a) / 2;
            }
            closeSum += g, ++closeN;
        } else if (CharInfo* x = c->next_char) {
            if (std::abs(c->space - x->space) <= W * 5 / 10) wideSum += c->space, ++wideN;
        }
    }
    if (closeN >= 2) {
        if (wideN > 2 * closeN && wideSum / wideN < W * 15 / 10) return setPitch(l, W + wideSum / wideN);
        return setPitch(l, W + closeSum / closeN);
    }
    if (wideN < 2) return setPitch(l, 0);
    const long m = wideSum / wideN;
    if (m < W * 15 / 10) return setPitch(l, W + m);
    long hits = 0;
    for (CharInfo* c = l->first_char ? l->first_char->next_char : nullptr; c; c = c->next_char)
        hits += c->distance >= m + W / 2 && c->distance <= m + 3 * W / 2;
    return setPitch(l, hits >= wideN / 2 ? W + m : 0);
}

// Mean bin of the window around the best class (ties to the lower class); -1 when the window is empty.
long windowMean(const int* bins, const int* classes, long& n) {
    int k = 0;
    for (int i = 1; i < 5; ++i)
        if (classes[i] > classes[k]) k = i;
    const int from = k == 0 ? 0 : k == 4 ? 70 : 20 * k - 10, to = k == 0 ? 29 : k == 4 ? 99 : 20 * k + 29;
    long sum = 0;
    n = 0;
    for (int i = from; i <= to; ++i) sum += static_cast<long>(i) * bins[i], n += bins[i];
    return n ? (sum + n - 1) / n : -1;
}

int findPitch4(LineInfo* l) {
    const int H = l->char_height;
    if (!l->first_char) return 0;
    int lim = 11 * H / 10, M = 0;
    for (CharInfo* c = l->first_char; c; c = c->next_char)
        if (c->length < lim) M = std::max<int>(M, c->length);
    if (M == 0) return 0;
    if (H < M) lim = 11 * M / 10;
    int bins[100] = {}, classes[5] = {};
    auto enterSpan = [&](int v) {
        if (v >= 0 && v <= 99) ++bins[v], ++classes[v / 20];
    };
    for (CharInfo* a = l->first_char; a;) {
        CharInfo* c = a->next_char;
        while (c && c->x + c->width - a->x <= lim) c = c->next_char;
        if (!c) break;
        enterSpan((c->x - M - a->x) * 100 / H);
        a = c;
    }
    CharInfo* last = l->first_char;
    while (last->next_char) last = last->next_char;
    for (CharInfo* a = last; a;) {
        CharInfo* p = asChar(a->prev_char);
        while (p && a->x + a->width - p->x <= lim) p = asChar(p->prev_char);
        if (!p) break;
        enterSpan((a->x + a->width - p->x - M - p->width) * 100 / H);
        a = p;
    }
    long n = 0;
    const long mean = windowMean(bins, classes, n);
    if (n < 1) return setPitch(l, 0);
    l->char_width = static_cast<int16_t>(M);
    return setPitch(l, mean * H / 100 + M);
}

int findPitch3(LineInfo* l, const BlockInfo* blk) {
    const int H = l->char_height;
    int bins[100] = {}, classes[5] = {};
    for (CharInfo* c = l->first_char; c; c = c->next_char) {
        if (c->length <= blk->narrow_char_width || c->space == 32767 || c->space <= 0) continue;
        const int i = c->space * 100 / H;
        if (i <= 99) ++bins[i], ++classes[i / 20];
    }
    long n = 0;
    const long mean = windowMean(bins, classes, n);
    if (n > 1) return setPitch(l, l->char_width + mean * H / 100 + 1);
    setPitch(l, 0);
    return findPitch4(l);
}

// Units of a piece and the followers its work field names, against the width.
int mergedUnitPitch(LineInfo* l, const BlockInfo* blk) {
    const int W = l->char_width;
    const int limit = blk->direction == 0 && blk->pitch_mode == 1 ? fixedGapLimit(l, W) : W / 2;
    long total = 0, count = 0, prevInner = 0;
    bool prevRegular = false;
    for (CharInfo* u = l->first_char; u;) {
        const long d = u->distance;
        long f = u->length, inner = 0;
        CharInfo* last = u;
        bool complete = true;
        for (int n = u->work; n > 0; --n) {
            CharInfo* x = last->next_char;
            if (!x) {
                complete = false;
                break;
            }
            last->work = 0;
            f += x->space + x->length;
            inner += x->distance;
            last = x;
        }
        if (!complete) break;
        const long r = f * 100 / W;
        const bool isRegular = r >= 85 && r <= 119;
        if (isRegular && prevRegular && last->space < limit) {
            total += d + inner / 2 + prevInner / 2;
            ++count;
        }
        prevRegular = isRegular;
        prevInner = inner;
        u = last->next_char;
    }
    return setPitch(l, count > 0 ? total / count : 0);
}

int findCharPitch(void* node, Form form) {
    const bool rdd = form == Form::rdd;
    LineInfo* l = asLine(node);
    BlockInfo* blk = l ? blockOf(l) : nullptr;
    if (!l || !blk) return 502;
    // Nothing to measure against: no step may divide by a width or height below 1.
    if (l->char_width < 1 || l->char_height < 1) {
        if (l->char_pitch < l->char_width) l->char_pitch = l->char_width;
        return 0;
    }
    const bool fixed = !rdd && blk->direction == 0 && (blk->pitch_mode == 1 || blk->pitch_mode == 4);
    LineInfo* e = earlierLine(l);
    const bool borrow = e && e->char_count >= 8 && e->char_pitch != 0 && similarWidth(l->char_height, e->char_height) &&
                        similarWidth(l->char_width, e->char_width);
    const int first = form == Form::viterbi ? mergedUnitPitch(l, blk) : findPitch1(l, fixed);
    if (first == 0) {
        if (l->char_count <= 7 && borrow) {
            if (findPitch3(l, blk) == 0) l->char_pitch = e->char_pitch;
        } else {
            const int p2 = findPitch2(l);
            const int p3 = p2 ? p2 : findPitch3(l, blk);
            if (p2 == 0 && p3 == 0) {
                l->char_pitch =
                    static_cast<int16_t>(borrow && e ? e->char_pitch : l->char_width * 120 / 100);
            }
        }
    }
    if (l->char_pitch < l->char_width) l->char_pitch = l->char_width;
    return 0;
}

// ---- averages with division of over-wide pieces ----

constexpr int kFewParts = 30801, kManyParts = 30802;
// Each further turn needs a division that made more pieces; the node store bounds them, this too.
constexpr int kAverageTurns = 256;

int hFindChWidForViterbi(LineInfo* l, int H, int b) {
    WidthTables t;
    fillPaired(l, t, H, b);
    if (narrowRule(t, l->char_count * 8 / 10)) return store(l, narrowWidth(t, b, H));
    int count, k;
    getmaxwfreq(t.classes, count, k);
    return store(l, count ? widthFromTables(t, k, b, H) : 0);
}

int segmentCheck(LineInfo* l, bool vertical) {
    const int W = l->char_width;
    if (W < 1) return 0;
    const long limit = static_cast<long>(W) * 13 / 10;
    bool few = false;
    for (CharInfo* c = l->first_char; c;) {
        if ((vertical ? c->height : c->width) <= limit) {
            c = c->next_char;
            continue;
        }
        const int r = vertical ? ocrvSegDivide(l, c) : ocrhSegDivide(l, c);
        if (r == kManyParts) return kManyParts;
        if (r == kFewParts) {
            few = true;
            // A division that leaves the piece as long as before would not move the walk on.
            if ((vertical ? c->height : c->width) > limit) c = c->next_char;
            continue;
        }
        if (r != 0) return r;
        c = c->next_char;
    }
    return few ? kFewParts : 0;
}

int segmentCheckRdd(LineInfo* l) {
    const int W = l->char_width;
    if (W < 1) return 0;
    const long limit = static_cast<long>(W) * 13 / 10;
    bool few = false;
    for (CharInfo* c = l->first_char; c;) {
        if (c->height <= limit) {
            c = c->next_char;
            continue;
        }
        const int r = ocrvSegDivide_RDD(l, c);
        if (r == kManyParts) return kManyParts;
        if (r == kFewParts) {
            few = true;
            if (c->height > limit) c = c->next_char;
            continue;
        }
        if (r != 0) return r;
        c = c->next_char;
    }
    return few ? kFewParts : 0;
}

// The width again; the old one stays when nothing is found.
void widthAgain(LineInfo* l, int (*strategy)(LineInfo*, const BlockInfo*, int, int), const BlockInfo* blk) {
    const int16_t W = l->char_width;
    if (l->char_height < 1 || strategy(l, blk, l->char_height, 50) == 0) l->char_width = W;
}

void pitchAgain(LineInfo* l, bool fixed) {
    const int16_t P = l->char_pitch;
    if (l->char_width >= 1 && findPitch1(l, fixed) == 0) {
        if (l->char_count < 8 || findPitch2(l) == 0) l->char_pitch = P;
    } else if (l->char_width < 1) {
        l->char_pitch = P;
    }
    if (l->char_pitch < l->char_width) l->char_pitch = l->char_width;
}


// The Viterbi form of the segment check: wide pieces, and narrow neighbours merged, go to the
// division by connected components.
int segmentCheckViterbi(LineInfo* l, bool vertical) {
    const int W = l->char_width;
    if (W < 1) return 0;
    const int start = l->char_count;
    const long hi = static_cast<long>(W) * 11 / 10, lo = static_cast<long>(W) * 9 / 10, wide = static_cast<long>(W) * 16 / 10;
    auto len = [&](const CharInfo* c) { return vertical ? c->height : c->width; };
    auto pos = [&](const CharInfo* c) { return vertical ? c->y : c->x; };
    for (CharInfo* c = l->first_char; c;) {
        bool divide = len(c) > hi;
        CharInfo* n = c->next_char;
        if (!divide && n && len(c) < lo && len(n) < lo) {
            const long span = pos(n) + len(n) - pos(c);
            if (span > hi && span < wide) {
                if (!vertical) {
                    const int top = std::min(c->y, n->y), bottom = std::max(c->y + c->height, n->y + n->height);
                    ocrhSetCharData(c, c->x, static_cast<int16_t>(top), static_cast<int16_t>(span), static_cast<int16_t>(bottom - top));
                } else {
                    const int left = std::min(c->x, n->x), right = std::max(c->x + c->width, n->x + n->width);
                    ocrvSetCharData(c, static_cast<int16_t>(left), c->y, static_cast<int16_t>(right - left), static_cast<int16_t>(span));
                }
                OCRSeg_DeleteData(n);
                divide = true;
            }
        }
        if (!divide) {
            c = c->next_char;
            continue;
        }
        const int r = vertical ? ocrvSegDivide_for_Viterbi(l, c) : ocrhSegDivide_for_Viterbi(l, c);
        if (r == -1 || r == 253) return -1;
        const int steps = r >= 2 ? r : 1;
        for (int i = 0; i < steps && c; ++i) c = c->next_char;
    }
    return static_cast<double>(l->char_count) > 1.3 * start ? kManyParts : 0;
}

int checkDivideChar(LineInfo* l, bool vertical) {
    auto pos = [&](const CharInfo* c) { return vertical ? c->y : c->x; };
    auto len = [&](const CharInfo* c) { return vertical ? c->height : c->width; };
    for (CharInfo* a = l->first_char; a && a->next_char;) {
        CharInfo* b = a->next_char;
        const int a0 = pos(a), a1 = pos(a) + len(a) - 1, b0 = pos(b), b1 = pos(b) + len(b) - 1;
        if (b0 >= a0 && b1 <= a1) {
            OCRSeg_DeleteData(b);
            continue;
        }
        if (a0 >= b0 && a1 <= b1) {
            CharInfo* p = asChar(a->prev_char);
            OCRSeg_DeleteData(a);
            a = p ? p : b;
            continue;
        }
        a = b;
    }
    int inBand, plausible, total;
    CalAveCharValueConf(l, vertical, &inBand, &plausible, &total, 25);
    const int mode = inBand * 100L < total * 40L ? 1 : (inBand * 100L < total * 60L ? 2 : 0);
    const long limit = static_cast<long>(l->char_width) * 11 / 10;
    if (l->char_width < 1) return 0;
    for (CharInfo* c = l->first_char; c;) {
        if (len(c) <= limit) {
            c = c->next_char;
            continue;
        }
        const int r = vertical ? ocrvSegDivideChar(l, c, mode) : ocrhSegDivideChar(l, c, mode);
        if (r == -1 || r == 253) return -1;
        for (int i = 0; i < std::max(r, 1) && c; ++i) c = c->next_char;
    }
    return 0;
}

int vFindChWidStrategy(LineInfo* l, const BlockInfo* blk, int H, int b) { return vFindChWid(l, blk, H, b); }
int hFindChWidStrategy(LineInfo* l, const BlockInfo* blk, int H, int b) { return hFindChWid(l, blk, H, b); }
int hFixedStrategy(LineInfo* l, const BlockInfo* blk, int H, int b) { return hFindChWidFixedPitch(l, blk, H, b); }

}  // namespace

namespace glyvon {

void hFindLineInfo(LineInfo* l) {
    int top = 32767, bottom = -32768, tallest = 0;
    for (CharInfo* c = l->first_char; c; c = c->next_char) {
        top = std::min<int>(top, c->y);
        bottom = std::max(bottom, c->y + c->height);
        tallest = std::max<int>(tallest, c->height);
    }
    if (!l->first_char) return;
    l->pos = static_cast<int16_t>(top);
    l->thickness = static_cast<int16_t>(bottom - top);
    l->char_height = static_cast<int16_t>(tallest);
}

int vFindLineInfo(LineInfo* l) {
    int left = 32767, right = -32768, widest = 0;
    for (CharInfo* c = l->first_char; c; c = c->next_char) {
        left = std::min<int>(left, c->x);
        right = std::max(right, c->x + c->width);
        widest = std::max<int>(widest, c->width);
    }
    if (!l->first_char) return l->pos;
    l->pos = static_cast<int16_t>(right - 1);
    l->thickness = static_cast<int16_t>(right - left);
    l->char_height = static_cast<int16_t>(widest);
    return l->pos;
}

int CalAveCharValueConf(LineInfo* l, bool vertical, int* inBand, int* plausibleSum, int* totalSum, int tolerance) {
    *inBand = *plausibleSum = *totalSum = 0;
    const long W = l->char_width, T = l->thickness;
    int n = 0, k = 0;
    for (CharInfo* c = l->first_char; c && k < l->char_count; c = c->next_char, ++k) {
        const long e = vertical ? c->width : c->height, f = vertical ? c->height : c->width;
        *totalSum += static_cast<int>(f);
        if (!(2 * e > T && 100 * f > 25 * e && 100 * e > 25 * f)) continue;
        *plausibleSum += static_cast<int>(f);
        ++n;
        if ((100 - tolerance) * W / 100 <= f && f <= W * (tolerance + 100) / 100) *inBand += static_cast<int>(f);
    }
    return n;
}

int frameWidthHistogram(LineInfo* l, int base) {
    const BlockInfo* blk = blockOf(l);
    if (!l || !blk || l->char_height < 1) return 0;
    return hFindChWid(l, blk, l->char_height, base);
}

}  // namespace glyvon

extern "C" {

int hFindChWid_for_Viterbi(void* line, int b) {
    LineInfo* l = asLine(line);
    if (!l || l->char_height < 1) return 0;
    return hFindChWidForViterbi(l, l->char_height, b);
}

int ocrSetAverage(void* line) {
    LineInfo* l = asLine(line);
    BlockInfo* blk = l ? blockOf(l) : nullptr;
    if (!l || !blk) return 0;
    const bool vertical = blk->direction != 0;
    const bool fixed = !vertical && blk->pitch_mode == 1;
    auto strategy = vertical ? vFindChWidStrategy : (fixed ? hFixedStrategy : hFindChWidStrategy);
    OCRSeg_FindCharWidth(l);
    OCRSeg_FindCharPitch(l);
    if (blk->pitch_mode == 4) return 0;
    for (int turn = 0; turn < kAverageTurns; ++turn) {
        const int r = segmentCheck(l, vertical);
        if (r != kFewParts && r != kManyParts) return r;
        widthAgain(l, strategy, blk);
        pitchAgain(l, fixed);
        if (vertical) vFindLineInfo(l);
        else hFindLineInfo(l);
        if (r == kFewParts) return 0;
    }
    return 0;
}

int ocrSetAverage_RDD(void* line) {
    LineInfo* l = asLine(line);
    BlockInfo* blk = l ? blockOf(l) : nullptr;
    if (!l || !blk) return 0;
    OCRSeg_FindCharWidth_RDD(l);
    OCRSeg_FindCharPitch_RDD(l);
    for (int turn = 0; turn < kAverageTurns && l->first_char; ++turn) {
        const int r = segmentCheckRdd(l);
        if (r != kFewParts && r != kManyParts) return r;
        widthAgain(l, hFindChWidStrategy, blk);
        pitchAgain(l, false);
        vFindLineInfo(l);
        if (r == kFewParts) return 0;
    }
    return 0;
}

int hSegmentCheck(void* line) {
    LineInfo* l = asLine(line);
    return l ? segmentCheck(l, false) : 0;
}

int vSegmentCheck(void* line) {
    LineInfo* l = asLine(line);
    return l ? segmentCheck(l, true) : 0;
}


int OCRSeg_FindCharWidth(void* line) { return findCharWidth(line, Form::plain); }
int OCRSeg_FindCharWidth_RDD(void* line) { return findCharWidth(line, Form::rdd); }
int OCRSeg_FindCharWidth_for_Viterbi(void* line) { return findCharWidth(line, Form::viterbi); }
int OCRSeg_FindCharPitch(void* line) { return findCharPitch(line, Form::plain); }
int OCRSeg_FindCharPitch_RDD(void* line) { return findCharPitch(line, Form::rdd); }
int OCRSeg_FindCharPitch_for_Viterbi(void* line) { return findCharPitch(line, Form::viterbi); }

int ocrEvalAverage(void* line) {
    OCRSeg_FindCharWidth(line);
    return OCRSeg_FindCharPitch(line);
}

int ocrEvalAverage_RDD(void* line) {
    OCRSeg_FindCharWidth_RDD(line);
    return OCRSeg_FindCharPitch_RDD(line);
}

int ocrSetAverage_for_Viterbi(void* line) {
    LineInfo* l = asLine(line);
    BlockInfo* blk = l ? blockOf(l) : nullptr;
    if (!l || !blk) return 0;
    const bool vertical = blk->direction != 0;
    const bool fixed = blk->pitch_mode == 1;
    LineInfo* E = asLine(l->prev_line);
    OCRSeg_FindCharWidth(l);
    OCRSeg_FindCharPitch(l);
    const int T = l->thickness;
    int inBand, plausible, total;
    bool toChecks = false;
    // Own-piece correction.
    if (l->char_count >= 5 && l->char_width >= 1) {
        const int n = CalAveCharValueConf(l, vertical, &inBand, &plausible, &total, 25);
        if (n >= 5 && plausible * 100L > total * 70L && inBand * 100L < plausible * 20L) {
            const int16_t W0 = l->char_width;
            l->char_width = static_cast<int16_t>(plausible / n + 1);
            CalAveCharValueConf(l, vertical, &inBand, &plausible, &total, 10);
            if (inBand * 100L > plausible * 75L) {
                l->char_pitch = static_cast<int16_t>(l->char_pitch + l->char_width - W0);
                toChecks = true;
            } else {
                l->char_width = W0;
            }
        }
    }
    bool shortApplied = false;
    if (!toChecks && E && l->char_count <= 4 && l->char_width >= 1) {
        shortApplied = true;
        for (LineInfo* q = E; q && !toChecks; q = asLine(q->prev_line)) {
            if (q->char_count < 4) continue;
            const int TQ = q->thickness;
            if (std::abs(T - TQ) * 100L >= std::max(T, TQ) * 30L) continue;
            CalAveCharValueConf(l, vertical, &inBand, &plausible, &total, 25);
            if (inBand * 100L >= total * 60L) break;
            int qi, qp, qt;
            const int nq = CalAveCharValueConf(q, vertical, &qi, &qp, &qt, 25);
            if (nq < 4) break;
            const bool accepted = (nq >= 16 && qi * 100L > qt * 60L) || (nq < 16 && qi * 100L > qt * 80L);
            if (!accepted) break;
            l->char_width = static_cast<int16_t>((l->char_width + 4 * q->char_width) / 5);
            l->char_pitch = static_cast<int16_t>((l->char_width + 4 * q->char_pitch) / 5);
            toChecks = true;
        }
    }
    if (!toChecks && E && !shortApplied && l->char_width >= 1) {
        const int W = l->char_width, P = l->char_pitch;
        const int tol = T >= 15 ? T / 15 : 1;
        if (W < T * 9 / 10 && W <= P && E->char_count >= 16 && E->char_width > W + tol && std::abs(E->thickness - T) < tol &&
            std::abs(E->char_height - l->char_height) < tol) {
            l->char_width = static_cast<int16_t>((W + 2 * E->char_width) / 3);
            l->char_pitch = static_cast<int16_t>((P + 2 * E->char_pitch) / 3);
            toChecks = true;
        }
    }
    if (!toChecks && l->char_count <= 5 && l->end - l->start <= 8 * T) {
        const int16_t W0 = l->char_width, P0 = l->char_pitch;
        CalAveCharValueConf(l, vertical, &inBand, &plausible, &total, 25);
        if (inBand * 100L < total * 25L) {
            if (l->char_width >= 1 && (findPitch2(l) != 0 || findPitch3(l, blk) != 0)) {
                l->char_width = static_cast<int16_t>(l->char_height * 90 / 100);
                l->char_pitch = l->char_height;
            } else {
                l->char_width = static_cast<int16_t>(l->char_height * 100 / 90);
                l->char_pitch = static_cast<int16_t>(l->char_width * 120 / 100);
            }
            if (l->char_width < 1 || l->char_pitch < 1) l->char_width = W0, l->char_pitch = P0;
        }
    }
    const int c0 = l->char_count;
    const int r = vertical ? vSegmentCheck_for_Viterbi(l) : hSegmentCheck_for_Viterbi(l);
    const int c1 = l->char_count;
    if (r == kManyParts) {
        const int16_t W0 = l->char_width;
        const int got = l->char_height >= 1
                            ? (vertical ? vFindChWid(l, blk, l->char_height, 50)
                                        : (fixed ? hFindChWidFixedPitch(l, blk, l->char_height, 50)
                                                 : hFindChWidForViterbi(l, l->char_height, 50)))
                            : 0;
        if (got == 0) l->char_width = W0;
        pitchAgain(l, fixed);
    }
    const int result = vertical ? vCheckDivideChar(l) : hCheckDivideChar(l);
    if (vertical) return result;
    if (7L * (l->char_count - c0) > 3L * c0 && 20L * (c1 - c0) < 3L * c0) {
        long sum = 0, n = 0;
        for (CharInfo* c = l->first_char; c && c->next_char; c = c->next_char) {
            const int g = c->next_char->x - c->x - c->width + 1;
            if (g >= 2) sum += g, ++n;
        }
        const long m = n ? sum * 10 / n : 0;
        if (m > l->char_width) {
            LineInfo* found = nullptr;
            for (LineInfo* q = asLine(l->prev_line); q && !found; q = asLine(q->prev_line))
                if (q->char_count > 20 && std::abs(T - q->thickness) * 100L < std::max<int>(T, q->thickness) * 30L) found = q;
            if (found && found->char_width > l->char_width) {
                l->char_width = static_cast<int16_t>((l->char_width + 4 * found->char_width) / 5);
                l->char_pitch = static_cast<int16_t>((l->char_pitch + 4 * found->char_pitch) / 5);
            } else {
                l->char_width = static_cast<int16_t>(l->char_width * 14 / 10);
                l->char_pitch = static_cast<int16_t>(l->char_pitch * 14 / 10);
            }
        }
    }
    return result;
}

int hSegmentCheck_for_Viterbi(void* line) {
    LineInfo* l = asLine(line);
    return l ? segmentCheckViterbi(l, false) : 0;
}

int vSegmentCheck_for_Viterbi(void* line) {
    LineInfo* l = asLine(line);
    return l ? segmentCheckViterbi(l, true) : 0;
}

int hCheckDivideChar(void* line) {
    LineInfo* l = asLine(line);
    return l ? checkDivideChar(l, false) : 0;
}

int vCheckDivideChar(void* line) {
    LineInfo* l = asLine(line);
    return l ? checkDivideChar(l, true) : 0;
}

}  // extern "C"
