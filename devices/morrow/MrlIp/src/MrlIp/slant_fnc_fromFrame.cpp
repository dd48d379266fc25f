// Slant and corners from a document outline's two edge profiles: median smoothing, outline points
// on each profile's outer hull, long straight segments, a vote between the profiles, then the
// corner lines along and across the slant.
#include "slant_fnc_fromFrame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "EdgePointsInternal.h"
#include "Internal.h"
#include "InternalImg.h"
#include "MrlIp/MrlLogger.h"

namespace Mrl::Ip::frame {

namespace {

constexpr double kPi = 3.1415;

double degreeOf(double dx, double dy) {
    if (dx == 0)
        return dy == 0 ? 0.0 : (dy > 0 ? 90.0 : -90.0);
    return std::atan(dy / dx) * 180.0 / kPi;
}

// Index of the smallest profile value minus the chord through first and end, i.e. the point lying
// furthest below that chord; the earlier one on equal values.
long GetContactPoint(const int16_t* p, long first, long end) {
    if (first == end)
        return end;
    const long dv = long(p[end]) - long(p[first]), dn = end - first;
    long best = first;
    long bestValue = std::numeric_limits<long>::max();
    for (long i = first; i <= end; ++i) {
        if (p[i] < 0)
            continue;
        const long v = long(p[i]) - i * dv / dn;
        if (v < bestValue) {
            bestValue = v;
            best = i;
        }
    }
    return best;
}

void EnumContactPoint(const int16_t* p, long a, long n, int depth, CMrlArray<long>& out) {
    while (depth < 6) {
        const long e = GetContactPoint(p, a, n);
        if (e == a || e == n)
            return;
        ++depth;
        EnumContactPoint(p, a, e, depth, out);
        out.append(e);
        a = e;
    }
}

double get_area(long g, long f, const int16_t* p, long tolerance) {
    if (g <= f)
        return 0;
    const double vf = p[f], vg = p[g], n = double(g - f);
    double sum = 0;
    for (long i = f; i <= g; ++i) {
        const double line = vf + (vg - vf) * double(i - f) / n;
        sum += std::max(0.0, double(p[i]) - line - double(tolerance));
    }
    return sum;
}

bool get_vector_data(const int16_t* p, long count, const CMrlArray<long>& points, std::vector<tagVECTOR_INFO>& out,
                     long yres) {
    const long tolerance = yres * 50 / 2540;
    const size_t n = points.size();
    if (n < 2) {
        tagVECTOR_INFO v{};
        v.vec[0] = 1;
        v.length = 1;
        v.confidence = 0;
        out.push_back(v);
        return true;
    }
    const long* pt = points.data();
    for (size_t i = 0; i + 1 < n; ++i) {
        const long f = pt[i], g = pt[i + 1];
        if (f < 0 || g < 0 || f >= count || g >= count)
            continue;
        tagVECTOR_INFO v{};
        v.vec[0] = g - f;
        v.vec[1] = long(p[g]) - long(p[f]);
        v.length = std::sqrt(double(v.vec[0]) * double(v.vec[0]) + double(v.vec[1]) * double(v.vec[1]));
        v.area = get_area(g, f, p, tolerance);
        v.confidence = v.length == 0 ? -1 : v.area / v.length;
        out.push_back(v);
    }
    return true;
}

void revise_vector_left(tagVECTOR_INFO& v) {
    const int64_t dx = v.vec[0], dy = v.vec[1];
    const int s = (dx == 0 || dy == 0) ? 0 : ((dx < 0) != (dy < 0) ? -1 : 1);
    if (s < 0) {
        v.vec[0] = std::llabs(dy);
        v.vec[1] = std::llabs(dx);
    } else if (s == 0 && dx == 0) {
        v.vec[0] = dy;
        v.vec[1] = 0;
    }
}

void revise_vector_right(tagVECTOR_INFO& v) {
    const int64_t dx = v.vec[0], dy = v.vec[1];
    const int s = (dx == 0 || dy == 0) ? 0 : ((dx < 0) != (dy < 0) ? -1 : 1);
    if (s < 0) {
        v.vec[0] = std::llabs(dx);
        v.vec[1] = std::llabs(dy);
    } else if (s > 0) {
        v.vec[0] = dy;
        v.vec[1] = dx;
    }
}

void remove_lower_confidence(std::vector<tagVECTOR_INFO>& segs, long xres, long yres) {
    const double X = double(xres * 50 / 254), Y = double(yres * 50 / 254);
    const double L = std::trunc(std::sqrt(X * X + Y * Y));
    for (tagVECTOR_INFO& v : segs)
        if (v.length < L || v.confidence > 0.6)
            v.confidence = -1;
}

bool counts(const tagVECTOR_INFO& v) { return v.confidence >= 0; }

double get_party(const std::vector<tagVECTOR_INFO>& segs, const tagVECTOR_INFO& s) {
    double sum = 0;
    for (const tagVECTOR_INFO& v : segs)
        if (counts(v) && IsNear(v.degree, s.degree, 0.5))
            sum += v.length;
    return sum;
}

void add_same_dir_vec(int64_t p[2], const int64_t q[2]) {
    if (p[1] < p[0] && q[0] < q[1]) {
        p[0] += q[1];
        p[1] += q[0];
    } else if (p[0] < p[1]) {
        if (q[1] >= q[0]) {
            p[0] += q[0];
            p[1] += q[1];
        } else {
            p[0] += q[1];
            p[1] += q[0];
        }
    } else {
        p[0] += q[0];
        p[1] += q[1];
    }
}

void get_party(const std::vector<tagVECTOR_INFO>& segs, const tagVECTOR_INFO& s, tagVECTOR_INFO& out) {
    out.confidence = 0;
    for (const tagVECTOR_INFO& v : segs) {
        if (!counts(v) || !IsNear(v.degree, s.degree, 0.5))
            continue;
        out.length += v.length;
        add_same_dir_vec(out.vec, v.vec);
        out.confidence += v.confidence;
    }
    out.degree = degreeOf(double(out.vec[0]), double(out.vec[1]));
}

void get_candidate(const std::vector<tagVECTOR_INFO>& segs, tagVECTOR_INFO& out1, tagVECTOR_INFO& out2) {
    std::vector<std::pair<double, const tagVECTOR_INFO*>> order;
    order.reserve(segs.size());
    for (const tagVECTOR_INFO& v : segs)
        order.emplace_back(counts(v) ? get_party(segs, v) : 0.0, &v);
    // Counting segments first, the larger party first; equal ones keep their order.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        const bool ca = counts(*a.second), cb = counts(*b.second);
        if (ca != cb)
            return ca;
        return ca && a.first > b.first;
    });
    if (order.empty() || !counts(*order[0].second))
        return;
    const tagVECTOR_INFO& first = *order[0].second;
    get_party(segs, first, out1);
    for (size_t i = 1; i < order.size(); ++i) {
        const tagVECTOR_INFO& v = *order[i].second;
        if (!counts(v))
            break;
        if (!IsNear(v.degree, first.degree, 2)) {
            get_party(segs, v, out2);
            break;
        }
    }
}

void majority(tagVECTOR_INFO* A, tagVECTOR_INFO* B) {
    const double a0[2] = {A[0].length, A[1].length}, b0[2] = {B[0].length, B[1].length};
    for (int i = 0; i < 2; ++i) {
        if (!counts(A[i]))
            continue;
        for (int j = 0; j < 2; ++j)
            if (counts(B[j]) && IsNear(A[i].degree, B[j].degree, 1))
                A[i].length += a0[i];
    }
    for (int j = 0; j < 2; ++j) {
        if (!counts(B[j]))
            continue;
        for (int i = 0; i < 2; ++i)
            if (counts(A[i]) && IsNear(B[j].degree, A[i].degree, 1))
                B[j].length += b0[j];
    }
}

const tagVECTOR_INFO& max_vec_info(const tagVECTOR_INFO& a, const tagVECTOR_INFO& b) {
    if (counts(a) && counts(b))
        return b.length >= a.length ? b : a;
    return counts(b) && !counts(a) ? b : a;
}

// The winning vector of the four candidates.
void get_slant_from_candidates(tagVECTOR_INFO* A, tagVECTOR_INFO* B, int64_t& wx, int64_t& wy) {
    wx = wy = 0;
    if (counts(A[0]) && counts(B[0])) {
        disable(&A[0], &A[1]);
        disable(&B[0], &B[1]);
        majority(A, B);
        const tagVECTOR_INFO a = max_vec_info(A[0], A[1]);
        const tagVECTOR_INFO b = max_vec_info(B[0], B[1]);
        const double bl = b.length * 110 / 100;
        const tagVECTOR_INFO& w = a.length > bl ? a : b;
        wx = w.vec[0];
        wy = w.vec[1];
    } else if (counts(A[0])) {
        const tagVECTOR_INFO& w = counts(A[1]) && A[1].confidence < A[0].confidence ? A[1] : A[0];
        wx = w.vec[0];
        wy = w.vec[1];
    } else if (counts(B[0])) {
        const tagVECTOR_INFO& w = counts(B[1]) && B[1].confidence < B[0].confidence ? B[1] : B[0];
        wx = w.vec[0];
        wy = w.vec[1];
    }
}

void get_slant_core(const int16_t* nearEdge, const int16_t* farEdge, long count, int16_t top, long xres, long yres,
                    Mrl::tagPOINT& slant) {
    tagVECTOR_INFO A[2]{}, B[2]{};
    clean_vinfo(&A[0], &A[1], &B[0], &B[1]);
    for (int side = 0; side < 2; ++side) {
        const int16_t* p = side == 0 ? nearEdge : farEdge;
        CMrlArray<long> points;
        if (!points.assign(size_t(count / 2 + 1)) || !get_outline_data(p, count, top, points))
            throw std::bad_alloc();
        std::vector<tagVECTOR_INFO> segs;
        get_vector_data(p, count, points, segs, yres);
        for (tagVECTOR_INFO& v : segs) {
            if (side == 0)
                revise_vector_left(v);
            else
                revise_vector_right(v);
            v.degree = degreeOf(double(v.vec[0]), double(v.vec[1]));
        }
        remove_lower_confidence(segs, xres, yres);
        tagVECTOR_INFO* out = side == 0 ? A : B;
        get_candidate(segs, out[0], out[1]);
    }
    int64_t wx = 0, wy = 0;
    get_slant_from_candidates(A, B, wx, wy);
    slant = slant_from_vector(wx, wy);
}

struct Edge {
    long pos = 0;
    long x = 0;
};

void final_slant_check_for_marsk(const int16_t* nearEdge, const int16_t* farEdge, long count, int16_t top, long xres,
                                 Mrl::tagPOINT& slant) {
    if (slant.x == 0 || slant.y == 0)
        return;
    // A missing edge is position 0 with value 0 (x = top value on the far profile).
    auto firstLast = [count](const int16_t* p, bool last, bool far, long topValue) {
        const Mrl::tagPOINT side = last ? get_lside(p, count) : get_rside(p, count);
        return Edge{side.x, far ? topValue - side.y : side.y};
    };
    const Edge P1 = firstLast(nearEdge, false, false, top), P2 = firstLast(nearEdge, true, false, top);
    const Edge Q1 = firstLast(farEdge, false, true, top), Q2 = firstLast(farEdge, true, true, top);
    const double t = Q1.x == P1.x ? 0.0
                                  : std::atan(double(Q1.pos - P1.pos) / double(std::labs(Q1.x - P1.x))) * 180.0 / kPi;
    const bool uIn = Q2.x == P2.x ||
                     std::atan(double(Q2.pos - P2.pos) / double(std::labs(Q2.x - P2.x))) * 180.0 / kPi <= 2;
    auto dist = [](const Edge& a, const Edge& b) {
        const double dx = double(a.x - b.x), dy = double(a.pos - b.pos);
        return long(std::sqrt(dx * dx + dy * dy));
    };
    const long limit = xres * 600 / 254;
    if (t <= 2 && uIn && (dist(P1, Q1) > limit || dist(P2, Q2) > limit))
        slant = {1, 0};
}

void get_rect(const int16_t* nearEdge, const int16_t* farEdge, const long N[4], const long F[4], Mrl::tagPOINT* pts) {
    const long left = std::min(nearEdge[N[1]], nearEdge[N[2]]);
    const long right = std::max(farEdge[F[1]], farEdge[F[2]]);
    const long topPos = std::min(N[0], F[0]);
    const long bottomPos = std::max(N[3], F[3]);
    pts[0] = {left, bottomPos};
    pts[1] = {right, bottomPos};
    pts[2] = {right, topPos};
    pts[3] = {left, topPos};
}

void get_points_core(const int16_t* nearEdge, const int16_t* farEdge, const long N[4], const long F[4], long xres,
                     long yres, const Mrl::tagPOINT& slant, Mrl::tagPOINT* pts) {
    const __int128 sx = slant.x, sy = slant.y;
    constexpr long lo = std::numeric_limits<long>::min(), hi = std::numeric_limits<long>::max();
    long r = hi, o = lo, B = lo, w = hi;
    auto visit = [&](const int16_t* p, long from, long to, bool lower) {
        for (long i = from; i <= to; ++i) {
            if (p[i] == -1)
                continue;
            const long x = p[i];
            const long y = i * xres / yres;
            long m, k;
            // Slant components have at most five digits; wider products only for huge profiles.
            if (y < (1L << 40) && y > -(1L << 40)) {
                m = (long(sy) * x - long(sx) * y) / long(sy);
                k = (long(sx) * x + long(sy) * y) / long(sx);
            } else {
                m = long((sy * x - sx * __int128(y)) / sy);
                k = long((sx * x + sy * __int128(y)) / sx);
            }
            if (lower) {
                r = std::min(r, m);
                o = std::max(o, k);
            } else {
                B = std::max(B, m);
                w = std::min(w, k);
            }
        }
    };
    visit(nearEdge, N[2], N[3], true);
    visit(farEdge, F[2], F[3], true);
    visit(farEdge, F[0], F[1], false);
    visit(nearEdge, N[0], N[1], false);
    const double Fq = double(slant.x) / double(slant.y);
    const double D = 1.0 / Fq + Fq;
    auto cross = [&](long p, long q) -> Mrl::tagPOINT {
        const double y = (double(q) - double(p)) / D;
        const double x = y * Fq + double(p);
        return {toLong(x), toLong(y)};
    };
    pts[0] = cross(r, w);
    pts[1] = cross(r, o);
    pts[2] = cross(B, o);
    pts[3] = cross(B, w);
}

} // namespace

double fold(double degree) { return degree > 45 ? 90 - degree : degree; }

Mrl::tagPOINT slant_from_vector(int64_t dx, int64_t dy) {
    if (dx != 0 && dy != 0) {
        // Both are sums of non-negative lengths; the signs go in any case.
        const int64_t g = std::gcd(dx, dy);
        dx = dx / g;
        dy = dy / g;
        if (dx < 0)
            dx = -dx;
        if (dy < 0)
            dy = -dy;
    }
    const int extra = std::max(CountSingleFigures(dx), CountSingleFigures(dy)) - 5;
    for (int i = 0; i < extra; ++i) {
        dx /= 10;
        dy /= 10;
    }
    if (dx != 0 && dy != 0)
        return {dy, dx};
    return {1, 0};
}

void revise_median(int16_t* p, long count, long window) {
    if (count <= 0 || window < 1)
        return;
    const long half = window / 2;
    std::vector<int16_t> ext(static_cast<size_t>(count + 2 * half));
    std::fill(ext.begin(), ext.begin() + half, p[0]);
    std::copy(p, p + count, ext.begin() + half);
    std::fill(ext.begin() + half + count, ext.end(), p[count - 1]);
    // The window kept sorted while it slides: one value leaves, one enters.
    std::vector<int16_t> win(ext.begin(), ext.begin() + window);
    std::sort(win.begin(), win.end());
    for (long i = 0; i < count; ++i) {
        p[i] = win[static_cast<size_t>(half)];
        if (i + 1 == count)
            break;
        const int16_t out = ext[static_cast<size_t>(i)], in = ext[static_cast<size_t>(i + window)];
        if (out == in)
            continue;
        auto at = std::lower_bound(win.begin(), win.end(), out);
        if (in > out) {
            auto to = std::lower_bound(at + 1, win.end(), in);
            std::move(at + 1, to, at);
            *(to - 1) = in;
        } else {
            auto to = std::upper_bound(win.begin(), at, in);
            std::move_backward(to, at, at + 1);
            *to = in;
        }
    }
}

void revise_median_edges(int16_t* p, long count, long window) {
    for (long f = 0; f < count;) {
        if (p[f] == -1) {
            ++f;
            continue;
        }
        long l = f;
        while (l + 1 < count && p[l + 1] != -1)
            ++l;
        revise_median(p + f, l - f + 1, window);
        f = l + 1;
    }
}

void get_4index(const int16_t* p, long count, long q[4]) {
    q[0] = 0;
    q[1] = count - 1;
    q[2] = 0;
    q[3] = count - 1;
    for (long i = 0; i < count; ++i)
        if (p[i] != -1) {
            q[0] = i;
            break;
        }
    int16_t smallest = std::numeric_limits<int16_t>::max();
    bool any = false;
    for (long i = 0; i < count; ++i)
        if (p[i] >= 0 && (!any || p[i] < smallest)) {
            smallest = p[i];
            any = true;
        }
    if (any) {
        for (long i = 0; i < count; ++i)
            if (p[i] == smallest) {
                q[1] = i;
                break;
            }
        for (long i = count - 1; i >= 0; --i)
            if (p[i] == smallest) {
                q[2] = i;
                break;
            }
    }
    for (long i = count - 1; i >= 0; --i)
        if (p[i] != -1) {
            q[3] = i;
            break;
        }
}

bool get_outline_data(const int16_t* p, long count, int16_t top, CMrlArray<long>& points) {
    if (count <= 0)
        return true;
    std::vector<int16_t> filled(p, p + count);
    for (int16_t& v : filled)
        if (v < 0)
            v = top;
    const long a = get_left_index(p, count), c = get_right_index(p, count);
    points.append(a);
    EnumContactPoint(filled.data(), a, c, 0, points);
    points.append(c);
    return true;
}

void get_slant_fromFrame(int16_t* nearEdge, int16_t* farEdge, long count, int16_t top, int16_t xres, int16_t yres,
                         Mrl::tagPOINT* slant, Mrl::tagPOINT* corners, Mrl::tagPOINT* box) {
    if (nearEdge == nullptr || farEdge == nullptr || slant == nullptr || corners == nullptr || box == nullptr)
        return;
    clean_result_arg(slant, corners, box);
    if (count <= 0 || xres < 1 || yres < 1)
        return;
    const long window = get_median_range(xres);
    revise_median_edges(nearEdge, count, window);
    revise_median_edges(farEdge, count, window);
    long N[4], F[4];
    get_4indexes(nearEdge, farEdge, count, N, F);
    get_slant_core(nearEdge, farEdge, count, top, xres, yres, *slant);
    final_slant_check_for_marsk(nearEdge, farEdge, count, top, xres, *slant);
    // get_points: the far profile back into plain values.
    for (long i = 0; i < count; ++i)
        if (farEdge[i] != -1)
            farEdge[i] = int16_t(top - farEdge[i]);
    if (slant->x != 0 && slant->y != 0)
        get_points_core(nearEdge, farEdge, N, F, xres, yres, *slant, corners);
    else
        get_rect(nearEdge, farEdge, N, F, corners);
    get_rect(nearEdge, farEdge, N, F, box);
}

} // namespace Mrl::Ip::frame

using Mrl::Ip::frame::fold;

bool operator==(const tagVECTOR_INFO& a, const tagVECTOR_INFO& b) {
    return a.vec[0] == b.vec[0] && a.vec[1] == b.vec[1] && a.length == b.length && a.degree == b.degree &&
           a.confidence == b.confidence;
}

double pi() { return Mrl::Ip::frame::kPi; }

void get_slant_fromFrame(int16_t* nearEdge, int16_t* farEdge, long count, int16_t top, int16_t xres,
                         int16_t yres, Mrl::tagPOINT* slant, Mrl::tagPOINT* corners, Mrl::tagPOINT* box) {
    try {
        Mrl::Ip::frame::get_slant_fromFrame(nearEdge, farEdge, count, top, xres, yres, slant, corners, box);
    } catch (...) {
        // Memory is all that can run out in it.
        clean_result_arg(slant, corners, box);
        try {
            Mrl::MrlLogger::writeLog("ERROR: get_slant_fromFrame: out of memory");
        } catch (...) {
        }
    }
}

bool IsNear(double a, double b, double limit) { return std::fabs(fold(a) - fold(b)) < limit; }

int CountSingleFigures(int64_t n) {
    int digits = 0;
    while (n != 0) {
        n /= 10;
        ++digits;
    }
    return digits;
}

void clean_vinfo(tagVECTOR_INFO* a1, tagVECTOR_INFO* a2, tagVECTOR_INFO* b1, tagVECTOR_INFO* b2) {
    for (tagVECTOR_INFO* v : {a1, a2, b1, b2})
        if (v != nullptr)
            v->confidence = -1;
}

void disable(const tagVECTOR_INFO* a, tagVECTOR_INFO* b) {
    if (a != nullptr && b != nullptr && *a == *b) {
        b->confidence = -1;
        b->length = 0;
    }
}

void clean_result_arg(Mrl::tagPOINT* slant, Mrl::tagPOINT* corners, Mrl::tagPOINT* box) {
    if (slant != nullptr)
        *slant = {1, 0};
    for (Mrl::tagPOINT* set : {corners, box})
        if (set != nullptr)
            for (int i = 0; i < 4; ++i)
                set[i] = {0, 0};
}

void get_4indexes(const int16_t* nearEdge, const int16_t* farEdge, long count, long nearQ[4], long farQ[4]) {
    if (nearEdge != nullptr && nearQ != nullptr)
        Mrl::Ip::frame::get_4index(nearEdge, count, nearQ);
    if (farEdge != nullptr && farQ != nullptr)
        Mrl::Ip::frame::get_4index(farEdge, count, farQ);
}

long get_left_index(const int16_t* p, long count) {
    if (p != nullptr)
        for (long i = 0; i < count; ++i)
            if (p[i] >= 0)
                return i;
    return 0;
}

long get_right_index(const int16_t* p, long count) {
    if (p != nullptr)
        for (long i = count - 1; i >= 0; --i)
            if (p[i] >= 0)
                return i;
    return count - 1;
}

Mrl::tagPOINT get_rside(const int16_t* p, long count) {
    if (p != nullptr)
        for (long i = 0; i < count; ++i)
            if (p[i] != -1)
                return {i, p[i]};
    return {0, 0};
}

Mrl::tagPOINT get_lside(const int16_t* p, long count) {
    if (p != nullptr)
        for (long i = count - 1; i >= 0; --i)
            if (p[i] != -1)
                return {i, p[i]};
    return {0, 0};
}

bool dump_data(const int16_t* values, long count, const char* path) {
    if (values == nullptr || path == nullptr)
        return false;
    const int fd = Mrl::detail::openForWrite(path, false);
    if (fd < 0)
        return false;
    bool ok = true;
    try {
        std::string text;
        char buf[48];
        for (long i = 0; i < count; ++i) {
            const int len = std::snprintf(buf, sizeof buf, "%ld, %d\n", i, int(values[i]));
            text.append(buf, size_t(len));
        }
        ok = Mrl::detail::writeAll(fd, text.data(), text.size());
    } catch (...) {
        ok = false;
    }
    // A dump cut short would read as a shorter one: it goes, if the name still holds this file.
    struct stat opened {}, named {};
    if (!ok && ::fstat(fd, &opened) == 0 && ::lstat(path, &named) == 0 && opened.st_dev == named.st_dev &&
        opened.st_ino == named.st_ino)
        ::unlink(path);
    ::close(fd);
    return ok;
}

void dump_vector(const tagVECTOR_INFO*, long, const char*) {}
void dump_degree(const tagVECTOR_INFO*, long, const char*) {}
void dump_area(const tagVECTOR_INFO*, long, const char*) {}
void dump_confidence(const tagVECTOR_INFO*, long, const char*) {}
void dump_length(const tagVECTOR_INFO*, long, const char*) {}
void dump_pvvec(const Mrl::tagPOINT*, long, const char*) {}
void dump_xvec(const long*, long, const char*) {}
void dump_sort(const tagVECTOR_INFO* const*, long, const char*) {}
void dump_sort2(const tagVECTOR_INFO* const*, long, const char*) {}
void dump_candidate_left(const tagVECTOR_INFO*, const tagVECTOR_INFO*, const char*) {}
void dump_candidate_right(const tagVECTOR_INFO*, const tagVECTOR_INFO*, const char*) {}
