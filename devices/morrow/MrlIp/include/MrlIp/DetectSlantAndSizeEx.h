#pragma once
// The handle-based slant-and-size detection: its exported functions and the records of the
// one-radiate Ex detector (type 13).
#include "MrlIp/SlantSizeEx.h"

// Type 13: the basic record and three caller-owned sub-records.
struct tagDETECTSLANTSIZEEX_ONERADIATE_EX {
    tagDETECTSLANTSIZEEXBASIC basic;
    void* pScannerInfo; // tagDETECTSLANTSIZEEX_SCANNERINFO, required
    void* pScanInfo;    // tagDETECTSLANTSIZEEX_SCANINFO, required; receives the back results
    void* pSettingInfo; // tagDETECTSLANTSIZEEX_SETTINGINFO, may be null
};
static_assert(sizeof(tagDETECTSLANTSIZEEX_ONERADIATE_EX) == 160 &&
              offsetof(tagDETECTSLANTSIZEEX_ONERADIATE_EX, pScannerInfo) == 136 &&
              offsetof(tagDETECTSLANTSIZEEX_ONERADIATE_EX, pSettingInfo) == 152);

struct tagDETECTSLANTSIZEEX_SCANNERINFO {
    uint32_t cbsize;
    uint32_t dwReserved;
    int64_t sensorPos[4];  // first x, first y, second x, second y
    int64_t duplex_offset; // lines by which the back image lags the front
    uint8_t bIsBackBlack;  // read when cbsize is above 48
    uint8_t reserved[7];
};
static_assert(sizeof(tagDETECTSLANTSIZEEX_SCANNERINFO) == 56 &&
              offsetof(tagDETECTSLANTSIZEEX_SCANNERINFO, duplex_offset) == 40 &&
              offsetof(tagDETECTSLANTSIZEEX_SCANNERINFO, bIsBackBlack) == 48);

struct tagDETECTSLANTSIZEEX_SCANINFO {
    uint32_t cbsize;
    uint32_t shadowID; // 1: the shadow lies along the top edge
    int64_t paperSize[2];
    int64_t topMargin;
    int64_t bottomMargin;
    int64_t leftMargin;
    int64_t rightMargin;
    uint8_t DuplexScan;
    uint8_t reserved1[7];
    tagMRLIMAGEINFO* pImg; // the back side for this call
    int64_t reserved2[3];
    // The back side's results, laid out as those of the basic record.
    Mrl::tagPOINT rectXY;
    Mrl::tagPOINT rectSize;
    Mrl::tagPOINT leftTop;
    Mrl::tagPOINT rightTop;
    Mrl::tagPOINT leftBottom;
    Mrl::tagPOINT rightBottom;
    Mrl::tagPOINT slantVector;
    uint8_t bCarrierSheetMode; // read when cbsize is above 208
    uint8_t reserved3[7];
};
static_assert(sizeof(tagDETECTSLANTSIZEEX_SCANINFO) == 216 && offsetof(tagDETECTSLANTSIZEEX_SCANINFO, DuplexScan) == 56 &&
              offsetof(tagDETECTSLANTSIZEEX_SCANINFO, pImg) == 64 && offsetof(tagDETECTSLANTSIZEEX_SCANINFO, rectXY) == 96 &&
              offsetof(tagDETECTSLANTSIZEEX_SCANINFO, slantVector) == 192 &&
              offsetof(tagDETECTSLANTSIZEEX_SCANINFO, bCarrierSheetMode) == 208);

struct tagDETECTSLANTSIZEEX_SETTINGINFO {
    uint32_t cbsize;
    uint32_t dwReserved;
    int64_t distance;
    int64_t simplex_edge_th[2];
    int64_t duplex_edge_th[2];
    int64_t duplex_br_th[2];
    int64_t revise_margin_front[4]; // top, left, right, bottom, pixels
    int64_t revise_margin_back[4];
    uint8_t bIsBaseBack[2];         // read when cbsize is at least 130
    uint8_t reserved[2];
    uint32_t dwProcessFlag;         // read when cbsize is at least 152
    uint32_t dwReserved1;
    uint32_t dwReserved2;
    uint32_t dwReserved3;
    uint32_t dwReserved4;
    int64_t duplex_cs_edge_th[2];
    int64_t duplex_cs_br_th[2];
    void* pCSInfo;
    int64_t csinfo_count;
};
static_assert(sizeof(tagDETECTSLANTSIZEEX_SETTINGINFO) == 200 &&
              offsetof(tagDETECTSLANTSIZEEX_SETTINGINFO, revise_margin_front) == 64 &&
              offsetof(tagDETECTSLANTSIZEEX_SETTINGINFO, bIsBaseBack) == 128 &&
              offsetof(tagDETECTSLANTSIZEEX_SETTINGINFO, dwProcessFlag) == 132 &&
              offsetof(tagDETECTSLANTSIZEEX_SETTINGINFO, dwReserved1) == 136 &&
              offsetof(tagDETECTSLANTSIZEEX_SETTINGINFO, duplex_cs_edge_th) == 152 &&
              offsetof(tagDETECTSLANTSIZEEX_SETTINGINFO, pCSInfo) == 184);

extern "C" {
// Creates, drives and releases the detector held in record->hDetect by record->dwPhase.
MRLIP_API int32_t DetectSlantAndSizeEx(tagMRLIMAGEINFO* image, tagDETECTSLANTSIZEEXBASIC* record);
// Releases the detector held in the record, if any; always 0.
MRLIP_API int32_t ReleaseSlantSizeExHandle(tagDETECTSLANTSIZEEXBASIC* record);
}
