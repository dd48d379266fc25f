#pragma once
// The baseline block decoder's body, inline for the row decoders: Huffman decoding of one block
// into natural order, the bit reader's state kept in locals from its first symbol to its last.

#include "JpegDec.h"

#include <cstring>
#ifdef __SSE2__
#include <immintrin.h>
#endif

namespace brm::codec {

extern const uint8_t kZigzagToNatural[80];

// The bit reader's state while a block decodes: the unread bits at the top of `top`, so the next
// look-up's index is a fixed shift away, off the chain through the bit count.
struct BlockBits {
    uint64_t bits;
    int count;
    uint64_t top;
};

// Whole bytes of the stream at once while none of them is 0xFF (no stuffing, no marker): `bits`,
// holding `count` (56 at most), topped up past 56. False, nothing taken, where fewer than 8 bytes
// are left or one of them is 0xFF.
inline __attribute__((always_inline)) bool TakeWholeBytes(JpegEntropyInput* in, uint64_t& bits, int& count) {
    if (in->wAvailable < 8)
        return false;
    const int take = (56 - count) / 8 + 1;
    uint64_t word;
    std::memcpy(&word, in->pbRead, 8);
    word = __builtin_bswap64(word);
    const uint64_t bytes = take == 8 ? word : word >> (64 - 8 * take);
    const uint64_t mask = take == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * take)) - 1;
    // A byte is 0xFF exactly when its complement is zero.
    const uint64_t inverted = ~bytes & mask;
    if (((inverted - (0x0101010101010101ull & mask)) & ~inverted & (0x8080808080808080ull & mask)) != 0)
        return false;
    bits = take == 8 ? bytes : (bits << (8 * take)) | bytes;
    count += 8 * take;
    in->pbRead += take;
    in->wAvailable = static_cast<uint16_t>(in->wAvailable - take);
    return true;
}

inline __attribute__((always_inline)) void LoadBits(const JpegEntropyInput* in, BlockBits& b) {
    b.bits = in->lBits;
    b.count = in->wBitCount;
    b.top = b.count > 0 ? b.bits << (64 - b.count) : 0;
}

inline __attribute__((always_inline)) void SaveBits(JpegEntropyInput* in, const BlockBits& b) {
    in->lBits = b.bits;
    in->wBitCount = static_cast<uint16_t>(b.count);
}

// Tops the bits up past 56, as FillBits does: whole bytes inline up to the first one that is 0xFF,
// FillBits itself from there.
inline __attribute__((always_inline)) void RefillBits(JpegEntropyInput* in, BlockBits& b) {
    if (TakeWholeBytes(in, b.bits, b.count)) {
        b.top = b.bits << (64 - b.count);
        return;
    }
    SaveBits(in, b);
    FillBits(in);
    LoadBits(in, b);
}

// DecodeBlockAc: the block's coefficients in natural order, `hasAc` telling whether a coefficient
// other than the DC was stored.
inline __attribute__((always_inline)) int DecodeBlockInline(JpegComponent* c, JpegEntropyInput* in, int16_t* block,
                                                            bool* hasAc) {
    // Natural positions stored to other than 0 (a run past 63 lands on 0), or'ed.
    int stored = 0;
#ifdef __SSE2__
    // Eight plain stores: a string store's start-up costs more than the whole block.
    const __m128i zero = _mm_setzero_si128();
    __m128i* words = reinterpret_cast<__m128i*>(block);
    _mm_storeu_si128(words, zero);
    _mm_storeu_si128(words + 1, zero);
    _mm_storeu_si128(words + 2, zero);
    _mm_storeu_si128(words + 3, zero);
    _mm_storeu_si128(words + 4, zero);
    _mm_storeu_si128(words + 5, zero);
    _mm_storeu_si128(words + 6, zero);
    _mm_storeu_si128(words + 7, zero);
#else
    std::memset(block, 0, 64 * sizeof(int16_t));
#endif
    *hasAc = false;
    BlockBits b;
    LoadBits(in, b);
    if (b.count < 32)
        RefillBits(in, b);
    // A short DC code and its extra bits in one look-up (the entry of symbol 0 reads as an end of
    // block); a symbol with a run is left to DecodeSymbol.
    const int dcFast = c->pDc->alFastAc[b.top >> 54];
    int s = 0;
    int16_t pred = c->wDcPred;
    if (dcFast != 0 && ((dcFast >> 8) & 15) == 0) {
        b.count -= dcFast & 31;
        b.top <<= dcFast & 31;
        if (!(dcFast & 32))
            pred = static_cast<int16_t>(pred + (dcFast >> 16));
    } else {
        SaveBits(in, b);
        s = DecodeSymbol(c->pDc, in);
        if (s < 0)
            return -1;
        if (s > 15)
            return JpegFail(34);
        if (s > 0)
            pred = static_cast<int16_t>(pred + ReceiveExtend(in, s));
        LoadBits(in, b);
    }
    c->wDcPred = pred;
    block[0] = pred;
    const JpegHuffTable* ac = c->pAc;
    for (int k = 1; k < 64;) {
        // A short code and its extra bits within the next 10 bits: one look-up.
        if (b.count < 32)
            RefillBits(in, b);
        const int fast = ac->alFastAc[b.top >> 54];
        if (fast != 0) {
            b.count -= fast & 31;
            b.top <<= fast & 31;
            if (fast & 32)
                break;
            k += (fast >> 8) & 15;
            stored |= kZigzagToNatural[k];
            block[kZigzagToNatural[k]] = static_cast<int16_t>(fast >> 16);
            ++k;
            continue;
        }
        SaveBits(in, b);
        *hasAc = stored != 0;
        const int rs = DecodeSymbol(ac, in);
        if (rs < 0)
            return -1;
        const int run = rs >> 4;
        s = rs & 15;
        if (s != 0) {
            k += run;
            stored |= kZigzagToNatural[k];
            block[kZigzagToNatural[k]] = static_cast<int16_t>(ReceiveExtend(in, s));
            *hasAc = stored != 0;
            ++k;
        } else if (rs == 0xF0) {
            k += 16;
        } else if (rs == 0) {
            return 0;
        } else {
            return JpegFail(35);
        }
        LoadBits(in, b);
    }
    SaveBits(in, b);
    *hasAc = stored != 0;
    return 0;
}

} // namespace brm::codec
