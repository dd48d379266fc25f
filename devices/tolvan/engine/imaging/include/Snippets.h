#pragma once
// Snippets: rectangles of a document side the host asks for, in thousandths of an inch or in
// millimetres, turned into one of eight orientations and handed over as a BMP file (grey, bitonal or
// colour) or a JPEG stream. BMP rows are padded to four bytes; the image size and file size count the
// padding. The buffer comes from cmnMalloc and is the caller's (cmnFree).
//
// Results: the bytes in the buffer; -1 no image (or not the depth the colour type needs: 8 bits for
// grey and bitonal, 24 for colour); -2 an orientation above 7, a colour type above 2, a threshold or
// threshold speed out of range for a bitonal snippet, or a resolution below 1 or beyond what pixels
// per metre can hold; -3 no memory; -4 (raw lines) no positions, lines or row distance; -9 a rectangle
// that misses the image or is empty after clipping (the all-zero request means the whole image). A
// JPEG encoder's failure gives its code.

#include "ImageBuffers.h"

#include <cstdint>

struct SnippetRequest {
    uint32_t X;           // left edge from the image's left end, or with the side flag the right edge
                          // from its right end
    uint32_t Y;           // lower edge from the bottom row
    uint32_t W;
    uint32_t H;
    uint32_t O;           // orientation 0 to 7
    uint32_t Clr;         // 0 grey, 1 bitonal, 2 colour
    uint32_t Compression; // 0x5553qq01: JPEG at quality qq
    uint64_t Mm;          // non-zero: millimetres; zero: thousandths of an inch
};

// 200- and 100-dpi document DIBs (resolution 100 halves the request).
int ExtractSnippet(tagBITMAPINFO* dib, unsigned char** out, int side, int resolution, int threshold,
                   unsigned int thresholdSpeed, SnippetRequest request, int spotFilter, int spotSize);
// DIBs of any resolution.
int ExtractSnippetMsxPlus(tagBITMAPINFO* dib, unsigned char** out, int side, int resolution, int threshold,
                          unsigned int thresholdSpeed, SnippetRequest request, int spotFilter, int spotSize);
// Straight from raw lines (one scan line per row, rowDistance bytes apart, samples from positionOffset
// on): the line number is the image column, the position the image row, so the snippet equals the one
// from the DIB Rotate makes of the lines. Bitonal snippets are not thresholded: a sample of 0 is black.
int ExtractSnippetRaw(const unsigned char* raw, unsigned char** out, int positions, int lines, int rowDistance,
                      int positionOffset, SnippetRequest request, int mirror, int unused, int resolution);
// The JPEG quality of a compression word (1 to 99), or 0 for none.
int CheckCompressionRequest(uint32_t compression);
