// The JPEG decoder's per-block and per-line stages: Huffman decoding, the 16-bit fast integer
// inverse DCT, block placement at output scale and the colour conversion of plane lines.

#include "JpegDec.h"
#include "JpegDecBlock.h"
#include "JpegSimd.h"
#include "OwnerOnlyFile.h"

#include <cmath>
#ifdef __SSE2__
#include <immintrin.h>
#endif
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brm::codec {
extern const uint8_t kZigzagToNatural[80];
}

namespace {

using namespace brm::codec;


struct AanScales {
    int32_t t[64];
    AanScales() {
        auto a = [](int k) { return k == 0 ? 1.0L : std::sqrt(2.0L) * std::cos(k * 3.14159265358979323846L / 16); };
        for (int u = 0; u < 8; ++u)
            for (int v = 0; v < 8; ++v)
                t[u * 8 + v] = static_cast<int32_t>(std::lround(16384.0L * a(u) * a(v)));
    }
};
const AanScales kAan;

// A true clamp for the contrast paths, where products reach past 511.
inline int Clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

inline int16_t W(int v) { return static_cast<int16_t>(v); }

// A transform output as a sample: descaled by 32 to the nearest (in 16 bits, as the lanes do),
// shifted by 128 and clamped to 0..255. Ringing past the range is clamped, not wrapped round.
inline int16_t Sample(int16_t v) {
    const int s = (W(v + 16) >> 5) + 128;
    return static_cast<int16_t>(s < 0 ? 0 : s > 255 ? 255 : s);
}
[[maybe_unused]] inline int16_t M(int v, int k) { return static_cast<int16_t>((v * k) / 256); }

// One 8-point pass of the flow graph, every sum kept to 16 bits.
// Row outputs: descaled by 32 to the nearest value, level-shifted and clamped.
struct ToSample {
    int16_t operator()(int16_t v) const;
};
struct Keep {
    int16_t operator()(int16_t v) const { return v; }
};

inline int16_t ToSample::operator()(int16_t v) const { return Sample(v); }

template <typename Out = Keep>
__attribute__((always_inline)) inline void Idct1D(int16_t x0, int16_t x1, int16_t x2, int16_t x3, int16_t x4, int16_t x5, int16_t x6, int16_t x7,
                   int16_t* y, int step, Out out = Out()) {
    const int16_t t10 = W(x0 + x4), t11 = W(x0 - x4), t13 = W(x2 + x6);
    const int16_t t12 = W(M(W(x2 - x6), 362) - t13);
    const int16_t e0 = W(t10 + t13), e3 = W(t10 - t13), e1 = W(t11 + t12), e2 = W(t11 - t12);
    const int16_t z13 = W(x5 + x3), z10 = W(x5 - x3), z11 = W(x1 + x7), z12 = W(x1 - x7);
    const int16_t o7 = W(z11 + z13);
    const int16_t z5 = M(W(z10 + z12), 473);
    const int16_t o6 = W(M(z10, -669) + z5 - o7);
    const int16_t o5 = W(M(W(z11 - z13), 362) - o6);
    const int16_t o4 = W(M(z12, 277) - z5 + o5);
    y[0 * step] = out(W(e0 + o7));
    y[7 * step] = out(W(e0 - o7));
    y[1 * step] = out(W(e1 + o6));
    y[6 * step] = out(W(e1 - o6));
    y[2 * step] = out(W(e2 + o5));
    y[5 * step] = out(W(e2 - o5));
    y[4 * step] = out(W(e3 + o4));
    y[3 * step] = out(W(e3 - o4));
}

#ifdef __SSE2__
// Eight lanes of the same flow graph: 16-bit lanes wrap exactly like the 16-bit sums.
__attribute__((always_inline)) inline __m128i MulK(__m128i v, int16_t k) {
    // (v x K) / 256 truncated toward zero, kept to 16 bits: floor from the 32-bit product's
    // halves, plus one where the product is negative and not a multiple of 256.
    const __m128i kk = _mm_set1_epi16(k);
    const __m128i lo = _mm_mullo_epi16(v, kk), hi = _mm_mulhi_epi16(v, kk);
    const __m128i floor = _mm_or_si128(_mm_slli_epi16(hi, 8), _mm_srli_epi16(lo, 8));
    const __m128i negative = _mm_srai_epi16(hi, 15);
    const __m128i inexact = _mm_cmpeq_epi16(_mm_and_si128(lo, _mm_set1_epi16(0xFF)), _mm_setzero_si128());
    return _mm_sub_epi16(floor, _mm_andnot_si128(inexact, negative));
}

__attribute__((always_inline)) inline void Idct1DVec(__m128i* x) {
    const __m128i t10 = _mm_add_epi16(x[0], x[4]), t11 = _mm_sub_epi16(x[0], x[4]);
    const __m128i t13 = _mm_add_epi16(x[2], x[6]);
    const __m128i t12 = _mm_sub_epi16(MulK(_mm_sub_epi16(x[2], x[6]), 362), t13);
    const __m128i e0 = _mm_add_epi16(t10, t13), e3 = _mm_sub_epi16(t10, t13);
    const __m128i e1 = _mm_add_epi16(t11, t12), e2 = _mm_sub_epi16(t11, t12);
    const __m128i z13 = _mm_add_epi16(x[5], x[3]), z10 = _mm_sub_epi16(x[5], x[3]);
    const __m128i z11 = _mm_add_epi16(x[1], x[7]), z12 = _mm_sub_epi16(x[1], x[7]);
    const __m128i o7 = _mm_add_epi16(z11, z13);
    const __m128i z5 = MulK(_mm_add_epi16(z10, z12), 473);
    const __m128i o6 = _mm_sub_epi16(_mm_add_epi16(MulK(z10, -669), z5), o7);
    const __m128i o5 = _mm_sub_epi16(MulK(_mm_sub_epi16(z11, z13), 362), o6);
    const __m128i o4 = _mm_add_epi16(_mm_sub_epi16(MulK(z12, 277), z5), o5);
    x[0] = _mm_add_epi16(e0, o7);
    x[7] = _mm_sub_epi16(e0, o7);
    x[1] = _mm_add_epi16(e1, o6);
    x[6] = _mm_sub_epi16(e1, o6);
    x[2] = _mm_add_epi16(e2, o5);
    x[5] = _mm_sub_epi16(e2, o5);
    x[4] = _mm_add_epi16(e3, o4);
    x[3] = _mm_sub_epi16(e3, o4);
}

#endif

// MulK and Idct1DVec on sixteen lanes: two blocks, one in each half.
__attribute__((target("avx2"), always_inline)) inline __m256i MulK2(__m256i v, int16_t k) {
    const __m256i kk = _mm256_set1_epi16(k);
    const __m256i lo = _mm256_mullo_epi16(v, kk), hi = _mm256_mulhi_epi16(v, kk);
    const __m256i floor = _mm256_or_si256(_mm256_slli_epi16(hi, 8), _mm256_srli_epi16(lo, 8));
    const __m256i negative = _mm256_srai_epi16(hi, 15);
    const __m256i inexact =
        _mm256_cmpeq_epi16(_mm256_and_si256(lo, _mm256_set1_epi16(0xFF)), _mm256_setzero_si256());
    return _mm256_sub_epi16(floor, _mm256_andnot_si256(inexact, negative));
}

__attribute__((target("avx2"), always_inline)) inline void Idct1DVec2(__m256i* x) {
    const __m256i t10 = _mm256_add_epi16(x[0], x[4]), t11 = _mm256_sub_epi16(x[0], x[4]);
    const __m256i t13 = _mm256_add_epi16(x[2], x[6]);
    const __m256i t12 = _mm256_sub_epi16(MulK2(_mm256_sub_epi16(x[2], x[6]), 362), t13);
    const __m256i e0 = _mm256_add_epi16(t10, t13), e3 = _mm256_sub_epi16(t10, t13);
    const __m256i e1 = _mm256_add_epi16(t11, t12), e2 = _mm256_sub_epi16(t11, t12);
    const __m256i z13 = _mm256_add_epi16(x[5], x[3]), z10 = _mm256_sub_epi16(x[5], x[3]);
    const __m256i z11 = _mm256_add_epi16(x[1], x[7]), z12 = _mm256_sub_epi16(x[1], x[7]);
    const __m256i o7 = _mm256_add_epi16(z11, z13);
    const __m256i z5 = MulK2(_mm256_add_epi16(z10, z12), 473);
    const __m256i o6 = _mm256_sub_epi16(_mm256_add_epi16(MulK2(z10, -669), z5), o7);
    const __m256i o5 = _mm256_sub_epi16(MulK2(_mm256_sub_epi16(z11, z13), 362), o6);
    const __m256i o4 = _mm256_add_epi16(_mm256_sub_epi16(MulK2(z12, 277), z5), o5);
    x[0] = _mm256_add_epi16(e0, o7);
    x[7] = _mm256_sub_epi16(e0, o7);
    x[1] = _mm256_add_epi16(e1, o6);
    x[6] = _mm256_sub_epi16(e1, o6);
    x[2] = _mm256_add_epi16(e2, o5);
    x[5] = _mm256_sub_epi16(e2, o5);
    x[4] = _mm256_add_epi16(e3, o4);
    x[3] = _mm256_sub_epi16(e3, o4);
}


int ColorAdd(const DecompStruct* r, int* which) {
    const int16_t v[4] = {r->wColorAdd, r->wColorAddRed, r->wColorAddGreen, r->wColorAddBlue};
    for (int i = 0; i < 4; ++i)
        if (v[i] != 0) {
            *which = i;
            return v[i];
        }
    *which = -1;
    return 0;
}

const int16_t* Table(const DecompStruct* r, int i) { return static_cast<const int16_t*>(r->psColorTable[i]); }

int MultiplyFactors(const DecompStruct* r, int f[3]) {
    const int16_t v[4] = {r->wColorMultiply, r->wColorMultiplyRed, r->wColorMultiplyGreen, r->wColorMultiplyBlue};
    f[0] = f[1] = f[2] = 2048;
    for (int i = 0; i < 4; ++i)
        if (v[i] != 0) {
            if (v[i] < 1 || v[i] > 4096)
                return JpegFail(73);
            if (i == 0)
                f[0] = f[1] = f[2] = v[i];
            else
                f[i - 1] = v[i];
            return 0;
        }
    return 0;
}

// The colour tables are (a x i + b) >> 16 plus a brightness offset. With a = ah 2^16 + al and
// b = bh 2^16 + bl (al, bl 16-bit) that is ah i + bh + ((al i + bl) >> 16): eight lanes at a time.
struct TableTerm {
    int ah, al, bh, bl;
    int operator()(int i) const { return ((ah * 65536 + al) * i + bh * 65536 + bl) >> 16; }
};
constexpr TableTerm kCrR{1, 26346, -178, -16779}, kCbB{2, -14942, -225, -28207}, kCrG{-1, 18734, 92, -29289},
    kCbG{0, -22554, 44, 24819};

#ifdef __SSE2__
inline __m128i TermVec(__m128i i, const TableTerm& t, int offset) {
    const __m128i pairs = _mm_set1_epi32((t.bl << 16) | (t.al & 0xFFFF));
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i lo = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(i, ones), pairs), 16);
    const __m128i hi = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(i, ones), pairs), 16);
    __m128i v = _mm_packs_epi32(lo, hi);
    v = _mm_add_epi16(v, _mm_set1_epi16(static_cast<int16_t>(t.bh + offset)));
    return _mm_add_epi16(v, _mm_mullo_epi16(i, _mm_set1_epi16(static_cast<int16_t>(t.ah))));
}
#endif

// TermVec on sixteen lanes.
__attribute__((target("avx2"))) inline __m256i TermVec2(__m256i i, const TableTerm& t, int offset) {
    const __m256i pairs = _mm256_set1_epi32((t.bl << 16) | (t.al & 0xFFFF));
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i lo = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(i, ones), pairs), 16);
    const __m256i hi = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(i, ones), pairs), 16);
    __m256i v = _mm256_packs_epi32(lo, hi);
    v = _mm256_add_epi16(v, _mm256_set1_epi16(static_cast<int16_t>(t.bh + offset)));
    return _mm256_add_epi16(v, _mm256_mullo_epi16(i, _mm256_set1_epi16(static_cast<int16_t>(t.ah))));
}

// Byte shuffles that interleave sixteen R, G and B bytes into 48: for output chunk c and source s,
// byte b takes source byte kRgbShuffle[c][s][b] (0x80 for none).
struct RgbShuffle {
    uint8_t t[3][3][16];
};
constexpr RgbShuffle MakeRgbShuffle() {
    RgbShuffle r{};
    for (int c = 0; c < 3; ++c)
        for (int s = 0; s < 3; ++s)
            for (int b = 0; b < 16; ++b) {
                const int o = 16 * c + b;
                r.t[c][s][b] = static_cast<uint8_t>(o % 3 == s ? o / 3 : 0x80);
            }
    return r;
}
constexpr RgbShuffle kRgbShuffle = MakeRgbShuffle();

// ConvRgb's SSE2 loop sixteen pixels at a time; the pixels done.
__attribute__((target("avx2"))) int ConvRgbLineAvx2(const uint8_t* py, const uint8_t* pb, const uint8_t* pr,
                                                    uint8_t* dst, int width, int offR, int offB, int offG) {
    const __m128i* m = reinterpret_cast<const __m128i*>(&kRgbShuffle.t[0][0][0]);
    int x = 0;
    for (; x + 16 <= width; x += 16, dst += 48) {
        const __m256i vy = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(py + x)));
        const __m256i vb = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pb + x)));
        const __m256i vr = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pr + x)));
        const __m256i red = _mm256_add_epi16(vy, TermVec2(vr, kCrR, offR));
        const __m256i green =
            _mm256_add_epi16(_mm256_add_epi16(vy, TermVec2(vb, kCbG, 0)), TermVec2(vr, kCrG, offG));
        const __m256i blue = _mm256_add_epi16(vy, TermVec2(vb, kCbB, offB));
        const __m256i rg = _mm256_permute4x64_epi64(_mm256_packus_epi16(red, green), 0xD8);
        const __m256i bb = _mm256_permute4x64_epi64(_mm256_packus_epi16(blue, blue), 0xD8);
        const __m128i src[3] = {_mm256_castsi256_si128(rg), _mm256_extracti128_si256(rg, 1),
                                _mm256_castsi256_si128(bb)};
        for (int c = 0; c < 3; ++c) {
            const __m128i o = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(src[0], _mm_loadu_si128(m + 3 * c)),
                                                        _mm_shuffle_epi8(src[1], _mm_loadu_si128(m + 3 * c + 1))),
                                           _mm_shuffle_epi8(src[2], _mm_loadu_si128(m + 3 * c + 2)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * c), o);
        }
    }
    return x;
}

// The offset of a table over its formula, or a value out of range when it is not formula plus offset.
int OffsetOf(const int16_t* table, const TableTerm& t) {
    const int offset = table[0] - t(0);
    for (int i : {1, 127, 128, 255})
        if (table[i] - t(i) != offset)
            return 1 << 20;
    return offset;
}

template <bool Swap>
int ConvRgb(DecompStruct* r, const uint8_t* y, const uint8_t* p2, const uint8_t* p3, uint8_t* out, uint16_t left,
            uint16_t width, uint16_t stride, uint16_t lines) {
    const int16_t *crR = Table(r, 0), *cbB = Table(r, 1), *crG = Table(r, 2), *cbG = Table(r, 3);
    const uint8_t* cbPlane = Swap ? p3 : p2;
    const uint8_t* crPlane = Swap ? p2 : p3;
#ifdef __SSE2__
    const int offR = OffsetOf(crR, kCrR), offB = OffsetOf(cbB, kCbB), offG = OffsetOf(crG, kCrG),
              offG2 = OffsetOf(cbG, kCbG);
    const int level = brm::jpeg::StageLevel();
    const bool vector =
        level > 0 && std::abs(offR) <= 255 && std::abs(offB) <= 255 && std::abs(offG) <= 255 && offG2 == 0;
#endif
    for (int line = 0; line < lines; ++line) {
        const size_t o = left + static_cast<size_t>(line) * stride;
        const uint8_t *__restrict py = y + o, *__restrict pb = cbPlane + o, *__restrict pr = crPlane + o;
        uint8_t* __restrict dst = out;
        int x = 0;
#ifdef __SSE2__
        if (vector && level == 2) {
            x = ConvRgbLineAvx2(py, pb, pr, dst, width, offR, offB, offG);
            dst += 3 * x;
        }
        if (vector) {
            const __m128i zero = _mm_setzero_si128();
            alignas(16) uint8_t rgb[3][16];
            for (; x + 8 <= width; x += 8) {
                const __m128i vy = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(py + x)), zero);
                const __m128i vb = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pb + x)), zero);
                const __m128i vr = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pr + x)), zero);
                const __m128i red = _mm_add_epi16(vy, TermVec(vr, kCrR, offR));
                const __m128i green = _mm_add_epi16(_mm_add_epi16(vy, TermVec(vb, kCbG, 0)), TermVec(vr, kCrG, offG));
                const __m128i blue = _mm_add_epi16(vy, TermVec(vb, kCbB, offB));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(rgb[0]), _mm_packus_epi16(red, red));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(rgb[1]), _mm_packus_epi16(green, green));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(rgb[2]), _mm_packus_epi16(blue, blue));
                for (int k = 0; k < 8; ++k, dst += 3) {
                    dst[0] = rgb[0][k];
                    dst[1] = rgb[1][k];
                    dst[2] = rgb[2][k];
                }
            }
        }
#endif
        for (; x < width; ++x) {
            const int yy = py[x], cb = pb[x], cr = pr[x];
            // A true clamp: with brightness in the tables the sums pass 511, where the clamp table
            // would turn bright pixels black.
            const uint8_t red = static_cast<uint8_t>(Clamp255(yy + crR[cr]));
            const uint8_t green = static_cast<uint8_t>(Clamp255(yy + cbG[cb] + crG[cr]));
            const uint8_t blue = static_cast<uint8_t>(Clamp255(yy + cbB[cb]));
            dst[0] = red;
            dst[1] = green;
            dst[2] = blue;
            dst += 3;
        }
        out += static_cast<size_t>(width) * 3;
    }
    return 0;
}

template <bool Swap>
int ConvEnhancedRgb(DecompStruct* r, const uint8_t* y, const uint8_t* p2, const uint8_t* p3, uint8_t* out,
                    uint16_t left, uint16_t width, uint16_t stride, uint16_t lines) {
    int f[3];
    if (MultiplyFactors(r, f) < 0)
        return -1;
    const int16_t *crR = Table(r, 0), *cbB = Table(r, 1), *crG = Table(r, 2), *cbG = Table(r, 3);
    const uint8_t* cbPlane = Swap ? p3 : p2;
    const uint8_t* crPlane = Swap ? p2 : p3;
    for (int line = 0; line < lines; ++line) {
        const size_t o = left + static_cast<size_t>(line) * stride;
        for (int x = 0; x < width; ++x) {
            const int yy = y[o + x], cb = cbPlane[o + x], cr = crPlane[o + x];
            out[0] = static_cast<uint8_t>(Clamp255(((yy + crR[cr]) * f[0]) / 2048));
            out[1] = static_cast<uint8_t>(Clamp255(((yy + cbG[cb] + crG[cr]) * f[1]) / 2048));
            out[2] = static_cast<uint8_t>(Clamp255(((yy + cbB[cb]) * f[2]) / 2048));
            out += 3;
        }
    }
    return 0;
}

// Writes one block into a plane. Modes per direction: 0 reduce, 1 one to one, 2 double, 3 enlarge.
template <int HM, int VM>
void Place(DecompStruct* r, int hFactor, int vFactor, uint8_t* plane, int bx, int by, const int16_t* block) {
    if (((HM == 1 && VM == 1) || (HM == 2 && VM == 1) || (HM == 2 && VM == 2)) && r->bSkipPlacement)
        return;
    const int hf = HM == 1 ? 1 : HM == 2 ? 2 : (hFactor > 0 ? hFactor : 1);
    const int vf = VM == 1 ? 1 : VM == 2 ? 2 : (vFactor > 0 ? vFactor : 1);
    const size_t stride = r->wPlaneStride;
    const int top = VM == 0 ? 8 * by / vf : 8 * vf * by;
    const int left = HM == 0 ? 8 * bx / hf : 8 * hf * bx;
    uint8_t* dst = plane + static_cast<size_t>(top) * stride + left;
    const int rowStep = VM == 0 ? vf : 1;
    const int width = HM == 0 ? (8 + hf - 1) / hf : 8 * hf;
    for (int i = 0; i < 8; i += rowStep) {
        const int16_t* src = block + i * 8;
        if (HM == 0) {
            for (int j = 0, o = 0; j < 8; j += hf, ++o)
                dst[o] = static_cast<uint8_t>(src[j]);
        } else if (HM == 1) {
#ifdef __SSE2__
            // Samples are 0..255 already: packing with saturation is the plain narrowing.
            const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(row, row));
#else
            for (int j = 0; j < 8; ++j)
                dst[j] = static_cast<uint8_t>(src[j]);
#endif
        } else if (HM == 2) {
#ifdef __SSE2__
            const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
            const __m128i bytes = _mm_packus_epi16(row, row);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi8(bytes, bytes));
#else
            for (int j = 0; j < 8; ++j)
                dst[2 * j] = dst[2 * j + 1] = static_cast<uint8_t>(src[j]);
#endif
        } else {
            for (int j = 0; j < 8; ++j)
                for (int k = 0; k < hf; ++k)
                    dst[j * hf + k] = static_cast<uint8_t>(src[j]);
        }
        uint8_t* line = dst;
        dst += stride;
        if (VM >= 2) {
            for (int k = 1; k < vf; ++k, dst += stride)
                std::memcpy(dst, line, static_cast<size_t>(width));
        }
    }
}

int AppendLog(const char* name, const char* text) {
    const int fd = brm::CreateOwnerOnlyFile(name, brm::OwnerOnlyMode::Append);
    if (fd < 0)
        return -1;
    if (text != nullptr) {
        const size_t n = std::strlen(text);
        if (::write(fd, text, n) < 0) {
            // The result is the close's, as for a complete write.
        }
    }
    return ::close(fd);
}

} // namespace

namespace brm::codec {

int SlowDecode(const JpegHuffTable* t, JpegEntropyInput* in) {
    for (int l = 9; l <= 16; ++l) {
        const int64_t code = static_cast<int64_t>((in->lBits >> (in->wBitCount - l)) & ((1u << l) - 1));
        if (code <= t->alMaxCode[l] && code >= t->alMinCode[l]) {
            const int64_t index = t->aiValueIndex[l] + code - t->alMinCode[l];
            in->wBitCount = static_cast<uint16_t>(in->wBitCount - l);
            return index >= 0 && index < 256 ? t->abValues[index] : 0;
        }
    }
    in->wBitCount = static_cast<uint16_t>(in->wBitCount - 16);
    SetImageError(34);
    return -1;
}

int InitHuffTable(JpegHuffTable* t) {
    uint8_t size[257];
    uint32_t code[257];
    int count = 0;
    for (int l = 1; l <= 16; ++l)
        for (int i = 0; i < t->abBits[l - 1]; ++i) {
            if (count >= 256)
                return JpegFail(28);
            size[count++] = static_cast<uint8_t>(l);
        }
    size[count] = 0;
    uint32_t c = 0;
    int si = count > 0 ? size[0] : 0;
    for (int k = 0; k < count;) {
        while (k < count && size[k] == si)
            code[k++] = c++;
        // A code that does not fit its length would index outside the look-up tables.
        if (c > (1u << si))
            return JpegFail(28);
        c <<= 1;
        ++si;
    }
    int p = 0;
    for (int l = 1; l <= 16; ++l) {
        if (t->abBits[l - 1] != 0) {
            t->aiValueIndex[l] = static_cast<int16_t>(p);
            t->alMinCode[l] = code[p];
            p += t->abBits[l - 1];
            t->alMaxCode[l] = code[p - 1];
        } else {
            t->aiValueIndex[l] = 0;
            t->alMinCode[l] = 0;
            t->alMaxCode[l] = -1;
        }
    }
    t->alMaxCode[17] = 0xFFFFF;
    std::memset(t->abLookLength, 0, sizeof(t->abLookLength));
    std::memset(t->abLookValue, 0, sizeof(t->abLookValue));
    for (int k = 0; k < count; ++k) {
        const int l = size[k];
        if (l > 8)
            continue;
        const int first = static_cast<int>(code[k] << (8 - l));
        for (int i = 0; i < (1 << (8 - l)); ++i) {
            t->abLookLength[first + i] = static_cast<uint8_t>(l);
            t->abLookValue[first + i] = t->abValues[k];
        }
    }
    std::memset(t->alFastAc, 0, sizeof(t->alFastAc));
    for (int k = 0; k < count; ++k) {
        const int l = size[k], rs = t->abValues[k], s = rs & 15;
        if (l > 10 || (s == 0 && rs != 0) || l + s > 10)
            continue;
        const int first = static_cast<int>(code[k] << (10 - l));
        for (int p = first; p < first + (1 << (10 - l)); ++p) {
            if (rs == 0) {
                t->alFastAc[p] = 32 + l;
                continue;
            }
            const int bits = (p >> (10 - l - s)) & ((1 << s) - 1);
            const int value = bits < (1 << (s - 1)) ? bits - (1 << s) + 1 : bits;
            t->alFastAc[p] = value * 65536 + ((rs >> 4) << 8) + l + s;
        }
    }
    return 1;
}

int StartPassTables(DecompStruct* r, bool scanOnly) {
    for (int i = 0; i < r->bFrameComponents; ++i) {
        JpegComponent* c = Comp(r, i);
        if (scanOnly && !c->bInScan)
            continue;
        if (c->bDcSel > 1 || r->pDcTable[c->bDcSel] == nullptr)
            return JpegFail(26);
        if (c->bAcSel > 1 || r->pAcTable[c->bAcSel] == nullptr)
            return JpegFail(27);
        c->pDc = static_cast<JpegHuffTable*>(r->pDcTable[c->bDcSel]);
        c->pAc = static_cast<JpegHuffTable*>(r->pAcTable[c->bAcSel]);
        c->wDcPred = 0;
    }
    return 1;
}

__attribute__((hot)) void FillBits(JpegEntropyInput* in) {
    if (in->wBitCount <= 56) {
        uint64_t bits = in->lBits;
        int count = in->wBitCount;
        if (TakeWholeBytes(in, bits, count)) {
            in->lBits = bits;
            in->wBitCount = static_cast<uint16_t>(count);
            return;
        }
    }
    while (in->wBitCount <= 56) {
        if (in->wAvailable == 0) {
            // The end of the held data reads as a marker.
            in->lBits = (in->lBits << 8) | 0xFF;
            in->wBitCount = static_cast<uint16_t>(in->wBitCount + 8);
            continue;
        }
        const uint8_t b = in->pbRead[0];
        if (b == 0xFF) {
            const int next = in->wAvailable >= 2 ? in->pbRead[1] : 0x100;
            if (next == 0x00) {
                in->pbRead += 2;
                in->wAvailable = static_cast<uint16_t>(in->wAvailable - 2);
            } else if (next == 0xFF) {
                ++in->pbRead; // a fill byte
                --in->wAvailable;
                continue;
            }
            // A marker: 1-bits from here on, the marker left in place.
            in->lBits = (in->lBits << 8) | 0xFF;
            in->wBitCount = static_cast<uint16_t>(in->wBitCount + 8);
            continue;
        }
        in->lBits = (in->lBits << 8) | b;
        in->wBitCount = static_cast<uint16_t>(in->wBitCount + 8);
        ++in->pbRead;
        --in->wAvailable;
    }
}




int DecodeBlock(JpegComponent* c, JpegEntropyInput* in, int16_t* block) {
    bool ac = false;
    return DecodeBlockAc(c, in, block, &ac);
}

int DecodeBlockAc(JpegComponent* c, JpegEntropyInput* in, int16_t* block, bool* hasAc) {
    return DecodeBlockInline(c, in, block, hasAc);
}

void PrepareIdct(JpegQuantTable* t) {
    for (int i = 0; i < 64; ++i)
        t->awValue[i] = static_cast<uint16_t>((kAan.t[i] * static_cast<int16_t>(t->awValue[i]) + 2048) >> 12);
    t->wPrepared = 2;
}

namespace {

// The dequantised value of a block of DC alone, which both passes turn into one flat sample; -1
// when the block has AC terms.
int FlatSample(const int16_t* block, const int16_t* q) {
    uint64_t words[16];
    std::memcpy(words, block, sizeof(words));
    uint64_t ac = words[0] & ~uint64_t{0xFFFF};
    for (int i = 1; i < 16; ++i)
        ac |= words[i];
    return ac == 0 ? Sample(W(block[0] * q[0])) : -1;
}

#ifdef __SSE2__
// Both passes of the SSE2 transform; x[i] then holds column i of the samples, lane j its row j.
inline void IdctColumns(const int16_t* block, const int16_t* q, __m128i* x) {
    for (int i = 0; i < 8; ++i)
        x[i] = _mm_mullo_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * i)),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 8 * i)));
    Idct1DVec(x);
    brm::jpeg::Transpose8x8(x);
    Idct1DVec(x);
    // Descale by 32 to the nearest, shift by 128, clamp.
    for (int i = 0; i < 8; ++i) {
        __m128i v = _mm_srai_epi16(_mm_add_epi16(x[i], _mm_set1_epi16(16)), 5);
        v = _mm_add_epi16(v, _mm_set1_epi16(128));
        x[i] = _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(255));
    }
}
#endif

} // namespace

void IdctIntFast(int16_t* block, const JpegQuantTable* t) {
    const auto* q = reinterpret_cast<const int16_t*>(t->awValue);
    // A block of DC alone (most of a document) comes out flat: the same value both passes give.
    const int flat = FlatSample(block, q);
    if (flat >= 0) {
        const uint64_t v = flat * 0x0001000100010001ull;
        uint64_t words[16];
        for (uint64_t& w : words)
            w = v;
        std::memcpy(block, words, sizeof(words));
        return;
    }
#if defined(__SSE2__) && !defined(BRM_SCALAR_IDCT)
    if (brm::jpeg::StageLevel() > 0) {
        __m128i x[8];
        IdctColumns(block, q, x);
        brm::jpeg::Transpose8x8(x);
        for (int i = 0; i < 8; ++i)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * i), x[i]);
        return;
    }
#endif
    // Columns into a workspace, then rows back into the block.
    int16_t ws[64];
    for (int c = 0; c < 8; ++c) {
        const int16_t* p = block + c;
        int16_t* w = ws + c;
        if ((p[8] | p[16] | p[24] | p[32] | p[40] | p[48] | p[56]) == 0) {
            const int16_t dc = W(p[0] * q[c]);
            for (int i = 0; i < 8; ++i)
                w[i * 8] = dc;
            continue;
        }
        Idct1D(W(p[0] * q[c]), W(p[8] * q[8 + c]), W(p[16] * q[16 + c]), W(p[24] * q[24 + c]),
               W(p[32] * q[32 + c]), W(p[40] * q[40 + c]), W(p[48] * q[48 + c]), W(p[56] * q[56 + c]), w, 8);
    }
    for (int row = 0; row < 8; ++row) {
        const int16_t* w = ws + row * 8;
        int16_t* p = block + row * 8;
        if ((w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7]) == 0) {
            const int16_t v = Sample(w[0]);
            for (int i = 0; i < 8; ++i)
                p[i] = v;
            continue;
        }
        Idct1D<ToSample>(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], p, 1);
    }
}

namespace {

// Columns 0, 2, 4 and 6 of the samples x (column i in x[i]) at rows 0, 2, 4 and 6: four bytes a row.
inline void StoreHalved(const __m128i* x, uint8_t* dst, size_t stride) {
    const __m128i c02 = _mm_packus_epi16(x[0], x[2]), c46 = _mm_packus_epi16(x[4], x[6]);
    const __m128i p02 = _mm_unpacklo_epi8(c02, _mm_srli_si128(c02, 8));
    const __m128i p46 = _mm_unpacklo_epi8(c46, _mm_srli_si128(c46, 8));
    const __m128i lo = _mm_unpacklo_epi16(p02, p46), hi = _mm_unpackhi_epi16(p02, p46);
    const uint32_t rows[4] = {static_cast<uint32_t>(_mm_cvtsi128_si32(lo)),
                              static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(lo, 8))),
                              static_cast<uint32_t>(_mm_cvtsi128_si32(hi)),
                              static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(hi, 8)))};
    for (int i = 0; i < 4; ++i)
        std::memcpy(dst + i * stride, &rows[i], 4);
}

uint8_t* PlaceAt(const DecompStruct* r, int mode, uint8_t* plane, int bx, int by) {
    const size_t side = mode == 1 ? 8 : mode == 2 ? 4 : 16;
    return plane + side * static_cast<size_t>(by) * r->wPlaneStride + side * static_cast<size_t>(bx);
}

// IdctColumns and the placement of two blocks at once, one in each half of the lanes.
__attribute__((target("avx2"))) void IdctPlacePairAvx2(int mode, const int16_t* a, const int16_t* qa, uint8_t* da,
                                                       const int16_t* b, const int16_t* qb, uint8_t* db,
                                                       size_t stride) {
    __m256i x[8];
    for (int i = 0; i < 8; ++i) {
        const __m256i v = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 8 * i))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 8 * i)), 1);
        const __m256i q = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(qa + 8 * i))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(qb + 8 * i)), 1);
        x[i] = _mm256_mullo_epi16(v, q);
    }
    Idct1DVec2(x);
    brm::jpeg::Transpose2(x);
    Idct1DVec2(x);
    for (int i = 0; i < 8; ++i) {
        __m256i v = _mm256_srai_epi16(_mm256_add_epi16(x[i], _mm256_set1_epi16(16)), 5);
        v = _mm256_add_epi16(v, _mm256_set1_epi16(128));
        x[i] = _mm256_min_epi16(_mm256_max_epi16(v, _mm256_setzero_si256()), _mm256_set1_epi16(255));
    }
    if (mode == 3) {
        brm::jpeg::Transpose2(x);
        for (int i = 0; i < 8; ++i) {
            const __m256i bytes = _mm256_packus_epi16(x[i], x[i]);
            const __m256i doubled = _mm256_unpacklo_epi8(bytes, bytes);
            const __m128i first = _mm256_castsi256_si128(doubled), second = _mm256_extracti128_si256(doubled, 1);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(da + 2 * i * stride), first);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(da + (2 * i + 1) * stride), first);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(db + 2 * i * stride), second);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(db + (2 * i + 1) * stride), second);
        }
        return;
    }
    if (mode == 1) {
        brm::jpeg::Transpose2(x);
        for (int i = 0; i < 8; i += 2) {
            const __m256i bytes = _mm256_packus_epi16(x[i], x[i + 1]);
            const __m128i first = _mm256_castsi256_si128(bytes), second = _mm256_extracti128_si256(bytes, 1);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(da + i * stride), first);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(da + (i + 1) * stride), _mm_srli_si128(first, 8));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(db + i * stride), second);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(db + (i + 1) * stride), _mm_srli_si128(second, 8));
        }
        return;
    }
    __m128i half[8];
    for (int i = 0; i < 8; ++i)
        half[i] = _mm256_castsi256_si128(x[i]);
    StoreHalved(half, da, stride);
    for (int i = 0; i < 8; ++i)
        half[i] = _mm256_extracti128_si256(x[i], 1);
    StoreHalved(half, db, stride);
}

// The first pass of two blocks, one in each half of the lanes, on their prepared multipliers.
__attribute__((target("avx2"), always_inline)) inline void FirstPassPair(const int16_t* a, const int16_t* qa,
                                                                         const int16_t* b, const int16_t* qb,
                                                                         __m256i* x) {
    for (int i = 0; i < 8; ++i) {
        const __m256i v = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 8 * i))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 8 * i)), 1);
        const __m256i q = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(qa + 8 * i))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(qb + 8 * i)), 1);
        x[i] = _mm256_mullo_epi16(v, q);
    }
    Idct1DVec2(x);
}

// Rows 0, 2, 4 and 6 of two blocks as eight lanes (columns 0, 2, 4, 6 of the samples in x[0], x[2],
// x[4], x[6]): four bytes a row into each block's place.
inline void StoreHalvedTwo(const __m128i* x, uint8_t* first, uint8_t* second, size_t stride) {
    const __m128i c02 = _mm_packus_epi16(x[0], x[2]), c46 = _mm_packus_epi16(x[4], x[6]);
    const __m128i p02 = _mm_unpacklo_epi8(c02, _mm_srli_si128(c02, 8));
    const __m128i p46 = _mm_unpacklo_epi8(c46, _mm_srli_si128(c46, 8));
    const __m128i rows[2] = {_mm_unpacklo_epi16(p02, p46), _mm_unpackhi_epi16(p02, p46)};
    uint8_t* dst[2] = {first, second};
    for (int k = 0; k < 2; ++k) {
        uint32_t v[4];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v), rows[k]);
        for (int i = 0; i < 4; ++i)
            std::memcpy(dst[k] + i * stride, &v[i], 4);
    }
}

// IdctPlacePairAvx2's halving for four blocks: both first passes, then one second pass over the
// lines that are kept, rows 0, 2, 4 and 6 of A and C in the low lanes, of B and D in the high.
__attribute__((target("avx2"))) void IdctPlaceHalvedFourAvx2(const int16_t* a, const int16_t* qa, uint8_t* da,
                                                             const int16_t* b, const int16_t* qb, uint8_t* db,
                                                             const int16_t* c, const int16_t* qc, uint8_t* dc,
                                                             const int16_t* d, const int16_t* qd, uint8_t* dd,
                                                             size_t stride) {
    __m256i ab[8], cd[8], x[8];
    FirstPassPair(a, qa, b, qb, ab);
    FirstPassPair(c, qc, d, qd, cd);
    for (int i = 0; i < 4; ++i) {
        x[i] = ab[2 * i];
        x[4 + i] = cd[2 * i];
    }
    brm::jpeg::Transpose2(x);
    Idct1DVec2(x);
    __m128i low[8], high[8];
    for (int i = 0; i < 8; i += 2) {
        __m256i v = _mm256_srai_epi16(_mm256_add_epi16(x[i], _mm256_set1_epi16(16)), 5);
        v = _mm256_add_epi16(v, _mm256_set1_epi16(128));
        v = _mm256_min_epi16(_mm256_max_epi16(v, _mm256_setzero_si256()), _mm256_set1_epi16(255));
        low[i] = _mm256_castsi256_si128(v);
        high[i] = _mm256_extracti128_si256(v, 1);
    }
    StoreHalvedTwo(low, da, dc, stride);
    StoreHalvedTwo(high, db, dd, stride);
}

} // namespace

PairedPlacement::PairedPlacement(DecompStruct* r) : m_r(r), m_wide(brm::jpeg::StageLevel() == 2) {}

int16_t* PairedPlacement::Target() {
    // The waiting blocks hold the buffers handed out last, three at most: this one is free.
    return m_buffers[m_slot];
}

void PairedPlacement::AddAny(int mode, const int16_t* block, const JpegQuantTable* t, uint8_t* plane, int bx,
                             int by, int ac) {
    const auto* q = reinterpret_cast<const int16_t*>(t->awValue);
    const int flat = ac < 0 ? FlatSample(block, q) : ac ? -1 : Sample(W(block[0] * q[0]));
    if (!m_wide || flat >= 0) {
        IdctPlaceKnown(m_r, mode, block, t, plane, bx, by, flat);
        return;
    }
    Queue(mode, block, t, plane, bx, by);
}

void PairedPlacement::PlaceWaiting() {
    const int mode = m_waiting[0].mode;
    const size_t stride = m_r->wPlaneStride;
    auto at = [&](const Waiting& w) { return PlaceAt(m_r, w.mode, w.plane, w.bx, w.by); };
    auto quant = [](const Waiting& w) { return reinterpret_cast<const int16_t*>(w.table->awValue); };
    const Waiting* w = m_waiting;
    if (mode == 2)
        IdctPlaceHalvedFourAvx2(w[0].block, quant(w[0]), at(w[0]), w[1].block, quant(w[1]), at(w[1]), w[2].block,
                                quant(w[2]), at(w[2]), w[3].block, quant(w[3]), at(w[3]), stride);
    else
        IdctPlacePairAvx2(mode, w[0].block, quant(w[0]), at(w[0]), w[1].block, quant(w[1]), at(w[1]), stride);
    m_count = 0;
}

void PairedPlacement::Flush() {
    int i = 0;
    for (; i + 1 < m_count; i += 2) {
        const Waiting& a = m_waiting[i];
        const Waiting& b = m_waiting[i + 1];
        IdctPlacePairAvx2(a.mode, a.block, reinterpret_cast<const int16_t*>(a.table->awValue),
                          PlaceAt(m_r, a.mode, a.plane, a.bx, a.by), b.block,
                          reinterpret_cast<const int16_t*>(b.table->awValue),
                          PlaceAt(m_r, b.mode, b.plane, b.bx, b.by), m_r->wPlaneStride);
    }
    if (i < m_count) {
        const Waiting& a = m_waiting[i];
        IdctPlaceKnown(m_r, a.mode, a.block, a.table, a.plane, a.bx, a.by, -1);
    }
    m_count = 0;
}

namespace {

// The AC blocks of one placement mode waiting for a full line of the AVX2 transform: four halved
// ones, two of the others.
struct WideLine {
    int mode = 0;
    int count = 0;
    const JpegQuantTable* table[4] = {};
    uint8_t* plane[4] = {};
    int bx[4] = {}, by[4] = {};
    alignas(32) int16_t block[4][64];
};

void PlaceLine(DecompStruct* r, WideLine& w) {
    const size_t stride = r->wPlaneStride;
    auto q = [&](int i) { return reinterpret_cast<const int16_t*>(w.table[i]->awValue); };
    auto at = [&](int i) { return PlaceAt(r, w.mode, w.plane[i], w.bx[i], w.by[i]); };
    int i = 0;
    if (w.count == 4 && w.mode == 2) {
        IdctPlaceHalvedFourAvx2(w.block[0], q(0), at(0), w.block[1], q(1), at(1), w.block[2], q(2), at(2),
                                w.block[3], q(3), at(3), stride);
        i = 4;
    }
    for (; i + 1 < w.count; i += 2)
        IdctPlacePairAvx2(w.mode, w.block[i], q(i), at(i), w.block[i + 1], q(i + 1), at(i + 1), stride);
    if (i < w.count)
        IdctPlaceKnown(r, w.mode, w.block[i], w.table[i], w.plane[i], w.bx[i], w.by[i], -1);
    w.count = 0;
}

} // namespace

int DecodeRowWide(DecompStruct* r, JpegEntropyInput* in, const int* fused, bool last) {
    // One line per placement mode: the blocks of the components that share a mode pair up.
    WideLine lines[4];
    for (int mode = 1; mode < 4; ++mode)
        lines[mode].mode = mode;
    for (int mcu = 0; mcu < r->wMcusPerRow; ++mcu) {
        for (int ci = 0; ci < r->bFrameComponents; ++ci) {
            JpegComponent* c = Comp(r, ci);
            WideLine& w = lines[fused[ci]];
            const int full = w.mode == 2 ? 4 : 2;
            auto* plane = static_cast<uint8_t*>(r->pbPlane[ci]);
            const auto* q = reinterpret_cast<const int16_t*>(c->pQuant->awValue);
            for (int m = 0; m < c->bVSampling; ++m)
                for (int n = 0; n < c->bHSampling; ++n) {
                    if (in->wAvailable < 192 && KeepInput(r, in, 192) < 0)
                        return -1;
                    int16_t* block = w.block[w.count];
                    bool ac = true;
                    if (DecodeBlockInline(c, in, block, &ac) < 0) {
                        MapBlockError(in);
                        return -1;
                    }
                    const int bx = mcu * c->bHSampling + n;
                    if (!ac) {
                        IdctPlaceKnown(r, w.mode, block, c->pQuant, plane, bx, m,
                                       Sample(W(block[0] * q[0])));
                        continue;
                    }
                    w.table[w.count] = c->pQuant;
                    w.plane[w.count] = plane;
                    w.bx[w.count] = bx;
                    w.by[w.count] = m;
                    if (++w.count == full)
                        PlaceLine(r, w);
                }
        }
        if (r->wRestartInterval != 0 && ++in->wRestartCount >= r->wRestartInterval &&
            !(last && mcu == r->wMcusPerRow - 1) && Restart(r, in) < 0)
            return -1;
    }
    for (int mode = 1; mode < 4; ++mode)
        if (lines[mode].count > 0)
            PlaceLine(r, lines[mode]);
    return 0;
}

int FusedPlacement(DecompStruct* r, int ci) {
    if (r->pfnIdct[ci] != reinterpret_cast<BrmCodecFn>(IdctIntFast) || brm::jpeg::StageLevel() == 0)
        return 0;
    const JpegComponent* c = Comp(r, ci);
    if (r->pfnPlace[ci] == reinterpret_cast<BrmCodecFn>(funcMov[5]) && !r->bSkipPlacement)
        return 1;
    if (r->pfnPlace[ci] == reinterpret_cast<BrmCodecFn>(funcMov[0]) && c->bHFactor == 2 && c->bVFactor == 2)
        return 2;
    if (r->pfnPlace[ci] == reinterpret_cast<BrmCodecFn>(funcMov[10]) && !r->bSkipPlacement)
        return 3;
    return 0;
}

void IdctPlace(DecompStruct* r, int mode, const int16_t* block, const JpegQuantTable* t, uint8_t* plane, int bx,
               int by) {
    IdctPlaceKnown(r, mode, block, t, plane, bx, by, FlatSample(block, reinterpret_cast<const int16_t*>(t->awValue)));
}

void IdctPlaceKnown(DecompStruct* r, int mode, const int16_t* block, const JpegQuantTable* t, uint8_t* plane,
                    int bx, int by, int flat) {
    const auto* q = reinterpret_cast<const int16_t*>(t->awValue);
    const size_t stride = r->wPlaneStride;
    const int side = mode == 1 ? 8 : mode == 2 ? 4 : 16;
    uint8_t* dst = PlaceAt(r, mode, plane, bx, by);
    if (flat >= 0) {
        // Word stores of the repeated sample: a call to memset a row would cost more.
        const uint64_t v = static_cast<uint64_t>(flat) * 0x0101010101010101ull;
        for (int i = 0; i < side; ++i) {
            uint8_t* row = dst + i * stride;
            if (side == 4) {
                const uint32_t w = static_cast<uint32_t>(v);
                std::memcpy(row, &w, 4);
            } else {
                for (int b = 0; b < side; b += 8)
                    std::memcpy(row + b, &v, 8);
            }
        }
        return;
    }
#ifdef __SSE2__
    __m128i x[8];
    IdctColumns(block, q, x);
    if (mode == 3) {
        brm::jpeg::Transpose8x8(x);
        for (int i = 0; i < 8; ++i) {
            const __m128i bytes = _mm_packus_epi16(x[i], x[i]);
            const __m128i doubled = _mm_unpacklo_epi8(bytes, bytes);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i * stride), doubled);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + (2 * i + 1) * stride), doubled);
        }
        return;
    }
    if (mode == 1) {
        brm::jpeg::Transpose8x8(x);
        for (int i = 0; i < 8; i += 2) {
            const __m128i bytes = _mm_packus_epi16(x[i], x[i + 1]);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i * stride), bytes);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + (i + 1) * stride), _mm_srli_si128(bytes, 8));
        }
        return;
    }
    StoreHalved(x, dst, stride);
#endif
}

} // namespace brm::codec

BRM_CODEC_EXPORT int funcInitYCbCrToRGB(DecompStruct* r) {
    for (int k = 0; k < 4; ++k) {
        if (r->psColorTable[k] == nullptr && (r->psColorTable[k] = std::malloc(256 * sizeof(int16_t))) == nullptr)
            return JpegFail(2);
    }
    auto* crR = static_cast<int16_t*>(r->psColorTable[0]);
    auto* cbB = static_cast<int16_t*>(r->psColorTable[1]);
    auto* crG = static_cast<int16_t*>(r->psColorTable[2]);
    auto* cbG = static_cast<int16_t*>(r->psColorTable[3]);
    for (int i = 0; i < 256; ++i) {
        crR[i] = static_cast<int16_t>((91882 * i - 11682187) >> 16);
        cbB[i] = static_cast<int16_t>((116130 * i - 14773807) >> 16);
        crG[i] = static_cast<int16_t>((6000023 - 46802 * i) >> 16);
        cbG[i] = static_cast<int16_t>((2908403 - 22554 * i) >> 16);
    }
    return 0;
}

BRM_CODEC_EXPORT int funcInitEnhancedYCbCrToRGB(DecompStruct* r) {
    int which;
    const int add = ColorAdd(r, &which);
    if (add < -255 || add > 255)
        return JpegFail(72);
    if (funcInitYCbCrToRGB(r) < 0)
        return -1;
    auto* crR = static_cast<int16_t*>(r->psColorTable[0]);
    auto* cbB = static_cast<int16_t*>(r->psColorTable[1]);
    auto* crG = static_cast<int16_t*>(r->psColorTable[2]);
    for (int i = 0; i < 256; ++i) {
        if (which == 0 || which == 1)
            crR[i] = static_cast<int16_t>(crR[i] + add);
        if (which == 0 || which == 2)
            crG[i] = static_cast<int16_t>(crG[i] + add);
        if (which == 0 || which == 3)
            cbB[i] = static_cast<int16_t>(cbB[i] + add);
    }
    return 0;
}

BRM_CODEC_EXPORT int funcConvYCbCrToRGB(DecompStruct* r, const uint8_t* y, const uint8_t* p2, const uint8_t* p3,
                                        uint8_t* out, uint16_t left, uint16_t width, uint16_t stride, uint16_t lines) {
    return ConvRgb<false>(r, y, p2, p3, out, left, width, stride, lines);
}

BRM_CODEC_EXPORT int funcConvYCrCbToRGB(DecompStruct* r, const uint8_t* y, const uint8_t* p2, const uint8_t* p3,
                                        uint8_t* out, uint16_t left, uint16_t width, uint16_t stride, uint16_t lines) {
    return ConvRgb<true>(r, y, p2, p3, out, left, width, stride, lines);
}

BRM_CODEC_EXPORT int funcConvEnhancedYCbCrToRGB(DecompStruct* r, const uint8_t* y, const uint8_t* p2,
                                                const uint8_t* p3, uint8_t* out, uint16_t left, uint16_t width,
                                                uint16_t stride, uint16_t lines) {
    return ConvEnhancedRgb<false>(r, y, p2, p3, out, left, width, stride, lines);
}

BRM_CODEC_EXPORT int funcConvEnhancedYCrCbToRGB(DecompStruct* r, const uint8_t* y, const uint8_t* p2,
                                                const uint8_t* p3, uint8_t* out, uint16_t left, uint16_t width,
                                                uint16_t stride, uint16_t lines) {
    return ConvEnhancedRgb<true>(r, y, p2, p3, out, left, width, stride, lines);
}

BRM_CODEC_EXPORT int funcConvYCbCrToGray(DecompStruct*, const uint8_t* y, const uint8_t*, const uint8_t*,
                                         uint8_t* out, uint16_t left, uint16_t width, uint16_t stride,
                                         uint16_t lines) {
    for (int line = 0; line < lines; ++line) {
        const uint8_t* py = y + left + static_cast<size_t>(line) * stride;
        for (int x = 0; x < width; ++x, out += 3)
            out[0] = out[1] = out[2] = py[x];
    }
    return 0;
}

BRM_CODEC_EXPORT int funcConvEnhancedYCbCrToGray(DecompStruct* r, const uint8_t* y, const uint8_t*, const uint8_t*,
                                                 uint8_t* out, uint16_t left, uint16_t width, uint16_t stride,
                                                 uint16_t lines) {
    const int b = r->wColorAdd;
    const int c = r->wColorMultiply == 0 ? 2048 : r->wColorMultiply;
    if (b < -255 || b > 255)
        return JpegFail(72);
    if (c < 1 || c > 4096)
        return JpegFail(73);
    for (int line = 0; line < lines; ++line) {
        const uint8_t* py = y + left + static_cast<size_t>(line) * stride;
        for (int x = 0; x < width; ++x, out += 3)
            out[0] = out[1] = out[2] = static_cast<uint8_t>(Clamp255(((py[x] * c) >> 11) + b));
    }
    return 0;
}

BRM_CODEC_EXPORT void funcMovYCbCr(DecompStruct* r, int hFactor, int vFactor, uint8_t* plane, int bx, int by,
                                   const int16_t* block) {
    Place<3, 3>(r, hFactor, vFactor, plane, bx, by, block);
}

BRM_CODEC_EXPORT const brm::codec::PlaceFn funcMov[16] = {
    Place<0, 0>, Place<1, 0>, Place<3, 0>, Place<3, 0>, Place<0, 1>, Place<1, 1>, Place<2, 1>, Place<3, 1>,
    Place<0, 3>, Place<1, 2>, Place<2, 2>, Place<3, 3>, Place<0, 3>, Place<1, 3>, Place<3, 3>, Place<3, 3>,
};

#define BRM_CONV_ROW(conv) conv, conv, conv
BRM_CODEC_EXPORT const brm::codec::InitColorFn funcFInitYCbCrToRGB[15] = {
    BRM_CONV_ROW(funcInitYCbCrToRGB), BRM_CONV_ROW(funcInitYCbCrToRGB), BRM_CONV_ROW(funcInitYCbCrToRGB),
    BRM_CONV_ROW(funcInitYCbCrToRGB), BRM_CONV_ROW(funcInitYCbCrToRGB)};
BRM_CODEC_EXPORT const brm::codec::InitColorFn funcFEnhancedInitYCbCrToRGB[15] = {
    BRM_CONV_ROW(funcInitEnhancedYCbCrToRGB), BRM_CONV_ROW(funcInitEnhancedYCbCrToRGB),
    BRM_CONV_ROW(funcInitEnhancedYCbCrToRGB), BRM_CONV_ROW(funcInitEnhancedYCbCrToRGB),
    BRM_CONV_ROW(funcInitEnhancedYCbCrToRGB)};
BRM_CODEC_EXPORT const brm::codec::ConvertFn funcFConvYCbCrToRGB[15] = {
    BRM_CONV_ROW(funcConvYCbCrToRGB), BRM_CONV_ROW(funcConvYCbCrToGray), BRM_CONV_ROW(funcConvYCrCbToRGB),
    BRM_CONV_ROW(funcConvYCbCrToRGB), BRM_CONV_ROW(funcConvYCrCbToRGB)};
BRM_CODEC_EXPORT const brm::codec::ConvertFn funcFEnhancedConvYCbCrToRGB[15] = {
    BRM_CONV_ROW(funcConvEnhancedYCbCrToRGB), BRM_CONV_ROW(funcConvEnhancedYCbCrToGray),
    BRM_CONV_ROW(funcConvEnhancedYCrCbToRGB), BRM_CONV_ROW(funcConvEnhancedYCbCrToRGB),
    BRM_CONV_ROW(funcConvEnhancedYCrCbToRGB)};
#undef BRM_CONV_ROW

BRM_CODEC_EXPORT int LogFileIn(const char* text) { return AppendLog("dctin.log", text); }
BRM_CODEC_EXPORT int LogFileOut(const char* text) { return AppendLog("dctout.log", text); }
BRM_CODEC_EXPORT int funcHasMMX() { return 0; }
BRM_CODEC_EXPORT int funcGetCPUType() { return 3; }
