#pragma once
// What the batch interface calls of the one-call scan and of the special-document list. Until the
// one-call scan is in the library these answer as a library without it: the scan reports no
// scanner (-125) and traces why, the optical code line is empty, a special document is not kept.

namespace brm {

int BRMScan(char* frontBitonal, char* rearBitonal, char* frontGrey, char* rearGrey, char* codeLine,
            int* quality, int* contrast, int* status);
int BRMScanGetOCRMicr(char* codeLine, char* confidence);
int BRMScanSetSpecialDocument(int count, int index, char* routing, char* account, int threshold, int minimum,
                              int contrast, int options);

} // namespace brm
