#include "Lq220.h"

#include "Clock.h"

#include <algorithm>
#include <cstring>

namespace z = brm::tpl::lq22x;

Lq220::Lq220(ScannerLQ22xInterface* pipe) : modelCommands(pipe), modelMechFile(pipe) {
    commands = &modelCommands;
    mechFile = &modelMechFile;
    modelFlag = 0;
    unsigned char off[6] = {1, 0};
    commands->SendCommand(off);
}

Lq220::~Lq220() = default;

unsigned Lq220::SelectPrintPosition(unsigned, unsigned second) {
    return second;
}

namespace {

struct RampStep {
    int64_t speed;
    uint8_t count;
};

constexpr RampStep kAccel[17] = {{-700, 4},  {0, 0},     {700, 10},  {970, 20},  {1000, 10}, {1050, 10},
                                 {1100, 10}, {1150, 10}, {1200, 105}, {1250, 10}, {1300, 10}, {1350, 10},
                                 {1385, 10}, {1450, 10}, {1500, 10}, {1580, 10}, {1650, 10}};
constexpr RampStep kDecel[11] = {{-700, 4},  {0, 0},     {700, 10},  {1000, 10}, {1200, 10}, {1350, 10},
                                 {1450, 10}, {1530, 10}, {1600, 10}, {1650, 10}, {1680, 10}};

int64_t SpeedAt(const uint8_t* ramp, unsigned step) {
    int64_t v;
    std::memcpy(&v, ramp + step * z::kStepBytes, 8);
    return v;
}

// Writes `n` steps of `steps`, then {1700, 0} up to step 31.
void WriteRamp(uint8_t* ramp, const RampStep* steps, unsigned n) {
    for (unsigned i = 0; i < 32; ++i) {
        const RampStep s = i < n ? steps[i] : RampStep{1700, 0};
        std::memcpy(ramp + i * z::kStepBytes, &s.speed, 8);
        ramp[i * z::kStepBytes + 8] = s.count;
    }
}

} // namespace

void Lq220::CheckIfParamsNeedUpdate() {
    if (brm::tpl::Get16(records.scanMech, z::kExtraDocSize) == 28)
        brm::tpl::Put16(records.scanMech, z::kExtraDocSize, 50);
    uint8_t* accel = records.motor + z::kAccel;
    if (SpeedAt(accel, 3) == 1000 && SpeedAt(accel, 4) == 1200 && SpeedAt(accel, 5) == 1350) {
        WriteRamp(accel, kAccel, 17);
        WriteRamp(records.motor + z::kDecel, kDecel, 11);
    }
}

void Lq220::AverageRows(int side) {
    brm::CLoadScanLines& lines = side == 0 ? frontLines : rearLines;
    // No image of that side was built: its tables stay as they were.
    if (lines.CLSGetDIB() == nullptr)
        return;
    const unsigned char* bits = lines.CLSFindBits();
    const unsigned width = unsigned(lines.CLSWidth()), height = unsigned(lines.CLSHeight());
    const unsigned stride = unsigned(lines.CLSWidthBytes());
    // Grey images fill the grey table, 24-bit ones the colour tables; other depths are not scanned.
    const unsigned colours = lines.CLSNumColors();
    if (colours != 256 && colours != 0)
        return;
    const bool colour = colours == 0;
    uint8_t* grey = averages[side == 0 ? 0 : 4];
    for (unsigned r = 0; r < height && r < kPhotoOutTable; ++r) {
        const unsigned char* row = bits + size_t(r) * stride;
        if (!colour) {
            uint64_t sum = 0;
            for (unsigned x = 0; x < width; ++x)
                sum += row[x];
            // A row of no pixels has a mean of 0.
            grey[r] = uint8_t(width != 0 ? sum / width : 0);
            continue;
        }
        for (unsigned plane = 0; plane < 3; ++plane) {
            uint64_t sum = 0;
            for (unsigned x = 0; x < width; ++x)
                sum += row[3 * x + (2 - plane)];
            averages[(side == 0 ? 1 : 5) + plane][r] = uint8_t(width != 0 ? sum / width : 0);
        }
    }
}

int Lq220::SelfCalib(unsigned skip) {
    if (skip != 0)
        return 1;
    char block[256] = {};
    if (commands->GetInfo(block, sizeof block) == 0 || ReadStatus() == 0)
        return 0;
    const unsigned scanning = (brm::tpl::Get16(records.status, z::kStatusWord) >> 7) & 1u;
    CLq2Info info(block, sizeof block);
    char oldest[] = "1.23.0.0";
    if (CLq2Info::ConvertReleaseID(info.pcRelease) < CLq2Info::ConvertReleaseID(oldest))
        return 1;
    ScannerConfig();
    unsigned char scan[6] = {1, 2, 0x3C, 0, 0, 0};
    commands->SendCommand(scan);
    brm::SleepMs(50);
    linesRead = 0;
    brm::tpl::Put16(records.status, z::kDocLines, 80);
    brm::tpl::Put16(records.status, z::kDisplacement, 0);
    brm::tpl::Put16(records.status, z::kLeading, 20);
    brm::tpl::Put16(records.status, z::kTrailing, 0);
    // Only the images this scan builds are averaged, never those of the last document.
    frontImageReady = rearImageReady = 0;
    int result = ReadImagesFromScanner();
    result = GetImageFront(scanMode, 0, 200, 2, 0, 1200);
    result = GetImageRear(scanMode, 0, 200, 2, 0, 1200);
    if (frontImageReady != 0)
        AverageRows(0);
    if (rearImageReady != 0)
        AverageRows(1);
    BuildPhotoOutThCompTables(unsigned(photoOutThresholdOffset));
    ScannerConfig();
    unsigned char restore[6] = {1, uint8_t(scanning), 0, 0, 0, 0};
    commands->SendCommand(restore);
    linesRead = 0;
    frontImageReady = rearImageReady = 0;
    return result;
}
