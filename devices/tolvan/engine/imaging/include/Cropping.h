#pragma once
// Finding a document in a native image (see NativeExtraction.h), cutting a rectangle out of a DIB, and
// turning raw scan lines (one line per row) into DIBs whose columns are the lines.
//
// Rectangles of Crop, Crop2 and ExtractDib are DIB coordinates with both edges included: left and
// right columns, bottom and top rows counted from the bottom (top >= bottom). Those of CropParziale
// and RotateAndExtractDIB are raw-line coordinates: bottom and top are line numbers, left and right
// positions along a line. The phase (0 to 3) is that of column 0; the edge finders read the scanner's
// phase marker and return the phase of the found rectangle's first column.

#include "ImageBuffers.h"

// 0 found (width and height trimmed to multiples of 8); -1 no image; -4 no rectangle; -7 no document,
// or an image below 101 rows or 9 columns; -8 background too bright. On -7 and -8 the rectangle is the
// whole image (left 0, top height, right width, bottom 0). side 0 measures the background at the right
// end, any other value at the left end.
int Crop(tagBITMAPINFO* native, tagRECT* rect, int* phase, int side);
// The same by per-row background and column excess: 0, -1, -4, -7 (also for an image too small for its
// bands: fewer than 64 columns or 128 rows, or when its row table cannot be had).
int Crop2(tagBITMAPINFO* native, tagRECT* rect, int* phase, int side);
// Searches raw lines as they arrive for the edges still 0 in rect: 0; -1 no lines; -2 no rectangle;
// -3 first line (or its table could not be had), -4 last line, -5 right position or -6 left position
// not found. Samples outside lines x rowDistance bytes are not read.
int CropParziale(const unsigned char* raw, int positions, int lines, int rowDistance, int firstPosition,
                 tagRECT* rect, int unused, int* flag);
// The rectangle (clamped to the picture) of an 8-bit DIB as a new 8-bit DIB: its size; -1 no DIB, not
// 8 bits, or an empty rectangle; -3 no memory.
int ExtractDib(tagBITMAPINFO* dib, unsigned char** out, tagRECT rect);
// Raw lines (samplesPerLine bytes each) into the caller's DIB block: header, palette (depths up to 8
// bits) and, for 8 bits, line l as column l (or, mirrored, from the right), sample k as row k; the line
// count is rounded down to a multiple of 4. 1, or 0 for a missing pointer or a negative size.
int Rotate(const unsigned char* raw, unsigned char* target, int mirror, int lines, int unused, int samplesPerLine,
           int bitsPerPixel);
// The rectangle's lines and positions (each count rounded down to a multiple of 8) at 1, 8 or 24 bits;
// 8- and 24-bit samples at the sensor's segment joints become the mean of their neighbours; 1-bit pixels
// are set (white) for non-zero samples in a zeroed pixel area. 1, or 0 for a missing pointer or a
// rectangle outside the lines.
int RotateAndExtractDIB(const unsigned char* raw, unsigned char* target, int mirror, int lines, int unused,
                        int samplesPerLine, int bitsPerPixel, tagRECT rect);
