// The calibration steps: offsets and black tables, MICR offset, gains and white tables, storing the
// results, and the full procedure. Every device operation of a step is checked: a step whose LED,
// gain, offset, capture or read fails ends there, so nothing is stored after it.

#include "ImageCalib.h"

#include "SorterDevice.h"
#include "TolvanFiles.h"
#include "cmn.h"
#include "cmn_images.h"
#include "cmn_system.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace SXEngine {

namespace {
constexpr const char* kStepsSource = "source/imagecalib.cpp";
const char* const kStepSideNames[2] = {"Rear", "Front"};
const char* const kColourNames[4] = {"Red", "Green", "Blue", "White"};
} // namespace

#define STEP_LOG(kind, ...) addEntry(kStepsSource, __LINE__, kind, __VA_ARGS__)

// ---- Pure decisions -------------------------------------------------------------------------

namespace calib {

OffsetSearch::Verdict OffsetSearch::step(int zeroCount) {
    if (!fine) {
        if (zeroCount > 25)
            lower = offset;
        else if (zeroCount < 12)
            upper = offset;
        else
            fine = true;
        if (!fine) {
            if (upper - lower >= 2) {
                offset = (lower + upper) / 2;
                return Continue;
            }
            fine = true;
        }
    }
    if (zeroCount > 0) {
        if (offset >= 255)
            return Failed;
        ++offset;
        return Continue;
    }
    return Done;
}

bool MicrSearch::step(int mean) {
    if (mean < kMicrLow)
        lower = offset;
    else if (mean <= kMicrHigh)
        return true;
    else
        upper = offset;
    if (upper - lower < 2)
        return true;
    offset = (lower + upper) / 2;
    return false;
}

DarkMeanSearch::Verdict DarkMeanSearch::step(int mean) {
    if (mean > 12)
        upper = offset;
    else if (mean < 8)
        lower = offset;
    else
        return Done;
    if (upper - lower < 2)
        return Failed;
    offset = (lower + upper) / 2;
    return Continue;
}

bool Uniformity(int max, int min, unsigned int* percent) {
    if (max <= 0)
        return false;
    *percent = unsigned((max - min) * 100 / max);
    return true;
}

bool RgbwColumns(const unsigned char* dib, unsigned int* start, unsigned int* groups) {
    if (dib == nullptr)
        return false;
    const auto* header = reinterpret_cast<const tagBITMAPINFOHEADER*>(dib);
    if (header->biWidth <= 0 || header->biHeight <= 0 || header->biSizeImage == 0)
        return false;
    const unsigned int width = unsigned(header->biWidth);
    // Rows shorter than the width would make the groups run into the next row.
    if (header->biSizeImage / unsigned(header->biHeight) < width)
        return false;
    const unsigned char* row0 = dib + kDibHeader;
    unsigned int s = 0;
    while (s < width && (row0[s] & 1) != 0)
        ++s;
    const unsigned int whole = (width - s) / 4;
    if (whole < 2)
        return false;
    *start = s;
    *groups = whole - 1;
    return true;
}

void BuildCalibrationRecords(const unsigned char* gains, const unsigned char* lights, const int* offsets,
                             unsigned char records[5][33]) {
    // Phases: 0 W3, 1 R, 2 G, 3 B; the record table gives each record's three phases.
    static const int kPhases[5][3] = {{0, 0, 0}, {1, 2, 3}, {0, 1, 0}, {0, 2, 0}, {0, 3, 0}};
    for (unsigned int r = 0; r < 5; ++r) {
        unsigned char* record = records[r];
        for (unsigned int k = 0; k < 3; ++k) {
            unsigned char* phase = record + 8 * k;
            const int kind = kPhases[r][k];
            for (unsigned int v = 0; v < 3; ++v) {
                const bool lit = kind == 0 || kind == int(v) + 1;
                const unsigned int divisor = kind == 0 ? 3 : 1;
                phase[2 * v] = lit ? (unsigned char)(lights[4 + v] / divisor) : 0;
                phase[2 * v + 1] = lit ? (unsigned char)(lights[v] / divisor) : 0;
            }
            phase[6] = phase[7] = 62;
        }
        std::memcpy(record + 24, gains, 3);
        for (unsigned int k = 0; k < 3; ++k) {
            record[27 + 2 * k] = (unsigned char)std::abs(offsets[k]);
            record[28 + 2 * k] = offsets[k] < 0 ? 1 : 0;
        }
    }
}

} // namespace calib

// ---- Offsets and black tables ---------------------------------------------------------------

unsigned long CImageCalib::SetOffsets(int* offsets, unsigned int) {
    if (offsets == nullptr || mSorterDevice == nullptr)
        return 0;
    unsigned char bytes[6];
    for (unsigned int k = 0; k < 3; ++k) {
        bytes[2 * k] = (unsigned char)std::abs(offsets[k]);
        bytes[2 * k + 1] = offsets[k] < 0 ? 1 : 0;
    }
    return mSorterDevice->setADOffsets(bytes, 6) ? 1 : 0;
}

unsigned long CImageCalib::ResetImageCompensation(unsigned long side) {
    std::memset(mCompTables[0][side ? 1 : 0], 0, sizeof mCompTables[0][0]);
    std::memset(mFpgaUtils.GetFlashCompTablesPtr(), 0, CFpgaUtils::kFlashTables * CFpgaUtils::kTableSize);
    std::memset(mFpgaUtils.GetRamCompTablesPtr(), 0, CFpgaUtils::kRamTablesSize);
    if (mSorterDevice == nullptr)
        return 0;
    return mSorterDevice->sendCompensationTables(mFpgaUtils.GetRamCompTablesPtr(), 0, 0) ? 1 : 0;
}

unsigned long CImageCalib::ImageCompensation(unsigned char* image, char* table, int* length, int* sum, int target) {
    const auto* header = reinterpret_cast<const tagBITMAPINFOHEADER*>(image);
    if (image == nullptr || table == nullptr || length == nullptr || sum == nullptr || header->biSizeImage == 0 ||
        header->biHeight <= 0 || header->biHeight > int(calib::kSensorPixels) || *length < 0) {
        STEP_LOG(ERROR, "ImageCompensation: wrong parameter");
        return 0;
    }
    std::memset(table, 0, size_t(*length));
    if (*length > header->biHeight)
        *length = header->biHeight;
    for (int i = 0; i < *length; ++i) {
        const int p = ProfileValue(image, unsigned(i));
        int v = p - target;
        v = v < 0 ? 0 : v > 63 ? 63 : v;
        table[i] = char(v);
        *sum += p;
    }
    return 1;
}

unsigned long CImageCalib::ApplyCompensation(unsigned char* image, char* table, int* length) {
    const auto* header = reinterpret_cast<const tagBITMAPINFOHEADER*>(image);
    if (image == nullptr || table == nullptr || length == nullptr || header->biSizeImage == 0 ||
        header->biHeight <= 0) {
        STEP_LOG(ERROR, "ApplyCompensation: wrong parameter");
        return 0;
    }
    if (*length > header->biHeight)
        *length = header->biHeight;
    const unsigned int stride = header->biSizeImage / unsigned(header->biHeight);
    const unsigned int width = unsigned(header->biWidth) < stride ? unsigned(header->biWidth) : stride;
    for (int row = 0; row < *length; ++row) {
        unsigned char* p = image + calib::kDibHeader + size_t(row) * stride;
        const int minus = static_cast<signed char>(table[row]);
        for (unsigned int c = 0; c < width; ++c) {
            const int v = int(p[c]) - minus;
            p[c] = (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
    return 1;
}

bool CImageCalib::offsetSearchSide(unsigned long side, int* working, unsigned char* buffer, bool automatic) {
    calib::OffsetSearch search;
    for (;;) {
        working[side] = search.offset;
        int count = 0;
        if (!SetOffsets(working, 3) || !AcquireImage(buffer, side, 10, 0) ||
            !BlackImageScan(buffer, 0, &count, nullptr, nullptr)) {
            if (automatic)
                STEP_LOG(ERROR, "OffsetCalibration: USB commands failed");
            else
                STEP_LOG(ERROR, "OffsetCalibration[%d] failed: acquisition failed", int(side));
            return false;
        }
        if (automatic)
            STEP_LOG(MESS, "OffsetCalibration: Black Cnt %d, Offset %d", count, search.offset);
        else
            STEP_LOG(MESS, "Black[%d] Cnt=%d Offset=%d", int(side), count, search.offset);
        const int before = search.offset;
        switch (search.step(count)) {
        case calib::OffsetSearch::Failed:
            STEP_LOG(ERROR, "OffsetCalibration[%d]: wrong  calibration result (Cnt %d, Off=%d)", int(side), count,
                    before);
            return false;
        case calib::OffsetSearch::Done:
            working[side] = search.offset;
            return true;
        case calib::OffsetSearch::Continue:
            break;
        }
        if (automatic && !mAutoCalibRunning) {
            working[side] = search.offset;
            return true;
        }
    }
}

// Reads the offsets the last full calibration stored: magnitude and sign per channel.
static bool ReadStoredOffsets(SorterDevice* device, int* offsets) {
    unsigned char bytes[6] = {};
    if (!device->readE2Prom(235, bytes, 6))
        return false;
    for (unsigned int k = 0; k < 3; ++k)
        offsets[k] = bytes[2 * k + 1] ? -int(bytes[2 * k]) : int(bytes[2 * k]);
    return true;
}

unsigned long CImageCalib::OffsetCalibration2(int* offsets, unsigned long front, unsigned long rear) {
    if (offsets == nullptr || mSorterDevice == nullptr) {
        STEP_LOG(ERROR, "OffsetCalibration2: wrong parameter");
        return 0;
    }
    ResetLights(0);
    ResetLights(1);
    unsigned char gains[3] = {48, 48, 0};
    if (!SetImageLights(mIrInSequence, 0) || !mSorterDevice->setADGains(gains, 3) ||
        !ReadStoredOffsets(mSorterDevice, offsets)) {
        STEP_LOG(ERROR, "OffsetCalibration: USB commands failed");
        return 0;
    }
    STEP_LOG(MESS, "OffsetCalibration: manufacturing values %d, %d, %d", offsets[0], offsets[1], offsets[2]);
    int working[3] = {0, 0, offsets[2]};
    auto* buffer = static_cast<unsigned char*>(cmnMalloc(int(calib::kCaptureBufferSize)));
    if (buffer == nullptr) {
        STEP_LOG(ERROR, "OffsetCalibration: mem alloc failed (%u)", unsigned(errno));
        return 0;
    }
    mFpgaUtils.SetCompGainLUT(mGainLut, sizeof mGainLut);
    bool ok = ResetImageCompensation(1) && ResetImageCompensation(0);
    if (!ok)
        STEP_LOG(ERROR, "OffsetCalibration: USB commands failed");
    for (unsigned long side = 0; side < 2 && ok; ++side) {
        const unsigned long enabled = side ? front : rear;
        if (!enabled) {
            STEP_LOG(MESS, "OffsetCalibration Side %d(%d) skipped", int(side), int(enabled));
            continue;
        }
        if (!offsetSearchSide(side, working, buffer, false)) {
            ok = false;
            break;
        }
        const char* sideName = kStepSideNames[side];
        char name[64];
        if (!SetOffsets(working, 3) || !AcquireImage(buffer, side, 20, 0)) {
            STEP_LOG(ERROR, "OffsetCalibration[%d] failed: acquisition failed", int(side));
            ok = false;
            break;
        }
        std::snprintf(name, sizeof name, "%sCompBlack00", sideName);
        SaveCISProfile(buffer, name);
        SaveBitmapOnDisk((unsigned char)side, buffer, name);
        char* table = reinterpret_cast<char*>(compTable(0, unsigned(side), 0));
        int length = int(calib::kSensorPixels), sum = 0;
        if (!ImageCompensation(buffer, table, &length, &sum, 0)) {
            ok = false;
            break;
        }
        char black[] = "Black";
        SaveCompensationText(side, table, int(calib::kSensorPixels), black, 1);
        ApplyCompensation(buffer, table, &length);
        std::snprintf(name, sizeof name, "%sCompBlack01", sideName);
        SaveCISProfile(buffer, name);
        SaveBitmapOnDisk((unsigned char)side, buffer, name);
        const auto* values = reinterpret_cast<const unsigned char*>(table);
        mFpgaUtils.FormatCompensation(side ? 1 : 0, values, calib::kSensorPixels, nullptr, 6);
        mFpgaUtils.CreateRamTablesFromtSequenceID(unsigned(side), 0, 0, 0, 0);
        if (!mSorterDevice->sendCompensationTables(mFpgaUtils.GetRamCompTablesPtr(), 0, 0)) {
            STEP_LOG(ERROR, "OffsetCalibration[%d] failed: acquisition failed", int(side));
            ok = false;
            break;
        }
        unsigned char largest = 0;
        for (unsigned int i = 0; i < calib::kSensorPixels; ++i)
            largest = values[i] > largest ? values[i] : largest;
        (side ? mMaxBlackCompFront : mMaxBlackCompRear) = largest;
        if (!AcquireImage(buffer, side, 20, 0)) {
            STEP_LOG(ERROR, "OffsetCalibration[%d] failed: acquisition failed", int(side));
            ok = false;
            break;
        }
        std::snprintf(name, sizeof name, "%sCompBlack02", sideName);
        SaveCISProfile(buffer, name);
        SaveBitmapOnDisk((unsigned char)side, buffer, name);
    }
    cmnFree(buffer);
    if (!ok)
        return 0;
    offsets[0] = working[0];
    offsets[1] = working[1];
    return 1;
}

unsigned long CImageCalib::MICROffsetCalibration(int* offsets) {
    if (offsets == nullptr || mSorterDevice == nullptr) {
        STEP_LOG(ERROR, "MICROffsetCalibration: wrong parameter");
        return 0;
    }
    STEP_LOG(MESS, "MICROffsetCalibration");
    int working[3] = {offsets[0], offsets[1], 0};
    unsigned char gains[3] = {48, 48, 0};
    if (!mSorterDevice->setADGains(gains, 3)) {
        STEP_LOG(ERROR, "MICROffsetCalibration failed: USB commands failed");
        return 0;
    }
    calib::MicrSearch search;
    for (;;) {
        working[2] = search.offset;
        int deviation = 0, mean = 0, peak = 0;
        // No measurement is no result: a failed or empty sampling fails the step.
        if (!SetOffsets(working, 3) || !mSorterDevice->firmwareSwitchAlign() ||
            !mSorterDevice->getMicrPower(10, &deviation, &mean, &peak)) {
            STEP_LOG(ERROR, "MICROffsetCalibration failed: no MICR measurement");
            return 0;
        }
        STEP_LOG(MESS, "MICROffsetCalibration Mean=%d Offset=%d", mean, search.offset);
        const bool inWindow = mean >= calib::kMicrLow && mean <= calib::kMicrHigh;
        if (search.step(mean)) {
            if (!inWindow)
                STEP_LOG(MESS, "MICROffsetCalibration successful");
            offsets[2] = search.offset;
            return 1;
        }
    }
}

unsigned long CImageCalib::OffsetCalibration(int* offsets, unsigned long front, unsigned long rear) {
    if (offsets == nullptr || mSorterDevice == nullptr) {
        STEP_LOG(ERROR, "OffsetCalibration: wrong parameter");
        return 0;
    }
    const unsigned int native = mSorterDevice->getNativeResolution();
    mSorterDevice->setAcquisitionResolutions(native, native);
    bool sent;
    if (mMsxPlus) {
        unsigned char dark[48] = {};
        sent = mSorterDevice->setImageLeds2(dark, 48) && mSorterDevice->sendHWAcquisitionDPI2(native, native, native, native);
    } else {
        unsigned char dark[32] = {};
        const auto n = (unsigned char)native;
        sent = mSorterDevice->sendHWAcquisitionDPI(n, n, n, n) && mSorterDevice->setImageLeds(dark, 32);
    }
    unsigned char gains[3] = {48, 48, 0};
    sent = sent && mSorterDevice->setADGains(gains, 3) && ReadStoredOffsets(mSorterDevice, offsets);
    if (!sent) {
        STEP_LOG(ERROR, "OffsetCalibration: USB commands failed");
        return 0;
    }
    STEP_LOG(MESS, "OffsetCalibration: manufacturing values %d, %d, %d", offsets[0], offsets[1], offsets[2]);
    int working[3] = {0, 0, offsets[2]};
    if (mMsxPlus && !ResetImageCompensation(1)) {
        STEP_LOG(ERROR, "OffsetCalibration: USB commands failed");
        return 0;
    }
    auto* buffer = static_cast<unsigned char*>(cmnMalloc(int(calib::kCaptureBufferSize)));
    if (buffer == nullptr) {
        STEP_LOG(ERROR, "OffsetCalibration: mem alloc failed (%u)", unsigned(errno));
        return 0;
    }
    bool ok = true;
    for (unsigned long side = 0; side < 2 && ok && mAutoCalibRunning; ++side) {
        const unsigned long enabled = side ? front : rear;
        if (!enabled) {
            STEP_LOG(MESS, "OffsetCalibration Side %d(%d) skipped", int(side), int(enabled));
            continue;
        }
        if (mMsxPlus) {
            ok = offsetSearchSide(side, working, buffer, true);
            continue;
        }
        calib::DarkMeanSearch search;
        while (mAutoCalibRunning) {
            working[side] = search.offset;
            _tagResults results;
            int max = 0, min = 0;
            if (!SetOffsets(working, 3) || !AcquireImage(buffer, side, 10, 0) ||
                !ImageScan(buffer, 1, 8, 200, &results, &max, &min)) {
                STEP_LOG(ERROR, "OffsetCalibration: USB commands failed");
                ok = false;
                break;
            }
            STEP_LOG(MESS, "OffsetCalibration: Black %d, Offset %d (%d,%d)", results.blackMean, search.offset,
                    search.upper, search.lower);
            const calib::DarkMeanSearch::Verdict verdict = search.step(results.blackMean);
            if (verdict == calib::DarkMeanSearch::Failed) {
                STEP_LOG(ERROR, "OffsetCalibration: not able to reach a valid offset value");
                ok = false;
                break;
            }
            if (verdict == calib::DarkMeanSearch::Done)
                break;
        }
    }
    cmnFree(buffer);
    if (!ok)
        return 0;
    offsets[0] = working[0];
    offsets[1] = working[1];
    return 1;
}

// ---- Gains and white tables -----------------------------------------------------------------

unsigned int CImageCalib::GetFpgaFlashTableID(unsigned char side, unsigned char colour) {
    return CFpgaUtils::GetFlashTableIDFromSequenceColorID(side ? 1 : 0, colour);
}

void CImageCalib::GetCompTables(unsigned char component, unsigned char** tables) {
    if (tables == nullptr)
        return;
    auto four = [&](unsigned int c, unsigned char** out) {
        out[0] = compTable(c, 1, 0);
        out[1] = compTable(c, 1, 1);
        out[2] = compTable(c, 0, 0);
        out[3] = compTable(c, 0, 1);
    };
    if (component == 5) {
        const unsigned int order[4] = {1, 2, 3, 0};
        for (unsigned int k = 0; k < 4; ++k)
            four(order[k], tables + 4 * k);
    } else {
        four(component >= 1 && component <= 4 ? component : 0, tables);
    }
}

unsigned long CImageCalib::ImageGainCompensation(unsigned char* image, unsigned char* table, int* length, int target) {
    const auto* header = reinterpret_cast<const tagBITMAPINFOHEADER*>(image);
    if (image == nullptr || table == nullptr || length == nullptr || header->biSizeImage == 0 ||
        header->biHeight <= 0 || header->biHeight > int(calib::kSensorPixels) || *length < 0) {
        STEP_LOG(ERROR, "ImageGainCompensation: wrong parameter");
        return 0;
    }
    std::memset(table, 0, size_t(*length));
    if (*length > header->biHeight)
        *length = header->biHeight;
    for (int row = 8; row < *length; ++row) {
        const int p = ProfileValue(image, unsigned(row));
        if (p != 0)
            table[row] = (unsigned char)mFpgaUtils.ConvertGainToFPGAGain(double(target) / p);
    }
    return 1;
}

unsigned long CImageCalib::ImageGainCompensationRGBW(unsigned char side, unsigned char* image, unsigned char* tables,
                                                     int* length, int target) {
    const auto* header = reinterpret_cast<const tagBITMAPINFOHEADER*>(image);
    unsigned int start = 0, groups = 0;
    if (image == nullptr || tables == nullptr || length == nullptr || *length < 4 || header->biSizeImage == 0 ||
        header->biHeight <= 0 || header->biHeight > int(calib::kSensorPixels) ||
        !calib::RgbwColumns(image, &start, &groups)) {
        STEP_LOG(ERROR, "ImageGainCompensationRGBW: wrong parameter");
        return 0;
    }
    std::memset(tables, 0, size_t(*length));
    const unsigned int entries = unsigned(*length) / 4;
    const unsigned int height = unsigned(header->biHeight);
    const unsigned int stride = header->biSizeImage / height;
    const unsigned int rows = height < entries ? height : entries;
    // Phase k of a group feeds table Red 0, Green 1, Blue 2 or White 3.
    static const unsigned int kRear[4] = {3, 0, 1, 2};
    static const unsigned int kFront[4] = {3, 2, 1, 0};
    const unsigned int* map = side == 0 ? kRear : kFront;
    std::unique_ptr<unsigned char[]> means(new unsigned char[4 * entries]());
    for (unsigned int row = 8; row < rows; ++row) {
        const unsigned char* p = image + calib::kDibHeader + size_t(row) * stride;
        for (unsigned int k = 0; k < 4; ++k) {
            unsigned long sum = 0;
            for (unsigned int g = 0; g < groups; ++g)
                sum += p[start + 4 * g + k];
            const unsigned int m = unsigned(sum / groups);
            const unsigned int t = map[k];
            means[t * entries + row] = (unsigned char)(m > 255 ? 255 : m);
            if (m != 0)
                tables[t * entries + row] = (unsigned char)mFpgaUtils.ConvertGainToFPGAGain(double(target) / m);
        }
    }
    for (unsigned int t = 0; t < 4; ++t) {
        char name[64];
        std::snprintf(name, sizeof name, "CISProfile%sComp%s0", kStepSideNames[side ? 1 : 0],
                      kColourNames[t]);
        SaveBuffer(means.get() + t * entries, int(entries), name, 0);
    }
    return 1;
}

unsigned long CImageCalib::ApplyGainCompensation(unsigned char* image, unsigned char* table, int length) {
    const auto* header = reinterpret_cast<const tagBITMAPINFOHEADER*>(image);
    if (image == nullptr || table == nullptr || header->biSizeImage == 0 || header->biHeight <= 0) {
        STEP_LOG(ERROR, "ApplyGainCompensation: wrong parameter");
        return 0;
    }
    const unsigned int height = unsigned(header->biHeight);
    const unsigned int stride = header->biSizeImage / height;
    const unsigned int width = unsigned(header->biWidth) < stride ? unsigned(header->biWidth) : stride;
    for (unsigned int row = 0; row < height && int(row) < length; ++row) {
        const double gain = mFpgaUtils.ConvertFPGAGainToGain(table[row]);
        unsigned char* p = image + calib::kDibHeader + size_t(row) * stride;
        for (unsigned int c = 0; c < width; ++c) {
            const int v = int(p[c] * gain);
            p[c] = (unsigned char)(v > 255 ? 255 : v);
        }
    }
    return 1;
}

bool CImageCalib::movingCapture(unsigned char* front, unsigned char* rear, unsigned long frontOn,
                                unsigned long rearOn, unsigned int time) {
    bool ok = mSorterDevice->motorCommand(1, 1, 1, 1000);
    const unsigned int started = cmnGetTickCount();
    unsigned int photos = 4;
    while (ok && (photos & 4) != 0 && cmnGetTickCount() - started <= 500)
        ok = mSorterDevice->getPhotosStatus(&photos);
    ok = mSorterDevice->motorCommand(1, 0, 1, 1000) && ok;
    cmnSleep(500);
    const unsigned int restarted = cmnGetTickCount();
    ok = ok && mSorterDevice->motorCommand(1, 1, 0, 1000);
    while (cmnGetTickCount() - restarted < 201)
        cmnSleep(1);
    ok = ok && AcquireImageFR(front, frontOn, rear, rearOn, time, 0);
    // The motor is stopped whatever went wrong before.
    ok = mSorterDevice->motorCommand(1, 0, 0, 1000) && ok;
    cmnSleep(500);
    return ok;
}

unsigned long CImageCalib::GainsCalibrationFR_V3(unsigned char* gains, unsigned char* lights, int* offsets,
                                                 unsigned char, unsigned long, unsigned long front,
                                                 unsigned long rear) {
    if (gains == nullptr || lights == nullptr || offsets == nullptr || mSorterDevice == nullptr) {
        STEP_LOG(ERROR, "GainsCalibrationFR_V3: wrong parameter");
        return 0;
    }
    STEP_LOG(MESS, "GainsCalibration");
    gains[0] = gains[1] = 0;
    unsigned char sent[3] = {0, 0, 0};
    if (!mSorterDevice->setADGains(sent, 3) || !SetOffsets(offsets, 3)) {
        STEP_LOG(ERROR, "GainsCalibration failed: USB commands failed");
        return 0;
    }
    auto* frontBuffer = static_cast<unsigned char*>(cmnMalloc(int(calib::kCaptureBufferSize)));
    auto* rearBuffer = frontBuffer ? static_cast<unsigned char*>(cmnMalloc(int(calib::kCaptureBufferSize))) : nullptr;
    if (rearBuffer == nullptr) {
        STEP_LOG(ERROR, "GainsCalibration: mem alloc failed (%u)", unsigned(errno));
        cmnFree(frontBuffer);
        return 0;
    }
    std::memset(mLeds, 0, sizeof mLeds);
    const int threshold[2] = {255 - mMaxBlackCompRear, 255 - mMaxBlackCompFront};
    const unsigned long enabled[2] = {rear, front};
    unsigned char* buffers[2] = {rearBuffer, frontBuffer};
    int lowest[2] = {64, 64};
    int gain[2] = {0, 0};
    bool failed = false, deviceFailed = false;
    char name[16];
    unsigned int ids[12];
    auto sendGains = [&](int r, int f) {
        unsigned char bytes[3] = {(unsigned char)r, (unsigned char)f, 0};
        return mSorterDevice->setADGains(bytes, 3);
    };
    auto deviceFailure = [&]() {
        STEP_LOG(ERROR, "GainsCalibration failed: USB commands failed");
        deviceFailed = failed = true;
    };

    // Clipping search: the highest gain at which fewer than 1 % of the pixels clip.
    for (unsigned char component = 0; component < 4 && !deviceFailed; ++component) {
        SetLightComponents(component, lights, ids, name);
        if (!SetImageLights(mIrInSequence, 0) || !sendGains(gain[0], gain[1]) ||
            !AcquireImageFR(frontBuffer, front, rearBuffer, rear, 20, 0)) {
            deviceFailure();
            break;
        }
        for (unsigned long side = 0; side < 2; ++side)
            if (enabled[side])
                saveCapture(side, buffers[side], "%sGain0%s", name, true);
        gain[0] = gain[1] = 63;
        bool done[2] = {!enabled[0], !enabled[1]};
        while (!(done[0] && done[1])) {
            _tagResults results[2] = {};
            int max = 0, min = 0;
            if (!sendGains(gain[0], gain[1]) || !AcquireImageFR(frontBuffer, front, rearBuffer, rear, 20, 0)) {
                deviceFailure();
                break;
            }
            bool scanned = true;
            for (unsigned long side = 0; side < 2; ++side) {
                if (!enabled[side])
                    continue;
                scanned = ImageScan(buffers[side], 0, 8, threshold[side], &results[side], &max, &min) && scanned;
                saveCapture(side, buffers[side], "%sGain%s", name, true);
            }
            if (!scanned) {
                deviceFailure();
                break;
            }
            STEP_LOG(MESS, "CISFront %s Gain=%d WhiteMean=%d", name, gain[1], results[1].whiteMean);
            bool componentFailed = false;
            for (int side = 1; side >= 0; --side) {
                if (done[side])
                    continue;
                if (results[side].whitePercent < 1) {
                    done[side] = true;
                    lowest[side] = gain[side] < lowest[side] ? gain[side] : lowest[side];
                } else if (gain[side] == 0) {
                    STEP_LOG(ERROR, "GainsCalibration %s failed. %s Gain=%d WhiteMean=%d", name,
                            side ? "CISFront" : "CISRear", gain[side], results[side].whiteMean);
                    componentFailed = true;
                    break;
                } else {
                    --gain[side];
                }
            }
            if (componentFailed) {
                failed = true;
                break;
            }
        }
    }

    // Uniformity: every component, IR included, lights the whole sensor at the gains found.
    for (unsigned char component = 0; component < 5 && !failed; ++component) {
        SetLightComponents(component, lights, ids, name);
        gain[0] = lowest[0];
        gain[1] = lowest[1];
        if (!SetImageLights(mIrInSequence, 0) || !sendGains(gain[0], gain[1]) ||
            !AcquireImageFR(frontBuffer, front, rearBuffer, rear, 20, 0)) {
            deviceFailure();
            break;
        }
        // Both sides are measured and logged, front first, before either is judged.
        int max[2] = {}, min[2] = {};
        unsigned int uniformity[2] = {};
        bool measured[2] = {true, true};
        for (int side = 1; side >= 0; --side) {
            if (!enabled[side])
                continue;
            measured[side] = GetMinMaxFromCISProfile(buffers[side], &max[side], &min[side], 32, 0) != 0 &&
                             calib::Uniformity(max[side], min[side], &uniformity[side]);
            saveCapture(unsigned(side), buffers[side], "%sGainUep%s", name, true);
        }
        for (int side = 1; side >= 0; --side)
            if (enabled[side] && measured[side])
                STEP_LOG(MESS, "%s %s Gain=%d Max=%d Min=%d", side ? "CISFront" : "CISRear", name, gain[side],
                         max[side], min[side]);
        for (int side = 1; side >= 0; --side)
            if (enabled[side] && measured[side])
                STEP_LOG(ERROR, "CIS %s %s Gain=%d : Uep = %u", side ? "Front" : "Rear", name, gain[side],
                         uniformity[side]);
        for (int side = 1; side >= 0 && !failed; --side) {
            if (!enabled[side])
                continue;
            const char* cis = side ? "CISFront" : "CISRear";
            if (!measured[side]) {
                STEP_LOG(ERROR, "GainsCalibration %s failed. %s Gain=%d : Max=%d", name, cis, gain[side],
                         max[side]);
                failed = true;
            } else if (!calib::UniformityAccepts(min[side])) {
                STEP_LOG(ERROR, "GainsCalibration %s failed. %s Gain=%d : Min=%d < %d", name, cis, gain[side],
                         min[side], calib::kMinUniformLevel);
                failed = true;
            }
        }
    }

    // White tables from captures of the moving reference: RGBW first, then IR.
    if (!failed) {
        mFpgaUtils.SetCompGainLUT(mGainLut, sizeof mGainLut);
        for (unsigned char component : {(unsigned char)5, (unsigned char)4}) {
            SetLightComponents(component, lights, ids, name);
            const unsigned int colour = ids[2];
            mFpgaUtils.CreateRamTablesFromtSequenceID(0, 0, colour, colour, colour);
            mFpgaUtils.CreateRamTablesFromtSequenceID(1, 0, colour, colour, colour);
            // The component's RAM tables first, then its LEDs.
            if (!mSorterDevice->sendCompensationTables(mFpgaUtils.GetRamCompTablesPtr(), 0, 0) ||
                !(component == 5 ? SetImageLightsRGBW(mIrInSequence) : SetImageLights(mIrInSequence, 0)) ||
                !movingCapture(frontBuffer, rearBuffer, front, rear, component == 5 ? 80 : 40)) {
                deviceFailure();
                break;
            }
            for (unsigned long side = 0; side < 2; ++side)
                if (enabled[side])
                    saveCapture(side, buffers[side], "%sComp%s0", name, component == 4);
            if (component == 5) {
                for (unsigned long side = 0; side < 2 && !failed; ++side) {
                    if (!enabled[side])
                        continue;
                    int length = int(4 * calib::kSensorPixels);
                    unsigned char* tables = mRgbwGainTables[side][0];
                    if (!ImageGainCompensationRGBW((unsigned char)side, buffers[side], tables, &length, 255)) {
                        failed = true;
                        break;
                    }
                    static const unsigned int kComponent[4] = {1, 2, 3, 0};
                    for (unsigned int t = 0; t < 4; ++t) {
                        char tableName[32];
                        std::snprintf(tableName, sizeof tableName, "CompGains%s", kColourNames[t]);
                        SaveCompensationText(side, reinterpret_cast<char*>(mRgbwGainTables[side][t]),
                                             int(calib::kSensorPixels), tableName, 0);
                        std::memcpy(compTable(kComponent[t], unsigned(side), 1), mRgbwGainTables[side][t],
                                    calib::kSensorPixels);
                        mFpgaUtils.FormatCompensation(GetFpgaFlashTableID((unsigned char)side,
                                                                          (unsigned char)kComponent[t]),
                                                      mRgbwGainTables[side][t], calib::kSensorPixels, nullptr, 6);
                    }
                }
                if (failed)
                    break;
                continue;
            }
            for (int side = 1; side >= 0; --side) {
                if (!enabled[side])
                    continue;
                unsigned char* table = compTable(4, unsigned(side), 1);
                int length = int(calib::kSensorPixels);
                if (!ImageGainCompensation(buffers[side], table, &length, 255)) {
                    failed = true;
                    break;
                }
                char tableName[] = "CompGainsIR";
                SaveCompensationText(unsigned(side), reinterpret_cast<char*>(table), int(calib::kSensorPixels),
                                     tableName, 0);
                ApplyGainCompensation(buffers[side], table, length);
                saveCapture(unsigned(side), buffers[side], "%sComp%s1", name, true);
                mFpgaUtils.FormatCompensation(side ? 11 : 7, table, calib::kSensorPixels, nullptr, 6);
                mFpgaUtils.CreateRamTablesFromtSequenceID(unsigned(side), 0, 4, 4, 4);
            }
            if (failed)
                break;
            if (!mSorterDevice->sendCompensationTables(mFpgaUtils.GetRamCompTablesPtr(), 0, 0) ||
                !AcquireImageFR(frontBuffer, front, rearBuffer, rear, 10, 0)) {
                deviceFailure();
                break;
            }
            for (unsigned long side = 0; side < 2; ++side)
                if (enabled[side])
                    saveCapture(side, buffers[side], "%sComp%s2", name, true);
        }
    }
    cmnFree(frontBuffer);
    cmnFree(rearBuffer);
    if (failed)
        return 0;
    gains[0] = (unsigned char)(lowest[0] > 63 ? 0 : lowest[0]);
    gains[1] = (unsigned char)(lowest[1] > 63 ? 0 : lowest[1]);
    gains[2] = 0;
    return 1;
}

// ---- Storing the results --------------------------------------------------------------------

unsigned long CImageCalib::SaveCalibrationsOnE2PROM(unsigned char* gains, unsigned char* lights, int* offsets) {
    if (gains == nullptr || lights == nullptr || offsets == nullptr || mSorterDevice == nullptr)
        return 0;
    // A record left half written is reported: the flash is then left as it was.
    unsigned char ir[2] = {lights[3], lights[7]};
    bool written = mSorterDevice->writeE2Prom(52, ir, 2);
    unsigned char records[5][33];
    calib::BuildCalibrationRecords(gains, lights, offsets, records);
    for (unsigned int r = 0; r < 5 && written; ++r) {
        const unsigned int address = calib::kRecordAddresses[r];
        for (unsigned int k = 0; k < 3 && written; ++k)
            written = mSorterDevice->writeE2Prom(address + 8 * k, records[r] + 8 * k, 8);
        written = written && mSorterDevice->writeE2Prom(address + 24, records[r] + 24, 3);
        for (unsigned int k = 0; k < 6 && written; ++k)
            written = mSorterDevice->writeE2Prom(address + 27 + k, records[r] + 27 + k, 1);
    }
    if (!written) {
        STEP_LOG(ERROR, "SaveFLASH error (E2PROM write failed)");
        return 0;
    }
    STEP_LOG(MESS, "SaveFLASH tables start...");
    std::unique_ptr<CFpgaUtils> image(new (std::nothrow) CFpgaUtils(nullptr));
    std::unique_ptr<CFpgaUtils> readBack(new (std::nothrow) CFpgaUtils(nullptr));
    if (!image || !readBack) {
        STEP_LOG(ERROR, "SaveFLASH error (FpgaUtils instance failed)");
        return 0;
    }
    unsigned int length = CFpgaUtils::kFlashSize;
    // An image that cannot be read is never replaced: writing it would wipe the FPGA region.
    if (!mSorterDevice->FPGAReadFlash(image->GetFlashBufferPtr(), &length)) {
        STEP_LOG(ERROR, "SaveFLASH error (ReadFlash failed)");
        return 0;
    }
    std::memcpy(image->GetFlashCompTablesPtr(), mFpgaUtils.GetFlashCompTablesPtr(),
                CFpgaUtils::kFlashTables * CFpgaUtils::kTableSize);
    image->SetCompGainLUT(mGainLut, sizeof mGainLut);
    image->SetCRC32();
    if (!mSorterDevice->FPGAWriteFlash(image->GetFlashBufferPtr(), CFpgaUtils::kFlashSize)) {
        STEP_LOG(ERROR, "SaveFLASH error (WriteFlash failed)");
        return 0;
    }
    length = CFpgaUtils::kFlashSize;
    if (!mSorterDevice->FPGAReadFlash(readBack->GetFlashBufferPtr(), &length)) {
        STEP_LOG(ERROR, "SaveFLASH error (ReadBack failed)");
        return 0;
    }
    const unsigned int stored = readBack->GetCRC32(nullptr, false);
    const unsigned int computed = readBack->GetCRC32(nullptr, true);
    if (stored != computed) {
        STEP_LOG(ERROR, "SaveFLASH error (CRC32 check failed: 0x%08X != 0x%08X )", stored, computed);
        return 0;
    }
    const int at = readBack->Compare(image->GetFlashBufferPtr(), CFpgaUtils::kFpgaRegionSize);
    if (at >= 0) {
        STEP_LOG(ERROR, "SaveFLASH error (FPGA update failed at location %d)", at);
        return 0;
    }
    STEP_LOG(MESS, "SaveFLASH end successfully");
    return 1;
}

// ---- The full calibration -------------------------------------------------------------------

void CImageCalib::appendReport(const unsigned char* gains, const unsigned char* lights, const int* offsets,
                               const unsigned char* m) {
    if (mReportPath.empty())
        return;
    // As fopen's "a" creates it; a pipe or a device in its place is not written.
    FILE* file = tolvan::OpenRegularStream(mReportPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, "a", 0666);
    if (file == nullptr)
        return;
    CMN_SYSTEM_TIME now = {};
    cmnGetUTCTime(&now);
    char date[64];
    std::snprintf(date, sizeof date, "%02d/%02d/%04d (%02d.%02d.%02d) ", now.day, now.month, now.year, now.hour,
                  now.minute, now.second);
    auto v = [](int level) { return level * 2.0 / 255.0; };
    const double target = v(calib::kPeakTarget);
    std::fprintf(file,
                 "%s\t%s\t%02d\t%02d\t%02d\t%d\t%d\t%d\t%02d\t%02d\t%02d\t%02d\t%02d\t%02d\t%02d\t%02d\t%02d\t%.2fV\t%."
                 "2fV\t%.2fV\t%.2fV\t%.2fV\t%.2fV\t%.2fV\t%.2fV\t%.2fV\t%02d\t%.2fV\t%.2fV\t%.2fV\t%.2fV\t%.2fV\t%."
                 "2fV\t%.2fV\t%.2fV\t%.2fV\n",
                 date, mSorterDevice->getSerialNumber(), gains[1], gains[0], gains[2], offsets[1], offsets[0],
                 offsets[2], lights[0], lights[1], lights[2], lights[3], lights[4], lights[5], lights[6], lights[7],
                 calib::kStartLight, v(m[8]), v(m[9]), v(m[10]), v(m[11]), target, v(m[12]), v(m[13]), v(m[14]),
                 v(m[15]), calib::kStartLight, v(m[0]), v(m[1]), v(m[2]), v(m[3]), target, v(m[4]), v(m[5]), v(m[6]),
                 v(m[7]));
    std::fclose(file);
}

unsigned long CImageCalib::ImageCalibration(unsigned long front, unsigned long rear) {
    if (mSorterDevice == nullptr)
        return 0;
    const char* home = cmnGetHomeDirectory();
    char documents[256];
    std::snprintf(documents, sizeof documents, "%s/Documents", home ? home : "");
    if (!cmnCreateSubDir(documents) || !cmnCreateSubDir(mResultsFolder))
        STEP_LOG(ERROR, "ImageCalibration: cannot create %s", mResultsFolder);
    mMaxBlackCompFront = mMaxBlackCompRear = 0;
    int offsets[3] = {};
    unsigned char lights[8] = {}, measurements[16] = {}, gains[3] = {};

    unsigned long result = 0;
    unsigned int length = CFpgaUtils::kFlashSize;
    // Without the scanner's own image the gain table and the stored tables would be guessed.
    const bool flashRead = mSorterDevice->FPGAReadFlash(mFpgaUtils.GetFlashBufferPtr(), &length);
    if (!flashRead)
        STEP_LOG(ERROR, "ImageCalibration failed: flash image not read");
    const unsigned short word = mFpgaUtils.GetVersion();
    const unsigned int version = unsigned((word >> 8) | ((word & 0xFF) << 8));
    std::memcpy(mGainLut, version < 14 ? COMP_GAIN_LUT_1_2 : COMP_GAIN_LUT_1_24, sizeof mGainLut);

    const unsigned int oldFront = mSorterDevice->getAcquisitionResolution(1);
    const unsigned int oldRear = mSorterDevice->getAcquisitionResolution(0);
    if (flashRead) {
        const unsigned int native = mSorterDevice->getNativeResolution();
        mSorterDevice->setAcquisitionResolutions(native, native);
        result = mSorterDevice->sendHWAcquisitionDPI2(native, native, native, native) ? 1 : 0;
    }
    if (result)
        result = OffsetCalibration2(offsets, front, rear);
    if (result)
        result = MICROffsetCalibration(offsets);
    if (result)
        result = LightsCalibration(lights, offsets, measurements, front, rear);
    if (result)
        result = GainsCalibrationFR_V3(gains, lights, offsets, 0, 0, front, rear);
    if (result)
        result = SaveCalibrationsOnE2PROM(gains, lights, offsets);
    if (result)
        appendReport(gains, lights, offsets, measurements);

    mSorterDevice->firmwareSwitchAlign();
    mSorterDevice->setAcquisitionResolutions(oldFront, oldRear);
    mSorterDevice->sendHWAcquisitionDPI2(oldFront, oldFront, oldRear, oldRear);
    return result;
}

} // namespace SXEngine
