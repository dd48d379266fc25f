// Rounded frame corners: the arc of an outer corner left inside the first or last box of a row is
// found among the labelled black regions near the corner and erased.
#include "GlyvonFrame.h"
#include "SegNodeAccess.h"

#include <algorithm>
#include <cstring>
#include <new>

using namespace glyvon;

namespace {

struct Window {
    int x, y, width, height;
};

// Column and row ranges of a window; a width or height of 0 or less runs leftward or upward.
void colRange(const Window& w, int& a, int& b) {
    if (w.width > 0) {
        a = w.x;
        b = w.x + w.width;
    } else {
        a = w.x + w.width + 1;
        b = w.x;
    }
}
void rowRange(const Window& w, int& a, int& b) {
    if (w.height > 0) {
        a = w.y;
        b = w.y + w.height;
    } else {
        a = w.y + w.height + 1;
        b = w.y;
    }
}

}  // namespace

extern "C" {

int8_t* getbyteimage(const SegImage* im, int x, int y, int w, int h) {
    if (!im || !im->data || w < 1 || h < 1) return nullptr;
    auto* b = new (std::nothrow) int8_t[size_t(w) * size_t(h)];
    if (!b) return nullptr;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const int X = x + c, Y = y + r;
            const bool ink = X >= 0 && Y >= 0 && X < im->width && Y < im->height &&
                             (im->data[int64_t(Y) * im->row_bytes + X / 8] & (0x80 >> (X & 7)));
            b[size_t(r) * size_t(w) + size_t(c)] = ink ? 1 : 0;
        }
    return b;
}

// Writes into the area's image: the frame pass points it at its private copy first.
void setbitimage(const SegImage* im, int8_t* bytes, int x, int y, int w, int h) {
    if (!im || !bytes) return;
    uint8_t* data = const_cast<uint8_t*>(im->data);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const int X = x + c, Y = y + r;
            if (X < 0 || Y < 0 || X >= im->width || Y >= im->height) continue;
            uint8_t& byte = data[int64_t(Y) * im->row_bytes + X / 8];
            const uint8_t m = uint8_t(0x80 >> (X & 7));
            byte = bytes[size_t(r) * size_t(w) + size_t(c)] ? uint8_t(byte | m) : uint8_t(byte & ~m);
        }
    delete[] bytes;
}

void setlabel(int8_t* b, int row, int first, int last, int lastRow, LabelBox* t) {
    std::memset(t, 0, sizeof(LabelBox) * kLabelEntries);
    int free = 2;
    auto at = [&](int x, int y) -> int8_t& { return b[size_t(y) * size_t(row) + size_t(x)]; };
    auto grow = [&](int L, int x, int y) {
        t[L].min_x = std::min(t[L].min_x, x);
        t[L].max_x = std::max(t[L].max_x, x);
        t[L].max_row = std::max(t[L].max_row, y);
        t[L].min_row = std::min(t[L].min_row, y);
    };
    auto fresh = [&](int x, int y) -> int {
        if (free < 2) return -1;
        const int L = free;
        t[L] = LabelBox{1, x, x, y, y};
        free = -1;
        if (L + 1 < kLabelEntries && !t[L + 1].in_use) free = L + 1;
        else
            for (int k = 2; k < kLabelEntries; ++k)
                if (!t[k].in_use) {
                    free = k;
                    break;
                }
        return L;
    };
    auto merge = [&](int from, int into) {
        for (int y = t[from].min_row; y <= t[from].max_row; ++y)
            for (int x = t[from].min_x; x <= t[from].max_x; ++x)
                if (at(x, y) == from) at(x, y) = int8_t(into);
        t[into].min_x = std::min(t[into].min_x, t[from].min_x);
        t[into].max_x = std::max(t[into].max_x, t[from].max_x);
        t[into].min_row = std::min(t[into].min_row, t[from].min_row);
        t[into].max_row = std::max(t[into].max_row, t[from].max_row);
        t[from] = LabelBox{};
        if (free < 0) free = from;
    };
    auto labelled = [&](int x, int y) { return x >= first && x <= last && y >= 0 && at(x, y) >= 2 ? int(at(x, y)) : 0; };
    for (int y = 0; y <= lastRow; ++y)
        for (int x = first; x <= last; ++x) {
            if (at(x, y) != 1) continue;
            int L = 0;
            if (y == 0) {
                L = labelled(x - 1, y);
            } else if (x == first) {
                L = labelled(x, y - 1);
                if (!L && first < last) L = labelled(x + 1, y - 1);
            } else {
                const int left = labelled(x - 1, y), ul = labelled(x - 1, y - 1), ur = labelled(x + 1, y - 1);
                if (left) {
                    L = left;
                    if (ur && ur != left) {
                        merge(left, ur);
                        L = ur;
                    }
                } else if (ul) {
                    L = ul;
                    if (ur && ur != ul) {
                        merge(ul, ur);
                        L = ur;
                    }
                } else {
                    L = labelled(x, y - 1);
                    if (!L) L = ur;
                }
            }
            if (!L) {
                L = fresh(x, y);
                if (L < 0) return;  // out of labels: the rest stays unlabelled
            }
            at(x, y) = int8_t(L);
            grow(L, x, y);
        }
}

void getlabelboundary(const int8_t* b, int row, int rows, int x, int y, Window* out) {
    const int8_t v = b[size_t(y) * size_t(row) + size_t(x)];
    auto rowHas = [&](int r) {
        for (int c = 0; c < row; ++c)
            if (b[size_t(r) * size_t(row) + size_t(c)] == v) return true;
        return false;
    };
    int top = y, bottom = y;
    while (top > 0 && rowHas(top - 1)) --top;
    while (bottom + 1 < rows && rowHas(bottom + 1)) ++bottom;
    auto colHas = [&](int c) {
        for (int r = top; r <= bottom; ++r)
            if (b[size_t(r) * size_t(row) + size_t(c)] == v) return true;
        return false;
    };
    int left = x, right = x;
    while (left > 0 && colHas(left - 1)) --left;
    while (right + 1 < row && colHas(right + 1)) ++right;
    *out = Window{left, top, right - left + 1, bottom - top + 1};
}

void replacelabel(int8_t* b, int row, int from, int to, int x0, int x1, int y0, int y1) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (b[size_t(y) * size_t(row) + size_t(x)] == from) b[size_t(y) * size_t(row) + size_t(x)] = int8_t(to);
}

}  // extern "C"

namespace {

// The labels met along one row (horizontal) or column of the window that lie inside it become the
// next negative numbers; the window becomes their union.
int checkLabels(int8_t* b, int row, int rows, int next, Window* w, bool horizontal) {
    int c0, c1, r0, r1;
    colRange(*w, c0, c1);
    rowRange(*w, r0, r1);
    int ux0 = 1 << 30, uy0 = 1 << 30, ux1 = -1, uy1 = -1;
    bool any = false;
    const int steps = horizontal ? w->width : w->height;
    for (int k = 0; k < steps; ++k) {
        const int x = horizontal ? w->x + k : w->x, y = horizontal ? w->y : w->y + k;
        if (x < 0 || y < 0 || x >= row || y >= rows) continue;
        const int8_t v = b[size_t(y) * size_t(row) + size_t(x)];
        if (v <= 1) continue;
        Window box;
        getlabelboundary(b, row, rows, x, y, &box);
        const bool inside = box.x >= c0 && box.x + box.width - 1 <= c1 && box.y >= r0 && box.y + box.height - 1 <= r1;
        replacelabel(b, row, v, inside ? next : 1, box.x, box.x + box.width - 1, box.y, box.y + box.height - 1);
        if (!inside) continue;
        --next;
        any = true;
        ux0 = std::min(ux0, box.x);
        uy0 = std::min(uy0, box.y);
        ux1 = std::max(ux1, box.x + box.width - 1);
        uy1 = std::max(uy1, box.y + box.height - 1);
    }
    if (any) *w = Window{ux0, uy0, ux1 - ux0 + 1, uy1 - uy0 + 1};
    return next;
}

int checkhlabel(int8_t* b, int row, int rows, Window* w) {
    if (w->width <= 0) return -1;
    return checkLabels(b, row, rows, -1, w, true);
}

int checkvlabel(int8_t* b, int row, int rows, int next, Window* w) {
    if (w->height <= 0) return next;
    return checkLabels(b, row, rows, next, w, false);
}

void removeroundlabel(int8_t* b, int row, int rows, int lowest, const Window& w, int corner) {
    auto rewrite = [&](int from, int to) {
        for (size_t i = 0; i < size_t(row) * size_t(rows); ++i)
            if (b[i] == from) b[i] = int8_t(to);
    };
    if (w.width < 3 || w.height < 3) {
        for (int L = -1; L > lowest; --L) rewrite(L, 0);
        return;
    }
    const int x0 = w.x, y0 = w.y, x1 = w.x + w.width - 1, y1 = w.y + w.height - 1;
    double ax, ay, bx, by;
    int outer;
    switch (corner) {
    case 1: ax = x0; ay = y0 + 1; bx = x0 + w.width - 2; by = y1; outer = y0; break;
    case 2: ax = x1; ay = y0 + 1; bx = x0 + 1; by = y1; outer = y0; break;
    case 3: ax = x0 + 1; ay = y0; bx = x1; by = y0 + w.height - 2; outer = y1; break;
    default: ax = x0 + w.width - 2; ay = y0; bx = x0; by = y0 + w.height - 2; outer = y1; break;
    }
    for (int L = -1; L > lowest; --L) {
        long inCorner = 0, other = 0;
        for (int y = y0; y <= y1; ++y) {
            const int d = by != ay ? int(ax + (y - ay) * (bx - ax) / (by - ay)) : int(ax);
            for (int x = x0; x <= x1; ++x) {
                if (x < 0 || y < 0 || x >= row || y >= rows || b[size_t(y) * size_t(row) + size_t(x)] != L) continue;
                const bool side = corner == 1 || corner == 4 ? x >= d : x <= d;
                (y == outer || side ? inCorner : other) += 1;
            }
        }
        rewrite(L, inCorner >= 4 * other && inCorner > 0 ? 0 : 1);
    }
}

}  // namespace

extern "C" {

void cleanRoundCorner(CharInfo* cell, BlockInfo* area, const SegRect* cut, int last) {
    if (!cell || !area || !cut || cell->piece_mark == 2) return;
    int x = cell->x, y = cell->y, w = cell->width, h = cell->height;
    const int X = cut->x, Y = cut->y, W = cut->width, H = cut->height;
    if (w <= 2 || h <= 2) return;
    const bool nearTop = y <= Y + H / 6, nearBottom = y + h >= Y + H - H / 6;
    const int R = X + W;
    const bool atSide = last ? x + w == R : x == X;
    const bool nearSide = last ? x + w >= R - W / 6 : x <= X + W / 6;
    if (!((atSide && (nearTop || nearBottom)) || (nearSide && (y == Y || y + h == Y + H)))) return;
    if (atSide) {
        if (nearTop) {
            h += y - Y;
            y = Y;
        }
        if (nearBottom) h = Y + H - y;
    } else if (last) {
        w = R - x;
    } else {
        w += x - X;
        x = X;
    }
    int8_t* bytes = getbyteimage(&area->image, x, y, w, h);
    if (!bytes) return;
    LabelBox table[kLabelEntries];
    const int L = last ? w - 1 : std::min(w, W / 2) - 1;
    const int D = last ? std::max(0, w - W / 2) : 0;
    auto runCorner = [&](bool top) {
        setlabel(bytes, w, last ? D : 0, L, h - 1, table);
        const int mid = top ? (2 * Y + H - 1) / 2 : (2 * Y + H) / 2;
        Window H1, V1;
        if (!last) {
            if (top) {
                H1 = Window{0, 0, L, mid - Y};
                V1 = Window{0, 0, L, std::min(mid - y, h)};
            } else {
                const int t = mid + 1 - y;
                H1 = Window{0, h - 1, L, mid - y - h + 1};
                V1 = t < 0 ? Window{0, 0, L, h} : Window{0, t, L, h - t};
            }
        } else {
            if (top) {
                H1 = Window{D + 1, 0, w - D - 1, mid - Y};
                V1 = Window{w - 1, 0, D - w + 1, std::min(mid - y, h)};
            } else {
                const int t = mid + 1 - y;
                H1 = Window{D + 1, h - 1, w - D - 1, mid - y - h + 1};
                V1 = t < 0 ? Window{w - 1, 0, D - w + 1, h} : Window{w - 1, t, D - w + 1, h - t};
            }
        }
        const int afterH = checkhlabel(bytes, w, h, &H1);
        const bool hAccepted = afterH != -1;
        const int start = hAccepted ? afterH : -1;
        const int afterV = checkvlabel(bytes, w, h, start, &V1);
        const bool vAccepted = afterV != start;
        Window corner = H1;
        if (vAccepted && !hAccepted) corner = V1;
        else if (vAccepted && hAccepted) {
            const int cx0 = std::min(H1.x, V1.x), cy0 = std::min(H1.y, V1.y);
            const int cx1 = std::max(H1.x + H1.width, V1.x + V1.width), cy1 = std::max(H1.y + H1.height, V1.y + V1.height);
            corner = Window{cx0, cy0, cx1 - cx0, cy1 - cy0};
        }
        if (!hAccepted && !vAccepted) return;
        removeroundlabel(bytes, w, h, afterV, corner, last ? (top ? 1 : 4) : (top ? 2 : 3));
        // Labels that were not examined stay black.
        for (size_t i = 0; i < size_t(w) * size_t(h); ++i)
            if (bytes[i] != 0) bytes[i] = 1;
    };
    if (y == Y) runCorner(true);
    if (y + h == Y + H) runCorner(false);
    setbitimage(&area->image, bytes, x, y, w, h);
    ocrhSetCharData(cell, int16_t(x), int16_t(y), int16_t(w), int16_t(h));
    const LineInfo* line = lineOf(cell);
    const int limit = std::max(line ? line->char_width / 12 : 2, 2);
    findcircumscription(cell, area, &area->image, limit);
}

}  // extern "C"
