#pragma once
// The 22x model Lq220: its command set and mechanical file, the update of old motor ramps and the
// self-calibration that learns the sensors' resting levels for the photo-out check.

#include "ScannerLQ22xDeviceTemplate.h"

class Lq220 : public ScannerLQ22xDeviceTemplate {
public:
    explicit Lq220(ScannerLQ22xInterface* pipe);
    ~Lq220() override;
    unsigned SelectPrintPosition(unsigned first, unsigned second) override;
    int SelfCalib(unsigned skip) override;
    void CheckIfParamsNeedUpdate() override;

    Lq220Commands modelCommands;
    Lq220MechFile modelMechFile;

protected:
    // The row means of a side's calibration image into its average tables.
    void AverageRows(int side);
};
