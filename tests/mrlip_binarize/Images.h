#pragma once
// Small gray and bilevel images for the binarisation tests, and the printed grey page drawn once
// per program.
#include "MrlIp/Binalize.h"
#include "MrlSynth/GreyPage.h"

#include <cstring>
#include <vector>

struct Image {
    long width = 0, height = 0, sync = 0, bps = 8, spp = 1;
    uint32_t order = 0;
    std::vector<unsigned char> pixels;

    static Image gray(long w, long h, unsigned char fill = 255, long pad = 0) {
        Image i;
        i.width = w;
        i.height = h;
        i.sync = w + pad;
        i.pixels.assign(static_cast<size_t>(i.sync * h), fill);
        return i;
    }
    static Image colour(long w, long h, uint32_t order) {
        Image i;
        i.width = w;
        i.height = h;
        i.spp = 3;
        i.order = order;
        i.sync = order == 1 ? w : 3 * w;
        i.pixels.assign(static_cast<size_t>(i.sync * h * (order == 1 ? 3 : 1)), 255);
        return i;
    }
    static Image bits(long w, long h, unsigned char fill = 0) {
        Image i;
        i.width = w;
        i.height = h;
        i.bps = 1;
        i.sync = (w + 7) / 8;
        i.pixels.assign(static_cast<size_t>(i.sync * h), fill);
        return i;
    }
    tagMRLIMAGEINFO desc() {
        tagMRLIMAGEINFO d{};
        d.dwSize = 104;
        d.lpImage = pixels.data();
        d.lWidth = width;
        d.lHeight = height;
        d.lSync = sync;
        d.tImageSize = pixels.size();
        d.lBps = bps;
        d.lSpp = spp;
        d.dwRGBOrder = order;
        d.lXResolution = d.lYResolution = 300;
        return d;
    }
    unsigned char& at(long x, long y) { return pixels[static_cast<size_t>(y * sync + x)]; }
    bool bit(long x, long y) const { return (pixels[static_cast<size_t>(y * sync + x / 8)] >> (7 - x % 8)) & 1; }
    // Rows y0 .. y0 + h - 1 of this gray image as an image of their own.
    Image rows(long y0, long h) const {
        Image i = *this;
        i.height = h;
        i.pixels.assign(pixels.begin() + y0 * sync, pixels.begin() + (y0 + h) * sync);
        return i;
    }
};

inline tagBINFUNCINFO handleRecord(uint32_t method, int32_t first, int32_t slice) {
    tagBINFUNCINFO r{};
    r.dwSize = 32;
    r.dwMethod = method;
    r.lSliceFirst = first;
    r.lSlice = slice;
    return r;
}

// A printed page of text above a halftone photograph, as a grey image.
inline const Image& printedPage() {
    static const Image page = [] {
        mrlsynth::GreyPageSettings s;
        s.width = 640;
        s.height = 480;
        const mrlsynth::GreyPage g = mrlsynth::MakeGreyPage(s);
        Image i = Image::gray(g.width, g.height);
        i.pixels = g.pixels;
        return i;
    }();
    return page;
}
