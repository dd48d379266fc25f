// The line routines of the array-collection steps, plain and with SSE2.
#include "PixvoKorrin/CollectArray.h"

#include "MrlIp/MrlIp.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <cstring>
#include <memory>
#include <new>

namespace Mrl::Pixvo::MRT4 {

namespace detail {

bool useSSE2() { return IsSSE2FeatureAvailable(); }

void extend12To16Plain(uint16_t* out, const unsigned char* packed, long count) {
    long i = 0;
    for (; i + 1 < count; i += 2, packed += 3) {
        out[i] = static_cast<uint16_t>(packed[0] | (packed[1] & 0x0F) << 8);
        out[i + 1] = static_cast<uint16_t>(packed[1] >> 4 | packed[2] << 4);
    }
    if (i < count)
        out[i] = static_cast<uint16_t>(packed[0] | (packed[1] & 0x0F) << 8);
}

namespace {

// Four samples (six bytes) read as one little-endian word hold sample k at bit 12k; shifting each
// by 4k puts it in 16-bit word k.
inline __m128i unpackEight(const unsigned char* p) {
    uint64_t a, b;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + 6, 8);
    const __m128i v = _mm_set_epi64x(static_cast<long long>(b), static_cast<long long>(a));
    const __m128i m0 = _mm_set1_epi64x(0x0000000000000FFFLL);
    const __m128i m1 = _mm_set1_epi64x(0x000000000FFF0000LL);
    const __m128i m2 = _mm_set1_epi64x(0x00000FFF00000000LL);
    const __m128i m3 = _mm_set1_epi64x(0x0FFF000000000000LL);
    __m128i r = _mm_and_si128(v, m0);
    r = _mm_or_si128(r, _mm_and_si128(_mm_slli_epi64(v, 4), m1));
    r = _mm_or_si128(r, _mm_and_si128(_mm_slli_epi64(v, 8), m2));
    return _mm_or_si128(r, _mm_and_si128(_mm_slli_epi64(v, 12), m3));
}

inline __m128i reverseWords(__m128i v) {
    v = _mm_shufflelo_epi16(v, 0x1B);
    v = _mm_shufflehi_epi16(v, 0x1B);
    return _mm_shuffle_epi32(v, 0x4E);
}

} // namespace

void extend12To16SSE2(uint16_t* out, const unsigned char* packed, long count) {
    long i = 0;
    // Each block reads 14 bytes of its 12: the last blocks are left to the plain loop.
    for (; i + 8 <= count && packed12Bytes(count) - packed12Bytes(i) >= 14; i += 8, packed += 12)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), unpackEight(packed));
    extend12To16Plain(out + i, packed, count - i);
}

void extend12To16SeparatePlain(uint16_t* front, uint16_t* back, const unsigned char* packed, long count) {
    const long half = count / 2;
    for (long k = 0; k < half; ++k, packed += 3) {
        front[k] = static_cast<uint16_t>(packed[0] | (packed[1] & 0x0F) << 8);
        back[half - 1 - k] = static_cast<uint16_t>(packed[1] >> 4 | packed[2] << 4);
    }
}

void extend12To16SeparateSSE2(uint16_t* front, uint16_t* back, const unsigned char* packed, long count) {
    const long half = count / 2;
    const long bytes = packed12Bytes(count);
    const __m128i low = _mm_set1_epi32(0xFFFF);
    long k = 0;
    // Sixteen samples a block: eight pairs give eight front and eight back words.
    for (; k + 8 <= half && bytes - 3 * k >= 24 + 2; k += 8, packed += 24) {
        const __m128i a = unpackEight(packed), b = unpackEight(packed + 12);
        // Samples stay below 4096, so the signed packing saturates nothing.
        const __m128i even = _mm_packs_epi32(_mm_and_si128(a, low), _mm_and_si128(b, low));
        const __m128i odd = _mm_packs_epi32(_mm_srli_epi32(a, 16), _mm_srli_epi32(b, 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(front + k), even);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(back + half - 8 - k), reverseWords(odd));
    }
    for (; k < half; ++k, packed += 3) {
        front[k] = static_cast<uint16_t>(packed[0] | (packed[1] & 0x0F) << 8);
        back[half - 1 - k] = static_cast<uint16_t>(packed[1] >> 4 | packed[2] << 4);
    }
}

__attribute__((target("avx2"))) void extend12To16SeparateAvx2(uint16_t* front, uint16_t* back,
                                                               const unsigned char* packed, long count) {
    const long half = count / 2;
    const long bytes = packed12Bytes(count);
    // Per 128-bit half of twelve bytes (four pairs): the front samples' little-endian words (bytes
    // 3j, 3j + 1, low twelve bits kept) in the low eight bytes, the back samples' (bytes 3j + 1,
    // 3j + 2, shifted down by four) last pair first in the high eight.
    const __m256i words = _mm256_setr_epi8(0, 1, 3, 4, 6, 7, 9, 10, 10, 11, 7, 8, 4, 5, 1, 2, 0, 1, 3, 4, 6, 7, 9, 10,
                                           10, 11, 7, 8, 4, 5, 1, 2);
    const __m256i low = _mm256_set1_epi16(0x0FFF);
    auto pairsOf = [&](const unsigned char* p) __attribute__((target("avx2"))) {
        const __m256i v = _mm256_shuffle_epi8(
            _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1),
            words);
        return _mm256_blend_epi32(_mm256_and_si256(v, low), _mm256_srli_epi16(v, 4), 0xCC);
    };
    long k = 0;
    // Thirty-two samples a block: sixteen pairs give sixteen front and sixteen back words; the last
    // read ends 52 bytes into the block.
    for (; k + 16 <= half && bytes - 3 * k >= 52; k += 16, packed += 48) {
        // Collected strips are read back from memory long after they were stored: their lines
        // are asked for ahead of the loads.
        __builtin_prefetch(packed + 3072);
        const __m256i a = pairsOf(packed), c = pairsOf(packed + 24);
        // Quarters: a's pairs 0-3 and 4-7 in its halves, c's 8-11 and 12-15.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(front + k),
                            _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(a, c), 0xD8));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(back + half - 16 - k),
                            _mm256_permute4x64_epi64(_mm256_unpackhi_epi64(a, c), 0x27));
    }
    for (; k < half; ++k, packed += 3) {
        front[k] = static_cast<uint16_t>(packed[0] | (packed[1] & 0x0F) << 8);
        back[half - 1 - k] = static_cast<uint16_t>(packed[1] >> 4 | packed[2] << 4);
    }
}

bool useAvx2() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

void separatePlain(unsigned char* front, unsigned char* back, const unsigned char* line, long length) {
    const long half = length / 2;
    for (long k = 0; k < half; ++k) {
        front[k] = line[2 * k];
        back[half - 1 - k] = line[2 * k + 1];
    }
}

void separateSSE2(unsigned char* front, unsigned char* back, const unsigned char* line, long length) {
    const long half = length / 2;
    const __m128i low = _mm_set1_epi16(0x00FF);
    long k = 0;
    for (; k + 16 <= half; k += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 2 * k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 2 * k + 16));
        const __m128i even = _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low));
        __m128i odd = _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
        odd = reverseWords(odd);
        odd = _mm_or_si128(_mm_slli_epi16(odd, 8), _mm_srli_epi16(odd, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(front + k), even);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(back + half - 16 - k), odd);
    }
    for (; k < half; ++k) {
        front[k] = line[2 * k];
        back[half - 1 - k] = line[2 * k + 1];
    }
}

} // namespace detail

void CCollectArray::Separate(unsigned char* front, unsigned char* back, const unsigned char* line, long length, long) {
    if (front == nullptr || back == nullptr || line == nullptr || length < 2)
        return;
    (detail::useSSE2() ? detail::separateSSE2 : detail::separatePlain)(front, back, line, length);
}

void CCollectArray::Extend12To16BitCore(uint16_t* out, const unsigned char* packed, long count) {
    if (out == nullptr || packed == nullptr || count <= 0)
        return;
    (detail::useSSE2() ? detail::extend12To16SSE2 : detail::extend12To16Plain)(out, packed, count);
}

void CCollectArray::Extend12To16BitAndArrayCollect(uint16_t* out, const unsigned char* packed, long count,
                                                   const tagDUMMYPIXELS*) {
    // The unpacked samples go straight to their place: the copy through a work line would give the
    // same words.
    Extend12To16BitCore(out, packed, count);
}

void CCollectArray::Extend12To16BitAndSeparate(uint16_t* front, uint16_t* back, const unsigned char* packed,
                                               long count, const tagDUMMYPIXELS*) {
    if (front == nullptr || back == nullptr || packed == nullptr || count < 2)
        return;
    (detail::useAvx2()   ? detail::extend12To16SeparateAvx2
     : detail::useSSE2() ? detail::extend12To16SeparateSSE2
                         : detail::extend12To16SeparatePlain)(front, back, packed, count);
}

namespace {

// Segment s (1..3) sample k of an interleaved line.
inline uint16_t segment(const uint16_t* source, int s, long k) { return source[3 * k + (s - 1)]; }

// target[at ..] = segment s samples from down to to.
long runDown(uint16_t* target, long at, const uint16_t* source, int s, long from, long to) {
    for (long k = from; k >= to; --k)
        target[at++] = segment(source, s, k);
    return at;
}

} // namespace

void CCollectArray::ArrayCollection(const uint16_t* source, uint16_t* target, long, long resolution) {
    if (source == nullptr || target == nullptr)
        return;
    if (resolution == 300) {
        long at = runDown(target, 0, source, 3, 924, 0);
        at = runDown(target, at, source, 1, 701, 0);
        runDown(target, at, source, 2, 935, 11);
    } else if (resolution == 600) {
        long at = runDown(target, 0, source, 3, 1849, 0);
        at = runDown(target, at, source, 1, 1403, 0);
        runDown(target, at, source, 2, 1871, 22);
    }
}

void CCollectArray::ArrayCollection(const uint16_t* source, uint16_t* target, long width,
                                    const tagDUMMYPIXELS& dummy) {
    if (source == nullptr || target == nullptr || width < 3 || width % 3 != 0)
        return;
    const long n = width / 3, d1 = dummy.lLeft, d2 = dummy.lCenter, d3 = dummy.lRight;
    // Counts outside a segment would read beyond the line.
    if (d1 < 0 || d2 < 0 || d3 < 0 || d1 >= n || d2 >= n || d1 + n - d3 > n || d3 > n)
        return;
    long at = runDown(target, 0, source, 3, n - d1 - 1, 0);
    at = runDown(target, at, source, 1, n - d2 - 1, 0);
    runDown(target, at, source, 2, d1 + n - d3 - 1, d1);
}

void CCollectArray::ArrayCollectPara(unsigned char* target, const unsigned char* source, long step, long length) {
    if (target == nullptr || source == nullptr)
        return;
    for (long i = 0; i < length; ++i)
        *(target - i) = source[i * step];
}

void CCollectArray::ArrayCollectPara(uint16_t* target, const uint16_t* source, long step, long length) {
    if (target == nullptr || source == nullptr)
        return;
    for (long i = 0; i < length; ++i)
        *(target - i) = source[i * step];
}

void CCollectArray::Extend8To16BitCore(uint16_t* out, const unsigned char* source, long length) {
    if (out == nullptr || source == nullptr)
        return;
    for (long i = 0; i < length; ++i)
        out[i] = source[i];
}

} // namespace Mrl::Pixvo::MRT4
