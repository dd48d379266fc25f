#pragma once
// Small image services: rectangle copies between images, histograms, gray conversion and bilevel
// halving.
#include "MrlIp/MrlIp.h"

struct tagCLIPVIEWINFO {
    int64_t dwSize;
    int64_t lDstX;
    int64_t lDstY;
    int64_t lSrcX;
    int64_t lSrcY;
    int64_t lClipWidth;
    int64_t lClipHeight;
};
static_assert(sizeof(tagCLIPVIEWINFO) == 56);

struct tagHISTOGRAMINFO {
    uint32_t dwSize;
    uint32_t dwTotal;
    uint32_t dwBins[256];
};
static_assert(sizeof(tagHISTOGRAMINFO) == 1032);

struct tagTOGRAYFUNCINFO {
    uint32_t dwSize;
    uint32_t dwReserved;
    int64_t lLines;
};
static_assert(sizeof(tagTOGRAYFUNCINFO) == 16);

extern "C" {
MRLIP_API int32_t ClipView(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagCLIPVIEWINFO* record);
MRLIP_API uint32_t GetHistogram(tagMRLIMAGEINFO* image, tagHISTOGRAMINFO* record);
MRLIP_API int32_t ToGrayRect(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src, tagTOGRAYFUNCINFO* record);
MRLIP_API int32_t HalveResolution(tagMRLIMAGEINFO* dst, tagMRLIMAGEINFO* src);
}
