// The one-call scan's state, its image buffers and the record and file size helpers.

#include "ScanState.h"

#include "MemoryTarget.h"
#include "ParamStore.h"
#include "TiffExports.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

namespace brm {

uint32_t iScanOptions = 0;
int iColorImage = 0;
int iSpecialFeature = 0;
int iUpsideDownImage = 0;
int iTwoMICRMode = 0;
int iDoubleFeedNoStop = 0;
int iNoCMC7MICR = 0;
int iSimpleOverride = 0;
int iOverRideOCROnlyMICR = 0;
int iDespeckle = 0;
int iSmallerTiffs = 0;
int iForceDensity31 = 0;
int iIQATest = 0;
int iStartContrast = 450;
int iEndContrast = 1000;
int iIncContrast = 150;
int iMICRVerify = 3;
int iBackTooDark = 0;
int iBackEndorsementCharacters = 0;
int32_t iDocStatus[kStatusEntries] = {};
int32_t iDocStatusBack[kStatusEntries] = {};
char szBRMMICR[kCodeLineSize] = {};
char szMICRFinal[kCodeLineSize] = {};
char szOCRMICR[kCodeLineSize] = {};
char szOCRConfidence[kCodeLineSize] = {};
char szSavedOCRMICR[kCodeLineSize] = {};
char szSavedOCRConfidence[kCodeLineSize] = {};

int iLowInkEvent = 0;
int iMissingEndorsements = 0;

KELDMemImage* pcBRMScanFront = nullptr;
KELDMemImage* pcBRMScanBack = nullptr;
KELDMemImage* pcBRMScanFrontBW = nullptr;
KELDMemImage* pcBRMScanFrontUV = nullptr;
size_t szBRMScanGreyCapacity = 0;
size_t szBRMScanBitonalCapacity = 0;

size_t gScanRecordCapacity = 0;

namespace {

// The largest item the track can give: 4.4 inches of sensor across and, along the track, a long
// document of 12.5 inches, at the resolution code's dots per inch.
constexpr double kTrackInches = 4.4;
constexpr double kLongestInches = 12.5;

int DotsPerInch(int code) {
    switch (code) {
    case 4:
        return 300;
    case 5:
        return 300; // read at 300, scaled down later
    default:
        return 200;
    }
}

} // namespace

size_t GreyBufferBytes(int scannerType) {
    size_t table = 4500000;
    if (scannerType == 30 || scannerType == 240 || scannerType == 7200 || scannerType == 250)
        table = 11500000;
    else if (scannerType == 500 || scannerType == 600 || scannerType == 651)
        table = 50000000;
    const int dpi = std::max(DotsPerInch(KELDGetParam(6)), 200);
    const int colour = KELDGetParam(119);
    const size_t bytesPerPixel = colour == 1 || colour == 2 ? 3 : 1;
    const size_t largest = size_t(kTrackInches * dpi) * size_t(kLongestInches * dpi) * bytesPerPixel + 8;
    return std::max(table, largest);
}

size_t BitonalBufferBytes(int scannerType, size_t greyBytes) {
    size_t table = 250000;
    if (scannerType == 30 || scannerType == 240 || scannerType == 7200 || scannerType == 250)
        table = 500000;
    else if (scannerType == 500 || scannerType == 600 || scannerType == 651)
        table = 3500000;
    // A bitonal image of a grey image that fits the grey buffer: at most one bit per grey byte, and
    // a byte per row for widths that are not a multiple of 8.
    return std::max(table, greyBytes / 8 + 8 + 4096);
}

bool EnsureScanBuffers() {
    const int type = KELDGetParam(167);
    const size_t grey = GreyBufferBytes(type);
    const size_t bitonal = BitonalBufferBytes(type, grey);
    if (pcBRMScanFront != nullptr && szBRMScanGreyCapacity >= grey && szBRMScanBitonalCapacity >= bitonal)
        return true;
    void* front = std::malloc(grey);
    void* back = std::malloc(grey);
    void* bw = std::malloc(bitonal);
    if (front == nullptr || back == nullptr || bw == nullptr) {
        std::free(front);
        std::free(back);
        std::free(bw);
        return false;
    }
    std::free(pcBRMScanFront);
    std::free(pcBRMScanBack);
    std::free(pcBRMScanFrontBW);
    pcBRMScanFront = static_cast<KELDMemImage*>(front);
    pcBRMScanBack = static_cast<KELDMemImage*>(back);
    pcBRMScanFrontBW = static_cast<KELDMemImage*>(bw);
    *pcBRMScanFront = *pcBRMScanBack = *pcBRMScanFrontBW = KELDMemImage{};
    szBRMScanGreyCapacity = grey;
    szBRMScanBitonalCapacity = bitonal;
    return true;
}

int CheckScanRecordFits(uint64_t bytes) {
    if (gScanRecordCapacity == 0 || bytes <= gScanRecordCapacity)
        return 0;
    return kResultTargetTooSmall;
}

int GetKELDMemImageSize(const KELDMemImage* image) {
    if (image == nullptr)
        return 8;
    const int64_t w = image->width < 0 ? 0 : image->width;
    const int64_t h = image->height < 0 ? 0 : image->height;
    int64_t row = 0;
    switch (image->bitsPerPixel) {
    case 1:
        row = (w + 7) / 8;
        break;
    case 4:
        row = (w + 1) / 2;
        break;
    case 8:
        row = w;
        break;
    case 24:
        row = 3 * w;
        break;
    default:
        return 8;
    }
    return int(8 + h * row);
}

int LocalGetFileSize(const char* name) {
    if (name == nullptr)
        return -1;
    struct stat info {};
    if (::stat(name, &info) == 0 && S_ISREG(info.st_mode))
        return info.st_size > INT32_MAX ? INT32_MAX : int(info.st_size);
    MemoryTarget target;
    if (ParseMemoryTarget(name, target) == TargetKind::Memory)
        return BRMGetSinglePageSize(target.address);
    return -1;
}

int BRMScanReleaseMemory() {
    std::free(pcBRMScanFront);
    std::free(pcBRMScanBack);
    std::free(pcBRMScanFrontBW);
    std::free(pcBRMScanFrontUV);
    pcBRMScanFront = pcBRMScanBack = pcBRMScanFrontBW = pcBRMScanFrontUV = nullptr;
    szBRMScanGreyCapacity = szBRMScanBitonalCapacity = 0;
    return 0;
}

} // namespace brm
