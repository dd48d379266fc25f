#pragma once
// Edge enhancement and smoothing of 8-bit gray and 24-bit colour images, whole or in strips: the
// legacy 12-byte record drives one process-wide filter, the handle form one filter object per page.
#include "MrlIp/MrlIp.h"

struct tagEDGEINFO {
    uint32_t dwSize; // 12 legacy; 24 or more handle form; 80 or more with parameters
    uint32_t dwType;
    uint32_t dwLine;
    uint32_t dwReserved;
    void* hHandle;
    uint8_t bUseParameter;
    uint8_t reserved[7];
    int64_t lHighThreshold;
    int64_t lHighMul;
    int64_t lHighDiv;
    int64_t lLowThreshold;
    int64_t lLowMul;
    int64_t lLowDiv;
};
static_assert(sizeof(tagEDGEINFO) == 80 && offsetof(tagEDGEINFO, hHandle) == 16 &&
              offsetof(tagEDGEINFO, lHighThreshold) == 32);

extern "C" {
MRLIP_API void* CreateEdgeFuncHandle(tagEDGEINFO* info);
MRLIP_API void ReleaseEdgeFuncHandle(tagEDGEINFO* info);
MRLIP_API bool UseParameter(tagEDGEINFO* info);
MRLIP_API int32_t EdgeFuncStartEx(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagEDGEINFO* info);
MRLIP_API int32_t EdgeFuncContEx(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagEDGEINFO* info);
MRLIP_API int32_t EdgeFuncFinishEx(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagEDGEINFO* info);
MRLIP_API int32_t EdgeFuncEx(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagEDGEINFO* info);
}

namespace Mrl::detail {

// Copies one channel (0 red, 1 green, 2 blue) of a 24-bit image into an 8-bit image of its size;
// false (nothing done) for another element or images that do not match.
bool extractRGBElement(tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO& src, int element);

// The legacy filter's three steps (process-wide work area, one caller at a time).
void legacyEdgeStart(tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO& src, uint32_t type);
void legacyEdgeCont(tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO& src, uint32_t type);
void legacyEdgeFinish(tagMRLIMAGEINFO& dst, const tagMRLIMAGEINFO& src);

} // namespace Mrl::detail
