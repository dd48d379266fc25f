// The one-call scan's state, its image buffers and the record and file size helpers.

#include "ScanState.h"

#include "MemoryTarget.h"
#include "ParamStore.h"
#include "TiffExports.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

namespace brm {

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
    scan::ScanState& state = scan::BRMScanState();
    if (pcBRMScanFront != nullptr && state.frontCapacity >= grey && state.frontBWCapacity >= bitonal)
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
    state.frontCapacity = state.backCapacity = grey;
    state.frontBWCapacity = bitonal;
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
    scan::ScanState& state = scan::BRMScanState();
    state.frontCapacity = state.backCapacity = state.frontBWCapacity = state.frontUVCapacity = 0;
    return 0;
}

} // namespace brm
