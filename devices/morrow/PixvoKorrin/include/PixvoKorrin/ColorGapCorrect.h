#pragma once
// The chain step that corrects the colour gap between the sensor's colour lines, page by page or
// strip by strip, through MrlIp's corrector.
#include "PixvoKorrin/IPBase.h"
#include "PixvoKorrin/StepRecords.h"

namespace Mrl::Pixvo {

class CColorGapCorrect : public CIPBase {
public:
    CColorGapCorrect() = default;
    ~CColorGapCorrect() override;
    CColorGapCorrect(const CColorGapCorrect&) = delete;
    CColorGapCorrect& operator=(const CColorGapCorrect&) = delete;

    const char* getName() const override { return "ColorGapCorrect"; }
    long IP(CImg& page) override;
    long IPFirst(CImg& strip) override;
    long IPMiddle(CImg& strip) override;
    long IPLast(CImg& strip) override;
    long setInfo(CImg& image, void* info) override;

private:
    long CorrectColorGap(CImg& strip, bool last);
    void releaseHandle();

    MRT4::tagCOLORGAPCORRECTINFO m_info{sizeof(MRT4::tagCOLORGAPCORRECTINFO), 0};
    void* m_hHandle = nullptr;
    Mrl::tagIMAGEINFO m_held{};
};

} // namespace Mrl::Pixvo
