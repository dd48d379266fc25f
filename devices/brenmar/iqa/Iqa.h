#pragma once
// The image quality analysis: one bitonal image in memory, the single tests on it, and the driver
// that runs them and gives each item its status word and status array.

#include <array>
#include <cstdint>

#define BRM_IQA_EXPORT extern "C" __attribute__((visibility("default")))

struct KELDMemImage;

// One image under analysis: rows top first, one bit per pixel, most significant bit leftmost, 1 = black.
struct IQAImage {
    uint8_t* IQABits;
    int32_t IQAWidth;
    int32_t IQAHeight;
    int32_t IQAXResolution;
    int32_t IQAYResolution;
    int32_t IQAImageSize;
    int32_t IQABytesPerLine;
    int32_t IQACenterSpeckles;
    uint8_t* IQASavedArea;
    int32_t IQAAreaX;
    int32_t IQAAreaY;
    int32_t IQAAreaWidth;
    int32_t IQAAreaHeight;
};

extern "C" {
int IQAStatus(const char* imageName, int page, int update, void* target, int testMask, int speckleLimit,
              int minMicrQuality, int cornerLimit, char* codeLine, char* ocrLine, char* confidences, int value1,
              int value2, int value3, int value4, int* status);
int IQAStatusStart(const char* imageName, int page, int update, void* target, int testMask, int speckleLimit,
                   int minMicrQuality, int cornerLimit, char* codeLine, char* ocrLine, char* confidences, int value1,
                   int value2, int value3, int value4);
int IQAStatusMem(KELDMemImage* image, int update, int testMask, int speckleLimit, int minMicrQuality,
                 int cornerLimit, char* codeLine, char* ocrLine, char* confidences, int value1, int value2,
                 int value3, int value4, int* status);
int IQAStatusGray(const char* fileName, KELDMemImage* grey, int testMask, int speckleLimit, int minMicrQuality,
                  int cornerLimit, char* codeLine, char* ocrLine, char* confidences, int value1, int value2,
                  int value3, int value4, int* status);
int IQAStatusGrayStart(const char* fileName, int page, int update, void* target, int testMask, int speckleLimit,
                       int minMicrQuality, int cornerLimit, char* codeLine, char* ocrLine, char* confidences,
                       int value1, int value2, int value3, int value4);
int GetIQAStatus(int index);
int IQAStatusCombTopEdge(const uint8_t* frontDib, char* codeLine);
int VerifyMICRQuality(const char* codeLine, const char* ocrLine, const char* confidences);
int SetStandardCheckSizes(int count, const int* widths, const int* heights, int error);
int SetStandardCheckSizeIndex(int count, int index, int width, int height, int error);
int IQAVerifySizeDocument(const KELDMemImage* first, const char* firstName, const KELDMemImage* second,
                          const char* secondName, int tolerance);
}

namespace brm::iqa {

constexpr int kStatusEntries = 32;

// Line table of the skew confirmation, one per test run.
struct LineTable {
    int32_t coors[20][4];
    int count = 0;
};

// Loading, protecting, cleaning and writing back.
int LoadIQAMemory(const char* name, int page, IQAImage* image);
int LoadIQAMemoryFromMem(const KELDMemImage* source, IQAImage* image);
// `size` bounds the DIB; 0 when the caller gave none.
int LoadIQADIBMemory(const uint8_t* dib, uint64_t size, IQAImage* image);
inline int LoadIQADIBMemory(const uint8_t* dib, IQAImage* image) { return LoadIQADIBMemory(dib, 0, image); }
int SaveIQAArea(IQAImage* image, int left, int top, int right, int bottom);
void IQARestoreMemory(IQAImage* image);
int CleanSides(int mode, IQAImage* image);
void IQAG4Filter(IQAImage* image);
int UnloadIQAMemory(KELDMemImage* outImage, const char* outName, int update, IQAImage* image);
bool AcceptedResolution(int dpi);

// The single tests.
int IQAAutoCrop(IQAImage* image);
int CleanDocument(int maxWidth, int maxHeight, int marginMode, IQAImage* image);
int VerifyCheckSize(IQAImage* image);
int VerifySkew(int* slope, const IQAImage* image);
int IQAFindShortLines(int skew, const IQAImage* image, LineTable& lines);
int VerifyCorners(int* topLeft, int* topRight, int* bottomLeft, int* bottomRight, const IQAImage* image);
int IQAFindSolidLine(const IQAImage* image);
int IQADoubleTopEdge(const IQAImage* image);
int IQAStreaks(const IQAImage* image);
int IQATestBlob(int leastWidth, int leastHeight, int widthLimit, int heightLimit, const IQAImage* image);
int IQADensity(const IQAImage* image);
int VerifyEndorsement(int firstLine, int lineLimit, int markSize, int wanted, const IQAImage* image);
extern const std::array<int16_t, 256> TanAngle10th;

// The test run on a loaded image; always releases it.
int TestIQADocument(int update, void* target, int testMask, int speckleLimit, int minMicrQuality, int cornerLimit,
                    const char* codeLine, const char* ocrLine, const char* confidences, int value1, int value2,
                    int value3, int value4, int* status, IQAImage* image);

inline bool Pixel(const IQAImage* image, int x, int y) {
    return (image->IQABits[int64_t(y) * image->IQABytesPerLine + (x >> 3)] & (0x80 >> (x & 7))) != 0;
}
// Like Pixel, white outside the image.
inline bool PixelAt(const IQAImage* image, int x, int y) {
    return x >= 0 && y >= 0 && x < image->IQAWidth && y < image->IQAHeight && Pixel(image, x, y);
}
inline void SetWhite(IQAImage* image, int x, int y) {
    image->IQABits[int64_t(y) * image->IQABytesPerLine + (x >> 3)] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
}
inline void SetBlack(IQAImage* image, int x, int y) {
    image->IQABits[int64_t(y) * image->IQABytesPerLine + (x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
}

} // namespace brm::iqa
