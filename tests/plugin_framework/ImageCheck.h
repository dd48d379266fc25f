#pragma once
// Images made and checked with libtiff and libjpeg, and the strict TIFF profile, for the tests of
// the framework's TIFF wrapping and of the simulated scanner's images.

#include <cstdint>
#include <string>
#include <vector>

namespace pellix::test::image {

using Bytes = std::vector<uint8_t>;

// A JPEG stream made with libjpeg (components 1 or 3), with a JFIF header of that density (dpi).
Bytes MakeJpeg(uint32_t width, uint32_t height, int components, uint16_t density = 200);

// A one-strip CCITT group 4 TIFF made with libtiff; ink holds one byte per pixel, 1 for black.
Bytes MakeG4Tiff(uint32_t width, uint32_t height, const std::vector<uint8_t>& ink, float xResolution,
                 float yResolution);

// What libtiff reads of the first page.
struct TiffInfo {
    bool ok = false;
    std::string error;
    uint32_t width = 0, height = 0, rowsPerStrip = 0, strips = 0;
    uint16_t compression = 0, photometric = 0, samplesPerPixel = 0, bitsPerSample = 0, orientation = 0;
    float xResolution = 0, yResolution = 0;
    uint64_t stripOffset = 0, stripByteCount = 0;
    std::vector<uint16_t> bitsPerSampleAll;
    // Decoded: packed scanlines (the file's own samples), or for JPEG-compressed pages RGBA.
    std::vector<uint8_t> scanlines;
    std::vector<uint32_t> rgba;
};
// Reads the tags and decodes the page; `rgba` decodes through libtiff's RGBA interface.
TiffInfo ReadTiff(const Bytes& file, bool rgba = false);

// A JPEG stream decoded with libjpeg.
struct JpegInfo {
    bool ok = false;
    uint32_t width = 0, height = 0;
    int components = 0;
    uint16_t xDensity = 0, yDensity = 0;
    std::vector<uint8_t> pixels;
};
JpegInfo DecodeJpeg(const Bytes& stream);

// The messages of the strict-profile validator; empty when the file passes.
std::vector<std::string> StrictProfileFindings(const Bytes& file);

} // namespace pellix::test::image
