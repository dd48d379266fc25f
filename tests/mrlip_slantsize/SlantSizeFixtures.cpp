#include "SlantSizeFixtures.h"

namespace slantsize {

tagMRLIMAGEINFO describe(const mrlsynth::ScannedSide& s, long firstLine, long lines) {
    if (lines < 0)
        lines = s.height - firstLine;
    tagMRLIMAGEINFO d{};
    d.dwSize = sizeof d;
    d.lpImage = const_cast<unsigned char*>(s.pixels.data()) + firstLine * s.sync;
    d.lWidth = s.width;
    d.lHeight = lines;
    d.lSync = s.sync;
    d.tImageSize = static_cast<uint64_t>(s.sync * lines);
    d.lBps = 8;
    d.lSpp = s.bits == 24 ? 3 : 1;
    d.dwRGBOrder = s.planeOrder ? 1 : 0;
    d.lXResolution = s.xdpi;
    d.lYResolution = s.ydpi;
    return d;
}

} // namespace slantsize
