// The exports on stored image files; each answers a 16-bit result.

#include "ExportGuard.h"
#include "StoredFiles.h"

#define BRMAPI_EXPORT extern "C" __attribute__((visibility("default")))

BRMAPI_EXPORT short KELDCopyFile(char* source, char* target) {
    return short(brm::GuardedResult("KELDCopyFile", [&] { return int(brm::KELDCopyFile(source, target)); }));
}

BRMAPI_EXPORT short KELDCropFile(char* source, char* target, short margin) {
    return short(
        brm::GuardedResult("KELDCropFile", [&] { return int(brm::KELDCropFile(source, target, margin)); }));
}

BRMAPI_EXPORT short KELDGetTiffPages(char* name) {
    return short(brm::GuardedResult("KELDGetTiffPages", [&] { return int(brm::KELDGetTiffPages(name)); }));
}

BRMAPI_EXPORT short KELDGetMicrLine(char* name, short page, char* buffer, short size) {
    return short(brm::GuardedResult("KELDGetMicrLine",
                                    [&] { return int(brm::KELDGetMicrLine(name, page, buffer, size)); }));
}

BRMAPI_EXPORT short KELDSetMicrLine(char* input, short page, char* codeLine, short length, char* output) {
    return short(brm::GuardedResult(
        "KELDSetMicrLine", [&] { return int(brm::KELDSetMicrLine(input, page, codeLine, length, output)); }));
}

BRMAPI_EXPORT short KELDUpdateMicrLine(char* name, char* codeLine, short length) {
    return short(brm::GuardedResult("KELDUpdateMicrLine",
                                    [&] { return int(brm::KELDUpdateMicrLine(name, codeLine, length)); }));
}
