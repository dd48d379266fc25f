#pragma once
// MICR verification: the status mask and counters, the rule sets that merge the magnetic and optical
// code lines, the two-pass resolution and the code-line layouts.
#include <cstdint>
#include <string>
#include <vector>

#pragma GCC visibility push(default)
extern "C" {

extern int32_t iVerifiedMask;
extern int32_t iVerifiedSyncIssue;
extern int32_t iTotalChecksOCR;
extern int32_t iTotalChecksUnOCR;
extern int32_t iTotalChecksVerified;
extern int32_t iTotal2or5Fixed;
extern int32_t iTotalOtherFixed;
extern int32_t iTotalNotFixed;
extern int32_t iMICRWideSearchTop;
extern int32_t iMICRWideSearchBottom;
extern char cSAMagneticMicr[100];
extern char cSAMagMicrConfidence[100];
extern int32_t iSAMagMicrOffset[100];
extern char cSAMagneticMicr2[100];
extern char cSAMagMicrConfidence2[100];
extern char szSAVRKMICR[256];

int VerifyMicr(char* magnetic, char* optical, char* confidence, char* result, int limit);
int VerifyMicrQD650M(char* magnetic, char* optical, char* confidence, char* result, int limit);
int LastCheckMicrStatus(void);
int MicrStatus(int32_t* ocr, int32_t* unocr, int32_t* verified, int32_t* fixed2or5, int32_t* otherFixed,
               int32_t* notFixed, int32_t* mask);
int MicrSetArea(int top, int bottom);
int VerifyMicrData(const char* optical, const char* confidence, const char* qv1, const char* qvConfidence1,
                   const char* qv2, const char* qvConfidence2, const char* vrk);
void LogFile(const char* text);
int BRMResolveTwoPassMICR(const char* first, const char* second, char* result);
int funcFormatMICR(char* line);
int funcValidateMICR(const char* text, int length);
}
#pragma GCC visibility pop

namespace brm::micr {

constexpr int MICR_VERIFIED_NOT_FIXED = 0x001;
constexpr int MICR_VERIFIED_LEADING_FIXED = 0x002;
constexpr int MICR_VERIFIED_OTHER_FIXED = 0x004;
constexpr int MICR_VERIFIED_2OR5_FIXED = 0x008;
constexpr int MICR_VERIFIED_REVIEW = 0x010;
constexpr int MICR_VERIFIED_TAIL_LEFT = 0x020;
constexpr int MICR_VERIFIED_OCR_SAME = 0x100;

// Bits of parameter 117.
constexpr int kVerifyLogBit = 2;
constexpr int kQvLogBit = 4;
constexpr int kQvDumpBit = 8;

// Trace lines of the verification: formatted when the trace level asks for them and held by the
// MICR entry (MicrEntry) until it has released the lock.
class DeferredTrace {
public:
    void Add(unsigned level, const char* format, ...) __attribute__((format(printf, 3, 4)));
};

// The QV rules over the held QV tries and VRK line; always 0, the outcome is in the mask.
int VerifyMicrQV(char* magnetic, char* optical, char* confidence, char* result, int limit);

// Blanks rebuilt from the decoder's line and its character positions (format 3); false when the
// two lines cannot be followed side by side and the line is left as it was.
bool RebuildBlanks(char* line, const char* decoded, const int32_t* positions, int positionCount,
                   DeferredTrace* trace);

// The held QV results (both QV tries and the VRK line) belong to one item: emptied when an item's
// magnetic read starts, and by the read cycle before each item.
void ClearHeldQvResults();
// Whether a QV try of the current item is held.
bool HeldQvResultsPresent();

void SetRefused();
// A verification that runs its rules clears the refusal of an earlier call.
void ClearRefused();

} // namespace brm::micr
