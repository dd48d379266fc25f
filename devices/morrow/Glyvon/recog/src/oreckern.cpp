// The inner loops of the classifier: the portable form, an SSE2 form for every x86-64 processor and
// an AVX2 form taken where the processor has it. All sums are kept modulo 2^32, as the portable
// form's truncation of its 64-bit sums leaves them, so the forms agree bit for bit; a form that
// cannot hold an input in 16-bit lanes says so and the portable one runs instead.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "GlyvonRec.h"

#if defined(__x86_64__) && defined(__SSE2__)
#define GLYVON_X86 1
#include <immintrin.h>
#endif

namespace {

constexpr int kSide = 99;

// Overlaps of the 99 output cells (n units each) with the n input pixels (99 units each) along
// one axis; a cell covers at most 4 pixels for n up to 266. Unused taps have weight 0 and repeat
// the cell's first pixel, so every tap reads inside the line.
struct Spans {
    int index[kSide][4];
    uint32_t weight[kSide][4];
    int taps = 1;
    explicit Spans(int n) {
        for (int c = 0; c < kSide; ++c) {
            const int start = c * n, end = (c + 1) * n;
            const int first = start / 99, count = (end - 1) / 99 - first + 1;
            taps = std::max(taps, count);
            for (int k = 0; k < 4; ++k) {
                const int i = first + k;
                index[c][k] = k < count ? i : first;
                weight[c][k] = k < count ? uint32_t(std::min(end, 99 * (i + 1)) - std::max(start, 99 * i)) : 0;
            }
        }
    }
};


} // namespace

namespace {
// The city-block sum from lane i on added to `sum`, clamped to 16 bits.
inline int32_t cityBlockFrom(const int16_t* x, const int16_t* m, int i, int n, int64_t sum) {
    for (; i < n; ++i) sum += std::abs(int32_t(x[i]) - int32_t(m[i]));
    return sum > 32767 ? 32767 : int32_t(sum);
}
} // namespace

int32_t city_block_distance(const int16_t* x, const int16_t* m, int n) { return cityBlockFrom(x, m, 0, n, 0); }

bool projection_sums_portable(const int16_t* x, const int16_t* m, const int16_t* axes, int k, int n, int32_t* work,
                              uint32_t* sums) {
    int64_t squares = 0;
    for (int i = 0; i < n; ++i) {
        work[i] = int32_t(x[i]) - int32_t(m[i]);
        squares += int64_t(work[i]) * work[i];
    }
    sums[0] = uint32_t(squares);
    for (int j = 0; j < k; ++j) {
        int64_t t = 0;
        for (int i = 0; i < n; ++i) t += int64_t(axes[j * n + i]) * work[i];
        sums[j + 1] = uint32_t(t);
    }
    return true;
}

// Area resampling onto 99 x 99: the rounded mean of the covered pixels. Rows are summed across
// first, then the row sums down.
void area_resample99_portable(const uint8_t* image, int pitch, int height, int width, uint8_t* sample) {
    const Spans rows(height), cols(width);
    uint32_t across[kFeatureMaxSide * kSide];
    for (int i = 0; i < height; ++i) {
        const uint8_t* line = image + size_t(i) * size_t(pitch);
        uint32_t* out = across + i * kSide;
        if (cols.taps <= 2) {
            for (int c = 0; c < kSide; ++c)
                out[c] = cols.weight[c][0] * line[cols.index[c][0]] + cols.weight[c][1] * line[cols.index[c][1]];
        } else {
            for (int c = 0; c < kSide; ++c)
                out[c] = cols.weight[c][0] * line[cols.index[c][0]] + cols.weight[c][1] * line[cols.index[c][1]] +
                         cols.weight[c][2] * line[cols.index[c][2]] + cols.weight[c][3] * line[cols.index[c][3]];
        }
    }
    const uint32_t area = uint32_t(height) * uint32_t(width), half = area / 2;
    const double inverse = 1.0 / double(area);
    for (int r = 0; r < kSide; ++r) {
        uint32_t sums[kSide] = {};
        for (int k = 0; k < rows.taps; ++k) {
            const uint32_t w = rows.weight[r][k];
            const uint32_t* in = across + rows.index[r][k] * kSide;
            for (int c = 0; c < kSide; ++c) sums[c] += w * in[c];
        }
        for (int c = 0; c < kSide; ++c) {
            // (sum + half) / area exactly: the reciprocal's estimate is off by at most one.
            const uint32_t n = sums[c] + half;
            uint32_t q = uint32_t(double(n) * inverse);
            q -= q * area > n;
            q += (q + 1) * area <= n;
            sample[r * kSide + c] = uint8_t(q);
        }
    }
}

bool transform_portable(const int16_t* matrix, const int16_t* f, int rows, int dim, int16_t* out) {
    for (int i = 0; i < rows; ++i) {
        int64_t sum = 0;
        for (int j = 0; j < dim; ++j) sum += int64_t(matrix[i * dim + j]) * uint16_t(f[j]);
        out[i] = int16_t(int32_t(uint32_t(sum)) / 4096);
    }
    return true;
}

#ifdef GLYVON_X86
namespace {

constexpr int kMaxLanes = 1024;            // longest vector the 16-bit forms take
constexpr int kMaxCityBlockLength = 32768; // no 32-bit lane overflows below this
// Sides up to 256 keep every sum of the resampling below 2^24, where floats hold integers exactly.
constexpr int kExactFloatSide = 256;
constexpr int kPaddedSide = 112; // a float row of the resampling, seven groups of 16

inline uint32_t sum32(__m128i v) {
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1));
    return uint32_t(_mm_cvtsi128_si32(v));
}

// x - m into work and, where every difference fits, into d16; the squared length modulo 2^32.
inline bool differences(const int16_t* x, const int16_t* m, int n, int32_t* work, int16_t* d16, uint32_t* squares) {
    __m128i sq = _mm_setzero_si128(), bad = _mm_setzero_si128();
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + i));
        const __m128i d = _mm_sub_epi16(a, b);
        bad = _mm_or_si128(bad, _mm_xor_si128(d, _mm_subs_epi16(a, b)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d16 + i), d);
        sq = _mm_add_epi32(sq, _mm_madd_epi16(d, d));
        const __m128i sign = _mm_srai_epi16(d, 15);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(work + i), _mm_unpacklo_epi16(d, sign));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(work + i + 4), _mm_unpackhi_epi16(d, sign));
    }
    uint32_t tail = 0;
    bool fits = _mm_movemask_epi8(_mm_cmpeq_epi8(bad, _mm_setzero_si128())) == 0xFFFF;
    for (; i < n; ++i) {
        const int32_t d = int32_t(x[i]) - int32_t(m[i]);
        fits = fits && d >= -32768 && d <= 32767;
        work[i] = d;
        d16[i] = int16_t(d);
        tail += uint32_t(d) * uint32_t(d);
    }
    *squares = sum32(sq) + tail;
    return fits;
}

// The sums of four vectors' lanes, in their order.
inline __m128i sum4x4(__m128i a0, __m128i a1, __m128i a2, __m128i a3) {
    const __m128i s01 = _mm_add_epi32(_mm_unpacklo_epi32(a0, a1), _mm_unpackhi_epi32(a0, a1));
    const __m128i s23 = _mm_add_epi32(_mm_unpacklo_epi32(a2, a3), _mm_unpackhi_epi32(a2, a3));
    return _mm_add_epi32(_mm_unpacklo_epi64(s01, s23), _mm_unpackhi_epi64(s01, s23));
}

inline __m128i madd8(const int16_t* a, const int16_t* b) {
    return _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)),
                          _mm_load_si128(reinterpret_cast<const __m128i*>(b)));
}

// The dot products of four axes with d over the lanes [from, whole), whole groups of eight.
inline __m128i dots4Sse2(const int16_t* const* a, const int16_t* d, int from, int whole) {
    __m128i s0 = _mm_setzero_si128(), s1 = s0, s2 = s0, s3 = s0;
    for (int i = from; i < whole; i += 8) {
        s0 = _mm_add_epi32(s0, madd8(a[0] + i, d + i));
        s1 = _mm_add_epi32(s1, madd8(a[1] + i, d + i));
        s2 = _mm_add_epi32(s2, madd8(a[2] + i, d + i));
        s3 = _mm_add_epi32(s3, madd8(a[3] + i, d + i));
    }
    return sum4x4(s0, s1, s2, s3);
}

inline uint32_t dotTail(const int16_t* axis, const int16_t* d, int from, int n) {
    uint32_t t = 0;
    for (int i = from; i < n; ++i) t += uint32_t(int32_t(axis[i]) * int32_t(d[i]));
    return t;
}

// Four axes from the j-th on; past the last axis the j-th stands in, its sums unused.
inline int axisGroup(const int16_t* axes, int k, int n, int j, const int16_t** a) {
    const int count = k - j < 4 ? k - j : 4;
    for (int q = 0; q < 4; ++q) a[q] = axes + size_t(j + (q < count ? q : 0)) * size_t(n);
    return count;
}

inline void storeGroup(__m128i four, const int16_t* const* a, int count, const int16_t* d, int whole, int n,
                       uint32_t* sums) {
    alignas(16) uint32_t t[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(t), four);
    for (int q = 0; q < count; ++q) sums[q] = t[q] + dotTail(a[q], d, whole, n);
}

bool projection_sums_sse2(const int16_t* x, const int16_t* m, const int16_t* axes, int k, int n, int32_t* work,
                          uint32_t* sums) {
    if (n > kMaxLanes) return false;
    alignas(16) int16_t d[kMaxLanes];
    if (!differences(x, m, n, work, d, &sums[0])) return false;
    const int whole = n & ~7;
    for (int j = 0; j < k; j += 4) {
        const int16_t* a[4];
        const int count = axisGroup(axes, k, n, j, a);
        storeGroup(dots4Sse2(a, d, 0, whole), a, count, d, whole, n, sums + j + 1);
    }
    return true;
}

int32_t city_block_distance_sse2(const int16_t* x, const int16_t* m, int n) {
    if (n > kMaxCityBlockLength) return city_block_distance(x, m, n);
    const __m128i zero = _mm_setzero_si128();
    __m128i acc = zero;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + i));
        // |a - b| as an unsigned 16-bit value, widened without sign.
        const __m128i d = _mm_sub_epi16(_mm_max_epi16(a, b), _mm_min_epi16(a, b));
        acc = _mm_add_epi32(acc, _mm_add_epi32(_mm_unpacklo_epi16(d, zero), _mm_unpackhi_epi16(d, zero)));
    }
    return cityBlockFrom(x, m, i, n, sum32(acc));
}

// The features' top bits, which the signed products miss: m * f = m * int16(f) + 65536 * m * top(f).
bool transform_sse2(const int16_t* matrix, const int16_t* f, int rows, int dim, int16_t* out) {
    const int whole = dim & ~7;
    bool top = false;
    for (int j = 0; j < dim; ++j) top = top || f[j] < 0;
    for (int i = 0; i < rows; ++i) {
        const int16_t* row = matrix + size_t(i) * size_t(dim);
        __m128i acc = _mm_setzero_si128(), high = _mm_setzero_si128();
        for (int j = 0; j < whole; j += 8) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + j));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + j));
            acc = _mm_add_epi32(acc, _mm_madd_epi16(a, b));
            if (top) high = _mm_add_epi32(high, _mm_madd_epi16(a, _mm_srli_epi16(b, 15)));
        }
        uint32_t sum = sum32(acc) + (sum32(high) << 16);
        for (int j = whole; j < dim; ++j) sum += uint32_t(int32_t(row[j])) * uint32_t(uint16_t(f[j]));
        out[i] = int16_t(int32_t(sum) / 4096);
    }
    return true;
}

// The row sums of the resampling as floats, kPaddedSide to a row, the padding 0.
void acrossFloat(const uint8_t* image, int pitch, int height, const Spans& cols, float* across) {
    for (int i = 0; i < height; ++i) {
        const uint8_t* line = image + size_t(i) * size_t(pitch);
        float* out = across + size_t(i) * kPaddedSide;
        if (cols.taps <= 2) {
            for (int c = 0; c < kSide; ++c)
                out[c] = float(cols.weight[c][0] * line[cols.index[c][0]] + cols.weight[c][1] * line[cols.index[c][1]]);
        } else {
            for (int c = 0; c < kSide; ++c)
                out[c] = float(cols.weight[c][0] * line[cols.index[c][0]] + cols.weight[c][1] * line[cols.index[c][1]] +
                               cols.weight[c][2] * line[cols.index[c][2]] + cols.weight[c][3] * line[cols.index[c][3]]);
        }
        for (int c = kSide; c < kPaddedSide; ++c) out[c] = 0.0f;
    }
}

// floor(n / area) for four exact sums n: the reciprocal's estimate, corrected by one either way.
inline __m128i quotient(__m128 n, __m128 inverse, __m128 area) {
    __m128i q = _mm_cvttps_epi32(_mm_mul_ps(n, inverse));
    const __m128 p = _mm_mul_ps(_mm_cvtepi32_ps(q), area);
    q = _mm_add_epi32(q, _mm_castps_si128(_mm_cmpgt_ps(p, n)));
    return _mm_sub_epi32(q, _mm_castps_si128(_mm_cmple_ps(_mm_add_ps(p, area), n)));
}

inline __m128i packBytes(__m128i a, __m128i b, __m128i c, __m128i d) {
    return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
}

template <int Taps> void downSse2(const Spans& rows, const float* across, int area, uint8_t* sample) {
    const __m128 inverse = _mm_set1_ps(1.0f / float(area)), areas = _mm_set1_ps(float(area)),
                 half = _mm_set1_ps(float(area / 2));
    alignas(16) uint8_t out[kPaddedSide];
    for (int r = 0; r < kSide; ++r) {
        __m128 w[Taps];
        const float* in[Taps];
        for (int k = 0; k < Taps; ++k) {
            w[k] = _mm_set1_ps(float(rows.weight[r][k]));
            in[k] = across + size_t(rows.index[r][k]) * kPaddedSide;
        }
        for (int c = 0; c < kPaddedSide; c += 16) {
            __m128 sum0 = half, sum1 = half, sum2 = half, sum3 = half;
            for (int k = 0; k < Taps; ++k) {
                sum0 = _mm_add_ps(sum0, _mm_mul_ps(w[k], _mm_load_ps(in[k] + c)));
                sum1 = _mm_add_ps(sum1, _mm_mul_ps(w[k], _mm_load_ps(in[k] + c + 4)));
                sum2 = _mm_add_ps(sum2, _mm_mul_ps(w[k], _mm_load_ps(in[k] + c + 8)));
                sum3 = _mm_add_ps(sum3, _mm_mul_ps(w[k], _mm_load_ps(in[k] + c + 12)));
            }
            _mm_store_si128(reinterpret_cast<__m128i*>(out + c),
                            packBytes(quotient(sum0, inverse, areas), quotient(sum1, inverse, areas),
                                      quotient(sum2, inverse, areas), quotient(sum3, inverse, areas)));
        }
        std::memcpy(sample + r * kSide, out, kSide);
    }
}

void area_resample99_sse2(const uint8_t* image, int pitch, int height, int width, uint8_t* sample) {
    if (height > kExactFloatSide || width > kExactFloatSide) {
        area_resample99_portable(image, pitch, height, width, sample);
        return;
    }
    const Spans rows(height), cols(width);
    alignas(16) float across[kExactFloatSide * kPaddedSide];
    acrossFloat(image, pitch, height, cols, across);
    const int area = height * width;
    switch (rows.taps) {
    case 1: downSse2<1>(rows, across, area, sample); break;
    case 2: downSse2<2>(rows, across, area, sample); break;
    case 3: downSse2<3>(rows, across, area, sample); break;
    default: downSse2<4>(rows, across, area, sample); break;
    }
}

#define GLYVON_AVX2 __attribute__((target("avx2")))

GLYVON_AVX2 inline uint32_t sum32x8(__m256i v) {
    return sum32(_mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
}

GLYVON_AVX2 inline __m256i madd16(const int16_t* a, const int16_t* b) {
    return _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a)),
                             _mm256_load_si256(reinterpret_cast<const __m256i*>(b)));
}

GLYVON_AVX2 inline __m128i dots4Avx2(const int16_t* const* a, const int16_t* d, int n) {
    const int wide = n & ~15, whole = n & ~7;
    __m256i s0 = _mm256_setzero_si256(), s1 = s0, s2 = s0, s3 = s0;
    for (int i = 0; i < wide; i += 16) {
        s0 = _mm256_add_epi32(s0, madd16(a[0] + i, d + i));
        s1 = _mm256_add_epi32(s1, madd16(a[1] + i, d + i));
        s2 = _mm256_add_epi32(s2, madd16(a[2] + i, d + i));
        s3 = _mm256_add_epi32(s3, madd16(a[3] + i, d + i));
    }
    const __m256i h = _mm256_hadd_epi32(_mm256_hadd_epi32(s0, s1), _mm256_hadd_epi32(s2, s3));
    const __m128i four = _mm_add_epi32(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1));
    return wide < whole ? _mm_add_epi32(four, dots4Sse2(a, d, wide, whole)) : four;
}

// x - m sixteen lanes at a time, the rest as the SSE2 form does it.
GLYVON_AVX2 inline bool differencesAvx2(const int16_t* x, const int16_t* m, int n, int32_t* work, int16_t* d16,
                                        uint32_t* squares) {
    __m256i sq = _mm256_setzero_si256(), bad = _mm256_setzero_si256();
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m + i));
        const __m256i d = _mm256_sub_epi16(a, b);
        bad = _mm256_or_si256(bad, _mm256_xor_si256(d, _mm256_subs_epi16(a, b)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(d16 + i), d);
        sq = _mm256_add_epi32(sq, _mm256_madd_epi16(d, d));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(work + i), _mm256_cvtepi16_epi32(_mm256_castsi256_si128(d)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(work + i + 8),
                            _mm256_cvtepi16_epi32(_mm256_extracti128_si256(d, 1)));
    }
    uint32_t rest = 0;
    const bool fits = differences(x + i, m + i, n - i, work + i, d16 + i, &rest);
    *squares = sum32x8(sq) + rest;
    return fits && _mm256_testz_si256(bad, bad);
}

// The sums of four 32-bit vectors' lanes, in their order.
GLYVON_AVX2 inline __m128i sum4x8(__m256i a0, __m256i a1, __m256i a2, __m256i a3) {
    const __m256i h = _mm256_hadd_epi32(_mm256_hadd_epi32(a0, a1), _mm256_hadd_epi32(a2, a3));
    return _mm_add_epi32(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1));
}

// An axis's products with the difference, pairs summed, in eight 32-bit lanes.
template <int Blocks> GLYVON_AVX2 inline __m256i dotBlocks(const int16_t* axis, const __m256i* d) {
    __m256i s = _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(axis)), d[0]);
    for (int b = 1; b < Blocks; ++b)
        s = _mm256_add_epi32(s, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(axis + 16 * b)), d[b]));
    return s;
}

// n = 16 x Blocks lanes: the difference held in registers, every axis read once.
template <int Blocks>
GLYVON_AVX2 bool projectionSumsBlocks(const int16_t* x, const int16_t* m, const int16_t* axes, int k, int32_t* work,
                                      uint32_t* sums) {
    constexpr int n = 16 * Blocks;
    __m256i d[Blocks];
    __m256i sq = _mm256_setzero_si256(), bad = _mm256_setzero_si256();
    for (int b = 0; b < Blocks; ++b) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + 16 * b));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m + 16 * b));
        d[b] = _mm256_sub_epi16(a, c);
        bad = _mm256_or_si256(bad, _mm256_xor_si256(d[b], _mm256_subs_epi16(a, c)));
        sq = _mm256_add_epi32(sq, _mm256_madd_epi16(d[b], d[b]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(work + 16 * b), _mm256_cvtepi16_epi32(_mm256_castsi256_si128(d[b])));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(work + 16 * b + 8),
                            _mm256_cvtepi16_epi32(_mm256_extracti128_si256(d[b], 1)));
    }
    if (!_mm256_testz_si256(bad, bad)) return false;
    sums[0] = sum32x8(sq);
    int j = 0;
    for (; j + 4 <= k; j += 4) {
        const int16_t* a = axes + size_t(j) * n;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + j + 1),
                         sum4x8(dotBlocks<Blocks>(a, d), dotBlocks<Blocks>(a + n, d), dotBlocks<Blocks>(a + 2 * n, d),
                                dotBlocks<Blocks>(a + 3 * n, d)));
    }
    for (; j < k; ++j) sums[j + 1] = sum32x8(dotBlocks<Blocks>(axes + size_t(j) * n, d));
    return true;
}

GLYVON_AVX2 bool projection_sums_avx2(const int16_t* x, const int16_t* m, const int16_t* axes, int k, int n,
                                      int32_t* work, uint32_t* sums) {
    switch (n) {
    case 16: return projectionSumsBlocks<1>(x, m, axes, k, work, sums);
    case 32: return projectionSumsBlocks<2>(x, m, axes, k, work, sums);
    case 48: return projectionSumsBlocks<3>(x, m, axes, k, work, sums);
    case 64: return projectionSumsBlocks<4>(x, m, axes, k, work, sums);
    default: break;
    }
    if (n > kMaxLanes) return false;
    alignas(32) int16_t d[kMaxLanes];
    if (!differencesAvx2(x, m, n, work, d, &sums[0])) return false;
    const int whole = n & ~7;
    for (int j = 0; j < k; j += 4) {
        const int16_t* a[4];
        const int count = axisGroup(axes, k, n, j, a);
        storeGroup(dots4Avx2(a, d, n), a, count, d, whole, n, sums + j + 1);
    }
    return true;
}

GLYVON_AVX2 int32_t city_block_distance_avx2(const int16_t* x, const int16_t* m, int n) {
    if (n > kMaxCityBlockLength) return city_block_distance(x, m, n);
    const __m256i zero = _mm256_setzero_si256();
    __m256i acc = zero;
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(m + i));
        const __m256i d = _mm256_sub_epi16(_mm256_max_epi16(a, b), _mm256_min_epi16(a, b));
        acc = _mm256_add_epi32(acc, _mm256_add_epi32(_mm256_unpacklo_epi16(d, zero), _mm256_unpackhi_epi16(d, zero)));
    }
    return cityBlockFrom(x, m, i, n, sum32x8(acc));
}

GLYVON_AVX2 bool transform_avx2(const int16_t* matrix, const int16_t* f, int rows, int dim, int16_t* out) {
    const int wide = dim & ~15, whole = dim & ~7;
    bool top = false;
    for (int j = 0; j < dim; ++j) top = top || f[j] < 0;
    int i = 0;
    // Four rows at a time, each feature block read once for the four.
    for (; i + 4 <= rows; i += 4) {
        const int16_t* row[4];
        for (int q = 0; q < 4; ++q) row[q] = matrix + size_t(i + q) * size_t(dim);
        __m256i acc[4], high[4];
        for (int q = 0; q < 4; ++q) acc[q] = high[q] = _mm256_setzero_si256();
        for (int j = 0; j < wide; j += 16) {
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(f + j));
            const __m256i bt = _mm256_srli_epi16(b, 15);
            for (int q = 0; q < 4; ++q) {
                const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row[q] + j));
                acc[q] = _mm256_add_epi32(acc[q], _mm256_madd_epi16(a, b));
                if (top) high[q] = _mm256_add_epi32(high[q], _mm256_madd_epi16(a, bt));
            }
        }
        alignas(16) uint32_t sums[4], tops[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(sums), sum4x8(acc[0], acc[1], acc[2], acc[3]));
        _mm_store_si128(reinterpret_cast<__m128i*>(tops), sum4x8(high[0], high[1], high[2], high[3]));
        for (int q = 0; q < 4; ++q) {
            uint32_t sum = sums[q] + (tops[q] << 16);
            if (wide < whole) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row[q] + wide));
                const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + wide));
                sum += sum32(_mm_madd_epi16(a, b)) + (sum32(_mm_madd_epi16(a, _mm_srli_epi16(b, 15))) << 16);
            }
            for (int j = whole; j < dim; ++j) sum += uint32_t(int32_t(row[q][j])) * uint32_t(uint16_t(f[j]));
            out[i + q] = int16_t(int32_t(sum) / 4096);
        }
    }
    for (; i < rows; ++i) {
        const int16_t* row = matrix + size_t(i) * size_t(dim);
        __m256i acc = _mm256_setzero_si256(), high = _mm256_setzero_si256();
        for (int j = 0; j < wide; j += 16) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + j));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(f + j));
            acc = _mm256_add_epi32(acc, _mm256_madd_epi16(a, b));
            if (top) high = _mm256_add_epi32(high, _mm256_madd_epi16(a, _mm256_srli_epi16(b, 15)));
        }
        uint32_t sum = sum32x8(acc) + (sum32x8(high) << 16);
        if (wide < whole) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + wide));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + wide));
            sum += sum32(_mm_madd_epi16(a, b)) + (sum32(_mm_madd_epi16(a, _mm_srli_epi16(b, 15))) << 16);
        }
        for (int j = whole; j < dim; ++j) sum += uint32_t(int32_t(row[j])) * uint32_t(uint16_t(f[j]));
        out[i] = int16_t(int32_t(sum) / 4096);
    }
    return true;
}

GLYVON_AVX2 inline __m256i quotient8(__m256 n, __m256 inverse, __m256 area) {
    __m256i q = _mm256_cvttps_epi32(_mm256_mul_ps(n, inverse));
    const __m256 p = _mm256_mul_ps(_mm256_cvtepi32_ps(q), area);
    q = _mm256_add_epi32(q, _mm256_castps_si256(_mm256_cmp_ps(p, n, _CMP_GT_OQ)));
    return _mm256_sub_epi32(q, _mm256_castps_si256(_mm256_cmp_ps(_mm256_add_ps(p, area), n, _CMP_LE_OQ)));
}

template <int Taps>
GLYVON_AVX2 void downAvx2(const Spans& rows, const float* across, int area, uint8_t* sample) {
    const __m256 inverse = _mm256_set1_ps(1.0f / float(area)), areas = _mm256_set1_ps(float(area)),
                 half = _mm256_set1_ps(float(area / 2));
    alignas(16) uint8_t out[kPaddedSide];
    for (int r = 0; r < kSide; ++r) {
        __m256 w[Taps];
        const float* in[Taps];
        for (int k = 0; k < Taps; ++k) {
            w[k] = _mm256_set1_ps(float(rows.weight[r][k]));
            in[k] = across + size_t(rows.index[r][k]) * kPaddedSide;
        }
        for (int c = 0; c < kPaddedSide; c += 16) {
            __m256 sum0 = half, sum1 = half;
            for (int k = 0; k < Taps; ++k) {
                sum0 = _mm256_add_ps(sum0, _mm256_mul_ps(w[k], _mm256_load_ps(in[k] + c)));
                sum1 = _mm256_add_ps(sum1, _mm256_mul_ps(w[k], _mm256_load_ps(in[k] + c + 8)));
            }
            const __m256i q0 = quotient8(sum0, inverse, areas), q1 = quotient8(sum1, inverse, areas);
            _mm_store_si128(reinterpret_cast<__m128i*>(out + c),
                            packBytes(_mm256_castsi256_si128(q0), _mm256_extracti128_si256(q0, 1),
                                      _mm256_castsi256_si128(q1), _mm256_extracti128_si256(q1, 1)));
        }
        std::memcpy(sample + r * kSide, out, kSide);
    }
}

// The row sums gathered from the row's pixels as floats, eight cells at a time.
template <int Taps>
GLYVON_AVX2 void acrossAvx2(const uint8_t* image, int pitch, int height, int width, const Spans& cols, float* across) {
    alignas(32) int32_t index[Taps][kPaddedSide];
    alignas(32) float weight[Taps][kPaddedSide];
    for (int k = 0; k < Taps; ++k)
        for (int c = 0; c < kPaddedSide; ++c) {
            index[k][c] = c < kSide ? cols.index[c][k] : 0;
            weight[k][c] = c < kSide ? float(cols.weight[c][k]) : 0.0f;
        }
    alignas(32) float line[kExactFloatSide + 8];
    for (int i = 0; i < height; ++i) {
        const uint8_t* row = image + size_t(i) * size_t(pitch);
        int x = 0;
        for (; x + 8 <= width; x += 8)
            _mm256_store_ps(line + x, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(
                                          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + x)))));
        for (; x < width; ++x) line[x] = float(row[x]);
        float* out = across + size_t(i) * kPaddedSide;
        for (int c = 0; c < kPaddedSide; c += 8) {
            __m256 sum = _mm256_mul_ps(_mm256_load_ps(weight[0] + c),
                                       _mm256_i32gather_ps(line, _mm256_load_si256(reinterpret_cast<const __m256i*>(index[0] + c)), 4));
            for (int k = 1; k < Taps; ++k)
                sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_load_ps(weight[k] + c),
                                                       _mm256_i32gather_ps(line, _mm256_load_si256(reinterpret_cast<const __m256i*>(index[k] + c)), 4)));
            _mm256_store_ps(out + c, sum);
        }
    }
}

GLYVON_AVX2 void area_resample99_avx2(const uint8_t* image, int pitch, int height, int width, uint8_t* sample) {
    if (height > kExactFloatSide || width > kExactFloatSide) {
        area_resample99_portable(image, pitch, height, width, sample);
        return;
    }
    const Spans rows(height), cols(width);
    alignas(32) float across[kExactFloatSide * kPaddedSide];
    switch (cols.taps) {
    case 1: acrossAvx2<1>(image, pitch, height, width, cols, across); break;
    case 2: acrossAvx2<2>(image, pitch, height, width, cols, across); break;
    case 3: acrossAvx2<3>(image, pitch, height, width, cols, across); break;
    default: acrossAvx2<4>(image, pitch, height, width, cols, across); break;
    }
    const int area = height * width;
    switch (rows.taps) {
    case 1: downAvx2<1>(rows, across, area, sample); break;
    case 2: downAvx2<2>(rows, across, area, sample); break;
    case 3: downAvx2<3>(rows, across, area, sample); break;
    default: downAvx2<4>(rows, across, area, sample); break;
    }
}

#undef GLYVON_AVX2

} // namespace
#endif

std::vector<RecKernels> rec_kernel_sets() {
    std::vector<RecKernels> sets{
        {"portable", city_block_distance, projection_sums_portable, transform_portable, area_resample99_portable}};
#ifdef GLYVON_X86
    sets.push_back({"sse2", city_block_distance_sse2, projection_sums_sse2, transform_sse2, area_resample99_sse2});
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        sets.push_back(
            {"avx2", city_block_distance_avx2, projection_sums_avx2, transform_avx2, area_resample99_avx2});
#endif
    return sets;
}

const RecKernels& rec_kernels() {
    static const RecKernels best = rec_kernel_sets().back();
    return best;
}

void AreaResample99(const uint8_t* image, int pitch, int height, int width, uint8_t* sample) {
    if (height < 1 || width < 1 || height > kFeatureMaxSide || width > kFeatureMaxSide) return;
    rec_kernels().resample99(image, pitch, height, width, sample);
}
