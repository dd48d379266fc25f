#include "BRMLq100.h"

BRMLq100::BRMLq100(ScannerBRMLq1xxInterface* pipe) : modelCommands(pipe), modelMechFile(pipe) {
    commands = &modelCommands;
    mechFile = &modelMechFile;
    modelDirection = 1;
}

BRMLq100::~BRMLq100() = default;

unsigned BRMLq100::SelectPrintPosition(unsigned, unsigned second) {
    return second;
}

int BRMLq100::LoadFromIniMem(brm::CIniMem& ini) {
    const int result = ScannerBRMLq1xxDeviceTemplate::LoadFromIniMem(ini);
    optionWord = 0;
    return result;
}
