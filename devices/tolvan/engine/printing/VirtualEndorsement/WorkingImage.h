#pragma once
// A document bitmap (packed DIB: 40-byte header, palette below 24 bits, rows bottom first and padded
// to 4 bytes) as an RGB working image (rows top first, unpadded), and back.

#include <cstddef>
#include <cstdint>
#include <vector>

struct WorkingImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
};

// The header's pixels per metre as dots per inch; below 40 gives 0.
int DibDpi(int32_t pixelsPerMetre);
uint16_t DibBitCount(const unsigned char* dib);
bool DibDepthManaged(uint16_t bitCount); // 1, 8, 24 or 32
// False for a depth that is not managed or an empty bitmap.
bool DibToWorking(const unsigned char* dib, WorkingImage& out);
void WorkingToDib(const WorkingImage& image, unsigned char* dib);

// The information header of an endorsement bitmap file: the 40 bytes after a 14-byte file header that
// begins with "BM", when the file holds them; null otherwise. Its resolution in dots per inch when
// both pixels-per-metre fields are set, else 0 and 0.
const unsigned char* EndorsementBitmapHeader(const unsigned char* file, size_t size, int* dpiX, int* dpiY);
