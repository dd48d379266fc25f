#pragma once
// Line scans of the size detectors: the processor's vector level, taken at run time, and the
// kernels written for each level.
#include <cstdint>

namespace Mrl::Ip {

// 0 plain, 1 SSE2, 2 AVX2: the best the processor offers, unless vector paths are turned off.
int sizeScanLevel();
bool sizeScanLevelOffered(int level);
// A level at or below the offered one for tests; -1 returns to the processor's choice.
void forceSizeScanLevelForTesting(int level);

// Bit i of loud[b] set where u and l differ by more than limit in column 32 * b + i.
void loudColumns(const unsigned char* u, const unsigned char* l, int64_t blocks, int limit, int level,
                 uint32_t* loud);

// Bit i of words (64 a word, lowest first) set where p[i] > level; bits from w on cleared.
void greyPaperBits(const unsigned char* p, int64_t w, int32_t level, int vector, uint64_t* words);
// The grey rule on the middle sample of pixels of three samples.
void middlePaperBits(const unsigned char* p, int64_t w, int32_t level, uint64_t* words);
// The same for pixels of three samples: set where not every sample is below level.
void colourPaperBits(const unsigned char* p, int64_t w, int32_t level, uint64_t* words);

// Bit i of shadow[b] set where column 32 * b + i is shadow: g < dark and ref - g > contrast, with g
// the pixel of a, or with b given the floor of the mean of a and b. Lines readable to whole blocks.
void shadowColumns(const unsigned char* a, const unsigned char* b, const unsigned char* ref, int64_t blocks,
                   int64_t dark, int64_t contrast, int level, uint32_t* shadow);

inline int64_t bitWords(int64_t bits) { return bits > 0 ? (bits + 63) / 64 : 0; }

} // namespace Mrl::Ip
