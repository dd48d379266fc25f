#pragma once
// Bitmaps, our strip coder and decoder driven end to end, and libtiff as the oracle.

#include "Bitonal.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace brenmar::test {

struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bits; // packed rows of (width + 7) / 8 bytes, padding bits clear

    int Stride() const { return (width + 7) / 8; }
    bool Get(int x, int y) const { return (bits[static_cast<size_t>(y) * Stride() + x / 8] >> (7 - x % 8)) & 1; }
    void Set(int x, int y, bool black) {
        uint8_t& b = bits[static_cast<size_t>(y) * Stride() + x / 8];
        const uint8_t m = static_cast<uint8_t>(0x80 >> (x % 8));
        b = black ? (b | m) : (b & ~m);
    }
    const uint8_t* Row(int y) const { return bits.data() + static_cast<size_t>(y) * Stride(); }
    bool operator==(const Bitmap& o) const { return width == o.width && height == o.height && bits == o.bits; }
};

inline Bitmap Blank(int width, int height) {
    Bitmap b;
    b.width = width;
    b.height = height;
    b.bits.assign(static_cast<size_t>(b.Stride()) * height, 0);
    return b;
}

enum class Content { Random, Text, Halftone, Noise10 };

// Random pixels; text-like strokes on white; a halftone (ordered-dither grey ramp); 10 % noise.
inline Bitmap Make(Content content, int width, int height, unsigned seed = 1) {
    Bitmap b = Blank(width, height);
    std::mt19937 rng(seed);
    if (content == Content::Random || content == Content::Noise10) {
        std::uniform_int_distribution<int> d(0, 99);
        const int threshold = content == Content::Random ? 50 : 10;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                b.Set(x, y, d(rng) < threshold);
    } else if (content == Content::Halftone) {
        static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                b.Set(x, y, bayer[y % 4][x % 4] < (x * 16) / (width > 1 ? width : 1) + 1);
    } else {
        // Lines of glyph-like boxes and strokes with gaps between words.
        std::uniform_int_distribution<int> glyph(4, 14), gap(2, 6), word(2, 8);
        for (int top = 4; top + 20 < height; top += 28) {
            int x = 3;
            while (x < width - 20) {
                const int letters = word(rng);
                for (int l = 0; l < letters && x < width - 16; ++l) {
                    const int w = glyph(rng);
                    for (int y = top; y < top + 18; ++y)
                        for (int dx = 0; dx < w && x + dx < width; ++dx) {
                            const bool edge = dx < 2 || dx >= w - 2 || y < top + 2 || (y > top + 8 && y < top + 11);
                            if (edge && ((rng() & 7) != 0))
                                b.Set(x + dx, y, true);
                        }
                    x += w + gap(rng) / 2;
                }
                x += 8 + gap(rng);
            }
        }
        if (height <= 24)
            for (int x = 0; x < width; x += 3)
                b.Set(x, height / 2, true);
    }
    return b;
}

// Codes the bitmap with our compressor into memory.
inline std::vector<uint8_t> Encode(const Bitmap& b, uint32_t kind, bool reverse = false, int k = 4) {
    std::vector<uint8_t> out(static_cast<size_t>(b.Stride()) * b.height * 3 + 65536);
    CompressionRecord r{};
    std::strcpy(r.szOutput, "MEMORYDIRECT");
    r.uiCompression = kind;
    r.uiWidth = static_cast<uint32_t>(b.width);
    r.lOutput = reinterpret_cast<uintptr_t>(out.data());
    r.uiReverseBits = reverse ? 1 : 0;
    r.iK = k;
    EXPECT_EQ(brm::CompressionStartSized(&r, reinterpret_cast<uintptr_t>(out.data()) + out.size()), 0);
    for (int y = 0; y < b.height; ++y)
        CompressLine(&r, b.Row(y));
    EXPECT_GT(CompressEnd(&r), 0);
    EXPECT_EQ(r.uiLines, static_cast<uint32_t>(kind == 9 ? 0 : b.height));
    out.resize(r.lTotalBytes);
    return out;
}

struct TiffStrip {
    uint16_t compression;
    uint32_t group3Options = 0;
    uint16_t fillOrder = FILLORDER_MSB2LSB;
};

// Writes a one-strip bitonal TIFF; `raw` given: the coded strip as it is, else libtiff codes the bitmap.
inline void WriteTiff(const std::string& path, const Bitmap& b, const TiffStrip& s,
                      const std::vector<uint8_t>* raw = nullptr) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(b.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(b.height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_COMPRESSION, s.compression);
    TIFFSetField(t, TIFFTAG_FILLORDER, s.fillOrder);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(b.height));
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 200.0f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 200.0f);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    if (s.compression == COMPRESSION_CCITTFAX3)
        TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, s.group3Options);
    if (raw != nullptr) {
        ASSERT_GE(TIFFWriteRawStrip(t, 0, const_cast<uint8_t*>(raw->data()), static_cast<tmsize_t>(raw->size())), 0);
    } else {
        std::vector<uint8_t> copy = b.bits;
        ASSERT_GE(TIFFWriteEncodedStrip(t, 0, copy.data(), static_cast<tmsize_t>(copy.size())), 0);
    }
    TIFFClose(t);
}

// libtiff's decoding of strip 0.
inline Bitmap ReadTiff(const std::string& path) {
    Bitmap b;
    TIFF* t = TIFFOpen(path.c_str(), "r");
    EXPECT_NE(t, nullptr);
    if (t == nullptr)
        return b;
    uint32_t w = 0, h = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    b = Blank(static_cast<int>(w), static_cast<int>(h));
    const tmsize_t n = TIFFReadEncodedStrip(t, 0, b.bits.data(), static_cast<tmsize_t>(b.bits.size()));
    EXPECT_EQ(n, static_cast<tmsize_t>(b.bits.size())) << path;
    TIFFClose(t);
    return b;
}

// The coded strip 0 as stored, and where it lies in the file.
inline std::vector<uint8_t> RawStrip(const std::string& path, uint64_t* offset = nullptr) {
    TIFF* t = TIFFOpen(path.c_str(), "r");
    EXPECT_NE(t, nullptr);
    if (t == nullptr)
        return {};
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets);
    TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts);
    std::vector<uint8_t> raw(counts[0]);
    if (offset != nullptr)
        *offset = offsets[0];
    TIFFReadRawStrip(t, 0, raw.data(), static_cast<tmsize_t>(raw.size()));
    TIFFClose(t);
    return raw;
}

// Pads the right edge: padding bits of each row cleared.
inline void ClearPadding(Bitmap& b) {
    if (b.width % 8 == 0)
        return;
    const uint8_t keep = static_cast<uint8_t>(0xFF << (8 - b.width % 8));
    for (int y = 0; y < b.height; ++y)
        b.bits[static_cast<size_t>(y) * b.Stride() + b.Stride() - 1] &= keep;
}

// The window canvas after Decompress has delivered every band, placed by RotateCoordinates.
struct Decoded {
    Bitmap canvas;
    int error = -1;
    int errorLine = -1;
    int result = 0;
};

inline Decoded DecodeAll(DecompressionRecord& r) {
    Decoded d;
    d.canvas = Blank(static_cast<int>(r.uiWinWidth), static_cast<int>(r.uiWinHeight));
    int result;
    int guard = 0;
    while ((result = Decompress(&r)) <= 7 && ++guard < 1000000) {
        if (result != 4)
            continue;
        BandRect rect{};
        RotateCoordinates(&r, &rect);
        const int stride = rect.iWidth / 8;
        for (int y = 0; y < rect.iHeight; ++y)
            for (int x = 0; x < rect.iWidth; ++x) {
                const bool black = (r.pBand[static_cast<size_t>(y) * stride + x / 8] >> (7 - x % 8)) & 1;
                const int cx = rect.iLeft + x, cy = rect.iTop + y;
                if (black && cx >= 0 && cy >= 0 && cx < d.canvas.width && cy < d.canvas.height)
                    d.canvas.Set(cx, cy, true);
            }
    }
    d.result = result;
    d.error = r.iError;
    d.errorLine = r.iErrorLine;
    return d;
}

} // namespace brenmar::test
