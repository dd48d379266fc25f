#include "SizeScan.h"

#include "MrlIp/MrlIp.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MRLIP_SIZE_X86 1
#endif

namespace Mrl::Ip {
namespace {

std::atomic<int> g_forcedLevel{-1};

int offered() {
#if defined(MRLIP_SIZE_X86)
    static const int level = __builtin_cpu_supports("avx2") ? 2 : __builtin_cpu_supports("sse2") ? 1 : 0;
    return level;
#else
    return 0;
#endif
}

uint32_t loudPlain(const unsigned char* u, const unsigned char* l, int limit) {
    uint32_t m = 0;
    for (int i = 0; i < 32; ++i)
        m |= uint32_t((u[i] > l[i] ? u[i] - l[i] : l[i] - u[i]) > limit) << i;
    return m;
}

#if defined(MRLIP_SIZE_X86)
__attribute__((target("sse2"))) void loudSse2(const unsigned char* u, const unsigned char* l, int64_t blocks,
                                              int limit, uint32_t* loud) {
    const __m128i lim = _mm_set1_epi8(static_cast<char>(limit));
    for (int64_t b = 0; b < blocks; ++b, u += 32, l += 32) {
        const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u));
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l));
        const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + 16));
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l + 16));
        const __m128i d0 = _mm_or_si128(_mm_subs_epu8(a0, b0), _mm_subs_epu8(b0, a0));
        const __m128i d1 = _mm_or_si128(_mm_subs_epu8(a1, b1), _mm_subs_epu8(b1, a1));
        // d <= limit exactly where max(d, limit) == limit.
        const uint32_t q0 = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(d0, lim), lim)));
        const uint32_t q1 = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(d1, lim), lim)));
        loud[b] = ~(q0 | q1 << 16);
    }
}

__attribute__((target("avx2"))) void loudAvx2(const unsigned char* u, const unsigned char* l, int64_t blocks,
                                              int limit, uint32_t* loud) {
    const __m256i lim = _mm256_set1_epi8(static_cast<char>(limit));
    for (int64_t b = 0; b < blocks; ++b, u += 32, l += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(u));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(l));
        const __m256i d = _mm256_or_si256(_mm256_subs_epu8(a, c), _mm256_subs_epu8(c, a));
        loud[b] = ~uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(d, lim), lim)));
    }
}

// Bytes at or above `at` (1-255) as bits.
__attribute__((target("sse2"))) int64_t atLeastSse2(const unsigned char* p, int64_t words, unsigned char at,
                                                    uint64_t* out) {
    const __m128i t = _mm_set1_epi8(static_cast<char>(at));
    for (int64_t k = 0; k < words; ++k, p += 64) {
        uint64_t m = 0;
        for (int j = 0; j < 4; ++j) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j));
            m |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(x, t), x))) & 0xffffu) << (16 * j);
        }
        out[k] = m;
    }
    return words;
}

__attribute__((target("avx2"))) int64_t atLeastAvx2(const unsigned char* p, int64_t words, unsigned char at,
                                                    uint64_t* out) {
    const __m256i t = _mm256_set1_epi8(static_cast<char>(at));
    for (int64_t k = 0; k < words; ++k, p += 64) {
        const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        const uint64_t lo = uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(x0, t), x0)));
        const uint64_t hi = uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(x1, t), x1)));
        out[k] = lo | hi << 32;
    }
    return words;
}

__attribute__((target("sse2"))) void shadowSse2(const unsigned char* a, const unsigned char* b, const unsigned char* r,
                                                int64_t blocks, unsigned char below, unsigned char contrast,
                                                uint32_t* out) {
    const __m128i d = _mm_set1_epi8(static_cast<char>(below)), c = _mm_set1_epi8(static_cast<char>(contrast));
    const __m128i one = _mm_set1_epi8(1);
    for (int64_t k = 0; k < blocks; ++k) {
        uint32_t m = 0;
        for (int j = 0; j < 2; ++j) {
            const int64_t at = 32 * k + 16 * j;
            __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at));
            if (b != nullptr) {
                const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at));
                g = _mm_sub_epi8(_mm_avg_epu8(g, h), _mm_and_si128(_mm_xor_si128(g, h), one));
            }
            const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + at));
            // g < dark where max(g, dark - 1) == dark - 1; ref - g > contrast where the
            // saturated difference exceeds it.
            const __m128i dark = _mm_cmpeq_epi8(_mm_max_epu8(g, d), d);
            const __m128i quiet = _mm_cmpeq_epi8(_mm_max_epu8(_mm_subs_epu8(u, g), c), c);
            m |= (uint32_t(_mm_movemask_epi8(_mm_andnot_si128(quiet, dark))) & 0xffffu) << (16 * j);
        }
        out[k] = m;
    }
}

__attribute__((target("avx2"))) void shadowAvx2(const unsigned char* a, const unsigned char* b, const unsigned char* r,
                                                int64_t blocks, unsigned char below, unsigned char contrast,
                                                uint32_t* out) {
    const __m256i d = _mm256_set1_epi8(static_cast<char>(below)), c = _mm256_set1_epi8(static_cast<char>(contrast));
    const __m256i one = _mm256_set1_epi8(1);
    for (int64_t k = 0; k < blocks; ++k) {
        const int64_t at = 32 * k;
        __m256i g = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + at));
        if (b != nullptr) {
            const __m256i h = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + at));
            g = _mm256_sub_epi8(_mm256_avg_epu8(g, h), _mm256_and_si256(_mm256_xor_si256(g, h), one));
        }
        const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + at));
        const __m256i dark = _mm256_cmpeq_epi8(_mm256_max_epu8(g, d), d);
        const __m256i quiet = _mm256_cmpeq_epi8(_mm256_max_epu8(_mm256_subs_epu8(u, g), c), c);
        out[k] = uint32_t(_mm256_movemask_epi8(_mm256_andnot_si256(quiet, dark)));
    }
}
#endif

} // namespace

bool sizeScanLevelOffered(int level) { return level >= 0 && level <= offered(); }

int sizeScanLevel() {
    if (!IsSSE2FeatureAvailable())
        return 0;
    const int forced = g_forcedLevel.load(std::memory_order_relaxed);
    return forced < 0 ? offered() : std::min(forced, offered());
}

void forceSizeScanLevelForTesting(int level) { g_forcedLevel.store(level, std::memory_order_relaxed); }

void loudColumns(const unsigned char* u, const unsigned char* l, int64_t blocks, int limit, int level,
                 uint32_t* loud) {
    limit = std::clamp(limit, 0, 255);
#if defined(MRLIP_SIZE_X86)
    if (level >= 2)
        return loudAvx2(u, l, blocks, limit, loud);
    if (level == 1)
        return loudSse2(u, l, blocks, limit, loud);
#endif
    (void)level;
    for (int64_t b = 0; b < blocks; ++b)
        loud[b] = loudPlain(u + 32 * b, l + 32 * b, limit);
}

namespace {
// Words from the first on: bit i set where the sample of pixel i (stride bytes apart) is above level.
void aboveBits(const unsigned char* p, int64_t stride, int64_t w, int32_t level, int64_t first, uint64_t* words) {
    for (int64_t k = first; k < bitWords(w); ++k) {
        uint64_t m = 0;
        const int64_t end = std::min<int64_t>(64, w - 64 * k);
        const unsigned char* q = p + stride * 64 * k;
        for (int64_t j = 0; j < end; ++j, q += stride)
            m |= uint64_t(*q > level) << j;
        words[k] = m;
    }
}
} // namespace

void greyPaperBits(const unsigned char* p, int64_t w, int32_t level, int vector, uint64_t* words) {
    const int64_t n = bitWords(w);
    if (n == 0)
        return;
    if (level < 0 || level > 254) {
        // Every byte above a negative level, none above 255.
        std::fill(words, words + n, level < 0 ? ~uint64_t(0) : 0);
        if (level < 0 && w % 64 != 0)
            words[n - 1] = (uint64_t(1) << (w % 64)) - 1;
        return;
    }
    int64_t done = 0;
#if defined(MRLIP_SIZE_X86)
    const auto at = static_cast<unsigned char>(level + 1);
    if (vector >= 1) {
        auto run = vector >= 2 ? atLeastAvx2 : atLeastSse2;
        done = run(p, w / 64, at, words);
        if (done < n) {
            // The last part word from a copy: nothing is read past the line.
            unsigned char tail[64] = {};
            std::memcpy(tail, p + 64 * done, static_cast<size_t>(w - 64 * done));
            run(tail, 1, at, words + done);
            words[done] &= (uint64_t(1) << (w % 64)) - 1;
            done = n;
        }
    }
#endif
    (void)vector;
    aboveBits(p, 1, w, level, done, words);
}

void middlePaperBits(const unsigned char* p, int64_t w, int32_t level, uint64_t* words) {
    aboveBits(p + 1, 3, w, level, 0, words);
}

void colourPaperBits(const unsigned char* p, int64_t w, int32_t level, uint64_t* words) {
    const int64_t n = bitWords(w);
    for (int64_t k = 0; k < n; ++k) {
        uint64_t m = 0;
        const int64_t end = std::min<int64_t>(64, w - 64 * k);
        const unsigned char* q = p + 3 * 64 * k;
        for (int64_t j = 0; j < end; ++j, q += 3)
            m |= uint64_t(!(q[0] < level && q[1] < level && q[2] < level)) << j;
        words[k] = m;
    }
}

void shadowColumns(const unsigned char* a, const unsigned char* b, const unsigned char* ref, int64_t blocks,
                   int64_t dark, int64_t contrast, int level, uint32_t* shadow) {
#if defined(MRLIP_SIZE_X86)
    // The byte forms hold for a contrast of 0 to 254 and a positive dark level.
    if (level >= 1 && contrast >= 0 && contrast <= 254 && dark >= 1) {
        const auto below = static_cast<unsigned char>(std::min<int64_t>(dark - 1, 255));
        const auto c = static_cast<unsigned char>(contrast);
        return level >= 2 ? shadowAvx2(a, b, ref, blocks, below, c, shadow)
                          : shadowSse2(a, b, ref, blocks, below, c, shadow);
    }
#endif
    (void)level;
    for (int64_t k = 0; k < blocks; ++k) {
        uint32_t m = 0;
        for (int i = 0; i < 32; ++i) {
            const int64_t x = 32 * k + i;
            const int g = b != nullptr ? (int(a[x]) + int(b[x])) / 2 : int(a[x]);
            m |= uint32_t(g < dark && ref[x] - g > contrast) << i;
        }
        shadow[k] = m;
    }
}

} // namespace Mrl::Ip
