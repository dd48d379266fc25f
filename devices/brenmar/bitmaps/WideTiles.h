#pragma once
// Tiles of 64 lines by 16 bytes in 512-bit registers, for the loops that turn lines into columns.
// Only called where WideLoops() is true.

#include <cstddef>

#if defined(__x86_64__)
#include <immintrin.h>

#define BRM_WIDE_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))

namespace brm::wide {

// Sixteen registers of four 16 x 16 byte tiles, one per 128-bit lane, each tile turned about its
// diagonal: byte j of register i becomes byte i of register j.
BRM_WIDE_TARGET inline void TurnTiles(__m512i* r) {
#pragma GCC unroll 4
    for (int round = 0; round < 4; ++round) {
        __m512i t[16];
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
            t[2 * i] = _mm512_unpacklo_epi8(r[i], r[i + 8]);
            t[2 * i + 1] = _mm512_unpackhi_epi8(r[i], r[i + 8]);
        }
#pragma GCC unroll 16
        for (int i = 0; i < 16; ++i)
            r[i] = t[i];
    }
}

// Register m, lane q takes the 16 bytes of line m + 16 q at `base` + (m + 16 q) * `step`. At an
// edge only the first `count` lines and the bytes of `columns` are read, the rest are 0.
template <bool kEdge>
BRM_WIDE_TARGET inline void LoadTile(__m512i* r, const unsigned char* base, ptrdiff_t step, int count = 64,
                                     __mmask16 columns = 0xFFFF) {
    auto at = [](const unsigned char* p) { return reinterpret_cast<const __m128i*>(p); };
    const ptrdiff_t s16 = 16 * step, s48 = 48 * step;
    const unsigned char* p = base;
#pragma GCC unroll 16
    for (int m = 0; m < 16; ++m, p += step) {
        __m128i v[4];
        if (!kEdge) {
            v[0] = _mm_loadu_si128(at(p));
            v[1] = _mm_loadu_si128(at(p + s16));
            v[2] = _mm_loadu_si128(at(p + 2 * s16));
            v[3] = _mm_loadu_si128(at(p + s48));
        } else {
            for (int q = 0; q < 4; ++q)
                v[q] = m + 16 * q < count ? _mm_maskz_loadu_epi8(columns, p + q * s16) : _mm_setzero_si128();
        }
        r[m] = _mm512_inserti32x4(
            _mm512_inserti32x4(_mm512_inserti32x4(_mm512_zextsi128_si512(v[0]), v[1], 1), v[2], 2), v[3], 3);
    }
}

// The other way: register m, lane q back to line m + 16 q.
template <bool kEdge>
BRM_WIDE_TARGET inline void StoreTile(const __m512i* r, unsigned char* base, ptrdiff_t step, int count = 64,
                                      __mmask16 columns = 0xFFFF) {
    auto at = [](unsigned char* p) { return reinterpret_cast<__m128i*>(p); };
    const ptrdiff_t s16 = 16 * step, s48 = 48 * step;
    unsigned char* p = base;
#pragma GCC unroll 16
    for (int m = 0; m < 16; ++m, p += step) {
        const __m128i v[4] = {_mm512_maskz_extracti32x4_epi32(0xF, r[m], 0), _mm512_maskz_extracti32x4_epi32(0xF, r[m], 1),
                              _mm512_maskz_extracti32x4_epi32(0xF, r[m], 2), _mm512_maskz_extracti32x4_epi32(0xF, r[m], 3)};
        if (!kEdge) {
            _mm_storeu_si128(at(p), v[0]);
            _mm_storeu_si128(at(p + s16), v[1]);
            _mm_storeu_si128(at(p + 2 * s16), v[2]);
            _mm_storeu_si128(at(p + s48), v[3]);
        } else {
            for (int q = 0; q < 4; ++q)
                if (m + 16 * q < count)
                    _mm_mask_storeu_epi8(p + q * s16, columns, v[q]);
        }
    }
}

} // namespace brm::wide

#endif
