// Width and pitch of a row of boxes, and the checks and repairs of a row by its frame kind.
#include "GlyvonFrame.h"
#include "SegNodeAccess.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

using namespace glyvon;

namespace {

std::vector<CharInfo*> cellsOf(LineInfo* l) {
    std::vector<CharInfo*> v;
    for (CharInfo* c = l->first_char; c && v.size() < 32768; c = c->next_char) v.push_back(c);
    return v;
}

int rightOf(const CharInfo* c) { return c->x + c->width; }

bool markedColumns(const CharInfo* c, const uint8_t* marks, int x0, int n) {
    if (!marks) return false;
    for (int col = c->x; col < c->x + c->width; ++col) {
        const int k = col - x0;
        if (k >= 0 && k < n && (marks[k] & (2 | 8 | 16))) return true;
    }
    return false;
}

// Separate runs of black rows crossing the gap columns between two pieces.
int gapRuns(const SegImage& im, const CharInfo* p, const CharInfo* q) {
    const int c0 = p->x + p->width, c1 = q->x - 1;
    if (c1 < c0) return 0;
    const int top = std::max(p->y, q->y), bottom = std::min(p->y + p->height, q->y + q->height);
    int runs = 0;
    bool in = false;
    for (int y = top; y < bottom; ++y) {
        bool black = false;
        if (y >= 0 && y < im.height)
            for (int x = std::max(c0, 0); x <= c1 && x < im.width && !black; ++x)
                black = im.data[static_cast<int64_t>(y) * im.row_bytes + x / 8] & (0x80 >> (x & 7));
        if (black && !in) ++runs;
        in = black;
    }
    return runs;
}

int fallback(LineInfo* l, const BlockInfo* b, int H, int mean) {
    bool longer = false;
    for (CharInfo* c = l->first_char; c; c = c->next_char)
        if (c->length > b->narrow_char_width) longer = true;
    if (!longer && hFindChWidFrame(l) != 0) return 0;
    if (H > 0) {
        const int t = mean * 10 / H - 5;
        if (frameWidthHistogram(l, t >= 7 ? 10 * t : 70) != 0) return 0;
    }
    l->char_width = static_cast<int16_t>(H * 100 / 90);
    return 753;
}

bool within(int v, int lo, int hi) { return v > lo && v < hi; }

// Joins neighbours while the joined span stays within `limit`; the sum of the remaining gaps.
int joinNarrow(LineInfo* U, int limit) {
    for (CharInfo* c = U->first_char; c;) {
        CharInfo* n = c->next_char;
        if (n && rightOf(n) - c->x <= limit) {
            hMargeChar(c);
            c->piece_mark = 0;
            continue;
        }
        c = n;
    }
    int gaps = 0;
    for (CharInfo* c = U->first_char; c && c->next_char; c = c->next_char) gaps += c->next_char->x - rightOf(c);
    return gaps;
}

// Narrow end cells: fails on a narrow middle cell or too few wide ones.
bool endCells(LineInfo* U) {
    std::vector<CharInfo*> cells = cellsOf(U);
    if (cells.empty()) return false;
    int m = 0;
    for (CharInfo* c : cells) m = std::max<int>(m, c->width);
    auto narrow = [&](const CharInfo* c) { return c->width * 100 < 70 * m; };
    int wide = 0;
    for (CharInfo* c : cells) wide += narrow(c) ? 0 : 1;
    for (size_t k = 1; k + 1 < cells.size(); ++k)
        if (narrow(cells[k])) return false;
    const bool endsNarrow = narrow(cells.front()) || narrow(cells.back());
    if (!endsNarrow) return true;
    if (wide < 3) return false;
    if (narrow(cells.back())) OCRSeg_DeleteData(cells.back());
    if (cells.size() > 1 && narrow(cells.front())) OCRSeg_DeleteData(cells.front());
    for (CharInfo* c = U->first_char; c; c = c->next_char) ocrhSetCharData(c, c->x, c->y, c->width, c->height);
    return true;
}

bool meanWidthOk(LineInfo* U, int ratio, bool anyCount) {
    std::vector<CharInfo*> cells = cellsOf(U);
    if (cells.empty()) return false;
    int sum = 0;
    for (CharInfo* c : cells) sum += c->width;
    const int mean = sum / static_cast<int>(cells.size());
    const int H = U->char_height;
    const bool plain = ratio <= 100 || (!anyCount && cells.size() < 2);
    return plain ? mean * 10 <= 15 * H : mean <= H * (ratio + 50) / 100;
}

int failRow(LineInfo* U) {
    U->char_width = 0;
    U->char_pitch = 0;
    return 751;
}

int tallest(LineInfo* U) {
    int H = 0;
    for (CharInfo* c = U->first_char; c; c = c->next_char) H = std::max<int>(H, c->height);
    return H;
}

bool singleBox(LineInfo* U, int expected) {
    CharInfo* c = U->first_char;
    if (expected != 1 || !c || c->next_char) return false;
    U->char_width = c->width;
    U->char_pitch = static_cast<int16_t>(c->width * 12 / 10);
    U->char_height = c->height;
    return true;
}

}  // namespace

extern "C" {

int hFindChWidFrame(void* line) {
    LineInfo* l = asLine(line);
    if (!l || !l->first_char || !l->first_char->next_char) return 0;
    const int H = l->char_height;
    const int lo = (4 * H + 9) / 10, hi = 11 * H / 10, ref = (707 * H + 500) / 1000;
    bool found = false;
    int bestTenths = 0, bestSpan = 0;
    CharInfo* starts[2] = {l->first_char, l->first_char->next_char};
    for (int si = 0; si < 2; ++si) {
        CharInfo* s = starts[si];
        for (CharInfo* E = s->next_char; E; E = E->next_char) {
            const int span = rightOf(E) - s->x;
            if (span > hi) break;
            if (span < lo) continue;
            if (!E->next_char) break;
            const int m = (span + 19) / 20, step = E->next_char->x - s->x, off = step - m;
            int b = rightOf(E) + off, cells = si == 0 ? 1 : 2, misses = si == 0 ? 0 : 1;
            bool open = false;
            for (CharInfo* p = E->next_char; p; p = p->next_char) {
                const int r = rightOf(p);
                if (r < b) {
                    open = true;
                    continue;
                }
                ++cells;
                if (r > b + 2 * m) {
                    ++misses;
                    b += step;
                    open = true;
                } else {
                    b = r + off;
                    open = false;
                }
            }
            if (open) {
                ++cells;
                ++misses;
            }
            const int t = misses * 10 / cells;
            if (!found || t < bestTenths || (t == bestTenths && std::abs(span - ref) < std::abs(bestSpan - ref))) {
                found = true;
                bestTenths = t;
                bestSpan = span;
            }
        }
    }
    if (!found) return 0;
    l->char_width = static_cast<int16_t>(bestSpan);
    return bestSpan;
}

int OCRSeg_FindCharWidthFrame(void* line, const int*, const uint8_t* marks, int markX0) {
    LineInfo* l = asLine(line);
    BlockInfo* b = l ? blockOf(l) : nullptr;
    if (!l || !b) return 501;
    const int H = l->char_height;
    // A row without pieces takes the fallback rather than dividing by its count.
    if (l->char_count < 1 || !l->first_char || H < 1) {
        l->char_width = static_cast<int16_t>(std::max(H, 0) * 100 / 90);
        return 753;
    }
    const int markN = marks ? 8 * (b->image.width / 8 + 2) + std::max(0, -markX0) : 0;
    const int w0 = frameWidthHistogram(l, 30);
    int sum = 0;
    for (CharInfo* c = l->first_char; c; c = c->next_char) sum += c->width;
    const int mean = sum / l->char_count;
    int wider = 0;
    for (CharInfo* c = l->first_char; c; c = c->next_char) wider += c->width > mean ? 1 : 0;
    if (w0 == 0 || (mean > 2 * l->char_width && wider > l->char_count / 2)) return fallback(l, b, H, mean);
    if (w0 > (H + 1) / 2) return 0;
    const int lim = w0 * 12 / 10;
    bool wide = false, marked = false;
    for (CharInfo* c = l->first_char; c; c = c->next_char) {
        if (c->length > lim) wide = true;
        else if (!marked && markedColumns(c, marks, markX0, markN)) marked = true;
    }
    if (marked) {
        l->char_width = static_cast<int16_t>(w0);
    } else if (wide) {
        int s = 0, n = 0;
        for (CharInfo* c = l->first_char; c; c = c->next_char)
            if (6 * H / 10 < c->length && c->length <= 11 * H / 10) {
                s += c->length;
                ++n;
            }
        if (n) l->char_width = static_cast<int16_t>(s / n);
    } else {
        const int g = hFindChWidFrame(l);
        l->char_width = static_cast<int16_t>(g ? g : w0);
    }
    if (l->char_width <= w0) return 0;
    const int lim2 = (l->char_width * 11 + 9) / 10;
    int lastRuns = -1;
    for (CharInfo* a = l->first_char; a;) {
        CharInfo* p = a;
        CharInfo* q = a->next_char;
        while (q && rightOf(q) - a->x <= lim2) {
            lastRuns = gapRuns(b->image, p, q);
            p = q;
            q = q->next_char;
        }
        a = q;
    }
    if (lastRuns >= 2) l->char_width = static_cast<int16_t>(w0);
    return 0;
}

int OCRSeg_FindCharPitchIndividualFrame(void* line) {
    LineInfo* l = asLine(line);
    BlockInfo* b = l ? blockOf(l) : nullptr;
    if (!l || !b) return 502;
    const int H = l->char_height;
    int bins[100] = {}, classes[5] = {};
    if (H > 0)
        for (CharInfo* c = l->first_char; c; c = c->next_char) {
            if (c->length <= b->narrow_char_width || c->distance <= 0) continue;
            const int v = c->distance * 100 / H - 60;
            if (v < 0 || v > 99) continue;
            ++bins[v];
            ++classes[v / 20];
        }
    int k = -1, best = 0;
    for (int j = 0; j < 5; ++j)
        if (classes[j] > best) {
            best = classes[j];
            k = j;
        }
    int pitch = 0;
    if (k >= 0) {
        const int from = k == 0 ? 0 : k == 4 ? 70 : 20 * k - 10, to = k == 0 ? 29 : k == 4 ? 99 : 20 * k + 29;
        int n = 0, s = 0;
        for (int v = from; v <= to; ++v) {
            n += bins[v];
            s += v * bins[v];
        }
        if (n > 1) pitch = ((s + n - 1) / n + 60) * H / 100 + 1;
    }
    if (pitch == 0) {
        LineInfo* p = asLine(l->prev_line);
        auto similar = [](int a, int ref) { return a * 10 >= ref * 8 && a * 10 <= ref * 12; };
        if (p && p->char_count >= 8 && p->char_pitch != 0 && similar(l->char_height, p->char_height) &&
            similar(l->char_width, p->char_width))
            pitch = p->char_pitch;
        else
            pitch = l->char_width * 120 / 100;
    }
    l->char_pitch = static_cast<int16_t>(std::max<int>(pitch, l->char_width));
    return 0;
}

void hDeleteInnerFrameLines(LineInfo* U, int expected) {
    std::vector<CharInfo*> rules = U ? cellsOf(U) : std::vector<CharInfo*>{};
    if (expected <= 0 || rules.size() < 2) return;
    const int r0 = rightOf(rules.front()), span = rules.back()->x - r0;
    int g = 0;
    if (rules.size() >= 3) {
        int s = 0;
        for (size_t k = 1; k + 1 < rules.size(); ++k) s += rules[k]->width;
        g = s / static_cast<int>(rules.size() - 2);
    }
    int cell = static_cast<int>((span - static_cast<int64_t>(g) * (expected - 1)) / expected);
    if (cell < 1) {
        cell = span / expected;
        g = 0;
    }
    const int64_t P = static_cast<int64_t>(span + g) * 100 / expected;
    // Rules that leave no room between them expect no boxes.
    if (P <= 0) return;
    size_t at = 1;
    for (int64_t k = 1; k * P <= static_cast<int64_t>(span + g) * 100 && at + 1 < rules.size(); ++k) {
        const int64_t ws = (k * P - 100 * g - 80 * cell) / 100, we = (k * P - 100 * g - 20 * cell) / 100;
        while (at + 1 < rules.size()) {
            CharInfo* r = rules[at];
            const int s = r->x - r0, e = rightOf(r) - 1 - r0;
            if (s > we) break;
            if (s >= ws && e <= we) OCRSeg_DeleteData(r);
            ++at;
        }
    }
}

int hCheckFrameBoxes(LineInfo* U, int expected, const int* counts, const uint8_t* marks, int markX0) {
    BlockInfo* b = blockOf(U);
    if (!U || !b || !U->first_char) return 751;
    if (singleBox(U, expected)) return 0;
    U->char_height = static_cast<int16_t>(tallest(U));
    int ratio = b->ratio_percent;
    std::vector<CharInfo*> cells = cellsOf(U);
    if (expected < 1 || cells.size() < 2) {
        if (OCRSeg_FindCharWidthFrame(U, counts, marks, markX0) == 0 && U->char_height > 0)
            ratio = U->char_width * 100 / U->char_height;
    } else {
        const int span = rightOf(cells.back()) - cells.front()->x;
        int sum = 0;
        for (CharInfo* c : cells) sum += c->width;
        const int64_t others = static_cast<int64_t>(span - sum) * (expected - 1) / static_cast<int>(cells.size() - 1);
        U->char_width = static_cast<int16_t>((span - others) / expected);
    }
    int e = U->char_width;
    if (e <= 0) return failRow(U);
    {
        int s = 0, n = 0;
        for (CharInfo* c : cells)
            if (c->width >= e * 9 / 10 && c->width <= (11 * e + 9) / 10) {
                s += c->width;
                ++n;
            }
        if (n) e = s / n;
        U->char_width = static_cast<int16_t>(e);
    }
    const int gapSum = joinNarrow(U, (11 * e + 9) / 10);
    cells = cellsOf(U);
    if (cells.size() > 1) {
        const int low = (9 * e + 9) / 10, high = (11 * e + 9) / 10;
        const int gap = (gapSum + static_cast<int>(cells.size()) - 2) / static_cast<int>(cells.size() - 1);
        for (CharInfo* c : cells) {
            if (c->width <= high || c->width * 10 / e <= 14) continue;
            const int n = (c->width * 10 / e + 5) / 10;
            if (n < 2) continue;
            const int rem = c->width - gap * (n - 1);
            if (rem / n < low || rem / n > high) continue;
            const int x0 = c->x, y0 = c->y, h0 = c->height;
            int end = x0 + rem / n;
            ocrhSetCharData(c, static_cast<int16_t>(x0), static_cast<int16_t>(y0), static_cast<int16_t>(rem / n),
                            static_cast<int16_t>(h0));
            CharInfo* prev = c;
            for (int i = 2; i <= n; ++i) {
                CharInfo* part = ocrAddChar(prev);
                if (!part) return failRow(U);
                const int wdt = i * rem / n - (i - 1) * rem / n;
                ocrhSetCharData(part, static_cast<int16_t>(end + gap), static_cast<int16_t>(y0),
                                static_cast<int16_t>(wdt), static_cast<int16_t>(h0));
                end = end + gap + wdt;
                prev = part;
            }
            if (prev->next_char) ocrhSetCharData(prev->next_char, prev->next_char->x, prev->next_char->y,
                                                 prev->next_char->width, prev->next_char->height);
        }
        for (CharInfo* c = U->first_char; c && c->next_char;) {
            CharInfo* n = c->next_char;
            if (c->width >= low && c->width <= high) {
                c = n;
                continue;
            }
            const int half = (rightOf(n) - c->x - gap) / 2;
            if (within(half, low, high)) {
                const int r = rightOf(n);
                ocrhSetCharData(c, c->x, c->y, static_cast<int16_t>(half), c->height);
                ocrhSetCharData(n, static_cast<int16_t>(r - half), n->y, static_cast<int16_t>(half), n->height);
                c = n->next_char;
            } else {
                c = n;
            }
        }
    }
    if (!endCells(U)) return 751;
    if (!meanWidthOk(U, ratio, false)) return 751;
    ocrEvalAverage(U);
    return 0;
}

int hCheckIndividualBoxes(LineInfo* U, int expected, const int* counts, const uint8_t* marks, int markX0) {
    BlockInfo* b = blockOf(U);
    if (!U || !b || !U->first_char) return 751;
    if (singleBox(U, expected)) return 0;
    U->char_height = static_cast<int16_t>(tallest(U));
    if (OCRSeg_FindCharWidthFrame(U, counts, marks, markX0) != 0 || U->char_width <= 0) return failRow(U);
    const int e = U->char_width;
    const int ratio = U->char_height > 0 ? e * 100 / U->char_height : 0;
    CharInfo* prevGood = nullptr;
    for (CharInfo* c = U->first_char; c; c = c->next_char) {
        if (c->length > 85 * e / 100 && c->length < 115 * e / 100) {
            c->distance = static_cast<int16_t>(prevGood ? (c->x + c->width / 2) - (prevGood->x + prevGood->width / 2) : 0);
            c->piece_mark = 0;
            prevGood = c;
        } else {
            c->piece_mark = 1;
            c->distance = 0;
        }
    }
    OCRSeg_FindCharPitchIndividualFrame(U);
    if (U->char_pitch < 1) return failRow(U);
    auto off = [e](int w) { return std::abs(w - e); };
    auto joined = [](const CharInfo* a, const CharInfo* c) { return rightOf(c) - a->x; };
    auto join = [&](CharInfo* left) {
        hMargeChar(left);
        left->piece_mark = 0;
    };
    for (CharInfo* q = U->first_char; q;) {
        if (q->piece_mark != 1) {
            q = q->next_char;
            continue;
        }
        CharInfo* P = asChar(q->prev_char);
        CharInfo* N = q->next_char;
        if (!P) {
            if (!N) break;
            if (N->piece_mark == 1) {
                q = N;
                continue;
            }
            if (off(N->width) < off(joined(q, N))) {
                OCRSeg_DeleteData(q);
                q = N;
            } else {
                join(q);
            }
            continue;
        }
        if (P->piece_mark == 1) {
            if (N && N->piece_mark != 1) {
                if (off(N->width) < off(joined(q, N))) {
                    OCRSeg_DeleteData(q);
                    q = N;
                } else {
                    join(q);
                }
            } else {
                q = N;
            }
            continue;
        }
        if (!N || N->piece_mark == 1) {
            if (off(P->width) < off(joined(P, q))) OCRSeg_DeleteData(q);
            else join(P);
            q = N;
            continue;
        }
        if (off(P->width) < off(joined(P, q))) {
            if (off(N->width) < off(joined(q, N))) {
                OCRSeg_DeleteData(q);
                q = N;
            } else {
                join(q);
            }
        } else if (off(joined(P, q)) < off(joined(q, N))) {
            join(P);
            q = N;
        } else {
            join(q);
        }
    }
    joinNarrow(U, (11 * e + 9) / 10);
    if (!endCells(U)) return 751;
    for (CharInfo* c = U->first_char; c; c = c->next_char) ocrhSetCharData(c, c->x, c->y, c->width, c->height);
    if (!meanWidthOk(U, ratio, true)) return 751;
    ocrEvalAverage(U);
    return 0;
}

}  // extern "C"
