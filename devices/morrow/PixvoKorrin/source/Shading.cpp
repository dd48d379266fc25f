// The shading step and its references. Every reference word read is bounded by the reference's
// own size; samples beyond it come out 0.
#include "PixvoKorrin/Shading.h"

#include "MrlIp/MrlIp.h"
#include "RawRows.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <emmintrin.h>
#include <immintrin.h>

namespace Mrl::Pixvo::MRT4 {

using Mrl::Pixvo::CImg;

namespace {

std::atomic<int> g_vector{-1};

bool vectorOn() {
    int v = g_vector.load(std::memory_order_relaxed);
    if (v < 0) {
        v = IsSSE2FeatureAvailable() ? 1 : 0;
        g_vector.store(v, std::memory_order_relaxed);
    }
    return v == 1;
}

inline uint8_t shade8(uint32_t s, uint32_t b, uint32_t w) {
    const uint32_t d = s > b ? s - b : 0;
    return static_cast<uint8_t>(std::min<uint32_t>(255, (d * w) >> 12));
}

inline uint8_t shade16(uint32_t s, uint32_t b, uint32_t w) {
    const uint32_t d = s > b ? s - b : 0;
    return static_cast<uint8_t>(std::min<uint32_t>(255, (w * d) >> 16));
}

// Eight corrected bytes: widen, subtract with saturation, x16, high half of the product, pack.
inline __m128i shade8x8(__m128i bytes, const uint16_t* w, const uint16_t* b) {
    const __m128i s = _mm_unpacklo_epi8(bytes, _mm_setzero_si128());
    const __m128i d = _mm_subs_epu16(s, _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
    const __m128i p = _mm_mulhi_epu16(_mm_slli_epi16(d, 4), _mm_loadu_si128(reinterpret_cast<const __m128i*>(w)));
    return _mm_packus_epi16(p, p);
}

// Words of a one-line 16-bit reference available from byte `from`.
long wordsFrom(const CImg& ref, unsigned long from) {
    return ref.getImageSize() > from ? static_cast<long>((ref.getImageSize() - from) / 2) : 0;
}

const uint16_t* words(const CImg& ref, unsigned long from = 0) {
    return reinterpret_cast<const uint16_t*>(ref.getImage() + from);
}

bool valid(const CImg& image) {
    return CImg::checkInfo(*static_cast<Mrl::tagIMAGEINFO*>(const_cast<CImg&>(image)));
}

bool oneLine16(const CImg& image) {
    return !image.isNull() && image.getBps() == 16 && image.getHeight() == 1 && image.getWidth() >= 1 && valid(image);
}

// The samples of a 16-bit page whose odd line length starts lines at odd bytes, copied into lines
// one byte longer so that every line starts at a word.
long wordAligned(const CImg& image, CImg& aligned) {
    const long sync = image.getSync();
    const long rows = image.getSpp() == 3 && image.getRGBOrder() == PLANE_ORDER ? 3 * image.getHeight() : image.getHeight();
    if (const long r = detail::freshPage(aligned, image.getXpos(), image.getYpos(), image.getWidth(), image.getHeight(),
                                         sync + 1, 16, image.getSpp(), image.getRGBOrder(), image.getXResolution(),
                                         image.getYResolution());
        r != RTN_OK)
        return r;
    for (long y = 0; y < rows; ++y) {
        unsigned char* line = aligned.getImage() + y * (sync + 1);
        std::memcpy(line, image.getImage() + y * sync, static_cast<size_t>(sync));
        line[sync] = 0;
    }
    return RTN_OK;
}

} // namespace

void CShading::setVector(bool on) { g_vector.store(on && IsSSE2FeatureAvailable() ? 1 : 0); }

void ShadingLine::gray8(const uint8_t* in, uint8_t* out, const uint16_t* w, const uint16_t* b, long n, bool vector) {
    long x = 0;
    if (vector) {
        for (; x + 8 <= n; x += 8) {
            const __m128i r = shade8x8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + x)), w + x, b + x);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), r);
        }
    }
    for (; x < n; ++x)
        out[x] = shade8(in[x], b[x], w[x]);
}

void ShadingLine::plane8(const uint8_t* in, long planeBytes, uint8_t* out, const uint16_t* const w[3],
                         const uint16_t* b, const long limit[3], bool vector) {
    const long n = std::min({limit[0], limit[1], limit[2]});
    long x = 0;
    if (vector) {
        // Sixteen pixels of each plane, joined into four-byte pixels (the fourth byte 0), two pixels
        // of each 64-bit half closed up to six bytes and stored overlapping: the two bytes a store
        // writes past its pixels belong to the next pixel, written after it.
        const __m128i low = _mm_set1_epi64x(0x0000000000FFFFFFll), high = _mm_set1_epi64x(0x0000FFFFFF000000ll);
        for (; x + 16 < n; x += 16) {
            __m128i c[3];
            for (int k = 0; k < 3; ++k) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k * planeBytes + x));
                c[k] = _mm_unpacklo_epi64(shade8x8(bytes, w[k] + x, b + x),
                                          shade8x8(_mm_srli_si128(bytes, 8), w[k] + x + 8, b + x + 8));
            }
            const __m128i zero = _mm_setzero_si128();
            const __m128i rg[2] = {_mm_unpacklo_epi8(c[0], c[1]), _mm_unpackhi_epi8(c[0], c[1])};
            const __m128i bz[2] = {_mm_unpacklo_epi8(c[2], zero), _mm_unpackhi_epi8(c[2], zero)};
            const __m128i quad[4] = {_mm_unpacklo_epi16(rg[0], bz[0]), _mm_unpackhi_epi16(rg[0], bz[0]),
                                     _mm_unpacklo_epi16(rg[1], bz[1]), _mm_unpackhi_epi16(rg[1], bz[1])};
            uint8_t* o = out + 3 * x;
            for (int j = 0; j < 4; ++j) {
                const __m128i v = _mm_or_si128(_mm_and_si128(quad[j], low),
                                               _mm_and_si128(_mm_srli_epi64(quad[j], 8), high));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 12 * j), v);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 12 * j + 6), _mm_unpackhi_epi64(v, v));
            }
        }
    }
    for (int k = 0; k < 3; ++k)
        for (long i = x; i < limit[k]; ++i)
            out[3 * i + k] = shade8(in[k * planeBytes + i], b[i], w[k][i]);
}

void ShadingLine::gray16(const uint16_t* in, uint8_t* out, const uint16_t* w, const uint16_t* b, long n, bool vector) {
    long x = 0;
    if (vector) {
        // The high half of the 16 x 16-bit product is (w x d) >> 16 exactly; limited to 255 before packing.
        const __m128i most = _mm_set1_epi16(255);
        for (; x + 8 <= n; x += 8) {
            const __m128i d = _mm_subs_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x)),
                                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x)));
            __m128i p = _mm_mulhi_epu16(d, _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + x)));
            p = _mm_sub_epi16(p, _mm_subs_epu16(p, most));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(p, p));
        }
    }
    for (; x < n; ++x)
        out[x] = shade16(in[x], b[x], w[x]);
}

namespace {

// plane16's vector form sixteen pixels at a time, while a pixel follows them; the pixels done.
__attribute__((target("avx2"))) long plane16Avx2(const uint16_t* in, long planeWords, uint8_t* out,
                                                 const uint16_t* const w[3], const uint16_t* b, long n) {
    const __m256i most = _mm256_set1_epi16(255), zero = _mm256_setzero_si256();
    // Four pixels of four bytes to the front of each 128-bit half as three.
    const __m256i three = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8,
                                           9, 10, 12, 13, 14, -1, -1, -1, -1);
    long x = 0;
    // Sixteen pixels of a group as twelve-byte runs (the four bytes past three of them written over
    // by the next): per half, pixels 0-3 and 4-7 of its eight from the joined RG and B0 words.
    auto store = [&](uint8_t* o, __m256i rg, __m256i bz) __attribute__((target("avx2"))) {
        const __m256i first = _mm256_shuffle_epi8(_mm256_unpacklo_epi16(rg, bz), three);
        const __m256i second = _mm256_shuffle_epi8(_mm256_unpackhi_epi16(rg, bz), three);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(first));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 12), _mm256_castsi256_si128(second));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 24), _mm256_extracti128_si256(first, 1));
        const __m128i last = _mm256_extracti128_si256(second, 1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 36), last);
        const uint32_t tail = static_cast<uint32_t>(_mm_extract_epi32(last, 2));
        std::memcpy(o + 44, &tail, 4);
    };
    // Thirty-two pixels at a time: each plane's two groups packed to bytes together (pixels 0-7 and
    // 16-23 in the low half, 8-15 and 24-31 in the high one).
    for (; x + 32 < n; x += 32) {
        __m256i c[3];
        const __m256i black[2] = {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x)),
                                  _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x + 16))};
        for (int k = 0; k < 3; ++k) {
            __m256i p[2];
            for (int h = 0; h < 2; ++h) {
                const long at = x + 16 * h;
                const __m256i d = _mm256_subs_epu16(
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k * planeWords + at)), black[h]);
                p[h] = _mm256_min_epu16(
                    _mm256_mulhi_epu16(d, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w[k] + at))), most);
            }
            c[k] = _mm256_packus_epi16(p[0], p[1]);
        }
        store(out + 3 * x, _mm256_unpacklo_epi8(c[0], c[1]), _mm256_unpacklo_epi8(c[2], zero));
        store(out + 3 * (x + 16), _mm256_unpackhi_epi8(c[0], c[1]), _mm256_unpackhi_epi8(c[2], zero));
    }
    for (; x + 16 < n; x += 16) {
        __m256i c[3];
        const __m256i black = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + x));
        for (int k = 0; k < 3; ++k) {
            const __m256i d = _mm256_subs_epu16(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k * planeWords + x)), black);
            __m256i p = _mm256_mulhi_epu16(d, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w[k] + x)));
            p = _mm256_sub_epi16(p, _mm256_subs_epu16(p, most));
            c[k] = _mm256_packus_epi16(p, p);
        }
        // Per half: pixels 0-7, then 8-15 of the sixteen.
        store(out + 3 * x, _mm256_unpacklo_epi8(c[0], c[1]), _mm256_unpacklo_epi8(c[2], zero));
    }
    return x;
}

const bool kAvx2 = __builtin_cpu_supports("avx2");

} // namespace

bool ShadingLine::wideAvailable() { return kAvx2; }

void ShadingLine::plane16(const uint16_t* in, long planeWords, uint8_t* out, const uint16_t* const w[3],
                          const uint16_t* b, const long limit[3], bool vector, bool wide) {
    const long n = std::min({limit[0], limit[1], limit[2]});
    long x = vector && wide && kAvx2 ? plane16Avx2(in, planeWords, out, w, b, n) : 0;
    if (vector) {
        // Eight pixels of each plane as in gray16, joined into pixels and stored as plane8 stores
        // them: the two bytes past the eighth pixel belong to the next one, written after it.
        const __m128i most = _mm_set1_epi16(255), zero = _mm_setzero_si128();
        const __m128i low = _mm_set1_epi64x(0x0000000000FFFFFFll), high = _mm_set1_epi64x(0x0000FFFFFF000000ll);
        for (; x + 8 < n; x += 8) {
            __m128i c[3];
            const __m128i black = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
            for (int k = 0; k < 3; ++k) {
                const __m128i d = _mm_subs_epu16(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k * planeWords + x)), black);
                __m128i p = _mm_mulhi_epu16(d, _mm_loadu_si128(reinterpret_cast<const __m128i*>(w[k] + x)));
                p = _mm_sub_epi16(p, _mm_subs_epu16(p, most));
                c[k] = _mm_packus_epi16(p, p);
            }
            const __m128i rg = _mm_unpacklo_epi8(c[0], c[1]), bz = _mm_unpacklo_epi8(c[2], zero);
            const __m128i quad[2] = {_mm_unpacklo_epi16(rg, bz), _mm_unpackhi_epi16(rg, bz)};
            uint8_t* o = out + 3 * x;
            for (int j = 0; j < 2; ++j) {
                const __m128i v = _mm_or_si128(_mm_and_si128(quad[j], low),
                                               _mm_and_si128(_mm_srli_epi64(quad[j], 8), high));
                _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 12 * j), v);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 12 * j + 6), _mm_unpackhi_epi64(v, v));
            }
        }
    }
    for (int k = 0; k < 3; ++k)
        for (long i = x; i < limit[k]; ++i)
            out[3 * i + k] = shade16(in[k * planeWords + i], b[i], w[k][i]);
}

long CShading::setInfo(CImg&, void* info) {
    if (info == nullptr)
        return RTN_PAR;
    unsigned long size = 0;
    std::memcpy(&size, info, sizeof size);
    if (size != sizeof(tagSHADINGINFO))
        return RTN_PAR;
    const auto* record = static_cast<const tagSHADINGINFO*>(info);
    CImg white(record->white), black(record->black);
    if (white.isNull() != record->white.isNull() || black.isNull() != record->black.isNull())
        return RTN_MEMORY;
    m_ulSize = size;
    m_white.attachImg(white);
    m_black.attachImg(black);
    return RTN_OK;
}

bool CShading::beginAhead(const CImg& page, long width, long height) {
    dropAhead();
    // The description correct() will be given: the collected page once its width is set.
    Mrl::tagIMAGEINFO info = *static_cast<Mrl::tagIMAGEINFO*>(const_cast<CImg&>(page));
    info.lWidth = width;
    info.lHeight = height;
    // A description only: its buffer stays the page's.
    CImg probe;
    *static_cast<Mrl::tagIMAGEINFO*>(probe) = info;
    static_cast<Mrl::tagIMAGEINFO*>(probe)->lpImage = nullptr;
    const long sync = 3 * width;
    const bool whole = !page.isNull() && CImg::checkInfo(info) && !m_white.isNull() && !m_black.isNull() &&
                       info.lBps == 16 && info.lSpp == 3 && info.ulRGBOrder == PLANE_ORDER &&
                       m_white.getRGBOrder() == PLANE_ORDER && fillsWholeLines(probe, sync);
    if (!whole || detail::freshPage(m_ahead, 0, 0, width, height, sync, 8, 3, PIXEL_ORDER, info.lXResolution,
                                    info.lYResolution) != RTN_OK) {
        dropAhead();
        return false;
    }
    CImg white(m_white), black(m_black);
    if (white.isNull() || black.isNull()) {
        dropAhead();
        return false;
    }
    m_aheadWhite.attachImg(white);
    m_aheadBlack.attachImg(black);
    m_aheadFor = info;
    m_aheadVector = vectorOn();
    const long blackWords = wordsFrom(m_aheadBlack, 0);
    m_aheadB = words(m_aheadBlack);
    for (int c = 0; c < 3; ++c) {
        const unsigned long from = static_cast<unsigned long>(c) * m_aheadWhite.getSync();
        m_aheadW[c] = words(m_aheadWhite, from);
        m_aheadLimit[c] = std::min({width, wordsFrom(m_aheadWhite, from), blackWords});
    }
    return true;
}

const uint8_t* CShading::aheadLine(const uint16_t* planes, long planeWords) {
    if (m_ahead.isNull() || m_aheadLines >= m_aheadFor.lHeight)
        return nullptr;
    uint8_t* out = m_aheadIntoLine ? m_aheadLine.data() : m_ahead.getImage() + m_aheadLines * m_ahead.getSync();
    ShadingLine::plane16(planes, planeWords, out, m_aheadW, m_aheadB, m_aheadLimit, m_aheadVector);
    ++m_aheadLines;
    return out;
}

bool CShading::aheadIntoLine() {
    if (m_ahead.isNull() || m_aheadLines != 0)
        return false;
    try {
        m_aheadLine.resize(static_cast<size_t>(m_ahead.getSync()));
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_aheadIntoLine = true;
    return true;
}

void CShading::dropAhead() {
    m_aheadIntoLine = false;
    detail::keepPage(m_ahead);
    m_aheadWhite.deleteImg();
    m_aheadBlack.deleteImg();
    m_aheadFor = Mrl::tagIMAGEINFO{};
    m_aheadLines = 0;
}

namespace {

// Two references of the same description and bytes.
bool sameReference(const CImg& a, const CImg& b) {
    return a.getWidth() == b.getWidth() && a.getHeight() == b.getHeight() && a.getSync() == b.getSync() &&
           a.getBps() == b.getBps() && a.getSpp() == b.getSpp() && a.getRGBOrder() == b.getRGBOrder() &&
           a.getImageSize() == b.getImageSize() && a.getImage() != nullptr && b.getImage() != nullptr &&
           std::memcmp(a.getImage(), b.getImage(), a.getImageSize()) == 0;
}

} // namespace

bool CShading::aheadFits(const CImg& image) const {
    const Mrl::tagIMAGEINFO& a = m_aheadFor;
    const Mrl::tagIMAGEINFO& i = *static_cast<Mrl::tagIMAGEINFO*>(const_cast<CImg&>(image));
    // The references must be the ones the lines were corrected with.
    return !m_ahead.isNull() && m_aheadLines == a.lHeight && i.lpImage == a.lpImage && i.lWidth == a.lWidth &&
           i.lHeight == a.lHeight && i.lSync == a.lSync && i.lBps == a.lBps && i.lSpp == a.lSpp &&
           i.ulRGBOrder == a.ulRGBOrder && i.tImageSize == a.tImageSize && i.lXpos == a.lXpos &&
           i.lYpos == a.lYpos && i.lXResolution == a.lXResolution && i.lYResolution == a.lYResolution &&
           m_aheadVector == vectorOn() && sameReference(m_aheadWhite, m_white) &&
           sameReference(m_aheadBlack, m_black);
}

long CShading::correct(CImg& image) {
    if (aheadFits(image)) {
        detail::keepPage(image);
        image.attachImg(m_ahead);
        dropAhead();
        return RTN_OK;
    }
    dropAhead();
    if (image.isNull())
        return RTN_OK;
    if (!valid(image))
        return RTN_PAR;
    const long bps = image.getBps();
    if (bps == 8 && (m_white.isNull() || m_black.isNull()))
        return RTN_PAR;
    if (bps != 8 && bps != 16)
        return RTN_OK;
    // Samples are read as words: lines that start at odd bytes are read from a word-aligned copy.
    CImg aligned;
    if (bps == 16 && image.getSync() % 2 != 0)
        if (const long r = wordAligned(image, aligned); r != RTN_OK)
            return r;
    CImg& source = aligned.isNull() ? image : aligned;
    if (m_white.isNull() || m_black.isNull()) {
        auto* p = reinterpret_cast<uint16_t*>(source.getImage());
        for (unsigned long i = 0, n = source.getImageSize() / 2; i < n; ++i)
            p[i] = p[i] <= 4095 ? static_cast<uint16_t>(p[i] * 16) : 65535;
        const long r = packToUpperByte(source);
        if (r == RTN_OK && &source != &image)
            image.attachImg(source);
        return r;
    }
    const long spp = image.getSpp();
    const long width = image.getWidth();
    long sync = 0;
    if (bps == 16 || (spp == 3 && image.getRGBOrder() == PLANE_ORDER))
        sync = spp * width;
    else
        sync = image.getSync();
    CImg out;
    if (fillsWholeLines(image, sync)) {
        if (const long r = detail::freshPage(out, 0, 0, width, image.getHeight(), sync, 8, spp, PIXEL_ORDER,
                                             image.getXResolution(), image.getYResolution());
            r != RTN_OK)
            return r;
    } else if (!out.createImg(0, 0, width, image.getHeight(), sync, 8, spp, PIXEL_ORDER, image.getXResolution(),
                              image.getYResolution())) {
        return RTN_PAR;
    }
    if (out.isNull())
        return RTN_MEMORY;
    const long r = spp == 3 ? correctColor(source, out) : correctGray(source, out);
    detail::keepPage(aligned);
    if (r == RTN_OK) {
        detail::keepPage(image);
        image.attachImg(out);
    }
    return r;
}

bool CShading::fillsWholeLines(const CImg& image, long sync) const {
    const long width = image.getWidth(), spp = image.getSpp();
    if (sync != spp * width || m_white.getBps() != 16 || m_black.getBps() != 16)
        return false;
    if (spp == 1)
        return wordsFrom(m_white, 0) >= width && wordsFrom(m_black, 0) >= width;
    if (image.getRGBOrder() == PIXEL_ORDER)
        return m_white.getRGBOrder() == PIXEL_ORDER && wordsFrom(m_white, 0) >= 3 * width &&
               wordsFrom(m_black, 0) >= 3 * width;
    if (image.getRGBOrder() != PLANE_ORDER || m_white.getRGBOrder() != PLANE_ORDER || wordsFrom(m_black, 0) < width)
        return false;
    for (unsigned long c = 0; c < 3; ++c)
        if (wordsFrom(m_white, c * static_cast<unsigned long>(m_white.getSync())) < width)
            return false;
    return true;
}

long CShading::correctColor(const CImg& in, CImg& out) const {
    if (out.getRGBOrder() != PIXEL_ORDER)
        return RTN_PAR;
    const long width = in.getWidth();
    const long height = in.getHeight();
    const unsigned long order = in.getRGBOrder();
    // The references are read as words, as far as their bytes reach.
    if (order != m_white.getRGBOrder() || (order != PIXEL_ORDER && order != PLANE_ORDER))
        return RTN_PAR;
    const bool vector = vectorOn();
    const long blackWords = wordsFrom(m_black, 0);
    const uint16_t* b = words(m_black);
    if (order == PLANE_ORDER) {
        const uint16_t* w[3];
        long limit[3];
        for (int c = 0; c < 3; ++c) {
            const unsigned long from = static_cast<unsigned long>(c) * m_white.getSync();
            w[c] = words(m_white, from);
            limit[c] = std::min({width, wordsFrom(m_white, from), blackWords});
        }
        for (long y = 0; y < height; ++y) {
            uint8_t* o = out.getImage() + y * out.getSync();
            if (in.getBps() == 8)
                ShadingLine::plane8(in.getImage() + 3 * y * in.getSync(), in.getSync(), o, w, b, limit, vector);
            else
                ShadingLine::plane16(reinterpret_cast<const uint16_t*>(in.getImage() + 3 * y * in.getSync()),
                                     in.getSync() / 2, o, w, b, limit, vector);
        }
        return RTN_OK;
    }
    const long n = std::min({3 * width, wordsFrom(m_white, 0), blackWords});
    const uint16_t* w = words(m_white);
    for (long y = 0; y < height; ++y) {
        uint8_t* o = out.getImage() + y * out.getSync();
        if (in.getBps() == 8)
            ShadingLine::gray8(in.getImage() + y * in.getSync(), o, w, b, n, vector);
        else
            ShadingLine::gray16(reinterpret_cast<const uint16_t*>(in.getImage() + y * in.getSync()), o, w, b, n, vector);
    }
    return RTN_OK;
}

long CShading::correctGray(const CImg& in, CImg& out) const {
    if (in.getBps() == 8 && (m_white.getBps() != 16 || m_black.getBps() != 16))
        return RTN_PAR;
    const long n = std::min({wordsFrom(m_white, 0), wordsFrom(m_black, 0), in.getWidth()});
    const bool vector = vectorOn();
    for (long y = 0; y < in.getHeight(); ++y) {
        uint8_t* o = out.getImage() + y * out.getSync();
        if (in.getBps() == 8)
            ShadingLine::gray8(in.getImage() + y * in.getSync(), o, words(m_white), words(m_black), n, vector);
        else
            ShadingLine::gray16(reinterpret_cast<const uint16_t*>(in.getImage() + y * in.getSync()), o,
                                words(m_white), words(m_black), n, vector);
    }
    return RTN_OK;
}

long CShading::packToUpperByte(CImg& image) {
    if (image.isNull() || image.getBps() != 16)
        return RTN_OK;
    const long spp = image.getSpp();
    const long width = image.getWidth();
    const bool planes = spp == 3 && image.getRGBOrder() == PLANE_ORDER;
    const long sync = planes ? width : spp * width;
    CImg out;
    if (!out.createImg(image.getXpos(), image.getYpos(), width, image.getHeight(), sync, 8, spp, image.getRGBOrder(),
                       image.getXResolution(), image.getYResolution()))
        return RTN_PAR;
    if (out.isNull())
        return RTN_MEMORY;
    const long rows = planes ? 3 * image.getHeight() : image.getHeight();
    for (long y = 0; y < rows; ++y) {
        const auto* s = reinterpret_cast<const uint16_t*>(image.getImage() + y * image.getSync());
        uint8_t* o = out.getImage() + y * sync;
        for (long i = 0; i < sync; ++i)
            o[i] = static_cast<uint8_t>(s[i] >> 8);
    }
    image.attachImg(out);
    return RTN_OK;
}

void CShading::mulImage(CImg& image, uint32_t factor) {
    if (image.isNull() || image.getBps() != 16)
        return;
    auto* p = reinterpret_cast<uint16_t*>(image.getImage());
    for (unsigned long i = 0, n = image.getImageSize() / 2; i < n; ++i)
        p[i] = static_cast<uint16_t>(std::min<uint64_t>(65535, uint64_t(p[i]) * factor));
}

namespace {

void rotateWords(CImg& image, int bits, uint16_t mask) {
    if (image.isNull() || image.getWidth() <= 0 || image.getSpp() <= 0)
        return;
    const auto line =
        static_cast<unsigned long>(image.getSpp()) * static_cast<unsigned long>(image.getWidth());
    const unsigned long words = std::min<unsigned long>(line, image.getImageSize() / 2);
    unsigned char* p = image.getImage();
    for (unsigned long i = 0; i < words; ++i) {
        uint16_t w = 0;
        std::memcpy(&w, p + 2 * i, sizeof w);
        w = static_cast<uint16_t>(((w << bits) | (w >> (16 - bits))) & mask);
        std::memcpy(p + 2 * i, &w, sizeof w);
    }
}

} // namespace

void CShading::formatShadingData9(const CImg&, CImg& second, CImg& third) {
    rotateWords(second, 3, 0xFF01);
    rotateWords(third, 10, 0xFCFF);
}

uint16_t ShadingReference::gain(uint32_t target, uint32_t white) {
    if (uint64_t(white) * 16 > target)
        return static_cast<uint16_t>(uint64_t(target) * 4096 / white);
    return 65535;
}

void ShadingReference::makeWhiteDataLine(uint16_t* words, unsigned long count, uint32_t target) {
    for (unsigned long i = 0; i < count; ++i)
        words[i] = target == 0 ? 0 : gain(target, words[i]);
}

void ShadingReference::makeWhiteDataLineColor(uint16_t* words, unsigned long count, uint32_t t0, uint32_t t1,
                                              uint32_t t2) {
    const uint32_t t[3] = {t0, t1, t2};
    for (unsigned long i = 0; i < 3 * count; ++i)
        words[i] = t[i % 3] == 0 ? 0 : gain(t[i % 3], words[i]);
}

namespace {

template <typename T>
long average(const CImg& image, tagSHADING_AVARAGE& out, uint32_t most) {
    if (image.isNull() || image.getBps() != long(8 * sizeof(T)) || image.getHeight() != 1 || image.getWidth() < 1 ||
        !valid(image))
        return RTN_PAR;
    const long width = image.getWidth();
    const auto* p = reinterpret_cast<const T*>(image.getImage());
    auto mean = [&](uint32_t sum) { return static_cast<uint16_t>(std::min<uint32_t>(most, uint32_t(double(sum) / width))); };
    tagSHADING_AVARAGE a;
    if (image.getSpp() == 1) {
        uint32_t sum = 0;
        for (long x = 0; x < width; ++x)
            sum += p[x];
        a.usGray = mean(sum);
    } else if (image.getSpp() == 3 && (image.getRGBOrder() == PIXEL_ORDER || image.getRGBOrder() == PLANE_ORDER)) {
        const bool planes = image.getRGBOrder() == PLANE_ORDER;
        for (int c = 0; c < 3; ++c) {
            uint32_t sum = 0;
            const T* row = planes ? reinterpret_cast<const T*>(image.getImage() + c * image.getSync()) : p;
            for (long x = 0; x < width; ++x)
                sum += planes ? row[x] : row[3 * x + c];
            a.usColor[c] = mean(sum);
        }
        a.bColor = 1;
    } else {
        return RTN_PAR;
    }
    out = a;
    return RTN_OK;
}

} // namespace

long ShadingReference::makeShadingAvarage16(const CImg& image, tagSHADING_AVARAGE& out) {
    return average<uint16_t>(image, out, 65535);
}

long ShadingReference::makeShadingAvarage8(const CImg& image, tagSHADING_AVARAGE& out) {
    return average<uint8_t>(image, out, 255);
}

long ShadingReference::calcPlatenColor(const tagSHADING_AVARAGE& gain, const tagSHADING_AVARAGE& black,
                                       const tagSHADING_AVARAGE& white, tagSHADING_AVARAGE& platen) {
    if (gain.bColor != black.bColor || gain.bColor != white.bColor)
        return RTN_PAR;
    auto level = [](uint16_t w, uint16_t b, uint16_t g) -> uint16_t {
        // Wide enough for any level: a black level far above the white one is still below zero.
        const int64_t v = (int64_t((w / 16) % 256) - int64_t(b)) * int64_t(g) / 4096;
        return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 255));
    };
    tagSHADING_AVARAGE p;
    p.bColor = gain.bColor;
    if (p.bColor)
        for (int c = 0; c < 3; ++c)
            p.usColor[c] = level(white.usColor[c], black.usColor[c], gain.usColor[c]);
    else
        p.usGray = level(white.usGray, black.usGray, gain.usGray);
    platen = p;
    return RTN_OK;
}

long CShading::makeShadingData(CImg& white, CImg& black, CImg& whiteCopy, CImg&) {
    // Both references one 16-bit line of the same size, else nothing is changed.
    if (!oneLine16(white) || !oneLine16(black) || white.getImageSize() != black.getImageSize() ||
        white.getSpp() != black.getSpp())
        return RTN_PAR;
    auto* w = reinterpret_cast<uint16_t*>(white.getImage());
    auto* b = reinterpret_cast<uint16_t*>(black.getImage());
    const unsigned long count = white.getImageSize() / 2;
    for (unsigned long i = 0; i < count; ++i)
        w[i] = w[i] > b[i] ? static_cast<uint16_t>(w[i] - b[i]) : 0;
    const unsigned long width = static_cast<unsigned long>(white.getWidth());
    if (white.getSpp() == 3 && white.getRGBOrder() == PLANE_ORDER) {
        const uint32_t t[3] = {kTargetColor0, kTargetColor1, kTargetColor2};
        for (int c = 0; c < 3; ++c)
            ShadingReference::makeWhiteDataLine(reinterpret_cast<uint16_t*>(white.getImage() + c * white.getSync()),
                                                width, t[c]);
    } else if (white.getSpp() == 3) {
        ShadingReference::makeWhiteDataLineColor(w, width, kTargetColor0, kTargetColor1, kTargetColor2);
    } else {
        ShadingReference::makeWhiteDataLine(w, width, kTargetGray);
    }
    for (unsigned long i = 0; i < count; ++i)
        b[i] = static_cast<uint16_t>(b[i] >> 4);
    tagSHADING_AVARAGE gains, blacks, whites;
    if (long r = ShadingReference::makeShadingAvarage16(white, gains); r != RTN_OK)
        return r;
    if (long r = ShadingReference::makeShadingAvarage16(black, blacks); r != RTN_OK)
        return r;
    if (long r = ShadingReference::makeShadingAvarage16(whiteCopy, whites); r != RTN_OK)
        return r;
    return ShadingReference::calcPlatenColor(gains, blacks, whites, m_platen);
}

long CShading::makeShadingData(CImg& line) {
    return line.getBps() == 8 ? ShadingReference::makeShadingAvarage8(line, m_platen)
                              : ShadingReference::makeShadingAvarage16(line, m_platen);
}

long CShading::fixPlatenImage(CImg& image) {
    const long none[4] = {0, 0, 0, 0};
    return fixPlatenImage(image, none);
}

long CShading::fixPlatenImage(CImg& image, const long rect[4]) {
    if (image.isNull() || image.getBps() != 8 || !valid(image))
        return RTN_PAR;
    const long spp = image.getSpp();
    if ((spp == 3) != (m_platen.bColor != 0))
        return RTN_PAR;
    if (spp == 3 && image.getRGBOrder() == PLANE_ORDER) {
        CImg fresh;
        if (!fresh.createImg(image.getXpos(), image.getYpos(), image.getWidth(), image.getHeight(), 3 * image.getWidth(),
                             8, 3, PIXEL_ORDER, image.getXResolution(), image.getYResolution()))
            return RTN_PAR;
        if (fresh.isNull())
            return RTN_MEMORY;
        image.attachImg(fresh);
    }
    const long width = image.getWidth(), height = image.getHeight();
    const long left = std::clamp(rect[0], 0L, width), top = std::clamp(rect[1], 0L, height);
    const long right = std::clamp(rect[2], 0L, width), bottom = std::clamp(rect[3], 0L, height);
    const bool empty = right <= left || bottom <= top;
    for (long y = 0; y < height; ++y) {
        uint8_t* row = image.getImage() + y * image.getSync();
        for (long x = 0; x < width; ++x) {
            if (!empty && y >= top && y < bottom && x >= left && x < right)
                continue;
            if (spp == 3)
                for (int c = 0; c < 3; ++c)
                    row[3 * x + c] = static_cast<uint8_t>(m_platen.usColor[c]);
            else
                row[x] = static_cast<uint8_t>(m_platen.usGray);
        }
    }
    return RTN_OK;
}

} // namespace Mrl::Pixvo::MRT4
