#pragma once
// Device-independent bitmaps in memory: geometry, brightness and contrast adjustment, the byte-order
// fix-ups of the buffers handed to the application, and writing a bitmap as a BMP file.

#include "cmn.h"

#include <cstdint>

struct tagBITMAPINFOHEADER {
    uint32_t biSize;
    int32_t biWidth;
    int32_t biHeight;
    uint16_t biPlanes;
    uint16_t biBitCount;
    uint32_t biCompression;
    uint32_t biSizeImage;
    int32_t biXPelsPerMeter;
    int32_t biYPelsPerMeter;
    uint32_t biClrUsed;
    uint32_t biClrImportant;
};

#pragma pack(push, 2)
struct tagBITMAPFILEHEADER {
    uint16_t bfType;
    uint32_t bfSize;
    uint16_t bfReserved1;
    uint16_t bfReserved2;
    uint32_t bfOffBits;
};
#pragma pack(pop)

static_assert(sizeof(tagBITMAPINFOHEADER) == 40, "tagBITMAPINFOHEADER layout");
static_assert(sizeof(tagBITMAPFILEHEADER) == 14, "tagBITMAPFILEHEADER layout");

// Colour types of FreeImage_GetColorType.
enum : int {
    DIB_COLOR_MIN_IS_WHITE = 0,
    DIB_COLOR_MIN_IS_BLACK = 1,
    DIB_COLOR_RGB = 2,
    DIB_COLOR_PALETTE = 3,
    DIB_COLOR_RGB_ALPHA = 4
};

enum FREE_IMAGE_COLOR_CHANNEL : int {
    DIB_CHANNEL_RGB = 0,
    DIB_CHANNEL_RED = 1,
    DIB_CHANNEL_GREEN = 2,
    DIB_CHANNEL_BLUE = 3,
    DIB_CHANNEL_ALPHA = 4
};

unsigned char* CalculateScanLine(unsigned char* bits, unsigned int pitch, int y);
unsigned char* FreeImage_GetPalette(tagBITMAPINFOHEADER* dib);
unsigned int FreeImage_GetLine(tagBITMAPINFOHEADER* dib);
unsigned int FreeImage_GetPitch(tagBITMAPINFOHEADER* dib);
unsigned char* FreeImage_GetBits(tagBITMAPINFOHEADER* dib);
unsigned char* FreeImage_GetScanLine(tagBITMAPINFOHEADER* dib, int y);
int FreeImage_GetColorType(tagBITMAPINFOHEADER* dib);
int FreeImage_AdjustCurve(tagBITMAPINFOHEADER* dib, const unsigned char* table,
                          FREE_IMAGE_COLOR_CHANNEL channel);
int FreeImage_AdjustBrightness(tagBITMAPINFOHEADER* dib, double percentage);
int FreeImage_AdjustContrast(tagBITMAPINFOHEADER* dib, double percentage);

// Brightness and contrast from -100 to 100; contrast first. 1, or 0 for a null DIB or a bad value.
int cmnSetDibAdjustment(unsigned char* dib, int brightness, int contrast);

// Byte order of the image files handed to the application: nothing to do on a little-endian host.
void cmnAdjustImageEndianness(unsigned char* buffer, int size);
void cmnAdjustImagesEndianness(_ImagesStruct* images);
void cmnAdjustSnippetsEndianness(_ImagesStruct* snippets);

// Writes header, colour table (2^bits entries for 1 to 8 bits, read right after the header) and the
// pixels as a BMP file readable by its owner only. 1, or 0 after a logged failure.
int cmnSaveBitmap(const char* path, tagBITMAPINFOHEADER* header, const unsigned char* bits,
                  unsigned int bitsSize);
