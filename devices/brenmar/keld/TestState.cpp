#include "TestState.h"

#include "ParamStore.h"

#include <cstring>

namespace brm::test {
namespace {

struct Snapshot {
    int64_t values[kConfigFileRows];
    char texts[kConfigFileStringRows][256];

    Snapshot() {
        for (int row = 0; row < kConfigFileRows; ++row)
            values[row] = stConfigFile[row].value.load();
        for (int row = 0; row < kConfigFileStringRows; ++row)
            std::memcpy(texts[row], stConfigFileString[row].currentText, 256);
    }
};

const Snapshot gAtLoad;

} // namespace

void SetScannerState(const ScannerState& state) {
    iScannerType = state.savedType;
    iRealScannerType = state.realType;
    iSaveScannerType = state.reportedType;
    giScannerInit = state.initialised;
}

void ResetLibraryState() {
    for (int row = 0; row < kConfigFileRows; ++row)
        stConfigFile[row].value.store(gAtLoad.values[row]);
    for (int row = 0; row < kConfigFileStringRows; ++row)
        std::memcpy(stConfigFileString[row].currentText, gAtLoad.texts[row], 256);
    SetScannerState(ScannerState{});
    uiDelayLQ200 = 2;
    iLogMessages = 0;
    iUpdateCfg = 0;
    iLQ230Speed = 100;
    iLQ230Fast = 0;
    iLQ200UpdateCfg = 0;
    std::memset(szScannerSerialNumber, 0, sizeof szScannerSerialNumber);
    std::memset(cBMPFileToPrint, 0, sizeof cBMPFileToPrint);
    std::memset(cFontFileName, 0, sizeof cFontFileName);
    std::memset(shPrintString, 0, sizeof shPrintString);
    std::memset(cPrintIJString, 0, sizeof cPrintIJString);
    iStringOffset = 0;
    uiIJStringLoad = 0;
    iIJStringOffset = 0;
    iFileCounter = 0;
    SetCallbackRows(nullptr, 0);
}

void SetCallbackRows(const ImageCallBackEntry* rows, int count) {
    std::lock_guard<std::mutex> lock(gCallbackTableMutex);
    for (int row = 0; row < kCallbackRows; ++row)
        stImageCallBack[row] = (row < count && row < kCallbackUsableRows) ? rows[row] : ImageCallBackEntry{0, nullptr};
}

} // namespace brm::test
