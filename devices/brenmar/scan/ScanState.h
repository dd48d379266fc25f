#pragma once
// The one-call scan's library-wide state: the per-item variables the pre-scan resets, the state kept
// across items, and the image buffers reused by every item. One scanner, one calling thread, one
// item at a time; the workers only read the grey buffers while they run.

#include "KeldMemImage.h"

#include <cstddef>
#include <cstdint>

namespace brm {

// Scan option bits (parameter 156).
namespace scanopt {
constexpr uint32_t kContrastSweep = 0x1;
constexpr uint32_t kSimpleThreshold = 0x2;
constexpr uint32_t kDespeckle = 0x4;
constexpr uint32_t kGreyAsBmp = 0x8;
constexpr uint32_t kSmallerTiffs = 0x10;
constexpr uint32_t kGreyAsArea = 0x20;
constexpr uint32_t kForceDensity = 0x40;
constexpr uint32_t kGreyInMemory = 0x80;
constexpr uint32_t kRearEndorsementCheck = 0x100;
constexpr uint32_t kScale300To240 = 0x200;
constexpr uint32_t kUpsideDown = 0x400;
constexpr uint32_t kTwoPass = 0x800;
constexpr uint32_t kScale300To200 = 0x1000;
constexpr uint32_t kRearSimple = 0x2000;
constexpr uint32_t kReversed = 0x4000;
constexpr uint32_t kOpticalPreRead = 0x8000;
constexpr uint32_t kSweepNarrowOnly = 0x10000;
constexpr uint32_t kSecondOpticalRead = 0x20000;
constexpr uint32_t kScale300To100 = 0x40000;
constexpr uint32_t kNoOpticalPenalty = 0x100000;
constexpr uint32_t kLowInk241 = 0x200000;
constexpr uint32_t kLowInk553 = 0x400000;
} // namespace scanopt

constexpr int kStatusEntries = 32;
constexpr size_t kCodeLineSize = 256;

// Per item.
extern uint32_t iScanOptions;
extern int iColorImage;
extern int iSpecialFeature;
extern int iUpsideDownImage;
extern int iTwoMICRMode;
extern int iDoubleFeedNoStop;
extern int iNoCMC7MICR;
extern int iSimpleOverride;
extern int iOverRideOCROnlyMICR;
extern int iDespeckle;
extern int iSmallerTiffs;
extern int iForceDensity31;
extern int iIQATest;
extern int iStartContrast;
extern int iEndContrast;
extern int iIncContrast;
extern int iMICRVerify;
extern int iBackTooDark;
extern int iBackEndorsementCharacters;
extern int32_t iDocStatus[kStatusEntries];
extern int32_t iDocStatusBack[kStatusEntries];
extern char szBRMMICR[kCodeLineSize];
extern char szMICRFinal[kCodeLineSize];
extern char szOCRMICR[kCodeLineSize];
extern char szOCRConfidence[kCodeLineSize];
extern char szSavedOCRMICR[kCodeLineSize];
extern char szSavedOCRConfidence[kCodeLineSize];

// Across items.
extern int iLowInkEvent;
extern int iMissingEndorsements;

// Image buffers and their sizes in bytes (0 while absent).
extern KELDMemImage* pcBRMScanFront;
extern KELDMemImage* pcBRMScanBack;
extern KELDMemImage* pcBRMScanFrontBW;
extern KELDMemImage* pcBRMScanFrontUV;
extern size_t szBRMScanGreyCapacity;
extern size_t szBRMScanBitonalCapacity;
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
