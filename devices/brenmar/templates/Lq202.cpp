#include "Lq202.h"

Lq202::Lq202(ScannerLQ22xInterface* pipe) : modelCommands(pipe), modelMechFile(pipe) {
    commands = &modelCommands;
    mechFile = &modelMechFile;
    modelFlag = 0;
}

Lq202::~Lq202() = default;

unsigned Lq202::SelectPrintPosition(unsigned, unsigned second) {
    return second;
}
