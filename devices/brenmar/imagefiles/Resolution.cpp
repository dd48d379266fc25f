// Resolution conversions and grey-level histograms of images in memory. Every conversion works in
// place: each output byte is written after the source bytes it comes from, and no later source
// byte lies before it.

#include "Bitonal.h"
#include "ImageFiles.h"
#include "KeldState.h"
#include "Trace.h"

#include <cstring>

using namespace brm::imagefiles;

namespace {

constexpr int kBadParameter = -552;

struct Source {
    int width, height, bits, resolution;
    const uint8_t* pixels;
    size_t rowBytes;
};

size_t RowBytes(int width, int bits) {
    const size_t w = static_cast<size_t>(width);
    return bits == 4 ? (w + 1) / 2 : bits == 24 ? 3 * w : w;
}

Source Read(const KELDMemImage* image) {
    Source s{image->wWidth, image->wHeight, image->wBitsPerPixel, image->wResolution, Pixels(image), 0};
    s.rowBytes = s.width > 0 ? RowBytes(s.width, s.bits) : 0;
    return s;
}

bool Sized(const Source& s) { return s.width > 0 && s.height > 0; }

bool DepthIn(int bits, std::initializer_list<int> depths) {
    for (int d : depths)
        if (bits == d)
            return true;
    return false;
}

// A pixel of a row, columns past the row's end reading its last pixel.
int Nibble(const uint8_t* row, int x) { return (x & 1) ? row[x >> 1] & 15 : row[x >> 1] >> 4; }
int PixelAt(const Source& s, const uint8_t* row, int x) {
    if (x >= s.width)
        x = s.width - 1;
    return s.bits == 4 ? Nibble(row, x) : row[x];
}

const uint8_t* Row(const Source& s, int y) {
    if (y >= s.height)
        y = s.height - 1;
    return s.pixels + static_cast<size_t>(y) * s.rowBytes;
}

void WriteHeader(KELDMemImage* d, int width, int height, int bits, int resolution) {
    d->wWidth = static_cast<int16_t>(width);
    d->wHeight = static_cast<int16_t>(height);
    d->wBitsPerPixel = static_cast<int16_t>(bits);
    d->wResolution = static_cast<int16_t>(resolution);
}

// Output row by row: `value(row, x)` gives one grey value of the output row from the source row
// `source(y)`; 4-bit outputs are packed two a byte, the low nibble of an odd last byte 0.
template <typename SourceRow, typename Value>
void Produce(const Source& s, KELDMemImage* d, int width, int height, SourceRow source, Value value) {
    uint8_t* out = Pixels(d);
    const size_t outRow = RowBytes(width, s.bits);
    for (int y = 0; y < height; ++y) {
        uint8_t* o = out + static_cast<size_t>(y) * outRow;
        const int sy = source(y);
        if (s.bits == 4) {
            for (int x = 0; x < width; x += 2) {
                const int hi = value(sy, x);
                const int lo = x + 1 < width ? value(sy, x + 1) : 0;
                o[x >> 1] = static_cast<uint8_t>(hi << 4 | lo);
            }
        } else {
            for (int x = 0; x < width; ++x)
                o[x] = static_cast<uint8_t>(value(sy, x));
        }
    }
}

// Copies the pixels at mapped rows and columns; three bytes a pixel at 24 bits.
template <typename Map> void Select(const Source& s, KELDMemImage* d, int width, int height, Map map) {
    if (s.bits == 24) {
        uint8_t* out = Pixels(d);
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = Row(s, map(y));
            uint8_t* o = out + static_cast<size_t>(y) * 3 * width;
            for (int x = 0; x < width; ++x) {
                const int sx = map(x) < s.width ? map(x) : s.width - 1;
                std::memmove(o + 3 * x, row + 3 * sx, 3);
            }
        }
        return;
    }
    Produce(s, d, width, height, map, [&](int sy, int x) { return PixelAt(s, Row(s, sy), map(x)); });
}

int Even(int v) { return (v + 1) & ~1; }

template <typename Body>
int Convert(const KELDMemImage* source, KELDMemImage* destination, const char* name, Body body,
            bool body300To200 = false) {
    if (source == nullptr || destination == nullptr)
        return kBadParameter;
    const Source s = Read(source);
    // The 300-to-200 line alone carries the resolution.
    if (brm::TraceOn(1)) {
        if (body300To200)
            brm::Trace(1, "%s %d by %d by %d by %d", name, s.width, s.height, s.bits, s.resolution);
        else
            brm::Trace(1, "%s %d by %d by %d", name, s.width, s.height, s.bits);
    }
    if (!Sized(s))
        return kBadParameter;
    return body(s);
}

// The eight samples of a row: pixels k * width / 9 at 8 bits, low nibbles of bytes k * width / 18 at 4.
template <typename Count> void Samples(const uint8_t* row, int bits, int base, int span, Count count) {
    if (bits == 8) {
        const int step = span / 9;
        for (int k = 1; k <= 8; ++k)
            count(row[base + k * step]);
    } else {
        const int step = span / 18;
        for (int k = 1; k <= 8; ++k)
            count(row[base / 2 + k * step] & 15);
    }
}

} // namespace

BRM_CODEC_EXPORT int funcGetHistogram(const KELDMemImage* image, int mode, int64_t* counts) {
    if (brm::TraceOn(4))
        brm::Trace(4, "funcGetHistogram(%d)", mode);
    if (image == nullptr || counts == nullptr)
        return 1;
    const Source s = Read(image);
    if (s.bits != 8 && s.bits != 4)
        return 1;
    if (!Sized(s))
        return kBadParameter;
    std::memset(counts, 0, 16 * sizeof(int64_t));
    const int shift = s.bits == 8 ? 4 : 0;
    auto bin = [&](int v) { ++counts[v >> shift]; };
    if (mode == 0 || mode == 2) {
        int first = 0;
        if (mode == 2) {
            const int bright = s.bits == 8 ? 128 : 8;
            while (first < s.height / 2) {
                int lit = 0;
                Samples(Row(s, first), s.bits, 0, s.width, [&](int v) { lit += v > bright; });
                ++first;
                if (lit >= 3)
                    break;
            }
        }
        for (int y = first; y < s.height; ++y)
            Samples(Row(s, y), s.bits, 0, s.width, bin);
        return 1;
    }
    for (int y = 0; y < s.height; ++y) {
        const uint8_t* row = Row(s, y);
        for (size_t i = 0; i < s.rowBytes; ++i) {
            if (s.bits == 8) {
                bin(row[i]);
            } else {
                bin(row[i] & 15);
                bin(row[i] >> 4);
            }
        }
    }
    return 1;
}

BRM_CODEC_EXPORT int funcMiniGetHistogram(const KELDMemImage* image, int mode, int64_t* counts, int top, int left,
                                          int bottom, int right) {
    if (brm::TraceOn(1))
        brm::Trace(1, "funcMiniGetHistogram(%d) Area (%d,%d,%d,%d)", mode, top, left, bottom, right);
    if (image == nullptr || counts == nullptr)
        return kBadParameter;
    if (!(top < bottom && left < right + 18))
        return kBadParameter;
    const Source s = Read(image);
    if (s.bits != 8 && s.bits != 4)
        return 1;
    // Areas outside the image, or running right to left, would read outside its rows.
    if (!Sized(s) || top < 0 || left < 0 || bottom > s.height || right > s.width || left > right)
        return kBadParameter;
    std::memset(counts, 0, 16 * sizeof(int64_t));
    for (int y = top; y < bottom; ++y) {
        const uint8_t* row = Row(s, y);
        if (mode == 0) {
            Samples(row, s.bits, left, right - left, [&](int v) { ++counts[s.bits == 8 ? v >> 4 : v]; });
        } else if (s.bits == 8) {
            for (int x = left; x < right; ++x)
                ++counts[row[x]];
        } else {
            for (int i = left / 2; i < (right + 1) / 2; ++i) {
                ++counts[row[i] & 15];
                ++counts[row[i] >> 4];
            }
        }
    }
    return 1;
}

BRM_CODEC_EXPORT int funcImage200To120(const KELDMemImage* source, KELDMemImage* destination) {
    return Convert(source, destination, "funcImage200To120", [&](const Source& s) {
        if (!DepthIn(s.bits, {4, 8}) || s.resolution != 200)
            return kBadParameter;
        const int w = (3 * s.width + 2) / 5, h = (3 * s.height + 2) / 5;
        Select(s, destination, w, h, [](int k) { return 5 * (k / 3) + 2 * (k % 3); });
        WriteHeader(destination, w, h, s.bits, 120);
        return 1;
    });
}

BRM_CODEC_EXPORT int funcImage300To240(const KELDMemImage* source, KELDMemImage* destination) {
    return Convert(source, destination, "funcImage300To240", [&](const Source& s) {
        if (!DepthIn(s.bits, {4, 8, 24}) || s.resolution != 300)
            return kBadParameter;
        const int w = (4 * s.width + 2) / 5, h = (4 * s.height + 2) / 5;
        static constexpr int kKept[4] = {0, 1, 3, 4};
        Select(s, destination, w, h, [](int k) { return 5 * (k / 4) + kKept[k % 4]; });
        WriteHeader(destination, w, h, s.bits, 240);
        return 1;
    });
}

BRM_CODEC_EXPORT int funcImage300To200(const KELDMemImage* source, KELDMemImage* destination) {
    return Convert(source, destination, "funcImage300To200", [&](const Source& s) {
        if (!DepthIn(s.bits, {4, 8}))
            return kBadParameter;
        if (s.resolution == 240)
            return 1;
        if (s.resolution != 300)
            return kBadParameter;
        int w = (2 * s.width + 2) / 3;
        if (s.bits == 4)
            w = Even(w);
        const int h = (2 * s.height + 2) / 3;
        Produce(s, destination, w, h, [](int i) { return 3 * (i / 2) + i % 2; }, [&](int sy, int x) {
            const uint8_t* row = Row(s, sy);
            const int g = 3 * (x / 2);
            const int a = PixelAt(s, row, g), b = PixelAt(s, row, g + 1), c = PixelAt(s, row, g + 2);
            return x % 2 == 0 ? (3 * a + b) / 4 : (b + 3 * c) / 4;
        });
        WriteHeader(destination, w, h, s.bits, 200);
        return 1;
    }, true);
}

BRM_CODEC_EXPORT int funcImage300To100(const KELDMemImage* source, KELDMemImage* destination) {
    return Convert(source, destination, "funcImage300To200", [&](const Source& s) {
        if (!DepthIn(s.bits, {4, 8, 24}) || (s.resolution != 240 && s.resolution != 300 && s.resolution != 600))
            return kBadParameter;
        int w = (s.width + 2) / 3;
        if (s.bits == 4)
            w = Even(w);
        const int h = (s.height + 2) / 3;
        if (s.bits == 8) {
            Produce(s, destination, w, h, [](int i) { return i; }, [&](int i, int j) {
                const int rows = 3 * i + 2 < s.height ? 3 : 1;
                int sum = 0;
                for (int r = 0; r < rows; ++r)
                    for (int c = 0; c < 3; ++c)
                        sum += PixelAt(s, Row(s, 3 * i + r), 3 * j + c);
                return sum / (3 * rows);
            });
        } else {
            Select(s, destination, w, h, [](int k) { return 3 * k; });
        }
        WriteHeader(destination, w, h, s.bits, s.resolution / 3);
        return 1;
    });
}

BRM_CODEC_EXPORT int funcImage300To120(const KELDMemImage* source, KELDMemImage* destination) {
    return Convert(source, destination, "funcImage300To200", [&](const Source& s) {
        if (!DepthIn(s.bits, {4, 8, 24}))
            return kBadParameter;
        if (s.resolution == 240)
            return 1;
        if (s.resolution != 300)
            return kBadParameter;
        int w = (2 * s.width + 4) / 5;
        if (s.bits == 4)
            w = Even(w);
        const int h = (2 * s.height + 4) / 5;
        Select(s, destination, w, h, [](int k) { return 5 * (k / 2) + 2 * (k % 2); });
        WriteHeader(destination, w, h, s.bits, 120);
        return 1;
    });
}

BRM_CODEC_EXPORT int funcImage200To100(const KELDMemImage* source, KELDMemImage* destination) {
    return Convert(source, destination, "funcImage200To100", [&](const Source& s) {
        if (!DepthIn(s.bits, {4, 8}))
            return kBadParameter;
        const int w = (s.width + 1) / 2, h = (s.height + 1) / 2;
        Select(s, destination, w, h, [](int k) { return 2 * k; });
        WriteHeader(destination, w, h, s.bits, s.resolution / 2);
        return 1;
    });
}
