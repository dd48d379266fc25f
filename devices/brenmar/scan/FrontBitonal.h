#pragma once
// The one-call scan's per-item state, shared by its steps, and the front bitonal image: the contrast
// sweep of edge-detection passes, the optional simple-thresholding pass, the scoring of each pass
// and the delivery of the best one.

#include "KeldMemImage.h"

#include <cstddef>
#include <cstdint>

namespace brm::scan {

// Library-wide state of the one-call scan pipeline (one scanner, one calling thread). The pre-scan
// resets the per-item part for every item.
struct ScanState {
    int iScanOptions = 0;
    int iColorImage = 0;
    int iSpecialFeature = 0;
    int iUpsideDownImage = 0;
    int iTwoMICRMode = 0;
    int iDoubleFeedNoStop = 0;
    int iNoCMC7MICR = 0;
    int iSimpleOverride = 0;
    int iOverRideOCROnlyMICR = 0;
    int iDespeckle = 0;
    int iSmallerTiffs = 0;
    int iForceDensity31 = 0;
    int iIQATest = 0;
    int iStartContrast = 450;
    int iEndContrast = 1000;
    int iIncContrast = 150;
    int iMICRVerify = 3;
    int iBackTooDark = 0;
    int iBackEndorsementCharacters = 0;
    int32_t iDocStatus[32] = {};
    int32_t iDocStatusBack[32] = {};
    char szBRMMICR[256] = {};
    char szMICRFinal[256] = {};
    char szOCRMICR[256] = {};
    char szOCRConfidence[256] = {};
    char szSavedOCRMICR[256] = {};
    char szSavedOCRConfidence[256] = {};
    // Kept across items.
    int iLowInkEvent = 0;
    int iMissingEndorsements = 0;
    // Image buffers (std::malloc) with their capacities in bytes, record header included.
    KELDMemImage* pcBRMScanFront = nullptr;
    KELDMemImage* pcBRMScanBack = nullptr;
    KELDMemImage* pcBRMScanFrontBW = nullptr;
    KELDMemImage* pcBRMScanFrontUV = nullptr;
    size_t frontCapacity = 0;
    size_t backCapacity = 0;
    size_t frontBWCapacity = 0;
    size_t frontUVCapacity = 0;
};

// The pipeline's one state.
ScanState& BRMScanState();

// Penalties and contrast of the delivered front bitonal image.
struct FrontResult {
    int passPenalty = 0;     // penalty of the best pass (or of the last one when none scored)
    int geometryPenalty = 0; // geometry penalty after the best pass
    int contrast = 0;        // contrast of the delivered image
};

// Makes, checks and writes the front bitonal image of a normal item into `frontBitonal` from the
// grey front. `geometryPenalty` is the starting geometry penalty; `overrideState` is the item's
// optical override. Updates iDocStatus, szMICRFinal, szOCRMICR and szOCRConfidence. Result 0, or
// the negative result of a conversion or of the file write (the caller reports it).
int BRMScanFrontBitonal(const char* frontBitonal, int geometryPenalty, int overrideState,
                        FrontResult* result);

// Relaxations of the pass scoring (special-document option bits).
constexpr int kNoSpecklePenalty = 0x2;
constexpr int kNoCornerPenalty = 0x8;
constexpr int kNoStreakPenalty = 0x10;
constexpr int kNoDensityPenalty = 0x40;

// Grows `image` (a std::malloc buffer of `capacity` bytes) to hold at least `needed` bytes; the
// content is kept. False when it cannot (the buffer stays as it was).
bool EnsureImageBuffer(KELDMemImage *&image, size_t& capacity, size_t needed);
// Bytes of a 1-bit record of the size of `source`, header included.
size_t BitonalRecordBytes(const KELDMemImage* source);
// The bitonal working image, grown to hold a bitonal image of `source`; null when it cannot be.
KELDMemImage* WorkingImageFor(const KELDMemImage* source);

// How a pass is scored.
struct ScoreRules {
    bool edgePass = true;     // speckle and code-line rules of an edge-detection pass
    bool flatDensity = false; // a dark image costs 512 whatever its density
    int relax = 0;            // kNo...Penalty bits
};
// Adds the penalties of status record `status` (after a pass's checks): returns the pass penalty
// and adds the geometry penalty to `geometry`.
int ScorePass(const int32_t* status, int& geometry, const ScoreRules& rules);

// A resolution-scaled limit: `limit` at 200 dpi (or unknown resolution), scaled to `dpi` otherwise.
int64_t ScaledLimit(int64_t limit, int dpi);

} // namespace brm::scan
