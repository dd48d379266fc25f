// The JPEG encoder pipeline: colour conversion, block cutting, fast DCT, quantisation, Huffman coding,
// the bit writer and output buffer, optimal tables and the coefficient store.
#include "Bitonal.h"
#include "Frame.h"
#include "JpegEnc.h"
#include "JpegSimd.h"
#include "JpegTables.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <cpuid.h>
#include <cstring>
#include <immintrin.h>

using brm::jpeg::As;
using brm::jpeg::Component;
using brm::jpeg::Fail;
using brm::jpeg::Fn;
using brm::jpeg::WriterOf;

namespace {

// Divisors and, behind them, the reciprocals of the band writer's quantiser.
struct DivisorTable {
    uint16_t divisor[64];
    float reciprocal[64];
    // 1 / d raised by 2^-20 of itself: for d from 2 to 16383 and numerators below 2^16 the truncated
    // product is the quotient itself, with no remainder step. `exact` says all 64 divisors are there.
    float raised[64];
    int32_t exact;
};

enum RgbTable { kRY, kGY, kBY, kRCb, kGCb, kBCb, kGCr, kBCr };

int BitCount(unsigned v) {
    return v == 0 ? 0 : 32 - __builtin_clz(v);
}

uint8_t Limit(int64_t v) {
    return v < 0 ? 0 : v > 255 ? 255 : static_cast<uint8_t>(v);
}

// Whole bytes leave a 64-bit accumulator; the byte at the cursor keeps the partial bits between blocks.
struct BitSink {
    uint64_t acc;
    int bits;
    uint8_t* out;
};

inline void PutByte(BitSink& s, uint8_t b) {
    *s.out++ = b;
    if (b == 0xFF)
        *s.out++ = 0;
}

inline void Put(BitSink& s, uint32_t v, int n) {
    s.acc = (s.acc << n) | v;
    s.bits += n;
    if (s.bits < 32)
        return;
    s.bits -= 32;
    const uint32_t w = static_cast<uint32_t>(s.acc >> s.bits);
    const uint32_t inv = ~w;
    if (((inv - 0x01010101u) & ~inv & 0x80808080u) == 0) {
        s.out[0] = static_cast<uint8_t>(w >> 24);
        s.out[1] = static_cast<uint8_t>(w >> 16);
        s.out[2] = static_cast<uint8_t>(w >> 8);
        s.out[3] = static_cast<uint8_t>(w);
        s.out += 4;
        return;
    }
    for (int shift = 24; shift >= 0; shift -= 8)
        PutByte(s, static_cast<uint8_t>(w >> shift));
}

void CloseSink(BitSink& s, uint8_t** position, uint8_t* freeBits) {
    while (s.bits >= 8) {
        s.bits -= 8;
        PutByte(s, static_cast<uint8_t>(s.acc >> s.bits));
    }
    *s.out = static_cast<uint8_t>(s.acc << (8 - s.bits));
    *position = s.out;
    *freeBits = static_cast<uint8_t>(8 - s.bits);
}

// The products of the RGB tables, formed directly: every sum fits 32 bits, so the results are the
// tables' own. One body, compiled twice; the choice is made at run time (an ifunc resolver would
// run before a sanitizer's runtime is up).
inline __attribute__((always_inline)) void ConvertRgbBody(const uint8_t* p, uint8_t* y, uint8_t* cb,
                                                          uint8_t* cr, int lines, int width, int skip,
                                                          int tail, bool colour) {
    const int stride = skip + width + tail;
    for (int l = 0; l < lines; ++l, p += 3 * width) {
        const size_t o = static_cast<size_t>(l) * stride + skip;
        uint8_t* yl = y + o;
        for (int x = 0; x < width; ++x) {
            const int32_t R = p[3 * x], G = p[3 * x + 1], B = p[3 * x + 2];
            yl[x] = static_cast<uint8_t>((19595 * R + 38470 * G + 7471 * B + 32768) >> 16);
        }
        if (!colour)
            continue;
        uint8_t* cbl = cb + o;
        uint8_t* crl = cr + o;
        for (int x = 0; x < width; ++x) {
            const int32_t R = p[3 * x], G = p[3 * x + 1], B = p[3 * x + 2];
            cbl[x] = static_cast<uint8_t>((-11059 * R - 21709 * G + 32768 * B + 8421375) >> 16);
            crl[x] = static_cast<uint8_t>((32768 * R - 27439 * G - 5329 * B + 8421375) >> 16);
        }
    }
}

// Byte shuffles that take sixteen RGB pixels (48 bytes, three chunks) apart: plane s (R, G, B)
// byte b comes from chunk c byte kSplit[s][c][b] (0x80: from another chunk).
struct RgbSplit {
    uint8_t t[3][3][16];
};
constexpr RgbSplit MakeRgbSplit() {
    RgbSplit r{};
    for (int s = 0; s < 3; ++s)
        for (int c = 0; c < 3; ++c)
            for (int b = 0; b < 16; ++b) {
                const int o = 3 * b + s;
                r.t[s][c][b] = static_cast<uint8_t>(o / 16 == c ? o % 16 : 0x80);
            }
    return r;
}
constexpr RgbSplit kRgbSplit = MakeRgbSplit();

__attribute__((target("avx2"))) inline __m256i Pairs(int16_t x, int16_t y) {
    return _mm256_set1_epi32(
        static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16) | static_cast<uint16_t>(x)));
}

// (a p + b q + c u + d v + rounding) >> 16 over sixteen lanes, the products formed by pairs: exact
// in 32 bits.
__attribute__((target("avx2"))) inline __m256i PairSum2(__m256i a, __m256i b, int16_t p, int16_t q, __m256i c,
                                                        __m256i d, int16_t u, int16_t v, int32_t rounding) {
    const __m256i k1 = Pairs(p, q), k2 = Pairs(u, v), add = _mm256_set1_epi32(rounding);
    const __m256i lo = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), k1),
                                          _mm256_madd_epi16(_mm256_unpacklo_epi16(c, d), k2)),
                         add),
        16);
    const __m256i hi = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), k1),
                                          _mm256_madd_epi16(_mm256_unpackhi_epi16(c, d), k2)),
                         add),
        16);
    return _mm256_packs_epi32(lo, hi);
}

__attribute__((target("avx2"))) inline void Store16(uint8_t* dst, __m256i v) {
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0xD8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(bytes));
}

__attribute__((target("avx2"))) void ConvertRgbAvx2(const uint8_t* p, uint8_t* y, uint8_t* cb, uint8_t* cr,
                                                    int lines, int width, int skip, int tail, bool colour) {
    const int stride = skip + width + tail;
    const __m128i* m = reinterpret_cast<const __m128i*>(&kRgbSplit.t[0][0][0]);
    for (int l = 0; l < lines; ++l, p += 3 * width) {
        const size_t o = static_cast<size_t>(l) * stride + skip;
        int x = 0;
        // The same sums as the portable body, sixteen pixels at a time: 38470 G as two halves of
        // 19235, 32768 B and 32768 R as two of 16384.
        for (; x + 16 <= width; x += 16) {
            const __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3 * x));
            const __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3 * x + 16));
            const __m128i c2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3 * x + 32));
            __m256i plane[3];
            for (int k = 0; k < 3; ++k)
                plane[k] = _mm256_cvtepu8_epi16(
                    _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(c0, _mm_loadu_si128(m + 3 * k)),
                                              _mm_shuffle_epi8(c1, _mm_loadu_si128(m + 3 * k + 1))),
                                 _mm_shuffle_epi8(c2, _mm_loadu_si128(m + 3 * k + 2))));
            const __m256i R = plane[0], G = plane[1], B = plane[2];
            Store16(y + o + x, PairSum2(R, G, 19595, 19235, G, B, 19235, 7471, 32768));
            if (!colour)
                continue;
            Store16(cb + o + x, PairSum2(R, G, -11059, -21709, B, B, 16384, 16384, 8421375));
            Store16(cr + o + x, PairSum2(R, R, 16384, 16384, G, B, -27439, -5329, 8421375));
        }
        if (x < width) {
            const int done = x;
            ConvertRgbBody(p + 3 * done, y + o - skip + done, colour ? cb + o - skip + done : nullptr,
                           colour ? cr + o - skip + done : nullptr, 1, width - done, skip, tail, colour);
        }
    }
}

void ConvertRgbGeneric(const uint8_t* p, uint8_t* y, uint8_t* cb, uint8_t* cr, int lines, int width, int skip,
                       int tail, bool colour) {
    ConvertRgbBody(p, y, cb, cr, lines, width, skip, tail, colour);
}

void ConvertRgb(const uint8_t* p, uint8_t* y, uint8_t* cb, uint8_t* cr, int lines, int width, int skip, int tail,
                bool colour) {
    const auto convert = brm::jpeg::StageLevel() == 2 ? ConvertRgbAvx2 : ConvertRgbGeneric;
    convert(p, y, cb, cr, lines, width, skip, tail, colour);
}

void ConvertPalette(CompStruct* r, const uint8_t* p, uint8_t* y, uint8_t* cb, uint8_t* cr, int lines,
                    int width, int skip, int tail, bool colour) {
    const uint8_t* t = static_cast<const uint8_t*>(r->pbPaletteYcc);
    const int stride = skip + width + tail;
    // A plain grey ramp maps each value to itself: the rows are copied.
    static const auto ramp = [] {
        std::array<uint8_t, 256> r{};
        for (int v = 0; v < 256; ++v)
            r[size_t(v)] = uint8_t(v);
        return r;
    }();
    const bool same = std::memcmp(t, ramp.data(), ramp.size()) == 0;
    for (int l = 0; l < lines; ++l, p += width) {
        const size_t o = static_cast<size_t>(l) * stride + skip;
        uint8_t* yl = y + o;
        if (same)
            std::memcpy(yl, p, static_cast<size_t>(width));
        else
            for (int x = 0; x < width; ++x)
                yl[x] = t[p[x]];
        if (!colour)
            continue;
        uint8_t* cbl = cb + o;
        uint8_t* crl = cr + o;
        for (int x = 0; x < width; ++x) {
            cbl[x] = t[256 + p[x]];
            crl[x] = t[512 + p[x]];
        }
    }
}

// Quantises in place: (|v| + d / 2) / d. The float quotient is off by at most one for 17-bit
// numerators, and the remainder puts it right.
void QuantiseFast(const DivisorTable* d, int16_t* block) {
#if defined(__SSE2__)
    if (brm::jpeg::StageLevel() > 0) {
        const __m128i zero = _mm_setzero_si128();
        for (int i = 0; i < 64; i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i));
            const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d->divisor + i));
            const __m128i sign = _mm_srai_epi16(v, 15);
            const __m128i t = _mm_add_epi16(_mm_max_epi16(v, _mm_sub_epi16(zero, v)), _mm_srli_epi16(dv, 1));
            const __m128 lo =
                _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(t, zero)), _mm_loadu_ps(d->reciprocal + i));
            const __m128 hi =
                _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(t, zero)), _mm_loadu_ps(d->reciprocal + i + 4));
            __m128i q = _mm_packs_epi32(_mm_cvttps_epi32(lo), _mm_cvttps_epi32(hi));
            // Remainders lie in -d..2d, well inside 16 bits even where t itself does not.
            const __m128i rest = _mm_sub_epi16(t, _mm_mullo_epi16(q, dv));
            q = _mm_sub_epi16(q, _mm_cmpgt_epi16(rest, _mm_sub_epi16(dv, _mm_set1_epi16(1))));
            q = _mm_add_epi16(q, _mm_cmplt_epi16(rest, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(block + i), _mm_sub_epi16(_mm_xor_si128(q, sign), sign));
        }
        return;
    }
#endif
    for (int i = 0; i < 64; ++i) {
        const int32_t v = block[i], dv = d->divisor[i];
        const int32_t t = (v < 0 ? -v : v) + (dv >> 1);
        int32_t q = static_cast<int32_t>(static_cast<float>(t) * d->reciprocal[i]);
        const int32_t rest = t - q * dv;
        q += (rest >= dv) - (rest < 0);
        block[i] = static_cast<int16_t>(v < 0 ? -q : q);
    }
}

} // namespace

// ---- Colour conversion ----

BRM_CODEC_EXPORT int funcInitColorConversion(CompStruct* r) {
    r->bRawSamples = 0;
    const bool grey = r->bColorSpace == 1;
    if (r->wBitsPerPixel >= 2 && r->wBitsPerPixel <= 8) {
        r->wBytesPerPixel = 1;
        r->pfnInitColor = Fn(funcInitPaletteToYCbCr);
        r->pfnExitColor = Fn(funcExitPaletteToYCbCr);
        r->pfnConvertColor = grey ? Fn(funcConvertPaletteToY) : Fn(funcConvertPaletteToYCbCr);
        return 0;
    }
    if (r->wBitsPerPixel == 24) {
        r->wBytesPerPixel = 3;
        r->pfnInitColor = Fn(funcInitRGBToYCbCr);
        r->pfnExitColor = Fn(funcExitRGBToYCbCr);
        r->pfnConvertColor = grey ? Fn(funcConvertRGBToY) : Fn(funcConvertRGBToYCbCr);
        return 0;
    }
    return Fail(52);
}

BRM_CODEC_EXPORT int funcExitColorConversion(CompStruct*) {
    return 0;
}

BRM_CODEC_EXPORT int funcInitRGBToYCbCr(CompStruct* r) {
    std::free(r->plRgbYccTables);
    int64_t* t = static_cast<int64_t*>(std::malloc(16416));
    r->plRgbYccTables = t;
    if (t == nullptr)
        return Fail(2);
    for (int64_t v = 0; v < 256; ++v) {
        t[kRY * 256 + v] = 19595 * v;
        t[kGY * 256 + v] = 38470 * v;
        t[kBY * 256 + v] = 7471 * v + 32768;
        t[kRCb * 256 + v] = -11059 * v;
        t[kGCb * 256 + v] = -21709 * v;
        t[kBCb * 256 + v] = 32768 * v + 8421375;
        t[kGCr * 256 + v] = -27439 * v;
        t[kBCr * 256 + v] = -5329 * v;
    }
    return 0;
}

BRM_CODEC_EXPORT int funcExitRGBToYCbCr(CompStruct* r) {
    std::free(r->plRgbYccTables);
    r->plRgbYccTables = nullptr;
    return 0;
}

BRM_CODEC_EXPORT int funcInitPaletteToYCbCr(CompStruct* r) {
    if (r->pbPalette == nullptr)
        return Fail(51);
    int entries = r->wPaletteEntries == 0 ? 256 : r->wPaletteEntries;
    if (entries < 0)
        return Fail(51);
    if (entries > 256)
        entries = 256;
    std::free(r->pbPaletteYcc);
    uint8_t* t = static_cast<uint8_t*>(std::calloc(800, 1));
    r->pbPaletteYcc = t;
    if (t == nullptr)
        return Fail(2);
    for (int i = 0; i < entries; ++i) {
        const int64_t R = r->pbPalette[3 * i], G = r->pbPalette[3 * i + 1], B = r->pbPalette[3 * i + 2];
        t[i] = Limit((19595 * R + 38470 * G + 7471 * B + 32768) >> 16);
        t[256 + i] = Limit((32768 * B - 11059 * R - 21709 * G + 8421375) >> 16);
        t[512 + i] = Limit((32768 * R - 27439 * G - 5329 * B + 8421375) >> 16);
    }
    return 0;
}

BRM_CODEC_EXPORT int funcExitPaletteToYCbCr(CompStruct* r) {
    std::free(r->pbPaletteYcc);
    r->pbPaletteYcc = nullptr;
    return 0;
}

BRM_CODEC_EXPORT int funcConvertRGBToYCbCr(CompStruct* r, const uint8_t* p, uint8_t* y, uint8_t* cb,
                                           uint8_t* cr, int lines, int width, int skip, int tail) {
    (void)r;
    ConvertRgb(p, y, cb, cr, lines, width, skip, tail, true);
    return 0;
}

BRM_CODEC_EXPORT int funcConvertRGBToY(CompStruct* r, const uint8_t* p, uint8_t* y, uint8_t* cb, uint8_t* cr,
                                       int lines, int width, int skip, int tail) {
    (void)r;
    ConvertRgb(p, y, cb, cr, lines, width, skip, tail, false);
    return 0;
}

BRM_CODEC_EXPORT int funcConvertPaletteToYCbCr(CompStruct* r, const uint8_t* p, uint8_t* y, uint8_t* cb,
                                               uint8_t* cr, int lines, int width, int skip, int tail) {
    ConvertPalette(r, p, y, cb, cr, lines, width, skip, tail, true);
    return 0;
}

BRM_CODEC_EXPORT int funcConvertPaletteToY(CompStruct* r, const uint8_t* p, uint8_t* y, uint8_t* cb,
                                           uint8_t* cr, int lines, int width, int skip, int tail) {
    ConvertPalette(r, p, y, cb, cr, lines, width, skip, tail, false);
    return 0;
}

// ---- Block cutting ----

BRM_CODEC_EXPORT int funcInitDownSample(CompStruct* r) {
    for (int ci = 0; ci < r->bFrameComponents && ci < 3; ++ci) {
        const JpegEncComponent* c = static_cast<const JpegEncComponent*>(r->pComponent[ci]);
        const int h = c->bHSampling, v = c->bVSampling, mh = r->wMaxHSampling, mv = r->wMaxVSampling;
        JpegDownSampleFn f = funcDownSampleHxVy;
        if (h == mh && v == mv)
            f = funcDownSampleH1V1;
        else if (h == mh && 2 * v == mv)
            f = funcDownSampleH1V2;
        else if (2 * h == mh && v == mv)
            f = funcDownSampleH2V1;
        else if (2 * h == mh && 2 * v == mv)
            f = funcDownSampleH2V2;
        r->pfnDownSample[ci] = Fn(f);
    }
    return 0;
}

BRM_CODEC_EXPORT int funcExitDownSample(CompStruct*) {
    return 0;
}

BRM_CODEC_EXPORT int funcDownSampleH1V1(CompStruct*, const uint8_t* lines, int16_t* block, int stride,
                                        int64_t origin, int, int) {
    const uint8_t* s = lines + origin;
    for (int row = 0; row < 8; ++row, s += stride, block += 8)
        for (int c = 0; c < 8; ++c)
            block[c] = static_cast<int16_t>(s[c] - 128);
    return 0;
}

BRM_CODEC_EXPORT int funcDownSampleH1V2(CompStruct*, const uint8_t* lines, int16_t* block, int stride,
                                        int64_t origin, int, int) {
    const uint8_t* s = lines + origin;
    for (int row = 0; row < 8; ++row, s += 2 * stride, block += 8)
        for (int c = 0; c < 8; ++c)
            block[c] = static_cast<int16_t>(((s[c] + s[c + stride] + (c & 1)) >> 1) - 128);
    return 0;
}

BRM_CODEC_EXPORT int funcDownSampleH2V1(CompStruct*, const uint8_t* lines, int16_t* block, int stride,
                                        int64_t origin, int, int) {
    const uint8_t* s = lines + origin;
    for (int row = 0; row < 8; ++row, s += stride, block += 8)
        for (int c = 0; c < 8; ++c)
            block[c] = static_cast<int16_t>(((s[2 * c] + s[2 * c + 1] + (c & 1)) >> 1) - 128);
    return 0;
}

BRM_CODEC_EXPORT int funcDownSampleH2V2(CompStruct*, const uint8_t* lines, int16_t* block, int stride,
                                        int64_t origin, int, int) {
    const uint8_t* s = lines + origin;
    for (int row = 0; row < 8; ++row, s += 2 * stride, block += 8)
        for (int c = 0; c < 8; ++c) {
            const uint8_t* a = s + 2 * c;
            block[c] =
                static_cast<int16_t>(((a[0] + a[1] + a[stride] + a[stride + 1] + 1 + (c & 1)) >> 2) - 128);
        }
    return 0;
}

BRM_CODEC_EXPORT int funcDownSampleHxVy(CompStruct* r, const uint8_t* lines, int16_t* block, int stride,
                                        int64_t origin, int h, int v) {
    const int n = h > 0 ? r->wMaxHSampling / h : 1, m = v > 0 ? r->wMaxVSampling / v : 1;
    const int g = m * n > 0 ? m * n : 1;
    for (int row = 0; row < 8; ++row)
        for (int c = 0; c < 8; ++c) {
            int sum = 0;
            for (int i = 0; i < m; ++i)
                for (int k = 0; k < n; ++k)
                    sum += lines[origin + static_cast<int64_t>(m * row + i) * stride + n * c + k];
            block[8 * row + c] = static_cast<int16_t>((sum + g / 2) / g - 128);
        }
    return 0;
}

BRM_CODEC_EXPORT int funcDownSampleExpandRightEdge(uint8_t* lines, int count, int width, int paddedWidth) {
    if (paddedWidth <= width || width <= 0)
        return 0;
    for (int l = 0; l < count; ++l) {
        uint8_t* line = lines + static_cast<size_t>(l) * paddedWidth;
        std::memset(line + width, line[width - 1], static_cast<size_t>(paddedWidth - width));
    }
    return 0;
}

BRM_CODEC_EXPORT int funcDownSampleExpand(CompStruct* r) {
    for (int ci = 0; ci < r->bScanComponents && ci < 3; ++ci)
        if (r->pbComponentLines[ci] == nullptr ||
            funcDownSampleExpandRightEdge(static_cast<uint8_t*>(r->pbComponentLines[ci]), r->wMcuLines,
                                          r->wWidth, r->wPaddedWidth) != 0)
            return -1;
    return 0;
}

// ---- DCT and quantisation ----

BRM_CODEC_EXPORT int funcInitFDCT(CompStruct* r) {
    for (int ci = 0; ci < r->bFrameComponents && ci < 3; ++ci)
        r->pfnFdct[ci] = Fn(funcJPEGFDCTFast);
    return 0;
}

BRM_CODEC_EXPORT int funcInitFDCTFast(CompStruct*, JpegEncComponent*) {
    return 0;
}
BRM_CODEC_EXPORT int funcExitFDCTFast(CompStruct*, JpegEncComponent*) {
    return 0;
}

namespace {

#if defined(__SSE2__)
// Bits [s, s + 16) of the 32-bit products x c: the C pass's (x c) >> s stored in 16 bits.
template <int s> inline __m128i MulShift(__m128i x, int16_t c) {
    const __m128i k = _mm_set1_epi16(c);
    return _mm_or_si128(_mm_srli_epi16(_mm_mullo_epi16(x, k), s),
                        _mm_slli_epi16(_mm_mulhi_epi16(x, k), 16 - s));
}


// One pass over eight lines at once, lane i of d[k] being sample k of line i.
inline void FdctPass(__m128i* d) {
    const __m128i t0 = _mm_add_epi16(d[0], d[7]), t7 = _mm_sub_epi16(d[0], d[7]);
    const __m128i t1 = _mm_add_epi16(d[1], d[6]), t6 = _mm_sub_epi16(d[1], d[6]);
    const __m128i t2 = _mm_add_epi16(d[2], d[5]), t5 = _mm_sub_epi16(d[2], d[5]);
    const __m128i t3 = _mm_add_epi16(d[3], d[4]), t4 = _mm_sub_epi16(d[3], d[4]);
    __m128i t10 = _mm_add_epi16(t0, t3), t13 = _mm_sub_epi16(t0, t3);
    __m128i t11 = _mm_add_epi16(t1, t2), t12 = _mm_sub_epi16(t1, t2);
    d[0] = _mm_add_epi16(t10, t11);
    d[4] = _mm_sub_epi16(t10, t11);
    const __m128i z1 = MulShift<8>(_mm_add_epi16(t12, t13), 181);
    d[2] = _mm_add_epi16(t13, z1);
    d[6] = _mm_sub_epi16(t13, z1);
    t10 = _mm_add_epi16(t4, t5);
    t11 = _mm_add_epi16(t5, t6);
    t12 = _mm_add_epi16(t6, t7);
    const __m128i z5 = MulShift<8>(_mm_sub_epi16(t10, t12), 98);
    const __m128i z2 = _mm_add_epi16(MulShift<8>(t10, 139), z5);
    const __m128i z4 = _mm_add_epi16(MulShift<7>(t12, 167), z5);
    const __m128i z3 = MulShift<8>(t11, 181);
    const __m128i z11 = _mm_add_epi16(t7, z3), z13 = _mm_sub_epi16(t7, z3);
    d[5] = _mm_add_epi16(z13, z2);
    d[3] = _mm_sub_epi16(z13, z2);
    d[1] = _mm_add_epi16(z11, z4);
    d[7] = _mm_sub_epi16(z11, z4);
}
#endif

} // namespace

BRM_CODEC_EXPORT int funcJPEGFDCTFast(CompStruct*, int16_t* block) {
#if defined(__SSE2__)
    if (brm::jpeg::StageLevel() > 0) {
        __m128i d[8];
        for (int i = 0; i < 8; ++i)
            d[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * i));
        // Rows first: lane i then holds row i.
        brm::jpeg::Transpose8x8(d);
        FdctPass(d);
        brm::jpeg::Transpose8x8(d);
        FdctPass(d);
        for (int i = 0; i < 8; ++i)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * i), d[i]);
        return 0;
    }
#endif
    // Two passes, rows then columns; the 16-bit block never overflows for 8-bit samples.
    for (int pass = 0; pass < 2; ++pass) {
        const int step = pass == 0 ? 1 : 8, next = pass == 0 ? 8 : 1;
        for (int i = 0; i < 8; ++i) {
            int16_t* d = block + i * next;
            const int t0 = d[0] + d[7 * step], t7 = d[0] - d[7 * step];
            const int t1 = d[step] + d[6 * step], t6 = d[step] - d[6 * step];
            const int t2 = d[2 * step] + d[5 * step], t5 = d[2 * step] - d[5 * step];
            const int t3 = d[3 * step] + d[4 * step], t4 = d[3 * step] - d[4 * step];
            int t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
            d[0] = static_cast<int16_t>(t10 + t11);
            d[4 * step] = static_cast<int16_t>(t10 - t11);
            const int z1 = ((t12 + t13) * 181) >> 8;
            d[2 * step] = static_cast<int16_t>(t13 + z1);
            d[6 * step] = static_cast<int16_t>(t13 - z1);
            t10 = t4 + t5;
            t11 = t5 + t6;
            t12 = t6 + t7;
            const int z5 = ((t10 - t12) * 98) >> 8;
            const int z2 = ((t10 * 139) >> 8) + z5;
            const int z4 = ((t12 * 167) >> 7) + z5;
            const int z3 = (t11 * 181) >> 8;
            const int z11 = t7 + z3, z13 = t7 - z3;
            d[5 * step] = static_cast<int16_t>(z13 + z2);
            d[3 * step] = static_cast<int16_t>(z13 - z2);
            d[step] = static_cast<int16_t>(z11 + z4);
            d[7 * step] = static_cast<int16_t>(z11 - z4);
        }
    }
    return 0;
}

namespace {
constexpr uint32_t kLargestDivisor = 32767;
}

BRM_CODEC_EXPORT int funcInitFDCTQuant(CompStruct* r, JpegEncComponent* c) {
    const int n = c->bQuantSel;
    if (n >= 4 || r->pQuantTable[n] == nullptr)
        return Fail(32);
    if (r->psDivisors[n] == nullptr) {
        r->psDivisors[n] = std::calloc(1, sizeof(DivisorTable));
        if (r->psDivisors[n] == nullptr)
            return Fail(2);
    }
    DivisorTable* d = static_cast<DivisorTable*>(r->psDivisors[n]);
    const JpegEncQuantTable* q = static_cast<const JpegEncQuantTable*>(r->pQuantTable[n]);
    bool exact = true;
    for (int i = 0; i < 64; ++i) {
        const uint32_t v = (static_cast<uint32_t>(brm::jpeg::kAanScales[i]) * q->awValue[i] + 1024) >> 11;
        // The transform's coefficients stay below 16384 in magnitude (under 13000 for 8-bit
        // samples), so a divisor past 32767 quantises every one of them to 0, as 32767 itself
        // does; the SSE2 and AVX2 quantisers' 16-bit steps are exact only up to 32767.
        d->divisor[i] = static_cast<uint16_t>(v == 0 ? 1 : v > kLargestDivisor ? kLargestDivisor : v);
        d->reciprocal[i] = 1.0f / static_cast<float>(d->divisor[i]);
        d->raised[i] = static_cast<float>(1.0 / d->divisor[i] * (1.0 + 1.0 / 1048576.0));
        exact = exact && d->divisor[i] >= 2 && d->divisor[i] <= 16383;
    }
    d->exact = exact;
    c->psDivisor = d->divisor;
    return 0;
}

BRM_CODEC_EXPORT int funcExitFDCTQuant(CompStruct* r, JpegEncComponent* c) {
    const int n = c->bQuantSel;
    if (n < 4 && r->psDivisors[n] != nullptr) {
        std::free(r->psDivisors[n]);
        r->psDivisors[n] = nullptr;
    }
    c->psDivisor = nullptr;
    return 0;
}

BRM_CODEC_EXPORT int funcFDCTQuant(CompStruct*, const uint16_t* divisors, int16_t* block) {
    for (int i = 0; i < 64; ++i) {
        const int v = block[i], d = divisors[i] == 0 ? 1 : divisors[i];
        const int t = (v < 0 ? -v : v) + (d >> 1);
        const int q = t < d ? 0 : t / d;
        block[i] = static_cast<int16_t>(v < 0 ? -q : q);
    }
    return 0;
}

// ---- Huffman coding ----

BRM_CODEC_EXPORT int funcInitHuffmanEncoder(CompStruct* r) {
    for (int ci = 0; ci < r->bScanComponents && ci < 3; ++ci) {
        JpegEncComponent* c = static_cast<JpegEncComponent*>(r->pComponent[ci]);
        if (c->bDcSel > 1 || r->pDcTable[c->bDcSel] == nullptr)
            return Fail(26);
        if (c->bAcSel > 1 || r->pAcTable[c->bAcSel] == nullptr)
            return Fail(27);
        c->pDc = static_cast<JpegEncHuffTable*>(r->pDcTable[c->bDcSel]);
        c->pAc = static_cast<JpegEncHuffTable*>(r->pAcTable[c->bAcSel]);
        if (funcInitHuffTblEncode(r, c->pDc, c->bDcSel, 0) != 0 ||
            funcInitHuffTblEncode(r, c->pAc, c->bAcSel, 1) != 0)
            return -1;
        c->wDcPred = 0;
    }
    return 0;
}

BRM_CODEC_EXPORT int funcExitHuffEncoder(CompStruct*) {
    return 0;
}

BRM_CODEC_EXPORT int funcInitHuffTblEncode(CompStruct*, JpegEncHuffTable* t, int number, int ac) {
    if (t == nullptr)
        return Fail(ac == 1 ? 27 : 26);
    t->bIsAc = ac == 1;
    t->bTableNo = static_cast<uint8_t>(number);
    int total = 0;
    for (int l = 0; l < 16; ++l)
        total += t->abBits[l];
    if (total > 256)
        return Fail(28);
    std::memset(t->awCode, 0, sizeof(t->awCode));
    std::memset(t->awCodeLength, 0, sizeof(t->awCodeLength));
    unsigned code = 0;
    int k = 0;
    for (int l = 1; l <= 16; ++l) {
        for (int i = 0; i < t->abBits[l - 1]; ++i, ++k, ++code) {
            t->awCode[t->abValues[k]] = static_cast<uint16_t>(code);
            t->awCodeLength[t->abValues[k]] = static_cast<uint16_t>(l);
        }
        code <<= 1;
    }
    return 0;
}

namespace {
uint64_t ZigZagAvx2(const int16_t* natural, int16_t* zigzag);
}

uint64_t brm::jpeg::ZigZag(const int16_t* natural, int16_t* zigzag) {
    const int level = StageLevel();
    if (level == 2)
        return ZigZagAvx2(natural, zigzag);
#pragma GCC unroll 64
    for (int k = 0; k < 64; ++k)
        zigzag[k] = natural[kNaturalOrder[k]];
    uint64_t zeroes = 0;
#if defined(__SSE2__)
    if (level > 0) {
        const __m128i zero = _mm_setzero_si128();
        for (int i = 0; i < 64; i += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(zigzag + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(zigzag + i + 8));
            const int z = _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero)));
            zeroes |= static_cast<uint64_t>(static_cast<uint16_t>(z)) << i;
        }
        return ~zeroes;
    }
#endif
    for (int k = 0; k < 64; ++k)
        zeroes |= static_cast<uint64_t>(zigzag[k] == 0) << k;
    return ~zeroes;
}

namespace {

// The block coder's accumulator: 64 - free bits waiting, flushed eight bytes at a time, the stuffing
// test made on the whole word. Bits above the waiting ones are left over from the last flush and
// shift out before the next.
struct WordSink {
    uint64_t acc;
    int free;
    uint8_t* out;
};

inline WordSink OpenWordSink(const JpegBitWriter* w) {
    return WordSink{static_cast<uint64_t>(*w->pbCursor >> w->bBitsFree), 56 + w->bBitsFree, w->pbCursor};
}

inline void CloseWordSink(WordSink& s, JpegBitWriter* w) {
    int bits = 64 - s.free;
    while (bits >= 8) {
        bits -= 8;
        const uint8_t b = static_cast<uint8_t>(s.acc >> bits);
        *s.out++ = b;
        if (b == 0xFF)
            *s.out++ = 0;
    }
    *s.out = static_cast<uint8_t>(s.acc << (8 - bits));
    w->pbCursor = s.out;
    w->bBitsFree = static_cast<uint8_t>(8 - bits);
}

inline void FlushWord(WordSink& s) {
    const uint64_t word = s.acc, inv = ~word;
    if (((inv - 0x0101010101010101ull) & ~inv & 0x8080808080808080ull) == 0) {
        const uint64_t be = __builtin_bswap64(word);
        std::memcpy(s.out, &be, 8);
        s.out += 8;
        return;
    }
    for (int shift = 56; shift >= 0; shift -= 8) {
        const uint8_t b = static_cast<uint8_t>(word >> shift);
        *s.out++ = b;
        if (b == 0xFF)
            *s.out++ = 0;
    }
}

// Appends the n (1 to 32) bits of v, which holds no others.
inline __attribute__((always_inline)) void PutWord(WordSink& s, uint32_t v, int n) {
    if (n < s.free) {
        s.acc = (s.acc << n) | v;
        s.free -= n;
        return;
    }
    const int rest = n - s.free;
    s.acc = (s.acc << s.free) | (v >> rest);
    FlushWord(s);
    s.acc = v;
    s.free = 64 - rest;
}

// One block held in zig-zag order, `nonZero` marking its entries that are not 0.
inline __attribute__((always_inline)) int EncodeBlock(WordSink& s, JpegEncComponent* c, const int16_t* zigzag,
                                                      uint64_t nonZero) {
    const JpegEncHuffTable* dc = c->pDc;
    const JpegEncHuffTable* ac = c->pAc;
    const int diff = zigzag[0] - c->wDcPred;
    const unsigned mag = static_cast<unsigned>(diff < 0 ? -diff : diff);
    int n = BitCount(mag);
    if (n > 16 || dc->awCodeLength[n] == 0)
        return Fail(50);
    const uint32_t extra = static_cast<uint32_t>(diff < 0 ? diff - 1 : diff) & ((1u << n) - 1);
    PutWord(s, (static_cast<uint32_t>(dc->awCode[n]) << n) | extra, dc->awCodeLength[n] + n);
    uint64_t left = nonZero & ~uint64_t{1};
    int previous = 0;
    while (left != 0) {
        const int k = __builtin_ctzll(left);
        left &= left - 1;
        int run = k - previous - 1;
        previous = k;
        if (__builtin_expect(run >= 16, 0)) {
            if (ac->awCodeLength[0xF0] == 0)
                return Fail(50);
            do {
                PutWord(s, ac->awCode[0xF0], ac->awCodeLength[0xF0]);
                run -= 16;
            } while (run >= 16);
        }
        const int v = zigzag[k];
        const unsigned m = static_cast<unsigned>(v < 0 ? -v : v);
        n = BitCount(m);
        const int symbol = (run << 4) + n;
        if (n > 15 || ac->awCodeLength[symbol] == 0)
            return Fail(50);
        const uint32_t bits = static_cast<uint32_t>(v < 0 ? v - 1 : v) & ((1u << n) - 1);
        PutWord(s, (static_cast<uint32_t>(ac->awCode[symbol]) << n) | bits, ac->awCodeLength[symbol] + n);
    }
    if (previous < 63) {
        if (ac->awCodeLength[0] == 0)
            return Fail(50);
        PutWord(s, ac->awCode[0], ac->awCodeLength[0]);
    }
    c->wDcPred = zigzag[0];
    return 0;
}

} // namespace

int brm::jpeg::EncodeZigZag(JpegEncComponent* c, JpegBitWriter* w, const int16_t* zigzag, uint64_t nonZero) {
    WordSink s = OpenWordSink(w);
    if (EncodeBlock(s, c, zigzag, nonZero) != 0)
        return -1;
    CloseWordSink(s, w);
    return 0;
}

BRM_CODEC_EXPORT int funcJPEGHuffEncodeDCTBlock(CompStruct*, JpegEncComponent* c, JpegBitWriter* w,
                                                int16_t* block) {
    alignas(16) int16_t zigzag[64];
    const uint64_t nonZero = brm::jpeg::ZigZag(block, zigzag);
    return brm::jpeg::EncodeZigZag(c, w, zigzag, nonZero);
}

void brm::jpeg::AppendBits(uint8_t** position, uint8_t* freeBits, uint32_t bits, int n) {
    if (n <= 0)
        return;
    BitSink s{static_cast<uint64_t>(**position >> *freeBits), 8 - *freeBits, *position};
    if (n > 24) {
        Put(s, bits >> 16, n - 16);
        Put(s, bits & 0xFFFF, 16);
    } else {
        Put(s, bits & ((1u << n) - 1), n);
    }
    CloseSink(s, position, freeBits);
}

BRM_CODEC_EXPORT int funcWriteCode(uint32_t code, int length, uint32_t value, int bits, uint8_t** position,
                                   uint8_t* freeBits) {
    if (length <= 0)
        return -1;
    if (length > 16)
        length = 16;
    if (bits > 16)
        bits = 16;
    const uint32_t v = bits > 0 ? value & ((1u << bits) - 1) : 0;
    brm::jpeg::AppendBits(position, freeBits, ((code & ((1u << length) - 1)) << bits) | v, length + bits);
    return 0;
}

BRM_CODEC_EXPORT int funcFlushBits(uint8_t** position, uint8_t* freeBits) {
    if (*freeBits < 8) {
        const uint8_t b = static_cast<uint8_t>(**position | ((1u << *freeBits) - 1));
        *(*position)++ = b;
        if (b == 0xFF)
            *(*position)++ = 0;
        *freeBits = 8;
    }
    return 0;
}

BRM_CODEC_EXPORT int funcJPEGFlushHuff(CompStruct* r) {
    JpegBitWriter* w = WriterOf(r);
    return w == nullptr ? Fail(12) : funcFlushBits(&w->pbCursor, &w->bBitsFree);
}

BRM_CODEC_EXPORT int funcWriteRestartMarker(CompStruct* r) {
    funcJPEGFlushHuff(r);
    JpegBitWriter* w = WriterOf(r);
    *w->pbCursor++ = 0xFF;
    *w->pbCursor++ = static_cast<uint8_t>(0xD0 + r->wRestartNumber);
    r->wRestartNumber = static_cast<uint16_t>((r->wRestartNumber + 1) % 8);
    w->bBitsFree = 8;
    for (int ci = 0; ci < r->bFrameComponents && ci < 3; ++ci)
        static_cast<JpegEncComponent*>(r->pComponent[ci])->wDcPred = 0;
    r->wRestartCount = 0;
    return 0;
}

BRM_CODEC_EXPORT int funcInitJPEGWriteDCTComp(CompStruct* r) {
    std::free(r->pBitWriter);
    JpegBitWriter* w = static_cast<JpegBitWriter*>(std::calloc(1, sizeof(JpegBitWriter)));
    r->pBitWriter = w;
    if (w == nullptr)
        return Fail(2);
    w->bBitsFree = 8;
    w->pbCursor = w->pbStart = r->pbBuffer;
    return 0;
}

BRM_CODEC_EXPORT int funcCheckWriteBuffer(CompStruct* r) {
    JpegBitWriter* w = WriterOf(r);
    const int64_t pending = w->pbCursor - r->pbBuffer;
    if (pending <= r->wBufferSize)
        return 0;
    if (funcWriteFile(r, r->pbBuffer, brm::jpeg::kOutputChunk) < brm::jpeg::kOutputChunk)
        return Fail(19);
    std::memmove(r->pbBuffer, r->pbBuffer + brm::jpeg::kOutputChunk,
                 static_cast<size_t>(pending - brm::jpeg::kOutputChunk + 4));
    w->pbCursor -= brm::jpeg::kOutputChunk;
    return 0;
}

BRM_CODEC_EXPORT int funcFlushWriteBuffer(CompStruct* r) {
    JpegBitWriter* w = WriterOf(r);
    const int64_t pending = w->pbCursor - r->pbBuffer;
    w->pbCursor = r->pbBuffer;
    if (pending > 0 && funcWriteFile(r, r->pbBuffer, static_cast<uint32_t>(pending)) < pending)
        return Fail(19);
    return 0;
}

// ---- Optimal tables ----

BRM_CODEC_EXPORT int funcJPEGGenOptimalTable(CompStruct*, JpegEncHuffTable* t, int64_t* freq) {
    int size[257] = {};
    int chain[257];
    for (int& c : chain)
        c = -1;
    freq[256] = 1;
    for (;;) {
        int c1 = -1, c2 = -1;
        for (int i = 0; i <= 256; ++i) {
            if (freq[i] == 0)
                continue;
            if (c2 < 0 || freq[i] <= freq[c2]) {
                if (c1 < 0 || freq[i] <= freq[c1]) {
                    c2 = c1;
                    c1 = i;
                } else {
                    c2 = i;
                }
            }
        }
        if (c2 < 0)
            break;
        freq[c1] += freq[c2];
        freq[c2] = 0;
        ++size[c1];
        while (chain[c1] >= 0) {
            c1 = chain[c1];
            ++size[c1];
        }
        chain[c1] = c2;
        ++size[c2];
        while (chain[c2] >= 0) {
            c2 = chain[c2];
            ++size[c2];
        }
    }
    int bits[258] = {};
    for (int i = 0; i <= 256; ++i)
        if (size[i] > 0)
            ++bits[size[i]];
    int i = 257;
    for (; i > 16; --i)
        while (bits[i] > 0) {
            int j = i - 2;
            while (bits[j] == 0)
                --j;
            bits[i] -= 2;
            ++bits[i - 1];
            bits[j + 1] += 2;
            --bits[j];
        }
    while (i > 0 && bits[i] == 0)
        --i;
    --bits[i];
    for (int l = 1; l <= 16; ++l)
        t->abBits[l - 1] = static_cast<uint8_t>(bits[l]);
    int p = 0;
    for (int l = 1; l <= 257; ++l)
        for (int s = 0; s < 256; ++s)
            if (size[s] == l)
                t->abValues[p++] = static_cast<uint8_t>(s);
    t->bSent = 0;
    return 0;
}

// ---- Coefficient store ----

BRM_CODEC_EXPORT void* funcJPEGAllocateMCUMemory(int64_t count, uint16_t bytes) {
    if (count < 0)
        return nullptr;
    uint8_t** table = static_cast<uint8_t**>(std::calloc(static_cast<size_t>(count) + 1, sizeof(uint8_t*)));
    if (table == nullptr)
        return nullptr;
    // The buffers one after another in one block, so that the scans read the store in address order;
    // the first entry (or, with no MCU, the only one) is the block's start.
    const size_t size = bytes == 0 ? 1 : bytes;
    uint8_t* block = static_cast<uint8_t*>(std::calloc(count == 0 ? 1 : static_cast<size_t>(count), size));
    if (block == nullptr) {
        std::free(table);
        return nullptr;
    }
    for (int64_t i = 0; i < count; ++i)
        table[i] = block + static_cast<size_t>(i) * size;
    table[count] = block;
    return table;
}

BRM_CODEC_EXPORT uint8_t* funcJPEGGetMCUMemory(int64_t count, uint16_t, void* store, uint16_t index) {
    if (store == nullptr || index >= count)
        return nullptr;
    return static_cast<uint8_t**>(store)[index];
}

BRM_CODEC_EXPORT int funcJPEGDeAllocateMCUMemory(int64_t, uint16_t, void* store) {
    if (store == nullptr)
        return 0;
    uint8_t** table = static_cast<uint8_t**>(store);
    std::free(table[0]);
    std::free(table);
    return 1;
}

// ---- Two grey blocks at once ----

namespace {

std::atomic<int> g_forcedLevel{-1};

// Zig-zag position 8 * g + p takes its value from natural row kNaturalOrder[8g + p] / 8: one byte
// shuffle per group and source row, 0x80 clearing the positions other rows fill.
struct ZigZagShuffles {
    uint8_t control[8][8][16];
    uint8_t rows[8];
};
constexpr ZigZagShuffles MakeZigZagShuffles() {
    ZigZagShuffles t{};
    for (int g = 0; g < 8; ++g) {
        for (int row = 0; row < 8; ++row)
            for (int b = 0; b < 16; ++b)
                t.control[g][row][b] = 0x80;
        for (int p = 0; p < 8; ++p) {
            const int n = brm::jpeg::kNaturalOrder[8 * g + p], row = n / 8, col = n % 8;
            t.control[g][row][2 * p] = static_cast<uint8_t>(2 * col);
            t.control[g][row][2 * p + 1] = static_cast<uint8_t>(2 * col + 1);
            t.rows[g] = static_cast<uint8_t>(t.rows[g] | 1u << row);
        }
    }
    return t;
}
constexpr ZigZagShuffles kZigZagShuffles = MakeZigZagShuffles();

// ZigZag by the same byte shuffles, one block of natural rows.
__attribute__((target("avx2"))) uint64_t ZigZagAvx2(const int16_t* natural, int16_t* zigzag) {
    __m128i rows[8], g[8];
    for (int i = 0; i < 8; ++i)
        rows[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(natural + 8 * i));
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
        g[k] = _mm_setzero_si128();
#pragma GCC unroll 8
        for (int row = 0; row < 8; ++row)
            if (kZigZagShuffles.rows[k] >> row & 1) {
                const __m128i control =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(kZigZagShuffles.control[k][row]));
                g[k] = _mm_or_si128(g[k], _mm_shuffle_epi8(rows[row], control));
            }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(zigzag + 8 * k), g[k]);
    }
    uint64_t zeroes = 0;
    const __m128i zero = _mm_setzero_si128();
    for (int k = 0; k < 8; k += 2) {
        const int z =
            _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(g[k], zero), _mm_cmpeq_epi16(g[k + 1], zero)));
        zeroes |= static_cast<uint64_t>(static_cast<uint16_t>(z)) << (8 * k);
    }
    return ~zeroes;
}

// The SSE2 stages' lane operations on sixteen lanes: lanes 0-7 belong to block j, 8-15 to j + 1.
template <int s> __attribute__((target("avx2"))) inline __m256i MulShift2(__m256i x, int16_t c) {
    const __m256i k = _mm256_set1_epi16(c);
    return _mm256_or_si256(_mm256_srli_epi16(_mm256_mullo_epi16(x, k), s),
                           _mm256_slli_epi16(_mm256_mulhi_epi16(x, k), 16 - s));
}


__attribute__((target("avx2"))) inline void FdctPass2(__m256i* d) {
    const __m256i t0 = _mm256_add_epi16(d[0], d[7]), t7 = _mm256_sub_epi16(d[0], d[7]);
    const __m256i t1 = _mm256_add_epi16(d[1], d[6]), t6 = _mm256_sub_epi16(d[1], d[6]);
    const __m256i t2 = _mm256_add_epi16(d[2], d[5]), t5 = _mm256_sub_epi16(d[2], d[5]);
    const __m256i t3 = _mm256_add_epi16(d[3], d[4]), t4 = _mm256_sub_epi16(d[3], d[4]);
    __m256i t10 = _mm256_add_epi16(t0, t3), t13 = _mm256_sub_epi16(t0, t3);
    __m256i t11 = _mm256_add_epi16(t1, t2), t12 = _mm256_sub_epi16(t1, t2);
    d[0] = _mm256_add_epi16(t10, t11);
    d[4] = _mm256_sub_epi16(t10, t11);
    const __m256i z1 = MulShift2<8>(_mm256_add_epi16(t12, t13), 181);
    d[2] = _mm256_add_epi16(t13, z1);
    d[6] = _mm256_sub_epi16(t13, z1);
    t10 = _mm256_add_epi16(t4, t5);
    t11 = _mm256_add_epi16(t5, t6);
    t12 = _mm256_add_epi16(t6, t7);
    const __m256i z5 = MulShift2<8>(_mm256_sub_epi16(t10, t12), 98);
    const __m256i z2 = _mm256_add_epi16(MulShift2<8>(t10, 139), z5);
    const __m256i z4 = _mm256_add_epi16(MulShift2<7>(t12, 167), z5);
    const __m256i z3 = MulShift2<8>(t11, 181);
    const __m256i z11 = _mm256_add_epi16(t7, z3), z13 = _mm256_sub_epi16(t7, z3);
    d[5] = _mm256_add_epi16(z13, z2);
    d[3] = _mm256_sub_epi16(z13, z2);
    d[1] = _mm256_add_epi16(z11, z4);
    d[7] = _mm256_sub_epi16(z11, z4);
}

// QuantiseFast on natural row i / 8 of both blocks. Exact: the table's raised reciprocals give the
// quotients directly, with no correction by the remainder.
template <bool Exact>
__attribute__((target("avx2"))) inline __m256i Quantise2(__m256i v, const DivisorTable* d, int i) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i dv =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d->divisor + i)));
    const __m256i sign = _mm256_srai_epi16(v, 15);
    const __m256i t =
        _mm256_add_epi16(_mm256_max_epi16(v, _mm256_sub_epi16(zero, v)), _mm256_srli_epi16(dv, 1));
    const float* reciprocal = (Exact ? d->raised : d->reciprocal) + i;
    const __m256 lo = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_unpacklo_epi16(t, zero)),
                                    _mm256_broadcast_ps(reinterpret_cast<const __m128*>(reciprocal)));
    const __m256 hi = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_unpackhi_epi16(t, zero)),
                                    _mm256_broadcast_ps(reinterpret_cast<const __m128*>(reciprocal + 4)));
    __m256i q = _mm256_packs_epi32(_mm256_cvttps_epi32(lo), _mm256_cvttps_epi32(hi));
    if (!Exact) {
        const __m256i rest = _mm256_sub_epi16(t, _mm256_mullo_epi16(q, dv));
        q = _mm256_sub_epi16(q, _mm256_cmpgt_epi16(rest, _mm256_sub_epi16(dv, _mm256_set1_epi16(1))));
        q = _mm256_add_epi16(q, _mm256_cmpgt_epi16(zero, rest));
    }
    return _mm256_sub_epi16(_mm256_xor_si256(q, sign), sign);
}

// Two blocks cut with H1V1 side by side: sixteen samples a line, level-shifted.
__attribute__((target("avx2"))) inline void CutPair(const uint8_t* s, int stride, __m256i* v) {
    const __m256i level = _mm256_set1_epi16(128);
    for (int i = 0; i < 8; ++i)
        v[i] = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(
                                    reinterpret_cast<const __m128i*>(s + static_cast<size_t>(i) * stride))),
                                level);
}

// The H2V2 cut of two blocks at once, one from each of two line buffers: the 2 x 2 sums by pairs
// of bytes, with the bias 1, 2, 1, 2 ... along the row.
__attribute__((target("avx2"))) inline void CutH2V2Pair(const uint8_t* a, const uint8_t* b, int stride,
                                                        __m256i* v) {
    const __m256i ones = _mm256_set1_epi8(1);
    const __m256i bias = _mm256_set1_epi32(0x00020001);
    const __m256i level = _mm256_set1_epi16(128);
    for (int i = 0; i < 8; ++i) {
        const size_t top = static_cast<size_t>(2 * i) * stride, bottom = top + stride;
        const __m256i upper = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + top))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + top)), 1);
        const __m256i lower = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + bottom))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + bottom)), 1);
        const __m256i sum = _mm256_add_epi16(_mm256_maddubs_epi16(upper, ones), _mm256_maddubs_epi16(lower, ones));
        v[i] = _mm256_sub_epi16(_mm256_srli_epi16(_mm256_add_epi16(sum, bias), 2), level);
    }
}

// The transform and quantisation of both blocks.
__attribute__((target("avx2"))) inline void TransformPair(__m256i* v, const DivisorTable* d) {
    brm::jpeg::Transpose2(v);
    FdctPass2(v);
    brm::jpeg::Transpose2(v);
    FdctPass2(v);
    if (d->exact) {
        for (int i = 0; i < 8; ++i)
            v[i] = Quantise2<true>(v[i], d, 8 * i);
        return;
    }
    for (int i = 0; i < 8; ++i)
        v[i] = Quantise2<false>(v[i], d, 8 * i);
}

// Both blocks' quantised coefficients in natural order.
__attribute__((target("avx2"))) inline void StoreNaturalPair(const __m256i* v, int16_t* a, int16_t* b) {
    for (int i = 0; i < 8; ++i) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(a + 8 * i), _mm256_castsi256_si128(v[i]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b + 8 * i), _mm256_extracti128_si256(v[i], 1));
    }
}

// Transformed and quantised pair into zig-zag order, as ZigZag gives it for each.
__attribute__((target("avx2"))) inline void ZigZagPair(const __m256i* v, int16_t* zigzag, uint64_t* nonZero) {
    // Flat blocks, common on paper, keep only their DC: no reordering needed.
    __m256i ac = _mm256_and_si256(v[0], _mm256_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1, 0, -1, -1, -1, -1, -1, -1, -1));
    for (int i = 1; i < 8; ++i)
        ac = _mm256_or_si256(ac, v[i]);
    if (_mm256_testz_si256(ac, ac)) {
        zigzag[0] = static_cast<int16_t>(_mm256_extract_epi16(v[0], 0));
        zigzag[64] = static_cast<int16_t>(_mm256_extract_epi16(v[0], 8));
        nonZero[0] = zigzag[0] != 0;
        nonZero[1] = zigzag[64] != 0;
        return;
    }
    __m256i g[8];
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
        g[k] = _mm256_setzero_si256();
#pragma GCC unroll 8
        for (int row = 0; row < 8; ++row)
            if (kZigZagShuffles.rows[k] >> row & 1) {
                const __m128i control =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(kZigZagShuffles.control[k][row]));
                g[k] = _mm256_or_si256(g[k], _mm256_shuffle_epi8(v[row], _mm256_broadcastsi128_si256(control)));
            }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(zigzag + 8 * k), _mm256_castsi256_si128(g[k]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(zigzag + 64 + 8 * k), _mm256_extracti128_si256(g[k], 1));
    }
    // Low half of each mask: block j's entries 8k..8k+15; high half: block j + 1's.
    uint64_t zero0 = 0, zero1 = 0;
    const __m256i zero = _mm256_setzero_si256();
    for (int k = 0; k < 8; k += 2) {
        const uint32_t m = static_cast<uint32_t>(_mm256_movemask_epi8(
            _mm256_packs_epi16(_mm256_cmpeq_epi16(g[k], zero), _mm256_cmpeq_epi16(g[k + 1], zero))));
        zero0 |= static_cast<uint64_t>(m & 0xFFFF) << (8 * k);
        zero1 |= static_cast<uint64_t>(m >> 16) << (8 * k);
    }
    nonZero[0] = ~zero0;
    nonZero[1] = ~zero1;
}

__attribute__((target("avx2"))) void GreyPairAvx2(const uint8_t* s, int stride, const DivisorTable* d,
                                                  int16_t* zigzag, uint64_t* nonZero) {
    __m256i v[8];
    CutPair(s, stride, v);
    TransformPair(v, d);
    ZigZagPair(v, zigzag, nonZero);
}

// The six blocks of a 4:2:0 MCU: Y0 Y1, Y2 Y3, Cb Cr, as three pairs.
__attribute__((target("avx2"))) void ColourMcuAvx2(const uint8_t* const* lines, int stride, int j,
                                                   const DivisorTable* luma, const DivisorTable* chroma,
                                                   int16_t* zigzag, uint64_t* nonZero, int16_t* natural) {
    for (int p = 0; p < 3; ++p) {
        __m256i v[8];
        if (p < 2)
            CutPair(lines[0] + static_cast<size_t>(8 * p) * stride + 16 * j, stride, v);
        else
            CutH2V2Pair(lines[1] + 16 * j, lines[2] + 16 * j, stride, v);
        TransformPair(v, p < 2 ? luma : chroma);
        if (natural != nullptr)
            StoreNaturalPair(v, natural + 128 * p, natural + 128 * p + 64);
        else
            ZigZagPair(v, zigzag + 128 * p, nonZero + 2 * p);
    }
}

__attribute__((target("avx2"))) void GreyNaturalPairAvx2(const uint8_t* s, int stride, const DivisorTable* d,
                                                         int16_t* a, int16_t* b) {
    __m256i v[8];
    CutPair(s, stride, v);
    TransformPair(v, d);
    StoreNaturalPair(v, a, b);
}

} // namespace

bool brm::jpeg::HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
bool brm::jpeg::StageLevelOffered(int level) {
    return level == 0 || level == 1 || (level == 2 && HasAvx2());
}
int brm::jpeg::StageLevel() {
    const int forced = g_forcedLevel.load(std::memory_order_relaxed);
    return forced >= 0 ? forced : HasAvx2() ? 2 : 1;
}
void brm::jpeg::ForceStageLevel(int level) {
    g_forcedLevel.store(StageLevelOffered(level) ? level : -1, std::memory_order_relaxed);
}
bool brm::jpeg::WideStages() {
    return StageLevel() == 2;
}
void brm::jpeg::SetWideStages(bool on) {
    ForceStageLevel(on ? -1 : 0);
}

bool brm::jpeg::WideGreyRows(const CompStruct* r) {
    if (!WideStages() || r->bScanComponents != 1)
        return false;
    const JpegEncComponent* c = static_cast<const JpegEncComponent*>(r->pComponent[0]);
    return c->wBlocks == 1 && r->wMaxHSampling == 1 && r->wMaxVSampling == 1 &&
           r->pfnDownSample[0] == Fn(funcDownSampleH1V1) && r->pfnFdct[0] == Fn(funcJPEGFDCTFast);
}

bool brm::jpeg::WideColourRows(const CompStruct* r) {
    if (!WideStages() || r->bScanComponents != 3 || r->wMaxHSampling != 2 || r->wMaxVSampling != 2)
        return false;
    const JpegEncComponent* c[3];
    for (int i = 0; i < 3; ++i) {
        c[i] = static_cast<const JpegEncComponent*>(r->pComponent[i]);
        if (r->pfnFdct[i] != Fn(funcJPEGFDCTFast))
            return false;
    }
    return c[0]->bHSampling == 2 && c[0]->bVSampling == 2 && c[1]->wBlocks == 1 && c[2]->wBlocks == 1 &&
           c[1]->psDivisor == c[2]->psDivisor && r->pfnDownSample[0] == Fn(funcDownSampleH1V1) &&
           r->pfnDownSample[1] == Fn(funcDownSampleH2V2) && r->pfnDownSample[2] == Fn(funcDownSampleH2V2);
}

void brm::jpeg::WideColourMcu(CompStruct* r, int j, int16_t* zigzag, uint64_t* nonZero, int16_t* natural) {
    const uint8_t* lines[3];
    for (int i = 0; i < 3; ++i)
        lines[i] = static_cast<const uint8_t*>(r->pbComponentLines[i]);
    ColourMcuAvx2(lines, r->wPaddedWidth, j,
                  reinterpret_cast<const DivisorTable*>(Component(r, 0)->psDivisor),
                  reinterpret_cast<const DivisorTable*>(Component(r, 1)->psDivisor), zigzag, nonZero, natural);
}

void brm::jpeg::WideGreyNaturalPair(CompStruct* r, int j, int16_t* first, int16_t* second) {
    GreyNaturalPairAvx2(static_cast<const uint8_t*>(r->pbComponentLines[0]) + 8 * j, r->wPaddedWidth,
                        reinterpret_cast<const DivisorTable*>(Component(r, 0)->psDivisor), first, second);
}

void brm::jpeg::WideGreyPair(CompStruct* r, int j, int16_t* zigzag, uint64_t* nonZero) {
    const JpegEncComponent* c = static_cast<const JpegEncComponent*>(r->pComponent[0]);
    GreyPairAvx2(static_cast<const uint8_t*>(r->pbComponentLines[0]) + 8 * j, r->wPaddedWidth,
                 reinterpret_cast<const DivisorTable*>(c->psDivisor), zigzag, nonZero);
}

namespace {

// The wide row coder's body, compiled twice: with BMI2 and LZCNT where the processor has them.
inline __attribute__((always_inline)) int CodeWideRowBody(CompStruct* r, bool colour) {
    JpegBitWriter* w = WriterOf(r);
    JpegEncComponent* c[3] = {Component(r, 0), colour ? Component(r, 1) : nullptr,
                              colour ? Component(r, 2) : nullptr};
    const uint8_t* lines[3];
    for (int i = 0; i < 3; ++i)
        lines[i] = static_cast<const uint8_t*>(r->pbComponentLines[i]);
    const int stride = r->wPaddedWidth, mcus = r->wMcusPerRow;
    const DivisorTable* luma = reinterpret_cast<const DivisorTable*>(c[0]->psDivisor);
    const DivisorTable* chroma = colour ? reinterpret_cast<const DivisorTable*>(c[1]->psDivisor) : nullptr;
    alignas(32) int16_t zigzag[6 * 64];
    uint64_t nonZero[6] = {};
    WordSink s = OpenWordSink(w);
    // The cursor lags the coded bits by at most a word: the buffer is written out as the block
    // coder's own check would, a block or so later, in the same chunks.
    auto endMcu = [&]() {
        const bool full = s.out - r->pbBuffer > r->wBufferSize;
        const bool restart = r->wRestartInterval != 0 && ++r->wRestartCount == r->wRestartInterval;
        if (!full && !restart)
            return true;
        CloseWordSink(s, w);
        if (funcCheckWriteBuffer(r) != 0)
            return false;
        if (restart) {
            funcWriteRestartMarker(r);
            if (funcCheckWriteBuffer(r) != 0)
                return false;
        }
        s = OpenWordSink(w);
        return true;
    };
    for (int j = 0; j < mcus; ++j) {
        if (colour) {
            ColourMcuAvx2(lines, stride, j, luma, chroma, zigzag, nonZero, nullptr);
            for (int b = 0; b < 6; ++b)
                if (EncodeBlock(s, c[b < 4 ? 0 : b - 3], zigzag + 64 * b, nonZero[b]) != 0)
                    return funcImageError();
        } else {
            if ((j & 1) == 0) {
                if (j + 1 < mcus) {
                    GreyPairAvx2(lines[0] + 8 * j, stride, luma, zigzag, nonZero);
                } else {
                    brm::jpeg::QuantisedBlock(r, 0, j, 0, zigzag + 128);
                    nonZero[0] = brm::jpeg::ZigZag(zigzag + 128, zigzag);
                }
            }
            if (EncodeBlock(s, c[0], zigzag + 64 * (j & 1), nonZero[j & 1]) != 0)
                return funcImageError();
        }
        if (!endMcu())
            return funcImageError();
    }
    CloseWordSink(s, w);
    return 0;
}

__attribute__((target("avx2,bmi,bmi2,lzcnt"))) int CodeWideRowBitOps(CompStruct* r, bool colour) {
    return CodeWideRowBody(r, colour);
}

int CodeWideRowPlain(CompStruct* r, bool colour) {
    return CodeWideRowBody(r, colour);
}

bool HasBitOps() {
    static const bool has = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        const bool lzcnt = __get_cpuid(0x80000001, &a, &b, &c, &d) && (c & bit_LZCNT) != 0;
        return lzcnt && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
    }();
    return has;
}

} // namespace

int brm::jpeg::CodeWideRow(CompStruct* r, bool colour) {
    return HasBitOps() ? CodeWideRowBitOps(r, colour) : CodeWideRowPlain(r, colour);
}

// ---- The band writers' shared stage ----

void brm::jpeg::QuantisedBlock(CompStruct* r, int ci, int j, int b, int16_t* block) {
    const JpegEncComponent* c = static_cast<const JpegEncComponent*>(r->pComponent[ci]);
    const int h = b % c->bHSampling, v = b / c->bHSampling;
    const int stride = r->wPaddedWidth;
    const int64_t origin =
        static_cast<int64_t>(8 * v * c->bVFactor) * stride + 8 * h * c->bHFactor + 8 * j * r->wMaxHSampling;
    As<JpegDownSampleFn>(r->pfnDownSample[ci])(r, static_cast<const uint8_t*>(r->pbComponentLines[ci]), block,
                                               stride, origin, c->bHSampling, c->bVSampling);
    As<JpegFdctFn>(r->pfnFdct[ci])(r, block);
    QuantiseFast(reinterpret_cast<const DivisorTable*>(c->psDivisor), block);
}

void brm::jpeg::FillBottomRow(CompStruct* r) {
    const size_t stride = r->wPaddedWidth;
    for (int ci = 0; ci < r->bScanComponents && ci < 3; ++ci) {
        uint8_t* lines = static_cast<uint8_t*>(r->pbComponentLines[ci]);
        const uint8_t* last = lines + (r->wLinesBuffered - 1) * stride;
        for (int l = r->wLinesBuffered; l < r->wMcuLines; ++l)
            std::memcpy(lines + l * stride, last, stride);
        funcDownSampleExpandRightEdge(lines, r->wMcuLines, r->wWidth, r->wPaddedWidth);
    }
}

int brm::jpeg::BufferLines(CompStruct* r, int x0, int y0, int x1, int y1, const uint8_t* pixels,
                           McuRowFn row) {
    const int rows = y1 - y0, width = x1 - x0;
    // Whole lines from the top down, never more than the image holds.
    if (rows < 0 || x0 != 0 || x1 != r->wWidth ||
        r->wNextBandLine + r->wLinesBuffered + static_cast<int64_t>(rows) > r->wHeight) {
        brm::codec::SetImageError(8);
        return 8;
    }
    if (rows > 0 && pixels == nullptr) {
        brm::codec::SetImageError(12);
        return 12;
    }
    const int tail = x1 < r->wPaddedWidth ? r->wPaddedWidth - x1 + x0 : 0;
    const size_t lineBytes = static_cast<size_t>(width) * r->wBytesPerPixel;
    const JpegConvertFn convert = As<JpegConvertFn>(r->pfnConvertColor);
    uint8_t* const* buffers = reinterpret_cast<uint8_t* const*>(r->pbComponentLines);
    int done = 0;
    while (done < rows) {
        int n = r->wMcuLines - r->wLinesBuffered;
        if (n > rows - done)
            n = rows - done;
        const size_t offset = static_cast<size_t>(r->wLinesBuffered) * r->wPaddedWidth;
        convert(r, pixels + done * lineBytes, buffers[0] + offset,
                r->bScanComponents > 1 ? buffers[1] + offset : nullptr,
                r->bScanComponents > 2 ? buffers[2] + offset : nullptr, n, width, x0, tail);
        done += n;
        r->wLinesBuffered = static_cast<uint16_t>(r->wLinesBuffered + n);
        if (r->wLinesBuffered == r->wMcuLines) {
            for (int ci = 0; ci < r->bScanComponents && ci < 3; ++ci)
                funcDownSampleExpandRightEdge(buffers[ci], r->wMcuLines, width, r->wPaddedWidth);
            const int result = row(r, r->wNextBandLine);
            r->wLinesBuffered = 0;
            if (result != 0)
                return result;
            r->wNextBandLine = static_cast<uint16_t>(r->wNextBandLine + r->wMcuLines);
        }
    }
    return 0;
}
