// Thickness of the rules along the two long edges of a piece, and the projection of the band
// between them along the rules' slant.
#include "SegNodeAccess.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace glyvon;

namespace {

// A piece seen along the writing (a) and across it (c), in pixels of the image.
struct View {
    const SegImage* im;
    bool vertical;
    int a0, c0, A, C;  // first along and across positions, extents
    bool ink(int a, int c) const {
        const int x = vertical ? c : a, y = vertical ? a : c;
        if (x < 0 || y < 0 || x >= im->width || y >= im->height) return false;
        return im->data[static_cast<ptrdiff_t>(y) * im->row_bytes + x / 8] & ocrBitmask[x & 7];
    }
};

// Across offset of along unit j (8 pixels each) on the slant.
int slantOffset(int j, int S) { return S > 0 ? 8 * j / S : -(8 * j / -S); }

// Black pixels of the n whole units from along unit f, on across row c (moving along the slant).
int rowCount(const View& v, int f, int n, int c, int S) {
    int count = 0;
    for (int j = 0; j < n; ++j) {
        const int cc = c + slantOffset(j, S);
        for (int k = 0; k < 8; ++k) count += v.ink(8 * (f + j) + k, cc);
    }
    return count;
}

// First across index from the edge (downward from 0 or upward from C - 1) with ink in the along
// window [p0, p1); -1 when none.
int firstInk(const View& v, int p0, int p1, bool fromNear) {
    for (int i = 0; i < v.C; ++i) {
        const int c = fromNear ? v.c0 + i : v.c0 + v.C - 1 - i;
        for (int a = p0; a < p1; ++a)
            if (v.ink(a, c)) return c;
    }
    return -1;
}

int lineWidth(void* node, int* farIo, int* nearIo, int* slantOut, bool vertical) {
    CharInfo* p = asChar(node);
    BlockInfo* b = p ? blockOf(p) : nullptr;
    if (!p || !b || !farIo || !nearIo || !slantOut) return -1;
    const View v{&b->image, vertical, vertical ? p->y : p->x, vertical ? p->x : p->y,
                 vertical ? p->height : p->width, vertical ? p->width : p->height};
    const int gap = b->separator_gap;
    if (v.A <= gap || v.C <= gap) return -1;
    const int f = (v.a0 + 7) / 8, d = (v.a0 + v.A) / 8;
    if (f >= d) return -1;
    const bool seekFar = *farIo != -1, seekNear = *nearIo != -1;
    double o = 0;
    if (d - f > 4) {
        const int L = std::min((d - f) / 4, 4), t = (d - f + 3) / 8;
        const int ls = f + t, rs = d - t - L;
        const bool fromNear = !seekFar;
        const int i = firstInk(v, 8 * ls, 8 * (ls + L), fromNear);
        const int k = i < 0 ? -1 : firstInk(v, 8 * rs, 8 * (rs + L), fromNear);
        if (i < 0 || k < 0) return -1;
        // Counted from the scanning edge, the bottom-up difference i - k is the top-down k - i.
        if (std::abs(i - k) >= 2 && rs != ls) o = static_cast<double>(k - i) / (8.0 * (rs - ls));
    }
    double s = o == 0 ? 2.0 * v.A : 1.0 / o;
    if (o != 0 && std::fabs(s) < 8) s = s < 0 ? -8 : 8;
    const int S = static_cast<int>(s);
    *slantOut = S;
    if (!seekFar && !seekNear) return -1;
    const int n = d - f;
    int drift;
    if (!vertical) {
        const int num = 8 * n - (v.a0 + 7) % 8;
        drift = num / S;
        if (drift != 0 && num % S == 0) drift += drift > 0 ? -1 : 1;
    } else {
        drift = (8 * n - 7) / S;
    }
    const int C = v.C, D = (C + 2) / 3;
    if (C - std::abs(drift) < D) return -1;
    const int startLimit = (C + 12) / 10, runLimit = v.A / (10 * C) + 1;
    auto scan = [&](bool farSide) {
        const int start = farSide ? v.c0 + C - 1 - (S > 0 ? drift : 0) : v.c0 + (S <= 0 ? std::abs(drift) : 0);
        const int step = farSide ? -1 : 1;
        int best = -1, bestRow = start;
        bool inRule = false;
        for (int i = 0; i < D; ++i) {
            const int c = start + step * i;
            const int count = rowCount(v, f, n, c, S);
            if (count >= best) best = count, bestRow = c;
            const int share = count * 100 / n;
            if (!inRule) {
                if (share >= 608) {
                    if (i >= startLimit) return 0;
                    inRule = true;
                }
                continue;
            }
            if (share > 399) continue;
            // One unbroken stroke: count the runs across the units at the densest row.
            int runs = 0;
            bool on = false;
            for (int j = 0; j < n; ++j)
                for (int k = 0; k < 8; ++k) {
                    const int a = 8 * (f + j) + k, cc = bestRow + slantOffset(j, S);
                    bool black = v.ink(a, cc);
                    if (!vertical) black = black || v.ink(a, cc - 1) || v.ink(a, cc + 1);
                    runs += black && !on;
                    on = black;
                }
            return runs > runLimit ? 0 : i + 1;
        }
        return 0;
    };
    if (seekFar) *farIo = scan(true);
    if (seekNear) *nearIo = scan(false);
    return (seekFar && *farIo != 0) || (seekNear && *nearIo != 0) ? 0 : -1;
}

}  // namespace

extern "C" {

int ocrhGetLineWidth(void* piece, int* farIo, int* nearIo, int* slantOut) {
    return lineWidth(piece, farIo, nearIo, slantOut, false);
}

int ocrvGetLineWidth(void* piece, int* farIo, int* nearIo, int* slantOut) {
    return lineWidth(piece, farIo, nearIo, slantOut, true);
}

int vGetEdge(const uint8_t* first, int rows, int maxColumns, int direction, int rowBytes, int startBit) {
    int stepped = 0, bit = startBit;
    for (const uint8_t* byte = first; stepped < maxColumns; byte += direction) {
        uint8_t v = 0;
        for (int r = 0; r < rows; ++r) v |= byte[static_cast<ptrdiff_t>(r) * rowBytes];
        for (; bit >= 0 && bit <= 7 && stepped < maxColumns; bit += direction, ++stepped)
            if (v & ocrBitmask[bit]) return stepped;
        bit = direction > 0 ? 0 : 7;
    }
    return -1;
}

void ocrhGetNoLineProject(const uint8_t* data, int rowBytes, int x0, int x1, int y, int height, int farT, int nearT,
                          int S, uint8_t* bits) {
    if (S == 0) return;
    const int n = x1 / 8 - x0 / 8;
    int drift = (8 * n + 1) / S;
    if (drift != 0 && (8 * n + 1) % S == 0) drift += drift > 0 ? -1 : 1;
    const int rows = height - std::abs(drift) - farT - nearT;
    if (rows <= 0) return;
    const int start = y + nearT + (S <= 0 ? std::abs(drift) : 0);
    for (int r = 0; r < rows; ++r)
        for (int j = 0; j <= n; ++j)
            bits[j] |= data[static_cast<ptrdiff_t>(start + r + slantOffset(j, S)) * rowBytes + x0 / 8 + j];
    bits[0] &= static_cast<uint8_t>(0xff >> (x0 & 7));
    bits[n] &= static_cast<uint8_t>(0xff << (7 - (x1 & 7)));
}

void ocrvGetNoLineProject(const uint8_t* data, int rowBytes, int y0, int y1, int x, int width, int farT, int nearT,
                          int S, uint8_t* bits) {
    if (S == 0) return;
    const int r = y1 - y0 + 1, drift = r / S;
    const int band = S > 0 ? width - drift - farT - nearT : width + drift - farT - nearT;
    const int left = S > 0 ? x + nearT + drift : x + nearT;
    if (band <= 0) return;
    for (int row = y0; row <= y1; ++row) {
        const int k = row - y0;
        const int shift = S > 0 ? -(k / S) : k / -S;
        const uint8_t* p = data + static_cast<ptrdiff_t>(row) * rowBytes;
        for (int c = left + shift; c < left + shift + band; ++c)
            if (c >= 0 && (p[c / 8] & ocrBitmask[c & 7])) {
                bits[k / 8] |= ocrBitmask[k & 7];
                break;
            }
    }
}

}  // extern "C"
