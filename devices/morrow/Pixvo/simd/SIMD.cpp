#include "SIMD.h"

#include "util/Logger.h"

#include <cpuid.h>
#include <emmintrin.h>
#include <tmmintrin.h>

#include <cstring>
#include <exception>
#include <initializer_list>

SIMD* SIMD::m_instance = nullptr;

bool SSE::isEnabled() {
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0)
        return false;
    return (edx & (1u << 26)) != 0;
}

void SIMD::initialize() {
    if (m_instance != nullptr)
        return;
    try {
        if (SSE::isEnabled())
            m_instance = new SSE;
        else
            m_instance = new NoSIMD;
    } catch (const std::exception& e) {
        PIXVO_ERROR("%s", e.what());
        throw;
    }
}

void SIMD::finalize() {
    delete m_instance;
    m_instance = nullptr;
}

bool SIMD::isEnabled() { return dynamic_cast<SSE*>(m_instance) != nullptr; }

SIMD* SIMD::instance() { return m_instance; }

namespace {

// Held to the range before the conversion: a sum beyond int's range has no int value.
inline unsigned char Round(float sum) {
    const double value = double(sum) + 0.5;
    if (!(value >= 1))
        return 0;
    return value >= 255 ? 255 : std::uint8_t(int(value));
}

} // namespace

void NoSIMD::staticInverse(unsigned char* buf, unsigned int length) {
    for (unsigned int i = 0; i < length; ++i)
        buf[i] = std::uint8_t(~buf[i]);
}

void NoSIMD::staticCvt1to8(const unsigned char* src, unsigned char* dst, int count, const unsigned char* table) {
    for (int i = 0; i < count; ++i)
        dst[i] = table[(src[i >> 3] >> (7 - (i & 7))) & 1];
}

void NoSIMD::staticCvt8to1(const unsigned char* src, unsigned char* dst, int count, int threshold) {
    const int bytes = (count + 7) / 8;
    std::memset(dst, threshold >= 0 ? 0 : 0xFF, std::size_t(bytes));
    if (threshold >= 0) {
        for (int i = 0; i < count; ++i)
            if (src[i] > threshold)
                dst[i >> 3] = std::uint8_t(dst[i >> 3] | (0x80 >> (i & 7)));
    } else {
        for (int i = 0; i < count; ++i)
            if (src[i] > -threshold)
                dst[i >> 3] = std::uint8_t(dst[i >> 3] & ~(0x80 >> (i & 7)));
    }
}

void NoSIMD::staticCvt8to24(const unsigned char* src, unsigned char* dst, int count) {
    for (int i = 0; i < count; ++i)
        dst[3 * i] = dst[3 * i + 1] = dst[3 * i + 2] = src[i];
}

void NoSIMD::staticCvt8to32(const unsigned char* src, unsigned char* dst, int count, bool alphaFirst) {
    for (int i = 0; i < count; ++i) {
        unsigned char* p = dst + 4 * i;
        if (alphaFirst) {
            p[0] = 255;
            p[1] = p[2] = p[3] = src[i];
        } else {
            p[0] = p[1] = p[2] = src[i];
            p[3] = 255;
        }
    }
}

void NoSIMD::staticCvt24to24(const unsigned char* src, unsigned char* dst, int count, const float m[3][3]) {
    for (int i = 0; i < count; ++i) {
        const float in[3] = {float(src[3 * i]), float(src[3 * i + 1]), float(src[3 * i + 2])};
        for (int k = 0; k < 3; ++k) {
            float sum = m[k][0] * in[0];
            sum += m[k][1] * in[1];
            sum += m[k][2] * in[2];
            dst[3 * i + k] = Round(sum);
        }
    }
}

void NoSIMD::staticCvt24to32(const unsigned char* src, unsigned char* dst, int count, const float m[4][4]) {
    for (int i = 0; i < count; ++i) {
        const float in[3] = {float(src[3 * i]), float(src[3 * i + 1]), float(src[3 * i + 2])};
        for (int k = 0; k < 4; ++k) {
            float sum = m[k][0] * in[0];
            sum += m[k][1] * in[1];
            sum += m[k][2] * in[2];
            sum += m[k][3];
            dst[4 * i + k] = Round(sum);
        }
    }
}

void NoSIMD::staticCvt32to8(const unsigned char* src, unsigned char* dst, int count, const float w[4]) {
    for (int i = 0; i < count; ++i) {
        float sum = w[0] * float(src[4 * i]);
        sum += w[1] * float(src[4 * i + 1]);
        sum += w[2] * float(src[4 * i + 2]);
        sum += w[3] * float(src[4 * i + 3]);
        dst[i] = Round(sum);
    }
}

void NoSIMD::staticCvt32to24(const unsigned char* src, unsigned char* dst, int count, const float m[3][4]) {
    for (int i = 0; i < count; ++i)
        for (int k = 0; k < 3; ++k) {
            float sum = m[k][0] * float(src[4 * i]);
            for (int j = 1; j < 4; ++j)
                sum += m[k][j] * float(src[4 * i + j]);
            dst[3 * i + k] = Round(sum);
        }
}

void NoSIMD::staticCvt32to32(const unsigned char* src, unsigned char* dst, int count, const float m[4][4]) {
    for (int i = 0; i < count; ++i) {
        unsigned char out[4];
        for (int k = 0; k < 4; ++k) {
            float sum = m[k][0] * float(src[4 * i]);
            for (int j = 1; j < 4; ++j)
                sum += m[k][j] * float(src[4 * i + j]);
            out[k] = Round(sum);
        }
        std::memcpy(dst + 4 * i, out, 4);
    }
}

SIMD::tagRGB NoSIMD::staticGetPixel_RGB(tagRGB c00, tagRGB c10, tagRGB c01, tagRGB c11, unsigned char fx,
                                        unsigned char fy) {
    auto lerp = [](std::uint32_t a, std::uint32_t b, std::uint32_t f) {
        std::uint32_t out = 0;
        for (std::uint32_t mask : {0x00FF00FFu, 0xFF00FF00u}) {
            const std::uint32_t shift = mask == 0xFF00FF00u ? 8 : 0;
            const std::uint32_t x = (a & mask) >> shift, y = (b & mask) >> shift;
            // Two channels at once: each 16-bit lane holds one 8-bit channel.
            const std::uint32_t lo = ((x & 0xFFFF) * (256 - f) + (y & 0xFFFF) * f) >> 8;
            const std::uint32_t hi = ((x >> 16) * (256 - f) + (y >> 16) * f) >> 8;
            out |= ((lo & 0xFF) | (hi & 0xFF) << 16) << shift;
        }
        return out;
    };
    const std::uint32_t a = lerp(c00.value, c10.value, fx);
    const std::uint32_t b = lerp(c01.value, c11.value, fx);
    return {lerp(a, b, fy)};
}

namespace {

// True when every row of the matrix picks one input sample with weight 1 (a channel exchange).
bool IsPermutation(const float m[3][3], int order[3]) {
    for (int k = 0; k < 3; ++k) {
        order[k] = -1;
        for (int j = 0; j < 3; ++j) {
            if (m[k][j] == 1.0f && order[k] < 0)
                order[k] = j;
            else if (m[k][j] != 0.0f)
                return false;
        }
        if (order[k] < 0)
            return false;
    }
    return true;
}

// Red and blue exchanged, sixteen pixels (48 bytes, three loads, then three stores) per step, so a
// line may be converted in place; the last pixels are moved one by one.
struct ExchangeMasks {
    alignas(16) signed char m[7][16];
};

const ExchangeMasks& Masks() {
    // Output byte j of the 48 comes from input byte 3 (j / 3) + 2 - j % 3; per output register the
    // masks pick from each input register, 0x80 giving zero.
    static const ExchangeMasks masks = [] {
        ExchangeMasks out{};
        const int pairs[7][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 2}, {2, 1}, {2, 2}};
        for (int n = 0; n < 7; ++n)
            for (int j = 0; j < 16; ++j) {
                const int o = 16 * pairs[n][0] + j;
                const int src = 3 * (o / 3) + 2 - o % 3;
                out.m[n][j] = src / 16 == pairs[n][1] ? static_cast<signed char>(src % 16) : static_cast<signed char>(0x80);
            }
        return out;
    }();
    return masks;
}

__attribute__((target("ssse3"))) int ExchangeRedBlue(const unsigned char* src, unsigned char* dst, int count) {
    const ExchangeMasks& masks = Masks();
    __m128i m[7];
    for (int n = 0; n < 7; ++n)
        m[n] = _mm_load_si128(reinterpret_cast<const __m128i*>(masks.m[n]));
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * i + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * i + 32));
        const __m128i x = _mm_or_si128(_mm_shuffle_epi8(a, m[0]), _mm_shuffle_epi8(b, m[1]));
        const __m128i y =
            _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, m[2]), _mm_shuffle_epi8(b, m[3])), _mm_shuffle_epi8(c, m[4]));
        const __m128i z = _mm_or_si128(_mm_shuffle_epi8(b, m[5]), _mm_shuffle_epi8(c, m[6]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * i), x);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * i + 16), y);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * i + 32), z);
    }
    return i;
}

const bool kHasSsse3 = __builtin_cpu_supports("ssse3");

} // namespace

// Clamped to 0..255 and cut toward zero; a channel exchange moves bytes only, which gives the same.
void SSE::cvt24to24(const unsigned char* src, unsigned char* dst, int count, const float m[3][3]) {
    int order[3];
    if (IsPermutation(m, order)) {
        if (order[0] == 2 && order[1] == 1 && order[2] == 0) {
            for (int i = kHasSsse3 ? ExchangeRedBlue(src, dst, count) : 0; i < count; ++i) {
                const unsigned char r = src[3 * i], g = src[3 * i + 1], b = src[3 * i + 2];
                dst[3 * i] = b;
                dst[3 * i + 1] = g;
                dst[3 * i + 2] = r;
            }
            return;
        }
        for (int i = 0; i < count; ++i) {
            const unsigned char in[3] = {src[3 * i], src[3 * i + 1], src[3 * i + 2]};
            dst[3 * i] = in[order[0]];
            dst[3 * i + 1] = in[order[1]];
            dst[3 * i + 2] = in[order[2]];
        }
        return;
    }
    static const __m128 low = _mm_setzero_ps();
    static const __m128 high = _mm_set1_ps(255.0f);
    const __m128 c0 = _mm_setr_ps(m[0][0], m[1][0], m[2][0], 0.0f);
    const __m128 c1 = _mm_setr_ps(m[0][1], m[1][1], m[2][1], 0.0f);
    const __m128 c2 = _mm_setr_ps(m[0][2], m[1][2], m[2][2], 0.0f);
    for (int i = 0; i < count; ++i) {
        __m128 sum = _mm_mul_ps(c0, _mm_set1_ps(float(src[3 * i])));
        sum = _mm_add_ps(sum, _mm_mul_ps(c1, _mm_set1_ps(float(src[3 * i + 1]))));
        sum = _mm_add_ps(sum, _mm_mul_ps(c2, _mm_set1_ps(float(src[3 * i + 2]))));
        sum = _mm_min_ps(_mm_max_ps(sum, low), high);
        alignas(16) std::int32_t out[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(out), _mm_cvttps_epi32(sum));
        dst[3 * i] = std::uint8_t(out[0]);
        dst[3 * i + 1] = std::uint8_t(out[1]);
        dst[3 * i + 2] = std::uint8_t(out[2]);
    }
}

void SSE::cvt24to32(const unsigned char* src, unsigned char* dst, int count, const float m[4][4]) {
    static const __m128 low = _mm_setzero_ps();
    static const __m128 high = _mm_set1_ps(255.0f);
    const __m128 c0 = _mm_setr_ps(m[0][0], m[1][0], m[2][0], m[3][0]);
    const __m128 c1 = _mm_setr_ps(m[0][1], m[1][1], m[2][1], m[3][1]);
    const __m128 c2 = _mm_setr_ps(m[0][2], m[1][2], m[2][2], m[3][2]);
    const __m128 c3 = _mm_setr_ps(m[0][3], m[1][3], m[2][3], m[3][3]);
    for (int i = 0; i < count; ++i) {
        __m128 sum = _mm_mul_ps(c0, _mm_set1_ps(float(src[3 * i])));
        sum = _mm_add_ps(sum, _mm_mul_ps(c1, _mm_set1_ps(float(src[3 * i + 1]))));
        sum = _mm_add_ps(sum, _mm_mul_ps(c2, _mm_set1_ps(float(src[3 * i + 2]))));
        sum = _mm_add_ps(sum, c3);
        sum = _mm_min_ps(_mm_max_ps(sum, low), high);
        const __m128i v = _mm_cvttps_epi32(sum);
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(v, v), _mm_setzero_si128());
        const std::int32_t word = _mm_cvtsi128_si32(packed);
        std::memcpy(dst + 4 * i, &word, 4);
    }
}
