#pragma once
// Generated two-sided pages for the document-finding steps: a check on a dark backing (front and
// back, the back seen from behind), a check in front of a bright backing with its lamp's shadow,
// and the measures of a page that has been turned upright.
#include "MrlIp/Img.h"
#include "MrlSynth/DarkSide.h"
#include "MrlSynth/ScannedSide.h"
#include "PixvoKorrin/Records.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace corners {

using Mrl::Pixvo::CImg;

inline CImg image(const std::vector<uint8_t>& pixels, long width, long height, long stride, long spp, long xdpi,
                  long ydpi) {
    CImg out;
    out.createImg(width, height, stride, 8, spp, Mrl::PIXEL_ORDER, xdpi, ydpi);
    std::memcpy(out.getImage(), pixels.data(), static_cast<size_t>(stride * height));
    return out;
}

// Lines [first, first + count) of a page as an image of their own.
inline CImg lines(const CImg& page, long first, long count) {
    CImg out;
    out.createImg(page.getWidth(), count, page.getSync(), page.getBps(), page.getSpp(), page.getRGBOrder(),
                  page.getXResolution(), page.getYResolution());
    std::memcpy(out.getImage(), page.getImage() + first * page.getSync(), static_cast<size_t>(count * page.getSync()));
    return out;
}

struct DarkPair {
    MrlSynth::ScannedSide front, back;
    double paperWidthPx, paperHeightPx;
};

// The front as given; the back is the same sheet seen from behind: mirrored left to right, so
// turned the other way, with noise of its own.
inline DarkPair darkPairOf(const MrlSynth::DarkSideSpec& f) {
    MrlSynth::DarkSideSpec b = f;
    b.centreXMm = f.pageWidthMm - f.centreXMm;
    b.skewDeg = -f.skewDeg;
    b.seed = f.seed + 1000;
    return {MrlSynth::drawDarkSide(f), MrlSynth::drawDarkSide(b), f.paperWidthMm * f.xdpi / 25.4,
            f.paperHeightMm * f.ydpi / 25.4};
}

inline MrlSynth::DarkSideSpec darkFront(double skewDeg, int samples = 1, int dpi = 200, uint32_t seed = 1) {
    MrlSynth::DarkSideSpec f;
    f.skewDeg = skewDeg;
    f.xdpi = f.ydpi = dpi;
    f.samples = samples;
    f.centreXMm = 88;
    f.centreYMm = 52;
    f.seed = seed;
    return f;
}

inline DarkPair darkPair(double skewDeg, int samples = 1, int dpi = 200, uint32_t seed = 1) {
    return darkPairOf(darkFront(skewDeg, samples, dpi, seed));
}

inline CImg image(const MrlSynth::ScannedSide& s) {
    return image(s.pixels, s.width, s.height, s.stride, s.samples, s.xdpi, s.ydpi);
}
inline CImg image(const mrlsynth::ScannedSide& s) {
    return image(std::vector<uint8_t>(s.pixels.begin(), s.pixels.end()), s.width, s.height, s.sync,
                 s.bits == 24 ? 3 : 1, s.xdpi, s.ydpi);
}

inline void corners8(const Mrl::Pixvo::MRT4::tagDETECT4POINTSINFO& p, long c[8]) {
    const long v[8] = {p.LeftTop.x,    p.LeftTop.y,    p.RightTop.x,    p.RightTop.y,
                       p.LeftBottom.x, p.LeftBottom.y, p.RightBottom.x, p.RightBottom.y};
    std::memcpy(c, v, sizeof v);
}

// The same record, field by field (the padding after the last byte field is not compared).
inline bool sameRecord(const Mrl::Pixvo::MRT4::tagDETECT4POINTSINFO& a, const Mrl::Pixvo::MRT4::tagDETECT4POINTSINFO& b) {
    return std::memcmp(&a, &b, offsetof(Mrl::Pixvo::MRT4::tagDETECT4POINTSINFO, bCarrierSheetMode) + 1) == 0;
}

// Largest distance of the corners (top-left, top-right, bottom-left, bottom-right) from the truth
// (top-left, top-right, bottom-right, bottom-left), pixel indices taken as pixel centres.
template <class Truth>
double cornerError(const Truth& t, const long c[8], double dy = 0) {
    const int order[4] = {0, 1, 3, 2};
    double worst = 0;
    for (int k = 0; k < 4; ++k) {
        const double* p = t.corners[order[k]];
        worst = std::max(worst, std::hypot(c[2 * k] + 0.5 - p[0], c[2 * k + 1] + 0.5 - (p[1] + dy)));
    }
    return worst;
}

// How far an upright page's light area is from having straight, level and plumb edges: half the
// spread of its left, right, top and bottom edge positions (so "within +-e px"), measured on every
// line and column between 10 px in from the area's ends. Background is at or below the level.
inline double uprightError(const CImg& page, int level = 80) {
    const long W = page.getWidth(), H = page.getHeight(), spp = page.getSpp();
    auto light = [&](long x, long y) { return page.getImage()[y * page.getSync() + x * spp] > level; };
    std::vector<long> rows, cols;
    long top = H, bottom = -1, left = W, right = -1;
    for (long y = 0; y < H; ++y)
        for (long x = 0; x < W; ++x)
            if (light(x, y)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
    if (bottom < 0)
        return 1e9;
    double worst = 0;
    auto spread = [&](bool byRow, bool fromStart) {
        long lo = 1L << 40, hi = -1;
        const long a = (byRow ? top : left) + 10, b = (byRow ? bottom : right) - 10;
        for (long i = a; i <= b; ++i) {
            long found = -1;
            const long n = byRow ? W : H;
            for (long k = 0; k < n; ++k) {
                const long j = fromStart ? k : n - 1 - k;
                if (byRow ? light(j, i) : light(i, j)) {
                    found = j;
                    break;
                }
            }
            if (found < 0)
                continue;
            lo = std::min(lo, found);
            hi = std::max(hi, found);
        }
        if (hi >= 0)
            worst = std::max(worst, double(hi - lo) / 2);
    };
    spread(true, true);
    spread(true, false);
    spread(false, true);
    spread(false, false);
    return worst;
}

} // namespace corners
