#include "ImageCropping.h"

#include "ScanLines.h"
#include "WideTiles.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace brm {

namespace {

// Bytes one row of `width` pixels takes at a depth code, before padding.
uint64_t PixelBytes(uint64_t width, unsigned depth) {
    switch (depth) {
    case 2:
        return (width + 7) / 8;
    case 4:
        return (width + 1) / 2;
    case 8:
        return width;
    case 24:
        return 3 * width;
    default:
        return 0;
    }
}

// The padded row size of `width` pixels, or 0 for an unknown depth.
uint64_t PaddedRow(uint64_t width, unsigned depth) {
    switch (depth) {
    case 2:
        return ((width + 31) >> 5) * 4;
    case 4:
        return ((width + 7) >> 3) * 4;
    case 8:
        return (width + 3) & ~uint64_t(3);
    case 24:
        return (3 * width + 3) & ~uint64_t(3);
    default:
        return 0;
    }
}

#if defined(__x86_64__)
// Whether more than `limit` pixels in a row of the 8-bit `row` lie above `high` or below `low`.
BRM_WIDE_TARGET bool LongRunOutside(const unsigned char* row, unsigned width, int low, int high, unsigned limit) {
    const __m512i above = _mm512_set1_epi8(char(high < 255 ? high : 0));
    const __m512i below = _mm512_set1_epi8(char(low > 0 ? low : 0));
    uint64_t run = 0;
    for (unsigned x = 0; x < width; x += 64) {
        const unsigned count = width - x < 64 ? width - x : 64;
        const __mmask64 used = count == 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1;
        const __m512i v = _mm512_maskz_loadu_epi8(used, row + x);
        uint64_t document = 0;
        if (high < 255)
            document |= _mm512_mask_cmpgt_epu8_mask(used, v, above);
        if (low > 0)
            document |= _mm512_mask_cmplt_epu8_mask(used, v, below);
        for (unsigned at = 0; at < count;) {
            const uint64_t rest = document >> at;
            if ((rest & 1) != 0) {
                const unsigned ones = ~rest == 0 ? 64 : unsigned(__builtin_ctzll(~rest));
                run += ones;
                if (run > limit)
                    return true;
                at += ones;
            } else {
                run = 0;
                at = rest == 0 ? count : at + unsigned(__builtin_ctzll(rest));
            }
        }
    }
    return false;
}
#endif

} // namespace

CImageCropping::~CImageCropping() { std::free(m_profile); }

int CImageCropping::SetPelsThreshold(unsigned short threshold, unsigned short horizontal, unsigned short vertical,
                                     unsigned short skipStep, unsigned short documentStep) {
    m_threshold = threshold;
    m_horizontalSetting = horizontal;
    m_verticalSetting = vertical;
    m_skipStep = skipStep;
    m_documentStep = documentStep;
    m_lastError = 0;
    return 1;
}

int CImageCropping::SetRefProfile(unsigned char* profile, unsigned size, int perColumn) {
    m_profilePerColumn = perColumn;
    std::free(m_profile);
    m_profile = nullptr;
    m_profileSize = 0;
    if (profile == nullptr)
        return 1;
    m_profile = static_cast<unsigned char*>(std::malloc(size == 0 ? 1 : size));
    if (m_profile == nullptr) {
        m_lastError = kErrorNoMemory;
        return 0;
    }
    std::memcpy(m_profile, profile, size);
    m_profileSize = size;
    return 1;
}

void CImageCropping::CalculateParams(unsigned width, unsigned, unsigned xResolution, unsigned yResolution,
                                     unsigned depth, unsigned rowSize) {
    m_horizontalMargin = static_cast<unsigned>(uint64_t(xResolution) * m_horizontalSetting / 10000);
    m_verticalMargin = static_cast<unsigned>(uint64_t(yResolution) * m_verticalSetting / 10000);
    if (rowSize != 0)
        m_rowSize = rowSize;
    else if (const uint64_t padded = PaddedRow(width, depth); padded != 0)
        m_rowSize = static_cast<unsigned>(padded);
}

unsigned CImageCropping::Search(Border border, Test test, const unsigned char* bits, unsigned width, unsigned height,
                                unsigned xResolution, unsigned yResolution, unsigned depth, unsigned rowSize) {
    m_lastError = 0;
    CalculateParams(width, height, xResolution, yResolution, depth, rowSize);
    const bool rows = border == Border::upper || border == Border::bottom;
    const unsigned whole = border == Border::upper ? height : border == Border::right ? width : 0;
    bool handled = depth == 8 || depth == 4;
    if (test == Test::plain)
        handled = handled || (rows && depth == 24);
    else if ((test == Test::perColumn) == rows)
        handled = false; // a per-column profile serves the side borders, a per-row one the others
    // The geometry must fit the bits, and a profile must cover the columns or rows it is read for.
    if (!handled || bits == nullptr || width == 0 || height == 0 || m_rowSize < PixelBytes(width, depth))
        return whole;
    if (test != Test::plain && (m_profile == nullptr || m_profileSize < (test == Test::perColumn ? width : height)))
        return whole;

    const unsigned threshold = m_threshold;
    auto isDocument = [&](unsigned level, unsigned index, unsigned scale) {
        if (test == Test::plain)
            return level > threshold / scale;
        // Against the background: outside the band b - t .. b + t, its ends divided by 16 for nibbles.
        const int b = m_profile[index];
        const int t = static_cast<int>(threshold);
        const int v = static_cast<int>(level);
        const int high = (b + t) / static_cast<int>(scale);
        const int low = b > t ? (b - t) / static_cast<int>(scale) : 0;
        if (t >= b)
            return v > high;
        if (t >= 255 - b)
            return v < low;
        return v > high || v < low;
    };
    auto rowIsDocument = [&](unsigned y) {
        const unsigned char* row = bits + uint64_t(y) * m_rowSize;
        const unsigned limit = m_horizontalMargin;
        unsigned run = 0;
        if (depth == 4) {
            // A byte is judged as a pair, with or without a profile.
            for (unsigned j = 0; j < (width + 1) / 2; ++j) {
                const unsigned high = row[j] >> 4;
                const unsigned low = row[j] & 15;
                run = !isDocument(high, y, 16) ? 0 : isDocument(low, y, 16) ? run + 2 : 1;
                if (run > limit)
                    return true;
            }
            return false;
        }
        if (depth == 8) {
            // One band for the whole row: a document pixel lies above `high` or below `low`.
            int low = -1, high = static_cast<int>(threshold);
            if (test != Test::plain) {
                const int b = m_profile[y];
                const int t = static_cast<int>(threshold);
                low = t >= b ? -1 : b - t;
                high = t < b && t >= 255 - b ? 256 : b + t;
            }
#if defined(__x86_64__)
            if (WideLoops())
                return LongRunOutside(row, width, low, high, limit);
#endif
            for (unsigned x = 0; x < width; ++x) {
                const int v = row[x];
                run = v > high || v < low ? run + 1 : 0;
                if (run > limit)
                    return true;
            }
            return false;
        }
        // Left: 24 bits, read plain only.
        for (unsigned x = 0; x < width; ++x) {
            const bool document = isDocument(row[3 * x], 0, 1) || isDocument(row[3 * x + 1], 0, 1) ||
                                  isDocument(row[3 * x + 2], 0, 1);
            run = document ? run + 1 : 0;
            if (run > limit)
                return true;
        }
        return false;
    };
    auto columnIsDocument = [&](unsigned x) {
        unsigned run = 0;
        for (unsigned y = 0; y < height; ++y) {
            const unsigned char* row = bits + uint64_t(y) * m_rowSize;
            const bool document = depth == 4 ? isDocument(x % 2 ? row[x / 2] >> 4 : row[x / 2] & 15, x, 16)
                                             : isDocument(row[x], x, 1);
            run = document ? run + 1 : 0;
            if (run > m_verticalMargin)
                return true;
        }
        return false;
    };

    // Steps of 0 would never advance.
    const int64_t skip = std::max<unsigned>(m_skipStep, 1);
    const int64_t step = std::max<unsigned>(m_documentStep, 1);
    const int64_t margin = rows ? m_verticalMargin : m_horizontalMargin;
    const int64_t extent = rows ? height : width;
    auto isDocumentLine = [&](int64_t i) { return rows ? rowIsDocument(unsigned(i)) : columnIsDocument(unsigned(i)); };
    int64_t count = 0;
    if (border == Border::upper || border == Border::right) {
        int64_t i = extent - 1;
        while (i > skip) {
            if (isDocumentLine(i)) {
                if (++count > margin)
                    break;
                i -= step;
            } else {
                count = 0;
                i -= skip;
            }
        }
        return static_cast<unsigned>(std::clamp<int64_t>(i + margin * step + skip + 1, 0, extent));
    }
    int64_t i = 0;
    while (i < extent - skip) {
        if (isDocumentLine(i)) {
            if (++count > margin)
                break;
            i += step;
        } else {
            count = 0;
            i += skip;
        }
    }
    return i > margin * step + skip ? static_cast<unsigned>(std::min<int64_t>(i - margin * step - skip, extent)) : 0;
}

#define BRM_CROP_SEARCH(name, border, test)                                                                          \
    unsigned CImageCropping::name(unsigned char* bits, unsigned width, unsigned height, unsigned xResolution,        \
                                  unsigned yResolution, unsigned depth, unsigned rowSize) {                          \
        return Search(Border::border, Test::test, bits, width, height, xResolution, yResolution, depth, rowSize);    \
    }
BRM_CROP_SEARCH(FindUpperBorder, upper, plain)
BRM_CROP_SEARCH(FindBottomBorder, bottom, plain)
BRM_CROP_SEARCH(FindRightBorder, right, plain)
BRM_CROP_SEARCH(FindLeftBorder, left, plain)
BRM_CROP_SEARCH(FindUpperBorder_HorProfile, upper, perColumn)
BRM_CROP_SEARCH(FindBottomBorder_HorProfile, bottom, perColumn)
BRM_CROP_SEARCH(FindRightBorder_HorProfile, right, perColumn)
BRM_CROP_SEARCH(FindLeftBorder_HorProfile, left, perColumn)
BRM_CROP_SEARCH(FindUpperBorder_VertProfile, upper, perRow)
BRM_CROP_SEARCH(FindBottomBorder_VertProfile, bottom, perRow)
BRM_CROP_SEARCH(FindRightBorder_VertProfile, right, perRow)
BRM_CROP_SEARCH(FindLeftBorder_VertProfile, left, perRow)
#undef BRM_CROP_SEARCH

int CImageCropping::Crop(unsigned char* bits, unsigned* width, unsigned* height, unsigned xResolution,
                         unsigned yResolution, unsigned depth, unsigned borders, unsigned rowSize) {
    if (width == nullptr || height == nullptr)
        return 0;
    const unsigned w = *width;
    const unsigned h = *height;
    CalculateParams(w, h, xResolution, yResolution, depth, rowSize);
    const unsigned oldRow = m_rowSize;
    const Test test = m_profile == nullptr ? Test::plain : m_profilePerColumn ? Test::perColumn : Test::perRow;
    auto search = [&](unsigned bit, Border border, unsigned fallback) {
        return borders & bit ? Search(border, test, bits, w, h, xResolution, yResolution, depth, rowSize) : fallback;
    };
    const unsigned upper = search(1, Border::upper, h);
    const unsigned bottom = search(2, Border::bottom, 0);
    const unsigned right = search(4, Border::right, w);
    const unsigned left = search(8, Border::left, 0);
    const unsigned newWidth = left >= right ? 0 : right - left;
    const unsigned newHeight = bottom >= upper ? 0 : upper - bottom;
    // Only padded rows of a known depth are repacked; anything else is left as it was.
    if (bits == nullptr || PaddedRow(w, depth) == 0 || oldRow < PaddedRow(w, depth))
        return 0;
    {
        const uint64_t newRow = PaddedRow(newWidth, depth);
        const uint64_t offset = depth == 2 ? left / 8 : depth == 4 ? left / 2 : depth == 24 ? 3ull * left : left;
        const uint64_t copy = offset >= oldRow ? 0 : std::min<uint64_t>(newRow, oldRow - offset);
        for (unsigned y = bottom, moved = 0; y < upper; ++y, ++moved) {
            unsigned char* to = bits + moved * newRow;
            std::memmove(to, bits + uint64_t(y) * oldRow + offset, copy);
            std::memset(to + copy, 0, newRow - copy);
        }
        m_rowSize = static_cast<unsigned>(newRow);
    }
    *width = newWidth;
    *height = newHeight;
    return 0;
}

} // namespace brm
