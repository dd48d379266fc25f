#pragma once
// Records of the KELD writers' tests, and the check that libtiff opens a written Group 4 TIFF with
// the record's pixels and the header form that parameter 105 selects.

#include "ImageFilesSupport.h"

#include <tiffio.h>

namespace imagefiles::test {

struct Record {
    Bytes bytes;
    KELDMemImage* image() { return reinterpret_cast<KELDMemImage*>(bytes.data()); }
    uint8_t* pixels() { return bytes.data() + 8; }
};

inline size_t Stride(int width, int bits) { return bits == 1 ? (width + 7) / 8 : bits == 4 ? (width + 1) / 2 : bits == 24 ? 3 * width : width; }

inline Record MakeRecord(int width, int height, int bits, int resolution, uint32_t seed = 3) {
    Record r;
    r.bytes.assign(8 + Stride(width, bits) * height + 64, 0);
    *r.image() = {static_cast<int16_t>(width), static_cast<int16_t>(height), static_cast<int16_t>(bits),
                  static_cast<int16_t>(resolution)};
    uint32_t s = seed;
    for (size_t i = 8; i < r.bytes.size() - 64; ++i) {
        // Text-like strokes on white for bitonal records; noise for the others.
        const size_t row = (i - 8) / Stride(width, bits);
        r.bytes[i] = bits == 1 ? ((row / 5) % 4 == 1 ? static_cast<uint8_t>(Noise(s) & 0x3C) : 0) : static_cast<uint8_t>(Noise(s));
    }
    return r;
}

inline Bytes SlurpFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

using BitonalFn = int (*)(int, int, KELDMemImage*);

// Writes a 1701 x 120 record through `compress` and reads it back with libtiff; the serial number
// text is expected after the CRC in the full forms.
inline void CheckGroupFourTiff(BitonalFn compress, int form, const std::string& serial, const std::string& path) {
    // The private code-line tag and T4Options are unknown to libtiff's reader of Group 4 pages.
    TIFFSetWarningHandler(nullptr);
    Record rec = MakeRecord(1701, 120, 1, 200);
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(compress(fd, 0, rec.image()), 1);
    ::close(fd);
    const Bytes file = SlurpFile(path);
    const size_t header = form == 2 ? 138 : 512;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    uint32_t width = 0, height = 0, rows = 0;
    uint16_t compression = 0, photometric = 9;
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    float xres = 0;
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width), 1);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height), 1);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rows), 1);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression), 1);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric), 1);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets), 1);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts), 1);
    EXPECT_EQ(TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres), 1);
    EXPECT_EQ(width, 1701u);
    EXPECT_EQ(height, 120u);
    EXPECT_EQ(rows, 120u);
    EXPECT_EQ(compression, COMPRESSION_CCITTFAX4);
    EXPECT_EQ(photometric, PHOTOMETRIC_MINISWHITE);
    EXPECT_EQ(offsets[0], header);
    EXPECT_EQ(offsets[0] + counts[0], file.size());
    EXPECT_FLOAT_EQ(xres, 200.f);
    const size_t stride = Stride(1701, 1);
    Bytes line(TIFFScanlineSize(tif));
    ASSERT_EQ(line.size(), stride);
    for (uint32_t y = 0; y < height; ++y) {
        ASSERT_EQ(TIFFReadScanline(tif, line.data(), y), 1);
        // The writer cleared the bits past the width in the record itself.
        ASSERT_TRUE(Bytes(line.begin(), line.end()) ==
                    Bytes(rec.pixels() + y * stride, rec.pixels() + (y + 1) * stride))
            << "line " << y;
        ASSERT_EQ(rec.pixels()[y * stride + stride - 1] & 0x07, 0);
    }
    char* software = nullptr;
    const int hasSoftware = TIFFGetField(tif, TIFFTAG_SOFTWARE, &software);
    const std::string text = hasSoftware == 1 ? software : "";
    TIFFClose(tif);
    if (form == 2) {
        EXPECT_EQ(hasSoftware, 0);
        return;
    }
    ASSERT_EQ(hasSoftware, 1);
    EXPECT_EQ(text.substr(0, 16), "Brenmar BRMAPI [");
    EXPECT_EQ(text[20], ']');
    EXPECT_EQ(text.substr(22, serial.size()), serial);
    EXPECT_EQ(text.size(), 77u);
    // The four digits are the CRC-16 of the rows (reflected 0x8408, from 0).
    uint16_t crc = 0;
    for (size_t i = 0; i < stride * 120; ++i) {
        crc ^= rec.pixels()[i];
        for (int b = 0; b < 8; ++b)
            crc = static_cast<uint16_t>(crc & 1 ? crc >> 1 ^ 0x8408 : crc >> 1);
    }
    char digits[5];
    std::snprintf(digits, sizeof digits, "%04x", crc);
    EXPECT_EQ(text.substr(16, 4), digits);
    EXPECT_EQ(Le16(file, 8), form == 1 ? 18 : 19);
    if (form == 1)
        EXPECT_TRUE(Bytes(file.begin() + 226, file.begin() + 238) == Bytes(12, 0));
    else
        EXPECT_EQ(Le16(file, 226), 34604);
}

} // namespace imagefiles::test
