#pragma once
// The extent of the light content of bilevel rows and pages, the outline of a light document on a
// dark ground and the mask outside it, and the frame of a grey page's light region.
#include "MrlIp/RotateImage.h"

// One byte's runs: a count of 16-bit values (2 to 10), then black, white, black, white, ...
struct tagBWLENTABLE {
    int32_t count;
    uint16_t runs[10];
};
static_assert(sizeof(tagBWLENTABLE) == 24);

struct tagDETWAKUINFO {
    uint32_t dwSize; // at least 48
    uint32_t dwReserved0;
    int64_t lX;
    int64_t lY;
    int64_t lCx;
    int64_t lCy;
    int64_t lReserved;
    uint32_t dwEraseLen1; // micrometres; 0 selects 2000
    uint32_t dwEraseLen2;
    uint32_t dwLevel; // 1..255
    uint32_t dwReserved1;
};
static_assert(sizeof(tagDETWAKUINFO) == 64 && offsetof(tagDETWAKUINFO, lReserved) == 40 &&
              offsetof(tagDETWAKUINFO, dwLevel) == 56);

struct tagDETOUTLINEINFO {
    uint32_t dwSize;
    uint32_t dwEraseLen1; // micrometres; 0 selects 2
    uint32_t dwEraseLen2;
    uint32_t bValid; // 1 while the record holds an outline
    Mrl::tagPOINT* pLeft;
    int64_t lLeftCount;
    Mrl::tagPOINT* pRight;
    int64_t lRightCount;
    uint32_t dwLevel;
    int32_t lMaskMargin; // micrometres; negative moves the mask edge into the document
    uint32_t dwFlags;    // bit 0: median-thin the chains
    uint32_t dwTolerance;
};
static_assert(sizeof(tagDETOUTLINEINFO) == 64 && offsetof(tagDETOUTLINEINFO, pLeft) == 16 &&
              offsetof(tagDETOUTLINEINFO, dwLevel) == 48 && offsetof(tagDETOUTLINEINFO, dwTolerance) == 60);

extern "C" {
MRLIP_API extern const tagBWLENTABLE BWLenTable[256];
MRLIP_API int64_t* DetectWidth(tagMRLIMAGEINFO* image, tagDETWAKUINFO* info);
MRLIP_API int64_t* DetectLineWidth(tagMRLIMAGEINFO* image, tagDETWAKUINFO* info);
MRLIP_API int64_t* DetectLinesWidth(tagMRLIMAGEINFO* image, tagDETWAKUINFO* info);
MRLIP_API int32_t DetectOutline(tagMRLIMAGEINFO* image, tagDETOUTLINEINFO* info);
MRLIP_API int32_t DetectOutlineBin(tagMRLIMAGEINFO* image, tagDETOUTLINEINFO* info);
MRLIP_API void ReleaseOutline(tagDETOUTLINEINFO* info);
MRLIP_API int32_t ImageMask(tagMRLIMAGEINFO* image, tagDETOUTLINEINFO* info);
MRLIP_API int64_t* DetectWaku(tagMRLIMAGEINFO* image, tagDETWAKUINFO* info);
}
