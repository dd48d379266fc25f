#pragma once
// The chain step that turns an 8-bit grey page into a 1-bit page with MrlIp's binarisation, the
// threshold taken from the MR-T4 table by brightness; strips share one binarisation handle.
#include "MrlIp/Binalize.h"
#include "PixvoKorrin/IPBase.h"
#include "PixvoKorrin/Records.h"

namespace Mrl::Pixvo {

namespace MRT4 {
class BinarizeTableBuilder {
public:
    static int getThresholdTable(unsigned char brightness);
    static int getThresholdTableATEII(unsigned char brightness);
};
} // namespace MRT4

class CGrayToBinary : public CIPBase {
public:
    CGrayToBinary() = default;
    ~CGrayToBinary() override { releaseHandle(); }
    CGrayToBinary(const CGrayToBinary&) = delete;
    CGrayToBinary& operator=(const CGrayToBinary&) = delete;

    const char* getName() const override { return "GrayToBinary"; }
    long IP(CImg& image) override;
    long IPFirst(CImg& image) override;
    long IPMiddle(CImg& image) override;
    long IPLast(CImg& image) override;
    long setInfo(CImg& image, void* info) override;

    // The parameter record as the last binarisation filled it (for tests).
    const tagBINFUNCINFO& parameters() const { return m_param; }

private:
    long Binarize(CImg& image);
    void releaseHandle();

    tagGRAYTOBINARYINFO m_info{};
    tagBINFUNCINFO m_param{};
};

} // namespace Mrl::Pixvo
