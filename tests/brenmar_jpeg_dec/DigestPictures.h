#pragma once
// The seeded pictures the decoder's digest table was recorded from, the bands the decoder hands
// out and the digest, built optimised: they are the test's data, not code under test.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace brm_test {

// A picture of one of three kinds, by seed: paper with print, fine stripes, gradients; with noise.
std::vector<uint8_t> DigestPicture(int width, int height, int channels, uint32_t seed);

// Appends a band's place (x0, y0, x1, y1) and then its bytes.
void AppendBand(std::vector<uint8_t> &out, int x0, int y0, int x1, int y1, const uint8_t *pixels,
                size_t bytes);

uint64_t DigestOf(const std::vector<uint8_t> &bytes);

} // namespace brm_test
