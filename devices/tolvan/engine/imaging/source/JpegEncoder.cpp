#include "JpegEncoder.h"

#include "ColorCoefficients.h"
#include "ImageBuffers.h"
#include "JpegCore.h"

#include <climits>
#include <immintrin.h>

using namespace tolvan::imaging::jpeg;

namespace {

// Rows of a grey DIB, top row first in the walk, last in memory.
struct GreyDibRows {
    const unsigned char* pixels;
    int width;
    int height;
    void Band(int top, int rows, const unsigned char** out) const {
        for (int r = 0; r < rows; ++r)
            out[r] = pixels + long(height - 1 - (top + r)) * width;
    }
};

}  // namespace

namespace tolvan::imaging::jpeg {

// Luminance of two rows of blue, green, red pixels and the chroma of their 2 x 2 groups (a group's
// second column repeats its first past the edge). The rows are first split into planes (scratch holds
// six rows), so that every loop reads its samples one after the other.
namespace {

__attribute__((always_inline)) inline void ColourRowsBody(const unsigned char* bgr, const unsigned char* below,
                                                          int width, unsigned char* y, unsigned char* yBelow,
                                                          unsigned char* cb, unsigned char* cr,
                                                          unsigned char* scratch) {
    using namespace tolvan::imaging;
    unsigned char* r0 = scratch;
    unsigned char* g0 = r0 + width;
    unsigned char* b0 = g0 + width;
    unsigned char* r1 = b0 + width;
    unsigned char* g1 = r1 + width;
    unsigned char* b1 = g1 + width;
    for (int x = 0; x < width; ++x) {
        b0[x] = bgr[3 * x];
        g0[x] = bgr[3 * x + 1];
        r0[x] = bgr[3 * x + 2];
    }
    for (int x = 0; x < width; ++x) {
        b1[x] = below[3 * x];
        g1[x] = below[3 * x + 1];
        r1[x] = below[3 * x + 2];
    }
    for (int x = 0; x < width; ++x)
        y[x] = static_cast<unsigned char>(FixedLuma(r0[x], g0[x], b0[x]));
    if (yBelow != nullptr)
        for (int x = 0; x < width; ++x)
            yBelow[x] = static_cast<unsigned char>(FixedLuma(r1[x], g1[x], b1[x]));
    const int pairs = width / 2;
    for (int i = 0; i < pairs; ++i) {
        const uint32_t red = (uint32_t(r0[2 * i]) + r0[2 * i + 1] + r1[2 * i] + r1[2 * i + 1]) >> 2;
        const uint32_t green = (uint32_t(g0[2 * i]) + g0[2 * i + 1] + g1[2 * i] + g1[2 * i + 1]) >> 2;
        const uint32_t blue = (uint32_t(b0[2 * i]) + b0[2 * i + 1] + b1[2 * i] + b1[2 * i + 1]) >> 2;
        cb[i] = static_cast<unsigned char>(FixedChromaU(red, green, blue));
        cr[i] = static_cast<unsigned char>(FixedChromaV(red, green, blue));
    }
    if (width % 2 != 0) {
        const int x = width - 1;
        const uint32_t red = (2u * r0[x] + 2u * r1[x]) >> 2;
        const uint32_t green = (2u * g0[x] + 2u * g1[x]) >> 2;
        const uint32_t blue = (2u * b0[x] + 2u * b1[x]) >> 2;
        cb[pairs] = static_cast<unsigned char>(FixedChromaU(red, green, blue));
        cr[pairs] = static_cast<unsigned char>(FixedChromaV(red, green, blue));
    }
}

} // namespace

// The fraction parts of the forward tables as 16-bit multipliers: (i x fraction) >> 24 is (i x m) >> 16
// for every sample i.
constexpr int16_t Fraction16(tolvan::imaging::TFixedCoefficient c) {
    return int16_t(uint16_t((c.fraction >> 8) + 1));
}
constexpr bool FractionMatches(tolvan::imaging::TFixedCoefficient c) {
    for (uint32_t i = 0; i < 256; ++i)
        if (((i * uint16_t(Fraction16(c))) >> 16) != ((i * c.fraction) >> 24))
            return false;
    return true;
}
static_assert(FractionMatches(tolvan::imaging::kYR) && FractionMatches(tolvan::imaging::kYG) &&
                  FractionMatches(tolvan::imaging::kYB) && FractionMatches(tolvan::imaging::kUR) &&
                  FractionMatches(tolvan::imaging::kUG) && FractionMatches(tolvan::imaging::kVG) &&
                  FractionMatches(tolvan::imaging::kVB),
              "16-bit fractions");

// Two 16-bit factors for _mm256_madd_epi16: the first multiplies the even lane.
constexpr int Pair(int first, int second) {
    return int(uint32_t(uint16_t(int16_t(first))) | uint32_t(uint16_t(int16_t(second))) << 16);
}

// Shuffles that take one colour of 16 pixels out of each of three 16-byte pieces.
struct PixelSplit {
    __m256i of[3][3]; // [colour][piece]
    __attribute__((target("avx2"))) PixelSplit() {
        for (int colour = 0; colour < 3; ++colour)
            for (int piece = 0; piece < 3; ++piece) {
                alignas(16) signed char index[16];
                for (int j = 0; j < 16; ++j) {
                    const int at = 3 * j + colour - 16 * piece;
                    index[j] = static_cast<signed char>(at >= 0 && at < 16 ? at : -128);
                }
                of[colour][piece] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(index)));
            }
    }
    // Blue, green and red bytes of 32 pixels (96 bytes), in order.
    __attribute__((target("avx2"), always_inline)) inline void operator()(const unsigned char* p, __m256i (&colours)[3]) const {
        __m256i pieces[3];
        for (int piece = 0; piece < 3; ++piece)
            pieces[piece] = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * piece))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48 + 16 * piece)), 1);
        for (int colour = 0; colour < 3; ++colour)
            colours[colour] = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(pieces[0], of[colour][0]),
                                                              _mm256_shuffle_epi8(pieces[1], of[colour][1])),
                                              _mm256_shuffle_epi8(pieces[2], of[colour][2]));
    }
};

// Luminance of 32 pixels from their blue, green and red bytes: the whole parts through pairs of 16-bit
// products, the fractions through the high halves of 16-bit products.
__attribute__((target("avx2"), always_inline)) inline __m256i Luma32(const __m256i (&colours)[3]) {
    using namespace tolvan::imaging;
    const __m256i zero = _mm256_setzero_si256();
    __m256i halves[2];
    for (int half = 0; half < 2; ++half) {
        const __m256i b = half == 0 ? _mm256_unpacklo_epi8(colours[0], zero) : _mm256_unpackhi_epi8(colours[0], zero);
        const __m256i g = half == 0 ? _mm256_unpacklo_epi8(colours[1], zero) : _mm256_unpackhi_epi8(colours[1], zero);
        const __m256i r = half == 0 ? _mm256_unpacklo_epi8(colours[2], zero) : _mm256_unpackhi_epi8(colours[2], zero);
        const __m256i fractions =
            _mm256_add_epi16(_mm256_add_epi16(_mm256_mulhi_epu16(r, _mm256_set1_epi16(Fraction16(kYR))),
                                              _mm256_mulhi_epu16(g, _mm256_set1_epi16(Fraction16(kYG)))),
                             _mm256_mulhi_epu16(b, _mm256_set1_epi16(Fraction16(kYB))));
        const __m256i redGreen = _mm256_set1_epi32(Pair(int(kYR.whole), int(kYG.whole)));
        const __m256i blueOne = _mm256_set1_epi32(Pair(int(kYB.whole), 1));
        const __m256i low = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(r, g), redGreen),
                                                               _mm256_madd_epi16(_mm256_unpacklo_epi16(b, fractions), blueOne)),
                                              12);
        const __m256i high = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(r, g), redGreen),
                                                                _mm256_madd_epi16(_mm256_unpackhi_epi16(b, fractions), blueOne)),
                                               12);
        halves[half] = _mm256_packs_epi32(low, high);
    }
    return _mm256_packus_epi16(halves[0], halves[1]);
}

// (first x a + second x b + c x fractions) >> 12, plus 128, for 16 lanes of 16 bits.
__attribute__((target("avx2"), always_inline)) inline __m256i ChromaOf(__m256i first, __m256i second, __m256i middle,
                                                                       __m256i fractions, int a, int b, int c) {
    const __m256i outer = _mm256_set1_epi32(Pair(a, b));
    const __m256i inner = _mm256_set1_epi32(Pair(c, -1));
    const __m256i half = _mm256_set1_epi32(128 << 12);
    const __m256i low = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(first, second), outer),
                                         _mm256_madd_epi16(_mm256_unpacklo_epi16(middle, fractions), inner));
    const __m256i high = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(first, second), outer),
                                          _mm256_madd_epi16(_mm256_unpackhi_epi16(middle, fractions), inner));
    return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(low, half), 12),
                              _mm256_srai_epi32(_mm256_add_epi32(high, half), 12));
}

// Cb and Cr of the 16 groups of 2 x 2 pixels of 32 columns of two rows.
__attribute__((target("avx2"), always_inline)) inline void Chroma16(const __m256i (&upper)[3], const __m256i (&lower)[3],
                                                                    unsigned char* cb, unsigned char* cr) {
    using namespace tolvan::imaging;
    const __m256i ones = _mm256_set1_epi8(1);
    __m256i means[3];
    for (int colour = 0; colour < 3; ++colour)
        means[colour] = _mm256_srli_epi16(
            _mm256_add_epi16(_mm256_maddubs_epi16(upper[colour], ones), _mm256_maddubs_epi16(lower[colour], ones)), 2);
    const __m256i &b = means[0], &g = means[1], &r = means[2];
    const __m256i uFractions = _mm256_add_epi16(_mm256_mulhi_epu16(r, _mm256_set1_epi16(Fraction16(kUR))),
                                                _mm256_mulhi_epu16(g, _mm256_set1_epi16(Fraction16(kUG))));
    const __m256i vFractions = _mm256_add_epi16(_mm256_mulhi_epu16(g, _mm256_set1_epi16(Fraction16(kVG))),
                                                _mm256_mulhi_epu16(b, _mm256_set1_epi16(Fraction16(kVB))));
    const __m256i u = ChromaOf(b, r, g, uFractions, 2048, -int(kUR.whole), -int(kUG.whole));
    const __m256i v = ChromaOf(r, b, g, vFractions, 2048, -int(kVB.whole), -int(kVG.whole));
    const __m256i both = _mm256_permute4x64_epi64(_mm256_packus_epi16(u, v), 0xD8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cb), _mm256_castsi256_si128(both));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cr), _mm256_extracti128_si256(both, 1));
}

__attribute__((target("avx2"))) void ColourRowsAvx2(const unsigned char* bgr, const unsigned char* below, int width,
                                                    unsigned char* y, unsigned char* yBelow, unsigned char* cb,
                                                    unsigned char* cr, unsigned char* scratch) {
    // Blocks of 32 columns in registers, the rest in the plain loops.
    static const PixelSplit split;
    const int done = width / 32 * 32;
    for (int x = 0; x < done; x += 32) {
        __m256i upper[3], lower[3];
        split(bgr + 3 * x, upper);
        split(below + 3 * x, lower);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(y + x), Luma32(upper));
        if (yBelow != nullptr)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(yBelow + x), Luma32(lower));
        Chroma16(upper, lower, cb + x / 2, cr + x / 2);
    }
    if (done < width)
        ColourRowsBody(bgr + 3 * done, below + 3 * done, width - done, y + done,
                       yBelow != nullptr ? yBelow + done : nullptr, cb + done / 2, cr + done / 2, scratch);
}

// The same in SSE2 registers, 16 pixels a register: the bytes of 32 pixels are split by five rounds of
// interleaving, and the groups' sums come from the even and odd bytes.
inline void SplitSse2(const unsigned char* p, __m128i (&colours)[6]) {
    __m128i v[6];
    for (int k = 0; k < 6; ++k)
        v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    for (int round = 0; round < 5; ++round) {
        const __m128i n0 = _mm_unpacklo_epi8(v[0], v[3]), n1 = _mm_unpackhi_epi8(v[0], v[3]);
        const __m128i n2 = _mm_unpacklo_epi8(v[1], v[4]), n3 = _mm_unpackhi_epi8(v[1], v[4]);
        const __m128i n4 = _mm_unpacklo_epi8(v[2], v[5]), n5 = _mm_unpackhi_epi8(v[2], v[5]);
        v[0] = n0, v[1] = n1, v[2] = n2, v[3] = n3, v[4] = n4, v[5] = n5;
    }
    // Blue of pixels 0-15 and 16-31, then green, then red.
    for (int k = 0; k < 6; ++k)
        colours[k] = v[k];
}

inline __m128i Luma16Sse2(__m128i blue, __m128i green, __m128i red) {
    using namespace tolvan::imaging;
    const __m128i zero = _mm_setzero_si128();
    __m128i halves[2];
    for (int half = 0; half < 2; ++half) {
        const __m128i b = half == 0 ? _mm_unpacklo_epi8(blue, zero) : _mm_unpackhi_epi8(blue, zero);
        const __m128i g = half == 0 ? _mm_unpacklo_epi8(green, zero) : _mm_unpackhi_epi8(green, zero);
        const __m128i r = half == 0 ? _mm_unpacklo_epi8(red, zero) : _mm_unpackhi_epi8(red, zero);
        const __m128i fractions = _mm_add_epi16(_mm_add_epi16(_mm_mulhi_epu16(r, _mm_set1_epi16(Fraction16(kYR))),
                                                              _mm_mulhi_epu16(g, _mm_set1_epi16(Fraction16(kYG)))),
                                                _mm_mulhi_epu16(b, _mm_set1_epi16(Fraction16(kYB))));
        const __m128i redGreen = _mm_set1_epi32(Pair(int(kYR.whole), int(kYG.whole)));
        const __m128i blueOne = _mm_set1_epi32(Pair(int(kYB.whole), 1));
        const __m128i low = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(r, g), redGreen),
                                                         _mm_madd_epi16(_mm_unpacklo_epi16(b, fractions), blueOne)),
                                           12);
        const __m128i high = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(r, g), redGreen),
                                                          _mm_madd_epi16(_mm_unpackhi_epi16(b, fractions), blueOne)),
                                            12);
        halves[half] = _mm_packs_epi32(low, high);
    }
    return _mm_packus_epi16(halves[0], halves[1]);
}

inline __m128i ChromaOfSse2(__m128i first, __m128i second, __m128i middle, __m128i fractions, int a, int b, int c) {
    const __m128i outer = _mm_set1_epi32(Pair(a, b));
    const __m128i inner = _mm_set1_epi32(Pair(c, -1));
    const __m128i half = _mm_set1_epi32(128 << 12);
    const __m128i low = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(first, second), outer),
                                      _mm_madd_epi16(_mm_unpacklo_epi16(middle, fractions), inner));
    const __m128i high = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(first, second), outer),
                                       _mm_madd_epi16(_mm_unpackhi_epi16(middle, fractions), inner));
    return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(low, half), 12), _mm_srai_epi32(_mm_add_epi32(high, half), 12));
}

// Cb and Cr of the 8 groups of 16 columns of two rows (blue, green, red of each).
inline void Chroma8Sse2(const __m128i (&upper)[3], const __m128i (&lower)[3], unsigned char* cb, unsigned char* cr) {
    using namespace tolvan::imaging;
    const __m128i even = _mm_set1_epi16(0xFF);
    __m128i means[3];
    for (int colour = 0; colour < 3; ++colour) {
        const __m128i sums = _mm_add_epi16(_mm_add_epi16(_mm_and_si128(upper[colour], even), _mm_srli_epi16(upper[colour], 8)),
                                           _mm_add_epi16(_mm_and_si128(lower[colour], even), _mm_srli_epi16(lower[colour], 8)));
        means[colour] = _mm_srli_epi16(sums, 2);
    }
    const __m128i &b = means[0], &g = means[1], &r = means[2];
    const __m128i uFractions = _mm_add_epi16(_mm_mulhi_epu16(r, _mm_set1_epi16(Fraction16(kUR))),
                                             _mm_mulhi_epu16(g, _mm_set1_epi16(Fraction16(kUG))));
    const __m128i vFractions = _mm_add_epi16(_mm_mulhi_epu16(g, _mm_set1_epi16(Fraction16(kVG))),
                                             _mm_mulhi_epu16(b, _mm_set1_epi16(Fraction16(kVB))));
    const __m128i u = ChromaOfSse2(b, r, g, uFractions, 2048, -int(kUR.whole), -int(kUG.whole));
    const __m128i v = ChromaOfSse2(r, b, g, vFractions, 2048, -int(kVB.whole), -int(kVG.whole));
    const __m128i both = _mm_packus_epi16(u, v);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cb), both);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cr), _mm_unpackhi_epi64(both, both));
}

void ColourRowsSse2(const unsigned char* bgr, const unsigned char* below, int width, unsigned char* y,
                    unsigned char* yBelow, unsigned char* cb, unsigned char* cr, unsigned char* scratch) {
    const int done = width / 32 * 32;
    for (int x = 0; x < done; x += 32) {
        __m128i upper[6], lower[6];
        SplitSse2(bgr + 3 * x, upper);
        SplitSse2(below + 3 * x, lower);
        for (int half = 0; half < 2; ++half) {
            const __m128i top[3] = {upper[half], upper[2 + half], upper[4 + half]};
            const __m128i bottom[3] = {lower[half], lower[2 + half], lower[4 + half]};
            const int at = x + 16 * half;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(y + at), Luma16Sse2(top[0], top[1], top[2]));
            if (yBelow != nullptr)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(yBelow + at), Luma16Sse2(bottom[0], bottom[1], bottom[2]));
            Chroma8Sse2(top, bottom, cb + at / 2, cr + at / 2);
        }
    }
    if (done < width)
        ColourRowsBody(bgr + 3 * done, below + 3 * done, width - done, y + done,
                       yBelow != nullptr ? yBelow + done : nullptr, cb + done / 2, cr + done / 2, scratch);
}

void ColourRowsGeneric(const unsigned char* bgr, const unsigned char* below, int width, unsigned char* y,
                       unsigned char* yBelow, unsigned char* cb, unsigned char* cr, unsigned char* scratch) {
    ColourRowsBody(bgr, below, width, y, yBelow, cb, cr, scratch);
}

} // namespace tolvan::imaging::jpeg

namespace {

// Rows of a colour DIB (blue, green, red), top row first in the walk, last in memory: the
// luminance of every pixel and the chroma of every 2 x 2 group that starts inside the picture (a
// group's second column or row repeats its first past the edge).
class ColourDibRows {
public:
    ColourDibRows(const unsigned char* pixels, int width, int height)
        : m_Pixels(pixels), m_Width(width), m_Height(height),
          m_Scratch(static_cast<unsigned char*>(cmnMalloc(6 * width))) {}
    ~ColourDibRows() { cmnFree(m_Scratch); }
    ColourDibRows(const ColourDibRows&) = delete;
    ColourDibRows& operator=(const ColourDibRows&) = delete;
    bool ok() const { return m_Scratch != nullptr; }
    void Band(int top, ColourBand& band) {
        const auto convert = !WideStages() ? ColourRowsGeneric : HasAvx2() ? ColourRowsAvx2 : ColourRowsSse2;
        for (int r = 0; r < band.rows; r += 2) {
            const bool pair = r + 1 < band.rows;
            const unsigned char* a = Row(top + r);
            convert(a, pair ? Row(top + r + 1) : a, m_Width, band.y(r), pair ? band.y(r + 1) : nullptr,
                    band.cb(r / 2), band.cr(r / 2), m_Scratch);
        }
    }

private:
    const unsigned char* Row(int imageRow) const { return m_Pixels + long(m_Height - 1 - imageRow) * m_Width * 3; }

    const unsigned char* m_Pixels;
    int m_Width;
    int m_Height;
    unsigned char* m_Scratch;
};

bool ValidQuality(unsigned char quality) {
    return quality >= 1 && quality <= 99;
}

int EncodeGrey(tagBITMAPINFO* bitmap, unsigned char quality, unsigned char** output, unsigned int resolution,
               bool dynamic) {
    if (!ValidQuality(quality))
        return -2;
    if (bitmap == nullptr || output == nullptr || bitmap->bmiHeader.biBitCount != 8)
        return -1;
    const tagBITMAPINFOHEADER& header = bitmap->bmiHeader;
    if (header.biWidth <= 0 || header.biHeight <= 0)
        return -5;
    const long size = dynamic ? DynamicBuffer(header.biSizeImage) : kFixedBuffer;
    auto* buffer = OutputBuffer(size);
    if (buffer == nullptr)
        return -3;
    BitWriter writer(buffer, size, kGreyHeader);
    GreyDibRows rows{reinterpret_cast<const unsigned char*>(bitmap) + 40 + 4 * 256, header.biWidth, header.biHeight};
    ComponentTables tables;
    LuminanceTables(quality, tables);
    GreyWalk(writer, header.biWidth, header.biHeight, tables, rows);
    const long count = writer.Finish();
    if (count < 0)
        return -3;
    WriteGreyHeader(writer.buffer(), quality, resolution, header.biWidth, header.biHeight);
    *output = writer.release();
    return int(kGreyHeader + count + 2);
}

int EncodeColour(tagBITMAPINFO* bitmap, unsigned char quality, unsigned char** output, unsigned int resolution,
                 bool dynamic) {
    if (bitmap == nullptr || output == nullptr || bitmap->bmiHeader.biBitCount != 24)
        return -1;
    if (!ValidQuality(quality))
        return -2;
    const tagBITMAPINFOHEADER& header = bitmap->bmiHeader;
    if (header.biWidth <= 0 || header.biHeight <= 0)
        return -5;
    const long size = dynamic ? DynamicBuffer(header.biSizeImage) : kFixedBuffer;
    auto* buffer = OutputBuffer(size);
    if (buffer == nullptr)
        return -3;
    BitWriter writer(buffer, size, kColourHeader);
    ColourBand band(header.biWidth);
    ColourDibRows rows(reinterpret_cast<const unsigned char*>(bitmap) + 40, header.biWidth, header.biHeight);
    if (!band.ok() || !rows.ok())
        return -3;
    ComponentTables luminance, chrominance;
    LuminanceTables(quality, luminance);
    ChrominanceTables(quality, chrominance);
    ColourWalk(writer, header.biHeight, luminance, chrominance, band, rows);
    const long count = writer.Finish();
    if (count < 0)
        return -3;
    WriteColourHeader(writer.buffer(), quality, resolution, header.biWidth, header.biHeight);
    *output = writer.release();
    return int(kColourHeader + count + 2);
}

} // namespace

int JPEGCompression(tagBITMAPINFO* bitmap, unsigned char quality, unsigned char** output, unsigned int resolution) {
    return EncodeGrey(bitmap, quality, output, resolution, false);
}

int JPEGCompressionDynamicAlloc(tagBITMAPINFO* bitmap, unsigned char quality, unsigned char** output,
                                unsigned int resolution) {
    return EncodeGrey(bitmap, quality, output, resolution, true);
}

int JPEGCompressionColor(tagBITMAPINFO* bitmap, unsigned char quality, unsigned char** output,
                         unsigned int resolution) {
    return EncodeColour(bitmap, quality, output, resolution, false);
}

int JPEGCompressionColorDynamicAlloc(tagBITMAPINFO* bitmap, unsigned char quality, unsigned char** output,
                                     unsigned int resolution) {
    return EncodeColour(bitmap, quality, output, resolution, true);
}

unsigned int FFSequenceDetection(const int* index, unsigned int* words) {
    uint32_t word = words[*index];
    uint32_t next = words[*index + 1];
    const unsigned int spill = Stuff(word, next);
    words[*index + 1] = next;
    auto* bytes = reinterpret_cast<unsigned char*>(&words[*index]);
    bytes[0] = static_cast<unsigned char>(word >> 24);
    bytes[1] = static_cast<unsigned char>(word >> 16);
    bytes[2] = static_cast<unsigned char>(word >> 8);
    bytes[3] = static_cast<unsigned char>(word);
    return spill;
}
