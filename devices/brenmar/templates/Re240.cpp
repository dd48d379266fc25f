#include "Re240.h"

#include <cstring>

Re240::Re240(ScannerLQ24xInterface* pipe) : modelCommands(pipe), modelMechFile(pipe) {
    commands = &modelCommands;
    mechFile = &modelMechFile;
    modelDirection = 0;
}

Re240::~Re240() = default;

int Re240::UpdScannerFeatures(unsigned deviceRelease) {
    ScannerLQ24xDeviceTemplate::UpdScannerFeatures(deviceRelease);
    char block[256] = {};
    if (commands->GetInfo(block, sizeof block) == 0)
        return 1;
    CLq2Info info(block, sizeof block);
    const char* serial = info.pcSerial;
    if (serial == nullptr || std::strlen(serial) != 16 || serial[2] < '1' || serial[2] > '4')
        return 1;
    printerKind = 1;
    printHeadHeight = 160;
    printResolution = 300;
    printerFeature5 = 4;
    printHeadVariant = unsigned(serial[2] - '0');
    printerText->SetPrintHead(printHeadHeight, printHeadVariant);
    return 1;
}

unsigned Re240::SelectPrintPosition(unsigned, unsigned second) {
    return second;
}

int Re240::LoadFromIniMem(brm::CIniMem& ini) {
    const int result = ScannerLQ24xDeviceTemplate::LoadFromIniMem(ini);
    settings.sorterEnable = 0;
    return result;
}
