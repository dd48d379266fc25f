#pragma once
// The parameter records the chain builds for its steps from the information records.
#include "PixvoKorrin/IPBase.h"
#include "PixvoKorrin/Records.h"

namespace Mrl::Pixvo::MRT4 {

struct tagCOLLECTARRAYINFO {
    unsigned long ulSize; // 56
    long lReserved[3];
    long lWidth;
    long lHeight;
    long lReserved2;
};
struct tagEXTENDBITDATAINFO {
    unsigned long ulSize; // 56
    long lReserved[3];
    long lWidth;
    long lReserved2[2];
};
struct tagDETECT4POINTSPARAM {
    unsigned long ulSize; // 72
    tagDETECT4POINTSINFO* pDetect4PointsInfo;
    union {
        long lDetectParam[4];
        struct {
            long lDetectParam1, lDetectParam2, lDetectParam3, lDetectParam4;
        };
    };
    long lWidth;
    long lHeight;
    int bFront;
    bool bRotate180;
    bool bDetectOption;
};
struct tagDETECT4POINTSDUPLEXINFO {
    unsigned long ulSize; // 96
    tagDETECT4POINTSINFO* pFront;
    tagDETECT4POINTSINFO* pBack;
    long lSensorPosition[4];
    long lWidth;
    long lHeight;
    Mrl::Pixvo::CImg* pBackImage;
    long lOffset;
    int nShadowId;
    bool bIsBaseBack[2];
    bool bCarrierSheetMode;
};
struct tagCORRECTDIRECTIONINFO {
    int nCode; // 2
    long lLength;
    long lTopMargin;
    long lBottomMargin;
    tagDETECT4POINTSINFO* pDetect4PointsInfo;
    tagREMOVESHADOWINFO* pRemoveShadowInfo;
    bool bAutoSize;
};
struct tagMAKEPAGEINFO {
    unsigned int ulRGBOrder;
};
struct tagCUTOFFSETINFO {
    unsigned long ulSize; // 32
    long lOffset;
    long lSide;
    long lLength;
};
struct tagCOLORGAPCORRECTINFO {
    unsigned long ulSize; // 16
    int bRotate180;
};
struct tagRMVSHADOWPARAM {
    unsigned long ulSize; // 32
    long lLength;
    long lMargin;
    long bTop;
};
struct tagREMOVEBORDERPARAM {
    unsigned long ulSize; // 32
    long lOption;
    void* pLeftEdge;
    void* pRightEdge;
};
struct tagCUTOUTINFO {
    unsigned long ulSize; // 80
    long lSrcXOffset, lSrcYOffset, lSrcWidth, lSrcHeight;
    long lDstXOffset, lDstYOffset, lDstWidth, lDstHeight;
    Mrl::Pixvo::CIPBase* pShading;
};
struct tagDETECTRESINFO {
    unsigned long ulSize; // 48
    long* plResolution;
    union {
        long lDetectResParam[4];
        struct {
            long lDetectResParam1, lDetectResParam2, lDetectResParam3, lDetectResParam4;
        };
    };
};
struct tagRESOLUTIONCONVERTINFO {
    long lSize; // 72
    long lOutWidth, lOutHeight, lOutXResolution, lOutYResolution;
    long lInWidth, lInHeight, lInXResolution, lInYResolution;
};
struct tagSKEWCORRECTPARAM {
    long lCorner[8];
    long lSlant[2];
    long lOutWidth, lOutHeight;
    unsigned char bPaperSize;
    unsigned char reserved[3];
    int bRightAlign;
    Mrl::Pixvo::CIPBase* pShading;
    unsigned int ulFillColour;
    unsigned char bAdjustByContents;
    unsigned char ucLevel;
    unsigned char reserved2[2];
};
struct tagAUTOSIZEINFO {
    unsigned long ulSize; // 40
    long lX, lY, lWidth, lHeight;
};

} // namespace Mrl::Pixvo::MRT4

namespace Mrl::Pixvo {

struct tagEMPHASISEDGEPARAM {
    long lReserved[2];
    unsigned long ulSize; // 88
    unsigned long ulEmphasisLevel;
    bool bV3; // the six values below are given
    long lLevel1Threshold;
    long lLevel1Numerator;
    long lLevel1Denominator;
    long lLevel2Threshold;
    long lLevel2Numerator;
    long lLevel2Denominator;
};
struct tagROTATEPARAM {
    unsigned long ulSize; // 16
    long lDegree;
};
struct tagISBLANKPAGEPARAM {
    unsigned long ulSize; // 48
    unsigned long ulBinOption; // the bilevel ratio test: 1 counts edges, else dark pixels
    long lBlankSkipSlice;
    long lBinThreshold; // the bilevel ratio test: dark share in percent before the resolution's offset
    unsigned char* pbBlank;
    union {
        unsigned char ucLevel[2];
        struct {
            unsigned char ucEdgeThreshold1, ucEdgeThreshold2;
        };
    };
};
struct tagPUTIMAGEONSIDEINFO {
    unsigned long ulSize; // 48
    int nAlign;
    CImg* pOther;
    bool bStepImageLeft;
    CIPBase* pShadingA;
    CIPBase* pShadingB;
};

} // namespace Mrl::Pixvo

namespace Mrl::Pixvo::MRT4::records {
static_assert(sizeof(tagCOLLECTARRAYINFO) == 56 && sizeof(tagEXTENDBITDATAINFO) == 56);
static_assert(sizeof(tagDETECT4POINTSPARAM) == 72 && offsetof(tagDETECT4POINTSPARAM, bFront) == 64);
static_assert(offsetof(tagDETECT4POINTSPARAM, lDetectParam4) == 40 && offsetof(tagDETECTRESINFO, lDetectResParam4) == 40);
static_assert(sizeof(tagISBLANKPAGEPARAM) == 48 && offsetof(tagISBLANKPAGEPARAM, ucEdgeThreshold2) == 41);
static_assert(sizeof(tagDETECT4POINTSDUPLEXINFO) == 96 && offsetof(tagDETECT4POINTSDUPLEXINFO, nShadowId) == 88);
static_assert(sizeof(tagCORRECTDIRECTIONINFO) == 56 && offsetof(tagCORRECTDIRECTIONINFO, bAutoSize) == 48);
static_assert(sizeof(tagCUTOFFSETINFO) == 32 && sizeof(tagCOLORGAPCORRECTINFO) == 16);
static_assert(sizeof(tagRMVSHADOWPARAM) == 32 && sizeof(tagREMOVEBORDERPARAM) == 32);
static_assert(sizeof(tagCUTOUTINFO) == 80 && sizeof(tagDETECTRESINFO) == 48);
static_assert(sizeof(tagRESOLUTIONCONVERTINFO) == 72 && sizeof(tagAUTOSIZEINFO) == 40);
static_assert(sizeof(tagSKEWCORRECTPARAM) == 120 && offsetof(tagSKEWCORRECTPARAM, bRightAlign) == 100);
static_assert(offsetof(tagSKEWCORRECTPARAM, pShading) == 104 && offsetof(tagSKEWCORRECTPARAM, ulFillColour) == 112);
static_assert(sizeof(Mrl::Pixvo::tagEMPHASISEDGEPARAM) == 88 && sizeof(Mrl::Pixvo::tagROTATEPARAM) == 16);
static_assert(offsetof(Mrl::Pixvo::tagEMPHASISEDGEPARAM, lLevel1Threshold) == 40 &&
              offsetof(Mrl::Pixvo::tagEMPHASISEDGEPARAM, lLevel2Denominator) == 80);
static_assert(sizeof(Mrl::Pixvo::tagISBLANKPAGEPARAM) == 48 && sizeof(Mrl::Pixvo::tagPUTIMAGEONSIDEINFO) == 48);
} // namespace Mrl::Pixvo::MRT4::records
