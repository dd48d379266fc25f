#pragma once
// Moiré reduction: a short symmetric low-pass kernel fused with a nearest-neighbour reduction,
// along the lines and then across them, whole pages or strips; the single stages on their own.
#include "MrlIp/MrlIp.h"

#include <vector>

struct tagREDUCEMOIREFILTERINFO {
    uint32_t dwSize; // 136
    uint32_t dwType;
    uint32_t dwMaskMode;
    uint32_t dwReserved;
    int16_t* lpMask;
    uint32_t dwMaskCount;
    uint32_t dwMaskScale;
    int64_t lDstXResolution;
    int64_t lDstYResolution;
    int64_t lDstWidth;
    int64_t lDstHeight;
    int64_t lSrcXResolution;
    int64_t lSrcYResolution;
    int64_t lSrcWidth;
    int64_t lSrcHeight;
    void* hReduceMoire;
    void* hResolutionConvertV;
    void* hMaskFilterH;
    void* hResolutionConvertH;
    int64_t lHoldLines;
};
static_assert(sizeof(tagREDUCEMOIREFILTERINFO) == 136 && offsetof(tagREDUCEMOIREFILTERINFO, lDstXResolution) == 32);
static_assert(offsetof(tagREDUCEMOIREFILTERINFO, hReduceMoire) == 96 &&
              offsetof(tagREDUCEMOIREFILTERINFO, lHoldLines) == 128);

// One entry of the built-in kernel table.
struct tagMOIREMASK {
    int16_t sCoefficient[12];
    int64_t lCount;
    int32_t lMultiplier;
    int32_t lReserved;
};
static_assert(sizeof(tagMOIREMASK) == 40 && offsetof(tagMOIREMASK, lCount) == 24 &&
              offsetof(tagMOIREMASK, lMultiplier) == 32);

extern "C" {
MRLIP_API extern const tagMOIREMASK g_tbl[9];
MRLIP_API int32_t ReduceMoire(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagREDUCEMOIREFILTERINFO* info);
MRLIP_API int32_t MaskFilterH(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagREDUCEMOIREFILTERINFO* info);
MRLIP_API int32_t MaskFilterV(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagREDUCEMOIREFILTERINFO* info);
MRLIP_API int32_t ResolutionConvertH(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagREDUCEMOIREFILTERINFO* info);
MRLIP_API int32_t ResolutionConvertV(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagREDUCEMOIREFILTERINFO* info);
}

namespace Mrl::detail {

// How often each of `in` elements is repeated to make `out` of them; throws -2 when in is 0 or
// out below 1.
std::vector<int16_t> makeSpreadCountTable(long out, long in);
// The filter rule's byte for a sum of products and a multiplier; a scaled sum past 64 bits
// saturates by its sign.
inline unsigned char moireByte(int64_t sum, int64_t multiplier) {
    int64_t v = 0;
    if (__builtin_mul_overflow(sum, multiplier, &v))
        return (sum < 0) == (multiplier < 0) ? 255 : 0;
    return v > 4194303 ? 255 : v < 0 ? 0 : static_cast<unsigned char>(v >> 14);
}
// Index of the built-in kernel for an (output, input) resolution pair; -1 when none.
int moireKernelIndex(long outDpi, long inDpi);

} // namespace Mrl::detail
