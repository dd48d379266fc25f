#include "Outlines.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

namespace outlines {

namespace {
// The span of the convex quadrilateral's crossing with the line u = c (u the x of each corner when
// byColumn, else its y); false when the line misses it.
bool span(const double q[4][2], bool byColumn, double c, double& lo, double& hi) {
    const int u = byColumn ? 0 : 1, v = byColumn ? 1 : 0;
    lo = 1e300;
    hi = -1e300;
    for (int i = 0; i < 4; ++i) {
        const double* a = q[i];
        const double* b = q[(i + 1) % 4];
        if ((a[u] - c) * (b[u] - c) > 0 || a[u] == b[u])
            continue;
        const double t = (c - a[u]) / (b[u] - a[u]);
        const double w = a[v] + t * (b[v] - a[v]);
        lo = std::min(lo, w);
        hi = std::max(hi, w);
    }
    return lo <= hi;
}
} // namespace

Profiles ofTruth(const mrlsynth::SideTruth& truth, long width, long height, bool byColumn) {
    const long n = byColumn ? width : height, limit = byColumn ? height : width;
    Profiles p;
    p.nearEdge.assign(size_t(n), -1);
    p.farEdge.assign(size_t(n), -1);
    for (long k = 0; k < n; ++k) {
        double lo, hi;
        if (!span(truth.corners, byColumn, k + 0.5, lo, hi))
            continue;
        const long first = std::max(0L, long(std::ceil(lo - 0.5)));
        const long last = std::min(limit - 1, long(std::floor(hi - 0.5)));
        if (first > last)
            continue;
        p.nearEdge[size_t(k)] = first;
        p.farEdge[size_t(k)] = last;
    }
    return p;
}

Profiles combined(const mrlsynth::DuplexPair& pr) {
    const Profiles f = ofTruth(pr.front.truth, pr.front.width, pr.front.height);
    const Profiles b = ofTruth(pr.back.truth, pr.back.width, pr.back.height);
    const long W = pr.front.width;
    const long frontShift = std::max(pr.backOffsetLines, 0L), backShift = std::max(-pr.backOffsetLines, 0L);
    Profiles c;
    c.nearEdge.assign(size_t(W), -1);
    c.farEdge.assign(size_t(W), -1);
    for (long k = 0; k < W; ++k) {
        const size_t fk = size_t(k), bk = size_t(W - 1 - k);
        int64_t t = -1, u = -1;
        if (f.nearEdge[fk] >= 0) {
            t = f.nearEdge[fk] + frontShift;
            u = f.farEdge[fk] + frontShift;
        }
        if (b.nearEdge[bk] >= 0) {
            t = t < 0 ? b.nearEdge[bk] + backShift : std::min<int64_t>(t, b.nearEdge[bk] + backShift);
            u = std::max<int64_t>(u, b.farEdge[bk] + backShift);
        }
        c.nearEdge[fk] = t;
        c.farEdge[fk] = u;
    }
    return c;
}

const mrlsynth::DuplexPair& pair(double skewDeg, int dpi, long offset, double heightMm) {
    static std::map<std::string, mrlsynth::DuplexPair> cache;
    const std::string key = std::to_string(skewDeg) + "/" + std::to_string(dpi) + "/" + std::to_string(offset) + "/" + std::to_string(heightMm);
    auto it = cache.find(key);
    if (it == cache.end()) {
        mrlsynth::SideSpec spec;
        spec.skewDeg = skewDeg;
        spec.xdpi = spec.ydpi = dpi;
        spec.topMm = skewDeg < 0 ? 30 : 15;
        spec.heightMm = heightMm;
        spec.imageHeightMm = heightMm + 50;
        spec.optics.lampSide = -1;
        spec.seed = uint32_t(700 + skewDeg * 100);
        it = cache.emplace(key, mrlsynth::drawDuplexPair(spec, offset)).first;
    }
    return it->second;
}

double degrees(const Mrl::tagPOINT& s) {
    const double a = std::atan2(double(s.y), double(s.x)) * 180.0 / 3.141592653589793;
    return a > 45 ? a - 90 : a;
}

double distance(const Mrl::tagPOINT& p, const double t[2], double dy) {
    return std::hypot(double(p.x) + 0.5 - t[0], double(p.y) + 0.5 - (t[1] + dy));
}

} // namespace outlines
