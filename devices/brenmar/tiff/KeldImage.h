#pragma once
// The library's in-memory image: four 16-bit header fields, then the rows top-down without fill bytes.

#include <cstddef>
#include <cstdint>

namespace brm::tiff {

struct KeldImageHead {
    int16_t width;
    int16_t height;
    int16_t bitsPerPixel;
    int16_t resolution;
};
static_assert(sizeof(KeldImageHead) == 8);

inline uint8_t* Pixels(void* image) { return static_cast<uint8_t*>(image) + sizeof(KeldImageHead); }

// Bytes of one row at the image's depth; 0 for a depth it does not have.
inline int64_t RowBytes(int width, int bits) {
    switch (bits) {
    case 1: return (int64_t(width) + 7) / 8;
    case 4: return (int64_t(width) + 1) / 2;
    case 8: return width;
    case 24: return int64_t(width) * 3;
    default: return 0;
    }
}

} // namespace brm::tiff
