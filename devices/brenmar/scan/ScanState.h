#pragma once
// The one-call scan's library-wide state: the per-item variables the pre-scan resets, the state kept
// across items, and the image buffers reused by every item. One scanner, one calling thread, one
// item at a time; the workers only read the grey buffers while they run.

#include "FrontBitonal.h"
#include "KeldMemImage.h"

#include <cstddef>
#include <cstdint>

namespace brm {

// Scan option bits (parameter 156).
namespace scanopt {
constexpr int kContrastSweep = 0x1;
constexpr int kSimpleThreshold = 0x2;
constexpr int kDespeckle = 0x4;
constexpr int kGreyAsBmp = 0x8;
constexpr int kSmallerTiffs = 0x10;
constexpr int kGreyAsArea = 0x20;
constexpr int kForceDensity = 0x40;
constexpr int kGreyInMemory = 0x80;
constexpr int kRearEndorsementCheck = 0x100;
constexpr int kScale300To240 = 0x200;
constexpr int kUpsideDown = 0x400;
constexpr int kTwoPass = 0x800;
constexpr int kScale300To200 = 0x1000;
constexpr int kRearSimple = 0x2000;
constexpr int kReversed = 0x4000;
constexpr int kOpticalPreRead = 0x8000;
constexpr int kSweepNarrowOnly = 0x10000;
constexpr int kSecondOpticalRead = 0x20000;
constexpr int kScale300To100 = 0x40000;
constexpr int kNoOpticalPenalty = 0x100000;
constexpr int kLowInk241 = 0x200000;
constexpr int kLowInk553 = 0x400000;
} // namespace scanopt

constexpr int kStatusEntries = 32;
constexpr size_t kCodeLineSize = 256;

// The pipeline's variables by their own names, all held in its one state.
#define BRM_SCAN_STATE(name) inline auto& name = scan::BRMScanState().name;
BRM_SCAN_STATE(iScanOptions)
BRM_SCAN_STATE(iColorImage)
BRM_SCAN_STATE(iSpecialFeature)
BRM_SCAN_STATE(iUpsideDownImage)
BRM_SCAN_STATE(iTwoMICRMode)
BRM_SCAN_STATE(iDoubleFeedNoStop)
BRM_SCAN_STATE(iNoCMC7MICR)
BRM_SCAN_STATE(iSimpleOverride)
BRM_SCAN_STATE(iOverRideOCROnlyMICR)
BRM_SCAN_STATE(iDespeckle)
BRM_SCAN_STATE(iSmallerTiffs)
BRM_SCAN_STATE(iForceDensity31)
BRM_SCAN_STATE(iIQATest)
BRM_SCAN_STATE(iStartContrast)
BRM_SCAN_STATE(iEndContrast)
BRM_SCAN_STATE(iIncContrast)
BRM_SCAN_STATE(iMICRVerify)
BRM_SCAN_STATE(iBackTooDark)
BRM_SCAN_STATE(iBackEndorsementCharacters)
BRM_SCAN_STATE(iDocStatus)
BRM_SCAN_STATE(iDocStatusBack)
BRM_SCAN_STATE(szBRMMICR)
BRM_SCAN_STATE(szMICRFinal)
BRM_SCAN_STATE(szOCRMICR)
BRM_SCAN_STATE(szOCRConfidence)
BRM_SCAN_STATE(szSavedOCRMICR)
BRM_SCAN_STATE(szSavedOCRConfidence)
// Across items.
BRM_SCAN_STATE(iLowInkEvent)
BRM_SCAN_STATE(iMissingEndorsements)
// Image buffers and their sizes in bytes (0 while absent).
BRM_SCAN_STATE(pcBRMScanFront)
BRM_SCAN_STATE(pcBRMScanBack)
BRM_SCAN_STATE(pcBRMScanFrontBW)
BRM_SCAN_STATE(pcBRMScanFrontUV)
#undef BRM_SCAN_STATE
constexpr size_t kUltravioletBufferSize = 3600000;

// Bytes of the buffers for the scanner type and the configuration now: the table's sizes, grown to
// what the largest image the resolution and colour settings can give needs.
size_t GreyBufferBytes(int scannerType);
size_t BitonalBufferBytes(int scannerType, size_t greyBytes);
// Allocates the grey and bitonal buffers when absent or too small for the configuration now;
// false (and nothing allocated) without memory.
bool EnsureScanBuffers();

// Capacity the read cycle's memory records may fill while the one-call scan reads an item; 0 when
// no capacity is set (the KELD memory scans of a client's own records).
extern size_t gScanRecordCapacity;
// Refuses a converted record of `bytes` when a capacity is set and it does not fit: 0 or -624.
int CheckScanRecordFits(uint64_t bytes);

// Image record helpers.
int GetKELDMemImageSize(const KELDMemImage* image);
int LocalGetFileSize(const char* name);
int BRMScanReleaseMemory();

// True for a null or empty text.
inline bool NoName(const char* name) { return name == nullptr || name[0] == '\0'; }

} // namespace brm
