// Automatic slant division: the drift of the text lines between two probe windows decides how many
// strips the text rectangle is cut into and the slant the strip matching uses.
#include "GlyvonSeg.h"

#include <algorithm>
#include <cstring>

namespace {

struct KeishaWork {
    int unit;  // c = r * 80 / 400
    uint8_t* buffer;
    uint64_t capacity;
    const SegImage* image;
};

// Pixels outside the image read as white: the probe windows may reach beyond it.
inline bool pixel(const SegImage* im, int x, int y) {
    if (x < 0 || y < 0 || x >= im->width || y >= im->height) return false;
    return im->data[static_cast<ptrdiff_t>(y) * im->row_bytes + x / 8] & ocrBitmask[x & 7];
}

inline bool sampleBit(const uint8_t* prof, int i) { return prof[i / 8] & ocrBitmask[i & 7]; }

// Any black pixel in the image bytes of row y from byte column b over `bytes` bytes; the bits of
// the last byte past the width are not pixels.
bool rowBytesInk(const SegImage* im, int b, int bytes, int y) {
    if (y < 0 || y >= im->height) return false;
    const uint8_t* row = im->data + static_cast<ptrdiff_t>(y) * im->row_bytes;
    const int full = im->width / 8, limit = (im->width + 7) / 8;
    for (int i = std::max(b, 0); i < b + bytes && i < limit; ++i) {
        const uint8_t v = i < full ? row[i] : static_cast<uint8_t>(row[i] & (0xff << (8 - (im->width & 7))));
        if (v) return true;
    }
    return false;
}

bool columnWindowInk(const SegImage* im, int x, int y0, int rows) {
    for (int y = y0; y < y0 + rows; ++y)
        if (pixel(im, x, y)) return true;
    return false;
}

int bodyOfCalcDen(int bands, const int* m, const int* l, const int* mins, int* drift, int* sign, const KeishaWork& w,
                  const uint8_t* prof1, const uint8_t* prof2) {
    const int p = 3 * w.unit / 16;
    int best = 0;
    for (int k = 1; k < bands; ++k)
        if (mins[k] > mins[best]) best = k;
    if (bands < 1 || mins[best] < 20) return 1;
    const uint8_t* b1 = prof1 + best * p;
    const uint8_t* b2 = prof2 + best * p;
    const bool qIsSecond = l[best] >= m[best];
    const uint8_t* Q = qIsSecond ? b2 : b1;
    const uint8_t* P = qIsSecond ? b1 : b2;
    const int qCount = qIsSecond ? l[best] : m[best];
    const int dc = std::abs(l[best] - m[best]);
    const int samples = 8 * p;

    int runs = 0, e = -1, f = -1;
    for (int i = 0; i < samples; ++i) {
        const bool on = sampleBit(Q, i);
        if (on && (i == 0 || !sampleBit(Q, i - 1))) {
            ++runs;
            if (e < 0) e = i;
        }
        if (on && (i == samples - 1 || !sampleBit(Q, i + 1))) f = i;
    }
    const int g = runs >= 2 ? (f - e + 1 - qCount) / (runs - 1) : 20;

    int changes = 0;
    for (int i = 1; i < samples; ++i) changes += sampleBit(P, i) != sampleBit(P, i - 1);
    int d = 0;
    for (int i = 0; i < p; ++i) d += ocrBits[b1[i] ^ b2[i]];
    *drift = changes >= 1 ? 8 * (d - dc) / changes : d - dc;

    int t = 0, u = 0;
    if (p > 2) {
        int t1 = 0, t2 = 0, u1 = 0, u2 = 0;
        for (int i = 0; i < p - 2; ++i) {
            t1 += ocrBits[b1[i] ^ b2[i + 1]];
            t2 += ocrBits[b1[i] ^ b2[i + 2]];
            u1 += ocrBits[b1[i + 1] ^ b2[i]];
            u2 += ocrBits[b1[i + 2] ^ b2[i]];
        }
        t = std::min(t1, t2);
        u = std::min(u1, u2);
    }
    *sign = u < t ? 1 : 0;
    return g < 20 ? 2 : 0;
}

// Profiles across the lines at two probes; `horizontal` samples rows, otherwise columns leftward.
int calcDen(bool horizontal, int start, int bands, int probe1, int probe2, int* drift, int* sign, const KeishaWork& w) {
    const int p = 3 * w.unit / 16;
    if (w.capacity < static_cast<uint64_t>(6 * p) || p < 1) return 11;
    uint8_t* prof1 = w.buffer;
    uint8_t* prof2 = w.buffer + 3 * p;
    std::memset(w.buffer, 0, 6 * p);
    int m[3] = {}, l[3] = {}, mins[3] = {};
    const int win = 2 * w.unit;
    // The byte holding the probe column, also left of the image.
    const int byte1 = probe1 >> 3, byte2 = probe2 >> 3;
    for (int k = 0; k < bands; ++k) {
        for (int s = 0; s < 8 * p; ++s) {
            const int idx = k * 8 * p + s;
            bool a, b;
            if (horizontal) {
                const int y = start + 16 * p * k + 2 * s;
                a = rowBytesInk(w.image, byte1, win / 8, y);
                b = rowBytesInk(w.image, byte2, win / 8, y);
            } else {
                const int x = start - 16 * p * k - 2 * s;
                a = columnWindowInk(w.image, x, probe1, win);
                b = columnWindowInk(w.image, x, probe2, win);
            }
            if (a) {
                prof1[idx / 8] |= ocrBitmask[idx & 7];
                ++m[k];
            }
            if (b) {
                prof2[idx / 8] |= ocrBitmask[idx & 7];
                ++l[k];
            }
        }
        mins[k] = std::min(l[k], m[k]);
    }
    const int r = bodyOfCalcDen(bands, m, l, mins, drift, sign, w, prof1, prof2);
    std::memset(w.buffer, 0, 6 * p);
    return r;
}

}  // namespace

extern "C" {

int ocrKeishaWorkSize(int resolution) {
    return static_cast<int>(static_cast<int64_t>(resolution) * 80 / 400 * 3 / 16 * 6);
}

int ocrKeishaDivision(const SegImage* image, const SegRect* rect, int direction, int8_t* strip_count, int64_t* slant,
                      SegBuffer* work) {
    *slant = 0;
    const int64_t r = image->resolution;  // the caller's value: any int, so products in 64 bits
    // Beyond 2^20 every rectangle (at most 32767 pixels) is narrower than 3c: the same answer, and
    // the multiples of c below stay in range.
    const int c = static_cast<int>(std::min<int64_t>(r * 80 / 400, 1 << 20));
    const bool horizontal = direction == 0;
    const int along = horizontal ? rect->width : rect->height;
    const int across = horizontal ? rect->height : rect->width;
    int count = 0;
    if (c < 1) {
        count = 1;
    } else if (across < 3 * c || along < 8 * c) {
        count = along / (8 * c);
    } else {
        KeishaWork w{c, static_cast<uint8_t*>(work->base) + work->used,
                     work->size > work->used ? work->size - work->used : 0, image};
        int bands = 0, start = 0;
        bool fits = true;
        if (horizontal) {
            const int H = rect->height, y = rect->y;
            if (H > 14 * c) bands = 3, start = y + (H - 9 * c) / 3;
            else if (H > 9 * c) bands = 2, start = y + 2 * c;
            else bands = 1, start = H > 4 * c ? y + c : y;
        } else {
            const int W = rect->width, x = rect->x;
            if (W > 14 * c) bands = 3, start = x + W - (W - 9 * c) / 3;
            else if (W > 9 * c) bands = 2, start = x + W - 2 * c;
            else bands = 1, start = W > 4 * c ? x + W - c : x + W;
            start &= ~7;
            const int p = 3 * c / 16;
            while (bands > 0 && start - 16 * p * bands < x) --bands;
            fits = bands > 0;
            start -= 1;
        }
        if (!fits) {
            count = along / (8 * c);
        } else {
            const int o = horizontal ? rect->x : rect->y;
            const int D = along * 2 / 10;
            int first = o + D - 2 * c, second = o + along - D;
            int s = static_cast<int>(std::min<int64_t>(r * 1896 / 400, INT32_MAX));
            int drift = 0, sign = 0;
            const int res = calcDen(horizontal, start, bands, first, second, &drift, &sign, w);
            if (res == 0) {
                drift = std::max(drift, 1);
                s = (second - first) * 2176 / drift / 20;
            } else if (res == 2) {
                const int q = 4 * along / 9;
                const int first2 = o + q - 2 * c, second2 = o + along - q;
                int drift2 = 0, sign2 = 0;
                const int res2 = calcDen(horizontal, start, bands, first2, second2, &drift2, &sign2, w);
                if (res2 == 1) {
                    // The default strip width; the first drift gives the slant over the moved probes.
                    first = first2, second = second2;
                } else {
                    if (drift2 >= 20) first = first2, second = second2, drift = drift2, sign = sign2;
                    else drift = std::max(drift, 1);
                    if (drift > 0) s = (second - first) * 384 / drift / 4;
                }
            } else {
                drift = 0;
            }
            count = static_cast<int8_t>((along - 1) / std::max(s, 1) + 1);
            if (count <= 1) count = along / (25 * c) + 1;
            if (first < second) {
                int64_t v = static_cast<int64_t>(drift) * 256 / (second - first);
                *slant = sign == 0 ? -v : v;
            }
        }
    }
    if (count == 2) *slant = std::clamp<int64_t>(*slant, -1, 1);
    if (count > 8) count = 8;
    if (count <= 0) count = 1;
    *strip_count = static_cast<int8_t>(count);
    return count & 0xff;
}

}  // extern "C"
