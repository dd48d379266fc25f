// Exports of the printing, device control and callback functions.

#include "BatchPrinting.h"
#include "Callbacks.h"
#include "DeviceControl.h"
#include "ExportGuard.h"

#define BRMAPI_EXPORT extern "C" __attribute__((visibility("default")))

BRMAPI_EXPORT int funcSetUpCallBack(int eventId, brm::ClientCallBack function) {
    return brm::GuardedResult("funcSetUpCallBack", [&] { return brm::funcSetUpCallBack(eventId, function); });
}

BRMAPI_EXPORT int BRMBatchPrintString(char* text, unsigned position, unsigned mode, int counter, int increment) {
    return brm::GuardedResult("BRMBatchPrintString",
                              [&] { return brm::BRMBatchPrintString(text, position, mode, counter, increment); });
}

BRMAPI_EXPORT int BRMBatchPrintBMP(char* text, unsigned position, unsigned mode, int counter, int increment,
                                   int textHeight, int xOffset, int yOffset, int bold, int italic, char* fontName) {
    return brm::GuardedResult("BRMBatchPrintBMP", [&] {
        return brm::BRMBatchPrintBMP(text, position, mode, counter, increment, textHeight, xOffset, yOffset, bold,
                                     italic, fontName);
    });
}

BRMAPI_EXPORT int BRMBatchPrintLimit(int limit, int reset) {
    return brm::GuardedResult("BRMBatchPrintLimit", [&] { return brm::BRMBatchPrintLimit(limit, reset); });
}

BRMAPI_EXPORT int BRMBatchPrintNextCounter() {
    return brm::GuardedResult("BRMBatchPrintNextCounter", [] { return brm::BRMBatchPrintNextCounter(); });
}

BRMAPI_EXPORT int BRMAdjustBatchCounter(unsigned kind, int value) {
    return brm::GuardedResult("BRMAdjustBatchCounter", [&] { return brm::BRMAdjustBatchCounter(kind, value); });
}

BRMAPI_EXPORT int BatchPrintStringEx(int direction, unsigned char documentId) {
    return brm::GuardedResult("BatchPrintStringEx", [&] { return brm::BatchPrintStringEx(direction, documentId); });
}

BRMAPI_EXPORT int BatchPrintStringExReset(unsigned char documentId) {
    return brm::GuardedResult("BatchPrintStringExReset", [&] { return brm::BatchPrintStringExReset(documentId); });
}

BRMAPI_EXPORT int SetInitialPW7200BatchCounter() {
    return brm::GuardedResult("SetInitialPW7200BatchCounter", [] { return brm::SetInitialPW7200BatchCounter(); });
}

BRMAPI_EXPORT int BRMSetPocket(int pocket) {
    return brm::GuardedResult("BRMSetPocket", [&] { return brm::BRMSetPocket(pocket); });
}

BRMAPI_EXPORT int BRMSetFrank(int a, int b, int c) {
    return brm::GuardedResult("BRMSetFrank", [&] { return brm::BRMSetFrank(a, b, c); });
}
