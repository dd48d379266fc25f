#include "Binarization.h"

#include "G4.h"
#include "Lgrgb.h"

#include <algorithm>
#include <climits>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

using namespace tolvan::imaging;

namespace {

bool ValidLevel(int level) {
    return level >= 1 && level <= 9;
}
bool ValidShift(int shift) {
    return shift >= 0 && shift <= 9;
}

// One step of the background estimate (10 fractional bits) towards sample p.
inline int Step(int s, int p, int factor) {
    return s + (p - ((s + 512) >> 10)) * factor;
}

struct ThresholdTable {
    unsigned char t[256];
    // t[i] is also (i * level * multiplier) >> 16 when exact, for the vector form.
    int level;
    unsigned int multiplier;
    bool exact = true;
    explicit ThresholdTable(int level) : level(level), multiplier((65536 + unsigned(level)) / unsigned(level + 1)) {
        for (int i = 0; i < 256; ++i) {
            t[i] = static_cast<unsigned char>(i * level / (level + 1));
            exact = exact && ((unsigned(i * level) * multiplier) >> 16) == t[i];
        }
    }
};

// Row-smoothed background of one row, one direction.
void SmoothRow(const unsigned char* row, int width, int factor, unsigned char* background) {
    int s = row[0] << 10;
    for (int x = 1; x < width; ++x)
        s = Step(s, row[x], factor);
    for (int x = 0; x < width; ++x) {
        s = Step(s, row[x], factor);
        background[x] = static_cast<unsigned char>((s + 512) >> 10);
    }
}

// Row-smoothed background of one row, both directions; forward holds width estimates.
void SmoothRowFull(const unsigned char* row, int width, int factor, int* forward, unsigned char* background) {
    int s = row[0] << 10;
    for (int x = 1; x < width; ++x)
        s = Step(s, row[x], factor);
    for (int x = 0; x < width; ++x) {
        s = Step(s, row[x], factor);
        forward[x] = s;
    }
    s = row[width - 1] << 10;
    for (int x = width - 2; x >= 0; --x)
        s = Step(s, row[x], factor);
    for (int x = width - 1; x >= 0; --x) {
        s = Step(s, row[x], factor);
        background[x] = static_cast<unsigned char>((s + forward[x] + 1024) >> 11);
    }
}

#if defined(__SSE2__)

// Sixteen rows at once: the rows' estimates are independent, so they run side by side in the
// lanes, a column of sixteen samples at a time taken from a transposed block of 16 x 16 bytes.
namespace rows16 {

// Transposes 16 x 16 bytes: four rounds of interleaving vector i with vector i + 8.
inline void Transpose(__m128i (&v)[16]) {
    for (int round = 0; round < 4; ++round) {
        __m128i t[16];
        for (int i = 0; i < 8; ++i) {
            t[2 * i] = _mm_unpacklo_epi8(v[i], v[i + 8]);
            t[2 * i + 1] = _mm_unpackhi_epi8(v[i], v[i + 8]);
        }
        for (int i = 0; i < 16; ++i)
            v[i] = t[i];
    }
}

struct Group {
    const unsigned char* source;
    long stride;
    int width;

    // Columns x0 to x0 + 15 (as far as the width goes), each as the sixteen rows' samples.
    void Load(int x0, __m128i (&columns)[16]) const {
        const int n = std::min(16, width - x0);
        if (n == 16) {
            for (int r = 0; r < 16; ++r)
                columns[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + r * stride + x0));
        } else {
            alignas(16) unsigned char block[16][16] = {};
            for (int r = 0; r < 16; ++r)
                std::memcpy(block[r], source + r * stride + x0, size_t(n));
            for (int r = 0; r < 16; ++r)
                columns[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(block[r]));
        }
        Transpose(columns);
    }
};

// Stores columns x0 to x0 + 15 (as far as the width goes) of sixteen rows pitch bytes apart.
inline void Store(__m128i (&columns)[16], unsigned char* target, long pitch, int x0, int width) {
    Transpose(columns);
    const int n = std::min(16, width - x0);
    for (int r = 0; r < 16; ++r) {
        if (n == 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(target + r * pitch + x0), columns[r]);
        } else {
            alignas(16) unsigned char row[16];
            _mm_store_si128(reinterpret_cast<__m128i*>(row), columns[r]);
            std::memcpy(target + r * pitch + x0, row, size_t(n));
        }
    }
}

struct Estimates {
    __m128i s[4];
};

inline void Widen(__m128i bytes, __m128i (&p)[4]) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_unpacklo_epi8(bytes, zero);
    const __m128i high = _mm_unpackhi_epi8(bytes, zero);
    p[0] = _mm_unpacklo_epi16(low, zero);
    p[1] = _mm_unpackhi_epi16(low, zero);
    p[2] = _mm_unpacklo_epi16(high, zero);
    p[3] = _mm_unpackhi_epi16(high, zero);
}

inline Estimates Start(__m128i bytes) {
    __m128i p[4];
    Widen(bytes, p);
    Estimates e;
    for (int i = 0; i < 4; ++i)
        e.s[i] = _mm_slli_epi32(p[i], 10);
    return e;
}

// Step() in every lane; the factor is 2^shift.
inline void Advance(Estimates& e, __m128i bytes, __m128i shift) {
    __m128i p[4];
    Widen(bytes, p);
    const __m128i half = _mm_set1_epi32(512);
    for (int i = 0; i < 4; ++i) {
        const __m128i rounded = _mm_srai_epi32(_mm_add_epi32(e.s[i], half), 10);
        e.s[i] = _mm_add_epi32(e.s[i], _mm_sll_epi32(_mm_sub_epi32(p[i], rounded), shift));
    }
}

// The low bytes of four lanes of 32 bits each, sixteen in all.
inline __m128i LowBytes(const __m128i (&v)[4]) {
    const __m128i mask = _mm_set1_epi32(0xFF);
    const __m128i a = _mm_packs_epi32(_mm_and_si128(v[0], mask), _mm_and_si128(v[1], mask));
    const __m128i b = _mm_packs_epi32(_mm_and_si128(v[2], mask), _mm_and_si128(v[3], mask));
    return _mm_packus_epi16(a, b);
}

// SmoothRow or SmoothRowFull of sixteen rows; forward holds 16 x width estimates for the full form.
void Smooth(const Group& g, int shift, unsigned char* background, long pitch, int* forward) {
    const __m128i count = _mm_cvtsi32_si128(shift);
    const int width = g.width;
    __m128i columns[16];
    __m128i out[16];
    g.Load(0, columns);
    Estimates e = Start(columns[0]);
    for (int x0 = 0; x0 < width; x0 += 16) {
        if (x0 != 0)
            g.Load(x0, columns);
        const int n = std::min(16, width - x0);
        for (int k = x0 == 0 ? 1 : 0; k < n; ++k)
            Advance(e, columns[k], count);
    }
    const __m128i half = _mm_set1_epi32(512);
    for (int x0 = 0; x0 < width; x0 += 16) {
        g.Load(x0, columns);
        const int n = std::min(16, width - x0);
        for (int k = 0; k < n; ++k) {
            Advance(e, columns[k], count);
            if (forward != nullptr) {
                for (int i = 0; i < 4; ++i)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(forward + 16L * (x0 + k) + 4 * i), e.s[i]);
            } else {
                __m128i v[4];
                for (int i = 0; i < 4; ++i)
                    v[i] = _mm_srai_epi32(_mm_add_epi32(e.s[i], half), 10);
                out[k] = LowBytes(v);
            }
        }
        if (forward == nullptr) {
            for (int k = n; k < 16; ++k)
                out[k] = _mm_setzero_si128();
            Store(out, background, pitch, x0, width);
        }
    }
    if (forward == nullptr)
        return;
    const int last = (width - 1) & ~15;
    g.Load(last, columns);
    e = Start(columns[width - 1 - last]);
    for (int x0 = last; x0 >= 0; x0 -= 16) {
        if (x0 != last)
            g.Load(x0, columns);
        const int top = x0 == last ? width - 2 - x0 : 15;
        for (int k = top; k >= 0; --k)
            Advance(e, columns[k], count);
    }
    const __m128i one = _mm_set1_epi32(1024);
    for (int x0 = last; x0 >= 0; x0 -= 16) {
        g.Load(x0, columns);
        const int n = std::min(16, width - x0);
        for (int k = n - 1; k >= 0; --k) {
            Advance(e, columns[k], count);
            __m128i v[4];
            for (int i = 0; i < 4; ++i) {
                const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(forward + 16L * (x0 + k) + 4 * i));
                v[i] = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(e.s[i], f), one), 11);
            }
            out[k] = LowBytes(v);
        }
        for (int k = n; k < 16; ++k)
            out[k] = _mm_setzero_si128();
        Store(out, background, pitch, x0, width);
    }
}

} // namespace rows16

// Thirty-two rows at once in AVX2 registers of eight lanes, where the processor has them.
namespace rows32 {

__attribute__((target("avx2"))) inline void Widen(__m128i low, __m128i high, __m256i (&p)[4]) {
    p[0] = _mm256_cvtepu8_epi32(low);
    p[1] = _mm256_cvtepu8_epi32(_mm_srli_si128(low, 8));
    p[2] = _mm256_cvtepu8_epi32(high);
    p[3] = _mm256_cvtepu8_epi32(_mm_srli_si128(high, 8));
}

__attribute__((target("avx2"))) inline void Start(__m128i low, __m128i high, __m256i (&s)[4]) {
    Widen(low, high, s);
    for (int i = 0; i < 4; ++i)
        s[i] = _mm256_slli_epi32(s[i], 10);
}

__attribute__((target("avx2"))) inline void Advance(__m256i (&s)[4], __m128i low, __m128i high, __m128i shift) {
    __m256i p[4];
    Widen(low, high, p);
    const __m256i half = _mm256_set1_epi32(512);
    for (int i = 0; i < 4; ++i) {
        const __m256i rounded = _mm256_srai_epi32(_mm256_add_epi32(s[i], half), 10);
        s[i] = _mm256_add_epi32(s[i], _mm256_sll_epi32(_mm256_sub_epi32(p[i], rounded), shift));
    }
}

// The low bytes of the 32 lanes, rows 0 to 15 into low and 16 to 31 into high.
__attribute__((target("avx2"))) inline void LowBytes(const __m256i (&v)[4], __m128i& low, __m128i& high) {
    const __m256i mask = _mm256_set1_epi32(0xFF);
    const __m256i a = _mm256_permute4x64_epi64(
        _mm256_packs_epi32(_mm256_and_si256(v[0], mask), _mm256_and_si256(v[1], mask)), 0xD8);
    const __m256i b = _mm256_permute4x64_epi64(
        _mm256_packs_epi32(_mm256_and_si256(v[2], mask), _mm256_and_si256(v[3], mask)), 0xD8);
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
    low = _mm256_castsi256_si128(bytes);
    high = _mm256_extracti128_si256(bytes, 1);
}

// rows16::Smooth of thirty-two rows (two groups of sixteen); forward holds 32 x width estimates. The
// transposed columns of the first pass are kept in cache (32 bytes for each column of the width
// rounded up to 16) for the later ones.
__attribute__((target("avx2"))) void Smooth(const rows16::Group& g0, const rows16::Group& g1, int shift,
                                            unsigned char* background0, unsigned char* background1, long pitch,
                                            int* forward, unsigned char* cache) {
    const __m128i count = _mm_cvtsi32_si128(shift);
    const int width = g0.width;
    // Column x: rows 0 to 15 and rows 16 to 31.
    auto low = [cache](int x) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(cache + 32L * x)); };
    auto high = [cache](int x) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(cache + 32L * x + 16)); };
    __m128i c0[16], c1[16], o0[16], o1[16];
    for (int x0 = 0; x0 < width; x0 += 16) {
        g0.Load(x0, c0);
        g1.Load(x0, c1);
        for (int k = 0; k < 16; ++k) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(cache + 32L * (x0 + k)), c0[k]);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(cache + 32L * (x0 + k) + 16), c1[k]);
        }
    }
    __m256i s[4];
    Start(low(0), high(0), s);
    for (int x = 1; x < width; ++x)
        Advance(s, low(x), high(x), count);
    const __m256i half = _mm256_set1_epi32(512);
    for (int x0 = 0; x0 < width; x0 += 16) {
        const int n = std::min(16, width - x0);
        for (int k = 0; k < n; ++k) {
            Advance(s, low(x0 + k), high(x0 + k), count);
            if (forward != nullptr) {
                for (int i = 0; i < 4; ++i)
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(forward + 32L * (x0 + k) + 8 * i), s[i]);
            } else {
                __m256i v[4];
                for (int i = 0; i < 4; ++i)
                    v[i] = _mm256_srai_epi32(_mm256_add_epi32(s[i], half), 10);
                LowBytes(v, o0[k], o1[k]);
            }
        }
        if (forward == nullptr) {
            for (int k = n; k < 16; ++k)
                o0[k] = o1[k] = _mm_setzero_si128();
            rows16::Store(o0, background0, pitch, x0, width);
            rows16::Store(o1, background1, pitch, x0, width);
        }
    }
    if (forward == nullptr)
        return;
    Start(low(width - 1), high(width - 1), s);
    for (int x = width - 2; x >= 0; --x)
        Advance(s, low(x), high(x), count);
    const __m256i one = _mm256_set1_epi32(1024);
    for (int x0 = (width - 1) & ~15; x0 >= 0; x0 -= 16) {
        const int n = std::min(16, width - x0);
        for (int k = n - 1; k >= 0; --k) {
            Advance(s, low(x0 + k), high(x0 + k), count);
            __m256i v[4];
            for (int i = 0; i < 4; ++i) {
                const __m256i f =
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(forward + 32L * (x0 + k) + 8 * i));
                v[i] = _mm256_srai_epi32(_mm256_add_epi32(_mm256_add_epi32(s[i], f), one), 11);
            }
            LowBytes(v, o0[k], o1[k]);
        }
        for (int k = n; k < 16; ++k)
            o0[k] = o1[k] = _mm_setzero_si128();
        rows16::Store(o0, background0, pitch, x0, width);
        rows16::Store(o1, background1, pitch, x0, width);
    }
}

bool Available() {
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return available;
}

} // namespace rows32

#endif

#if defined(__SSE2__)
// SmoothColumns' steps over the first columns of a row, 32 at a time in AVX2 registers: the number of
// columns done. With thresholds, the row's entries become their thresholds (t[i] = i * level *
// multiplier >> 16).
__attribute__((target("avx2"))) int SmoothColumnsAvx2(unsigned char* row, int* s, int width, int shift,
                                                      bool thresholds, int level, unsigned int multiplier) {
    const __m128i count = _mm_cvtsi32_si128(shift);
    const __m256i half = _mm256_set1_epi32(512);
    const __m256i levels = _mm256_set1_epi16(static_cast<short>(level));
    const __m256i multipliers = _mm256_set1_epi16(static_cast<short>(multiplier));
    const int wide = width & ~31;
    for (int x = 0; x < wide; x += 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x));
        const __m128i low = _mm256_castsi256_si128(bytes), high = _mm256_extracti128_si256(bytes, 1);
        __m256i p[4];
        rows32::Widen(low, high, p);
        __m256i v[4];
        for (int i = 0; i < 4; ++i) {
            v[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x + 8 * i));
            const __m256i rounded = _mm256_srai_epi32(_mm256_add_epi32(v[i], half), 10);
            v[i] = _mm256_add_epi32(v[i], _mm256_sll_epi32(_mm256_sub_epi32(p[i], rounded), count));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(s + x + 8 * i), v[i]);
        }
        if (!thresholds)
            continue;
        __m256i index[2];
        for (int i = 0; i < 2; ++i) {
            index[i] = _mm256_permute4x64_epi64(
                _mm256_packs_epi32(_mm256_srai_epi32(v[2 * i], 10), _mm256_srai_epi32(v[2 * i + 1], 10)), 0xD8);
            index[i] = _mm256_mulhi_epu16(_mm256_mullo_epi16(index[i], levels), multipliers);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + x),
                            _mm256_permute4x64_epi64(_mm256_packus_epi16(index[0], index[1]), 0xD8));
    }
    return wide;
}
#endif

// Column smoothing of the background buffer in place, every column at once, one direction; each entry
// becomes its threshold.
bool SmoothColumns(unsigned char* background, int width, int height, int shift, const ThresholdTable& table) {
    const int factor = 1 << shift;
    auto* s = static_cast<int*>(cmnMalloc(int(width * sizeof(int))));
    if (s == nullptr)
        return false;
    int wide = 0; // columns taken sixteen at a time
#if defined(__SSE2__)
    const bool avx2 = table.exact && rows32::Available();
    if (table.exact)
        wide = width & ~15;
    const __m128i count = _mm_cvtsi32_si128(shift);
    const __m128i half = _mm_set1_epi32(512);
    const __m128i level = _mm_set1_epi16(static_cast<short>(table.level));
    const __m128i multiplier = _mm_set1_epi16(static_cast<short>(table.multiplier));
    // Step() of sixteen columns of a row.
    auto advance = [&](const unsigned char* row, int x, __m128i (&v)[4]) {
        __m128i p[4];
        rows16::Widen(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)), p);
        for (int i = 0; i < 4; ++i) {
            v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x + 4 * i));
            const __m128i rounded = _mm_srai_epi32(_mm_add_epi32(v[i], half), 10);
            v[i] = _mm_add_epi32(v[i], _mm_sll_epi32(_mm_sub_epi32(p[i], rounded), count));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(s + x + 4 * i), v[i]);
        }
    };
#endif
    for (int x = 0; x < width; ++x)
        s[x] = background[x] << 10;
    for (int y = 1; y < height; ++y) {
        unsigned char* row = background + long(y) * width;
        int x = 0;
#if defined(__SSE2__)
        if (avx2)
            x = SmoothColumnsAvx2(row, s, width, shift, false, 0, 0);
        for (; x < wide; x += 16) {
            __m128i v[4];
            advance(row, x, v);
        }
#endif
        for (; x < width; ++x)
            s[x] = Step(s[x], row[x], factor);
    }
    for (int y = 0; y < height; ++y) {
        unsigned char* row = background + long(y) * width;
        int x = 0;
#if defined(__SSE2__)
        if (avx2)
            x = SmoothColumnsAvx2(row, s, width, shift, true, table.level, table.multiplier);
        for (; x < wide; x += 16) {
            __m128i v[4];
            advance(row, x, v);
            // The estimates stay within 0 to 255 << 10 + 511: their indices fit 16 bits.
            __m128i index[2];
            for (int i = 0; i < 2; ++i) {
                index[i] = _mm_packs_epi32(_mm_srai_epi32(v[2 * i], 10), _mm_srai_epi32(v[2 * i + 1], 10));
                index[i] = _mm_mulhi_epu16(_mm_mullo_epi16(index[i], level), multiplier);
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_packus_epi16(index[0], index[1]));
        }
#endif
        for (; x < width; ++x) {
            s[x] = Step(s[x], row[x], factor);
            row[x] = table.t[s[x] >> 10];
        }
    }
    cmnFree(s);
    return true;
}

// Both directions, in strips of columns so that the forward estimates of a strip stay small.
bool SmoothColumnsFull(unsigned char* background, int width, int height, int factor, const ThresholdTable& table) {
    constexpr int kStrip = 32;
    auto* forward = static_cast<int*>(cmnMalloc(int(long(height) * kStrip * sizeof(int))));
    if (forward == nullptr)
        return false;
    int s[kStrip];
    for (int x0 = 0; x0 < width; x0 += kStrip) {
        const int n = std::min(kStrip, width - x0);
        unsigned char* strip = background + x0;
        for (int i = 0; i < n; ++i)
            s[i] = strip[i] << 10;
        for (int y = 1; y < height; ++y)
            for (int i = 0; i < n; ++i)
                s[i] = Step(s[i], strip[long(y) * width + i], factor);
        for (int y = 0; y < height; ++y)
            for (int i = 0; i < n; ++i) {
                s[i] = Step(s[i], strip[long(y) * width + i], factor);
                forward[long(y) * kStrip + i] = s[i];
            }
        for (int i = 0; i < n; ++i)
            s[i] = strip[long(height - 1) * width + i] << 10;
        for (int y = height - 2; y >= 0; --y)
            for (int i = 0; i < n; ++i)
                s[i] = Step(s[i], strip[long(y) * width + i], factor);
        for (int y = height - 1; y >= 0; --y)
            for (int i = 0; i < n; ++i) {
                unsigned char& entry = strip[long(y) * width + i];
                s[i] = Step(s[i], entry, factor);
                const int v = std::clamp((s[i] + forward[long(y) * kStrip + i] + 1024) >> 11, 0, 255);
                entry = table.t[v];
            }
    }
    cmnFree(forward);
    return true;
}

// A working block whose every byte is written before it is read: not zeroed, unlike cmnMalloc's.
template <typename T> T* Uninitialised(long long count) {
    const long long bytes = count * static_cast<long long>(sizeof(T));
    return bytes >= 1 && bytes <= INT_MAX ? static_cast<T*>(cmnRealloc(nullptr, int(bytes))) : nullptr;
}

enum class Output { Bits, Bytes };

struct ReversedBits {
    unsigned char bits[256];
};

constexpr ReversedBits BuildReversed() {
    ReversedBits r{};
    for (int v = 0; v < 256; ++v) {
        int reversed = 0;
        for (int i = 0; i < 8; ++i)
            reversed |= ((v >> i) & 1) << (7 - i);
        r.bits[v] = static_cast<unsigned char>(reversed);
    }
    return r;
}

constexpr ReversedBits kReversed = BuildReversed();

// The thresholds of every pixel, then the comparison.
bool Threshold(const unsigned char* source, unsigned char* target, int sourceStride, int width, int height,
               int targetStride, int shift, int level, bool full, Output output) {
    if (source == nullptr || target == nullptr || width < 1 || height < 1 || !ValidLevel(level) ||
        !ValidShift(shift))
        return false;
    const ThresholdTable table(level);
    const int factor = 1 << shift;
    auto* background = Uninitialised<unsigned char>(static_cast<long long>(width) * height);
    int* forward = full ? Uninitialised<int>(32LL * width) : nullptr;
    if (background == nullptr || (full && forward == nullptr)) {
        cmnFree(background);
        cmnFree(forward);
        return false;
    }
    int y = 0;
#if defined(__SSE2__)
    unsigned char* cache =
        height >= 32 && rows32::Available() ? Uninitialised<unsigned char>(32LL * ((width + 15) & ~15)) : nullptr;
    if (cache != nullptr)
        for (; y + 32 <= height; y += 32)
            rows32::Smooth(rows16::Group{source + long(y) * sourceStride, sourceStride, width},
                           rows16::Group{source + long(y + 16) * sourceStride, sourceStride, width}, shift,
                           background + long(y) * width, background + long(y + 16) * width, width, forward, cache);
    cmnFree(cache);
    for (; y + 16 <= height; y += 16)
        rows16::Smooth(rows16::Group{source + long(y) * sourceStride, sourceStride, width}, shift,
                       background + long(y) * width, width, forward);
    // The last rows of a large picture as a group of sixteen, padded with copies of its last row.
    const int tail = height - y;
    if (tail >= 4 && height >= 16) {
        unsigned char* rows = Uninitialised<unsigned char>(2 * 16LL * width);
        if (rows != nullptr) {
            for (int r = 0; r < 16; ++r)
                std::memcpy(rows + long(r) * width, source + long(y + std::min(r, tail - 1)) * sourceStride,
                            size_t(width));
            unsigned char* smoothed = rows + 16L * width;
            rows16::Smooth(rows16::Group{rows, width, width}, shift, smoothed, width, forward);
            std::memcpy(background + long(y) * width, smoothed, size_t(tail) * size_t(width));
            y = height;
            cmnFree(rows);
        }
    }
#endif
    for (; y < height; ++y) {
        const unsigned char* row = source + long(y) * sourceStride;
        if (full)
            SmoothRowFull(row, width, factor, forward, background + long(y) * width);
        else
            SmoothRow(row, width, factor, background + long(y) * width);
    }
    cmnFree(forward);
    const bool smoothed = full ? SmoothColumnsFull(background, width, height, factor, table)
                               : SmoothColumns(background, width, height, shift, table);
    if (!smoothed) {
        cmnFree(background);
        return false;
    }
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = source + long(y) * sourceStride;
        const unsigned char* limit = background + long(y) * width;
        unsigned char* out = target + long(y) * targetStride;
        int x = 0;
        int b = 0;
#if defined(__SSE2__)
        // Sixteen comparisons at once: a byte of all ones where the pixel is at or above its limit.
        for (; x + 16 <= width; x += 16, b += 2) {
            const __m128i pixel = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
            const __m128i white =
                _mm_cmpeq_epi8(_mm_max_epu8(pixel, _mm_loadu_si128(reinterpret_cast<const __m128i*>(limit + x))), pixel);
            if (output == Output::Bytes) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), white);
                continue;
            }
            // The mask holds the leftmost pixel in its lowest bit, the bitonal rows in the highest.
            const auto mask = static_cast<unsigned int>(_mm_movemask_epi8(white));
            out[b] = kReversed.bits[mask & 0xFF];
            out[b + 1] = kReversed.bits[mask >> 8];
        }
#endif
        if (output == Output::Bytes) {
            for (; x < width; ++x)
                out[x] = row[x] >= limit[x] ? 255 : 0;
            continue;
        }
        for (; x + 8 <= width; x += 8, ++b) {
            unsigned int bits = 0;
            for (int i = 0; i < 8; ++i)
                bits = (bits << 1) | (row[x + i] >= limit[x + i] ? 1u : 0u);
            out[b] = static_cast<unsigned char>(bits);
        }
        if (x < width) {
            unsigned int bits = 0;
            int i = 0;
            for (; x < width; ++x, ++i)
                bits = (bits << 1) | (row[x] >= limit[x] ? 1u : 0u);
            out[b++] = static_cast<unsigned char>(bits << (8 - i));
        }
        if (b < targetStride)
            std::memset(out + b, 0, size_t(targetStride - b));
    }
    cmnFree(background);
    return true;
}

// 8-bit size of a DIB's pixels: the image size field, or padded rows when the field is 0.
long long GreyPixelBytes(const tagBITMAPINFOHEADER& header) {
    if (header.biSizeImage != 0)
        return header.biSizeImage;
    return ((static_cast<long long>(header.biWidth) + 3) & ~3LL) * header.biHeight;
}

int BinariseInto(tagBITMAPINFOHEADER& header, const unsigned char* pixels, unsigned char* target, int level,
                 unsigned int speed, bool alignedRows);

// Binarises 8-bit pixels under a header of ours (which it changes), filters spots and codes them.
int CompressGreyBlock(tagBITMAPINFOHEADER& header, const unsigned char* pixels, long long greyBytes,
                      unsigned char** code, int level, unsigned int speed, int spotFilter, int maxSpotSize) {
    const int width = header.biWidth;
    const int height = header.biHeight;
    const long long bitonalBytes = 48LL + static_cast<long long>(BitonalRowBytes(width)) * height;
    const long long targetBytes = std::max(greyBytes / 4, bitonalBytes);
    if (targetBytes > INT_MAX)
        return -3;
    auto* target = Uninitialised<unsigned char>(targetBytes);
    if (target == nullptr)
        return -3;
    const int written = BinariseInto(header, pixels, target, level, speed, true);
    if (written < 0) {
        cmnFree(target);
        return written;
    }
    auto* bitonal = reinterpret_cast<tagBITMAPINFO*>(target);
    if (spotFilter != 0)
        SaltNPepperFilter(bitonal, maxSpotSize);
    const int result = G4EncodeToNewBuffer(bitonal, code);
    cmnFree(target);
    return result;
}

// Binarization without the copy back, from pixels apart from their header.
int BinariseInto(tagBITMAPINFOHEADER& header, const unsigned char* pixels, unsigned char* target, int level,
                 unsigned int speed, bool alignedRows) {
    const int width = header.biWidth;
    const int height = header.biHeight;
    if (width < 1 || height < 1)
        return -5;
    const long long rowBytes = alignedRows ? BitonalRowBytes(width) : (width + 7) / 8;
    const long long bitonalBytes = rowBytes * height;
    if (bitonalBytes + 48 > INT_MAX)
        return -1;
    if (header.biSizeImage == 0)
        header.biSizeImage = static_cast<uint32_t>(GreyPixelBytes(header));
    const int sourceStride = int(header.biSizeImage / unsigned(height));
    // Rows shorter than the width would be read past the pixels.
    if (sourceStride < width)
        return -1;
    const bool full = ((speed >> 8) & 0xFF) != 0;
    if (!Threshold(pixels, target + kBitonalPixelOffset, sourceStride, width, height, int(rowBytes),
                   int(speed & 0xFF), level, full, Output::Bits))
        return -3;
    header.biBitCount = 1;
    header.biSizeImage = static_cast<uint32_t>(bitonalBytes);
    std::memcpy(target, &header, 40);
    static const unsigned char kBitonalPalette[8] = {0, 0, 0, 0, 255, 255, 255, 0};
    std::memcpy(target + 40, kBitonalPalette, sizeof kBitonalPalette);
    return int(48 + bitonalBytes);
}

} // namespace

void DynamicThresh(const unsigned char* source, unsigned char* target, int sourceStride, int width, int height,
                   int targetStride, int shift, int level) {
    Threshold(source, target, sourceStride, width, height, targetStride, shift, level, false, Output::Bits);
}

void DynamicThreshFull(const unsigned char* source, unsigned char* target, int sourceStride, int width,
                       int height, int targetStride, int shift, int level) {
    Threshold(source, target, sourceStride, width, height, targetStride, shift, level, true, Output::Bits);
}

void DynamicThreshByte(const unsigned char* source, unsigned char* target, int sourceStride, int width,
                       int height, int targetStride, int shift, int level) {
    Threshold(source, target, sourceStride, width, height, targetStride, shift, level, false, Output::Bytes);
}

void DynamicThreshByte2(const unsigned char* source, unsigned char* target, int sourceStride, int width,
                        int startColumn, int height, int targetStride, int shift, int level) {
    if (source == nullptr || target == nullptr || startColumn < 0 || startColumn >= width)
        return;
    Threshold(source + startColumn, target + startColumn, sourceStride, width - startColumn, height, targetStride,
              shift, level, false, Output::Bytes);
}

int Binarization(tagBITMAPINFO* source, unsigned char* target, int level, unsigned int speed, bool alignedRows,
                 bool copyBack) {
    if (!ValidLevel(level) || !ValidShift(int(speed & 0xFF)))
        return -2;
    if (source == nullptr || target == nullptr)
        return -1;
    // The 1-bit DIB is copied back over the source block, which holds header, palette and its image
    // size: a narrow picture's padded 1-bit rows can need more.
    const tagBITMAPINFOHEADER& header = source->bmiHeader;
    if (copyBack && header.biWidth >= 1 && header.biHeight >= 1) {
        const long long rowBytes = alignedRows ? (header.biWidth + 31LL) / 32 * 4 : (header.biWidth + 7LL) / 8;
        if (48 + rowBytes * header.biHeight > kGreyPixelOffset + GreyPixelBytes(header))
            return -1;
    }
    const unsigned char* pixels = reinterpret_cast<const unsigned char*>(source) + kGreyPixelOffset;
    const int written = BinariseInto(source->bmiHeader, pixels, target, level, speed, alignedRows);
    if (written >= 0 && copyBack)
        std::memcpy(source, target, size_t(written));
    return written;
}

bool IsChecked(const TSpotSearch* search, int row, int column) {
    for (int i = 0; i < search->listed; ++i)
        if (search->rows[i] == row && search->columns[i] == column)
            return true;
    return false;
}

namespace {

inline bool IsBlack(const TSpotSearch* search, int row, int column) {
    const unsigned char byte = search->pixels[long(row) * search->rowBytes + (column >> 3)];
    return ((byte >> (7 - (column & 7))) & 1) == 0;
}

} // namespace

void RecursiveResearch(TSpotSearch* search, int row, int column) {
    if (search->listed < TSpotSearch::kMaxSpot) {
        search->rows[search->listed] = row;
        search->columns[search->listed] = column;
        ++search->listed;
    }
    static constexpr int kRowStep[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
    static constexpr int kColumnStep[8] = {-1, -1, -1, 0, 1, 1, 1, 0};
    for (int n = 0; n < 8 && search->found <= search->maxSpotSize; ++n) {
        const int r = row + kRowStep[n];
        const int c = column + kColumnStep[n];
        if (r < 0 || r >= search->height || c < 0 || c >= search->width || !IsBlack(search, r, c) ||
            IsChecked(search, r, c))
            continue;
        ++search->found;
        if (search->found >= search->maxSpotSize)
            break;
        RecursiveResearch(search, r, c);
    }
}

void Clean(TSpotSearch* search) {
    for (int i = 0; i < search->listed; ++i) {
        unsigned char& byte = search->pixels[long(search->rows[i]) * search->rowBytes + (search->columns[i] >> 3)];
        byte = static_cast<unsigned char>(byte | (0x80 >> (search->columns[i] & 7)));
    }
}

int SaltNPepperFilter(tagBITMAPINFO* dib, int maxSpotSize) {
    if (dib == nullptr)
        return 0;
    // The list holds 100 pixels; larger sizes would outgrow it.
    maxSpotSize = std::min(maxSpotSize, int(TSpotSearch::kMaxSpot));
    if (maxSpotSize <= 1)
        return 0;
    TSpotSearch search{};
    search.pixels = reinterpret_cast<unsigned char*>(dib) + kBitonalPixelOffset;
    search.width = dib->bmiHeader.biWidth;
    search.height = dib->bmiHeader.biHeight;
    search.rowBytes = BitonalRowBytes(search.width);
    search.maxSpotSize = maxSpotSize;
    for (int row = 1; row < search.height - 1; ++row) {
        const unsigned char* line = search.pixels + long(row) * search.rowBytes;
        for (int column = 1; column < search.width - 1;) {
            // Whole white bytes hold no seed.
            if ((column & 7) == 0 && line[column >> 3] == 0xFF) {
                column += 8;
                continue;
            }
            if (!IsBlack(&search, row, column)) {
                ++column;
                continue;
            }
            search.found = 1;
            search.listed = 0;
            RecursiveResearch(&search, row, column);
            if (search.found < search.maxSpotSize)
                Clean(&search);
            column += 2;
        }
    }
    return 0;
}

int G4Compression(tagBITMAPINFO* dib, unsigned char** code, int level, unsigned int speed, int spotFilter,
                  int maxSpotSize) {
    if (!ValidLevel(level) || !ValidShift(int(speed & 0xFF)))
        return -2;
    if (dib == nullptr || code == nullptr)
        return -1;
    const tagBITMAPINFOHEADER& header = dib->bmiHeader;
    if (header.biWidth <= 0 || header.biHeight <= 0)
        return -5;
    if (header.biWidth > 32767 || header.biHeight > 32767)
        return -1;
    const long long pixelBytes = GreyPixelBytes(header);
    if (pixelBytes + kGreyPixelOffset > INT_MAX)
        return -3;
    // The caller's DIB stays as it is: the binarisation changes a copy of its header.
    tagBITMAPINFOHEADER grey = header;
    grey.biSizeImage = static_cast<uint32_t>(pixelBytes);
    const unsigned char* pixels = reinterpret_cast<const unsigned char*>(dib) + kGreyPixelOffset;
    return CompressGreyBlock(grey, pixels, pixelBytes + kGreyPixelOffset, code, level, speed, spotFilter, maxSpotSize);
}

int G4Compression2(tagBITMAPINFO* dib, unsigned char** code) {
    if (dib == nullptr || code == nullptr)
        return -1;
    const tagBITMAPINFOHEADER& header = dib->bmiHeader;
    if (header.biWidth <= 0 || header.biHeight <= 0)
        return -5;
    if (header.biBitCount != 1 || header.biWidth > 32767 || header.biHeight > 32767)
        return -1;
    // The encoder steps from row to row by image size / height: rows closer than a row's bytes
    // would read past the end of the pixels.
    if (header.biSizeImage != 0 && header.biSizeImage / unsigned(header.biHeight) < unsigned(header.biWidth + 7) / 8)
        return -1;
    return G4EncodeToNewBuffer(dib, code);
}

int G4CompressionWithColorDropOut(tagBITMAPINFO* dib, unsigned char** code, char colour, int phase, int level,
                                  unsigned int speed, int spotFilter, int maxSpotSize) {
    if (colour != 'w' && colour != 'r' && colour != 'g' && colour != 'b')
        return -4;
    if (!ValidLevel(level) || !ValidShift(int(speed & 0xFF)))
        return -2;
    if (dib == nullptr || code == nullptr)
        return -1;
    const tagBITMAPINFOHEADER& header = dib->bmiHeader;
    const int width = header.biWidth;
    const int height = header.biHeight;
    // The colour of a sample takes neighbours up to three columns away.
    if (width < 7 || height <= 0)
        return -5;
    if (width > 32767 || height > 32767)
        return -1;
    const long long pixelBytes = static_cast<long long>(width) * height;
    auto* block = static_cast<unsigned char*>(cmnMalloc(int(pixelBytes + kGreyPixelOffset)));
    if (block == nullptr)
        return -3;
    std::memcpy(block, dib, kGreyPixelOffset);
    auto* grey = reinterpret_cast<tagBITMAPINFO*>(block);
    grey->bmiHeader.biSizeImage = static_cast<uint32_t>(pixelBytes);
    const unsigned char* source = reinterpret_cast<const unsigned char*>(dib) + kGreyPixelOffset;
    unsigned char* target = block + kGreyPixelOffset;
    for (int y = 0; y < height; ++y) {
        const RowSamples s{source + long(y) * width};
        unsigned char* out = target + long(y) * width;
        for (int x = 0; x < width; ++x) {
            const LgrgbPixel p = Reconstruct(s, width, x, (phase + x) & 3);
            const int u = std::min(255, ChromaU(p.r, p.g, p.b));
            const int v = std::min(255, ChromaV(p.r, p.g, p.b));
            double value = p.y;
            switch (colour) {
            case 'r': value = p.y + 1.402 * (v - 128); break;
            case 'g': value = p.y - 0.34414 * (u - 128) - 0.71414 * (v - 128); break;
            case 'b': value = p.y + 1.772 * (u - 128); break;
            default: break;
            }
            out[x] = static_cast<unsigned char>(std::clamp(static_cast<int>(value), 0, 255));
        }
    }
    const int result = CompressGreyBlock(grey->bmiHeader, target, pixelBytes + kGreyPixelOffset, code, level, speed,
                                         spotFilter, maxSpotSize);
    cmnFree(block);
    return result;
}
