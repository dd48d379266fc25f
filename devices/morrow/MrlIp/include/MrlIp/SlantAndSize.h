#pragma once
// Paper size, slant and corners by the older handle-based entry points, corners from four edge
// lines, and the image helpers of the dark-background detector.
#include "MrlIp/RotateImage.h"

namespace Mrl {
struct tagRECT {
    int64_t left;
    int64_t top;
    int64_t right;
    int64_t bottom;
};
static_assert(sizeof(tagRECT) == 32);
} // namespace Mrl

// The record of the plain slant-and-size detection: operation 0 create, 1 first, 2 middle,
// 3 last strip, 4 release, 5 result.
struct tagSLANTSIZEINFO {
    uint32_t dwSize; // 216
    uint32_t dwReserved;
    void* pHandle;
    uint32_t dwOperation;
    uint32_t dwReserved2;
    Mrl::tagPOINT leftTop;
    Mrl::tagPOINT rightTop;
    Mrl::tagPOINT leftBottom;
    Mrl::tagPOINT rightBottom;
    Mrl::tagRECT rcBound;
    int64_t slantVector[2];
    int64_t lSetup1, lSetup2, lSetup3, lSetup4;
    int64_t lResult1, lResult2, lResult3, lResult4, lResult5, lResult6;
};
static_assert(sizeof(tagSLANTSIZEINFO) == 216 && offsetof(tagSLANTSIZEINFO, dwOperation) == 16 &&
              offsetof(tagSLANTSIZEINFO, leftTop) == 24 && offsetof(tagSLANTSIZEINFO, rcBound) == 88 &&
              offsetof(tagSLANTSIZEINFO, slantVector) == 120 && offsetof(tagSLANTSIZEINFO, lSetup1) == 136 &&
              offsetof(tagSLANTSIZEINFO, lResult1) == 168);

// The same fields, then the detector's creation settings.
struct tagSLANTSIZEINFO2 {
    uint32_t dwSize; // 280
    uint32_t dwReserved;
    void* pHandle;
    uint32_t dwOperation;
    uint32_t dwReserved2;
    Mrl::tagPOINT leftTop;
    Mrl::tagPOINT rightTop;
    Mrl::tagPOINT leftBottom;
    Mrl::tagPOINT rightBottom;
    Mrl::tagRECT rcBound;
    int64_t slantVector[2];
    int64_t lSetup1, lSetup2, lSetup3, lSetup4;
    int64_t lResult1, lResult2, lResult3, lResult4, lResult5, lResult6;
    int32_t lEdgeTh1;
    int32_t lReserved1;
    int32_t lEdgeTh2;
    int32_t lReserved2;
    int64_t lLengthX;
    int64_t lLengthY;
    int64_t lMode;
    uint8_t reserved[24];
};
static_assert(sizeof(tagSLANTSIZEINFO2) == 280 && offsetof(tagSLANTSIZEINFO2, lEdgeTh1) == 216 &&
              offsetof(tagSLANTSIZEINFO2, lEdgeTh2) == 224 && offsetof(tagSLANTSIZEINFO2, lLengthX) == 232 &&
              offsetof(tagSLANTSIZEINFO2, lMode) == 248);

extern "C" {
MRLIP_API int32_t DetectSlantAndSize(tagMRLIMAGEINFO* strip, tagSLANTSIZEINFO* info);
MRLIP_API int32_t DetectSlantAndSize2(tagMRLIMAGEINFO* strip, tagSLANTSIZEINFO2* info);
MRLIP_API int32_t DetectSlantAndSize3(tagMRLIMAGEINFO* page, tagSLANTSIZEINFO2* info);

// A 3-sample copy of an 8-bit image; the caller frees dst->lpImage with free().
MRLIP_API bool ToColorCopy(const tagMRLIMAGEINFO* src, tagMRLIMAGEINFO* dst);
// Draws a straight line in the colour's low bytes; false when nothing of it lies in the image.
MRLIP_API bool DrawLine(tagMRLIMAGEINFO* image, Mrl::tagPOINT p1, Mrl::tagPOINT p2, uint32_t colour);

// Every other duplex slant is logged, starting with the first.
MRLIP_API extern int g_IsFront;
}
