// Weak stand-ins of the stages beside the one-call scan: each stage's own function takes its place
// once it is linked in.

#include "ScanSeams.h"

#include "Convert.h"
#include "Iqa.h"
#include "ItemRead.h"
#include "OneCallScan.h"
#include "ParamStore.h"
#include "ScanState.h"

#include <cstring>

namespace brm {

__attribute__((weak)) int OsprelError(int code, const char* text) {
    (void)code, (void)text;
    return 0;
}

__attribute__((weak)) int OsprelDocument(const int32_t* status, int quality, int contrast, const char* optical,
                                         const char* confidence, const char* magnetic, const char* final,
                                         int endorsementQuality, int featureBits) {
    (void)status, (void)quality, (void)contrast, (void)optical, (void)confidence, (void)magnetic, (void)final,
        (void)endorsementQuality, (void)featureBits;
    return 0;
}

__attribute__((weak)) int OsprelSpecialDocument(int kind, int minimum, int contrast, int options) {
    (void)kind, (void)minimum, (void)contrast, (void)options;
    return 0;
}


// Stand-ins of the optical steps: none runs; the final line is the magnetic one.
__attribute__((weak)) void OpticalPreRead() {}
__attribute__((weak)) void OpticalOverride(int* overrideState) { (void)overrideState; }
__attribute__((weak)) void OrientationChecks() {}
__attribute__((weak)) void Cmc7Read(int overrideState) {
    (void)overrideState;
    std::memcpy(szMICRFinal, szBRMMICR, kCodeLineSize);
}
__attribute__((weak)) int SecondOpticalRead(int overrideState) {
    (void)overrideState;
    return 0;
}
__attribute__((weak)) void TestMicrUpdate(const char* final, const char* device) { (void)final, (void)device; }

// Stand-in of the front image: one edge pass at the start contrast, checked and written.
__attribute__((weak)) int MakeFrontImage(char* frontBitonal, int overrideState, FrontResult& result) {
    (void)overrideState;
    const uint32_t options = 0x53 + uint32_t(iSmallerTiffs) + uint32_t(iForceDensity31);
    int made = funcConvGrayImageEdgeDetectBWEx(pcBRMScanFront, frontBitonal, iStartContrast, options,
                                               pcBRMScanFrontBW);
    if (made < 0)
        return made;
    std::memcpy(szMICRFinal, szBRMMICR, kCodeLineSize);
    IQAStatusMem(pcBRMScanFrontBW, iDespeckle, iIQATest, KELDGetParam(151), KELDGetParam(152), KELDGetParam(153),
                 szMICRFinal, szOCRMICR, szOCRConfidence, 0, 0, 0, 0, iDocStatus);
    made = KELDCompressImage(frontBitonal, pcBRMScanFrontBW);
    if (made < 0)
        return made;
    if ((iIQATest & 0x1000) != 0)
        iDocStatus[11] = LocalGetFileSize(frontBitonal);
    result.contrast = iStartContrast;
    return 0;
}

// Stand-in of special documents: the item is processed as a normal one.
__attribute__((weak)) int SpecialDocumentProcessing(int index, int overrideState, int geometryPenalty,
                                                    char* frontBitonal, char* magnetic, char* codeLineOut,
                                                    char* deviceCodeLine, int* quality, int* contrast, int* status) {
    (void)index, (void)magnetic;
    FrontResult front;
    front.geometryPenalty = geometryPenalty;
    const int made = MakeFrontImage(frontBitonal, overrideState, front);
    if (made < 0)
        return BRMScanFail(made);
    std::memcpy(codeLineOut, szMICRFinal, kCodeLineSize);
    if (quality != nullptr)
        *quality = front.passPenalty + front.geometryPenalty;
    if (contrast != nullptr)
        *contrast = front.contrast;
    if (status != nullptr)
        std::memcpy(status, iDocStatus, sizeof iDocStatus);
    ItemEnd end;
    end.overrideState = overrideState;
    end.deviceLine = deviceCodeLine;
    end.codeLine = codeLineOut;
    end.quality = quality;
    end.contrast = contrast;
    end.status = status;
    end.joinPoint = 1;
    end.secondPassTrace = "Two MICR Mode--1";
    return BRMScanFinishItem(end);
}

} // namespace brm
