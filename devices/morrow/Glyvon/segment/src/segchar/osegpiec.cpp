// Cutting a delivered line into character pieces: from its projection while it is the block's
// current line, otherwise by scanning the image, full thickness or tight around the ink.
#include "GlyvonSplit.h"
#include "SegNodeAccess.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace glyvon;

namespace {

struct Variant {
    bool projection;  // read the line's projection instead of scanning the image
    bool circum;      // pieces tight around their ink
    bool one;         // at most one piece
};

struct Cut {
    BlockInfo* b;
    LineInfo* line;
    Variant v;
    bool vertical;
    bool hadChars;
    int tallest = 0;
    bool kept = false, refused = false, full = false;
    int minStart = 0, maxEnd = 0;
};

// Appends a piece; false when the area is full.
bool appendCut(Cut& c, int x, int y, int w, int h, bool fullThickness) {
    CharInfo* p = ocrAddLastChar(c.line);
    if (!p) {
        c.full = true;
        return false;
    }
    if (c.vertical) ocrvSetCharData(p, static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(w),
                                    static_cast<int16_t>(h));
    else ocrhSetCharData(p, static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(w),
                         static_cast<int16_t>(h));
    p->piece_mark = fullThickness ? 1 : 0;
    const int start = c.vertical ? y : x, end = start + (c.vertical ? h : w) - 1;
    if (!c.kept) {
        c.minStart = start;
        c.maxEnd = end;
    }
    c.minStart = std::min(c.minStart, start);
    c.maxEnd = std::max(c.maxEnd, end);
    c.kept = true;
    const int across = c.vertical ? w : h;
    if (c.v.circum || (c.v.one && !c.v.projection)) c.tallest = std::max(c.tallest, across);
    return true;
}

// The size and separator test, then the piece; false when the area ran full.
bool offerBox(Cut& c, int x, int y, int w, int h, bool fullThickness = false) {
    const SegImage* im = &c.b->image;
    const int along = c.vertical ? h : w, across = c.vertical ? w : h;
    const SegSizes* sizes = reinterpret_cast<const SegSizes*>(&c.b->min_char_size);
    if (!ocrValidBlock(sizes, across, along, static_cast<int16_t>(std::min(along, 32767))) &&
        !ocrNotSeparator(im->data, im->row_bytes, x, y, w, h, c.b->separator_gap)) {
        c.refused = true;
        return true;
    }
    return appendCut(c, x, y, w, h, fullThickness);
}

// One candidate piece given by its along-line stretch f .. l and across range a0 .. a1 (inclusive).
// False when the area ran full.
bool offer(Cut& c, int f, int l, int a0, int a1) {
    const SegImage* im = &c.b->image;
    if (!c.v.circum) {
        const int x = c.vertical ? a0 : f, y = c.vertical ? f : a0;
        const int w = c.vertical ? a1 - a0 + 1 : l - f + 1, h = c.vertical ? l - f + 1 : a1 - a0 + 1;
        // A single full-thickness piece passes the size test too; the whole-line cut keeps every run.
        return c.v.one ? offerBox(c, x, y, w, h, true) : appendCut(c, x, y, w, h, true);
    }
    int x, y, w, h;
    if (!c.vertical) {
        const int t = ocr_findtop(im, f, l, a0, a1);
        const int bt = t < 0 ? -1 : ocr_findbottom(im, f, l, a1, t);
        if (t < 0 || bt < 0) {
            if (c.v.one) c.refused = true;
            return true;
        }
        x = f, y = t, w = l - f + 1, h = bt - t + 1;
    } else {
        const int left = ocr_findleft(im, f, l, a0, a1);
        const int right = left < 0 ? -1 : ocr_findright(im, f, l, a1, left);
        if (left < 0 || right < 0) {
            if (c.v.one) c.refused = true;
            return true;
        }
        x = left, y = f, w = right - left + 1, h = l - f + 1;
    }
    return offerBox(c, x, y, w, h);
}

void fromProjection(Cut& c, int from, int to) {
    StripInfo* strips = segStrips(c.b);
    const int n = c.b->strip_count;
    const auto* proj = static_cast<const uint8_t*>(c.b->projection) + strips[0].offset;
    const int origin = c.vertical ? strips[0].start : strips[0].start & ~7;
    SegPosPair runs[16];
    SegPosList list{0, runs};
    int pos = from;
    const int capacity = c.v.one ? 1 : 16;
    for (;;) {
        const int count = ocrGetPosList(proj, &pos, &to, origin, &list, capacity);
        if (count == 0) break;
        int index = 0;
        for (int r = 0; r < count; ++r) {
            const int f = runs[r].first, l = runs[r].last;
            while (index < n && strips[index].end <= f) ++index;
            const int sf = index;
            while (index < n && strips[index].end <= l) ++index;
            if (sf >= n || index >= n) {
                if (c.v.one) c.refused = true;
                continue;
            }
            const StripInfo& A = strips[sf];
            const StripInfo& B = strips[index];
            const int a0 = c.vertical ? std::min(A.line_bottom, B.line_bottom) + 1 : std::min(A.line_top, B.line_top);
            const int a1 = c.vertical ? std::max(A.line_top, B.line_top) : std::max(A.line_bottom, B.line_bottom) - 1;
            if (!offer(c, f, l, a0, a1)) return;
        }
        if (c.v.one) return;
    }
}

void fromScan(Cut& c, int from) {
    const SegImage& im = c.b->image;
    StripInfo* strips = segStrips(c.b);
    for (int at = from;;) {
        SegRect r;
        const int res = c.vertical ? ocrvGetOneCharBlock(im.data, im.row_bytes, strips, c.b->strip_count - 1, at, &r)
                                   : ocrhGetOneCharBlock(im.data, im.row_bytes, strips, c.b->strip_count - 1, at, &r,
                                                         c.b->line_work);
        if (res != 0) return;
        const bool ok = c.vertical ? offer(c, r.y, r.y + r.height - 1, r.x, r.x + r.width - 1)
                                   : offer(c, r.x, r.x + r.width - 1, r.y, r.y + r.height - 1);
        if (!ok || c.v.one) return;
        at = c.vertical ? r.y + r.height + 1 : r.x + r.width + 1;
    }
}

int finish(Cut& c);

int cutLine(LineInfo* line, BlockInfo* b, Variant v) {
    Cut c{b, line, v, b->direction != 0, line->first_char != nullptr};
    if (c.hadChars) c.tallest = line->char_height;
    StripInfo* strips = segStrips(b);
    CharInfo* last = OCRSetLastChar(line);
    const int from = last ? (c.vertical ? last->y + last->height : last->x + last->width) : strips[0].start;
    const int to = strips[b->strip_count - 1].end - 1;
    if (from <= to) {
        if (v.projection) fromProjection(c, from, to);
        else fromScan(c, from);
    }
    return finish(c);
}

int finish(Cut& c) {
    LineInfo* line = c.line;
    if (c.kept) {
        if (c.v.circum || (c.v.one && !c.v.projection)) {
            if (c.tallest != 0) line->char_height = static_cast<int16_t>(std::max<int>(c.v.one ? line->char_height : 0, c.tallest));
        }
        const int lo = c.hadChars ? std::min<int>(line->start, c.minStart) : std::min<int>(line->end, c.minStart);
        const int hi = c.hadChars ? std::max<int>(line->end, c.maxEnd) : std::max<int>(line->start, c.maxEnd);
        line->start = static_cast<int16_t>(lo);
        line->end = static_cast<int16_t>(hi);
    }
    if (c.full) return 253;
    if (c.kept) return 0;
    return c.refused ? 256 : 255;
}

// The line and its open block, or null.
BlockInfo* openBlockOf(void* node, LineInfo*& line) {
    line = asLine(node);
    BlockInfo* b = line ? blockOf(line) : nullptr;
    return b && b->state == 2 ? b : nullptr;
}

// A line of the histogram extraction cut along its slope from the line's projection.
int cutSloped(LineInfo* line, BlockInfo* b) {
    Cut c{b, line, Variant{true, true, false}, false, line->first_char != nullptr};
    if (c.hadChars) c.tallest = line->char_height;
    OCRSeg_MakeLineProject_H(b, line);
    const ConnectedSplit& r = segSplitInfo(b)->connected[0];
    const StripSpan& sp = segSpans(line)[0];
    int16_t den, num;
    std::memcpy(&den, sp.work, 2);
    std::memcpy(&num, sp.work + 2, 2);
    const double s = den != 0 ? static_cast<double>(num) / den : 0.0;
    const SegImage* im = &b->image;
    const SegRect& area = b->area;
    CharInfo* last = OCRSetLastChar(line);
    int pos = last ? last->x + last->width : r.rect.x;
    const int to = r.rect.x + r.rect.width - 1;
    const int origin = line->start / 8 * 8;
    if (pos < origin) pos = origin;
    // The projection holds the connected rectangle's bytes from its first one.
    const int limit = std::min(to, (r.rect.x / 8 + r.bytes) * 8 - 1);
    SegPosPair runs[16];
    SegPosList list{0, runs};
    while (pos <= limit) {
        const int n = ocrGetPosList(static_cast<const uint8_t*>(b->projection) + (origin / 8 - r.rect.x / 8), &pos,
                                    &limit, origin, &list, 16);
        if (n == 0) break;
        for (int k = 0; k < n; ++k) {
            const int f = runs[k].first, l = runs[k].last;
            int top = static_cast<int>(sp.top - (f / 8 - line->start / 8) * s);
            int bottom = sp.bottom - sp.top + top;
            top = std::max(top, area.y);
            bottom = std::min(bottom, area.y + area.height - 1);
            if (top > bottom) continue;
            int t = ocr_findtop(im, f, l, top, bottom);
            if (t < 0) continue;
            if (t == top && t > 0 && s < 0) t = ocr_findtop(im, f, l, top - 1, bottom);
            int e = ocr_findbottom(im, f, l, bottom, t);
            if (e < 0) continue;
            if (e == bottom && bottom < area.y + area.height - 1 && s > 0) e = ocr_findbottom(im, f, l, bottom + 1, t);
            if (num != 0 && l - f >= 6 * (e - t + 1)) {
                const int drift = static_cast<int>((l - f + 1) * s);
                if (drift > 3 * line->thickness || drift < -3 * line->thickness) continue;
            }
            if (!offerBox(c, f, t, l - f + 1, e - t + 1)) return finish(c);
        }
    }
    return finish(c);
}

// Horizontal lines cut into their connected components; rectangles that start before the end of
// the line's last character are left out, so a second cut adds no duplicates.
int cutConnectedComponents(LineInfo* line, BlockInfo* b) {
    Cut c{b, line, Variant{false, true, false}, false, line->first_char != nullptr};
    if (c.hadChars) c.tallest = line->char_height;
    CCRect* list = nullptr;
    const int res = ocrhGetCCPosList(line, &b->image, &list);
    if (res != 0) {
        std::free(list);
        return res;
    }
    CharInfo* last = OCRSetLastChar(line);
    const int from = last ? last->x + last->width : -32768;
    for (CCRect* r = list; r && (r->x || r->y || r->width || r->height); ++r) {
        if (r->x < from) continue;
        if (!offerBox(c, r->x, r->y, r->width, r->height)) break;
    }
    std::free(list);
    return finish(c);
}

}  // namespace

extern "C" {

CharInfo* OCRGetAllCharPiece_for_Viterbi(void* node) {
    LineInfo* line = nullptr;
    BlockInfo* b = openBlockOf(node, line);
    if (!b || !segSplitLayout(b)) return nullptr;
    b->error = 0;
    if (b->direction != 0) {
        b->error = static_cast<uint64_t>(OCRSeg_MakeLineProject_V(b, line));
        return OCRSetTopChar(line);
    }
    if (!b->projection) return OCRSetTopChar(line);
    b->error = static_cast<uint64_t>(cutSloped(line, b));
    return OCRSetTopChar(line);
}

CharInfo* OCRGetAllCharPiece(void* node, int mode) {
    LineInfo* line = nullptr;
    BlockInfo* b = openBlockOf(node, line);
    // The strip records of a block opened for the alternative path hold its split header.
    if (!b || segSplitLayout(b)) return nullptr;
    b->error = 0;
    const bool full = (mode & 0xff) == 1;
    const bool projected = line == b->current_line && b->projection;
    int result;
    if (b->direction == 0 && b->pitch_mode == 4 && b->piece_mode == 1)
        result = cutConnectedComponents(line, b);
    else
        result = cutLine(line, b, Variant{projected, !full, false});
    if (result != 0) {
        b->error = static_cast<uint64_t>(result);
        return nullptr;
    }
    return OCRSetTopChar(line);
}

CharInfo* OCRGetCharPiece(void* node, int mode) {
    LineInfo* line = nullptr;
    BlockInfo* b = openBlockOf(node, line);
    if (!b || segSplitLayout(b)) return nullptr;
    b->error = 0;
    const bool projected = line == b->current_line && b->projection;
    const int result = cutLine(line, b, Variant{projected, (mode & 0xff) != 1, true});
    if (result != 0) {
        b->error = static_cast<uint64_t>(result);
        return nullptr;
    }
    return OCRSetLastChar(line);
}

int ocrhGetOneCharBlock(const uint8_t* data, int row_bytes, StripInfo* strips, int last, int32_t c, SegRect* out,
                        LineWork* work) {
    int i = 0;
    while (i <= last && strips[i].end <= c) ++i;
    if (i > last) return 255;
    bool open = false;
    int x = 0, top = 0, bottom = 0, pos = c;
    for (int k = i; k <= last; ++k) {
        const StripInfo& st = strips[k];
        if (st.pending == 1) {
            if (open) {
                top = std::min(top, st.line_top);
                bottom = std::max(bottom, st.line_bottom);
            }
            for (int col = std::max(pos, st.start); col < st.end; ++col) {
                const bool ink = st.line_bottom > st.line_top &&
                                 ocrYExist(data, row_bytes, st.line_top, st.line_bottom - 1, col, work) != 0;
                if (ink && !open) {
                    open = true;
                    x = col;
                    top = st.line_top;
                    bottom = st.line_bottom;
                } else if (!ink && open) {
                    *out = {x, top, col - x, bottom - top};
                    return 0;
                }
            }
        } else if (open) {
            *out = {x, top, strips[k - 1].end - x, bottom - top};
            return 0;
        }
        pos = st.end;
    }
    if (!open) return 255;
    *out = {x, top, strips[last].end - x, bottom - top};
    return 0;
}

int ocrvGetOneCharBlock(const uint8_t* data, int row_bytes, StripInfo* strips, int last, int32_t r, SegRect* out) {
    int i = 0;
    while (i <= last && strips[i].end <= r) ++i;
    if (i > last) return 255;
    bool open = false;
    int y = 0, left = 0, right = 0, pos = r;
    auto close = [&](int end) {
        *out = {left, y, right - left + 1, end - y};
        return 0;
    };
    for (int k = i; k <= last; ++k) {
        const StripInfo& st = strips[k];
        if (st.pending == 1) {
            if (open) {
                left = std::min(left, st.line_bottom + 1);
                right = std::max(right, st.line_top);
            }
            for (int row = std::max(pos, st.start); row < st.end; ++row) {
                const bool ink = st.line_top > st.line_bottom &&
                                 ocrXExist(data, row_bytes, st.line_bottom + 1, st.line_top, row) != 0;
                if (ink && !open) {
                    open = true;
                    y = row;
                    left = st.line_bottom + 1;
                    right = st.line_top;
                } else if (!ink && open) {
                    return close(row);
                }
            }
        } else if (open) {
            return close(strips[k - 1].end);
        }
        pos = st.end;
    }
    return open ? close(strips[last].end) : 255;
}

}  // extern "C"
