// Processing of images a caller already holds, the ultraviolet image of the last item and the
// virtual endorsement store.

#include "NoScan.h"

#include "BoundedText.h"
#include "Convert.h"
#include "E13bReader.h"
#include "ItemRead.h"
#include "MemoryTarget.h"
#include "OneCallScan.h"
#include "ParamStore.h"
#include "ResultCodes.h"
#include "ScanState.h"
#include "Trace.h"

#include <cstring>

namespace brm {

int iUltravioletOfLastItem = 0;
VirtualEndorsementRecord stVirtualFront{};
VirtualEndorsementRecord stVirtualBack{};

namespace {

constexpr int kNoUltravioletImage = -104;

// Copies a caller's image into a pipeline buffer; -624 when it does not fit, -102 for no image.
int TakeImage(const KELDMemImage* image, KELDMemImage* buffer) {
    if (image == nullptr)
        return kErrorBadParameter;
    const size_t bytes = size_t(GetKELDMemImageSize(image));
    if (bytes > scan::BRMScanState().frontCapacity)
        return kResultTargetTooSmall;
    std::memcpy(buffer, image, bytes);
    return 0;
}

void FillRecord(VirtualEndorsementRecord& r, const char* text, const char* name, unsigned sides,
                const int values[12]) {
    CopyBoundedText(r.text, text, sizeof r.text);
    CopyBoundedText(r.name, name, sizeof r.name);
    r.sides = sides;
    // The twelve values in the record's order: arguments 4, 5, 7, 8, 6, 11, 9, 10, 12, 13, 14, 15.
    static constexpr int kOrder[12] = {0, 1, 3, 4, 2, 7, 5, 6, 8, 9, 10, 11};
    for (int i = 0; i < 12; ++i)
        r.values[i] = values != nullptr ? values[kOrder[i]] : 0;
}

} // namespace

int BRMNoScan(char* frontBitonal, char* rearBitonal, char* frontGrey, char* rearGrey, char* codeLineOut,
              int* quality, int* contrast, int* status, const KELDMemImage* front, const KELDMemImage* rear,
              const char* codeLine) {
    Trace(1, "BRMNoScan");
    int result = BRMScanPreScan(codeLineOut, quality, contrast, status);
    if (result < 0)
        return result;
    CopyBoundedText(szBRMMICR, codeLine, sizeof szBRMMICR);
    if ((result = TakeImage(front, pcBRMScanFront)) < 0 || (result = TakeImage(rear, pcBRMScanBack)) < 0)
        return result;
    iMICRVerify = -1;
    if (codeLine == nullptr || (codeLine[0] == '\0' && KELDGetParam(2) == 1)) {
        if (funcThresholdImage(pcBRMScanFront, 80, pcBRMScanFrontBW) >= 0) {
            FindE13BMicrMem(pcBRMScanFrontBW, szOCRMICR, szOCRConfidence);
            for (size_t i = 0; szOCRMICR[i] != '\0' && szOCRConfidence[i] != '\0'; ++i)
                if (szOCRConfidence[i] < '2')
                    szOCRMICR[i] = '@';
            CopyBoundedText(szBRMMICR, szOCRMICR, sizeof szBRMMICR);
            iOverRideOCROnlyMICR = 1;
        }
    }
    return BRMScanProcess(frontBitonal, rearBitonal, frontGrey, rearGrey, codeLineOut, quality, contrast, status);
}

int BRMScanUVLocal(char* name, KELDMemImage* memory, long* size, int mode) {
    KELDMemImage* uv = pcBRMScanFrontUV;
    if (uv == nullptr || iUltravioletOfLastItem == 0 || KELDGetParam(119) != 5 || uv->bitsPerPixel != 8)
        return kNoUltravioletImage;
    const uint8_t level = uint8_t(KELDGetParam(221) * 16);
    uint8_t* pixels = KeldPixels(uv);
    const size_t count = size_t(uv->width) * size_t(uv->height);
    int result = 0;
    if (!NoName(name)) {
        if (mode == 4) {
            result = KELDCompressImageGray(name, uv, 4);
        } else if (mode == 9) {
            // The stored image stays inverted: a second call gives the other polarity.
            for (size_t i = 0; i < count; ++i)
                pixels[i] = uint8_t(255 - pixels[i]);
            result = funcConvImageToFile(uv, 255 - level, 1, 1, 1, name);
        } else {
            result = funcConvImageToFile(uv, level, 1, 1, 1, name);
        }
        if (size != nullptr)
            *size = LocalGetFileSize(name);
    } else if (memory != nullptr) {
        if (mode == 4) {
            std::memcpy(memory, uv, size_t(GetKELDMemImageSize(uv)));
        } else if (mode == 9 || mode == 1) {
            *memory = *uv;
            memory->bitsPerPixel = 1;
            const size_t row = (size_t(uv->width) + 7) / 8;
            uint8_t* out = KeldPixels(memory);
            std::memset(out, 0, row * size_t(uv->height));
            for (int y = 0; y < uv->height; ++y)
                for (int x = 0; x < uv->width; ++x) {
                    const uint8_t v = pixels[size_t(y) * size_t(uv->width) + size_t(x)];
                    if (mode == 9 ? v > level : v <= level)
                        out[size_t(y) * row + size_t(x) / 8] |= uint8_t(0x80 >> (x & 7));
                }
        }
        if (size != nullptr)
            *size = GetKELDMemImageSize(memory);
    }
    return result < 0 ? result : 0;
}

int BRMScanVirtualEndorsement(const char* text, unsigned reserved, unsigned sides, const int values[12],
                              const char* name) {
    (void)reserved;
    if (sides == 0) {
        KELDSetParam(170, 0);
        stVirtualFront = VirtualEndorsementRecord{};
        stVirtualBack = VirtualEndorsementRecord{};
        return 1;
    }
    // An empty text clears the side's bit; otherwise the side's record is filled and its bit set.
    const auto side = [&](unsigned bit, VirtualEndorsementRecord& record) {
        if ((sides & bit) == 0)
            return;
        if (NoName(text)) {
            KELDSetParam(170, KELDGetParam(170) & int(3 & ~bit));
            return;
        }
        KELDSetParam(170, KELDGetParam(170) | int(bit));
        FillRecord(record, text, name, sides, values);
    };
    side(1, stVirtualFront);
    side(2, stVirtualBack);
    return 1;
}

} // namespace brm
