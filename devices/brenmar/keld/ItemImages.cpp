// The front and rear images of an item: the driver layer's records fetched when the status poll
// sees them ready, and written to files or image records by the image writers.

#include "ItemRead.h"

#include "Clock.h"
#include "Convert.h"
#include "ImageFiles.h"
#include "KeldState.h"
#include "ParamStore.h"
#include "ScanState.h"
#include "StatusConversion.h"
#include "Trace.h"

#include <cstring>

extern "C" unsigned char* LQ2GetFrontImageDIBPtr(int index);
extern "C" unsigned char* LQ2GetRearImageDIBPtr(int index);
extern "C" int LQ2SelectImageTypeToRead(int index, int value);
extern "C" int LQ2GetLastError();

namespace brm {
namespace {

constexpr size_t kUvBufferSize = 4000000;

bool UltravioletMode() { return KELDGetParam(119) == 5; }

struct WriterSettings {
    int crop;
    int cropThreshold;
    int threshold;
    int resolution;
};

WriterSettings Settings(int thresholdParameter, int crop) {
    return {crop, KELDGetParam(108), (16 - KELDGetParam(thresholdParameter)) * 16,
            imagefiles::ResolutionOfIndex(KELDGetParam(6))};
}

// Bytes of the record a driver bitmap converts into: bitonal for format 1, else its own depth.
uint64_t ConvertedBytes(const void* dib, int format) {
    const auto* d = static_cast<const unsigned char*>(dib);
    int32_t width, height;
    uint16_t bits;
    std::memcpy(&width, d + 4, 4);
    std::memcpy(&height, d + 8, 4);
    std::memcpy(&bits, d + 14, 2);
    const uint64_t rows = uint64_t(height < 0 ? -int64_t(height) : height);
    const uint64_t w = uint64_t(width < 0 ? 0 : width);
    const uint64_t row = format == 1 || bits == 1 ? (w + 7) / 8 : (w * bits + 7) / 8;
    return 8 + rows * row;
}

// Writes a driver record to the file or converts it into the caller's record; the status.
int WriteRecord(const void* dib, char* file, KELDMemImage* image, int64_t* size, int format,
                const WriterSettings& s, char* codeLine) {
    if (file == nullptr && image == nullptr) {
        // Neither a file nor a record was asked for this side.
        if (size != nullptr)
            *size = 0;
        return 0;
    }
    // The one-call scan's buffers refuse what does not fit them.
    if (file == nullptr) {
        const int fits = CheckScanRecordFits(ConvertedBytes(dib, format));
        if (fits < 0) {
            if (size != nullptr)
                *size = 0;
            return fits;
        }
    }
    const long written =
        file != nullptr
            ? VW_CompressDIB(dib, file, format, s.crop, s.cropThreshold, s.threshold, s.resolution, codeLine)
            : VW_ConvertDIB(dib, image, format, s.crop, s.cropThreshold, s.threshold, s.resolution, codeLine);
    if (written < 0) {
        if (size != nullptr)
            *size = 0;
        return int(written);
    }
    if (size != nullptr)
        *size = written;
    return 0;
}

unsigned char* FetchFront() {
    unsigned char* record = nullptr;
    for (int attempt = 0; attempt < 50 && record == nullptr; ++attempt) {
        SleepMs(2);
        record = LQ2GetFrontImageDIBPtr(dwDeviceID);
    }
    return record;
}

// Bytes of a driver record: header, colour table and padded rows; 0 when the header is unusable.
size_t RecordBytes(const unsigned char* dib) {
    int32_t width, height;
    uint16_t bits;
    std::memcpy(&width, dib + 4, 4);
    std::memcpy(&height, dib + 8, 4);
    std::memcpy(&bits, dib + 14, 2);
    if (width <= 0 || height == 0 || (bits != 1 && bits != 4 && bits != 8 && bits != 24))
        return 0;
    const uint64_t rows = uint64_t(height < 0 ? -int64_t(height) : height);
    const uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4;
    const size_t colours = bits == 1 ? 2 : bits == 4 ? 16 : bits == 8 ? 256 : 0;
    return size_t(40 + 4 * colours + stride * rows);
}

} // namespace

void cbFrontImage(int kind, uint64_t data) {
    (void)kind, (void)data;
    Trace(1, "cbFrontImage Start");
    const bool ultraviolet = UltravioletMode();
    if (iRealScannerType == 30 && iEnableScan == 0)
        iVU30ScanWhileDisabled = 1;
    if (ultraviolet)
        LQ2SelectImageTypeToRead(dwDeviceID, 0);
    pDIBPtrFront = FetchFront();
    Trace(2, "cbFrontImage#1: pDIBPtrFront = %ld, 0x%lx", long(reinterpret_cast<uintptr_t>(pDIBPtrFront)),
          long(reinterpret_cast<uintptr_t>(pDIBPtrFront)));
    if (pDIBPtrFront == nullptr) {
        Trace(0, "DIBPtr Front is NULL");
        iErrorStatus = funcLQ2ConvertQVStatus(LQ2GetLastError());
    }
    iDocumentStatus |= 2;
    Trace(2, "cbFrontImage End, iDocumentStatus = %d", iDocumentStatus);
    if (!ultraviolet || LQ2SelectImageTypeToRead(dwDeviceID, 1) == 0)
        return;
    const unsigned char* uv = FetchFront();
    if (uv == nullptr || FindDIBBits(uv) == nullptr)
        return;
    int32_t width, height;
    std::memcpy(&width, uv + 4, 4);
    std::memcpy(&height, uv + 8, 4);
    Trace(2, "UV Image Capture %d by %d", width, height);
    // The kept copy has a fixed size: a record that does not fit is not kept.
    const size_t bytes = RecordBytes(uv);
    if (ptrbUVImage == nullptr || bytes == 0 || bytes > kUvBufferSize) {
        if (ptrbUVImage != nullptr)
            ptrbUVImage[0] = ptrbUVImage[1] = 0;
        iErrorStatus = -106;
        return;
    }
    std::memcpy(ptrbUVImage, uv, bytes);
}

void cbRearImage(int kind, uint64_t data) {
    (void)kind, (void)data;
    Trace(1, "cbRearImage Start");
    if (iRealScannerType == 30 && iEnableScan == 0)
        iVU30ScanWhileDisabled = 1;
    pDIBPtrBack = LQ2GetRearImageDIBPtr(dwDeviceID);
    Trace(2, "cbRearImage#1: pDIBPtrBack = %ld, 0x%lx", long(reinterpret_cast<uintptr_t>(pDIBPtrBack)),
          long(reinterpret_cast<uintptr_t>(pDIBPtrBack)));
    if (pDIBPtrBack == nullptr) {
        Trace(0, "DIBPtr Back is NULL");
        const int lastError = LQ2GetLastError();
        iErrorStatus = funcLQ2ConvertQVStatus(lastError);
        Trace(2, "pDIBPtrBack = %ld, dwReturn = %d iErrorStatus %d", 0L, lastError, iErrorStatus);
    }
    iDocumentStatus |= 4;
    Trace(2, "cbBackImage End");
}

int funcLQ200GetFrontImage(char* file, KELDMemImage* image, int64_t* size, int format, char* codeLine) {
    Trace(1, "Start funcLQ200GetFrontImage:");
    int status = 0;
    if (pDIBPtrFront != nullptr) {
        Trace(2, "FRONT:  Starting compression");
        const WriterSettings settings = Settings(11, KELDGetParam(36));
        Trace(2, "FRONT:  Calling compression");
        DIBCrop(settings.crop, settings.cropThreshold, pDIBPtrFront, 1);
        status = WriteRecord(pDIBPtrFront, file, image, size, format, settings, codeLine);
        Trace(2, "FRONT:  Done compression");
    }
    Trace(2, "End funcLQ200GetFrontImage: iStatus = %d, *plFileSize = %ld", status,
          long(size != nullptr ? *size : 0));
    return status;
}

int funcLQ200GetBackImage(char* file, KELDMemImage* image, int64_t* size, int format) {
    Trace(1, "Start funcLQ200GetBackImage#1:");
    int status = 0;
    if (pDIBPtrBack == nullptr) {
        Trace(2, "Back Image WAITING not NULL");
        SleepMs(10);
    } else {
        Trace(2, "BACK: Starting compression");
        const WriterSettings settings = Settings(12, KELDGetParam(36));
        Trace(2, "BACK: Start compression");
        DIBCrop(settings.crop, settings.cropThreshold, pDIBPtrBack, 0);
        status = WriteRecord(pDIBPtrBack, file, image, size, format, settings, nullptr);
        Trace(2, "BACK:  Done compression");
    }
    Trace(2, "End funcLQ200GetBackImage#2: iStatus = %d, *plFileSize = %ld", status,
          long(size != nullptr ? *size : 0));
    return status;
}

int funcLQ200GetImageUV(char* file, KELDMemImage* image, int64_t* size, int format) {
    char codeLine[256] = {};
    Trace(2, "funcLQ200GetImageUV#1:");
    if (size != nullptr)
        *size = 0;
    if (KELDGetParam(230) == 0)
        return -101;
    if (ptrbUVImage == nullptr || (ptrbUVImage[0] == 0 && ptrbUVImage[1] == 0)) {
        Trace(2, "funcLQ200GetImageUV#2:");
        return -212;
    }
    Trace(2, "FRONT UV:  Starting compression");
    unsigned char* pixels = FindDIBBits(ptrbUVImage);
    const size_t bytes = RecordBytes(ptrbUVImage);
    if (pixels == nullptr || bytes == 0)
        return -105;
    int32_t width, height;
    std::memcpy(&width, ptrbUVImage + 4, 4);
    std::memcpy(&height, ptrbUVImage + 8, 4);
    uint16_t bits;
    std::memcpy(&bits, ptrbUVImage + 14, 2);
    const size_t rows = size_t(height < 0 ? -int64_t(height) : height);
    const size_t stride = (size_t(width) * bits + 31) / 32 * 4;
    const size_t pixelBytes = stride * rows;
    const int black = KELDGetParam(235);
    if (black >= 1 && black <= 249) {
        for (size_t i = 0; i < pixelBytes; ++i)
            if (pixels[i] <= black)
                pixels[i] = 0;
    }
    int gain = KELDGetParam(234);
    gain = gain < 1 ? 1 : gain;
    if (gain >= 2 && gain <= 8) {
        for (size_t i = 0; i < pixelBytes; ++i) {
            const int v = pixels[i] * gain;
            pixels[i] = uint8_t(v > 255 ? 255 : v);
        }
    }
    uint64_t histogram[256] = {};
    const size_t rowBytes = bits >= 8 ? size_t(width) * (bits / 8) : stride;
    for (size_t row = 0; row < rows; ++row)
        for (size_t x = 0; x < rowBytes && x < stride; ++x)
            ++histogram[pixels[row * stride + x]];
    const uint64_t count = uint64_t(width) * rows;
    uint64_t bright = 0;
    for (int v = 128; v < 256; ++v)
        bright += histogram[v];
    funcSetParameter(236, count == 0 ? 0 : int(bright * 100 / count));
    int level = 255;
    uint64_t sum = 0;
    while (level > 0 && sum * 100 < count)
        sum += histogram[level--];
    funcSetParameter(237, level);

    WriterSettings settings = Settings(221, 0);
    if (format == 9) {
        for (size_t i = 0; i < pixelBytes; ++i)
            pixels[i] = uint8_t(255 - pixels[i]);
        format = 1;
        settings.threshold = KELDGetParam(221) * 16;
    }
    Trace(2, "FRONT UV:  Calling compression");
    const int status = WriteRecord(ptrbUVImage, file, image, size, format, settings, codeLine);
    Trace(2, "FRONT UV:  Done compression");
    Trace(2, "End funcLQ200GetImageUV: iStatus = %d, *plFileSize = %ld", status, long(size != nullptr ? *size : 0));
    return status;
}

} // namespace brm
