// The one-call scan's exports.

#include "ExportGuard.h"
#include "NoScan.h"
#include "OneCallScan.h"

#define BRMAPI_EXPORT extern "C" __attribute__((visibility("default")))

BRMAPI_EXPORT int BRMScan(char* frontBitonal, char* rearBitonal, char* frontGrey, char* rearGrey, char* codeLine,
                          int* quality, int* contrast, int* status) {
    return brm::GuardedResult("BRMScan", [&] {
        return brm::BRMScan(frontBitonal, rearBitonal, frontGrey, rearGrey, codeLine, quality, contrast, status);
    });
}

BRMAPI_EXPORT int BRMScanGetOCRMicr(char* codeLine, char* confidence) {
    return brm::GuardedResult("BRMScanGetOCRMicr", [&] { return brm::BRMScanGetOCRMicr(codeLine, confidence); });
}

BRMAPI_EXPORT int BRMNoScan(char* frontBitonal, char* rearBitonal, char* frontGrey, char* rearGrey,
                            char* codeLineOut, int* quality, int* contrast, int* status, KELDMemImage* front,
                            KELDMemImage* rear, char* codeLine) {
    return brm::GuardedResult("BRMNoScan", [&] {
        return brm::BRMNoScan(frontBitonal, rearBitonal, frontGrey, rearGrey, codeLineOut, quality, contrast, status,
                              front, rear, codeLine);
    });
}

BRMAPI_EXPORT int BRMScanVirtualEndorsement(char* text, unsigned reserved, unsigned sides, int v4, int v5, int v6,
                                            int v7, int v8, int v9, int v10, int v11, int v12, int v13, int v14,
                                            int v15, char* name) {
    const int values[12] = {v4, v5, v6, v7, v8, v9, v10, v11, v12, v13, v14, v15};
    return brm::GuardedResult("BRMScanVirtualEndorsement", [&] {
        return brm::BRMScanVirtualEndorsement(text, reserved, sides, values, name);
    });
}
