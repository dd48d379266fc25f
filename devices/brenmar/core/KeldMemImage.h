#pragma once
// The library's in-memory image record: four 16-bit fields, then the pixel rows from the top down,
// packed without padding.
#include <cstdint>

struct KELDMemImage {
    int16_t width;
    int16_t height;
    int16_t bitsPerPixel;
    int16_t resolution;
};

inline uint8_t* KeldPixels(KELDMemImage* image) {
    return reinterpret_cast<uint8_t*>(image) + sizeof(KELDMemImage);
}
inline const uint8_t* KeldPixels(const KELDMemImage* image) {
    return reinterpret_cast<const uint8_t*>(image) + sizeof(KELDMemImage);
}
