#include "JpegEncoder.h"

#include "ColorCoefficients.h"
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

struct ColourDibRows {
    const unsigned char* pixels;
    int width;
    int height;
    void Band(int top, ColourBand& band) const {
        for (int r = 0; r < band.rows; ++r) {
            const unsigned char* bgr = pixels + long(height - 1 - (top + r)) * width * 3;
            unsigned char* y = band.y[r];
            unsigned char* red = band.r[r];
            unsigned char* green = band.g[r];
            unsigned char* blue = band.b[r];
            for (int x = 0; x < width; ++x) {
                const int b = bgr[3 * x], g = bgr[3 * x + 1], rr = bgr[3 * x + 2];
                blue[x] = static_cast<unsigned char>(b);
                green[x] = static_cast<unsigned char>(g);
                red[x] = static_cast<unsigned char>(rr);
                y[x] = static_cast<unsigned char>((CoeffY_R[rr] + CoeffY_G[g] + CoeffY_B[b]) >> 12);
            }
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
    auto* buffer = size <= INT_MAX ? static_cast<unsigned char*>(cmnMalloc(int(size))) : nullptr;
    if (buffer == nullptr)
        return -3;
    BitWriter writer(buffer, size, kGreyHeader);
    GreyDibRows rows{reinterpret_cast<const unsigned char*>(bitmap) + 40 + 4 * 256, header.biWidth, header.biHeight};
    GreyWalk(writer, header.biWidth, header.biHeight, LuminanceTables(quality), rows);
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
    auto* buffer = size <= INT_MAX ? static_cast<unsigned char*>(cmnMalloc(int(size))) : nullptr;
    if (buffer == nullptr)
        return -3;
    BitWriter writer(buffer, size, kColourHeader);
    ColourBandRows band(header.biWidth);
    if (!band.ok())
        return -3;
    ColourDibRows rows{reinterpret_cast<const unsigned char*>(bitmap) + 40, header.biWidth, header.biHeight};
    ColourWalk(writer, header.biWidth, header.biHeight, LuminanceTables(quality), ChrominanceTables(quality),
               band.band(), rows);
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
