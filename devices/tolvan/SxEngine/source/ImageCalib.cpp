// The calibration object: construction, captures, scan statistics, diagnostic files and the light
// calibration.

#include "ImageCalib.h"

#include "SorterDevice.h"
#include "TolvanFiles.h"
#include "cmn.h"
#include "cmn_images.h"
#include "cmn_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace SXEngine {

const unsigned char COMP_GAIN_LUT_1_2[64] = {64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,
                                             77,  78,  79,  80,  81,  82,  83,  84,  85,  86,  87,  88,  89,
                                             90,  91,  92,  93,  94,  95,  96,  97,  98,  99,  100, 101, 102,
                                             103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115,
                                             116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127};
const unsigned char COMP_GAIN_LUT_1_24[64] = {
    64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,  79,  80,  81,  82,  83,  84,  85,
    86,  87,  88,  89,  90,  91,  92,  93,  94,  95,  96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107,
    108, 109, 110, 111, 113, 116, 118, 121, 124, 126, 129, 132, 134, 137, 140, 142, 145, 148, 150, 153};

namespace {
constexpr const char* kImageCalibSource = "source/imagecalib.cpp";
const char* const kCalibSideNames[2] = {"Rear", "Front"};

// The parts of a capture the scans read; ok only for a capture the statistics can divide over.
struct Dib {
    unsigned int width = 0, height = 0, stride = 0;
    const unsigned char* pixels = nullptr;
    bool ok = false;
};

Dib View(const unsigned char* image) {
    Dib d;
    if (image == nullptr)
        return d;
    const auto* header = reinterpret_cast<const tagBITMAPINFOHEADER*>(image);
    if (header->biSizeImage == 0 || header->biHeight <= 0 || header->biWidth <= 0)
        return d;
    d.width = unsigned(header->biWidth);
    d.height = unsigned(header->biHeight);
    d.stride = header->biSizeImage / d.height;
    d.pixels = image + calib::kDibHeader;
    // Narrower than four columns leaves a profile or scan without columns; more rows than sensor
    // pixels would run past the tables.
    d.ok = d.width >= 4 && d.stride >= d.width && d.height <= calib::kSensorPixels &&
           header->biSizeImage <= calib::kCaptureBufferSize - calib::kDibHeader;
    return d;
}

// Peak, floor, mean and the share of pixels past the threshold over rows from firstRow and columns
// [firstColumn, endColumn): the black figures for a dark scan, the white ones otherwise.
void ScanWindow(const Dib& d, unsigned int firstRow, unsigned int firstColumn, unsigned int endColumn,
                unsigned long dark, int low, int high, _tagResults* results, int* max, int* min) {
    std::memset(results, 0, sizeof *results);
    *max = 0;
    *min = 255;
    unsigned long long sum = 0, count = 0, n = 0;
    for (unsigned int row = firstRow; row < d.height; ++row) {
        const unsigned char* p = d.pixels + size_t(row) * d.stride;
        for (unsigned int column = firstColumn; column < endColumn; ++column) {
            const int v = p[column];
            *max = v > *max ? v : *max;
            *min = v < *min ? v : *min;
            sum += unsigned(v);
            ++n;
            if (dark ? v <= low : v >= high)
                ++count;
        }
    }
    if (dark) {
        results->blackPercent = int(count * 100 / n);
        results->blackMean = int(sum / n);
    } else {
        results->whitePercent = int(count * 100 / n);
        results->whiteMean = int(sum / n);
    }
}

int RowProfile(const Dib& d, unsigned int row) {
    const unsigned int first = d.width / 4, count = d.width / 2;
    const unsigned char* p = d.pixels + size_t(row) * d.stride + first;
    unsigned long sum = 0;
    for (unsigned int i = 0; i < count; ++i)
        sum += p[i];
    return int(sum / count);
}

unsigned int LedIndex(unsigned long side, unsigned int colour) { return colour * 2 + (side ? 0 : 1); }

double Volts(int level) { return level * 2.0 / 255.0; }
} // namespace

#define CAL_LOG(kind, ...) addEntry(kImageCalibSource, __LINE__, kind, __VA_ARGS__)

CImageCalib::CImageCalib(EventLog* log, char* reportPath)
    : mEventLog(log), mReportPath(reportPath != nullptr ? reportPath : "") {
    std::memcpy(mGainLut, COMP_GAIN_LUT_1_2, sizeof mGainLut);
    const char* home = cmnGetHomeDirectory();
    std::snprintf(mResultsFolder, sizeof mResultsFolder, "%s/Documents/ImageCalibResults", home ? home : "");
}

CImageCalib::~CImageCalib() = default;

void CImageCalib::SetSorterDevicePtr(SorterDevice* device) {
    if (device == nullptr) {
        CAL_LOG(ERROR, "SetSorterDevicePtr: wrong parameter");
        return;
    }
    mSorterDevice = device;
}

long CImageCalib::addEntry(const char* file, int line, _tagLOG_ERROR_CODE kind, const char* format, ...) {
    if (mEventLog == nullptr || !mEventLog->isLoggingEnabled())
        return 0;
    va_list arguments;
    va_start(arguments, format);
    const long result = mEventLog->addEntryVa(file, line, kind, format, arguments);
    va_end(arguments);
    return result;
}

int CImageCalib::ProfileValue(const unsigned char* image, unsigned int row) {
    const Dib d = View(image);
    return d.ok && row < d.height ? RowProfile(d, row) : 0;
}

// ---- Captures -------------------------------------------------------------------------------

unsigned long CImageCalib::AcquireImage(unsigned char* image, unsigned long side, unsigned int time,
                                        unsigned long) {
    if (mSorterDevice == nullptr || image == nullptr || !mSorterDevice->firmwareSwitchAlign())
        return 0;
    bool ok = mSorterDevice->captureImage(side, 1);
    const unsigned int started = cmnGetTickCount();
    while (cmnGetTickCount() - started <= time) {
    }
    ok = mSorterDevice->captureImage(side, 0) && ok;
    if (!ok)
        return 0;
    return mSorterDevice->readCalibrationCapture(side ? 1 : 2, image, calib::kCaptureBufferSize) ? 1 : 0;
}

unsigned long CImageCalib::AcquireImageFR(unsigned char* frontImage, unsigned long front, unsigned char* rearImage,
                                          unsigned long rear, unsigned int time, unsigned long) {
    if (mSorterDevice == nullptr || (front && frontImage == nullptr) || (rear && rearImage == nullptr) ||
        !mSorterDevice->firmwareSwitchAlign())
        return 0;
    bool ok = true;
    if (front)
        ok = mSorterDevice->captureImage(1, 1) && ok;
    if (rear)
        ok = mSorterDevice->captureImage(0, 1) && ok;
    const unsigned int started = cmnGetTickCount();
    while (cmnGetTickCount() - started <= time) {
    }
    if (front)
        ok = mSorterDevice->captureImage(1, 0) && ok;
    if (rear)
        ok = mSorterDevice->captureImage(0, 0) && ok;
    if (!ok)
        return 0;
    if (front && !mSorterDevice->readCalibrationCapture(1, frontImage, calib::kCaptureBufferSize))
        return 0;
    if (rear && !mSorterDevice->readCalibrationCapture(2, rearImage, calib::kCaptureBufferSize))
        return 0;
    return 1;
}

// ---- Statistics -----------------------------------------------------------------------------

unsigned long CImageCalib::ImageScan(unsigned char* image, unsigned long dark, int low, int high,
                                     _tagResults* results, int* max, int* min) {
    const Dib d = View(image);
    if (!d.ok || d.height <= 16 || results == nullptr || max == nullptr || min == nullptr) {
        CAL_LOG(ERROR, "ImageScan: wrong parameter");
        return 0;
    }
    ScanWindow(d, 16, d.width / 2, d.width, dark, low, high, results, max, min);
    return 1;
}

unsigned long CImageCalib::ImageScanNEW(unsigned char* image, unsigned long dark, int low, int high,
                                        _tagResults* results, int* max, int* min) {
    const Dib d = View(image);
    if (!d.ok || results == nullptr || max == nullptr || min == nullptr) {
        CAL_LOG(ERROR, "ImageScanNEW: wrong parameter");
        return 0;
    }
    ScanWindow(d, 0, d.width / 4, d.width / 2, dark, low, high, results, max, min);
    return 1;
}

unsigned long CImageCalib::BlackImageScan(unsigned char* image, int threshold, int* count, int*, int*) {
    const Dib d = View(image);
    if (!d.ok || count == nullptr) {
        CAL_LOG(ERROR, "BlackImageScan: wrong parameter");
        return 0;
    }
    CAL_LOG(MESS, "Dark Image: Width=%d, Height=%u, Size=%u", int(d.width), d.height, d.stride * d.height);
    int found = 0;
    for (unsigned int row = 15; row < d.height; ++row)
        if (RowProfile(d, row) <= threshold)
            ++found;
    *count = found;
    return 1;
}

unsigned long CImageCalib::GetMinMaxFromCISProfile(unsigned char* image, int* max, int* min, unsigned int start,
                                                   unsigned int) {
    const Dib d = View(image);
    if (!d.ok || max == nullptr || min == nullptr) {
        CAL_LOG(ERROR, "GetMinMaxFromCISProfile: wrong parameter");
        return 0;
    }
    *max = 0;
    *min = 255;
    for (unsigned int row = start; row < d.height; ++row) {
        const int v = RowProfile(d, row);
        *max = v > *max ? v : *max;
        *min = v < *min ? v : *min;
    }
    return 1;
}

// ---- Diagnostic files -----------------------------------------------------------------------

bool CImageCalib::writeResultsFile(const char* name, const char* text, unsigned int length) {
    const std::string path = std::string(mResultsFolder) + "/" + name;
    const int fd = tolvan::OpenRegularFile(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    // The files show the scanner's images and tables: owner-only whatever the umask.
    fchmod(fd, 0600);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd, text + done, length - done);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    ::close(fd);
    return done == length;
}

unsigned long CImageCalib::SaveBitmapOnDisk(unsigned char, unsigned char* image, const char* name) {
    const Dib d = View(image);
    if (!d.ok || name == nullptr) {
        CAL_LOG(ERROR, "SaveBitmapOnDisk: wrong parameter");
        return 0;
    }
    const std::string path = std::string(mResultsFolder) + "/" + name + ".bmp";
    auto* header = reinterpret_cast<tagBITMAPINFOHEADER*>(image);
    return cmnSaveBitmap(path.c_str(), header, image + calib::kDibHeader, header->biSizeImage) ? 1 : 0;
}

unsigned long CImageCalib::SaveCISProfile(unsigned char* image, const char* name) {
    const Dib d = View(image);
    if (!d.ok || name == nullptr) {
        CAL_LOG(ERROR, "SaveCISProfile: wrong parameter");
        return 0;
    }
    std::string text;
    char line[16];
    for (unsigned int row = 0; row < d.height; ++row) {
        std::snprintf(line, sizeof line, "%d\n", RowProfile(d, row));
        text += line;
    }
    writeResultsFile((std::string("CISProfile") + name + ".txt").c_str(), text.data(), unsigned(text.size()));
    return 1;
}

unsigned long CImageCalib::SaveCompensationText(unsigned long side, char* table, int length, char* name,
                                                unsigned long signedValues) {
    if (table == nullptr || name == nullptr || length < 0)
        return 0;
    std::string text;
    char line[16];
    for (int i = 0; i < length; ++i) {
        if (signedValues)
            std::snprintf(line, sizeof line, "%d\n", int(static_cast<signed char>(table[i])));
        else
            std::snprintf(line, sizeof line, "%u\n", unsigned(static_cast<unsigned char>(table[i])));
        text += line;
    }
    const std::string file = std::string(side ? "FrontTable" : "RearTable") + name + ".txt";
    return writeResultsFile(file.c_str(), text.data(), unsigned(text.size())) ? 1 : 0;
}

unsigned long CImageCalib::SaveBuffer(unsigned char* buffer, int length, char* name, unsigned long) {
    if (buffer == nullptr || name == nullptr || length < 0)
        return 0;
    std::string text;
    char line[16];
    for (int i = 0; i < length; ++i) {
        std::snprintf(line, sizeof line, "%u\n", unsigned(buffer[i]));
        text += line;
    }
    return writeResultsFile((std::string(name) + ".txt").c_str(), text.data(), unsigned(text.size())) ? 1 : 0;
}

void CImageCalib::saveCapture(unsigned long side, unsigned char* image, const char* format, const char* a,
                              bool profile) {
    char name[128];
    std::snprintf(name, sizeof name, format, kCalibSideNames[side ? 1 : 0], a);
    SaveBitmapOnDisk((unsigned char)side, image, name);
    if (profile)
        SaveCISProfile(image, name);
}

// ---- Lights ---------------------------------------------------------------------------------

void CImageCalib::ResetLights(unsigned long side) {
    for (unsigned int colour = 0; colour < 4; ++colour)
        mLeds[LedIndex(side, colour)] = 0;
}

unsigned long CImageCalib::SetImageLights(unsigned long, unsigned char drive) {
    if (mSorterDevice == nullptr)
        return 0;
    unsigned char message[48] = {};
    for (unsigned int p = 0; p < 4; ++p) {
        for (unsigned int v = 0; v < 4; ++v) {
            message[10 * p + 2 * v] = mLeds[2 * v + 1];
            message[10 * p + 2 * v + 1] = mLeds[2 * v];
        }
        message[10 * p + 8] = message[10 * p + 9] = mPhaseTail;
    }
    if (drive == 0)
        std::memcpy(message + 40, mSorterDevice->getLedDriveValues(), 8);
    else
        std::memset(message + 40, drive, 8);
    CAL_LOG(MESS, "LED Currents are %d, %d", message[40], message[44]);
    return mSorterDevice->setImageLeds(message, 48) ? 1 : 0;
}

unsigned long CImageCalib::SetImageLightsRGBW(unsigned long) {
    if (mSorterDevice == nullptr)
        return 0;
    unsigned char message[48] = {};
    for (unsigned int p = 0; p < 4; ++p) {
        for (unsigned int v = 0; v < 3; ++v) {
            const bool lit = p == 3 || p == v;
            const unsigned int divisor = p == 3 ? 3 : 1;
            message[10 * p + 2 * v] = lit ? (unsigned char)(mLeds[2 * v + 1] / divisor) : 0;
            message[10 * p + 2 * v + 1] = lit ? (unsigned char)(mLeds[2 * v] / divisor) : 0;
        }
        message[10 * p + 6] = mLeds[7];
        message[10 * p + 7] = mLeds[6];
        message[10 * p + 8] = message[10 * p + 9] = mPhaseTail;
    }
    std::memcpy(message + 40, mSorterDevice->getLedDriveValues(), 8);
    CAL_LOG(MESS, "LED Currents are %d, %d", message[40], message[44]);
    return mSorterDevice->setImageLeds(message, 48) ? 1 : 0;
}

void CImageCalib::SetLightComponents(unsigned char component, unsigned char* lights, unsigned int* ids,
                                     char* name) {
    std::memset(mLeds, 0, sizeof mLeds);
    static const char* const kNames[6] = {"White", "Red", "Green", "Blue", "IR", "RGBW"};
    static const unsigned int kIds[5][3] = {{2, 3, 0}, {4, 8, 1}, {5, 9, 2}, {6, 10, 3}, {7, 11, 4}};
    const unsigned int c = component > 5 ? 0 : component;
    if (lights != nullptr) {
        if (c == 0) {
            for (unsigned int v = 0; v < 3; ++v) {
                mLeds[2 * v] = (unsigned char)(lights[v] / 3);
                mLeds[2 * v + 1] = (unsigned char)(lights[4 + v] / 3);
            }
        } else if (c == 5) {
            for (unsigned int v = 0; v < 3; ++v) {
                mLeds[2 * v] = lights[v];
                mLeds[2 * v + 1] = lights[4 + v];
            }
        } else {
            mLeds[2 * (c - 1)] = lights[c - 1];
            mLeds[2 * (c - 1) + 1] = lights[4 + c - 1];
        }
    }
    if (ids != nullptr) {
        if (c == 5) {
            const unsigned int order[4] = {1, 2, 3, 0};
            for (unsigned int k = 0; k < 4; ++k)
                std::memcpy(ids + 3 * k, kIds[order[k]], sizeof kIds[0]);
        } else {
            std::memcpy(ids, kIds[c], sizeof kIds[0]);
        }
    }
    if (name != nullptr)
        std::strcpy(name, kNames[c]);
}

unsigned long CImageCalib::LightsCalibration(unsigned char* lights, int* offsets, unsigned char* measurements,
                                             unsigned long front, unsigned long rear) {
    if (lights == nullptr || offsets == nullptr || mSorterDevice == nullptr) {
        CAL_LOG(ERROR, "LightsCalibration: wrong parameter");
        return 0;
    }
    CAL_LOG(MESS, "LightsCalibration");
    unsigned char zeroGains[3] = {0, 0, 0};
    if (!mSorterDevice->setADGains(zeroGains, 3) || !SetOffsets(offsets, 3)) {
        CAL_LOG(ERROR, "LightsCalibration failed: gains or offsets not sent");
        return 0;
    }
    auto* buffer = static_cast<unsigned char*>(cmnMalloc(int(calib::kCaptureBufferSize)));
    if (buffer == nullptr) {
        CAL_LOG(ERROR, "LightsCalibration: mem alloc failed (%u)", unsigned(errno));
        return 0;
    }
    unsigned char result[2][4] = {};
    ResetLights(0);
    ResetLights(1);
    int minPeak = 256, refColour = 0, refMean = 0;
    bool ok = true, internalError = false;
    _tagResults scan;
    // One tuning step: LEDs, a 20 ms capture and its statistics; any failed operation fails the step.
    auto measure = [&](unsigned long side, int* peak, int* mean) {
        int min = 0;
        if (!SetImageLights(mIrInSequence, 0) || !AcquireImage(buffer, side, 20, 0) ||
            !ImageScanNEW(buffer, 0, 8, 200, &scan, peak, &min)) {
            CAL_LOG(ERROR, "LightsCalibration failed. CIS[%d] acquisition failed", int(side));
            return false;
        }
        *mean = scan.whiteMean;
        return true;
    };
    for (unsigned long side = 0; side < 2 && ok; ++side) {
        const unsigned long enabled = side ? front : rear;
        if (!enabled) {
            CAL_LOG(MESS, "LightsCalibration Side %d(%d) skipped", int(side), int(enabled));
            continue;
        }
        unsigned char* sideMeasures = measurements ? measurements + 8 * side : nullptr;
        int peak = 0, mean = 0;
        for (unsigned int colour = 0; colour < 4 && ok; ++colour) {
            ResetLights(side);
            mLeds[LedIndex(side, colour)] = calib::kStartLight;
            if (!measure(side, &peak, &mean)) {
                ok = false;
                break;
            }
            char name[32];
            std::snprintf(name, sizeof name, "%sColor%d", kCalibSideNames[side], int(colour));
            SaveBitmapOnDisk((unsigned char)side, buffer, name);
            SaveCISProfile(buffer, name);
            CAL_LOG(MESS, "CIS[%d] Color[%d] Light=%d VpMax=%d (%.2f V)", int(side), int(colour), calib::kStartLight,
                    peak, Volts(peak));
            if (sideMeasures)
                sideMeasures[colour] = (unsigned char)peak;
            if (!calib::SurveyAccepts(peak, calib::kMinMean)) {
                CAL_LOG(ERROR, "LightsCalibration failed. CIS[%d] Color[%d] VpMax=%d < MinAcceptableVp(%d)", int(side),
                        int(colour), peak, calib::kMinPeak);
                ok = false;
            } else if (!calib::SurveyAccepts(peak, mean)) {
                CAL_LOG(ERROR, "LightsCalibration failed. CIS[%d] Color[%d] Vp Avg=%d < MinAcceptableVp(%d)", int(side),
                        int(colour), mean, calib::kMinMean);
                ok = false;
            } else if (peak < minPeak) {
                minPeak = peak;
                refColour = int(colour);
                refMean = mean;
            }
        }
        if (!ok)
            break;

        // The weakest colour is tuned until its peak just reaches the target.
        ResetLights(side);
        int current = calib::kStartLight;
        mLeds[LedIndex(side, unsigned(refColour))] = (unsigned char)current;
        if (minPeak >= calib::kPeakTarget) {
            peak = minPeak;
            while (ok && peak >= calib::kPeakTarget) {
                if (current < 11) {
                    CAL_LOG(ERROR, "LightsCalibration failed. CIS[%d] Color[%d] Light=%d MinVpMax=%d", int(side),
                            refColour, current, peak);
                    ok = false;
                    break;
                }
                current -= 10;
                mLeds[LedIndex(side, unsigned(refColour))] = (unsigned char)current;
                if (!measure(side, &peak, &mean)) {
                    ok = false;
                    break;
                }
                minPeak = peak;
                refMean = mean;
            }
            while (ok && peak < calib::kPeakTarget) {
                if (current >= calib::kStartLight) {
                    CAL_LOG(ERROR, "LightsCalibration failed. CIS[%d] Color[%d] Light=%d MinVpMax=%d", int(side),
                            refColour, current, peak);
                    ok = false;
                    break;
                }
                ++current;
                mLeds[LedIndex(side, unsigned(refColour))] = (unsigned char)current;
                if (!measure(side, &peak, &mean)) {
                    ok = false;
                    break;
                }
                minPeak = peak;
                refMean = mean;
                char name[32];
                std::snprintf(name, sizeof name, "%sVP%d", kCalibSideNames[side], refColour);
                SaveBitmapOnDisk((unsigned char)side, buffer, name);
                SaveCISProfile(buffer, name);
            }
            if (!ok)
                break;
            CAL_LOG(MESS, "CIS[%d] Color[%d] Light=%d MinVpMax=%d", int(side), refColour, current, peak);
        }
        if (sideMeasures)
            sideMeasures[4 + refColour] = (unsigned char)refMean;
        result[side][refColour] = (unsigned char)current;

        // Every other colour is matched to the reference colour's mean.
        for (unsigned int colour = 0; colour < 4 && !internalError; ++colour) {
            if (int(colour) == refColour)
                continue;
            ResetLights(side);
            current = calib::kStartLight;
            mLeds[LedIndex(side, colour)] = (unsigned char)current;
            bool colourOk = measure(side, &peak, &mean);
            while (colourOk && mean >= refMean) {
                if (current < 11) {
                    CAL_LOG(ERROR, "LightsCalibration failed. CIS[%d] Color[%d] Light=%d WhiteMean=%d MeanVP=%d",
                            int(side), int(colour), current, mean, refMean);
                    colourOk = false;
                    break;
                }
                current -= 10;
                mLeds[LedIndex(side, colour)] = (unsigned char)current;
                colourOk = measure(side, &peak, &mean);
            }
            if (colourOk && current == calib::kStartLight) {
                CAL_LOG(ERROR, "LightsCalibration: internal error");
                internalError = true;
                break;
            }
            while (colourOk && mean < refMean) {
                if (current >= calib::kStartLight) {
                    CAL_LOG(ERROR, "LightsCalibration failed. CIS[%d] Color[%d] Light=%d WhiteMean=%d MeanVP=%d",
                            int(side), int(colour), current, mean, refMean);
                    colourOk = false;
                    break;
                }
                ++current;
                mLeds[LedIndex(side, colour)] = (unsigned char)current;
                colourOk = measure(side, &peak, &mean);
            }
            if (!colourOk) {
                ok = false;
                continue;
            }
            char name[32];
            std::snprintf(name, sizeof name, "%sVP%d", kCalibSideNames[side], int(colour));
            SaveBitmapOnDisk((unsigned char)side, buffer, name);
            SaveCISProfile(buffer, name);
            if (sideMeasures)
                sideMeasures[4 + colour] = (unsigned char)mean;
            CAL_LOG(ERROR, "CIS[%d] Color[%d] Light=%d WhiteMean=%d MeanVP=%d", int(side), int(colour), current, mean,
                    refMean);
            result[side][colour] = (unsigned char)current;
        }
        if (internalError)
            ok = false;
    }
    cmnFree(buffer);
    if (!ok)
        return 0;
    for (unsigned int colour = 0; colour < 4; ++colour) {
        lights[colour] = result[1][colour];
        lights[4 + colour] = result[0][colour];
    }
    return 1;
}

} // namespace SXEngine
