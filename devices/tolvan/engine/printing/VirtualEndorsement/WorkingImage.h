#pragma once
// A document bitmap (packed DIB: 40-byte header, palette below 24 bits, rows bottom first and padded
// to 4 bytes) as an RGB working image (rows top first, unpadded), and back.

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
