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
                                                          unsigned char* scratch, int firstGroup = 0) {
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
    for (int i = firstGroup; i < pairs; ++i) {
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

// The arithmetic form of a forward table, c x i = whole x i + (i x fraction) >> 24, in 32-bit lanes.
__attribute__((target("avx2"))) inline __m256i Fixed(__m256i i, tolvan::imaging::TFixedCoefficient c) {
    const __m256i whole = _mm256_mullo_epi32(i, _mm256_set1_epi32(int(c.whole)));
    const __m256i fraction = _mm256_srli_epi32(_mm256_mullo_epi32(i, _mm256_set1_epi32(int(c.fraction))), 24);
    return _mm256_add_epi32(whole, fraction);
}

// Chroma of 16 groups of eight lanes each: U and V from the group means.
__attribute__((target("avx2"))) inline void ChromaLanes(__m256i red, __m256i green, __m256i blue, __m256i& u,
                                                       __m256i& v) {
    using namespace tolvan::imaging;
    const __m256i half = _mm256_set1_epi32(128);
    u = _mm256_add_epi32(
        _mm256_srai_epi32(_mm256_sub_epi32(_mm256_sub_epi32(_mm256_slli_epi32(blue, 11), Fixed(red, kUR)), Fixed(green, kUG)),
                          12),
        half);
    v = _mm256_add_epi32(
        _mm256_srai_epi32(_mm256_sub_epi32(_mm256_sub_epi32(_mm256_slli_epi32(red, 11), Fixed(green, kVG)), Fixed(blue, kVB)),
                          12),
        half);
}

// Sixteen 32-bit values (two registers) as 16 bytes.
__attribute__((target("avx2"))) inline void StoreBytes(__m256i low, __m256i high, unsigned char* out) {
    const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(low, high), 0xD8);
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
}

// Means of the 2 x 2 groups of 16 pairs of columns: adjacent bytes summed, two rows added, divided by 4.
__attribute__((target("avx2"))) inline void GroupMeans(const unsigned char* upper, const unsigned char* lower,
                                                      __m256i& low, __m256i& high) {
    const __m256i ones = _mm256_set1_epi8(1);
    const __m256i a = _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(upper)), ones);
    const __m256i b = _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(lower)), ones);
    const __m256i means = _mm256_srli_epi16(_mm256_add_epi16(a, b), 2);
    low = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(means));
    high = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(means, 1));
}

__attribute__((target("avx2"))) void ColourRowsAvx2(const unsigned char* bgr, const unsigned char* below, int width,
                                                    unsigned char* y, unsigned char* yBelow, unsigned char* cb,
                                                    unsigned char* cr, unsigned char* scratch) {
    // Whole blocks of 16 groups in registers; the rest, and the planes and luminance, in the loops the
    // compiler vectorises.
    const int blocks = (width / 2) / 16;
    ColourRowsBody(bgr, below, width, y, yBelow, cb, cr, scratch, blocks * 16);
    const unsigned char* r0 = scratch;
    const unsigned char* g0 = r0 + width;
    const unsigned char* b0 = g0 + width;
    const unsigned char* r1 = b0 + width;
    const unsigned char* g1 = r1 + width;
    const unsigned char* b1 = g1 + width;
    for (int block = 0; block < blocks; ++block) {
        const int x = block * 32;
        __m256i redLow, redHigh, greenLow, greenHigh, blueLow, blueHigh;
        GroupMeans(r0 + x, r1 + x, redLow, redHigh);
        GroupMeans(g0 + x, g1 + x, greenLow, greenHigh);
        GroupMeans(b0 + x, b1 + x, blueLow, blueHigh);
        __m256i uLow, vLow, uHigh, vHigh;
        ChromaLanes(redLow, greenLow, blueLow, uLow, vLow);
        ChromaLanes(redHigh, greenHigh, blueHigh, uHigh, vHigh);
        StoreBytes(uLow, uHigh, cb + block * 16);
        StoreBytes(vLow, vHigh, cr + block * 16);
    }
}

void ColourRowsGeneric(const unsigned char* bgr, const unsigned char* below, int width, unsigned char* y,
                       unsigned char* yBelow, unsigned char* cb, unsigned char* cr, unsigned char* scratch) {
    ColourRowsBody(bgr, below, width, y, yBelow, cb, cr, scratch);
}

using ColourRowsFunction = void (*)(const unsigned char*, const unsigned char*, int, unsigned char*, unsigned char*,
                                    unsigned char*, unsigned char*, unsigned char*);

} // namespace tolvan::imaging::jpeg

namespace {

ColourRowsFunction ChooseColourRows() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? ColourRowsAvx2 : ColourRowsGeneric;
}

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
        static const ColourRowsFunction convert = ChooseColourRows();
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
