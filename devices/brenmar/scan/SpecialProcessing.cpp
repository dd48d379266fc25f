// Special documents in the one-call scan.

#include "SpecialProcessing.h"

BRM_SPECIAL_EXPORT int BRMScanSetSpecialDocumentEx(int count, int index, char* routing, char* account,
                                                   int threshold, int minimum, int contrast, int options,
                                                   int secondThreshold, int secondContrast, int leftEdge,
                                                   int topEdge, int rightEdge, int bottomEdge) {
    (void)count, (void)index, (void)routing, (void)account, (void)threshold, (void)minimum, (void)contrast,
        (void)options, (void)secondThreshold, (void)secondContrast, (void)leftEdge, (void)topEdge,
        (void)rightEdge, (void)bottomEdge;
    return -102;
}

BRM_SPECIAL_EXPORT int BRMScanSetSpecialDocument(int count, int index, char* routing, char* account,
                                                 int threshold, int minimum, int contrast, int options) {
    return BRMScanSetSpecialDocumentEx(count, index, routing, account, threshold, minimum, contrast, options,
                                       0, 0, 0, 0, 0, 0);
}

namespace brm {

int BRMScanExpectFind(const char* codeLine) {
    (void)codeLine;
    return -1;
}

} // namespace brm

namespace brm::scan {

namespace {
ItemHooks gHooks;
}

bool SpecialEntry(int index, SpecialDocumentEntry* entry) {
    (void)index, (void)entry;
    return false;
}

int SpecialRejectCode(const char* codeLine) {
    (void)codeLine;
    return 0;
}

void SetItemHooks(const ItemHooks& hooks) {
    gHooks = hooks;
}

int SpecialDocumentProcessing(int index, int overrideState, int geometryPenalty, char* frontBitonal,
                              char* magnetic, char* codeLineOut, char* deviceCodeLine, int* quality,
                              int* contrast, int* status) {
    (void)index, (void)overrideState, (void)geometryPenalty, (void)frontBitonal, (void)magnetic,
        (void)codeLineOut, (void)deviceCodeLine, (void)quality, (void)contrast, (void)status;
    return -1;
}

} // namespace brm::scan
