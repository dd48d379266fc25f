// Outline of a light document on a dark ground: per row its first and last light column, thinned
// to the corners of each edge's convex hull (or joined into one simplified polygon), and the mask
// that whitens everything outside such an outline.
#include "DetectWidthInternal.h"

#include "PageCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

namespace {

using Mrl::tagPOINT;

// Chains the library made, with their point counts: a record's pointers are freed only while they
// are known here. Never destroyed, so that a release from an exit handler still finds its chains;
// the keys are disguised, so that a leak checker still sees a chain nobody released as lost.
struct ChainRegistry {
    std::mutex mutex;
    std::unordered_map<uintptr_t, int64_t> live;
};
ChainRegistry& chains() {
    static ChainRegistry* r = new ChainRegistry;
    return *r;
}

uintptr_t chainKey(const void* p) { return ~reinterpret_cast<uintptr_t>(p); }

tagPOINT* newChain(const std::vector<tagPOINT>& points) {
    auto* p = static_cast<tagPOINT*>(std::calloc(std::max<size_t>(points.size(), 1), sizeof(tagPOINT)));
    if (p == nullptr)
        throw std::bad_alloc();
    std::copy(points.begin(), points.end(), p);
    try {
        std::lock_guard<std::mutex> lock(chains().mutex);
        chains().live[chainKey(p)] = static_cast<int64_t>(points.size());
    } catch (...) {
        std::free(p);
        throw;
    }
    return p;
}

void freeChain(tagPOINT* p) {
    if (p == nullptr)
        return;
    std::lock_guard<std::mutex> lock(chains().mutex);
    if (chains().live.erase(chainKey(p)) != 0)
        std::free(p);
}

struct Raise {
    int32_t code;
};
void OnAssertThrow(bool condition, int32_t code) {
    if (!condition)
        throw Raise{code};
}

using Chain = std::vector<tagPOINT>;

// A row of n bits read 64 at a time, first pixel in the top bit; bits past n read as set.
class RowWords {
public:
    RowWords(const unsigned char* row, int64_t n) : m_row(row), m_n(n) {}
    uint64_t word(int64_t w) const {
        if (64 * w + 64 <= m_n) {
            uint64_t v = 0;
            std::memcpy(&v, m_row + 8 * w, 8);
            return __builtin_bswap64(v);
        }
        uint64_t v = 0;
        for (int64_t j = 0; j < 8; ++j) {
            const int64_t b = 8 * w + j;
            unsigned v8 = 0xFF;
            if (b < m_n / 8)
                v8 = m_row[b];
            else if (b == m_n / 8 && m_n % 8)
                v8 = m_row[b] | (0xFFu >> (m_n % 8));
            v = v << 8 | v8;
        }
        return v;
    }
    // The first pixel at or after pos (below limit) whose bit is `set`, else limit.
    int64_t next(int64_t pos, bool set, int64_t limit) const {
        int64_t w = pos / 64;
        uint64_t x = (set ? word(w) : ~word(w)) & (~0ull >> (pos % 64));
        while (x == 0) {
            if (64 * ++w >= limit)
                return limit;
            x = set ? word(w) : ~word(w);
        }
        return std::min<int64_t>(64 * w + __builtin_clzll(x), limit);
    }
    // The last pixel at or before pos whose bit is `set`, else -1.
    int64_t previous(int64_t pos, bool set) const {
        int64_t w = pos / 64;
        uint64_t x = (set ? word(w) : ~word(w)) & (~0ull << (63 - pos % 64));
        while (x == 0) {
            if (w-- == 0)
                return -1;
            x = set ? word(w) : ~word(w);
        }
        return 64 * w + 63 - __builtin_ctzll(x);
    }

private:
    const unsigned char* m_row;
    int64_t m_n;
};

} // namespace

// The light extent DetectWidthBin gives a row, found directly: its erasing turns every clear run
// shorter than t = max(a, b) set and leaves the outer set runs as they are, so the extent runs from
// the first pixel of the first clear run of at least t pixels to the last pixel of the last one.
void LightExtent(const unsigned char* row, int64_t n, uint32_t a, uint32_t b, int64_t& x, int64_t& cx) {
    x = cx = 0;
    if (n <= 0)
        return;
    const int64_t t = std::max(a, b);
    const RowWords bits(row, n);
    int64_t left = -1;
    for (int64_t pos = 0; pos < n;) {
        const int64_t s = bits.next(pos, false, n);
        if (s >= n)
            break;
        const int64_t e = bits.next(s, true, std::min(n, s + std::max<int64_t>(t, 1)));
        if (e - s >= t) {
            left = s;
            break;
        }
        pos = e;
    }
    if (left < 0)
        return;
    int64_t right = -1;
    for (int64_t pos = n - 1; pos >= 0;) {
        const int64_t e = bits.previous(pos, false);
        if (e < 0)
            break;
        const int64_t s = bits.previous(e, true) + 1;
        if (e - s + 1 >= t) {
            right = e;
            break;
        }
        pos = s - 1;
    }
    if (right > left) {
        x = left;
        cx = right - left + 1;
    }
}

namespace {

tagPOINT GetContactPoint(const Chain& c, size_t first, size_t last, int side, size_t& index) {
    index = first;
    const int64_t dx = c[last].x - c[first].x, dy = c[last].y - c[first].y;
    if (first == last || dy == 0)
        return c[first];
    auto value = [&](const tagPOINT& p) { return static_cast<int32_t>(p.x - (p.y * dx + dy / 2) / dy); };
    int32_t best = value(c[first]);
    for (size_t i = first + 1; i <= last; ++i) {
        const int32_t v = value(c[i]);
        if (side == 0 ? v < best : v > best) {
            best = v;
            index = i;
        }
    }
    return c[index];
}

void EnumContactPoint(const Chain& c, Chain& out, size_t first, size_t last, int side) {
    for (;;) {
        size_t k = first;
        GetContactPoint(c, first, last, side, k);
        if (k == first || k == last)
            return;
        EnumContactPoint(c, out, first, k, side);
        out.push_back(c[k]);
        first = k;
    }
}

} // namespace

long TraceOutline(Chain& chain, int side, int64_t, int64_t, uint32_t) {
    if (chain.size() < 3)
        return static_cast<long>(chain.size());
    Chain out{chain.front()};
    EnumContactPoint(chain, out, 0, chain.size() - 1, side);
    out.push_back(chain.back());
    chain.swap(out);
    return static_cast<long>(chain.size());
}

void SortPointByX(tagPOINT* dst, const tagPOINT* src, long start, long n) {
    std::copy(src + start, src + start + n, dst);
    std::stable_sort(dst, dst + n, [](const tagPOINT& a, const tagPOINT& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
}

long MedianOutline(Chain& chain, long w, int) {
    const long n = static_cast<long>(chain.size());
    if (n < 1 || w < 3)
        return n;
    const long d = n - w;
    if (n < w || 2 * d / w <= 1)
        return n;
    const long s = 2 * d / w;
    Chain kept, window(static_cast<size_t>(w));
    for (long k = 0; k <= s; ++k) {
        SortPointByX(window.data(), chain.data(), k * d / s, w);
        const tagPOINT m = window[static_cast<size_t>(w / 2)];
        if (kept.empty() || m.y > kept.back().y)
            kept.push_back(m);
    }
    chain.swap(kept);
    return static_cast<long>(chain.size());
}

long PackOutline(Chain& chain) {
    chain.erase(std::remove_if(chain.begin(), chain.end(), [](const tagPOINT& p) { return p.x < 0; }), chain.end());
    return static_cast<long>(chain.size());
}

namespace {

struct Scale {
    double sx, sy;
};

double dist2(const tagPOINT& a, const tagPOINT& b, Scale s) {
    const double dx = (a.x - b.x) * s.sx, dy = (a.y - b.y) * s.sy;
    return dx * dx + dy * dy;
}

size_t FindFarestPoint(const Chain& c, size_t start, Scale s) {
    size_t best = start;
    double far = -1;
    for (size_t k = 1; k < c.size(); ++k) {
        const size_t i = (start + k) % c.size();
        const double d = dist2(c[start], c[i], s);
        if (d > far) {
            far = d;
            best = i;
        }
    }
    return best;
}

void TraceContourCore(const Chain& c, size_t p, size_t q, Scale s, double limit, std::vector<size_t>& found) {
    const size_t n = c.size();
    for (;;) {
        size_t best = n;
        double far = -1;
        const double ax = c[p].x * s.sx, ay = c[p].y * s.sy, bx = c[q].x * s.sx, by = c[q].y * s.sy;
        const double len = std::hypot(bx - ax, by - ay);
        for (size_t i = (p + 1) % n; i != q; i = (i + 1) % n) {
            const double px = c[i].x * s.sx, py = c[i].y * s.sy;
            const double d = len > 0 ? std::fabs((bx - ax) * (py - ay) - (by - ay) * (px - ax)) / len
                                     : std::hypot(px - ax, py - ay);
            if (d > far) {
                far = d;
                best = i;
            }
        }
        if (best == n || far < limit)
            return;
        found.push_back(best);
        TraceContourCore(c, p, best, s, limit, found);
        p = best;
    }
}

} // namespace

long TraceContour(Chain& chain, int, int64_t xres, int64_t yres, uint32_t tolerance) {
    if (chain.size() < 3)
        return static_cast<long>(chain.size());
    const double M = static_cast<double>(std::max(xres, yres));
    const Scale s{M / static_cast<double>(xres), M / static_cast<double>(yres)};
    const double limit = (tolerance ? tolerance : 1000) * M / 25400.0;
    const size_t a = FindFarestPoint(chain, 0, s), b = FindFarestPoint(chain, a, s);
    std::vector<size_t> found{a};
    if (b != a)
        found.push_back(b);
    if (b != a) {
        TraceContourCore(chain, a, b, s, limit, found);
        TraceContourCore(chain, b, a, s, limit, found);
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    Chain out;
    for (size_t i : found)
        out.push_back(chain[i]);
    out.push_back(out.front());
    chain.swap(out);
    return static_cast<long>(chain.size());
}

namespace {

using TraceFn = long (*)(Chain&, int, int64_t, int64_t, uint32_t);

int32_t DetectOutlineBinCore(tagMRLIMAGEINFO* image, tagDETOUTLINEINFO* rec, bool contour, TraceFn trace) {
    IpSetLastError(0);
    OnAssertThrow(rec != nullptr && image != nullptr && image->lBps == 1 && image->lSpp == 1 && rec->bValid == 0,
                  Mrl::MRL_INVALID_PARAM);
    // Without rows or columns there is nothing to allocate the measures for.
    OnAssertThrow(image->lWidth >= 1 && image->lHeight >= 1, Mrl::MRL_NOMEM);
    OnAssertThrow(Mrl::detail::pageReadable(image), Mrl::MRL_INVALID_PARAM);
    const int64_t xres = image->lXResolution, yres = image->lYResolution;
    // The contour's distances are scaled by the resolutions.
    OnAssertThrow(!contour || (xres >= 1 && yres >= 1), Mrl::MRL_INVALID_PARAM);
    const int64_t res = std::clamp<int64_t>(xres, 0, 1 << 20);
    const uint32_t t1 = static_cast<uint32_t>((rec->dwEraseLen1 ? rec->dwEraseLen1 : 2) * uint64_t(res) / 25400);
    const uint32_t t2 = static_cast<uint32_t>((rec->dwEraseLen2 ? rec->dwEraseLen2 : 2) * uint64_t(res) / 25400);
    const int64_t W = image->lWidth, H = image->lHeight;
    std::vector<unsigned char> marks(static_cast<size_t>((H + 7) / 8), 0xFF);
    Chain left(static_cast<size_t>(H)), right(static_cast<size_t>(H));
    tagDETWAKUINFO local{};
    for (int64_t i = 0; i < H; ++i) {
        LightExtent(image->lpImage + i * image->lSync, W, t1, t2, local.lX, local.lCx);
        if (local.lCx > 0) {
            left[i] = {local.lX, i};
            right[i] = {local.lX + local.lCx - 1, i};
            marks[i / 8] &= static_cast<unsigned char>(~(0x80 >> (i % 8)));
        } else {
            left[i] = {-1, i};
            right[i] = {-1, i};
        }
    }
    LightExtent(marks.data(), H, t1, t2, local.lX, local.lCx);
    if (local.lCx <= 0)
        return -1;
    for (Chain* c : {&left, &right}) {
        c->erase(c->begin(), c->begin() + local.lX);
        c->resize(static_cast<size_t>(local.lCx));
        PackOutline(*c);
    }
    if (left.empty() || right.empty())
        return -1;
    if (rec->dwFlags & 1) {
        const long window = static_cast<long>(std::max<int64_t>(3, (res * 600 + 12700) / 25400));
        MedianOutline(left, window, 0);
        MedianOutline(right, window, 0);
    }
    if (!contour) {
        trace(left, 0, xres, yres, rec->dwTolerance);
        trace(right, 1, xres, yres, rec->dwTolerance);
    } else {
        left.insert(left.end(), right.rbegin(), right.rend());
        trace(left, 0, xres, yres, rec->dwTolerance);
        right.clear();
    }
    tagPOINT* l = newChain(left);
    tagPOINT* r = nullptr;
    try {
        r = right.empty() ? nullptr : newChain(right);
    } catch (...) {
        freeChain(l);
        throw;
    }
    rec->bValid = 1;
    rec->pLeft = l;
    rec->lLeftCount = static_cast<int64_t>(left.size());
    rec->pRight = r;
    rec->lRightCount = static_cast<int64_t>(right.size());
    return 0;
}

// Runs the core on a local copy of the record and writes back as much as the caller's record holds.
int32_t onLocalCopy(tagMRLIMAGEINFO* image, tagDETOUTLINEINFO* info, bool contour) {
    if (info == nullptr || info->dwSize < 48) {
        IpSetLastError(Mrl::MRL_INVALID_PARAM);
        return -1;
    }
    tagDETOUTLINEINFO local{};
    std::memcpy(&local, info, std::min<size_t>(info->dwSize, sizeof local));
    int32_t result = -1;
    try {
        result = DetectOutlineBinCore(image, &local, contour, contour ? TraceContour : TraceOutline);
    } catch (const Raise& e) {
        IpSetLastError(e.code);
        return -1;
    } catch (const std::bad_alloc&) {
        IpSetLastError(Mrl::MRL_NOMEM);
        return -1;
    } catch (...) {
        IpSetLastError(Mrl::MRL_INVALID_PARAM);
        return -1;
    }
    std::memcpy(info, &local, std::min<size_t>(info->dwSize, sizeof local));
    return result;
}

int32_t detectOutline(tagMRLIMAGEINFO* image, tagDETOUTLINEINFO* info, bool contour) {
    if (image != nullptr && !(image->lBps == 1 && image->lSpp == 1)) {
        if (info == nullptr || info->dwSize < 48) {
            IpSetLastError(Mrl::MRL_INVALID_PARAM);
            return -1;
        }
        // No pixels in the source, or none in a bilevel copy of no rows or columns.
        if (image->lpImage == nullptr || image->lWidth < 1 || image->lHeight < 1)
            return Mrl::MRL_NOMEM;
        if (!Mrl::detail::pageReadable(image)) {
            IpSetLastError(Mrl::MRL_INVALID_PARAM);
            return -1;
        }
        const uint32_t level = info->dwSize >= 52 ? info->dwLevel : 0;
        std::vector<unsigned char> bits;
        tagMRLIMAGEINFO bilevel{};
        try {
            // A source the binarisation does not take leaves its copy dark: no content rows.
            if (!Binalise(bits, bilevel, image, false, static_cast<int32_t>(level), true)) {
                IpSetLastError(0);
                return -1;
            }
        } catch (const std::bad_alloc&) {
            return Mrl::MRL_NOMEM;
        }
        return onLocalCopy(&bilevel, info, contour);
    }
    return onLocalCopy(image, info, contour);
}

// Coordinates of a caller's chain are cut back so that their products stay in 64 bits.
tagPOINT clamped(tagPOINT p) {
    constexpr int64_t k = int64_t(1) << 31;
    return {std::clamp(p.x, -k, k), std::clamp(p.y, -k, k)};
}

tagPOINT GetMiddlePoint(tagPOINT a, tagPOINT b, int64_t y) {
    if (a.y > b.y)
        std::swap(a, b);
    int64_t x = 0;
    if (a.y == b.y)
        x = (a.x + b.x) / 2;
    else if (a.x == b.x)
        x = a.x;
    else
        x = static_cast<int64_t>(a.x + __int128(b.x - a.x) * (y - a.y) / (b.y - a.y));
    return {static_cast<int32_t>(x), static_cast<int32_t>(y)};
}

void FillBits(unsigned char* row, int64_t first, int64_t count, bool set) {
    for (int64_t i = first; i < first + count;) {
        if (i % 8 == 0 && i + 8 <= first + count) {
            row[i / 8] = set ? 0xFF : 0x00;
            i += 8;
            continue;
        }
        const unsigned char m = static_cast<unsigned char>(0x80 >> (i % 8));
        row[i / 8] = set ? (row[i / 8] | m) : (row[i / 8] & ~m);
        ++i;
    }
}

int FillTrapezoid(tagMRLIMAGEINFO* image, tagPOINT tl, tagPOINT tr, tagPOINT br, tagPOINT bl, int value) {
    if (tl.y != tr.y || bl.y != br.y)
        return 0;
    const int64_t W = image->lWidth, H = image->lHeight;
    const int64_t bpp = image->lBps * image->lSpp;
    for (int64_t y = std::max<int64_t>(tl.y, 0); y <= std::min(bl.y, H - 1); ++y) {
        const int64_t l = std::max<int64_t>(GetMiddlePoint(tl, bl, y).x, 0);
        const int64_t r = std::min<int64_t>(GetMiddlePoint(tr, br, y).x, W - 1);
        if (!(l < W && r >= 0 && l <= r))
            continue;
        if (bpp == 24 && image->dwRGBOrder == Mrl::PLANE_ORDER) {
            for (int plane = 0; plane < 3; ++plane)
                std::memset(image->lpImage + (3 * y + plane) * image->lSync + l, value, static_cast<size_t>(r - l + 1));
        } else if (bpp == 24) {
            std::memset(image->lpImage + y * image->lSync + 3 * l, value, static_cast<size_t>(3 * (r - l + 1)));
        } else if (bpp == 8) {
            std::memset(image->lpImage + y * image->lSync + l, value, static_cast<size_t>(r - l + 1));
        } else {
            FillBits(image->lpImage + y * image->lSync, l, r - l + 1, value != 0);
        }
    }
    return 1;
}

} // namespace

// Raises a non-zero code as the detection's error.
void OnErrorThrow(int32_t code) {
    if (code != 0)
        throw Raise{code};
}

bool IsInside(const tagMRLIMAGEINFO* image, tagPOINT p) {
    return image != nullptr && p.x >= 0 && p.x < image->lWidth && p.y >= 0 && p.y < image->lHeight;
}

tagPOINT SETPOINT(int32_t x, int32_t y) { return {x, y}; }

namespace {

// Moves beyond 2^40 pixels reach past every page; held there they stay in the 64-bit range.
int64_t roundHalf(double v) {
    constexpr double limit = 1099511627776.0;
    return static_cast<int64_t>(std::clamp(v + 0.5, -limit, limit));
}

void maskSide(tagMRLIMAGEINFO* image, const tagPOINT* points, int64_t count, bool leftSide, int64_t m, int value) {
    const int64_t W = image->lWidth;
    for (int64_t i = 0; i + 1 < count; ++i) {
        const tagPOINT p0 = clamped(points[i]), p1 = clamped(points[i + 1]);
        const int64_t x0 = p0.x, y0 = p0.y, x1 = p1.x, y1 = p1.y;
        if (y0 == y1)
            continue;
        if (x0 == x1) {
            if (leftSide)
                FillTrapezoid(image, {0, y0}, {x0 + m, y0}, {x0 + m, y1}, {0, y1}, value);
            else
                FillTrapezoid(image, {x0 - m, y0}, {W - 1, y0}, {W - 1, y1}, {x0 - m, y1}, value);
            continue;
        }
        const double L = std::hypot(double(x0 - x1), double(y0 - y1));
        const int64_t D = roundHalf(L * m / std::fabs(double(y1 - y0)));
        const int64_t P = roundHalf(std::fabs(double(y1 - y0)) * m / L);
        const int64_t Q = roundHalf(std::fabs(double(x0 - x1)) * m / L);
        if (leftSide) {
            if (x0 > x1)
                FillTrapezoid(image, {0, y0}, {x0 + D, y0}, {x1 + P, y1 + Q}, {0, y1 + Q}, value);
            else
                FillTrapezoid(image, {0, y0 - Q}, {x0 + P, y0 - Q}, {x1 + D, y1}, {0, y1}, value);
        } else {
            if (x0 < x1)
                FillTrapezoid(image, {x0 - D, y0}, {W - 1, y0}, {W - 1, y1 + Q}, {x1 - P, y1 + Q}, value);
            else
                FillTrapezoid(image, {x0 - P, y0 - Q}, {W - 1, y0 - Q}, {W - 1, y1}, {x1 - D, y1}, value);
        }
    }
}

int32_t imageMask(tagMRLIMAGEINFO* image, tagDETOUTLINEINFO* info) {
    if (info == nullptr || info->dwSize < 48 || image == nullptr || image->lpImage == nullptr || image->lWidth < 1 ||
        image->lHeight < 1) {
        IpSetLastError(Mrl::MRL_INVALID_PARAM);
        return -1;
    }
    const int64_t bpp = image->lBps * image->lSpp;
    if ((bpp != 1 && bpp != 8 && bpp != 24) || !Mrl::detail::pageReadable(image)) {
        IpSetLastError(Mrl::MRL_INVALID_PARAM);
        return -1;
    }
    tagDETOUTLINEINFO local{};
    std::memcpy(&local, info, std::min<size_t>(info->dwSize, sizeof local));
    const bool own = local.bValid == 0;
    if (own) {
        local.dwSize = sizeof local;
        if (const int32_t r = detectOutline(image, &local, false); r != 0)
            return r;
    } else if ((local.lLeftCount > 0 && local.pLeft == nullptr) || (local.lRightCount > 0 && local.pRight == nullptr)) {
        // A held outline is the caller's own point arrays (the library's or copies it moved).
        IpSetLastError(Mrl::MRL_INVALID_PARAM);
        return -1;
    }
    const int value = bpp == 1 ? 0 : 255;
    const int64_t margin = std::max<int64_t>(0, -int64_t(local.lMaskMargin));
    const int64_t m = margin * std::clamp<int64_t>(image->lXResolution, 0, 1 << 20) / 25400;
    const int64_t W = image->lWidth, H = image->lHeight;
    if (local.lLeftCount >= 2) {
        const int64_t y0 = clamped(local.pLeft[0]).y, yn = clamped(local.pLeft[local.lLeftCount - 1]).y;
        if (y0 != 0)
            FillTrapezoid(image, {0, 0}, {W - 1, 0}, {W - 1, y0 + m - 1}, {0, y0 + m - 1}, value);
        if (yn != H - 1)
            FillTrapezoid(image, {0, yn - m}, {W - 1, yn - m}, {W - 1, H - 1}, {0, H - 1}, value);
        maskSide(image, local.pLeft, local.lLeftCount, true, m, value);
    }
    if (local.lRightCount >= 2)
        maskSide(image, local.pRight, local.lRightCount, false, m, value);
    if (own)
        ReleaseOutline(&local);
    return 0;
}

} // namespace

extern "C" {

int32_t DetectOutline(tagMRLIMAGEINFO* image, tagDETOUTLINEINFO* info) {
    try {
        return detectOutline(image, info, false);
    } catch (...) {
        IpSetLastError(Mrl::MRL_NOMEM);
        return -1;
    }
}

int32_t DetectOutlineBin(tagMRLIMAGEINFO* image, tagDETOUTLINEINFO* info) {
    return onLocalCopy(image, info, false);
}

void ReleaseOutline(tagDETOUTLINEINFO* info) {
    if (info == nullptr || info->dwSize < 48)
        return;
    freeChain(info->pRight);
    freeChain(info->pLeft);
    info->bValid = 0;
    info->pLeft = info->pRight = nullptr;
    info->lLeftCount = info->lRightCount = 0;
}

int32_t ImageMask(tagMRLIMAGEINFO* image, tagDETOUTLINEINFO* info) {
    try {
        return imageMask(image, info);
    } catch (...) {
        IpSetLastError(Mrl::MRL_NOMEM);
        return -1;
    }
}

} // extern "C"

int32_t DetectContourBin(tagMRLIMAGEINFO* image, tagDETOUTLINEINFO* info) { return onLocalCopy(image, info, true); }

int32_t _DetectContour(tagMRLIMAGEINFO* image, tagDETOUTLINEINFO* info) {
    try {
        return detectOutline(image, info, true);
    } catch (...) {
        IpSetLastError(Mrl::MRL_NOMEM);
        return -1;
    }
}
