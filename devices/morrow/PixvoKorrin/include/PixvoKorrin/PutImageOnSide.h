#pragma once
// The side-by-side step: a left and a right image are joined line by line into one wider image,
// whole or in strips; lines one side cannot pair yet are kept for the next strip.
#include "PixvoKorrin/IPBase.h"
#include "PixvoKorrin/StepRecords.h"

namespace Mrl::Pixvo {

// What the joining step needs of a side's shading step: painting its platen colour on every pixel
// of the image outside a rectangle (left, top, right, bottom; right and bottom excluded).
class CPlatenPainter {
public:
    virtual ~CPlatenPainter() = default;
    virtual long fixPlatenImage(CImg& image, long left, long top, long right, long bottom) = 0;
};

class CPutImageOnSide : public CIPBase {
public:
    const char* getName() const override { return "PutImageOnSide"; }
    long setInfo(CImg& image, void* info) override;
    long setInfoFirst(CImg& image, void* info) override { return setInfo(image, info); }
    long setInfoMiddle(CImg& image, void* info) override;
    long setInfoLast(CImg& image, void* info) override { return setInfoMiddle(image, info); }
    long IP(CImg& page) override;
    long IPFirst(CImg& strip) override { return PutImageOnSide(strip, false); }
    long IPMiddle(CImg& strip) override { return PutImageOnSide(strip, false); }
    long IPLast(CImg& strip) override { return IP(strip); }

    // Joins the step's image with the record's other image into the step's image. Tall: as many
    // lines as the longer side (page, last strip); otherwise as many as the shorter side.
    long PutImageOnSide(CImg& image, bool tall);

    // Bit helpers; bit 7 of a byte is its first pixel.
    static void MemBitCpy(unsigned char* destination, long bitOffset, const unsigned char* source, long bitCount);
    static void MemBitOn(unsigned char* buffer, long bitOffset, long bitCount);
    static void MemBitOff(unsigned char* buffer, long bitOffset, long bitCount);

    const CImg& leftover(int side) const { return m_leftover[side ? 1 : 0]; }

    // A side's line form as last seen on this page, for a last strip that brings none of its lines.
    struct SideForm {
        bool known = false;
        long width = 0, sync = 0, bps = 0, spp = 0, xResolution = 0, yResolution = 0;
        unsigned long order = 0;
    };

private:
    void forget();

    tagPUTIMAGEONSIDEINFO m_info{};
    CImg m_leftover[2];
    SideForm m_form[2];
};

} // namespace Mrl::Pixvo
