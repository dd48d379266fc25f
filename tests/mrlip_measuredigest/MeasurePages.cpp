#include "MeasurePages.h"

tagMRLIMAGEINFO OwnedPage::desc() {
    tagMRLIMAGEINFO d{};
    d.dwSize = sizeof d;
    d.lpImage = pixels.data();
    d.lWidth = width;
    d.lHeight = height;
    d.lSync = sync;
    d.tImageSize = pixels.size();
    d.lBps = bps;
    d.lSpp = spp;
    d.lXResolution = d.lYResolution = dpi;
    return d;
}

OwnedPage OwnedPage::strip(long y, long h) const {
    OwnedPage p = *this;
    p.height = h;
    p.pixels.assign(pixels.begin() + y * sync, pixels.begin() + (y + h) * sync);
    return p;
}

OwnedPage bits(long w, long h, int dpi) {
    OwnedPage p;
    p.width = w;
    p.height = h;
    p.sync = (w + 31) / 32 * 4;
    p.dpi = dpi;
    p.pixels.assign(static_cast<size_t>(p.sync * h), 0);
    return p;
}

OwnedPage grays(long w, long h, unsigned char level, int dpi) {
    OwnedPage p;
    p.width = w;
    p.height = h;
    p.sync = w;
    p.bps = 8;
    p.dpi = dpi;
    p.pixels.assign(static_cast<size_t>(w * h), level);
    return p;
}
