// Division of an over-long piece along its connected components: components grouped along the
// line into characters, over-wide groups split at overlaps, tiny fragments joined.
#include "SegNodeAccess.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

using namespace glyvon;

namespace {

struct Box {
    int x, y, w, h;  // along the line: x, w; across: y, h (vertical writing exchanges the axes)
    int right() const { return x + w; }
    int bottom() const { return y + h; }
};

void join(Box& g, const Box& c) {
    const int r = std::max(g.right(), c.right()), b = std::max(g.bottom(), c.bottom());
    g.x = std::min(g.x, c.x);
    g.y = std::min(g.y, c.y);
    g.w = r - g.x;
    g.h = b - g.y;
}

int divide(void* lineNode, void* pieceNode, bool vertical) {
    LineInfo* line = asLine(lineNode);
    CharInfo* piece = asChar(pieceNode);
    BlockInfo* blk = line ? blockOf(line) : nullptr;
    if (!line || !piece || !blk) return 1;
    const int pw = piece->width, ph = piece->height;
    if (pw < 2 || ph < 2) return 1;
    const int W = line->char_width;
    if (W < 1) return 1;
    std::vector<int64_t> cells;
    try {
        cells.assign(static_cast<size_t>(pw) * ph, 0);
    } catch (...) {
        return 253;
    }
    const SegImage& im = blk->image;
    for (int r = 0; r < ph; ++r)
        for (int c = 0; c < pw; ++c) {
            const int x = piece->x + c, y = piece->y + r;
            if (x >= 0 && y >= 0 && x < im.width && y < im.height &&
                (im.data[static_cast<ptrdiff_t>(y) * im.row_bytes + x / 8] & ocrBitmask[x & 7]))
                cells[static_cast<size_t>(r) * pw + c] = 1;
        }
    // Every 8-connected component labelled 2, 3, ... in the order a row-by-row scan meets it, with
    // the box of all its pixels.
    std::vector<Box> comps;
    try {
        // Filled run by run: each seed's run is labelled whole, and the runs touching it in the
        // rows above and below (diagonals included) become seeds.
        struct Seed {
            int r, c;
        };
        std::vector<Seed> stack;
        int64_t label = 1;
        for (int r0 = 0; r0 < ph; ++r0)
            for (int c0 = 0; c0 < pw; ++c0) {
                if (cells[static_cast<size_t>(r0) * pw + c0] != 1) continue;
                ++label;
                stack.assign(1, Seed{r0, c0});
                int x0 = c0, x1 = c0, y1 = r0;
                const int y0 = r0;
                while (!stack.empty()) {
                    const Seed p = stack.back();
                    stack.pop_back();
                    int64_t* row = cells.data() + static_cast<size_t>(p.r) * pw;
                    if (row[p.c] != 1) continue;
                    int lo = p.c, hi = p.c;
                    while (lo > 0 && row[lo - 1] == 1) --lo;
                    while (hi + 1 < pw && row[hi + 1] == 1) ++hi;
                    for (int c = lo; c <= hi; ++c) row[c] = label;
                    x0 = std::min(x0, lo), x1 = std::max(x1, hi), y1 = std::max(y1, p.r);
                    for (const int rr : {p.r - 1, p.r + 1}) {
                        if (rr < 0 || rr >= ph) continue;
                        const int64_t* next = cells.data() + static_cast<size_t>(rr) * pw;
                        const int from = std::max(lo - 1, 0), to = std::min(hi + 1, pw - 1);
                        for (int c = from; c <= to; ++c)
                            if (next[c] == 1 && (c == from || next[c - 1] != 1)) stack.push_back(Seed{rr, c});
                    }
                }
                const Box b{piece->x + x0, piece->y + y0, x1 - x0 + 1, y1 - y0 + 1};
                comps.push_back(vertical ? Box{b.y, b.x, b.h, b.w} : b);
            }
    } catch (...) {
        return -1;
    }
    const int n = static_cast<int>(comps.size());
    if (n <= 1) return 1;
    std::stable_sort(comps.begin(), comps.end(), [](const Box& a, const Box& b) {
        if (a.x != b.x) return a.x < b.x;
        if (a.w != b.w) return a.w > b.w;
        if (a.y != b.y) return a.y > b.y;
        return a.bottom() > b.bottom();
    });
    const Box P = vertical ? Box{piece->y, piece->x, ph, pw} : Box{piece->x, piece->y, pw, ph};
    const int m = std::max(W * 5 / 100, 2), s = std::min(W * 4 / 100, 1);
    auto lowerRight = [&](const Box& c) { return c.x > P.x + P.w * 2 / 3 && c.y > P.y + P.h * 2 / 3; };

    struct Group {
        Box box;
        int first, last;
    };
    std::vector<Group> groups{{comps[0], 0, 0}};
    int end = comps[0].right();
    for (int i = 1; i < n; ++i) {
        const Box& c = comps[i];
        Group& g = groups.back();
        const int ov = end - c.x, ext = c.right() - end;
        const bool isLast = i == n - 1;
        auto neighbourRule = [&]() {
            if (isLast) return vertical ? false : !lowerRight(c);
            const Box& next = comps[i + 1];
            if (!vertical && i + 1 == n - 1 && lowerRight(next)) return true;
            return ov >= c.right() - next.x;
        };
        bool joins;
        if (vertical ? ov < 0 : ov <= 0) joins = false;
        else if (ext <= 0) joins = true;
        else if (ov > m) joins = vertical || !(isLast && lowerRight(c));
        else if (ov >= c.x - g.box.x) joins = true;
        else if (ov < ext) {
            if ((vertical ? g.box.w : g.box.h) < 5) joins = true;
            else if (c.h > 4 || c.w > 4) joins = false;
            else joins = neighbourRule();
        } else {
            joins = neighbourRule();
        }
        if (joins) {
            join(g.box, c);
            g.last = i;
            if (ext > 0) end = c.right();
        } else {
            groups.push_back({c, i, i});
            end = c.right();
        }
    }

    // Over-wide groups of several components are split where neighbours overlap little.
    const int wide = W * 11 / 10;
    std::vector<Group> split;
    for (const Group& g : groups) {
        if (g.box.w <= wide || g.first == g.last) {
            split.push_back(g);
            continue;
        }
        Box r = comps[g.first];
        int rFirst = g.first;
        for (int k = g.first + 1; k <= g.last; ++k) {
            Box nb = comps[k];
            const int d = r.right() - nb.x;
            if (4 * d < r.w && 4 * d < nb.w) {
                const int give = std::max(d <= 2 * m ? (d - 1) / 2 : m, 0);
                if (r.w - give > wide && r.w - d <= wide) {
                    const int shrink = r.w - wide;
                    r.w = wide;
                    const int rest = std::max(give, d - shrink);
                    nb.x += rest, nb.w -= rest;
                } else {
                    r.w -= give;
                    nb.x += give, nb.w -= give;
                }
                split.push_back({r, rFirst, k - 1});
                r = nb;
                rFirst = k;
            } else {
                join(r, nb);
            }
        }
        split.push_back({r, rFirst, g.last});
    }
    groups.swap(split);

    // Many specks: small groups close together are joined into a chain while its union stays
    // within a character; a wide group ends the chain.
    if ((vertical ? piece->height : piece->width) * 16 / W < n) {
        std::vector<Group> joined;
        bool chain = false;  // the group before was small
        for (const Group& g : groups) {
            const bool small = g.box.w <= W / 3;
            if (small && chain) {
                Group& p = joined.back();
                const int hgap = g.box.x - p.box.right(), vgap = std::max(g.box.y - p.box.bottom(), p.box.y - g.box.bottom());
                const int unionW = std::max(p.box.right(), g.box.right()) - std::min(p.box.x, g.box.x);
                if (hgap <= s && vgap <= s && unionW <= W) {
                    join(p.box, g.box);
                    p.last = g.last;
                    continue;
                }
            }
            joined.push_back(g);
            chain = small;
        }
        groups.swap(joined);
    }
    if (groups.size() < 2) return static_cast<int>(groups.size());

    const SegSizes* sizes = reinterpret_cast<const SegSizes*>(&blk->min_char_size);
    auto accepted = [&](const Box& b) {
        const int gw = vertical ? b.h : b.w, gh = vertical ? b.w : b.h;
        return ocrValidBlock(sizes, gw, gh, static_cast<int16_t>(std::min(b.w, 32767))) != 0;
    };
    size_t firstOk = 0;
    while (firstOk < groups.size() && !accepted(groups[firstOk].box)) ++firstOk;
    if (firstOk == groups.size()) return 0;
    auto store = [&](CharInfo* c, const Box& b) {
        if (vertical) ocrvSetCharData(c, static_cast<int16_t>(b.y), static_cast<int16_t>(b.x), static_cast<int16_t>(b.h),
                                      static_cast<int16_t>(b.w));
        else ocrhSetCharData(c, static_cast<int16_t>(b.x), static_cast<int16_t>(b.y), static_cast<int16_t>(b.w),
                             static_cast<int16_t>(b.h));
    };
    int made = 1;
    CharInfo* at = piece;
    Box atBox = groups[firstOk].box;
    if (firstOk + 1 < groups.size()) store(piece, atBox);
    for (size_t i = firstOk + 1; i < groups.size(); ++i) {
        if (!accepted(groups[i].box)) continue;
        CharInfo* c = ocrAddChar(at);
        if (!c) {
            // No node left: the last part takes the rest of the piece, so no ink is lost.
            for (size_t k = i; k < groups.size(); ++k)
                if (accepted(groups[k].box)) join(atBox, groups[k].box);
            store(at, atBox);
            blk->error = 253;
            return -1;
        }
        store(c, groups[i].box);
        at = c;
        atBox = groups[i].box;
        ++made;
    }
    if (vertical) ocrvSetNextCharData(at);
    else ocrhSetNextCharData(at);
    return made;
}

}  // namespace

extern "C" {

int ocrhSegDivide_for_Viterbi(void* line, void* piece) {
    try {
        return divide(line, piece, false);
    } catch (...) {
        return -1;
    }
}

int ocrvSegDivide_for_Viterbi(void* line, void* piece) {
    try {
        return divide(line, piece, true);
    } catch (...) {
        return -1;
    }
}

}  // extern "C"
