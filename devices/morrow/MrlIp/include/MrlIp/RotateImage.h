#pragma once
// Arbitrary-angle rotation of a paper cut out of a scan, whole or in strips, and its exported
// interface.
#include "MrlIp/MrlIp.h"

namespace Mrl {
struct tagPOINT {
    int64_t x;
    int64_t y;
};
} // namespace Mrl

struct tagROTATEINFO {
    uint64_t dwSize;
    Mrl::tagPOINT ptLeftTop;
    Mrl::tagPOINT ptLeftBottom;
    Mrl::tagPOINT ptRightTop;
    Mrl::tagPOINT ptRightBottom;
    Mrl::tagPOINT ptSlant;
    int32_t lBpp;
    int32_t lSrcWidth;
    int32_t lDstWidth;
    int32_t lDstHeight;
    uint8_t bRightAlign;
    uint8_t bInterpolate;
    uint8_t reserved1[6];
    int64_t lKeepLines;
    int64_t lOutLines;
    int64_t lUsedLines;
    void* hRotate;
    uint8_t bLastData;
    uint8_t reserved2[7];
    uint64_t dwFillMode;
    uint32_t dwFillColor;
    uint32_t reserved3;
    uint32_t dwFlags;
    uint32_t reserved4;
    Mrl::tagPOINT ptNew[4];
    int64_t lSin;
    int64_t lCos;
    void* pTextSlant;
    uint8_t reserved5[32];
};
static_assert(sizeof(tagROTATEINFO) == 296);
static_assert(offsetof(tagROTATEINFO, lBpp) == 88 && offsetof(tagROTATEINFO, bRightAlign) == 104);
static_assert(offsetof(tagROTATEINFO, lKeepLines) == 112 && offsetof(tagROTATEINFO, hRotate) == 136);
static_assert(offsetof(tagROTATEINFO, bLastData) == 144 && offsetof(tagROTATEINFO, dwFillMode) == 152);
static_assert(offsetof(tagROTATEINFO, dwFillColor) == 160 && offsetof(tagROTATEINFO, dwFlags) == 168);
static_assert(offsetof(tagROTATEINFO, ptNew) == 176 && offsetof(tagROTATEINFO, lSin) == 240);
static_assert(offsetof(tagROTATEINFO, pTextSlant) == 256);

extern "C" {
MRLIP_API int32_t CreateRotateImageHandle(tagROTATEINFO* record);
MRLIP_API int32_t RotateImage(tagMRLIMAGEINFO* src, tagMRLIMAGEINFO* dst, tagROTATEINFO* record);
MRLIP_API int32_t ReleaseRotateImageHandle(tagROTATEINFO* record);
MRLIP_API int32_t GetRotateImagePaperSize(tagROTATEINFO* record);
}
