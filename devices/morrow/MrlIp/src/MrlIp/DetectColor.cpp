// Colour test: the page is averaged down while its strips arrive (optionally through a window that
// paints the colour fringes beside dark print), then lines with runs of saturated pixels are
// counted in runs; the colour mode decision over the colour and gray tests.
#include "DetectColorInternal.h"
#include "MrlIp/ReduceMoire.h"

#include "Internal.h"
#include "Registry.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Mrl::detail {

namespace {

#if defined(__x86_64__)
const bool kAvx2 = __builtin_cpu_supports("avx2");
#endif

using Table = std::array<unsigned char, 256>;

struct Range {
    int from, to, value;
};

Table makeTable(int identityTo, std::initializer_list<Range> ranges) {
    Table t{};
    for (int i = 0; i <= identityTo; ++i)
        t[static_cast<size_t>(i)] = static_cast<unsigned char>(i);
    for (const Range& r : ranges)
        for (int i = r.from; i <= r.to; ++i)
            t[static_cast<size_t>(i)] = static_cast<unsigned char>(r.value);
    return t;
}

const Table g_threshold_table1 = makeTable(
    60, {{61, 61, 55},    {62, 62, 49},    {63, 63, 44},    {64, 64, 40},    {65, 65, 37},    {66, 66, 35},
         {67, 67, 33},    {68, 68, 31},    {69, 69, 29},    {70, 70, 28},    {71, 71, 27},    {72, 72, 26},
         {73, 74, 25},    {75, 75, 24},    {76, 77, 23},    {78, 80, 22},    {81, 83, 21},    {84, 87, 20},
         {88, 95, 19},    {96, 152, 18},   {153, 174, 19},  {175, 192, 20},  {193, 210, 21},  {211, 227, 22},
         {228, 243, 23},  {244, 255, 24}});

const Table g_threshold_table2 = makeTable(
    60, {{61, 61, 60},    {62, 62, 54},    {63, 63, 49},    {64, 64, 45},    {65, 65, 42},    {66, 66, 40},
         {67, 67, 38},    {68, 68, 36},    {69, 69, 35},    {70, 70, 34},    {71, 71, 33},    {72, 72, 32},
         {73, 74, 31},    {75, 75, 30},    {76, 78, 29},    {79, 81, 28},    {82, 88, 27},    {89, 109, 26},
         {110, 123, 27},  {124, 133, 28},  {134, 142, 29},  {143, 150, 30},  {151, 159, 31},  {160, 166, 32},
         {167, 174, 33},  {175, 182, 34},  {183, 189, 35},  {190, 197, 36},  {198, 204, 37},  {205, 211, 38},
         {212, 218, 39},  {219, 225, 40},  {226, 233, 41},  {234, 240, 42},  {241, 247, 43},  {248, 254, 44},
         {255, 255, 45}});

const Table g_threshold_table3 = makeTable(
    62, {{63, 63, 57},    {64, 64, 53},    {65, 65, 51},    {66, 66, 48},    {67, 67, 47},    {68, 68, 45},
         {69, 69, 44},    {70, 70, 43},    {71, 71, 42},    {72, 73, 41},    {74, 75, 40},    {76, 79, 39},
         {80, 95, 38},    {96, 102, 39},   {103, 108, 40},  {109, 113, 41},  {114, 118, 42},  {119, 123, 43},
         {124, 127, 44},  {128, 131, 45},  {132, 136, 46},  {137, 140, 47},  {141, 144, 48},  {145, 148, 49},
         {149, 152, 50},  {153, 156, 51},  {157, 160, 52},  {161, 164, 53},  {165, 168, 54},  {169, 171, 55},
         {172, 175, 56},  {176, 179, 57},  {180, 183, 58},  {184, 187, 59},  {188, 190, 60},  {191, 194, 61},
         {195, 198, 62},  {199, 202, 63},  {203, 205, 64},  {206, 209, 65},  {210, 213, 66},  {214, 217, 67},
         {218, 220, 68},  {221, 224, 69},  {225, 228, 70},  {229, 231, 71},  {232, 235, 72},  {236, 239, 73},
         {240, 242, 74},  {243, 246, 75},  {247, 250, 76},  {251, 253, 77},  {254, 255, 78}});

inline bool isColor(const unsigned char* p, const unsigned char* table) {
    const unsigned mx = std::max({p[0], p[1], p[2]});
    const unsigned mn = std::min({p[0], p[1], p[2]});
    return mx - mn > table[mx];
}

inline bool isDark(const unsigned char* p, unsigned dark) { return p[0] < dark && p[1] < dark && p[2] < dark; }

int64_t clampToLong(__int128 v) {
    if (v > INT64_MAX)
        return INT64_MAX;
    if (v < INT64_MIN)
        return INT64_MIN;
    return static_cast<int64_t>(v);
}

} // namespace

const Table& colorThresholdTable(int number) {
    return number == 1 ? g_threshold_table1 : number == 3 ? g_threshold_table3 : g_threshold_table2;
}

// ---- line window ----

namespace {
std::atomic<size_t> g_windowLimit{0};
}

void setWindowAllocationLimitForTesting(size_t bytes) { g_windowLimit = bytes; }

void CStoreLine::option_init(const unsigned char* table, int64_t halfHeight, unsigned dark, uint32_t paint) {
    m_table = table;
    // Half-heights past any page's height act as one: the window never fills.
    const int64_t h = std::clamp<int64_t>(halfHeight, 0, 1L << 20);
    m_n = h == 0 ? 5 : static_cast<long>(2 * h + 1);
    m_dark = dark == 0 ? 50 : dark;
    m_paint = paint;
}

void CStoreLine::start(long width) {
    m_width = width;
    const size_t line = static_cast<size_t>(width) * 3;
    const size_t limit = g_windowLimit;
    if (limit != 0 && line * static_cast<size_t>(m_n) > limit)
        throw std::bad_alloc();
    m_ring.assign(line * static_cast<size_t>(m_n), 0);
    m_mid.assign(line, 0);
    m_head = 0;
    m_fill = 0;
}

namespace {

#if defined(__x86_64__)
// Of 16 bytes from p, by how much each one's spread to the next byte or the one after passes `spread`.
inline __m128i spreadPast(const unsigned char* p, __m128i spread) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
    const __m128i d1 = _mm_or_si128(_mm_subs_epu8(v, v1), _mm_subs_epu8(v1, v));
    const __m128i d2 = _mm_or_si128(_mm_subs_epu8(v, v2), _mm_subs_epu8(v2, v));
    return _mm_subs_epu8(_mm_max_epu8(d1, d2), spread);
}

// Whether a 16-pixel block may hold a pixel to paint: some channel pair within two bytes of each
// other in the middle line spreads by more than `spread`, and some byte of the line above or below
// is under `dark`. Reads 50 bytes from each line.
inline bool mayPaint(const unsigned char* mid, const unsigned char* prev, const unsigned char* next, __m128i spread,
                     __m128i darkBelow) {
    __m128i wide = _mm_setzero_si128(), dark = _mm_setzero_si128();
    for (int k = 0; k < 48; k += 16) {
        wide = _mm_or_si128(wide, spreadPast(mid + k, spread));
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(next + k));
        dark = _mm_or_si128(dark, _mm_cmpeq_epi8(_mm_min_epu8(_mm_min_epu8(a, b), darkBelow), _mm_min_epu8(a, b)));
    }
    const __m128i zero = _mm_setzero_si128();
    return _mm_movemask_epi8(_mm_cmpeq_epi8(wide, zero)) != 0xFFFF && _mm_movemask_epi8(dark) != 0;
}


__attribute__((target("avx2"))) inline __m256i at32(const unsigned char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// mayPaint over 32 pixels at once: false only when neither half of sixteen may hold a pixel to
// paint. Reads 98 bytes from each line.
__attribute__((target("avx2"))) bool mayPaint32(const unsigned char* mid, const unsigned char* prev,
                                                const unsigned char* next, unsigned char spread,
                                                unsigned char darkBelow) {
    const __m256i s = _mm256_set1_epi8(static_cast<char>(spread)), d = _mm256_set1_epi8(static_cast<char>(darkBelow));
    __m256i wide = _mm256_setzero_si256(), dark = _mm256_setzero_si256();
    for (int k = 0; k < 96; k += 32) {
        const __m256i v = at32(mid + k), v1 = at32(mid + k + 1), v2 = at32(mid + k + 2);
        const __m256i d1 = _mm256_or_si256(_mm256_subs_epu8(v, v1), _mm256_subs_epu8(v1, v));
        const __m256i d2 = _mm256_or_si256(_mm256_subs_epu8(v, v2), _mm256_subs_epu8(v2, v));
        wide = _mm256_or_si256(wide, _mm256_subs_epu8(_mm256_max_epu8(d1, d2), s));
        const __m256i low = _mm256_min_epu8(at32(prev + k), at32(next + k));
        dark = _mm256_or_si256(dark, _mm256_cmpeq_epi8(_mm256_min_epu8(low, d), low));
    }
    return !_mm256_testz_si256(wide, wide) && !_mm256_testz_si256(dark, dark);
}
#endif

} // namespace

const unsigned char* CStoreLine::calc(long width) {
    const size_t line = static_cast<size_t>(width) * 3;
    auto slot = [&](long i) { return m_ring.data() + static_cast<size_t>((m_head + i) % m_n) * line; };
    const unsigned char* prev = slot(0);
    const unsigned char* next = slot(m_n - 1);
    const unsigned char* mid = slot(m_n / 2);
    const unsigned char paint[3] = {static_cast<unsigned char>(m_paint), static_cast<unsigned char>(m_paint >> 8),
                                    static_cast<unsigned char>(m_paint >> 16)};
    bool painted = false;
    auto test = [&](size_t x) {
        if (isColor(mid + x, m_table) && (isDark(prev + x, m_dark) || isDark(next + x, m_dark))) {
            if (!painted)
                std::memcpy(m_mid.data(), mid, line);
            painted = true;
            std::memcpy(m_mid.data() + x, paint, 3);
        }
    };
    size_t x = 0;
#if defined(__x86_64__)
    // Blocks that cannot hold a colour pixel beside dark print are passed over whole.
    const __m128i spread = _mm_set1_epi8(static_cast<char>(m_spread));
    const __m128i darkBelow = _mm_set1_epi8(static_cast<char>(std::min(m_dark, 256u) - 1));
    // Thirty-two pixels passed over at once where neither half may paint.
    const unsigned char spread8 = static_cast<unsigned char>(m_spread),
                        dark8 = static_cast<unsigned char>(std::min(m_dark, 256u) - 1);
    for (; kAvx2 && x + 98 <= line; x += 96) {
        if (!mayPaint32(mid + x, prev + x, next + x, spread8, dark8))
            continue;
        for (size_t h = x; h < x + 96; h += 48)
            if (mayPaint(mid + h, prev + h, next + h, spread, darkBelow))
                for (size_t k = h; k < h + 48; k += 3)
                    test(k);
    }
    for (; x + 50 <= line; x += 48)
        if (mayPaint(mid + x, prev + x, next + x, spread, darkBelow))
            for (size_t k = x; k < x + 48; k += 3)
                test(k);
#endif
    for (; x < line; x += 3)
        test(x);
    return painted ? m_mid.data() : mid;
}

void CStoreLine::add(const unsigned char* first, long lines, long sync, long width, long lineWidth, Sink out,
                     void* ctx) {
    if (lines <= 0 || first == nullptr)
        return;
    if (m_width < 0) {
        try {
            start(lineWidth);
        } catch (const std::bad_alloc&) {
            throw -2;
        }
    }
    const size_t line = m_mid.size();
    const size_t copy = std::min(line, static_cast<size_t>(std::max(0L, width)) * 3);
    // A pixel is colour only where its table entry lies under its largest channel, and then its
    // channels spread by more than that entry.
    m_spread = 255;
    for (int i = 0; i < 256; ++i)
        if (m_table[i] < i)
            m_spread = std::min(m_spread, m_table[i]);
    auto put = [&](const unsigned char* src) {
        unsigned char* dst = m_ring.data() + static_cast<size_t>((m_head + m_fill) % m_n) * line;
        std::memcpy(dst, src, copy);
        if (copy < line)
            std::memset(dst + copy, 0, line - copy);
        ++m_fill;
    };
    if (!m_started) {
        for (long i = 0; i < m_n / 2; ++i)
            put(first);
        m_started = true;
    }
    for (long k = 0; k < lines; ++k) {
        put(first + k * sync);
        if (m_fill < m_n)
            continue;
        out(ctx, calc(m_width));
        m_head = (m_head + 1) % m_n;
        --m_fill;
    }
}

// ---- reducer ----

void CMrlResCon::init(int64_t width, int64_t height, int64_t xres, int64_t yres, int64_t rxres, int64_t ryres) {
    if (xres <= 0 || yres <= 0)
        throw -2;
    const int64_t rw = clampToLong(static_cast<__int128>(width) * rxres / xres);
    const int64_t rh = clampToLong(static_cast<__int128>(height) * ryres / yres);
    if (rw < 1 || rh < 1 || rw > (1L << 24) || rh > (1L << 24))
        throw -2;
    try {
        m_h = makeSpreadCountTable(rw, width);
        m_v = makeSpreadCountTable(rh, height);
        long bytes = 0;
        if (!mul(rw * 3, rh, bytes))
            throw -2;
        m_result.assign(static_cast<size_t>(bytes), 0);
        m_sums.assign(static_cast<size_t>(rw) * 3, 0);
        m_counts.assign(static_cast<size_t>(rw) * 3, 0);
        m_columns.assign(m_h.size() * 3, 0);
        m_pendingLines = m_pendingCols = 0;
        // Output lines of at most 257 lines keep their column sums within 16 bits.
        long run = 0, longest = 0;
        for (int16_t v : m_v) {
            ++run;
            if (v != 0) {
                longest = std::max(longest, run);
                run = 0;
            }
        }
        m_narrowFits = longest <= kNarrowLines;
        m_narrow.assign(m_narrowFits ? m_h.size() * 3 : 0, 0);
        m_narrowPending = false;
        m_ends.clear();
        for (size_t i = 0; i < m_h.size() && static_cast<long>(m_ends.size()) < rw; ++i)
            if (m_h[i] != 0)
                m_ends.push_back(static_cast<long>(i) + 1);
    } catch (const std::bad_alloc&) {
        throw -2;
    }
    m_rw = rw;
    m_rh = rh;
    m_row = 0;
    m_cursor = 0;
    m_desc = tagMRLIMAGEINFO{};
    m_desc.dwSize = sizeof(tagMRLIMAGEINFO);
    m_desc.lWidth = rw;
    m_desc.lHeight = rh;
    m_desc.lSync = rw * 3;
    m_desc.tImageSize = static_cast<uint64_t>(rw * 3 * rh);
    m_desc.lBps = 8;
    m_desc.lSpp = 3;
    m_desc.lXResolution = rxres;
    m_desc.lYResolution = ryres;
}

void CMrlResCon::setWindow(const unsigned char* table, int64_t halfHeight, unsigned dark, uint32_t paint) {
    m_windowed = true;
    m_window.option_init(table, halfHeight, dark, paint);
}

// Output pixel i gathers the columns up to the i-th closing column of the horizontal table;
// columns past a line's width add nothing. The lines of one output line are summed per column
// first, and into the pixels once: the same sums and counts as line by line.
void CMrlResCon::flushColumns() {
    if (m_pendingLines == 0)
        return;
    if (m_narrowPending)
        flushColumnsOf(m_narrow.data());
    else
        flushColumnsOf(m_columns.data());
}

template <typename T> void CMrlResCon::flushColumnsOf(const T* columns) {
    const long cols = m_pendingCols;
    int32_t* sums = m_sums.data();
    int32_t* counts = m_counts.data();
    long x = 0;
    for (size_t out = 0; out < m_ends.size() && x < cols; ++out) {
        const long end = std::min(m_ends[out], cols);
        uint32_t r = 0, g = 0, b = 0;
        const T* p = columns + 3 * x;
        for (long k = x; k < end; ++k, p += 3) {
            r += p[0];
            g += p[1];
            b += p[2];
        }
        sums[3 * out] = static_cast<int32_t>(static_cast<uint32_t>(sums[3 * out]) + r);
        sums[3 * out + 1] = static_cast<int32_t>(static_cast<uint32_t>(sums[3 * out + 1]) + g);
        sums[3 * out + 2] = static_cast<int32_t>(static_cast<uint32_t>(sums[3 * out + 2]) + b);
        if (end == m_ends[out]) {
            // The pixel closes only at its closing column, counting every column since the last.
            const int32_t n = static_cast<int32_t>((end - x) * m_pendingLines);
            counts[3 * out] += n;
            counts[3 * out + 1] += n;
            counts[3 * out + 2] += n;
        }
        x = end;
    }
    m_pendingLines = 0;
}

namespace {

#if defined(__x86_64__)
// columns[i] (+)= line[i] for the first n samples, thirty-two at a time; the samples done.
__attribute__((target("avx2"))) long addColumnsAvx2(uint32_t* __restrict columns, const unsigned char* line, long n,
                                                    bool first) {
    long i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + i));
        const __m128i low = _mm256_castsi256_si128(bytes), high = _mm256_extracti128_si256(bytes, 1);
        const __m256i words[4] = {_mm256_cvtepu8_epi32(low), _mm256_cvtepu8_epi32(_mm_srli_si128(low, 8)),
                                  _mm256_cvtepu8_epi32(high), _mm256_cvtepu8_epi32(_mm_srli_si128(high, 8))};
        for (int k = 0; k < 4; ++k) {
            auto* to = reinterpret_cast<__m256i*>(columns + i + 8 * k);
            _mm256_storeu_si256(to, first ? words[k] : _mm256_add_epi32(_mm256_loadu_si256(to), words[k]));
        }
    }
    return i;
}

// columns[i] (+)= line[i] in 16 bits for the first n samples, thirty-two at a time; the samples done.
__attribute__((target("avx2"))) long addNarrowColumnsAvx2(uint16_t* __restrict columns, const unsigned char* line,
                                                          long n, bool first) {
    long i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + i));
        const __m256i words[2] = {_mm256_cvtepu8_epi16(_mm256_castsi256_si128(bytes)),
                                  _mm256_cvtepu8_epi16(_mm256_extracti128_si256(bytes, 1))};
        for (int k = 0; k < 2; ++k) {
            auto* to = reinterpret_cast<__m256i*>(columns + i + 16 * k);
            _mm256_storeu_si256(to, first ? words[k] : _mm256_add_epi16(_mm256_loadu_si256(to), words[k]));
        }
    }
    return i;
}

// dst[k] = sums[k] / counts[k] eight at a time, where all eight counts lie in 1..4096 and the sums in
// 0..255 x count: the single-precision quotient truncates to the integer one there (it stays more
// than 2^-12 from the next integer, its error below 2^-16). Gives the samples done, stopping at the
// first other group, which is left to the caller.
__attribute__((target("avx2"))) long quotientsAvx2(unsigned char* dst, const int32_t* sums, const int32_t* counts,
                                                   long n) {
    const __m256i one = _mm256_set1_epi32(1), most = _mm256_set1_epi32(4096), top = _mm256_set1_epi32(255);
    long k = 0;
    for (; k + 8 <= n; k += 8) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(counts + k));
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + k));
        const __m256i bad = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpgt_epi32(one, c), _mm256_cmpgt_epi32(c, most)),
            _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), s),
                            _mm256_cmpgt_epi32(s, _mm256_mullo_epi32(c, top))));
        if (!_mm256_testz_si256(bad, bad))
            break;
        const __m256i q = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(s), _mm256_cvtepi32_ps(c)));
        const __m256i words = _mm256_packus_epi32(q, q);
        const __m256i bytes = _mm256_packus_epi16(words, words);
        const uint32_t a = static_cast<uint32_t>(_mm256_extract_epi32(bytes, 0));
        const uint32_t b = static_cast<uint32_t>(_mm256_extract_epi32(bytes, 4));
        std::memcpy(dst + k, &a, 4);
        std::memcpy(dst + k + 4, &b, 4);
    }
    return k;
}
#endif

} // namespace

void CMrlResCon::addWideColumns(const unsigned char* line, long n) {
    uint32_t* __restrict columns = m_columns.data();
    long i = 0;
#if defined(__x86_64__)
    if (kAvx2 && !m_plain)
        i = addColumnsAvx2(columns, line, n, m_pendingLines == 0);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + i));
        const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
        __m128i w0 = _mm_unpacklo_epi16(lo, zero), w1 = _mm_unpackhi_epi16(lo, zero);
        __m128i w2 = _mm_unpacklo_epi16(hi, zero), w3 = _mm_unpackhi_epi16(hi, zero);
        auto* c = reinterpret_cast<__m128i*>(columns + i);
        if (m_pendingLines != 0) {
            w0 = _mm_add_epi32(_mm_loadu_si128(c), w0);
            w1 = _mm_add_epi32(_mm_loadu_si128(c + 1), w1);
            w2 = _mm_add_epi32(_mm_loadu_si128(c + 2), w2);
            w3 = _mm_add_epi32(_mm_loadu_si128(c + 3), w3);
        }
        _mm_storeu_si128(c, w0);
        _mm_storeu_si128(c + 1, w1);
        _mm_storeu_si128(c + 2, w2);
        _mm_storeu_si128(c + 3, w3);
    }
#endif
    for (; i < n; ++i)
        columns[i] = m_pendingLines == 0 ? line[i] : columns[i] + line[i];
}

void CMrlResCon::addLine(const unsigned char* line, long width) {
    if (m_row >= m_rh)
        return;
    const long cols = std::max(0L, std::min(width, static_cast<long>(m_h.size())));
    // Lines of another width are summed apart; the column sums stay far below 2^32, or within 16
    // bits where the output lines are short enough for them.
    if (m_pendingLines != 0 &&
        (cols != m_pendingCols || m_pendingLines >= (m_narrowPending ? kNarrowLines : 1L << 16)))
        flushColumns();
    const long n = 3 * cols;
#if defined(__x86_64__)
    if (m_pendingLines == 0)
        m_narrowPending = m_narrowFits && kAvx2 && !m_plain;
    if (m_narrowPending) {
        uint16_t* __restrict narrow = m_narrow.data();
        long i = addNarrowColumnsAvx2(narrow, line, n, m_pendingLines == 0);
        for (; i < n; ++i)
            narrow[i] = static_cast<uint16_t>(m_pendingLines == 0 ? line[i] : narrow[i] + line[i]);
    } else {
        addWideColumns(line, n);
    }
#else
    addWideColumns(line, n);
#endif
    m_pendingCols = cols;
    ++m_pendingLines;
    if (m_cursor < m_v.size() && m_v[m_cursor] != 0) {
        flushColumns();
        unsigned char* dst = m_result.data() + static_cast<size_t>(m_row) * static_cast<size_t>(m_rw) * 3;
        // A sum of at most 255 per counted sample times 2^32 / count rounded up, shifted back, is
        // the quotient exactly for counts up to 4096.
        int32_t count = 0;
        uint64_t magic = 0;
        size_t k = 0;
#if defined(__x86_64__)
        // Eight samples a group while their counts and sums are as the reciprocal takes them.
        for (long n = long(m_sums.size()); kAvx2 && !m_plain && long(k) < n;) {
            k += size_t(quotientsAvx2(dst + k, m_sums.data() + k, m_counts.data() + k, n - long(k)));
            if (long(k) + 8 > n)
                break;
            // The group that stopped the vector form, by the plain rule.
            for (const size_t end = k + 8; k < end; ++k) {
                const int32_t c = m_counts[k], sum = m_sums[k];
                dst[k] = c != 0 ? static_cast<unsigned char>(sum / c) : 0;
            }
        }
#endif
        for (; k < m_sums.size(); ++k) {
            const int32_t c = m_counts[k], sum = m_sums[k];
            if (c > 0 && c <= 4096 && sum >= 0 && sum <= 255 * c) {
                if (c != count) {
                    count = c;
                    magic = (uint64_t(1) << 32) / uint64_t(c) + 1;
                }
                dst[k] = static_cast<unsigned char>((uint64_t(sum) * magic) >> 32);
            } else {
                dst[k] = c != 0 ? static_cast<unsigned char>(sum / c) : 0;
            }
        }
        std::fill(m_sums.begin(), m_sums.end(), 0);
        std::fill(m_counts.begin(), m_counts.end(), 0);
        ++m_row;
    }
    ++m_cursor;
}

void CMrlResCon::image(const tagMRLIMAGEINFO& strip) {
    if (strip.lpImage == nullptr || strip.lHeight <= 0)
        return;
    if (!m_windowed) {
        const long width = static_cast<long>(m_h.size());
        if (strip.lWidth >= width) {
            for (long y = 0; y < strip.lHeight; ++y)
                addLine(strip.lpImage + y * strip.lSync, width);
            return;
        }
        // Lines narrower than the page are black past their pixels, as in the window.
        std::vector<unsigned char> padded(static_cast<size_t>(width) * 3, 0);
        for (long y = 0; y < strip.lHeight; ++y) {
            std::memcpy(padded.data(), strip.lpImage + y * strip.lSync,
                        static_cast<size_t>(std::max(0L, static_cast<long>(strip.lWidth))) * 3);
            addLine(padded.data(), width);
        }
        return;
    }
    struct Ctx {
        CMrlResCon* self;
        long width;
    } ctx{this, static_cast<long>(m_h.size())};
    m_window.add(
        strip.lpImage, strip.lHeight, strip.lSync, std::min<long>(strip.lWidth, static_cast<long>(m_h.size())),
        static_cast<long>(m_h.size()),
        [](void* c, const unsigned char* line) {
            auto* k = static_cast<Ctx*>(c);
            k->self->addLine(line, k->width);
        },
        &ctx);
}

void CMrlResCon::getResultImage(tagMRLIMAGEINFO& description, std::vector<unsigned char>& buffer) {
    buffer.swap(m_result);
    description = m_desc;
    description.lpImage = buffer.data();
}

// ---- halftone filter ----

namespace {

struct Turn {
    int state = 0, last = 0, sum = 0, length = 0;
};

// One step of a hue run; true when the run's last `length` pixels are to be blackened (length is
// then the count).
bool turnStep(Turn& t, int h, int& blacken) {
    if (t.state == 0 || h == t.last) {
        t = Turn{1, h, 0, 1};
        return false;
    }
    const int d = (h - t.last) & 255;
    const int dir = d < 128 ? 2 : 3;
    t.sum += d < 128 ? d : 256 - d;
    t.last = h;
    if (t.state == 1) {
        t.state = dir;
        ++t.length;
        return false;
    }
    if (t.state == dir) {
        if (t.sum > 256) {
            blacken = t.length;
            t.length = 1;
            return true;
        }
        t.length = std::min(t.length + 1, 16);
        return false;
    }
    t.state = dir;
    t.length = 1;
    t.sum = 0;
    return false;
}

// A pixel's hue from its two channel differences, g - b and 2r - g - b, worked out once per pair
// and kept (as the hue plus one; 0 for a pair not yet seen).
int hueOf(int gb, int rgb) {
    static std::atomic<uint16_t> kept[511 * 1021];
    std::atomic<uint16_t>& slot = kept[(gb + 255) * 1021 + (rgb + 510)];
    const uint16_t known = slot.load(std::memory_order_relaxed);
    if (known != 0)
        return known - 1;
    double angle = std::atan2(gb * std::sqrt(3.0), double(rgb));
    if (angle < 0)
        angle += 2 * M_PI;
    const int h = std::clamp(static_cast<int>(angle * (128.0 / M_PI)), 0, 255);
    slot.store(static_cast<uint16_t>(h + 1), std::memory_order_relaxed);
    return h;
}

} // namespace

int halftoneColorGapFilter(tagMRLIMAGEINFO& image) {
    if (bitsPerPixel(image) != 24 || image.dwRGBOrder != 0 || image.lpImage == nullptr || image.lWidth < 1 ||
        image.lHeight < 1 || image.lSync < image.lWidth * 3)
        return 0;
    std::vector<Turn> columns;
    try {
        columns.resize(static_cast<size_t>(image.lWidth));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    for (long y = 0; y < image.lHeight; ++y) {
        unsigned char* row = image.lpImage + y * image.lSync;
        Turn lineRun;
        for (long x = 0; x < image.lWidth; ++x) {
            unsigned char* p = row + 3 * x;
            const int mx = std::max({p[0], p[1], p[2]}), mn = std::min({p[0], p[1], p[2]});
            Turn& col = columns[static_cast<size_t>(x)];
            if (mx - mn < mx * 51 / 1024) {
                col.state = 0;
                lineRun.state = 0;
                continue;
            }
            const int h = hueOf(int(p[1]) - int(p[2]), 2 * int(p[0]) - int(p[1]) - int(p[2]));
            int n = 0;
            if (turnStep(col, h, n))
                for (long i = 0; i < n && y - i >= 0; ++i)
                    std::memset(image.lpImage + (y - i) * image.lSync + 3 * x, 0, 3);
            if (turnStep(lineRun, h, n))
                for (long i = 0; i < n && x - i >= 0; ++i)
                    std::memset(row + 3 * (x - i), 0, 3);
        }
    }
    return 1;
}

// ---- colour runs along a line ----

namespace {

// Pixel x of a line in a run count: colour in the line and the line above.
inline void runStep(const unsigned char* row, const unsigned char* above, long x, const unsigned char* table,
                    uint32_t pixelRun, uint32_t& counter, uint32_t& runs) {
    if (isColor(row + 3 * x, table) && isColor(above + 3 * x, table)) {
        if (++counter >= pixelRun) {
            ++runs;
            counter = 0;
        }
    } else {
        counter = 0;
    }
}

#if defined(__x86_64__)
// Whether a 16-pixel block may hold a colour pixel: some channel pair within two bytes of each
// other spreads by more than `spread`. Reads 50 bytes.
inline bool mayBeColour(const unsigned char* p, __m128i spread) {
    __m128i wide = _mm_setzero_si128();
    for (int k = 0; k < 48; k += 16)
        wide = _mm_or_si128(wide, spreadPast(p + k, spread));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(wide, _mm_setzero_si128())) != 0xFFFF;
}
#endif

} // namespace

unsigned leastColourSpread(const unsigned char* table) {
    // A colour pixel's channels spread by more than its table entry, which lies under its largest
    // channel: by more than the least such entry.
    unsigned least = 255;
    for (unsigned i = 0; i < 256; ++i)
        if (table[i] < i)
            least = std::min<unsigned>(least, table[i]);
    return least;
}

uint32_t colourRunsPlain(const unsigned char* row, const unsigned char* above, long width,
                         const unsigned char* table, uint32_t pixelRun) {
    uint32_t counter = 0, runs = 0;
    for (long x = 0; x < width; ++x)
        runStep(row, above, x, table, pixelRun, counter, runs);
    return runs;
}

uint32_t colourRuns(const unsigned char* row, const unsigned char* above, long width, const unsigned char* table,
                    unsigned least, uint32_t pixelRun) {
    long x = 0;
    uint32_t counter = 0, runs = 0;
#if defined(__x86_64__)
    // Blocks without a spread past the least one end the run.
    const __m128i spread = _mm_set1_epi8(static_cast<char>(std::min(least, 255u)));
    for (; 3 * x + 50 <= 3 * width; x += 16) {
        if (!mayBeColour(row + 3 * x, spread)) {
            counter = 0;
            continue;
        }
        for (long k = x; k < x + 16; ++k)
            runStep(row, above, k, table, pixelRun, counter, runs);
    }
#else
    (void)least;
#endif
    for (; x < width; ++x)
        runStep(row, above, x, table, pixelRun, counter, runs);
    return runs;
}

// ---- the colour test's work object ----

namespace {

class CDetectColor {
public:
    virtual ~CDetectColor() { delete m_reducer; }
    CDetectColor() = default;
    CDetectColor(const CDetectColor&) = delete;
    CDetectColor& operator=(const CDetectColor&) = delete;

    int32_t init(const tagDETECT_COLOR_INFO& r, tagDETECT_COLOR_INFO& out) {
        const bool full = r.dwSize >= 400;
        const uint32_t option = full ? r.dwOption : 0;
        m_option = option;
        m_table = colorThresholdTable(2);
        m_reducer = new (std::nothrow) CMrlResCon;
        if (m_reducer == nullptr)
            return -2;
        int64_t rx = 75, ry = 75;
        if (full) {
            int64_t c = 75;
            if (option & 0x10000000u) {
                c = std::min(r.lXResolution, r.lYResolution) / 4;
                if (c < 1 || c > 75)
                    c = 75;
            }
            rx = r.lReducedXResolution != 0 ? r.lReducedXResolution : c;
            ry = r.lReducedYResolution != 0 ? r.lReducedYResolution : c;
            out.lReducedXResolution = rx;
            out.lReducedYResolution = ry;
        }
        m_reducedY = ry;
        try {
            m_reducer->init(r.lWidth, r.lHeight, r.lXResolution, r.lYResolution, rx, ry);
        } catch (int code) {
            return code;
        }
        if (full && (option & 1u))
            m_reducer->setWindow(m_table.data(), r.lHalfHeight, r.bDarkLevel, r.dwPaintColor);
        if (full && ry <= 74)
            m_lineRun = static_cast<uint32_t>((5 * ry + 74) / 75);
        switch (r.dwThresholdMode) {
        case 1:
            m_lineRun = r.dwLineRun;
            m_pixelRun = r.dwPixelRun;
            m_pixelRunsPerLine = r.dwPixelRunsPerLine;
            m_runCount = 0;
            std::memcpy(m_table.data(), r.bThreshold, 256);
            break;
        case 2:
            m_table = colorThresholdTable(r.lTableNo == 1 ? 1 : r.lTableNo == 3 ? 3 : 2);
            m_pageRuns = r.lSensitivity == 1 ? 2 : r.lSensitivity == 3 ? 16 : 8;
            break;
        case 3: {
            static const uint32_t runs[7] = {1, 2, 5, 8, 12, 16, 24};
            std::memcpy(m_table.data(), r.bThreshold, 256);
            m_pageRuns = r.lSensitivity >= 1 && r.lSensitivity <= 7 ? runs[r.lSensitivity - 1] : 2;
            break;
        }
        default:
            break;
        }
        m_least = leastColourSpread(m_table.data());
        m_yResolution = r.lYResolution;
        m_band = r.dwSize == 424 && (option & 0x10u) && r.lBandLength != 0;
        m_bandStart = r.lBandStart;
        m_bandLength = r.lBandLength;
        return 0;
    }

    int32_t image(const tagMRLIMAGEINFO& strip) {
        if (m_reducer == nullptr)
            return -7;
        try {
            m_reducer->image(strip);
        } catch (int code) {
            return code;
        } catch (const std::bad_alloc&) {
            return -2;
        }
        return 0;
    }

    int32_t end(tagDETECT_COLOR_INFO& out) {
        if (m_reducer == nullptr)
            return -7;
        tagMRLIMAGEINFO page{};
        m_reducer->getResultImage(page, m_page);
        if ((m_option & 0x4u) && m_yResolution <= 299)
            halftoneColorGapFilter(page);
        long first = 1, end = page.lHeight;
        if (m_band) {
            const __int128 r = m_reducedY, R = m_yResolution;
            const __int128 m = r * 5000 / 25400;
            first = clampToLong(m + r * m_bandStart / R);
            end = clampToLong(r * (static_cast<__int128>(m_bandStart) + m_bandLength) / R - m);
            if (first >= page.lHeight)
                first = 1;
            end = std::min(end, page.lHeight);
            first = std::max(first, 1L);
        }
        m_runCount = count(page, first, end, true);
        delete m_reducer;
        m_reducer = nullptr;
        m_runCount = count(page, first, end, false);
        out.dwColorLines = m_runCount;
        out.dwIsColor = m_runCount >= m_pageRuns ? 1 : 0;
        return 0;
    }

private:
    bool oneLineColor(const tagMRLIMAGEINFO& page, long y) const {
        const unsigned char* row = page.lpImage + y * page.lSync;
        return colourRuns(row, row - page.lSync, page.lWidth, m_table.data(), m_least, m_pixelRun) >=
               m_pixelRunsPerLine;
    }

    uint32_t count(tagMRLIMAGEINFO& page, long first, long end, bool paint) const {
        uint32_t counter = 0, runs = 0;
        for (long y = first; y < end; ++y) {
            if (!oneLineColor(page, y)) {
                counter = 0;
                continue;
            }
            if (++counter < m_lineRun)
                continue;
            if (paint) {
                unsigned char* row = page.lpImage + y * page.lSync;
                for (long x = 0; x < page.lWidth; x += 4) {
                    row[3 * x] = 255;
                    row[3 * x + 1] = 0;
                    row[3 * x + 2] = 0;
                }
            }
            counter = 0;
            ++runs;
        }
        return runs;
    }

    uint32_t m_lineRun = 5, m_pixelRun = 2, m_pixelRunsPerLine = 1, m_runCount = 0, m_pageRuns = 2;
    unsigned m_least = 0; // the table's least colour spread
    Table m_table{};
    std::vector<unsigned char> m_page;
    CMrlResCon* m_reducer = nullptr;
    uint32_t m_option = 0;
    int64_t m_reducedY = 75, m_yResolution = 0, m_bandStart = 0, m_bandLength = 0;
    bool m_band = false;
};

HandleRegistry& registry() {
    static HandleRegistry r;
    return r;
}

CDetectColor* live(void* h) { return registry().contains(h) ? static_cast<CDetectColor*>(h) : nullptr; }

void destroy(tagDETECT_COLOR_INFO& r) {
    if (registry().remove(r.hDetectColor))
        delete static_cast<CDetectColor*>(r.hDetectColor);
    r.hDetectColor = nullptr;
}

bool validStrip(const tagMRLIMAGEINFO* s) {
    return s->lpImage != nullptr && s->lWidth >= 1 && s->lHeight >= 1 && s->lBps == 8 && s->lSpp == 3 &&
           s->dwRGBOrder == 0 && s->lWidth <= (INT64_MAX / 3) && s->lSync >= s->lWidth * 3 &&
           Mrl::detail::holdsItsLines(s);
}

int32_t colorTest(tagMRLIMAGEINFO* strip, tagDETECT_COLOR_INFO& r) {
    const uint32_t size = r.dwSize;
    if (size != 4 && size != 360 && size != 400 && size != 424)
        return -4;
    if (r.lType < 0 || r.lType > 5)
        return -4;
    if (r.lType == 0) {
        if (r.lWidth <= 0 || r.lHeight <= 0 || r.lXResolution <= 0 || r.lYResolution <= 0)
            return -4;
        auto* o = new (std::nothrow) CDetectColor;
        if (o == nullptr)
            return -2;
        const int32_t rc = o->init(r, r);
        if (rc != 0 || !registry().add(o)) {
            delete o;
            return rc != 0 ? rc : -2;
        }
        r.hDetectColor = o;
        return 0;
    }
    if (r.lType == 4) {
        if (r.hDetectColor != nullptr && live(r.hDetectColor) == nullptr)
            return -4;
        destroy(r);
        return 0;
    }
    CDetectColor* o = live(r.hDetectColor);
    if (o == nullptr)
        return -4;
    int32_t rc = 0;
    if (r.lType == 3) {
        if (strip != nullptr && !validStrip(strip))
            rc = -4;
        else if (strip != nullptr)
            rc = o->image(*strip);
    } else {
        if (strip == nullptr || !validStrip(strip))
            rc = -4;
        else
            rc = o->image(*strip);
    }
    if (rc == 0 && (r.lType == 3 || r.lType == 5))
        rc = o->end(r);
    if (rc != 0)
        destroy(r);
    return rc;
}

} // namespace

} // namespace Mrl::detail

using namespace Mrl::detail;

extern "C" MRLIP_API int32_t IsColorImage(tagMRLIMAGEINFO* strip, tagDETECT_COLOR_INFO* info) {
    if (info == nullptr)
        return -1;
    try {
        // Work on a copy of the bytes the record says it has; write back the same bytes.
        tagDETECT_COLOR_INFO r{};
        const size_t size = std::min<size_t>(info->dwSize, sizeof r);
        std::memcpy(&r, info, size);
        if (size < sizeof r.dwSize)
            return -4;
        const int32_t rc = colorTest(strip, r);
        std::memcpy(info, &r, size);
        return rc;
    } catch (...) {
        return -2;
    }
}

extern "C" MRLIP_API int32_t ReviseColorGap(tagMRLIMAGEINFO* page) {
    if (page == nullptr)
        return -1;
    if (bitsPerPixel(*page) != 24 || page->dwRGBOrder != 0 || page->lpImage == nullptr || page->lWidth < 1 ||
        page->lHeight < 1 || page->lWidth > INT64_MAX / 3 || page->lSync < page->lWidth * 3 ||
        !Mrl::detail::holdsItsLines(page))
        return -4;
    try {
        CStoreLine window;
        window.option_init(colorThresholdTable(2).data(), 0, 50, 0);
        struct Ctx {
            tagMRLIMAGEINFO* page;
            long row;
        } ctx{page, 0};
        // Output line k never runs ahead of input line k + 2, which the window has copied already.
        window.add(page->lpImage, page->lHeight, page->lSync, page->lWidth, page->lWidth,
                   [](void* c, const unsigned char* line) {
                       auto* k = static_cast<Ctx*>(c);
                       std::memcpy(k->page->lpImage + k->row * k->page->lSync, line,
                                   static_cast<size_t>(k->page->lWidth) * 3);
                       ++k->row;
                   },
                   &ctx);
        return 0;
    } catch (...) {
        return -2;
    }
}

extern "C" MRLIP_API int32_t DetectColorMode(tagMRLIMAGEINFO* image, tagDETECTCOLORMODEINFO* info) {
    if (image == nullptr || info == nullptr || info->dwSize < 32 || image->lpImage == nullptr || image->lWidth < 1 ||
        image->lHeight < 1)
        return Mrl::MRL_E_INVALIDARG;
    const uint32_t request = info->dwRequest;
    uint32_t& result = info->dwResult;
    result = request;
    if (request & ~(MRL_COLORMODE_COLOR | MRL_COLORMODE_GRAY | MRL_COLORMODE_BW)) {
        result = 0;
        return Mrl::MRL_E_INVALIDARG;
    }
    for (;;) {
        if (result == 0)
            return Mrl::MRL_E_INVALIDARG;
        if (result == MRL_COLORMODE_BW || result == MRL_COLORMODE_GRAY || result == MRL_COLORMODE_COLOR)
            return 0;
        if (result & MRL_COLORMODE_COLOR) {
            if (bitsPerPixel(*image) != 24 || info->lpColorInfo == nullptr)
                return Mrl::MRL_E_INVALIDARG;
            tagDETECT_COLOR_INFO work{};
            std::memcpy(&work, info->lpColorInfo, std::min<size_t>(info->lpColorInfo->dwSize, sizeof work));
            work.hDetectColor = nullptr;
            work.lType = 0;
            int32_t rc = IsColorImage(image, &work);
            if (rc != 0) {
                result = 0;
                return rc;
            }
            work.lType = 5;
            rc = IsColorImage(image, &work);
            work.lType = 4;
            IsColorImage(image, &work);
            if (rc != 0) {
                result = 0;
                return rc;
            }
            info->lpColorInfo->dwIsColor = work.dwIsColor;
            info->lpColorInfo->dwColorLines = work.dwColorLines;
            result = work.dwIsColor != 0 ? MRL_COLORMODE_COLOR : result & ~MRL_COLORMODE_COLOR;
            continue;
        }
        if ((request & (MRL_COLORMODE_GRAY | MRL_COLORMODE_BW)) != (MRL_COLORMODE_GRAY | MRL_COLORMODE_BW)) {
            result = 0;
            return Mrl::MRL_E_INVALIDARG;
        }
        if (info->lpGrayInfo == nullptr)
            return Mrl::MRL_E_INVALIDARG;
        const int32_t rc = IsGrayImage(image, info->lpGrayInfo);
        if (rc != 0) {
            result = 0;
            return rc;
        }
        result &= info->lpGrayInfo->dwIsGray != 0 ? ~MRL_COLORMODE_BW : ~MRL_COLORMODE_GRAY;
    }
}
