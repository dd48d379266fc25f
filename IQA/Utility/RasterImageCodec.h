#pragma once
// Pieces the format decoders of RasterImage share.

#include <cstddef>
#include <cstdint>

namespace RasterCodec {

struct Colour {
    uint8_t r, g, b;
};

// Whether every entry is a grey (red = green = blue).
bool IsGreyPalette(const Colour* palette, size_t count);

// One row of 8-bit palette indices written as 8-bit grey (bpp 8) or blue-green-red (bpp 24); an
// index beyond the palette takes entry 0.
void MapIndices(const uint8_t* indices, uint32_t width, const Colour* palette, size_t count, uint16_t bpp,
                uint8_t* out);

// Samples of 1, 2 or 4 bits, highest bits first, spread to one byte each.
void UnpackSamples(const uint8_t* packed, uint32_t width, int bits, uint8_t* out);

// The bitmap depth a palette image becomes: 1 for one bit per pixel, else 8 for a grey palette and
// 24 for any other.
uint16_t PaletteOutputBpp(int bitsPerPixel, const Colour* palette, size_t count);

inline uint16_t LoadLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t LoadLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

} // namespace RasterCodec
