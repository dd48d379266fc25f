// Space and line-feed insertion from the geometry of lines and characters.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "GlyvonFlow.h"

namespace {

bool similar(int a, int b) {
    if (b == 0) return false;
    const int r = a * 100 / b;
    return r >= 81 && r <= 119;
}

bool opening(unsigned c) {
    return c == 0x214A || c == 0x214C || c == 0x214E || c == 0x2150 || c == 0x2152 || c == 0x2154 || c == 0x2156 ||
           c == 0x2158 || c == 0x215A;
}
bool closing(unsigned c) {
    return c == 0x214B || c == 0x214D || c == 0x214F || c == 0x2151 || c == 0x2153 || c == 0x2155 || c == 0x2157 ||
           c == 0x2159 || c == 0x215B;
}

struct Geometry {
    bool columns;
    int start(const CharInfo* c) const { return columns ? c->y : c->x; }
    int size(const CharInfo* c) const { return columns ? c->height : c->width; }
    int end(const CharInfo* c) const { return start(c) + size(c); }
    static int m(const LineInfo* l) { return l->char_height; }
    static int s(const LineInfo* l) { return l->thickness; }
    static int p(const LineInfo* l) { return l->pos; }
    int gap(const LineInfo* a, const LineInfo* b) const {
        return columns ? p(a) - p(b) - (s(a) + m(a) + m(b) - s(b)) / 2 : p(b) + (s(b) - s(a) - m(b) - m(a)) / 2 - p(a);
    }
};

// Runs of neighbouring values kept while `continues` holds; the average of the longest run (the
// earliest of equals) wins.
struct LongestRun {
    int best = 0, bestLength = 0, sum = 0, length = 0;
    void start(int value) {
        sum = value;
        length = 1;
    }
    void add(int value) {
        sum += value;
        ++length;
    }
    void judge() {
        if (length > bestLength) {
            bestLength = length;
            best = sum / length;
        }
    }
};

CharInfo* lastOf(LineInfo* l) { return OCRSetLastChar(l); }

} // namespace

int vodriocr_addspcr(BlockInfo* area, int direction) {
    std::vector<LineInfo*> lines;
    for (LineInfo* l = OCRSetTopLine(area); l; l = l->next_line) lines.push_back(l);
    if (lines.empty()) return 0;
    const Geometry geo{direction == 1};
    const size_t n = lines.size();

    int R = 0, U = 0;
    bool foundStart = false;
    for (LineInfo* l : lines) {
        if (CharInfo* last = lastOf(l)) R = std::max(R, geo.end(last));
        if (CharInfo* first = l->first_char) {
            U = foundStart ? std::min(U, geo.start(first)) : geo.start(first);
            foundStart = true;
        }
    }
    if (!foundStart || R == 0) R = U = 0;

    int S = 0;
    if (n == 1) {
        S = Geometry::m(lines[0]);
    } else {
        LongestRun run;
        run.start(Geometry::m(lines[0]));
        for (size_t i = 0; i + 1 < n; ++i) {
            if (similar(Geometry::m(lines[i]), Geometry::m(lines[i + 1]))) {
                run.add(Geometry::m(lines[i + 1]));
            } else {
                run.judge();
                run.start(Geometry::m(lines[i + 1]));
            }
        }
        run.judge();
        S = run.best;
    }

    int G = 0;
    std::vector<LineInfo*> text;
    for (LineInfo* l : lines)
        if (l->join_mark == 0) text.push_back(l);
    if (text.size() >= 2) {
        LongestRun run;
        LineInfo* a0 = text[0];
        LineInfo* a1 = text[1];
        run.start(std::max(0, geo.gap(a0, a1)));
        for (size_t i = 2; i < text.size(); ++i) {
            LineInfo* a2 = text[i];
            const int L = geo.gap(a1, a2), K = geo.gap(a0, a1);
            if (K > 0 && L > 0 && similar(std::max(0, L), K)) {
                run.add(L);
            } else {
                run.judge();
                run.start(std::max(0, L));
            }
            a0 = a1;
            a1 = a2;
        }
        run.judge();
        G = run.best;
    } else if (n == 2) {
        G = std::max(0, geo.gap(lines[0], lines[1]));
    } else if (n > 2) {
        LongestRun run;
        run.start(std::max(0, geo.gap(lines[0], lines[1])));
        for (size_t i = 2; i < n; ++i) {
            const int L = geo.gap(lines[i - 1], lines[i]), K = geo.gap(lines[i - 2], lines[i - 1]);
            if (K > 0 && L > 0 && similar(L, K)) {
                run.add(L);
            } else {
                run.judge();
                run.start(std::max(0, L));
            }
        }
        run.judge();
        G = run.best;
    }

    int spaces = 0;
    for (LineInfo* l : lines) {
        CharInfo* first = l->first_char;
        if (!first) continue;
        const int q = l->char_width, g = l->char_pitch;
        if (q > 0) {
            const int k = int16_t((geo.start(first) - U) / q);
            if (k > 0) {
                first->space_count = int16_t(k);
                spaces += k;
            }
        }
        if (g <= 0) continue;
        for (CharInfo* P = first, *X = first->next_char; X; P = X, X = X->next_char) {
            const bool tiny = P->width < q / 4 && P->height < q / 4;
            int k;
            if (tiny || closing(OCRGetCharCode(P, 0)) || opening(OCRGetCharCode(X, 0)))
                k = (geo.start(X) - geo.start(P)) / g - 1;
            else
                k = (geo.start(X) - geo.end(P)) / g;
            if (k > 0) {
                X->space_count = int16_t(k);
                spaces += k;
            }
        }
    }

    int feeds = 0;
    const int T = S + G;
    int prevEnd = 0;
    for (size_t i = 0; i + 1 < n; ++i) {
        LineInfo* L = lines[i];
        LineInfo* N = lines[i + 1];
        if (L->join_mark == 0) {
            size_t j = i + 1;
            while (j < n && lines[j]->join_mark != 0) ++j;
            N = j < n ? lines[j] : nullptr;
        }
        CharInfo* lastL = lastOf(L);
        const int endL = lastL ? geo.end(lastL) : 0;
        int f = 0;
        if (!N) {
            f = 1;
        } else {
            const int M = geo.gap(L, N);
            if (G > 0 && (M <= 0 || std::max(0, M) * 100 / G > 200)) {
                const int M2 = std::max(0, std::max(0, M) - std::abs(Geometry::m(N) - Geometry::m(L)));
                f = (M2 == 0 || M2 * 100 / G > 200) && T > 0 ? M2 / T + 1 : 1;
            }
            if (f == 0 && ((N->first_char && N->first_char->space_count > 0) ||
                           (lastL && 2 * L->char_width < R - geo.start(lastL)) ||
                           (lastL && prevEnd - L->char_pitch >= endL)))
                f = 1;
        }
        L->frame_line = int16_t(f);
        feeds += f;
        prevEnd = endL;
    }
    lines.back()->frame_line = 1;
    return spaces + feeds + 1;
}
