#pragma once
// Run-length measures shared by the width, outline, frame and blank-page functions.
#include "MrlIp/DetectWidth.h"

#include <vector>

// A black run and the white run after it; 32-bit so that long rows do not wrap.
struct tagBWT {
    uint32_t black;
    uint32_t white;
};

// Pairs a row of n bits can yield: five per started byte, and at least n.
inline size_t BWTCapacity(int64_t n) { return static_cast<size_t>(std::max<int64_t>(n, 5 * ((n + 7) / 8)) + 1); }

long MakeBWLenData(tagBWT* pairs, const unsigned char* row, int64_t n);
long CheckBWLenData(tagBWT* pairs, long count);
long BWTDotErase(tagBWT* pairs, long count, uint32_t a, uint32_t b);
void BWTDotEraseCore(tagBWT* pairs, long count, uint32_t length, bool black);
int64_t* DetectWidthBin(tagBWT* pairs, const unsigned char* row, int64_t n, tagDETWAKUINFO* info, uint32_t a,
                        uint32_t b);
int64_t* DetectWidthBin(const unsigned char* row, int64_t n, tagDETWAKUINFO* info, uint32_t a, uint32_t b);
// Set bits among n bits of a row from a bit offset; set bits at one bit position in n rows step
// bytes apart.
uint32_t GetBitNumBit(const unsigned char* row, long first, long n);
uint32_t GetBitNumBit(const unsigned char* row, long bit, long n, long step);
void Gray2Bin(unsigned char* out, const unsigned char* gray, int64_t n, unsigned level);
void MemLLarge2Bin(unsigned char* out, const int64_t* values, int64_t n, int64_t threshold);
void MemLSmall2Bin(unsigned char* out, const int64_t* values, int64_t n, int64_t threshold);

// A bilevel image of src's size binarised at the level (method 0 for one sample, 6 for three),
// set bits light unless dark is asked for; false when src is neither or cannot be binarised.
bool Binalise(std::vector<unsigned char>& bits, tagMRLIMAGEINFO& out, tagMRLIMAGEINFO* src, bool autoLevel,
              int32_t level, bool dark);

// Frame detection's pieces. Each pixel of the 8-bit out is the rounded mean of src's block
// (x * s, y * s, s, s), clipped to src; false (nothing written) without pixels or for a block size
// below 1.
bool Reduct(tagMRLIMAGEINFO* out, const tagMRLIMAGEINFO* src, int64_t s);
// The rectangle (x, y, width, height) of second copied to the top-left of first; ClipView's result.
int32_t Clip(tagMRLIMAGEINFO* first, tagMRLIMAGEINFO* second, const Mrl::tagRECT& rect);
// No customised options are kept: always -1.
long GetCustomizedOption(const char* key, const char* section, long defaultValue);
