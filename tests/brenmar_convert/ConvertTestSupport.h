#pragma once
// Image records for the conversion tests: grey checks on a dark scanner frame, made from the
// geometry of a check (light paper, dark print, thin strokes) and read back with libtiff.

#include "LimitedChild.h"
#include "BrenmarTestSupport.h"
#include "ByteFiles.h"
#include "Convert.h"
#include "LibjpegDecode.h"
#include "ParamStore.h"
#include "TiffExports.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <tiffio.h>

#include <algorithm>
#include <functional>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <csignal>
#include <climits>
#include <chrono>
#include <thread>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace brenmar::converttest {

using Bytes = std::vector<uint8_t>;

// A record with room for its rows (and `extra` bytes more), rows zero.
inline Bytes Record(int width, int height, int bits, int resolution, size_t extra = 0) {
    Bytes b(8 + static_cast<size_t>(brm::convert::RowBytes(width, bits)) * height + extra);
    auto* h = reinterpret_cast<KELDMemImage*>(b.data());
    *h = KELDMemImage{static_cast<int16_t>(width), static_cast<int16_t>(height), static_cast<int16_t>(bits),
                      static_cast<int16_t>(resolution)};
    return b;
}
inline KELDMemImage* Head(Bytes& b) { return reinterpret_cast<KELDMemImage*>(b.data()); }
inline const KELDMemImage* Head(const Bytes& b) { return reinterpret_cast<const KELDMemImage*>(b.data()); }
inline uint8_t* Rows(Bytes& b) { return b.data() + 8; }

inline bool Bit(const Bytes& record, int r, int c) {
    const int64_t row = (Head(record)->width + 7) / 8;
    return (record[8 + r * row + c / 8] >> (7 - c % 8)) & 1;
}

// A grey check: a dark frame of `frame` columns at both sides, paper at 215 with a little sensor
// noise, black print bars and a thin mid-grey stroke.
inline Bytes GreyCheck(int width, int height, int resolution, int frame = 0, unsigned seed = 3) {
    Bytes b = Record(width, height, 8, resolution);
    std::mt19937 rng(seed);
    uint8_t* p = Rows(b);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int v = 215 + static_cast<int>(rng() % 7) - 3;
            if (x < frame || x >= width - frame)
                v = 25;
            p[int64_t(y) * width + x] = static_cast<uint8_t>(v);
        }
    auto fill = [&](int x0, int y0, int x1, int y1, int v) {
        for (int y = y0; y < y1 && y < height; ++y)
            for (int x = x0; x < x1 && x < width; ++x)
                p[int64_t(y) * width + x] = static_cast<uint8_t>(v);
    };
    // Print: a few bars of text height, and a code-line band near the bottom.
    for (int k = 0; k < 6; ++k)
        fill(frame + 40 + k * 60, height / 4, frame + 70 + k * 60, height / 4 + 24, 35);
    fill(frame + 30, height - 40, width - frame - 30, height - 30, 30);
    return b;
}

// Eight-bit grey to four bits, two pixels a byte.
inline Bytes ToFourBit(const Bytes& grey) {
    const KELDMemImage* h = Head(grey);
    Bytes b = Record(h->width, h->height, 4, h->resolution);
    const int64_t row = (h->width + 1) / 2;
    for (int y = 0; y < h->height; ++y)
        for (int x = 0; x < h->width; ++x) {
            const uint8_t v = grey[8 + int64_t(y) * h->width + x] >> 4;
            b[8 + y * row + x / 2] |= static_cast<uint8_t>(x % 2 ? v : v << 4);
        }
    return b;
}

using brenmar::test::MemoryName;
using brenmar::test::ReadFile;
using brenmar::test::WriteFile;

// A bitonal TIFF page decoded by libtiff as a record (rows as stored, 1 = black); empty on failure.
inline Bytes DecodeBitonalTiff(const std::string& path) {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (t == nullptr)
        return {};
    uint32_t w = 0, h = 0;
    uint16_t bits = 0, photometric = 0;
    float xres = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres);
    if (bits != 1) {
        TIFFClose(t);
        return {};
    }
    Bytes b = Record(static_cast<int>(w), static_cast<int>(h), 1, static_cast<int>(xres + 0.5f));
    const tmsize_t row = (w + 7) / 8;
    Bytes strip(static_cast<size_t>(TIFFStripSize(t)) + 16);
    tmsize_t got = TIFFReadEncodedStrip(t, 0, strip.data(), static_cast<tmsize_t>(strip.size()));
    TIFFClose(t);
    if (got < row * static_cast<tmsize_t>(h))
        return {};
    for (size_t i = 0; i < static_cast<size_t>(row) * h; ++i)
        b[8 + i] = photometric == PHOTOMETRIC_MINISWHITE ? strip[i] : static_cast<uint8_t>(~strip[i]);
    return b;
}

// A 40-byte-header DIB: full grey table, rows bottom-up, pixel (x, y) = f(x, y).
inline Bytes Dib(int width, int height, int bits, const std::function<int(int, int)>& f, uint32_t coloursUsed = 0) {
    const int entries = bits == 24 ? 0 : coloursUsed ? int(coloursUsed) : 1 << bits;
    const int64_t stride = (int64_t(width) * bits + 31) / 32 * 4;
    Bytes d(40 + 4 * entries + stride * height, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(d.data() + at, &v, 4); };
    put32(0, 40);
    put32(4, uint32_t(width));
    put32(8, uint32_t(height));
    d[12] = 1;
    d[14] = uint8_t(bits);
    put32(32, coloursUsed);
    for (int i = 0; i < entries; ++i) {
        const int level = bits == 8 ? i : bits == 4 ? i * 17 : i * 255;
        std::memset(d.data() + 40 + 4 * i, level, 3);
    }
    uint8_t* px = d.data() + 40 + 4 * entries;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = px + (height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            const int v = f(x, y);
            if (bits == 8)
                row[x] = uint8_t(v);
            else if (bits == 4)
                row[x / 2] |= uint8_t(x % 2 ? v & 15 : (v & 15) << 4);
            else if (bits == 1)
                row[x / 8] |= uint8_t((v & 1) << (7 - x % 8));
            else
                std::memset(row + 3 * x, v, 3), row[3 * x] = uint8_t(v / 2); // B, G, R
        }
    }
    return d;
}

using brenmar::test::DecodeJpeg;
using brenmar::test::Jpeg;

// Clears the strip of a stored page past `keep` of its bytes, so that decoding fails there.
inline void SpoilStripEnd(const std::string& path, double keep) {
    TIFF* t = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(t, nullptr);
    uint64_t* counts = nullptr;
    uint64_t* offsets = nullptr;
    TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts);
    TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets);
    const uint64_t offset = offsets[0], count = counts[0];
    TIFFClose(t);
    Bytes file = ReadFile(path);
    for (size_t i = offset + size_t(double(count) * keep); i < offset + count; ++i)
        file[i] = 0;
    WriteFile(path, file);
}

using pellix::test::InALimitedChild;

class ConvertTest : public test::BrenmarTest {
protected:
    static void Scanner(int type = 200) { brm::test::SetScannerState({type, 240, type, 1}); }
};

} // namespace brenmar::converttest
