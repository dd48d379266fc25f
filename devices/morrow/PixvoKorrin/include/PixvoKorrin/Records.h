#pragma once
// The parameter records the scanner driver fills for the MR-T4 chain. Plain, little-endian,
// natural alignment; the sizes and offsets are those the driver writes.
#include "MrlIp/Img.h"

#include <cstddef>

// Flags the driver writes are bytes: any non-zero value sets them.
#define PIXVO_API __attribute__((visibility("default")))

namespace Mrl::Pixvo {

enum tagSIDE { SIDE_FRONT = 0, SIDE_BACK = 1 };
enum ColorMode { COLOR_MODE_BINARY = 0, COLOR_MODE_GRAY = 1, COLOR_MODE_COLOR = 2 };
// Image states of a step call: whole page, first, middle and last strip.
enum tagIMAGESTATE { STATE_PAGE = 0, STATE_FIRST = 1, STATE_MIDDLE = 2, STATE_LAST = 3 };

struct tagDETECTCOLORORGRAYINFO {
    unsigned long ulSize;
    long lSensitivityOfAutoColor;
    unsigned long ulIntensityOfAutoColor;
    int Mode; // from size 56 on
    long lLength;
    long lTopMargin;
    long lBottomMargin;
    long lGraySlice;  // from size 64 on
    long lGrayOption; // from size 72 on
};
struct tagDROPOUTCOLORINFO {
    unsigned long ulSize;
    union { // the sample kept, or the sample emphasised (32-bit, then padding)
        int nDropOutColor;
        int nEmphasisColor;
    };
    void* lpColor;
    void* lpNewColors;
    int nColorCount;
    int nRange;
};
using tagEMPHASISCOLORINFO = tagDROPOUTCOLORINFO;
struct tagERASEBACKPAGEINFO {
    unsigned long ulSize;
    unsigned long ulCoefficient;
    unsigned long ulThreshold;
};
struct tagGRCINFO {
    unsigned long ulSize;
    unsigned char ucBrightness;
    unsigned char ucContrast;
    unsigned char ucTables[4][256];
};
struct tagEMPHASISEDGEINFO {
    unsigned long ulSize;
    unsigned long ulEmphasisLevel;
};
struct tagTEXTIMAGEDIRECTIONINFO {
    unsigned long ulSize;
    int tidlang;
    int tidcodepage;
    int nDeg;
    double dRad;
};
struct tagROTATE90XINFO {
    unsigned long ulSize;
    long lDegree;
};
struct tagREVERSEINFO {
    unsigned long ulSize;
    unsigned long ulDirection; // low 32 bits: 0 mirror left to right, else flip top to bottom
};
struct tagGRAYTOBINARYINFO {
    unsigned long ulSize;
    int Method;
    unsigned long ulBrightness;
    unsigned long ulContrast;
};
struct tagBLANKPAGEINFO {
    unsigned long ulSize;
    long lBlankSkipSlice;
    unsigned char bBlankPage;
};
struct tagEPUBFILTERINFO {
    unsigned long ulSize;
    unsigned long ulLevel;
};
struct tagSKEWCORRECTIONINFO {
    unsigned long ulSize;
    int type;
    int fill;
};
struct tagBINIPFILTERINFO {
    unsigned long ulSize;
    int type;
};

// Per side; older versions (120, 136, 144, 160) end earlier and their missing fields read as zero.
struct tagNORMALFILTERINFO {
    unsigned long ulSize;
    unsigned char bReduceMoire;
    tagDETECTCOLORORGRAYINFO* pDetectColorOrGrayInfo;
    tagDROPOUTCOLORINFO* pDropOutColorInfo;
    tagEMPHASISCOLORINFO* pEmphasisColorInfo;
    tagERASEBACKPAGEINFO* pEraseBackPageInfo;
    tagGRCINFO* pGRCInfo;
    tagEMPHASISEDGEINFO* pEmphasisEdgeInfo;
    unsigned char bAutoSize;
    unsigned char bSkewCorrection;
    tagTEXTIMAGEDIRECTIONINFO* pTextImageDirectionInfo;
    tagROTATE90XINFO* pRotate90xInfo;
    tagREVERSEINFO* pReverseInfo;
    tagGRAYTOBINARYINFO* pGrayToBinaryInfo;
    unsigned char bInverse;
    tagBLANKPAGEINFO* pBlankPageInfo;
    unsigned long bDetectResolution;
    unsigned long bColorSaturation;
    tagEPUBFILTERINFO* pEPubFilterInfo;
    tagSKEWCORRECTIONINFO* pSkewCorrectionInfo;
    unsigned long bPhoto;
    tagBINIPFILTERINFO* pBinIPFilterInfo;
};

} // namespace Mrl::Pixvo

namespace Mrl::Pixvo::MRT4 {

struct tagSHADINGINFO {
    unsigned long ulSize;
    Mrl::Pixvo::CImg white;
    Mrl::Pixvo::CImg black;
};
struct tagSRGBCONVERSIONINFO {
    unsigned long ulSize;
    int Type;
    long Matrix[9];
};
struct tagPOINTL64 {
    long x;
    long y;
};
struct tagDETECT4POINTSINFO {
    unsigned long ulSize;
    tagPOINTL64 LeftTop;
    tagPOINTL64 RightTop;
    tagPOINTL64 LeftBottom;
    tagPOINTL64 RightBottom;
    struct {
        long left, top, right, bottom;
    } rectDoc;
    tagPOINTL64 vectorSlant;
    struct {
        long cx, cy;
    } Size;
    long lTopMargin;
    long lBottomMargin;
    long lLeftMargin;
    long lRightMargin;
    long lTopTrim;
    long lBottomTrim;
    long lLeftTrim;
    long lRightTrim;
    unsigned char bCarrierSheetMode;
};
struct tagFEEDINGDIRECTIONINFO {
    unsigned long ulSize;
    unsigned long ulDirection;
    long lLength;
    long lTopMargin;
    long lBottomMargin;
};
struct tagREMOVESHADOWINFO {
    unsigned long ulSize;
    long lLength;
    long lScannerTopMargin;
    long lScannerBottomMargin;
};
struct tagREMOVEBORDERINFO {
    unsigned long ulSize;
    long lWord;
};
struct tagADDONINFO {
    unsigned long ulSize;
    int font;
    char strAddOn[1024];
    int xpos;
    int ypos;
    int direction;
};
// The code-line record: the waveform in, the results out into the caller's buffers.
struct tagMOCRINFO {
    unsigned int font; // 7 CMC-7, 13 E-13B
    unsigned char bEnableSpace;
    int lSensitibity;
    int lPlurarity;
    void* pMicrData;
    unsigned long ulMicrData;
    unsigned char* pbRecognized;
    unsigned int nResultSize;
    unsigned char* pResultString;
    unsigned char* pResultFirst;
    unsigned char* pResultSecond;
    unsigned char* pConfidenceFirst;
    unsigned char* pConfidenceSecond;
    int* pnResultLength;
};
struct tagOCRINFO {
    int font;
    struct {
        long left, top, right, bottom;
    } rect;
    unsigned char bEnableSpace;
    unsigned long ulReserved;
};

struct tagSPECIALFILTERINFO {
    unsigned long ulSize;
    tagSHADINGINFO* pShadingInfo;
    tagSRGBCONVERSIONINFO* pSRGBConversionInfo;
    tagDETECT4POINTSINFO* pDetect4PointsInfo;
    tagFEEDINGDIRECTIONINFO* pFeedingDirectionInfo;
    tagREMOVESHADOWINFO* pRemoveShadowInfo;
    unsigned char bCardScan;
    unsigned long bColorGapCorrect;
    unsigned long ulReserved;
    tagREMOVEBORDERINFO* pRemoveBorderInfo;
    tagADDONINFO* pAddOnInfo;
    tagMOCRINFO* pMocrInfo;
    tagOCRINFO* pOcrInfo;
};

struct tagFILTERSIMPLEXINFO {
    unsigned long ulSize;
    Mrl::tagIMAGEINFO scanInfo;
    Mrl::tagIMAGEINFO outputInfo;
    Mrl::Pixvo::tagNORMALFILTERINFO normal;
    tagSPECIALFILTERINFO special;
};

struct tagFILTERDUPLEXINFO {
    unsigned long ulSize;
    Mrl::tagIMAGEINFO scanInfo;
    Mrl::tagIMAGEINFO outputInfo;
    Mrl::Pixvo::tagNORMALFILTERINFO normal[2];
    unsigned char bFolio;
    tagSPECIALFILTERINFO special[2];
};

struct tagADJUSTSUBINFO {
    unsigned char Gain1, Gain2, Gain3;
    unsigned char Reserved1;
    unsigned char Offset1, Offset2, Offset3;
    unsigned char Reserved2;
    unsigned short RedLED, GreenLED, BlueLED;
    unsigned short Reserved3, Reserved4, Reserved5;
};
struct tagADJUSTINFO {
    unsigned long ulSize;
    unsigned char bDuplex;
    long lXResolution;
    int ScanMode;
    int FrontLightSorce;
    int BackLightSorce;
    tagADJUSTSUBINFO FrontAdjustInfo;
    tagADJUSTSUBINFO BackAdjustInfo;
    unsigned int ScanInfo; // low 16 bits the next scan, then a flag byte
};

// Three counts of dummy pixels a scanner delivers at the ends of its lines.
struct tagDUMMYPIXELS {
    long lLeft;
    long lCenter;
    long lRight;
};

} // namespace Mrl::Pixvo::MRT4

namespace Mrl::Pixvo::records {
using namespace Mrl::Pixvo::MRT4;
static_assert(sizeof(tagFILTERSIMPLEXINFO) == 488);
static_assert(offsetof(tagFILTERSIMPLEXINFO, scanInfo) == 8 && offsetof(tagFILTERSIMPLEXINFO, outputInfo) == 112);
static_assert(offsetof(tagFILTERSIMPLEXINFO, normal) == 216 && offsetof(tagFILTERSIMPLEXINFO, special) == 384);
static_assert(sizeof(tagFILTERDUPLEXINFO) == 768);
static_assert(offsetof(tagFILTERDUPLEXINFO, normal) == 216 && offsetof(tagFILTERDUPLEXINFO, bFolio) == 552);
static_assert(offsetof(tagFILTERDUPLEXINFO, special) == 560);
static_assert(sizeof(tagSPECIALFILTERINFO) == 104);
static_assert(offsetof(tagSPECIALFILTERINFO, bCardScan) == 48 && offsetof(tagSPECIALFILTERINFO, bColorGapCorrect) == 56);
static_assert(offsetof(tagSPECIALFILTERINFO, pRemoveBorderInfo) == 72 && offsetof(tagSPECIALFILTERINFO, pOcrInfo) == 96);
static_assert(sizeof(tagNORMALFILTERINFO) == 168);
static_assert(offsetof(tagNORMALFILTERINFO, bAutoSize) == 64 && offsetof(tagNORMALFILTERINFO, bSkewCorrection) == 65);
static_assert(offsetof(tagNORMALFILTERINFO, pTextImageDirectionInfo) == 72);
static_assert(offsetof(tagNORMALFILTERINFO, pGrayToBinaryInfo) == 96 && offsetof(tagNORMALFILTERINFO, bInverse) == 104);
static_assert(offsetof(tagNORMALFILTERINFO, pBlankPageInfo) == 112);
static_assert(offsetof(tagNORMALFILTERINFO, bDetectResolution) == 120);
static_assert(offsetof(tagNORMALFILTERINFO, pEPubFilterInfo) == 136);
static_assert(offsetof(tagNORMALFILTERINFO, pSkewCorrectionInfo) == 144 && offsetof(tagNORMALFILTERINFO, bPhoto) == 152);
static_assert(offsetof(tagNORMALFILTERINFO, pBinIPFilterInfo) == 160);
// The two images of the shading record sit at 8 and 120 (the container is 112 bytes).
static_assert(sizeof(tagSHADINGINFO) == 232 && sizeof(Mrl::Pixvo::CImg) == 112);
static_assert(sizeof(tagSRGBCONVERSIONINFO) == 88 && offsetof(tagSRGBCONVERSIONINFO, Matrix) == 16);
static_assert(sizeof(tagDETECT4POINTSINFO) == 208 && offsetof(tagDETECT4POINTSINFO, rectDoc) == 72);
static_assert(offsetof(tagDETECT4POINTSINFO, vectorSlant) == 104 && offsetof(tagDETECT4POINTSINFO, Size) == 120);
static_assert(offsetof(tagDETECT4POINTSINFO, lTopMargin) == 136 && offsetof(tagDETECT4POINTSINFO, lRightTrim) == 192);
static_assert(offsetof(tagDETECT4POINTSINFO, bCarrierSheetMode) == 200);
static_assert(sizeof(tagFEEDINGDIRECTIONINFO) == 40 && sizeof(tagREMOVESHADOWINFO) == 32);
static_assert(offsetof(tagADDONINFO, font) == 8 && offsetof(tagADDONINFO, strAddOn) == 12);
static_assert(offsetof(tagADDONINFO, xpos) == 1036 && offsetof(tagADDONINFO, direction) == 1044);
static_assert(sizeof(tagADDONINFO) == 1048);
static_assert(offsetof(tagMOCRINFO, bEnableSpace) == 4 && offsetof(tagMOCRINFO, lSensitibity) == 8);
static_assert(offsetof(tagMOCRINFO, pMicrData) == 16 && offsetof(tagMOCRINFO, ulMicrData) == 24);
static_assert(offsetof(tagMOCRINFO, pbRecognized) == 32 && offsetof(tagMOCRINFO, nResultSize) == 40);
static_assert(offsetof(tagMOCRINFO, pResultString) == 48 && offsetof(tagMOCRINFO, pnResultLength) == 88);
static_assert(sizeof(tagMOCRINFO) == 96);
static_assert(offsetof(tagOCRINFO, rect) == 8 && offsetof(tagOCRINFO, bEnableSpace) == 40);
static_assert(sizeof(tagOCRINFO) == 56);
static_assert(sizeof(tagDETECTCOLORORGRAYINFO) == 72 && offsetof(tagDETECTCOLORORGRAYINFO, Mode) == 24 &&
              offsetof(tagDETECTCOLORORGRAYINFO, lGraySlice) == 56);
static_assert(offsetof(tagDROPOUTCOLORINFO, lpColor) == 16 && offsetof(tagDROPOUTCOLORINFO, nRange) == 36);
static_assert(sizeof(tagERASEBACKPAGEINFO) == 24);
static_assert(sizeof(tagGRCINFO) == 1040 && offsetof(tagGRCINFO, ucContrast) == 9 && offsetof(tagGRCINFO, ucTables) == 10);
static_assert(offsetof(tagTEXTIMAGEDIRECTIONINFO, nDeg) == 16 && offsetof(tagTEXTIMAGEDIRECTIONINFO, dRad) == 24);
static_assert(offsetof(tagGRAYTOBINARYINFO, Method) == 8 && offsetof(tagGRAYTOBINARYINFO, ulBrightness) == 16);
static_assert(sizeof(tagBLANKPAGEINFO) == 24 && offsetof(tagBLANKPAGEINFO, bBlankPage) == 16);
static_assert(offsetof(tagSKEWCORRECTIONINFO, type) == 8 && offsetof(tagSKEWCORRECTIONINFO, fill) == 12);
static_assert(offsetof(tagADJUSTINFO, bDuplex) == 8 && offsetof(tagADJUSTINFO, lXResolution) == 16);
static_assert(offsetof(tagADJUSTINFO, ScanMode) == 24 && offsetof(tagADJUSTINFO, FrontLightSorce) == 28);
static_assert(offsetof(tagADJUSTINFO, BackLightSorce) == 32 && offsetof(tagADJUSTINFO, FrontAdjustInfo) == 36);
static_assert(offsetof(tagADJUSTINFO, BackAdjustInfo) == 56 && offsetof(tagADJUSTINFO, ScanInfo) == 76);
static_assert(sizeof(tagADJUSTSUBINFO) == 20 && offsetof(tagADJUSTSUBINFO, Offset1) == 4);
static_assert(offsetof(tagADJUSTSUBINFO, RedLED) == 8 && offsetof(tagADJUSTSUBINFO, Reserved5) == 18);
} // namespace Mrl::Pixvo::records
