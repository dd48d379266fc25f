// Frame slant from the solid bytes of its rules, and the horizontal rules as line nodes.
#include "GlyvonFrame.h"
#include "SegNodeAccess.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

using namespace glyvon;

namespace {

LineInfo* lastLine(BlockInfo* a) {
    LineInfo* l = a->first_line;
    for (long i = 0; l && l->next_line && i < kWalkLimit; ++i) l = l->next_line;
    return l;
}

constexpr double kNothing = 2147483647.0;

ProjRun* newRun(int first, int last) {
    ProjRun* r = new (std::nothrow) ProjRun{};
    if (r) {
        r->first_row = first;
        r->last_row = last;
    }
    return r;
}

bool overlaps(const ProjRun* a, const ProjRun* b) { return a->first_row <= b->last_row && b->first_row <= a->last_row; }

struct SlantSearch {
    ProjColumn* cols;
    int count;
    int height;
    bool links;
    bool failed = false;

    // Chains from `seed` one way; returns the columns chained and leaves the rows in S and E.
    int walk(ProjRun* seed, int c, int step, int& S, int& E) {
        ProjRun* ref = seed;
        int n = 0;
        for (int k = c + step; k >= 0 && k < count; k += step) {
            ProjRun* found = nullptr;
            for (ProjRun* r = cols[k].runs; r; r = r->next)
                if (r->chain == 0 && overlaps(r, ref)) {
                    found = r;
                    break;
                }
            if (!found) break;
            if (std::abs(found->first_row - S) <= 2) S = found->first_row;
            if (std::abs(found->last_row - E) <= 2) E = found->last_row;
            ProjRun* chained = found;
            if (found->first_row < S || found->last_row > E) {
                ProjRun* fresh = newRun(S, E);
                if (!fresh) {
                    failed = true;
                    return n;
                }
                fresh->next = found->next;
                found->next = fresh;
                chained = fresh;
            }
            chained->chain = seed->chain;
            if (links) {
                if (step < 0) {
                    chained->right_link = ref;
                    ref->left_link = chained;
                } else {
                    chained->left_link = ref;
                    ref->right_link = chained;
                }
            }
            ref = chained;
            ++n;
        }
        return n;
    }

    // The chain search over the middle third; the winning chain's number, 0 for none.
    int search(bool keepWinner) {
        const int c0 = count / 3, cn = (2 * count + 2) / 3 - count / 3;
        const int m = height / 2;
        int best = 0, bestLen = 0, bestDist = 0, next = 1;
        for (int c = c0; c < c0 + cn && c < count; ++c)
            for (ProjRun* r = cols[c].runs; r; r = r->next) {
                if (r->chain != 0) continue;
                r->chain = next++;
                int S = r->first_row, E = r->last_row;
                const int left = walk(r, c, -1, S, E);
                if (failed) return 0;
                S = r->first_row;
                E = r->last_row;
                const int right = walk(r, c, 1, S, E);
                if (failed) return 0;
                if (!keepWinner) continue;
                const int len = 1 + left + right;
                const int dist = S >= m ? S - m : m - E;
                if (best == 0 || len > bestLen || (len == bestLen && dist < bestDist)) {
                    best = r->chain;
                    bestLen = len;
                    bestDist = r->first_row >= m ? r->first_row - m : std::max(0, m - r->last_row);
                }
            }
        return best;
    }
};

void freeRuns(ProjRun* r) {
    while (r) {
        ProjRun* n = r->next;
        delete r;
        r = n;
    }
}

// A run placed among the runs of its column in row order.
void insertRun(ProjColumn& col, ProjRun* r) {
    ProjRun** at = &col.runs;
    while (*at && (*at)->first_row <= r->first_row) at = &(*at)->next;
    r->next = *at;
    *at = r;
}

// From the end run `end` (column `col`) of a piece of `len` runs, looks `step`-wards for the
// opposite end of another piece and fills the columns between with runs over their overlap; goes
// on from the far end of each piece reached. False when a run cannot be made.
bool bridgeFrom(ProjColumn* cols, int count, ProjRun* end, int col, int len, int step) {
    for (int guard = 0; guard < count; ++guard) {
        ProjRun* other = nullptr;
        int at = -1;
        for (int d = 2; d <= len - 1 && !other; ++d) {
            const int k = col + step * d;
            if (k < 0 || k >= count) break;
            for (ProjRun* q = cols[k].runs; q; q = q->next)
                if (q->chain != 0 && q->chain != end->chain && (step > 0 ? !q->left_link : !q->right_link) &&
                    overlaps(q, end)) {
                    other = q;
                    at = k;
                    break;
                }
        }
        if (!other) return true;
        int S = std::max(end->first_row, other->first_row), E = std::min(end->last_row, other->last_row);
        ProjRun* prev = end;
        for (int j = col + step; j != at; j += step) {
            ProjRun* fresh = newRun(S, E);
            if (!fresh) return false;
            fresh->chain = end->chain;
            insertRun(cols[j], fresh);
            (step > 0 ? prev->right_link : prev->left_link) = fresh;
            (step > 0 ? fresh->left_link : fresh->right_link) = prev;
            prev = fresh;
        }
        (step > 0 ? prev->right_link : prev->left_link) = other;
        (step > 0 ? other->left_link : other->right_link) = prev;
        // The piece reached joins this chain; the search goes on from its far end.
        ProjRun* far = other;
        int farCol = at;
        other->chain = end->chain;
        for (ProjRun* r = step > 0 ? other->right_link : other->left_link; r;
             r = step > 0 ? r->right_link : r->left_link) {
            r->chain = end->chain;
            far = r;
            farCol += step;
        }
        end = far;
        col = farCol;
    }
    return true;
}

// Bridges the gaps between pieces of chains left by separate boxes.
bool bridge(ProjColumn* cols, int count) {
    for (int c = 0; c < count; ++c)
        for (ProjRun* r = cols[c].runs; r; r = r->next) {
            if (r->chain == 0 || r->left_link) continue;
            int len = 1, end = c;
            ProjRun* tail = r;
            for (; tail->right_link; tail = tail->right_link) {
                ++len;
                ++end;
            }
            if (len < 3) continue;
            // Bridging leftwards leaves the piece's right end where it was.
            if (!bridgeFrom(cols, count, r, c, len, -1)) return false;
            if (!bridgeFrom(cols, count, tail, end, len, 1)) return false;
        }
    return true;
}

}  // namespace

extern "C" {

ProjColumn* makeprojinfo(const uint8_t* first, int row_bytes, int columns, int rows) {
    if (!first || columns < 1 || rows < 1) return nullptr;
    ProjColumn* cols = new (std::nothrow) ProjColumn[columns]{};
    if (!cols) return nullptr;
    for (int c = 0; c < columns; ++c) {
        cols[c].prev_column = c > 0 ? &cols[c - 1] : nullptr;
        cols[c].next_column = c + 1 < columns ? &cols[c + 1] : nullptr;
        ProjRun** tail = &cols[c].runs;
        int open = -1;
        for (int y = 0; y <= rows; ++y) {
            const bool solid = y < rows && ocrBits[first[static_cast<int64_t>(y) * row_bytes + c]] >= 7;
            if (solid && open < 0) open = y;
            if (!solid && open >= 0) {
                ProjRun* r = newRun(open, y - 1);
                if (!r) {
                    freeprojinfo(cols);
                    return nullptr;
                }
                *tail = r;
                tail = &r->next;
                open = -1;
            }
        }
    }
    // The array's length travels with it: the last column has no successor.
    return cols;
}

void freeprojinfo(ProjColumn* cols) {
    if (!cols) return;
    for (ProjColumn* c = cols; c; c = c->next_column) freeRuns(c->runs);
    delete[] cols;
}

void ocrhGetFrameSlant(const uint8_t* data, int row_bytes, int x, int y, int w, int h, double* out, int individual) {
    if (!out) return;
    *out = kNothing;
    if (!data || h < 9 || x < 0 || y < 0 || w < 1) return;
    const int cb = (x + 7) / 8, ce = (x + w) / 8 - 1;
    const int count = ce - cb + 1;
    if (count < 1) return;
    if (count <= 2) {
        *out = 2.0 * w;
        return;
    }
    ProjColumn* cols = makeprojinfo(data + static_cast<int64_t>(y) * row_bytes + cb, row_bytes, count, h);
    if (!cols) return;
    SlantSearch s{cols, count, h, individual == 1};
    int winner = 0;
    if (individual == 1) {
        s.search(false);
        if (!s.failed && bridge(cols, count)) {
            for (int c = 0; c < count; ++c)
                for (ProjRun* r = cols[c].runs; r; r = r->next) r->chain = r->chain != 0 ? 0 : -1;
            s.links = false;
            winner = s.search(true);
        } else {
            s.failed = true;
        }
    } else {
        winner = s.search(true);
    }
    if (s.failed) {
        freeprojinfo(cols);
        return;
    }
    if (winner == 0) {
        *out = 2.0 * w;
        freeprojinfo(cols);
        return;
    }
    std::vector<const ProjRun*> chainRun(count, nullptr);
    int T = 0;
    for (int c = 0; c < count; ++c) {
        ProjRun* keep = nullptr;
        for (ProjRun* r = cols[c].runs; r; r = r->next)
            if (r->chain == winner) {
                keep = r;
                break;
            }
        chainRun[c] = keep;
        if (keep) T = std::max(T, keep->last_row - keep->first_row);
    }
    const int Sc = std::max(T + 1, 10);
    int bins[10] = {};
    for (int c = 0; c < count; ++c)
        if (chainRun[c]) ++bins[std::min(9, (chainRun[c]->last_row - chainRun[c]->first_row) * 10 / Sc)];
    int k = 8, bestSum = -1;
    for (int j = 8; j >= 0; --j)
        if (bins[j] + bins[j + 1] >= bestSum) {
            bestSum = bins[j] + bins[j + 1];
            k = j;
        }
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int n = 0;
    for (int c = 0; c < count; ++c) {
        const ProjRun* r = chainRun[c];
        if (!r) continue;
        const int bin = std::min(9, (r->last_row - r->first_row) * 10 / Sc);
        if (bin != k && bin != k + 1) continue;
        const double X = 8.0 * (cb + c);
        const double Y = individual == 1 ? (r->first_row + r->last_row) / 2.0 : (r->first_row + r->last_row) / 2;
        sx += X;
        sy += Y;
        sxx += X * X;
        sxy += X * Y;
        ++n;
    }
    freeprojinfo(cols);
    const double den = sx * sx - n * sxx;
    if (den == 0) return;
    const double slope = (sy * sx - n * sxy) / den;
    if (slope == 0) {
        *out = 2.0 * w;
        return;
    }
    double r = 1.0 / slope;
    if (r > 0 && r < 8) r = 8;
    if (r < 0 && r > -8) r = -8;
    *out = r;
}

int ocrhGetFrameLineWidth(BlockInfo* a, int x, int y, int w, int h, int inkBand, int slant) {
    if (!a || !a->image.data || slant == 0) return -1;
    const int g = a->separator_gap;
    if (!(g < w && g < h)) return -1;
    const SegImage& im = a->image;
    if (x < 0 || y < 0 || x + w > im.width || y + h > im.height) return -1;
    const int b0 = (x + 7) / 8, b1 = (x + w) / 8 - 1, n = b1 - b0 + 1;
    if (n < 1) return -1;
    const int r = (x + 7) % 8;
    int drift = (8 * n - r) / slant;
    if (drift != 0 && (8 * n - r) % slant == 0) drift += drift > 0 ? -1 : 1;
    const int ad = std::abs(drift);
    if (ad >= h) return -1;
    std::vector<int> sums;
    try {
        sums.assign(h, 0);
    } catch (...) {
        return -3;
    }
    const int S = std::abs(slant), dir = slant > 0 ? 1 : -1;
    const int first = slant > 0 ? 0 : ad, rows = h - ad;
    auto at = [&](int row, int byte) { return im.data[static_cast<int64_t>(row) * im.row_bytes + byte]; };
    int best = -1, bestRow = 0;
    for (int i = 0; i < rows; ++i) {
        const int start = first + i;
        int sum = 0, shift = 0;
        for (int k = 0; k < n; ++k) {
            if (k > 0 && 8 * k - r >= S * (shift + 1)) ++shift;
            const int row = y + start + dir * shift;
            if (row >= y && row < y + h) sum += ocrBits[at(row, b0 + k)];
        }
        // Each sum belongs to the rule's row at its higher end.
        sums[i] = sum;
        if (sum > best) {
            best = sum;
            bestRow = i;
        }
    }
    if (best <= 8) return -1;
    if (x % 8 != 0) {
        const uint8_t mask = static_cast<uint8_t>(0xFF >> (x % 8));
        for (int i = 0; i < rows; ++i) sums[i] += ocrBits[at(y + first + i, x / 8) & mask];
    }
    if ((x + w) % 8 != 0 && (x + w) / 8 < im.row_bytes) {
        const uint8_t mask = static_cast<uint8_t>(0xFF << (8 - (x + w) % 8));
        const int other = slant > 0 ? ad : 0;
        for (int i = 0; i < rows; ++i)
            if (other + i < h) sums[i] += ocrBits[at(y + other + i, (x + w) / 8) & mask];
    }
    for (int i = 0; i < rows; ++i)
        if (sums[i] > best) {
            best = sums[i];
            bestRow = i;
        }
    int inkTop = -1, inkBottom = -1;
    if (inkBand == 1) {
        int len = 0, bestLen = 0;
        for (int i = 0; i <= h; ++i) {
            if (i < h && sums[i] >= 2) {
                ++len;
                continue;
            }
            if (len > bestLen) {
                bestLen = len;
                inkTop = i - len;
                inkBottom = i - 1;
            }
            len = 0;
        }
    }
    auto band = [&](int q, int p, int& top, int& bottom) {
        top = q;
        while (top > 0 && sums[top - 1] >= p / 2) --top;
        if (top > 0) --top;
        bottom = q;
        while (bottom < h - 1 && sums[bottom + 1] >= p / 2) ++bottom;
        if (bottom < h - 1) ++bottom;
        for (int i = top; i <= bottom; ++i) sums[i] = 0;
    };
    auto largest = [&](int& row) {
        int v = -1;
        for (int i = 0; i < h; ++i)
            if (sums[i] > v) {
                v = sums[i];
                row = i;
            }
        return v;
    };
    auto makeLine = [&](int top, int bottom, void* where, bool last) -> LineInfo* {
        LineInfo* l = last ? (lastLine(a) ? ocrAddLine(lastLine(a)) : ocrAddLine(a)) : ocrAddLine(where);
        if (!l) return nullptr;
        l->pos = static_cast<int16_t>(y + top);
        l->thickness = static_cast<int16_t>(bottom - top + 1);
        l->start = static_cast<int16_t>(x);
        l->end = static_cast<int16_t>(x + w - 1);
        return l;
    };
    int t1, e1;
    const int M1 = best;
    band(bestRow, M1, t1, e1);
    int q2 = 0;
    const int M2 = largest(q2);
    if (M2 < M1 / 2) {
        if (!makeLine(t1, e1, nullptr, true)) return -1;
        return -2;
    }
    int t2, e2;
    band(q2, M2, t2, e2);
    LineInfo* l1 = makeLine(t1, e1, nullptr, true);
    if (!l1) return -1;
    if (!(t1 < t2 ? makeLine(t2, e2, l1, false) : makeLine(t2, e2, a, false))) return -1;
    for (;;) {
        int q = 0;
        const int M = largest(q);
        if (M <= 0 || M < M2 * 9 / 10) break;
        int t, e;
        band(q, M, t, e);
        void* where = a;
        for (LineInfo* l = a->first_line; l; l = l->next_line)
            if (l->pos <= y + t) where = l;
        if (!makeLine(t, e, where, false)) return -1;
    }
    if (inkBand == 1) {
        for (LineInfo* l = a->first_line; l;) {
            LineInfo* next = l->next_line;
            const int top = l->pos - y, bottom = top + l->thickness - 1;
            if (!(top <= inkBottom && inkTop <= bottom)) OCRSeg_DeleteData(l);
            l = next;
        }
        if (!a->first_line) return -1;
        if (!a->first_line->next_line) return -2;
    }
    return 0;
}

}  // extern "C"
