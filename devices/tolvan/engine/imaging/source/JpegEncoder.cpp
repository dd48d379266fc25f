#include "JpegEncoder.h"

#include "ColorCoefficients.h"
#include "ImageBuffers.h"
#include "JpegCore.h"

#include <climits>

using namespace tolvan::imaging::jpeg;

namespace {

// Rows of a grey DIB, top row first in the walk, last in memory.
struct GreyDibRows {
    const unsigned char* pixels;
    int width;
    int height;
    void Band(int top, int rows, const unsigned char** out) const {
        for (int r = 0; r < rows; ++r)
            out[r] = pixels + long(height - 1 - (top + r)) * width;
    }
};

// Luminance of a row of blue, green, red pixels, and the chroma of the 2 x 2 groups of two rows (a
// group's second column repeats its first past the edge).
__attribute__((always_inline)) inline void ColourRowsBody(const unsigned char* bgr, const unsigned char* below,
                                                          int width, unsigned char* y, unsigned char* yBelow,
                                                          unsigned char* cb, unsigned char* cr) {
    using namespace tolvan::imaging;
    for (int x = 0; x < width; ++x)
        y[x] = static_cast<unsigned char>(FixedLuma(bgr[3 * x + 2], bgr[3 * x + 1], bgr[3 * x]));
    if (yBelow != nullptr)
        for (int x = 0; x < width; ++x)
            yBelow[x] = static_cast<unsigned char>(FixedLuma(below[3 * x + 2], below[3 * x + 1], below[3 * x]));
    const int pairs = width / 2;
    for (int i = 0; i < pairs; ++i) {
        const unsigned char* p = bgr + 6 * i;
        const unsigned char* q = below + 6 * i;
        const uint32_t blue = (uint32_t(p[0]) + p[3] + q[0] + q[3]) >> 2;
        const uint32_t green = (uint32_t(p[1]) + p[4] + q[1] + q[4]) >> 2;
        const uint32_t red = (uint32_t(p[2]) + p[5] + q[2] + q[5]) >> 2;
        cb[i] = static_cast<unsigned char>(FixedChromaU(red, green, blue));
        cr[i] = static_cast<unsigned char>(FixedChromaV(red, green, blue));
    }
    if (width % 2 != 0) {
        const unsigned char* p = bgr + 3 * (width - 1);
        const unsigned char* q = below + 3 * (width - 1);
        const uint32_t blue = (2u * p[0] + 2u * q[0]) >> 2;
        const uint32_t green = (2u * p[1] + 2u * q[1]) >> 2;
        const uint32_t red = (2u * p[2] + 2u * q[2]) >> 2;
        cb[pairs] = static_cast<unsigned char>(FixedChromaU(red, green, blue));
        cr[pairs] = static_cast<unsigned char>(FixedChromaV(red, green, blue));
    }
}

__attribute__((target("avx2"))) void ColourRowsAvx2(const unsigned char* bgr, const unsigned char* below, int width,
                                                    unsigned char* y, unsigned char* yBelow, unsigned char* cb,
                                                    unsigned char* cr) {
    ColourRowsBody(bgr, below, width, y, yBelow, cb, cr);
}

void ColourRowsGeneric(const unsigned char* bgr, const unsigned char* below, int width, unsigned char* y,
                       unsigned char* yBelow, unsigned char* cb, unsigned char* cr) {
    ColourRowsBody(bgr, below, width, y, yBelow, cb, cr);
}

using ColourRowsFunction = void (*)(const unsigned char*, const unsigned char*, int, unsigned char*, unsigned char*,
                                    unsigned char*, unsigned char*);

ColourRowsFunction ChooseColourRows() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? ColourRowsAvx2 : ColourRowsGeneric;
}

// Rows of a colour DIB (blue, green, red), top row first in the walk, last in memory: the
// luminance of every pixel and the chroma of every 2 x 2 group that starts inside the picture (a
// group's second column or row repeats its first past the edge).
struct ColourDibRows {
    const unsigned char* pixels;
    int width;
    int height;
    const unsigned char* Row(int imageRow) const { return pixels + long(height - 1 - imageRow) * width * 3; }
    void Band(int top, ColourBand& band) const {
        static const ColourRowsFunction convert = ChooseColourRows();
        for (int r = 0; r < band.rows; r += 2) {
            const bool pair = r + 1 < band.rows;
            const unsigned char* a = Row(top + r);
            convert(a, pair ? Row(top + r + 1) : a, width, band.y(r), pair ? band.y(r + 1) : nullptr, band.cb(r / 2),
                    band.cr(r / 2));
        }
    }
};

bool ValidQuality(unsigned char quality) {
    return quality >= 1 && quality <= 99;
}

int EncodeGrey(tagBITMAPINFO* bitmap, unsigned char quality, unsigned char** output, unsigned int resolution,
               bool dynamic) {
    if (!ValidQuality(quality))
        return -2;
    if (bitmap == nullptr || output == nullptr || bitmap->bmiHeader.biBitCount != 8)
        return -1;
    const tagBITMAPINFOHEADER& header = bitmap->bmiHeader;
    if (header.biWidth <= 0 || header.biHeight <= 0)
        return -5;
    const long size = dynamic ? DynamicBuffer(header.biSizeImage) : kFixedBuffer;
    auto* buffer = OutputBuffer(size);
    if (buffer == nullptr)
        return -3;
    BitWriter writer(buffer, size, kGreyHeader);
    GreyDibRows rows{reinterpret_cast<const unsigned char*>(bitmap) + 40 + 4 * 256, header.biWidth, header.biHeight};
    ComponentTables tables;
    LuminanceTables(quality, tables);
    GreyWalk(writer, header.biWidth, header.biHeight, tables, rows);
    const long count = writer.Finish();
    if (count < 0)
        return -3;
    WriteGreyHeader(writer.buffer(), quality, resolution, header.biWidth, header.biHeight);
    *output = writer.release();
    return int(kGreyHeader + count + 2);
}

int EncodeColour(tagBITMAPINFO* bitmap, unsigned char quality, unsigned char** output, unsigned int resolution,
                 bool dynamic) {
    if (bitmap == nullptr || output == nullptr || bitmap->bmiHeader.biBitCount != 24)
        return -1;
    if (!ValidQuality(quality))
        return -2;
    const tagBITMAPINFOHEADER& header = bitmap->bmiHeader;
    if (header.biWidth <= 0 || header.biHeight <= 0)
        return -5;
    const long size = dynamic ? DynamicBuffer(header.biSizeImage) : kFixedBuffer;
    auto* buffer = OutputBuffer(size);
    if (buffer == nullptr)
        return -3;
    BitWriter writer(buffer, size, kColourHeader);
    ColourBand band(header.biWidth);
    if (!band.ok())
        return -3;
    ColourDibRows rows{reinterpret_cast<const unsigned char*>(bitmap) + 40, header.biWidth, header.biHeight};
    ComponentTables luminance, chrominance;
    LuminanceTables(quality, luminance);
    ChrominanceTables(quality, chrominance);
    ColourWalk(writer, header.biHeight, luminance, chrominance, band, rows);
    const long count = writer.Finish();
    if (count < 0)
        return -3;
    WriteColourHeader(writer.buffer(), quality, resolution, header.biWidth, header.biHeight);
    *output = writer.release();
    return int(kColourHeader + count + 2);
}

} // namespace

int JPEGCompression(tagBITMAPINFO* bitmap, unsigned char quality, unsigned char** output, unsigned int resolution) {
    return EncodeGrey(bitmap, quality, output, resolution, false);
}

int JPEGCompressionDynamicAlloc(tagBITMAPINFO* bitmap, unsigned char quality, unsigned char** output,
                                unsigned int resolution) {
    return EncodeGrey(bitmap, quality, output, resolution, true);
}

int JPEGCompressionColor(tagBITMAPINFO* bitmap, unsigned char quality, unsigned char** output,
                         unsigned int resolution) {
    return EncodeColour(bitmap, quality, output, resolution, false);
}

int JPEGCompressionColorDynamicAlloc(tagBITMAPINFO* bitmap, unsigned char quality, unsigned char** output,
                                     unsigned int resolution) {
    return EncodeColour(bitmap, quality, output, resolution, true);
}

unsigned int FFSequenceDetection(const int* index, unsigned int* words) {
    uint32_t word = words[*index];
    uint32_t next = words[*index + 1];
    const unsigned int spill = Stuff(word, next);
    words[*index + 1] = next;
    auto* bytes = reinterpret_cast<unsigned char*>(&words[*index]);
    bytes[0] = static_cast<unsigned char>(word >> 24);
    bytes[1] = static_cast<unsigned char>(word >> 16);
    bytes[2] = static_cast<unsigned char>(word >> 8);
    bytes[3] = static_cast<unsigned char>(word);
    return spill;
}
