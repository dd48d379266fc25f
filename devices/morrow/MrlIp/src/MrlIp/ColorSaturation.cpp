// Background colour: per-channel level histograms over a quadrilateral region, the dominant band of
// each channel; painting: every pixel of the region inside the widened band, or an isolated speck
// outside it, gets one colour unless it lies on an edge.
#include "ColorSaturation.h"

#include "BitOrder.h"
#include "MrlIp/MrlIp.h"
#include "PageCheck.h"
#include "Registry.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace {

using Mrl::MRL_INVALID_DATA;
constexpr uint32_t kNoBackground = 8193;
constexpr uint32_t kNoMask = 14;

// Corners beyond this are cut back, so that products of coordinates stay in 64 bits.
constexpr int64_t kCoordLimit = int64_t(1) << 31;

Mrl::tagPOINT clampPoint(Mrl::tagPOINT p) {
    return {std::clamp(p.x, -kCoordLimit, kCoordLimit), std::clamp(p.y, -kCoordLimit, kCoordLimit)};
}

bool usable(const tagMRLIMAGEINFO* image) {
    return image != nullptr && image->lBps == 8 && (image->lSpp == 1 || image->lSpp == 3) &&
           (image->lSpp == 1 || image->dwRGBOrder == Mrl::PIXEL_ORDER) && Mrl::detail::pageReadable(image);
}

} // namespace

namespace COLOR_SATURATION_FUNC {

namespace {

// Sixteen pixels of three interleaved samples split into their three planes: four rounds of
// taking every other byte from the two halves of the 48.
inline void splitPlanes(const unsigned char* p, __m128i& r, __m128i& g, __m128i& b) {
    __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    for (int round = 0; round < 4; ++round) {
        const __m128i t0 = _mm_unpacklo_epi8(v0, _mm_unpackhi_epi64(v1, v1));
        const __m128i t1 = _mm_unpacklo_epi8(_mm_unpackhi_epi64(v0, v0), v2);
        const __m128i t2 = _mm_unpacklo_epi8(v1, _mm_unpackhi_epi64(v2, v2));
        v0 = t0;
        v1 = t1;
        v2 = t2;
    }
    r = v0;
    g = v1;
    b = v2;
}

inline __m128i absDiff(__m128i a, __m128i b) { return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a)); }

// 1 in each byte whose pixel's summed differences pass the threshold (clamped to 16 bits).
inline __m128i passes(__m128i d0, __m128i d1, __m128i d2, __m128i threshold) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(d0, zero), _mm_unpacklo_epi8(d1, zero)),
                                     _mm_unpacklo_epi8(d2, zero));
    const __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(d0, zero), _mm_unpackhi_epi8(d1, zero)),
                                     _mm_unpackhi_epi8(d2, zero));
    const __m128i flags = _mm_packs_epi16(_mm_cmpgt_epi16(lo, threshold), _mm_cmpgt_epi16(hi, threshold));
    return _mm_and_si128(flags, _mm_set1_epi8(1));
}

} // namespace

int32_t GetEdgeImage(unsigned char* mask, const tagMRLIMAGEINFO* image, int32_t threshold) {
    if (mask == nullptr || image == nullptr)
        return MRL_INVALID_DATA;
    const long W = image->lWidth, H = image->lHeight, bpr = (W + 7) / 8;
    if (W < 2 || H < 2)
        return 0;
    // Per row: a pixel marked where it steps to the pixel below or to its right; each step marks
    // both of its pixels. Flags per pixel first, then eight of them to a mask byte.
    std::vector<unsigned char> down(static_cast<size_t>(W) + 16), across(static_cast<size_t>(W) + 16);
    const bool vector = IsSSE2FeatureAvailable();
    auto orBits = [&](unsigned char* m, const unsigned char* flags) {
        long k = 0;
        if (vector)
            for (; k + 2 <= bpr; k += 2) {
                const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(flags + 8 * k));
                const unsigned set = static_cast<unsigned>(_mm_movemask_epi8(_mm_slli_epi16(f, 7)));
                unsigned char bits[2];
                Mrl::detail::storeMaskBits(bits, set);
                m[k] |= bits[0];
                m[k + 1] |= bits[1];
            }
        for (; k < bpr; ++k) {
            const unsigned char* f = flags + 8 * k;
            m[k] |= static_cast<unsigned char>(f[0] << 7 | f[1] << 6 | f[2] << 5 | f[3] << 4 | f[4] << 3 | f[5] << 2 |
                                               f[6] << 1 | f[7]);
        }
    };
    auto pass = [&](auto channels) {
        constexpr int ch = decltype(channels)::value;
        for (long y = 0; y + 1 < H; ++y) {
            const unsigned char* a = image->lpImage + y * image->lSync;
            const unsigned char* b = a + image->lSync;
            unsigned char prev = 0; // the step from the pixel on the left
            long x = 0;
            if (vector) {
                const __m128i t = _mm_set1_epi16(static_cast<int16_t>(std::clamp(threshold, -1, 32767)));
                const __m128i zero = _mm_setzero_si128();
                for (; x + 17 <= W; x += 16) {
                    __m128i dv, dh;
                    if (ch == 3) {
                        __m128i ar, ag, ab, br, bg, bb, nr, ng, nb;
                        splitPlanes(a + 3 * x, ar, ag, ab);
                        splitPlanes(b + 3 * x, br, bg, bb);
                        splitPlanes(a + 3 * x + 3, nr, ng, nb);
                        dv = passes(absDiff(ar, br), absDiff(ag, bg), absDiff(ab, bb), t);
                        dh = passes(absDiff(ar, nr), absDiff(ag, ng), absDiff(ab, nb), t);
                    } else {
                        auto at = [](const unsigned char* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
                        dv = passes(absDiff(at(a + x), at(b + x)), zero, zero, t);
                        dh = passes(absDiff(at(a + x), at(a + x + 1)), zero, zero, t);
                    }
                    // The step on the left of each pixel: dh moved one pixel on, the last one's before.
                    const __m128i left = _mm_or_si128(_mm_slli_si128(dh, 1), _mm_cvtsi32_si128(prev));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(down.data() + x), dv);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(across.data() + x), _mm_or_si128(_mm_or_si128(dh, left), dv));
                    prev = static_cast<unsigned char>(_mm_cvtsi128_si32(_mm_srli_si128(dh, 15)) & 1);
                }
            }
            for (; x + 1 < W; ++x) {
                int dv = 0, dh = 0;
                for (int c = 0; c < ch; ++c) {
                    dv += std::abs(int(a[x * ch + c]) - int(b[x * ch + c]));
                    dh += std::abs(int(a[x * ch + c]) - int(a[(x + 1) * ch + c]));
                }
                const unsigned char h = dh > threshold;
                down[static_cast<size_t>(x)] = dv > threshold;
                across[static_cast<size_t>(x)] = static_cast<unsigned char>(h | prev | (dv > threshold));
                prev = h;
            }
            down[static_cast<size_t>(W - 1)] = 0;
            across[static_cast<size_t>(W - 1)] = prev;
            orBits(mask + y * bpr, across.data());
            orBits(mask + (y + 1) * bpr, down.data());
        }
    };
    if (image->lSpp == 3)
        pass(std::integral_constant<int, 3>{});
    else
        pass(std::integral_constant<int, 1>{});
    return 0;
}

unsigned char* GetEdgeImage(const tagMRLIMAGEINFO* image, int32_t threshold) {
    if (!usable(image))
        return nullptr;
    const size_t bytes = static_cast<size_t>((image->lWidth + 7) / 8) * static_cast<size_t>(image->lHeight);
    auto* mask = static_cast<unsigned char*>(std::calloc(bytes, 1));
    if (mask == nullptr)
        return nullptr;
    try {
        GetEdgeImage(mask, image, threshold);
    } catch (...) {
        std::free(mask);
        return nullptr;
    }
    return mask;
}

int32_t EraseIsolatedPoint(unsigned char* mask, long bpr, long rows) {
    if (mask == nullptr)
        return 0;
    std::vector<unsigned char> work(mask, mask + bpr * rows);
    // Across: a set bit stays when a neighbour in its row is set; the first and last byte stay.
    for (long y = 0; y < rows; ++y) {
        const unsigned char* src = mask + y * bpr;
        unsigned char* dst = work.data() + y * bpr;
        for (long k = 1; k + 1 < bpr; ++k) {
            const unsigned v = src[k];
            const unsigned left = (v >> 1) | (unsigned(src[k - 1]) << 7);
            const unsigned right = (v << 1) | (unsigned(src[k + 1]) >> 7);
            dst[k] = static_cast<unsigned char>(v & (left | right));
        }
    }
    std::memcpy(mask, work.data(), work.size());
    // Down: a set bit stays when the bit above or below is set; the first and last row stay.
    for (long y = 1; y + 1 < rows; ++y) {
        const unsigned char* up = mask + (y - 1) * bpr;
        const unsigned char* row = mask + y * bpr;
        const unsigned char* down = mask + (y + 1) * bpr;
        unsigned char* dst = work.data() + y * bpr;
        long k = 0;
        for (; k + 8 <= bpr; k += 8) {
            uint64_t a, b, c;
            std::memcpy(&a, up + k, 8);
            std::memcpy(&b, row + k, 8);
            std::memcpy(&c, down + k, 8);
            const uint64_t v = b & (a | c);
            std::memcpy(dst + k, &v, 8);
        }
        for (; k < bpr; ++k)
            dst[k] = static_cast<unsigned char>(row[k] & (up[k] | down[k]));
    }
    std::memcpy(mask, work.data(), work.size());
    return 1;
}

// Peak, lower and upper limit of the dominant band of a histogram, or the no-background code.
uint32_t DetectBrightnessHistgram(const uint32_t* count, int* peak, int* lower, int* upper) {
    if (count == nullptr || peak == nullptr || lower == nullptr || upper == nullptr)
        return MRL_INVALID_DATA;
    uint64_t sum = 0;
    for (int i = 0; i < 256; ++i)
        sum += count[i];
    const uint32_t n = static_cast<uint32_t>(sum >> 16);
    uint64_t Q[64] = {};
    for (int i = 0; i < 64; ++i)
        for (int j = 0; j < 4; ++j)
            if (count[4 * i + j] > n)
                Q[i] += count[4 * i + j];
    uint64_t S[32];
    for (int k = 0; k < 32; ++k)
        S[k] = Q[2 * k];
    for (int i = 0; i < 31; ++i) {
        const uint64_t t = Q[2 * i] + Q[2 * i + 2];
        if (t != 0) {
            S[i] += Q[2 * i] * Q[2 * i + 1] / t;
            S[i + 1] += Q[2 * i + 2] * Q[2 * i + 1] / t;
        } else {
            S[i] += Q[2 * i + 1] >> 1;
            S[i + 1] += Q[2 * i + 1] >> 1;
        }
    }
    S[31] += Q[63];
    const int c = static_cast<int>(std::max_element(S, S + 32) - S);
    int P = std::max(0, 8 * c - 4);
    for (int i = P + 1; i < std::min(8 * c + 12, 256); ++i)
        if (static_cast<int32_t>(count[i] - count[P]) > static_cast<int32_t>(n))
            P = i;
    int L = 0;
    const int m = std::max(0, P - 8);
    if (m != 0)
        for (int i = m + 1; i > 1; --i)
            if (uint64_t(count[i]) + n < count[i - 1]) {
                L = i - 1;
                break;
            }
    int j = std::min(P + 8, 256);
    for (; j <= 255; ++j)
        if (uint64_t(count[j - 1]) + n < count[j])
            break;
    const int U = std::min(j, 255);
    int l2 = L, u2 = U;
    while (u2 - l2 > 32) {
        if (count[l2] < count[u2])
            ++l2;
        else
            --u2;
    }
    const int lo = count[L] > n ? l2 : L, hi = count[U] > n ? u2 : U;
    if (lo > P || hi < P)
        return kNoBackground;
    *peak = P;
    *lower = lo;
    *upper = hi;
    return 0;
}

} // namespace COLOR_SATURATION_FUNC

uint32_t CColorSaturation::Init(const tagCOLOR_SATURATION_INFO* info) {
    if (info == nullptr)
        return MRL_INVALID_DATA;
    m_color = m_lower = m_upper = m_detected = 0;
    m_lt = clampPoint(info->leftTop);
    m_rt = clampPoint(info->rightTop);
    m_lb = clampPoint(info->leftBottom);
    m_rb = clampPoint(info->rightBottom);
    m_region = info->rightBottom.x != 0 || info->rightBottom.y != 0;
    m_reservedLevel = info->lReservedLevel == -1 ? 40 : info->lReservedLevel;
    m_edgeThreshold = info->lEdgeThreshold == -1 ? 12 : info->lEdgeThreshold;
    return 0;
}

int32_t CColorSaturation::UnInit() {
    m_color = m_lower = m_upper = m_detected = 0;
    m_lt = m_rt = m_lb = m_rb = Mrl::tagPOINT{};
    m_region = 0;
    m_reservedLevel = 0;
    return 1;
}

void CColorSaturation::appendSegment(Mrl::tagPOINT a, Mrl::tagPOINT b, std::vector<int64_t>& list, long H) const {
    if (a.y == b.y || b.y < 0 || b.y < a.y)
        return;
    int64_t y = a.y, x = a.x;
    if (a.y < 0) {
        x = static_cast<int32_t>(a.x + static_cast<int64_t>(__int128(b.x - a.x) * (-a.y) / (b.y - a.y)));
        y = 0;
    }
    const int64_t dy = b.y - y, dx = b.x - x;
    if (dy <= 0)
        return;
    const int64_t q = std::llabs(dx) / dy, r = std::llabs(dx) - q * dy, s = dx < 0 ? -1 : 1;
    int64_t acc = 0;
    // Rows at or below the image's last are never visited.
    for (; y < b.y && y < H; ++y) {
        list.push_back(x);
        acc += r;
        x += s * q;
        if (acc >= dy) {
            x += s;
            acc -= dy;
        }
    }
}

long CColorSaturation::firstRow() const { return m_region ? std::max<int64_t>(0, std::min(m_lt.y, m_rt.y)) : 0; }

long CColorSaturation::endRow(long H) const {
    return m_region ? std::min<int64_t>(std::max(m_lb.y, m_rb.y), H) : H;
}

uint32_t CColorSaturation::MakeShape(long W, long H) {
    m_Shape_Left.clear();
    m_Shape_Right.clear();
    m_shapeWidth = W;
    m_shapeRows = H;
    if (!m_region) {
        m_Shape_Left.assign(static_cast<size_t>(H), 0);
        m_Shape_Right.assign(static_cast<size_t>(H), W);
        return 0;
    }
    // A top corner below a bottom corner describes no quadrilateral.
    if (std::max(m_lt.y, m_rt.y) > std::min(m_lb.y, m_rb.y))
        return MRL_INVALID_DATA;
    Mrl::tagPOINT bottom{};
    if (m_lt.y < m_rt.y) {
        appendSegment(m_lt, m_lb, m_Shape_Left, H);
        appendSegment(m_lb, m_rb, m_Shape_Left, H);
        appendSegment(m_lt, m_rt, m_Shape_Right, H);
        appendSegment(m_rt, m_rb, m_Shape_Right, H);
        bottom = m_rb;
    } else {
        appendSegment(m_rt, m_lt, m_Shape_Left, H);
        appendSegment(m_lt, m_lb, m_Shape_Left, H);
        appendSegment(m_rt, m_rb, m_Shape_Right, H);
        appendSegment(m_rb, m_lb, m_Shape_Right, H);
        bottom = m_lb;
    }
    const int64_t bx = std::clamp<int64_t>(bottom.x, 0, W);
    m_Shape_Left.push_back(bx);
    m_Shape_Right.push_back(bx);
    return 0;
}

void CColorSaturation::rowRange(size_t k, long W, long& left, long& right) const {
    left = k < m_Shape_Left.size() ? std::clamp<int64_t>(m_Shape_Left[k], 0, W) : 0;
    right = k < m_Shape_Right.size() ? std::clamp<int64_t>(m_Shape_Right[k], 0, W) : W;
    right = std::max(left, right);
}

uint32_t CColorSaturation::DetectBackGround(const tagMRLIMAGEINFO* image, tagCOLOR_SATURATION_INFO* info) {
    if (info == nullptr || !usable(image))
        return MRL_INVALID_DATA;
    // The flag tells of this detection: a page without a background is never painted with the
    // colour of one detected before it.
    m_detected = 0;
    const long W = image->lWidth, H = image->lHeight;
    const int ch = image->lSpp == 3 ? 3 : 1;
    if (const uint32_t r = MakeShape(W, H); r != 0)
        return r;
    // Four histograms a channel, pixel by pixel in turn, so that runs of one level do not wait on
    // one counter; added together after.
    std::vector<uint32_t> counts(static_cast<size_t>(4 * 3 * 256), 0);
    const long r0 = firstRow(), r1 = endRow(H);
    for (long y = r0; y < r1; ++y) {
        long left = 0, right = 0;
        rowRange(static_cast<size_t>(y - r0), W, left, right);
        const unsigned char* row = image->lpImage + y * image->lSync;
        uint32_t* h0 = counts.data();
        uint32_t* h1 = h0 + 768;
        uint32_t* h2 = h1 + 768;
        uint32_t* h3 = h2 + 768;
        long x = left;
        if (ch == 3)
            for (; x + 4 <= right; x += 4) {
                const unsigned char* q = row + 3 * x;
                ++h0[q[0]], ++h0[256 + q[1]], ++h0[512 + q[2]];
                ++h1[q[3]], ++h1[256 + q[4]], ++h1[512 + q[5]];
                ++h2[q[6]], ++h2[256 + q[7]], ++h2[512 + q[8]];
                ++h3[q[9]], ++h3[256 + q[10]], ++h3[512 + q[11]];
            }
        for (; x < right; ++x) {
            uint32_t* h = counts.data() + (x & 3) * 3 * 256;
            for (int c = 0; c < ch; ++c)
                ++h[c * 256 + row[x * ch + c]];
        }
    }
    uint32_t hist[3][256] = {};
    for (int copy = 0; copy < 4; ++copy)
        for (int c = 0; c < 3; ++c)
            for (int v = 0; v < 256; ++v)
                hist[c][v] += counts[static_cast<size_t>((copy * 3 + c) * 256 + v)];
    int peak[3] = {}, lower[3] = {}, upper[3] = {};
    for (int c = 0; c < ch; ++c) {
        const uint32_t r = COLOR_SATURATION_FUNC::DetectBrightnessHistgram(hist[c], &peak[c], &lower[c], &upper[c]);
        if (r == kNoBackground) {
            info->dwBackgroundColor = -1;
            return 0;
        }
        if (r != 0)
            return r;
    }
    for (int c = ch; c < 3; ++c) {
        peak[c] = peak[0];
        lower[c] = lower[0];
        upper[c] = upper[0];
    }
    auto pack = [](const int* v) { return uint32_t(v[0]) | uint32_t(v[1]) << 8 | uint32_t(v[2]) << 16; };
    m_color = pack(peak);
    m_lower = pack(lower);
    m_upper = pack(upper);
    m_detected = 1;
    info->dwBackgroundColor = static_cast<int32_t>(m_color);
    return 0;
}

uint32_t CColorSaturation::PaintBackGround(tagMRLIMAGEINFO* image, tagCOLOR_SATURATION_INFO* info) {
    if (info == nullptr || !usable(image) || !m_detected)
        return MRL_INVALID_DATA;
    const long W = image->lWidth, H = image->lHeight, bpr = (W + 7) / 8;
    const int ch = image->lSpp == 3 ? 3 : 1;
    // The shape lists only the rows of the page it was detected on: a taller page needs the rest.
    if (H > m_shapeRows)
        if (const uint32_t r = MakeShape(m_shapeWidth, H); r != 0)
            return r;
    // Per channel: 1 for a level outside the widened band.
    unsigned char outside[3][256];
    int band[3][2];
    for (int c = 0; c < 3; ++c) {
        const int lo = std::max(0, int((m_lower >> (8 * c)) & 0xFF) - 8);
        const int hi = std::min(255, int((m_upper >> (8 * c)) & 0xFF) + 8);
        band[c][0] = lo;
        band[c][1] = hi;
        for (int v = 0; v < 256; ++v)
            outside[c][v] = v < lo || v > hi;
    }
    const bool vector = IsSSE2FeatureAvailable();
    std::vector<unsigned char> mask(static_cast<size_t>(bpr * H), 0);
    for (long y = 0; y < H; ++y) {
        const unsigned char* row = image->lpImage + y * image->lSync;
        unsigned char* m = mask.data() + y * bpr;
        long k = 0;
        if (ch == 3 && vector) {
            // Sixteen pixels at a time: outside the band in any channel.
            __m128i lo[3], hi[3];
            for (int c = 0; c < 3; ++c) {
                lo[c] = _mm_set1_epi8(static_cast<char>(band[c][0]));
                hi[c] = _mm_set1_epi8(static_cast<char>(band[c][1]));
            }
            for (; 8 * k + 16 <= W; k += 2) {
                __m128i v[3];
                COLOR_SATURATION_FUNC::splitPlanes(row + 24 * k, v[0], v[1], v[2]);
                __m128i any = _mm_setzero_si128();
                for (int c = 0; c < 3; ++c)
                    any = _mm_or_si128(any, _mm_or_si128(_mm_subs_epu8(lo[c], v[c]), _mm_subs_epu8(v[c], hi[c])));
                const unsigned inside = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())));
                Mrl::detail::storeMaskBits(m + k, ~inside);
            }
        }
        for (; k < bpr; ++k) {
            unsigned bits = 0;
            const long end = std::min(8L, W - 8 * k);
            for (long i = 0; i < end; ++i) {
                const long x = 8 * k + i;
                const unsigned out = ch == 3 ? outside[0][row[3 * x]] | outside[1][row[3 * x + 1]] | outside[2][row[3 * x + 2]]
                                             : outside[0][row[x]];
                bits |= out << (7 - i);
            }
            m[k] = static_cast<unsigned char>(bits);
        }
    }
    if (COLOR_SATURATION_FUNC::EraseIsolatedPoint(mask.data(), bpr, H) == 0)
        return MRL_INVALID_DATA;
    // Three channels sum three differences: the threshold tripled, held to 32 bits.
    const int64_t threshold = std::clamp<int64_t>(int64_t(m_edgeThreshold) * (ch == 3 ? 3 : 1), INT32_MIN, INT32_MAX);
    if (COLOR_SATURATION_FUNC::GetEdgeImage(mask.data(), image, static_cast<int32_t>(threshold)) != 0)
        return kNoMask;
    unsigned char paint[3] = {};
    switch (info->dwPaintMode) {
    case 0:
        for (int c = 0; c < 3; ++c)
            paint[c] = static_cast<unsigned char>(m_color >> (8 * c));
        break;
    case 2:
        for (int c = 0; c < 3; ++c)
            paint[c] = static_cast<unsigned char>(info->dwPaintColor >> (8 * c));
        break;
    case 1: {
        const uint32_t y = 307 * (m_color & 0xFF) + 604 * ((m_color >> 8) & 0xFF) + 113 * ((m_color >> 16) & 0xFF);
        std::memset(paint, y > 164863 ? 255 : 0, 3);
        break;
    }
    default:
        break;
    }
    unsigned char eight[24];
    for (int i = 0; i < 8; ++i)
        std::memcpy(eight + 3 * i, paint, 3);
    const long r0 = firstRow(), r1 = endRow(H);
    for (long y = r0; y < r1; ++y) {
        long left = 0, right = 0;
        rowRange(static_cast<size_t>(y - r0), W, left, right);
        unsigned char* row = image->lpImage + y * image->lSync;
        const unsigned char* m = mask.data() + y * bpr;
        if (ch == 3) {
            for (long x = left; x < right; ++x) {
                // Eight pixels of edges or kept colours, or eight to paint, at once.
                if (x % 8 == 0 && x + 8 <= right && (m[x / 8] == 0xFF || m[x / 8] == 0)) {
                    if (m[x / 8] == 0)
                        std::memcpy(row + 3 * x, eight, 24);
                    x += 7;
                    continue;
                }
                if (!((m[x / 8] >> (7 - x % 8)) & 1))
                    std::memcpy(row + 3 * x, paint, 3);
            }
        } else {
            for (long x = left; x < right; ++x)
                if (!((m[x / 8] >> (7 - x % 8)) & 1))
                    row[x] = paint[0];
        }
    }
    return 0;
}

namespace {

Mrl::detail::HandleRegistry& registry() {
    static Mrl::detail::HandleRegistry r;
    return r;
}

CColorSaturation* live(void* h) { return registry().contains(h) ? static_cast<CColorSaturation*>(h) : nullptr; }

uint32_t saturate(tagMRLIMAGEINFO* image, tagCOLOR_SATURATION_INFO* info) {
    if (info == nullptr || info->dwSize < 100)
        return MRL_INVALID_DATA;
    switch (info->dwOperation) {
    case 0: {
        if (info->pHandle != nullptr)
            return MRL_INVALID_DATA;
        auto object = std::make_unique<CColorSaturation>();
        if (const uint32_t r = object->Init(info); r != 0)
            return r;
        if (!registry().add(object.get()))
            return Mrl::MRL_NOMEM;
        info->pHandle = object.release();
        return 0;
    }
    case 1:
    case 2: {
        CColorSaturation* object = live(info->pHandle);
        if (object == nullptr)
            return MRL_INVALID_DATA;
        return info->dwOperation == 1 ? object->DetectBackGround(image, info) : object->PaintBackGround(image, info);
    }
    case 3:
        if (info->pHandle != nullptr && registry().remove(info->pHandle))
            delete static_cast<CColorSaturation*>(info->pHandle);
        info->pHandle = nullptr;
        return 0;
    case 4: {
        if (info->pHandle != nullptr)
            return MRL_INVALID_DATA;
        CColorSaturation object;
        if (const uint32_t r = object.Init(info); r != 0)
            return r;
        if (const uint32_t r = object.DetectBackGround(image, info); r != 0)
            return r;
        return object.Detected() ? object.PaintBackGround(image, info) : 0;
    }
    default:
        return 0;
    }
}

} // namespace

extern "C" uint32_t ColorSaturation(tagMRLIMAGEINFO* image, tagCOLOR_SATURATION_INFO* info) {
    try {
        return saturate(image, info);
    } catch (const std::bad_alloc&) {
        return Mrl::MRL_NOMEM;
    } catch (...) {
        return MRL_INVALID_DATA;
    }
}
