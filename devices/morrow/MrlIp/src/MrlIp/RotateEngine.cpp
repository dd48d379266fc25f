// The rotation engine: a sliding window of source lines, output lines walked through it in 12-bit
// fixed point, bilinear or nearest-neighbour sampling, and the upright cut-out.
#include "RotateEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <immintrin.h>
#include <new>

namespace {

using Mrl::tagPOINT;

constexpr int64_t kOne = CRotateImage::vector_multi;
// Corners and sizes beyond this are refused: the fixed-point walk must not overflow.
constexpr int64_t kLimit = int64_t(1) << 30;

int64_t floorDiv(int64_t a, int64_t b) { // b > 0
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}
int64_t ceilDiv(int64_t a, int64_t b) { return -floorDiv(-a, b); }

bool within(const tagPOINT& p) { return p.x > -kLimit && p.x < kLimit && p.y > -kLimit && p.y < kLimit; }

// Distances of far-off corners saturate instead of overflowing.
int64_t paperDistance(const tagPOINT& a, const tagPOINT& b) {
    const long double dx = (long double)b.x - a.x, dy = (long double)b.y - a.y;
    const long double d = dx == 0 || dy == 0 ? std::fabs(dx + dy) : std::sqrt(dx * dx + dy * dy);
    return d >= 4.6e18L ? int64_t(4600000000000000000) : static_cast<int64_t>(d);
}

int64_t bytesPerPixel(const tagMRLIMAGEINFO* image) {
    const int64_t bits = image->lBps * image->lSpp;
    if (bits == 8)
        return 1;
    if (bits == 24 && image->dwRGBOrder == Mrl::PIXEL_ORDER)
        return 3;
    return 0;
}

} // namespace

int64_t CRotateImage::get_vector_length(int64_t dx, int64_t dy) {
    uint64_t q = uint64_t(dx) * uint64_t(dx) + uint64_t(dy) * uint64_t(dy);
    int k = 0;
    while (q >= (uint64_t(1) << 31)) {
        q /= 4;
        ++k;
    }
    return static_cast<int64_t>(std::sqrt(double(q))) << k;
}

void CRotateImage::GetPaperSize(const tagPOINT& p0, const tagPOINT& p1, const tagPOINT& p2, const tagPOINT&,
                                int64_t size[2]) {
    size[0] = paperDistance(p0, p2);
    size[1] = paperDistance(p0, p1);
}

int32_t CRotateImage::GetPaperSize(tagROTATEINFO* record) {
    if (record == nullptr)
        return Mrl::MRL_E_INVALIDARG;
    int64_t size[2];
    GetPaperSize(record->ptLeftTop, record->ptLeftBottom, record->ptRightTop, record->ptRightBottom, size);
    record->lDstWidth = static_cast<int32_t>(size[0]);
    record->lDstHeight = static_cast<int32_t>(size[1]);
    return Mrl::MRL_OK;
}

void CRotateImage::Release() {
    m_window.clear();
    m_window.shrink_to_fit();
    m_buffers.clear();
    m_buffers.shrink_to_fit();
    m_held = 0;
}

int32_t CRotateImage::Initialize(tagROTATEINFO* r) {
    if (r == nullptr || r->dwSize != sizeof(tagROTATEINFO) || r->lBpp < 8)
        return Mrl::MRL_E_INVALIDARG;
    m_lt = r->ptLeftTop;
    m_lb = r->ptLeftBottom;
    m_rt = r->ptRightTop;
    m_rb = r->ptRightBottom;
    if (!within(m_lt) || !within(m_lb) || !within(m_rt) || !within(m_rb))
        return Mrl::MRL_E_INVALIDARG;
    m_left = std::min(m_lt.x, m_lb.x);
    m_top = std::min(m_lt.y, m_rt.y);
    m_right = std::max(m_rt.x, m_rb.x);
    m_bottom = std::max(m_lb.y, m_rb.y);
    if (m_rt.x < m_lt.x || m_rb.x < m_lb.x || m_lb.y < m_lt.y || m_rb.y < m_rt.y || m_right <= m_left ||
        m_bottom <= m_top)
        return Mrl::MRL_E_INVALIDARG;
    if (r->lSrcWidth <= 0 || r->lDstWidth <= 0 || r->lDstHeight <= 0 || r->lSrcWidth >= kLimit / 4)
        return Mrl::MRL_E_INVALIDARG;
    m_pixelBytes = r->lBpp == 24 ? 3 : 1;
    m_srcWidth = r->lSrcWidth;
    m_dstWidth = r->lDstWidth;
    m_dstHeight = r->lDstHeight;
    m_lineBytes = m_srcWidth * m_pixelBytes;
    m_nearest = !r->bInterpolate;
    m_rightAlign = r->bRightAlign != 0;
    m_fill = r->dwFillMode != 0;
    m_detect = r->dwFillMode == 1;
    m_fillValue = r->dwFillColor;
    m_produced = m_held = m_seen = 0;
    m_cos = kOne;
    m_sin = 0;
    m_finished = false;
    Release();
    if (m_left >= m_srcWidth || m_right < 0 || m_bottom < 0) {
        m_finished = true;
        return Mrl::MRL_OK;
    }
    const int64_t dx = m_rt.x - m_lt.x, dy = m_rt.y - m_lt.y;
    const int64_t length = get_vector_length(dx, dy);
    if (length == 0) {
        m_finished = true;
        return Mrl::MRL_OK;
    }
    m_cos = dx * kOne / length;
    m_sin = dy * kOne / length;
    if (m_sin != 0 && m_cos == 0)
        return Mrl::MRL_E_NOTSUPPORTED;
    m_noRotation = m_sin == 0;
    const int64_t fitX = ceilDiv(m_dstWidth * m_cos, kOne);
    const int64_t fitY = (m_sin < 0 ? -1 : 1) * ceilDiv(m_dstWidth * std::llabs(m_sin), kOne);
    if (m_rightAlign) {
        m_lt = {m_rt.x - fitX, m_rt.y - fitY};
        m_lb = {m_rb.x - fitX, m_rb.y - fitY};
    } else {
        m_rt = {m_lt.x + fitX, m_lt.y + fitY};
        m_rb = {m_lb.x + fitX, m_lb.y + fitY};
    }
    double v = 1;
    if (m_rt.x != m_lt.x)
        v = double(m_rt.y - m_lt.y) * double(std::max(m_srcWidth, m_rt.x - m_lt.x)) / double(m_rt.x - m_lt.x);
    m_keepLines = static_cast<int64_t>(std::ceil(std::fabs(v))) + 4;
    r->lKeepLines = m_keepLines;
    m_base = std::max<int64_t>(0, std::min(m_lt.y, m_rt.y));
    // Two slots more than announced: the walk never needs them, they only keep it clear of the edge.
    const size_t slots = static_cast<size_t>(m_keepLines + 2);
    try {
        m_window.assign(slots, nullptr);
        m_buffers.resize(slots);
    } catch (const std::bad_alloc&) {
        Release();
        return Mrl::MRL_E_NOMEMORY;
    }
    return Mrl::MRL_OK;
}

void CRotateImage::fillRun(unsigned char* line, int64_t from, int64_t to) const {
    if (from >= to)
        return;
    const unsigned char c[3] = {static_cast<unsigned char>(m_fillValue), static_cast<unsigned char>(m_fillValue >> 8),
                                static_cast<unsigned char>(m_fillValue >> 16)};
    if (m_pixelBytes == 1 || (c[0] == c[1] && c[1] == c[2])) {
        std::memset(line + from * m_pixelBytes, c[0], static_cast<size_t>((to - from) * m_pixelBytes));
        return;
    }
    for (int64_t x = from; x < to; ++x)
        std::memcpy(line + 3 * x, c, 3);
}

void CRotateImage::fillLines(tagMRLIMAGEINFO* dst, int64_t from) const {
    for (int64_t y = from; y < dst->lHeight; ++y)
        fillRun(dst->lpImage + y * dst->lSync, 0, dst->lWidth);
}

void CRotateImage::fill(tagMRLIMAGEINFO* dst) const {
    const int64_t b = bytesPerPixel(dst);
    for (int64_t y = 0; y < dst->lHeight; ++y) {
        unsigned char* line = dst->lpImage + y * dst->lSync;
        if (b == 1) {
            std::memset(line, static_cast<unsigned char>(m_fillValue), static_cast<size_t>(dst->lWidth));
        } else if (y > 0) {
            // The lines are alike: the first one filled is copied.
            std::memcpy(line, dst->lpImage, static_cast<size_t>(3 * dst->lWidth));
        } else {
            for (int64_t x = 0; x < dst->lWidth; ++x) {
                line[3 * x] = static_cast<unsigned char>(m_fillValue);
                line[3 * x + 1] = static_cast<unsigned char>(m_fillValue >> 8);
                line[3 * x + 2] = static_cast<unsigned char>(m_fillValue >> 16);
            }
        }
    }
}

int32_t CRotateImage::detectBackground(const tagMRLIMAGEINFO* src) {
    if (src->lXResolution <= 0 || src->lYResolution <= 0)
        return Mrl::MRL_E_INVALIDARG;
    // One millimetre in pixels, for every resolution (the product may pass 64 bits).
    const int64_t mx = static_cast<int64_t>(__int128(src->lXResolution) * 1000 / 25400),
                  my = static_cast<int64_t>(__int128(src->lYResolution) * 1000 / 25400);
    const int64_t w = m_srcWidth, h = src->lHeight, b = m_pixelBytes;
    const uint32_t t = m_fillValue;
    const bool darker = (t & 0xFF) <= 128;
    uint64_t sums[3] = {0, 0, 0}, count = 0;
    // One band, clamped to the source.
    auto band = [&](int64_t x0, int64_t x1, int64_t y0, int64_t y1) {
        x0 = std::clamp<int64_t>(x0, 0, w);
        x1 = std::clamp<int64_t>(x1, 0, w);
        y0 = std::clamp<int64_t>(y0, 0, h);
        y1 = std::clamp<int64_t>(y1, 0, h);
        for (int64_t y = y0; y < y1; ++y) {
            const unsigned char* line = src->lpImage + y * src->lSync;
            for (int64_t x = x0; x < x1; ++x) {
                const unsigned char* p = line + x * b;
                bool counted = true;
                for (int64_t k = 0; k < b; ++k) {
                    const unsigned limit = (t >> (8 * k)) & 0xFF;
                    counted = counted && (darker ? p[k] < limit : p[k] > limit);
                }
                if (!counted)
                    continue;
                ++count;
                for (int64_t k = 0; k < b; ++k)
                    sums[k] += p[k];
            }
        }
    };
    if (m_top - my > 0)
        band(0, w, 0, m_top - my);
    const int64_t y0 = std::max<int64_t>(0, m_top - my), y1 = std::min(h, m_bottom + my);
    if (m_left - mx > 0)
        band(0, m_left - mx, y0, y1);
    if (m_right + mx < w)
        band(m_right + mx, w, y0, y1);
    if (m_bottom + my < h)
        band(0, w, m_bottom + my, h);
    if (count == 0) {
        m_fill = false;
        return Mrl::MRL_OK;
    }
    uint32_t value = 0;
    for (int64_t k = 0; k < b; ++k)
        value |= static_cast<uint32_t>(sums[k] / count) << (8 * k);
    m_fillValue = value;
    return Mrl::MRL_OK;
}

int32_t CRotateImage::Rotate(tagMRLIMAGEINFO* src, tagMRLIMAGEINFO* dst, tagROTATEINFO* r) {
    if (src == nullptr || dst == nullptr || r == nullptr)
        return Mrl::MRL_E_INVALIDARG;
    const int64_t b = bytesPerPixel(src);
    // Both images of the engine's depth, a source at least as wide as announced and lines that
    // hold their pixels (a width is compared with what its stride holds: its bytes may pass 64 bits).
    if (b == 0 || b != m_pixelBytes || bytesPerPixel(dst) != b || src->lHeight < 0 || dst->lHeight < 0 ||
        dst->lWidth < 0 || (src->lHeight > 0 && (src->lpImage == nullptr || src->lWidth < m_srcWidth ||
                                                 src->lSync < m_lineBytes)) ||
        (dst->lHeight > 0 && (dst->lpImage == nullptr || dst->lSync < 0 || dst->lWidth > dst->lSync / b)))
        return Mrl::MRL_E_INVALIDARG;
    if (m_detect) {
        if (!r->bLastData)
            return Mrl::MRL_E_INVALIDARG;
        const int32_t result = detectBackground(src);
        if (result != Mrl::MRL_OK)
            return result;
        m_detect = false;
    }
    // A turn or a cut-out fills only what it leaves (the same bytes as filling first).
    if (m_fill && m_finished)
        fill(dst);
    if (m_finished) {
        r->lOutLines = 0;
        m_produced += dst->lHeight;
        r->lUsedLines = src->lHeight;
        return Mrl::MRL_OK;
    }
    return m_noRotation ? cutOut(src, dst, r) : rotateStrip(src, dst, r);
}

int32_t CRotateImage::cutOut(tagMRLIMAGEINFO* src, tagMRLIMAGEINFO* dst, tagROTATEINFO* r) {
    const int64_t want = std::min(dst->lHeight, m_dstHeight - m_produced);
    const int64_t b = m_pixelBytes;
    // Right alignment keeps the paper's right edge, as the fitted corners of a turn do.
    const int64_t left = m_rightAlign ? m_right - m_dstWidth : m_left;
    const int64_t srcStart = std::max<int64_t>(0, left), srcEnd = std::min(m_srcWidth, m_right);
    const int64_t dstStart = std::max<int64_t>(0, -left);
    const int64_t columns = std::min(srcEnd - srcStart, std::min(dst->lWidth, m_dstWidth) - dstStart);
    int64_t j = 0, used = 0;
    bool needMore = false;
    // Lines from `filled` on take the fill whole at the end.
    int64_t filled = 0;
    const FillRest rest{*this, dst, filled};
    while (j < want) {
        const int64_t line = m_top + m_produced + j;
        unsigned char* out = dst->lpImage + j * dst->lSync;
        if (line < 0 || line > m_bottom || line < m_seen) {
            if (m_fill)
                fillRun(out, 0, dst->lWidth);
            filled = ++j; // keeps the fill
            continue;
        }
        const int64_t rel = line - m_seen;
        if (rel >= src->lHeight) {
            needMore = true;
            break;
        }
        if (columns > 0)
            std::memcpy(out + dstStart * b, src->lpImage + rel * src->lSync + srcStart * b,
                        static_cast<size_t>(columns * b));
        if (m_fill) {
            fillRun(out, 0, std::min(dstStart, dst->lWidth));
            fillRun(out, columns > 0 ? dstStart + columns : 0, dst->lWidth);
        }
        used = rel + 1;
        filled = ++j;
    }
    if (needMore)
        used = src->lHeight;
    if (r->bLastData && j < want) {
        j = want;
        used = src->lHeight;
    }
    m_seen += used;
    m_produced += j;
    r->lOutLines = j;
    r->lUsedLines = used; // the lines after the paper's last one are not used
    if (m_produced >= m_dstHeight) {
        Release();
        m_finished = true;
    }
    return Mrl::MRL_OK;
}

void CRotateImage::dropTo(int64_t base) {
    if (base <= m_base)
        return;
    const int64_t drop = std::min(base - m_base, m_held);
    if (drop > 0) {
        std::rotate(m_window.begin(), m_window.begin() + drop, m_window.end());
        std::rotate(m_buffers.begin(), m_buffers.begin() + drop, m_buffers.end());
        m_held -= drop;
    }
    m_base = base;
}

namespace {

// Bilinear samples of `B` bytes a pixel (`b` when B is 0) along a span. The four weights sum to
// 2^24, so every sum stays within 32 bits; it is the same sum as weighting the rows first. A
// neighbour that does not weigh (its fraction 0) is read at the pixel itself, never past the line.
template <int B>
void bilinearSpan(const std::vector<const unsigned char*>& window, int64_t base, int64_t b, unsigned char* out,
                  int64_t i0, int64_t i1, int64_t x, int64_t y, int64_t dx, int64_t dy) {
    const int64_t n = B != 0 ? B : b;
    for (int64_t i = i0; i < i1; ++i, x += dx, y += dy) {
        const int64_t xi = x >> 12, yi = (y >> 12) - base;
        const uint32_t fx = static_cast<uint32_t>(x & 4095), fy = static_cast<uint32_t>(y & 4095);
        const unsigned char* p0 = window[static_cast<size_t>(yi)] + xi * n;
        const unsigned char* p1 = fy ? window[static_cast<size_t>(yi + 1)] + xi * n : p0;
        const int64_t right = fx ? n : 0;
        const uint32_t w00 = (4096 - fx) * (4096 - fy), w10 = fx * (4096 - fy), w01 = (4096 - fx) * fy, w11 = fx * fy;
        unsigned char* o = out + i * n;
        for (int64_t k = 0; k < n; ++k) {
            const uint32_t v = p0[k] * w00 + p0[k + right] * w10 + p1[k] * w01 + p1[k + right] * w11;
            o[k] = static_cast<unsigned char>(v >> 24);
        }
    }
}

const bool kSse41 = __builtin_cpu_supports("sse4.1");

// One pixel of colourSpanSse41; inlined into the AVX2 form too, in that form's encoding.
__attribute__((target("sse4.1"), always_inline)) inline void colourPixelSse41(
    const std::vector<const unsigned char*>& window, int64_t base, int64_t width, unsigned char* out, int64_t i,
    int64_t x, int64_t y, int64_t dx, int64_t dy) {
    // r0 r1 g0 g1 b0 b1 as 16-bit words from the two pixels' six bytes.
    const __m128i pairs = _mm_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1);
    const __m128i bytes = _mm_setr_epi8(3, 7, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const int64_t xi = x >> 12, yi = (y >> 12) - base;
    if (xi > width - 3) {
        bilinearSpan<3>(window, base, 3, out, i, i + 1, x, y, dx, dy);
        return;
    }
    const uint32_t fx = static_cast<uint32_t>(x & 4095), fy = static_cast<uint32_t>(y & 4095);
    const unsigned char* p0 = window[static_cast<size_t>(yi)] + xi * 3;
    const unsigned char* p1 = fy ? window[static_cast<size_t>(yi + 1)] + xi * 3 : p0;
    const __m128i wx = _mm_set1_epi32(int(fx << 16 | (4096 - fx)));
    const __m128i a =
        _mm_madd_epi16(_mm_shuffle_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p0)), pairs), wx);
    const __m128i b =
        _mm_madd_epi16(_mm_shuffle_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p1)), pairs), wx);
    const __m128i v = _mm_add_epi32(_mm_mullo_epi32(a, _mm_set1_epi32(int(4096 - fy))),
                                    _mm_mullo_epi32(b, _mm_set1_epi32(int(fy))));
    const uint32_t rgb = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi8(v, bytes)));
    std::memcpy(out + i * 3, &rgb, 3);
}

// bilinearSpan<3> with a pixel's two neighbours on each line weighed by one multiply-add of 16-bit
// pairs, then the two lines by their weights: A = (4096 - fx) p00 + fx p10 and B alike on the next
// line, A (4096 - fy) + B fy, the same 32-bit sum. The right neighbour is read even when it does not
// weigh (fx 0). A pixel whose neighbours lie within two pixels of the line's end (`width` pixels)
// takes the plain form, so that no eight-byte read passes the line.
__attribute__((target("sse4.1"))) void colourSpanSse41(const std::vector<const unsigned char*>& window,
                                                        int64_t base, int64_t width, unsigned char* out, int64_t i0,
                                                        int64_t i1, int64_t x, int64_t y, int64_t dx, int64_t dy) {
    for (int64_t i = i0; i < i1; ++i, x += dx, y += dy)
        colourPixelSse41(window, base, width, out, i, x, y, dx, dy);
}

const bool kAvx2 = __builtin_cpu_supports("avx2");

// colourSpanSse41 eight pixels at a time where they lie on consecutive source pixels, on one source
// line or passing onto the next (the usual case for a slight turn): each pixel's two neighbours on
// each of its lines as a pair of 16-bit words in its own 32-bit lane, the same multiply-add and line
// weights. Other groups, those whose reads would pass the line's end (`width` pixels) and those
// whose lines are not all held (`held` lines) go pixel by pixel.
__attribute__((target("avx2"))) void colourSpanAvx2(const std::vector<const unsigned char*>& window, int64_t base,
                                                     int64_t held, int64_t width, unsigned char* out, int64_t i0,
                                                     int64_t i1, int64_t x, int64_t y, int64_t dx, int64_t dy) {
    // Channel c of lane pixel k (0..3) and of its right neighbour, from the 16 bytes from the lane's
    // first pixel on.
    __m256i pair[3];
    for (int c = 0; c < 3; ++c) {
        alignas(32) char mask[32];
        for (int k = 0; k < 8; ++k) {
            mask[4 * k] = char(3 * (k % 4) + c);
            mask[4 * k + 2] = char(3 * (k % 4) + 3 + c);
            mask[4 * k + 1] = mask[4 * k + 3] = -1;
        }
        pair[c] = _mm256_load_si256(reinterpret_cast<const __m256i*>(mask));
    }
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), fraction = _mm256_set1_epi32(4095);
    const __m256i one = _mm256_set1_epi32(4096), byte = _mm256_set1_epi32(0xFF);
    // Each lane's three bytes to the front of its 128-bit half.
    const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8,
                                          9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i stepX = _mm256_mullo_epi32(lanes, _mm256_set1_epi32(int32_t(dx)));
    const __m256i stepY = _mm256_mullo_epi32(lanes, _mm256_set1_epi32(int32_t(dy)));
    int64_t i = i0;
    while (i < i1) {
        const int64_t xi = x >> 12, yi = (y >> 12) - base;
        if (i + 8 <= i1 && xi <= width - 10) {
            // Positions within the group's first source pixel and line.
            const __m256i px = _mm256_add_epi32(_mm256_set1_epi32(int32_t(x & 4095)), stepX);
            const __m256i py = _mm256_add_epi32(_mm256_set1_epi32(int32_t(y & 4095)), stepY);
            const __m256i line = _mm256_srai_epi32(py, 12);
            // The group may pass onto the next source line (the one before when rising).
            const int32_t d = dy >= 0 ? 1 : -1;
            const __m256i stay = _mm256_cmpeq_epi32(line, _mm256_setzero_si256());
            const __m256i move = _mm256_cmpeq_epi32(line, _mm256_set1_epi32(d));
            const bool three = _mm256_movemask_epi8(move) != 0;
            const int64_t r = yi - (three && d < 0 ? 1 : 0);
            const __m256i fits = _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_srai_epi32(px, 12), lanes),
                                                  _mm256_or_si256(stay, move));
            if (_mm256_movemask_epi8(fits) == -1 && r >= 0 && r + (three ? 2 : 1) < held) {
                // Lanes that read lines r + 1 and r + 2, the others r and r + 1.
                const __m256i later = d > 0 ? move : stay;
                const __m256i fx = _mm256_and_si256(px, fraction), fy = _mm256_and_si256(py, fraction);
                const __m256i wx = _mm256_or_si256(_mm256_sub_epi32(one, fx), _mm256_slli_epi32(fx, 16));
                const __m256i wy0 = _mm256_sub_epi32(one, fy);
                __m256i l[3];
                for (int t = 0; t < (three ? 3 : 2); ++t) {
                    const unsigned char* p = window[static_cast<size_t>(r + t)] + xi * 3;
                    l[t] = _mm256_inserti128_si256(
                        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
                }
                __m256i rgb = _mm256_setzero_si256();
                for (int c = 0; c < 3; ++c) {
                    __m256i upper = _mm256_shuffle_epi8(l[0], pair[c]), lower = _mm256_shuffle_epi8(l[1], pair[c]);
                    if (three) {
                        const __m256i next = _mm256_shuffle_epi8(l[2], pair[c]);
                        upper = _mm256_blendv_epi8(upper, lower, later);
                        lower = _mm256_blendv_epi8(lower, next, later);
                    }
                    const __m256i a = _mm256_madd_epi16(upper, wx), b = _mm256_madd_epi16(lower, wx);
                    const __m256i v = _mm256_add_epi32(_mm256_mullo_epi32(a, wy0), _mm256_mullo_epi32(b, fy));
                    rgb = _mm256_or_si256(
                        rgb, _mm256_slli_epi32(_mm256_and_si256(_mm256_srli_epi32(v, 24), byte), 8 * c));
                }
                rgb = _mm256_shuffle_epi8(rgb, pack);
                const __m128i lo = _mm256_castsi256_si128(rgb), hi = _mm256_extracti128_si256(rgb, 1);
                unsigned char* o = out + i * 3;
                _mm_storel_epi64(reinterpret_cast<__m128i*>(o), lo);
                const uint32_t loTail = static_cast<uint32_t>(_mm_extract_epi32(lo, 2));
                std::memcpy(o + 8, &loTail, 4);
                _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 12), hi);
                const uint32_t hiTail = static_cast<uint32_t>(_mm_extract_epi32(hi, 2));
                std::memcpy(o + 20, &hiTail, 4);
                i += 8;
                x += 8 * dx;
                y += 8 * dy;
                continue;
            }
        }
        colourPixelSse41(window, base, width, out, i, x, y, dx, dy);
        ++i;
        x += dx;
        y += dy;
    }
}

} // namespace

void CRotateImage::drawSpan(unsigned char* out, int64_t i0, int64_t i1, int64_t x, int64_t y) const {
    const int64_t b = m_pixelBytes;
    // The source lines a span reads run across the page, where the processor foresees nothing: the
    // lines that the span kAhead lines further down will read first are fetched now, so that they
    // are at hand when it comes.
    constexpr int64_t kAhead = 2;
    const int64_t step = std::max<int64_t>(1, 32 / b);
    for (int64_t i = i0, px = x, py = y; i < i1; i += step, px += step * m_cos, py += step * m_sin) {
        const int64_t line = (py >> 12) - m_base + 1 + kAhead;
        if (line < m_held)
            __builtin_prefetch(m_window[static_cast<size_t>(line)] + (px >> 12) * b);
    }
    if (m_nearest) {
        for (int64_t i = i0; i < i1; ++i, x += m_cos, y += m_sin)
            std::memcpy(out + i * b, m_window[static_cast<size_t>((y >> 12) - m_base)] + (x >> 12) * b,
                        static_cast<size_t>(b));
        return;
    }
    if (b == 1)
        bilinearSpan<1>(m_window, m_base, b, out, i0, i1, x, y, m_cos, m_sin);
    else if (b == 3 && kAvx2)
        colourSpanAvx2(m_window, m_base, m_held, m_srcWidth, out, i0, i1, x, y, m_cos, m_sin);
    else if (b == 3 && kSse41)
        colourSpanSse41(m_window, m_base, m_srcWidth, out, i0, i1, x, y, m_cos, m_sin);
    else if (b == 3)
        bilinearSpan<3>(m_window, m_base, b, out, i0, i1, x, y, m_cos, m_sin);
    else
        bilinearSpan<0>(m_window, m_base, b, out, i0, i1, x, y, m_cos, m_sin);
}

int64_t CRotateImage::drawLines(tagMRLIMAGEINFO* dst, int64_t first, int64_t done, int64_t want, bool last) {
    const int64_t width = std::min(m_dstWidth, dst->lWidth);
    const int64_t xMax = (m_srcWidth - 1) * kOne;
    int64_t n = 0;
    while (done + n < want) {
        const int64_t t = first + done + n;
        const int64_t lx = m_lt.x * kOne - t * m_sin, ly = m_lt.y * kOne + t * m_cos;
        // Samples i with 0 <= x <= xMax and yLo <= y <= yHi.
        int64_t i0 = std::max<int64_t>(0, ceilDiv(-lx, m_cos));
        int64_t i1 = std::min(width, floorDiv(xMax - lx, m_cos) + 1);
        const int64_t yLo = m_base * kOne;
        const int64_t yHi = last ? (m_base + m_held - 1) * kOne - 1 : INT64_MAX / 2;
        if (m_sin > 0) {
            i0 = std::max(i0, ceilDiv(yLo - ly, m_sin));
            i1 = std::min(i1, floorDiv(yHi - ly, m_sin) + 1);
        } else {
            i1 = std::min(i1, floorDiv(ly - yLo, -m_sin) + 1);
            i0 = std::max(i0, ceilDiv(ly - yHi, -m_sin));
        }
        if (i0 < i1) {
            const int64_t lowest = ly + (m_sin > 0 ? (i1 - 1) : i0) * m_sin;
            if (!last && (lowest >> 12) - m_base >= m_held - 2)
                break; // waits for more source lines
            drawSpan(dst->lpImage + (done + n) * dst->lSync, i0, i1, lx + i0 * m_cos, ly + i0 * m_sin);
        }
        if (m_fill) {
            unsigned char* line = dst->lpImage + (done + n) * dst->lSync;
            if (i0 >= i1) {
                fillRun(line, 0, dst->lWidth);
            } else {
                fillRun(line, 0, i0);
                fillRun(line, i1, dst->lWidth);
            }
        }
        ++n;
        const int64_t next = std::min(ly, m_rt.y * kOne + t * m_cos) + m_cos;
        if (next >= 0)
            dropTo(next >> 12);
    }
    return n;
}

int32_t CRotateImage::keepWindow() {
    for (int64_t j = 0; j < m_held; ++j) {
        auto& buffer = m_buffers[static_cast<size_t>(j)];
        if (m_window[static_cast<size_t>(j)] == buffer.get())
            continue;
        if (!buffer) {
            buffer.reset(new (std::nothrow) unsigned char[static_cast<size_t>(m_lineBytes)]);
            if (!buffer)
                return Mrl::MRL_E_NOMEMORY;
        }
        std::memcpy(buffer.get(), m_window[static_cast<size_t>(j)], static_cast<size_t>(m_lineBytes));
        m_window[static_cast<size_t>(j)] = buffer.get();
    }
    return Mrl::MRL_OK;
}

int32_t CRotateImage::rotateStrip(tagMRLIMAGEINFO* src, tagMRLIMAGEINFO* dst, tagROTATEINFO* r) {
    const int64_t want = std::min(dst->lHeight, m_dstHeight - m_produced);
    const int64_t first = m_produced;
    r->lOutLines = r->lUsedLines = 0;
    int64_t done = 0, used = 0;
    // The lines no span reached are filled whole.
    const FillRest rest{*this, dst, done};
    for (int64_t i = 0; i < src->lHeight && done < want; ++i) {
        const int64_t k = m_seen++;
        ++used;
        if (k < m_base + m_held)
            continue; // above what the next output line needs
        if (m_held == static_cast<int64_t>(m_window.size()))
            return Mrl::MRL_E_INVALIDARG;
        m_window[static_cast<size_t>(m_held++)] = src->lpImage + i * src->lSync;
        done += drawLines(dst, first, done, want, false);
    }
    if (done < want && r->bLastData) {
        drawLines(dst, first, done, want, true);
        done = want;
    }
    m_produced += done;
    r->lOutLines = done;
    r->lUsedLines = used;
    if (m_produced >= m_dstHeight) {
        r->lUsedLines = src->lHeight;
        Release();
        m_finished = true;
        return Mrl::MRL_OK;
    }
    return keepWindow();
}
