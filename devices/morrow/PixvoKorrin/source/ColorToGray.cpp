// The colour-to-grey step.
#include "PixvoKorrin/ColorToGray.h"

#include <immintrin.h>

namespace Mrl::Pixvo {

long CColorToGray::setInfo(CImg& page, void*) {
    return page.getBps() == 8 && page.getSpp() == 3 ? RTN_OK : RTN_PAR;
}

namespace {

// Shuffles gathering the red, green and blue bytes of 16 pixels from the three 16-byte blocks
// they lie in: kGather[block][channel][i] is the byte of pixel i's channel in that block, or 0x80.
struct Gather {
    alignas(16) unsigned char mask[3][3][16];
    Gather() {
        for (int block = 0; block < 3; ++block)
            for (int channel = 0; channel < 3; ++channel)
                for (int i = 0; i < 16; ++i) {
                    const int at = 3 * i + channel;
                    mask[block][channel][i] = at / 16 == block ? static_cast<unsigned char>(at % 16) : 0x80;
                }
    }
};
const Gather kGather;
const bool kSsse3 = __builtin_cpu_supports("ssse3");

__attribute__((target("ssse3"))) inline __m128i channel(const __m128i block[3], int c) {
    __m128i v = _mm_setzero_si128();
    for (int b = 0; b < 3; ++b)
        v = _mm_or_si128(v, _mm_shuffle_epi8(block[b], _mm_load_si128(reinterpret_cast<const __m128i*>(kGather.mask[b][c]))));
    return v;
}

// floor(v / 1000) of four weighted sums is floor(floor(v / 8) / 125); v / 8 is at most 31875, and
// its quotient by 125 is (u x 33555) >> 22 exactly over that range.
__attribute__((target("ssse3"))) inline __m128i sums(__m128i r, __m128i g, __m128i b) {
    const __m128i rg = _mm_set1_epi32(587 << 16 | 299), b0 = _mm_set1_epi32(114);
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(r, g), rg),
                                      _mm_madd_epi16(_mm_unpacklo_epi16(b, zero), b0));
    const __m128i high = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(r, g), rg),
                                       _mm_madd_epi16(_mm_unpackhi_epi16(b, zero), b0));
    const __m128i u = _mm_packs_epi32(_mm_srli_epi32(low, 3), _mm_srli_epi32(high, 3));
    return _mm_srli_epi16(_mm_mulhi_epu16(u, _mm_set1_epi16(static_cast<short>(33555))), 6);
}

__attribute__((target("ssse3"))) long greySsse3(const unsigned char* colour, unsigned char* grey, long width) {
    const __m128i zero = _mm_setzero_si128();
    long x = 0;
    for (; x + 16 <= width; x += 16, colour += 48) {
        const __m128i block[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(colour)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(colour + 16)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(colour + 32))};
        const __m128i r = channel(block, 0), g = channel(block, 1), b = channel(block, 2);
        const __m128i low = sums(_mm_unpacklo_epi8(r, zero), _mm_unpacklo_epi8(g, zero), _mm_unpacklo_epi8(b, zero));
        const __m128i high = sums(_mm_unpackhi_epi8(r, zero), _mm_unpackhi_epi8(g, zero), _mm_unpackhi_epi8(b, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(grey + x), _mm_packus_epi16(low, high));
    }
    return x;
}

} // namespace

void CColorToGray::ColorToGrayLinePlain(const unsigned char* colour, unsigned char* grey, long width) {
    for (long x = 0; x < width; ++x, colour += 3)
        grey[x] = static_cast<unsigned char>((299u * colour[0] + 587u * colour[1] + 114u * colour[2]) / 1000u);
}

void CColorToGray::ColorToGrayLine(const unsigned char* colour, unsigned char* grey, long width) {
    const long done = kSsse3 ? greySsse3(colour, grey, width) : 0;
    ColorToGrayLinePlain(colour + 3 * done, grey + done, width - done);
}

long CColorToGray::ColorToGray(CImg& image) {
    if (image.getSpp() == 3 && image.getRGBOrder() != Mrl::PIXEL_ORDER)
        return RTN_NOT_SUPPORTED;
    // Only 24-bit pixels are read as three bytes; anything else is not a colour page.
    if (image.isNull() || image.getBps() != 8 || image.getSpp() != 3)
        return RTN_PAR;
    const long width = image.getWidth(), height = image.getHeight();
    CImg grey;
    if (!grey.createImg(image.getXpos(), image.getYpos(), width, height, width, 8, 1, Mrl::PIXEL_ORDER,
                        image.getXResolution(), image.getYResolution()))
        return RTN_PAR;
    if (grey.isNull())
        return RTN_MEMORY;
    for (long y = 0; y < height; ++y)
        ColorToGrayLine(image.getImage() + y * image.getSync(), grey.getImage() + y * width, width);
    image.attachImg(grey);
    return RTN_OK;
}

} // namespace Mrl::Pixvo
