#pragma once
// Colour emphasis: every pixel of an 8-bit colour page becomes the mean of its two other samples,
// so that ink of the chosen colour comes out dark.
#include "PixvoKorrin/IPBase.h"
#include "PixvoKorrin/Records.h"

namespace Mrl::Pixvo {

class CEmphasisColor : public CIPBase {
public:
    const char* getName() const override { return "EmphasisColor"; }
    long setInfo(CImg& image, void* info) override;
    long IP(CImg& image) override { return Emphasis(image); }
    long IPFirst(CImg& image) override { return Emphasis(image); }
    long IPMiddle(CImg& image) override { return Emphasis(image); }
    long IPLast(CImg& image) override { return Emphasis(image); }

    long Emphasis(CImg& image);

private:
    tagEMPHASISCOLORINFO m_info{};
};

} // namespace Mrl::Pixvo
