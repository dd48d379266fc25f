// Optical code line and orientation of the one-call scan.

#include "Orientation.h"

namespace brm::scan {

void OpticalPreRead() {}
int OpticalOverride() {
    return 0;
}
void OrientationChecks() {}
int Cmc7Read(int overrideState) {
    (void)overrideState;
    return 0;
}
int SecondOpticalRead(int overrideState) {
    (void)overrideState;
    return -1;
}

} // namespace brm::scan

int MergeOCRMicr(char* line, char* confidence, char* line2, char* confidence2) {
    (void)line, (void)confidence, (void)line2, (void)confidence2;
    return 0;
}

int CheckOverRideMICR(char* magnetic, const char* optical, const char* confidence) {
    (void)magnetic, (void)optical, (void)confidence;
    return 0;
}

void TestMicrUpdate(const char* final, const char* device) {
    (void) final, (void)device;
}
