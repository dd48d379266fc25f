#pragma once
// The 1xx model BRMLq100: its command set and mechanical file; its MICR samples arrive reversed.

#include "ScannerBRMLq1xxDeviceTemplate.h"

class BRMLq100 : public ScannerBRMLq1xxDeviceTemplate {
public:
    explicit BRMLq100(ScannerBRMLq1xxInterface* pipe);
    ~BRMLq100() override;

    unsigned SelectPrintPosition(unsigned first, unsigned second) override;
    void CheckIfParamsNeedUpdate() override {}
    // The template's reading, then the model's option word is cleared.
    int LoadFromIniMem(brm::CIniMem& ini);

    BRMLq100Commands modelCommands;
    BRMLq100MechFile modelMechFile;
    int32_t optionWord = 0;
};
