// Resolution conversion by box averaging and replication, table-driven; the 2-to-3 line reduction.
#include "PixvoKorrin/ResolutionConvert.h"

#include "MorrowPlatform.h"
#include "RawRows.h"
#include "StepRecord.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <immintrin.h>
#include <new>
#include <utility>
#include <vector>

namespace Mrl::Pixvo::MRT4 {

namespace {

// Sizes a table of `entries` 64-bit entries; tables are bounded like images.
bool sized(CMrlRaster& table, long entries) {
    if (entries <= 0 || static_cast<unsigned long>(entries) > morrow::kPixvoMaxImageBytes / sizeof(int64_t))
        return false;
    if (!table.SetSize(static_cast<unsigned long>(entries) * sizeof(int64_t)))
        return false;
    std::memset(table.GetPtr(), 0, table.GetSize());
    return true;
}

// T[a][b] = floor((2a + b) / 3).
std::unique_ptr<unsigned char[]> twoToThreeTable() {
    std::unique_ptr<unsigned char[]> t(new (std::nothrow) unsigned char[256 * 256]);
    if (t)
        for (int a = 0; a < 256; ++a)
            for (int b = 0; b < 256; ++b)
                t[a * 256 + b] = static_cast<unsigned char>((2 * a + b) / 3);
    return t;
}

// Linear interpolation of S-sample pixels with a linear count table; the last output pixel is the
// last input pixel.
template <int S>
long stretchLinear(unsigned char* dst, long dstLen, const unsigned char* src, long srcLen, const int64_t* table) {
    if (dstLen < 1 || srcLen < 1)
        return -1;
    for (long k = 0; k + 1 < dstLen; ++k) {
        const int64_t p = table[k];
        const long i = static_cast<long>(p / 256), f = static_cast<long>(p % 256);
        for (int c = 0; c < S; ++c) {
            const long a = src[i * S + c];
            // With no fraction the next pixel carries no weight (and may lie past the line).
            const long b = f != 0 ? src[(i + 1) * S + c] : 0;
            dst[k * S + c] = static_cast<unsigned char>((128 + a * (256 - f) + b * f) / 256);
        }
    }
    std::memcpy(dst + (dstLen - 1) * S, src + (srcLen - 1) * S, S);
    return dstLen * S;
}

// Groups of three pixels give two through the table; the last pixels are interpolated linearly.
template <int S>
long stretchFix2_3(const unsigned char* t, unsigned char* dst, long dstLen, const unsigned char* src, long srcLen) {
    const long g = std::min(srcLen / 3, dstLen / 2);
    const long r = srcLen - 3 * (g - 1), q = dstLen - 2 * (g - 1);
    if (r <= 2 || g <= 1 || q <= 1)
        return -1;
    for (long i = 0; i + 1 < g; ++i) {
        const unsigned char* s = src + 3 * S * i;
        unsigned char* d = dst + 2 * S * i;
        for (int c = 0; c < S; ++c) {
            const unsigned b = s[S + c];
            d[c] = t[s[c] * 256u + b];
            d[S + c] = t[s[2 * S + c] * 256u + b];
        }
    }
    std::vector<int64_t> linear(static_cast<size_t>(q));
    CStretchDataCore::makeLinearCountTable(linear.data(), q, r);
    stretchLinear<S>(dst + 2 * S * (g - 1), q, src + 3 * S * (g - 1), r, linear.data());
    return dstLen * S;
}

// Adds the block sums of one line of S-sample pixels, or stores them on the first line of a group;
// `size` is every block's size when alike.
template <int S>
void addBlocks(const unsigned char* line, int64_t* sums, const int64_t* ends, long out, long size, bool first) {
    if (size == 2) {
        for (long j = 0; j < out; ++j)
            for (int c = 0; c < S; ++c)
                sums[j * S + c] = (first ? 0 : sums[j * S + c]) + line[2 * j * S + c] + line[(2 * j + 1) * S + c];
        return;
    }
    for (long j = 0; j < out; ++j) {
        const long x0 = static_cast<long>(ends[j]), x1 = static_cast<long>(ends[j + 1]);
        int64_t sum[S] = {};
        for (long x = x0; x < x1; ++x)
            for (int c = 0; c < S; ++c)
                sum[c] += line[x * S + c];
        for (int c = 0; c < S; ++c)
            sums[j * S + c] = (first ? 0 : sums[j * S + c]) + sum[c];
    }
}

// Whether this processor has the AVX2 forms below, asked once.
bool hasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
const bool kAvx2 = hasAvx2();

// The sums of the n pixel pairs of one line of S-sample pixels (2n samples read), as 16-bit values
// in `pairs`, which has room for 16 values past n.
template <int S> __attribute__((target("avx2"))) void pairSumsAvx2(const unsigned char* line, uint16_t* pairs, long n) {
    const __m256i ones = _mm256_set1_epi8(1);
    long i = 0;
    if (S == 1) {
        for (; i + 16 <= n; i += 16)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(pairs + i),
                                _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + 2 * i)),
                                                     ones));
    } else {
        // Twelve bytes (two pairs of pixels) in each half give six sums; the last four bytes of
        // each half's sixteen are left out.
        const __m256i order =
            _mm256_setr_epi8(0, 3, 1, 4, 2, 5, 6, 9, 7, 10, 8, 11, -1, -1, -1, -1, 0, 3, 1, 4, 2, 5, 6, 9, 7, 10, 8, 11,
                             -1, -1, -1, -1);
        for (; i + 14 <= n; i += 12) {
            const __m256i twelve = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 2 * i))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 2 * i + 12)), 1);
            const __m256i sums = _mm256_maddubs_epi16(_mm256_shuffle_epi8(twelve, order), ones);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pairs + i), _mm256_castsi256_si128(sums));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pairs + i + 6), _mm256_extracti128_si256(sums, 1));
        }
    }
    for (; i < n; ++i) {
        const long j = i / S, c = i % S;
        pairs[i] = static_cast<uint16_t>(line[2 * j * S + c] + line[(2 * j + 1) * S + c]);
    }
}

// sums[i] (+)= pairs[i] for n values.
__attribute__((target("avx2"))) void addPairsAvx2(int64_t* sums, const uint16_t* pairs, long n, bool first) {
    long i = 0;
    if (first)
        for (; i + 4 <= n; i += 4)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + i),
                                _mm256_cvtepu16_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pairs + i))));
    else
        for (; i + 4 <= n; i += 4) {
            __m256i* to = reinterpret_cast<__m256i*>(sums + i);
            _mm256_storeu_si256(
                to, _mm256_add_epi64(_mm256_loadu_si256(to), _mm256_cvtepu16_epi64(_mm_loadl_epi64(
                                                                 reinterpret_cast<const __m128i*>(pairs + i)))));
        }
    for (; i < n; ++i)
        sums[i] = (first ? 0 : sums[i]) + pairs[i];
}

// out[i] = (sums[i] x m) >> 32, sixteen at a time, for sums and m below 2^32 and quotients below 256.
// Gives the samples done.
__attribute__((target("avx2"))) long divideAvx2(unsigned char* out, const int64_t* sums, long n, uint64_t m) {
    const __m256i magic = _mm256_set1_epi64x(static_cast<long long>(m));
    // Bytes a0 b0 a1 b1 c0 d0 c1 d1 a2 b2 a3 b3 c2 d2 c3 d3 back in the order of the sums.
    const __m128i order = _mm_setr_epi8(0, 2, 8, 10, 1, 3, 9, 11, 4, 6, 12, 14, 5, 7, 13, 15);
    long i = 0;
    for (; i + 16 <= n; i += 16) {
        __m256i q[4];
        for (int k = 0; k < 4; ++k)
            q[k] = _mm256_mul_epu32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums + i + 4 * k)), magic);
        // The quotients are the high halves of the products.
        const __m256i ab = _mm256_blend_epi32(_mm256_srli_epi64(q[0], 32), q[1], 0xAA);
        const __m256i cd = _mm256_blend_epi32(_mm256_srli_epi64(q[2], 32), q[3], 0xAA);
        const __m256i words = _mm256_packus_epi32(ab, cd);
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_shuffle_epi8(_mm256_castsi256_si128(bytes), order));
    }
    return i;
}

// columns[i] (+)= line[i] for the first n samples, thirty-two at a time. Gives the samples done.
__attribute__((target("avx2"))) long addColumnsAvx2(uint32_t* columns, const unsigned char* line, long n, bool first) {
    long i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + i));
        const __m128i low = _mm256_castsi256_si128(bytes), high = _mm256_extracti128_si256(bytes, 1);
        const __m256i words[4] = {_mm256_cvtepu8_epi32(low), _mm256_cvtepu8_epi32(_mm_srli_si128(low, 8)),
                                  _mm256_cvtepu8_epi32(high), _mm256_cvtepu8_epi32(_mm_srli_si128(high, 8))};
        for (int k = 0; k < 4; ++k) {
            __m256i* to = reinterpret_cast<__m256i*>(columns + i + 8 * k);
            _mm256_storeu_si256(to, first ? words[k] : _mm256_add_epi32(_mm256_loadu_si256(to), words[k]));
        }
    }
    return i;
}

// The reciprocal by which a sum of at most 255 x c samples, times it and shifted back by 32, is the
// quotient by c exactly (c at most 4096: the product's error stays below 2^32 / c).
constexpr long kMagicCount = 4096;
inline uint64_t magicFor(uint64_t c) { return (uint64_t(1) << 32) / c + 1; }

// The quotient of a sum by a count above kMagicCount: the double product is within one of it, the
// integer check settles it.
inline unsigned char largeQuotient(int64_t sum, int64_t count, double inverse) {
    int64_t q = static_cast<int64_t>(double(sum) * inverse);
    q += (q + 1) * count <= sum;
    q -= q * count > sum;
    return static_cast<unsigned char>(q);
}

// blockMeans for blocks of one or two pixels whose counts have exact reciprocals: the second pixel
// masked out of single ones (the columns end in one pixel of zeros), the reciprocal chosen without
// a branch.
template <int S>
void pairMeans(const uint32_t* __restrict columns, const int64_t* __restrict ends, long width, long pending,
               unsigned char* __restrict out) {
    const uint64_t one = magicFor(uint64_t(pending)), two = magicFor(uint64_t(2 * pending));
    for (long j = 0; j < width; ++j) {
        const long x0 = static_cast<long>(ends[j]);
        const bool pair = ends[j + 1] - x0 == 2;
        const uint32_t mask = pair ? ~0u : 0u;
        const uint64_t m = pair ? two : one;
        const uint32_t* p = columns + x0 * S;
        for (int c = 0; c < S; ++c)
            out[j * S + c] = static_cast<unsigned char>((uint64_t(p[c] + (p[S + c] & mask)) * m) >> 32);
    }
}

// pairMeans<3> for blocks that repeat every three pixels (one then two, or two then one, as from 300
// to 200 dpi), eight output pixels (twelve input pixels) at a time: each output sample's first
// column and the masked one a pixel on taken from two loads of eight by a permute each, the
// product by the reciprocal split at 2^32 (the reciprocal of a count of one is 2^32 + 1). `columns`
// holds `count` sums. Gives the pixels done.
__attribute__((target("avx2"))) long thirdsMeansAvx2(const uint32_t* __restrict columns, long count,
                                                     const int64_t* __restrict ends, long width, long pending,
                                                     unsigned char* __restrict out) {
    const long firstBlock = static_cast<long>(ends[1] - ends[0]);
    // Per output sample q of the eight pixels: its first column within the twelve pixels, and
    // whether its block is a pair.
    int32_t column[24], pair[24];
    for (int q = 0; q < 24; ++q) {
        const int g = q / 6, h = (q % 6) / 3, c = q % 3;
        const bool twoFirst = firstBlock == 2;
        column[q] = 9 * g + (h == 0 ? 0 : twoFirst ? 6 : 3) + c;
        pair[q] = (h == 0) == twoFirst ? -1 : 0;
    }
    // Each vector of eight samples reads sixteen columns from its first one, for both columns.
    __m256i index[2][3], high[2][3], pairs[3], m[3], top[3];
    int32_t base[2][3];
    const uint64_t one = magicFor(uint64_t(pending)), two = magicFor(uint64_t(2 * pending));
    long reach = 0;
    for (int k = 0; k < 3; ++k) {
        for (int t = 0; t < 2; ++t) {
            base[t][k] = column[8 * k] + 3 * t;
            alignas(32) int32_t rel[8], up[8];
            for (int i = 0; i < 8; ++i) {
                rel[i] = column[8 * k + i] + 3 * t - base[t][k];
                up[i] = rel[i] >= 8 ? -1 : 0;
            }
            index[t][k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(rel));
            high[t][k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(up));
            reach = std::max(reach, long(base[t][k]) + 16);
        }
        alignas(32) int32_t p[8], lo[8], hi[8];
        for (int i = 0; i < 8; ++i) {
            p[i] = pair[8 * k + i];
            const uint64_t r = p[i] ? two : one;
            lo[i] = int32_t(uint32_t(r));
            hi[i] = (r >> 32) != 0 ? -1 : 0;
        }
        pairs[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
        m[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(lo));
        top[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(hi));
    }
    // Counts that are powers of two (lines in ones and twos, as from 300 to 200 dpi): the quotient is
    // the sum shifted, as the sums are at most 255 per pixel and line.
    const bool shifts = (pending & (pending - 1)) == 0 && pending <= 1024;
    __m256i shift[3];
    for (int k = 0; k < 3; ++k) {
        alignas(32) int32_t bits[8];
        for (int i = 0; i < 8; ++i)
            bits[i] = __builtin_ctzl(static_cast<unsigned long>(pending)) + (pair[8 * k + i] ? 1 : 0);
        shift[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(bits));
    }
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    long j = 0;
    for (; j + 8 <= width && 3 * ends[j] + reach <= count; j += 8) {
        const uint32_t* in = columns + 3 * ends[j];
        __m256i q[3];
        for (int k = 0; k < 3; ++k) {
            __m256i v[2];
            for (int t = 0; t < 2; ++t) {
                const uint32_t* from = in + base[t][k];
                const __m256i a = _mm256_permutevar8x32_epi32(
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)), index[t][k]);
                const __m256i b = _mm256_permutevar8x32_epi32(
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 8)), index[t][k]);
                v[t] = _mm256_blendv_epi8(a, b, high[t][k]);
            }
            const __m256i sum = _mm256_add_epi32(v[0], _mm256_and_si256(v[1], pairs[k]));
            if (shifts) {
                q[k] = _mm256_and_si256(_mm256_srlv_epi32(sum, shift[k]), _mm256_set1_epi32(0xFF));
                continue;
            }
            const __m256i even = _mm256_mul_epu32(sum, m[k]);
            const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(sum, 32), _mm256_srli_epi64(m[k], 32));
            q[k] = _mm256_add_epi32(_mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA),
                                    _mm256_and_si256(sum, top[k]));
            // The byte the plain form keeps.
            q[k] = _mm256_and_si256(q[k], _mm256_set1_epi32(0xFF));
        }
        const __m256i bytes = _mm256_permutevar8x32_epi32(
            _mm256_packus_epi16(_mm256_packus_epi32(q[0], q[1]), _mm256_packus_epi32(q[2], _mm256_setzero_si256())),
            order);
        unsigned char* o = out + 3 * j;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(bytes));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 16), _mm256_extracti128_si256(bytes, 1));
    }
    return j;
}

// Where thirdsShiftsAvx2 takes its column sums: the columns as they are, the columns with one more
// line added, or that line alone (the first of its group).
enum class Sums { kColumns, kColumnsAndLine, kLine };

// Eight column sums from `at`, sample `at` of the columns and of the line.
template <Sums kFrom>
__attribute__((target("avx2"))) inline __m256i sumsAt(const uint32_t* columns, const unsigned char* line, long at) {
    if constexpr (kFrom == Sums::kColumns)
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns + at));
    const __m256i added = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(line + at)));
    if constexpr (kFrom == Sums::kLine)
        return added;
    return _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns + at)), added);
}

// Half h of the nine vectors' eighteen halves.
template <int H>
__attribute__((target("avx2"))) inline __m128i halfOf(const __m256i* v) {
    if constexpr (H % 2 == 0)
        return _mm256_castsi256_si128(v[H / 2]);
    else
        return _mm256_extracti128_si256(v[H / 2], 1);
}

// Group G of eighteen bytes of the nine vectors, its first six and the six from its tenth, to
// twelve bytes at out + 12 G (the four past them are written over by the next group).
template <int G>
__attribute__((target("avx2"))) inline void keepGroup(const __m256i* v, unsigned char* out, __m128i keep) {
    constexpr int at = 18 * G, h = at / 16, shift = at % 16;
    __m128i bytes = halfOf<h>(v);
    if constexpr (shift != 0)
        bytes = _mm_alignr_epi8(halfOf<h + 1>(v), bytes, shift);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12 * G), _mm_shuffle_epi8(bytes, keep));
}

template <int... G>
__attribute__((target("avx2"))) inline void keepGroups(const __m256i* v, unsigned char* out, __m128i keep,
                                                       std::integer_sequence<int, G...>) {
    (keepGroup<G>(v, out, keep), ...);
}

// thirdsMeansAvx2 for counts that are powers of two (at most 1024 lines): each output sample the
// column sum of its single pixel, or of its pair's two columns three samples apart, shifted (the
// sums are at most 255 per pixel and line). Sixty-four output pixels (ninety-six input pixels) at a
// time: a byte for each input sample, of which each group of nine keeps its first six. The sums
// read stay below `count` samples (of the columns, or of the line when it is added). Gives the
// pixels done.
template <Sums kFrom, bool kTwoFirst>
__attribute__((target("avx2"))) long thirdsShiftsIn(const uint32_t* __restrict columns,
                                                    const unsigned char* __restrict line, long count,
                                                    const int64_t* __restrict ends, long width, long pending,
                                                    unsigned char* __restrict out) {
    const int bits = __builtin_ctzl(static_cast<unsigned long>(pending));
    const __m128i single = _mm_cvtsi32_si128(bits), pair = _mm_cvtsi32_si128(bits + 1);
    // The lanes of each of the nine vectors of a period of 72 samples that lie first in their group.
    __m256i head[9];
    for (int v = 0; v < 9; ++v) {
        alignas(32) int32_t lanes[8];
        for (int i = 0; i < 8; ++i)
            lanes[i] = (8 * v + i) % 9 < 3 ? -1 : 0;
        head[v] = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
    }
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m128i keep = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 9, 10, 11, 12, 13, 14, -1, -1, -1, -1);
    long j = 0;
    for (; j + 64 <= width && 3 * ends[j] + 291 <= count && 3 * j + 196 <= 3 * width; j += 64) {
        const long in = 3 * ends[j];
        __m256i kept[9];
#pragma GCC unroll 9
        for (int b = 0; b < 9; ++b) {
            __m256i q[4];
#pragma GCC unroll 4
            for (int t = 0; t < 4; ++t) {
                const int v = 4 * b + t;
                const __m256i c = sumsAt<kFrom>(columns, line, in + 8 * v);
                const __m256i next = sumsAt<kFrom>(columns, line, in + 8 * v + 3);
                const __m256i two = _mm256_srl_epi32(_mm256_add_epi32(c, next), pair);
                // A pair then a single pixel three samples on, or a single pixel then a pair.
                q[t] = kTwoFirst ? _mm256_blendv_epi8(_mm256_srl_epi32(next, single), two, head[v % 9])
                                 : _mm256_blendv_epi8(two, _mm256_srl_epi32(c, single), head[v % 9]);
            }
            kept[b] = _mm256_permutevar8x32_epi32(
                _mm256_packus_epi16(_mm256_packus_epi32(q[0], q[1]), _mm256_packus_epi32(q[2], q[3])), order);
        }
        // Joined in registers: a buffer's unaligned loads would wait for the stores they span.
        keepGroups(kept, out + 3 * j, keep, std::make_integer_sequence<int, 16>{});
    }
    return j;
}

// thirdsShiftsIn for lines whose blocks start with a pair, or with a single pixel.
template <Sums kFrom>
__attribute__((target("avx2"))) long thirdsShiftsAvx2(const uint32_t* __restrict columns,
                                                      const unsigned char* __restrict line, long count,
                                                      const int64_t* __restrict ends, long width, long pending,
                                                      unsigned char* __restrict out) {
    return ends[1] - ends[0] == 2 ? thirdsShiftsIn<kFrom, true>(columns, line, count, ends, width, pending, out)
                                  : thirdsShiftsIn<kFrom, false>(columns, line, count, ends, width, pending, out);
}

// One output line of S-sample pixels from the column sums of `pending` lines: each output pixel the
// mean of its block of input pixels over those lines, truncated. `size` is every block's size when
// alike, else 0; `pairs` when no block is larger than two pixels.
template <int S>
void blockMeans(const uint32_t* columns, const int64_t* ends, long width, long pending, long size, bool pairs,
                unsigned char* out) {
    // Reciprocals of the counts of small blocks; larger ones are made when the count changes.
    constexpr long kSmall = 16;
    uint64_t small[kSmall + 1] = {};
    for (long b = 1; b <= kSmall && pending * b <= kMagicCount; ++b)
        small[b] = magicFor(uint64_t(pending * b));
    int64_t count = 0;
    uint64_t magic = 0;
    double inverse = 0;
    for (long j = 0; j < width; ++j) {
        const long x0 = static_cast<long>(ends[j]), x1 = static_cast<long>(ends[j + 1]);
        uint64_t sum[S] = {};
        if (size == 2) {
            for (int c = 0; c < S; ++c)
                sum[c] = uint64_t(columns[x0 * S + c]) + columns[(x0 + 1) * S + c];
        } else if (pairs) {
            // Blocks of one or two pixels: the second pixel masked out of single ones (the columns
            // end in one pixel of zeros).
            const uint64_t second = x1 - x0 == 2 ? ~uint64_t(0) : 0;
            for (int c = 0; c < S; ++c)
                sum[c] = uint64_t(columns[x0 * S + c]) + (columns[(x0 + 1) * S + c] & second);
        } else {
            for (long x = x0; x < x1; ++x)
                for (int c = 0; c < S; ++c)
                    sum[c] += columns[x * S + c];
        }
        const long b = x1 - x0;
        uint64_t m = b <= kSmall ? small[b] : 0;
        if (m == 0) {
            const int64_t c = pending * b;
            if (c != count) {
                count = c;
                magic = c <= kMagicCount ? magicFor(uint64_t(c)) : 0;
                inverse = 1.0 / double(c);
            }
            m = magic;
        }
        if (m != 0) {
            for (int c = 0; c < S; ++c)
                out[j * S + c] = static_cast<unsigned char>((sum[c] * m) >> 32);
            continue;
        }
        for (int c = 0; c < S; ++c)
            out[j * S + c] = largeQuotient(static_cast<int64_t>(sum[c]), count, inverse);
    }
}

// Averaging and replication over one line of S-sample pixels with the spread table.
template <int S>
long stretchSpread(unsigned char* dst, long dstLen, const unsigned char* src, long srcLen, const int64_t* table) {
    long o = 0;
    int64_t sum[S] = {}, n = 0;
    for (long x = 0; x < srcLen; ++x) {
        const int64_t k = table[x];
        const unsigned char* p = src + x * S;
        if (k == 0) {
            for (int c = 0; c < S; ++c)
                sum[c] += p[c];
            ++n;
        } else if (n == 0) {
            for (int64_t j = 0; j < k && o < dstLen; ++j, ++o)
                std::memcpy(dst + o * S, p, S);
        } else {
            if (o < dstLen) {
                for (int c = 0; c < S; ++c)
                    dst[o * S + c] = static_cast<unsigned char>((sum[c] + p[c]) / (n + 1));
                ++o;
            }
            for (int c = 0; c < S; ++c)
                sum[c] = 0;
            n = 0;
        }
    }
    return srcLen * S;
}

} // namespace

void CStretchDataCore::makeLinearCountTable(int64_t* table, long out, long in) {
    std::fill(table, table + std::max(out, 0L), 0);
    if (in > 0 && out > 1)
        for (long k = 0; k < out; ++k)
            table[k] = static_cast<int64_t>(k) * 256 * (in - 1) / (out - 1);
}

long CStretchData::StretchDataProc(unsigned char* dst, long dstLen, const unsigned char* src, long srcLen,
                                   const int64_t* table) {
    return stretchSpread<1>(dst, dstLen, src, srcLen, table);
}

long CStretchRGBData::StretchDataProc(unsigned char* dst, long dstLen, const unsigned char* src, long srcLen,
                                      const int64_t* table) {
    return stretchSpread<3>(dst, dstLen, src, srcLen, table);
}

long CStretchLinearData::StretchDataProc(unsigned char* dst, long dstLen, const unsigned char* src, long srcLen,
                                         const int64_t* table) {
    return stretchLinear<1>(dst, dstLen, src, srcLen, table);
}

long CStretchLinearRGBData::StretchDataProc(unsigned char* dst, long dstLen, const unsigned char* src, long srcLen,
                                            const int64_t* table) {
    return stretchLinear<3>(dst, dstLen, src, srcLen, table);
}

std::unique_ptr<CStretchFix2_3Data> CStretchFix2_3Data::make() {
    std::unique_ptr<CStretchFix2_3Data> s(new (std::nothrow) CStretchFix2_3Data);
    if (s)
        s->m_table = twoToThreeTable();
    return s && s->m_table ? std::move(s) : nullptr;
}

long CStretchFix2_3Data::StretchDataProc(unsigned char* dst, long dstLen, const unsigned char* src, long srcLen,
                                         const int64_t*) {
    return stretchFix2_3<1>(m_table.get(), dst, dstLen, src, srcLen);
}

std::unique_ptr<CStretchFix2_3RGBData> CStretchFix2_3RGBData::make() {
    std::unique_ptr<CStretchFix2_3RGBData> s(new (std::nothrow) CStretchFix2_3RGBData);
    if (s)
        s->m_table = twoToThreeTable();
    return s && s->m_table ? std::move(s) : nullptr;
}

long CStretchFix2_3RGBData::StretchDataProc(unsigned char* dst, long dstLen, const unsigned char* src, long srcLen,
                                            const int64_t*) {
    return stretchFix2_3<3>(m_table.get(), dst, dstLen, src, srcLen);
}

// The step.

void CResolutionConvertNormal::makeSpreadCountTable(int64_t* table, long out, long in) {
    std::fill(table, table + std::max(in, 0L), 0);
    if (out <= 0 || in <= 0)
        return;
    // 64-bit sums: the same tables as 32-bit ones wherever those do not overflow.
    const int64_t A = out - 1, B = in - 1;
    if (out < in) {
        int64_t e = 0, s = 0;
        for (long i = 0; i < in; ++i) {
            e += A;
            if (e - s >= B - A) {
                s += B;
                table[i] = 1;
            }
        }
        if (2 * out <= in)
            table[in - 1] += 1;
    } else if (out > in) {
        int64_t e = 0, s = 0;
        long j = 0;
        for (long n = 0; n < out && j < in; ++n) {
            e += B;
            table[j] += 1;
            if (e - s >= A - B) {
                s += A;
                ++j;
            }
        }
    } else {
        std::fill(table, table + in, 1);
    }
}

bool CResolutionConvertNormal::setMode(long bps, long spp) {
    if (bps == 8 && spp == 3)
        m_nMode = 2;
    else if (bps == 8 && spp == 1)
        m_nMode = 1;
    else if (bps == 1 && spp == 1)
        m_nMode = 0;
    else
        return false;
    return true;
}

bool CResolutionConvertNormal::StartConvert() {
    m_nLineIndex = 0;
    return true;
}

bool CResolutionConvertNormal::IsStretch2_3(long out, long in) {
    if (in < 1 || out < 0 || out > INT32_MAX)
        return false;
    const long ratio = out * 256 / in;
    return ratio == 170 || ratio == 171;
}

bool CResolutionConvertNormal::setXRatio(long out, long in) {
    if (out <= 0 || in <= 0 || out > kMaxPageSide || in > kMaxPageSide)
        return false;
    m_lOutWidth = static_cast<int32_t>(out);
    m_lInWidth = static_cast<int32_t>(in);
    const long s = samples();
    if (!sized(m_sums, out * s) || !sized(m_counts, out * s + 1) || !sized(m_horizontal, in * s))
        return false;
    makeSpreadCountTable(reinterpret_cast<int64_t*>(m_horizontal.GetPtr()), out, in);
    // A line that does not grow gives each output pixel one block of input pixels.
    m_bBlocks = false;
    if (out <= in && sized(m_blocks, out + 1)) {
        const int64_t* table = horizontal();
        int64_t* ends = reinterpret_cast<int64_t*>(m_blocks.GetPtr());
        long j = 0;
        for (long x = 0; x < in && j < out; ++x)
            if (table[x] != 0)
                ends[++j] = x + 1;
        m_bBlocks = j == out;
        m_lBlockSize = m_bBlocks ? static_cast<long>(ends[1]) : 0;
        for (long k = 1; k <= j && m_lBlockSize != 0; ++k)
            if (ends[k] - ends[k - 1] != m_lBlockSize)
                m_lBlockSize = 0;
    }
    // Blocks not all of two pixels: the lines are summed per sample (see AddReductLineData).
    m_bPairs = m_bBlocks;
    if (m_bBlocks) {
        const int64_t* ends = reinterpret_cast<const int64_t*>(m_blocks.GetPtr());
        for (long k = 1; k <= out && m_bPairs; ++k)
            m_bPairs = ends[k] - ends[k - 1] <= 2;
    }
    // Blocks of one and two pixels by turns, every three pixels alike.
    m_bThirds = m_bPairs && out >= 2;
    if (m_bThirds) {
        const int64_t* ends = reinterpret_cast<const int64_t*>(m_blocks.GetPtr());
        m_bThirds = ends[0] == 0 && ends[1] != ends[2] - ends[1];
        for (long k = 2; k <= out && m_bThirds; ++k)
            m_bThirds = ends[k] == ends[k - 2] + 3;
    }
    // Column sums stay below 2^32: at most 2^20 lines of 255. One pixel more, always 0.
    if (m_bBlocks && m_lBlockSize != 2) {
        if (!m_columns.SetSize(static_cast<unsigned long>((in + 1) * s) * sizeof(uint32_t)))
            return false;
        std::memset(m_columns.GetPtr(), 0, m_columns.GetSize());
    }
    // Pair sums of one line, with room for the vector form's writes past the end; without them the
    // plain loop runs.
    m_pairs.Clear();
    if (m_lBlockSize == 2 && !sized(m_pairs, (out * s + 16) / 4 + 1))
        m_pairs.Clear();
    m_pStretch.reset();
    if (IsStretch2_3(out, in) && m_nMode == 1)
        m_pStretch = CStretchFix2_3Data::make();
    else if (IsStretch2_3(out, in) && m_nMode == 2)
        m_pStretch = CStretchFix2_3RGBData::make();
    if (!m_pStretch) {
        if (m_nMode == 0)
            m_pStretch.reset(new (std::nothrow) CStretchBinData);
        else if (m_nMode == 1)
            m_pStretch.reset(new (std::nothrow) CStretchData);
        else
            m_pStretch.reset(new (std::nothrow) CStretchRGBData);
    }
    return m_pStretch != nullptr;
}

bool CResolutionConvertNormal::setYRatio(long out, long in) {
    if (out <= 0 || in <= 0 || out > kMaxPageSide || in > kMaxPageSide || !sized(m_vertical, in))
        return false;
    m_lOutHeight = static_cast<int32_t>(out);
    m_lInHeight = static_cast<int32_t>(in);
    makeSpreadCountTable(reinterpret_cast<int64_t*>(m_vertical.GetPtr()), out, in);
    return true;
}

long CResolutionConvertNormal::setInfo(CImg& image, void* info) {
    tagRESOLUTIONCONVERTINFO r;
    if (!readRecord(info, r))
        return RTN_PAR;
    m_info = r;
    if (!setMode(image.getBps(), image.getSpp()))
        return RTN_PAR;
    // The tables are made for the record's line; a page of another width would walk past them.
    if (image.getWidth() != r.lInWidth)
        return RTN_PAR;
    if (!setXRatio(r.lOutWidth, r.lInWidth) || !setYRatio(r.lOutHeight, r.lInHeight))
        return RTN_PAR;
    m_nLineIndex = 0;
    m_lPending = 0;
    return RTN_OK;
}

long CResolutionConvertNormal::IP(CImg& page) {
    if (static_cast<double>(m_lInHeight) * 1.4 > static_cast<double>(m_lOutHeight))
        return ResolutionConvertNormal(page);
    // Lines that would shrink, and pages too small for the cubic rules, are averaged.
    if (m_lOutWidth < m_lInWidth || m_lInWidth < 3 || m_lInHeight < 3)
        return ResolutionConvertNormal(page);
    return ResolutionConvertBicubic(page);
}

long CResolutionConvertNormal::linesFor(long lines) const {
    long made = 0;
    const bool reduce = m_lOutHeight < m_lInHeight;
    for (long i = m_nLineIndex; i < m_nLineIndex + lines && i < m_lInHeight; ++i) {
        const int64_t k = vertical()[i];
        made += reduce ? (k != 0 ? 1 : 0) : static_cast<long>(std::min<int64_t>(k, LONG_MAX - made));
    }
    return made;
}

void CResolutionConvertNormal::AddReductLineData(const unsigned char* line, long width) {
    ++m_lPending;
    const int64_t* table = horizontal();
    int64_t* S = sums();
    int64_t* C = counts();
    const long s = samples(), limit = static_cast<long>(m_lOutWidth) * s;
    const long n = std::min(width, static_cast<long>(m_lInWidth));
    if (m_bBlocks && m_lBlockSize != 2) {
        // The counts of a block grow alike on every line: the lines are summed per sample, and
        // into blocks only when an output line is written. The first line after an output line
        // starts the sums afresh.
        uint32_t* columns = this->columns();
        const long samplesIn = n * s;
        const long done = kAvx2 && !m_bPlain ? addColumnsAvx2(columns, line, samplesIn, m_lPending == 1) : 0;
        if (m_lPending == 1) {
            for (long i = done; i < samplesIn; ++i)
                columns[i] = line[i];
            std::memset(columns + samplesIn, 0, static_cast<size_t>(m_lInWidth * s - samplesIn) * sizeof *columns);
        } else {
            for (long i = done; i < samplesIn; ++i)
                columns[i] += line[i];
        }
        return;
    }
    if (m_bBlocks && n == m_lInWidth) {
        // The counts of a block grow alike on every line: only the sums are kept here.
        // The first line of a group stores its sums over what the last group left.
        const bool first = m_lPending == 1;
        const int64_t* ends = reinterpret_cast<const int64_t*>(m_blocks.GetPtr());
        if (m_lBlockSize == 2 && kAvx2 && !m_bPlain && m_pairs.GetPtr() != nullptr) {
            uint16_t* pairs = reinterpret_cast<uint16_t*>(m_pairs.GetPtr());
            if (s == 1)
                pairSumsAvx2<1>(line, pairs, m_lOutWidth);
            else
                pairSumsAvx2<3>(line, pairs, m_lOutWidth * 3L);
            addPairsAvx2(S, pairs, m_lOutWidth * s, first);
        } else if (s == 1) {
            addBlocks<1>(line, S, ends, m_lOutWidth, m_lBlockSize, first);
        } else {
            addBlocks<3>(line, S, ends, m_lOutWidth, m_lBlockSize, first);
        }
        return;
    }
    if (m_lPending == 1)
        std::memset(S, 0, static_cast<size_t>(limit) * sizeof *S);
    long o = 0;
    int64_t run[3] = {0, 0, 0}, pending = 0;
    for (long x = 0; x < n; ++x) {
        const int64_t k = table[x];
        const unsigned char* p = line + x * s;
        if (k == 0) {
            for (long c = 0; c < s; ++c)
                run[c] += p[c];
            ++pending;
        } else if (pending == 0) {
            for (int64_t j = 0; j < k && o < limit; ++j, o += s)
                for (long c = 0; c < s; ++c) {
                    S[o + c] += p[c];
                    C[o + c] += 1;
                }
        } else {
            if (o < limit) {
                for (long c = 0; c < s; ++c) {
                    S[o + c] += run[c] + p[c];
                    C[o + c] += pending + 1;
                }
                o += s;
            }
            run[0] = run[1] = run[2] = 0;
            pending = 0;
        }
    }
}

// The last line of a group of colour lines from 300 to 200 dpi, whose column sums are powers of two
// lines: the output line from the columns and the line together, without storing the line into the
// columns first; they take it only past the pixels done so, where the other forms read them.
long CResolutionConvertNormal::WriteThirdsLine(const unsigned char* line) {
    if (m_pEnd - m_pNextLine < m_lOutSync)
        return -1;
    const long pending = ++m_lPending;
    uint32_t* columns = this->columns();
    const int64_t* ends = reinterpret_cast<const int64_t*>(m_blocks.GetPtr());
    const long samplesIn = m_lInWidth * 3L, count = (m_lInWidth + 1) * 3L;
    long done = pending == 1 ? thirdsShiftsAvx2<Sums::kLine>(columns, line, samplesIn, ends, m_lOutWidth, pending,
                                                             m_pNextLine)
                             : thirdsShiftsAvx2<Sums::kColumnsAndLine>(columns, line, samplesIn, ends, m_lOutWidth,
                                                                       pending, m_pNextLine);
    const long from = 3 * static_cast<long>(ends[done]);
    long i = from + addColumnsAvx2(columns + from, line + from, samplesIn - from, pending == 1);
    for (; i < samplesIn; ++i)
        columns[i] = pending == 1 ? line[i] : columns[i] + line[i];
    done += thirdsMeansAvx2(columns, count, ends + done, m_lOutWidth - done, pending, m_pNextLine + 3 * done);
    pairMeans<3>(columns, ends + done, m_lOutWidth - done, pending, m_pNextLine + 3 * done);
    m_lPending = 0;
    ++m_lWritten;
    m_pNextLine += m_lOutSync;
    ++m_nLineIndex;
    return 1;
}

long CResolutionConvertNormal::WriteReductLine(const unsigned char* line, long width) {
    if (m_pNextLine == nullptr)
        return -1;
    if (m_nLineIndex >= m_lInHeight)
        return 0;
    if (const long pending = m_lPending + 1;
        vertical()[m_nLineIndex] != 0 && m_bBlocks && m_lBlockSize == 0 && m_bPairs && m_bThirds && samples() == 3 &&
        kAvx2 && !m_bPlain && width >= m_lInWidth && (pending & (pending - 1)) == 0 && pending <= 1024 &&
        2 * pending <= kMagicCount)
        return WriteThirdsLine(line);
    AddReductLineData(line, width);
    long made = 0;
    if (vertical()[m_nLineIndex] != 0) {
        if (m_pEnd - m_pNextLine < m_lOutSync)
            return -1;
        int64_t* S = sums();
        int64_t* C = counts();
        const long n = static_cast<long>(m_lOutWidth) * samples();
        // Sums and counts are far below 2^53: the quotient in double precision truncates to the
        // integer one, without an integer division per sample.
        if (m_bBlocks && m_lBlockSize != 2) {
            // Every block counts its pixels on each line added since the last output line.
            const int64_t* ends = reinterpret_cast<const int64_t*>(m_blocks.GetPtr());
            if (m_bPairs && m_lBlockSize == 0 && 2 * m_lPending <= kMagicCount && samples() == 3) {
                long done = 0;
                if (m_bThirds && kAvx2 && !m_bPlain) {
                    const long count = (m_lInWidth + 1) * 3L;
                    if ((m_lPending & (m_lPending - 1)) == 0 && m_lPending <= 1024)
                        done = thirdsShiftsAvx2<Sums::kColumns>(columns(), nullptr, count, ends, m_lOutWidth,
                                                                m_lPending, m_pNextLine);
                    done += thirdsMeansAvx2(columns(), count, ends + done, m_lOutWidth - done, m_lPending,
                                            m_pNextLine + 3 * done);
                }
                pairMeans<3>(columns(), ends + done, m_lOutWidth - done, m_lPending, m_pNextLine + 3 * done);
            } else if (m_bPairs && m_lBlockSize == 0 && 2 * m_lPending <= kMagicCount) {
                pairMeans<1>(columns(), ends, m_lOutWidth, m_lPending, m_pNextLine);
            }
            else if (samples() == 3)
                blockMeans<3>(columns(), ends, m_lOutWidth, m_lPending, m_lBlockSize, m_bPairs, m_pNextLine);
            else
                blockMeans<1>(columns(), ends, m_lOutWidth, m_lPending, m_lBlockSize, m_bPairs, m_pNextLine);
        } else if (m_bBlocks && n == static_cast<long>(m_lOutWidth) * samples()) {
            // Every block counts its pixels on each line added since the last output line.
            const int64_t* ends = reinterpret_cast<const int64_t*>(m_blocks.GetPtr());
            const long s = samples(), pending = m_lPending, width = m_lOutWidth;
            unsigned char* const out = m_pNextLine;
            const bool uniform = m_lBlockSize != 0 && pending * m_lBlockSize <= 4096;
            if (uniform) {
                // One count for the whole line (see below).
                const uint64_t c = uint64_t(pending * m_lBlockSize), m = (uint64_t(1) << 32) / c + 1;
                // The factor fits in 32 bits from a count of two on.
                const long done = c >= 2 && kAvx2 && !m_bPlain ? divideAvx2(out, S, n, m) : 0;
                for (long i = done; i < n; ++i)
                    out[i] = static_cast<unsigned char>((uint64_t(S[i]) * m) >> 32);
            }
            int64_t count = 0;
            uint64_t magic = 0;
            double inverse = 0;
            for (long j = 0; j < width && !uniform; ++j) {
                const int64_t c = pending * (ends[j + 1] - ends[j]);
                if (c != count) {
                    count = c;
                    magic = (uint64_t(1) << 32) / uint64_t(c) + 1;
                    inverse = 1.0 / double(c);
                }
                if (count <= 4096) {
                    // A sum of at most 255 x count (below 2^32 / count) times 2^32 / count rounded
                    // up, shifted back, is the quotient exactly.
                    for (long k = 0; k < s; ++k)
                        out[j * s + k] = static_cast<unsigned char>((uint64_t(S[j * s + k]) * magic) >> 32);
                    continue;
                }
                for (long k = 0; k < s; ++k) {
                    // The product is within one of the quotient; the integer check settles it.
                    const int64_t sum = S[j * s + k];
                    int64_t q = static_cast<int64_t>(double(sum) * inverse);
                    q += (q + 1) * count <= sum;
                    q -= q * count > sum;
                    out[j * s + k] = static_cast<unsigned char>(q);
                }
            }
        } else {
            for (long i = 0; i < n && C[i] != 0; ++i)
                m_pNextLine[i] = static_cast<unsigned char>(static_cast<int64_t>(double(S[i]) / double(C[i])));
        }
        m_lPending = 0;
        ++m_lWritten;
        m_pNextLine += m_lOutSync;
        // The sums are cleared, or stored over, by the next group's first line.
        if (!m_bBlocks)
            std::memset(C, 0, static_cast<size_t>(n) * sizeof *C);
        made = 1;
    }
    ++m_nLineIndex;
    return made;
}

long CResolutionConvertNormal::beginOutput(const CImg& image, CImg& output) {
    if (image.getBps() != 8 || (image.getSpp() == 3 && image.getRGBOrder() != Mrl::PIXEL_ORDER))
        return RTN_PAR;
    if (image.getXResolution() == m_info.lOutXResolution && image.getYResolution() == m_info.lOutYResolution)
        return kUnchanged;
    if (m_lInWidth == 0 || m_lInHeight == 0)
        return RTN_PAR;
    // A strip of another width or kind than the page set up would walk past the tables.
    if (image.isNull() || image.getWidth() != m_lInWidth || image.getSpp() != samples() ||
        !CImg::checkInfo(*const_cast<CImg&>(image)))
        return RTN_PAR;
    const long spp = image.getSpp(), strip = image.getHeight();
    // Sized from the tables: the lines this strip completes, so that no line is written past it.
    const long lines = std::max(1L, linesFor(strip));
    Mrl::tagIMAGEINFO d = *const_cast<CImg&>(image);
    d.lpImage = nullptr;
    d.lWidth = m_lOutWidth;
    d.lSync = (static_cast<long>(m_lOutWidth) * 8 * spp + 7) / 8;
    d.lHeight = lines;
    if (__builtin_mul_overflow(static_cast<unsigned long>(d.lSync), static_cast<unsigned long>(lines), &d.tImageSize))
        return RTN_MEMORY;
    d.lXResolution = m_info.lOutXResolution;
    d.lYResolution = m_info.lOutYResolution;
    if (m_lOutHeight < m_lInHeight && m_bBlocks) {
        // Block averaging writes each of its lines whole: the page need not be cleared first.
        if (const long r = detail::freshPage(output, d.lXpos, d.lYpos, d.lWidth, d.lHeight, d.lSync, d.lBps, d.lSpp,
                                             d.ulRGBOrder, d.lXResolution, d.lYResolution);
            r != RTN_OK)
            return r;
    } else if (!output.createImg(d)) {
        return RTN_PAR;
    }
    if (output.isNull())
        return RTN_MEMORY;
    m_pNextLine = output.getImage();
    m_pEnd = m_pNextLine + output.getImageSize();
    m_lOutSync = output.getSync();
    m_lWritten = 0;
    return RTN_OK;
}

long CResolutionConvertNormal::finishOutput(long result, CImg& output) {
    m_pNextLine = m_pEnd = nullptr;
    if (result != RTN_OK || m_lWritten == 0)
        return result == RTN_OK ? kUnchanged : result;
    Mrl::tagIMAGEINFO& o = *output;
    o.lHeight = m_lWritten;
    o.tImageSize = static_cast<unsigned long>(m_lWritten) * static_cast<unsigned long>(o.lSync);
    return RTN_OK;
}

long CResolutionConvertNormal::beginLines(const CImg& page) {
    m_lines.deleteImg();
    if (!(m_lOutHeight < m_lInHeight) || beginOutput(page, m_lines) != RTN_OK) {
        m_pNextLine = m_pEnd = nullptr;
        m_lines.deleteImg();
        return RTN_PAR;
    }
    m_linesResult = RTN_OK;
    return RTN_OK;
}

void CResolutionConvertNormal::line(const unsigned char* line, long width) {
    if (m_linesResult == RTN_OK && (m_pNextLine == nullptr || WriteReductLine(line, width) < 0))
        m_linesResult = RTN_PAR;
}

long CResolutionConvertNormal::finishLines(CImg& output) {
    const long r = m_pNextLine != nullptr ? finishOutput(m_linesResult, m_lines) : RTN_PAR;
    if (r == RTN_OK)
        output.attachImg(m_lines);
    m_lines.deleteImg();
    return r;
}

long CResolutionConvertNormal::ResolutionConvertNormal(CImg& image) {
    CImg output;
    if (const long r = beginOutput(image, output); r != RTN_OK)
        return r == kUnchanged ? RTN_OK : r;
    long result = RTN_OK;
    const long width = image.getWidth(), strip = image.getHeight();
    const unsigned char* source = image.getImage();
    if (m_lOutHeight < m_lInHeight) {
        for (long y = 0; y < strip && result == RTN_OK; ++y)
            if (WriteReductLine(source + y * image.getSync(), width) < 0)
                result = RTN_PAR;
    } else {
        for (long y = 0; y < strip; ++y) {
            if (!m_pStretch || m_pNextLine == nullptr) {
                result = RTN_PAR;
                break;
            }
            const int64_t k = m_nLineIndex < m_lInHeight ? vertical()[m_nLineIndex] : 0;
            ++m_nLineIndex;
            if (k == 0)
                continue;
            if (k > (m_pEnd - m_pNextLine) / m_lOutSync ||
                m_pStretch->StretchDataProc(m_pNextLine, m_lOutWidth, source + y * image.getSync(), width,
                                            horizontal()) < 0) {
                result = RTN_PAR;
                break;
            }
            for (int64_t j = 1; j < k; ++j)
                std::memcpy(m_pNextLine + j * m_lOutSync, m_pNextLine, static_cast<size_t>(m_lOutSync));
            m_pNextLine += k * m_lOutSync;
            m_lWritten += static_cast<long>(k);
        }
    }
    const long r = finishOutput(result, output);
    if (r != RTN_OK)
        return r == kUnchanged ? RTN_OK : r;
    detail::keepPage(image);
    image.attachImg(output);
    return RTN_OK;
}

} // namespace Mrl::Pixvo::MRT4
