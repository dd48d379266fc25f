#pragma once
// The seeded pictures and palettes the encoders' digest table was recorded from, and the digest,
// built optimised: they are the test's data, not code under test.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace brm_test {

// A picture of one of four kinds, by seed: paper with print and strokes, uniform noise, full-swing
// cells and stripes (0 and 255 side by side in every channel), smooth colour gradients. Below 8
// bits a pixel, one index a byte, each value shifted down to the depth.
std::vector<uint8_t> DigestPicture(int width, int height, int bitsPerPixel, uint32_t seed);

// 256 entries of RGB: each index's own grey, or seeded colours for the first 2^bits entries.
std::vector<uint8_t> DigestPalette(int bitsPerPixel, bool greyRamp, uint32_t seed);

uint64_t DigestOf(const std::vector<uint8_t> &bytes);

} // namespace brm_test
