#pragma once
// Colour mode of a finished page: the colour test (strip-wise, on a reduced copy of the page), the
// gray test (whole page) and the decision between colour, gray and bilevel; the in-place painter
// of colour fringes beside dark print.
#include "MrlIp/MrlIp.h"

// Colour test record; sizes 4, 360, 400 and 424.
struct tagDETECT_COLOR_INFO {
    uint32_t dwSize;
    uint32_t dwIsColor;
    uint32_t dwColorLines;
    uint32_t dwReserved0;
    void* hDetectColor;
    int64_t lType;
    int64_t lWidth;
    int64_t lHeight;
    int64_t lXResolution;
    int64_t lYResolution;
    uint64_t dwThresholdMode;
    uint32_t dwLineRun;
    uint32_t dwPixelRun;
    uint32_t dwPixelRunsPerLine;
    unsigned char bThreshold[256];
    uint32_t dwReserved1;
    int64_t lTableNo;
    int64_t lSensitivity;
    uint32_t dwOption;
    uint32_t dwReserved2;
    int64_t lHalfHeight;
    unsigned char bDarkLevel;
    unsigned char bReserved3[3];
    uint32_t dwPaintColor;
    int64_t lReducedXResolution;
    int64_t lReducedYResolution;
    int64_t lReserved4;
    int64_t lBandLength;
    int64_t lBandStart;
};
static_assert(sizeof(tagDETECT_COLOR_INFO) == 424);
static_assert(offsetof(tagDETECT_COLOR_INFO, hDetectColor) == 16 && offsetof(tagDETECT_COLOR_INFO, bThreshold) == 84);
static_assert(offsetof(tagDETECT_COLOR_INFO, lTableNo) == 344 && offsetof(tagDETECT_COLOR_INFO, dwOption) == 360);
static_assert(offsetof(tagDETECT_COLOR_INFO, bDarkLevel) == 376 && offsetof(tagDETECT_COLOR_INFO, dwPaintColor) == 380);
static_assert(offsetof(tagDETECT_COLOR_INFO, lReducedXResolution) == 384 && offsetof(tagDETECT_COLOR_INFO, lBandLength) == 408);

// Gray test record; at least 75 bytes, 104 with the band, 120 with the margins.
struct tagDETECT_GRAY_INFO {
    uint32_t dwSize;
    uint32_t dwIsGray;
    uint32_t dwGrayCount;
    unsigned char bReserved0[44];
    unsigned char bBinarizeThreshold;
    unsigned char bReserved1[7];
    int64_t lLevel;
    unsigned char bWhiteThreshold;
    unsigned char bGrayThresholdA;
    unsigned char bGrayThresholdB;
    unsigned char bReserved2[13];
    int64_t lBandLength;
    int64_t lBandStart;
    int64_t lLeftMargin;
    int64_t lRightMargin;
};
static_assert(sizeof(tagDETECT_GRAY_INFO) == 120);
static_assert(offsetof(tagDETECT_GRAY_INFO, bBinarizeThreshold) == 56 && offsetof(tagDETECT_GRAY_INFO, lLevel) == 64);
static_assert(offsetof(tagDETECT_GRAY_INFO, bWhiteThreshold) == 72 && offsetof(tagDETECT_GRAY_INFO, lBandLength) == 88);
static_assert(offsetof(tagDETECT_GRAY_INFO, lRightMargin) == 112);

// Colour mode decision record (32 bytes).
struct tagDETECTCOLORMODEINFO {
    uint32_t dwSize;
    uint32_t dwRequest;
    uint32_t dwResult;
    uint32_t dwReserved;
    tagDETECT_COLOR_INFO* lpColorInfo;
    tagDETECT_GRAY_INFO* lpGrayInfo;
};
static_assert(sizeof(tagDETECTCOLORMODEINFO) == 32 && offsetof(tagDETECTCOLORMODEINFO, lpGrayInfo) == 24);

// Mode bits: bit n - 1 for n bits per pixel.
enum : uint32_t { MRL_COLORMODE_COLOR = 0x800000, MRL_COLORMODE_GRAY = 0x80, MRL_COLORMODE_BW = 0x01 };

extern "C" {
MRLIP_API int32_t DetectColorMode(tagMRLIMAGEINFO* image, tagDETECTCOLORMODEINFO* info);
MRLIP_API int32_t IsColorImage(tagMRLIMAGEINFO* strip, tagDETECT_COLOR_INFO* info);
MRLIP_API int32_t IsGrayImage(tagMRLIMAGEINFO* page, tagDETECT_GRAY_INFO* info);
MRLIP_API int32_t ReviseColorGap(tagMRLIMAGEINFO* page);
}
