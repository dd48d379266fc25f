#pragma once
// Small pages of random pixels for the geometry steps' tests, and per-pixel access to them.
#include "MrlIp/Img.h"

#include <cstdint>
#include <random>

namespace geometry {

using Mrl::Pixvo::CImg;

// bits 1, 8 or 24; order 0 pixel, 1 plane. Every byte of every line random, padding included.
inline CImg randomPage(long width, long height, int bits, unsigned seed, unsigned long order = 0, long dpi = 300,
                       long extraSync = 0) {
    CImg image;
    const long bps = bits == 1 ? 1 : 8, spp = bits == 24 ? 3 : 1;
    const long sync = CImg::calcMinSync(width, bps, spp, order) + extraSync;
    image.createImg(width, height, sync, bps, spp, order, dpi, dpi);
    std::mt19937 random(seed);
    for (unsigned long i = 0; i < image.getImageSize(); ++i)
        image.getImage()[i] = static_cast<unsigned char>(random());
    return image;
}

// Sample k of pixel (x, y); for bilevel pages the bit, first pixel in the top bit.
inline int pixel(const CImg& image, long x, long y, int k = 0) {
    const unsigned char* base = image.getImage();
    if (image.getBps() == 1)
        return base[y * image.getSync() + x / 8] >> (7 - x % 8) & 1;
    if (image.getSpp() == 3 && image.getRGBOrder() == 1)
        return base[(y * 3 + k) * image.getSync() + x];
    return base[y * image.getSync() + x * image.getSpp() + k];
}

inline void setPixel(CImg& image, long x, long y, int k, int value) {
    unsigned char* base = image.getImage();
    if (image.getBps() == 1) {
        unsigned char& b = base[y * image.getSync() + x / 8];
        const unsigned char mask = static_cast<unsigned char>(0x80 >> (x % 8));
        b = static_cast<unsigned char>(value ? b | mask : b & ~mask);
    } else if (image.getSpp() == 3 && image.getRGBOrder() == 1) {
        base[(y * 3 + k) * image.getSync() + x] = static_cast<unsigned char>(value);
    } else {
        base[y * image.getSync() + x * image.getSpp() + k] = static_cast<unsigned char>(value);
    }
}

inline bool samePixels(const CImg& a, const CImg& b) {
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight() || a.getSpp() != b.getSpp())
        return false;
    for (long y = 0; y < a.getHeight(); ++y)
        for (long x = 0; x < a.getWidth(); ++x)
            for (int k = 0; k < a.getSpp(); ++k)
                if (pixel(a, x, y, k) != pixel(b, x, y, k))
                    return false;
    return true;
}

} // namespace geometry
