// MICR line correction: the line's character height, narrow pieces joined with their right
// neighbour, slivers removed, short characters taken as the dash symbol, and edge characters that
// do not fit their width class or are cut by the rectangle dropped.
#include <algorithm>
#include <vector>

#include "GlyvonFlow.h"

namespace {

constexpr uint16_t kDash = 0x2344;

int limit(int H, double fraction) { return int(H * fraction + 0.5); }

struct WidthClass {
    double lower, upper;
};

// The width class of a first candidate code; false for a code without one.
bool widthClass(unsigned code, WidthClass* out) {
    switch (code) {
    case 0x2330: case 0x2338: case 0x2341: case 0x2342: case 0x2343: case 0x2344: *out = {0.677, 0.877}; return true;
    case 0x2331: case 0x2332: *out = {0.344, 0.544}; return true;
    case 0x2333: case 0x2335: case 0x2337: *out = {0.455, 0.655}; return true;
    case 0x2334: case 0x2336: case 0x2339: *out = {0.566, 0.766}; return true;
    default: return false;
    }
}

// The line's character height: the height that splits its characters into halves.
int lineHeight(LineInfo* line) {
    const int m = line->char_height;
    int b = m, step = 0;
    const int e = line->char_count / 2;
    for (int guard = 0; guard < 4096; ++guard) {
        int d = 2 * m, k = 0, c = 0;
        for (CharInfo* ch = line->first_char; ch; ch = ch->next_char) {
            if (ch->height < b) {
                ++k;
                c = std::max<int>(c, ch->height);
            } else if (ch->height > b && ch->height < d) {
                d = ch->height;
            }
        }
        if (k < e) {
            if (step < 0 || d == 2 * m) break;
            step = d - b;
            b = d;
        } else if (k > e) {
            if (step > 0) {
                b -= step;
                break;
            }
            if (c == 0) break;
            step = c - b;
            b = c;
        } else {
            break;
        }
    }
    return b;
}

bool columnHasInk(const SegImage* image, int column, const CharInfo* c) {
    if (column < 0 || column >= image->width) return false;
    for (int y = std::max<int>(c->y, 0); y < c->y + c->height && y < image->height; ++y)
        if (image->data[size_t(y) * size_t(image->row_bytes) + size_t(column >> 3)] & (0x80 >> (column & 7)))
            return true;
    return false;
}

// The dash symbol put first; the candidates before it move one place back.
void forceDash(CharInfo* c, int count) {
    if (count < 1) return;
    int j = count - 1;
    for (int i = count - 1; i >= 1; --i)
        if (c->codes[i] == kDash) {
            j = i;
            break;
        }
    for (int i = j; i >= 1; --i) {
        c->codes[i] = c->codes[i - 1];
        c->values[i] = c->values[i - 1];
    }
    c->codes[0] = kDash;
}

bool outsideClass(const CharInfo* c, int H, int L, int U) {
    WidthClass wc;
    if (widthClass(c->codes[0], &wc)) {
        L = limit(H, wc.lower);
        U = limit(H, wc.upper);
    }
    return c->width <= L || c->width > U;
}

} // namespace

void micr_correct(VodraHandle* h, const SegImage* image, const SegRect* rect) {
    BlockInfo* area = h->area;
    const int count = area->candidate_count;
    std::vector<uint16_t> codes(size_t(std::max(count, 1))), values(codes.size());
    const RecImage recImage{image->data, image->row_bytes};
    for (LineInfo* line = OCRSetTopLine(area); line;) {
        LineInfo* nextLine = line->next_line;
        const int H = lineHeight(line);
        const int L = limit(H, 0.25), U = limit(H, 0.67);
        // Narrow pieces joined with their right neighbour.
        for (CharInfo* P = line->first_char; P && P->next_char;) {
            CharInfo* N = P->next_char;
            const int joined = N->x + N->width - P->x;
            if (int(0.4 * H) <= P->height && P->height <= limit(H, 0.8) && P->width <= limit(H, 0.6) &&
                N->x - P->x - P->width <= L && joined <= limit(H, 0.83) && h->dictionary && h->recogniser) {
                const int y = std::min(P->y, N->y);
                const int bottom = std::max(P->y + P->height, N->y + N->height);
                const RecRect r{P->x, y, joined, bottom - y};
                if (orec_recognition(h->recogniser, &recImage, &r, codes.data(), values.data(), count) == 0) {
                    N->x = int16_t(r.x);
                    N->y = int16_t(r.y);
                    N->width = int16_t(r.width);
                    N->height = int16_t(r.height);
                    OCRSeg_FillCand(N, codes.data(), values.data());
                    OCRSeg_DeleteData(P);
                }
            }
            P = N;
        }
        // Slivers and short characters.
        for (CharInfo* c = line->first_char; c;) {
            CharInfo* next = c->next_char;
            if (c->width <= L) OCRSeg_DeleteData(c);
            else if (c->height <= U && c->codes[0] != kDash) forceDash(c, count);
            c = next;
        }
        // The first and the last character against their width class and the rectangle's edges.
        if (CharInfo* first = line->first_char) {
            if (outsideClass(first, H, L, U) ||
                (first->x == rect->x && rect->x != 0 && columnHasInk(image, rect->x - 1, first)))
                OCRSeg_DeleteData(first);
        }
        if (CharInfo* last = OCRSetLastChar(line)) {
            const int right = last->x + last->width;
            if (outsideClass(last, H, L, U) ||
                (right == rect->x + rect->width && right != image->width && columnHasInk(image, right, last)))
                OCRSeg_DeleteData(last);
        }
        if (!line->first_char) OCRSeg_DeleteData(line);
        line = nextLine;
    }
}
