#include "Binarization/ImageBinarization.h"

#include "Logging/IQACallLogger.h"
#include "Logging/IQALog.h"
#include "Support/IniFile.h"

#include <algorithm>
#include <cstring>

using QDR::CString;

namespace {

// A threshold as the pixel loops compare it: below 0 no pixel is black, 255 or more every one is.
int16_t Comparable(int32_t threshold) { return static_cast<int16_t>(std::clamp(threshold, -1, 255)); }

// One row of decisions: bit set (black) where the grey value is at most the column's threshold;
// the leftmost pixel is the highest bit of the first byte.
void DecideRow(const uint8_t* grey, const int16_t* thresholds, int32_t width, uint8_t* out) {
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        unsigned byte = 0;
        for (int bit = 0; bit < 8; ++bit)
            byte |= static_cast<unsigned>(grey[x + bit] <= thresholds[x + bit]) << (7 - bit);
        out[x / 8] = static_cast<uint8_t>(byte);
    }
    if (x < width) {
        unsigned byte = 0;
        for (int bit = 0; x + bit < width; ++bit)
            byte |= static_cast<unsigned>(grey[x + bit] <= thresholds[x + bit]) << (7 - bit);
        out[x / 8] = static_cast<uint8_t>(byte);
    }
}

} // namespace

int32_t ImageBinarization::BuiltInThreshold(int32_t average) { return std::max(55, (85 * average + 50) / 100); }

const int32_t* ImageBinarization::BuiltInTable() {
    static const struct Table {
        int32_t values[256];
        Table() {
            for (int32_t a = 0; a < 256; ++a)
                values[a] = BuiltInThreshold(a);
        }
    } table;
    return table.values;
}

ImageBinarization::ImageBinarization(IQALog* log) : m_pLog(log), m_pThresholds(BuiltInTable()) {
    ImageTestArrayCallLogger call(m_pLog, "IB::IB()");
    Reserve(InitialCapacity);
}

ImageBinarization::~ImageBinarization() { Delete2DArray(m_ColumnCaches, m_Capacity); }

int32_t** ImageBinarization::Create2DArray(int32_t columns, int32_t rows) {
    ImageTestArrayCallLogger call(m_pLog, "IB::Create2DArray()");
    columns = std::max(columns, 0);
    rows = std::max(rows, 0);
    auto** array = new int32_t*[static_cast<size_t>(columns)]();
    try {
        for (int32_t c = 0; c < columns; ++c) {
            array[c] = new int32_t[static_cast<size_t>(rows)];
            std::fill_n(array[c], rows, -1);
        }
    } catch (...) {
        Delete2DArray(array, columns);
        throw;
    }
    return array;
}

void ImageBinarization::Delete2DArray(int32_t** array, int32_t columns) {
    if (array == nullptr)
        return;
    for (int32_t c = 0; c < columns; ++c)
        delete[] array[c];
    delete[] array;
}

void ImageBinarization::Reserve(int32_t width) {
    if (width <= m_Capacity)
        return;
    int32_t** caches = Create2DArray(width, WindowSize);
    try {
        m_ColumnSums.assign(static_cast<size_t>(width), -1);
        m_ColumnThresholds.assign(static_cast<size_t>(width), 0);
    } catch (...) {
        Delete2DArray(caches, width);
        throw;
    }
    Delete2DArray(m_ColumnCaches, m_Capacity);
    m_ColumnCaches = caches;
    m_Capacity = width;
}

void ImageBinarization::ReloadOptions(const CString& optionsFilePath) {
    if (m_pOptionFile == nullptr)
        return;
    CString name = m_pOptionFile->GetString("IQA.General", "Threshold", "");
    if (name.IsEmpty()) {
        m_pThresholds = BuiltInTable();
    } else {
        // A name without a drive is taken beside the options file, as far as its path has
        // backslashes; here that usually leaves the name as it stands.
        if (name.Find(":\\") < 0) {
            const int slash = optionsFilePath.ReverseFind('\\');
            if (slash >= 0)
                name = optionsFilePath.Left(slash + 1) + name;
        }
        LoadThreshold(name);
    }
    m_Variant =
        m_pOptionFile->GetString("IQA.Binarization", "Optimized for", "Speed").CompareNoCase("Speed") == 0 ? Speed
                                                                                                          : Clipped;
}

bool ImageBinarization::LoadThreshold(const CString& path) {
    CString keyText;
    return ReadThresholdFile(path.c_str(), keyText);
}

bool ImageBinarization::ReadThresholdFile(const char* path, CString& keyText) {
    const IniFile file(path ? path : "");
    for (int32_t average = 0; average < 256; ++average) {
        keyText.Format("AvgValue %d", average);
        const int value = file.GetInt("Thresholds", keyText, -256);
        if (value == -256) {
            m_pThresholds = BuiltInTable();
            return false;
        }
        m_LoadedThresholds[average] = value;
    }
    m_pThresholds = m_LoadedThresholds;
    return true;
}

BITMAPINFOHEADER* ImageBinarization::ReadImageAsDIB(RasterImage* image) {
    if (image == nullptr)
        return nullptr;
    try {
        return image->GetDIB();
    } catch (...) {
        if (m_pLog)
            m_pLog->LogImageTestArrayError("Failed to retrieve the internal bmp.");
        return nullptr;
    }
}

void ImageBinarization::StartConversion(RasterImage* grey, RasterImage* bitonal) {
    if (grey == nullptr || bitonal == nullptr)
        return;
    try {
        bitonal->SetPaletteColor(0, {255, 255, 255, 0});
        bitonal->SetPaletteColor(1, {0, 0, 0, 0});
        if (BITMAPINFOHEADER* header = bitonal->GetDIB())
            header->biClrImportant = 2;
        bitonal->Clear(0);
    } catch (...) {
        if (m_pLog)
            m_pLog->LogImageTestArrayError("Failed to initialize destination image.");
        return;
    }
    if (m_Variant == Speed)
        ConvertGrayToBWDib(grey, bitonal);
    else
        StockConvertGrayToBWDib(grey, bitonal);
}

void ImageBinarization::ConvertGrayToBWDib(RasterImage* grey, RasterImage* bitonal) {
    ImageTestArrayCallLogger call(m_pLog, "IB::CGBW()");
    BITMAPINFOHEADER* source = ReadImageAsDIB(grey);
    BITMAPINFOHEADER* destination = ReadImageAsDIB(bitonal);
    if (source == nullptr || destination == nullptr || source->biBitCount != 8 || destination->biBitCount != 1 ||
        source->biWidth != destination->biWidth || source->biHeight != destination->biHeight)
        return;
    const int32_t width = source->biWidth, height = source->biHeight;
    Reserve(width);
    std::fill_n(m_ColumnSums.begin(), m_Capacity, -1);
    for (int32_t c = 0; c < m_Capacity; ++c)
        std::fill_n(m_ColumnCaches[c], WindowSize, -1);
    if (width < WindowSize || height < WindowSize)
        return;
    const uint8_t* greyBits = DIB::FindDIBBits(source);
    const uint32_t greyStride = DIB::BytesPerLine(source);
    uint8_t* bwBits = DIB::FindDIBBits(destination);
    const uint32_t bwStride = DIB::BytesPerLine(destination);
    auto greyRow = [&](int32_t y) { return greyBits + static_cast<size_t>(height - 1 - y) * greyStride; };
    auto bwRow = [&](int32_t y) { return bwBits + static_cast<size_t>(height - 1 - y) * bwStride; };
    constexpr int32_t half = WindowSize / 2;
    int32_t* sums = m_ColumnSums.data();
    int16_t* thresholds = m_ColumnThresholds.data();

    // Window centres run from row 12 to row H - 13 and column 12 to column W - 13; the pixels of the
    // border bands are decided by the nearest centre, so every window holds 625 pixels.
    for (int32_t x = 0; x < width; ++x)
        sums[x] = 0;
    for (int32_t y = 0; y < WindowSize; ++y) {
        const uint8_t* row = greyRow(y);
        for (int32_t x = 0; x < width; ++x)
            sums[x] += row[x];
    }
    for (int32_t centreRow = half; centreRow <= height - 1 - half; ++centreRow) {
        if (centreRow > half) {
            const uint8_t* entering = greyRow(centreRow + half);
            const uint8_t* leaving = greyRow(centreRow - half - 1);
            for (int32_t x = 0; x < width; ++x)
                sums[x] += entering[x] - leaving[x];
        }
        int32_t window = 0;
        for (int32_t x = 0; x < WindowSize; ++x)
            window += sums[x];
        for (int32_t centre = half;; ++centre) {
            thresholds[centre] = Comparable(m_pThresholds[window / (WindowSize * WindowSize)]);
            if (centre == width - 1 - half)
                break;
            window += sums[centre + half + 1] - sums[centre - half];
        }
        std::fill_n(thresholds, half, thresholds[half]);
        std::fill_n(thresholds + width - half, half, thresholds[width - 1 - half]);

        const int32_t first = centreRow == half ? 0 : centreRow;
        const int32_t last = centreRow == height - 1 - half ? height - 1 : centreRow;
        for (int32_t y = first; y <= last; ++y)
            DecideRow(greyRow(y), thresholds, width, bwRow(y));
    }
}

void ImageBinarization::StockConvertGrayToBWDib(RasterImage* grey, RasterImage* bitonal) {
    BITMAPINFOHEADER* source = ReadImageAsDIB(grey);
    BITMAPINFOHEADER* destination = ReadImageAsDIB(bitonal);
    if (source == nullptr || destination == nullptr || source->biBitCount != 8 || destination->biBitCount != 1 ||
        source->biWidth != destination->biWidth || source->biHeight != destination->biHeight)
        return;
    const int32_t width = source->biWidth, height = source->biHeight;
    Reserve(width);
    const uint8_t* greyBits = DIB::FindDIBBits(source);
    const uint32_t greyStride = DIB::BytesPerLine(source);
    uint8_t* bwBits = DIB::FindDIBBits(destination);
    const uint32_t bwStride = DIB::BytesPerLine(destination);
    auto greyRow = [&](int32_t y) { return greyBits + static_cast<size_t>(height - 1 - y) * greyStride; };
    constexpr int32_t half = WindowSize / 2;
    int32_t* sums = m_ColumnSums.data();
    int16_t* thresholds = m_ColumnThresholds.data();

    // Column sums over the rows of the window clipped to the image, moved down one row at a time.
    std::fill_n(sums, width, 0);
    for (int32_t y = 0; y <= std::min(half, height - 1); ++y) {
        const uint8_t* row = greyRow(y);
        for (int32_t x = 0; x < width; ++x)
            sums[x] += row[x];
    }
    for (int32_t y = 0; y < height; ++y) {
        if (y > 0) {
            if (y + half < height) {
                const uint8_t* entering = greyRow(y + half);
                for (int32_t x = 0; x < width; ++x)
                    sums[x] += entering[x];
            }
            if (y - half - 1 >= 0) {
                const uint8_t* leaving = greyRow(y - half - 1);
                for (int32_t x = 0; x < width; ++x)
                    sums[x] -= leaving[x];
            }
        }
        const int32_t rows = std::min(y + half, height - 1) - std::max(y - half, 0) + 1;
        int32_t window = 0;
        for (int32_t x = 0; x <= std::min(half, width - 1); ++x)
            window += sums[x];
        for (int32_t x = 0; x < width; ++x) {
            if (x > 0) {
                if (x + half < width)
                    window += sums[x + half];
                if (x - half - 1 >= 0)
                    window -= sums[x - half - 1];
            }
            const int32_t columns = std::min(x + half, width - 1) - std::max(x - half, 0) + 1;
            thresholds[x] = Comparable(m_pThresholds[window / (rows * columns)]);
        }
        DecideRow(greyRow(y), thresholds, width, bwBits + static_cast<size_t>(height - 1 - y) * bwStride);
    }
}

void ImageBinarization::GetPixelSumWindow(const uint8_t* data, int32_t stride, int32_t width, int32_t height,
                                          int32_t* sums) {
    for (int32_t i = 0; i < height; ++i) {
        const uint8_t* row = data - static_cast<ptrdiff_t>(i) * stride;
        int32_t sum = 0;
        for (int32_t x = 0; x < width; ++x)
            sum += row[x];
        sums[i] = sum;
    }
}

int32_t ImageBinarization::GetPixelWindowColumnSum(const uint8_t* data, int32_t stride, int32_t count,
                                                   int32_t& first) {
    first = count > 0 ? data[0] : 0;
    return StockGetPixelWindowColumnSum(data, stride, count);
}

int32_t ImageBinarization::StockGetPixelSumWindow(const uint8_t* data, int32_t stride, int32_t width,
                                                  int32_t height) {
    int32_t sum = 0;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            sum += data[static_cast<ptrdiff_t>(y) * stride + x];
    return sum;
}

int32_t ImageBinarization::StockGetPixelWindowColumnSum(const uint8_t* data, int32_t stride, int32_t count) {
    int32_t sum = 0;
    for (int32_t i = 0; i < count; ++i)
        sum += data[static_cast<ptrdiff_t>(i) * stride];
    return sum;
}
