#pragma once
// A small page of a fuzzed format and contents, and the check that painting left alone the rows
// outside the painted box.
#include "MrlIp/Img.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

inline void FontCheck(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "font invariant broken: %s\n", what);
        std::abort();
    }
}

inline Mrl::Pixvo::CImg FuzzPage(FuzzedDataProvider& in, long dpi) {
    struct Format {
        long bps, spp;
        unsigned long order;
    };
    static constexpr Format formats[] = {{1, 1, Mrl::PIXEL_ORDER}, {8, 1, Mrl::PIXEL_ORDER}, {8, 3, Mrl::PIXEL_ORDER},
                                         {8, 3, Mrl::PLANE_ORDER}, {16, 1, Mrl::PIXEL_ORDER}, {4, 1, Mrl::PIXEL_ORDER}};
    const Format& f = formats[in.ConsumeIntegralInRange<size_t>(0, std::size(formats) - 1)];
    const long width = in.ConsumeIntegralInRange<long>(1, 200), height = in.ConsumeIntegralInRange<long>(1, 200);
    Mrl::Pixvo::CImg page;
    const long sync = Mrl::Pixvo::CImg::calcMinSync(width, f.bps, f.spp, f.order) + in.ConsumeIntegralInRange<long>(0, 3);
    page.createImg(width, height, sync, f.bps, f.spp, f.order, dpi, dpi);
    if (!page.isNull()) {
        const unsigned char fill = in.ConsumeIntegral<unsigned char>();
        std::memset(page.getImage(), fill, page.getImageSize());
    }
    return page;
}

// Stored rows of a page line: three for a plane-order colour page.
inline long RowsPerLine(const Mrl::Pixvo::CImg& page) {
    return page.getSpp() == 3 && page.getRGBOrder() == Mrl::PLANE_ORDER ? 3 : 1;
}

inline void CheckRowsOutside(const Mrl::Pixvo::CImg& before, const Mrl::Pixvo::CImg& after, long top, long bottom) {
    const long rows = RowsPerLine(after), sync = after.getSync();
    for (long y = 0; y < after.getHeight(); ++y) {
        if (y >= top && y < bottom)
            continue;
        FontCheck(std::memcmp(before.getImage() + y * rows * sync, after.getImage() + y * rows * sync,
                              size_t(rows * sync)) == 0,
                  "rows outside the painted box are unchanged");
    }
}
