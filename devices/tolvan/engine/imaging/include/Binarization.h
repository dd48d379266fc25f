#pragma once
// Grey to bitonal: each pixel is compared with a threshold taken from a smoothed estimate of its
// local background; small black spots are removed; the result is coded as CCITT G4.
//
// Threshold level r (1 to 9): a pixel is black when darker than r / (r + 1) of its background.
// Speed word: the low byte is the smoothing shift (0 to 9, the estimate moving by 2^shift / 1024 of
// the difference per pixel); any bit of the second byte selects smoothing in both directions.
// Code buffers handed out through a pointer-to-pointer are the caller's (cmnFree) whatever the
// result, from the moment they are stored; the caller's DIB is never changed by the G4 entry points.

#include "ImageBuffers.h"

#include <cstdint>

// 8-bit grey DIB to G4 code. Bytes of code, or -1 (no DIB, or nothing coded, or a side above
// 32767), -2 (level not 1 to 9, or shift above 9), -3 (memory), -5 (width or height 0).
int G4Compression(tagBITMAPINFO* dib, unsigned char** code, int level, unsigned int speed, int spotFilter,
                  int maxSpotSize);
// 1-bit DIB to G4 code: -1 also when the DIB is not 1 bit per pixel.
int G4Compression2(tagBITMAPINFO* dib, unsigned char** code);
// An L_GRGB line image (samples cycling green, red, green, blue along each row from the colour index
// phase; rows width bytes apart) binarised on one colour channel: 'w' luminance, or 'r', 'g', 'b' to
// drop ink of that colour. As G4Compression, -4 for any other letter, -5 also below 7 columns.
int G4CompressionWithColorDropOut(tagBITMAPINFO* dib, unsigned char** code, char colour, int phase, int level,
                                  unsigned int speed, int spotFilter, int maxSpotSize);

// Writes the 1-bit DIB of an 8-bit source into target (48 + row bytes x height bytes, rows padded to
// 32 bits when alignedRows) and leaves the source header describing it; with copyBack the 1-bit DIB
// is also copied over the source. Its size, or -2 for a level or shift out of range, -1 for a null
// pointer or a copy back larger than the source block (header, palette and image size), -5 for an
// empty image, -3 when the working memory is not obtained.
int Binarization(tagBITMAPINFO* source, unsigned char* target, int level, unsigned int speed, bool alignedRows,
                 bool copyBack);

// The threshold routines. Bits: 1 for a pixel at or above its threshold (white), eight pixels a byte,
// the leftmost in the most significant bit. Bytes: 255 or 0 per pixel. They do nothing for a level
// or shift out of range, or when their working memory is not obtained (the bool forms say so).
void DynamicThresh(const unsigned char* source, unsigned char* target, int sourceStride, int width, int height,
                   int targetStride, int shift, int level);
void DynamicThreshFull(const unsigned char* source, unsigned char* target, int sourceStride, int width,
                       int height, int targetStride, int shift, int level);
void DynamicThreshByte(const unsigned char* source, unsigned char* target, int sourceStride, int width,
                       int height, int targetStride, int shift, int level);
// Only the columns from startColumn to width - 1.
void DynamicThreshByte2(const unsigned char* source, unsigned char* target, int sourceStride, int width,
                        int startColumn, int height, int targetStride, int shift, int level);

// Removes every 8-connected group of black pixels of fewer than maxSpotSize pixels (at most 100) from a
// 1-bit DIB; groups lying wholly in the first or last row or column are not looked at. 0.
int SaltNPepperFilter(tagBITMAPINFO* dib, int maxSpotSize);

// The spot search of SaltNPepperFilter.
struct TSpotSearch {
    static constexpr int kMaxSpot = 100;
    unsigned char* pixels; // first row in memory
    int rowBytes;
    int width;
    int height;
    int maxSpotSize;
    int found;
    int listed;
    int rows[kMaxSpot];
    int columns[kMaxSpot];
};
void RecursiveResearch(TSpotSearch* search, int row, int column);
void Clean(TSpotSearch* search);
bool IsChecked(const TSpotSearch* search, int row, int column);
