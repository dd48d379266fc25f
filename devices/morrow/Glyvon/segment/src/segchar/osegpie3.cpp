// Connected components of a horizontal line: contour labelling of its box, stacked components
// merged, strongly overlapping neighbours split at the overlap, small fragments merged into a
// neighbour.
#include "SegNodeAccess.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

using namespace glyvon;

namespace {

// Directions 1 down-left, 2 down, 3 down-right, 4 right, 5 up-right, 6 up, 7 up-left, 8 left.
constexpr int kPieceDx[9] = {0, -1, 0, 1, 1, 1, 0, -1, -1};
constexpr int kPieceDy[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};

bool empty(const EdgeRect& e) { return e.left == 0 && e.right == 0 && e.top == 0 && e.bottom == 0; }
bool empty(const CCRect& r) { return r.x == 0 && r.y == 0 && r.width == 0 && r.height == 0; }

EdgeRect toEdge(const CCRect& r) {
    return empty(r) ? EdgeRect{} : EdgeRect{r.x, r.x + r.width - 1, r.y, r.y + r.height - 1};
}

struct PieceCells {
    int64_t* v;
    int w, h;
    int64_t at(int x, int y) const { return x < 0 || y < 0 || x >= w || y >= h ? 0 : v[static_cast<size_t>(y) * w + x]; }
    int64_t& ref(int x, int y) { return v[static_cast<size_t>(y) * w + x]; }
};

// Shrinks R (image coordinates) to the non-zero cells inside it; an empty R comes out reversed.
void fitRect(const PieceCells& cells, EdgeRect& r, int ox, int oy) {
    auto rowInk = [&](int y, int l, int rr) {
        for (int x = l; x <= rr; ++x)
            if (cells.at(x - ox, y - oy)) return true;
        return false;
    };
    auto colInk = [&](int x, int t, int b) {
        for (int y = t; y <= b; ++y)
            if (cells.at(x - ox, y - oy)) return true;
        return false;
    };
    int top = r.top, bottom = r.bottom;
    while (top < r.bottom && !rowInk(top, r.left, r.right)) ++top;
    while (bottom > r.top && !rowInk(bottom, r.left, r.right)) --bottom;
    int left = r.left, right = r.right;
    while (left < r.right && !colInk(left, top, bottom)) ++left;
    while (right > r.left && !colInk(right, top, bottom)) --right;
    r = {left, right, top, bottom};
}

bool copyEdges(const CCRect* list, int n, std::vector<EdgeRect>& e) {
    try {
        e.assign(static_cast<size_t>(n), EdgeRect{});
    } catch (...) {
        return false;
    }
    for (int i = 0; i < n; ++i) e[i] = toEdge(list[i]);
    return true;
}

int divideCount(const EdgeRect& r, const LineInfo* line) {
    const int w = r.right - r.left + 1;
    if (w < 80 * line->thickness / 100 || r.bottom - r.top < 10) return 0;
    return w / ((r.bottom - r.top + 1) * 30 / 100) + 1;
}

struct ColumnStroke {
    int black, runs, left_black, left_runs, right_black, right_runs;
};

// Cuts a wide component R into at most `count` pieces along thin strokes (image coordinates).
bool divideComponent(const PieceCells& cells, const LineInfo* line, const EdgeRect& R, int count, std::vector<EdgeRect>& out) {
    const int ox = line->start - 1, oy = line->pos - 1;  // cell (c, r) is pixel (ox + c, oy + r)
    auto label = [&](int x, int y) { return cells.at(x - ox, y - oy); };
    auto ringLabels = [&](std::vector<char>& set) {
        auto drop = [&](int x, int y) {
            const int64_t v = label(x, y);
            if (v > 1 && static_cast<size_t>(v) < set.size()) set[static_cast<size_t>(v)] = 0;
        };
        if (R.top > line->pos)
            for (int x = R.left - 1; x <= R.right + 1; ++x) drop(x, R.top - 1);
        if (R.bottom < line->pos + line->thickness - 1)
            for (int x = R.left - 1; x <= R.right + 1; ++x) drop(x, R.bottom + 1);
        if (R.left > line->start)
            for (int y = R.top; y <= R.bottom; ++y) drop(R.left - 1, y);
        if (R.right < line->end)
            for (int y = R.top; y <= R.bottom; ++y) drop(R.right + 1, y);
    };
    int64_t maxLabel = 1;
    for (int y = R.top; y <= R.bottom; ++y)
        for (int x = R.left; x <= R.right; ++x) maxLabel = std::max(maxLabel, label(x, y));
    std::vector<char> set;
    std::vector<ColumnStroke> cols;
    std::vector<EdgeRect> queue, finals;
    try {
        set.assign(static_cast<size_t>(maxLabel) + 1, 0);
        cols.assign(static_cast<size_t>(R.right - R.left + 2), ColumnStroke{});
    } catch (...) {
        return false;
    }
    auto markInside = [&](const EdgeRect& P) {
        std::fill(set.begin(), set.end(), 0);
        for (int y = P.top; y <= P.bottom; ++y)
            for (int x = P.left; x <= P.right; ++x)
                if (label(x, y) > 1) set[static_cast<size_t>(label(x, y))] = 1;
        ringLabels(set);
    };
    markInside(R);
    // Interior cells belong to the component whose contour lies next above them in the column;
    // columns left - 1 .. right + 1, walked once from the top.
    const int mw = R.right - R.left + 3, mh = R.bottom - R.top + 1;
    std::vector<char> members;
    try {
        members.assign(static_cast<size_t>(mw) * mh, 0);
    } catch (...) {
        return false;
    }
    for (int x = R.left - 1; x <= R.right + 1; ++x) {
        bool above = false;
        for (int y = R.top; y <= R.bottom; ++y) {
            const int64_t v = label(x, y);
            bool m = false;
            if (v > 1) above = m = static_cast<size_t>(v) < set.size() && set[static_cast<size_t>(v)] != 0;
            else if (v == 1) m = above;
            members[static_cast<size_t>(y - R.top) * mw + (x - R.left + 1)] = m;
        }
    }
    auto member = [&](int x, int y) { return members[static_cast<size_t>(y - R.top) * mw + (x - R.left + 1)] != 0; };
    for (int x = R.left + 1; x <= R.right - 1; ++x) {
        ColumnStroke& c = cols[static_cast<size_t>(x - R.left)];
        bool in = false, inL = false, inR = false;
        for (int y = R.top; y <= R.bottom; ++y) {
            const bool m = member(x, y);
            const bool l = m && member(x - 1, y), r = m && member(x + 1, y);
            c.black += m, c.left_black += l, c.right_black += r;
            c.runs += m && !in, c.left_runs += l && !inL, c.right_runs += r && !inR;
            in = m, inL = l, inR = r;
        }
    }
    auto col = [&](int x) {
        return x > R.left && x < R.right ? cols[static_cast<size_t>(x - R.left)] : ColumnStroke{};
    };
    const int T = 7 * line->thickness / 10;
    queue.push_back(R);
    int cuts = 0;
    for (size_t q = 0; q < queue.size(); ++q) {
        const EdgeRect P = queue[q];
        const int Z = P.bottom - P.top + 1, margin = 30 * Z / 100;
        const int w0 = P.left + margin, w1 = P.right - margin, centre = (P.left + P.right) / 2;
        int o = -1;
        for (int x = w0; x < w1; ++x) {
            const ColumnStroke c = col(x);
            if (c.black > Z / 5 || c.left_runs > 1 || c.right_runs > 1) continue;
            if (o < 0 || c.black < col(o).black ||
                (c.black == col(o).black && std::abs(x - centre) < std::abs(o - centre)))
                o = x;
        }
        if (o < 0) {
            for (int x = w0; x < w1; ++x)
                if (col(x).runs <= 3 && (o < 0 || col(x).black < col(o).black)) o = x;
            if (o < 0 || col(o).black >= Z) o = centre;
        }
        bool cut = false;
        if (o < P.right && cuts + 1 < count) {
            if (col(o).runs > 2) {
                cut = true;
            } else {
                auto allThin = [&](int from, int to, int step, bool leftWalk) {
                    for (int x = from; step < 0 ? x >= to : x <= to; x += step) {
                        const ColumnStroke c = col(x);
                        const bool thin = c.black <= Z / 5 && c.runs <= 2 && (leftWalk ? c.left_runs : c.right_runs) < 3;
                        if (!thin) return false;
                    }
                    return true;
                };
                cut = !allThin(o - 1, P.left + 2, -1, true) && !allThin(o + 1, P.right + 1, 1, false);
            }
        }
        if (!cut) {
            finals.push_back(P);
            continue;
        }
        ++cuts;
        for (EdgeRect part : {EdgeRect{P.left, o, P.top, P.bottom}, EdgeRect{o, P.right, P.top, P.bottom}}) {
            if (part.right - part.left + 1 < T) finals.push_back(part);
            else queue.push_back(part);
        }
    }
    for (EdgeRect P : finals) {
        markInside(P);
        EdgeRect b{INT_MAX, INT_MIN, INT_MAX, INT_MIN};
        for (int y = P.top; y <= P.bottom; ++y)
            for (int x = P.left; x <= P.right; ++x) {
                const int64_t v = label(x, y);
                if (v > 1 && set[static_cast<size_t>(v)])
                    b = {std::min(b.left, x), std::max(b.right, x), std::min(b.top, y), std::max(b.bottom, y)};
            }
        out.push_back(b.left == INT_MAX ? P : b);
    }
    return true;
}

}  // namespace

extern "C" {

void ocrExtractOutline(int64_t* v, int w, int h, int32_t* last) {
    PieceCells cells{v, w, h};
    int32_t c = 1;
    const long cap = 4L * w * h + 8;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (cells.at(x, y) != 1 || cells.at(x - 1, y) != 0) continue;
            bool starts = true;
            for (int xx = x; xx < w && cells.at(xx, y) != 0 && starts; ++xx)
                starts = cells.at(xx, y) <= 1 && !cells.at(xx - 1, y - 1) && !cells.at(xx, y - 1) && !cells.at(xx + 1, y - 1);
            if (!starts) continue;
            const int64_t d = c + 1;
            cells.ref(x, y) = d;
            bool isolated = true;
            for (int g = 1; g <= 4; ++g)
                isolated = isolated && cells.at(x + kPieceDx[g], y + kPieceDy[g]) == 0;
            if (isolated) {
                c = static_cast<int32_t>(d);
                continue;
            }
            // The box of the cells labelled so far, where an undone trace is looked for again: the
            // labelling allocates nothing, so it cannot run out of memory.
            int x0 = x, x1 = x, y1 = y;
            int cx = x, cy = y, dir = 4;
            bool undone = false;
            for (long steps = 0; steps < cap; ++steps) {
                int g = dir, found = 0;
                for (int t = 0; t < 8; ++t, g = g == 1 ? 8 : g - 1)
                    if (cells.at(cx + kPieceDx[g], cy + kPieceDy[g]) != 0) {
                        found = g;
                        break;
                    }
                if (!found) break;
                cx += kPieceDx[found];
                cy += kPieceDy[found];
                dir = found >= 7 ? 1 : (found + 1) | 1;
                if (cy < y) {
                    for (int py = y; py <= y1; ++py)
                        for (int px = x0; px <= x1; ++px)
                            if (cells.at(px, py) == d) cells.ref(px, py) = 1;
                    undone = true;
                    break;
                }
                if (cx == x && cy == y) {
                    if (cells.at(x - 1, y + 1) != 1) break;
                    cx = x - 1;
                    cy = y + 1;
                    dir = 3;
                }
                if (cells.ref(cx, cy) != d) {
                    cells.ref(cx, cy) = d;
                    x0 = std::min(x0, cx), x1 = std::max(x1, cx), y1 = std::max(y1, cy);
                }
            }
            if (!undone) c = static_cast<int32_t>(d);
        }
    }
    *last = c;
}

void ocrMergeRect(EdgeRect* a, int i, int j) {
    a[i] = {std::min(a[i].left, a[j].left), std::max(a[i].right, a[j].right), std::min(a[i].top, a[j].top),
            std::max(a[i].bottom, a[j].bottom)};
    a[j] = EdgeRect{};
}

int CCRectInfo_compare(const void* a, const void* b) {
    const int32_t l = *static_cast<const int32_t*>(a), r = *static_cast<const int32_t*>(b);
    return l < r ? -1 : l > r ? 1 : 0;
}

void ocrReorderRect(CCRect* dest, const EdgeRect* src, int n) {
    // Sorted in place in the destination: nothing to allocate, so nothing to fail. Equal left
    // edges keep their order, so every build gives the same list.
    int k = 0;
    for (int i = 0; i < n; ++i)
        if (!empty(src[i])) {
            const EdgeRect& e = src[i];
            dest[k++] = {e.left, e.top, e.right - e.left + 1, e.bottom - e.top + 1};
        }
    std::memset(dest + k, 0, sizeof(CCRect) * static_cast<size_t>(n - k));
    std::stable_sort(dest, dest + k,
                     [](const CCRect& a, const CCRect& b) { return CCRectInfo_compare(&a, &b) < 0; });
}

int ocrhUpDownComb(CCRect* list, int m, int extra) {
    const int n = m + extra;
    if (n <= 1) return 0;
    std::vector<EdgeRect> e;
    if (!copyEdges(list, n, e)) return 253;
    for (bool merged = true; merged;) {
        merged = false;
        for (int j = 0; j < n; ++j) {
            for (int k = 0; k < n && !empty(e[j]); ++k) {
                if (k == j || empty(e[k])) continue;
                const int hj = (std::abs(e[j].right - e[j].left) + 1) / 2, hk = (std::abs(e[k].right - e[k].left) + 1) / 2;
                const int cj = (e[j].left + e[j].right) / 2, ck = (e[k].left + e[k].right) / 2;
                if (std::abs(cj - ck) >= hj + hk) continue;
                const EdgeRect& N = hk < hj ? e[k] : e[j];
                const EdgeRect& V = hk < hj ? e[j] : e[k];
                const int hn = hk < hj ? hk : hj;
                bool join = N.left >= V.left && N.right <= V.right;
                if (!join && N.left < V.left) join = N.right - V.left > hn;
                if (!join && N.right > V.right) join = V.right - N.left > hn;
                if (join) {
                    ocrMergeRect(e.data(), j, k);
                    merged = true;
                }
            }
        }
    }
    ocrReorderRect(list, e.data(), n);
    return 0;
}

int ocrhIsolationCCComb(CCRect* list, int m, int extra) {
    if (m <= 1) return 0;
    const int n = m + extra;
    std::vector<EdgeRect> e;
    if (!copyEdges(list, n, e)) return 253;
    int B = e[0].bottom, T = e[0].top, H = e[0].bottom - e[0].top;
    for (const EdgeRect& r : e)
        if (!empty(r)) B = std::max(B, r.bottom), T = std::min(T, r.top), H = std::max(H, r.bottom - r.top);
    if (B == T) return 0;
    const int Q4 = (B - T) / 4, Q5 = (B - T) / 5, upper = T + Q5, lower = B - Q5;
    auto flat = [&](const EdgeRect& v) {
        return 2 * (v.right - v.left) >= 3 * (v.bottom - v.top) && upper < v.top && v.bottom < lower;
    };
    auto neighbour = [&](int s, int step) {
        for (int i = s + step; i >= 0 && i < n; i += step)
            if (!empty(e[i])) return i;
        return -1;
    };
    for (int s = 0; s < n; ++s) {
        const EdgeRect v = e[s];
        if (empty(v) || v.bottom - v.top >= H / 4 || flat(v)) continue;
        const int p = neighbour(s, -1), q = neighbour(s, 1);
        int into = p >= 0 ? p : q;
        if (p >= 0 && q >= 0) {
            const EdgeRect& P = e[p];
            const EdgeRect& Q = e[q];
            const int gp = v.left - P.right, gn = Q.left - v.right;
            const bool middleNext = T + Q4 < v.bottom && v.top < B - Q4;
            if (gn < gp)
                into = gp >= H / 5 ? q : 3 * (P.right - P.left) < Q.right - Q.left ? p : (middleNext ? q : p);
            else
                into = gn >= H / 5 || 3 * (Q.right - Q.left) >= P.right - P.left ? p : (middleNext ? q : p);
        }
        if (into >= 0) ocrMergeRect(e.data(), into, s);
    }
    ocrReorderRect(list, e.data(), n);
    if (!copyEdges(list, n, e)) return 253;
    for (int s = 0; s < n; ++s) {
        const EdgeRect v = e[s];
        if (empty(v) || v.bottom - v.top > H / 3 || flat(v)) continue;
        const int p = neighbour(s, -1), q = neighbour(s, 1);
        if (p >= 0 && q >= 0) {
            if (e[p].right >= v.left && e[q].left - v.right > Q4 && v.right < e[q].left) {
                ocrMergeRect(e.data(), p, s);
            } else if (e[p].right < v.left && v.right >= e[q].left && v.left - e[p].right > Q4) {
                ocrMergeRect(e.data(), q, s);
            }
        } else if (p >= 0 && e[p].right >= v.left) {
            ocrMergeRect(e.data(), p, s);
        } else if (q >= 0 && v.right >= e[q].left) {
            ocrMergeRect(e.data(), q, s);
        }
    }
    ocrReorderRect(list, e.data(), n);
    return 0;
}

int ocrhGetCCPosList(void* node, const SegImage* image, CCRect** out) {
    *out = nullptr;
    LineInfo* line = asLine(node);
    if (!line || !image) return 253;
    const int W = std::abs(line->end - line->start) + 1, H = std::abs(line->thickness);
    const int cw = W + 2, ch = H + 2;
    auto* v = static_cast<int64_t*>(std::calloc(static_cast<size_t>(cw) * ch, sizeof(int64_t)));
    if (!v) return 253;
    PieceCells cells{v, cw, ch};
    for (int row = 0; row < H; ++row) {
        const int y = line->pos + row;
        if (y < 0 || y >= image->height) continue;
        const uint8_t* p = image->data + static_cast<ptrdiff_t>(y) * image->row_bytes;
        for (int col = 0; col < W; ++col) {
            const int x = line->start + col;
            if (x >= 0 && x < image->width && (p[x / 8] & ocrBitmask[x & 7])) cells.ref(col + 1, row + 1) = 1;
        }
    }
    int32_t L = 1;
    ocrExtractOutline(v, cw, ch, &L);
    const int entries = std::max(L, 1);
    // Room for the overlap cuts: at most one added rectangle per neighbouring pair.
    auto* list = static_cast<CCRect*>(std::calloc(static_cast<size_t>(2 * entries), sizeof(CCRect)));
    if (!list) {
        std::free(v);
        return 253;
    }
    *out = list;
    if (L < 2) {
        std::free(v);
        return 0;
    }
    std::vector<EdgeRect> box;
    try {
        box.assign(static_cast<size_t>(L - 1), EdgeRect{INT_MAX, 0, INT_MAX, 0});
    } catch (...) {
        std::free(v);
        return 253;
    }
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
            const int64_t label = cells.at(x, y);
            if (label < 2 || label > L) continue;
            EdgeRect& b = box[static_cast<size_t>(label - 2)];
            b = {std::min(b.left, x), std::max(b.right, x), std::min(b.top, y), std::max(b.bottom, y)};
        }
    for (int i = 0; i < L - 1; ++i)
        if (box[i].left != INT_MAX)
            list[i] = {box[i].left + line->start - 1, box[i].top + line->pos - 1, box[i].right + 1 - box[i].left,
                       box[i].bottom + 1 - box[i].top};
    int res = ocrhUpDownComb(list, L, 0);
    int sum = 0;
    for (int i = 0; res == 0 && i < L; ++i)
        if (!empty(list[i])) sum += divideCount(toEdge(list[i]), line);
    if (res == 0 && sum > 0) {
        // Room for the divided pieces and for one overlap cut per neighbouring pair.
        auto* grown = static_cast<CCRect*>(std::calloc(static_cast<size_t>(2 * (L + sum)), sizeof(CCRect)));
        std::vector<EdgeRect> output;
        bool ok = grown != nullptr;
        for (int i = 0; ok && i < L; ++i) {
            if (empty(list[i])) continue;
            const EdgeRect r = toEdge(list[i]);
            const int d = divideCount(r, line);
            try {
                if (d == 0) output.push_back(r);
                else ok = divideComponent(cells, line, r, d, output);
            } catch (...) {
                ok = false;
            }
        }
        if (ok) {
            try {
                output.resize(static_cast<size_t>(L + sum), EdgeRect{});
            } catch (...) {
                ok = false;
            }
        }
        if (!ok) {
            std::free(grown);
            std::free(v);
            return 253;
        }
        ocrReorderRect(grown, output.data(), L + sum);
        std::free(list);
        list = grown;
        *out = list;
    }
    if (res == 0) res = ocrhUpDownComb(list, L, sum);
    int extra = sum;
    if (res == 0) {
        int n = 0;
        while (n < L + sum && !empty(list[n])) ++n;
        if (n >= 2) {
            const int O = 15 * line->thickness / 100;
            std::vector<EdgeRect> e;
            if (!copyEdges(list, n, e)) res = 253;
            int k = 0;
            for (int i = 0; res == 0 && i + 1 < n; ++i) {
                EdgeRect& A = e[i];
                EdgeRect& Bq = e[i + 1];
                if (A.right - Bq.left <= O) continue;
                EdgeRect cut{Bq.left, A.right, std::min(A.top, Bq.top), std::max(A.bottom, Bq.bottom)};
                const int oldLeft = Bq.left, oldRight = A.right;
                A.right = oldLeft;
                Bq.left = oldRight;
                fitRect(cells, A, line->start - 1, line->pos - 1);
                fitRect(cells, Bq, line->start - 1, line->pos - 1);
                fitRect(cells, cut, line->start - 1, line->pos - 1);
                try {
                    e.push_back(cut);
                } catch (...) {
                    res = 253;
                    break;
                }
                ++k;
            }
            if (res == 0 && k > 0) {
                ocrReorderRect(list, e.data(), n + k);
                extra = sum + k;
            }
        }
    }
    if (res == 0) res = ocrhIsolationCCComb(list, L, extra);
    std::free(v);
    return res;
}

}  // extern "C"
