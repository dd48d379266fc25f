#pragma once
// Conversions of images in memory: colour to grey, grey saturation, grey to bitonal (edge detection,
// fixed and area thresholds) and the writers of image records to files and memory by form.

#include "ImageFiles.h"
#include "KeldImage.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>

#define BRM_CONVERT_EXPORT extern "C" __attribute__((visibility("default")))

extern "C" {

int ConvertRGBToGray(const KELDMemImage* source, KELDMemImage* target, int bits, int threshold);
int KELDGraySaturate(KELDMemImage* image, int low, int high, unsigned stretch, unsigned useHistogram);

int funcConvGrayImageEdgeDetectBWEx(const KELDMemImage* source, const char* target, int threshold,
                                    uint32_t options, KELDMemImage* output);
int funcConvGrayImageEdgeDetectBW(const KELDMemImage* source, const char* target, int threshold,
                                  uint32_t options);
int KELDAPICheckDensity(int* dark, int* total);

int funcThresholdImageEx(const KELDMemImage* source, int threshold, KELDMemImage* output, int options,
                         int* usedThreshold);
int funcThresholdImage(const KELDMemImage* source, int threshold, KELDMemImage* output);
int funcRedInImage(KELDMemImage* image, int threshold);
int funcConvGrayImageArea(const KELDMemImage* source, const char* target, KELDMemImage* output, int options);

int funcConvImageToFile(const KELDMemImage* image, int threshold, int scale, int bits, int format,
                        const char* target);
int BRMCompressBWImageToMemory(const char* target, KELDMemImage* image);
int BRMCompressGrayImageToMemory(const char* target, const KELDMemImage* image, int format);
uint16_t DIBNumColors(const void* dib);
uint16_t PaletteSize(const void* dib);
uint8_t* FindDIBBits(const void* dib);
int VW_CreateSimple256ByteTiffHeader(uint8_t* header, int width, int height, long stripBytes, int xDpi, int yDpi);
long ConvertGrayToBW(const uint8_t* bits, KELDMemImage* image, int width, int height, int bitsPerPixel, int stride,
                     int resolution, int threshold);
long VW_ConvertDIB(const void* dib, KELDMemImage* image, int format, int crop, int cropThreshold, int threshold,
                   int resolution, char* codeLine);
long VW_CompressDIB(const void* dib, const char* target, int format, int crop, int cropThreshold, int threshold,
                    int resolution, char* codeLine);
int DIBCrop(int enabled, int threshold, void* dib, int front);
int DIBCropQD650M(int enabled, int threshold, void* dib, int front);
int CropImageBitonal(uint8_t* image, int64_t* width, int64_t* height, int, int, int, long, long);
int CropImageGray(uint8_t* image, int64_t* width, int64_t* height, int, int, int, long, long);
int CropImageColor(uint8_t* image, int64_t* width, int64_t* height, int, int, int, long, long);
int SkewCorrect(uint8_t* image, int width, int height, int a, int b, int left, int top, int docWidth, int docHeight,
                int cornerMode, int bits);
int BRMScaleImage(const char* source, const char* target, int resolution, int invert);
int BRMTiffScale(const char* source, const char* target, int xFactor, int yFactor);
int AutoCrop(const char* path, DecompressionRecord* record, int* left, int* top, int* right, int* bottom);
int CropFileMargin(int unused, const char* source, const char* target, short left, short top, short right,
                   short bottom, short margin);
int BRM_CVT_TIFF_JPEG(int width, int height, const char* source, const char* destination, int* sizeOut);
int funcAddMemHeaderToTIFF(uint8_t* image, int moveToFront, int64_t* imageSize, int64_t* imageOffset, int crop);
int funcAddMemHeaderToBMP(uint8_t* image, int unused, int64_t* imageSize, int64_t* imageOffset);

#define BRM_CONVERTER(name)                                                                                   \
    int name(const KELDMemImage* image, int threshold, int scale, int bits, int format, const char* target,    \
             int width, int height, int bitsPerPixel);
BRM_CONVERTER(funcConvImageToFile818)
BRM_CONVERTER(funcConvImageToFile814)
BRM_CONVERTER(funcConvImageToFile811)
BRM_CONVERTER(funcConvImageToFile828)
BRM_CONVERTER(funcConvImageToFile824)
BRM_CONVERTER(funcConvImageToFile821)
BRM_CONVERTER(funcConvImageToFile418)
BRM_CONVERTER(funcConvImageToFile414)
BRM_CONVERTER(funcConvImageToFile411)
BRM_CONVERTER(funcConvImageToFile428)
BRM_CONVERTER(funcConvImageToFile424)
BRM_CONVERTER(funcConvImageToFile421)
#undef BRM_CONVERTER

__attribute__((visibility("default"))) extern int iDocHeightDifference;
__attribute__((visibility("default"))) extern int iCheckPixelCount;
__attribute__((visibility("default"))) extern int iCheckPixelCountDark;
__attribute__((visibility("default"))) extern const int32_t iARed[256];
__attribute__((visibility("default"))) extern const int32_t iAGreen[256];
__attribute__((visibility("default"))) extern const int32_t iABlue[256];
}

namespace brm::convert {

using tiff::RowBytes;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using Block = std::unique_ptr<uint8_t, FreeDeleter>;

// The checks of a grey source every bitonal converter makes: a scanner, the depth (4 only when
// `four`), the size the scanner type and resolution allow; 0, -125 or -552.
int CheckGreySource(const KELDMemImage* source, bool four);
// The grey record to work on: the source, or for colour a grey copy held in `copy`; null without
// memory.
const KELDMemImage* GreyOf(const KELDMemImage* source, Block& copy);

// Publishes one conversion's density counts as a pair.
void PublishDensity(int total, int dark);

// A Group 4 TIFF output for a file path or an "MD:" memory name, fed row by row.
class BitonalTiffOutput {
public:
    BitonalTiffOutput() = default;
    BitonalTiffOutput(const BitonalTiffOutput&) = delete;
    BitonalTiffOutput& operator=(const BitonalTiffOutput&) = delete;
    ~BitonalTiffOutput();

    // 0, or -105 when the target cannot be opened or the compression cannot start. A negative
    // `yResolution` is the same as `resolution`.
    int Start(const char* target, int width, int resolution, int yResolution = -1);
    void Line(const uint8_t* row);
    // Ends the compression and writes the header with the CRC-16 of the rows (`rowBytes` apart,
    // cut to the width); the header writer's result, -233 when the strip failed to reach its target.
    int Finish(uint8_t* rows, int64_t rowBytes, int height);
    // The same with 0 in place of the checksum, the rows left as they are.
    int FinishWithoutChecksum();
    // Ends a started compression without a header; a file this output created is removed.
    void Abandon();

private:
    bool End();
    int WriteHeader(int crc);

    CompressionRecord record_{};
    bool started_ = false;
    bool memory_ = false;
    uint64_t address_ = 0;
    char path_[256] = {};
};

// The clean-up filter of the bitonal converters over rows top..bottom and columns left..right
// (inclusive) of packed rows `rowBytes` apart.
void CleanUpFilter(uint8_t* rows, int64_t rowBytes, int top, int bottom, int left, int right);

inline bool GetBit(const uint8_t* rows, int64_t rowBytes, int r, int c) {
    return (rows[r * rowBytes + (c >> 3)] >> (7 - (c & 7))) & 1;
}
inline void SetBit(uint8_t* rows, int64_t rowBytes, int r, int c, bool black) {
    uint8_t& b = rows[r * rowBytes + (c >> 3)];
    const uint8_t m = static_cast<uint8_t>(0x80 >> (c & 7));
    b = black ? static_cast<uint8_t>(b | m) : static_cast<uint8_t>(b & ~m);
}

// The memory-header exports on a buffer of `size` bytes.
int AddMemHeaderToTIFF(uint8_t* image, uint64_t size, int moveToFront, int64_t* imageSize, int64_t* imageOffset,
                       int crop);
int AddMemHeaderToBMP(uint8_t* image, uint64_t size, int64_t* imageSize, int64_t* imageOffset);

// The bitmap consumers on a bitmap of `size` bytes.
long ConvertDibSized(const void* dib, uint64_t size, KELDMemImage* image, int format, int threshold, int resolution,
                     char* codeLine);
long CompressDibSized(const void* dib, uint64_t size, const char* target, int format, int threshold,
                      int resolution, char* codeLine);

// Runs a decoder set up on its view until the page is done, handing it each band that is ready;
// ends the decoding and answers the last result (16 for a complete page).
int DecodeBands(DecompressionRecord& record, const std::function<void(const BandRect&)>& band);

// Keeps the rows and columns that accumulators starting at 1024 and growing by `factor` (in 1/2048)
// pass 2047 at, packed at the new width from the start of the pixels; the record gets the new size.
void SampleInPlace(KELDMemImage* record, int factor);

} // namespace brm::convert
