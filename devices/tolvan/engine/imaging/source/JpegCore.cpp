#include "JpegCore.h"
#include "JpegZigZag.h"

#include <algorithm>
#include <atomic>
#include <immintrin.h>
#include <climits>

namespace tolvan::imaging::jpeg {

bool BitWriter::Reserve(long more) {
    if (m_Failed)
        return false;
    if (m_Position + more + 2 <= m_Size)
        return true;
    const long size = std::max(m_Size * 2, m_Position + more + 64);
    auto* bigger = OutputBuffer(size);
    if (bigger == nullptr) {
        m_Failed = true;
        return false;
    }
    std::memcpy(bigger, m_Buffer, size_t(m_Position));
    cmnFree(m_Buffer);
    m_Buffer = bigger;
    m_Size = size;
    return true;
}

namespace {

// Where coefficient (row, column) of zig-zag position k lies after the two passes: the second pass
// leaves horizontal frequencies as rows.
struct ZigZagPlaces {
    int at[64];
};
constexpr ZigZagPlaces BuildPlaces() {
    constexpr auto order = BuildZigZag();
    ZigZagPlaces places{};
    for (int k = 0; k < 64; ++k)
        places.at[k] = order[k][1] * 8 + order[k][0];
    return places;
}
constexpr ZigZagPlaces kPlaces = BuildPlaces();

// For each byte of a mask of non-zero coefficients in transform order, the same bits in zig-zag order.
struct ZigZagBits {
    uint64_t of[8][256];
};
constexpr ZigZagBits BuildZigZagBits() {
    int zigzag[64] = {};
    for (int k = 0; k < 64; ++k)
        zigzag[kPlaces.at[k]] = k;
    ZigZagBits bits{};
    for (int byte = 0; byte < 8; ++byte)
        for (int value = 0; value < 256; ++value)
            for (int bit = 0; bit < 8; ++bit)
                if ((value >> bit) & 1)
                    bits.of[byte][value] |= uint64_t(1) << zigzag[byte * 8 + bit];
    return bits;
}
constexpr ZigZagBits kZigZagBits = BuildZigZagBits();

inline uint64_t ZigZagMask(uint64_t transformOrderMask) {
    uint64_t mask = 0;
    for (int byte = 0; byte < 8; ++byte)
        mask |= kZigZagBits.of[byte][(transformOrderMask >> (8 * byte)) & 0xFF];
    return mask;
}

void Fill(ComponentTables& tables, const uint8_t* quantisation, const uint32_t* reciprocals, const THuffmanCode* dc,
          const THuffmanCode* ac, uint32_t endOfBlock, int endOfBlockLength) {
    tables.quantisation = quantisation;
    tables.reciprocals = reciprocals;
    tables.dc = dc;
    tables.ac = ac;
    tables.endOfBlock = endOfBlock;
    tables.endOfBlockLength = endOfBlockLength;
    for (int k = 0; k < 64; ++k)
        tables.transformOrder[kPlaces.at[k]] = reciprocals[k];
    for (int symbol = 0; symbol < 256; ++symbol) {
        const int category = symbol & 15;
        tables.acShifted[symbol] = uint32_t(ac[symbol].code) << category;
        tables.acLength[symbol] = static_cast<uint8_t>(ac[symbol].length + category);
    }
}

// Bit k set for every non-zero value, four values per compare.
__attribute__((always_inline)) inline uint64_t NonZero(const int (&values)[64]) {
    uint64_t mask = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    for (int k = 0; k < 64; k += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + k));
        const int zeros = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(v, zero)));
        mask |= uint64_t(~zeros & 0xF) << k;
    }
#else
    for (int k = 0; k < 64; ++k)
        mask |= uint64_t(values[k] != 0) << k;
#endif
    return mask;
}

// One pass of the DCT over eight lanes: x[i][lane] in, X[k][lane] out. L is the level shift of the
// vertical pass (256: 128 per sample of a pair).
__attribute__((always_inline)) inline void DctPass(const int32_t (&x)[8][8], int32_t (&X)[8][8], int L) {
    for (int c = 0; c < 8; ++c) {
        const int32_t s0 = x[0][c] + x[7][c] - L, s1 = x[1][c] + x[6][c] - L;
        const int32_t s2 = x[2][c] + x[5][c] - L, s3 = x[3][c] + x[4][c] - L;
        const int32_t d0 = x[0][c] - x[7][c], d1 = x[1][c] - x[6][c];
        const int32_t d2 = x[2][c] - x[5][c], d3 = x[3][c] - x[4][c];
        const int32_t e0 = s0 + s3, e1 = s1 + s2, e2 = s1 - s2, e3 = s0 - s3;
        X[0][c] = ((e0 + e1) * 362) >> 10;
        X[4][c] = ((e0 - e1) * 362) >> 10;
        const int32_t m = ((e3 - e2) * 724) >> 10;
        X[2][c] = ((e2 + m) * 669) >> 10;
        X[6][c] = ((m - e2) * 277) >> 10;
        const int32_t f0 = d3 - d0, f1 = d0 - d2, f2 = d3 + d1;
        const int32_t g = (f0 * 724) >> 10;
        const int32_t h = ((f2 - f1) * 724) >> 10;
        const int32_t p = ((f1 + h) * 1338) >> 10;
        const int32_t t = ((h - f1) * 554) >> 10;
        X[1][c] = ((g - p - d2) * -461) >> 10;
        X[3][c] = ((g + t + d2) * -261) >> 10;
        X[5][c] = ((t - g - d2) * -1312) >> 10;
        X[7][c] = ((d2 - g - p) * 308) >> 10;
    }
}

__attribute__((always_inline)) inline uint64_t TransformBody(const unsigned char* samples, long stride,
                                                             const ComponentTables& tables, QuantisedBlock& quantised) {
    int32_t x[8][8];
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            x[r][c] = samples[r * stride + c];
    int32_t vertical[8][8];
    DctPass(x, vertical, 256);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            x[c][r] = vertical[r][c];
    int32_t coefficients[8][8];
    DctPass(x, coefficients, 0);
    // Nearest integer to F / quantisation value, halves away from zero, through the 15-bit reciprocal.
    int32_t q[64];
    const int32_t* flat = &coefficients[0][0];
    for (int i = 0; i < 64; ++i) {
        const int32_t f = flat[i];
        const int32_t magnitude = f < 0 ? -f : f;
        const auto v = static_cast<int32_t>((static_cast<uint32_t>(magnitude) * tables.transformOrder[i] + 16384) >> 15);
        q[i] = f < 0 ? -v : v;
    }
    std::memcpy(quantised.values, q, sizeof q);
    for (int i = 0; i < 64; ++i)
        quantised.coded[i] = Coded(q[i]);
    return ZigZagMask(NonZero(quantised.values));
}

#define TOLVAN_AVX2 __attribute__((target("avx2"), always_inline)) static inline

// The lanes of the AVX2 transforms, with (a x k) >> 10 for each: eight of 32 bits (a block's row), or
// sixteen of 16 bits (rows of two blocks, one in each 128-bit half). In 16 bits the product is the high
// half of (a << s) x (k << (6 - s)), s the least shift that keeps k << (6 - s) in 16 bits; the
// transform's values stay below 4096 in magnitude (bounded through its linear forms), so a << s does too.
struct Lanes32 {
    TOLVAN_AVX2 __m256i Add(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
    TOLVAN_AVX2 __m256i Sub(__m256i a, __m256i b) { return _mm256_sub_epi32(a, b); }
    TOLVAN_AVX2 __m256i Set(int v) { return _mm256_set1_epi32(v); }
    template <int K>
    TOLVAN_AVX2 __m256i Mul(__m256i a) {
        return _mm256_srai_epi32(_mm256_mullo_epi32(a, _mm256_set1_epi32(K)), 10);
    }
};

constexpr int ShiftFor(int k) {
    int s = 0;
    while ((k < 0 ? -k : k) << (6 - s) > 32767)
        ++s;
    return s;
}

struct Lanes16 {
    TOLVAN_AVX2 __m256i Add(__m256i a, __m256i b) { return _mm256_add_epi16(a, b); }
    TOLVAN_AVX2 __m256i Sub(__m256i a, __m256i b) { return _mm256_sub_epi16(a, b); }
    TOLVAN_AVX2 __m256i Set(int v) { return _mm256_set1_epi16(static_cast<int16_t>(v)); }
    template <int K>
    TOLVAN_AVX2 __m256i Mul(__m256i a) {
        constexpr int s = ShiftFor(K);
        const __m256i factor = _mm256_set1_epi16(static_cast<int16_t>(K * (1 << (6 - s))));
        return _mm256_mulhi_epi16(s == 0 ? a : _mm256_slli_epi16(a, s), factor);
    }
};

#undef TOLVAN_AVX2

// The transform's pass in AVX2 registers: a register holds one row.
template <class L>
__attribute__((target("avx2"), always_inline)) inline void DctPassAvx2(__m256i (&x)[8], int shift) {
    const __m256i level = L::Set(shift);
    const __m256i s0 = L::Sub(L::Add(x[0], x[7]), level), s1 = L::Sub(L::Add(x[1], x[6]), level);
    const __m256i s2 = L::Sub(L::Add(x[2], x[5]), level), s3 = L::Sub(L::Add(x[3], x[4]), level);
    const __m256i d0 = L::Sub(x[0], x[7]), d1 = L::Sub(x[1], x[6]);
    const __m256i d2 = L::Sub(x[2], x[5]), d3 = L::Sub(x[3], x[4]);
    const __m256i e0 = L::Add(s0, s3), e1 = L::Add(s1, s2), e2 = L::Sub(s1, s2), e3 = L::Sub(s0, s3);
    x[0] = L::template Mul<362>(L::Add(e0, e1));
    x[4] = L::template Mul<362>(L::Sub(e0, e1));
    const __m256i m = L::template Mul<724>(L::Sub(e3, e2));
    x[2] = L::template Mul<669>(L::Add(e2, m));
    x[6] = L::template Mul<277>(L::Sub(m, e2));
    const __m256i f0 = L::Sub(d3, d0), f1 = L::Sub(d0, d2), f2 = L::Add(d3, d1);
    const __m256i g = L::template Mul<724>(f0);
    const __m256i h = L::template Mul<724>(L::Sub(f2, f1));
    const __m256i p = L::template Mul<1338>(L::Add(f1, h));
    const __m256i t = L::template Mul<554>(L::Sub(h, f1));
    x[1] = L::template Mul<-461>(L::Sub(L::Sub(g, p), d2));
    x[3] = L::template Mul<-261>(L::Add(L::Add(g, t), d2));
    x[5] = L::template Mul<-1312>(L::Sub(L::Sub(t, g), d2));
    x[7] = L::template Mul<308>(L::Sub(L::Sub(d2, g), p));
}

__attribute__((target("avx2"))) inline void TransposeAvx2(__m256i (&x)[8]) {
    const __m256i a0 = _mm256_unpacklo_epi32(x[0], x[1]), a1 = _mm256_unpackhi_epi32(x[0], x[1]);
    const __m256i a2 = _mm256_unpacklo_epi32(x[2], x[3]), a3 = _mm256_unpackhi_epi32(x[2], x[3]);
    const __m256i a4 = _mm256_unpacklo_epi32(x[4], x[5]), a5 = _mm256_unpackhi_epi32(x[4], x[5]);
    const __m256i a6 = _mm256_unpacklo_epi32(x[6], x[7]), a7 = _mm256_unpackhi_epi32(x[6], x[7]);
    const __m256i b0 = _mm256_unpacklo_epi64(a0, a2), b1 = _mm256_unpackhi_epi64(a0, a2);
    const __m256i b2 = _mm256_unpacklo_epi64(a1, a3), b3 = _mm256_unpackhi_epi64(a1, a3);
    const __m256i b4 = _mm256_unpacklo_epi64(a4, a6), b5 = _mm256_unpackhi_epi64(a4, a6);
    const __m256i b6 = _mm256_unpacklo_epi64(a5, a7), b7 = _mm256_unpackhi_epi64(a5, a7);
    x[0] = _mm256_permute2x128_si256(b0, b4, 0x20);
    x[1] = _mm256_permute2x128_si256(b1, b5, 0x20);
    x[2] = _mm256_permute2x128_si256(b2, b6, 0x20);
    x[3] = _mm256_permute2x128_si256(b3, b7, 0x20);
    x[4] = _mm256_permute2x128_si256(b0, b4, 0x31);
    x[5] = _mm256_permute2x128_si256(b1, b5, 0x31);
    x[6] = _mm256_permute2x128_si256(b2, b6, 0x31);
    x[7] = _mm256_permute2x128_si256(b3, b7, 0x31);
}

// Quantises the transform's rows (32-bit lanes) as the plain form does and fills in the coded words; the
// zig-zag mask of the non-zero values.
__attribute__((target("avx2"), always_inline)) inline uint64_t QuantiseAvx2(const __m256i (&x)[8],
                                                                            const ComponentTables& tables,
                                                                            QuantisedBlock& quantised) {
    const __m256i half = _mm256_set1_epi32(16384);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i bias = _mm256_set1_epi32(126);
    uint64_t nonZero = 0;
    for (int r = 0; r < 8; ++r) {
        const __m256i f = x[r];
        const __m256i magnitude = _mm256_abs_epi32(f);
        const __m256i reciprocal =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(tables.transformOrder + 8 * r));
        const __m256i v = _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(magnitude, reciprocal), half), 15);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(quantised.values + 8 * r), _mm256_sign_epi32(v, f));
        // The category is the exponent of v as a float (v = 0 gives 0), the bits are v or its complement.
        const __m256i exponent = _mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(v)), 23);
        const __m256i category = _mm256_max_epi32(_mm256_sub_epi32(exponent, bias), zero);
        const __m256i mask = _mm256_sub_epi32(_mm256_sllv_epi32(one, category), one);
        const __m256i bits = _mm256_and_si256(_mm256_xor_si256(v, _mm256_srai_epi32(f, 31)), mask);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(quantised.coded + 8 * r),
                            _mm256_or_si256(_mm256_slli_epi32(category, 16), bits));
        // The sign leaves zeros as they are: the non-zero values are read off before it.
        const int zeros = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(v, zero)));
        nonZero |= uint64_t(~zeros & 0xFF) << (8 * r);
    }
    return ZigZagMask(nonZero);
}

// Transposes the 8 x 8 matrix of 16-bit values in each 128-bit half.
__attribute__((target("avx2"), always_inline)) inline void Transpose16(__m256i (&x)[8]) {
    const __m256i a0 = _mm256_unpacklo_epi16(x[0], x[1]), a1 = _mm256_unpackhi_epi16(x[0], x[1]);
    const __m256i a2 = _mm256_unpacklo_epi16(x[2], x[3]), a3 = _mm256_unpackhi_epi16(x[2], x[3]);
    const __m256i a4 = _mm256_unpacklo_epi16(x[4], x[5]), a5 = _mm256_unpackhi_epi16(x[4], x[5]);
    const __m256i a6 = _mm256_unpacklo_epi16(x[6], x[7]), a7 = _mm256_unpackhi_epi16(x[6], x[7]);
    const __m256i b0 = _mm256_unpacklo_epi32(a0, a2), b1 = _mm256_unpackhi_epi32(a0, a2);
    const __m256i b2 = _mm256_unpacklo_epi32(a1, a3), b3 = _mm256_unpackhi_epi32(a1, a3);
    const __m256i b4 = _mm256_unpacklo_epi32(a4, a6), b5 = _mm256_unpackhi_epi32(a4, a6);
    const __m256i b6 = _mm256_unpacklo_epi32(a5, a7), b7 = _mm256_unpackhi_epi32(a5, a7);
    x[0] = _mm256_unpacklo_epi64(b0, b4), x[1] = _mm256_unpackhi_epi64(b0, b4);
    x[2] = _mm256_unpacklo_epi64(b1, b5), x[3] = _mm256_unpackhi_epi64(b1, b5);
    x[4] = _mm256_unpacklo_epi64(b2, b6), x[5] = _mm256_unpackhi_epi64(b2, b6);
    x[6] = _mm256_unpacklo_epi64(b3, b7), x[7] = _mm256_unpackhi_epi64(b3, b7);
}

} // namespace

__attribute__((target("avx2"))) uint64_t TransformAvx2(const unsigned char* samples, long stride,
                                                       const ComponentTables& tables, QuantisedBlock& quantised) {
    __m256i x[8];
    for (int r = 0; r < 8; ++r)
        x[r] = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples + r * stride)));
    DctPassAvx2<Lanes32>(x, 256);
    TransposeAvx2(x);
    DctPassAvx2<Lanes32>(x, 0);
    return QuantiseAvx2(x, tables, quantised);
}

__attribute__((target("avx2"))) void TransformPairAvx2(const unsigned char* first, const unsigned char* second,
                                                       long stride, const ComponentTables& tables,
                                                       QuantisedBlock (&quantised)[2], uint64_t (&nonZero)[2]) {
    __m256i x[8];
    for (int r = 0; r < 8; ++r)
        x[r] = _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(first + r * stride)),
                                                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(second + r * stride))));
    DctPassAvx2<Lanes16>(x, 256);
    Transpose16(x);
    DctPassAvx2<Lanes16>(x, 0);
    __m256i rows[8];
    for (int half = 0; half < 2; ++half) {
        for (int r = 0; r < 8; ++r)
            rows[r] = _mm256_cvtepi16_epi32(half == 0 ? _mm256_castsi256_si128(x[r]) : _mm256_extracti128_si256(x[r], 1));
        nonZero[half] = QuantiseAvx2(rows, tables, quantised[half]);
    }
}

void TransformPairGeneric(const unsigned char* first, const unsigned char* second, long stride,
                          const ComponentTables& tables, QuantisedBlock (&quantised)[2], uint64_t (&nonZero)[2]) {
    nonZero[0] = TransformBody(first, stride, tables, quantised[0]);
    nonZero[1] = TransformBody(second, stride, tables, quantised[1]);
}

uint64_t TransformGeneric(const unsigned char* samples, long stride, const ComponentTables& tables,
                          QuantisedBlock& quantised) {
    return TransformBody(samples, stride, tables, quantised);
}

namespace {

const bool kAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
std::atomic<bool> gWide{true};

} // namespace

bool HasAvx2() {
    return kAvx2;
}

bool WideStages() {
    return gWide.load(std::memory_order_relaxed);
}

void SetWideStages(bool on) {
    gWide.store(on, std::memory_order_relaxed);
}

void LuminanceTables(int quality, ComponentTables& tables) {
    Fill(tables, QuantizationMatrix[99 - quality].data(), QuantizationMatrixInv[99 - quality].data(),
         HuffmanTableDCLuminance.data(), HuffmanTableACLuminance.data(), dwEOBLuminance, 4);
}

void ChrominanceTables(int quality, ComponentTables& tables) {
    Fill(tables, QuantizationMatrixChrominance[99 - quality].data(),
         QuantizationMatrixChrominanceInv[99 - quality].data(), HuffmanTableDCChrominance.data(),
         HuffmanTableACChrominance.data(), dwEOBChrominance, 2);
}

uint64_t TransformAndQuantise(const unsigned char* samples, long stride, const ComponentTables& tables,
                              QuantisedBlock& quantised) {
    return WideStages() && HasAvx2() ? TransformAvx2(samples, stride, tables, quantised)
                                     : TransformGeneric(samples, stride, tables, quantised);
}

void TransformPair(const unsigned char* first, const unsigned char* second, long stride,
                   const ComponentTables& tables, QuantisedBlock (&quantised)[2], uint64_t (&nonZero)[2]) {
    if (WideStages() && HasAvx2())
        TransformPairAvx2(first, second, stride, tables, quantised, nonZero);
    else
        TransformPairGeneric(first, second, stride, tables, quantised, nonZero);
}

void CodeCoefficients(BitWriter& writer, const QuantisedBlock& quantised, uint64_t nonZero, int& predictor,
                      const ComponentTables& tables) {
    // The block is in transform order: position k of the zig-zag sequence lies at kPlaces.at[k].
    BitWriter::State bits = writer.state();
    const int difference = quantised.values[0] - predictor;
    predictor = quantised.values[0];
    const uint32_t dcCoded = Coded(difference);
    const int dcCategory = int(dcCoded >> 16);
    const THuffmanCode dc = tables.dc[dcCategory];
    writer.Put(bits, uint32_t(dc.code) << dcCategory | (dcCoded & 0xFFFF), dc.length + dcCategory);

    uint64_t rest = nonZero & ~uint64_t(1);
    int last = 0;
    const uint32_t runOf16 = tables.acShifted[0xF0];
    const int runOf16Length = tables.acLength[0xF0];
    while (rest != 0) {
        const int k = __builtin_ctzll(rest);
        rest &= rest - 1;
        int run = k - last - 1;
        last = k;
        while (run >= 16) {
            writer.Put(bits, runOf16, runOf16Length);
            run -= 16;
        }
        const uint32_t coded = quantised.coded[kPlaces.at[k]];
        const int symbol = run * 16 + int(coded >> 16);
        writer.Put(bits, tables.acShifted[symbol] | (coded & 0xFFFF), tables.acLength[symbol]);
    }
    if (last != 63)
        writer.Put(bits, tables.endOfBlock >> (32 - tables.endOfBlockLength), tables.endOfBlockLength);
    writer.restore(bits);
}

void CodeCoefficients(BitWriter& writer, const int (&zigzag)[64], int& predictor, const ComponentTables& tables) {
    QuantisedBlock natural;
    for (int k = 0; k < 64; ++k) {
        natural.values[kPlaces.at[k]] = zigzag[k];
        natural.coded[kPlaces.at[k]] = Coded(zigzag[k]);
    }
    CodeCoefficients(writer, natural, NonZero(zigzag), predictor, tables);
}

ColourBand::ColourBand(int width) : m_Width(width), m_Padded((width + 15) / 16 * 16) {
    const long luminance = 16L * m_Padded;
    const long chroma = 8L * (m_Padded / 2);
    m_Memory = luminance + 2 * chroma <= INT_MAX ? static_cast<unsigned char*>(cmnMalloc(int(luminance + 2 * chroma)))
                                                 : nullptr;
    m_Y = m_Memory;
    m_Cb = m_Memory + luminance;
    m_Cr = m_Cb + chroma;
}

ColourBand::~ColourBand() {
    cmnFree(m_Memory);
}

void ColourBand::Pad() {
    const int chromaColumns = (m_Width + 1) / 2;
    const int chromaWidth = m_Padded / 2;
    const int chromaRows = (rows + 1) / 2;
    for (int r = 0; r < rows; ++r) {
        unsigned char* row = y(r);
        std::memset(row + m_Width, row[m_Width - 1], size_t(m_Padded - m_Width));
    }
    for (int r = 0; r < chromaRows; ++r) {
        std::memset(cb(r) + chromaColumns, cb(r)[chromaColumns - 1], size_t(chromaWidth - chromaColumns));
        std::memset(cr(r) + chromaColumns, cr(r)[chromaColumns - 1], size_t(chromaWidth - chromaColumns));
    }
    for (int r = rows; r < 16; ++r)
        std::memcpy(y(r), y(rows - 1), size_t(m_Padded));
    for (int r = chromaRows; r < 8; ++r) {
        // A band of exactly 8 rows takes chroma rows 2, 3, 2, 3 for its lower half.
        const int from = rows == 8 ? 2 + (r % 2) : chromaRows - 1;
        std::memcpy(cb(r), cb(from), size_t(chromaWidth));
        std::memcpy(cr(r), cr(from), size_t(chromaWidth));
    }
}

void EncodeBand(BitWriter& writer, ColourBand& band, int (&predictors)[3], const ComponentTables& luminance,
                const ComponentTables& chrominance) {
    const long stride = band.paddedWidth();
    const long chromaStride = stride / 2;
    QuantisedBlock blocks[2];
    uint64_t nonZero[2];
    for (int x0 = 0; x0 < band.paddedWidth(); x0 += 16) {
        for (int top : {0, 8}) {
            TransformPair(band.y(top) + x0, band.y(top) + x0 + 8, stride, luminance, blocks, nonZero);
            CodeCoefficients(writer, blocks[0], nonZero[0], predictors[0], luminance);
            CodeCoefficients(writer, blocks[1], nonZero[1], predictors[0], luminance);
        }
        TransformPair(band.cb(0) + x0 / 2, band.cr(0) + x0 / 2, chromaStride, chrominance, blocks, nonZero);
        CodeCoefficients(writer, blocks[0], nonZero[0], predictors[1], chrominance);
        CodeCoefficients(writer, blocks[1], nonZero[1], predictors[2], chrominance);
    }
}

namespace {

void PutDensities(unsigned char* buffer, unsigned int resolution) {
    buffer[14] = buffer[16] = static_cast<unsigned char>(resolution >> 8);
    buffer[15] = buffer[17] = static_cast<unsigned char>(resolution);
}

void PutSize(unsigned char* at, int width, int height) {
    at[0] = static_cast<unsigned char>(height >> 8);
    at[1] = static_cast<unsigned char>(height);
    at[2] = static_cast<unsigned char>(width >> 8);
    at[3] = static_cast<unsigned char>(width);
}

} // namespace

void WriteGreyHeader(unsigned char* buffer, int quality, unsigned int resolution, int width, int height) {
    std::memcpy(buffer, ByteHeaderFile.data(), kGreyHeader);
    PutDensities(buffer, resolution);
    std::memcpy(buffer + 25, QuantizationMatrix[99 - quality].data(), 64);
    PutSize(buffer + 94, width, height);
}

void WriteColourHeader(unsigned char* buffer, int quality, unsigned int resolution, int width, int height) {
    std::memcpy(buffer, ByteHeaderFileColor.data(), kColourHeader);
    PutDensities(buffer, resolution);
    std::memcpy(buffer + 25, QuantizationMatrix[99 - quality].data(), 64);
    std::memcpy(buffer + 94, QuantizationMatrixChrominance[99 - quality].data(), 64);
    PutSize(buffer + 163, width, height);
}

} // namespace tolvan::imaging::jpeg
