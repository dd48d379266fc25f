// The inner loops of the classifier: the portable form, an SSE2 form for every x86-64 processor and
// an AVX2 form taken where the processor has it. All sums are kept modulo 2^32, as the portable
// form's truncation of its 64-bit sums leaves them, so the forms agree bit for bit; a form that
// cannot hold an input in 16-bit lanes says so and the portable one runs instead.
#include <cstdlib>

#include "GlyvonRec.h"

#if defined(__x86_64__) && defined(__SSE2__)
#define GLYVON_X86 1
#include <immintrin.h>
#endif

namespace {

constexpr int kMaxLanes = 1024;         // longest vector the 16-bit forms take
constexpr int kMaxCityBlockLength = 32768; // no 32-bit lane overflows below this

} // namespace

int32_t city_block_distance(const int16_t* x, const int16_t* m, int n) {
    int64_t sum = 0;
    for (int i = 0; i < n; ++i) sum += std::abs(int32_t(x[i]) - int32_t(m[i]));
    return sum > 32767 ? 32767 : int32_t(sum);
}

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

bool projection_sums_sse2(const int16_t* x, const int16_t* m, const int16_t* axes, int k, int n, int32_t* work,
                          uint32_t* sums) {
    if (n > kMaxLanes) return false;
    alignas(16) int16_t d[kMaxLanes];
    if (!differences(x, m, n, work, d, &sums[0])) return false;
    const int whole = n & ~7;
    for (int j = 0; j < k; ++j) {
        const int16_t* axis = axes + size_t(j) * size_t(n);
        __m128i acc0 = _mm_setzero_si128(), acc1 = _mm_setzero_si128();
        int i = 0;
        for (; i + 16 <= whole; i += 16) {
            acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(axis + i)),
                                                      _mm_load_si128(reinterpret_cast<const __m128i*>(d + i))));
            acc1 = _mm_add_epi32(acc1,
                                 _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(axis + i + 8)),
                                                _mm_load_si128(reinterpret_cast<const __m128i*>(d + i + 8))));
        }
        if (i < whole)
            acc0 = _mm_add_epi32(acc0, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(axis + i)),
                                                      _mm_load_si128(reinterpret_cast<const __m128i*>(d + i))));
        uint32_t t = sum32(_mm_add_epi32(acc0, acc1));
        for (i = whole; i < n; ++i) t += uint32_t(int32_t(axis[i]) * int32_t(d[i]));
        sums[j + 1] = t;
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
    int64_t sum = sum32(acc);
    for (; i < n; ++i) sum += std::abs(int32_t(x[i]) - int32_t(m[i]));
    return sum > 32767 ? 32767 : int32_t(sum);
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

#define GLYVON_AVX2 __attribute__((target("avx2")))

GLYVON_AVX2 inline uint32_t sum32x8(__m256i v) {
    return sum32(_mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
}

GLYVON_AVX2 bool projection_sums_avx2(const int16_t* x, const int16_t* m, const int16_t* axes, int k, int n,
                                      int32_t* work, uint32_t* sums) {
    if (n > kMaxLanes) return false;
    alignas(32) int16_t d[kMaxLanes];
    if (!differences(x, m, n, work, d, &sums[0])) return false;
    const int wide = n & ~15, whole = n & ~7;
    for (int j = 0; j < k; ++j) {
        const int16_t* axis = axes + size_t(j) * size_t(n);
        __m256i acc0 = _mm256_setzero_si256(), acc1 = _mm256_setzero_si256();
        int i = 0;
        for (; i + 32 <= wide; i += 32) {
            acc0 = _mm256_add_epi32(
                acc0, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(axis + i)),
                                        _mm256_load_si256(reinterpret_cast<const __m256i*>(d + i))));
            acc1 = _mm256_add_epi32(
                acc1, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(axis + i + 16)),
                                        _mm256_load_si256(reinterpret_cast<const __m256i*>(d + i + 16))));
        }
        if (i < wide)
            acc0 = _mm256_add_epi32(
                acc0, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(axis + i)),
                                        _mm256_load_si256(reinterpret_cast<const __m256i*>(d + i))));
        uint32_t t = sum32x8(_mm256_add_epi32(acc0, acc1));
        if (wide < whole)
            t += sum32(_mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(axis + wide)),
                                      _mm_load_si128(reinterpret_cast<const __m128i*>(d + wide))));
        for (i = whole; i < n; ++i) t += uint32_t(int32_t(axis[i]) * int32_t(d[i]));
        sums[j + 1] = t;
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
    int64_t sum = sum32x8(acc);
    for (; i < n; ++i) sum += std::abs(int32_t(x[i]) - int32_t(m[i]));
    return sum > 32767 ? 32767 : int32_t(sum);
}

GLYVON_AVX2 bool transform_avx2(const int16_t* matrix, const int16_t* f, int rows, int dim, int16_t* out) {
    const int wide = dim & ~15, whole = dim & ~7;
    bool top = false;
    for (int j = 0; j < dim; ++j) top = top || f[j] < 0;
    for (int i = 0; i < rows; ++i) {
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

#undef GLYVON_AVX2

} // namespace
#endif

std::vector<RecKernels> rec_kernel_sets() {
    std::vector<RecKernels> sets{{"portable", city_block_distance, projection_sums_portable, transform_portable}};
#ifdef GLYVON_X86
    sets.push_back({"sse2", city_block_distance_sse2, projection_sums_sse2, transform_sse2});
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        sets.push_back({"avx2", city_block_distance_avx2, projection_sums_avx2, transform_avx2});
#endif
    return sets;
}

const RecKernels& rec_kernels() {
    static const RecKernels best = rec_kernel_sets().back();
    return best;
}
