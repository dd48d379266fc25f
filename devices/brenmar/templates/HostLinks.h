#pragma once
// The template side of the host units: the links through which the configuration data blocks, the
// thickness search and the on-board table download reach a template's transfers, and the loading
// of the stored profiles into the scan-line compensation.

#include "CfgData.h"
#include "DeviceIni.h"
#include "EdgesAndLight.h"
#include "MechCfgFile.h"
#include "LightGain.h"
#include "Profiles.h"
#include "Rs232Ring.h"
#include "ScanLines.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>

namespace brm::tpl {

// The configuration data blocks over a template: its records, descriptor steps and command set.
template <class Template> class CfgDataLinkOf : public host::CfgDataLink {
public:
    explicit CfgDataLinkOf(Template& t) : t_(t) {}
    // A family without power saving is always active.
    int EnterActiveMode() override {
        if constexpr (requires { t_.EnterActiveMode(); })
            return t_.EnterActiveMode();
        else
            return 1;
    }
    int FetchRecord(unsigned id, unsigned size) override { return t_.GetDescriptor(int(id), size); }
    int SendRecord(unsigned id) override { return t_.UpdateDescriptor(int(id)); }
    int ReadMicrSamples(uint8_t* buffer, unsigned length) override {
        return t_.commands->ReadMicrSamples(buffer, length);
    }
    int SendDirectCommand(const uint8_t* frame, unsigned length) override {
        std::vector<char> copy(frame, frame + length);
        return t_.SendDirectCommand(copy.data(), length);
    }

private:
    Template& t_;
};

// The thickness search over a template: command 5 with both PWM values through `send`, then a
// status read whose sensor word is at offset 2.
template <class Template> class ThicknessLinkOf : public host::ThicknessLink {
public:
    using Send = std::function<int(unsigned char*)>;
    ThicknessLinkOf(Template& t, Send send) : t_(t), send_(std::move(send)) {}
    int SendThicknessCommand(uint8_t pwm0, uint8_t pwm1) override {
        unsigned char frame[6] = {5, pwm0, pwm1, 0, 0, 0};
        return send_(frame);
    }
    int ReadSensorWord(uint16_t* sensorWord) override {
        int read = 0;
        if constexpr (requires { t_.ReadStatus(1); })
            read = t_.ReadStatus(1);
        else
            read = t_.ReadStatus();
        if (read == 0)
            return 0;
        *sensorWord = host::Get16(t_.records.status, 2);
        return 1;
    }

private:
    Template& t_;
    Send send_;
};

// The on-board table download over a template: the request record 0x28 and the long data transfer.
template <class Template> class CompensationLinkOf : public host::CompensationLink {
public:
    explicit CompensationLinkOf(Template& t) : t_(t) {}
    int SendCompensationRequest(uint16_t pixelCount, uint8_t tableNumberPlusOne) override {
        host::Put16(t_.records.compensRequest, 0, pixelCount);
        t_.records.compensRequest[2] = tableNumberPlusOne;
        return t_.UpdateDescriptor(0x28);
    }
    int SendLongData(unsigned request, const uint8_t* data, unsigned length) override {
        std::vector<uint8_t> copy(data, data + length);
        return t_.commands->SendLongData(uint16_t(request), copy.data(), length);
    }

private:
    Template& t_;
};

// Runs `run(link, state)` over the configuration data blocks of a 24x or 23x template, its
// document numbers taken over and handed back; the thickness command goes out through `send`.
template <class Template, class Run>
int WithCfgData(Template& t, typename ThicknessLinkOf<Template>::Send send, Run run) {
    CfgDataLinkOf<Template> link(t);
    ThicknessLinkOf<Template> thickness(t, std::move(send));
    host::DocumentNumbers& numbers = t.documentNumbers;
    numbers.enabled = t.enabledDocument;
    numbers.current = t.currentDocument;
    host::CfgDataState state;
    state.profiles = t.profiles;
    state.imageMechanics = t.records.imageMech;
    state.scanMechanics = t.records.scanMech;
    state.deviceRecord = t.records.deviceData;
    state.counterRecord = t.records.counter;
    state.numbers = &numbers;
    state.thickness = &thickness;
    const int result = run(link, state);
    t.enabledDocument = numbers.enabled;
    t.currentDocument = numbers.current;
    return result;
}

// `RdDocuThickness`: the detection PWM of double-feed sensor `sensor`, its commands sent with `send`.
template <class Template>
int ThicknessSearch(Template& t, typename ThicknessLinkOf<Template>::Send send, int sensor,
                    unsigned char* out) {
    if (out == nullptr)
        return 0;
    ThicknessLinkOf<Template> link(t, std::move(send));
    return host::RdDocuThickness(link, sensor, out);
}

// `ScannerRs232Received`: the waiting bytes out of the ring (0 without a buffer).
inline int TakeRs232(host::Rs232Ring& ring, unsigned char* buffer, unsigned* length) {
    if (length == nullptr)
        return 0;
    if (buffer == nullptr) {
        *length = 0;
        return 0;
    }
    return ring.Take(buffer, length);
}

// `GetRs232Data`: `count` waiting bytes from the scanner into the ring, `chunk` at a time, each read
// keeping the bytes its transfer brought.
template <class Template> int FetchRs232(Template& t, unsigned count, unsigned chunk) {
    return t.rs232.Fetch(count, chunk, [&t](uint8_t* buffer, unsigned length, unsigned* received) {
        const int result = t.ReadRs232Data(reinterpret_cast<char*>(buffer), length);
        *received = result != 0 ? t.ReceivedBytes() : 0;
        return result;
    });
}

// Gives a compensation object its geometry (line length, pixel format 3, pixel count) and loads
// `count` profiles of `types` into slots `firstSlot` onwards.
void LoadCompensation(CScanLines& lines, host::ProfileStore& profiles, unsigned lineLength, unsigned pixels,
                      const unsigned* types, unsigned count, unsigned firstSlot);

// The calibration profile of a mechanical file id (0x100..0x10F), null for another id.
inline uint8_t* ProfileOfFileId(host::ProfileStore& profiles, unsigned id) {
    return profiles.Profile(host::ProfileStore::TypeOfFileId(id));
}

// The settings every current family holds alike (`CommonSettings`), from what the ini reading gave.
template <class Settings> void CopyCommonSettings(Settings& s, const host::DeviceSettings& d) {
    s.frontColor = d.front.color;
    s.frontRed = d.front.red;
    s.frontGreen = d.front.green;
    s.frontBlue = d.front.blue;
    s.frontContrast = d.front.contrast;
    s.rearRed = d.rear.red;
    s.rearGreen = d.rear.green;
    s.rearBlue = d.rear.blue;
    s.rearContrast = d.rear.contrast;
    s.frontEnable = d.front.enable;
    s.rearEnable = d.rear.enable;
    s.cropEnable = d.cropEnable;
    s.micrEnable = d.micrEnable;
    s.micrFont = d.micrFont;
    s.micrSpaces = d.micrSpaces;
    s.frankerMode = d.frankerMode;
    s.frankerBadQty = d.frankerBadQtyAllowed;
    s.printerEnable = d.printerEnable;
    s.printerIntensity = d.printerIntensity;
    s.printerDensity = d.printerDensity;
}

// Copies the mechanical records between a template's record bytes and the CFG unit's records.
template <size_t N, size_t M> void CopyRecord(std::array<uint8_t, N>& host, uint8_t (&bytes)[M], bool toHost) {
    static_assert(N == M, "records of one size");
    if (toHost)
        std::memcpy(host.data(), bytes, N);
    else
        std::memcpy(bytes, host.data(), N);
}
template <class Host, class Records> void CopyMechRecords(Host& m, Records& r, bool toHost) {
    CopyRecord(m.imageMechanics, r.imageMech, toHost);
    CopyRecord(m.motor, r.motor, toHost);
    CopyRecord(m.scanMechanics, r.scanMech, toHost);
    CopyRecord(m.micrHead, r.micrHead, toHost);
    CopyRecord(m.printerHead, r.printerHead, toHost);
    if constexpr (requires { r.ramp0; }) {
        CopyRecord(m.motor0Ramp, r.ramp0, toHost);
        CopyRecord(m.motor1Ramp, r.ramp1, toHost);
    }
    if constexpr (requires { r.powerSave; })
        CopyRecord(m.powerSave, r.powerSave, toHost);
}

// `LoadFromCFGFile`: the records change only when the file was read.
template <class Host, class Records> int LoadCfgFile(Records& r, const char* path) {
    Host m;
    CopyMechRecords(m, r, true);
    const int result = host::LoadFromCFGFile(m, path);
    if (result != 0)
        CopyMechRecords(m, r, false);
    return result;
}
// `SaveToCFGFile`.
template <class Host, class Records> int SaveCfgFile(Records& r, const char* path) {
    Host m;
    CopyMechRecords(m, r, true);
    return host::SaveToCFGFile(m, path);
}
template <class Host, class Records> int LoadCfgFile(Records& r, const unsigned char* path) {
    return LoadCfgFile<Host>(r, reinterpret_cast<const char*>(path));
}
template <class Host, class Records> int SaveCfgFile(Records& r, const unsigned char* path) {
    return SaveCfgFile<Host>(r, reinterpret_cast<const char*>(path));
}

// `LightPercentages` of intensities as the settings hold them; a negative one counts as 0.
inline int SettingsLightPercentages(int red, int green, int blue, unsigned* r, unsigned* g, unsigned* b) {
    return host::LightPercentages(unsigned(std::max(red, 0)), unsigned(std::max(green, 0)),
                                  unsigned(std::max(blue, 0)), r, g, b);
}

// `ConfigFrontLightGain` / `ConfigRearLightGain`: one side's light into the image acquisition record.
template <class Template>
int ConfigSideLight(Template& t, host::Family family, host::Side side, unsigned gainSlot, unsigned ledSlot,
                    unsigned r, unsigned g, unsigned b, unsigned uv, unsigned percent, unsigned override) {
    return host::ConfigLightGain(family, t.records.imgAcq, side, gainSlot, ledSlot,
                                 host::LightCalibrationOf(family, t.records.imageMech, side), r, g, b, uv, percent,
                                 override);
}

// `ConfigSw` of the 24x and 1xx: the stored profiles into the front, auxiliary front and rear
// compensation objects by scan mode, with the sides' pixel counts `front` and `rear`.
template <class Template> void ConfigSwSteps(Template& t, unsigned front, unsigned rear) {
    const unsigned lineLength = t.YPixelSize(0);
    auto grey = [](CScanLines& lines, int red, int green, int blue) {
        unsigned r = 0, g = 0, b = 0;
        SettingsLightPercentages(red, green, blue, &r, &g, &b);
        lines.BuildCompensationTable(0, r, g, b);
    };
    static const unsigned kFrontColour[6] = {14, 13, 16, 15, 18, 17};
    static const unsigned kUv[2] = {18, 17};
    static const unsigned kFrontGrey[2] = {2, 1};
    static const unsigned kRear[8] = {4, 3, 20, 19, 22, 21, 24, 23};
    host::ProfileStore& profiles = *t.profiles;
    LoadCompensation(t.auxFrontLines, profiles, lineLength, front, kUv, 0, 0);
    if (t.scanMode == 1) {
        LoadCompensation(t.frontLines, profiles, lineLength, front, kFrontColour, 6, 2);
        t.frontLines.BuildCompensationTable(1, 0, 0, 0);
    } else if (t.scanMode == 3) {
        LoadCompensation(t.frontLines, profiles, lineLength, front, kUv, 2, 0);
        t.frontLines.BuildCompensationTable(0, 33, 34, 33);
    } else {
        LoadCompensation(t.frontLines, profiles, lineLength, front, kFrontGrey, 2, 0);
        grey(t.frontLines, t.settings.frontRed, t.settings.frontGreen, t.settings.frontBlue);
        if (t.scanMode == 4) {
            LoadCompensation(t.auxFrontLines, profiles, lineLength, front, kUv, 2, 0);
            t.auxFrontLines.BuildCompensationTable(0, 33, 34, 33);
        }
    }
    LoadCompensation(t.rearLines, profiles, lineLength, rear, kRear, 8, 0);
    if (t.scanMode == 1)
        t.rearLines.BuildCompensationTable(1, 0, 0, 0);
    else
        grey(t.rearLines, t.settings.rearRed, t.settings.rearGreen, t.settings.rearBlue);
}

} // namespace brm::tpl
