// Finding a document inside an image in memory, measuring its skew, and either cropping it to its
// rectangle or turning it straight by shearing runs of pixels.
#include "Convert.h"

#include "Cmc7Reader.h"
#include "ImageFiles.h"
#include "Trace.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
__attribute__((visibility("default"))) int iDocHeightDifference = 0;
}

namespace {

constexpr int kPoints = 15;
constexpr int kSkewTooLarge = 2;

struct Point {
    int x = 0, y = 0;
};

// The layout of one image and its dark-pixel test.
struct Pixels {
    uint8_t* rows;
    int width, height, bits;
    int64_t rowBytes;

    bool Dark(int x, int y) const {
        switch (bits) {
        case 1: return (rows[y * rowBytes + (x >> 3)] & (0x80 >> (x & 7))) != 0;
        case 8: return GrayOn[rows[y * rowBytes + x]] != 0;
        default: return ColorCheckPoint(x, y, width, rows) != 0;
        }
    }
};

// A line through points i and `last` of one list, with its change along it.
struct EdgeLine {
    bool found = false;
    int first = 0, last = 0;
    int dx = 0, dy = 0;
};

bool Straight(int a, int b, int c) { return std::abs((a - b) - (b - c)) <= 4; }

void SetLine(EdgeLine& line, const Point* p, int first, int last) {
    line.found = true;
    line.first = first;
    line.last = last;
    line.dx = p[last].x - p[first].x;
    line.dy = p[last].y - p[first].y;
}

template <class Found, class Value>
EdgeLine FindLine(const Point* p, Found found, Value value) {
    EdgeLine line;
    for (int i = 0; i <= 8; ++i)
        if (found(i, 0) && found(i + 3, 1) && found(i + 6, 2) &&
            Straight(value(p[i]), value(p[i + 3]), value(p[i + 6]))) {
            SetLine(line, p, i, i + 6);
            break;
        }
    return line;
}

// An edge: the mean of its line's two ends, or without a line the smallest (or largest) found value
// of its list, or `none`.
template <class Value, class Found>
int EdgeOf(const Point* p, const EdgeLine& line, Value value, Found found, bool smallest, int none) {
    if (line.found)
        return (value(p[line.first]) + value(p[line.last])) / 2;
    bool any = false;
    int edge = none;
    for (int i = 0; i < kPoints; ++i) {
        const int v = value(p[i]);
        if (found(v) && (!any || (smallest ? v < edge : v > edge))) {
            edge = v;
            any = true;
        }
    }
    return edge;
}

int64_t Clamp64(int64_t v, int64_t low, int64_t high) { return v < low ? low : v > high ? high : v; }

// One source run copied into an output row, bit by bit at 1 bit per pixel.
void CopyRun(const uint8_t* in, uint8_t* out, int bits, int from, int to, int count) {
    if (bits == 1) {
        for (int k = 0; k < count; ++k) {
            const int s = from + k, d = to + k;
            if (in[s >> 3] & (0x80 >> (s & 7)))
                out[d >> 3] = static_cast<uint8_t>(out[d >> 3] | (0x80 >> (d & 7)));
        }
        return;
    }
    const int bytes = bits / 8;
    std::memcpy(out + int64_t(to) * bytes, in + int64_t(from) * bytes, size_t(count) * bytes);
}

int CropImage(uint8_t* image, int64_t* widthOut, int64_t* heightOut, int bits) {
    __atomic_store_n(&iDocHeightDifference, 0, __ATOMIC_RELAXED);
    if (image == nullptr || widthOut == nullptr || heightOut == nullptr)
        return 1;
    const int W = static_cast<int32_t>(*widthOut & 0xFFFFFFFF);
    const int H = static_cast<int32_t>(*heightOut & 0xFFFFFFFF);
    // Below 20 lines every sample row is row 0 and the slopes have no height: left as it is.
    if (W < 16 || H < 20)
        return 1;
    const Pixels px{image, W, H, bits, bits == 1 ? (int64_t(W) + 7) / 8 : int64_t(W) * (bits / 8)};

    Point left[kPoints], right[kPoints], top[kPoints], bottom[kPoints];
    const int leftBound = bits == 8 ? W - 400 : W - 200;
    int L0 = 0, R0 = W;
    for (int i = 0; i < kPoints; ++i) {
        const int y = (H / 20) * (i + 3);
        int x = 0;
        while (x < leftBound && px.Dark(x, y))
            ++x;
        left[i] = x < leftBound ? Point{x, y} : Point{-1, y};
        if (x < leftBound)
            L0 = std::max(L0, x);
        x = W - 1;
        while (x > W / 8 && px.Dark(x, y))
            --x;
        right[i] = x > W / 8 ? Point{x, y} : Point{W - 1, y};
        if (x > W / 8)
            R0 = std::min(R0, x);
    }
    if (R0 - L0 < 400) {
        L0 = 0;
        R0 = W;
    }
    for (int i = 0; i < kPoints; ++i) {
        const int x = (R0 - L0) / 20 * (i + 3) + L0;
        int y = 0;
        while (y < H / 2 && px.Dark(x, y))
            ++y;
        top[i] = y < H / 2 ? Point{x, y} : Point{x, -1};
        y = H - 1;
        while (y > H / 2 && px.Dark(x, y))
            --y;
        bottom[i] = y > H / 2 ? Point{x, y} : Point{x, H - 1};
    }

    auto leftFound = [&](int i, int) { return left[i].x > 0; };
    auto rightFound = [&](int i, int k) { return right[i].x < (k == 2 ? W - 2 : W - 1); };
    auto topFound = [&](int i, int) { return top[i].y >= 0; };
    auto bottomFound = [&](int i, int) { return bottom[i].y < H - 1; };

    bool spread = false;
    int lowest = 0, highest = 0;
    for (int i = 0; i < kPoints; ++i) {
        if (!topFound(i, 0) || !bottomFound(i, 0))
            continue;
        const int h = bottom[i].y - top[i].y;
        if (h <= H / 2)
            continue;
        lowest = spread ? std::min(lowest, h) : h;
        highest = spread ? std::max(highest, h) : h;
        spread = true;
    }
    __atomic_store_n(&iDocHeightDifference, highest - lowest, __ATOMIC_RELAXED);

    auto byX = [](const Point& p) { return p.x; };
    auto byY = [](const Point& p) { return p.y; };
    EdgeLine leftLine = FindLine(left, leftFound, byX);
    const EdgeLine rightLine = FindLine(right, rightFound, byX);
    const EdgeLine topLine = FindLine(top, topFound, byY);
    const EdgeLine bottomLine = FindLine(bottom, bottomFound, byY);
    if (leftLine.found) {
        const int i = leftLine.first;
        for (int k = 8; k <= 14 && i + k < kPoints; k += 2) {
            const int m = i + k / 2, e = i + k;
            if (!leftFound(m, 0) || !leftFound(e, 0) || !Straight(left[i].x, left[m].x, left[e].x))
                break;
            SetLine(leftLine, left, i, e);
        }
    }

    const int docLeft = EdgeOf(left, leftLine, byX, [&](int v) { return v > 0; }, true, 0);
    const int docRight = EdgeOf(right, rightLine, byX, [&](int v) { return v < W - 1; }, false, W);
    const int docTop0 = EdgeOf(top, topLine, byY, [&](int v) { return v > 0; }, true, 0);
    const int docBottom = EdgeOf(bottom, bottomLine, byY, [&](int v) { return v < H - 1; }, false, H);
    const int docWidth = docRight - docLeft, docHeight = docBottom - docTop0;
    int cornerLeft = docLeft, docTop = docTop0;

    if (leftLine.found && topLine.found && std::abs(leftLine.dx) > 2 && topLine.dx != 0) {
        const Point& l0 = left[leftLine.first];
        const Point& t0 = top[topLine.first];
        const double slopeL = double(leftLine.dy) / leftLine.dx;
        const double slopeT = double(topLine.dy) / topLine.dx;
        const double bL = l0.y - slopeL * l0.x, bT = t0.y - slopeT * t0.x;
        if (slopeL != slopeT) {
            cornerLeft = static_cast<int>((bT - bL) / (slopeL - slopeT));
            docTop = static_cast<int>(cornerLeft * slopeT + bT);
        }
    }

    if ((leftLine.found && std::abs(leftLine.dx * 10 / leftLine.dy) >= 2) ||
        (rightLine.found && rightLine.dy != 0 && std::abs(rightLine.dx * 10 / rightLine.dy) >= 2))
        return 1;
    if (leftLine.found && rightLine.found && std::abs(leftLine.dx * 400 / leftLine.dy) >= 1 &&
        std::abs(leftLine.dx - rightLine.dx) <= 3) {
        if (docWidth > 0 && docHeight > 0 &&
            SkewCorrect(image, W, H, -leftLine.dx, leftLine.dy, cornerLeft, docTop, docWidth, docHeight, 1, bits) == 0) {
            *widthOut = std::min(W, docWidth);
            *heightOut = std::min(H, docHeight);
        }
        return 1;
    }

    const int cropLeft = (std::max(cornerLeft, 0) + 7) / 8 * 8;
    const int cropRight = std::min(docRight, W) / 8 * 8;
    const int cropTop = std::max(docTop, 0);
    const int cropBottom = std::min(docBottom, H);
    // A right edge found left of the left one (or no columns left) crops nothing.
    if (cropRight <= cropLeft || cropBottom <= cropTop)
        return 1;
    const int64_t newRow = bits == 1 ? (cropRight - cropLeft) / 8 : int64_t(cropRight - cropLeft) * (bits / 8);
    const int64_t from = bits == 1 ? cropLeft / 8 : int64_t(cropLeft) * (bits / 8);
    for (int y = cropTop; y < cropBottom; ++y)
        std::memmove(image + int64_t(y - cropTop) * newRow, image + y * px.rowBytes + from, size_t(newRow));
    *widthOut = cropRight - cropLeft;
    *heightOut = cropBottom - cropTop;
    return 1;
}

} // namespace

BRM_CONVERT_EXPORT int SkewCorrect(uint8_t* image, int W, int H, int a, int b, int left, int top, int width,
                                  int height, int cornerMode, int bits) {
    if (image == nullptr || W <= 0 || H <= 0 || (bits != 1 && bits != 8 && bits != 24))
        return 0;
    int64_t num = a, den = b;
    if (num == 0 || den == 0) {
        num = 1;
        den = 8192;
    }
    if (num < 0 && den < 0) {
        num = -num;
        den = -den;
    }
    const bool negative = (num < 0) != (den < 0);
    int64_t outLeft = left, outTop = top;
    if (cornerMode == 1) {
        outLeft = -(left + num * top / den);
        outTop = num * left / den - top;
    }
    num = std::abs(num);
    den = std::abs(den);
    if (num >= den)
        return kSkewTooLarge;
    const int64_t s = intsqrt(num * num + den * den);
    const int64_t c = s > 0 ? 2048 * den / s : 2048;
    const int64_t step = 8192 * den / num;

    std::vector<int32_t> runs;
    runs.reserve(size_t(W) + 60);
    for (int64_t n = 1; n * step / 8192 < W; ++n)
        runs.push_back(static_cast<int32_t>(n * step / 8192));
    runs.push_back(W);

    const int width2 = std::min(W, width), height2 = std::min(H, height);
    if (width2 <= 0 || height2 <= 0)
        return 0;
    const int byteCount = bits / 8;
    const int64_t inRow = bits == 1 ? (int64_t(W) + 7) / 8 : int64_t(W) * byteCount;
    // The rows are repacked at the width kept, so at 1 bit the copy back fills whole rows.
    const int64_t outRow = bits == 1 ? (int64_t(width2) + 7) / 8 : int64_t(width2) * byteCount;
    std::vector<uint8_t> out(size_t(outRow * height2) + 64000, 0);

    for (int k = 0; k < H; ++k) {
        const uint8_t* in = image + int64_t(k) * inRow;
        int64_t line = outTop + c * k / 2048;
        int64_t acc = 1024;
        int32_t start = 0;
        for (size_t n = 0; n < runs.size() && start < W; ++n) {
            const int32_t end = std::min<int32_t>(runs[n], W);
            const int64_t shift = c * (num * line / den) / 2048;
            const int64_t column = outLeft + start + (negative ? -shift : shift);
            const bool inside = line >= 0 && line < height2;
            if (inside) {
                const int64_t to0 = Clamp64(column, 0, width2);
                const int64_t to1 = Clamp64(column + (end - start), 0, width2);
                if (to1 > to0)
                    CopyRun(in, out.data() + line * outRow, bits, static_cast<int>(start + (to0 - column)),
                            static_cast<int>(to0), static_cast<int>(to1 - to0));
            }
            if (column + (end - start) >= width2)
                break;
            acc += c;
            if (acc > 2047) {
                acc -= 2048;
                line += negative ? 1 : -1;
            }
            if ((negative && line >= height2) || (!negative && line < 0))
                break;
            start = end;
        }
    }
    std::memcpy(image, out.data(), size_t(outRow * height2));
    return 0;
}

BRM_CONVERT_EXPORT int CropImageBitonal(uint8_t* image, int64_t* width, int64_t* height, int, int, int, long, long) {
    return CropImage(image, width, height, 1);
}
BRM_CONVERT_EXPORT int CropImageGray(uint8_t* image, int64_t* width, int64_t* height, int, int, int, long, long) {
    return CropImage(image, width, height, 8);
}
BRM_CONVERT_EXPORT int CropImageColor(uint8_t* image, int64_t* width, int64_t* height, int, int, int, long, long) {
    return CropImage(image, width, height, 24);
}
