// Edge searches, projections and the column cache over 1-bit images (leftmost pixel in the top bit).
#include "GlyvonSeg.h"

#include <cstring>

namespace {

inline uint8_t leftMask(int x0) { return static_cast<uint8_t>(0xff >> (x0 & 7)); }
inline uint8_t rightMask(int x1) { return static_cast<uint8_t>(0xff << (7 - (x1 & 7))); }

// Mask of byte column b within columns x0..x1.
inline uint8_t byteMask(int b, int x0, int x1) {
    uint8_t m = 0xff;
    if (b == x0 / 8) m &= leftMask(x0);
    if (b == x1 / 8) m &= rightMask(x1);
    return m;
}

inline const uint8_t* rowAt(const uint8_t* data, int row_bytes, int row) {
    return data + static_cast<ptrdiff_t>(row) * row_bytes;
}

bool rowInk(const uint8_t* data, int row_bytes, int x0, int x1, int row) {
    const uint8_t* p = rowAt(data, row_bytes, row);
    const int b0 = x0 / 8, b1 = x1 / 8;
    for (int b = b0; b <= b1; ++b)
        if (p[b] & byteMask(b, x0, x1)) return true;
    return false;
}

uint8_t columnOr(const uint8_t* data, int row_bytes, int b, int y0, int y1) {
    uint8_t v = 0;
    for (int y = y0; y <= y1 && v != 0xff; ++y) v |= rowAt(data, row_bytes, y)[b];
    return v;
}

bool columnInk(const uint8_t* data, int row_bytes, int y0, int y1, int x) {
    return (columnOr(data, row_bytes, x / 8, y0, y1) & ocrBitmask[x & 7]) != 0;
}

bool validImage(const SegImage* im) {
    return im && im->data && im->row_bytes > 0 && im->width > 0 && im->height > 0 && im->width <= 8 * im->row_bytes;
}
bool inX(const SegImage* im, int x) { return x >= 0 && x < im->width; }
bool inY(const SegImage* im, int y) { return y >= 0 && y < im->height; }

// Highest set bit (leftmost pixel) of a non-zero byte, as a pixel offset 0..7.
inline int firstPixel(uint8_t v) { return __builtin_clz(static_cast<unsigned>(v)) - 24; }
// Lowest set bit (rightmost pixel) of a non-zero byte, as a pixel offset 0..7.
inline int lastPixel(uint8_t v) { return 7 - __builtin_ctz(static_cast<unsigned>(v)); }

}  // namespace

extern "C" {

const uint8_t ocrBitmask[8] = {128, 64, 32, 16, 8, 4, 2, 1};
const uint8_t ocrBits[256] = {
#define B2(n) n, n + 1, n + 1, n + 2
#define B4(n) B2(n), B2(n + 1), B2(n + 1), B2(n + 2)
#define B6(n) B4(n), B4(n + 1), B4(n + 1), B4(n + 2)
    B6(0), B6(1), B6(1), B6(2)
#undef B6
#undef B4
#undef B2
};

int ocr_findtop(const SegImage* im, int x0, int x1, int y0, int y1) {
    if (!validImage(im) || !inX(im, x0) || !inX(im, x1) || !inY(im, y0) || !inY(im, y1) || x0 > x1 || y0 > y1)
        return -1;
    for (int y = y0; y <= y1; ++y)
        if (rowInk(im->data, im->row_bytes, x0, x1, y)) return y;
    return -1;
}

int ocr_findbottom(const SegImage* im, int x0, int x1, int y1, int y0) {
    if (!validImage(im) || !inX(im, x0) || !inX(im, x1) || !inY(im, y0) || !inY(im, y1) || x0 > x1 || y0 > y1)
        return -1;
    for (int y = y1; y >= y0; --y)
        if (rowInk(im->data, im->row_bytes, x0, x1, y)) return y;
    return -1;
}

int ocr_findleft(const SegImage* im, int y0, int y1, int x0, int x1) {
    if (!validImage(im) || !inX(im, x0) || !inX(im, x1) || !inY(im, y0) || !inY(im, y1) || x0 > x1 || y0 > y1)
        return -1;
    for (int b = x0 / 8; b <= x1 / 8; ++b) {
        const uint8_t v = columnOr(im->data, im->row_bytes, b, y0, y1) & byteMask(b, x0, x1);
        if (v) return 8 * b + firstPixel(v);
    }
    return -1;
}

int ocr_findright(const SegImage* im, int y0, int y1, int x1, int x0) {
    if (!validImage(im) || !inX(im, x0) || !inX(im, x1) || !inY(im, y0) || !inY(im, y1) || x0 > x1 || y0 > y1)
        return -1;
    for (int b = x1 / 8; b >= x0 / 8; --b) {
        const uint8_t v = columnOr(im->data, im->row_bytes, b, y0, y1) & byteMask(b, x0, x1);
        if (v) return 8 * b + lastPixel(v);
    }
    return -1;
}

int ocr_findtop_expand(const SegImage* im, int x0, int x1, int start, int limit) {
    if (!validImage(im) || !inX(im, x0) || !inX(im, x1) || x0 > x1 || !inY(im, start) || !inY(im, limit) ||
        limit > start)
        return -1;
    if (!rowInk(im->data, im->row_bytes, x0, x1, start)) return start + 1;
    int y = start;
    while (y > limit && rowInk(im->data, im->row_bytes, x0, x1, y - 1)) --y;
    return y;
}

int ocr_findbottom_expand(const SegImage* im, int x0, int x1, int start, int limit) {
    if (!validImage(im) || !inX(im, x0) || !inX(im, x1) || x0 > x1 || !inY(im, start) || !inY(im, limit) ||
        limit < start)
        return -1;
    if (!rowInk(im->data, im->row_bytes, x0, x1, start)) return start - 1;
    int y = start;
    while (y < limit && rowInk(im->data, im->row_bytes, x0, x1, y + 1)) ++y;
    return y;
}

int ocr_findleft_expand(const SegImage* im, int y0, int y1, int start, int limit) {
    if (!validImage(im) || !inY(im, y0) || !inY(im, y1) || y0 > y1 || !inX(im, start) || !inX(im, limit) ||
        limit > start)
        return -1;
    if (!columnInk(im->data, im->row_bytes, y0, y1, start)) return start + 1;
    int x = start;
    while (x > limit && columnInk(im->data, im->row_bytes, y0, y1, x - 1)) --x;
    return x;
}

int ocr_findright_expand(const SegImage* im, int y0, int y1, int start, int limit) {
    if (!validImage(im) || !inY(im, y0) || !inY(im, y1) || y0 > y1 || !inX(im, start) || !inX(im, limit) ||
        limit < start)
        return -1;
    if (!columnInk(im->data, im->row_bytes, y0, y1, start)) return start - 1;
    int x = start;
    while (x < limit && columnInk(im->data, im->row_bytes, y0, y1, x + 1)) ++x;
    return x;
}

int ocrXExist(const uint8_t* data, int row_bytes, int x0, int x1, int row) {
    return rowInk(data, row_bytes, x0, x1, row) ? 1 : 0;
}

int ocrXProject(const uint8_t* data, int row_bytes, int x0, int x1, int row, uint8_t* buffer) {
    const uint8_t* p = rowAt(data, row_bytes, row);
    const int b0 = x0 / 8, b1 = x1 / 8;
    int b = b0;
    while (b <= b1 && !(p[b] & byteMask(b, x0, x1))) ++b;
    if (b > b1) return 0;
    for (; b <= b1; ++b) buffer[b - b0] |= static_cast<uint8_t>(p[b] & byteMask(b, x0, x1));
    return 1;
}

void ocrXAreaProject(const uint8_t* data, int row_bytes, int x0, int x1, int row, int count, uint8_t* buffer) {
    for (int i = 0; i < count; ++i) ocrXProject(data, row_bytes, x0, x1, row + i, buffer);
}

int ocrYExist(const uint8_t* data, int row_bytes, int y0, int y1, int column, LineWork* w) {
    const int b = column / 8, rows = y1 - y0 + 1;
    const bool hit = w->cached_column == b && w->cached_row == y0 && w->cached_rows == rows &&
                     (w->cache_state == 1 || w->cache_state == 2);
    if (!hit) {
        w->cached_column = b;
        w->cached_row = y0;
        w->cached_rows = rows;
        // The planes FillVertBuffer may build for this key later need its own stride.
        w->plane_stride = ((rows + 31) / 8) & ~3;
        w->column_or = columnOr(data, row_bytes, b, y0, y1);
        w->cache_state = 2;
    }
    return w->column_or & ocrBitmask[column & 7];
}

void FillVertBuffer(const uint8_t* data, int row_bytes, int y0, int y1, int column, LineWork* w) {
    const int b = column / 8, rows = y1 - y0 + 1;
    const bool key = w->cached_column == b && w->cached_row == y0 && w->cached_rows == rows;
    if (key && w->cache_state == 1) return;
    if (!key) {
        w->cached_column = b;
        w->cached_row = y0;
        w->cached_rows = rows;
        w->plane_stride = ((rows + 31) / 8) & ~3;
        w->cache_state = 0;
    }
    const int stride = w->plane_stride;
    if (!w->planes || rows < 1 || stride > w->plane_capacity) {
        // No room for the planes: only the OR is valid.
        w->column_or = columnOr(data, row_bytes, b, y0, y1);
        w->cache_state = 2;
        return;
    }
    uint8_t all = 0;
    int out = 0, y = y0;
    for (; y + 7 <= y1; y += 8, ++out) {
        uint8_t r[8];
        uint8_t any = 0;
        for (int i = 0; i < 8; ++i) any |= r[i] = rowAt(data, row_bytes, y + i)[b];
        all |= any;
        for (int plane = 0; plane < 8; ++plane) {
            uint8_t v = 0;
            if (any)
                for (int i = 0; i < 8; ++i) v |= static_cast<uint8_t>(((r[i] >> plane) & 1) << (7 - i));
            w->planes[plane * stride + out] = v;
        }
    }
    int used = out;
    if (y <= y1) {
        for (int plane = 0; plane < 8; ++plane) w->planes[plane * stride + out] = 0;
        for (int i = 0; y + i <= y1; ++i) {
            const uint8_t v = rowAt(data, row_bytes, y + i)[b];
            all |= v;
            for (int plane = 0; plane < 8; ++plane)
                w->planes[plane * stride + out] |= static_cast<uint8_t>(((v >> plane) & 1) << (7 - i));
        }
        ++used;
    }
    for (int plane = 0; plane < 8; ++plane)
        for (int i = used; i < stride; ++i) w->planes[plane * stride + i] = 0;
    w->column_or = all;
    w->cache_state = 1;
}

int ocrYProject(const uint8_t* data, int row_bytes, int y0, int y1, int column, uint8_t* buffer, LineWork* w) {
    FillVertBuffer(data, row_bytes, y0, y1, column, w);
    if (!(w->column_or & ocrBitmask[column & 7])) return 0;
    const int n = (y1 - y0 + 8) / 8;
    if (w->cache_state == 1) {
        const uint8_t* plane = w->planes + (7 - (column & 7)) * w->plane_stride;
        for (int i = 0; i < n; ++i) buffer[i] |= plane[i];
    } else {
        for (int y = y0; y <= y1; ++y)
            if (rowAt(data, row_bytes, y)[column / 8] & ocrBitmask[column & 7])
                buffer[(y - y0) / 8] |= ocrBitmask[(y - y0) & 7];
    }
    return 1;
}

void ocrYAreaProject(const uint8_t* data, int row_bytes, int y0, int y1, int column, int count, uint8_t* buffer,
                     LineWork* w) {
    for (int i = 0; i < count; ++i) ocrYProject(data, row_bytes, y0, y1, column + i, buffer, w);
}

int ocrGetPosList(const uint8_t* proj, int* position, const int* last, int origin, SegPosList* list, int capacity) {
    if (!list) return 0;
    list->count = 0;
    if (!proj || !position || !last || !list->runs) return 0;
    const int p = *position, e = *last;
    if (p < 0 || p > e || p < origin || capacity <= 0) return 0;
    const int i0 = p - origin, i1 = e - origin;
    const int b0 = i0 / 8, b1 = i1 / 8;
    int count = 0, open = -1;
    for (int b = b0; b <= b1; ++b) {
        uint8_t v = proj[b];
        if (b == b0) v &= leftMask(i0);
        if (b == b1) v &= rightMask(i1);
        const int base = origin + 8 * b;
        if (v == 0xff) {
            if (open < 0) open = base;
            continue;
        }
        if (v == 0) {
            if (open >= 0) {
                list->runs[count++] = {open, base - 1};
                open = -1;
                if (count == capacity) {
                    *position = base + 8;
                    list->count = count;
                    return count;
                }
            }
            continue;
        }
        for (int k = 0; k < 8; ++k) {
            const bool black = v & ocrBitmask[k];
            if (black && open < 0) {
                open = base + k;
            } else if (!black && open >= 0) {
                list->runs[count++] = {open, base + k - 1};
                open = -1;
                if (count == capacity) {
                    *position = base + k + 1;
                    list->count = count;
                    return count;
                }
            }
        }
    }
    const int after = origin + 8 * (b1 + 1);
    if (open >= 0) list->runs[count++] = {open, after - 1};
    *position = after;
    list->count = count;
    return count;
}

int ocrNotSeparator(const uint8_t* data, int row_bytes, int x, int y, int w, int h, int gap) {
    if (h < w) {
        if (h < gap) return 0;
        if (x / 8 == (x + w - 1) / 8) return 1;
        const uint8_t* mid = rowAt(data, row_bytes, y + h / 2);
        int black = 0;
        for (int c = x; c < x + w; ++c) black += (mid[c / 8] & ocrBitmask[c & 7]) != 0;
        if (9 * w >= 10 * black) return 1;
        const int c0 = (x + 7) / 8, c1 = (x + w) / 8;  // whole bytes c0 .. c1 - 1
        if (c1 <= c0) return 1;
        long k = 0, n = 0;
        for (int c = c0; c < c1; ++c) {
            bool seen = false;
            for (int r = y; r < y + h; ++r) {
                const uint8_t v = rowAt(data, row_bytes, r)[c];
                if (v) {
                    seen = true;
                    ++k;
                    n += ocrBits[v];
                } else if (seen) {
                    break;
                }
            }
        }
        if (k / (c1 - c0) < 9 * h / 38) return 1;
        return 72 * k >= 10 * n ? 1 : 0;
    }
    if (w < gap) return 0;
    if (y / 8 == (y + h - 1) / 8) return 1;
    const int c = x + w / 2;
    int black = 0;
    for (int r = y; r < y + h; ++r) black += (rowAt(data, row_bytes, r)[c / 8] & ocrBitmask[c & 7]) != 0;
    return 9 * h >= 10 * black ? 1 : 0;
}

}  // extern "C"
