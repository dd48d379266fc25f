// Corners of a two-sided page from the merged column outline of both sides.
#include "PixvoKorrin/DetectOutlineDuplex.h"

#include "MrlIp/DetectSlantAndSizeEx.h"
#include "MrlIp/DetectWidth.h"
#include "MrlIp/MrlLogger.h"
#include "PixvoKorrin/CornerSteps.h"
#include "StepRecord.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace Mrl::Pixvo::MRT4 {

using Mrl::MrlLogger;

namespace {

// A sample above this level is the document.
constexpr unsigned kDocumentLevel = 80;

long mulDiv(long value, long numerator, long denominator) {
    if (numerator == denominator || denominator == 0)
        return value;
    return static_cast<long>(static_cast<__int128>(value) * numerator / denominator);
}

// Keeps a + b within 64 bits; a nonsense offset gives a nonsense line, never undefined behaviour.
int64_t shifted(int64_t a, long b) {
    int64_t r = 0;
    return __builtin_add_overflow(a, b, &r) ? (b > 0 ? INT64_MAX : INT64_MIN) : r;
}

void takeCorners(tagDETECT4POINTSINFO& out, const tagDETECTSLANTSIZEEXBASIC& r, long yShift, bool mirrored,
                 long backWidth) {
    const Mrl::tagPOINT corners[4] = {r.leftTop, r.rightTop, r.leftBottom, r.rightBottom};
    tagPOINTL64 p[4];
    for (int k = 0; k < 4; ++k) {
        p[k].x = mirrored ? backWidth - 1 - corners[k].x : corners[k].x;
        p[k].y = shifted(corners[k].y, yShift);
    }
    if (mirrored) {
        std::swap(p[0], p[1]);
        std::swap(p[2], p[3]);
    }
    out.LeftTop = p[0];
    out.RightTop = p[1];
    out.LeftBottom = p[2];
    out.RightBottom = p[3];
    out.vectorSlant = {mirrored ? -r.slantVector.x : r.slantVector.x, r.slantVector.y};
    out.rectDoc.left = std::min(out.LeftTop.x, out.LeftBottom.x);
    out.rectDoc.top = std::min(out.LeftTop.y, out.RightTop.y);
    out.rectDoc.right = std::max(out.RightTop.x, out.RightBottom.x);
    out.rectDoc.bottom = std::max(out.LeftBottom.y, out.RightBottom.y);
}

// Lines of one block: a line within it fits the block records' 16 bits.
constexpr long kBlockLines = 32767;

using BlockLine = void (*)(const unsigned char* const* planes, long count, long columns, int16_t line, int16_t* first,
                           int16_t* last);

template <typename T>
inline unsigned sampleAt(const unsigned char* plane, long x) {
    T v;
    std::memcpy(&v, plane + sizeof(T) * size_t(x), sizeof v);
    return v;
}

// Columns from x on of one line of count planes into the block's first and last lines.
template <typename T>
void blockLineFrom(const unsigned char* const* planes, long count, long x, long columns, int16_t line, int16_t* first,
                   int16_t* last) {
    for (; x < columns; ++x) {
        bool shows = false;
        for (long k = 0; k < count && !shows; ++k)
            shows = sampleAt<T>(planes[k], x) > kDocumentLevel;
        if (!shows)
            continue;
        if (first[x] < 0)
            first[x] = line;
        last[x] = line;
    }
}

template <typename T>
void blockLinePlain(const unsigned char* const* planes, long count, long columns, int16_t line, int16_t* first,
                    int16_t* last) {
    blockLineFrom<T>(planes, count, 0, columns, line, first, last);
}

// Eight columns' samples as 16-bit words.
template <typename T>
inline __m128i eightAt(const unsigned char* plane, long x) {
    if constexpr (sizeof(T) == 2)
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane + 2 * x));
    else
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(plane + x)), _mm_setzero_si128());
}

// A sample shows the document when it stays above zero after the level is taken off it.
template <typename T>
void blockLineSse2(const unsigned char* const* planes, long count, long columns, int16_t line, int16_t* first,
                   int16_t* last) {
    const __m128i level = _mm_set1_epi16(kDocumentLevel), y = _mm_set1_epi16(line), none = _mm_set1_epi16(-1);
    long x = 0;
    for (; x + 8 <= columns; x += 8) {
        __m128i above = _mm_subs_epu16(eightAt<T>(planes[0], x), level);
        for (long k = 1; k < count; ++k)
            above = _mm_or_si128(above, _mm_subs_epu16(eightAt<T>(planes[k], x), level));
        const __m128i hidden = _mm_cmpeq_epi16(above, _mm_setzero_si128());
        auto* f = reinterpret_cast<__m128i*>(first + x);
        auto* l = reinterpret_cast<__m128i*>(last + x);
        const __m128i fv = _mm_loadu_si128(f), lv = _mm_loadu_si128(l);
        const __m128i fresh = _mm_andnot_si128(hidden, _mm_cmpeq_epi16(fv, none));
        _mm_storeu_si128(f, _mm_or_si128(_mm_andnot_si128(fresh, fv), _mm_and_si128(fresh, y)));
        _mm_storeu_si128(l, _mm_or_si128(_mm_and_si128(hidden, lv), _mm_andnot_si128(hidden, y)));
    }
    blockLineFrom<T>(planes, count, x, columns, line, first, last);
}

// Bit i set where column x + i of the line (count planes sync bytes apart) shows the document, for
// thirty-two columns.
template <typename T>
__attribute__((target("avx2"), always_inline)) inline uint32_t showing32(const unsigned char* line, long sync,
                                                                         long count, long x) {
    if constexpr (sizeof(T) == 2) {
        const __m256i level = _mm256_set1_epi16(kDocumentLevel);
        __m256i a = _mm256_setzero_si256(), b = _mm256_setzero_si256();
        for (long k = 0; k < count; ++k) {
            const auto* p = reinterpret_cast<const __m256i*>(line + k * sync + 2 * x);
            a = _mm256_or_si256(a, _mm256_subs_epu16(_mm256_loadu_si256(p), level));
            b = _mm256_or_si256(b, _mm256_subs_epu16(_mm256_loadu_si256(p + 1), level));
        }
        const __m256i zero = _mm256_setzero_si256();
        // The packing takes the halves by turns: put back in column order.
        const __m256i hidden = _mm256_permute4x64_epi64(
            _mm256_packs_epi16(_mm256_cmpeq_epi16(a, zero), _mm256_cmpeq_epi16(b, zero)), 0xD8);
        return ~static_cast<uint32_t>(_mm256_movemask_epi8(hidden));
    } else {
        const __m256i level = _mm256_set1_epi8(char(kDocumentLevel));
        __m256i a = _mm256_setzero_si256();
        for (long k = 0; k < count; ++k)
            a = _mm256_or_si256(a, _mm256_subs_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(
                                                         line + k * sync + x)),
                                                     level));
        return ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, _mm256_setzero_si256())));
    }
}

// A block of lines column by column, thirty-two columns at a time and four such groups side by
// side (their lines' bytes lie together): the last line where each column shows from the bottom
// up, then the first from the top down for those that show at all, each scan ending once every
// column it looks for is found. The rest of the columns one by one. first and last start at -1.
template <typename T>
__attribute__((target("avx2"))) void blockColumnsAvx2(const unsigned char* image, long lines, long lineBytes,
                                                      long sync, long count, long columns, int16_t* first,
                                                      int16_t* last) {
    constexpr int kGroups = 4;
    // Past the last whole group the last thirty-two columns are taken, those already done given
    // the same lines again. Fewer columns go one by one.
    bool done = columns < 32;
    for (long at = 0; !done; at += 32 * kGroups) {
        long xs[kGroups];
        int groups = 0;
        while (groups < kGroups && !done) {
            const long x = std::min(at + 32 * groups, columns - 32);
            xs[groups++] = x;
            done = x == columns - 32;
        }
        uint32_t found[kGroups] = {};
        int open = groups;
        for (long y = lines - 1; y >= 0 && open != 0; --y) {
            const unsigned char* line = image + y * lineBytes;
            for (int g = 0; g < groups; ++g) {
                if (found[g] == ~0u)
                    continue;
                uint32_t fresh = showing32<T>(line, sync, count, xs[g]) & ~found[g];
                found[g] |= fresh;
                open -= found[g] == ~0u;
                for (; fresh != 0; fresh &= fresh - 1)
                    last[xs[g] + __builtin_ctz(fresh)] = int16_t(y);
            }
        }
        open = 0;
        for (int g = 0; g < groups; ++g)
            open += found[g] != 0;
        for (long y = 0; y < lines && open != 0; ++y) {
            const unsigned char* line = image + y * lineBytes;
            for (int g = 0; g < groups; ++g) {
                if (found[g] == 0)
                    continue;
                uint32_t fresh = showing32<T>(line, sync, count, xs[g]) & found[g];
                found[g] &= ~fresh;
                open -= found[g] == 0;
                for (; fresh != 0; fresh &= fresh - 1)
                    first[xs[g] + __builtin_ctz(fresh)] = int16_t(y);
            }
        }
    }
    long x = columns >= 32 ? columns : 0;
    for (; x < columns; ++x) {
        auto shows = [&](long y) {
            for (long k = 0; k < count; ++k)
                if (sampleAt<T>(image + y * lineBytes + k * sync, x) > kDocumentLevel)
                    return true;
            return false;
        };
        long y = lines - 1;
        while (y >= 0 && !shows(y))
            --y;
        if (y < 0)
            continue;
        last[x] = int16_t(y);
        for (y = 0; !shows(y); ++y) {
        }
        first[x] = int16_t(y);
    }
}

template <typename T>
BlockLine blockLineFor(OutlinePath path) {
    return path == OutlinePath::kSse2 ? blockLineSse2<T> : blockLinePlain<T>;
}

// The next line at or after line that no span has taken yet; taken lines point past themselves.
long untaken(std::vector<long>& next, long line) {
    while (next[size_t(line)] != line) {
        next[size_t(line)] = next[size_t(next[size_t(line)])];
        line = next[size_t(line)];
    }
    return line;
}

// Per line the column of the first span (columns in the order given) that covers it, -1 for none;
// each line is taken once.
template <typename Columns>
void firstCovering(std::vector<long>& column, std::vector<long>& next, const std::vector<int64_t>& top,
                   const std::vector<int64_t>& bottom, int64_t a, Columns order) {
    const long count = long(column.size());
    std::fill(column.begin(), column.end(), -1L);
    for (long i = 0; i <= count; ++i)
        next[size_t(i)] = i;
    order([&](long j) {
        if (top[size_t(j)] < 0 || bottom[size_t(j)] < top[size_t(j)])
            return;
        const long from = std::max(long(top[size_t(j)] - a), 0L), to = std::min(long(bottom[size_t(j)] - a), count - 1);
        for (long line = from <= to ? untaken(next, from) : count; line <= to; line = untaken(next, line + 1)) {
            column[size_t(line)] = j;
            next[size_t(line)] = line + 1;
        }
    });
}

} // namespace

bool OutlinePathAvailable(OutlinePath path) {
    return path != OutlinePath::kAvx2 || __builtin_cpu_supports("avx2");
}

OutlinePath BestOutlinePath() {
    static const OutlinePath best = OutlinePathAvailable(OutlinePath::kAvx2) ? OutlinePath::kAvx2 : OutlinePath::kSse2;
    return best;
}

// The show mask.

namespace {

__attribute__((target("avx2"))) long showLineAvx2(const uint16_t* planes, long planeWords, long count, long width,
                                                  uint32_t* out) {
    long x = 0;
    for (; x + 32 <= width; x += 32)
        out[x / 32] = showing32<uint16_t>(reinterpret_cast<const unsigned char*>(planes), 2 * planeWords, count, x);
    if (x < width && count <= 3) {
        // The last columns from a copy closed up with zero samples, which never show.
        uint16_t tail[3][32] = {};
        for (long k = 0; k < count; ++k)
            std::memcpy(tail[k], planes + k * planeWords + x, size_t(width - x) * sizeof(uint16_t));
        out[x / 32] = showing32<uint16_t>(reinterpret_cast<const unsigned char*>(tail), sizeof tail[0], count, 0);
        x = width;
    }
    return x;
}

} // namespace

bool ShowMask::begin(const CImg& image, long columns, long rows) {
    clear();
    if (image.isNull() || columns <= 0 || rows <= 0)
        return false;
    words = (columns + 31) / 32;
    try {
        bits.resize(size_t(words) * size_t(rows));
    } catch (const std::bad_alloc&) {
        words = 0;
        return false;
    }
    page = image.getImage();
    width = columns;
    height = rows;
    sync = image.getSync();
    spp = image.getSpp();
    return true;
}

void ShowMask::line(const uint16_t* planes, long planeWords) {
    if (lines >= height)
        return;
    uint32_t* out = bits.data() + lines * words;
    long x = __builtin_cpu_supports("avx2") ? showLineAvx2(planes, planeWords, spp, width, out) : 0;
    for (; x < width; x += 32) {
        uint32_t v = 0;
        for (long i = 0; i < 32 && x + i < width; ++i) {
            bool shows = false;
            for (long k = 0; k < spp; ++k)
                shows = shows || planes[k * planeWords + x + i] > kDocumentLevel;
            v |= uint32_t(shows) << i;
        }
        out[x / 32] = v;
    }
    ++lines;
}

bool ShowMask::matches(const CImg& image) const {
    return page != nullptr && image.getImage() == page && image.getWidth() == width && image.getHeight() == height &&
           lines == height && image.getSync() == sync && image.getSpp() == spp && image.getBps() == 16 &&
           (spp == 1 || image.getRGBOrder() == Mrl::PLANE_ORDER);
}

void ShowMask::clear() {
    page = nullptr;
    width = height = sync = spp = words = lines = 0;
}

// The edge vectors.

bool CDetectInfo::setPoints(const std::vector<int64_t>& top, const std::vector<int64_t>& bottom, OutlinePath path) {
    int64_t a = top.empty() ? -1 : top[0], n = -1;
    bool found = false;
    for (int64_t v : top)
        if (v >= 0 && (!found || v < a)) {
            a = v;
            found = true;
        }
    for (int64_t v : bottom)
        n = std::max(n, v);
    const int64_t count = n - a + 1;
    clear();
    if (count <= 0)
        return true;
    try {
        for (auto* v : {&m_frontLeft, &m_frontRight, &m_backLeft, &m_backRight})
            v->assign(static_cast<size_t>(count), Mrl::tagPOINT{-1, -1});
    } catch (const std::bad_alloc&) {
        clear();
        return false;
    }
    const long columns = static_cast<long>(std::min(top.size(), bottom.size()));
    if (path == OutlinePath::kPortable) {
        for (long j = 0; j < columns; ++j) {
            if (top[size_t(j)] < 0 || bottom[size_t(j)] < top[size_t(j)])
                continue;
            const long from = long(top[size_t(j)] - a), to = long(bottom[size_t(j)] - a);
            FillPointLeft(m_frontLeft, j, from, to, long(a) + m_offset);
            FillPointRight(m_frontRight, j, from, to, long(a) + m_offset);
            FillPointLeft(m_backLeft, columns - 1 - j, from, to, long(a) + m_offset);
            FillPointRight(m_backRight, columns - 1 - j, from, to, long(a) + m_offset);
        }
        return true;
    }
    // Per line the leftmost and the rightmost column whose span covers it: the front's left and
    // right edges, mirrored the back's right and left ones.
    std::vector<long> least, most, next;
    try {
        least.resize(size_t(count));
        most.resize(size_t(count));
        next.resize(size_t(count) + 1);
    } catch (const std::bad_alloc&) {
        clear();
        return false;
    }
    firstCovering(least, next, top, bottom, a, [columns](auto take) {
        for (long j = 0; j < columns; ++j)
            take(j);
    });
    firstCovering(most, next, top, bottom, a, [columns](auto take) {
        for (long j = columns - 1; j >= 0; --j)
            take(j);
    });
    const long yBase = long(a) + m_offset;
    for (long line = 0; line < long(count); ++line) {
        if (least[size_t(line)] < 0)
            continue;
        const int64_t y = yBase + line;
        m_frontLeft[size_t(line)] = {least[size_t(line)], y};
        m_frontRight[size_t(line)] = {most[size_t(line)], y};
        m_backLeft[size_t(line)] = {columns - 1 - most[size_t(line)], y};
        m_backRight[size_t(line)] = {columns - 1 - least[size_t(line)], y};
    }
    return true;
}

void CDetectInfo::clear() {
    m_frontLeft.clear();
    m_frontRight.clear();
    m_backLeft.clear();
    m_backRight.clear();
}

void CDetectInfo::FillPointLeft(std::vector<Mrl::tagPOINT>& points, long x, long from, long to, long yBase) {
    for (long line = std::max(from, 0L); line <= to && line < long(points.size()); ++line) {
        Mrl::tagPOINT& p = points[size_t(line)];
        if (p.x < 0 || x < p.x)
            p = {x, yBase + line};
    }
}

void CDetectInfo::FillPointRight(std::vector<Mrl::tagPOINT>& points, long x, long from, long to, long yBase) {
    for (long line = std::max(from, 0L); line <= to && line < long(points.size()); ++line) {
        Mrl::tagPOINT& p = points[size_t(line)];
        if (p.x < 0 || x > p.x)
            p = {x, yBase + line};
    }
}

// One side's profile.

bool COutlineDetector::CreateResultInfo() {
    m_result.reset(new (std::nothrow) tagDETECTSLANTSIZEEXBASIC{});
    if (!m_result)
        return false;
    m_result->dwSize = sizeof(tagDETECTSLANTSIZEEXBASIC);
    return true;
}

long COutlineDetector::DetectStart() {
    m_top.clear();
    m_bottom.clear();
    m_blockFirst.clear();
    m_blockLast.clear();
    m_lines = 0;
    m_done = false;
    m_info = {};
    m_info.dwSize = sizeof m_info;
    return CreateResultInfo() ? RTN_OK : RTN_MEMORY;
}

// A block's first and last lines per column, starting at page line `base`, into the profile.
void COutlineDetector::keepBlock(long base, long columns) {
    const int16_t* first = m_blockFirst.data();
    const int16_t* last = m_blockLast.data();
    for (long x = 0; x < columns; ++x) {
        if (first[x] < 0)
            continue;
        if (m_top[size_t(x)] < 0)
            m_top[size_t(x)] = base + first[x];
        m_bottom[size_t(x)] = base + last[x];
    }
}

bool COutlineDetector::scanBlocks(const unsigned char* image, long height, long lineBytes, long sync, long planes,
                                  long bytes, long columns, OutlinePath path) {
    if (path == OutlinePath::kPortable || long(m_blockFirst.size()) < columns || long(m_blockLast.size()) < columns)
        return false;
    const BlockLine scan = bytes == 1 ? blockLineFor<uint8_t>(path) : blockLineFor<uint16_t>(path);
    int16_t* first = m_blockFirst.data();
    int16_t* last = m_blockLast.data();
    for (long y0 = 0; y0 < height; y0 += kBlockLines) {
        const long lines = std::min(kBlockLines, height - y0);
        std::fill_n(first, columns, int16_t(-1));
        std::fill_n(last, columns, int16_t(-1));
        if (path == OutlinePath::kAvx2)
            (bytes == 1 ? blockColumnsAvx2<uint8_t> : blockColumnsAvx2<uint16_t>)(image + y0 * lineBytes, lines,
                                                                                 lineBytes, sync, planes, columns,
                                                                                 first, last);
        for (long y = 0; y < lines && path != OutlinePath::kAvx2; ++y) {
            const unsigned char* line = image + (y0 + y) * lineBytes;
            const unsigned char* p[3] = {line, line + sync, line + 2 * sync};
            scan(p, planes, columns, int16_t(y), first, last);
        }
        keepBlock(m_lines + y0, columns);
    }
    m_lines += height;
    return true;
}

// The mask's lines in blocks as scanBlocks takes the page's.
void COutlineDetector::scanMask(const ShowMask& mask, long columns) {
    int16_t* first = m_blockFirst.data();
    int16_t* last = m_blockLast.data();
    const long height = mask.height, words = mask.words;
    for (long y0 = 0; y0 < height; y0 += kBlockLines) {
        const long lines = std::min(kBlockLines, height - y0);
        std::fill_n(first, columns, int16_t(-1));
        std::fill_n(last, columns, int16_t(-1));
        const uint32_t* block = mask.bits.data() + y0 * words;
        for (long w = 0; 32 * w < columns; ++w) {
            const long left = columns - 32 * w;
            const uint32_t valid = left >= 32 ? ~0u : (1u << left) - 1;
            uint32_t found = 0;
            for (long y = lines - 1; y >= 0 && found != valid; --y) {
                uint32_t fresh = block[y * words + w] & valid & ~found;
                found |= fresh;
                for (; fresh != 0; fresh &= fresh - 1)
                    last[32 * w + __builtin_ctz(fresh)] = int16_t(y);
            }
            for (long y = 0; y < lines && found != 0; ++y) {
                uint32_t fresh = block[y * words + w] & found;
                found &= ~fresh;
                for (; fresh != 0; fresh &= fresh - 1)
                    first[32 * w + __builtin_ctz(fresh)] = int16_t(y);
            }
        }
        keepBlock(m_lines + y0, columns);
    }
    m_lines += height;
}

long COutlineDetector::DetectProc(const CImg& strip, OutlinePath path) { return DetectProc(strip, path, nullptr); }

long COutlineDetector::DetectProc(const CImg& strip, OutlinePath path, const ShowMask* mask) {
    if (strip.isNull() || strip.getHeight() <= 0 || strip.getWidth() <= 0)
        return RTN_OK;
    const long bps = strip.getBps(), spp = strip.getSpp();
    const bool planes = strip.getRGBOrder() == Mrl::PLANE_ORDER;
    if ((bps != 8 && bps != 16) || (spp != 1 && spp != 3) || (strip.getRGBOrder() != Mrl::PIXEL_ORDER && !planes))
        return RTN_PAR;
    const long width = strip.getWidth(), height = strip.getHeight(), sync = strip.getSync();
    const long bytes = bps / 8;
    // Every line must lie inside the buffer; worked out in 128 bits, so no product wraps.
    const __int128 lineLength = static_cast<__int128>(sync) * (planes && spp == 3 ? 3 : 1);
    if (sync < static_cast<__int128>(width) * bytes * (planes ? 1 : spp) ||
        lineLength * height > static_cast<__int128>(strip.getImageSize()))
        return RTN_PAR;
    const long lineBytes = static_cast<long>(lineLength);
    m_info = *static_cast<Mrl::tagIMAGEINFO*>(const_cast<CImg&>(strip));
    m_info.lpImage = nullptr;
    m_info.lHeight = 0;
    m_info.tImageSize = 0;
    if (m_top.empty()) {
        try {
            m_top.assign(static_cast<size_t>(width), -1);
            m_bottom.assign(static_cast<size_t>(width), -1);
            m_blockFirst.resize(static_cast<size_t>(width));
            m_blockLast.resize(static_cast<size_t>(width));
        } catch (const std::bad_alloc&) {
            MrlLogger::writeLog("vector::resize(%d) failed.", int(width));
            m_top.clear();
            m_bottom.clear();
            return RTN_PAR;
        }
    }
    const long columns = std::min(width, static_cast<long>(m_top.size()));
    // A matching mask is read block by block for a page of any height: the page's own samples may
    // not have been written.
    if (mask != nullptr && path != OutlinePath::kPortable && mask->matches(strip) && columns <= mask->width &&
        long(m_blockFirst.size()) >= columns && long(m_blockLast.size()) >= columns) {
        scanMask(*mask, columns);
        return RTN_OK;
    }
    if ((spp == 1 || planes) && scanBlocks(strip.getImage(), height, lineBytes, sync, spp, bytes, columns, path))
        return RTN_OK;
    auto sample = [bytes](const unsigned char* p, long index) -> unsigned {
        if (bytes == 1)
            return p[index];
        uint16_t v;
        std::memcpy(&v, p + 2 * index, 2);
        return v;
    };
    for (long y = 0; y < height; ++y, ++m_lines) {
        const unsigned char* line = strip.getImage() + y * lineBytes;
        for (long x = 0; x < columns; ++x) {
            bool shows;
            if (spp == 1)
                shows = sample(line, x) > kDocumentLevel;
            else if (planes)
                shows = sample(line, x) > kDocumentLevel || sample(line + sync, x) > kDocumentLevel ||
                        sample(line + 2 * sync, x) > kDocumentLevel;
            else
                shows = sample(line, 3 * x) > kDocumentLevel || sample(line, 3 * x + 1) > kDocumentLevel ||
                        sample(line, 3 * x + 2) > kDocumentLevel;
            if (!shows)
                continue;
            if (m_top[size_t(x)] < 0)
                m_top[size_t(x)] = m_lines;
            m_bottom[size_t(x)] = m_lines;
        }
    }
    return RTN_OK;
}

void COutlineDetector::CombineFrontBackPos(std::vector<int64_t>& top, std::vector<int64_t>& bottom,
                                           const COutlineDetector& front, const COutlineDetector& back, long,
                                           long offset) {
    top = front.m_top;
    bottom = front.m_bottom;
    const size_t w = front.m_top.size();
    if (back.m_top.size() != w)
        return;
    const long frontShift = std::max(offset, 0L), backShift = offset >= 0 ? 0L : offset == LONG_MIN ? LONG_MAX : -offset;
    for (size_t k = 0; k < w; ++k) {
        const size_t m = w - 1 - k;
        const int64_t ft = front.m_top[k], bt = back.m_top[m];
        const int64_t fb = front.m_bottom[k], bb = back.m_bottom[m];
        if (ft < 0 && bt < 0)
            top[k] = -1;
        else if (ft < 0)
            top[k] = shifted(bt, backShift);
        else if (bt < 0)
            top[k] = shifted(ft, frontShift);
        else
            top[k] = std::min(shifted(ft, frontShift), shifted(bt, backShift));
        if (fb < 0 && bb < 0)
            bottom[k] = -1;
        else if (fb < 0)
            bottom[k] = shifted(bb, backShift);
        else if (bb < 0)
            bottom[k] = shifted(fb, frontShift);
        else
            bottom[k] = std::max(shifted(fb, frontShift), shifted(bb, backShift));
    }
}

void COutlineDetector::DrawLinear(std::vector<int64_t>& v, const Mrl::tagPOINT& p1, const Mrl::tagPOINT& p2,
                                  bool keepSmaller) {
    auto put = [&](int64_t x, int64_t y) {
        if (x < 0 || x >= static_cast<int64_t>(v.size()))
            return;
        int64_t& c = v[size_t(x)];
        if (c == -1 || (keepSmaller ? y < c : y > c))
            c = y;
    };
    if (p1.x == p2.x) {
        put(p1.x, std::min(p1.y, p2.y));
        return;
    }
    const int64_t step = p2.x > p1.x ? 1 : -1;
    const __int128 dy = static_cast<__int128>(p2.y) - p1.y, dx = static_cast<__int128>(p2.x) - p1.x;
    for (int64_t x = p1.x;; x += step) {
        put(x, static_cast<int64_t>(p1.y + dy * (x - p1.x) / dx));
        if (x == p2.x)
            break;
    }
}

bool COutlineDetector::MakeConvex(std::vector<int64_t>& top, std::vector<int64_t>& bottom,
                                  const COutlineDetector& front, const COutlineDetector&, OutlinePath path) {
    const long width = front.width();
    int64_t last = -1;
    for (int64_t v : top)
        last = std::max(last, v);
    for (int64_t v : bottom)
        last = std::max(last, v);
    // The outline image is as high as the deepest line. The frame detector keeps lines in 16 bits: an
    // outline reaching beyond them would come back wrong, so it is refused.
    if (width <= 0 || last < 0 || last > INT16_MAX)
        return false;
    const long height = long(last) + 1, sync = (width + 7) / 8;
    CImg outline;
    if (!outline.createImg(width, height, sync, 1, 1, Mrl::PIXEL_ORDER, front.m_info.lXResolution,
                           front.m_info.lYResolution) ||
        outline.isNull())
        return false;
    unsigned char* bits = outline.getImage();
    std::memset(bits, 0xFF, static_cast<size_t>(sync) * static_cast<size_t>(height));
    const long columns = std::min({width, long(top.size()), long(bottom.size())});
    for (long x = 0; x < columns && path == OutlinePath::kPortable; ++x) {
        if (top[size_t(x)] < 0 || bottom[size_t(x)] < 0)
            continue;
        const unsigned char mask = static_cast<unsigned char>(0x80u >> (x & 7));
        for (int64_t y = top[size_t(x)]; y <= bottom[size_t(x)]; ++y)
            bits[y * sync + x / 8] &= static_cast<unsigned char>(~mask);
    }
    // Else each column's span cleared eight columns (one byte) at a time: the columns' spans begin
    // and end at a few lines, between which the byte's mask stays the same.
    for (long byte = 0; 8 * byte < columns && path != OutlinePath::kPortable; ++byte) {
        struct Edge {
            int64_t line;
            unsigned char bit;
        } edges[16];
        int count = 0;
        for (long x = 8 * byte; x < 8 * byte + 8 && x < columns; ++x) {
            const int64_t t = top[size_t(x)], b = bottom[size_t(x)];
            if (t < 0 || b < t)
                continue;
            const unsigned char bit = static_cast<unsigned char>(0x80u >> (x & 7));
            edges[count++] = {t, bit};
            edges[count++] = {b + 1, bit};
        }
        std::sort(edges, edges + count, [](const Edge& a, const Edge& b) { return a.line < b.line; });
        unsigned char mask = 0;
        for (int i = 0; i < count;) {
            const int64_t from = edges[i].line;
            // A column's bit comes on at its first line and goes off past its last one.
            for (; i < count && edges[i].line == from; ++i)
                mask ^= edges[i].bit;
            const int64_t to = i < count ? edges[i].line : from;
            for (int64_t y = from; y < to && mask != 0; ++y)
                bits[y * sync + byte] &= static_cast<unsigned char>(~mask);
        }
    }
    tagDETOUTLINEINFO record{};
    record.dwSize = sizeof record;
    record.dwEraseLen1 = 2000;
    record.dwEraseLen2 = 2000;
    if (DetectOutline(reinterpret_cast<tagMRLIMAGEINFO*>(static_cast<Mrl::tagIMAGEINFO*>(outline)), &record) != 0) {
        ReleaseOutline(&record);
        return false;
    }
    std::fill(top.begin(), top.end(), -1);
    std::fill(bottom.begin(), bottom.end(), -1);
    const std::pair<const Mrl::tagPOINT*, int64_t> lists[2] = {{record.pLeft, record.lLeftCount},
                                                                {record.pRight, record.lRightCount}};
    for (const auto& [points, count] : lists) {
        if (points == nullptr)
            continue;
        for (int64_t i = 0; i + 1 < count; ++i) {
            DrawLinear(top, points[i], points[i + 1], true);
            DrawLinear(bottom, points[i], points[i + 1], false);
        }
    }
    if (lists[0].first != nullptr && lists[1].first != nullptr && lists[0].second > 0 && lists[1].second > 0) {
        DrawLinear(top, lists[0].first[0], lists[1].first[0], true);
        DrawLinear(bottom, lists[0].first[lists[0].second - 1], lists[1].first[lists[1].second - 1], false);
    }
    ReleaseOutline(&record);
    return true;
}

bool COutlineDetector::CalcSlantAndSize(COutlineDetector& front, COutlineDetector& back, long spare, long offset,
                                        CDetectInfo& info) {
    if (front.m_done)
        return true;
    std::vector<int64_t> top, bottom;
    CombineFrontBackPos(top, bottom, front, back, spare, offset);
    if (!MakeConvex(top, bottom, front, back) || !info.setPoints(top, bottom))
        return false;
    Mrl::tagIMAGEINFO image = front.m_info;
    image.lYResolution = mulDiv(image.lYResolution, front.m_numerator, front.m_denominator);
    tagDETECTSLANTSIZEEX_FRAME record{};
    record.basic.dwSize = sizeof record;
    record.basic.dwType = 10;
    record.basic.dwResultFlags = 7;
    record.dwMode = 33;
    // The profiles are as long as the first strip was wide; a later strip of another width does
    // not make them longer.
    record.dwCount = static_cast<uint32_t>(std::clamp<long>(image.lWidth, 0, static_cast<long>(top.size())));
    record.pTop = top.data();
    record.pBottom = bottom.data();
    auto* description = reinterpret_cast<tagMRLIMAGEINFO*>(&image);
    record.basic.dwPhase = 0;
    bool ok = DetectSlantAndSizeEx(description, &record.basic) == 0;
    if (ok) {
        record.basic.dwPhase = 6;
        ok = DetectSlantAndSizeEx(description, &record.basic) == 0;
    }
    if (ok && front.m_result && back.m_result) {
        for (COutlineDetector* d : {&front, &back})
            std::memcpy(reinterpret_cast<char*>(d->m_result.get()) + 4, reinterpret_cast<const char*>(&record) + 4,
                        sizeof(tagDETECTSLANTSIZEEXBASIC) - 4);
    } else {
        ok = false;
    }
    record.basic.dwPhase = 4;
    DetectSlantAndSizeEx(description, &record.basic);
    return ok;
}

bool COutlineDetector::GetSlantAndSize(tagDETECTSLANTSIZEEXBASIC& out, COutlineDetector& front,
                                       COutlineDetector& back, long spare, long offset, bool calculate,
                                       CDetectInfo& info) {
    info.setOffset(offset);
    if (calculate) {
        if (!CalcSlantAndSize(front, back, spare, mulDiv(offset, m_numerator, m_denominator), info) || !front.m_result)
            return false;
        out = *front.m_result;
        return true;
    }
    if (!back.m_result)
        return false;
    out = *back.m_result;
    return true;
}

// The step.

long CDetectOutlineDuplex::setInfoFirst(CImg&, void* info) {
    if (info == nullptr) {
        MrlLogger::writeLog("CDetectOutlineDuplex::setInfo() lpInfo = NULL.");
        return RTN_PAR;
    }
    tagDETECT4POINTSDUPLEXINFO record;
    if (!readRecord(info, record)) {
        MrlLogger::writeLog("CDetect4PointsDuplex::setInfo size error.");
        return RTN_PAR;
    }
    if (record.pFront == nullptr || record.pBack == nullptr) {
        MrlLogger::writeLog("CDetect4PointsDuplex::setInfo front or back = NULL.");
        return RTN_PAR;
    }
    if (record.pFront->ulSize != sizeof(tagDETECT4POINTSINFO) || record.pBack->ulSize != sizeof(tagDETECT4POINTSINFO)) {
        MrlLogger::writeLog("CDetect4PointsDuplex::setInfo front or back size error.");
        return RTN_PAR;
    }
    m_info = record;
    return RTN_OK;
}

long CDetectOutlineDuplex::setInfoLast(CImg&, void* info) {
    tagDETECT4POINTSDUPLEXINFO record;
    if (!readRecord(info, record) || record.pFront == nullptr || record.pBack == nullptr ||
        record.pFront->ulSize != sizeof(tagDETECT4POINTSINFO) || record.pBack->ulSize != sizeof(tagDETECT4POINTSINFO))
        return RTN_PAR;
    if (m_info.pFront == nullptr || m_info.pBack == nullptr)
        return RTN_SEQ;
    refreshSizeAndMargins(record, m_info);
    m_info.pBackImage = record.pBackImage;
    return RTN_OK;
}

long CDetectOutlineDuplex::start() {
    m_front.reset(new (std::nothrow) COutlineDetector(1, 1));
    m_back.reset(new (std::nothrow) COutlineDetector(1, 1));
    m_detectInfo.clear();
    if (!m_front || !m_back) {
        m_front.reset();
        m_back.reset();
        return RTN_MEMORY;
    }
    const long r = m_front->DetectStart();
    return r != RTN_OK ? r : m_back->DetectStart();
}

long CDetectOutlineDuplex::IPFirst(CImg& image) {
    const long r = start();
    return r != RTN_OK ? r : IPMiddle(image);
}

long CDetectOutlineDuplex::IPMiddle(CImg& image) {
    if (!m_front || !m_back)
        return RTN_SEQ;
    long r = m_front->DetectProc(image, BestOutlinePath(), m_masks[0]);
    if (r == RTN_OK && m_info.pBackImage != nullptr)
        r = m_back->DetectProc(*m_info.pBackImage, BestOutlinePath(), m_masks[1]);
    return r;
}

long CDetectOutlineDuplex::IPLast(CImg& image) {
    const long r = IPMiddle(image);
    return r != RTN_OK ? r : IPTerm();
}

long CDetectOutlineDuplex::IP(CImg& image) {
    long r = start();
    if (r == RTN_OK)
        r = IPMiddle(image);
    return r != RTN_OK ? r : IPTerm();
}

long CDetectOutlineDuplex::IPTerm() {
    if (!m_front || !m_back || m_info.pFront == nullptr || m_info.pBack == nullptr)
        return RTN_SEQ;
    const long yShift = std::min(m_info.lOffset, 0L);
    tagDETECTSLANTSIZEEXBASIC r{};
    if (!m_front->GetSlantAndSize(r, *m_front, *m_back, 0, m_info.lOffset, true, m_detectInfo))
        return RTN_PAR;
    tagDETECT4POINTSINFO front = *m_info.pFront;
    takeCorners(front, r, yShift, false, 0);
    if (!m_front->GetSlantAndSize(r, *m_front, *m_back, 0, m_info.lOffset, false, m_detectInfo))
        return RTN_PAR;
    tagDETECT4POINTSINFO back = *m_info.pBack;
    takeCorners(back, r, yShift, true, m_back->width());
    *m_info.pFront = front;
    *m_info.pBack = back;
    m_front.reset();
    m_back.reset();
    return RTN_OK;
}

} // namespace Mrl::Pixvo::MRT4
