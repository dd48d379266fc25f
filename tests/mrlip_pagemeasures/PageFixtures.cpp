#include "PageFixtures.h"

Page grayPage(long w, long h, unsigned char level, int dpi) {
    Page p;
    p.width = w;
    p.height = h;
    p.sync = w;
    p.dpi = dpi;
    p.pixels.assign(static_cast<size_t>(w * h), level);
    return p;
}

Page bitPage(long w, long h, int dpi) {
    Page p;
    p.width = w;
    p.height = h;
    p.sync = (w + 7) / 8;
    p.bps = 1;
    p.dpi = dpi;
    p.pixels.assign(static_cast<size_t>(p.sync * h), 0);
    return p;
}

Page randomBits(std::mt19937& rng, long w, long h, double density) {
    Page p = bitPage(w, h);
    std::bernoulli_distribution on(density);
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < p.sync * 8; ++x)
            if (on(rng))
                p.pixels[y * p.sync + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
    return p;
}
