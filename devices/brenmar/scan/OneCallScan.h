#pragma once
// The one-call scan: one item fed, read, converted, checked and written, with its code line, quality,
// contrast and status record; and the same processing of images a caller already holds.

#include "KeldMemImage.h"
#include "SpecialProcessing.h"

#include <cstdint>

namespace brm {

int BRMScan(char* frontBitonal, char* rearBitonal, char* frontGrey, char* rearGrey, char* codeLine, int* quality,
            int* contrast, int* status);
int BRMScanGetOCRMicr(char* codeLine, char* confidence);
int BRMScanPreScan(char* codeLine, int* quality, int* contrast, int* status);
int BRMScanProcess(char* frontBitonal, char* rearBitonal, char* frontGrey, char* rearGrey, char* codeLine,
                   int* quality, int* contrast, int* status);
int BRMNoScan(char* frontBitonal, char* rearBitonal, char* frontGrey, char* rearGrey, char* codeLineOut,
              int* quality, int* contrast, int* status, const KELDMemImage* front, const KELDMemImage* rear,
              const char* codeLine);

// Parameter 191 back to scan mode 1 after a failure in two-pass mode.
void BRMScanTwoPassReset();
// A failure after the workers were started: joins them, reports the code and returns it.
int BRMScanFail(int result);

// The common end of an item whose outputs, code line, quality and contrast are set: the double-feed
// ending (joined at point 4, result -217) or the normal one (two-pass second read, height
// difference, join, worker results, endorsement report, remote-monitor record; 0). Special
// documents end through it too.
int BRMScanFinishItem(const scan::ItemEnding& end);

} // namespace brm
