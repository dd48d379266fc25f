// The edge filter objects: strip protocol, kernels and level tables.
#include "EdgeFilters.h"

#include "Internal.h"

#include <algorithm>
#include <climits>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Mrl::detail {

namespace {

// Bytes from one line to the next; -1 when that is no length.
long lineBytes(const tagMRLIMAGEINFO& i) {
    long out = i.lSync;
    if (i.dwRGBOrder == 1 && __builtin_mul_overflow(i.lSync, i.lSpp, &out))
        return -1;
    return out;
}

unsigned char clampByte(long v) { return static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v); }

long clamp255(long v) { return std::clamp(v, -255L, 255L); }

int64_t satMul(int64_t a, int64_t b) {
    int64_t r = 0;
    if (!__builtin_mul_overflow(a, b, &r))
        return r;
    return (a < 0) != (b < 0) ? INT64_MIN : INT64_MAX;
}

int64_t safeDiv(int64_t a, int64_t b) {
    if (b == -1)
        return a == INT64_MIN ? INT64_MAX : -a;
    return a / b;
}

tagMRLIMAGEINFO rowsFrom(const tagMRLIMAGEINFO& image, long row) {
    tagMRLIMAGEINFO v = image;
    const long bpl = lineBytes(image);
    v.lpImage = image.lpImage + row * bpl;
    v.lYpos = 0;
    v.lHeight = image.lHeight - row;
    v.tImageSize = image.tImageSize > static_cast<uint64_t>(row * bpl) ? image.tImageSize - row * bpl : 0;
    return v;
}

} // namespace

tagEDGEINFO recordCopy(const tagEDGEINFO& info) {
    tagEDGEINFO out{};
    std::memcpy(&out, &info, std::min<size_t>(info.dwSize, sizeof out));
    return out;
}

CEdgeFunc::CEdgeFunc(const tagEDGEINFO& info) : tagEDGEINFO(recordCopy(info)) {}

CEdgeFuncGray::CEdgeFuncGray(const tagEDGEINFO& info, EdgeKernel kernel, EdgeRule rule)
    : CEdgeFunc(info), m_kernel(kernel), m_rule(rule) {}

bool CEdgeFuncGray::MakeLevelTable() {
    if (m_kernel == EdgeKernel::None)
        return true;
    switch (m_rule) {
    case EdgeRule::Plain: m_shift = 0; break;
    case EdgeRule::Div2Clamped: m_shift = 1; break;
    case EdgeRule::Div4Clamped: m_shift = 2; break;
    case EdgeRule::Div8Clamped: m_shift = 3; break;
    case EdgeRule::Div16Clamped: m_shift = 4; break;
    default: m_shift = -1;
    }
    const long half = m_kernel == EdgeKernel::MS ? 4096 : 1024;
    m_table.assign(static_cast<size_t>(2 * half), 0);
    m_center = m_table.data() + half;
    int64_t hT = lHighThreshold, hM = lHighMul, hD = lHighDiv, lT = lLowThreshold, lM = lLowMul, lD = lLowDiv;
    if (hD == 0 || lD == 0)
        hT = 255, hM = 1, hD = 16, lT = 192, lM = 1, lD = 32;
    for (long d = -half; d < half; ++d) {
        const long a = d < 0 ? -d : d;
        long t = 0;
        switch (m_rule) {
        case EdgeRule::Zero: t = 0; break;
        case EdgeRule::Gray2: t = a <= 192 ? 0 : a <= 255 ? d / 16 : d / 8; break;
        case EdgeRule::Gray3: t = a <= 128 ? 0 : a <= 255 ? d / 16 : d / 8; break;
        case EdgeRule::Gray4: t = a <= 128 ? 0 : a <= 255 ? d / 4 : d / 2; break;
        case EdgeRule::Gray5: t = a <= 64 ? 0 : a <= 192 ? d / 2 : d; break;
        case EdgeRule::Div16Clamped: t = clamp255(d) / 16; break;
        case EdgeRule::Div8Clamped: t = clamp255(d) / 8; break;
        case EdgeRule::Div4Clamped: t = clamp255(d) / 4; break;
        case EdgeRule::Div2Clamped: t = clamp255(d) / 2; break;
        case EdgeRule::Plain: t = d; break;
        case EdgeRule::Div16: t = d / 16; break;
        case EdgeRule::MS2: t = a <= 61 ? 0 : d / 2; break;
        case EdgeRule::MS3: t = a <= 30 ? 0 : d; break;
        case EdgeRule::MS4: t = 12 * a < 248 ? 0 : (12 * d) / 8; break;
        case EdgeRule::MS5: t = a <= 15 ? 0 : 2 * d; break;
        case EdgeRule::MSGray2: t = a <= 123 ? 0 : d / 4; break;
        case EdgeRule::MSGray3: t = 3 * a < 248 ? 0 : (3 * d) / 8; break;
        case EdgeRule::MSGray4: t = 5 * a < 248 ? 0 : (5 * d) / 8; break;
        case EdgeRule::MSGray5: t = 6 * a < 248 ? 0 : (6 * d) / 8; break;
        case EdgeRule::Ave1: t = a >= 2 ? d / 8 : 0; break;
        case EdgeRule::Ave2: t = a > 192 ? d / 8 : a >= 2 ? d / 16 : 0; break;
        case EdgeRule::Ave3: t = a >= 2 ? d / 16 : 0; break;
        case EdgeRule::Parameters: {
            int64_t v = 0;
            if (a > hT)
                v = safeDiv(satMul(d, hM), hD);
            else if (a > lT)
                v = safeDiv(satMul(d, lM), lD);
            t = static_cast<long>(std::clamp<int64_t>(v, -255, 255));
            break;
        }
        }
        m_center[d] = static_cast<int32_t>(clamp255(t));
    }
    return true;
}

void CEdgeFuncGray::filter(unsigned char* out, const unsigned char* A, const unsigned char* C,
                           const unsigned char* B) const {
    const long W = m_width;
    const int32_t* T = m_center;
    switch (m_kernel) {
    case EdgeKernel::None: std::memcpy(out, C, static_cast<size_t>(W)); return;
    case EdgeKernel::On:
        if (W < 2)
            break;
        if (W >= 3) {
            // Interior pixels: every one has both side neighbours.
            const long m = 2 + (A ? 1 : 0) + (B ? 1 : 0);
            long x = 1;
#if defined(__SSE2__)
            if (m_shift >= 0 && IsSSE2FeatureAvailable())
                x = onInteriorSSE2(out, A, C, B, W, m);
#endif
            for (; x < W - 1; ++x) {
                const long c = C[x];
                const long sum = C[x - 1] + C[x + 1] + (A ? A[x] : 0) + (B ? B[x] : 0);
                out[x] = clampByte(c + T[m * c - sum]);
            }
            for (long e : {0L, W - 1}) {
                const long c = C[e];
                long sum = (A ? A[e] : 0) + (B ? B[e] : 0) + (e > 0 ? C[e - 1] : C[e + 1]);
                const long me = m - 1;
                out[e] = clampByte(c + T[me * c - sum]);
            }
            return;
        }
        for (long x = 0; x < W; ++x) {
            const long c = C[x];
            long sum = 0, m = 0;
            if (A)
                sum += A[x], ++m;
            if (B)
                sum += B[x], ++m;
            if (x > 0)
                sum += C[x - 1], ++m;
            if (x < W - 1)
                sum += C[x + 1], ++m;
            out[x] = clampByte(c + T[m * c - sum]);
        }
        return;
    case EdgeKernel::RGB:
    case EdgeKernel::RGBAve: {
        if (W < 2)
            break;
        const bool smooth = m_kernel == EdgeKernel::RGBAve;
        for (long x = 0; x < W; ++x)
            for (long k = 0; k < 3; ++k) {
                const long i = 3 * x + k, c = C[i];
                long sum = 0, m = 0;
                if (A)
                    sum += A[i], ++m;
                if (B)
                    sum += B[i], ++m;
                if (x > 0)
                    sum += C[i - 3], ++m;
                if (x < W - 1)
                    sum += C[i + 3], ++m;
                const long d = smooth ? sum - m * c : m * c - sum;
                out[i] = clampByte(c + T[d]);
            }
        return;
    }
    case EdgeKernel::MS: {
        if (W < 4)
            break;
        // Weights by column offset -2..2 for the neighbour rows and the own row.
        static const int kMid[5][2][5] = {
            {{0, 0, -1, -1, -2}, {0, 0, 8, 1, -1}},    {{0, -1, -1, -1, -2}, {0, 1, 9, 1, -1}},
            {{-2, -1, -1, -1, -2}, {-1, 2, 12, 2, -1}}, {{-2, -1, -1, -1, 0}, {-1, 1, 9, 1, 0}},
            {{-2, -1, -1, 0, 0}, {-1, 1, 8, 0, 0}}};
        static const int kEdge[5][2][5] = {
            {{0, 0, -1, -1, -2}, {0, 0, 4, 1, -1}},   {{0, -1, -1, -1, -2}, {0, 1, 4, 1, -1}},
            {{-2, -1, -1, -1, -2}, {-1, 1, 7, 1, -1}}, {{-2, -1, -1, -1, 0}, {-1, 1, 4, 1, 0}},
            {{-2, -1, -1, 0, 0}, {-1, 1, 4, 0, 0}}};
        const unsigned char* other = A ? A : B;
        const bool both = A && B;
        for (long x = 0; x < W; ++x) {
            const int col = x == 0 ? 0 : x == 1 ? 1 : x == W - 1 ? 4 : x == W - 2 ? 3 : 2;
            const auto& w = both ? kMid[col] : kEdge[col];
            long d = 0;
            for (int o = -2; o <= 2; ++o) {
                const long xx = x + o;
                if (w[1][o + 2] == 0 && w[0][o + 2] == 0)
                    continue;
                d += w[1][o + 2] * C[xx];
                if (both)
                    d += w[0][o + 2] * (A[xx] + B[xx]);
                else if (other)
                    d += w[0][o + 2] * other[xx];
            }
            if (!other)
                d = 0;
            out[x] = clampByte(C[x] + T[d]);
        }
        return;
    }
    }
    std::memcpy(out, C, static_cast<size_t>(W * pixelBytes())); // too narrow for the kernel
}

#if defined(__SSE2__)
// Pixels 1.. of a line whose table is d limited to ±255 and divided by 2^shift (toward zero), eight
// at a time; gives the first pixel left to the plain loop.
long CEdgeFuncGray::onInteriorSSE2(unsigned char* out, const unsigned char* A, const unsigned char* C,
                                   const unsigned char* B, long W, long m) const {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_set1_epi16(-255), hi = _mm_set1_epi16(255);
    const __m128i round = _mm_set1_epi16(static_cast<short>((1 << m_shift) - 1));
    const __m128i shift = _mm_cvtsi32_si128(m_shift);
    auto load = [&zero](const unsigned char* p) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
    };
    long x = 1;
    for (; x + 8 <= W - 1; x += 8) {
        const __m128i c = load(C + x);
        __m128i sum = _mm_add_epi16(load(C + x - 1), load(C + x + 1));
        if (A)
            sum = _mm_add_epi16(sum, load(A + x));
        if (B)
            sum = _mm_add_epi16(sum, load(B + x));
        __m128i mc = _mm_slli_epi16(c, 1);
        mc = m == 4 ? _mm_slli_epi16(c, 2) : m == 3 ? _mm_add_epi16(mc, c) : mc;
        __m128i d = _mm_min_epi16(_mm_max_epi16(_mm_sub_epi16(mc, sum), lo), hi);
        // Division toward zero: negative values are raised by 2^shift − 1 first.
        d = _mm_sra_epi16(_mm_add_epi16(d, _mm_and_si128(_mm_srai_epi16(d, 15), round)), shift);
        const __m128i v = _mm_add_epi16(c, d);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(v, v));
    }
    return x;
}
#endif

void CEdgeFuncGray::rotate(const unsigned char* in) {
    std::memcpy(m_free, in, static_cast<size_t>(m_width * pixelBytes()));
    unsigned char* oldPrevious = m_previous;
    m_previous = m_newest;
    m_newest = m_free;
    m_free = oldPrevious;
}

bool CEdgeFuncGray::LineStart1(unsigned char* out, const unsigned char* in) {
    if (m_buffer.empty()) {
        std::memcpy(out, in, static_cast<size_t>(m_width * pixelBytes()));
        return true;
    }
    std::memcpy(m_newest, in, static_cast<size_t>(m_width * pixelBytes()));
    return false;
}

bool CEdgeFuncGray::LineStart2(unsigned char* out, const unsigned char* in) {
    if (m_buffer.empty()) {
        std::memcpy(out, in, static_cast<size_t>(m_width * pixelBytes()));
        return true;
    }
    rotate(in);
    filter(out, nullptr, m_previous, m_newest);
    return true;
}

bool CEdgeFuncGray::LineCont(unsigned char* out, const unsigned char* in) {
    if (m_kernel == EdgeKernel::None) {
        std::memcpy(out, in, static_cast<size_t>(m_width * pixelBytes()));
        return true;
    }
    if (m_buffer.empty())
        return true;
    rotate(in);
    filter(out, m_free, m_previous, m_newest);
    return true;
}

bool CEdgeFuncGray::LineFinish(unsigned char* out) {
    if (m_buffer.empty())
        return false;
    if (dwLine < 2) // a page of one line: no line above it either
        std::memcpy(out, m_newest, static_cast<size_t>(m_width * pixelBytes()));
    else
        filter(out, m_previous, m_newest, nullptr);
    return true;
}

bool CEdgeFuncGray::fitsSource(const tagMRLIMAGEINFO& src) const {
    if (src.lHeight <= 0)
        return true;
    long bytes = 0;
    const long bpl = lineBytes(src);
    if (src.lpImage == nullptr || src.lBps != 8 || src.lWidth < 1 ||
        __builtin_mul_overflow(src.lWidth, pixelBytes(), &bytes) || bpl < bytes)
        return false;
    if (m_width != 0 && (src.lWidth != m_width || bpl != m_lineBytes))
        return false;
    long need = 0;
    return !__builtin_mul_overflow(src.lHeight - 1, bpl, &need) && !__builtin_add_overflow(need, bytes, &need) &&
           static_cast<uint64_t>(need) <= src.tImageSize;
}

bool CEdgeFuncGray::fitsTarget(const tagMRLIMAGEINFO& dst, long rows, const tagMRLIMAGEINFO* src) const {
    if (rows <= 0)
        return true;
    // Before the first line the width is the source's (already checked).
    const long bytes = (m_width != 0 || src == nullptr ? m_width : src->lWidth) * pixelBytes();
    const long bpl = lineBytes(dst);
    if (dst.lpImage == nullptr || bpl < bytes)
        return false;
    long need = 0;
    return !__builtin_mul_overflow(rows - 1, bpl, &need) && !__builtin_add_overflow(need, bytes, &need) &&
           static_cast<uint64_t>(need) <= dst.tImageSize;
}

bool CEdgeFuncGray::takes(const tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO* src, bool last) const {
    if (last && (src == nullptr || src->lHeight <= 0))
        return m_buffer.empty() || fitsTarget(dst, 1, nullptr);
    // A line held from earlier strips comes out ahead of the last strip's lines; the page's last
    // line follows them.
    const long pending = last && UseLineBuffer() > 0 && dwLine > 0 ? 1 : 0;
    return fitsSource(*src) && fitsTarget(dst, std::max(0L, src->lHeight) + pending, src);
}

int CEdgeFuncGray::Start(tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO& source, tagEDGEINFO& info) {
    const tagMRLIMAGEINFO src = source; // dst may be the same description
    *static_cast<tagEDGEINFO*>(this) = recordCopy(info); // SetInfo
    const long n = std::max(0L, src.lHeight);
    if (!takes(dst, &src, false))
        return -1;
    if (n > 0 && m_width == 0) {
        m_width = src.lWidth;
        m_lineBytes = lineBytes(src);
    }
    dst.lHeight = n;
    const long dstBpl = lineBytes(dst), srcBpl = lineBytes(src);
    long usedSrc = 0, usedDst = 0;
    if (n > 0 && dwLine == 0) {
        const long k = UseLineBuffer();
        if (k > 0) {
            m_buffer.assign(static_cast<size_t>(k * m_width * pixelBytes()), 0);
            m_newest = m_buffer.data();
            m_previous = m_newest + m_width * pixelBytes();
            m_free = m_previous + m_width * pixelBytes();
        }
        if (!MakeLevelTable())
            return 0;
        dwLine = 1;
        if (LineStart1(dst.lpImage, src.lpImage))
            ++usedDst;
        else
            --dst.lHeight;
        usedSrc = 1;
    }
    if (usedSrc < n && dwLine == 1) {
        dwLine = 2;
        if (LineStart2(dst.lpImage + usedDst * dstBpl, src.lpImage + usedSrc * srcBpl))
            ++usedDst;
        else
            --dst.lHeight;
        ++usedSrc;
    }
    info.dwLine = dwLine;
    if (usedSrc < n) {
        tagMRLIMAGEINFO d = rowsFrom(dst, usedDst), s = rowsFrom(src, usedSrc);
        Cont(d, s, info);
    }
    return 1;
}

bool CEdgeFuncGray::Cont(tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO& source, tagEDGEINFO& info) {
    const tagMRLIMAGEINFO src = source;
    if (dwLine < 2)
        return Start(dst, src, info) >= 0;
    const long n = std::max(0L, src.lHeight);
    if (!takes(dst, &src, false))
        return false;
    const long dstBpl = lineBytes(dst), srcBpl = lineBytes(src);
    for (long k = 0; k < n; ++k)
        LineCont(dst.lpImage + k * dstBpl, src.lpImage + k * srcBpl);
    dst.lHeight = n;
    info.dwLine += static_cast<uint32_t>(n);
    return true;
}

bool CEdgeFuncGray::Finish(tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO* source, tagEDGEINFO& info) {
    tagMRLIMAGEINFO held{};
    if (source != nullptr)
        held = *source;
    const tagMRLIMAGEINFO* src = source != nullptr ? &held : nullptr;
    if (!takes(dst, src, true))
        return false;
    if (src == nullptr || src->lHeight <= 0) {
        LineFinish(dst.lpImage);
        return true;
    }
    tagMRLIMAGEINFO copy = dst;
    if (!Cont(copy, *src, info))
        return false;
    LineFinish(dst.lpImage + copy.lHeight * lineBytes(dst));
    return true;
}

namespace {

tagMRLIMAGEINFO planeView(const tagMRLIMAGEINFO* image, int k) {
    tagMRLIMAGEINFO v{};
    if (image == nullptr)
        return v;
    v = *image;
    long stride = 0;
    if (image->lpImage == nullptr || image->lSync <= 0 || __builtin_mul_overflow(image->lSync, 3L, &stride) ||
        static_cast<uint64_t>(image->lSync) * k >= image->tImageSize) {
        v.lpImage = nullptr; // refused by the plane filter when it has lines
        v.tImageSize = 0;
        v.lSync = 0;
        v.lSpp = 1;
        return v;
    }
    const uint64_t skip = static_cast<uint64_t>(k) * static_cast<uint64_t>(image->lSync);
    v.lpImage = image->lpImage + skip;
    v.tImageSize = image->tImageSize - skip;
    v.lSync = stride;
    v.lSpp = 1;
    v.dwRGBOrder = 0;
    return v;
}

std::unique_ptr<CEdgeFuncGray> planeFilter(uint32_t type, const tagEDGEINFO& info) {
    switch (type) {
    case 1: return std::make_unique<CEdgeFuncGray>(info, EdgeKernel::On, EdgeRule::Div16);
    case 2: return std::make_unique<CEdgeFuncGray>(info, EdgeKernel::None, EdgeRule::Zero);
    case 3: return std::make_unique<CEdgeFuncGray>(info, EdgeKernel::On, EdgeRule::Gray3);
    case 4: return std::make_unique<CEdgeFuncGray>(info, EdgeKernel::On, EdgeRule::Gray4);
    case 5: return std::make_unique<CEdgeFuncGray>(info, EdgeKernel::On, EdgeRule::Gray5);
    default: return nullptr;
    }
}

} // namespace

int CEdgeFuncColor::Start(tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO& source, tagEDGEINFO& info) {
    const tagMRLIMAGEINFO src = source;
    for (auto& plane : m_plane) {
        if (!plane)
            plane = planeFilter(dwType, recordCopy(info));
        if (!plane)
            return 0;
    }
    tagMRLIMAGEINFO d[3], s[3];
    for (int k = 0; k < 3; ++k) {
        d[k] = planeView(&dst, k), s[k] = planeView(&src, k);
        if (!m_plane[k]->takes(d[k], &s[k], false))
            return -1; // no plane is filtered unless all three can be
    }
    tagEDGEINFO copy{};
    for (int k = 0; k < 3; ++k) {
        copy = recordCopy(info);
        const int r = m_plane[k]->Start(d[k], s[k], copy);
        if (r <= 0)
            return r;
    }
    info.dwLine = copy.dwLine;
    dst.lHeight = d[2].lHeight;
    return 1;
}

bool CEdgeFuncColor::Cont(tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO& source, tagEDGEINFO& info) {
    const tagMRLIMAGEINFO src = source;
    if (!m_plane[2])
        return true;
    tagMRLIMAGEINFO d[3], s[3];
    for (int k = 0; k < 3; ++k) {
        d[k] = planeView(&dst, k), s[k] = planeView(&src, k);
        if (!m_plane[k]->takes(d[k], &s[k], false))
            return false;
    }
    tagEDGEINFO copy{};
    for (int k = 0; k < 3; ++k) {
        copy = recordCopy(info);
        if (!m_plane[k]->Cont(d[k], s[k], copy))
            return false;
    }
    info.dwLine = copy.dwLine;
    dst.lHeight = d[2].lHeight;
    return true;
}

bool CEdgeFuncColor::Finish(tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO* source, tagEDGEINFO& info) {
    tagMRLIMAGEINFO held{};
    if (source != nullptr)
        held = *source;
    const tagMRLIMAGEINFO* src = source != nullptr ? &held : nullptr;
    if (!m_plane[2])
        return true;
    tagMRLIMAGEINFO d[3], s[3];
    for (int k = 0; k < 3; ++k) {
        d[k] = planeView(&dst, k), s[k] = planeView(src, k);
        if (!m_plane[k]->takes(d[k], &s[k], true))
            return false;
    }
    tagEDGEINFO copy{};
    for (int k = 0; k < 3; ++k) {
        copy = recordCopy(info);
        if (!m_plane[k]->Finish(d[k], &s[k], copy))
            return false;
    }
    info.dwLine = copy.dwLine;
    dst.lHeight = d[2].lHeight;
    return true;
}

std::unique_ptr<CEdgeFunc> makeEdgeFunc(unsigned seed, const tagEDGEINFO& info) {
    const bool parameters = info.dwSize >= 80 && info.bUseParameter != 0;
    const uint32_t t = info.dwType;
    auto gray = [&info](EdgeKernel k, EdgeRule r) -> std::unique_ptr<CEdgeFunc> {
        return std::make_unique<CEdgeFuncGray>(info, k, r);
    };
    if (seed == 0 || seed == 1) {
        if (parameters)
            return gray(EdgeKernel::On, EdgeRule::Parameters);
        static const EdgeRule onRules[] = {EdgeRule::Gray2,        EdgeRule::Gray3,       EdgeRule::Gray4,
                                           EdgeRule::Gray5,        EdgeRule::Div16Clamped, EdgeRule::Div8Clamped,
                                           EdgeRule::Div4Clamped,  EdgeRule::Div2Clamped, EdgeRule::Plain};
        static const EdgeRule msRules[] = {EdgeRule::Zero, EdgeRule::MS2, EdgeRule::MS3, EdgeRule::MS4, EdgeRule::MS5};
        static const EdgeRule msGrayRules[] = {EdgeRule::Zero, EdgeRule::MSGray2, EdgeRule::MSGray3, EdgeRule::MSGray4,
                                               EdgeRule::MSGray5};
        if (t == 1)
            return gray(EdgeKernel::None, EdgeRule::Zero);
        if (t >= 2 && t <= 10)
            return gray(EdgeKernel::On, onRules[t - 2]);
        if (t >= 1025 && t <= 1029)
            return gray(EdgeKernel::MS, msRules[t - 1025]);
        if (t >= 3073 && t <= 3077)
            return gray(EdgeKernel::MS, msGrayRules[t - 3073]);
        return nullptr;
    }
    if (seed == 3)
        return std::make_unique<CEdgeFuncColor>(info);
    if (seed == 5) {
        if (parameters)
            return gray(EdgeKernel::RGB, EdgeRule::Parameters);
        static const EdgeRule rgbRules[] = {EdgeRule::Zero, EdgeRule::Gray2, EdgeRule::Gray3, EdgeRule::Gray4,
                                            EdgeRule::Gray5};
        if (t >= 1 && t <= 5)
            return gray(EdgeKernel::RGB, rgbRules[t - 1]);
        if (t >= 513 && t <= 515) {
            static const EdgeRule ave[] = {EdgeRule::Ave1, EdgeRule::Ave2, EdgeRule::Ave3};
            return gray(EdgeKernel::RGBAve, ave[t - 513]);
        }
        if (t == 516)
            return gray(EdgeKernel::RGB, EdgeRule::Zero);
        if (t == 517)
            return gray(EdgeKernel::RGB, EdgeRule::Gray3);
        return nullptr;
    }
    return nullptr;
}

} // namespace Mrl::detail
