#pragma once
// Turns an 8-bit greyscale image into a 1-bit one: a pixel is black when its grey value is at most
// the threshold of the average grey level of the 25 x 25 pixels around it. The thresholds come
// from a built-in table or a threshold file; the windows are either held inside the image
// ("Speed") or clipped at its border.

#include "Binarization/DIB.h"
#include "Support/QdrString.h"
#include "Utility/RasterImage.h"

#include <cstdint>
#include <vector>

class IniFile;
class IQALog;

class ImageBinarization {
public:
    enum Variant : int32_t {
        Speed = 0,
        Clipped = 1,
    };
    static constexpr int32_t WindowSize = 25;
    static constexpr int32_t InitialCapacity = 3500;

    explicit ImageBinarization(IQALog* log);
    ~ImageBinarization();
    ImageBinarization(const ImageBinarization&) = delete;
    ImageBinarization& operator=(const ImageBinarization&) = delete;

    void UseOptionFile(IniFile* file) { m_pOptionFile = file; }
    void UseLog(IQALog* log) { m_pLog = log; }
    // "Threshold" of "IQA.General" and "Optimized for" of "IQA.Binarization".
    void ReloadOptions(const QDR::CString& optionsFilePath);
    bool LoadThreshold(const QDR::CString& path);
    // True when all 256 thresholds were read; otherwise the built-in table is in use.
    bool ReadThresholdFile(const char* path, QDR::CString& keyText);

    // Binarises the 8-bit `grey` into the 1-bit `bitonal` of the same size.
    void StartConversion(RasterImage* grey, RasterImage* bitonal);
    void ConvertGrayToBWDib(RasterImage* grey, RasterImage* bitonal);
    void StockConvertGrayToBWDib(RasterImage* grey, RasterImage* bitonal);
    BITMAPINFOHEADER* ReadImageAsDIB(RasterImage* image);

    // Sums of 8-bit pixels one stride apart: of `height` rows of `width` pixels, the i-th lying i
    // strides before `data`, into `sums`; of `count` pixels down a column (the first into `first`);
    // of a `width` x `height` rectangle; of a column.
    static void GetPixelSumWindow(const uint8_t* data, int32_t stride, int32_t width, int32_t height, int32_t* sums);
    static int32_t GetPixelWindowColumnSum(const uint8_t* data, int32_t stride, int32_t count, int32_t& first);
    static int32_t StockGetPixelSumWindow(const uint8_t* data, int32_t stride, int32_t width, int32_t height);
    static int32_t StockGetPixelWindowColumnSum(const uint8_t* data, int32_t stride, int32_t count);

    // A table of `columns` arrays of `rows` values, every value -1; freed with Delete2DArray.
    int32_t** Create2DArray(int32_t columns, int32_t rows);
    static void Delete2DArray(int32_t** array, int32_t columns);

    // max(55, round(0.85 a)) for the average a.
    static int32_t BuiltInThreshold(int32_t average);
    const int32_t* Thresholds() const { return m_pThresholds; }
    bool UsesBuiltInThresholds() const { return m_pThresholds == BuiltInTable(); }
    Variant GetVariant() const { return m_Variant; }
    int32_t GetCapacity() const { return m_Capacity; }

private:
    static const int32_t* BuiltInTable();
    // Room for an image `width` pixels wide; grown, never shrunk.
    void Reserve(int32_t width);

    IniFile* m_pOptionFile = nullptr;
    IQALog* m_pLog = nullptr;
    const int32_t* m_pThresholds;
    int32_t m_LoadedThresholds[256] = {};
    // Per column: the sum of the window rows' pixels of that column, and the threshold that decides
    // the pixels of that column in the rows being decided.
    std::vector<int32_t> m_ColumnSums;
    std::vector<int16_t> m_ColumnThresholds;
    // The 25 segment sums of each column's window, -1 when not in use. Held and reset at each
    // conversion; the sums themselves are kept in m_ColumnSums.
    int32_t** m_ColumnCaches = nullptr;
    int32_t m_Capacity = 0;
    Variant m_Variant = Speed;
};
