// Ruby pick: small annotation text above (horizontal) or right of (vertical) a line's main
// characters cut off into a line of its own; and a character node re-cut into the pieces of its ink.
#include "SegNodeAccess.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace glyvon;

namespace {

constexpr int kNothing = 31101, kMade = 31102;
constexpr size_t kWorkBytes = offsetof(BlockInfo, size) - offsetof(BlockInfo, work);

inline CharInfo* rubyPred(CharInfo* c) { return asChar(c->prev_char); }

void restore(BlockInfo* b, const uint64_t* saved) {
    std::memcpy(reinterpret_cast<uint8_t*>(b) + offsetof(BlockInfo, work), saved, kWorkBytes);
}

const SegSizes* sizesOf(const BlockInfo* b) { return reinterpret_cast<const SegSizes*>(&b->min_char_size); }

struct Part {
    int x, y, w, h;
};

// The ink parts of the rectangle: runs of inked columns (horizontal) or rows (vertical) over the
// rectangle's rows (columns), each tightened to its ink across. 0, the projection failure `noRoom`,
// or 1 when an ink search failed (no parts then).
int partsOf(BlockInfo* b, int x0, int x1, int y0, int y1, bool vertical, int noRoom, std::vector<Part>& out) {
    out.clear();
    uint64_t saved[kWorkBytes / 8];
    const SegImage* im = &b->image;
    if (x1 < x0 || y1 < y0) return 1;
    if (vertical ? ocrvInitReuseProjWork(b, saved, y1 - y0 + 1) != 0 : ocrhInitReuseProjWork(b, saved, x0, x1 - x0 + 1) != 0)
        return noRoom;
    auto* proj = static_cast<uint8_t*>(b->projection);
    // The reused work still holds the line's projection: the ink is ORed into a cleared buffer.
    std::memset(proj, 0, static_cast<size_t>(vertical ? (y1 - y0 + 8) / 8 : x1 / 8 - x0 / 8 + 1));
    int origin, from, to;
    if (!vertical) {
        ocrXAreaProject(im->data, im->row_bytes, x0, x1, y0, y1 - y0 + 1, proj);
        origin = x0 / 8 * 8, from = x0, to = x1;
    } else {
        ocrYAreaProject(im->data, im->row_bytes, y0, y1, x0, x1 - x0 + 1, proj, b->line_work);
        origin = y0, from = y0, to = y1;
    }
    SegPosPair runs[16];
    SegPosList list{0, runs};
    int pos = from, result = 0;
    for (int n; result == 0 && (n = ocrGetPosList(proj, &pos, &to, origin, &list, 16)) > 0;) {
        for (int k = 0; k < n; ++k) {
            const int f = runs[k].first, l = runs[k].last;
            Part p;
            if (!vertical) {
                const int t = ocr_findtop(im, f, l, y0, y1);
                const int bt = t < 0 ? -1 : ocr_findbottom(im, f, l, y1, t);
                if (t < 0 || bt < 0) {
                    result = 1;
                    break;
                }
                p = {f, t, l - f + 1, bt - t + 1};
            } else {
                const int right = ocr_findright(im, f, l, x1, x0);
                const int left = right < 0 ? -1 : ocr_findleft(im, f, l, x0, right);
                if (right < 0 || left < 0) {
                    result = 1;
                    break;
                }
                p = {left, f, right - left + 1, l - f + 1};
            }
            const int along = vertical ? p.h : p.w;
            if (ocrValidBlock(sizesOf(b), p.w, p.h, static_cast<int16_t>(std::min(along, 32767))) ||
                ocrNotSeparator(im->data, im->row_bytes, p.x, p.y, p.w, p.h, b->separator_gap))
                out.push_back(p);
        }
    }
    restore(b, saved);
    if (result != 0) out.clear();
    return result;
}

void clearWork(LineInfo* l) {
    for (CharInfo* c = l->first_char; c; c = c->next_char) c->work = 0;
}

// What a pick changed in a main piece before it knew whether the pick succeeds.
struct CutRecord {
    CharInfo* c;
    int16_t x, y, width, height;
    uint8_t kind;
};
using CutLog = std::vector<CutRecord>;

// Room for one record per piece, so that remembering never allocates; false when there is none.
bool openLog(CutLog& log, const LineInfo* l) {
    try {
        log.reserve(static_cast<size_t>(std::max<int>(l->char_count, 0)) + 1);
    } catch (...) {
        return false;
    }
    return true;
}

void remember(CutLog& log, CharInfo* c) {
    if (log.size() < log.capacity()) log.push_back({c, c->x, c->y, c->width, c->height, c->kind});
}

// A failed pick gives every cut piece its whole rectangle back: its annotation goes with the ruby line.
void undoCuts(CutLog& log) {
    for (auto it = log.rbegin(); it != log.rend(); ++it) {
        it->c->x = it->x;
        it->c->y = it->y;
        it->c->width = it->width;
        it->c->height = it->height;
        it->c->kind = it->kind;
    }
    log.clear();
}

// The failure path of phase 2: the ruby line goes and the line is as it was.
int failPick(LineInfo* line, LineInfo* R, CutLog& log, int code) {
    OCRSeg_DeleteData(R);
    undoCuts(log);
    clearWork(line);
    return code;
}

void deleteChars(std::vector<CharInfo*>& made) {
    for (CharInfo* c : made) OCRSeg_DeleteData(c);
    made.clear();
}

// Appends the parts to the ruby line; false when a node is missing (the parts are deleted).
bool appendParts(LineInfo* R, const std::vector<Part>& parts, bool vertical) {
    std::vector<CharInfo*> made;
    for (const Part& p : parts) {
        CharInfo* n = ocrAddLastChar(R);
        if (!n) {
            deleteChars(made);
            return false;
        }
        if (vertical) ocrvSetCharData(n, static_cast<int16_t>(p.x), static_cast<int16_t>(p.y), static_cast<int16_t>(p.w), static_cast<int16_t>(p.h));
        else ocrhSetCharData(n, static_cast<int16_t>(p.x), static_cast<int16_t>(p.y), static_cast<int16_t>(p.w), static_cast<int16_t>(p.h));
        made.push_back(n);
    }
    return true;
}

bool rowEmpty(const BlockInfo* b, const CharInfo* c, int y) {
    return !ocrXExist(b->image.data, b->image.row_bytes, c->x, c->x + c->width - 1, y);
}

// Finishing a pick: the ruby line before the main line, the main line's pieces re-cut.
int finishPick(LineInfo* line, LineInfo* R, bool vertical, CutLog& log) {
    if (!R->first_char) {
        OCRSeg_DeleteData(R);
        undoCuts(log);
        return kNothing;
    }
    // No room to exchange the lines: the ruby line goes, the pieces stay whole in the line.
    if (ocrSwapLineInfo(line, R) != 0) return failPick(line, R, log, 702);
    LineInfo* ruby = line;
    LineInfo* main = R;
    ruby->join_mark = 1;
    int lo = 32767, hi = -32768, big = 0, s = 32767, e = -32768;
    for (CharInfo* c = ruby->first_char; c; c = c->next_char) {
        if (!vertical) {
            lo = std::min<int>(lo, c->y), hi = std::max(hi, c->y + c->height), big = std::max<int>(big, c->height);
            s = std::min<int>(s, c->x), e = std::max(e, c->x + c->width);
        } else {
            lo = std::min<int>(lo, c->x), hi = std::max(hi, c->x + c->width), big = std::max<int>(big, c->width);
            s = std::min<int>(s, c->y), e = std::max(e, c->y + c->height);
        }
    }
    ruby->pos = static_cast<int16_t>(vertical ? hi - 1 : lo);
    ruby->thickness = static_cast<int16_t>(hi - lo);
    ruby->char_height = static_cast<int16_t>(big);
    ruby->start = static_cast<int16_t>(s);
    ruby->end = static_cast<int16_t>(e - 1);
    // The character after a deleted node is spaced from its new predecessor.
    auto respace = [vertical](CharInfo* n) {
        if (!n) return;
        if (vertical) ocrvSetCharData(n, n->x, n->y, n->width, n->height);
        else ocrhSetCharData(n, n->x, n->y, n->width, n->height);
    };
    for (CharInfo* c = main->first_char; c;) {
        CharInfo* next = c->next_char;
        if (c->kind == 102) {
            OCRSeg_DeleteData(c);
            respace(next);
        } else if (c->kind == 101) {
            c->kind = 0;
            int count = 0;
            const int r = OCRSeg_SeparatePiece(c, &count, vertical ? 1 : 0);
            if (r != 0) return r;
            if (count > 0) {
                OCRSeg_DeleteData(c);
                respace(next);
            }
        }
        c = next;
    }
    lo = 32767, hi = -32768, big = 0;
    for (CharInfo* c = main->first_char; c; c = c->next_char) {
        if (!vertical) lo = std::min<int>(lo, c->y), hi = std::max(hi, c->y + c->height), big = std::max<int>(big, c->height);
        else lo = std::min<int>(lo, c->x), hi = std::max(hi, c->x + c->width), big = std::max<int>(big, c->width);
    }
    if (main->first_char) {
        main->pos = static_cast<int16_t>(vertical ? hi - 1 : lo);
        main->thickness = static_cast<int16_t>(hi - lo);
        main->char_height = static_cast<int16_t>(big);
    }
    return kMade;
}

int pickHorizontal(LineInfo* line, int L, int S) {
    BlockInfo* b = blockOf(line);
    if (!b) return kNothing;
    const int W = line->char_width;
    auto bottomOf = [](CharInfo* c) { return c->y + c->height; };
    auto largestBottom = [&](CharInfo* c) {
        int B = bottomOf(c);
        if (CharInfo* p = rubyPred(c)) B = std::max(B, bottomOf(p));
        if (c->next_char) B = std::max(B, bottomOf(c->next_char));
        return B;
    };
    bool any = false;
    for (CharInfo* c = line->first_char; c; c = c->next_char) {
        const int B = largestBottom(c);
        if (B - c->y < L) continue;
        any = true;
        const int r = B - S;
        int gap = 0;
        if (r + 1 < bottomOf(c))
            for (int y = std::min(r, bottomOf(c) - 1); y > B - L && y >= c->y; --y)
                if (rowEmpty(b, c, y)) {
                    gap = y;
                    break;
                }
        if (gap > 0) {
            c->work = static_cast<int16_t>(gap);
        } else if (c->width <= 4 * W / 5) {
            clearWork(line);
            return kNothing;
        }
    }
    if (!any) return kNothing;
    CutLog log;
    if (!openLog(log, line)) {
        clearWork(line);
        return kNothing;
    }
    LineInfo* R = ocrAddLine(line);
    if (!R) {
        clearWork(line);
        return 702;
    }
    for (CharInfo* c = line->first_char; c; c = c->next_char) {
        const int B = largestBottom(c);
        CharInfo* p = rubyPred(c);
        if (c->work != 0) {
            const int e = c->work;
            c->work = 0;
            int j = e;
            while (j > c->y && rowEmpty(b, c, j - 1)) --j;
            int t = e + 1;
            while (t < bottomOf(c) && rowEmpty(b, c, t)) ++t;
            const int H1 = 2 * (B - j), H2 = 8 * (B - t);
            const bool cut = j - c->y <= H1 / 3 && j - c->y <= H2 / 10 && (!p || p->y >= j) && j > c->y &&
                             t < bottomOf(c);
            if (!cut) continue;
            std::vector<Part> parts;
            const int res = partsOf(b, c->x, c->x + c->width - 1, c->y, j - 1, false, 703, parts);
            if (res == 703) return failPick(line, R, log, 703);
            if (res != 0) continue;  // a failed ink search leaves c uncut
            if (!appendParts(R, parts, false)) return failPick(line, R, log, 704);
            remember(log, c);
            const int oldBottom = bottomOf(c);
            c->y = static_cast<int16_t>(t);
            c->height = static_cast<int16_t>(oldBottom - t);
            c->kind = 101;
        } else if (B - c->y >= L && p && p->y >= bottomOf(c)) {
            CharInfo* n = ocrAddLastChar(R);
            if (!n) return failPick(line, R, log, 702);
            ocrhSetCharData(n, c->x, c->y, c->width, c->height);
            remember(log, c);
            c->kind = 102;
        }
    }
    return finishPick(line, R, false, log);
}

bool columnEmpty(const BlockInfo* b, const CharInfo* c, int x) {
    const SegImage* im = &b->image;
    return ocr_findtop(im, x, x, c->y, c->y + c->height - 1) < 0;
}

int rubyNum(CharInfo* c, LineInfo* R, int X, int* count) {
    BlockInfo* b = blockOf(c);
    *count = 0;
    const int g = c->work;
    c->work = 0;
    if (!b) return 0;
    int k = g;
    while (k > c->x && columnEmpty(b, c, k - 1)) --k;
    int i = g + 1;
    const int right = c->x + c->width;
    while (i < right && columnEmpty(b, c, i)) ++i;
    const int m = right - i, E = 8 * (k - X), H1 = 2 * (i - X);
    CharInfo* p = rubyPred(c);
    if (m <= 0 || m > H1 / 3 || m > E / 10 || (p && p->x + p->width > i)) return 0;
    std::vector<Part> parts;
    const int res = partsOf(b, i, right - 1, c->y, c->y + c->height - 1, true, 703, parts);
    if (res == 703) return 703;
    if (res != 0) return 0;
    if (!appendParts(R, parts, true)) return 704;
    *count = static_cast<int>(parts.size());
    c->width = static_cast<int16_t>(k - c->x);
    c->kind = 101;
    return 0;
}

int pickVertical(LineInfo* line, int L, int S, bool rdd) {
    BlockInfo* b = blockOf(line);
    if (!b) return kNothing;
    const int W = line->char_width;
    auto smallestLeft = [](CharInfo* c) {
        int X = c->x;
        if (CharInfo* p = rubyPred(c)) X = std::min<int>(X, p->x);
        if (c->next_char) X = std::min<int>(X, c->next_char->x);
        return X;
    };
    bool any = false;
    for (CharInfo* c = line->first_char; c; c = c->next_char) {
        const int X = smallestLeft(c);
        if (!(c->x + c->width - X >= L && c->x < S + X - 1)) continue;
        any = true;
        const int gap = vRubyPossible(b->image.data, b->image.row_bytes, c->y, c->height, X + L, S + X, b->line_work);
        if (gap >= 0) {
            c->work = static_cast<int16_t>(gap);
        } else if (!rdd || c->height <= 4 * W / 5) {
            clearWork(line);
            return kNothing;
        }
    }
    if (!any) return kNothing;
    CutLog log;
    if (!openLog(log, line)) {
        clearWork(line);
        return kNothing;
    }
    LineInfo* R = ocrAddLine(line);
    if (!R) {
        clearWork(line);
        return 702;
    }
    for (CharInfo* c = line->first_char; c; c = c->next_char) {
        const int X = smallestLeft(c);
        CharInfo* p = rubyPred(c);
        if (c->work != 0) {
            remember(log, c);
            int count = 0;
            const int res = rubyNum(c, R, X, &count);
            if (res != 0) return failPick(line, R, log, res);
        } else if (c->x + c->width - X >= L && p && c->x >= p->x + p->width) {
            CharInfo* n = ocrAddLastChar(R);
            if (!n) return failPick(line, R, log, 702);
            ocrvSetCharData(n, c->x, c->y, c->width, c->height);
            remember(log, c);
            c->kind = 102;
        }
    }
    return finishPick(line, R, true, log);
}

}  // namespace

extern "C" {

int ocrhPickRuby(LineInfo* line, int L, int S) { return asLine(line) ? pickHorizontal(line, L, S) : kNothing; }
int ocrvPickRuby(LineInfo* line, int L, int S) { return asLine(line) ? pickVertical(line, L, S, false) : kNothing; }
int ocrvPickRuby_RDD(LineInfo* line, int L, int S) { return asLine(line) ? pickVertical(line, L, S, true) : kNothing; }

int vRubyPossible(const uint8_t* data, int row_bytes, int y, int height, int stop, int start, LineWork* work) {
    for (int x = start; x < stop; ++x)
        if (!ocrYExist(data, row_bytes, y, y + height - 1, x, work)) return x;
    return -1;
}

int vRubyNum(CharInfo* c, LineInfo* R, int X, int* count) {
    if (!asChar(c) || !asLine(R) || !count) return 0;
    return rubyNum(c, R, X, count);
}

int OCRSeg_SeparatePiece(void* chr, int* count, int vertical) {
    if (!count) return 0;
    *count = 0;
    CharInfo* c = asChar(chr);
    BlockInfo* b = c ? blockOf(c) : nullptr;
    if (!c || !b) return 0;
    const bool v = (vertical & 0xff) != 0;
    std::vector<Part> parts;
    const int res = partsOf(b, c->x, c->x + c->width - 1, c->y, c->y + c->height - 1, v, 701, parts);
    if (res == 701) return 701;
    if (res != 0) return 0;
    CharInfo* prevNew = c;
    std::vector<CharInfo*> made;
    for (const Part& p : parts) {
        CharInfo* n = ocrAddChar(prevNew);
        if (!n) {
            deleteChars(made);
            *count = 0;
            return 705;
        }
        n->x = static_cast<int16_t>(p.x);
        n->y = static_cast<int16_t>(p.y);
        n->width = static_cast<int16_t>(p.w);
        n->height = static_cast<int16_t>(p.h);
        n->length = static_cast<int16_t>(v ? p.h : p.w);
        const int start = v ? p.y : p.x, ext = v ? p.h : p.w;
        // Spacing against the previous new piece, or for the first against c's predecessor.
        CharInfo* P = made.empty() ? rubyPred(c) : made.back();
        if (P) {
            const int ps = v ? P->y : P->x, pe = v ? P->height : P->width;
            n->space = static_cast<int16_t>(start - ps - pe);
            n->distance = static_cast<int16_t>((start + start + ext - 1) / 2 - pe / 2 - ps);
        } else {
            n->space = 32767;
            n->distance = 0;
        }
        made.push_back(n);
        prevNew = n;
    }
    *count = static_cast<int>(made.size());
    return 0;
}

}  // extern "C"
