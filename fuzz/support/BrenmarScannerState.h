// The scanner state the library's fuzz targets start from: a type-200 scanner already initialised,
// set once per process.
#pragma once

#include "TestState.h"

inline void StartWithInitialisedScanner() {
    static const bool once = [] {
        brm::test::ScannerState state;
        state.savedType = 200;
        state.initialised = 1;
        brm::test::SetScannerState(state);
        return true;
    }();
    (void)once;
}
