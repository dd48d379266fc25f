#pragma once
// The scanner's light-curve block: per-pixel correction curves for each side, resolution and light
// colour, loaded from the 524288-byte block and applied to a white reference against its black one.
#include "PixvoKorrin/IPBase.h"

#include <cstdint>
#include <vector>

namespace Mrl::Pixvo::MRT4 {

// One entry's header as the block stores it.
struct tagLCAINFOHEADER {
    unsigned short usHeaderSize = 0;
    unsigned short usSide = 0;
    unsigned short usPlanes = 0;
    unsigned short usBitsPerValue = 0;
    unsigned int ulDivisor = 0;
    unsigned int ulValueCount = 0;
    unsigned int ulPlaneBytes = 0;
    unsigned int ulTotalBytes = 0;
    unsigned short usResolution = 0;
    unsigned short usLayout = 0;
    unsigned int ulFlags = 0;
    unsigned char bSpecial = 0;
    unsigned char bEmphasis = 0;
};

// One loaded entry: K x planes 32-bit values, curve p value j at index p x K + j.
class CLightCurve : public CMrlRaster, public tagLCAINFOHEADER {
public:
    const uint32_t* values() const { return reinterpret_cast<const uint32_t*>(GetPtr()); }
    uint32_t* values() { return reinterpret_cast<uint32_t*>(GetPtr()); }
};

class CLightCurveAdjustData {
public:
    static constexpr unsigned long kBlockSize = 524288;
    static constexpr unsigned long kFirstEntry = 12;
    static constexpr unsigned long kLeastHeader = 32;
    // The most entries a block can hold: each has a header of 32 bytes or more and some values.
    static constexpr unsigned long kMostEntries = (kBlockSize - kFirstEntry) / (kLeastHeader + 1);

    static long CheckTimeStamp(const void* block, unsigned long size, uint32_t stamp);
    long LoadData(const void* block, unsigned long size);
    long SetSize(unsigned long count);
    static uint32_t LightCurveAdjPixel(uint32_t white, uint32_t black, uint32_t value, uint32_t divisor);
    long AdjustData(Mrl::tagIMAGEINFO* black, Mrl::tagIMAGEINFO* white, unsigned long side, long nDropout,
                    long nEmphasis);

    unsigned long count() const { return m_curves.size(); }
    const CLightCurve& curve(unsigned long index) const { return *m_curves[index]; }

private:
    long loadEntries(const unsigned char* block, unsigned long size, uint32_t count);

    std::vector<std::unique_ptr<CLightCurve>> m_curves;
};

} // namespace Mrl::Pixvo::MRT4
