#include "Convert.h"

#include "Trace.h"

#include <immintrin.h>

// 256 entries of f(i), i = 0..255.
#define BRM_R4(f, b) f((b)), f((b) + 1), f((b) + 2), f((b) + 3)
#define BRM_R16(f, b) BRM_R4(f, b), BRM_R4(f, (b) + 4), BRM_R4(f, (b) + 8), BRM_R4(f, (b) + 12)
#define BRM_R64(f, b) BRM_R16(f, b), BRM_R16(f, (b) + 16), BRM_R16(f, (b) + 32), BRM_R16(f, (b) + 48)
#define BRM_R256(f) BRM_R64(f, 0), BRM_R64(f, 64), BRM_R64(f, 128), BRM_R64(f, 192)
#define BRM_RED(i) (19595 * (i))
#define BRM_GREEN(i) (38470 * (i))
#define BRM_BLUE(i) (7471 * (i) + 32768)

extern "C" {
const int32_t iARed[256] = {BRM_R256(BRM_RED)};
const int32_t iAGreen[256] = {BRM_R256(BRM_GREEN)};
const int32_t iABlue[256] = {BRM_R256(BRM_BLUE)};
}

namespace {

constexpr int kBadParameter = -102;
constexpr int kBadDepth = -552;

inline uint8_t Grey(const uint8_t* p) {
    return static_cast<uint8_t>((iARed[p[0]] + iAGreen[p[1]] + iABlue[p[2]]) >> 16);
}

// The tables' products formed directly (every sum fits 32 bits, so the values are the tables'
// own), in a loop the vectoriser takes; one body compiled twice, chosen at run time.
inline __attribute__((always_inline)) void GreyRowBody(const uint8_t* s, uint8_t* d, int width) {
    for (int x = 0; x < width; ++x) {
        const int32_t r = s[3 * x], g = s[3 * x + 1], b = s[3 * x + 2];
        d[x] = static_cast<uint8_t>((19595 * r + 38470 * g + 7471 * b + 32768) >> 16);
    }
}
// Eight pixels a step: each 128-bit lane takes four pixels (twelve bytes), spread to 32-bit red,
// green and blue values; the last pixels, where a 32-byte load would pass the row, go one by one.
__attribute__((target("avx2"))) void GreyRowAvx2(const uint8_t* s, uint8_t* d, int width) {
    const __m256i spread = _mm256_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6);
    const __m256i red = _mm256_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1, 0, -1, -1, -1,
                                         3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1);
    const __m256i green = _mm256_add_epi8(red, _mm256_setr_epi8(1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0,
                                                                0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0));
    const __m256i blue = _mm256_add_epi8(green, _mm256_setr_epi8(1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0,
                                                                 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0));
    const __m256i wr = _mm256_set1_epi32(19595), wg = _mm256_set1_epi32(38470), wb = _mm256_set1_epi32(7471);
    const __m256i half = _mm256_set1_epi32(32768);
    int x = 0;
    for (; x + 11 <= width; x += 8) {
        const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 3 * x));
        const __m256i p = _mm256_permutevar8x32_epi32(raw, spread);
        __m256i y = _mm256_mullo_epi32(_mm256_shuffle_epi8(p, red), wr);
        y = _mm256_add_epi32(y, _mm256_mullo_epi32(_mm256_shuffle_epi8(p, green), wg));
        y = _mm256_add_epi32(y, _mm256_mullo_epi32(_mm256_shuffle_epi8(p, blue), wb));
        y = _mm256_srli_epi32(_mm256_add_epi32(y, half), 16);
        const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(y), _mm256_extracti128_si256(y, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(words, words));
    }
    GreyRowBody(s + 3 * x, d + x, width - x);
}
void GreyRowGeneric(const uint8_t* s, uint8_t* d, int width) { GreyRowBody(s, d, width); }

void GreyRow(const uint8_t* s, uint8_t* d, int width) {
    static const auto row = __builtin_cpu_supports("avx2") ? GreyRowAvx2 : GreyRowGeneric;
    row(s, d, width);
}

} // namespace

BRM_CONVERT_EXPORT int ConvertRGBToGray(const KELDMemImage* source, KELDMemImage* target, int bits, int threshold) {
    if (source == nullptr || target == nullptr || source->bitsPerPixel != 24)
        return kBadParameter;
    const int w = source->width > 0 ? source->width : 0;
    const int h = source->height > 0 ? source->height : 0;
    target->width = source->width;
    target->height = source->height;
    target->resolution = source->resolution;
    target->bitsPerPixel = static_cast<int16_t>(bits);
    if (bits != 8 && bits != 4 && bits != 1)
        return kBadParameter;
    const uint8_t* in = brm::imagefiles::Pixels(source);
    uint8_t* out = brm::imagefiles::Pixels(target);
    const int64_t outRow = brm::convert::RowBytes(w, bits);
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = in + int64_t(y) * 3 * w;
        uint8_t* d = out + y * outRow;
        if (bits == 8) {
            GreyRow(s, d, w);
        } else if (bits == 4) {
            // Each byte stored once its pixels are read, so that the source may be the target.
            for (int x = 0; x < w; x += 2) {
                const int high = Grey(s + 3 * x) >> 4;
                const int low = x + 1 < w ? Grey(s + 3 * (x + 1)) >> 4 : 0;
                d[x >> 1] = static_cast<uint8_t>(high << 4 | low);
            }
        } else {
            for (int x = 0; x < w; x += 8) {
                unsigned byte = 0;
                for (int b = 0; b < 8 && x + b < w; ++b)
                    byte |= unsigned(Grey(s + 3 * (x + b)) < threshold) << (7 - b);
                d[x >> 3] = static_cast<uint8_t>(byte);
            }
        }
    }
    return 1;
}

namespace {

// The stretch table of one level: 0 at or below low, 255 at or above high, linear between.
inline int Stretched(int v, int low, int high) {
    if (v <= low)
        return 0;
    if (v >= high)
        return 255;
    return (v - low) * 256 / (high - low);
}

inline int Clipped(int v, int low, int high, int brightest) {
    if (low >= 1 && v <= low)
        return 0;
    if (high < 255 && v >= high)
        return brightest;
    return v;
}

} // namespace

BRM_CONVERT_EXPORT int KELDGraySaturate(KELDMemImage* image, int low, int high, unsigned stretch,
                                        unsigned useHistogram) {
    brm::Trace(1, "KELDGraySaturate iMin %d, iMax %d, iSpread %d, iHist %d", low, high, static_cast<int>(stretch),
               static_cast<int>(useHistogram));
    if (image == nullptr)
        return kBadDepth;
    const int bits = image->bitsPerPixel;
    const int64_t w = image->width > 0 ? image->width : 0, h = image->height > 0 ? image->height : 0;
    int64_t n;
    if (bits == 8)
        n = w * h;
    else if (bits == 4)
        n = h * ((w + 1) / 2);
    else
        return kBadDepth;
    if (useHistogram != 0) {
        int64_t bins[256] = {};
        funcGetHistogram(image, 1, bins);
        uint32_t total = 0;
        for (int64_t b : bins)
            total += static_cast<uint32_t>(b);
        const uint64_t limit = total >> 5;
        uint64_t sum = 0;
        int p = 0;
        while (p < 256 && sum < limit)
            sum += static_cast<uint64_t>(bins[p++]);
        sum = 0;
        int q = 256;
        while (q > 0 && sum < limit)
            sum += static_cast<uint64_t>(bins[--q]);
        q -= 1;
        low = 16 * p + low;
        high = 16 * q + high;
        if (high < low + 32) {
            low -= 16;
            high += 16;
        }
    }
    if (low > 128)
        low = 128;
    if (high < 128)
        high = 128;
    if (high < low + 32) {
        low -= 16;
        high += 16;
    }
    if (low < 0)
        low = 0;
    if (high > 255)
        high = 255;
    brm::Trace(1, "KELDGraySaturate2 iMin %d, iMax %d", low, high);
    uint8_t table[256];
    for (int v = 0; v < 256; ++v) {
        if (bits == 8) {
            table[v] = static_cast<uint8_t>(stretch != 0 ? Stretched(v, low, high) : Clipped(v, low, high, 255));
            continue;
        }
        // Each nibble on its own level.
        const int hi = (v >> 4) * 16, lo = (v & 15) * 16;
        const int mh = stretch != 0 ? Stretched(hi, low, high) >> 4 : Clipped(hi, low, high, 255) >> 4;
        const int ml = stretch != 0 ? Stretched(lo, low, high) >> 4 : Clipped(lo, low, high, 255) >> 4;
        table[v] = static_cast<uint8_t>((mh << 4) | ml);
    }
    uint8_t* p = brm::imagefiles::Pixels(image);
    for (int64_t i = 0; i < n; ++i)
        p[i] = table[p[i]];
    return 1;
}
