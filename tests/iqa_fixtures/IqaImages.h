#pragma once
// Image files made at test time with the libraries that write each format (libtiff, libjpeg,
// libpng, giflib) or by hand (BMP, old-style JPEG in TIFF), from rasters whose pixels the tests
// know.

#include <cstdint>
#include <string>
#include <vector>

namespace iqa::test {

using Bytes = std::vector<uint8_t>;

// Pixels top row first. Bitonal rasters hold one byte per pixel, 1 for black.
struct Raster {
    uint32_t width = 0;
    uint32_t height = 0;
    int channels = 1; // 1 grey or bitonal, 3 red-green-blue
    std::vector<uint8_t> pixels;

    uint8_t At(uint32_t x, uint32_t y, int channel = 0) const {
        return pixels[(static_cast<size_t>(y) * width + x) * channels + channel];
    }
};

// A check-like pattern: a frame, ruled lines and seeded strokes.
Raster BitonalPattern(uint32_t width, uint32_t height, uint32_t seed = 1);
Raster GreyPattern(uint32_t width, uint32_t height, uint32_t seed = 1);
Raster ColourPattern(uint32_t width, uint32_t height, uint32_t seed = 1);

struct TiffPage {
    Raster raster;
    uint16_t bits = 1;        // 1 (bitonal raster) or 8
    uint16_t compression = 4; // COMPRESSION_CCITTFAX4
    uint16_t photometric = 0; // PHOTOMETRIC_MINISWHITE
    bool resolution = true;
    float xres = 200, yres = 200;
    uint16_t unit = 2; // RESUNIT_INCH
};

// Pages of 1 bit are written from bitonal rasters (black = 1 for MinIsWhite, 0 for MinIsBlack);
// pages of 8 bits from grey or red-green-blue rasters.
Bytes MakeTiff(const std::vector<TiffPage>& pages, bool bigEndian = false);

struct JpegOptions {
    int quality = 85;
    int densityUnit = 1; // 0 none, 1 per inch, 2 per centimetre
    int xDensity = 200, yDensity = 200;
    bool jfif = true;
};
Bytes MakeJpeg(const Raster& raster, const JpegOptions& options = {});
// The pixels bare libjpeg decodes from `jpeg` (grey, or red-green-blue).
Raster DecodeJpegBare(const Bytes& jpeg);

// A little-endian TIFF of one page compressed with old-style JPEG (compression 6) around `jpeg`.
// With `split`, the interchange-format block holds the stream's first `split` bytes and the strip
// the rest, at another offset; without it, the block and the strip are the same bytes.
Bytes MakeOldStyleJpegTiff(const Bytes& jpeg, uint32_t width, uint32_t height, int components, size_t split = 0,
                           uint32_t dpi = 200);

struct PngOptions {
    int bitDepth = 8;
    bool palette = false;               // the raster's values are indices into `colours`
    std::vector<uint8_t> colours;       // red, green, blue per entry
    bool alpha = false;
    uint32_t pixelsPerMetre = 0;        // 0: no pHYs chunk
    bool interlaced = false;
};
Bytes MakePng(const Raster& raster, const PngOptions& options = {});

struct GifOptions {
    std::vector<uint8_t> colours; // red, green, blue per entry; a power of two of them
    bool interlaced = false;
    bool lowerCaseSignature = false;
};
// One image per raster; their values are palette indices.
Bytes MakeGif(const std::vector<Raster>& frames, const GifOptions& options);

struct BmpOptions {
    int bits = 24;                 // 1, 4, 8 or 24
    std::vector<uint8_t> colours;  // red, green, blue per palette entry
    int32_t pixelsPerMetre = 7874; // 0: none
    bool topDown = false;
};
// For 1, 4 and 8 bits the raster holds palette indices; for 24 bits red-green-blue.
Bytes MakeBmp(const Raster& raster, const BmpOptions& options);

// A grey ramp of `count` entries (red = green = blue).
std::vector<uint8_t> GreyColours(int count);

Bytes ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const Bytes& bytes);

} // namespace iqa::test
