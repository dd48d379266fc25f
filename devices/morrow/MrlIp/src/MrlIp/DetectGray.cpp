// Gray test: a luminance histogram of the page; without the two clusters of ink and paper the page
// is gray, with them the pixels between the clusters that survive an opening are counted.
#include "DetectColorInternal.h"
#include "Internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace Mrl::detail {

namespace {

struct Level {
    uint32_t block, divisor;
    double smoothing;
};

constexpr Level g_levels[8] = {{2304, 65536, 0.6},  {1152, 65536, 1.0},  {2304, 42000, 0.6},
                               {4608, 32768, 0.7},  {9216, 24576, 0.9},  {18432, 16384, 1.0},
                               {36864, 8192, 1.15}, {73728, 4096, 1.3}};

// Horizontal then vertical pass of an erosion (and) or dilation (or) over n bits and m lines.
template <bool Erode>
int32_t window(unsigned char* buffer, long pitch, long lines, int n, int m) {
    if (n < 0 || n > 7 || m < 0)
        return MRL_E_INVALIDARG;
    if (buffer == nullptr || pitch < 1 || lines < 1)
        return 0;
    try {
        std::vector<unsigned char> line(static_cast<size_t>(pitch));
        for (long y = 0; y < lines; ++y) {
            unsigned char* row = buffer + y * pitch;
            std::memcpy(line.data(), row, line.size());
            for (long i = 0; i < pitch; ++i) {
                const uint32_t left = i > 0 ? line[static_cast<size_t>(i - 1)] : 0;
                const uint32_t right = i + 1 < pitch ? line[static_cast<size_t>(i + 1)] : line[0];
                const uint32_t wide = left << 16 | uint32_t(line[static_cast<size_t>(i)]) << 8 | right;
                uint32_t v = line[static_cast<size_t>(i)];
                for (int k = 1; k <= n; ++k) {
                    const uint32_t l = (wide >> (8 + k)) & 0xFF, r = (wide >> (8 - k)) & 0xFF;
                    v = Erode ? (v & l & r) : (v | l | r);
                }
                row[i] = static_cast<unsigned char>(v);
            }
        }
        if (m == 0)
            return 0;
        const std::vector<unsigned char> copy(buffer, buffer + pitch * lines);
        const long span = std::min<long>(m, lines);
        for (long y = 0; y < lines; ++y) {
            unsigned char* __restrict row = buffer + y * pitch;
            for (long d = -span; d <= span; ++d) {
                const long src = ((y + d) % lines + lines) % lines;
                const unsigned char* __restrict other = copy.data() + src * pitch;
                if (d == -span) {
                    std::memcpy(row, other, static_cast<size_t>(pitch));
                    continue;
                }
                for (long i = 0; i < pitch; ++i)
                    row[i] = Erode ? (row[i] & other[i]) : (row[i] | other[i]);
            }
        }
    } catch (const std::bad_alloc&) {
        return MRL_E_NOMEMORY;
    }
    return 0;
}

inline unsigned luminance(const unsigned char* p, long spp) {
    return spp == 1 ? p[0] : (307u * p[0] + 604u * p[1] + 113u * p[2]) / 1024u;
}

class CDetectGray {
public:
    virtual ~CDetectGray() = default;

    void SetBinarizeThreshold(unsigned v) { m_g = m_lower = m_upper = v; }
    void SetWhiteThreshold(unsigned v) { m_white = v; }
    void SetGrayThreshold(unsigned v) { (v > m_g ? m_upper : m_lower) = v; }
    void SetBlockThreshold(int64_t level) {
        if (level < 1 || level > 7)
            level = 0;
        m_block = g_levels[level].block;
        m_divisor = g_levels[level].divisor;
        m_level = level == 0 ? 2 : static_cast<int>(level);
    }
    void SetImageBorder(int64_t top, int64_t bottom) {
        m_top = std::max<int64_t>(0, top);
        m_bottom = std::max<int64_t>(0, bottom);
    }
    void SetSideMargin(int64_t left, int64_t right) {
        m_left = std::max<int64_t>(0, left);
        m_right = std::max<int64_t>(0, right);
    }

    // 0, or MRL_E_NOMEMORY.
    int32_t MainProcess(const tagMRLIMAGEINFO& colourOrGray) {
        // Colour pages are read through their luminance, made once.
        std::vector<unsigned char> lum;
        tagMRLIMAGEINFO page = colourOrGray;
        if (page.lSpp == 3) {
            try {
                lum.resize(static_cast<size_t>(page.lWidth) * static_cast<size_t>(page.lHeight));
            } catch (const std::bad_alloc&) {
                return MRL_E_NOMEMORY;
            }
            for (long y = 0; y < page.lHeight; ++y) {
                const unsigned char* __restrict src = colourOrGray.lpImage + y * colourOrGray.lSync;
                unsigned char* __restrict dst = lum.data() + y * page.lWidth;
                for (long x = 0; x < page.lWidth; ++x)
                    dst[x] = static_cast<unsigned char>(luminance(src + 3 * x, 3));
            }
            page.lpImage = lum.data();
            page.lSpp = 1;
            page.lSync = page.lWidth;
        }
        InitFromImage(page);
        uint32_t hist[256] = {};
        GetHistgram(page, hist);
        if (IsWhiteImage(hist)) {
            m_gray = 0;
            m_count = 0xFFFFFFFFu;
            return 0;
        }
        const int levels = std::min(m_level, 7);
        bool accepted = false;
        std::array<unsigned char, 4> kept{};
        for (int i = 1; i <= levels; ++i) {
            SetBlockThreshold(i);
            const std::array<unsigned char, 4> a = detectHistgram(hist, settings());
            if (a[1] != m_g || a[2] != m_g || m_lower == m_upper) {
                kept = a;
                accepted = true;
            }
        }
        if (!accepted) {
            m_gray = 1;
            m_count = static_cast<uint32_t>(page.lWidth * page.lHeight);
            return 0;
        }
        if (kept[3] >= m_white)
            kept[3] = 255;
        std::vector<unsigned char> flags;
        long pitch = 0;
        const int32_t rc = GetGrayFlagImage(page, kept, flags, pitch);
        if (rc != 0)
            return rc;
        m_count = GetGrayFieldCount(flags, pitch);
        m_gray = m_count >= m_block ? 1 : 0;
        return 0;
    }

    uint32_t gray() const { return m_gray; }
    uint32_t count() const { return m_count; }

private:
    GrayHistogramSettings settings() const {
        GrayHistogramSettings s;
        s.g = m_g;
        s.white = m_white;
        s.lower = m_lower;
        s.upper = m_upper;
        s.noiseDivisor = m_divisor;
        s.level = m_level;
        return s;
    }

    void InitFromImage(const tagMRLIMAGEINFO& page) {
        const int64_t r = std::min(page.lXResolution, page.lYResolution);
        const int64_t height = page.lHeight;
        if (r != 0) {
            // Held to 64 bits, the scale times the block stays within 128 bits.
            const __int128 scale = std::clamp<__int128>(static_cast<__int128>(r) * r / 22500, 1, UINT64_MAX);
            m_whiteMin = static_cast<uint64_t>(std::min<__int128>(scale * m_block, UINT64_MAX));
            if (m_bottom > m_top) {
                // A negative resolution widens the band: worked out in 128 bits, then limited.
                const __int128 m = static_cast<__int128>(page.lYResolution) * 5000 / 25400;
                if (static_cast<__int128>(m_bottom) - m_top > 2 * m) {
                    m_top = static_cast<int64_t>(std::clamp<__int128>(m_top + m, 0, height));
                    m_bottom = static_cast<int64_t>(std::clamp<__int128>(m_bottom - m, 0, height));
                }
            } else {
                m_top = 0;
                m_bottom = height;
            }
        } else {
            m_whiteMin = m_block;
        }
        // The lines read always lie on the page.
        m_top = std::clamp<int64_t>(m_top, 0, height);
        m_bottom = std::clamp<int64_t>(m_bottom, 0, height);
        if (static_cast<__int128>(m_left) + m_right >= page.lWidth)
            m_left = m_right = 0;
    }

    void GetHistgram(const tagMRLIMAGEINFO& page, uint32_t hist[256]) const {
        const long spp = page.lSpp;
        const long from = m_left, to = page.lWidth - m_right;
        // Four partial histograms keep neighbouring pixels of one level from waiting on each other.
        uint32_t part[4][256] = {};
        for (int64_t y = m_top; y < m_bottom; ++y) {
            const unsigned char* row = page.lpImage + y * page.lSync;
            long x = from;
            if (spp == 1) {
                for (; x + 4 <= to; x += 4)
                    for (int k = 0; k < 4; ++k)
                        ++part[k][row[x + k]];
            } else {
                for (; x + 4 <= to; x += 4)
                    for (int k = 0; k < 4; ++k)
                        ++part[k][luminance(row + (x + k) * 3, 3)];
            }
            for (; x < to; ++x)
                ++part[0][luminance(row + x * spp, spp)];
        }
        for (int i = 0; i < 256; ++i)
            hist[i] = part[0][i] + part[1][i] + part[2][i] + part[3][i];
    }

    bool IsWhiteImage(const uint32_t hist[256]) const {
        int first = -1, last = -1;
        uint64_t below = 0;
        for (unsigned i = 0; i < 256; ++i) {
            if (hist[i] == 0)
                continue;
            if (i >= m_white) {
                last = static_cast<int>(m_white);
                continue;
            }
            if (first < 0)
                first = static_cast<int>(i);
            last = std::max(last, static_cast<int>(i));
            below += hist[i];
        }
        if (first < 0)
            return true;
        const auto lo = static_cast<int>(m_lower), hi = static_cast<int>(m_upper);
        if (last - first <= 9 && ((first < lo && last < lo) || (first > hi && last > hi)))
            return true;
        // Specks and sensor noise: fewer pixels below white than a gray area the size of the
        // level's block at this resolution.
        return below < m_whiteMin;
    }

    int32_t GetGrayFlagImage(const tagMRLIMAGEINFO& page, const std::array<unsigned char, 4>& a,
                             std::vector<unsigned char>& flags, long& pitch) const {
        const long width = page.lWidth - static_cast<long>(m_left) - static_cast<long>(m_right);
        pitch = (width + 7) / 8;
        unsigned char table[256];
        std::memset(table, 1, sizeof table);
        if (a[1] >= a[0])
            std::memset(table + a[0], 0, static_cast<size_t>(a[1] - a[0] + 1));
        if (a[3] >= a[2])
            std::memset(table + a[2], 0, static_cast<size_t>(a[3] - a[2] + 1));
        try {
            flags.assign(static_cast<size_t>(pitch) * static_cast<size_t>(page.lHeight), 0);
        } catch (const std::bad_alloc&) {
            return MRL_E_NOMEMORY;
        }
        const long spp = page.lSpp;
        for (long y = 0; y < page.lHeight; ++y) {
            const unsigned char* p = page.lpImage + y * page.lSync + m_left * spp;
            unsigned char* out = flags.data() + y * pitch;
            for (long b = 0; b < width / 8; ++b) {
                unsigned v = 0;
                for (int k = 0; k < 8; ++k, p += spp)
                    v = v << 1 | table[luminance(p, spp)];
                out[b] = static_cast<unsigned char>(v);
            }
        }
        int32_t rc = compressWnd(flags.data(), pitch, page.lHeight, 2, 2);
        if (rc == 0)
            rc = extendWnd(flags.data(), pitch, page.lHeight, 2, 2);
        return rc;
    }

    uint32_t GetGrayFieldCount(const std::vector<unsigned char>& flags, long pitch) const {
        static const auto bits = [] {
            std::array<unsigned char, 256> t{};
            for (int i = 0; i < 256; ++i)
                t[static_cast<size_t>(i)] = static_cast<unsigned char>(__builtin_popcount(static_cast<unsigned>(i)));
            return t;
        }();
        uint32_t n = 0;
        for (int64_t y = m_top; y < m_bottom; ++y)
            for (long i = 0; i < pitch; ++i)
                n += bits[flags[static_cast<size_t>(y * pitch + i)]];
        return n;
    }

    unsigned m_g = 160, m_white = 240, m_lower = 160, m_upper = 160;
    uint32_t m_gray = 0, m_count = 0, m_block = 2304, m_divisor = 65536;
    uint64_t m_whiteMin = 2304;
    int64_t m_top = 0, m_bottom = 0, m_left = 0, m_right = 0;
    int m_level = 2;
};

} // namespace

int32_t compressWnd(unsigned char* buffer, long pitch, long lines, int n, int m) {
    return window<true>(buffer, pitch, lines, n, m);
}

int32_t extendWnd(unsigned char* buffer, long pitch, long lines, int n, int m) {
    if (n == 0 && m == 0)
        return 0;
    return window<false>(buffer, pitch, lines, n, m);
}

std::array<unsigned char, 4> detectHistgram(uint32_t bins[256], const GrayHistogramSettings& s) {
    const uint32_t N = s.noiseDivisor == 0 ? 65536 : s.noiseDivisor;
    const int level = s.level == 0 ? 2 : s.level;
    const double x = g_levels[std::clamp(level, 0, 7)].smoothing;
    const unsigned W = std::min(s.white, 255u), g = s.g;
    const std::array<unsigned char, 4> none = {static_cast<unsigned char>(g), static_cast<unsigned char>(g),
                                               static_cast<unsigned char>(g), static_cast<unsigned char>(g)};
    uint32_t total = 0;
    for (int i = 0; i < 256; ++i)
        total += bins[i];
    int64_t h[64] = {};
    for (int k = 0; k < 64; ++k)
        for (int j = 4 * k; j < 4 * k + 4; ++j)
            if (bins[j] > total / N)
                h[k] += bins[j];
    int64_t w[8];
    for (int k = 0; k < 8; ++k)
        w[k] = static_cast<int64_t>(std::exp(-double(k * k) / (2 * x)) / std::sqrt(2 * M_PI * x) * 2048);
    int64_t hs[64];
    for (int i = 0; i < 64; ++i) {
        int64_t sum = 0;
        for (int k = -7; k <= 7; ++k)
            if (i + k >= 0 && i + k < 64)
                sum += w[std::abs(k)] * h[i + k];
        hs[i] = sum / 2048;
    }
    int64_t b[32];
    for (int k = 0; k < 31; ++k)
        b[k] = hs[2 * k] + (k > 0 ? hs[2 * k - 1] / 2 : 0) + hs[2 * k + 1] / 2;
    b[31] = hs[62] + hs[61] / 2 + hs[63];
    for (unsigned i = W + 1; i < 256; ++i) {
        bins[W] += bins[i];
        bins[i] = 0;
    }
    for (unsigned i = W / 8 + 1; i < 32; ++i) {
        b[W / 8] += b[i];
        b[i] = 0;
    }
    const int g5 = static_cast<int>(g / 8);
    const uint32_t o = static_cast<uint32_t>(total * 8u) / N;
    int P[2] = {g5, 31};
    bool rising = true;
    int t = 0;
    auto peak = [&](int k) {
        if (t < 2)
            P[t] = k;
        ++t;
    };
    for (int k = 0; k < g5; ++k) {
        const int64_t d = b[k] - b[k + 1];
        if (static_cast<uint64_t>(std::abs(d)) < o)
            continue;
        if (d <= 0) {
            rising = true;
        } else {
            if (rising)
                peak(k);
            rising = false;
        }
    }
    if (t >= 2 || (t == 0 && g5 > 0 && b[g5 - 1] != 0))
        return none;
    if (g5 < 31) {
        for (int k = g5; k <= 30; ++k) {
            const uint32_t d = static_cast<uint32_t>(b[k] - b[k + 1]);
            if (d < o)
                continue;
            if (d == 0) {
                rising = true;
            } else {
                if (rising)
                    peak(k);
                rising = false;
            }
        }
        if (t >= 3 || (t == 2 && (rising || P[0] > g5)))
            return none;
    }
    if (t == 0 || (t == 1 && P[0] == static_cast<int>(W / 8)))
        return {0, static_cast<unsigned char>(s.lower), static_cast<unsigned char>(s.upper), 255};
    const int64_t o8 = o / 8;
    struct Refined {
        int top, start, low, high;
    };
    auto refine = [&](int p, int floor, int ceiling) {
        const int start = std::max(0, 8 * p - 4), end = std::min(255, 8 * p + 12);
        int top = start;
        for (int k = start + 1; k < end; ++k)
            if (int64_t(bins[k]) > int64_t(bins[top]) + o8)
                top = k;
        int m = std::max(0, top - 8);
        while (m > floor && int64_t(bins[m]) <= int64_t(bins[m + 1]) + o8)
            --m;
        int B = std::min(255, top + 8);
        while (B < ceiling && int64_t(bins[B]) <= int64_t(bins[B - 1]) + o8)
            ++B;
        int lo = m, hi = B;
        while (hi - lo > 32) {
            if (bins[lo] < bins[hi])
                ++lo;
            else
                --hi;
        }
        return Refined{top, start, int64_t(bins[m]) <= o8 ? m : lo, int64_t(bins[B]) <= o8 ? B : hi};
    };
    const Refined r0 = refine(P[0], 0, static_cast<int>(s.lower));
    const Refined r1 = refine(P[1], static_cast<int>(s.upper), 255);
    if (r0.top > static_cast<int>(s.lower) || r1.start < static_cast<int>(s.upper))
        return none;
    return {static_cast<unsigned char>(r0.low), static_cast<unsigned char>(std::min(r0.high, int(s.lower))),
            static_cast<unsigned char>(std::max(r1.low, int(s.upper))), static_cast<unsigned char>(r1.high)};
}

} // namespace Mrl::detail

using namespace Mrl::detail;

extern "C" MRLIP_API int32_t IsGrayImage(tagMRLIMAGEINFO* page, tagDETECT_GRAY_INFO* info) {
    if (page == nullptr || page->lpImage == nullptr || info == nullptr || info->dwSize < 75 || page->lWidth < 1 ||
        page->lHeight < 1)
        return Mrl::MRL_E_INVALIDARG;
    if (bitsPerPixel(*page) < 8) {
        info->dwIsGray = 0;
        return 0;
    }
    if (page->lBps != 8 || (page->lSpp != 1 && page->lSpp != 3) || page->dwRGBOrder != 0 ||
        page->lWidth > INT64_MAX / 3 || page->lSync < page->lWidth * page->lSpp || !Mrl::detail::holdsItsLines(page))
        return Mrl::MRL_E_INVALIDARG;
    try {
        tagDETECT_GRAY_INFO r{};
        std::memcpy(&r, info, std::min<size_t>(info->dwSize, sizeof r));
        auto* o = new (std::nothrow) CDetectGray;
        if (o == nullptr)
            return Mrl::MRL_E_NOMEMORY;
        std::unique_ptr<CDetectGray> owner(o);
        o->SetBinarizeThreshold(r.bBinarizeThreshold);
        o->SetBlockThreshold(r.lLevel);
        o->SetGrayThreshold(r.bGrayThresholdA);
        o->SetGrayThreshold(r.bGrayThresholdB);
        o->SetWhiteThreshold(r.bWhiteThreshold);
        if (r.dwSize >= 104)
            o->SetImageBorder(r.lBandStart, static_cast<int64_t>(static_cast<uint64_t>(r.lBandStart) +
                                                                  static_cast<uint64_t>(r.lBandLength)));
        if (r.dwSize >= 120)
            o->SetSideMargin(r.lLeftMargin, r.lRightMargin);
        const int32_t rc = o->MainProcess(*page);
        if (rc != 0)
            return rc;
        info->dwIsGray = o->gray();
        info->dwGrayCount = o->count();
        return 0;
    } catch (...) {
        return Mrl::MRL_E_NOMEMORY;
    }
}
