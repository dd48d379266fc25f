// The sRGB step and the per-model colour matrices.
#include "PixvoKorrin/SRGBConversion.h"

#include "StepRecord.h"
#include <cstring>
#include <immintrin.h>

namespace Mrl::Pixvo {

namespace {

using Matrix = long[9];

constexpr Matrix kMRT4Flatbed = {1378, -59, -297, -109, 1314, -181, -49, -260, 1332};
constexpr Matrix kMRT4Feeder = {835, 80, 107, 87, 757, 178, 112, -108, 1019};
constexpr Matrix kQX310Flatbed = {1012, 104, -93, -61, 1058, 26, 28, -177, 1171};
constexpr Matrix kQX310Feeder = {807, 204, 11, 36, 1005, -18, 64, -55, 1013};
constexpr Matrix kQXN412Flatbed = {1048, 81, -107, 55, 1139, -172, 253, -379, 1149};
constexpr Matrix kQXN412Photo = {1042, 96, -116, 19, 1165, -162, -2, -71, 1096};
constexpr Matrix kVestle = {1156, -21, -112, 121, 1005, -103, 174, -210, 1058};
constexpr Matrix kQXB756 = {831, 167, 24, 133, 892, -3, 217, -135, 941};
constexpr Matrix kQXB734 = {1101, 0, -79, 113, 1092, -182, 259, -372, 1136};
constexpr Matrix kQXK520 = {1062, 99, -138, 99, 1244, -320, 208, -469, 1284};
constexpr Matrix kQXK940Variant1 = {1060, 78, -116, 115, 1071, -164, 247, -384, 1160};
constexpr Matrix kQXK6180 = {931, 88, 3, 147, 969, -94, 174, -287, 1136};

void copy(long matrix[3][3], const Matrix& from) {
    if (matrix != nullptr)
        std::memcpy(matrix, from, sizeof from);
}

} // namespace

#define PIXVO_SRGB_DEFINE(Model, flatbed, feeder, photo)                                                              \
    void Model::getSRGBMatrixFlatbed(long matrix[3][3], long variant) { copy(matrix, flatbed); }                     \
    void Model::getSRGBMatrixFeeder(long matrix[3][3], long variant) { copy(matrix, feeder); }                       \
    void Model::getSRGBMatrixFeederPhoto(long matrix[3][3], long variant) { copy(matrix, photo); }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
PIXVO_SRGB_DEFINE(MRT4, kMRT4Flatbed, kMRT4Feeder, kMRT4Feeder)
PIXVO_SRGB_DEFINE(MR90, kMRT4Flatbed, kMRT4Feeder, kMRT4Feeder)
PIXVO_SRGB_DEFINE(QX310, kQX310Flatbed, kQX310Feeder, kQX310Feeder)
PIXVO_SRGB_DEFINE(QXN412, kQXN412Flatbed, kQXN412Flatbed, kQXN412Photo)
PIXVO_SRGB_DEFINE(Korrin, kQXN412Flatbed, kQXN412Flatbed, kQXN412Photo)
PIXVO_SRGB_DEFINE(Vestle, kVestle, kVestle, kVestle)
PIXVO_SRGB_DEFINE(QXB756, kQXB756, kQXB756, kQXB756)
PIXVO_SRGB_DEFINE(QXB734, kQXB734, kQXB734, kQXB734)
PIXVO_SRGB_DEFINE(QXK520, kQXK520, kQXK520, kQXK520)
PIXVO_SRGB_DEFINE(QXK940, variant == 1 ? kQXK940Variant1 : kQXK520, variant == 1 ? kQXK940Variant1 : kQXK520,
                  variant == 1 ? kQXK940Variant1 : kQXK520)
PIXVO_SRGB_DEFINE(QXK6180, kQXK6180, kQXK6180, kQXK6180)
PIXVO_SRGB_DEFINE(QXH830, kQXB756, kQXB756, kQXB756)
#pragma GCC diagnostic pop

} // namespace Mrl::Pixvo

namespace Mrl::Pixvo::MRT4 {

namespace {

unsigned char clampLevel(long v) { return v >= 255 ? 255 : v <= 0 ? 0 : static_cast<unsigned char>(v); }

// Every real matrix keeps the sums within 32 bits; a driver's record may hold any 64-bit values,
// whose sums are then taken exactly.
bool small(const long m[9]) {
    for (int i = 0; i < 9; ++i)
        if (m[i] > (1L << 20) || m[i] < -(1L << 20))
            return false;
    return true;
}

void convertWide(unsigned char* line, long width, const long m[9]) {
    for (long x = 0; x < width; ++x, line += 3) {
        const __int128 s0 = line[0], s1 = line[1], s2 = line[2];
        for (int i = 0; i < 3; ++i) {
            const __int128 v = (m[3 * i] * s0 + m[3 * i + 1] * s1 + m[3 * i + 2] * s2 + 512) >> 10;
            line[i] = v >= 255 ? 255 : v <= 0 ? 0 : static_cast<unsigned char>(v);
        }
    }
}

void convertPlain(unsigned char* line, long width, const long matrix[9]) {
    int m[9];
    for (int i = 0; i < 9; ++i)
        m[i] = static_cast<int>(matrix[i]);
    for (long x = 0; x < width; ++x, line += 3) {
        const int s0 = line[0], s1 = line[1], s2 = line[2];
        line[0] = clampLevel((m[0] * s0 + m[1] * s1 + m[2] * s2 + 512) >> 10);
        line[1] = clampLevel((m[3] * s0 + m[4] * s1 + m[5] * s2 + 512) >> 10);
        line[2] = clampLevel((m[6] * s0 + m[7] * s1 + m[8] * s2 + 512) >> 10);
    }
}

// Byte shuffles between 16 pixels of three interleaved samples (48 bytes in three blocks) and one
// 16-byte vector per sample; 0x80 leaves a byte zero.
struct Shuffles {
    alignas(16) unsigned char split[3][3][16]; // [sample][block]
    alignas(16) unsigned char merge[3][3][16]; // [block][sample]
    Shuffles() {
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 3; ++j)
                for (int p = 0; p < 16; ++p) {
                    const int from = 3 * p + k - 16 * j;
                    split[k][j][p] = from >= 0 && from < 16 ? static_cast<unsigned char>(from) : 0x80;
                    const int n = 16 * j + p;
                    merge[j][k][p] = n % 3 == k ? static_cast<unsigned char>(n / 3) : 0x80;
                }
    }
};
const Shuffles kShuffles;

// The same sums as the plain form, exactly: pairs of 16-bit products summed in 32 bits, shifted
// arithmetically, then saturated to 0 .. 255. Needs every coefficient within 16 bits. The loops over
// samples and pixel groups are unrolled so that their vectors stay in registers.
__attribute__((target("ssse3"))) inline __m128i shuffle(__m128i v, const unsigned char* mask) {
    return _mm_shuffle_epi8(v, _mm_load_si128(reinterpret_cast<const __m128i*>(mask)));
}

// Two 16-bit coefficients for the pairs (low sample, high sample) of each 32-bit lane.
__m128i pair(long low, long high) {
    return _mm_set1_epi32(
        static_cast<int>((static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16) | static_cast<uint16_t>(low)));
}

__attribute__((target("ssse3"))) long convertSsse3(unsigned char* line, long width, const long m[9]) {
    __m128i rg[3], b1[3];
    for (int i = 0; i < 3; ++i) {
        rg[i] = pair(m[3 * i], m[3 * i + 1]);
        b1[i] = pair(m[3 * i + 2], 512);
    }
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
    long x = 0;
    for (; x + 16 <= width; x += 16, line += 48) {
        const __m128i block[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(line)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 16)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 32))};
        __m128i lo[3], hi[3], out[3];
        #pragma GCC unroll 4
        for (int k = 0; k < 3; ++k) {
            const __m128i v = _mm_or_si128(_mm_or_si128(shuffle(block[0], kShuffles.split[k][0]),
                                                        shuffle(block[1], kShuffles.split[k][1])),
                                           shuffle(block[2], kShuffles.split[k][2]));
            lo[k] = _mm_unpacklo_epi8(v, zero);
            hi[k] = _mm_unpackhi_epi8(v, zero);
        }
        const __m128i pairsRG[4] = {_mm_unpacklo_epi16(lo[0], lo[1]), _mm_unpackhi_epi16(lo[0], lo[1]),
                                    _mm_unpacklo_epi16(hi[0], hi[1]), _mm_unpackhi_epi16(hi[0], hi[1])};
        const __m128i pairsB1[4] = {_mm_unpacklo_epi16(lo[2], one), _mm_unpackhi_epi16(lo[2], one),
                                    _mm_unpacklo_epi16(hi[2], one), _mm_unpackhi_epi16(hi[2], one)};
        #pragma GCC unroll 4
        for (int i = 0; i < 3; ++i) {
            __m128i v[4];
            #pragma GCC unroll 4
            for (int q = 0; q < 4; ++q)
                v[q] = _mm_srai_epi32(
                    _mm_add_epi32(_mm_madd_epi16(pairsRG[q], rg[i]), _mm_madd_epi16(pairsB1[q], b1[i])), 10);
            out[i] = _mm_packus_epi16(_mm_packs_epi32(v[0], v[1]), _mm_packs_epi32(v[2], v[3]));
        }
        #pragma GCC unroll 4
        for (int j = 0; j < 3; ++j)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(line + 16 * j),
                             _mm_or_si128(_mm_or_si128(shuffle(out[0], kShuffles.merge[j][0]),
                                                       shuffle(out[1], kShuffles.merge[j][1])),
                                          shuffle(out[2], kShuffles.merge[j][2])));
    }
    return x;
}

// The same on two runs of 16 pixels at once, one in each half of the 256-bit registers; the
// sample pairs of four pixels come straight from the line (12 of 16 bytes read, so 4 bytes past
// the run must belong to the line).
struct Wide {
    alignas(32) unsigned char merge[3][3][32]; // [block][sample], both halves alike
    alignas(32) unsigned char rg[32], b[32];
    Wide() {
        for (int h = 0; h < 2; ++h) {
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k)
                    std::memcpy(merge[j][k] + 16 * h, kShuffles.merge[j][k], 16);
            for (int p = 0; p < 4; ++p) {
                unsigned char* a = rg + 16 * h + 4 * p;
                unsigned char* c = b + 16 * h + 4 * p;
                a[0] = static_cast<unsigned char>(3 * p);
                a[2] = static_cast<unsigned char>(3 * p + 1);
                a[1] = a[3] = c[1] = c[2] = c[3] = 0x80;
                c[0] = static_cast<unsigned char>(3 * p + 2);
            }
        }
    }
};
const Wide kWide;

__attribute__((target("avx2"))) long convertAvx2(unsigned char* line, long width, const long m[9]) {
    __m256i rg[3], b1[3];
    for (int i = 0; i < 3; ++i) {
        rg[i] = _mm256_broadcastsi128_si256(pair(m[3 * i], m[3 * i + 1]));
        b1[i] = _mm256_broadcastsi128_si256(pair(m[3 * i + 2], 512));
    }
    const __m256i rgMask = _mm256_load_si256(reinterpret_cast<const __m256i*>(kWide.rg));
    const __m256i bMask = _mm256_load_si256(reinterpret_cast<const __m256i*>(kWide.b));
    const __m256i oneHigh = _mm256_set1_epi32(1 << 16);
#define PIXVO_MERGE(j, k) _mm256_load_si256(reinterpret_cast<const __m256i*>(kWide.merge[j][k]))
    long x = 0;
    for (; x + 34 <= width; x += 32, line += 96) {
        __m256i pairsRG[4], pairsB1[4];
        #pragma GCC unroll 4
        for (int q = 0; q < 4; ++q) {
            const __m256i four = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 12 * q))),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 48 + 12 * q)), 1);
            pairsRG[q] = _mm256_shuffle_epi8(four, rgMask);
            pairsB1[q] = _mm256_or_si256(_mm256_shuffle_epi8(four, bMask), oneHigh);
        }
        __m256i out[3];
        #pragma GCC unroll 4
        for (int i = 0; i < 3; ++i) {
            __m256i v[4];
            #pragma GCC unroll 4
            for (int q = 0; q < 4; ++q)
                v[q] = _mm256_srai_epi32(
                    _mm256_add_epi32(_mm256_madd_epi16(pairsRG[q], rg[i]), _mm256_madd_epi16(pairsB1[q], b1[i])), 10);
            out[i] = _mm256_packus_epi16(_mm256_packs_epi32(v[0], v[1]), _mm256_packs_epi32(v[2], v[3]));
        }
        #pragma GCC unroll 4
        for (int j = 0; j < 3; ++j) {
            const __m256i merged = _mm256_or_si256(
                _mm256_or_si256(_mm256_shuffle_epi8(out[0], PIXVO_MERGE(j, 0)),
                                _mm256_shuffle_epi8(out[1], PIXVO_MERGE(j, 1))),
                _mm256_shuffle_epi8(out[2], PIXVO_MERGE(j, 2)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(line + 16 * j), _mm256_castsi256_si128(merged));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(line + 48 + 16 * j), _mm256_extracti128_si256(merged, 1));
        }
    }
    return x;
}
#undef PIXVO_MERGE

bool fitsSixteenBits(const long m[9]) {
    for (int i = 0; i < 9; ++i)
        if (m[i] > 32767 || m[i] < -32768)
            return false;
    return true;
}

// The widest vector form this processor has, asked once.
int vectorForm() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? 2 : __builtin_cpu_supports("ssse3") ? 1 : 0;
}
const int kVectorForm = vectorForm();

} // namespace

void CSRGBConversion::SRGBConversionLine(unsigned char* line, long width, const long matrix[9]) {
    if (!small(matrix)) {
        convertWide(line, width, matrix);
        return;
    }
    long done = 0;
    if (kVectorForm > 0 && fitsSixteenBits(matrix)) {
        if (kVectorForm == 2)
            done = convertAvx2(line, width, matrix);
        done += convertSsse3(line + 3 * done, width - done, matrix);
    }
    convertPlain(line + 3 * done, width - done, matrix);
}

void CSRGBConversion::SRGBConversionLinePlain(unsigned char* line, long width, const long matrix[9]) {
    if (small(matrix))
        convertPlain(line, width, matrix);
    else
        convertWide(line, width, matrix);
}

long CSRGBConversion::setInfo(Mrl::Pixvo::CImg&, void* info) {
    return readRecord(info, m_info) ? RTN_OK : RTN_PAR;
}

long CSRGBConversion::SRGBConversion(Mrl::Pixvo::CImg& image) const {
    if (image.getBps() != 8 || image.getSpp() != 3 || image.getRGBOrder() != Mrl::PIXEL_ORDER)
        return RTN_OK;
    long matrix[3][3];
    if (m_info.Type == 0)
        getSRGBMatrixFeeder(matrix, 0);
    else if (m_info.Type == 1)
        getSRGBMatrixFlatbed(matrix, 0);
    else if (m_info.Type == 2)
        std::memcpy(matrix, m_info.Matrix, sizeof matrix);
    else
        return RTN_PAR;
    if (image.isNull())
        return RTN_OK;
    for (long y = 0; y < image.getHeight(); ++y)
        SRGBConversionLine(image.getImage() + y * image.getSync(), image.getWidth(), matrix[0]);
    return RTN_OK;
}

} // namespace Mrl::Pixvo::MRT4
