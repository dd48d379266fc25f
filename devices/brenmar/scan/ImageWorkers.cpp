// The image workers of the one-call scan. A worker that cannot be started runs its job on the calling
// thread, so its outputs still appear and nothing is left running.

#include "ImageWorkers.h"

#include "Convert.h"
#include "ImageFiles.h"
#include "IniFiles.h"
#include "Iqa.h"
#include "ItemRead.h"
#include "ParamStore.h"
#include "ResultCodes.h"
#include "ScanState.h"
#include "Trace.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace brm {

JpegThreadRecord stJpegThreadFront;
JpegThreadRecord stJpegThreadBack;
TiffThreadRecord stTiffThread;
pthread_t tid_frontjpeg{};
pthread_t tid_backjpeg{};
pthread_t tid_backtiff{};
int iFrontJPEGThreadCreate = 0;
int iBackJPEGThreadCreate = 0;
int iBackTIFFThreadCreate = 0;

namespace {

constexpr size_t kScalingBufferBytes = 25500000;

// Names the workers write, owned by the records' item.
char gFrontGreyName[256];
char gRearGreyName[256];
char gRearBitonalName[256];

bool ColourMode(int mode) { return mode == 1 || mode == 2; }

int GreyJob(JpegThreadRecord& r) {
    const WorkerSettings& s = r.settings;
    const bool colour = ColourMode(s.colourMode);
    const int code = s.resolutionCode;
    const int target = s.greyResolution;
    KELDMemImage* scaled = nullptr;
    if (!colour && ((code == 4 && target != 300) || (code == 1 && target != 200))) {
        const size_t bytes = std::max(kScalingBufferBytes, size_t(GetKELDMemImageSize(r.image)));
        scaled = static_cast<KELDMemImage*>(std::malloc(bytes));
        if (scaled == nullptr)
            return kErrorAllocatingMemory;
    }
    int result = 0;
    const KELDMemImage* output = nullptr;
    auto scale = [&](int (*scaler)(const KELDMemImage*, KELDMemImage*)) {
        result = scaler(r.image, scaled);
        if (result >= 0)
            output = scaled;
    };
    const bool fromHigh = code == 4 && (r.options & scanopt::kScale300To200) == 0;
    if (colour || ((r.options & scanopt::kScale300To240) != 0 && code == 4))
        output = r.image;
    else if (target == 100)
        scale(fromHigh ? funcImage300To100 : funcImage200To100);
    else if (target == 120)
        scale(code == 4 ? funcImage300To120 : funcImage200To120);
    else if (target == 200) {
        if (fromHigh)
            scale(funcImage300To200);
        else
            output = r.image;
    } else if (target == 300)
        output = r.image;
    if (output != nullptr)
        result = KELDCompressImageGray(r.name, output, r.format);
    std::free(scaled);
    return result;
}

void* GreyWorker(void* argument, const char* start, const char* end) {
    auto& r = *static_cast<JpegThreadRecord*>(argument);
    int result = kErrorAllocatingMemory;
    try {
        Trace(1, start, long(reinterpret_cast<uintptr_t>(&r)));
        result = GreyJob(r);
    } catch (...) {
        Trace(0, "ERROR: grey image worker failed");
    }
    r.result = result == 0 ? 1 : result;
    Trace(1, end, long(reinterpret_cast<uintptr_t>(&r)), r.result);
    return nullptr;
}

int TiffJob(TiffThreadRecord& r) {
    const WorkerSettings& s = r.settings;
    Trace(1, "Starting Tiff Thread");
    const bool colour = ColourMode(s.colourMode);
    if (NoName(r.name))
        return 0;
    Trace(2, "%s", r.name);
    int result;
    if ((r.options & scanopt::kRearSimple) != 0 && !colour) {
        const int threshold = (16 - s.rearLevel) * 16;
        result = funcConvImageToFile(r.image, threshold, 1, 1, 1, r.name);
        Trace(2, "Tiff Back Simple2 %d, ret %d", threshold, result);
    } else {
        const int average = (s.startContrast + s.endContrast) / 2;
        Trace(2, "Tiff Back Edge %d or %d", s.rearContrast, average);
        const int contrast = s.rearContrast != 0 ? s.rearContrast : average;
        result = funcConvGrayImageEdgeDetectBW(r.image, r.name, contrast, uint32_t(r.smallerTiffs + 0x57));
        Trace(2, "Tiff Back Simple %d, ret %d", s.rearContrast, result);
    }
    // The rear check runs whatever the conversion gave; its failure is not the worker's.
    const int h = r.image->height;
    char empty[3][1] = {{0}, {0}, {0}};
    if (s.dirtyImageSize > 0 && LocalGetFileSize(r.name) >= int64_t(s.dirtyImageSize) * 1000)
        IQAStatus(r.name, 1, 1, const_cast<char*>(r.name), 0xC00, 2000, 0, 250, empty[0], empty[1], empty[2], 100,
                  h - 200, 21, 8, r.status);
    else if ((r.options & scanopt::kRearEndorsementCheck) != 0 || s.remoteMonitorLog > 3)
        IQAStatus(r.name, 1, 0, nullptr, 0xC00, 2000, 0, 250, empty[0], empty[1], empty[2], 100, h - 200, 21, 8,
                  r.status);
    return result;
}

void RunGreyJob(void* (*worker)(void*), JpegThreadRecord& record, pthread_t& tid, int& started) {
    record.result = 0;
    if (pthread_create(&tid, nullptr, worker, &record) == 0) {
        started = 1;
        return;
    }
    Trace(0, "ERROR: cannot start an image worker; its image is written on the calling thread");
    worker(&record);
}

void Join(int started, pthread_t tid) {
    if (started != 0)
        pthread_join(tid, nullptr);
}

// The grey output of one side; the result of an area-thresholded file, else 0.
int GreyOutput(char* argument, const KELDMemImage* image, JpegThreadRecord& record, char* name,
               void* (*worker)(void*), pthread_t& tid, int& started, int format) {
    record.result = 1;
    if ((iScanOptions & scanopt::kGreyInMemory) != 0 && argument != nullptr) {
        std::memcpy(argument, image, size_t(GetKELDMemImageSize(image)));
        return 0;
    }
    if (NoName(argument))
        return 0;
    CopySafeFileName(argument, name);
    if ((iScanOptions & scanopt::kGreyAsArea) == 0) {
        record.name = name;
        record.image = image;
        record.format = format;
        record.options = iScanOptions;
        record.settings = ReadWorkerSettings();
        RunGreyJob(worker, record, tid, started);
        return 0;
    }
    if (iColorImage == 0) {
        const int result = funcConvGrayImageArea(image, name, nullptr, iSmallerTiffs);
        return result < 0 ? result : 0;
    }
    return 0;
}

} // namespace

WorkerSettings ReadWorkerSettings() {
    WorkerSettings s;
    s.resolutionCode = KELDGetParam(6);
    s.rearLevel = KELDGetParam(12);
    s.colourMode = KELDGetParam(119);
    s.startContrast = KELDGetParam(147);
    s.endContrast = KELDGetParam(148);
    s.greyResolution = KELDGetParam(150);
    s.remoteMonitorLog = KELDGetParam(186);
    s.rearContrast = KELDGetParam(200);
    s.dirtyImageSize = KELDGetParam(212);
    return s;
}

void ClearWorkerFlags() { iFrontJPEGThreadCreate = iBackJPEGThreadCreate = iBackTIFFThreadCreate = 0; }

void* funcFrontJpegThread(void* record) {
    return GreyWorker(record, "Starting Front JPEG Thread %lx", "Ending Front JPEG Thread %lx, iStatus %d");
}

void* funcBackJpegThread(void* record) {
    return GreyWorker(record, "Starting BackJPEG Thread %lx", "Ending Back JPEG Thread %lx, iStatus %d");
}

void* funcTiffThread(void* argument) {
    auto& r = *static_cast<TiffThreadRecord*>(argument);
    int result = kErrorAllocatingMemory;
    try {
        result = TiffJob(r);
    } catch (...) {
        Trace(0, "ERROR: rear bitonal worker failed");
    }
    Trace(1, "Ending Tiff Thread %d", result);
    r.result = result == 0 ? 1 : result;
    return nullptr;
}

int StartImageWorkers(char* frontGrey, char* rearGrey, char* rearBitonal, int greyFormat) {
    int result = GreyOutput(frontGrey, pcBRMScanFront, stJpegThreadFront, gFrontGreyName, funcFrontJpegThread,
                            tid_frontjpeg, iFrontJPEGThreadCreate, greyFormat);
    if (result < 0)
        return result;
    result = GreyOutput(rearGrey, pcBRMScanBack, stJpegThreadBack, gRearGreyName, funcBackJpegThread, tid_backjpeg,
                        iBackJPEGThreadCreate, greyFormat);
    if (result < 0)
        return result;
    std::memset(iDocStatusBack, 0, sizeof iDocStatusBack);
    gRearBitonalName[0] = '\0';
    if (!NoName(rearBitonal))
        CopySafeFileName(rearBitonal, gRearBitonalName);
    stTiffThread.name = gRearBitonalName;
    stTiffThread.image = pcBRMScanBack;
    stTiffThread.options = iScanOptions;
    stTiffThread.smallerTiffs = iSmallerTiffs;
    stTiffThread.status = iDocStatusBack;
    stTiffThread.settings = ReadWorkerSettings();
    stTiffThread.result = 0;
    if (pthread_create(&tid_backtiff, nullptr, funcTiffThread, &stTiffThread) == 0) {
        iBackTIFFThreadCreate = 1;
    } else {
        Trace(0, "ERROR: cannot start the rear bitonal worker; its image is written on the calling thread");
        funcTiffThread(&stTiffThread);
    }
    return 0;
}

void JoinImageWorkers(int point) {
    if (iFrontJPEGThreadCreate == 0 && iBackJPEGThreadCreate == 0 && iBackTIFFThreadCreate == 0)
        return;
    Trace(2, "Join threads %d", point);
    Join(iFrontJPEGThreadCreate, tid_frontjpeg);
    Join(iBackJPEGThreadCreate, tid_backjpeg);
    Join(iBackTIFFThreadCreate, tid_backtiff);
    ClearWorkerFlags();
    Trace(2, "JPEGs/Back Tiff Done %d", point);
}

int FirstWorkerFailure() {
    for (int result : {stJpegThreadFront.result, stJpegThreadBack.result, stTiffThread.result})
        if (result < 0)
            return result;
    return 1;
}

} // namespace brm
