// Division of an over-wide piece by column (row) statistics: ink and joins per position rated as
// cut places, the character count that best fits the width, cuts at the best places near the
// nominal positions, a review, and the split.
#include "SegNodeAccess.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

using namespace glyvon;

namespace {

constexpr int kBad = 10;

struct Stat {
    int ink = 0, runs = 0, links = 0, linkRuns = 0, first = 0, last = 0, status = kBad, prev = 0;
};

inline bool pix(const SegImage* im, int x, int y) {
    return x >= 0 && y >= 0 && x < im->width && y < im->height &&
           (im->data[static_cast<int64_t>(y) * im->row_bytes + x / 8] & ocrBitmask[x & 7]);
}

struct Piece {
    bool vertical;
    int s, n;      // first position along the line and the count of positions
    int a0, m;     // first position across and the extent across
    int h;         // the piece's height (used by both forms)
};

// A negative size counts as none.
Piece viewOf(const CharInfo* c, bool vertical) {
    const int w = std::max<int>(c->width, 0), h = std::max<int>(c->height, 0);
    return vertical ? Piece{true, c->y, h, c->x, w, c->height} : Piece{false, c->x, w, c->y, h, c->height};
}

// Statistics of every position of the piece; rows (columns) across are relative to its start.
bool makeStats(const SegImage* im, const Piece& p, std::vector<Stat>& st) {
    try {
        st.assign(static_cast<size_t>(p.n) + 1, Stat{});
    } catch (const std::bad_alloc&) {
        return false;
    }
    auto at = [&](int along, int across) {
        return p.vertical ? pix(im, p.a0 + across, p.s + along) : pix(im, p.s + along, p.a0 + across);
    };
    for (int i = 0; i < p.n; ++i) {
        Stat& s = st[static_cast<size_t>(i)];
        s.first = -1;
        bool prevLink = false;
        for (int j = 0; j < p.m; ++j) {
            if (!at(i, j)) {
                prevLink = false;
                continue;
            }
            ++s.ink;
            if (s.first < 0) s.first = j;
            s.last = j;
            if (j == 0 || !at(i, j - 1)) ++s.runs;
            // The last row of a vertical piece at the image's bottom has no links.
            const bool atImageEnd = p.vertical && p.s + i + 1 >= im->height;
            const bool link = !atImageEnd && at(i + 1, j) && i + 1 < p.n + 1;
            if (link) {
                ++s.links;
                if (!prevLink) ++s.linkRuns;
            }
            prevLink = link;
        }
        if (s.first < 0) s.first = s.last = 0;
    }
    return true;
}

void setDivideStatus(std::vector<Stat>& st, int n, int h) {
    for (int i = 0; i <= n; ++i) {
        Stat& s = st[static_cast<size_t>(i)];
        if (i == 0 || i >= n - 1) s.status = kBad;
        else if (s.runs == 0) s.status = kBad;
        else if (s.linkRuns == 0) s.status = 1;
        else if (s.links > h / 5) s.status = kBad;
        else if (s.linkRuns == 2) s.status = s.links < h / 7 ? 3 : 4;
        else if (s.linkRuns == 1) s.status = s.links < h / 7 ? 2 : 3;
        else s.status = kBad;
    }
}

int divideConnect(const std::vector<Stat>& st, int pos, int end, int W, bool strict) {
    const int r = std::max(W * 5 / 100, 2) + (strict ? 1 : 0);
    const int lo = std::max(pos - r, 1), hi = std::min(pos + r, end - 2);
    int best = -1;
    for (int v = 0; v < 2 * r + 1; ++v) {
        const int q = v == 0 ? pos : (v % 2 ? pos - (v + 1) / 2 : pos + v / 2);
        if (q < lo || q > hi || q < 0 || q >= static_cast<int>(st.size())) continue;
        const Stat& s = st[static_cast<size_t>(q)];
        if (s.status >= kBad) continue;
        if (best < 0 || s.status < st[static_cast<size_t>(best)].status ||
            (s.status == st[static_cast<size_t>(best)].status && s.links < st[static_cast<size_t>(best)].links))
            best = q;
    }
    return best < 0 ? pos : best;
}

struct Candidate {
    int J, t, d, start;  // count, extent, distance from W, extent start along the line
    bool fromPrev, toNext;
};

struct Neighbour {
    CharInfo* c = nullptr;
    Piece v{};
    std::vector<Stat> st;
};

int statusNear(const Neighbour& nb, int local, int W) {
    const int q = divideConnect(nb.st, local, nb.v.n, W, false);
    return nb.st[static_cast<size_t>(std::clamp(q, 0, nb.v.n))].status;
}

int divideChar(LineInfo* line, CharInfo* piece, int type, bool vertical) {
    BlockInfo* blk = blockOf(line);
    const int W = line->char_width;
    if (!blk || W < 1) return 1;
    const SegImage* im = &blk->image;
    const int E = vertical ? (type == 1 ? 30 : type == 2 ? 20 : 0) : (type == 1 ? 15 : type == 2 ? 10 : 0);
    const Piece pv = viewOf(piece, vertical);
    const int w = pv.n, h = pv.h;
    if (w < 2) return 1;
    std::vector<Stat> st;
    if (!makeStats(im, pv, st)) return 253;
    setDivideStatus(st, w, h);
    Neighbour prev, next;
    prev.c = asChar(piece->prev_char);
    next.c = piece->next_char;
    for (Neighbour* nb : {&prev, &next}) {
        if (!nb->c) continue;
        nb->v = viewOf(nb->c, vertical);
        if (!makeStats(im, nb->v, nb->st)) return 253;
        setDivideStatus(nb->st, nb->v.n, nb->v.h);
    }
    const int ps = pv.s, pe = pv.s + w;
    // Extents: the piece, from prev, to next, from prev to next.
    std::vector<Candidate> cands;
    int bestD = 1 << 30, bestIndex = -1, G = 0;
    auto consider = [&](int t, int start, bool fromPrev, bool toNext) {
        if (t <= 0) return;
        const int U = t / W;
        if (U < 1) return;
        for (int J = U; J <= U + 1 && J <= 14; ++J) {
            int d;
            bool ok;
            if (!vertical) {
                const long L = static_cast<long>(W) * E / 100;
                const long q = t / J;
                d = std::abs(static_cast<int>(q) - W);
                ok = W * 90 / 100 - L < q && q < W * 110 / 100 + L && d <= ((E / 5) | 4);
            } else {
                d = J == U ? t / J - W : W - (t + G - 1) / (J + 1);
                const long lim = 30L * W / 100;
                ok = std::abs(d) <= ((E / 10) | 4) && (W * 30 <= 99 ? static_cast<long>(J) * d < lim : static_cast<long>(J) * d <= lim);
                d = std::abs(d);
            }
            if (!ok) continue;
            cands.push_back({J, t, d, start, fromPrev, toNext});
            if (d < bestD) {
                bestD = d;
                bestIndex = static_cast<int>(cands.size()) - 1;
                G = J;
            }
        }
    };
    consider(w, ps, false, false);
    if (prev.c) consider(pe - prev.v.s, prev.v.s, true, false);
    int t2 = 0;
    if (next.c) consider(t2 = next.v.s + next.v.n - ps, ps, false, true);
    if (prev.c && next.c && t2 != 0) consider(next.v.s + next.v.n - prev.v.s, prev.v.s, true, true);
    const int dropLimit = vertical ? E / 15 + 2 : 2 * E / 15 + 2;
    Candidate best{};
    if (bestIndex >= 0) {
        best = cands[static_cast<size_t>(bestIndex)];
        std::vector<Candidate> kept;
        for (const Candidate& c : cands)
            if (c.d <= bestD + dropLimit) kept.push_back(c);
        cands.swap(kept);
    }
    std::vector<int> winnerCuts;
    int winnerScore = 0, step = W;
    bool valley = true;
    if (cands.empty()) {
        // Cuts from both ends at multiples of W.
        for (int k = 1;; ++k) {
            const int a = k * W, b = w % W + (k - 1) * W;
            if (a >= w && b >= w) break;
            for (int c : {a, b})
                if (c > 0 && c < w) {
                    const int q = divideConnect(st, c, w, W, false);
                    if (q > 4 && q < w - 4) winnerCuts.push_back(q);
                }
        }
        for (int q : winnerCuts) st[static_cast<size_t>(q)].status = 1;
    } else {
        int bestScore = 1 << 30;
        bool scored = false;
        std::vector<int> bestCuts, proposed;
        for (const Candidate& c : cands) {
            const int s = c.t / c.J;
            if (s == 0 || c.t / s > 14) continue;
            std::vector<int> inner;
            int innerSum = 0, counted = 0, neighbour = 0, neighbourCuts = 0, freeCuts = 0;
            const bool endFree = !c.toNext && (!next.c || pe < next.v.s);
            const bool startFree = !c.fromPrev && (!prev.c || prev.v.s + prev.v.n < ps);
            if (endFree) ++freeCuts;
            if (startFree) ++freeCuts;
            for (int k = 1;; ++k) {
                const int at = c.start + k * s;
                if (at >= pe) break;
                if (at <= ps) continue;
                const int local = at - ps;
                if (!c.fromPrev && !c.toNext && local > w - s) break;
                const int q = divideConnect(st, local, w, W, c.J > 4);
                inner.push_back(q);
                proposed.push_back(q);
                if (endFree && w - q <= 3) continue;
                if (startFree && q != 0 && q <= 3) continue;
                innerSum += st[static_cast<size_t>(q)].status;
                ++counted;
            }
            if (c.fromPrev)
                for (int k = 1; c.start + k * s < prev.v.s + prev.v.n; ++k) {
                    const int local = k * s;
                    neighbour += prev.v.n - local <= 3 ? 1 : statusNear(prev, local, W);
                    ++neighbourCuts;
                }
            if (c.toNext)
                for (int k = 1; c.start + k * s < next.v.s + next.v.n; ++k) {
                    const int at = c.start + k * s;
                    if (at < next.v.s) continue;
                    const int local = at - next.v.s;
                    neighbour += local <= 3 || next.v.n - local <= 3 ? 1 : statusNear(next, local, W);
                    ++neighbourCuts;
                }
            int score;
            if (innerSum >= kBad * counted) score = 1000;
            else score = (innerSum + neighbour + freeCuts) * 100 / std::max(counted + neighbourCuts + freeCuts, 1);
            const bool isBest = c.J == best.J && c.t == best.t && c.start == best.start;
            if (!scored || score < bestScore ||
                (score == bestScore && (vertical || score < 1000) && isBest)) {
                bestScore = score;
                bestCuts = inner;
                step = s;
                scored = true;
            }
        }
        if (!scored) {
            const int s = best.t / std::max(best.J, 1);
            step = std::max(s, 1);
            for (int k = 1; s > 0; ++k) {
                const int at = best.start + k * s;
                if (at >= pe) break;
                if (at > ps) bestCuts.push_back(divideConnect(st, at - ps, w, W, best.J > 4));
            }
        }
        // Only the proposed cuts are reset; clean cuts nobody proposed stay cuts.
        for (int q : proposed) st[static_cast<size_t>(q)].status = kBad;
        for (int q : bestCuts)
            if (q != 0 && q != w - 1) st[static_cast<size_t>(q)].status = 1;
        winnerScore = scored ? bestScore : 0;
        valley = !vertical && winnerScore >= 101;
    }
    if (valley && !vertical) {
        int least = -1, largest = 0;
        for (int c = w / 4; c <= 3 * w / 4 && c < w; ++c) {
            const int ink = st[static_cast<size_t>(c)].ink;
            largest = std::max(largest, ink);
            if (ink < h && (least < 0 || ink < st[static_cast<size_t>(least)].ink)) least = c;
        }
        if (least > 0 && least < w - 1) {
            const Stat& s = st[static_cast<size_t>(least)];
            if (s.ink < h / 8 && 3 * s.ink < largest && s.runs == 1) st[static_cast<size_t>(least)].status = 1;
        }
    }
    // Review of the cuts.
    {
        int lo = 1 << 30, hi = -(1 << 30);
        int gA = vertical ? 0 : h - 1, gB = vertical ? pv.m - 1 : 0, r = 0, inkRows = 0;
        for (int c = 0; c < w; ++c) {
            Stat& s = st[static_cast<size_t>(c)];
            lo = std::min(lo, s.ink ? s.first : 0);
            hi = std::max(hi, s.ink ? s.last : 0);
            if (s.ink) ++inkRows;
            if (s.status != 1) continue;
            const Stat& R = st[static_cast<size_t>(r)];
            if (!vertical) {
                if (gA - gB < 5) {
                    s.status = kBad, r = c, gA = std::min(gA, lo), gB = std::max(gB, hi);
                } else if (hi - lo < 5 && c < 4) {
                    if (R.linkRuns < s.linkRuns || (R.linkRuns == s.linkRuns && R.links < s.links)) {
                        s.status = kBad, r = c, gA = std::min(gA, lo), gB = std::max(gB, hi);
                    }
                } else if (10 * (w - c) < W && next.c && 25 * (next.v.s - pe + 1) > W) {
                    int most = 0;
                    for (int k = c; k < w; ++k) most = std::max(most, st[static_cast<size_t>(k)].ink);
                    if (4 * most < h) s.status = kBad, r = c;
                }
            } else {
                // Guards: the piece's left and right columns, then the ink passed; left minus
                // right is at most 4 at the first cut and while that ink stays narrow.
                if (gA - gB <= 4) {
                    st[static_cast<size_t>(r)].status = kBad;
                    r = c;
                    gA = std::max(gA, hi), gB = std::min(gB, lo);
                } else if (hi - lo <= 4 && inkRows <= 4) {
                    if (s.linkRuns > R.linkRuns || (s.linkRuns == R.linkRuns && s.links > R.links)) {
                        st[static_cast<size_t>(r)].status = kBad;
                        r = c;
                    }
                }
            }
        }
    }
    // The split.
    const int limit = next.c ? next.v.s : (vertical ? line->end + 1 : line->end + 1);
    CharInfo* cur = piece;
    int partStart = ps, parts = 1, f = 1 << 30, l = -1;
    auto setPart = [&](CharInfo* c, int s0, int s1) {
        int a, b;
        if (l < 0) a = pv.a0, b = pv.a0 + pv.m - 1;
        else a = pv.a0 + f, b = pv.a0 + l;
        if (vertical) ocrvSetCharData(c, static_cast<int16_t>(a), static_cast<int16_t>(s0), static_cast<int16_t>(b - a + 1), static_cast<int16_t>(s1 - s0 + 1));
        else ocrhSetCharData(c, static_cast<int16_t>(s0), static_cast<int16_t>(a), static_cast<int16_t>(s1 - s0 + 1), static_cast<int16_t>(b - a + 1));
    };
    for (int c = 0; c < w; ++c) {
        const Stat& s = st[static_cast<size_t>(c)];
        if (!s.ink) continue;
        f = std::min(f, s.first), l = std::max(l, s.last);
        if (s.status != 1 || c == w - 1) continue;
        const int at = ps + c;
        if (at >= limit) {
            // The part keeps the rest of the piece, so that no ink is lost.
            for (int k = c + 1; k < w; ++k)
                if (st[static_cast<size_t>(k)].ink) f = std::min(f, st[static_cast<size_t>(k)].first), l = std::max(l, st[static_cast<size_t>(k)].last);
            setPart(cur, partStart, pe - 1);
            // The next character now starts at the cut; its far edge stays.
            if (next.c && at - next.v.s > step / 2 && at < next.v.s + next.v.n) {
                CharInfo* n = next.c;
                const int len = next.v.s + next.v.n - at;
                if (vertical) {
                    ocrvSetCharData(n, n->x, static_cast<int16_t>(at), n->width, static_cast<int16_t>(len));
                    ocrvSetNextCharData(n);
                } else {
                    ocrhSetCharData(n, static_cast<int16_t>(at), n->y, static_cast<int16_t>(len), n->height);
                    ocrhSetNextCharData(n);
                }
            }
            return parts;
        }
        setPart(cur, partStart, at);
        CharInfo* n = ocrAddChar(cur);
        if (!n) {
            // No node: the last part takes the rest of the piece, so no ink is lost.
            f = 1 << 30, l = -1;
            for (int k = partStart - ps; k < w; ++k)
                if (st[static_cast<size_t>(k)].ink) f = std::min(f, st[static_cast<size_t>(k)].first), l = std::max(l, st[static_cast<size_t>(k)].last);
            setPart(cur, partStart, pe - 1);
            blk->error = 253;
            return -1;
        }
        cur = n;
        ++parts;
        partStart = at + 1;
        f = 1 << 30, l = -1;
    }
    setPart(cur, partStart, pe - 1);
    return parts;
}

}  // namespace

extern "C" {

// Every allocation comes before the first node is changed: running out of memory leaves the
// piece whole.
int ocrhSegDivideChar(void* line, void* piece, int type) {
    LineInfo* l = asLine(line);
    CharInfo* c = asChar(piece);
    try {
        return l && c ? divideChar(l, c, type, false) : 1;
    } catch (const std::bad_alloc&) {
        return 253;
    }
}

int ocrvSegDivideChar(void* line, void* piece, int type) {
    LineInfo* l = asLine(line);
    CharInfo* c = asChar(piece);
    try {
        return l && c ? divideChar(l, c, type, true) : 1;
    } catch (const std::bad_alloc&) {
        return 253;
    }
}

}  // extern "C"
