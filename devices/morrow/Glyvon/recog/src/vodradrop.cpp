// Comb fields printed in a drop-out colour: an invisible comb of equal cells is placed over the
// text where it cuts the fewest black pixels, drawn into a private copy, read as a solid ladder
// frame, and repaired cell by cell against the alignment the caller asked for.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "GlyvonFilter.h"
#include "VodraCall.h"

using namespace vodracall;

namespace {

BlockInfo* blockOfLineForDropout(LineInfo* l) {
    void* p = l;
    for (int i = 0; i < 1 << 20 && p && *static_cast<uint8_t*>(p) == SegNodeLine; ++i) p = static_cast<LineInfo*>(p)->prev_line;
    return p && *static_cast<uint8_t*>(p) == SegNodeBlock ? static_cast<BlockInfo*>(p) : nullptr;
}

constexpr unsigned kAlign = 0x03, kKeepBlanks = 0x04, kNoContiguity = 0x08, kNoiseFirst = 0x10, kIsolated = 0x20;
constexpr uint8_t kStart = 0x40, kEnd = 0x02, kCrossLeft = 0x80, kCrossRight = 0x01, kEmpty = 0x04;

int endOf(const CharInfo* c) { return c->x + c->width; }

std::vector<CharInfo*> charsOf(LineInfo* l) {
    std::vector<CharInfo*> v;
    for (CharInfo* c = l ? l->first_char : nullptr; c; c = c->next_char) v.push_back(c);
    return v;
}

void fillBlank(CharInfo* c, int count) {
    std::vector<uint16_t> codes(size_t(std::max(count, 1)), 0), values(size_t(std::max(count, 1)), 0);
    codes[0] = 0x2121;
    values[0] = 10000;
    OCRSeg_FillCand(c, codes.data(), values.data());
}

bool blankChar(CharInfo* c) { return OCRGetCharCode(c, 0) == 0x2121; }

void setBit(uint8_t* img, int rowBytes, int x, int y) { img[size_t(y) * size_t(rowBytes) + size_t(x / 8)] |= uint8_t(0x80 >> (x & 7)); }

bool black(const uint8_t* img, int rowBytes, int x, int y) {
    return img[size_t(y) * size_t(rowBytes) + size_t(x / 8)] & (0x80 >> (x & 7));
}

struct DropCall {
    VodraHandle* h;
    const OCR_ImageInfo* image;
    const OCR_RectInfo* rect;
    void* buffer;
    uint64_t size;
    uint64_t* written;
    uint16_t direction, mode;
    int n, W, H;
    unsigned options;
    VodraLineCallback callback;

    int P = 0;
    std::unique_ptr<uint8_t[]> copy;  // image height + rect_h rows: the working image and the spare rows
    size_t imageBytes = 0;
    bool combDrawn = false;
    SegImage seg{};

    BlockInfo* area() const { return h->area; }
    uint8_t* spare() const { return copy.get() + imageBytes; }
    void saveRect() {
        std::memcpy(spare(), copy.get() + size_t(rect->origin_y) * size_t(image->row_bytes),
                    size_t(rect->rect_h) * size_t(image->row_bytes));
        combDrawn = true;
    }
    void restoreRect() {
        if (!combDrawn) return;
        std::memcpy(copy.get() + size_t(rect->origin_y) * size_t(image->row_bytes), spare(),
                    size_t(rect->rect_h) * size_t(image->row_bytes));
        combDrawn = false;
    }
    void refreshFromCaller() { copyRows(copy.get(), image->pixels, image, rect); }

    int run();
    int emptyField(int count);
    int placeAndRead();
};

// Scans a character's rows from the bottom: ink below a gap is trimmed off.
void removeSmallNoiseImpl(LineInfo* first, int minSize, const SegImage* im) {
    for (LineInfo* l = first; l; l = l->next_line)
        for (CharInfo* c = l->first_char; c; c = c->next_char) {
            if (c->width <= 0 || c->height <= 0) continue;
            const int top = c->y, bottom = c->y + c->height - 1;
            int runBottom = -1, runLen = 0, found = -1;
            for (int y = bottom; y >= top; --y) {
                bool ink = false;
                for (int x = c->x; x < c->x + c->width && !ink; ++x)
                    ink = x >= 0 && y >= 0 && x < im->width && y < im->height && black(im->data, im->row_bytes, x, y);
                if (ink) {
                    if (runLen == 0) runBottom = y;
                    ++runLen;
                    if (y == top) found = runBottom;
                } else if (runLen > 0) {
                    if (runLen > minSize) {
                        found = runBottom;
                        break;
                    }
                    runLen = 0;
                }
            }
            if (found >= 0 && found != bottom && found - top + 1 > minSize) c->height = int16_t(found - top + 1);
        }
}

// Every character box widened to its ink on the filtered image, within the line's limits.
void widenBoxesImpl(BlockInfo* area, const SegImage* im) {
    for (LineInfo* l = OCRSetTopLine(area); l; l = l->next_line) {
        std::vector<CharInfo*> cs = charsOf(l);
        if (cs.empty()) continue;
        int lo, hi;
        if (cs.size() == 1) {
            lo = cs[0]->y - cs[0]->height / 10;
            hi = cs[0]->y + cs[0]->height + cs[0]->height / 10;
        } else {
            lo = 32767;
            hi = -32768;
            for (CharInfo* c : cs) {
                lo = std::min(lo, c->y - 1);
                hi = std::max(hi, c->y + c->height + 1);
            }
        }
        lo = std::max(lo, 0);
        hi = std::min(hi, im->height - 1);
        // Neighbours within the same alternative of a join group: the primary pattern's last piece
        // is followed by the piece after the secondary pattern, the secondary's first piece is
        // preceded by the piece before the primary.
        const long count = long(cs.size());
        std::vector<long> nextOf(cs.size()), prevOf(cs.size());
        for (long k = 0; k < count; ++k) {
            nextOf[size_t(k)] = k + 1;
            prevOf[size_t(k)] = k - 1;
        }
        for (long k = 0; k < count; ++k) {
            int primary = 0, secondary = 0;
            if (OCRSeg_GetJoinPattern(cs[size_t(k)], &primary, &secondary) != 0 || primary < 1 || secondary < 1) continue;
            const long lastPrimary = k + primary - 1, firstSecondary = k + primary;
            const long after = firstSecondary + secondary;
            if (lastPrimary < count) nextOf[size_t(lastPrimary)] = after;
            if (firstSecondary < count) prevOf[size_t(firstSecondary)] = k - 1;
        }
        for (size_t k = 0; k < cs.size(); ++k) {
            CharInfo* c = cs[k];
            const int x = c->x, y = c->y, w = c->width, h = c->height;
            if (w <= 0 || h <= 0) continue;
            const int x1 = std::min(x + w - 1, im->width - 1);
            int top = y, bottom = y + h - 1;
            const int b = ocr_findbottom_expand(im, x, x1, y + h, std::min(hi, y + h + h / 2) - 1);
            if (b >= 0) bottom = b;
            const int t = ocr_findtop_expand(im, x, x1, y - 1, std::max(lo, y - h / 2));
            if (t >= 0) top = t;
            const long nk = nextOf[k], pk = prevOf[k];
            const int nextX = nk < count ? cs[size_t(nk)]->x : im->width;
            const int prevEnd = pk >= 0 ? endOf(cs[size_t(pk)]) : 0;
            int left = x, right = x + w - 1;
            const int r = ocr_findright_expand(im, top, bottom, x + w, std::min({nextX, x + w + w / 2, im->width}) - 1);
            if (r >= 0) right = r;
            const int le = ocr_findleft_expand(im, top, bottom, x - 1, std::max({prevEnd, x - w / 2, 0}));
            if (le >= 0) left = le;
            c->x = int16_t(left);
            c->y = int16_t(top);
            c->width = int16_t(right - left + 1);
            c->height = int16_t(bottom - top + 1);
        }
    }
}

void clipToRectImpl(CharInfo* c, const OCR_RectInfo* r) {
    const int x0 = std::max<int>(c->x, r->origin_x), y0 = std::max<int>(c->y, r->origin_y);
    const int x1 = std::min<int>(c->x + c->width, r->origin_x + r->rect_w);
    const int y1 = std::min<int>(c->y + c->height, r->origin_y + r->rect_h);
    c->x = int16_t(x0);
    c->y = int16_t(y0);
    c->width = int16_t(std::max(0, x1 - x0));
    c->height = int16_t(std::max(0, y1 - y0));
}

}  // namespace

void remove_small_noise_dropout(LineInfo* first, int minSize, const SegImage* image) {
    removeSmallNoiseImpl(first, minSize, image);
}

void dropout_widen_boxes(BlockInfo* area, const SegImage* image) { widenBoxesImpl(area, image); }

void check_rect_size_for_get_circumscribed_rectangle(CharInfo* c, const OCR_RectInfo* rect) {
    clipToRectImpl(c, rect);
}

void dropout_match_cells(const int* xs, const int* ends, int count, const int* bounds, int n, int x, int w, int tol,
                         DropoutCell* cells) {
    for (int j = 0; j < n; ++j) cells[j] = DropoutCell{bounds[j], 0, 0, 0};
    int at = 0;
    for (int j = 0; j <= n; ++j) {
        const int Bj = bounds[j];
        // Out of characters at an earlier boundary: the cell before this one holds none.
        if (at >= count) {
            if (j > 0) cells[j - 1].flags = kEmpty;
            continue;
        }
        while (at < count && ends[at] <= Bj) ++at;
        // Nothing left here, or a character that starts after the boundary: nothing to record.
        if (at >= count || xs[at] > Bj) continue;
        if (j == n) {
            if (ends[at] - Bj < tol) {
                cells[n - 1].flags |= kEnd;
                cells[n - 1].right = ends[at] - 1;
            } else {
                cells[n - 1].flags |= kCrossRight;
            }
            continue;
        }
        if (j == 0) {
            if (Bj - xs[at] > tol) cells[0].flags |= kCrossLeft;
            else {
                cells[0].flags |= kStart;
                cells[0].start = xs[at];
            }
            continue;
        }
        if (Bj - xs[at] <= tol) {
            cells[j].flags |= kStart;
            cells[j].start = xs[at];
            if (at > 0 && ends[at - 1] - 8 > cells[j - 1].left) {
                cells[j - 1].flags |= kEnd;
                cells[j - 1].right = ends[at - 1] - 1;
            } else {
                cells[j - 1].flags = kEmpty;
            }
        } else if (ends[at] - Bj < tol) {
            cells[j - 1].flags |= kEnd;
            cells[j - 1].right = ends[at] - 1;
            if (at + 1 < count && xs[at + 1] + 8 <= x + (j + 1) * w / n) {
                cells[j].flags |= kStart;
                cells[j].start = xs[at + 1];
            } else {
                cells[j].flags = kEmpty;
            }
        } else {
            cells[j].flags |= kCrossLeft;
            cells[j - 1].flags |= kCrossRight;
        }
    }
}

int vodriocr_code_dropout(VodraHandle* h, int, uint16_t* codes, uint16_t* values, VodraLineCallback callback,
                          int minSize) {
    BlockInfo* area = h->area;
    const bool vertical = area->direction != 0;
    const SegImage& im = area->image;
    const RecImage image{im.data, im.row_bytes};
    const int count = area->candidate_count;
    for (LineInfo* line = OCRSetTopLine(area); line;) {
        LineInfo* next = line->next_line;
        if (line->join_mark == 0) {
            for (CharInfo* c = line->first_char; c; c = c->next_char) {
                if (c->width <= 0 || c->height <= 0) continue;
                const int x0 = c->x, x1 = c->x + c->width - 1, y0 = c->y, y1 = c->y + c->height - 1;
                RecRect r{x0, y0, c->width, c->height};
                bool again = false;
                const int t = ocr_findtop(&im, x0, x1, y0, y1);
                if (t >= 0) {
                    const int b = ocr_findbottom(&im, x0, x1, y1, t);
                    const int l = b >= 0 ? ocr_findleft(&im, t, b, x0, x1) : -1;
                    const int rr = l >= 0 ? ocr_findright(&im, t, b, x1, l) : -1;
                    if (rr >= 0) {
                        r = RecRect{l, t, rr - l + 1, b - t + 1};
                        again = r.width > minSize && r.height > minSize && 2 * r.width > c->width &&
                                2 * r.height > c->height;
                    }
                } else {
                    again = c->width * 100 > 15 * line->char_width;
                }
                if (!again) continue;
                if (orec_recognition(h->recogniser, &image, &r, codes, values, count) == 0 &&
                    values[0] > OCRGetRecogValue(c, 0)) {
                    OCRSeg_FillCand(c, codes, values);
                    c->x = int16_t(r.x);
                    c->y = int16_t(r.y);
                    c->width = int16_t(r.width);
                    c->height = int16_t(r.height);
                }
            }
        }
        if (vertical) v_noise_check(line);
        else h_noise_check(line);
        if (!line->first_char) OCRSeg_DeleteData(line);
        else if (callback) {
            const int len = line->end - line->start + 1;
            if (vertical)
                vodra_report_line(h, callback, line->pos - line->thickness + 1, line->start, line->thickness, len);
            else
                vodra_report_line(h, callback, line->start, line->pos, len, line->thickness);
        }
        line = next;
    }
    return 0;
}

void remove_noise_line_dropout(LineInfo* first, int minSize, const OCR_RectInfo* rect, uint16_t*, uint16_t*) {
    if (!first) return;
    BlockInfo* area = blockOfLineForDropout(first);
    if (!area) return;
    for (LineInfo* l = OCRSetTopLine(area); l;) {
        LineInfo* next = l->next_line;
        if (l->join_mark != 0) OCRSeg_DeleteData(l);
        l = next;
    }
    int lowestMean = 1 << 30, largest = 0;
    struct Stat {
        LineInfo* line;
        int mean, tallest;
    };
    std::vector<Stat> stats;
    for (LineInfo* l = OCRSetTopLine(area); l;) {
        LineInfo* next = l->next_line;
        const int m = l->char_height, q = l->char_width;
        for (CharInfo* c = l->first_char; c;) {
            CharInfo* nc = c->next_char;
            if (c->width <= minSize || c->width * c->height < ((m + 9) / 10) * ((q + 9) / 10) ||
                (c->height <= minSize && c->width * 2 <= q))
                OCRSeg_DeleteData(c);
            c = nc;
        }
        if (!l->first_char) {
            OCRSeg_DeleteData(l);
            l = next;
            continue;
        }
        long sum = 0;
        int n = 0, tallest = 0;
        for (CharInfo* c = l->first_char; c; c = c->next_char, ++n) {
            sum += long(OCRGetRecogValue(c, 0));
            tallest = std::max<int>(tallest, c->height);
        }
        l->char_height = int16_t(tallest);
        const int mean = int(sum / std::max(1, int(l->char_count)));
        stats.push_back({l, mean, tallest});
        lowestMean = std::min(lowestMean, mean);
        largest = std::max(largest, tallest);
        l = next;
    }
    for (const Stat& st : stats) {
        if (st.mean >= lowestMean + 20 || st.tallest * 2 <= largest) {
            OCRSeg_DeleteData(st.line);
            continue;
        }
        LineInfo* l = st.line;
        l->frame_line = 0;
        const int t = (15 * st.tallest + 99) / 100;
        CharInfo* f = l->first_char;
        if (f && (f->x <= rect->origin_x || f->y <= rect->origin_y) && (f->width <= t || f->height <= t))
            OCRSeg_DeleteData(f);
        CharInfo* last = l->first_char;
        while (last && last->next_char) last = last->next_char;
        if (last && (last->x + last->width >= rect->origin_x + rect->rect_w || last->y + last->height >= rect->origin_y + rect->rect_h) &&
            (last->width <= t || last->height <= t))
            OCRSeg_DeleteData(last);
        if (!l->first_char) OCRSeg_DeleteData(l);
    }
}

namespace {

int DropCall::emptyField(int count) {
    BlockInfo* a = area();
    while (LineInfo* l = OCRSetTopLine(a)) OCRSeg_DeleteData(l);
    LineInfo* line = ocrAddLastLine(a);
    if (!line) return VODRA_SEGMENTATION_FAILED;
    const int y = rect->origin_y + (rect->rect_h - H) / 2;
    CharInfo* after = nullptr;
    for (int i = 0; i < n; ++i) {
        const int x = rect->origin_x + (rect->rect_w - W) / 2 + i * W / n;
        CharInfo* c = OCRSeg_AddChar(after ? static_cast<void*>(after) : line, int16_t(x), int16_t(y), int16_t(P), int16_t(H));
        if (!c) return VODRA_SEGMENTATION_FAILED;
        fillBlank(c, count);
        after = c;
    }
    line->pos = int16_t(y);
    line->thickness = int16_t(H);
    line->char_height = int16_t(H);
    line->char_pitch = int16_t(P);
    line->char_width = int16_t(P * 4 / 5);
    VodraOutput out{static_cast<uint8_t*>(buffer), 0, size};
    const int rc = vodriocr_out(&out, a, mode);
    if (rc == 0 || rc == VODRA_INCOMPLETE) *written = out.used;
    return rc;
}

int DropCall::run() {
    *written = 0;
    P = W / n;
    const SegImage page{image->pixels, image->row_bytes, image->width, image->height, image->resolution};
    const uint64_t workSize = OCRSeg_OpenWorkSize(&page);
    if (workSize == 0) return VODRA_BAD_WORK_SIZE;
    std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[workSize]);
    if (!work) return VODRA_NO_MEMORY;
    const bool filtered = (options & kNoiseFirst) || (mode & kModeLineFilter);
    if (filtered && !rectInside(rect, image)) return VODRA_BAD_ARGUMENT;
    // Always a private working image: the comb is never drawn into the caller's.
    imageBytes = size_t(image->row_bytes) * size_t(image->height);
    const size_t spareBytes = size_t(std::max(rect->rect_h, 0)) * size_t(image->row_bytes);
    copy.reset(new (std::nothrow) uint8_t[imageBytes + spareBytes]);
    if (!copy) return VODRA_NO_MEMORY;
    std::memset(copy.get(), 0, imageBytes + spareBytes);
    {
        const int y0 = std::max(rect->origin_y, 0), y1 = std::min(rect->origin_y + rect->rect_h, image->height);
        if (y1 > y0)
            std::memcpy(copy.get() + size_t(y0) * size_t(image->row_bytes), image->pixels + size_t(y0) * size_t(image->row_bytes),
                        size_t(y1 - y0) * size_t(image->row_bytes));
    }
    const FilterImage fi{copy.get(), image->row_bytes};
    const RecRect fr{rect->origin_x, rect->origin_y, rect->rect_w, rect->rect_h};
    if (options & kNoiseFirst) {
        if (o_noise_reduction(&fi, &fr)) return VODRA_NO_MEMORY;
    } else if (mode & kModeLineFilter) {
        if (o_gyo_filter(&fi, &fr)) return VODRA_NO_MEMORY;
    }
    seg = SegImage{copy.get(), image->row_bytes, image->width, image->height, image->resolution};
    SegFormat format = segmentationFormat(direction, kKindDropout);
    const SegSizes sizes{};
    BlockInfo* a = area();
    const SegRect segRect{rect->origin_x, rect->origin_y, rect->rect_w, rect->rect_h};
    if (int rc = initResult(OCRSeg_InitArea(a, &seg, &segRect, &format, &sizes))) return rc;
    const int count = a->candidate_count > 0 ? a->candidate_count : 8;
    SegBuffer workBuffer{work.get(), 0, workSize};
    int rc = vodriocr_seg(a, &workBuffer, 0);
    if (rc == VODRA_NO_CHARACTER) {
        if ((options & kAlign) == 0) rc = VODRA_DROPOUT_EMPTY;
        else if (options & kKeepBlanks) rc = emptyField(count);
        OCRSeg_CloseBlock(a);
        return rc;
    }
    if (rc != 0) {
        OCRSeg_CloseBlock(a);
        return rc;
    }
    if (options & kNoiseFirst) {
        remove_small_noise_dropout(OCRSetTopLine(a), a->min_char_size, &seg);
        refreshFromCaller();
        if (o_gyo_filter(&fi, &fr)) {
            OCRSeg_CloseBlock(a);
            return VODRA_NO_MEMORY;
        }
        dropout_widen_boxes(a, &seg);
        for (LineInfo* l = OCRSetTopLine(a); l; l = l->next_line)
            for (CharInfo* c = l->first_char; c; c = c->next_char) check_rect_size_for_get_circumscribed_rectangle(c, rect);
    }
    rc = placeAndRead();
    restoreRect();
    OCRSeg_CloseBlock(a);
    return rc;
}

int DropCall::placeAndRead() {
    BlockInfo* a = area();
    const int count = a->candidate_count > 0 ? a->candidate_count : 8;
    const unsigned align = options & kAlign;
    // The thickest line only.
    LineInfo* line = nullptr;
    for (LineInfo* l = OCRSetTopLine(a); l; l = l->next_line)
        if (!line || l->thickness > line->thickness) line = l;
    for (LineInfo* l = OCRSetTopLine(a); l;) {
        LineInfo* next = l->next_line;
        if (l != line) OCRSeg_DeleteData(l);
        l = next;
    }
    if (!line || !line->first_char) return VODRA_NO_CHARACTER;
    const int ox = rect->origin_x, oy = rect->origin_y, rectEnd = ox + rect->rect_w;
    // Edge trimming.
    {
        std::vector<CharInfo*> cs = charsOf(line);
        CharInfo* f = cs.front();
        CharInfo* l = cs.back();
        if (cs.size() > 1 && f->x <= ox && f->width <= P / 3 && (align != 0 || endOf(l) - endOf(f) >= W))
            OCRSeg_DeleteData(f);
        cs = charsOf(line);
        if (cs.size() > 1) {
            f = cs.front();
            l = cs.back();
            if (endOf(l) >= rectEnd && l->width <= P / 3 && (align != 0 || l->x - f->x >= W)) OCRSeg_DeleteData(l);
        }
    }
    std::vector<CharInfo*> cs = charsOf(line);
    if (cs.empty()) return VODRA_NO_CHARACTER;
    // Comb top and height.
    const int s = line->thickness, p = line->pos;
    int K, T;
    if (H < s) {
        K = std::min({rect->rect_h, 3 * H / 2, s});
        T = p + s / 2 - K / 2;
    } else {
        K = H;
        T = p - (H - s) / 2;
        if (T < oy) T = oy;
        else if (T + H > oy + rect->rect_h) T = oy + rect->rect_h - H;
    }
    if (T < oy) T = oy;
    K = std::min(K, oy + rect->rect_h - T);
    if (K < 3) return VODRA_DROPOUT_EMPTY;
    // Comb left edge.
    int Wc = W;
    int X = ox;
    CharInfo* first = cs.front();
    CharInfo* last = cs.back();
    if (cs.size() == 1 && first->width <= P) {
        if (align == 2 || align == 0) {
            if (align == 0 && n != 1) return VODRA_DROPOUT_EMPTY;
            X = std::max(first->x - 1, ox);
            if (align == 2) {
                if (X + W >= rectEnd) X = rectEnd - W;
                if (first->x - X >= P) return VODRA_DROPOUT_EMPTY;
            } else if (X + Wc >= rectEnd) {
                Wc = rectEnd - X;
            }
        } else {
            const int R = std::min(endOf(first), rectEnd - 1);
            if (R - W + 1 > ox) {
                X = R - W + 1;
            } else {
                if (endOf(first) <= ox + W - P) return VODRA_DROPOUT_EMPTY;
                X = ox;
            }
        }
    } else {
        const int S = std::max(ox, first->x + std::min(8, int(first->width)) - P);
        const int E = first->x + W + 7 > rectEnd ? rectEnd - W : first->x + 7;
        const int lend = endOf(last);
        const int Rlo = lend - W - 7 < ox ? ox + W - 1 : lend - 8;
        int Rhi = std::max(last->x + P - 1, lend + P - 9);
        if (Rhi >= rectEnd) Rhi = rectEnd - 1;
        int lo, hi;
        if (align == 2) {
            lo = S;
            hi = E;
            int t, av;
            if (last->width >= P) {
                t = last->x;
                av = lend;
            } else {
                const int prevEnd = cs.size() > 1 ? endOf(cs[cs.size() - 2]) : 0;
                t = std::max(lend - P, prevEnd);
                av = std::min(last->x + P, rectEnd);
            }
            auto cuts = [&](int x) { return x + W > t && x + W <= av; };
            if (cuts(S) || cuts(E)) {
                if (Rlo > Rhi) return VODRA_DROPOUT_EMPTY;
                lo = std::min(S, Rlo - W + 1);
                hi = std::max(E, Rhi - W + 1);
            }
        } else if (align == 1) {
            int rlo = Rlo, rhi = Rhi;
            int fa, fb;
            if (first->width >= P) {
                fa = first->x;
                fb = endOf(first) - 1;
            } else {
                fa = std::max(endOf(first) - P, ox);
                fb = std::min(first->x + P - 1, cs.size() > 1 ? cs[1]->x - 1 : first->x + P - 1);
            }
            auto cuts = [&](int R) { return R - W + 1 >= fa && R - W + 1 <= fb; };
            if (cuts(rhi) || cuts(rlo)) {
                if (S > E) return VODRA_DROPOUT_EMPTY;
                rlo = std::min(rlo, S + W - 1);
                rhi = std::max(rhi, E + W - 1);
            }
            if (rlo > rhi) return VODRA_DROPOUT_EMPTY;
            lo = rlo - W + 1;
            hi = rhi - W + 1;
        } else {
            if (S > E || Rlo > Rhi) return VODRA_DROPOUT_EMPTY;
            lo = std::min(S, Rlo - W + 1);
            hi = std::max(E, Rhi - W + 1);
        }
        if (lo > hi) return VODRA_DROPOUT_EMPTY;
        std::vector<int> counts;
        try {
            counts.assign(size_t(hi - lo + 1), 0);
        } catch (...) {
            return VODRA_RESTRICTION_FAILED;
        }
        for (int x = lo; x <= hi; ++x)
            for (int j = 1; j < n; ++j) {
                const int col = x + j * W / n;
                if (col < 0 || col >= image->width) continue;
                for (int y = T; y < T + K; ++y)
                    if (black(copy.get(), image->row_bytes, col, y)) ++counts[size_t(x - lo)];
            }
        const int best = *std::min_element(counts.begin(), counts.end());
        int a0 = -1, a1 = -1;
        for (int x = lo; x <= hi; ++x)
            if (counts[size_t(x - lo)] == best) {
                if (a0 < 0) a0 = x;
                a1 = x;
            } else if (a0 >= 0) {
                break;
            }
        X = (a0 + a1) / 2;
        if (align == 0 && (endOf(first) <= X || last->x >= X + W)) return VODRA_DROPOUT_EMPTY;
    }
    X = std::max(X, 0);
    // Draw the comb into the working image, the rows saved first.
    saveRect();
    uint8_t* img = copy.get();
    const int rb = image->row_bytes;
    const int xr = std::min(X + Wc - 1, image->width - 1);
    for (int row : {T, T + K - 1})
        for (int b = X / 8; b <= xr / 8; ++b) img[size_t(row) * size_t(rb) + size_t(b)] = 0xFF;
    std::vector<int> B(size_t(n) + 1);
    B[0] = std::max(ox, X - 1);
    for (int j = 1; j < n; ++j) B[size_t(j)] = X + j * Wc / n;
    B[size_t(n)] = std::min(X + Wc, rectEnd - 1);
    for (int j = 0; j <= n; ++j)
        for (int y = T + 1; y <= T + K - 2; ++y)
            if (B[size_t(j)] >= 0 && B[size_t(j)] < image->width) setBit(img, rb, B[size_t(j)], y);
    std::vector<DropoutCell> cells(static_cast<size_t>(n));
    {
        std::vector<int> xs, ends;
        for (CharInfo* c : cs) {
            xs.push_back(c->x);
            ends.push_back(endOf(c));
        }
        dropout_match_cells(xs.data(), ends.data(), int(cs.size()), B.data(), n, X, Wc, (P + 2) / 3, cells.data());
    }
    const FilterImage fi{copy.get(), image->row_bytes};
    if (options & kIsolated)
        for (int j = 0; j < n; ++j) {
            const RecRect cr{B[size_t(j)] + 1, T + 1, B[size_t(j) + 1] - B[size_t(j)] - 1, K - 2};
            if (cr.width > 0 && cr.height > 0) o_remove_isolated_image(&fi, &cr);
        }
    // Read the drawn comb as a solid ladder.
    const uint64_t before = *written;
    const OCR_ImageInfo drawn{copy.get(), image->row_bytes, image->width, image->height, image->resolution};
    uint64_t frameWritten = 0;
    if (BodyOfVODRIocr_recognition_frame(h, &drawn, rect, buffer, size, &frameWritten, direction, 0x0100, 1, n,
                                         callback, 2, 1) != 0)
        return VODRA_RESTRICTION_FAILED;
    restoreRect();
    const SegRect segRect{rect->origin_x, rect->origin_y, rect->rect_w, rect->rect_h};
    SegFormat format = segmentationFormat(direction, kKindDropout);
    const SegSizes sizes{};
    if (int rc = initResult(OCRSeg_InitArea(a, &seg, &segRect, &format, &sizes))) return rc;
    const auto* res = static_cast<const uint8_t*>(buffer);
    auto u16 = [&](size_t off) { return int(res[off] | (res[off + 1] << 8)); };
    auto s16 = [&](size_t off) { return int(int16_t(uint16_t(u16(off)))); };
    if (u16(2) != 1) return VODRA_RESTRICTION_FAILED;
    const int elements = u16(24);
    LineInfo* nl = ocrAddLastLine(a);
    if (!nl) return VODRA_SEGMENTATION_FAILED;
    std::vector<uint16_t> codes(size_t(count), 0), values(size_t(count), 0);
    CharInfo* after = nullptr;
    int py = 32767, pb = -32768, tallest = 0;
    for (int i = 0; i < elements; ++i) {
        const size_t off = 24 + 16 + 56 * size_t(i);
        if (off + 56 > frameWritten) return VODRA_RESTRICTION_FAILED;
        CharInfo* c = OCRSeg_AddChar(after ? static_cast<void*>(after) : nl, int16_t(s16(off)), int16_t(s16(off + 2)),
                                     int16_t(s16(off + 4)), int16_t(s16(off + 6)));
        if (!c) return VODRA_SEGMENTATION_FAILED;
        std::fill(codes.begin(), codes.end(), uint16_t{0});
        std::fill(values.begin(), values.end(), uint16_t{0});
        for (int k = 0; k < std::min(count, 8); ++k) {
            const uint16_t code = uint16_t(u16(off + 24 + 4 * size_t(k)));
            if (code == 0) break;
            codes[size_t(k)] = code;
            values[size_t(k)] = uint16_t(u16(off + 26 + 4 * size_t(k)));
        }
        OCRSeg_FillCand(c, codes.data(), values.data());
        py = std::min<int>(py, c->y);
        pb = std::max<int>(pb, c->y + c->height);
        if (!blankChar(c)) tallest = std::max<int>(tallest, c->height);
        after = c;
    }
    *written = before;
    if (elements == 0) return VODRA_RESTRICTION_FAILED;
    nl->pos = int16_t(py);
    nl->thickness = int16_t(pb - py);
    nl->char_height = int16_t(tallest ? tallest : pb - py);
    nl->char_pitch = int16_t(P);
    nl->char_width = int16_t(P * 4 / 5);
    // One character per cell: missing cells become blanks at their place.
    std::vector<CharInfo*> inCell(static_cast<size_t>(n), nullptr);
    for (CharInfo* c : charsOf(nl)) {
        const int centre = c->x + c->width / 2;
        for (int j = 0; j < n; ++j)
            if (centre >= B[size_t(j)] && centre < B[size_t(j) + 1] && !inCell[size_t(j)]) inCell[size_t(j)] = c;
    }
    for (int j = 0; j < n; ++j) {
        if (inCell[size_t(j)]) continue;
        CharInfo* prev = nullptr;
        for (int k = j - 1; k >= 0 && !prev; --k) prev = inCell[size_t(k)];
        CharInfo* c = OCRSeg_AddChar(prev ? static_cast<void*>(prev) : nl, int16_t(B[size_t(j)]), nl->pos, int16_t(P),
                                     nl->thickness);
        if (!c) return VODRA_SEGMENTATION_FAILED;
        fillBlank(c, count);
        inCell[size_t(j)] = c;
    }
    if (int(charsOf(nl).size()) != n) return VODRA_RESTRICTION_FAILED;
    // Cells with a recorded start or end are read again over those edges.
    const RecImage rimg{copy.get(), image->row_bytes};
    for (int j = 0; j < n; ++j) {
        CharInfo* c = inCell[size_t(j)];
        const DropoutCell& cell = cells[size_t(j)];
        if (blankChar(c) || !(cell.flags & (kStart | kEnd))) continue;
        int x0 = (cell.flags & kStart) ? cell.start : c->x;
        int x1 = (cell.flags & kEnd) ? cell.right : c->x + c->width - 1;
        if (x1 < x0) continue;
        int y0 = c->y, y1 = c->y + c->height - 1;
        const int t = ocr_findtop(&seg, x0, x1, y0, y1);
        if (t < 0) continue;
        const int b = ocr_findbottom(&seg, x0, x1, y1, t);
        const int l = ocr_findleft(&seg, t, b, x0, x1);
        const int r = ocr_findright(&seg, t, b, x1, x0);
        if (b < 0 || l < 0 || r < 0) continue;
        x0 = l;
        x1 = r;
        y0 = t;
        y1 = b;
        if (options & kIsolated) {
            const RecRect cr{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
            o_remove_isolated_image(&fi, &cr);
        }
        RecRect rr{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
        if (orec_recognition(h->recogniser, &rimg, &rr, codes.data(), values.data(), count) == 0 &&
            values[0] < OCRGetRecogValue(c, 0)) {
            OCRSeg_FillCand(c, codes.data(), values.data());
            c->x = int16_t(x0);
            c->y = int16_t(y0);
            c->width = int16_t(x1 - x0 + 1);
            c->height = int16_t(y1 - y0 + 1);
        }
    }
    vodriocr_chkcand(a, codes.data(), values.data());
    refreshFromCaller();
    int remembered = 0;
    int rc = vodriocr_correctP(h, direction, mode, codes.data(), values.data());
    if (rc == VODRA_INCOMPLETE) remembered = rc;
    else if (rc != 0) return rc;
    // Alignment.
    std::vector<CharInfo*> out = charsOf(nl);
    const int m = int(out.size());
    auto blankAt = [&](int k) { return blankChar(out[size_t(k)]); };
    if (align == 1 || align == 2) {
        // The aligned end's cell blank: the whole field must be, and every cell is reset to its place.
        const int end = align == 2 ? 0 : m - 1;
        if (blankAt(end)) {
            for (int k = 0; k < m; ++k)
                if (!blankAt(k)) return VODRA_DROPOUT_EMPTY;
            for (int k = 0; k < m; ++k) {
                CharInfo* c = out[size_t(k)];
                c->x = int16_t(B[size_t(k)]);
                c->width = int16_t(c->x + P >= image->width ? image->width - c->x : P);
                c->y = nl->pos;
                c->height = nl->thickness;
            }
        } else if (!(options & kNoContiguity)) {
            // From the second cell to the one before the last, walking away from the aligned end.
            bool gap = false;
            for (int i = 1; i < m - 1; ++i) {
                const int k = align == 2 ? i : m - 1 - i;
                if (blankAt(k)) gap = true;
                else if (gap) return VODRA_DROPOUT_GAP;
            }
        }
    } else {
        for (int k = 0; k < m; ++k)
            if (blankAt(k)) return VODRA_DROPOUT_EMPTY;
    }
    if (!(options & kKeepBlanks)) {
        bool any = false;
        for (int k = 0; k < m; ++k) any = any || !blankAt(k);
        if (!any) return VODRA_NO_CHARACTER;
        for (CharInfo* c : out)
            if (blankChar(c)) OCRSeg_DeleteData(c);
    }
    VodraOutput res2{static_cast<uint8_t*>(buffer), 0, size};
    rc = vodriocr_out(&res2, a, mode);
    if (rc == 0) {
        *written = res2.used;
        return remembered;
    }
    if (rc == VODRA_INCOMPLETE) *written = res2.used;
    return rc;
}

}  // namespace

int Vodra_recognition_dropout(VodraHandle* h, const OCR_ImageInfo* image, const OCR_RectInfo* rect, void* buffer,
                              uint64_t size, uint64_t* written, uint16_t direction, uint16_t mode, int n, int W, int H,
                              unsigned options, VodraLineCallback callback) {
    if (!h) return VODRA_NULL_HANDLE;
    if (h->in_callback) return VODRA_BAD_ARGUMENT;
    if (badImage(image)) return VODRA_BAD_IMAGE;
    if (!rect || !buffer || size == 0 || !written) return VODRA_BAD_ARGUMENT;
    if (reinterpret_cast<uintptr_t>(buffer) % 4 != 0) return VODRA_MISALIGNED_BUFFER;
    if (n < 1 || n > 100 || W / n < 9 || H < 9 || rect->rect_w < W || rect->rect_h < H) return VODRA_BAD_ARGUMENT;
    if (!h->dictionary || odic_base_num(h->dictionary) < 1) return VODRA_RESTRICTION_FAILED;
    if (!h->recogniser || !h->area) return VODRA_NO_RECOGNISER;
    if ((mode & ~0x1100u) || !(mode & kModeResult) || (options & ~0x3Fu) || (options & kAlign) == 3 || direction > 1)
        return VODRA_BAD_ARGUMENT;
    DropCall call{h, image, rect, buffer, size, written, direction, mode, n, W, H, options, callback, 0, {}, 0, false, {}};
    try {
        return call.run();
    } catch (...) {
        OCRSeg_CloseBlock(h->area);
        return VODRA_NO_MEMORY;
    }
}
