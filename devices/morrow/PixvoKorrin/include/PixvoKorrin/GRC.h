#pragma once
// The gamma and contrast step: every 8-bit sample of a page's window goes through a 256-entry table;
// a brightness and a contrast in the record first rebuild the tables with the MR-T4 tone curves.
#include "PixvoKorrin/IPBase.h"
#include "PixvoKorrin/Records.h"

namespace Mrl::Pixvo {

class CGRC : public CIPBase {
public:
    const char* getName() const override { return "GRC"; }
    // Mode (ColorMode) with the photo flag for grey and colour, the error-diffusion flag for bilevel.
    void setMode(long mode, bool photo, bool errorDiffusion);
    long setInfo(CImg& page, void* info) override;
    long setInfoFirst(CImg& page, void* info) override { return setInfo(page, info); }
    long IP(CImg& page) override { return GRC(page, m_info); }
    long IPFirst(CImg& strip) override { return GRC(strip, m_info); }
    long IPMiddle(CImg& strip) override { return GRC(strip, m_info); }
    long IPLast(CImg& strip) override { return GRC(strip, m_info); }

    // Builds the tables of the record for the step's mode when brightness and contrast are set.
    void setGRCTable(tagGRCINFO& record) const;
    // Maps columns lXpos .. lXpos + lWidth - 1 of every line of the page in place.
    static long GRC(CImg& page, const tagGRCINFO& tables);
    // The contrast index 1 .. 7 of a contrast value 1 .. 255.
    static unsigned char contrastIndex(unsigned char contrast);

    long mode() const { return m_mode; }
    bool photo() const { return m_photo; }
    bool errorDiffusion() const { return m_errorDiffusion; }

private:
    tagGRCINFO m_info{};
    long m_mode = COLOR_MODE_BINARY;
    bool m_photo = false;
    bool m_errorDiffusion = false;
};

} // namespace Mrl::Pixvo
