// What the image tests measure on a record's working bitmap: black pixels per row, the black frame
// the scanner's background leaves around the document, black pixels inside a margin, the grey
// histogram with the averages of its darkest and lightest pixels, and small spots.

#include "ImageTests/ImageInfo.h"

#include "Logging/IQACallLogger.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

int PopCount(uint64_t value) { return __builtin_popcountll(value); }

// Black pixels of a 1-bit row in the columns [x0, x1).
int64_t CountBlack(const uint8_t* row, int64_t x0, int64_t x1) {
    if (x1 <= x0)
        return 0;
    const int64_t first = x0 / 8, last = (x1 - 1) / 8;
    const auto firstMask = static_cast<uint8_t>(0xFF >> (x0 % 8));
    const auto lastMask = static_cast<uint8_t>(0xFF << (7 - (x1 - 1) % 8));
    if (first == last)
        return PopCount(row[first] & firstMask & lastMask);
    int64_t count = PopCount(row[first] & firstMask) + PopCount(row[last] & lastMask);
    int64_t i = first + 1;
    for (; i + 8 <= last; i += 8) {
        uint64_t word;
        std::memcpy(&word, row + i, 8);
        count += PopCount(word);
    }
    for (; i < last; ++i)
        count += PopCount(row[i]);
    return count;
}

// Leading set bits of a byte, from its highest bit.
int LeadingOnes(uint8_t byte) { return byte == 0xFF ? 8 : __builtin_clz(static_cast<unsigned>(~byte & 0xFF)) - 24; }
// Trailing set bits of a byte, from its lowest bit.
int TrailingOnes(uint8_t byte) { return byte == 0xFF ? 8 : __builtin_ctz(static_cast<unsigned>(~byte & 0xFF)); }

// Black pixels from the first pixel of a row up to its first white one (W for a black row).
int32_t LeftRun(const uint8_t* row, int32_t width) {
    int32_t run = 0;
    for (int32_t x = 0; x < width; x += 8) {
        const int32_t valid = std::min(8, width - x);
        const int ones = LeadingOnes(row[x / 8]);
        if (ones < valid)
            return run + ones;
        run += valid;
    }
    return run;
}

// The same from the last pixel of a row leftward.
int32_t RightRun(const uint8_t* row, int32_t width) {
    const int32_t lastBits = width % 8 ? width % 8 : 8;
    int32_t byte = (width - 1) / 8;
    // The last byte's valid pixels are its highest bits.
    int ones = TrailingOnes(static_cast<uint8_t>(row[byte] >> (8 - lastBits) | (0xFF << lastBits)));
    if (ones < lastBits)
        return ones;
    int32_t run = lastBits;
    for (--byte; byte >= 0; --byte) {
        ones = TrailingOnes(row[byte]);
        run += ones;
        if (ones < 8)
            break;
    }
    return run;
}

int HighestBit(uint8_t byte) { return __builtin_clz(static_cast<unsigned>(byte)) - 24; }

} // namespace

int64_t ImageInfo::MarginToPixels(int32_t hundredths) const {
    const double pixels =
        static_cast<double>(m_YRes) * static_cast<double>(static_cast<float>(hundredths) / 100.0f) + 0.5;
    const int64_t limit = std::max<int64_t>({m_Width, m_Height, 0});
    if (!(pixels > 0))
        return 0;
    return pixels >= static_cast<double>(limit) ? limit : static_cast<int64_t>(pixels);
}

bool ImageInfo::BitonalBitmap(BITMAPINFOHEADER*& bitmap) {
    bitmap = m_pDIB;
    if (bitmap == nullptr || bitmap->biBitCount != 1) {
        if (m_pLog)
            m_pLog->LogImageInfoError("m_pDIB is NULL.");
        bitmap = nullptr;
        return false;
    }
    return true;
}

// ---- row counts -----------------------------------------------------------------------------------

bool ImageInfo::GetHorizontalPixelCounts(int32_t marginPixels) {
    if (!m_bImagePresent)
        return false;
    if (m_ColorType == IQAColor)
        return true;
    if (m_ColorType == IQAGrayscale) {
        std::memset(m_Histogram, 0, sizeof m_Histogram);
        m_bHistogramValid = false;
        return GetGrayscalePixelCounts(marginPixels);
    }
    if (m_bRowCountsValid)
        return true;
    BITMAPINFOHEADER* bitmap = nullptr;
    if (!ConvertImageToDIBInMemory(bitmap)) {
        if (m_pLog)
            m_pLog->LogImageInfoError("ConvertImageToDIBInMemory() failed.");
        return false;
    }
    if (bitmap == nullptr) {
        if (m_pLog)
            m_pLog->LogImageInfoError("m_pDIB is NULL.");
        return false;
    }
    // A binarised record takes its size from another one, so the table may not have grown yet.
    if (bitmap->biHeight > 0 && static_cast<size_t>(bitmap->biHeight) > m_RowCounts.size())
        m_RowCounts.resize(static_cast<size_t>(bitmap->biHeight), 0);
    if (!GetBWHorizontalPixelCounts(m_RowCounts.data(), bitmap))
        return false;
    m_bRowCountsValid = true;
    return true;
}

bool ImageInfo::GetBWHorizontalPixelCounts(int32_t* counts, BITMAPINFOHEADER* bitmap) {
    ImageInfoCallLogger call(m_pLog, "ImageInfo::GetBWHorizontalPixelCounts()");
    if (counts == nullptr || bitmap == nullptr || bitmap->biBitCount != 1) {
        if (m_pLog)
            m_pLog->LogImageInfoError("m_pDIB is NULL.");
        return false;
    }
    const uint8_t* bits = DIB::FindDIBBits(bitmap);
    const uint32_t stride = DIB::BytesPerLine(bitmap);
    for (int32_t row = 0; row < bitmap->biHeight; ++row)
        counts[row] = static_cast<int32_t>(CountBlack(bits + static_cast<size_t>(row) * stride, 0, bitmap->biWidth));
    return true;
}

// ---- the frame ------------------------------------------------------------------------------------

int64_t ImageInfo::GetFramePixelsTop() {
    if (m_TopFrameRows >= 0)
        return m_TopFrameRows;
    if (!m_bRowCountsValid || m_Height < 1)
        return 0;
    int64_t rows = 0;
    while (rows < m_Height && m_RowCounts[static_cast<size_t>(m_Height - 1 - rows)] == m_Width)
        ++rows;
    return m_TopFrameRows = rows;
}

int64_t ImageInfo::GetFramePixelsBottom() {
    if (m_BottomFrameRows >= 0)
        return m_BottomFrameRows;
    if (!m_bRowCountsValid || m_Height < 1)
        return 0;
    int64_t rows = 0;
    while (rows < m_Height && m_RowCounts[static_cast<size_t>(rows)] == m_Width)
        ++rows;
    return m_BottomFrameRows = rows;
}

int64_t ImageInfo::GetFramePixelsLeft() {
    ImageInfoCallLogger call(m_pLog, "ImageInfo::GetFramePixelsLeft()");
    if (m_MinLeftRun >= 0)
        return m_MinLeftRun;
    return FrameRuns(true, m_FrameLeft);
}

int64_t ImageInfo::GetFramePixelsRight() {
    ImageInfoCallLogger call(m_pLog, "ImageInfo::GetFramePixelsRight()");
    if (m_MinRightRun >= 0)
        return m_MinRightRun;
    return FrameRuns(false, m_FrameRight);
}

int64_t ImageInfo::FrameRuns(bool left, std::vector<int32_t>& frame) {
    const int64_t top = GetFramePixelsTop(), bottom = GetFramePixelsBottom();
    const int64_t width = m_Width, height = m_Height;
    if (height - top - 1 < bottom || width < 1)
        return 0;
    frame.assign(static_cast<size_t>(height), 0);
    for (int64_t i = 0; i < top; ++i)
        frame[static_cast<size_t>(i)] = static_cast<int32_t>(width);
    for (int64_t i = height - bottom; i < height; ++i)
        frame[static_cast<size_t>(i)] = static_cast<int32_t>(width);
    if (m_pDIB == nullptr || m_pDIB->biBitCount != 1 || m_pDIB->biWidth != width || m_pDIB->biHeight != height) {
        if (!left && m_pLog)
            m_pLog->LogImageInfoError("m_pDIB is NULL.");
        return 0;
    }
    const uint8_t* bits = DIB::FindDIBBits(m_pDIB);
    const uint32_t stride = DIB::BytesPerLine(m_pDIB);
    int64_t narrowest = static_cast<int64_t>(stride) * 8;
    for (int64_t row = bottom; row <= height - top - 1; ++row) {
        const uint8_t* bytes = bits + static_cast<size_t>(row) * stride;
        const int32_t run = left ? LeftRun(bytes, static_cast<int32_t>(width)) : RightRun(bytes, static_cast<int32_t>(width));
        frame[static_cast<size_t>(height - 1 - row)] = run;
        narrowest = std::min<int64_t>(narrowest, run);
    }
    (left ? m_MinLeftRun : m_MinRightRun) = narrowest;
    return narrowest;
}

const int32_t* ImageInfo::GetFramePixelsArrayTop() {
    ImageInfoCallLogger call(m_pLog, "ImageInfo::GetFramePixelsArrayTop()");
    return ColumnDepths(true, m_FrameTop);
}

const int32_t* ImageInfo::GetFramePixelsArrayBottom() {
    ImageInfoCallLogger call(m_pLog, "ImageInfo::GetFramePixelsArrayBottom()");
    return ColumnDepths(false, m_FrameBottom);
}

const int32_t* ImageInfo::ColumnDepths(bool top, std::vector<int32_t>& depths) {
    if (!depths.empty())
        return depths.data();
    const int64_t left = GetFramePixelsLeft(), right = GetFramePixelsRight();
    const int64_t width = m_Width, height = m_Height;
    if (m_pDIB == nullptr || m_pDIB->biBitCount != 1 || m_pDIB->biWidth != width || m_pDIB->biHeight != height) {
        if (m_pLog)
            m_pLog->LogImageInfoError("m_pDIB is NULL.");
        return nullptr;
    }
    depths.assign(static_cast<size_t>(width), -1);
    const int64_t leftEnd = std::min(left, width), rightBegin = std::max<int64_t>(width - right, 0);
    for (int64_t x = 0; x < leftEnd; ++x)
        depths[static_cast<size_t>(x)] = static_cast<int32_t>(height);
    for (int64_t x = rightBegin; x < width; ++x)
        depths[static_cast<size_t>(x)] = static_cast<int32_t>(height);

    const uint8_t* bits = DIB::FindDIBBits(m_pDIB);
    const uint32_t stride = DIB::BytesPerLine(m_pDIB);
    // Eight columns at a time, each byte's scan ending once all of its columns are known.
    for (int64_t byte = 0; byte * 8 < width; ++byte) {
        unsigned unknown = 0;
        for (int bit = 0; bit < 8; ++bit) {
            const int64_t x = byte * 8 + bit;
            if (x < width && x >= leftEnd && x < rightBegin)
                unknown |= 0x80u >> bit;
        }
        for (int64_t i = 0; unknown != 0 && i < height; ++i) {
            const int64_t row = top ? height - 1 - i : i;
            const unsigned white = ~static_cast<unsigned>(bits[static_cast<size_t>(row) * stride + byte]) & unknown;
            for (unsigned found = white; found != 0; found &= ~(0x80u >> (__builtin_clz(found) - 24)))
                depths[static_cast<size_t>(byte * 8 + __builtin_clz(found) - 24)] = static_cast<int32_t>(i);
            unknown &= ~white;
        }
    }
    return depths.data();
}

// ---- margins --------------------------------------------------------------------------------------

int64_t ImageInfo::GetBlackLeftBoundaryPixelCount(int32_t hundredths) {
    if (hundredths <= 0)
        return 0;
    return GetBlackLeftBoundaryPixelCount(MarginToPixels(hundredths), m_Height, m_pDIB);
}

int64_t ImageInfo::GetBlackRightBoundaryPixelCount(int32_t hundredths) {
    if (hundredths < 1)
        return 0;
    return GetBlackRightBoundaryPixelCount(MarginToPixels(hundredths), m_Height, m_Width, m_pDIB);
}

int64_t ImageInfo::GetBlackLeftBoundaryPixelCount(int64_t marginPixels, int64_t height, BITMAPINFOHEADER* bitmap) {
    if (marginPixels >= height - marginPixels)
        return 0;
    if (!BitonalBitmap(bitmap))
        return 0;
    const int64_t columns = std::min<int64_t>(marginPixels, bitmap->biWidth);
    const int64_t rows = std::min<int64_t>(height, bitmap->biHeight);
    const uint8_t* bits = DIB::FindDIBBits(bitmap);
    const uint32_t stride = DIB::BytesPerLine(bitmap);
    int64_t count = 0;
    for (int64_t row = std::max<int64_t>(marginPixels, 0); row < rows - marginPixels; ++row)
        count += CountBlack(bits + static_cast<size_t>(row) * stride, 0, columns);
    return count;
}

int64_t ImageInfo::GetBlackRightBoundaryPixelCount(int64_t marginPixels, int64_t height, int64_t width,
                                                   BITMAPINFOHEADER* bitmap) {
    if (marginPixels >= height - marginPixels)
        return 0;
    if (!BitonalBitmap(bitmap))
        return 0;
    width = std::min<int64_t>(width, bitmap->biWidth);
    const int64_t rows = std::min<int64_t>(height, bitmap->biHeight);
    const uint8_t* bits = DIB::FindDIBBits(bitmap);
    const uint32_t stride = DIB::BytesPerLine(bitmap);
    int64_t count = 0;
    for (int64_t row = std::max<int64_t>(marginPixels, 0); row < rows - marginPixels; ++row)
        count += CountBlack(bits + static_cast<size_t>(row) * stride, std::max<int64_t>(width - marginPixels, 0), width);
    return count;
}

int64_t ImageInfo::GetBlackPixelCount(int32_t hundredths) {
    if (m_BlackPixelCount >= 0 && hundredths == m_LastMargin)
        return m_BlackPixelCount;
    if (m_ColorType != IQABitonal || !GetHorizontalPixelCounts(-1))
        return 0;
    const int64_t margin = MarginToPixels(hundredths);
    int64_t count = 0;
    // An empty inner rectangle holds no black pixel; otherwise the two bands cannot overlap.
    if (m_Width - 2 * margin > 0 && m_Height - 2 * margin > 0) {
        for (int64_t row = margin; row < m_Height - margin; ++row)
            count += m_RowCounts[static_cast<size_t>(row)];
        count -= GetBlackLeftBoundaryPixelCount(hundredths) + GetBlackRightBoundaryPixelCount(hundredths);
    }
    m_BlackPixelCount = count;
    m_LastMargin = hundredths;
    return count;
}

int64_t ImageInfo::GetPixelCount(int32_t hundredths) {
    if (!m_bImagePresent || m_Width < 1 || m_Height < 1)
        return 0;
    const int64_t margin = MarginToPixels(hundredths);
    const int64_t width = m_Width - 2 * margin, height = m_Height - 2 * margin;
    return width > 0 && height > 0 ? width * height : 0;
}

void ImageInfo::GetBorderInfo(int32_t hundredths, int64_t& marginPixels, int64_t& innerHeight, int64_t& firstByte,
                              int64_t& byteCount, uint8_t& firstMask, uint8_t& lastMask) {
    marginPixels = MarginToPixels(hundredths);
    innerHeight = std::max<int64_t>(m_Height - 2 * marginPixels, 0);
    const int64_t last = m_Width - marginPixels - 1;
    if (last < marginPixels) {
        firstByte = marginPixels / 8;
        byteCount = 0;
        firstMask = lastMask = 0;
        return;
    }
    firstByte = marginPixels / 8;
    byteCount = last / 8 - firstByte + 1;
    firstMask = GetRightByteRemainderBitMask(static_cast<int32_t>(marginPixels % 8));
    lastMask = GetLeftByteRemainderBitMask(static_cast<int32_t>(last % 8 + 1));
}

// ---- grey levels ----------------------------------------------------------------------------------

bool ImageInfo::GetGrayscalePixelCounts(int32_t marginPixels) {
    ImageInfoCallLogger call(m_pLog, "ImageInfo::GetGrayscalePixelCounts()");
    BITMAPINFOHEADER* bitmap = nullptr;
    if (!ConvertImageToDIBInMemory(bitmap))
        return false;
    if (bitmap == nullptr) {
        if (m_pLog)
            m_pLog->LogImageInfoError("m_pDIB is NULL.");
        return false;
    }
    // Grey levels are bytes of an 8-bit image; other depths are not measured.
    if (bitmap->biBitCount != 8)
        return false;
    std::memset(m_Histogram, 0, sizeof m_Histogram);
    const int64_t width = bitmap->biWidth, height = bitmap->biHeight;
    const int64_t margin = std::clamp<int64_t>(marginPixels, 0, std::max(width, height));
    const uint8_t* bits = DIB::FindDIBBits(bitmap);
    const uint32_t stride = DIB::BytesPerLine(bitmap);
    // Four tables in turn keep neighbouring equal pixels from waiting on each other's count.
    uint32_t partial[4][256] = {};
    for (int64_t row = margin; row < height - margin; ++row) {
        const uint8_t* p = bits + static_cast<size_t>(row) * stride;
        int64_t x = margin;
        for (; x + 4 <= width - margin; x += 4) {
            ++partial[0][p[x]];
            ++partial[1][p[x + 1]];
            ++partial[2][p[x + 2]];
            ++partial[3][p[x + 3]];
        }
        for (; x < width - margin; ++x)
            ++partial[0][p[x]];
    }
    m_DarkestLevel = m_LightestLevel = -1;
    for (int level = 0; level < 256; ++level) {
        m_Histogram[level] = partial[0][level] + partial[1][level] + partial[2][level] + partial[3][level];
        if (m_Histogram[level] != 0) {
            if (m_DarkestLevel < 0)
                m_DarkestLevel = level;
            m_LightestLevel = level;
        }
    }
    m_bHistogramValid = true;
    return true;
}

int64_t ImageInfo::GetBlackestOrWhitestPixelsAvg(int32_t hundredths, GrayLevels level, int32_t percent) {
    for (const CachedAverage& cached : m_Averages)
        if (cached.level == level && cached.hundredths == hundredths && cached.percent == percent)
            return cached.value;
    const int64_t margin = MarginToPixels(hundredths);
    if (!m_bHistogramValid || hundredths != m_HistogramMargin) {
        if (!GetHorizontalPixelCounts(static_cast<int32_t>(margin)) || !m_bHistogramValid)
            return 0;
        m_HistogramMargin = hundredths;
    }
    const int64_t area = std::max<int64_t>(m_Width - 2 * margin, 0) * std::max<int64_t>(m_Height - 2 * margin, 0);
    const auto wanted = static_cast<int64_t>(static_cast<float>(percent) / 100.0f * static_cast<float>(area));
    int64_t counted = 0, sum = 0;
    if (wanted > 0 && m_DarkestLevel >= 0) {
        if (level == BlackestPixels) {
            for (int value = m_DarkestLevel; value <= 255 && counted < wanted; ++value) {
                const int64_t count = m_Histogram[value];
                if (count == 0)
                    continue;
                if (counted + count > wanted) {
                    sum += (wanted - counted) * value;
                    counted = wanted;
                } else {
                    sum += count * value;
                    counted += count;
                }
            }
        } else if (level == WhitestPixels) {
            // Pixels still missing below level 1 are black ones and add nothing.
            for (int value = m_LightestLevel; value >= 1 && counted < wanted; --value) {
                const int64_t count = m_Histogram[value];
                if (count == 0)
                    continue;
                if (counted + count > wanted) {
                    sum += (wanted - counted) * value;
                    counted = wanted;
                } else {
                    sum += count * value;
                    counted += count;
                }
            }
        }
    }
    const int32_t average =
        sum == 0 || wanted <= 0
            ? 0
            : static_cast<int32_t>(static_cast<float>(sum) / static_cast<float>(wanted) + 0.5);
    (level == BlackestPixels ? m_BlackestAverage : m_WhitestAverage) = average;
    m_Averages.push_back({level, hundredths, percent, average});
    return average;
}

// ---- spots ----------------------------------------------------------------------------------------

void ImageInfo::ConvertImageToArray(pixelInfo*& records) {
    records = nullptr;
    BITMAPINFOHEADER* bitmap = nullptr;
    if (!m_bImagePresent || !ConvertImageToDIBInMemory(bitmap) || bitmap == nullptr || bitmap->biBitCount != 1 ||
        bitmap->biWidth < 1 || bitmap->biHeight < 1)
        return;
    const int64_t width = bitmap->biWidth, height = bitmap->biHeight;
    records = new (std::nothrow) pixelInfo[static_cast<size_t>(width * height)];
    if (records == nullptr)
        return;
    const uint8_t* bits = DIB::FindDIBBits(bitmap);
    const uint32_t stride = DIB::BytesPerLine(bitmap);
    pixelInfo* record = records;
    for (int64_t y = 0; y < height; ++y) {
        const uint8_t* row = bits + static_cast<size_t>(height - 1 - y) * stride;
        for (int64_t x = 0; x < width; ++x, ++record)
            *record = {(row[x / 8] >> (7 - x % 8)) & 1, 0, static_cast<int32_t>(x), static_cast<int32_t>(y)};
    }
}

bool ImageInfo::GetAvgSpotCount(int32_t hundredths, int32_t& average, SpotTypes type) {
    average = 0;
    BITMAPINFOHEADER* bitmap = nullptr;
    if (!m_bImagePresent || !ConvertImageToDIBInMemory(bitmap) || bitmap == nullptr || bitmap->biBitCount != 1)
        return true;
    const int64_t margin = MarginToPixels(hundredths);
    const int64_t width = bitmap->biWidth - 2 * margin, height = bitmap->biHeight - 2 * margin;
    if (width <= 0 || height <= 0)
        return true;
    const int32_t count = CountSpots(margin, type);
    average = static_cast<int32_t>(static_cast<float>(count) * 200.0f * 200.0f /
                                       static_cast<float>(height * width) +
                                   0.5);
    return true;
}

// The 8-connected sets of black pixels inside the margin, found from the runs of black pixels of
// each row joined with the touching runs of the row above.
int32_t ImageInfo::CountSpots(int64_t margin, SpotTypes type) {
    const int64_t width = m_pDIB->biWidth, height = m_pDIB->biHeight;
    const uint8_t* bits = DIB::FindDIBBits(m_pDIB);
    const uint32_t stride = DIB::BytesPerLine(m_pDIB);
    const int64_t x0 = margin, x1 = width - margin;
    std::vector<SpotRun>& runs = m_SpotRuns;
    std::vector<SpotLabel>& labels = m_SpotLabels;
    runs.clear();
    labels.clear();
    auto find = [&labels](int32_t label) {
        while (labels[static_cast<size_t>(label)].parent != label) {
            SpotLabel& entry = labels[static_cast<size_t>(label)];
            entry.parent = labels[static_cast<size_t>(entry.parent)].parent;
            label = entry.parent;
        }
        return label;
    };
    auto unite = [&](int32_t a, int32_t b) {
        a = find(a);
        b = find(b);
        if (a == b)
            return;
        SpotLabel& into = labels[static_cast<size_t>(a)];
        SpotLabel& from = labels[static_cast<size_t>(b)];
        from.parent = a;
        into.pixels += from.pixels;
        into.left = std::min(into.left, from.left);
        into.right = std::max(into.right, from.right);
        into.top = std::min(into.top, from.top);
        into.bottom = std::max(into.bottom, from.bottom);
    };

    size_t previousBegin = 0, previousEnd = 0;
    for (int64_t y = margin; y < height - margin; ++y) {
        const uint8_t* row = bits + static_cast<size_t>(height - 1 - y) * stride;
        const size_t currentBegin = runs.size();
        size_t touching = previousBegin;
        int64_t x = x0;
        while (x < x1) {
            // The next black pixel.
            int64_t byte = x / 8;
            unsigned value = row[byte] & (0xFFu >> (x % 8));
            while (value == 0) {
                if (++byte * 8 >= x1)
                    break;
                value = row[byte];
            }
            if (value == 0)
                break;
            const int64_t begin = byte * 8 + HighestBit(static_cast<uint8_t>(value));
            if (begin >= x1)
                break;
            // The next white pixel.
            value = ~static_cast<unsigned>(row[byte]) & (0xFFu >> (begin % 8)) & 0xFFu;
            while (value == 0) {
                if (++byte * 8 >= x1)
                    break;
                value = ~static_cast<unsigned>(row[byte]) & 0xFFu;
            }
            const int64_t end = value == 0 ? x1 : std::min(byte * 8 + HighestBit(static_cast<uint8_t>(value)), x1);

            const auto label = static_cast<int32_t>(labels.size());
            labels.push_back({label, static_cast<int32_t>(end - begin), static_cast<int32_t>(begin),
                              static_cast<int32_t>(end - 1), static_cast<int32_t>(y), static_cast<int32_t>(y)});
            runs.push_back({static_cast<int32_t>(begin), static_cast<int32_t>(end), label});
            // Runs of the row above that touch this one, diagonals included.
            while (touching < previousEnd && runs[touching].end < begin)
                ++touching;
            for (size_t above = touching; above < previousEnd && runs[above].begin <= end; ++above)
                unite(runs[above].label, label);
            x = end;
        }
        previousBegin = currentBegin;
        previousEnd = runs.size();
    }

    int32_t count = 0;
    for (size_t i = 0; i < labels.size(); ++i) {
        const SpotLabel& spot = labels[i];
        if (spot.parent != static_cast<int32_t>(i))
            continue;
        if (type == FSTCSpot ? spot.right - spot.left < 3 && spot.bottom - spot.top < 3
                             : type == FederalReserveSpot && spot.pixels < 20)
            ++count;
    }
    return count;
}
