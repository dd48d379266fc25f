#pragma once
// Generated scenes for the image quality tests: a personal check (6 by 2.75 inches) as a grey or
// colour image at 200 or 300 dpi, optionally on the scanner's dark frame, with drawn defects.

#include "Iqa.h"
#include "KeldImage.h"
#include "ParamStore.h"
#include "TestState.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace brenmar::iqatest {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kPaper = 232; // white check stock
constexpr uint8_t kFrame = 18;  // the dark background behind the document
constexpr uint8_t kInk = 30;

inline int CheckWidth(int dpi) { return dpi * 6; }
inline int CheckHeight(int dpi) { return dpi * 11 / 4; }

struct Scene {
    int width;
    int height;
    int dpi;
    std::vector<uint8_t> grey;

    Scene(int w, int h, int resolution, uint8_t fill = kPaper)
        : width(w), height(h), dpi(resolution), grey(size_t(w) * h, fill) {}
    // The bare check filling the image.
    static Scene Check(int resolution) { return Scene(CheckWidth(resolution), CheckHeight(resolution), resolution); }

    void Rect(int x0, int y0, int x1, int y1, uint8_t v) {
        for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(width, x1); ++x)
                grey[size_t(y) * width + x] = v;
    }
    void Dot(int x, int y, uint8_t v = kInk) { Rect(x, y, x + 1, y + 1, v); }
    uint8_t& At(int x, int y) { return grey[size_t(y) * width + x]; }

    // The frame below a bottom edge that falls by `drop` lines across the width from `bottom`.
    void TiltedBottom(int bottom, int drop) {
        for (int x = 0; x < width; ++x) {
            const int edge = bottom + int64_t(drop) * x / width;
            Rect(x, edge, x + 1, height, kFrame);
        }
    }
    // A folded corner at the top left: the frame shows through a triangle of legs `size`.
    void FoldTopLeft(int size) {
        for (int y = 0; y < size; ++y)
            Rect(0, y, size - y, y + 1, kFrame);
    }

    // The memory image of 8 bits per pixel.
    Bytes Grey() const {
        Bytes b(8 + grey.size() + 64);
        auto* h = reinterpret_cast<brm::tiff::KeldImageHead*>(b.data());
        *h = {int16_t(width), int16_t(height), 8, int16_t(dpi)};
        std::memcpy(b.data() + 8, grey.data(), grey.size());
        return b;
    }
    // The memory image of 4 bits per pixel, high nibble first.
    Bytes Grey4() const {
        const size_t stride = size_t(width + 1) / 2;
        Bytes b(8 + stride * height + 64, 0xFF);
        auto* h = reinterpret_cast<brm::tiff::KeldImageHead*>(b.data());
        *h = {int16_t(width), int16_t(height), 4, int16_t(dpi)};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t& byte = b[8 + y * stride + x / 2];
                const uint8_t n = grey[size_t(y) * width + x] >> 4;
                byte = (x & 1) ? uint8_t((byte & 0xF0) | n) : uint8_t((byte & 0x0F) | (n << 4));
            }
        return b;
    }
    // Packed rows, 1 = black below `threshold`.
    Bytes Bitonal(int threshold = 96) const {
        const size_t stride = size_t(width + 7) / 8;
        Bytes rows(stride * height, 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (grey[size_t(y) * width + x] < threshold)
                    rows[y * stride + x / 8] |= uint8_t(0x80 >> (x & 7));
        return rows;
    }
    // A packed DIB: 40- or 12-byte header, grey palette, bottom-up rows padded to 4 bytes.
    Bytes Dib(int bits, bool core = false) const {
        const int header = core ? 12 : 40;
        const int colours = bits <= 8 ? 1 << bits : 0;
        const int entry = core ? 3 : 4;
        const size_t stride = (size_t(width) * bits + 31) / 32 * 4;
        Bytes b(header + colours * entry + stride * height, 0);
        auto put16 = [&](int at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); };
        auto put32 = [&](int at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
        put32(0, header);
        if (core) {
            put16(4, uint16_t(width));
            put16(6, uint16_t(height));
            put16(8, 1);
            put16(10, uint16_t(bits));
        } else {
            put32(4, uint32_t(width));
            put32(8, uint32_t(height));
            put16(12, 1);
            put16(14, uint16_t(bits));
        }
        for (int i = 0; i < colours; ++i)
            std::memset(b.data() + header + i * entry, i * 255 / (colours - 1), 3);
        uint8_t* bits0 = b.data() + header + colours * entry;
        for (int y = 0; y < height; ++y) {
            uint8_t* row = bits0 + size_t(height - 1 - y) * stride;
            for (int x = 0; x < width; ++x) {
                const uint8_t v = grey[size_t(y) * width + x];
                if (bits == 8)
                    row[x] = v;
                else if (bits == 4)
                    row[x / 2] |= (x & 1) ? (v >> 4) : (v & 0xF0);
                else if (bits == 24)
                    row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
            }
        }
        return b;
    }
};

// A scanner identified and the MICR grey threshold at its default, as after the library's start.
inline void MarkScannerReady() {
    brm::test::SetScannerState({200, 240, 200, 1});
    brm::KELDSetParam(118, 96);
}

} // namespace brenmar::iqatest
