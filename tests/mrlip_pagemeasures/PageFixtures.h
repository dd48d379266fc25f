#pragma once
// Small pages over owned buffers, and their descriptions.
#include "MrlIp/PageMeasures.h"

#include <cstdint>
#include <random>
#include <vector>

struct Page {
    long width = 0, height = 0, sync = 0, bps = 8, spp = 1;
    int dpi = 300;
    std::vector<unsigned char> pixels;
    tagMRLIMAGEINFO desc() {
        tagMRLIMAGEINFO d{};
        d.dwSize = sizeof d;
        d.lpImage = pixels.empty() ? nullptr : pixels.data();
        d.lWidth = width;
        d.lHeight = height;
        d.lSync = sync;
        d.tImageSize = pixels.size();
        d.lBps = bps;
        d.lSpp = spp;
        d.lXResolution = d.lYResolution = dpi;
        return d;
    }
    int bit(long x, long y) const { return (pixels[y * sync + x / 8] >> (7 - x % 8)) & 1; }
    void setBit(long x, long y, int v) {
        unsigned char& b = pixels[y * sync + x / 8];
        const unsigned char m = static_cast<unsigned char>(0x80 >> (x % 8));
        b = v ? (b | m) : (b & ~m);
    }
};

Page grayPage(long w, long h, unsigned char level = 255, int dpi = 300);
Page bitPage(long w, long h, int dpi = 300); // all clear
// Random bilevel page; density is the share of set bits; stray bits beyond the width are set too.
Page randomBits(std::mt19937& rng, long w, long h, double density);
