#pragma once
// State injection for the unit tests, on the static build only: puts the library into the state a
// scanner's identification would leave, without a scanner. Not exported.

#include "KeldState.h"

namespace brm::test {

struct ScannerState {
    int savedType = -1;    // iScannerType
    int realType = 200;    // iRealScannerType (the model)
    int reportedType = -1; // iSaveScannerType, what GetScannerType answers
    int initialised = 0;   // giScannerInit
};

void SetScannerState(const ScannerState& state);
// Puts every table, switch and print value back to its value at load.
void ResetLibraryState();
// Writes the callback table's rows (at most ten) and empties the rest.
void SetCallbackRows(const ImageCallBackEntry* rows, int count);

} // namespace brm::test
