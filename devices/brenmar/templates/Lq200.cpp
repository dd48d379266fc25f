// The Lq200 model.

#include "Lq200.h"

#include "HostFields.h"
#include "WinServices.h"

#include <algorithm>
#include <cstring>

namespace fg = brm::first;
using brm::host::Get16;
using brm::host::Put16;

namespace {
using fg::cfg::kAdcSection;
using fg::cfg::kModuleSection;
constexpr unsigned kGains[4] = {fg::adc::kGreyGain, fg::adc::kRedGain, fg::adc::kGreenGain, fg::adc::kBlueGain};
constexpr unsigned kOffsets[4] = {fg::adc::kGreyOffset, fg::adc::kRedOffset, fg::adc::kGreenOffset,
                                  fg::adc::kBlueOffset};

// The Lq200's sensors are fixed: 832 pixels at 200 dpi, the rear one read top-down.
void FixSensor(fg::Records& r, unsigned side) {
    uint8_t* s = r.sensor[side].data();
    Put16(s, fg::sn::kResolution, 200);
    Put16(s, fg::sn::kWord, uint16_t(side == 0 ? 0 : 8));
    Put16(s, fg::sn::kTotal, 832);
    Put16(s, fg::sn::kFirst, 0);
    Put16(s, fg::sn::kValid, 832);
}
} // namespace

Lq200::Lq200(ScannerInterface* pipe)
    : lines{std::make_unique<brm::CPICLoadScanLines>(), std::make_unique<brm::CPICLoadScanLines>()},
      commandSet(pipe) {
    commands = &commandSet;
    for (int i = 0; i < 2; ++i) {
        unsigned char off[6] = {1, 0, 0, 0, 0, 0};
        commandSet.SendCommand(off);
    }
}

Lq200::~Lq200() {
    commands = nullptr;
}

unsigned Lq200::StructToVect(int id, unsigned char* vec) {
    if (id == 0x20 || id == 0x21 || id == 0x25 || id == 0x26)
        return ChannelVector(id, vec, false);
    return ScannerDeviceTemplate::StructToVect(id, vec);
}

int Lq200::VectToStruct(int id, const unsigned char* vec, unsigned size) {
    if (id == 0x20 || id == 0x21 || id == 0x25 || id == 0x26)
        return ChannelFromVector(id, vec, size, false);
    return ScannerDeviceTemplate::VectToStruct(id, vec, size);
}

int Lq200::ImgSetup(int side) {
    const unsigned s = side != 0 ? 1 : 0;
    static const unsigned kBits[3] = {1, 4, 8};
    bitsPerPixel[s] = kBits[greyValue < 3 ? greyValue : 2];
    dpi[s] = resolution;
    return 1;
}

int Lq200::RdImgCmdSetup() {
    if (imageRequest[1] > 2)
        imageRequest[1] = 2;
    return ScannerDeviceTemplate::RdImgCmdSetup();
}

unsigned Lq200::ImageSize(unsigned pixels, unsigned lines, unsigned* lineBytes, unsigned* buffer) const {
    const unsigned grey = std::min(greyValue, 2u);
    const bool low = resolution == 100;
    const unsigned divisor = (grey == 2 ? 1u : grey == 1 ? 2u : 8u) * (low ? 2u : 1u);
    if (grey == 1)
        lines &= ~1u;
    else if (grey == 0)
        lines &= ~7u;
    const unsigned bytes = (pixels / divisor + 63) & ~63u;
    const uint64_t size = std::min<uint64_t>(uint64_t(bytes) * lines / (low ? 2 : 1), fg::kImageLimit);
    *lineBytes = bytes;
    *buffer = fg::kImageBuffer;
    return unsigned(size);
}

int Lq200::ScannerConfig() {
    resolution = unsigned(settings.front.resolution);
    greyValue = unsigned(settings.front.grayLevels);
    linesPerInch = 200;
    scanResolution = unsigned(settings.front.resolution);
    ConfigureChannels(greyValue, false);
    return CommitScannerConfig();
}

int Lq200::ConfigSw() {
    // Both sides use the front sensor's pixel count.
    const unsigned pixels = Get16(records.sensor[0].data(), fg::sn::kTotal);
    int result = 0;
    for (unsigned s = 0; s < 2; ++s) {
        brm::CPICScanLines& l = *lines[s];
        l.m_kind = s == 0 ? 2 : 0x402;
        l.m_width = 832;
        l.LoadProfile(records.profile[2 * s].data(), 1, fg::kProfileBytes);
        l.LoadProfile(records.profile[2 * s + 1].data(), 0, fg::kProfileBytes);
        l.m_mode = 3;
        l.m_tablePixels = int(pixels);
        result = l.BuildCompensationTable();
    }
    return result;
}

int Lq200::ScannerMechConfig(int send) {
    if (send != 0)
        return SendMechRecords({0x40, 0x41, 0x42, 0x43});
    int result = 1;
    for (int id = 0x40; id <= 0x4B; ++id)
        result &= GetDescriptor(id) != 0 ? 1 : 0;
    return result;
}

int Lq200::LoadFromCFGFile(char* path) {
    if (!fg::cfg::Readable(path))
        return 0;
    const brm::win::ProfileFile file(path);
    fg::Records& r = records;
    fg::cfg::LoadPath(r, file);
    FixSensor(r, 0);
    fg::cfg::LoadPosition(r, r.sensor[0].data(), fg::sn::kPosition, kModuleSection[0], 333, file);
    FixSensor(r, 1);
    fg::cfg::LoadPosition(r, r.sensor[1].data(), fg::sn::kPosition, kModuleSection[1], 403, file);
    for (unsigned s = 0; s < 2; ++s) {
        uint8_t gain = 0, offset = 0;
        fg::cfg::LoadGain(gain, kAdcSection[s], "Gain", file);
        fg::cfg::LoadOffset(offset, kAdcSection[s], "Offset", file);
        for (unsigned at : kGains)
            r.adc[s][at] = gain;
        for (unsigned at : kOffsets)
            r.adc[s][at] = offset;
    }
    fg::cfg::LoadHeadsAndMotor(r, file);
    return 1;
}

int Lq200::SaveToCFGFile(char* path) {
    if (path == nullptr)
        return 0;
    // The whole set goes into the file's text, which then replaces the file at once.
    brm::win::ProfileFile file(path);
    const fg::Records& r = records;
    fg::cfg::SaveInt(file, "SCAN", "Path Length", Get16(r.path.data(), 0));
    for (unsigned s = 0; s < 2; ++s)
        fg::cfg::SaveInt(file, kModuleSection[s], "Position", Get16(r.sensor[s].data(), fg::sn::kPosition));
    for (unsigned s = 0; s < 2; ++s) {
        fg::cfg::SaveInt(file, kAdcSection[s], "Gain", r.adc[s][fg::adc::kGreyGain]);
        fg::cfg::SaveInt(file, kAdcSection[s], "Offset", fg::AdcOffsetValue(r.adc[s][fg::adc::kGreyOffset]));
    }
    fg::cfg::SaveHeadsAndMotor(r, file);
    file.Save();
    return 1;
}
