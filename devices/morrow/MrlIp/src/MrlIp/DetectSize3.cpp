// One-sided size detection: the border and shadow edges of every column, compared a fixed number
// of lines apart, turned into slant, corners and rectangle and checked against the scan.
#include "DetectSize3.h"

#include "EdgeArrays.h"
#include "EdgePointsInternal.h"
#include "MrlIp/EdgePoints.h"
#include "MrlIp/SizeVectors.h"

#include "SizeScan.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MRLIP_SIZE3_X86 1
#endif

namespace Mrl::Ip {
namespace {

constexpr long kLongMax = std::numeric_limits<long>::max();
constexpr long kLongMin = std::numeric_limits<long>::min();

using edge_arrays::clamp64;
using edge_arrays::firstValid;
using edge_arrays::lastValid;
using edge_arrays::m128;

// Smallest entry (negatives counting as 500000) and largest entry, the first of equals.
long smallestEntry(const std::vector<long>& v) {
    long best = 500000;
    bool any = false;
    for (long e : v) {
        const long k = e < 0 ? 500000 : e;
        if (!any || k < best) {
            best = k;
            any = true;
        }
    }
    return best;
}

long largestEntry(const std::vector<long>& v) {
    long best = -1;
    bool any = false;
    for (long e : v)
        if (!any || e > best) {
            best = e;
            any = true;
        }
    return best;
}

// Truncated square root of the single-precision sum of squares.
long vectorLength(long x, long y) {
    const float sum = static_cast<float>(static_cast<double>(m128(x, x) + m128(y, y)));
    return toLong(std::sqrt(static_cast<double>(sum)));
}

// n / d truncated as in 128 bits, in 64 bits where both fit (d != 0).
inline __int128 quot(__int128 n, __int128 d) {
    if (n >= kLongMin && n <= kLongMax && d >= kLongMin && d <= kLongMax && d != -1)
        return static_cast<long>(n) / static_cast<long>(d);
    return n / d;
}

// Line y of the segment a→b at column x; a's y when the segment has no width.
long lineAt(const Mrl::tagPOINT& a, const Mrl::tagPOINT& b, long x) {
    if (b.x == a.x)
        return a.y;
    const __int128 dx = __int128(b.x) - a.x;
    return clamp64(a.y + quot((__int128(x) - a.x) * (__int128(b.y) - a.y), dx));
}

// One line of the column rules for whole 32-column blocks, eight (AVX2) or four (SSE2) columns to
// a vector.
struct RulesLine {
    const unsigned char *U, *L;
    // Where L's whole blocks are to be kept, or null.
    unsigned char* keep;
    int32_t *change, *shade;
    uint32_t* live;
    long *a0, *a1, *a2, *a3, *a4, *a5;
    long c;
    int r, B, t1, t2, quiet, cap;
    size_t blocks;
};

#if defined(MRLIP_SIZE3_X86)
// lo and hi into the eight 64-bit entries at a whose 32-bit lanes of m are set; the others are
// written back as they were (a blend and a store cost less than a masked store).
__attribute__((target("avx2"))) inline void putWhere(long* a, __m256i m, __m256i lo, __m256i hi) {
    if (_mm256_testz_si256(m, m))
        return;
    auto* p = reinterpret_cast<__m256i*>(a);
    const __m256i mlo = _mm256_cvtepi32_epi64(_mm256_castsi256_si128(m));
    const __m256i mhi = _mm256_cvtepi32_epi64(_mm256_extracti128_si256(m, 1));
    _mm256_storeu_si256(p, _mm256_blendv_epi8(_mm256_loadu_si256(p), lo, mlo));
    _mm256_storeu_si256(p + 1, _mm256_blendv_epi8(_mm256_loadu_si256(p + 1), hi, mhi));
}

// The eight 32-bit lanes of v as 64-bit values, low four and high four.
__attribute__((target("avx2"))) inline __m256i wideLo(__m256i v) {
    return _mm256_cvtepi32_epi64(_mm256_castsi256_si128(v));
}
__attribute__((target("avx2"))) inline __m256i wideHi(__m256i v) {
    return _mm256_cvtepi32_epi64(_mm256_extracti128_si256(v, 1));
}

// Where the eight 64-bit entries at a are -1, as 32-bit lanes.
__attribute__((target("avx2"))) inline __m256i unsetAt(const long* a) {
    const __m256i none = _mm256_set1_epi64x(-1);
    const __m256i lo = _mm256_cmpeq_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a)), none);
    const __m256i hi = _mm256_cmpeq_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 4)), none);
    const __m256 even =
        _mm256_shuffle_ps(_mm256_castsi256_ps(lo), _mm256_castsi256_ps(hi), _MM_SHUFFLE(2, 0, 2, 0));
    return _mm256_permute4x64_epi64(_mm256_castps_si256(even), _MM_SHUFFLE(3, 1, 2, 0));
}

struct RulesConstants {
    __m256i zero, one, none, t1, t2, B, r, minusR, cap, c;
};

// The shadow-on-top rules for the eight columns from x.
__attribute__((target("avx2"))) inline void shadowTopGroup(const RulesLine& p, const RulesConstants& k,
                                                           size_t x) {
    const __m256i zero = k.zero, one = k.one, none = k.none, c = k.c;
    const __m256i u = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p.U + x)));
    const __m256i l = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p.L + x)));
    const __m256i d = _mm256_sub_epi32(u, l);
    const __m256i m = _mm256_abs_epi32(d);
    const __m256i lighter = _mm256_cmpgt_epi32(zero, d);
    const __m256i changed = _mm256_cmpgt_epi32(m, k.t2);
    // The change counter; only a run of changes of one sign takes it past r.
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p.change + x));
    const __m256i up = _mm256_max_epi32(_mm256_add_epi32(a, one), one);
    const __m256i down = _mm256_min_epi32(_mm256_sub_epi32(a, one), none);
    a = _mm256_and_si256(_mm256_blendv_epi8(up, down, lighter), changed);
    putWhere(p.a1 + x, _mm256_cmpgt_epi32(k.minusR, a), c, c);
    putWhere(p.a0 + x, _mm256_cmpgt_epi32(a, k.r), c, c);
    const __m256i r1 = _mm256_add_epi32(k.r, one);
    a = _mm256_blendv_epi8(a, r1, _mm256_cmpgt_epi32(a, _mm256_set1_epi32(INT32_MAX / 2)));
    a = _mm256_blendv_epi8(a, _mm256_sub_epi32(zero, r1),
                           _mm256_cmpgt_epi32(_mm256_set1_epi32(INT32_MIN / 2), a));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p.change + x), a);
    putWhere(p.a4 + x, changed, c, c);
    // The shade counter.
    const __m256i strong = _mm256_cmpgt_epi32(m, k.t1);
    __m256i s = zero;
    if (!_mm256_testz_si256(strong, strong)) {
        s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p.shade + x));
        const __m256i darkerUp =
            _mm256_andnot_si256(lighter, _mm256_and_si256(strong, _mm256_cmpgt_epi32(k.B, l)));
        const __m256i lighterUp =
            _mm256_and_si256(lighter, _mm256_and_si256(strong, _mm256_cmpgt_epi32(k.B, u)));
        __m256i dark = zero, light = zero;
        if (!_mm256_testz_si256(darkerUp, darkerUp))
            dark =
                _mm256_and_si256(darkerUp, _mm256_or_si256(_mm256_cmpgt_epi32(s, zero), unsetAt(p.a2 + x)));
        if (!_mm256_testz_si256(lighterUp, lighterUp))
            light =
                _mm256_and_si256(lighterUp, _mm256_or_si256(_mm256_cmpgt_epi32(zero, s), unsetAt(p.a3 + x)));
        const __m256i s2 = _mm256_max_epi32(_mm256_add_epi32(s, one), one);
        const __m256i over = _mm256_sub_epi32(s2, _mm256_min_epi32(s2, k.cap));
        const __m256i sl = _mm256_max_epi32(_mm256_min_epi32(_mm256_sub_epi32(s, one), none),
                                            _mm256_set1_epi32(INT32_MIN + 1));
        s = _mm256_or_si256(_mm256_and_si256(dark, _mm256_min_epi32(s2, _mm256_set1_epi32(INT32_MAX - 1))),
                            _mm256_and_si256(light, sl));
        putWhere(p.a2 + x, dark, _mm256_sub_epi64(c, wideLo(over)), _mm256_sub_epi64(c, wideHi(over)));
        putWhere(p.a3 + x, light, c, c);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p.shade + x), s);
}

// The shadow-below rules for the eight columns from x (a shadow limit within 32 bits).
__attribute__((target("avx2"))) inline void shadowBelowGroup(const RulesLine& p, const RulesConstants& k,
                                                             size_t x) {
    const __m256i zero = k.zero, one = k.one, none = k.none, c = k.c;
    const __m256i u = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p.U + x)));
    const __m256i l = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p.L + x)));
    const __m256i d = _mm256_sub_epi32(u, l);
    const __m256i m = _mm256_abs_epi32(d);
    const __m256i lighter = _mm256_cmpgt_epi32(zero, d);
    // The change counter, while its edge is unset; reset once past r.
    const __m256i strong = _mm256_cmpgt_epi32(m, k.t1);
    __m256i a = zero;
    if (!_mm256_testz_si256(strong, strong)) {
        a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p.change + x));
        const __m256i open = _mm256_blendv_epi8(unsetAt(p.a0 + x), unsetAt(p.a1 + x), lighter);
        const __m256i up = _mm256_max_epi32(_mm256_add_epi32(a, one), one);
        const __m256i down = _mm256_min_epi32(_mm256_sub_epi32(a, one), none);
        const __m256i next = _mm256_blendv_epi8(up, down, lighter);
        const __m256i moved = _mm256_and_si256(strong, open);
        const __m256i hit1 =
            _mm256_and_si256(_mm256_and_si256(moved, lighter), _mm256_cmpgt_epi32(k.minusR, next));
        const __m256i hit0 =
            _mm256_andnot_si256(lighter, _mm256_and_si256(moved, _mm256_cmpgt_epi32(next, k.r)));
        a = _mm256_andnot_si256(_mm256_or_si256(hit0, hit1), _mm256_blendv_epi8(a, next, moved));
        a = _mm256_and_si256(a, strong);
        // max(c - r, 0)
        const __m256i back = _mm256_sub_epi64(c, _mm256_cvtepi32_epi64(_mm256_castsi256_si128(k.r)));
        const __m256i floor0 = _mm256_andnot_si256(_mm256_cmpgt_epi64(_mm256_setzero_si256(), back), back);
        putWhere(p.a1 + x, hit1, floor0, floor0);
        putWhere(p.a0 + x, hit0, floor0, floor0);
        putWhere(p.a4 + x, _mm256_and_si256(strong, unsetAt(p.a4 + x)), c, c);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p.change + x), a);
    // The shade counter.
    const __m256i changed = _mm256_cmpgt_epi32(m, k.t2);
    __m256i s = zero;
    if (!_mm256_testz_si256(changed, changed)) {
        putWhere(p.a5 + x, changed, c, c);
        s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p.shade + x));
        const __m256i dark =
            _mm256_andnot_si256(lighter, _mm256_and_si256(changed, _mm256_cmpgt_epi32(k.B, l)));
        const __m256i light =
            _mm256_and_si256(lighter, _mm256_and_si256(changed, _mm256_cmpgt_epi32(k.B, u)));
        // min(s < 0 ? 1 : s + 1, cap), s + 1 held at the 32-bit top; max(s > 0 ? -1 : s - 1, -cap).
        const __m256i inc = _mm256_andnot_si256(_mm256_cmpeq_epi32(s, _mm256_set1_epi32(INT32_MAX)), one);
        const __m256i sd = _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(s, inc), one), k.cap);
        const __m256i sl =
            _mm256_max_epi32(_mm256_min_epi32(_mm256_sub_epi32(s, one), none), _mm256_sub_epi32(zero, k.cap));
        s = _mm256_or_si256(_mm256_and_si256(dark, sd), _mm256_and_si256(light, sl));
        const __m256i c1 = _mm256_sub_epi64(c, _mm256_set1_epi64x(1)),
                      c2 = _mm256_add_epi64(c, _mm256_set1_epi64x(1));
        putWhere(p.a2 + x, dark, _mm256_sub_epi64(c1, wideLo(sd)), _mm256_sub_epi64(c1, wideHi(sd)));
        putWhere(p.a3 + x, light, _mm256_add_epi64(c2, wideLo(sl)), _mm256_add_epi64(c2, wideHi(sl)));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p.shade + x), s);
}

template <bool Top>
__attribute__((target("avx2"))) void rulesAvx2(const RulesLine& p) {
    const __m256i lim = _mm256_set1_epi8(static_cast<char>(p.quiet));
    const RulesConstants k{_mm256_setzero_si256(),  _mm256_set1_epi32(1),    _mm256_set1_epi32(-1),
                           _mm256_set1_epi32(p.t1), _mm256_set1_epi32(p.t2), _mm256_set1_epi32(p.B),
                           _mm256_set1_epi32(p.r),  _mm256_set1_epi32(-p.r), _mm256_set1_epi32(p.cap),
                           _mm256_set1_epi64x(p.c)};
    // The quiet scan on locals: the stores below may not be taken for changing them.
    const unsigned char *const U = p.U, *const L = p.L;
    unsigned char* const keep = p.keep;
    uint32_t* const lives = p.live;
    int32_t *const change = p.change, *const shade = p.shade;
    const size_t blocks = p.blocks;
    for (size_t b = 0; b < blocks; ++b) {
        const size_t x0 = b * 32;
        const __m256i ub = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(U + x0));
        const __m256i lb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(L + x0));
        if (keep != nullptr)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(keep + x0), lb);
        const __m256i db = _mm256_or_si256(_mm256_subs_epu8(ub, lb), _mm256_subs_epu8(lb, ub));
        const uint32_t loud =
            ~uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(db, lim), lim)));
        const uint32_t live = lives[b];
        if ((loud | live) == 0)
            continue;
        lives[b] = loud;
        for (size_t g = 0; g < 4; ++g) {
            const size_t x = x0 + 8 * g;
            if (((loud >> (8 * g)) & 0xffu) == 0) {
                // Quiet columns only clear their counters.
                if (((live >> (8 * g)) & 0xffu) != 0) {
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(change + x), k.zero);
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(shade + x), k.zero);
                }
                continue;
            }
            if constexpr (Top)
                shadowTopGroup(p, k, x);
            else
                shadowBelowGroup(p, k, x);
        }
    }
}

// The same rules with SSE2, four columns to a vector: the selects, 32-bit minima and maxima and
// 64-bit comparisons the level lacks are built from masks.
namespace rules_sse2 {
using V = __m128i;
__attribute__((target("sse2"))) inline V pick(V a, V b, V m) { // m ? b : a
    return _mm_or_si128(_mm_andnot_si128(m, a), _mm_and_si128(m, b));
}
__attribute__((target("sse2"))) inline V max32(V a, V b) {
    return pick(b, a, _mm_cmpgt_epi32(a, b));
}
__attribute__((target("sse2"))) inline V min32(V a, V b) {
    return pick(a, b, _mm_cmpgt_epi32(a, b));
}
__attribute__((target("sse2"))) inline bool none(V m) {
    return _mm_movemask_epi8(m) == 0;
}
// Four bytes widened to 32-bit lanes.
__attribute__((target("sse2"))) inline V bytes4(const unsigned char* p) {
    int32_t w;
    std::memcpy(&w, p, sizeof w);
    const V z = _mm_setzero_si128();
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(w), z), z);
}
// The four 32-bit lanes of v sign-extended to 64 bits, low two and high two.
__attribute__((target("sse2"))) inline V wideLo(V v) {
    return _mm_unpacklo_epi32(v, _mm_srai_epi32(v, 31));
}
__attribute__((target("sse2"))) inline V wideHi(V v) {
    return _mm_unpackhi_epi32(v, _mm_srai_epi32(v, 31));
}
// Where the four 64-bit entries at a are -1, as 32-bit lanes.
__attribute__((target("sse2"))) inline V unsetAt(const long* a) {
    const V all = _mm_set1_epi32(-1);
    const V lo = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const V*>(a)), all);
    const V hi = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const V*>(a + 2)), all);
    // Both halves of an entry: the low halves' and the high halves' masks, anded.
    const __m128 l = _mm_castsi128_ps(lo), h = _mm_castsi128_ps(hi);
    return _mm_and_si128(_mm_castps_si128(_mm_shuffle_ps(l, h, _MM_SHUFFLE(2, 0, 2, 0))),
                         _mm_castps_si128(_mm_shuffle_ps(l, h, _MM_SHUFFLE(3, 1, 3, 1))));
}
// lo and hi into the four 64-bit entries at a whose 32-bit lanes of m are set.
__attribute__((target("sse2"))) inline void putWhere(long* a, V m, V lo, V hi) {
    if (none(m))
        return;
    auto* p = reinterpret_cast<V*>(a);
    _mm_storeu_si128(p, pick(_mm_loadu_si128(p), lo, _mm_unpacklo_epi32(m, m)));
    _mm_storeu_si128(p + 1, pick(_mm_loadu_si128(p + 1), hi, _mm_unpackhi_epi32(m, m)));
}

struct Constants {
    V zero, one, all, t1, t2, B, r, minusR, cap, c, floor0;
};

__attribute__((target("sse2"))) inline void shadowTopGroup(const RulesLine& p, const Constants& k, size_t x) {
    const V zero = k.zero, one = k.one, all = k.all, c = k.c;
    const V u = bytes4(p.U + x), l = bytes4(p.L + x);
    const V d = _mm_sub_epi32(u, l);
    const V lighter = _mm_cmpgt_epi32(zero, d);
    const V m = _mm_sub_epi32(_mm_xor_si128(d, lighter), lighter);
    const V changed = _mm_cmpgt_epi32(m, k.t2);
    V a = _mm_loadu_si128(reinterpret_cast<const V*>(p.change + x));
    const V up = max32(_mm_add_epi32(a, one), one);
    const V down = min32(_mm_sub_epi32(a, one), all);
    a = _mm_and_si128(pick(up, down, lighter), changed);
    putWhere(p.a1 + x, _mm_cmpgt_epi32(k.minusR, a), c, c);
    putWhere(p.a0 + x, _mm_cmpgt_epi32(a, k.r), c, c);
    const V r1 = _mm_add_epi32(k.r, one);
    a = pick(a, r1, _mm_cmpgt_epi32(a, _mm_set1_epi32(INT32_MAX / 2)));
    a = pick(a, _mm_sub_epi32(zero, r1), _mm_cmpgt_epi32(_mm_set1_epi32(INT32_MIN / 2), a));
    _mm_storeu_si128(reinterpret_cast<V*>(p.change + x), a);
    putWhere(p.a4 + x, changed, c, c);
    const V strong = _mm_cmpgt_epi32(m, k.t1);
    V s = zero;
    if (!none(strong)) {
        s = _mm_loadu_si128(reinterpret_cast<const V*>(p.shade + x));
        const V darkerUp = _mm_andnot_si128(lighter, _mm_and_si128(strong, _mm_cmpgt_epi32(k.B, l)));
        const V lighterUp = _mm_and_si128(lighter, _mm_and_si128(strong, _mm_cmpgt_epi32(k.B, u)));
        V dark = zero, light = zero;
        if (!none(darkerUp))
            dark = _mm_and_si128(darkerUp, _mm_or_si128(_mm_cmpgt_epi32(s, zero), unsetAt(p.a2 + x)));
        if (!none(lighterUp))
            light = _mm_and_si128(lighterUp, _mm_or_si128(_mm_cmpgt_epi32(zero, s), unsetAt(p.a3 + x)));
        const V s2 = max32(_mm_add_epi32(s, one), one);
        const V over = _mm_sub_epi32(s2, min32(s2, k.cap));
        const V sl = max32(min32(_mm_sub_epi32(s, one), all), _mm_set1_epi32(INT32_MIN + 1));
        s = _mm_or_si128(_mm_and_si128(dark, min32(s2, _mm_set1_epi32(INT32_MAX - 1))),
                         _mm_and_si128(light, sl));
        putWhere(p.a2 + x, dark, _mm_sub_epi64(c, wideLo(over)), _mm_sub_epi64(c, wideHi(over)));
        putWhere(p.a3 + x, light, c, c);
    }
    _mm_storeu_si128(reinterpret_cast<V*>(p.shade + x), s);
}

__attribute__((target("sse2"))) inline void shadowBelowGroup(const RulesLine& p, const Constants& k,
                                                             size_t x) {
    const V zero = k.zero, one = k.one, all = k.all, c = k.c;
    const V u = bytes4(p.U + x), l = bytes4(p.L + x);
    const V d = _mm_sub_epi32(u, l);
    const V lighter = _mm_cmpgt_epi32(zero, d);
    const V m = _mm_sub_epi32(_mm_xor_si128(d, lighter), lighter);
    const V strong = _mm_cmpgt_epi32(m, k.t1);
    V a = zero;
    if (!none(strong)) {
        a = _mm_loadu_si128(reinterpret_cast<const V*>(p.change + x));
        const V open = pick(unsetAt(p.a0 + x), unsetAt(p.a1 + x), lighter);
        const V up = max32(_mm_add_epi32(a, one), one);
        const V down = min32(_mm_sub_epi32(a, one), all);
        const V next = pick(up, down, lighter);
        const V moved = _mm_and_si128(strong, open);
        const V hit1 = _mm_and_si128(_mm_and_si128(moved, lighter), _mm_cmpgt_epi32(k.minusR, next));
        const V hit0 = _mm_andnot_si128(lighter, _mm_and_si128(moved, _mm_cmpgt_epi32(next, k.r)));
        a = _mm_andnot_si128(_mm_or_si128(hit0, hit1), pick(a, next, moved));
        a = _mm_and_si128(a, strong);
        putWhere(p.a1 + x, hit1, k.floor0, k.floor0);
        putWhere(p.a0 + x, hit0, k.floor0, k.floor0);
        putWhere(p.a4 + x, _mm_and_si128(strong, unsetAt(p.a4 + x)), c, c);
    }
    _mm_storeu_si128(reinterpret_cast<V*>(p.change + x), a);
    const V changed = _mm_cmpgt_epi32(m, k.t2);
    V s = zero;
    if (!none(changed)) {
        putWhere(p.a5 + x, changed, c, c);
        s = _mm_loadu_si128(reinterpret_cast<const V*>(p.shade + x));
        const V dark = _mm_andnot_si128(lighter, _mm_and_si128(changed, _mm_cmpgt_epi32(k.B, l)));
        const V light = _mm_and_si128(lighter, _mm_and_si128(changed, _mm_cmpgt_epi32(k.B, u)));
        const V inc = _mm_andnot_si128(_mm_cmpeq_epi32(s, _mm_set1_epi32(INT32_MAX)), one);
        const V sd = min32(max32(_mm_add_epi32(s, inc), one), k.cap);
        const V sl = max32(min32(_mm_sub_epi32(s, one), all), _mm_sub_epi32(zero, k.cap));
        s = _mm_or_si128(_mm_and_si128(dark, sd), _mm_and_si128(light, sl));
        const V c1 = _mm_sub_epi64(c, _mm_set1_epi64x(1)), c2 = _mm_add_epi64(c, _mm_set1_epi64x(1));
        putWhere(p.a2 + x, dark, _mm_sub_epi64(c1, wideLo(sd)), _mm_sub_epi64(c1, wideHi(sd)));
        putWhere(p.a3 + x, light, _mm_add_epi64(c2, wideLo(sl)), _mm_add_epi64(c2, wideHi(sl)));
    }
    _mm_storeu_si128(reinterpret_cast<V*>(p.shade + x), s);
}

template <bool Top>
__attribute__((target("sse2"))) void rules(const RulesLine& p) {
    const V lim = _mm_set1_epi8(static_cast<char>(p.quiet));
    const Constants k{_mm_setzero_si128(),  _mm_set1_epi32(1),     _mm_set1_epi32(-1),
                      _mm_set1_epi32(p.t1), _mm_set1_epi32(p.t2),  _mm_set1_epi32(p.B),
                      _mm_set1_epi32(p.r),  _mm_set1_epi32(-p.r),  _mm_set1_epi32(p.cap),
                      _mm_set1_epi64x(p.c), _mm_set1_epi64x(std::max<long>(p.c - p.r, 0))};
    const unsigned char *const U = p.U, *const L = p.L;
    unsigned char* const keep = p.keep;
    uint32_t* const lives = p.live;
    int32_t *const change = p.change, *const shade = p.shade;
    const size_t blocks = p.blocks;
    for (size_t b = 0; b < blocks; ++b) {
        const size_t x0 = b * 32;
        uint32_t loud = 0;
        for (size_t h = 0; h < 2; ++h) {
            const V ub = _mm_loadu_si128(reinterpret_cast<const V*>(U + x0 + 16 * h));
            const V lb = _mm_loadu_si128(reinterpret_cast<const V*>(L + x0 + 16 * h));
            if (keep != nullptr)
                _mm_storeu_si128(reinterpret_cast<V*>(keep + x0 + 16 * h), lb);
            const V db = _mm_or_si128(_mm_subs_epu8(ub, lb), _mm_subs_epu8(lb, ub));
            loud |= (~uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(db, lim), lim))) & 0xffffu)
                    << (16 * h);
        }
        const uint32_t live = lives[b];
        if ((loud | live) == 0)
            continue;
        lives[b] = loud;
        for (size_t g = 0; g < 8; ++g) {
            const size_t x = x0 + 4 * g;
            if (((loud >> (4 * g)) & 0xfu) == 0) {
                if (((live >> (4 * g)) & 0xfu) != 0) {
                    _mm_storeu_si128(reinterpret_cast<V*>(change + x), k.zero);
                    _mm_storeu_si128(reinterpret_cast<V*>(shade + x), k.zero);
                }
                continue;
            }
            if constexpr (Top)
                shadowTopGroup(p, k, x);
            else
                shadowBelowGroup(p, k, x);
        }
    }
}
} // namespace rules_sse2
#endif

} // namespace

// --- edge search ---


int32_t CCalcEdge3::initialize(const CImg::tagIMGSET& page, const uint8_t thresholds[2], int64_t n,
                               int64_t brightness, bool shadowTop, int64_t cap) {
    m_t1 = thresholds[0];
    m_t2 = thresholds[1];
    m_n = std::max<int64_t>(n, 1);
    m_brightness = brightness;
    m_shadowTop = shadowTop;
    m_cap = cap < 0 ? kLongMax : cap;
    m_compared = 0;
    m_queued = m_slot = 0;
    m_ydpi = page.ydpi;
    m_r = m_ydpi * 250 > 50799 ? m_ydpi * 250 / 25400 : 1;
    m_width = page.width;
    m_step = (page.bpp == 24 && page.order != 1) ? 3 : 1;
    m_vector = sizeScanLevel();
    // A line length of 0 is derived from the width; planar lines hold three planes.
    long sync = page.sync != 0 ? page.sync : page.bpp == 24 ? page.width * 3 : page.width;
    if (page.bpp == 24 && page.order == 1)
        sync /= 3;
    if (sync == 0)
        return MRL_E_INVALIDARG;
    try {
        m_ring.assign(static_cast<size_t>(m_n) * static_cast<size_t>(m_width), 0);
        m_change.assign(static_cast<size_t>(m_width), 0);
        m_shade.assign(static_cast<size_t>(m_width), 0);
        m_live.assign(static_cast<size_t>(m_width / 32 + 1), 0);
        m_loud.assign(static_cast<size_t>(m_width / 32 + 1), 0);
    } catch (...) {
        return MRL_E_NOMEMORY;
    }
    return 0;
}

void CCalcEdge3::search(const unsigned char* line, std::array<std::vector<int64_t>, 6>& arrays,
                        const unsigned char* upper, bool keep) {
    const size_t w = static_cast<size_t>(m_width);
    unsigned char* slot = m_ring.data() + static_cast<size_t>(m_slot) * w;
    const unsigned char* L = slot;
#if defined(MRLIP_SIZE3_X86)
    // The vector rules on SSE2 or AVX2; the shadow-below ones in 32 bits take a shadow limit within
    // them (as Initialize leaves it).
    const bool vectorRules = m_vector >= 1 && (m_shadowTop || m_cap <= INT32_MAX);
#else
    const bool vectorRules = false;
#endif
    // The vector rules keep a one-byte line as they pass over it, unless it is to be compared with
    // itself from the ring.
    unsigned char* keepTo = nullptr;
    if (m_step != 1)
        for (size_t x = 0; x < w; ++x)
            slot[x] = line[x * 3];
    else {
        if (keep && vectorRules && (upper != nullptr || m_n > 1))
            keepTo = slot;
        else if (keep)
            std::memcpy(slot, line, w);
        L = line;
    }
    // The slot written next is the one of the line n - 1 back.
    if (++m_slot == m_n)
        m_slot = 0;
    if (++m_queued < m_n) {
        if (keepTo != nullptr)
            std::memcpy(keepTo, line, w);
        return;
    }
    const unsigned char* U = upper != nullptr ? upper : m_ring.data() + static_cast<size_t>(m_slot) * w;
    const long c = m_compared;
    const long r = m_r;
    const int B = static_cast<int>(std::clamp<long>(m_brightness, 0, 255));
    const int t1 = m_t1, t2 = m_t2;
    const long cap = m_cap;
    long *a0 = arrays[0].data(), *a1 = arrays[1].data(), *a2 = arrays[2].data(), *a3 = arrays[3].data(),
         *a4 = arrays[4].data(), *a5 = arrays[5].data();
    // Columns whose difference stays at or below both thresholds only clear their counters: per 32
    // columns the loud ones are found at once, and only counters that may be set are cleared.
    const int quiet = std::min(t1, t2);
    constexpr size_t kBlock = 32;
    const size_t blocks = w / kBlock;
    int32_t* const change = m_change.data();
    int32_t* const shade = m_shade.data();
    const bool shadowTop = m_shadowTop;
    auto column = [&](size_t x) __attribute__((always_inline)) {
        const int d = int(U[x]) - int(L[x]);
        const int m = d < 0 ? -d : d;
        const bool darker = d >= 0;
        int32_t& a = change[x];
        int32_t& s = shade[x];
        if (!shadowTop) {
            if (m <= t1)
                a = 0;
            else if (!darker) {
                if (a1[x] == -1) {
                    a = std::min(a - 1, -1);
                    if (a < -r) {
                        a = 0;
                        a1[x] = std::max<long>(c - r, 0);
                    }
                }
            } else if (a0[x] == -1) {
                a = std::max(a + 1, 1);
                if (a > r) {
                    a = 0;
                    a0[x] = std::max<long>(c - r, 0);
                }
            }
            if (m > t1 && a4[x] == -1)
                a4[x] = c;
            if (m > t2) {
                a5[x] = c;
                if (darker && L[x] < B) {
                    const long s2 = std::min<long>(s < 0 ? 1 : long(s) + 1, cap);
                    a2[x] = c - 1 - s2;
                    s = static_cast<int32_t>(std::min<long>(s2, INT32_MAX));
                } else if (!darker && U[x] < B) {
                    const long s2 = std::max<long>(s > 0 ? -1 : long(s) - 1, -cap);
                    a3[x] = c + 1 + s2;
                    s = static_cast<int32_t>(std::max<long>(s2, INT32_MIN + 1));
                } else
                    s = 0;
            } else
                s = 0;
        } else {
            // Selected rather than branched on: the sign of the change flips from column to column.
            const bool changed = m > t2;
            a = !changed ? 0 : darker ? std::max(a + 1, 1) : std::min(a - 1, -1);
            a1[x] = changed && !darker && a < -r ? c : a1[x];
            a0[x] = changed && darker && a > r ? c : a0[x];
            if (a > INT32_MAX / 2 || a < INT32_MIN / 2)
                a = a > 0 ? int32_t(r + 1) : int32_t(-r - 1);
            if (m > t1) {
                if (darker) {
                    if (L[x] >= B || (s < 1 && a2[x] != -1))
                        s = 0;
                    else {
                        const long s2 = std::max<long>(long(s) + 1, 1);
                        a2[x] = c - s2 + std::min(s2, cap);
                        s = static_cast<int32_t>(std::min<long>(s2, INT32_MAX - 1));
                    }
                } else {
                    if (U[x] >= B || (s >= 0 && a3[x] != -1))
                        s = 0;
                    else {
                        s = std::max<int32_t>(std::min(s - 1, -1), INT32_MIN + 1);
                        a3[x] = c;
                    }
                }
            } else
                s = 0;
            if (m > t2)
                a4[x] = c;
        }
    };
    uint32_t* const louds = m_loud.data();
    uint32_t* const live = m_live.data();
#if defined(MRLIP_SIZE3_X86)
    if (vectorRules) {
        const int capped = static_cast<int>(std::min<long>(cap, INT32_MAX));
        const RulesLine p{U,  L,  keepTo, change, shade, live, a0, a1, a2, a3, a4, a5, c, static_cast<int>(r),
                          B,  t1, t2,     quiet,  capped, blocks};
        if (m_vector >= 2)
            shadowTop ? rulesAvx2<true>(p) : rulesAvx2<false>(p);
        else
            shadowTop ? rules_sse2::rules<true>(p) : rules_sse2::rules<false>(p);
        if (keepTo != nullptr && blocks * kBlock < w)
            std::memcpy(keepTo + blocks * kBlock, L + blocks * kBlock, w - blocks * kBlock);
        // The last part block's loud columns from the 32 columns that end the line, where it has them.
        if (const size_t x0 = blocks * kBlock, tail = w - x0; tail != 0) {
            uint32_t loud = 0;
            if (blocks > 0) {
                loudColumns(U + w - kBlock, L + w - kBlock, 1, quiet, m_vector, &loud);
                loud >>= kBlock - tail;
            } else
                for (size_t i = 0; i < tail; ++i) {
                    const int d = int(U[x0 + i]) - int(L[x0 + i]);
                    loud |= uint32_t((d < 0 ? -d : d) > quiet) << i;
                }
            for (uint32_t m = live[blocks] & ~loud; m != 0; m &= m - 1) {
                const size_t x = x0 + static_cast<size_t>(__builtin_ctz(m));
                change[x] = shade[x] = 0;
            }
            live[blocks] = loud;
            for (uint32_t m = loud; m != 0; m &= m - 1)
                column(x0 + static_cast<size_t>(__builtin_ctz(m)));
        }
    } else
#endif
    {
        loudColumns(U, L, static_cast<int64_t>(blocks), quiet, m_vector, louds);
        for (size_t b = 0; b < blocks; ++b) {
            const uint32_t loud = louds[b];
            const size_t x0 = b * kBlock;
            for (uint32_t m = live[b] & ~loud; m != 0; m &= m - 1) {
                const size_t x = x0 + static_cast<size_t>(__builtin_ctz(m));
                change[x] = 0;
                shade[x] = 0;
            }
            live[b] = loud;
            for (uint32_t m = loud; m != 0; m &= m - 1)
                column(x0 + static_cast<size_t>(__builtin_ctz(m)));
        }
        for (size_t x = blocks * kBlock; x < w; ++x)
            column(x);
    }
    --m_queued;
    ++m_compared;
}

// --- set-up and strips ---

int32_t CDetectSize3::Initialize(const CImg::tagIMGSET& page, const tagOPTION& option) {
    m_initialized = false;
    m_resulted = false;
    if (option.dwSize != sizeof(tagOPTION) || page.xdpi < 1 || page.ydpi < 1)
        return MRL_E_INVALIDARG;
    m_slant = m_s1 = m_s2 = {1, 0};
    m_left = m_bottom = m_right = m_top = 0;
    std::memset(m_pt, 0, sizeof m_pt);
    std::memset(m_check, 0, sizeof m_check);
    m_agree = false;
    m_fromFirst = true;
    CImg::tagIMGSET set = page;
    set.width = clamp32(set.width);
    set.height = clamp32(set.height);
    set.xdpi = clamp32(set.xdpi);
    set.ydpi = clamp32(set.ydpi);
    if (set.width < 0)
        return MRL_E_INVALIDARG;
    try {
        for (auto& e : m_edges)
            e.assign(static_cast<size_t>(set.width), -1);
    } catch (...) {
        return MRL_E_NOMEMORY;
    }
    m_received = set;
    m_page = m_revised = set;
    m_page.image = m_revised.image = nullptr;
    m_page.sync = m_revised.sync = 0;
    m_option = option;
    for (int64_t* v : {&m_option.ptSensor1[0], &m_option.ptSensor1[1], &m_option.ptSensor2[0], &m_option.ptSensor2[1],
                       &m_option.lMargin, &m_option.lLineDistance, &m_option.lShadowLimit, &m_option.lBrightness})
        *v = clamp32(*v);
    m_cm = set.xdpi * 100 / 254;
    m_mm = m_option.lMargin >= 0 ? m_option.lMargin : set.xdpi * 10 / 254;
    if (m_option.lShadowLimit < 1)
        m_option.lShadowLimit = 15 * set.ydpi / 254;
    if (m_option.lBrightness < 1)
        m_option.lBrightness = 100;
    if (m_option.lLineDistance < 1)
        m_option.lLineDistance = 15 * set.ydpi / 254;
    if (m_option.lLineDistance < 1)
        m_option.lLineDistance = 1;
    const uint8_t thresholds[2] = {static_cast<uint8_t>(m_option.lThreshold1 < 0 ? 10 : m_option.lThreshold1 & 0xff),
                                   static_cast<uint8_t>(m_option.lThreshold2 < 0 ? 50 : m_option.lThreshold2 & 0xff)};
    if (int32_t r = m_calc.initialize(set, thresholds, m_option.lLineDistance, m_option.lBrightness,
                                      m_option.bShadowTop != 0, m_option.lShadowLimit))
        return r;
    m_initialized = true;
    return 0;
}

int32_t CDetectSize3::last(const CImg::tagIMGSET& strip) {
    if (strip.image == nullptr || strip.height < 1)
        return 0;
    return piece(strip);
}

void CDetectSize3::restoreCollected() {
    m_edges = m_keptEdges;
    m_cm = m_keptCm;
    m_mm = m_keptMm;
    m_revised = m_keptRevised;
}

int32_t CDetectSize3::piece(const CImg::tagIMGSET& strip) {
    // Strips of the set-up page's width and depth only: the edge arrays are its width.
    if (!m_initialized || strip.width != m_received.width || strip.width < 1 || strip.bpp != m_received.bpp ||
        (strip.bpp != 8 && strip.bpp != 24) || strip.order != m_received.order || strip.height < 0)
        return MRL_E_INVALIDARG;
    if (strip.height == 0)
        return 0;
    if (strip.image == nullptr)
        return MRL_E_INVALIDARG;
    if (m_resulted) {
        try {
            restoreCollected();
        } catch (...) {
            m_initialized = false;
            return MRL_E_NOMEMORY;
        }
        m_resulted = false;
    }
    const bool planes = strip.bpp == 24 && strip.order == 1;
    const long bytes = strip.bpp == 24 && !planes ? strip.width * 3 : strip.width;
    long sync = strip.sync != 0 ? strip.sync : strip.bpp == 24 ? strip.width * 3 : strip.width;
    long pitch = sync;
    const unsigned char* base = strip.image;
    if (planes) {
        // The second of three planes; each line of a plane is a third of the line length.
        pitch = sync / 3;
        base += pitch;
        if (pitch < bytes)
            return MRL_E_INVALIDARG;
    } else if (sync < bytes) {
        return MRL_E_INVALIDARG;
    } else if (strip.bpp == 24) {
        base += 1;
    }
    // One-byte lines are compared in place within the strip; only the last n are kept for the
    // strips that follow.
    const long n = m_calc.lineDistance();
    const bool inPlace = m_calc.step() == 1;
    for (long y = 0; y < strip.height; ++y) {
        const unsigned char* upper = inPlace && y - n + 1 >= 0 ? base + (y - n + 1) * sync : nullptr;
        m_calc.search(base + y * sync, m_edges, upper, !inPlace || y >= strip.height - n);
    }
    m_calc.end();
    return 0;
}

bool CDetectSize3::IsTooLongPaper() const {
    return m_option.lPaperLength > 0 && m_option.lPaperLength >= 9000 * m_page.ydpi / 254;
}

int32_t CDetectSize3::result(const CImg::tagIMGSET& page, tagDETECTSIZEINFO& info, const tagOPTION& option) {
    if (info.dwSize != sizeof(tagDETECTSIZEINFO))
        return MRL_E_INVALIDARG;
    if (int32_t r = Initialize(page, option); r < 0)
        return r;
    if (int32_t r = piece(page); r < 0)
        return r;
    return result(info, option);
}

int32_t CDetectSize3::result(tagDETECTSIZEINFO& info, const tagOPTION& option) {
    if (!m_initialized)
        return MRL_E_INVALIDARG;
    m_option.lReserved = option.lReserved;
    m_option.lPaperLength = clamp32(option.lPaperLength);
    m_option.lTailMargin = clamp32(option.lTailMargin);
    m_option.lTopMargin = clamp32(option.lTopMargin);
    m_option.lLeftMargin = clamp32(option.lLeftMargin);
    m_option.lRightMargin = clamp32(option.lRightMargin);
    try {
        if (m_resulted) {
            restoreCollected();
        } else {
            m_keptEdges = m_edges;
            m_keptCm = m_cm;
            m_keptMm = m_mm;
            m_keptRevised = m_revised;
        }
        m_resulted = true;
        revise_edge_data();
        calc_slant_and_rect();
        calc_points();
        make_result(info);
    } catch (...) {
        m_initialized = false;
        return MRL_E_NOMEMORY;
    }
    return 0;
}

// --- revision ---

void CDetectSize3::revise_edge_data() {
    revise_resolution();
    revise_shadow_edge_data();
    revise_border_edge_data();
    remove_noize();
}

void CDetectSize3::revise_resolution() {
    const long X = m_page.xdpi, Y = m_page.ydpi;
    if (X == 0 || Y == 0 || X == Y)
        return;
    if (Y < X) {
        const long w2 = m_page.width * Y / X;
        for (auto& e : m_edges) {
            std::vector<long> out(static_cast<size_t>(std::max<long>(w2, 0)));
            long acc = 0;
            for (long i = 0; i < w2; ++i, acc += X)
                out[static_cast<size_t>(i)] = e[static_cast<size_t>(acc / Y)];
            e.swap(out);
        }
        m_cm = m_cm * Y / X;
        m_mm = m_mm * Y / X;
        m_revised.width = w2;
        m_revised.xdpi = Y;
    } else {
        for (auto& e : m_edges)
            for (long& v : e)
                if (v != -1)
                    v = v * X / Y;
        m_revised.ydpi = X;
        m_revised.height = X * m_page.height / Y;
    }
}

void CDetectSize3::revise_shadow_edge_data() {
    auto &a2 = m_edges[2], &a3 = m_edges[3], &a5 = m_edges[5];
    const long n = m_option.lLineDistance;
    for (size_t x = 0; x < a5.size(); ++x) {
        if (!m_option.bShadowTop) {
            a5[x] = a3[x] == -1 ? a2[x] : std::max(a2[x], a3[x]);
        } else {
            if (a2[x] != -1)
                a2[x] += n;
            if (a3[x] != -1)
                a3[x] += n;
            if (a2[x] == -1)
                a5[x] = a3[x];
            else if (a3[x] == -1)
                a5[x] = a2[x];
            else
                a5[x] = std::min(a2[x], a3[x]);
        }
    }
}

void CDetectSize3::revise_border_edge_data() {
    auto &a0 = m_edges[0], &a1 = m_edges[1], &a4 = m_edges[4];
    const long n = m_option.lLineDistance;
    const long half = 5 * m_revised.ydpi / 254;
    for (size_t x = 0; x < a4.size(); ++x) {
        // Decided before the moves: a moved edge may land on -1.
        const bool none = a0[x] == -1 || a1[x] == -1;
        if (!m_option.bShadowTop) {
            if (a0[x] != -1)
                a0[x] += n;
            if (a1[x] != -1)
                a1[x] += 9 * n / 5;
        } else if (a0[x] != -1) {
            a0[x] -= n;
        }
        if (none) {
            a4[x] = -1;
            continue;
        }
        if (!m_option.bShadowTop)
            a4[x] = a0[x] > a1[x] + half ? a1[x] : a0[x];
        else
            a4[x] = std::max(a0[x], a1[x]);
    }
}

void CDetectSize3::remove_noize() {
    const long limit = m_received.xdpi * 100 / 254;
    filtering_edge_data(m_edges[5].data(), static_cast<long>(m_edges[5].size()), limit);
    filtering_edge_data(m_edges[4].data(), static_cast<long>(m_edges[4].size()), limit);
}

// --- slant ---

bool CDetectSize3::calc_slant_and_width_core(int k, bool minSide, Mrl::tagPOINT& slant, long& left, long& right) {
    std::vector<long>& e = m_edges[static_cast<size_t>(k)];
    left = firstValid(e);
    right = lastValid(e);
    if (left < 0 || right <= left)
        return false;
    const long xd = m_revised.xdpi;
    const long window = xd * 100 < 10160 ? 3 : oddWindow(xd * 100 / 2540);
    revise_median_ex(e.data() + left, right - left, window);
    const long n = m_option.lLineDistance, cEnd = m_calc.compared();
    for (long x = left; x < right; ++x) {
        long& v = e[static_cast<size_t>(x)];
        if (minSide ? v <= 180 * n / 100 : v > cEnd)
            v = -1;
    }
    std::vector<long> outline;
    long contact = left;
    if (!get_outline_ex(e.data(), left, right, outline, contact, minSide))
        throw std::bad_alloc();
    std::vector<long> chains[2];
    if (!get_sep_xvec_ex(e.data(), outline, chains, minSide))
        throw std::bad_alloc();
    if (chains[0].empty() || chains[1].empty())
        return false;
    const long e1 = chains[0].back(), e2 = chains[1].back();
    const long flat = e[static_cast<size_t>(e1)] == e[static_cast<size_t>(e2)] ? e2 - e1 : 0;
    const long wL = e1 - chains[0].front(), wR = chains[1].front() - e2;
    if (flat >= wL && flat >= wR) {
        slant = {flat, 0};
        return true;
    }
    const bool useLeft = wR < wL;
    std::vector<Mrl::tagPOINT> segs;
    if (!get_pvec(e.data(), useLeft ? chains[0] : chains[1], segs))
        throw std::bad_alloc();
    std::vector<Mrl::tagPOINT> kept;
    for (const auto& p : segs) {
        const float sq = static_cast<float>(static_cast<double>(m128(p.x, p.x) + m128(p.y, p.y)));
        if (std::sqrt(static_cast<double>(sq)) >= static_cast<double>(m_cm))
            kept.push_back(p);
    }
    if (kept.empty())
        return false;
    if (kept.size() > 1) {
        size_t best = 0;
        for (size_t i = 1; i < kept.size(); ++i)
            if (std::abs(kept[i].x) > std::abs(kept[best].x) ||
                (std::abs(kept[i].x) == std::abs(kept[best].x) && std::abs(kept[i].y) > std::abs(kept[best].y)))
                best = i;
        const double s = kept[best].x != 0 ? double(kept[best].y) / double(kept[best].x) : 0.0;
        std::vector<Mrl::tagPOINT> near;
        for (const auto& p : kept) {
            const double q = p.x != 0 ? double(p.y) / double(p.x) : 0.0;
            if (q >= s - 0.1 && q <= s + 0.1)
                near.push_back(p);
        }
        kept.swap(near);
    }
    long sx = 0, sy = 0;
    for (const auto& p : kept) {
        sx = clamp32(sx + p.x);
        sy = clamp32(sy + p.y);
    }
    slant = useLeft ? Mrl::tagPOINT{sy, sx} : Mrl::tagPOINT{sx, sy};
    return true;
}

void CDetectSize3::top_and_bottom() {
    const auto& topEdge = m_edges[m_option.bShadowTop ? 5 : 4];
    const auto& bottomEdge = m_edges[m_option.bShadowTop ? 4 : 5];
    m_top = smallestEntry(topEdge);
    m_bottom = largestEntry(bottomEdge);
}

void CDetectSize3::calc_slant_and_rect() {
    m_agree = false;
    m_fromFirst = true;
    Mrl::tagPOINT s1{1, 0}, s2{1, 0};
    long l1 = -1, r1 = -1, l2 = -1, r2 = -1;
    bool ok1 = calc_slant_and_width_core(kFirst(), true, s1, l1, r1);
    bool ok2 = calc_slant_and_width_core(kSecond(), false, s2, l2, r2);
    if (s2.y != 0)
        std::swap(s2.x, s2.y);
    const bool shadowOk = m_option.bShadowTop ? ok1 : ok2;
    const bool borderOk = m_option.bShadowTop ? ok2 : ok1;
    bool slanted = shadowOk && !IsTooLongPaper();
    bool cannotAgree = false;
    if (slanted && !borderOk) {
        if (m_option.bShadowTop)
            s2 = s1;
        else
            s1 = s2;
        cannotAgree = true;
    }
    if (!slanted) {
        m_slant = {1, 0};
        calc_rect();
        return;
    }
    m_s1 = s1;
    m_s2 = s2;
    if (m_option.bUseSecondSlant) {
        m_slant = s2;
        m_fromFirst = !ok2;
    } else {
        m_slant = s1;
        m_fromFirst = ok1;
    }
    auto norm = [](Mrl::tagPOINT p) { return p.x < p.y ? Mrl::tagPOINT{p.y, -p.x} : p; };
    const Mrl::tagPOINT n1 = norm(s1), n2 = norm(s2);
    // Sides that failed to give a span do not widen the rectangle.
    long left = kLongMax, right = kLongMin;
    for (auto [l, r] : {std::pair{l1, r1}, std::pair{l2, r2}})
        if (l >= 0) {
            left = std::min(left, l);
            right = std::max(right, r);
        }
    m_left = left == kLongMax ? 0 : left;
    m_right = right == kLongMin ? 0 : right;
    top_and_bottom();
    __int128 cross = m128(n2.y, n1.x) - m128(n1.y, n2.x);
    __int128 dot = m128(n1.x, n2.x) + m128(n1.y, n2.y);
    if (cross < 0)
        cross = -cross;
    if (dot < 0)
        dot = -dot;
    if (1024 * cross <= 18 * dot && !cannotAgree)
        m_agree = true;
    if (1024 * cross >= 108 * dot)
        m_slant = {1, 0};
}

void CDetectSize3::calc_rect() {
    long left = kLongMax, right = kLongMin;
    for (int k : {5, 4}) {
        const long f = firstValid(m_edges[static_cast<size_t>(k)]), l = lastValid(m_edges[static_cast<size_t>(k)]);
        if (f >= 0) {
            left = std::min(left, f);
            right = std::max(right, l);
        }
    }
    m_left = left == kLongMax ? 0 : left;
    m_right = right == kLongMin ? 0 : right;
    top_and_bottom();
}

// --- corners ---

void CDetectSize3::calc_points() {
    const long sx = m_slant.x, sy = m_slant.y, f = m_mm;
    if (sx != 0 && sy != 0) {
        long out[6];
        calc_intercept(out);
        calc_4points_core(out);
        const long d = vectorLength(sx, sy);
        if (d != 0) {
            if (f != 0) {
                auto mv = [&](Mrl::tagPOINT& p, __int128 dx, __int128 dy) {
                    p.x = clamp64(p.x + dx * f / d);
                    p.y = clamp64(p.y + dy * f / d);
                };
                if (sx <= sy) {
                    mv(m_pt[0], __int128(sx) + sy, __int128(sy) - sx);
                    mv(m_pt[1], __int128(sy) - 2 * __int128(sx), -2 * __int128(sy) - sx);
                    mv(m_pt[2], -2 * __int128(sx) - sy, __int128(sx) - 2 * __int128(sy));
                    mv(m_pt[3], __int128(sx) - sy, __int128(sx) + sy);
                } else {
                    mv(m_pt[0], __int128(sx) + 2 * __int128(sy), __int128(sy) - 2 * __int128(sx));
                    mv(m_pt[1], 2 * __int128(sy) - sx, -2 * __int128(sx) - sy);
                    mv(m_pt[2], -(__int128(sx) + sy), __int128(sx) - sy);
                    mv(m_pt[3], __int128(sx) - sy, __int128(sx) + sy);
                }
            }
            return;
        }
    }
    long left = m_left, right = m_right;
    if (m_agree) {
        const auto& shadow = m_edges[5];
        const long size = static_cast<long>(shadow.size());
        long first = -1, lastc = -1;
        for (long x = 0; x < size; ++x)
            if (shadow[static_cast<size_t>(x)] >= 0) {
                if (first < 0)
                    first = x;
                lastc = x;
            }
        left = left > 0 ? std::max<long>(first, 0) : 0;
        right = right + 1 < size ? (lastc >= 0 ? lastc : size - 1) : size - 1;
    }
    m_pt[0] = {left + f / 2, m_bottom - f};
    m_pt[1] = {right - f / 2, m_bottom - f};
    m_pt[2] = {right - f / 2, m_top + f};
    m_pt[3] = {left + f / 2, m_top + f};
    setCheckPoints();
}

void CDetectSize3::calc_intercept(long out[6]) {
    const long sx = m_slant.x, sy = m_slant.y;
    const long u = std::max(sx, sy), v = sy <= sx ? sy : -sx;
    const auto& a5 = m_edges[5];
    const auto& a4 = m_edges[4];
    const auto& bottomArr = m_option.bShadowTop ? a4 : a5;
    const auto& topArr = m_option.bShadowTop ? a5 : m_edges[0];
    // The intercepts are truncated quotients by u (never 0 here), clamped: both rise with the
    // numerator for a positive u and fall for a negative one, so the extreme intercept of an array is
    // the quotient of its extreme numerator, divided once.
    struct Span {
        __int128 lo = 0, hi = 0;
        bool any = false;
        void add(__int128 n) {
            lo = any ? std::min(lo, n) : n;
            hi = any ? std::max(hi, n) : n;
            any = true;
        }
    };
    auto perp = [&](long x, long y) { return m128(y, u) - m128(v, x); };
    auto para = [&](long x, long y) { return m128(y, v) + m128(x, u); };
    auto most = [&](const Span& r, long none) {
        return r.any ? clamp64(quot(u > 0 ? r.hi : r.lo, u)) : none;
    };
    auto least = [&](const Span& r, long none) {
        return r.any ? clamp64(quot(u > 0 ? r.lo : r.hi, u)) : none;
    };
    const long lo = std::max<long>(m_left, 0);
    auto each = [&](const std::vector<long>& arr, auto fn) {
        Span r;
        const long hi = std::min<long>(m_right, static_cast<long>(arr.size()));
        for (long x = lo; x < hi; ++x)
            if (arr[static_cast<size_t>(x)] != -1)
                r.add(fn(x, arr[static_cast<size_t>(x)]));
        return r;
    };
    const Span bottom = each(bottomArr, perp), shadow = each(a5, para), top = each(topArr, perp),
               border = each(a4, para);
    out[0] = most(bottom, kLongMin);
    out[1] = most(shadow, kLongMin);
    out[3] = least(shadow, kLongMax);
    out[2] = least(top, kLongMax);
    out[4] = std::max(out[1], most(border, kLongMin));
    out[5] = std::min(out[3], least(border, kLongMax));
    if (!m_agree) {
        out[1] = out[4];
        out[3] = out[5];
    } else {
        const long n = m_option.lLineDistance, cEnd = m_calc.compared();
        const bool touch = m_top <= n + 1 || m_bottom >= cEnd - n - 1;
        if (touch || m_right + 1 >= static_cast<long>(a5.size()))
            out[1] = out[4];
        if (touch || m_left <= 0)
            out[3] = out[5];
    }
}

void CDetectSize3::calc_4points_core(const long out[6]) {
    const long sx = m_slant.x, sy = m_slant.y;
    const long u = std::max(sx, sy), v = sy <= sx ? sy : -sx;
    const __int128 f = m128(u, u) + m128(v, v);
    auto meet = [&](long p, long q) -> Mrl::tagPOINT {
        if (f == 0)
            return {0, 0};
        return {clamp64(u * (u * __int128(q) - v * __int128(p)) / f), clamp64(u * (v * __int128(q) + u * __int128(p)) / f)};
    };
    Mrl::tagPOINT c1[4] = {meet(out[0], out[3]), meet(out[0], out[1]), meet(out[2], out[1]), meet(out[2], out[3])};
    Mrl::tagPOINT c2[4] = {meet(out[0], out[5]), meet(out[0], out[4]), meet(out[2], out[4]), meet(out[2], out[5])};
    // compare_points_result: the second candidate moved inward, then the rotated box of all eight.
    const long len = m_revised.ydpi * 1000 / 25400;
    const long d = vectorLength(sx, sy);
    if (d >= 1) {
        const long g = clamp64(m128(len, u + v) / d), h = clamp64(m128(len, v - u) / d), j = clamp64(m128(len, u - v) / d);
        auto add = [](Mrl::tagPOINT& p, long dx, long dy) {
            p.x = clamp64(__int128(p.x) + dx);
            p.y = clamp64(__int128(p.y) + dy);
        };
        add(c2[0], g, h);
        add(c2[1], h, -g);
        add(c2[2], -g, j);
        add(c2[3], j, g);
    }
    long Q = kLongMax, O = kLongMin, R = kLongMin, r = kLongMax;
    for (const auto* set : {c1, c2})
        for (int i = 0; i < 4; ++i) {
            const long along = clamp64((m128(u, set[i].x) + m128(v, set[i].y)) / u);
            const long across = clamp64((m128(u, set[i].y) - m128(v, set[i].x)) / u);
            Q = std::min(Q, along);
            O = std::max(O, along);
            R = std::max(R, across);
            r = std::min(r, across);
        }
    const __int128 A = m128(u, u) + m128(v, v);
    auto back = [&](long along, long across) -> Mrl::tagPOINT {
        if (A == 0)
            return {0, 0};
        return {clamp64(u * (u * __int128(along) - v * __int128(across)) / A),
                clamp64(u * (u * __int128(across) + v * __int128(along)) / A)};
    };
    const Mrl::tagPOINT res[4] = {back(Q, R), back(O, R), back(O, r), back(Q, r)};
    if (sy < sx)
        std::copy(res, res + 4, m_pt);
    else {
        m_pt[1] = res[0];
        m_pt[2] = res[1];
        m_pt[3] = res[2];
        m_pt[0] = res[3];
    }
    setCheckPoints();
}

void CDetectSize3::setCheckPoints() {
    const Mrl::tagPOINT q[3] = {m_pt[0], m_fromFirst ? m_pt[3] : m_pt[1], m_pt[2]};
    for (int i = 0; i < 3; ++i)
        m_check[i] = {clamp32(q[i].x), clamp32(q[i].y)};
}

// --- result ---

void CDetectSize3::make_result(tagDETECTSIZEINFO& info) {
    const long X = m_page.xdpi, Y = m_page.ydpi;
    Mrl::tagPOINT pt[4];
    std::copy(m_pt, m_pt + 4, pt);
    Mrl::tagPOINT slant = m_slant;
    long left = m_left, right = m_right, top = m_top, bottom = m_bottom;
    if (Y < X) {
        for (auto& p : pt)
            p.x = clamp64(m128(p.x, X) / Y);
        slant.x = clamp64(m128(slant.x, X) / Y);
        left = clamp64(m128(left, X) / Y);
        right = clamp64(m128(right, X) / Y);
    } else if (X < Y) {
        for (auto& p : pt)
            p.y = clamp64(m128(p.y, Y) / X);
        slant.y = clamp64(m128(slant.y, Y) / X);
        bottom = clamp64(m128(bottom, Y) / X);
        top = clamp64(m128(top, Y) / X);
    }
    // Corners of lines that never met an edge lie far outside any page: kept within 32 bits.
    for (auto& p : pt)
        p = {clamp32(p.x), clamp32(p.y)};
    left = clamp32(left);
    right = clamp32(right);
    top = clamp32(top);
    bottom = clamp32(bottom);
    m_left = left;
    m_right = right;
    m_top = top;
    m_bottom = bottom;
    m_slant = slant;
    std::copy(pt, pt + 4, m_pt);
    info.slant = slant;
    std::copy(pt, pt + 4, info.P);
    const long m = X * 1000 / 25400;
    const long n = m_option.lLineDistance, cEnd = m_calc.compared();
    info.left = std::max<long>(0, std::min(pt[0].x, left + m));
    info.right = std::min<long>(m_page.width, std::max(right - m, pt[2].x));
    if (cEnd < pt[1].y + n) {
        info.bottom = std::min(cEnd, pt[1].y);
        if (!m_option.bShadowTop && bottom + 2 * n < cEnd)
            info.bottom = bottom;
    } else
        info.bottom = bottom;
    if (pt[3].y < n) {
        info.top = std::max<long>(0, pt[3].y);
        if (m_option.bShadowTop && top + 2 * n > 0)
            info.top = top;
    } else
        info.top = top;
    revise_result(info);
}

void CDetectSize3::revise_result(tagDETECTSIZEINFO& info) {
    if (!check_inner_error(info) || !check_image_length(info)) {
        roll_back_result(info);
        return;
    }
    if (!check_sensor_pos(info)) {
        if (m_option.bShadowTop)
            roll_back_result(info);
        else
            roll_back_slant_result(info);
        return;
    }
    if (!check_document_line()) {
        const int k = m_fromFirst ? kFirst() : kSecond();
        if (k == 4)
            roll_back_slant_result(info);
        else
            roll_back_result(info);
    }
}

bool CDetectSize3::check_inner_error(const tagDETECTSIZEINFO& info) const {
    const auto& P = info.P;
    if (info.slant.x >= info.slant.y)
        return P[0].y >= P[3].y && P[1].y >= P[2].y && P[1].x >= P[0].x && P[2].x >= P[3].x;
    return P[1].y >= P[0].y && P[2].y >= P[3].y && P[2].x >= P[1].x && P[3].x >= P[0].x;
}

bool CDetectSize3::check_image_length(const tagDETECTSIZEINFO& info) const {
    const long Y = m_page.ydpi;
    const long L = m_calc.compared() - m_option.lTopMargin - m_option.lLineDistance;
    if (m_option.lPaperLength != 0 && m_option.lPaperLength > L)
        return false;
    if (L - m_option.lTailMargin - 10000 * Y / 25400 > info.bottom - info.top)
        return false;
    return m_fromFirst || m_option.lTailMargin >= 5000 * Y / 25400;
}

bool CDetectSize3::check_sensor_pos(const tagDETECTSIZEINFO& info) const {
    const long s[4] = {m_option.ptSensor1[0], m_option.ptSensor1[1], m_option.ptSensor2[0], m_option.ptSensor2[1]};
    for (long v : s)
        if (v < 0)
            return true;
    const auto& P = info.P;
    for (int i = 0; i < 2; ++i) {
        const long x = s[2 * i], y = s[2 * i + 1];
        const long line = x <= P[3].x ? lineAt(P[3], P[0], x) : lineAt(P[3], P[2], x);
        const long diff = line > y ? line - y : y - line;
        if (diff <= m_cm)
            return true;
    }
    return false;
}

bool CDetectSize3::check_document_line() const {
    const auto& e = m_edges[static_cast<size_t>(m_fromFirst ? kFirst() : kSecond())];
    const long f = firstValid(e), l = lastValid(e);
    if (f < 0 || l <= f)
        return false;
    long count = 0, off = 0;
    for (long x = f; x < l; ++x) {
        const long v = e[static_cast<size_t>(x)];
        if (v == -1)
            continue;
        long expected;
        if (x < m_check[1].x)
            expected = lineAt(m_check[0], m_check[1], x);
        else if (x > m_check[1].x)
            expected = lineAt(m_check[1], m_check[2], x);
        else
            expected = m_check[1].y;
        if (m_check[1].x == m_check[0].x && x < m_check[1].x)
            expected = m_check[1].y;
        ++count;
        const __int128 diff = __int128(expected) - v;
        if ((diff < 0 ? -diff : diff) > m_cm)
            ++off;
    }
    return off * 2 < count;
}

void CDetectSize3::corners_from_rect(tagDETECTSIZEINFO& info) const {
    if (info.left < 0)
        info.left = 0;
    if (info.top < 0)
        info.top = 0;
    if (info.right < 0)
        info.right = m_page.width - info.left;
    info.P[0] = {info.left, info.bottom};
    info.P[1] = {info.right, info.bottom};
    info.P[2] = {info.right, info.top};
    info.P[3] = {info.left, info.top};
}

void CDetectSize3::roll_back_result(tagDETECTSIZEINFO& info) const {
    info.slant = {1, 0};
    info.left = m_option.lLeftMargin;
    info.top = m_option.lTopMargin;
    info.right = m_page.width - m_option.lRightMargin;
    info.bottom = m_calc.compared();
    if (m_option.lRightMargin < 0)
        info.right = m_page.width - std::max<long>(info.left, 0);
    corners_from_rect(info);
}

void CDetectSize3::roll_back_slant_result(tagDETECTSIZEINFO& info) const {
    info.slant = {1, 0};
    if (!m_fromFirst)
        info.bottom = std::max(m_calc.compared(), info.bottom);
    else
        info.top = std::min(info.top, m_option.lTopMargin);
    corners_from_rect(info);
}

} // namespace Mrl::Ip
