// The zone merges of the special documents and the half turn of an item's image.

#include "NoScan.h"

#include "ParamStore.h"
#include "ScanState.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace brm {
namespace {

// Pixels per tenth of an inch at the resolution code; 0 at codes the merges do not work at.
int PixelsPerTenth() {
    switch (KELDGetParam(6)) {
    case 1:
        return 20;
    case 4:
        return 30;
    default:
        return 0;
    }
}

int RowBytes(const KELDMemImage* image) { return (image->width + 7) / 8; }

bool Black(const uint8_t* rows, int rowBytes, int y, int x) {
    return (rows[size_t(y) * size_t(rowBytes) + size_t(x >> 3)] >> (7 - (x & 7))) & 1;
}

void Put(uint8_t* rows, int rowBytes, int y, int x, bool black) {
    uint8_t& byte = rows[size_t(y) * size_t(rowBytes) + size_t(x >> 3)];
    const uint8_t mask = uint8_t(0x80 >> (x & 7));
    byte = black ? uint8_t(byte | mask) : uint8_t(byte & ~mask);
}

// One scan from the sample window towards the zone's edge; the row of a box line, or -1.
int BoxLine(const KELDMemImage* grey, int from, int to, int step, int x0, int x1, int reference) {
    const uint8_t* px = KeldPixels(grey);
    const int columns = x1 - x0;
    int u = 0;
    for (int y = from; step < 0 ? y >= to : y < to; y += step) {
        int dark = 0;
        for (int x = x0; x < x1; ++x)
            dark += px[size_t(y) * size_t(grey->width) + size_t(x)] <= reference ? 1 : 0;
        if (dark < 3 && u < 4)
            u += 2;
        else if (dark < 10 && u < 4)
            u += 1;
        else if ((u >= 4 && dark * 2 > columns) || dark * 10 > columns * 8)
            return y;
    }
    return -1;
}

int WhiteZone(const KELDMemImage* grey, KELDMemImage* bitonal, int left, int top, int right, int bottom,
              int contrast, int options) {
    const int g = PixelsPerTenth();
    const int W = bitonal->width, H = bitonal->height;
    // In 64 bits: tenths of any size give their true pixels.
    const int64_t L64 = int64_t(left) * g, T64 = int64_t(top) * g, R64 = int64_t(right) * g,
                  B64 = int64_t(bottom) * g;
    if (g == 0 || L64 < 0 || L64 >= W || L64 >= R64 || T64 < 0 || T64 > H || T64 >= B64)
        return 0;
    int L = int(L64), T = int(T64);
    int R = int(std::min<int64_t>(R64, W)), B = int(std::min<int64_t>(B64, H));
    const uint8_t* px = KeldPixels(grey);
    auto at = [&](int y, int x) { return px[size_t(y) * size_t(grey->width) + size_t(x)]; };

    int sx0, sx1;
    if (R - L < 64) {
        sx0 = L + 8;
        sx1 = R - 8;
    } else {
        sx0 = (L + R) / 2 - 32;
        sx1 = (L + R) / 2 + 32;
    }
    sx0 = std::clamp(sx0, L, R);
    sx1 = std::clamp(sx1, L, R);
    const int sy0 = std::clamp((3 * T + B) / 4, T, B), sy1 = std::clamp((T + 3 * B) / 4, T, B);
    int64_t sum = 0, n = 0;
    for (int y = sy0; y < sy1; ++y)
        for (int x = sx0; x < sx1; ++x) {
            sum += at(y, x);
            ++n;
        }
    // A zone too small to sample stays as it is.
    if (n == 0)
        return 0;
    int64_t m = (sum + n / 2) / n;

    if ((options & 1) != 0) {
        const int reference = m < 32 || m > 200 ? 200 : int(m);
        const int up = BoxLine(grey, sy0 - 1, T, -1, sx0, sx1, reference);
        const int down = BoxLine(grey, sy1, B, 1, sx0, sx1, reference);
        if (up >= 0)
            T = up;
        if (down >= 0)
            B = down;
    }

    const int my = std::min(32, (B - T) / 4), mx = std::min(32, (R - L) / 4);
    int64_t histogram[256] = {};
    sum = n = 0;
    int lowest = 255, highest = 0;
    for (int y = T + my; y < B - my; ++y)
        for (int x = L + mx; x < R - mx; ++x) {
            const int v = at(y, x);
            ++histogram[v];
            sum += v;
            ++n;
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
        }
    if (n == 0)
        return 0;
    m = (sum + n / 2) / n;
    int mode = 0;
    for (int v = 1; v < 256; ++v)
        if (histogram[v] > histogram[mode])
            mode = v;
    (void)lowest;
    int b = highest;
    int64_t r = n / 20;
    while (b > 0 && (r > 0 || histogram[b - 1] > histogram[b])) {
        r -= histogram[b];
        --b;
    }
    if (mode >= 240 && b >= 240)
        b = 240;
    else if (mode < 240 && b >= 240)
        b = mode;
    else if (mode < 240 && b < 240 && 3 * histogram[b] < 2 * histogram[mode])
        b = mode;
    if (mode >= m)
        b = mode;
    int d = 0;
    int64_t dark = 0;
    while (dark < n / 50 && d < b)
        dark += histogram[d++];
    d = std::max(d, 64);
    b = std::min(b, 240);

    L &= ~7;
    R = std::min((R + 7) & ~7, W & ~7);
    T &= ~7;
    B = std::min((B + 7) & ~7, H);
    const int t = b - d < 64 ? b - 4 : (d + 3 * b) / 4;
    auto clamp = [&](int v) { return v < d ? d : v >= b ? b : v; };

    uint8_t* rows = KeldPixels(bitonal);
    const int rowBytes = RowBytes(bitonal);
    int64_t s = 32 * int64_t(t);
    for (int y = T; y < B; ++y) {
        const bool forward = ((y - T) & 1) == 0;
        for (int i = 0; i < R - L; ++i) {
            const int x = forward ? L + i : R - 1 - i;
            const int v = clamp(at(y, x));
            const int64_t a = s / 32;
            s = s - a + v;
            Put(rows, rowBytes, y, x, !(v > d && (v > t || a < v + contrast)));
        }
    }
    for (int y = T + 1; y < B - 1; ++y)
        for (int x = L + 1; x < R - 1; ++x) {
            if (!Black(rows, rowBytes, y, x))
                continue;
            bool alone = true;
            for (int dy = -1; dy <= 1 && alone; ++dy)
                for (int dx = -1; dx <= 1 && alone; ++dx)
                    if ((dy != 0 || dx != 0) && Black(rows, rowBytes, y + dy, x + dx))
                        alone = false;
            if (alone)
                Put(rows, rowBytes, y, x, false);
        }
    return 0;
}

} // namespace

int BRMScanMergeBWBuffers(KELDMemImage* target, const KELDMemImage* source, int left, int top, int right,
                          int bottom) {
    const int g = PixelsPerTenth();
    // Both images must have the same shape: the source is read with the target's rows.
    if (g == 0 || target == nullptr || source == nullptr || target->bitsPerPixel != 1 ||
        source->bitsPerPixel != 1 || source->width != target->width || source->height != target->height)
        return 0;
    const int rowBytes = RowBytes(target);
    // In 64 bits: tenths of any size give their true bytes and rows.
    const int64_t xl = int64_t(left) * g / 8, xr = int64_t(right) * g / 8, yt = int64_t(top) * g,
                  yb = int64_t(bottom) * g;
    if (xl < 0 || xl >= rowBytes || xl >= xr || yt < 0 || yt > target->height || yt >= yb)
        return 0;
    const int64_t end = std::min<int64_t>(xr, rowBytes), last = std::min<int64_t>(yb, target->height);
    for (int64_t y = yt; y < last; ++y)
        std::memcpy(KeldPixels(target) + size_t(y) * size_t(rowBytes) + size_t(xl),
                    KeldPixels(source) + size_t(y) * size_t(rowBytes) + size_t(xl), size_t(end - xl));
    return 0;
}

int BRMScanMergeWhiteZone(const KELDMemImage* grey, KELDMemImage* bitonal, int left, int top, int right, int bottom,
                          int contrast, int options) {
    if (grey == nullptr || bitonal == nullptr || grey->bitsPerPixel != 8 || bitonal->bitsPerPixel != 1 ||
        grey->width != bitonal->width || grey->height != bitonal->height)
        return 0;
    try {
        return WhiteZone(grey, bitonal, left, top, right, bottom, contrast, options);
    } catch (const std::bad_alloc&) {
        return 2;
    }
}

void BRMScanRotate180(KELDMemImage* image) {
    if (image == nullptr)
        return;
    const int bits = image->bitsPerPixel;
    if (bits != 4 && bits != 8 && bits != 24)
        return;
    const size_t bytes = size_t(GetKELDMemImageSize(image)) - sizeof(KELDMemImage);
    std::vector<uint8_t> copy;
    try {
        copy.assign(KeldPixels(image), KeldPixels(image) + bytes);
    } catch (const std::bad_alloc&) {
        return;
    }
    uint8_t* out = KeldPixels(image);
    const size_t w = size_t(image->width), h = size_t(image->height);
    if (bits == 8) {
        std::reverse_copy(copy.begin(), copy.end(), out);
    } else if (bits == 24) {
        for (size_t i = 0, count = w * h; i < count; ++i)
            std::memcpy(out + 3 * (count - 1 - i), copy.data() + 3 * i, 3);
    } else {
        // Pixel by pixel, so each row's spare nibble of an odd width stays at the row's end.
        const size_t row = (w + 1) / 2;
        std::memset(out, 0, bytes);
        for (size_t y = 0; y < h; ++y)
            for (size_t x = 0; x < w; ++x) {
                const uint8_t byte = copy[y * row + x / 2];
                const uint8_t v = (x & 1) != 0 ? byte & 15 : byte >> 4;
                const size_t ty = h - 1 - y, tx = w - 1 - x;
                out[ty * row + tx / 2] |= (tx & 1) != 0 ? v : uint8_t(v << 4);
            }
    }
}

} // namespace brm
