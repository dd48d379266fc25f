#pragma once
// The 24x model Re240: its command set, its mechanical file and the graphic printer of units whose
// serial number tells so.

#include "ScannerLQ24xDeviceTemplate.h"

class Re240 : public ScannerLQ24xDeviceTemplate {
public:
    explicit Re240(ScannerLQ24xInterface* pipe);
    ~Re240() override;

    int UpdScannerFeatures(unsigned deviceRelease) override;
    unsigned SelectPrintPosition(unsigned first, unsigned second) override;
    void CheckIfParamsNeedUpdate() override {}
    // The template's reading, then the sorter option is cleared.
    int LoadFromIniMem(brm::CIniMem& ini);

    Re240Commands modelCommands;
    Re240MechFile modelMechFile;
};
