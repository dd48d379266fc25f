// The binarisation method base (fixed slice), error diffusion, the colour and median methods and
// the doubled-resolution forms.
#include "BinalizeMethods.h"

#include <algorithm>
#include <cstring>
#include <emmintrin.h>
#include <new>

namespace {

// Bit order of a byte reversed: the vector compare gives pixel i in bit i, the line wants bit 7 - i.
struct ReversedBits {
    unsigned char v[256];
    constexpr ReversedBits() : v() {
        for (int i = 0; i < 256; ++i) {
            int r = 0;
            for (int b = 0; b < 8; ++b)
                if (i & (1 << b))
                    r |= 0x80 >> b;
            v[i] = static_cast<unsigned char>(r);
        }
    }
};
constexpr ReversedBits kReversed;

using int128 = __int128;

unsigned char clampByte(int v) { return static_cast<unsigned char>(std::clamp(v, 0, 255)); }

struct GrayTables {
    unsigned char r[256], g[256], b[256];
};
GrayTables makeGrayTables() {
    GrayTables t{};
    for (int v = 0; v < 256; ++v) {
        t.r[v] = static_cast<unsigned char>(static_cast<int>(v * 0.29 + 0.5));
        t.g[v] = static_cast<unsigned char>(static_cast<int>(v * 0.587 + 0.5));
        t.b[v] = static_cast<unsigned char>(static_cast<int>(v * 0.114 + 0.5));
    }
    return t;
}
const GrayTables kGray = makeGrayTables();

} // namespace

// ---- base: fixed slice ----

void CBFunc::SetDst(const tagMRLIMAGEINFO& dst) {
    const long spp = dst.dwRGBOrder == 1 ? dst.lSpp : 1;
    m_pDst = dst.lpImage + dst.lYpos * dst.lSync * spp;
    m_lDstSync = dst.lSync;
}

void CBFunc::SetSrc(const tagMRLIMAGEINFO& src) {
    // Line lYpos: in plane order a line is lSpp planes of lSync bytes.
    const long spp = src.dwRGBOrder == 1 ? src.lSpp : 1;
    m_pSrc = src.lpImage + src.lYpos * src.lSync * spp;
    m_lSrcSync = src.lSync;
    m_lWidth = src.lWidth;
    m_lLines = static_cast<uint64_t>(src.lHeight);
    m_dwRGBOrder = src.dwRGBOrder;
    m_lXResolution = src.lXResolution;
    m_lYResolution = src.lYResolution;
}

void CBFunc::SetSlice(const tagBINFUNCINFO& record) {
    m_lCurSlice = m_dwLines != 0 ? record.lSlice : record.lSliceFirst;
}

void CBFunc::SetBInfo(const tagBINFUNCINFO& record) {
    m_dwLines = record.dwLines;
    SetSlice(record);
    m_lSliceFirst = record.lSliceFirst;
    m_lSlice = record.lSlice;
}

int CBFunc::Start(const tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO& src, const tagBINFUNCINFO& record) {
    SetDst(dst);
    SetSrc(src);
    SetBInfo(record);
    return 1;
}

void CBFunc::Rect() {
    while (m_lLines != 0) {
        --m_lLines;
        Line();
    }
}

void Mrl::detail::fixedSliceLine(unsigned char* dst, const unsigned char* src, long width, int32_t slice) {
    const long whole = width / 8, rest = width % 8;
    long x = 0;
    if (slice <= 0 || slice > 255) {
        const unsigned char all = slice > 255 ? 0xFF : 0x00;
        std::memset(dst, all, static_cast<size_t>(whole));
        x = whole * 8;
    } else if (IsSSE2FeatureAvailable()) {
        const __m128i s = _mm_set1_epi8(static_cast<char>(slice));
        for (; x + 16 <= whole * 8; x += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x));
            // v >= slice: white
            const int white = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, s), v));
            const int black = ~white & 0xFFFF;
            dst[x / 8] = kReversed.v[black & 0xFF];
            dst[x / 8 + 1] = kReversed.v[black >> 8];
        }
    }
    for (; x < whole * 8; x += 8) {
        unsigned b = 0;
        for (int i = 0; i < 8; ++i)
            b |= static_cast<unsigned>(src[x + i] < slice) << (7 - i);
        dst[x / 8] = static_cast<unsigned char>(b);
    }
    if (rest != 0) {
        unsigned char mask = static_cast<unsigned char>(0xFF << (8 - rest));
        unsigned b = 0;
        for (long i = 0; i < rest; ++i)
            b |= static_cast<unsigned>(src[x + i] < slice) << (7 - i);
        dst[whole] = static_cast<unsigned char>((dst[whole] & ~mask) | (b & mask));
    }
}

void CBFunc::FixedLine(unsigned char* dst, const unsigned char* src, long width, int32_t slice) const {
    Mrl::detail::fixedSliceLine(dst, src, width, slice);
}

void CBFunc::Line() {
    FixedLine(m_pDst, m_pSrc, static_cast<long>(m_lWidth), m_lCurSlice);
    m_pDst += m_lDstSync;
    m_pSrc += m_lSrcSync;
    ++m_dwLines;
}

long CBFunc::Line(const tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO& src, tagBINFUNCINFO& record) {
    SetDst(dst);
    SetSrc(src);
    Line();
    record.lSlice = m_lCurSlice;
    record.dwLines = m_dwLines;
    return m_dwLines;
}

long CBFunc::Rect(const tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO& src, tagBINFUNCINFO& record) {
    if (!Fits(dst, src, src.lHeight)) {
        IpSetLastError(Mrl::MRL_INVALID_PARAM);
        return 0;
    }
    if (Start(dst, src, record) == 0)
        return 0;
    Rect();
    record.lSlice = m_lCurSlice;
    record.dwLines = m_dwLines;
    return m_dwLines;
}

bool CBFunc::Fits(const tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO& src, long rows) const {
    const long W = src.lWidth;
    if (W < 0 || rows < 0 || src.lYpos < 0 || dst.lYpos < 0 || src.lSync < 0 || dst.lSync < 0)
        return false;
    if (src.lBps != 8 || dst.lBps != 1 || dst.lSpp != 1)
        return false;
    const long samples = SourceSamples();
    if (AnySourceSamples() ? src.lSpp < 1 : src.lSpp != samples)
        return false;
    if (samples == 3 && src.dwRGBOrder != 0 && src.dwRGBOrder != 1)
        return false;
    // Even an empty rectangle is addressed from its first line.
    if ((src.lpImage == nullptr && (rows > 0 || src.lYpos > 0)) || (dst.lpImage == nullptr && (rows > 0 || dst.lYpos > 0)))
        return false;
    const bool planes = src.dwRGBOrder == 1;
    const int128 pixelBytes = samples == 3 && !planes ? 3 : 1;
    const int128 planesPerLine = samples == 3 && planes ? 3 : 1;
    if (int128(src.lSync) < int128(W) * pixelBytes)
        return false;
    const int128 firstLine = int128(src.lYpos) * (planes ? src.lSpp : 1);
    if ((firstLine + int128(rows) * planesPerLine) * src.lSync > int128(src.tImageSize))
        return false;
    const int128 scale = OutputScale();
    if (int128(dst.lSync) * 8 < int128(W) * scale)
        return false;
    if (scale > 1 && (int128(dst.lWidth) < int128(W) * scale || int128(dst.lHeight) < int128(src.lHeight) * scale))
        return false;
    const int128 lastRow = int128(dst.lYpos) + int128(rows) * scale;
    return lastRow <= dst.lHeight && lastRow * dst.lSync <= int128(dst.tImageSize);
}

// ---- error diffusion ----

CBFuncED::CBFuncED() {
    if (!AllocLineBuffer(200))
        throw std::bad_alloc();
}

bool CBFuncED::AllocLineBuffer(long w) {
    if (m_capacity >= w)
        return true;
    try {
        m_errorBlock.resize(static_cast<size_t>(w) + 4, 0);
        m_values.resize(static_cast<size_t>(w) + 2, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_capacity = w;
    return true;
}

void CBFuncED::ReleaseLineBuffer() {
    m_errorBlock.clear();
    m_errorBlock.shrink_to_fit();
    m_values.clear();
    m_values.shrink_to_fit();
    m_capacity = 0;
}

int CBFuncED::Start(const tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO& src, const tagBINFUNCINFO& record) {
    // Sized by the line the loop runs over; grown on any strip, keeping the errors held.
    if (!AllocLineBuffer(src.lWidth)) {
        IpSetLastError(Mrl::MRL_NOMEM);
        return 0;
    }
    if (record.dwLines == 0) {
        std::fill(m_errorBlock.begin(), m_errorBlock.end(), 0);
        std::fill(m_values.begin(), m_values.end(), 0);
    }
    return CBFunc::Start(dst, src, record);
}

long CBFuncED::Line(const tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO& src, tagBINFUNCINFO& record) {
    if (!AllocLineBuffer(src.lWidth)) {
        IpSetLastError(Mrl::MRL_NOMEM);
        return 0;
    }
    return CBFunc::Line(dst, src, record);
}

void CBFuncED::Line() {
    const long w = static_cast<long>(m_lWidth);
    const int32_t s = m_lCurSlice;
    int32_t* E = m_errorBlock.data() + 2;
    int32_t* L = m_values.data();
    for (long i = 0; i < w; ++i)
        L[i] = m_pSrc[i] + E[i];
    std::memset(m_pDst, 0, static_cast<size_t>(m_lDstSync));
    for (long i = 0; i < w; ++i) {
        const int32_t v = L[i];
        int32_t e;
        if (v > s) {
            e = v - 255;
        } else {
            m_pDst[i / 8] = static_cast<unsigned char>(m_pDst[i / 8] | (0x80 >> (i % 8)));
            e = v;
        }
        if (e <= -4 || e >= 4) {
            const int32_t quarter = e / 4;
            L[i + 1] += quarter;
            E[i] = quarter;
            if (e <= -8 || e >= 8) {
                const int32_t q = e / 8;
                L[i + 2] += q;
                E[i - 2] += q;
                E[i - 1] += q;
                E[i + 1] += q;
            }
        }
    }
    m_pDst += m_lDstSync;
    m_pSrc += m_lSrcSync;
    ++m_dwLines;
}

void CBFuncEDOld::Line() {
    const long w = static_cast<long>(m_lWidth);
    int32_t r = 0;
    for (long i = 0; i < w; ++i) {
        const int32_t v = r + m_pSrc[i];
        if (v > m_lCurSlice) {
            r = v - 255;
        } else {
            m_pDst[i / 8] = static_cast<unsigned char>(m_pDst[i / 8] | (0x80 >> (i % 8)));
            r = v;
        }
    }
    m_pDst += m_lDstSync;
    m_pSrc += m_lSrcSync;
    ++m_dwLines;
}

// ---- colour ----

int CBFuncToMonoChrome::Start(const tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO& src,
                              const tagBINFUNCINFO& record) {
    if (src.lBps != 8 || src.lSpp != 3 || dst.lBps != 1 || dst.lSpp != 1)
        return 0;
    return CBFunc::Start(dst, src, record);
}

bool CBFuncToMonoChrome::Dark(unsigned r, unsigned g, unsigned b) const {
    return int32_t(kGray.r[r] + kGray.g[g] + kGray.b[b]) < m_lCurSlice;
}

bool CBFuncSonoko::Dark(unsigned r, unsigned g, unsigned b) const {
    return int32_t(r) < m_lCurSlice && int32_t(g) < m_lCurSlice && int32_t(b) < m_lCurSlice;
}

void CBFuncToMonoChrome::Line() {
    const long w = static_cast<long>(m_lWidth);
    if (m_dwRGBOrder != 0 && m_dwRGBOrder != 1) {
        ++m_dwLines;
        return;
    }
    std::memset(m_pDst, 0, static_cast<size_t>((w + 7) / 8));
    const unsigned char* s = m_pSrc;
    for (long i = 0; i < w; ++i) {
        const bool dark = m_dwRGBOrder == 0 ? Dark(s[3 * i], s[3 * i + 1], s[3 * i + 2])
                                            : Dark(s[i], s[m_lSrcSync + i], s[2 * m_lSrcSync + i]);
        if (dark)
            m_pDst[i / 8] = static_cast<unsigned char>(m_pDst[i / 8] | (0x80 >> (i % 8)));
    }
    m_pSrc += m_dwRGBOrder == 0 ? m_lSrcSync : 3 * m_lSrcSync;
    m_pDst += m_lDstSync;
    ++m_dwLines;
}

// ---- median ----

CBFuncMedian::CBFuncMedian() : m_ring(400, 0) {}

bool CBFuncMedian::EnsureRing(long sync, bool fresh) {
    const size_t need = static_cast<size_t>(std::max(0L, sync)) * 8;
    try {
        if (fresh)
            m_ring.assign(std::max(need, m_ring.size()), 0);
        else if (m_ring.size() < need)
            m_ring.resize(need, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

int CBFuncMedian::Start(const tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO& src, const tagBINFUNCINFO& record) {
    // Slot k starts at k strides: the ring holds eight lines of the source's stride.
    if (!EnsureRing(src.lSync, record.dwLines == 0)) {
        IpSetLastError(Mrl::MRL_NOMEM);
        return 0;
    }
    return CBFunc::Start(dst, src, record);
}

long CBFuncMedian::Line(const tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO& src, tagBINFUNCINFO& record) {
    if (!EnsureRing(src.lSync, false)) {
        IpSetLastError(Mrl::MRL_NOMEM);
        return 0;
    }
    return CBFunc::Line(dst, src, record);
}

void CBFuncMedian::Sort(int64_t* values, long n) { std::sort(values, values + n); }

void CBFuncMedian::Line() {
    const uint32_t c = m_dwLines;
    const long w = static_cast<long>(m_lWidth);
    const size_t stride = static_cast<size_t>(m_lSrcSync);
    if (c <= 7) {
        // Lines 0 to 7 of a page: the fixed slice, every line written in its own row.
        std::memcpy(m_ring.data() + c * stride, m_pSrc, stride);
        CBFunc::Line();
        return;
    }
    std::memset(m_pDst, 0, static_cast<size_t>((w + 7) / 8));
    int window[81];
    // Columns past the line take its last pixel.
    auto threshold = [&](long centre) {
        int n = 0;
        for (long dx = -4; dx <= 4; ++dx) {
            const long col = std::clamp(centre + dx, 0L, w - 1);
            for (int k = 0; k < 8; ++k)
                window[n++] = m_ring[k * stride + static_cast<size_t>(col)];
            window[n++] = m_pSrc[col];
        }
        std::nth_element(window, window + 40, window + 81);
        return std::clamp(window[40], 0, 255);
    };
    int t = w > 0 ? threshold(4) : 0;
    for (long i = 0; i < w; ++i) {
        if (i >= 4 && i <= w - 4)
            t = threshold(i);
        if (m_pSrc[i] < t)
            m_pDst[i / 8] = static_cast<unsigned char>(m_pDst[i / 8] | (0x80 >> (i % 8)));
    }
    std::memcpy(m_ring.data() + (c % 8) * stride, m_pSrc, stride);
    m_pDst += m_lDstSync;
    m_pSrc += m_lSrcSync;
    ++m_dwLines;
}

// ---- doubled resolution ----

int CBFuncDouble::Start(const tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO& src, const tagBINFUNCINFO& record) {
    if (src.lBps != 8 || src.lSpp != 1 || dst.lBps != 1 || dst.lSpp != 1 || dst.lWidth / 2 < src.lWidth ||
        dst.lHeight / 2 < src.lHeight)
        return 0;
    return CBFunc::Start(dst, src, record);
}

void CBFuncDouble::Line() {
    const long w = static_cast<long>(m_lWidth);
    const long whole = w / 4, rest = w % 4;
    unsigned char* out = m_pDst;
    std::memset(out, 0, static_cast<size_t>(whole));
    const unsigned char mask = rest ? static_cast<unsigned char>(0xFF << (8 - 2 * rest)) : 0;
    if (rest)
        out[whole] = static_cast<unsigned char>(out[whole] & ~mask);
    for (long x = 0; x < w; ++x)
        if (m_pSrc[x] < m_lCurSlice)
            out[x / 4] = static_cast<unsigned char>(out[x / 4] | (0xC0 >> (2 * (x % 4))));
    unsigned char* next = out + m_lDstSync;
    std::memcpy(next, out, static_cast<size_t>(whole));
    if (rest)
        next[whole] = static_cast<unsigned char>((next[whole] & ~mask) | (out[whole] & mask));
    m_pDst += 2 * m_lDstSync;
    m_pSrc += m_lSrcSync;
    ++m_dwLines;
}

void CBFuncDouble::PutLine(unsigned char* out, const unsigned char* s, const unsigned char* h) const {
    const long w = static_cast<long>(m_lWidth);
    std::memset(out, 0, static_cast<size_t>((2 * w + 7) / 8));
    for (long x = 0; x < w; ++x) {
        unsigned bits = (s[x] < m_lCurSlice ? 2u : 0u) | (h[x] < m_lCurSlice ? 1u : 0u);
        out[x / 4] = static_cast<unsigned char>(out[x / 4] | (bits << (6 - 2 * (x % 4))));
    }
}

namespace {

// One output line from per-column decisions: even bit from the pixel column, odd from the
// in-between column.
template <class Even, class Odd> void putDecided(unsigned char* out, long w, Even even, Odd odd) {
    std::memset(out, 0, static_cast<size_t>((2 * w + 7) / 8));
    for (long x = 0; x < w; ++x) {
        const unsigned bits = (even(x) ? 2u : 0u) | (odd(x) ? 1u : 0u);
        out[x / 4] = static_cast<unsigned char>(out[x / 4] | (bits << (6 - 2 * (x % 4))));
    }
}

void extrapolateEnd(unsigned char* h, const unsigned char* s, long w) {
    h[w - 1] = clampByte((3 * s[w - 1] - s[w - 2]) >> 1);
}

void linearSamples(unsigned char* h, const unsigned char* s, long w) {
    for (long x = 0; x + 1 < w; ++x)
        h[x] = static_cast<unsigned char>((s[x] + s[x + 1]) / 2);
    extrapolateEnd(h, s, w);
}

void cubicSamples(unsigned char* h, const unsigned char* s, long w) {
    h[0] = static_cast<unsigned char>((s[0] + s[1]) / 2);
    for (long x = 1; x <= w - 3; ++x)
        h[x] = clampByte((40 * s[x] + 40 * s[x + 1] - 8 * s[x - 1] - 8 * s[x + 2]) >> 6);
    h[w - 2] = static_cast<unsigned char>((s[w - 2] + s[w - 1]) / 2);
    extrapolateEnd(h, s, w);
}

} // namespace

void CBFuncDouble_Linear::Rect() {
    const long w = static_cast<long>(m_lWidth);
    const long H = static_cast<long>(m_lLines);
    if (w < 2 || H < 2) {
        IpSetLastError(Mrl::MRL_E_INVALIDARG);
        return;
    }
    std::vector<unsigned char> buffer;
    try {
        buffer.resize(static_cast<size_t>(2 * w));
    } catch (const std::bad_alloc&) {
        IpSetLastError(Mrl::MRL_E_NOMEMORY);
        return;
    }
    unsigned char* a = buffer.data();
    unsigned char* b = a + w;
    const int64_t m2 = 2 * int64_t(m_lCurSlice);
    linearSamples(a, m_pSrc, w);
    for (long y = 0; y < H; ++y) {
        const unsigned char* s = m_pSrc;
        PutLine(m_pDst, s, a);
        if (y + 1 < H) {
            const unsigned char* n = s + m_lSrcSync;
            linearSamples(b, n, w);
            putDecided(m_pDst + m_lDstSync, w, [&](long x) { return s[x] + n[x] < m2; },
                       [&](long x) { return a[x] + b[x] < m2; });
            std::swap(a, b);
        } else {
            // b holds the line before's samples.
            const unsigned char* p = s - m_lSrcSync;
            putDecided(m_pDst + m_lDstSync, w, [&](long x) { return 3 * s[x] - p[x] < m2; },
                       [&](long x) { return 3 * a[x] - b[x] < m2; });
        }
        m_pDst += 2 * m_lDstSync;
        m_pSrc += m_lSrcSync;
        ++m_dwLines;
        --m_lLines;
    }
}

void CBFuncDouble_Cubic::Rect() {
    const long w = static_cast<long>(m_lWidth);
    const long H = static_cast<long>(m_lLines);
    if (w < 4 || H < 4) {
        IpSetLastError(Mrl::MRL_E_INVALIDARG);
        return;
    }
    std::vector<unsigned char> buffer;
    try {
        buffer.resize(static_cast<size_t>(4 * w));
    } catch (const std::bad_alloc&) {
        IpSetLastError(Mrl::MRL_E_NOMEMORY);
        return;
    }
    long held[4] = {-1, -1, -1, -1};
    auto line = [&](long y) { return m_pSrc + y * m_lSrcSync; };
    auto samples = [&](long y) {
        unsigned char* h = buffer.data() + (y % 4) * w;
        if (held[y % 4] != y) {
            cubicSamples(h, line(y), w);
            held[y % 4] = y;
        }
        return static_cast<const unsigned char*>(h);
    };
    const int64_t m = m_lCurSlice;
    for (long y = 0; y < H; ++y) {
        unsigned char* even = m_pDst + 2 * y * m_lDstSync;
        unsigned char* odd = even + m_lDstSync;
        const unsigned char* s = line(y);
        const unsigned char* h = samples(y);
        PutLine(even, s, h);
        if (y == H - 1) {
            const unsigned char* p = line(y - 1);
            const unsigned char* hp = samples(y - 1);
            putDecided(odd, w, [&](long x) { return 3 * s[x] - p[x] < 2 * m; },
                       [&](long x) { return 3 * h[x] - hp[x] < 2 * m; });
        } else if (y == 0 || y == H - 2) {
            const unsigned char* n = line(y + 1);
            const unsigned char* hn = samples(y + 1);
            putDecided(odd, w, [&](long x) { return s[x] + n[x] < 2 * m; },
                       [&](long x) { return h[x] + hn[x] < 2 * m; });
        } else {
            const unsigned char* a = line(y - 1);
            const unsigned char* c = line(y + 1);
            const unsigned char* d = line(y + 2);
            const unsigned char* ha = samples(y - 1);
            const unsigned char* hc = samples(y + 1);
            const unsigned char* hd = samples(y + 2);
            putDecided(odd, w, [&](long x) { return 40 * (s[x] + c[x]) - 8 * (a[x] + d[x]) < 64 * m; },
                       [&](long x) { return 40 * (h[x] + hc[x]) - 8 * (ha[x] + hd[x]) < 64 * m; });
        }
    }
}

namespace Mrl::detail {

const unsigned char* grayTable(int component) {
    return component == 0 ? kGray.r : component == 1 ? kGray.g : kGray.b;
}

std::unique_ptr<CBFunc> makeBinalizeMethod(uint32_t method) {
    switch (method) {
    case 0: return std::make_unique<CBFunc>();
    case 1: return std::make_unique<CBFuncED>();
    case 2: return std::make_unique<CBFuncASC>();
    case 3: return std::make_unique<CBFuncLineAE>();
    case 4: return std::make_unique<CBFuncToMonoChrome>();
    case 5: return std::make_unique<CBFuncMedian>();
    case 6: return std::make_unique<CBFuncSonoko>();
    case 8: return std::make_unique<CBFuncAdaptRegion>();
    case 10: return std::make_unique<CBFuncExtractEdge>();
    case 11: return std::make_unique<CBFuncDouble>();
    case 12: return std::make_unique<CBFuncDouble_Linear>();
    case 13: return std::make_unique<CBFuncDouble_Cubic>();
    default: return nullptr;
    }
}

} // namespace Mrl::detail
