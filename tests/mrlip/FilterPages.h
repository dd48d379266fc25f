#pragma once
// Pages drawn for the filter tests: a white sheet with dark strokes whose upper and lower edges
// carry colour fringes, and a few noisy patches.
#include "MrlIp/MrlIp.h"

#include <algorithm>
#include <cstdint>
#include <vector>

struct DrawnPage {
    long width = 0, height = 0, spp = 3, sync = 0;
    std::vector<unsigned char> pixels;

    tagMRLIMAGEINFO desc(long dpi = 150) {
        tagMRLIMAGEINFO d{};
        d.dwSize = 104;
        d.lpImage = pixels.data();
        d.lWidth = width;
        d.lHeight = height;
        d.lSync = sync;
        d.tImageSize = pixels.size();
        d.lBps = 8;
        d.lSpp = spp;
        d.lXResolution = d.lYResolution = dpi;
        return d;
    }
    unsigned char* at(long x, long y) { return pixels.data() + y * sync + x * spp; }
};

inline DrawnPage drawPage(long width, long height, long spp, uint32_t seed, long pad = 0) {
    DrawnPage p;
    p.width = width;
    p.height = height;
    p.spp = spp;
    p.sync = width * spp + pad;
    p.pixels.assign(static_cast<size_t>(p.sync * height), 240);
    uint32_t s = seed * 2654435761u + 1;
    auto next = [&s](uint32_t n) {
        s = s * 1664525u + 1013904223u;
        return (s >> 8) % n;
    };
    auto put = [&](long x, long y, int r, int g, int b) {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return;
        unsigned char* q = p.at(x, y);
        if (spp == 3) {
            q[0] = static_cast<unsigned char>(r);
            q[1] = static_cast<unsigned char>(g);
            q[2] = static_cast<unsigned char>(b);
        } else {
            q[0] = static_cast<unsigned char>((r + 2 * g + b) / 4);
        }
    };
    const long strokes = std::max(1L, height / 8);
    for (long k = 0; k < strokes; ++k) {
        const long y = static_cast<long>(next(static_cast<uint32_t>(height)));
        const long x0 = static_cast<long>(next(static_cast<uint32_t>(width)));
        const long len = 1 + static_cast<long>(next(static_cast<uint32_t>(width)));
        const long thick = 1 + static_cast<long>(next(5));
        for (long x = x0; x < x0 + len; ++x) {
            put(x, y - 1, 200, 120, 104);
            for (long t = 0; t < thick; ++t)
                put(x, y + t, 24, 24, 24);
            put(x, y + thick, 96, 104, 232);
        }
    }
    for (long k = 0; k < strokes; ++k) {
        const long x = static_cast<long>(next(static_cast<uint32_t>(width)));
        const long y = static_cast<long>(next(static_cast<uint32_t>(height)));
        for (long d = 0; d < 6; ++d)
            put(x + d, y + static_cast<long>(next(3)), static_cast<int>(next(256)), static_cast<int>(next(256)),
                static_cast<int>(next(256)));
    }
    return p;
}
