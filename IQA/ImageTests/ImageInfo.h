#pragma once
// One decoded image of a test array slot: its identity, geometry, resolution and compressed size,
// length conversions, and the working bitmap every pixel measurement runs on.

#include "ImageProcessing/QdTiffImage.h"
#include "ImageTests/IQATypes.h"
#include "Binarization/DIB.h"
#include "Support/QdrString.h"
#include "Utility/IQAImageFileFormatReader.h"
#include "Utility/RasterImage.h"

#include <cstdint>
#include <vector>

class IQALog;

// Which end of the grey levels an average is taken from.
enum GrayLevels {
    BlackestPixels = 0,
    WhitestPixels = 1,
};

// How small specks of black are told from the rest: an FSTC spot fits a 3 x 3 box, a Federal
// Reserve spot has fewer than 20 pixels.
enum SpotTypes {
    FSTCSpot = 0,
    FederalReserveSpot = 1,
};

class ImageInfo {
public:
    ImageInfo();
    virtual ~ImageInfo();
    ImageInfo(const ImageInfo&) = delete;
    ImageInfo& operator=(const ImageInfo&) = delete;

    void SetImageType(IQASides side, IQAColorTypes colorType, ProcessedImageTypes kind);
    bool UseImageCtrl(RasterImage* decoder) {
        m_pImage = decoder;
        return true;
    }
    RasterImage* GetImageCtrl() const { return m_pImage; }
    // A page below 1 means `data` holds a whole image file, copied before it is decoded; page 1 or
    // more a page of the file whose bytes are given. A new image first drops everything the record
    // measured of the one before.
    bool UseImage(const void* data, int64_t byteCount, int64_t page, int format);
    bool LoadBitmapInfo(ImageSource source, const void* data, int64_t byteCount, const ImageInfo* other, int32_t page);
    bool LoadBitmapCommonInfo(int32_t page);
    bool VerifyBitsPerPixel();
    void DiscardImage();
    bool IsImagePresent() const { return m_bImagePresent; }
    void SetImagePresent(bool present) { m_bImagePresent = present; }
    void UseLog(IQALog* log) { m_pLog = log; }

    int64_t GetImageWidthInPixels() const { return m_Width; }
    int64_t GetImageHeightInPixels() const { return m_Height; }
    int64_t GetImageXRes() const { return m_XRes; }
    int64_t GetImageYRes() const { return m_YRes; }
    int16_t GetBitsPerPixel() const { return m_BitsPerPixel; }
    int64_t GetImageCompressedSize() const { return m_CompressedSize; }
    IQAColorTypes GetColorType() const { return m_ColorType; }
    IQASides GetSide() const { return m_Side; }
    ProcessedImageTypes GetProcessedImageType() const { return m_Kind; }
    QDR::CString GetColorTypeString() const;
    QDR::CString GetSideString() const;

    int64_t GetImageWidthIn100th();
    int64_t GetImageHeightIn100th();
    int64_t GetImageWidthIn10th();
    int64_t GetImageHeightIn10th();
    int64_t GetImage100thsToPixels(int64_t hundredths) const;
    int64_t GetImagePixelsTo10ths(int64_t pixels) const;
    int64_t GetDPIRes(bool horizontal) const { return horizontal ? m_XRes : m_YRes; }
    void SetImageCompressedSize(long size) { m_CompressedSize = size; }
    void SetImageXRes(int64_t dpi);
    void SetImageYRes(int64_t dpi);

    // Made once per image; in a bitonal bitmap a set bit is black.
    bool ConvertImageToDIBInMemory(BITMAPINFOHEADER*& bitmap);
    void GetDIBRowByteCount(const BITMAPINFOHEADER* bitmap, int32_t& rowStride, int32_t& pixelBytes,
                            uint8_t& lastByteMask) const;
    void GetDIBRowMemoryByteCount(const BITMAPINFOHEADER* bitmap, int32_t& rowStride) const;
    static uint8_t GetLeftByteRemainderBitMask(int32_t n);
    static uint8_t GetRightByteRemainderBitMask(int32_t n);
    static int32_t ConvertPixelMaskToBitCount(uint8_t mask);

    void SetTopLeftFoldedCorner(int32_t width, int32_t height) { m_FoldedCorners[0] = {width, height}; }
    void GetTopLeftFoldedCorner(int32_t& width, int32_t& height) const { Corner(0, width, height); }
    void SetTopRightFoldedCorner(int32_t width, int32_t height) { m_FoldedCorners[1] = {width, height}; }
    void GetTopRightFoldedCorner(int32_t& width, int32_t& height) const { Corner(1, width, height); }
    void SetBottomLeftFoldedCorner(int32_t width, int32_t height) { m_FoldedCorners[2] = {width, height}; }
    void GetBottomLeftFoldedCorner(int32_t& width, int32_t& height) const { Corner(2, width, height); }
    void SetBottomRightFoldedCorner(int32_t width, int32_t height) { m_FoldedCorners[3] = {width, height}; }
    void GetBottomRightFoldedCorner(int32_t& width, int32_t& height) const { Corner(3, width, height); }

    // Diagnostics: "BitCount.txt" in the working folder, and a bitmap file whose length stands in
    // bytes 2 to 5 of `data`.
    bool DumpPixelCount(const int32_t* values, int32_t count) const;
    static bool WriteDIBToFile(const uint8_t* data, const char* path);

    // Row black counts, one per bitmap row from the bottom; grown to the tallest image, never shrunk.
    std::vector<int32_t>& RowCounts() { return m_RowCounts; }
    bool RowCountsValid() const { return m_bRowCountsValid; }

    // ---- measurements of the working bitmap, each made on first use and kept until a discard ----
    // Margins h are in hundredths of an inch and become pixels along the vertical resolution,
    // held inside the image; the inner rectangle of a margin is what lies inside it.

    // Black pixels per row of a bitonal image, the grey histogram of the inner rectangle of a
    // greyscale one (margin in pixels); true for colour without doing anything.
    bool GetHorizontalPixelCounts(int32_t marginPixels);
    bool GetBWHorizontalPixelCounts(int32_t* counts, BITMAPINFOHEADER* bitmap);
    bool GetGrayscalePixelCounts(int32_t marginPixels);

    // Whole black rows at the top and bottom (0 before the row counts exist).
    int64_t GetFramePixelsTop();
    int64_t GetFramePixelsBottom();
    // The narrowest black run at each end of the rows between the top and bottom frames; each also
    // builds its per-row array (H entries from the top row, W for frame rows).
    int64_t GetFramePixelsLeft();
    int64_t GetFramePixelsRight();
    // Null until built.
    const int32_t* GetFramePixelsArrayLeft() const { return m_FrameLeft.empty() ? nullptr : m_FrameLeft.data(); }
    const int32_t* GetFramePixelsArrayRight() const { return m_FrameRight.empty() ? nullptr : m_FrameRight.data(); }
    // Per column (W entries from the left) the black pixels above (below) its first white one: H in
    // the left and right frames, -1 for a column black throughout; null without a bitmap.
    const int32_t* GetFramePixelsArrayTop();
    const int32_t* GetFramePixelsArrayBottom();

    int64_t GetBlackLeftBoundaryPixelCount(int32_t hundredths);
    int64_t GetBlackRightBoundaryPixelCount(int32_t hundredths);
    int64_t GetBlackLeftBoundaryPixelCount(int64_t marginPixels, int64_t height, BITMAPINFOHEADER* bitmap);
    int64_t GetBlackRightBoundaryPixelCount(int64_t marginPixels, int64_t height, int64_t width,
                                            BITMAPINFOHEADER* bitmap);
    int64_t GetBlackPixelCount(int32_t hundredths);
    int64_t GetPixelCount(int32_t hundredths);
    // The average grey level (0 black to 255 white) of that share of the darkest or lightest
    // pixels of the inner rectangle; each level, margin and share keeps its own value.
    int64_t GetBlackestOrWhitestPixelsAvg(int32_t hundredths, GrayLevels level, int32_t percent);
    // One pixel of the working bitmap: value non-zero for black; state 0 not seen, 1 queued, 2 done;
    // x the column, y the row from the top.
    struct pixelInfo {
        int32_t value, state, x, y;
    };
    // W x H records, row by row from the top, of a bitonal record's working bitmap; null without
    // one. The caller frees them with delete[].
    void ConvertImageToArray(pixelInfo*& records);
    // Spots of that type per 200 x 200 pixels of the inner rectangle; always true.
    bool GetAvgSpotCount(int32_t hundredths, int32_t& average, SpotTypes type);
    // Of a 1-bit row: the margin in pixels, H - 2m, and the first byte, byte count and edge masks
    // of the inner columns.
    void GetBorderInfo(int32_t hundredths, int64_t& marginPixels, int64_t& innerHeight, int64_t& firstByte,
                       int64_t& byteCount, uint8_t& firstMask, uint8_t& lastMask);
    // The margin in pixels of a margin in hundredths of an inch, held to 0..max(W, H).
    int64_t MarginToPixels(int32_t hundredths) const;

    static uint32_t m_ByteToBitCount[256];
    static bool m_HaveBitToByteCount;
    static void SetupByteToBitCountTable();

private:
    struct CornerSize {
        int32_t width, height;
    };
    void Corner(int i, int32_t& width, int32_t& height) const {
        width = m_FoldedCorners[i].width;
        height = m_FoldedCorners[i].height;
    }
    // Everything measured or made from the current image.
    void DropMeasurements();
    // A fixed text on the image-information error channel, when there is a log.
    void LogError(const char* text) const;
    // The working bitmap of a bitonal record with its row layout; false (and the message) without.
    bool BitonalBitmap(BITMAPINFOHEADER*& bitmap);
    // The black runs at one end of each row between the frames into `frame`; the narrowest one.
    int64_t FrameRuns(bool left, std::vector<int32_t>& frame);
    const int32_t* ColumnDepths(bool top, std::vector<int32_t>& depths);
    int32_t CountSpots(int64_t margin, SpotTypes type);

    struct CachedAverage {
        int32_t level, hundredths, percent, value;
    };

    std::vector<int32_t> m_RowCounts;
    IQAImageFileFormatReader m_FormatReader;
    CornerSize m_FoldedCorners[4] = {};
    QdTiffImage m_TiffReader;
    DIB m_Dib;
    RasterImage* m_pImage = nullptr;
    RasterImage m_WorkingCopy;
    IQASides m_Side = static_cast<IQASides>(-1);
    IQAColorTypes m_ColorType = static_cast<IQAColorTypes>(-1);
    bool m_bImagePresent = false;
    bool m_bTiff = false;
    ProcessedImageTypes m_Kind = DeliveredImage;
    int64_t m_WidthIn100th = -1, m_HeightIn100th = -1, m_WidthIn10th = -1, m_HeightIn10th = -1;
    int64_t m_BottomFrameRows = -1, m_TopFrameRows = -1, m_MinLeftRun = -1, m_MinRightRun = -1;
    std::vector<int32_t> m_FrameLeft, m_FrameRight, m_FrameTop, m_FrameBottom;
    int32_t m_DarkestLevel = -1, m_LightestLevel = -1, m_BlackestAverage = -1, m_WhitestAverage = -1;
    bool m_bHistogramValid = false;
    uint32_t m_Histogram[256] = {};
    // The margin (hundredths) the histogram was last built for by an average, and the averages made.
    int32_t m_HistogramMargin = 0;
    std::vector<CachedAverage> m_Averages;
    int64_t m_CompressedSize = -1;
    int16_t m_BitsPerPixel = -1;
    int64_t m_Width = -1, m_Height = -1, m_XRes = -1, m_YRes = -1;
    IQALog* m_pLog = nullptr;
    bool m_bRowCountsValid = false;
    BITMAPINFOHEADER* m_pDIB = nullptr;
    int64_t m_BlackPixelCount = -1;
    int32_t m_LastMargin = 0;
    // Working space of the spot count, kept between calls.
    struct SpotRun {
        int32_t begin, end, label;
    };
    struct SpotLabel {
        int32_t parent, pixels, left, right, top, bottom;
    };
    std::vector<SpotRun> m_SpotRuns;
    std::vector<SpotLabel> m_SpotLabels;
};
