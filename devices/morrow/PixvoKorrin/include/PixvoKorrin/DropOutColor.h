#pragma once
// Drop-out colour: one sample of every pixel of an 8-bit colour page is written into all three, so
// that ink of the other colours drops out.
#include "PixvoKorrin/IPBase.h"
#include "PixvoKorrin/Records.h"

namespace Mrl::Pixvo {

class CDropOutColor : public CIPBase {
public:
    const char* getName() const override { return "DropOutColor"; }
    long setInfo(CImg& image, void* info) override;
    long IP(CImg& image) override { return DropOutColor(image); }
    long IPFirst(CImg& image) override { return DropOutColor(image); }
    long IPMiddle(CImg& image) override { return DropOutColor(image); }
    long IPLast(CImg& image) override { return DropOutColor(image); }

    long DropOutColor(CImg& image);

private:
    tagDROPOUTCOLORINFO m_info{};
};

} // namespace Mrl::Pixvo
