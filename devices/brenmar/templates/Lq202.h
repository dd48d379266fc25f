#pragma once
// The 22x model Lq202: its command set and mechanical file.

#include "ScannerLQ22xDeviceTemplate.h"

class Lq202 : public ScannerLQ22xDeviceTemplate {
public:
    explicit Lq202(ScannerLQ22xInterface* pipe);
    ~Lq202() override;
    unsigned SelectPrintPosition(unsigned first, unsigned second) override;

    Lq202Commands modelCommands;
    Lq202MechFile modelMechFile;
};
