#pragma once
// The scanner's native images and what is extracted from them.
//
// A native image (column form) is an 8-bit DIB whose columns are scan lines: width = lines, height =
// samples per line, samples 1064 bytes from the start, rows packed (width bytes apart). Raw lines
// (row form) are a headerless block of one scan line per row. L_GRGB lines are taken under green,
// red, green and blue light: with phase p, column j has colour index (p + j) mod 4 (0 green followed
// by red, 1 red, 2 green followed by blue, 3 blue). Two-channel lines alternate between two
// channels, even and odd columns.
//
// Output buffers come from cmnMalloc and are the caller's (cmnFree). Results: -1 no image, -3 memory,
// -5 an image too small to read (L_GRGB colours take neighbours up to three lines away: at least 7
// lines; two-channel rows at least 2 columns).

#include "ImageBuffers.h"

// An 8-bit DIB of every pixel's grey value (green, or the luminance at red and blue lines); at
// resolution 100 halved. The bytes of the output block.
int ExtractGreyLevelDibFromL_GRGB(tagBITMAPINFO* native, unsigned char** out, unsigned int resolution,
                                  unsigned int phase);
// A 24-bit DIB (rows packed). The pixel bytes.
int ExtractColorDibFromL_GRGB(tagBITMAPINFO* native, unsigned char** out, unsigned int phase);
// The same at 100 dpi, trimmed by 4 lines and samples at each end when bit 3 of a side is set.
// 40 + the pixel bytes.
int ExtractColorDibFromL_GRGB100DPI(tagBITMAPINFO* native, unsigned char** out, unsigned int phase);
// Row-wise forms into the caller's target (width x height, or 3 x that, bytes). With a line offset,
// raw is preceded by three earlier lines that the first lines read. Samples or bytes written.
int VertImgExtractGreyLevelRawFromL_GRGB(const unsigned char* raw, int width, int height, unsigned char* target,
                                         unsigned int resolution, unsigned int phase, int lineOffset);
int VertImgExtractColorRawFromL_GRGB(const unsigned char* raw, int width, int height, unsigned char* target,
                                     unsigned int phase, int lineOffset);

// One channel of a two-channel native image as an 8-bit DIB (the missing columns interpolated; at
// resolution 100 the channel's own columns of every second row). Odd parity takes the even columns
// here and in ExtractJpegFromDualImage, the odd columns in the drop-out forms. The output's image size.
int ExtractDibFromDualImage(tagBITMAPINFO* native, unsigned char** out, unsigned int parity,
                            unsigned int resolution);
int ExtractDibDropOutFromWxWx(tagBITMAPINFO* native, unsigned char** out, unsigned int parity,
                              unsigned int resolution);
// The channel as a grey JPEG (quality's low byte): JPEGCompression's result.
int ExtractJpegFromDualImage(tagBITMAPINFO* native, unsigned char** out, unsigned int quality, unsigned int parity,
                             unsigned int resolution);
// The channel binarised and coded as G4, always at full resolution: the code bytes, -1 when nothing
// was coded, -2 for a threshold or speed out of range, -3 memory.
int ExtractG4DropOutFromDualImage(tagBITMAPINFO* native, unsigned char** out, unsigned int parity,
                                  unsigned int resolution, int threshold, unsigned int thresholdSpeed,
                                  int spotFilter, int spotSize);
// Row-wise: odd parity takes the even rows. width x height, -1 no raw or target, -4 width or height 0.
int VertImgExtractRawFromDualImage(const unsigned char* raw, int width, int height, unsigned char* target,
                                   unsigned int parity, unsigned int resolution, int unused);

// An 8-bit DIB halved in both directions after dropping each side's remainder of 16. 1, or 0 for no
// DIB (or not 8 bits) or no memory.
int ReduceTo100DPI(tagBITMAPINFO* dib, unsigned char** out);
// An 8-bit DIB with 16 or 64 grey levels. 1, or 0 for other levels, no DIB or no memory.
int ReduceGreyLevelsNumber(tagBITMAPINFO* dib, unsigned char** out, int levels);
