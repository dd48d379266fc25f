#pragma once
// The first-generation duplex size detector run over a generated pair, and the distance of its
// corners from the truth.
#include "DetectSizeDuplex.h"
#include "Sides.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace duplexgen {

using Mrl::Ip::CDetectSizeWithDuplex;
using Mrl::Ip::CImg;

using Info = CDetectSizeWithDuplex::tagDETECTSIZEINFO;

inline CDetectSizeWithDuplex::tagOPTION duplexOption(long offset) {
    CDetectSizeWithDuplex::tagOPTION o{};
    o.dwSize = sizeof o;
    o.side_length = -1;
    o.edge_offset = -1;
    o.duplex_offset = offset;
    o.duplex_edge_th[0] = o.duplex_edge_th[1] = -1;
    o.duplex_br_th[0] = o.duplex_br_th[1] = -1;
    o.margin[1] = o.margin[2] = o.margin[3] = -1;
    return o;
}

struct Sides {
    int32_t status = 0;
    Info front{}, back{};
};

inline Sides detect(mrlsynth::DuplexPair& p, long strip, long offset, bool swap = false) {
    Sides out;
    CDetectSizeWithDuplex d;
    CDetectSizeWithDuplex::tagOPTION opt = duplexOption(offset);
    out.status = d.Initialize(sides::setOf(p.front, 0, 0), sides::setOf(p.back, 0, 0), &opt, swap);
    if (out.status != 0)
        return out;
    const long h = p.front.height;
    if (strip <= 0)
        strip = h;
    for (long y = 0; y < h; y += strip) {
        const long n = std::min(strip, h - y);
        const CImg::tagIMGSET f = sides::setOf(p.front, y, n), b = sides::setOf(p.back, y, n);
        out.status = y == 0 ? d.first(f, b) : (y + n >= h ? d.last(f, b) : d.mid(f, b));
        if (out.status != 0)
            return out;
    }
    out.front.dwSize = out.back.dwSize = sizeof(Info);
    opt.side = 1;
    out.status = d.result(&out.front, &opt);
    if (out.status != 0)
        return out;
    opt.side = 0;
    out.status = d.result(&out.back, &opt);
    return out;
}

// The truth's corners in the detector's order, moved inward by M on every side as its integer rule
// moves them, shifted up by shift lines.
inline double cornerError(const mrlsynth::SideTruth& t, const Info& info, long M, long shift) {
    const int horiz[4] = {3, 2, 1, 0}, vert[4] = {0, 3, 2, 1};
    const long a = info.slant.x, c = info.slant.y;
    const bool upright = a == 0 || c == 0;
    const int* order = (upright || c < a) ? horiz : vert;
    long d[4][2];
    if (upright) {
        const long u[4][2] = {{M / 2, -M}, {-M / 2, -M}, {-M / 2, M}, {M / 2, M}};
        std::memcpy(d, u, sizeof d);
    } else {
        const long L = long(std::sqrt(float(a * a + c * c)));
        const long A = M * a / L, B = M * c / L;
        const long m[4][2] = {{A + B, B - A}, {B - A, -A - B}, {-A - B, A - B}, {A - B, A + B}};
        std::memcpy(d, m, sizeof d);
    }
    double worst = 0;
    for (int k = 0; k < 4; ++k) {
        const double wx = t.corners[order[k]][0] + double(d[k][0]);
        const double wy = t.corners[order[k]][1] + double(d[k][1]) - double(shift);
        // The found corner's pixel centre against the continuous truth.
        worst = std::max(worst, std::hypot(double(info.P[k].x) + 0.5 - wx, double(info.P[k].y) + 0.5 - wy));
    }
    return worst;
}

} // namespace duplexgen
