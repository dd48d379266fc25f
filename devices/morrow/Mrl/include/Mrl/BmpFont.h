#pragma once
// A fixed-cell bitmap font kept in a BMP sheet that paints text into page images, and the look-up
// of the library's font folder.
#include "MrlIp/Img.h"

#include <cstddef>
#include <cstdint>

namespace Mrl::Pixvo {

struct MrlBmpFontInfo {
    uint32_t dwSize; // 36
    int32_t nCharWidth;
    int32_t nCharHeight;
    int32_t nCharPitch;
    int32_t nLinePitch;
    int32_t nOffsetX;
    int32_t nOffsetY;
    int32_t nRotate;
    uint32_t dwCopyMode; // 0 copy, 1 OR, 2 AND
};
static_assert(sizeof(MrlBmpFontInfo) == 36);

class CMrlBmpFont {
public:
    // Turns an image by a multiple of 90 degrees in place; false for other angles or on failure.
    using Rotator = bool (*)(CImg& image, long degrees);

    static CMrlBmpFont* Create(const char* path, const MrlBmpFontInfo& info);
    virtual ~CMrlBmpFont();
    CMrlBmpFont(const CMrlBmpFont&) = delete;
    CMrlBmpFont& operator=(const CMrlBmpFont&) = delete;

    bool PaintString(CImg& page, bool vertical, long x, long y, const char* text);
    bool PaintStringH(CImg& page, long x, long y, const char* text);
    bool PaintStringV(CImg& page, long x, long y, const char* text);
    bool PaintChar(CImg& page, long x, long y, unsigned char code);
    bool SetFontImgFormat(long bitsPerSample, long samplesPerPixel);
    bool RotateFont(long degrees);

    // The right-angle turn the glyphs are rotated with; none set: only angle 0 succeeds.
    static void setRotator(Rotator rotator);

    // Left, top, right, bottom of the last painted string.
    const long* lastRect() const { return m_rcString; }
    const CImg& sheet() const { return m_img; }

    static void Copy(unsigned char* target, const unsigned char* source, unsigned long length, unsigned long mode);
    static void BlockCopy(unsigned char* target, long targetStep, const unsigned char* source, long sourceStep,
                          unsigned long length, long rows, unsigned long mode);
    static void BlockCopyBits(unsigned char* target, long targetStep, long targetBit, const unsigned char* source,
                              long sourceStep, long sourceBit, long bits, long rows, unsigned long mode);
    static unsigned long ReadBits(const unsigned char* source, long bit, long count);
    static void WriteBits(unsigned char* target, long bit, long count, unsigned long value);

private:
    CMrlBmpFont() = default;
    void updateLayout();
    bool copyCell(long index, CImg& cell, bool toCell);
    void grow(long x, long y);

    CImg m_img;
    long m_nCharWidth = 0;
    long m_nCharHeight = 0;
    long m_nCharPitch = 0;
    long m_nLinePitch = 0;
    long m_nOffsetX = 0;
    long m_nOffsetY = 0;
    long m_nRotate = 0;
    unsigned long m_dwCopyMode = 0;
    long m_nCharRowBytes = 0;
    long m_nDivisor = 1;
    long m_nCellsPerRow = 0;
    long m_rcString[4] = {0, 0, 0, 0};
};

// Writes the font folder, ending in "/", into buffer: the folder named by PELLIX_MORROW_FONT_DIR,
// else "PixvoMRT4-resources/Font/" beside the library; 0 when it is missing, empty or does not fit.
int copyResourceDir(char* buffer, size_t size);

} // namespace Mrl::Pixvo
