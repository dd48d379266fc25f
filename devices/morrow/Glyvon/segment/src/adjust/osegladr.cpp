// The frame pass: rows of boxes found in the open block become line nodes holding one char node
// per box (or the characters of a field box); a single box is measured without leaving nodes.
#include "GlyvonFrame.h"
#include "SegNodeAccess.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

using namespace glyvon;

namespace {

constexpr size_t kWorkWords = offsetof(BlockInfo, size) - offsetof(BlockInfo, work);
constexpr size_t kLineFixed = sizeof(LineInfo);
static_assert(kLineFixed == 64);

void resetStore(BlockInfo* a) {
    const uint64_t low = sizeof(BlockInfo) + sizeof(StripInfo) * static_cast<uint64_t>(std::max<int>(a->strip_count, 0));
    const uint64_t high = a->size & ~static_cast<uint64_t>(3);
    if (high > low) std::memset(reinterpret_cast<uint8_t*>(a) + low, 0, high - low);
    a->low_mark = low;
    a->high_mark = high;
    a->first_line = nullptr;
    a->current_line = nullptr;
}

LineInfo* lastLine(BlockInfo* a) {
    LineInfo* l = a->first_line;
    for (long i = 0; l && l->next_line && i < kWalkLimit; ++i) l = l->next_line;
    return l;
}

int intSlant(double s) {
    if (s >= 2147483647.0) return 2147483647;
    if (s <= -2147483647.0) return -2147483647;
    const int v = static_cast<int>(s);
    return v == 0 ? 2147483647 : v;
}

// Everything a frame pass holds: the private image copy that the rules are drawn into, the saved
// work words and the projection arrays; all of it goes back when the pass ends.
struct FramePass {
    BlockInfo* a;
    const uint8_t* callerData = nullptr;
    std::vector<uint8_t> copy;
    uint64_t saved[9] = {};
    bool workLaid = false;
    std::vector<int> counts;
    std::vector<uint8_t> marks;
    int projX = 0;  // the first column of the mark row's layout
    uint64_t markBytes = 0;

    explicit FramePass(BlockInfo* area) : a(area) {}
    ~FramePass() { end(); }

    void end() {
        if (workLaid) std::memcpy(reinterpret_cast<uint8_t*>(a) + offsetof(BlockInfo, work), saved, kWorkWords);
        workLaid = false;
        if (callerData) a->image.data = callerData;
        callerData = nullptr;
    }

    // The image rows are copied aside; the area reads the copy from here on.
    bool takeCopy() {
        const size_t n = static_cast<size_t>(a->image.row_bytes) * static_cast<size_t>(a->image.height);
        try {
            copy.assign(a->image.data, a->image.data + n);
        } catch (...) {
            return false;
        }
        callerData = a->image.data;
        a->image.data = copy.data();
        return true;
    }
    void putRowsBack() {
        if (callerData) std::memcpy(copy.data(), callerData, copy.size());
    }
    bool layWork(int x, int w) {
        if (ocrhInitReuseProjWork(a, saved, x, w) != 0) return false;
        workLaid = true;
        projX = x;
        markBytes = static_cast<uint64_t>(((x + w - 1) / 8 - x / 8 + 4) & ~3);
        return true;
    }
    bool arrays(int x, int w) {
        const int n = (x + w + 3) / 8 * 8 - (x - 4) / 8 * 8 + 8;
        try {
            counts.assign(n + 16, 0);
            marks.assign(n + 16, 0);
        } catch (...) {
            return false;
        }
        return true;
    }
    uint8_t* markRow() { return static_cast<uint8_t*>(a->projection); }
    void clearMarks() { std::memset(markRow(), 0, markBytes); }
};

struct Band {
    int top = 0, outer = 0, upperT = 0, lowerT = 0;
    LineInfo* B = nullptr;
};

// The band of a pair of rules (or a single rule taken as upper or lower by its room).
Band bandOf(LineInfo* U, LineInfo* L, int y, int h) {
    Band b;
    if (L && L != U) {
        b.top = U->pos;
        b.outer = L->pos + L->thickness - U->pos;
        b.upperT = U->thickness;
        b.lowerT = L->thickness;
        b.B = L;
    } else {
        if (y + h - U->pos - U->thickness < U->pos - y) {
            b.top = y;
            b.outer = U->pos + U->thickness - y;
            b.lowerT = U->thickness;
        } else {
            b.top = U->pos;
            b.outer = y + h - U->pos;
            b.upperT = U->thickness;
        }
        b.B = U;
    }
    return b;
}

SegRect projRect(const Band& b, int y, int h, int AS) {
    SegRect r;
    r.x = b.B->start;
    r.width = b.B->end - b.B->start + 1;
    r.y = std::max(b.top, y);
    r.height = std::min(y + h, b.top + b.outer + r.width / AS) - r.y;
    return r;
}

int countChars(LineInfo* l) {
    int n = 0;
    for (CharInfo* c = l->first_char; c; c = c->next_char) ++n;
    return n;
}

bool project(FramePass& f, LineInfo* U, const Band& band, int y, int h, int S, int percent, int expected, int minPW,
             bool field) {
    const int AS = std::abs(S);
    const SegRect r = projRect(band, y, h, AS);
    if (r.width < 1 || r.height < 1) return false;
    f.clearMarks();
    const int offset = r.x / 8 - f.projX / 8;
    if (offset < 0) return false;
    ocrhGetFrameProject(&f.a->image, &r, band.outer, band.upperT + band.lowerT, S, expected, percent,
                        f.markRow() + offset, f.counts.data(), f.marks.data(), minPW, field ? 1 : 0);
    // The run reader counts the row from the byte of the band's first column.
    if (offset > 0) {
        std::memmove(f.markRow(), f.markRow() + offset, f.markBytes - offset);
        std::memset(f.markRow() + f.markBytes - offset, 0, offset);
    }
    const int height = band.outer + r.width / AS;
    if (hGetFrameLines(U, band.B->start, band.B->end, band.top, height, S) != 0) return false;
    return U->first_char != nullptr;
}

// A field cell's characters, cut and adjusted as a text line of their own, moved under U.
int readFields(BlockInfo* a, LineInfo* U) {
    StripInfo saved0 = segStrips(a)[0];
    const int8_t savedCount = a->strip_count;
    const uint8_t savedDir = a->direction;
    std::vector<CharInfo*> cells;
    for (CharInfo* c = U->first_char; c; c = c->next_char) cells.push_back(c);
    std::vector<LineInfo*> lines;
    int rc = 0;
    LineInfo* after = U;
    a->direction = 0;
    for (CharInfo* c : cells) {
        StripInfo& s0 = segStrips(a)[0];
        s0.start = c->x;
        s0.end = c->x + c->width;
        s0.line_top = c->y;
        s0.line_bottom = c->y + c->height;
        s0.projected = 1;
        s0.pending = 1;
        a->strip_count = 1;
        if (a->line_work) {
            a->line_work->cached_column = -1;
            a->line_work->cache_state = 0;
        }
        LineInfo* l = ocrAddLine(after);
        if (!l) {
            rc = 1;
            break;
        }
        l->start = c->x;
        l->end = static_cast<int16_t>(c->x + c->width - 1);
        l->pos = c->y;
        l->thickness = c->height;
        segSpans(l)[0].top = c->y;
        segSpans(l)[0].bottom = static_cast<int16_t>(c->y + c->height - 1);
        lines.push_back(l);
        after = l;
        if (!OCRGetAllCharPiece(l, 0)) {
            const uint64_t e = a->error;
            if (e != 255 && e != 256) {
                rc = 1;
                break;
            }
        }
        if (OCRSeg_Adjust(l, 0) != 0 && l->first_char) {
            rc = 1;
            break;
        }
    }
    segStrips(a)[0] = saved0;
    a->strip_count = savedCount;
    a->direction = savedDir;
    if (rc != 0) return rc;
    for (CharInfo* c : cells) OCRSeg_DeleteData(c);
    CharInfo* last = nullptr;
    int tallest = 0;
    for (LineInfo* l : lines) {
        tallest = std::max<int>(tallest, l->char_height);
        for (CharInfo* c = l->first_char; c; c = c->next_char) {
            CharInfo* n = last ? ocrAddChar(last) : ocrAddChar(U);
            if (!n) return 1;
            ocrhSetCharData(n, c->x, c->y, c->width, c->height);
            n->join_pattern = c->join_pattern;
            last = n;
        }
        OCRSeg_DeleteData(l);
    }
    U->char_height = static_cast<int16_t>(tallest);
    if (U->first_char) ocrEvalAverage(U);
    return 0;
}

int finish(BlockInfo* a, int rc) {
    a->error = static_cast<uint64_t>(rc);
    return rc;
}

bool acceptRules(const BlockInfo* a, int rc) {
    return rc == 0 || (rc == -2 && (a->piece_mode == 2 || a->piece_mode == 6));
}

int adjustLadder(BlockInfo* a, int x, int y, int w, int h, int expLines, int expChars, int flags) {
    a->error = 0;
    const SegImage& im = a->image;
    if (!im.data || x < 0 || y < 0 || w < 1 || h < 1 || w > im.width - x || h > im.height - y) return 1;
    const int kind = flags & 0x78;
    const bool solid = (flags & 7) == 1;
    const int minPW = (a->ratio_percent + 9) / 10 + 2;
    resetStore(a);
    double slant = kFrameLevel;
    if (a->separator_gap < w && a->separator_gap < h)
        ocrhGetFrameSlant(im.data, im.row_bytes, x, y, w, h, &slant, kind == FrameKindIndividual ? 1 : 0);
    int S = intSlant(slant);
    if (!acceptRules(a, ocrhGetFrameLineWidth(a, x, y, w, h, 0, S))) return 751;
    FramePass f(a);
    if (!f.takeCopy()) return 253;
    if (!f.layWork(x, w)) return 1;
    lineComplement(a, S);
    if (!f.arrays(x, w)) return 253;
    LineInfo* T = a->first_line;
    const int fixedPercent = solid || kind == FrameKindField || kind == FrameKindIndividual ? 90 : 0;
    {
        LineInfo* B = lastLine(a);
        const Band band = bandOf(T, B, y, h);
        if (!project(f, T, band, y, h, S, fixedPercent, expChars, minPW, kind == FrameKindField)) return 1;
    }
    f.putRowsBack();
    CharInfo* firstRule = T->first_char;
    CharInfo* lastRule = firstRule;
    while (lastRule->next_char) lastRule = lastRule->next_char;
    if (firstRule == lastRule && kind != FrameKindIndividual && (a->piece_mode == 5 || a->piece_mode == 6))
        return firstRule->x - x < x + w - firstRule->x - firstRule->width ? 61 : 62;
    {
        const LineInfo* B = lastLine(a);
        const int px = B->start, pw = B->end - B->start + 1;
        const int d = static_cast<int>(h / std::fabs(slant) * 0.5 + 1);
        int left = firstRule->x - d;
        int span = lastRule->x + lastRule->width - firstRule->x;
        if (left < px) {
            span += left + 2 * d - px;
            left = px;
        } else {
            span += 2 * d;
        }
        const int nw = std::min(px + pw, left + span) - left;
        if (nw < 1) return 751;
        resetStore(a);
        if (a->separator_gap < nw && a->separator_gap < h)
            ocrhGetFrameSlant(im.data, im.row_bytes, left, y, nw, h, &slant, kind == FrameKindIndividual ? 1 : 0);
        S = intSlant(slant);
        if (!acceptRules(a, ocrhGetFrameLineWidth(a, left, y, nw, h, 0, S))) return 751;
        lineComplement(a, S);
    }
    int rows = 0;
    LineInfo* U = a->first_line;
    const bool single = U && !U->next_line;
    while (U) {
        LineInfo* L = single ? U : U->next_line;
        if (!L) break;
        if (!single && L->pos - U->pos - U->thickness < a->min_char_size) {
            OCRSeg_DeleteData(U);
            U = L;
            continue;
        }
        uint8_t fixed[kLineFixed];
        std::memcpy(fixed, U, kLineFixed);
        const Band band = bandOf(U, single ? nullptr : L, y, h);
        bool retry = false, asField = kind == FrameKindField;
        for (;;) {
            const int percent = retry ? 90 : solid ? 90 : kind == FrameKindField || kind == FrameKindIndividual ? 90 : 0;
            if (!project(f, U, band, y, h, S, percent, expChars, minPW, kind == FrameKindField)) return 1;
            if (!retry && (kind == FrameKindFrame || kind == FrameKindLadder) && expChars != 0 && countChars(U) > 1)
                hDeleteInnerFrameLines(U, expChars);
            if (hGetFrameInternalArea(U, &a->image, S, band.lowerT, band.upperT) != 0 || !U->first_char) return 1;
            if (retry || kind == FrameKindField) break;
            const int markX0 = (projRect(band, y, h, std::abs(S)).height - 1) / std::abs(S) +
                               projRect(band, y, h, std::abs(S)).x;
            const int bad = kind == FrameKindIndividual
                                ? hCheckIndividualBoxes(U, expChars, f.counts.data(), f.marks.data(), markX0)
                                : hCheckFrameBoxes(U, expChars, f.counts.data(), f.marks.data(), markX0);
            if (bad == 0) break;
            if (kind != FrameKindFrame) return 751;
            if (expChars < 1 && solid) break;
            while (U->first_char) OCRSeg_DeleteData(U->first_char);
            std::memcpy(static_cast<void*>(U), fixed, kLineFixed);
            retry = true;
            asField = true;
        }
        if (expChars >= 1 && countChars(U) != expChars) return 752;
        if (asField) {
            if (expChars < 1 && countChars(U) != 1) return 752;
            if (readFields(a, U) != 0) return 1;
        } else {
            const int limit = std::max(U->char_width / 12, 2);
            CharInfo* firstCell = U->first_char;
            CharInfo* lastCell = firstCell;
            while (lastCell->next_char) lastCell = lastCell->next_char;
            const SegRect firstCut{firstCell->x, firstCell->y, firstCell->width, firstCell->height};
            const SegRect lastCut{lastCell->x, lastCell->y, lastCell->width, lastCell->height};
            for (CharInfo* c = U->first_char; c; c = c->next_char)
                if (findcircumscription(c, a, &a->image, limit) != 0) return 1;
            cleanRoundCorner(firstCell, a, &firstCut, 0);
            cleanRoundCorner(lastCell, a, &lastCut, 1);
        }
        ++rows;
        if (single) break;
        U = L;
    }
    f.end();
    if (LineInfo* last = lastLine(a); last && !last->first_char && !single) OCRSeg_DeleteData(last);
    return expLines < 1 || expLines == rows ? 0 : 752;
}

struct Walk {
    int rc = 255;
    bool any = false;
    SegRect largest{0, 0, 0, 0}, all{0, 0, 0, 0};
};

Walk walkBlock(BlockInfo* a) {
    Walk wk;
    int64_t bestArea = -1;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (long guard = 0; guard < 100000; ++guard) {
        LineInfo* line = OCRGetLine(a);
        if (!line) {
            const uint64_t e = OCRSeg_GetError(a);
            if (e == 254) continue;
            wk.rc = static_cast<int>(e);
            break;
        }
        if (!OCRGetAllCharPiece(line, 0)) {
            const uint64_t e = OCRSeg_GetError(a);
            OCRSeg_DeleteData(line);
            if (e == 255 || e == 256) continue;
            wk.rc = static_cast<int>(e);
            break;
        }
        for (CharInfo* c = line->first_char; c; c = c->next_char) {
            const int64_t area = static_cast<int64_t>(c->width) * c->height;
            if (area > bestArea) {
                bestArea = area;
                wk.largest = SegRect{c->x, c->y, c->width, c->height};
            }
            if (!wk.any) {
                x0 = c->x;
                y0 = c->y;
                x1 = c->x + c->width;
                y1 = c->y + c->height;
            } else {
                x0 = std::min<int>(x0, c->x);
                y0 = std::min<int>(y0, c->y);
                x1 = std::max(x1, c->x + c->width);
                y1 = std::max(y1, c->y + c->height);
            }
            wk.any = true;
        }
    }
    wk.all = SegRect{x0, y0, x1 - x0, y1 - y0};
    return wk;
}

int boxArea(BlockInfo* a, SegRect* out, int32_t* skew, int32_t* cellCount) {
    a->error = 0;
    const Walk wk = walkBlock(a);
    if (wk.rc == 253) return wk.any ? 253 : 255;
    if (wk.rc != 255) return 1;
    if (!wk.any) return 255;
    const int x = wk.largest.x, y = wk.largest.y, w = wk.largest.width, h = wk.largest.height;
    const SegImage& im = a->image;
    if (x < 0 || y < 0 || w < 1 || h < 1 || x + w > im.width || y + h > im.height) return 1;
    resetStore(a);
    double slant = kFrameLevel;
    if (a->separator_gap < w && a->separator_gap < h) ocrhGetFrameSlant(im.data, im.row_bytes, x, y, w, h, &slant, 0);
    int S = intSlant(slant);
    if (!acceptRules(a, ocrhGetFrameLineWidth(a, x, y, w, h, 1, S))) return 751;
    FramePass f(a);
    if (!f.takeCopy()) return 253;
    if (!f.layWork(x, w)) return 1;
    lineComplement(a, S);
    if (!f.arrays(x, w)) return 253;
    LineInfo* T = a->first_line;
    if (!project(f, T, bandOf(T, lastLine(a), y, h), y, h, S, 90, 0, (a->ratio_percent + 9) / 10 + 2, false))
        return 1;
    f.putRowsBack();
    CharInfo* firstRule = T->first_char;
    CharInfo* lastRule = firstRule;
    while (lastRule->next_char) lastRule = lastRule->next_char;
    if (firstRule == lastRule && (a->piece_mode == 5 || a->piece_mode == 6))
        return firstRule->x - x < x + w - firstRule->x - firstRule->width ? 61 : 62;
    const LineInfo* B0 = lastLine(a);
    const int px = B0->start, pw = B0->end - B0->start + 1;
    const int d = static_cast<int>(h / std::fabs(slant) * 0.5 + 1);
    int left = firstRule->x - d;
    int span = lastRule->x + lastRule->width - firstRule->x;
    if (left < px) {
        span += left + 2 * d - px;
        left = px;
    } else {
        span += 2 * d;
    }
    const int nw = std::min(px + pw, left + span) - left;
    if (nw < 1) return 751;
    resetStore(a);
    if (a->separator_gap < nw && a->separator_gap < h)
        ocrhGetFrameSlant(im.data, im.row_bytes, left, y, nw, h, &slant, 0);
    S = intSlant(slant);
    if (!acceptRules(a, ocrhGetFrameLineWidth(a, left, y, nw, h, 0, S))) return 751;
    lineComplement(a, S);
    T = a->first_line;
    LineInfo* L = lastLine(a);
    while (T->next_line && T->next_line != L) OCRSeg_DeleteData(T->next_line);
    const Band band = bandOf(T, L == T ? nullptr : L, y, h);
    if (!project(f, T, band, y, h, S, 90, 0, (a->ratio_percent + 9) / 10 + 2, false)) return 1;
    if (L != T) OCRSeg_DeleteData(L);
    if (hGetFrameInternalArea(T, &a->image, S, band.lowerT, band.upperT) != 0 || !T->first_char) return 1;
    int ux0 = 32767, uy0 = 32767, ux1 = -32768, uy1 = -32768, cells = 0;
    for (CharInfo* c = T->first_char; c; c = c->next_char, ++cells) {
        ux0 = std::min<int>(ux0, c->x);
        uy0 = std::min<int>(uy0, c->y);
        ux1 = std::max(ux1, c->x + c->width);
        uy1 = std::max(uy1, c->y + c->height);
    }
    f.end();
    resetStore(a);
    if (out) *out = SegRect{ux0, uy0, ux1 - ux0, uy1 - uy0};
    if (skew) *skew = static_cast<int32_t>((ux1 - ux0) / std::fabs(slant) + 1);
    if (cellCount) *cellCount = cells;
    return 0;
}

int checkArea(BlockInfo* a) {
    if (!a || a->node_type != SegNodeBlock) return 44;
    if (a->state != 2) return 42;
    return 0;
}

}  // namespace

extern "C" {

int OCRSeg_AdjustLadderFrame(BlockInfo* a, int x, int y, int w, int h, int expLines, int expChars, int flags) {
    if (int rc = checkArea(a)) return rc;
    try {
        return finish(a, adjustLadder(a, x, y, w, h, expLines, expChars, flags));
    } catch (...) {
        return finish(a, 253);
    }
}

int OCRSeg_LadderFrameArea(BlockInfo* a, int expLines, int expChars, int flags) {
    if (int rc = checkArea(a)) return rc;
    try {
        const Walk wk = walkBlock(a);
        if (wk.rc == 253) return finish(a, wk.any ? 253 : 255);
        if (wk.rc != 255) return finish(a, 1);
        if (!wk.any) return finish(a, 255);
        const SegRect& r = (flags & 0x78) == FrameKindIndividual ? wk.all : wk.largest;
        return OCRSeg_AdjustLadderFrame(a, r.x, r.y, r.width, r.height, expLines, expChars, flags);
    } catch (...) {
        return finish(a, 253);
    }
}

int OCRSeg_GetBoxAreaInfo(BlockInfo* a, SegRect* out, int32_t* skew) {
    if (int rc = checkArea(a)) return rc;
    try {
        return finish(a, boxArea(a, out, skew, nullptr));
    } catch (...) {
        return finish(a, 253);
    }
}

int ocrGetBoxAreaCells(BlockInfo* a, SegRect* out, int32_t* skew, int32_t* cells) {
    if (int rc = checkArea(a)) return rc;
    try {
        return finish(a, boxArea(a, out, skew, cells));
    } catch (...) {
        return finish(a, 253);
    }
}

}  // extern "C"
