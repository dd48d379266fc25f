// The batch interface's exports.

#include "Batch.h"
#include "ExportGuard.h"

#define BRMAPI_EXPORT extern "C" __attribute__((visibility("default")))

BRMAPI_EXPORT int BRM_IncludeDebug(char* text) {
    return brm::GuardedResult("BRM_IncludeDebug", [&] { return brm::BRM_IncludeDebug(text); });
}

BRMAPI_EXPORT int BRM_InitScan() {
    return brm::GuardedResult("BRM_InitScan", [] { return brm::BRM_InitScan(); });
}

BRMAPI_EXPORT int BRM_Exit() {
    return brm::GuardedResult("BRM_Exit", [] { return brm::BRM_Exit(); });
}

BRMAPI_EXPORT int BRM_SetParameter(char* text) {
    return brm::GuardedResult("BRM_SetParameter", [&] { return brm::BRM_SetParameter(text); });
}

BRMAPI_EXPORT int BRM_GetInfo(int number, char* buffer, int size) {
    return brm::GuardedResult("BRM_GetInfo", [&] { return brm::BRM_GetInfo(number, buffer, size); });
}

BRMAPI_EXPORT int BRM_Clean() {
    return brm::GuardedResult("BRM_Clean", [] { return brm::BRM_Clean(); });
}

BRMAPI_EXPORT int BRM_Eject(int pocket) {
    return brm::GuardedResult("BRM_Eject", [&] { return brm::BRM_Eject(pocket); });
}

BRMAPI_EXPORT int BRM_Scan1(char* frontTiff, char* backTiff, char* frontJpeg, char* backJpeg, char* codeLine,
                            int* quality, int* status) {
    return brm::GuardedResult("BRM_Scan1", [&] {
        return brm::BRM_Scan1(frontTiff, backTiff, frontJpeg, backJpeg, codeLine, quality, status);
    });
}

BRMAPI_EXPORT int BRM_ScanBatch(char* frontTiff, char* backTiff, char* frontJpeg, char* backJpeg,
                                char* codeLine, int* quality, int* status) {
    return brm::GuardedResult("BRM_ScanBatch", [&] {
        return brm::BRM_ScanBatch(frontTiff, backTiff, frontJpeg, backJpeg, codeLine, quality, status);
    });
}
