#pragma once
// The one-call scan's image workers: the front and rear grey outputs and the rear bitonal image with
// its endorsement and density check, each on a thread of its own for one item. The calling thread
// fills a record before its worker starts and reads it only after the join.

#include "KeldMemImage.h"

#include <pthread.h>

#include <cstdint>

namespace brm {

// The parameters the workers read, taken on the calling thread before they start.
struct WorkerSettings {
    int resolutionCode = 0;   // 6
    int rearLevel = 0;        // 12
    int colourMode = 0;       // 119
    int startContrast = 0;    // 147
    int endContrast = 0;      // 148
    int greyResolution = 0;   // 150
    int remoteMonitorLog = 0; // 186
    int rearContrast = 0;     // 200
    int dirtyImageSize = 0;   // 212
};

struct JpegThreadRecord {
    const char* name = nullptr;
    const KELDMemImage* image = nullptr;
    int format = 4;
    uint32_t options = 0;
    int result = 1; // 1 idle or done, 0 running, negative the worker's result code
    WorkerSettings settings;
    bool front = true;
};

struct TiffThreadRecord {
    const char* name = nullptr;
    const KELDMemImage* image = nullptr;
    uint32_t options = 0;
    int smallerTiffs = 0;
    int32_t* status = nullptr;
    int result = 1;
    WorkerSettings settings;
};

extern JpegThreadRecord stJpegThreadFront;
extern JpegThreadRecord stJpegThreadBack;
extern TiffThreadRecord stTiffThread;
extern pthread_t tid_frontjpeg;
extern pthread_t tid_backjpeg;
extern pthread_t tid_backtiff;
extern int iFrontJPEGThreadCreate;
extern int iBackJPEGThreadCreate;
extern int iBackTIFFThreadCreate;

// The thread functions.
void* funcFrontJpegThread(void* record);
void* funcBackJpegThread(void* record);
void* funcTiffThread(void* record);

WorkerSettings ReadWorkerSettings();
void ClearWorkerFlags();

// The grey outputs and the rear bitonal worker of an item (step 7 of the process): the result of an
// area-thresholded grey file written on the calling thread, else 0.
int StartImageWorkers(char* frontGrey, char* rearGrey, char* rearBitonal, int greyFormat);
// Joins every started worker (front grey, rear grey, rear bitonal) with the two traces; a no-op
// when none runs.
void JoinImageWorkers(int point);
// The first negative worker result in join order, else 1.
int FirstWorkerFailure();

} // namespace brm
