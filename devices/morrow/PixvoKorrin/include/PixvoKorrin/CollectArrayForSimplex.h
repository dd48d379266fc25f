#pragma once
// The simplex collection step: one side's raw samples become the chain's working page, 12-bit
// packed samples widened to 16 bits, 8-bit lines copied.
#include "PixvoKorrin/CollectArray.h"

namespace Mrl::Pixvo::MRT4 {

class CCollectArrayForSimplex : public CCollectArray {
public:
    const char* getName() const override { return "CollectArrayForSimplex"; }
    long setInfo(Mrl::Pixvo::CImg& image, void* info) override;
    long setInfoMiddle(Mrl::Pixvo::CImg&, void*) override { return RTN_OK; }
    long setInfoLast(Mrl::Pixvo::CImg&, void*) override { return RTN_OK; }
    long IP(Mrl::Pixvo::CImg& image) override { return CollectArray(image, m_info); }
    long IPFirst(Mrl::Pixvo::CImg& image) override { return CollectArray(image, m_info); }
    long IPMiddle(Mrl::Pixvo::CImg& image) override { return CollectArray(image, m_info); }
    long IPLast(Mrl::Pixvo::CImg& image) override { return CollectArray(image, m_info); }

    // 0, 2 or 3; the image is unchanged on failure.
    static long CollectArray(Mrl::Pixvo::CImg& image, const tagCOLLECTARRAYINFO& info);

private:
    tagCOLLECTARRAYINFO m_info{};
};

} // namespace Mrl::Pixvo::MRT4
