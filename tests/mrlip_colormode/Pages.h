#pragma once
// Pages and records shared by the colour-mode tests.
#include "MrlIp/DetectColor.h"
#include "MrlSynth/ColourPages.h"

#include <cstddef>
#include <cstring>
#include <vector>

namespace cmtest {

// Pages are 100 x 70 mm: a cheque's size.
inline long pixels(double mm, long dpi) { return static_cast<long>(mm * dpi / 25.4); }

struct Rgb {
    long w = 0, h = 0, dpi = 0;
    std::vector<unsigned char> px;
    Rgb() = default;
    Rgb(long width, long height, long res, unsigned char fill = 0)
        : w(width), h(height), dpi(res), px(static_cast<size_t>(width * height * 3), fill) {}
    explicit Rgb(const mrlsynth::ColourPage& p) : w(p.width), h(p.height), dpi(p.resolution), px(p.pixels) {}
    unsigned char* at(long x, long y) { return px.data() + 3 * (y * w + x); }
    void fill(long x0, long y0, long x1, long y1, unsigned char r, unsigned char g, unsigned char b) {
        for (long y = y0; y < y1; ++y)
            for (long x = x0; x < x1; ++x) {
                unsigned char* p = at(x, y);
                p[0] = r, p[1] = g, p[2] = b;
            }
    }
    // Lines from `first` on; `width` pixels of each (the page's width when negative).
    tagMRLIMAGEINFO desc(long first = 0, long lines = -1, long width = -1) {
        tagMRLIMAGEINFO d{};
        d.dwSize = 104;
        d.lpImage = px.data() + first * w * 3;
        d.lWidth = width < 0 ? w : width;
        d.lHeight = lines < 0 ? h - first : lines;
        d.lSync = w * 3;
        d.tImageSize = static_cast<uint64_t>(d.lHeight * d.lSync);
        d.lBps = 8;
        d.lSpp = 3;
        d.lXResolution = d.lYResolution = dpi;
        return d;
    }
};

// The colour test record as the chain fills it: table mode 2, the low-resolution word below 300 dpi.
inline tagDETECT_COLOR_INFO chainColorRecord(long w, long h, long dpi) {
    tagDETECT_COLOR_INFO r{};
    r.dwSize = 424;
    r.lType = 5;
    r.lWidth = w;
    r.lHeight = h;
    r.lXResolution = r.lYResolution = dpi;
    r.dwThresholdMode = 2;
    r.dwOption = dpi <= 299 ? 0x10000005u : 0;
    return r;
}

// Gray base 64 (a quarter of the range: ink of density 1.6 reads about 6), white from 200 (paper
// at 85 % reads about 217), both gray limits at the base; 2 mm margins as the chain sets them.
inline tagDETECT_GRAY_INFO grayRecord(long dpi) {
    tagDETECT_GRAY_INFO r{};
    r.dwSize = 120;
    r.bBinarizeThreshold = 64;
    r.lLevel = 2;
    r.bWhiteThreshold = 200;
    r.bGrayThresholdA = 64;
    r.bGrayThresholdB = 64;
    r.lLeftMargin = r.lRightMargin = dpi * 20 / 254;
    return r;
}

} // namespace cmtest
