#pragma once
// The first-generation size detector run over a generated side, and where its corners are to be.
#include "DetectSize.h"
#include "Sides.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace firstgen {

using Mrl::Ip::CDetectSize;
using Mrl::Ip::CImg;

inline CDetectSize::tagOPTION defaultOption() {
    CDetectSize::tagOPTION o{};
    o.dwSize = sizeof o;
    for (int64_t& v : o.sensorPos)
        v = -1;
    o.edge_th[0] = o.edge_th[1] = -1;
    o.length_x = -1;
    o.length_y = -1;
    o.margin[1] = o.margin[2] = o.margin[3] = -1;
    return o;
}

struct Found {
    int32_t status = 0;
    CDetectSize::tagDETECTSIZEINFO info{};
};

inline Found detect(mrlsynth::ScannedSide& s, long strip, const CDetectSize::tagOPTION& opt) {
    CDetectSize d;
    Found r;
    r.info.dwSize = sizeof r.info;
    r.status = d.Initialize(sides::setOf(s, 0, 0), &opt);
    if (r.status != 0)
        return r;
    if (strip <= 0)
        strip = s.height;
    for (long y = 0; y < s.height; y += strip) {
        const long n = std::min(strip, s.height - y);
        const CImg::tagIMGSET set = sides::setOf(s, y, n);
        r.status = y == 0 ? d.first(set) : (y + n >= s.height ? d.last(set) : d.mid(set));
        if (r.status != 0)
            return r;
    }
    r.status = d.result(&r.info, &opt);
    return r;
}

// Where the detector is to put the corners, in its order (C1 to C4), from the generator's truth:
// the edges as the detector finds them (the shadowed top edge where the plate starts to darken, a
// fifth of the comparison distance above it), then the margin: J at the sides and top and 2J at
// the bottom, or J/2 at the sides and J at top and bottom for an upright sheet.
// The detector works in square pixels: with a y resolution below the x resolution on resampled
// columns, with one above it on scaled lines; the margin is applied there and scaled back. The
// comparison distance is added to the scaled lines unscaled, as the detector does, so the top edge lies
// n - 8n/10 × Y/X page lines above where the plate starts to darken (n/5 at square pixels).
inline void expectedCorners(const mrlsynth::ScannedSide& s, long J, double n, Mrl::tagPOINT slant,
                            double out[4][2]) {
    const mrlsynth::SideTruth& t = s.truth;
    const long X = s.xdpi, Y = s.ydpi;
    const double fx = Y < X ? double(Y) / double(X) : 1.0;
    const double fy = X < Y ? double(X) / double(Y) : 1.0;
    if (Y < X) {
        J = J * Y / X;
        slant.x = slant.x * Y / X;
    } else if (X < Y) {
        slant.y = slant.y * X / Y;
    }
    double c[4][2];
    std::memcpy(c, t.corners, sizeof c);
    if (t.shadowEdge > 0)
        for (int k : {0, 1})
            c[k][1] -= t.shadowLines + n - 0.8 * n * (X < Y ? double(Y) / double(X) : 1.0);
    for (auto& p : c)
        p[0] *= fx, p[1] *= fy;
    // Corners in the detector's order: near-horizontal slant bottom-left, bottom-right, top-right,
    // top-left; near-vertical top-left, bottom-left, bottom-right, top-right.
    const int horiz[4] = {3, 2, 1, 0}, vert[4] = {0, 3, 2, 1};
    const bool upright = slant.x == 0 || slant.y == 0;
    const bool h = upright || slant.y < slant.x;
    const int* order = h ? horiz : vert;
    double d[4][2];
    for (int k = 0; k < 4; ++k)
        d[k][0] = c[order[k]][0], d[k][1] = c[order[k]][1];
    if (upright) {
        const double j = double(J);
        const double m[4][2] = {{j / 2, -j}, {-j / 2, -j}, {-j / 2, j}, {j / 2, j}};
        for (int k = 0; k < 4; ++k)
            out[k][0] = (d[k][0] + m[k][0]) / fx, out[k][1] = (d[k][1] + m[k][1]) / fy;
        return;
    }
    // The margin as the detector's integer rule moves the corners.
    const long a = slant.x, cc = slant.y;
    const long I = long(std::sqrt(float(a * a + cc * cc)));
    const long A = a * J / I, B = cc * J / I, A2 = 2 * a * J / I, B2 = 2 * cc * J / I;
    const long mh[4][2] = {{B2 + A, B - A2}, {B2 - A, -B - A2}, {-B - A, A - B}, {A - B, A + B}};
    const long mv[4][2] = {{A + B, B - A}, {B - A2, -A - B2}, {-B - A2, A - B2}, {A - B, A + B}};
    for (int k = 0; k < 4; ++k) {
        out[k][0] = (d[k][0] + double(h ? mh[k][0] : mv[k][0])) / fx;
        out[k][1] = (d[k][1] + double(h ? mh[k][1] : mv[k][1])) / fy;
    }
}

// A found corner is a pixel; its centre is compared with the continuous truth. Distances count in
// the pixels of the lower resolution, the square pixels the detector works in.
inline double cornerError(const CDetectSize::tagDETECTSIZEINFO& info, const double want[4][2], double fx = 1,
                          double fy = 1) {
    double worst = 0;
    for (int k = 0; k < 4; ++k)
        worst = std::max(worst, std::hypot((double(info.P[k].x) + 0.5 - want[k][0]) * fx,
                                           (double(info.P[k].y) + 0.5 - want[k][1]) * fy));
    return worst;
}

// The truth's slant as the detector's vector states it: the top edge's fall to the right for a
// near-horizontal vector, the left side's lean (in page pixels) for a near-vertical one.
inline double truthSlant(const mrlsynth::ScannedSide& s, const Mrl::tagPOINT& found) {
    const auto& c = s.truth.corners;
    if (found.x >= found.y)
        return s.truth.skewDeg;
    return -std::atan2(c[3][0] - c[0][0], c[3][1] - c[0][1]) * 180 / M_PI;
}

} // namespace firstgen
