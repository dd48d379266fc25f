#pragma once
// The calibration of a scanner's two contact image sensors: A/D offsets and black tables, LED
// currents, A/D gains and white tables, and their storage in the E2PROM and the flash image. Side 0
// is the rear sensor, side 1 the front sensor, in every operation.

#include "EventLog.h"
#include "FpgaUtils.h"

#include <string>

namespace SXEngine {

class SorterDevice;

// Statistics of one scan over a capture.
struct _tagResults {
    int whitePercent;
    int whiteMean;
    int reserved1;
    int reserved2;
    int blackPercent;
    int blackMean;
    int reserved3;
    int reserved4;
};

extern const unsigned char COMP_GAIN_LUT_1_2[64];
extern const unsigned char COMP_GAIN_LUT_1_24[64];

// Pure decisions of the calibration searches, shared by the steps and their tests.
namespace calib {

constexpr unsigned int kSensorPixels = 1280;
constexpr unsigned int kDibHeader = 1064;
// The largest capture a read can deliver: header and palette, then a full native buffer.
constexpr unsigned int kCaptureBufferSize = kDibHeader + 12582912;
constexpr int kStartLight = 162;
constexpr int kPeakTarget = 90;
constexpr int kMinPeak = 72;
constexpr int kMinMean = 30;
constexpr int kMinUniformLevel = 50;
constexpr int kMicrLow = -1310;
constexpr int kMicrHigh = -1290;

// One side's offset search on the count of dark sensor pixels.
struct OffsetSearch {
    int offset = 0;
    int lower = -255;
    int upper = 255;
    bool fine = false;
    enum Verdict { Continue, Done, Failed };
    Verdict step(int zeroCount);
};

// The third channel's search on the MICR mean.
struct MicrSearch {
    int offset = 0;
    int lower = -255;
    int upper = 255;
    // Done when the mean lies in the window or the bounds have met.
    bool step(int mean);
};

// The automatic search of a scanner without the Plus flag, on the dark mean.
struct DarkMeanSearch {
    int offset = 0;
    int lower = -255;
    int upper = 255;
    enum Verdict { Continue, Done, Failed };
    Verdict step(int mean);
};

// The survey's verdict on one colour at the starting light, and the uniformity check's on a profile
// minimum.
inline bool SurveyAccepts(int peak, int mean) { return peak >= kMinPeak && mean >= kMinMean; }
inline bool UniformityAccepts(int min) { return min >= kMinUniformLevel; }

// Whole-percent uniformity of a profile; false when the maximum is 0.
bool Uniformity(int max, int min, unsigned int* percent);

// The column where an RGBW capture's White phase starts, and the number of whole groups of four
// analysed from it (the last group left out); false when fewer than one group remains.
bool RgbwColumns(const unsigned char* dib, unsigned int* start, unsigned int* groups);

// The five E2PROM calibration records of 33 bytes at 208, 288, 336, 384 and 432.
void BuildCalibrationRecords(const unsigned char* gains, const unsigned char* lights, const int* offsets,
                             unsigned char records[5][33]);
constexpr unsigned int kRecordAddresses[5] = {208, 288, 336, 384, 432};

} // namespace calib

class CImageCalib {
public:
    CImageCalib(EventLog* log, char* reportPath);
    ~CImageCalib();
    CImageCalib(const CImageCalib&) = delete;
    CImageCalib& operator=(const CImageCalib&) = delete;

    void SetSorterDevicePtr(SorterDevice* device);
    long addEntry(const char* file, int line, _tagLOG_ERROR_CODE kind, const char* format, ...) CMN_PRINTF_LIKE(5, 6);

    unsigned long ImageCalibration(unsigned long front, unsigned long rear);

    // Lights.
    void ResetLights(unsigned long side);
    unsigned long SetImageLights(unsigned long irInSequence, unsigned char drive);
    unsigned long SetImageLightsRGBW(unsigned long irInSequence);
    void SetLightComponents(unsigned char component, unsigned char* lights, unsigned int* ids, char* name);
    unsigned long LightsCalibration(unsigned char* lights, int* offsets, unsigned char* measurements,
                                    unsigned long front, unsigned long rear);

    // Offsets and black tables.
    unsigned long SetOffsets(int* offsets, unsigned int count);
    unsigned long ResetImageCompensation(unsigned long side);
    unsigned long ImageCompensation(unsigned char* image, char* table, int* length, int* sum, int target);
    unsigned long ApplyCompensation(unsigned char* image, char* table, int* length);
    unsigned long OffsetCalibration2(int* offsets, unsigned long front, unsigned long rear);
    unsigned long MICROffsetCalibration(int* offsets);
    unsigned long OffsetCalibration(int* offsets, unsigned long front, unsigned long rear);

    // Gains and white tables.
    unsigned long GainsCalibrationFR_V3(unsigned char* gains, unsigned char* lights, int* offsets, unsigned char,
                                        unsigned long, unsigned long front, unsigned long rear);
    unsigned long ImageGainCompensation(unsigned char* image, unsigned char* table, int* length, int target);
    unsigned long ImageGainCompensationRGBW(unsigned char side, unsigned char* image, unsigned char* tables,
                                            int* length, int target);
    unsigned long ApplyGainCompensation(unsigned char* image, unsigned char* table, int length);
    void GetCompTables(unsigned char component, unsigned char** tables);
    static unsigned int GetFpgaFlashTableID(unsigned char side, unsigned char colour);

    // Captures, scans and diagnostic files.
    unsigned long AcquireImage(unsigned char* image, unsigned long side, unsigned int time, unsigned long motor);
    unsigned long AcquireImageFR(unsigned char* frontImage, unsigned long front, unsigned char* rearImage,
                                 unsigned long rear, unsigned int time, unsigned long motor);
    unsigned long ImageScan(unsigned char* image, unsigned long dark, int low, int high, _tagResults* results,
                            int* max, int* min);
    unsigned long ImageScanNEW(unsigned char* image, unsigned long dark, int low, int high, _tagResults* results,
                               int* max, int* min);
    unsigned long BlackImageScan(unsigned char* image, int threshold, int* count, int*, int*);
    unsigned long GetMinMaxFromCISProfile(unsigned char* image, int* max, int* min, unsigned int start,
                                          unsigned int end);
    unsigned long SaveBitmapOnDisk(unsigned char side, unsigned char* image, const char* name);
    unsigned long SaveCISProfile(unsigned char* image, const char* name);
    unsigned long SaveCompensationText(unsigned long side, char* table, int length, char* name,
                                       unsigned long signedValues);
    unsigned long SaveBuffer(unsigned char* buffer, int length, char* name, unsigned long signedValues);

    unsigned long SaveCalibrationsOnE2PROM(unsigned char* gains, unsigned char* lights, int* offsets);

    // What the device object sets around the automatic offset calibration.
    unsigned long long mMsxPlus = 0;
    unsigned long long mAutoCalibRunning = 0;

    // Read by the tests and by the steps that follow.
    const unsigned char* leds() const { return mLeds; }
    const unsigned char* gainLut() const { return mGainLut; }
    unsigned char maxBlackComp(unsigned long side) const { return side ? mMaxBlackCompFront : mMaxBlackCompRear; }
    CFpgaUtils& fpgaUtils() { return mFpgaUtils; }
    const char* resultsFolder() const { return mResultsFolder; }
    // The CIS profile value of one row of a capture (0 for a bad capture or row).
    static int ProfileValue(const unsigned char* image, unsigned int row);

private:
    unsigned char* compTable(unsigned int component, unsigned int side, unsigned int kind) {
        return mCompTables[component][side ? 1 : 0][kind];
    }
    bool offsetSearchSide(unsigned long side, int* working, unsigned char* buffer, bool automatic);
    bool movingCapture(unsigned char* front, unsigned char* rear, unsigned long frontOn, unsigned long rearOn,
                       unsigned int time);
    void saveCapture(unsigned long side, unsigned char* image, const char* format, const char* a, bool profile);
    bool writeResultsFile(const char* name, const char* text, unsigned int length);
    void appendReport(const unsigned char* gains, const unsigned char* lights, const int* offsets,
                      const unsigned char* measurements);

    EventLog* mEventLog;
    // A copy: the configuration record it comes from is replaced by reloads.
    std::string mReportPath;
    SorterDevice* mSorterDevice = nullptr;
    unsigned long long mIrInSequence = 1;
    unsigned char mLeds[8] = {};
    unsigned char mMaxBlackCompFront = 0;
    unsigned char mMaxBlackCompRear = 0;
    unsigned char mPhaseTail = 62;
    unsigned char mCompTables[5][2][2][calib::kSensorPixels] = {};
    unsigned char mRgbwGainTables[2][4][calib::kSensorPixels] = {};
    CFpgaUtils mFpgaUtils;
    char mResultsFolder[512] = {};
    unsigned char mGainLut[64] = {};
};

} // namespace SXEngine
