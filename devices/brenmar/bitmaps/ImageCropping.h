#pragma once
// Finds where a scanned document begins and ends in a bitmap's rows (bottom-up, padded to four
// bytes) by runs of pixels that differ from the background, and crops the bitmap to it.

#include <cstdint>

namespace brm {

class CImageCropping {
public:
    static constexpr int kErrorNoMemory = 8;

    CImageCropping() = default;
    virtual ~CImageCropping();
    CImageCropping(const CImageCropping&) = delete;
    CImageCropping& operator=(const CImageCropping&) = delete;

    int SetPelsThreshold(unsigned short threshold, unsigned short horizontal, unsigned short vertical,
                         unsigned short skipStep, unsigned short documentStep);
    int SetRefProfile(unsigned char* profile, unsigned size, int perColumn);
    void CalculateParams(unsigned width, unsigned height, unsigned xResolution, unsigned yResolution, unsigned depth,
                         unsigned rowSize);

    unsigned FindUpperBorder(unsigned char* bits, unsigned width, unsigned height, unsigned xResolution,
                             unsigned yResolution, unsigned depth, unsigned rowSize);
    unsigned FindBottomBorder(unsigned char* bits, unsigned width, unsigned height, unsigned xResolution,
                              unsigned yResolution, unsigned depth, unsigned rowSize);
    unsigned FindRightBorder(unsigned char* bits, unsigned width, unsigned height, unsigned xResolution,
                             unsigned yResolution, unsigned depth, unsigned rowSize);
    unsigned FindLeftBorder(unsigned char* bits, unsigned width, unsigned height, unsigned xResolution,
                            unsigned yResolution, unsigned depth, unsigned rowSize);
    unsigned FindUpperBorder_HorProfile(unsigned char* bits, unsigned width, unsigned height, unsigned xResolution,
                                        unsigned yResolution, unsigned depth, unsigned rowSize);
    unsigned FindBottomBorder_HorProfile(unsigned char* bits, unsigned width, unsigned height, unsigned xResolution,
                                         unsigned yResolution, unsigned depth, unsigned rowSize);
    unsigned FindRightBorder_HorProfile(unsigned char* bits, unsigned width, unsigned height, unsigned xResolution,
                                        unsigned yResolution, unsigned depth, unsigned rowSize);
    unsigned FindLeftBorder_HorProfile(unsigned char* bits, unsigned width, unsigned height, unsigned xResolution,
                                       unsigned yResolution, unsigned depth, unsigned rowSize);
    unsigned FindUpperBorder_VertProfile(unsigned char* bits, unsigned width, unsigned height, unsigned xResolution,
                                         unsigned yResolution, unsigned depth, unsigned rowSize);
    unsigned FindBottomBorder_VertProfile(unsigned char* bits, unsigned width, unsigned height, unsigned xResolution,
                                          unsigned yResolution, unsigned depth, unsigned rowSize);
    unsigned FindRightBorder_VertProfile(unsigned char* bits, unsigned width, unsigned height, unsigned xResolution,
                                         unsigned yResolution, unsigned depth, unsigned rowSize);
    unsigned FindLeftBorder_VertProfile(unsigned char* bits, unsigned width, unsigned height, unsigned xResolution,
                                        unsigned yResolution, unsigned depth, unsigned rowSize);
    int Crop(unsigned char* bits, unsigned* width, unsigned* height, unsigned xResolution, unsigned yResolution,
             unsigned depth, unsigned borders, unsigned rowSize);

    int LastError() const { return m_lastError; }
    unsigned HorizontalMargin() const { return m_horizontalMargin; }
    unsigned VerticalMargin() const { return m_verticalMargin; }
    unsigned RowSize() const { return m_rowSize; }

private:
    enum class Border { upper, bottom, right, left };
    enum class Test { plain, perColumn, perRow };
    unsigned Search(Border border, Test test, const unsigned char* bits, unsigned width, unsigned height,
                    unsigned xResolution, unsigned yResolution, unsigned depth, unsigned rowSize);

    int m_lastError = 0;
    unsigned m_horizontalMargin = 0;
    unsigned m_verticalMargin = 0;
    unsigned m_threshold = 64;
    unsigned char* m_profile = nullptr;
    int m_profilePerColumn = 0;
    unsigned m_skipStep = 2;
    unsigned m_documentStep = 1;
    unsigned m_horizontalSetting = 20;
    unsigned m_verticalSetting = 20;
    unsigned m_rowSize = 0;
    unsigned m_profileSize = 0;
};

} // namespace brm
