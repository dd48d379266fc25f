#include "TiffPending.h"

#include "Trace.h"

namespace brm::tiff::pending {

int funcConvGrayImageEdgeDetectBW(void*, const char*, int, int) {
    Trace(1, "funcConvGrayImageEdgeDetectBW: not in this library yet");
    return -125;
}

int funcConvImageToFile(void*, int, int, int, int, const char*) {
    Trace(1, "funcConvImageToFile: not in this library yet");
    return -552;
}

int funcConvGrayImageArea(void*, const char*, void*, int) {
    Trace(1, "funcConvGrayImageArea: not in this library yet");
    return -552;
}

int IQAStatus(const char*, int, int, const char*, int, int, int, int, char*, char*, char*, int, int, int, int,
              int*) {
    Trace(1, "IQAStatus: not in this library yet");
    return -1;
}

} // namespace brm::tiff::pending
