// Front bitonal image of the one-call scan.

#include "FrontBitonal.h"

namespace brm::scan {

ScanState& BRMScanState() {
    static ScanState state;
    return state;
}

int ScaledLimit(int limit, int dpi) {
    return (dpi < 1 || dpi == 200) ? limit : limit * dpi / 200;
}

int BRMScanFrontBitonal(const char* frontBitonal, int geometryPenalty, int overrideState,
                        FrontResult* result) {
    (void)frontBitonal, (void)overrideState;
    if (result != nullptr)
        *result = FrontResult{0, geometryPenalty, 0};
    return -1;
}

} // namespace brm::scan
