#pragma once
// BMP, GIF and PCX files of the func-family codec library, its line turns and N:M scaling, the
// resolution conversions and histograms of images in memory, and the small shared tables.

#include "KeldMemImage.h"
#include "BrmCodec.h"

#include <cstdint>

extern "C" {


// One image of a GIF file.
typedef struct GifImageEntry {
    int64_t lOffset;
    uint16_t wWidth;
    uint16_t wHeight;
    uint16_t wBits;
} GifImageEntry;

// One N:M line scaling. The fields after wDstLines are the library's own bookkeeping.
typedef struct ScaleNMStruct {
    uint16_t wSrcWidth;
    uint16_t wSrcHeight;
    uint16_t wScaleX, wScaleY;
    uint16_t wSrcTop;
    uint16_t wSrcLeft;
    uint16_t wDstWidth;
    uint16_t wDstHeight;
    uint8_t* pbSrc;
    uint8_t* pbDst;
    uint16_t wAccY;
    uint16_t* pwColumns;
    uint16_t wDstColumns;
    uint16_t wDstLines;
} ScaleNMStruct;

// BMP.
int funcInitBMPComp(CompStruct* record);
int funcWriteBMPBits1D(int x0, int y0, int x1, int y1, const uint8_t* pixels, CompStruct* record);
int funcWriteBMPBits4D(int x0, int y0, int x1, int y1, const uint8_t* pixels, CompStruct* record);
int funcWriteBMPBits8D(int x0, int y0, int x1, int y1, const uint8_t* pixels, CompStruct* record);
int funcWriteBMPBits24D(int x0, int y0, int x1, int y1, const uint8_t* pixels, CompStruct* record);
int funcExitBMPComp(CompStruct* record);
int funcInitBMPDecomp(DecompStruct* record);
int funcSetupBmp(DecompStruct* record);
int funcReadBMPBits1(DecompStruct* record, int lines);
int funcReadBMPBits4(DecompStruct* record, int lines);
int funcReadBMPBits8(DecompStruct* record, int lines);
int funcReadBMPBits24(DecompStruct* record, int lines);
int funcBMPDecomp(DecompStruct* record);
int funcExitBMP(DecompStruct* record);
extern const uint8_t bClearBits1[9];
extern const uint8_t NibbleLookUp4Bit[256][2];

// GIF.
int funcInitGIFComp(CompStruct* record);
int funcSetupGIFComp(CompStruct* record);
int funcWriteGIFBitsD(int x0, int y0, int x1, int y1, const uint8_t* pixels, CompStruct* record);
int funcWriteGIFCode(uint16_t code, CompStruct* record, int last);
int funcClearCode(CompStruct* record);
int funcExitGIFComp(CompStruct* record);
int funcInitGIFDecomp(DecompStruct* record);
int funcSetupGIF(DecompStruct* record);
int funcReadGIF(DecompStruct* record, int lines);
int funcGIFDecomp(DecompStruct* record);
int funcExitGIF(DecompStruct* record);
int funcGetImage(uint8_t* buffer, int64_t* offset, int* index, int descriptor, int* count, int skip);
int funcGIFImagesInFile(DecompStruct* record, GifImageEntry* table);
extern const uint16_t stGIFInterleavedStartLine[4];
extern const uint16_t stGIFInterleavedSkipLines[4];
extern const uint16_t wWordMask[16];
extern const int16_t shWordMask[16];

// PCX.
int funcInitPCXComp(CompStruct* record);
int funcWritePCXBits1D(int x0, int y0, int x1, int y1, const uint8_t* pixels, CompStruct* record);
int funcWritePCXBits4D(int x0, int y0, int x1, int y1, const uint8_t* pixels, CompStruct* record);
int funcWritePCXBits8D(int x0, int y0, int x1, int y1, const uint8_t* pixels, CompStruct* record);
int funcWritePCX8BitPalette(CompStruct* record);
int funcExitPCXComp(CompStruct* record);
int funcInitPCXDecomp(DecompStruct* record);
int funcSetupPCX(DecompStruct* record);
int funcReadPCXBits1(DecompStruct* record, int lines);
int funcReadPCXBits4(DecompStruct* record, int lines);
int funcReadPCXBits4Win(DecompStruct* record, int lines);
int funcReadPCXBits8(DecompStruct* record, int lines);
int funcReadPCXBits24(DecompStruct* record, int lines);
int funcPCXDecomp(DecompStruct* record);
int funcExitPCX(DecompStruct* record);
extern const uint8_t bSetBitsPCX1[9];

// Turns, mirroring and N:M scaling of pixel arrays.
int funcSelectRotation(uint16_t width, uint16_t height, const uint8_t* source, uint8_t* target, int bytes,
                       int degrees);
int funcRotate0(uint16_t width, uint16_t height, const uint8_t* source, uint8_t* target);
int funcRotate90(uint16_t width, uint16_t height, const uint8_t* source, uint8_t* target);
int funcRotate180(uint16_t width, uint16_t height, const uint8_t* source, uint8_t* target);
int funcRotate270(uint16_t width, uint16_t height, const uint8_t* source, uint8_t* target);
int funcRotate03(uint16_t width, uint16_t height, const uint8_t* source, uint8_t* target);
int funcRotate903(uint16_t width, uint16_t height, const uint8_t* source, uint8_t* target);
int funcRotate1803(uint16_t width, uint16_t height, const uint8_t* source, uint8_t* target);
int funcRotate2703(uint16_t width, uint16_t height, const uint8_t* source, uint8_t* target);
int funcMirror180W(uint16_t width, uint16_t height, int16_t bytes, const uint8_t* source, uint8_t* target);
int funcInitScaleNM(ScaleNMStruct* scale, int outputForm);
int funcScaleNM256(ScaleNMStruct* scale, int lines);
int funcScaleNM24Bit(ScaleNMStruct* scale, int lines);
int funcExitScaleNM(ScaleNMStruct* scale);

// Resolution conversions and histograms of images in memory.
int funcGetHistogram(const KELDMemImage* image, int mode, int64_t* counts);
int funcMiniGetHistogram(const KELDMemImage* image, int mode, int64_t* counts, int top, int left, int bottom,
                         int right);
int funcImage200To120(const KELDMemImage* source, KELDMemImage* destination);
int funcImage300To240(const KELDMemImage* source, KELDMemImage* destination);
int funcImage300To200(const KELDMemImage* source, KELDMemImage* destination);
int funcImage300To100(const KELDMemImage* source, KELDMemImage* destination);
int funcImage300To120(const KELDMemImage* source, KELDMemImage* destination);
int funcImage200To100(const KELDMemImage* source, KELDMemImage* destination);

// Shared tables: resolution index to dots per inch, grey weights, the dark-grey test.
extern const int32_t AdjustDPI[10];
extern const int16_t DPI[10];
extern const uint8_t RedToGray[256];
extern const uint8_t GreenToGray[256];
extern const uint8_t BlueToGray[256];
extern const uint8_t GrayOn[256];
int CompressSerialNumber(const char* serial, char* output);
extern char szCompressedSerialNumber[64];

// The KELD layer's writers of images in memory: TIFF header, Group 4 TIFF, grey and BMP files, and
// the record utilities.
int funcWriteTIFFHeader(CompressionRecord* record, int crc);
int funcCompressImageBitonal(int descriptor, int option, KELDMemImage* image);
int funcCompressImageGray(int descriptor, int format, const KELDMemImage* image);
int funcWriteBMPImage(int descriptor, const KELDMemImage* image, int second);
int funcCompressImageBMP(const char* path, const KELDMemImage* image, int second);
int funcRotateImageBitonal(const KELDMemImage* source, KELDMemImage* target);
int funcRotateImageGray(const KELDMemImage* source, KELDMemImage* target);
int funcCropImageBitonal(const KELDMemImage* source, KELDMemImage* target, int x0, int x1, int y0, int y1);
int funcCropImageGray(const KELDMemImage* source, KELDMemImage* target, int x0, int x1, int y0, int y1);
int funcCopyImageBitonal(const KELDMemImage* source, KELDMemImage* target);
int funcCopyImageGray(const KELDMemImage* source, KELDMemImage* target);
int funcCropBlackImageBitonal(const KELDMemImage* source, KELDMemImage* target, int right, int left);
int funcCropBlackImageGray4(const KELDMemImage* source, KELDMemImage* target, int right, int left, int threshold);
int funcCropBlackImageGray8(const KELDMemImage* source, KELDMemImage* target, int right, int left, int threshold);
int funcCropBlackImageBitonalRotated(KELDMemImage* image, int keep, int first);
int funcCropBlackImageBitonalNotRotated(KELDMemImage* image, int minimum, int skip);
int funcSetStatusString(int first, char* text);
}

namespace brm::imagefiles {

// Dots per inch of a resolution index (parameter 6); indexes outside the table give 200.
int ResolutionOfIndex(int index);

// The stack of chained string-table entries of the GIF and LZW readers, walked while one string
// is copied out. One a thread, so decodings on different threads never meet in it; deep enough
// for a 4096-byte string of 8-byte pieces.
constexpr int kStackOfRuns = 520;
extern thread_local uint16_t pwStackOfRuns[kStackOfRuns];

// The image listing with the caller's table size: at most `capacity` entries are filled.
int GifImagesInFile(DecompStruct* record, GifImageEntry* table, int capacity);

// The 54-byte header of an uncompressed BMP file with rows stored bottom up.
void PutBmpHeader(uint8_t* header, int64_t fileSize, int64_t dataOffset, int width, int height, int bits,
                  int xResolution, int yResolution);

// Pixel rows of an image in memory.
inline uint8_t* Pixels(KELDMemImage* image) { return reinterpret_cast<uint8_t*>(image + 1); }
inline const uint8_t* Pixels(const KELDMemImage* image) { return reinterpret_cast<const uint8_t*>(image + 1); }

} // namespace brm::imagefiles
