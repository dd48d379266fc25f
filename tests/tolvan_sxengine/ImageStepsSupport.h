#pragma once
// Native images and bitmaps for the compression thread's image steps: blocks sized exactly to what
// their headers announce, so that a read past them shows under ASan.

#include "ImageSteps.h"
#include "ImagingOracles.h"
#include "cmn.h"

#include <cstring>
#include <functional>
#include <vector>

namespace sxtest {

using tolvan::test::Bytes;

// A native image: header, 256-entry palette, height lines of width bytes (stride bytes apart).
inline Bytes NativeImage(int width, int height, const std::function<uint8_t(int line, int byte)>& value,
                         int stride = 0) {
    if (stride == 0)
        stride = width;
    Bytes block(SXEngine::NATIVE_PIXEL_OFFSET + static_cast<size_t>(stride) * height);
    auto* h = reinterpret_cast<tagBITMAPINFOHEADER*>(block.data());
    h->biSize = 40;
    h->biWidth = width;
    h->biHeight = height;
    h->biPlanes = 1;
    h->biBitCount = 8;
    h->biSizeImage = static_cast<uint32_t>(stride * height);
    h->biXPelsPerMeter = h->biYPelsPerMeter = 11811;
    for (int i = 0; i < 256; ++i)
        block[40 + 4 * i] = block[41 + 4 * i] = block[42 + 4 * i] = static_cast<uint8_t>(i);
    for (int l = 0; l < height; ++l)
        for (int b = 0; b < width; ++b)
            block[SXEngine::NATIVE_PIXEL_OFFSET + static_cast<size_t>(l) * stride + b] = value(l, b);
    return block;
}

// A packed DIB of 8 or 24 bits.
inline Bytes PackedDib(int width, int height, int bits, const std::function<uint8_t(int row, int byte)>& value) {
    const int bpp = bits / 8;
    const int header = 40 + (bits == 8 ? 1024 : 0);
    Bytes block(header + static_cast<size_t>(width) * bpp * height);
    auto* h = reinterpret_cast<tagBITMAPINFOHEADER*>(block.data());
    h->biSize = 40;
    h->biWidth = width;
    h->biHeight = height;
    h->biPlanes = 1;
    h->biBitCount = static_cast<uint16_t>(bits);
    h->biSizeImage = static_cast<uint32_t>(width * bpp * height);
    h->biXPelsPerMeter = h->biYPelsPerMeter = 11811;
    if (bits == 8)
        for (int i = 0; i < 256; ++i)
            block[40 + 4 * i] = block[41 + 4 * i] = block[42 + 4 * i] = static_cast<uint8_t>(i);
    for (int r = 0; r < height; ++r)
        for (int b = 0; b < width * bpp; ++b)
            block[header + static_cast<size_t>(r) * width * bpp + b] = value(r, b);
    return block;
}

// A copy: the DIB of a BMP file image starts 14 bytes in, off alignment.
inline tagBITMAPINFOHEADER Hdr(const unsigned char* dib) {
    tagBITMAPINFOHEADER h;
    std::memcpy(&h, dib, sizeof h);
    return h;
}

// Byte (row, byte) of a packed DIB or of the DIB inside a BMP file image (fileHeader 14).
inline uint8_t At(const unsigned char* dib, int row, int byte) {
    const tagBITMAPINFOHEADER h = Hdr(dib);
    const int header = 40 + (h.biBitCount <= 8 ? 4 << h.biBitCount : 0);
    const int stride = static_cast<int>(h.biSizeImage / static_cast<uint32_t>(h.biHeight));
    return dib[header + row * stride + byte];
}

// A cmnMalloc block handed out by the code under test.
struct Block {
    unsigned char* p = nullptr;
    Block() = default;
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block() { cmnFree(p); }
    unsigned char** out() { return &p; }
};

} // namespace sxtest
