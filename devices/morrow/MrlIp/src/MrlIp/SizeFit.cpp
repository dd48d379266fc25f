// Outline sides, difference vectors, enclosing lines and corners.
#include "SizeFit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "EdgePointsInternal.h"
#include "MrlIp/EdgePoints.h"
#include "MrlIp/SizeVectors.h"

namespace {

bool split(const long* values, const std::vector<long>& indices, std::vector<long>* parts, bool top) {
    if (values == nullptr || parts == nullptr)
        return false;
    try {
        if (indices.empty())
            return true;
        size_t firstBest = 0, lastBest = 0;
        for (size_t k = 1; k < indices.size(); ++k) {
            const long v = values[indices[k]], b = values[indices[firstBest]];
            if (top ? v < b : v > b)
                firstBest = k;
        }
        const long best = values[indices[firstBest]];
        for (size_t k = indices.size(); k-- > 0;)
            if (values[indices[k]] == best) {
                lastBest = k;
                break;
            }
        parts[0].insert(parts[0].end(), indices.begin(), indices.begin() + static_cast<long>(firstBest) + 1);
        for (size_t k = indices.size(); k-- > lastBest;)
            parts[1].push_back(indices[k]);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

extern "C" {

bool get_sep_xvec(const long* values, const std::vector<long>& indices, std::vector<long>* parts) {
    return split(values, indices, parts, true);
}

bool get_sep_xvec_ex(const long* values, const std::vector<long>& indices, std::vector<long>* parts, bool top) {
    return split(values, indices, parts, top);
}

bool get_pvec(const long* values, const std::vector<long>& indices, std::vector<Mrl::tagPOINT>& points) {
    if (values == nullptr)
        return false;
    try {
        for (size_t k = 1; k < indices.size(); ++k) {
            const long p = indices[k - 1], q = indices[k];
            const long dx = q > p ? q - p : p - q;
            __int128 dv = static_cast<__int128>(values[q]) - values[p];
            if (dv < 0)
                dv = -dv;
            points.push_back({dx, static_cast<long>(std::min<__int128>(dv, std::numeric_limits<long>::max()))});
        }
        return true;
    } catch (...) {
        return false;
    }
}

} // extern "C"

namespace Mrl::Ip {

void CRemovePVec::operator()(std::vector<Mrl::tagPOINT>& v) const {
    v.erase(std::remove_if(v.begin(), v.end(),
                           [&](const Mrl::tagPOINT& p) {
                               const double x = static_cast<double>(p.x), y = static_cast<double>(p.y);
                               return std::sqrt(x * x + y * y) < limit;
                           }),
            v.end());
}

Mrl::tagPOINT CMaxLengthVec::operator()(const std::vector<Mrl::tagPOINT>& v) const {
    size_t best = 0;
    double bestLen = -1;
    for (size_t k = 0; k < v.size(); ++k) {
        const double x = static_cast<double>(v[k].x), y = static_cast<double>(v[k].y);
        if (x * x + y * y > bestLen) {
            bestLen = x * x + y * y;
            best = k;
        }
    }
    return v[best];
}

void CRemovePVec2::operator()(std::vector<Mrl::tagPOINT>& v) const {
    v.erase(std::remove_if(v.begin(), v.end(),
                           [&](const Mrl::tagPOINT& p) {
                               const double s = static_cast<double>(p.y) / static_cast<double>(p.x);
                               return !(s >= lower && s <= upper);
                           }),
            v.end());
}

Mrl::tagPOINT slantFromSide(const long* values, const std::vector<long>& side, bool left, double minLength) {
    std::vector<Mrl::tagPOINT> vecs;
    if (!get_pvec(values, side, vecs))
        throw std::bad_alloc();
    CRemovePVec{minLength}(vecs);
    if (vecs.size() >= 2) {
        const Mrl::tagPOINT longest = CMaxLengthVec{}(vecs);
        const double s = static_cast<double>(longest.y) / static_cast<double>(longest.x);
        CRemovePVec2{s - 0.1, s + 0.1}(vecs);
    }
    long sx = 0, sy = 0;
    for (const Mrl::tagPOINT& p : vecs) {
        sx += clamp32(p.x);
        sy += clamp32(p.y);
    }
    if (left)
        return {sy, sx};
    return {sx, sy};
}

EnclosingLines enclosingLines(long a, long c, const long* const* edges, int count, long left, long right) {
    EnclosingLines r{std::numeric_limits<long>::min(), std::numeric_limits<long>::max(),
                     std::numeric_limits<long>::min(), std::numeric_limits<long>::max()};
    a = clamp32(a);
    c = clamp32(c);
    if (a == 0 || c == 0)
        return r;
    for (int k = 0; k < count; ++k) {
        const long* e = edges[k];
        if (e == nullptr)
            continue;
        for (long col = left; col <= right; ++col) {
            if (e[col] < 0)
                continue;
            const long y = clamp32(e[col]);
            const long x = clamp32(col);
            const long s = (a * y - c * x) / a;
            const long t = (a * x + c * y) / c;
            r.g = std::max(r.g, s);
            r.m = std::min(r.m, s);
            r.l = std::max(r.l, t);
            r.o = std::min(r.o, t);
        }
    }
    return r;
}

void cornersFromLines(long a, long c, const EnclosingLines& lines, Mrl::tagPOINT corners[4]) {
    corners[0] = cross(a, c, lines.g, lines.o);
    corners[1] = cross(a, c, lines.g, lines.l);
    corners[2] = cross(a, c, lines.m, lines.l);
    corners[3] = cross(a, c, lines.m, lines.o);
    // Kept within 32 bits, so that the margins can be added.
    for (int k = 0; k < 4; ++k)
        corners[k] = {clamp32(corners[k].x), clamp32(corners[k].y)};
}

} // namespace Mrl::Ip
