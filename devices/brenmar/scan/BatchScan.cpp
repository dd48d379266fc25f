// The one-call scan's functions that the batch interface calls, as a library without them answers.

#include "BatchScan.h"

#include "ResultCodes.h"
#include "Trace.h"

namespace brm {
namespace {

void NotAvailableYet(const char* name) { Trace(0, "ERROR: %s not available yet", name); }

} // namespace

int BRMScan(char* frontBitonal, char* rearBitonal, char* frontGrey, char* rearGrey, char* codeLine,
            int* quality, int* contrast, int* status) {
    (void)frontBitonal, (void)rearBitonal, (void)frontGrey, (void)rearGrey, (void)quality, (void)contrast,
        (void)status;
    NotAvailableYet("BRMScan");
    if (codeLine != nullptr)
        codeLine[0] = '\0';
    return kErrorScannerMissing;
}

int BRMScanGetOCRMicr(char* codeLine, char* confidence) {
    if (codeLine != nullptr)
        codeLine[0] = '\0';
    if (confidence != nullptr)
        confidence[0] = '\0';
    return 0;
}

int BRMScanSetSpecialDocument(int count, int index, char* routing, char* account, int threshold, int minimum,
                              int contrast, int options) {
    (void)count, (void)index, (void)routing, (void)account, (void)threshold, (void)minimum, (void)contrast,
        (void)options;
    NotAvailableYet("BRMScanSetSpecialDocument");
    return kErrorBadParameter;
}

} // namespace brm
