// The Lq205 model.

#include "Lq205.h"

#include "Clock.h"
#include "HostLinks.h"
#include "HostFields.h"
#include "WinServices.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace fg = brm::first;
using brm::host::Get16;

namespace {
using fg::cfg::kAdcSection;
using fg::cfg::kModuleSection;
const char* const kLight[6] = {"Front R coeff.", "Front G coeff.", "Front B coeff.",
                               "Rear R coeff.",  "Rear G coeff.",  "Rear B coeff."};
// The colour gain and offset keys with their ADC bytes.
struct AdcKey {
    const char* gain;
    const char* offset;
    unsigned gainAt, offsetAt;
};
constexpr AdcKey kAdcKeys[4] = {{"Grayscale Gain", "Grayscale Offset", fg::adc::kGreyGain, fg::adc::kGreyOffset},
                                {"Color R Gain", "Color R Offset", fg::adc::kRedGain, fg::adc::kRedOffset},
                                {"Color G Gain", "Color G Offset", fg::adc::kGreenGain, fg::adc::kGreenOffset},
                                {"Color B Gain", "Color B Offset", fg::adc::kBlueGain, fg::adc::kBlueOffset}};
} // namespace

Lq205::Lq205(ScannerInterface* pipe)
    : lines{std::make_unique<brm::CLoadScanLines>(), std::make_unique<brm::CLoadScanLines>()}, commandSet(pipe) {
    commands = &commandSet;
    unsigned char on[6] = {1, 2, 0, 0, 0, 0};
    unsigned char off[6] = {1, 0, 0, 0, 0, 0};
    commandSet.SendCommand(on);
    commandSet.SendCommand(off);
}

Lq205::~Lq205() {
    commands = nullptr;
}

uint8_t* Lq205::ModelRecord(int id, unsigned* size) {
    if (id >= 0x4C && id <= 0x57) {
        *size = fg::kProfileBytes;
        return colourProfiles[unsigned(id - 0x4C)].data();
    }
    if (id == 0x58) {
        *size = 6;
        return lightCoefficients.data();
    }
    return nullptr;
}

unsigned Lq205::StructToVect(int id, unsigned char* vec) {
    if (id == 0x20 || id == 0x21 || id == 0x25 || id == 0x26)
        return ChannelVector(id, vec, true);
    if (id == 0x58 && vec != nullptr) {
        vec[0] = 0x58;
        vec[1] = 0;
        vec[2] = 0;
        vec[3] = 6;
        std::memcpy(vec + 4, lightCoefficients.data(), 6);
        return 10;
    }
    return ScannerDeviceTemplate::StructToVect(id, vec);
}

int Lq205::VectToStruct(int id, const unsigned char* vec, unsigned size) {
    if (id == 0x20 || id == 0x21 || id == 0x25 || id == 0x26)
        return ChannelFromVector(id, vec, size, true);
    if ((id >= 0x4C && id <= 0x58)) {
        if (vec == nullptr || size < 4)
            return 0;
        unsigned capacity = 0;
        uint8_t* record = ModelRecord(id, &capacity);
        const unsigned length = std::min({unsigned(vec[2] << 8 | vec[3]), size - 4, capacity});
        std::memcpy(record, vec + 4, length);
        return 1;
    }
    return ScannerDeviceTemplate::VectToStruct(id, vec, size);
}

// ---- Configuration ---------------------------------------------------------------------------------

int Lq205::LightPercentages(int red, int green, int blue, unsigned* r, unsigned* g, unsigned* b) {
    return brm::tpl::SettingsLightPercentages(red, green, blue, r, g, b);
}

int Lq205::ConfigFrontLight(unsigned red, unsigned green, unsigned blue) {
    return SetLight(0, red, green, blue);
}

int Lq205::ConfigRearLight(unsigned red, unsigned green, unsigned blue) {
    return SetLight(1, red, green, blue);
}

int Lq205::ImgSetup(int side) {
    const unsigned s = side != 0 ? 1 : 0;
    const unsigned down = (Get16(records.sensor[s].data(), fg::sn::kWord) >> 3) & 1u;
    sideMode[s] = (s == 0 ? 2u : 0x402u) | (down != 0 ? 0x800u : 0u);
    static const unsigned kBits[4] = {1, 4, 8, 24};
    bitsPerPixel[s] = greyValue < 4 ? kBits[greyValue] : 4;
    dpi[s] = unsigned((s == 0 ? settings.front : settings.rear).resolution);
    return 1;
}

unsigned Lq205::ImageSize(unsigned pixels, unsigned lines, unsigned* lineBytes, unsigned* buffer) const {
    const unsigned grey = std::min(greyValue, 3u);
    const bool low = resolution == 100;
    const unsigned divisor = (grey >= 2 ? 1u : grey == 1 ? 2u : 8u) * (low ? 2u : 1u);
    if (grey == 1)
        lines = (lines + 1) & ~1u;
    else if (grey == 0)
        lines = (lines + 7) & ~7u;
    unsigned bytes = (pixels / divisor + 63) & ~63u;
    if (grey == 3)
        bytes *= 3;
    if (low && scanResolution == 200)
        lines /= 2;
    const unsigned factor = scanResolution != 0 && resolution > scanResolution ? resolution / scanResolution : 1;
    const uint64_t size = std::min<uint64_t>(uint64_t(bytes) * lines, fg::kImageLimit);
    *lineBytes = bytes;
    // The doubled lines of a resolution far above the scan's would not fit a buffer: nothing is read.
    const uint64_t doubled = size * factor + 100;
    if (doubled > UINT32_MAX) {
        *buffer = 0;
        return 0;
    }
    *buffer = unsigned(doubled);
    return unsigned(size);
}

int Lq205::ScannerConfig() {
    resolution = unsigned(settings.front.resolution);
    const bool colourSensors = (Get16(records.sensor[0].data(), fg::sn::kWord) & 7u) == 2 &&
                               (Get16(records.sensor[1].data(), fg::sn::kWord) & 7u) == 2;
    greyValue = settings.front.color != 0 && colourSensors ? 3u : unsigned(settings.front.grayLevels);
    linesPerInch = greyValue == 3 ? 100 : 200;
    scanResolution = unsigned(settings.front.resolution);
    ConfigureChannels(greyValue, true);
    return CommitScannerConfig();
}

int Lq205::ConfigSw() {
    int result = 0;
    for (unsigned s = 0; s < 2; ++s) {
        brm::CLoadScanLines& l = *lines[s];
        const unsigned pixels = Get16(records.sensor[s].data(), fg::sn::kValid);
        l.m_width = int(pixels);
        l.m_tableMode = 3;
        l.m_tablePixels = int(pixels);
        // Grey black and white, then black and white of each colour.
        l.LoadProfile(records.profile[2 * s + 1].data(), 0, fg::kProfileBytes);
        l.LoadProfile(records.profile[2 * s].data(), 1, fg::kProfileBytes);
        for (unsigned c = 0; c < 3; ++c) {
            l.LoadProfile(colourProfiles[6 * s + 2 * c + 1].data(), 2 + 2 * c, fg::kProfileBytes);
            l.LoadProfile(colourProfiles[6 * s + 2 * c].data(), 3 + 2 * c, fg::kProfileBytes);
        }
        if (greyValue == 3) {
            result = l.BuildCompensationTable(1, 0, 0, 0);
        } else {
            const fg::ImageSide& side = s == 0 ? settings.front : settings.rear;
            unsigned r = 0, g = 0, b = 0;
            LightPercentages(side.red, side.green, side.blue, &r, &g, &b);
            result = l.BuildCompensationTable(0, r, g, b);
        }
    }
    return result;
}

int Lq205::UpdateRGBProfiles(int selector) {
    const unsigned n = std::min<unsigned>(fg::kProfileBytes, std::max(Get16(records.sensor[0].data(), fg::sn::kValid),
                                                                     Get16(records.sensor[1].data(), fg::sn::kValid)));
    std::vector<uint8_t> buffer;
    try {
        buffer.assign(size_t(12) * n + 100, 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    for (unsigned i = 0; i < 12; ++i)
        std::memcpy(buffer.data() + size_t(i) * n, colourProfiles[i].data(), n);
    return commandSet.EraseRGBProfiles(selector) != 0 && commandSet.StartRGBProfilesWrite(selector) != 0 &&
                   commandSet.WriteRGBProfilesBlock(buffer.data(), 12 * n) != 0 &&
                   commandSet.EnableRGBProfiles(selector) != 0
               ? 1
               : 0;
}

void Lq205::ImgXCompensation(uint8_t* bits, unsigned width, unsigned height, unsigned stride, unsigned bitsPerPixel,
                             double slope, int forward) {
    if (slope == 0 || bits == nullptr)
        return;
    const unsigned bytes = bitsPerPixel == 4 ? width / 2 : bitsPerPixel == 8 ? width : bitsPerPixel == 24 ? 3 * width : 0;
    const unsigned n = std::min(bytes, stride);
    auto scale = [slope](unsigned value, unsigned j, unsigned limit) {
        const double v = double(value) * (1.0 + slope * double(j)) + 0.5;
        return v >= double(limit) ? limit : v <= 0 ? 0u : unsigned(v);
    };
    for (unsigned y = 0; y < height; ++y) {
        uint8_t* row = bits + size_t(y) * stride;
        for (unsigned j = 0; j < n; ++j) {
            uint8_t& b = row[forward != 0 ? j : n - 1 - j];
            if (bitsPerPixel == 4)
                b = uint8_t(scale(b >> 4, j, 15) << 4 | scale(b & 15u, j, 15));
            else
                b = uint8_t(scale(b, j, 255));
        }
    }
}

// ---- Configuration data ----------------------------------------------------------------------------

int Lq205::GetCfgData(unsigned type, unsigned char* buffer, unsigned length) {
    if (buffer == nullptr || type < 13 || type > 25)
        return ScannerDeviceTemplate::GetCfgData(type, buffer, length);
    std::memset(buffer, 0, length);
    if (type == 25)
        return ReadDescriptorInto(0x58, buffer, length, 6);
    const unsigned count = std::min<unsigned>(
        fg::kProfileBytes, Get16(records.sensor[type <= 18 ? 0 : 1].data(), fg::sn::kValid));
    if (length < count)
        return 0;
    return ReadDescriptorInto(int(0x4C + type - 13), buffer, length, count);
}

int Lq205::SetCfgData(unsigned type, unsigned char* buffer, unsigned length) {
    if (buffer == nullptr || type < 13 || type > 25)
        return ScannerDeviceTemplate::SetCfgData(type, buffer, length);
    if (type == 25) {
        std::memcpy(lightCoefficients.data(), buffer, std::min(length, 6u));
        return UpdateDescriptor(0x58);
    }
    const unsigned count = std::min<unsigned>(
        fg::kProfileBytes, Get16(records.sensor[type <= 18 ? 0 : 1].data(), fg::sn::kValid));
    if (length < count)
        return 0;
    std::memcpy(colourProfiles[type - 13].data(), buffer, count);
    return 1;
}

// ---- Mechanical configuration ----------------------------------------------------------------------

int Lq205::ScannerMechConfig(int send) {
    if (send != 0)
        return SendMechRecords({0x40, 0x41, 0x42, 0x43, 0x58});
    int result = 1;
    for (int id : {0x40, 0x41, 0x42, 0x43, 0x58})
        result &= GetDescriptor(id) != 0 ? 1 : 0;
    for (int id = 0x44; id <= 0x57; ++id)
        result &= GetDescriptor(id) != 0 ? 1 : 0;
    return result;
}

int Lq205::ScannerPermanentMechConfig(int save) {
    const int result = ScannerDeviceTemplate::ScannerPermanentMechConfig(save);
    if (result != 0 && save != 0) {
        brm::SleepMs(100);
        UpdateRGBProfiles(0);
    }
    return result;
}

// ---- CFG file --------------------------------------------------------------------------------------

int Lq205::LoadFromCFGFile(char* path) {
    if (!fg::cfg::Readable(path))
        return 0;
    const brm::win::ProfileFile file(path);
    fg::Records& r = records;
    fg::cfg::LoadPath(r, file);
    for (unsigned s = 0; s < 2; ++s) {
        fg::cfg::LoadSensor(r, s, file);
        fg::cfg::LoadPosition(r, r.sensor[s].data(), fg::sn::kPosition, kModuleSection[s], s == 0 ? 333 : 403,
                              file);
    }
    for (unsigned s = 0; s < 2; ++s)
        for (const AdcKey& k : kAdcKeys) {
            fg::cfg::LoadGain(r.adc[s][k.gainAt], kAdcSection[s], k.gain, file);
            fg::cfg::LoadOffset(r.adc[s][k.offsetAt], kAdcSection[s], k.offset, file);
        }
    for (unsigned i = 0; i < 6; ++i) {
        const int v = file.GetInt("LIGHT", kLight[i], 255);
        lightCoefficients[i] = uint8_t(v > 255 ? 255 : v);
    }
    fg::cfg::LoadHeadsAndMotor(r, file);
    return 1;
}

int Lq205::SaveToCFGFile(char* path) {
    if (path == nullptr)
        return 0;
    // The whole set goes into the file's text, which then replaces the file at once.
    brm::win::ProfileFile file(path);
    const fg::Records& r = records;
    fg::cfg::SaveInt(file, "SCAN", "Path Length", Get16(r.path.data(), 0));
    for (unsigned s = 0; s < 2; ++s) {
        fg::cfg::SaveSensor(r, s, file);
        fg::cfg::SaveInt(file, kModuleSection[s], "Position", Get16(r.sensor[s].data(), fg::sn::kPosition));
    }
    for (unsigned s = 0; s < 2; ++s)
        for (const AdcKey& k : kAdcKeys) {
            fg::cfg::SaveInt(file, kAdcSection[s], k.gain, r.adc[s][k.gainAt]);
            fg::cfg::SaveInt(file, kAdcSection[s], k.offset, fg::AdcOffsetValue(r.adc[s][k.offsetAt]));
        }
    for (unsigned i = 0; i < 6; ++i)
        fg::cfg::SaveInt(file, "LIGHT", kLight[i], lightCoefficients[i]);
    fg::cfg::SaveHeadsAndMotor(r, file);
    file.Save();
    return 1;
}
