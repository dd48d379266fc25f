#pragma once
// The caller's record of the handle-based slant-and-size detection, and its type-8 form.
#include "MrlIp/RotateImage.h"

struct tagDETECTSLANTSIZEEXBASIC {
    uint32_t dwSize;
    int32_t dwType;
    void* hDetect;
    int32_t dwPhase;          // 0 create, 1 first, 2 middle, 3 last strip, 4 release, 5 page, 6 result
    uint32_t dwResultFlags;   // 1 rectangle, 2 corners, 4 slant
    Mrl::tagPOINT rectXY;
    Mrl::tagPOINT rectSize;
    Mrl::tagPOINT leftTop;
    Mrl::tagPOINT rightTop;
    Mrl::tagPOINT leftBottom;
    Mrl::tagPOINT rightBottom;
    Mrl::tagPOINT slantVector;
};
static_assert(sizeof(tagDETECTSLANTSIZEEXBASIC) == 136 && offsetof(tagDETECTSLANTSIZEEXBASIC, dwPhase) == 16 &&
              offsetof(tagDETECTSLANTSIZEEXBASIC, rectXY) == 24 && offsetof(tagDETECTSLANTSIZEEXBASIC, leftTop) == 56 &&
              offsetof(tagDETECTSLANTSIZEEXBASIC, slantVector) == 120);

// Type 8: the basic record, the inner mode and the plain detector's ten setting words.
struct tagDETECTSLANTSIZEEX_ONERADIATE {
    tagDETECTSLANTSIZEEXBASIC basic;
    int32_t dwMode;           // 0 or 1
    uint32_t dwReserved;
    int64_t sensorPos[4];
    int64_t paperSize[2];
    int64_t margin[4];
};
static_assert(sizeof(tagDETECTSLANTSIZEEX_ONERADIATE) == 224 &&
              offsetof(tagDETECTSLANTSIZEEX_ONERADIATE, dwMode) == 136 &&
              offsetof(tagDETECTSLANTSIZEEX_ONERADIATE, sensorPos) == 144);
