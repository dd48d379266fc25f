#pragma once
// Mirror and flip of a whole page: left to right, or top to bottom. Pixels move whole (bps / 8 x spp
// bytes), sub-byte pixels bit-wise; bytes of a line beyond its width keep their values.
#include "PixvoKorrin/IPBase.h"
#include "PixvoKorrin/Records.h"

namespace Mrl::Pixvo {

class CReverse : public CIPBase {
public:
    const char* getName() const override { return "Reverse"; }
    long setInfo(CImg& image, void* info) override;
    long IP(CImg& image) override;
    long IPFirst(CImg&) override { return RTN_NOT_SUPPORTED; }
    long IPMiddle(CImg&) override { return RTN_NOT_SUPPORTED; }
    long IPLast(CImg&) override { return RTN_NOT_SUPPORTED; }

private:
    tagREVERSEINFO m_info{};
};

} // namespace Mrl::Pixvo
