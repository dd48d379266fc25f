#pragma once
// The 12-to-16-bit widening step: packed 12-bit samples (two in three bytes) become 16-bit words
// holding 0..4095; other depths pass unchanged. Also mirrors one-line 16-bit references.
#include "PixvoKorrin/CollectArray.h"

namespace Mrl::Pixvo::MRT4 {

class CExtendBitData12To16 : public CCollectArray {
public:
    const char* getName() const override { return "CExtendBitData12To16"; }
    long setInfo(Mrl::Pixvo::CImg& image, void* info) override;
    long setInfoMiddle(Mrl::Pixvo::CImg&, void*) override { return RTN_OK; }
    long setInfoLast(Mrl::Pixvo::CImg&, void*) override { return RTN_OK; }
    long IP(Mrl::Pixvo::CImg& image) override { return Extend12To16(image, m_info); }
    long IPFirst(Mrl::Pixvo::CImg& image) override { return Extend12To16(image, m_info); }
    long IPMiddle(Mrl::Pixvo::CImg& image) override { return Extend12To16(image, m_info); }
    long IPLast(Mrl::Pixvo::CImg& image) override { return Extend12To16(image, m_info); }

    // 0, 2 or 3; the image is unchanged on failure.
    static long Extend12To16(Mrl::Pixvo::CImg& image, const tagEXTENDBITDATAINFO& info);
    // Every row of a 16-bit reference (one per plane in line order) mirrored sample by sample, the
    // samples of a pixel kept in order; 0, 2 (not 16-bit, or no reference) or 3.
    static long extend12To16WithInvert(Mrl::Pixvo::CImg& reference);

private:
    tagEXTENDBITDATAINFO m_info{};
};

} // namespace Mrl::Pixvo::MRT4
