#pragma once
// Colour-gap correction of 24-bit pixel-order pages: coloured fringes at horizontal edges of dark
// strokes are turned gray, whole pages or strips with 13 lines held back.
#include "MrlIp/MrlIp.h"

struct COLORGAPINFO {
    uint32_t dwSize;
    uint8_t bLast;
    uint8_t reserved1[3];
    int64_t lHoldLines;
    void* hHandle;
    void* pGapParam;
    void* pColorMap;
    uint32_t dwColorMapSize;
    uint32_t reserved2;
    void* pJudgeMap;
    uint32_t dwJudgeMapSize;
    uint32_t dwLightOrder;
    uint8_t reserved3[96];
};
static_assert(sizeof(COLORGAPINFO) == 160 && offsetof(COLORGAPINFO, pJudgeMap) == 48);
static_assert(offsetof(COLORGAPINFO, dwLightOrder) == 60 && offsetof(COLORGAPINFO, hHandle) == 16);

struct tagGAPPARAM {
    uint32_t dwGapParamSize; // 56
    int32_t P[13];
};
static_assert(sizeof(tagGAPPARAM) == 56);

extern "C" {
MRLIP_API int32_t ColorGapCorrect(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, COLORGAPINFO* info);
MRLIP_API void ReleaseColorGapHandle(COLORGAPINFO* info);
}

namespace Mrl::detail {

// Class code of an 8-bit-per-channel colour under thirteen thresholds P1..P13 (p[0]..p[12]).
unsigned char doubtColor(const int32_t* p, int r, int g, int b);
// The 32,768-entry class table of a resolution (or of the given parameters); false below 1 dpi.
bool buildColorGapTable(long resolution, const tagGAPPARAM* param, unsigned char* table);
// The built-in table for pages without a resolution.
const unsigned char* byteColorMap();
const unsigned char* colorGapBoolMap();
// Moves every entry to the index of the channel order; false for a size other than 32,768.
bool correctTableInLightOrder(unsigned char* table, unsigned long size, unsigned order);

} // namespace Mrl::detail
