#pragma once
// Page measures: edge counts, the blank-page test, the effective resolution, the background colour
// and its painting, and the slant of text lines.
#include "MrlIp/SlantAndSize.h"

struct tagCOUNT_EDGE_INFO {
    uint32_t dwSize; // at least 56
    uint32_t dwBinMethod;
    int32_t lLevel1;
    int32_t lLevel2;
    Mrl::tagRECT rcArea;   // columns left..right-1, rows top..bottom-1
    uint32_t dwEdgeCountX; // out
    uint32_t dwEdgeCountY; // out
};
static_assert(sizeof(tagCOUNT_EDGE_INFO) == 56 && offsetof(tagCOUNT_EDGE_INFO, rcArea) == 16 &&
              offsetof(tagCOUNT_EDGE_INFO, dwEdgeCountX) == 48);

#pragma pack(push, 4)
struct tagISBLANKINFO {
    uint32_t dwSize; // 116 (128 is accepted and rewritten)
    uint32_t dwReserved0;
    int64_t ratMeasured[2]; // numerator, denominator; accumulated
    int32_t lLevel;
    uint32_t dwReserved1;
    uint8_t ratResult[8];    // percentage (int64) or a 16-bit ratio in the first 4 bytes
    uint8_t ratThreshold[8]; // at most 100: percentage; else a 16-bit ratio
    int32_t bInvert;
    uint32_t dwReserved2;
    Mrl::tagRECT rcArea;
    uint32_t bDetectArea;
    int32_t lAreaLength1;
    int32_t lAreaLength2;
    int32_t lAreaLevel;
    uint8_t byMode;
    uint8_t byFrame;
    uint8_t byReserved[2];
    uint32_t dwEdgeCountH;
    uint32_t dwEdgeCountV;
};
#pragma pack(pop)
static_assert(sizeof(tagISBLANKINFO) == 116 && offsetof(tagISBLANKINFO, lLevel) == 24 &&
              offsetof(tagISBLANKINFO, ratResult) == 32 && offsetof(tagISBLANKINFO, bInvert) == 48 &&
              offsetof(tagISBLANKINFO, rcArea) == 56 && offsetof(tagISBLANKINFO, bDetectArea) == 88 &&
              offsetof(tagISBLANKINFO, byMode) == 104 && offsetof(tagISBLANKINFO, dwEdgeCountH) == 108);

struct tagDETECT_RESOLUTION_INFO {
    uint32_t dwSize; // 128 with margins
    uint32_t dwOperation; // 0 create, 1 strip, 2 result, 3 release, 4 whole page
    void* pHandle;
    int64_t lWidth;
    int64_t lHeight;
    int64_t lXResolution;
    int64_t lYResolution;
    int64_t lEdgeThreshold;
    int64_t lCompareFactor;
    int64_t lCellSize;
    int64_t lResult;
    uint32_t dwEdgeCountH;
    uint32_t dwEdgeCountV;
    int64_t lLeftMargin;
    int64_t lRightMargin;
    int64_t lTopMargin;
    int64_t lBottomMargin;
    int64_t lReserved;
};
static_assert(sizeof(tagDETECT_RESOLUTION_INFO) == 128 && offsetof(tagDETECT_RESOLUTION_INFO, lResult) == 72 &&
              offsetof(tagDETECT_RESOLUTION_INFO, lLeftMargin) == 88 &&
              offsetof(tagDETECT_RESOLUTION_INFO, lBottomMargin) == 112);

struct tagCOLOR_SATURATION_INFO {
    uint32_t dwSize;      // at least 100
    uint32_t dwOperation; // 0 create, 1 detect, 2 paint, 3 release, 4 whole page
    void* pHandle;
    int32_t lReservedLevel; // -1 selects 40
    int32_t lEdgeThreshold; // -1 selects 12
    Mrl::tagPOINT leftTop;
    Mrl::tagPOINT rightTop;
    Mrl::tagPOINT leftBottom;
    Mrl::tagPOINT rightBottom; // (0, 0): no region
    uint32_t dwPaintMode;      // 0 detected colour, 1 white or black by its brightness, 2 dwPaintColor, else black
    uint32_t dwPaintColor;
    int32_t dwBackgroundColor; // out; -1 when no background was found
    uint32_t dwReserved;
};
static_assert(sizeof(tagCOLOR_SATURATION_INFO) == 104 && offsetof(tagCOLOR_SATURATION_INFO, leftTop) == 24 &&
              offsetof(tagCOLOR_SATURATION_INFO, dwPaintMode) == 88 &&
              offsetof(tagCOLOR_SATURATION_INFO, dwBackgroundColor) == 96);

struct tagBINFUNCINFO;

struct tagDETECTTEXTSLANTINFO {
    uint32_t dwSize; // at least 40
    uint32_t dwReserved0;
    tagBINFUNCINFO* pBinInfo;  // binarisation of images that are not bilevel
    int64_t lHalveResolution;  // halve images of at least twice this x resolution; 0 never
    int64_t lReserved;
    double dAngle; // out: radians
};
static_assert(sizeof(tagDETECTTEXTSLANTINFO) == 40 && offsetof(tagDETECTTEXTSLANTINFO, lHalveResolution) == 16 &&
              offsetof(tagDETECTTEXTSLANTINFO, dAngle) == 32);

extern "C" {
MRLIP_API uint32_t DetectTextSlant(tagMRLIMAGEINFO* image, tagDETECTTEXTSLANTINFO* info);
MRLIP_API uint32_t ColorSaturation(tagMRLIMAGEINFO* image, tagCOLOR_SATURATION_INFO* info);
MRLIP_API int32_t CountEdge(tagMRLIMAGEINFO* image, tagCOUNT_EDGE_INFO* info);
MRLIP_API int32_t IsBlankPageEx2(tagMRLIMAGEINFO* image, tagISBLANKINFO* info);
MRLIP_API uint32_t DetectResolution(tagMRLIMAGEINFO* image, tagDETECT_RESOLUTION_INFO* info);
}
