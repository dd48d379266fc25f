// Opening a block on the caller's work buffer, delivering its text lines strip by strip, closing it.
#include "GlyvonSplit.h"
#include "SegLineScan.h"

#include <algorithm>
#include <cstring>

using namespace glyvon;

namespace {

constexpr int kNoLine = 32767;

ScanContext contextOf(BlockInfo* b, LineSteps steps) {
    ScanContext s{b, steps, nullptr, b->direction != 0};
    if (steps.project)
        s.scanBuffer = static_cast<uint8_t*>(steps.slant ? b->slant_projection : b->projection);
    return s;
}

// Whether a run of `run` rows (columns) from `top` in strip `st` is a text line.
bool acceptRun(const ScanContext& s, const StripInfo& st, int top, int run, bool thick, int stop) {
    const BlockInfo* b = s.block;
    if (thick || run < b->min_char_size) return false;
    const SegRect& r = b->area;
    if (s.vertical ? (r.height >= b->wide_area_along && r.width >= b->wide_area_across)
                   : (r.width >= b->wide_area_along && r.height >= b->wide_area_across))
        return true;
    if (run > 2) return true;
    if (b->strip_count < 2) return false;
    const SegImage& im = b->image;
    if (!s.vertical)
        return ocrNotSeparator(im.data, im.row_bytes, st.start, top, st.end - st.start, run, b->separator_gap) != 0;
    // The rectangle lies one column left of where the scan stopped; it never starts left of the image.
    const int x = std::max(stop - 1, 0);
    return ocrNotSeparator(im.data, im.row_bytes, x, st.start, run, st.end - st.start, b->separator_gap) != 0;
}

// Scans one strip for its next line from `scan_pos` on.
void scanStrip(const ScanContext& s, StripInfo& st) {
    BlockInfo* b = s.block;
    const SegRect& r = b->area;
    st.pending = 0;
    clearPart(s, st, s.scanBuffer);
    if (b->slant_projection) st.projected = 1;
    const int step = s.vertical ? -1 : 1;
    const int end = s.vertical ? r.x - 1 : r.y + r.height;  // first position past the rectangle
    int run = 0;
    bool inRun = false, thick = false;
    int at = st.scan_pos;
    for (; at != end; at += step) {
        if (testLine(s, st, at)) {
            if (!inRun) {
                st.line_top = at;
                inRun = true;
            } else if (run >= b->max_char_size) {
                thick = true;
            }
            ++run;
            if (!s.vertical) st.line_bottom = at;
            continue;
        }
        if (inRun && acceptRun(s, st, s.vertical ? at + run : st.line_top, run, thick, at)) {
            st.line_bottom = at;
            st.scan_pos = at;
            return;
        }
        st.line_bottom = at;
        if (inRun) {
            st.line_top = kNoLine;
            clearPart(s, st, s.scanBuffer);
            run = 0;
            inRun = false;
            thick = false;
        }
    }
    if (inRun) {
        if (acceptRun(s, st, s.vertical ? end + run : st.line_top, run, thick, end)) {
            st.line_bottom = end;
        } else {
            st.line_top = kNoLine;
            clearPart(s, st, s.scanBuffer);
        }
    }
    st.scan_pos = end;
}

// Boundary ink test of two neighbouring strips whose lines overlap: 0 when their ink meets.
bool inkMeets(const BlockInfo* b, int c, int lo, int hi, bool vertical) {
    const SegImage* im = &b->image;
    const int overlap = hi - lo + 1;
    if (!vertical) {
        const int w0 = std::max(c - overlap, 0), w1 = std::min(c + overlap - 1, im->width - 1);
        const int y0 = std::max(lo, 0), y1 = std::min(hi, im->height - 1);
        const int lx = ocr_findright(im, y0, y1, c - 1, w0);
        const int rx = ocr_findleft(im, y0, y1, c, w1);
        if (lx < 0 || rx < 0) return false;
        if (rx == lx + 1) return true;
        const int lt = ocr_findtop(im, w0, lx, y0, y1), lb = ocr_findbottom(im, w0, lx, y1, y0);
        const int rt = ocr_findtop(im, rx, w1, y0, y1), rb = ocr_findbottom(im, rx, w1, y1, y0);
        return lt >= 0 && rt >= 0 && lt <= rb && rt <= lb;
    }
    const int h0 = std::max(c - overlap - 1, 0), h1 = std::min(c + overlap, im->height - 1);
    const int x0 = std::max(lo, 0), x1 = std::min(hi, im->width - 1);
    const int ly = ocr_findbottom(im, x0, x1, c - 1, h0);
    const int hy = ocr_findtop(im, x0, x1, c, h1);
    if (ly < 0 || hy < 0) return false;
    if (hy == ly + 1) return true;
    const int al = ocr_findleft(im, h0, ly, x0, x1), ar = ocr_findright(im, h0, ly, x1, x0);
    const int bl = ocr_findleft(im, hy, h1, x0, x1), br = ocr_findright(im, hy, h1, x1, x0);
    return al >= 0 && bl >= 0 && al <= br && bl <= ar;
}

// 0 when the lines of strips i and j are one line; otherwise -1 when i's line comes first in
// reading order (above, or to the right for vertical writing), 1 when it comes later.
int sameLine(const ScanContext& s, int i, int j) {
    const BlockInfo* b = s.block;
    const StripInfo* strips = segStrips(s.block);
    const int li = strips[i].start <= strips[j].start ? i : j;
    const int ri = li == i ? j : i;
    const StripInfo& L = strips[li];
    const StripInfo& R = strips[ri];
    const int c = R.start;
    const int64_t a = slantShift(b, c - L.start);
    if (!s.vertical) {
        const int64_t rt = R.line_top + a, rb = R.line_bottom + a;
        const int64_t m = std::min<int64_t>(L.line_bottom - L.line_top, rb - rt);
        if (m == 0) return 0;
        const int64_t overlap = std::min<int64_t>(L.line_bottom, rb) - std::max<int64_t>(L.line_top, rt);
        if (100 * overlap / m > 70) return 0;
        if (ri == li + 1 && overlap > 0 &&
            inkMeets(b, c, static_cast<int>(std::max<int64_t>(L.line_top, rt)),
                     static_cast<int>(std::min<int64_t>(L.line_bottom, rb) - 1), false))
            return 0;
        const bool lFirst = L.line_top < rt;
        return (i == li) == lFirst ? -1 : 1;
    }
    const int64_t rt = R.line_top - a, rb = R.line_bottom - a;
    const int64_t m = std::min<int64_t>(L.line_top - L.line_bottom, rt - rb);
    if (m == 0) return 0;
    const int64_t overlap = std::min<int64_t>(L.line_top, rt) - std::max<int64_t>(L.line_bottom, rb);
    if (100 * overlap / m > 70) return 0;
    if (ri == li + 1 && overlap > 0 &&
        inkMeets(b, c, static_cast<int>(std::max<int64_t>(L.line_bottom, rb) + 1),
                 static_cast<int>(std::min<int64_t>(L.line_top, rt)), true))
        return 0;
    const bool lFirst = L.line_top > rt;
    return (i == li) == lFirst ? -1 : 1;
}

bool holdsLine(const StripInfo& st) { return st.line_top != kNoLine; }

// Builds the line from seed strip `seed`; -1 when the completion dropped it.
int assemble(const ScanContext& s, int seed) {
    BlockInfo* b = s.block;
    StripInfo* strips = segStrips(b);
    const int n = b->strip_count;
    for (int restarts = 0;;) {
        if (b->projection) {
            const int bytes = s.vertical ? (strips[n - 1].end - strips[0].start + 7) / 8
                                         : (strips[n - 1].end - 1) / 8 - strips[0].start / 8 + 1;
            std::memset(static_cast<uint8_t*>(b->projection) + strips[0].offset, 0, bytes);
        }
        for (int k = 0; k < n; ++k) strips[k].pending = 0;
        copyStrip(s, strips[seed]);
        strips[seed].pending = 1;
        int restartAt = -1;
        for (int dir : {-1, 1}) {
            int cur = seed;
            for (int j = seed + dir; j >= 0 && j < n && restartAt < 0; j += dir) {
                if (!holdsLine(strips[j])) continue;
                const int t = sameLine(s, cur, j);
                if (t == 1 && restarts < 4) {
                    restartAt = j;
                } else if (t == 0 && (j - dir == cur || !holdsLine(strips[j - dir]) ||
                                      sameLine(s, j, j - dir) != 0)) {
                    // A neighbour passed over for holding no line does not claim j.
                    strips[j].pending = 1;
                    copyStrip(s, strips[j]);
                    cur = j;
                }
            }
            if (restartAt >= 0) break;
        }
        if (restartAt < 0) return moreProj(s);
        seed = restartAt;
        ++restarts;
    }
}

int makeLineNode(const ScanContext& s) {
    BlockInfo* b = s.block;
    StripInfo* strips = segStrips(b);
    LineInfo* l = ocrAddLastLine(b);
    if (!l) {
        b->current_line = nullptr;
        return 253;
    }
    StripSpan* spans = segSpans(l);
    int pos = s.vertical ? -kNoLine : kNoLine, start = kNoLine, lowest = s.vertical ? kNoLine : -kNoLine, e = -kNoLine;
    for (int k = 0; k < b->strip_count; ++k) {
        const StripInfo& st = strips[k];
        if (st.pending != 1) {
            spans[k].top = spans[k].bottom = -1;
            continue;
        }
        if (s.vertical) {
            pos = std::max(pos, st.line_top);
            lowest = std::min(lowest, st.line_bottom);
            spans[k].bottom = static_cast<int16_t>(st.line_bottom + 1);
        } else {
            pos = std::min(pos, st.line_top);
            lowest = std::max(lowest, st.line_bottom);
            spans[k].bottom = static_cast<int16_t>(st.line_bottom - 1);
        }
        spans[k].top = static_cast<int16_t>(st.line_top);
        start = std::min(start, st.start);
        e = std::max(e, st.end);
    }
    l->pos = static_cast<int16_t>(pos);
    l->thickness = static_cast<int16_t>(s.vertical ? pos - lowest : lowest - pos);
    l->start = static_cast<int16_t>(start);
    l->end = static_cast<int16_t>(e - 1);
    if (b->projection) b->current_line = l;
    return 0;
}

int bodyOfGetLine(BlockInfo* b, LineSteps steps) {
    const ScanContext s = contextOf(b, steps);
    StripInfo* strips = segStrips(b);
    const int n = b->strip_count;
    const SegRect& r = b->area;
    for (int k = n - 1; k >= 0; --k) {
        StripInfo& st = strips[k];
        // A strip dropped by the completion (2) searches again as well, so asking again moves on.
        if (st.pending == 0) continue;
        st.line_top = kNoLine;
        if (s.vertical ? st.scan_pos < r.x : st.scan_pos >= r.y + r.height) continue;
        scanStrip(s, st);
    }
    if (n == 1) {
        if (!holdsLine(strips[0])) {
            b->current_line = nullptr;
            return 255;
        }
        strips[0].pending = 1;
        copyStrip(s, strips[0]);
        return makeLineNode(s);
    }
    int seed = -1;
    for (int k = 0; k < n; ++k)
        if (holdsLine(strips[k]) &&
            (seed < 0 || (s.vertical ? strips[k].line_top > strips[seed].line_top
                                     : strips[k].line_top < strips[seed].line_top)))
            seed = k;
    if (seed < 0) {
        b->current_line = nullptr;
        return 255;
    }
    if (assemble(s, seed) != 0) {
        b->current_line = nullptr;
        return 254;
    }
    return makeLineNode(s);
}

int hGetLine(BlockInfo* b) { return bodyOfGetLine(b, {false, false}); }
int hGetLineProj(BlockInfo* b) { return bodyOfGetLine(b, {true, false}); }
int hGetLineProjKei(BlockInfo* b) { return bodyOfGetLine(b, {true, true}); }
int vGetLine(BlockInfo* b) { return bodyOfGetLine(b, {false, false}); }
int vGetLineProj(BlockInfo* b) { return bodyOfGetLine(b, {true, false}); }
int vGetLineProjKei(BlockInfo* b) { return bodyOfGetLine(b, {true, true}); }

}  // namespace

namespace glyvon {

int rowProjectionSize(const SegRect& r) { return roundUp4((r.x + r.width - 1) / 8 - r.x / 8 + 1); }
int columnProjectionSize(const SegRect& r) { return roundUp4((r.height + 7) / 8); }

void prepareLineWork(BlockInfo* b) {
    if (b->scan_started) return;
    LineWork* w = b->line_work;
    std::memset(w, 0, sizeof *w);
    if (b->column_buffer) {
        w->planes = reinterpret_cast<uint8_t*>(w + 1);
        w->plane_capacity = columnProjectionSize(b->area);
    }
    b->scan_started = 1;
}

int64_t slantShift(const BlockInfo* b, int64_t d) { return b->slant * d / 1138; }

int stripPartBytes(const ScanContext& s, const StripInfo& st) {
    return s.vertical ? (st.end - st.start + 7) / 8 : (st.end - 1) / 8 - st.start / 8 + 1;
}

void clearPart(const ScanContext& s, const StripInfo& st, uint8_t* buffer) {
    if (buffer) std::memset(buffer + st.offset, 0, stripPartBytes(s, st));
}

bool testLine(const ScanContext& s, const StripInfo& st, int at) {
    const SegImage& im = s.block->image;
    if (!s.vertical) {
        return s.scanBuffer ? ocrXProject(im.data, im.row_bytes, st.start, st.end - 1, at, s.scanBuffer + st.offset) != 0
                            : ocrXExist(im.data, im.row_bytes, st.start, st.end - 1, at) != 0;
    }
    LineWork* w = s.block->line_work;
    return s.scanBuffer
               ? ocrYProject(im.data, im.row_bytes, st.start, st.end - 1, at, s.scanBuffer + st.offset, w) != 0
               : ocrYExist(im.data, im.row_bytes, st.start, st.end - 1, at, w) != 0;
}

void copyStrip(const ScanContext& s, StripInfo& st) {
    if (!s.steps.slant || !s.block->projection || !s.block->slant_projection) return;
    auto* slant = static_cast<uint8_t*>(s.block->slant_projection) + st.offset;
    const int bytes = stripPartBytes(s, st);
    if (!st.projected) {
        const SegImage& im = s.block->image;
        std::memset(slant, 0, bytes);
        if (s.vertical)
            ocrYAreaProject(im.data, im.row_bytes, st.start, st.end - 1, st.line_bottom + 1,
                            st.line_top - st.line_bottom, slant, s.block->line_work);
        else
            ocrXAreaProject(im.data, im.row_bytes, st.start, st.end - 1, st.line_top, st.line_bottom - st.line_top,
                            slant);
        st.projected = 1;
    }
    std::memcpy(static_cast<uint8_t*>(s.block->projection) + st.offset, slant, bytes);
}

}  // namespace glyvon

extern "C" {

uint64_t OCRSeg_OpenWorkSize(const SegImage* image) {
    if (!image) return 0;
    const int64_t w = ((static_cast<int64_t>(image->width) + 31) / 4) & ~int64_t{7};
    const int64_t h = 5 * (((static_cast<int64_t>(image->height) + 31) / 4) & ~int64_t{7});
    return static_cast<uint64_t>(std::max<int64_t>(std::max(w, h), 0) + 40);
}

int OCRSeg_OpenBlock(BlockInfo* b, SegBuffer* buffer, int8_t projection) {
    if (!asBlock(b)) return 20;
    if (b->state == 2) return 22;
    // After the alternative path the strip records hold its split header: set up again first.
    if (b->state == 1 || segSplitLayout(b)) return 21;
    if (!buffer || !buffer->base) return 23;
    const auto base = reinterpret_cast<uintptr_t>(buffer->base);
    const uintptr_t start = (base + buffer->used + 3) & ~static_cast<uintptr_t>(3);
    if (buffer->used >= buffer->size || start - base >= buffer->size) return 23;
    const uint64_t avail = buffer->size - (start - base);
    auto* p = reinterpret_cast<uint8_t*>(start);
    const bool vertical = b->direction != 0, project = projection == 1, several = b->strip_count >= 2;
    const uint64_t unit = vertical ? columnProjectionSize(b->area) : rowProjectionSize(b->area);
    const uint64_t buffers = project ? (several ? 2 : 1) * unit : 0;
    const uint64_t need = buffers + sizeof(LineWork) + (vertical && project ? 8 * unit : 0);
    if (avail < need) return 24;
    b->projection = project ? p : nullptr;
    b->slant_projection = project && several ? p + unit : nullptr;
    b->line_work = reinterpret_cast<LineWork*>(p + buffers);
    b->column_buffer = vertical && project ? 1 : 0;
    b->get_line = vertical ? (project ? (several ? vGetLineProjKei : vGetLineProj) : vGetLine)
                           : (project ? (several ? hGetLineProjKei : hGetLineProj) : hGetLine);
    b->scan_started = 0;
    b->work = *buffer;
    b->current_line = nullptr;
    b->state = 2;
    b->error = 0;
    return 0;
}

LineInfo* OCRGetLine(BlockInfo* b) {
    if (!asBlock(b) || b->state != 2 || !b->get_line || segSplitLayout(b)) return nullptr;
    b->error = 0;
    prepareLineWork(b);
    const int result = b->get_line(b);
    if (result != 0) {
        b->error = static_cast<uint64_t>(result);
        return nullptr;
    }
    return OCRSetLastLine(b);
}

uint64_t OCRSeg_OpenWorkSize_for_Viterbi(const SegImage* image) {
    if (!image) return 0;
    const int64_t a = std::max<int64_t>(std::max(image->width, image->height), 0);
    return static_cast<uint64_t>(800 * (a + 500) + 168 * a / 20 + (a + 100) + 360 * ((a + 500) / 20) + 1092);
}

int OCRSeg_OpenBlock_for_Viterbi(BlockInfo* b, SegBuffer* buffer, int8_t projection) {
    if (!asBlock(b)) return 20;
    if (b->state == 2) return 22;
    if (b->state == 1 || segSplitLayout(b)) return 21;
    // The connected rectangles take the place where the first character nodes would lie.
    if (b->low_mark > sizeof(BlockInfo) + sizeof(StripInfo) * static_cast<uint64_t>(b->strip_count) ||
        b->high_mark < kConnectedAt + sizeof(ConnectedSplit))
        return 21;
    if (!buffer || !buffer->base) return 23;
    const auto base = reinterpret_cast<uintptr_t>(buffer->base);
    const uintptr_t start = (base + buffer->used + 3) & ~static_cast<uintptr_t>(3);
    if (buffer->used >= buffer->size || start - base >= buffer->size) return 23;
    const uint64_t avail = buffer->size - (start - base);
    b->work = *buffer;
    BlockInfo saved = *b;
    uint8_t strips[kConnectedAt + sizeof(ConnectedSplit) - sizeof(BlockInfo)];
    std::memcpy(strips, segStrips(b), sizeof strips);
    // Rolls the header and the strip records back when the buffer is too small.
    auto refuse = [&](int code) {
        std::memcpy(segStrips(b), strips, sizeof strips);
        *b = saved;
        b->work = SegBuffer{};
        return code;
    };
    if (OCRSplitRect(b) != 0) return refuse(24);
    SplitInfo* info = segSplitInfo(b);
    auto* p = reinterpret_cast<uint8_t*>(start);
    const bool vertical = b->direction == 1, project = projection == 1;
    const uint64_t unit = vertical ? columnProjectionSize(b->area) : rowProjectionSize(b->area);
    const uint64_t buffers = project ? 2 * unit : 0;
    const uint64_t lineWork = sizeof(LineWork) + (vertical && project ? 8 * unit : 0);
    uint64_t need = buffers + lineWork + sizeof(SplitRectTable) * info->count;
    for (int i = 0; i < info->count; ++i) need += sizeof(HistRow) * static_cast<uint64_t>(std::max<int>(info->connected[i].band, 0));
    if (avail < need) return refuse(24);
    b->projection = project ? p : nullptr;
    b->slant_projection = project ? p + unit : nullptr;
    b->line_work = reinterpret_cast<LineWork*>(p + buffers);
    b->column_buffer = vertical && project ? 1 : 0;
    b->get_line = vertical ? (project ? vGetLineProjKei : vGetLine) : (project ? hGetLineProjKei : hGetLine);
    uint8_t* q = p + buffers + lineWork;
    info->rect_tables = reinterpret_cast<SplitRectTable*>(q);
    std::memset(q, 0, sizeof(SplitRectTable) * info->count);
    q += sizeof(SplitRectTable) * info->count;
    for (int i = 0; i < info->count; ++i) {
        ConnectedSplit& c = info->connected[i];
        c.histogram = reinterpret_cast<HistRow*>(q);
        info->rect_tables[i].histogram = c.histogram;
        q += sizeof(HistRow) * static_cast<uint64_t>(std::max<int>(c.band, 0));
    }
    if (info->count > 0) {
        info->rect_tables[0].bands = reinterpret_cast<HistBand*>(q);
        info->connected[0].bands = info->rect_tables[0].bands;
    }
    b->reserved0[0] = 1;
    b->reserved0[1] = 0;
    b->scan_started = 0;
    b->current_line = nullptr;
    b->state = 2;
    b->error = 0;
    return 0;
}

LineInfo* OCRGetLine_for_Viterbi(BlockInfo* b) {
    if (!asBlock(b) || b->state != 2 || !segSplitLayout(b)) return nullptr;
    b->error = 0;
    prepareLineWork(b);
    OCRGetLineHistgram(b);
    return OCRSetLastLine(b);
}

LineInfo* OCRSeg_JoinLine_for_Viterbi(void* line) {
    LineInfo* l = asLine(line);
    return l ? l->next_line : nullptr;
}

int OCRSeg_CloseBlock(BlockInfo* b) {
    if (!asBlock(b) || b->state != 2) return 25;
    b->work = SegBuffer{};
    b->projection = nullptr;
    b->slant_projection = nullptr;
    b->current_line = nullptr;
    b->line_work = nullptr;
    b->scan_started = 0;
    b->column_buffer = 0;
    std::memset(b->reserved1, 0, sizeof b->reserved1);
    StripInfo* strips = segStrips(b);
    for (int k = 0; k < b->strip_count; ++k) strips[k].projected = 0;
    b->get_line = nullptr;
    b->error = 0;
    b->state = 0;
    return 0;
}

}  // extern "C"
