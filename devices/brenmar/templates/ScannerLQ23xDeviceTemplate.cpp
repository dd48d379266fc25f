#include "ScannerLQ23xDeviceTemplate.h"

#include "BrmLog.h"
#include "Clock.h"
#include "FirmwareDecision.h"
#include "Events.h"
#include "TemplateCore.h"
#include "HostLinks.h"
#include "MicrLock.h"
#include "host/MechCfgFile.h"
#include "WinServices.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

using brm::CLog;
using brm::DoLog;
using brm::host::Family;
using brm::tpl::Get16;
using brm::tpl::Put16;
namespace st = brm::tpl::status38;

ScannerLQ23xDeviceTemplate::ScannerLQ23xDeviceTemplate()
    : TemplateTransfers(brm::tpl::kVectorLimit), printBuffer(new uint8_t[kPrintBufferSize]()),
      profiles(new brm::host::ProfileStore()), samples(new uint16_t[kSampleBuffer / 2]()) {
    brm::tpl::Register(codec_, records);
}

ScannerLQ23xDeviceTemplate::~ScannerLQ23xDeviceTemplate() {
    delete[] samples;
    delete profiles;
    delete[] printBuffer;
}

uint8_t* ScannerLQ23xDeviceTemplate::ProfileOf(unsigned id) {
    return brm::tpl::ProfileOfFileId(*profiles, id);
}

int ScannerLQ23xDeviceTemplate::Init(char* firmwareFile, CLq2Info& info, _USB_DEVICE_DESCRIPTOR& descriptor) {
    brm::CLq220FilesBuilderSplitter files;
    const brm::tpl::FirmwareChoice choice =
        brm::tpl::DecideFirmware(firmwareFile, info, descriptor, (descriptor.bcdDevice & 0xFF) > 2, files);
    int result = choice.decided ? 1 : 0;
    if (result != 0 && choice.download) {
        result = commands->LoadFW(files.GetFwLoaderData(), reinterpret_cast<char*>(files.GetFwFinalData()));
        if (result != 0) {
            brm::SleepMs(300);
            result = commands->LoadFPGA(files.GetFpgaData(), files.GetFpga2Data(), files.GetFpgaSize());
        }
    }
    if (result != 0) {
        result = brm::tpl::StartFromMechFile(*this);
    }
    if (result == 0) {
        // A failed start-up resets the scanner; it stays a failed start-up.
        brm::win::OutputDebugString("Download error");
        commands->Reset();
    }
    return result;
}

int ScannerLQ23xDeviceTemplate::ConnectionMade(int enabled) {
    return brm::tpl::ResetConnection(*this, enabled);
}

int ScannerLQ23xDeviceTemplate::ReadStatus() {
    std::memset(records.status, 0, sizeof records.status);
    if (GetDescriptor(2, sizeof records.status) == 0)
        return 0;
    uint16_t general = Get16(records.status, st::kGeneral);
    const bool idle = enabledDocument == currentDocument && (general & 0x0028) == 0;
    general = uint16_t(idle ? general | 0x0040 : general & ~0x0040);
    Put16(records.status, st::kGeneral, general);
    return 1;
}

int ScannerLQ23xDeviceTemplate::CheckForCmdOnPoll() {
    imageReadRequest = 0;
    return 1;
}

int ScannerLQ23xDeviceTemplate::Poll() {
    if (ReadStatus() == 0)
        return 0;
    return brm::tpl::PollSteps(*this);
}

int ScannerLQ23xDeviceTemplate::ScannerStatusChanged() {
    return brm::tpl::StatusChangedSteps(*this, false);
}

int ScannerLQ23xDeviceTemplate::NotifyStatusChanged() {
    return brm::host::RaiseEvent(*this, "Status Chg\n", 0, 2);
}

// ---- Descriptors and raw transfers ---------------------------------------------------------------

int ScannerLQ23xDeviceTemplate::ScannerRs232Send(unsigned char* data, unsigned length) {
    return brm::tpl::Rs232Send(*this, data, length);
}

// ---- Mechanical configuration --------------------------------------------------------------------

namespace {
std::array<brm::tpl::MechRecord, 7> SendOrder(brm::tpl::Lq23xRecords& r) {
    return {{{0x40, r.imageMech, 66},
             {0x41, r.motor, 6},
             {0x45, r.ramp0, 576},
             {0x46, r.ramp1, 576},
             {0x42, r.scanMech, 34},
             {0x43, r.micrHead, 6},
             {0x44, r.printerHead, 15}}};
}
std::array<brm::tpl::MechRecord, 7> FileOrder(brm::tpl::Lq23xRecords& r) {
    return {{{0x42, r.scanMech, 34},
             {0x43, r.micrHead, 6},
             {0x40, r.imageMech, 66},
             {0x44, r.printerHead, 15},
             {0x41, r.motor, 6},
             {0x45, r.ramp0, 576},
             {0x46, r.ramp1, 576}}};
}
} // namespace

int ScannerLQ23xDeviceTemplate::SetMechConfig(unsigned char* file, int save) {
    return brm::tpl::SetMechConfigSteps(*this, 1, file, save);
}

int ScannerLQ23xDeviceTemplate::GetMechConfig(unsigned char* file, int load) {
    return brm::tpl::GetMechConfigSteps(*this, file, load);
}

int ScannerLQ23xDeviceTemplate::ScannerMechConfig(int send) {
    return brm::tpl::ExchangeMechRecords(*this, send, SendOrder(records));
}

int ScannerLQ23xDeviceTemplate::LoadActualMechConfig() {
    return brm::tpl::LoadMechRecords(*this, FileOrder(records));
}

int ScannerLQ23xDeviceTemplate::SaveNewMechConfig() {
    return brm::tpl::SaveMechRecords(*this, FileOrder(records), Get16(records.imageMech, 6));
}

int ScannerLQ23xDeviceTemplate::GetOperatingMode(unsigned* mode) {
    if (mode != nullptr)
        *mode = brm::tpl::Get32(records.scanMech, 28);
    return 1;
}

// ---- CFG files, configuration data and the RS-232 ring ------------------------------------------

int ScannerLQ23xDeviceTemplate::LoadFromCFGFile(char* path) {
    return brm::tpl::LoadCfgFile<brm::host::MechRecords23x>(records, path);
}

int ScannerLQ23xDeviceTemplate::SaveToCFGFile(char* path) {
    return brm::tpl::SaveCfgFile<brm::host::MechRecords23x>(records, path);
}

int ScannerLQ23xDeviceTemplate::GetCfgData(unsigned type, unsigned char* data, unsigned length) {
    return brm::tpl::WithCfgData(*this, [this](unsigned char* frame) { return commands->SendCommand(frame); },
                                 [&](brm::host::CfgDataLink& link, brm::host::CfgDataState& state) {
                                     return brm::host::GetCfgData(brm::host::Family::k23x, link, state, type,
                                                                  data, length);
                                 });
}

int ScannerLQ23xDeviceTemplate::SetCfgData(unsigned type, unsigned char* data, unsigned length) {
    return brm::tpl::WithCfgData(*this, [this](unsigned char* frame) { return commands->SendCommand(frame); },
                                 [&](brm::host::CfgDataLink& link, brm::host::CfgDataState& state) {
                                     return brm::host::SetCfgData(brm::host::Family::k23x, link, state, type,
                                                                  data, length);
                                 });
}

int ScannerLQ23xDeviceTemplate::RdDocuThickness(int sensor, unsigned char* out) {
    return brm::tpl::ThicknessSearch(
        *this, [this](unsigned char* frame) { return commands->SendCommand(frame); }, sensor, out);
}

int ScannerLQ23xDeviceTemplate::GetRs232Data(unsigned count) {
    return brm::tpl::FetchRs232(*this, count, brm::host::Rs232Ring::kChunk);
}

int ScannerLQ23xDeviceTemplate::ScannerRs232Received(unsigned char* buffer, unsigned* length) {
    return brm::tpl::TakeRs232(rs232, buffer, length);
}

// ---- Plain commands: the family has no power saving, every record goes straight out --------------

int ScannerLQ23xDeviceTemplate::SetDestinationPocket(unsigned pocket) {
    unsigned char record[6] = {10, currentDocument, uint8_t(pocket != 0 ? 1 : 0), 0, 0, 0};
    return commands->SendCommand(record);
}

int ScannerLQ23xDeviceTemplate::EjectDocument() {
    unsigned char record[6] = {2};
    return commands->SendCommand(record);
}

int ScannerLQ23xDeviceTemplate::ClearPowerOnFlag() {
    unsigned char record[6] = {3};
    return commands->SendCommand(record);
}

int ScannerLQ23xDeviceTemplate::MaintenanceMode(unsigned on) {
    unsigned char record[6] = {11, uint8_t(on != 0 ? 1 : 0)};
    return commands->SendCommand(record);
}

// ---- Status ------------------------------------------------------------------------------------

int ScannerLQ23xDeviceTemplate::GetStatus(unsigned* status, unsigned* errors) {
    return brm::tpl::AnswerStatus(*this, status, errors, [this] {
        if (ReadStatus() == 0)
            return 0;
        const uint16_t waiting = Get16(records.status, st::kRs232);
        return waiting != 0 ? GetRs232Data(waiting) : 1;
    });
}

const uint8_t* ScannerLQ23xDeviceTemplate::CurrentSlot() const {
    return brm::tpl::SlotOf(records.status, currentDocument);
}

void ScannerLQ23xDeviceTemplate::ComposeStatusWords(unsigned& s, unsigned& e) {
    brm::tpl::ComposeStatus38(*this, s, e, false, 0, settings.frontEnable != 0, settings.rearEnable != 0,
                              [] { return false; });
}
// ---- Settings and configuration ------------------------------------------------------------------

// The family keeps no stored ini: the section is read, the scanner configured and started.
int ScannerLQ23xDeviceTemplate::SetConfigFromIniMem(brm::CIniMem& ini) {
    if (LoadFromIniMem(ini) == 0)
        return 0;
    int result = ScannerConfig();
    if (result != 0) {
        unsigned char frame[6] = {7};
        result = commands->SendCommand(frame);
    }
    ConfigSw();
    configured = 1;
    return result;
}

int ScannerLQ23xDeviceTemplate::LoadFromIniMem(brm::CIniMem& ini) {
    const brm::host::IniContext context{0, brm::host::Get32(records.scanMech, 28), nullptr};
    if (brm::host::LoadFromIniMem(Family::k23x, deviceSettings, ini, context) == 0)
        return 0;
    const brm::host::DeviceSettings& d = deviceSettings;
    brm::tpl::CopyCommonSettings(settings, d);
    micrSaveSamples = d.micrSaveSamples;
    Put16(records.scanCfg, 0, d.doubleFeedDelay);
    records.scanCfg[2] = d.doubleFeedMode;
    records.scanCfg[3] = d.feedSolenoidMode;
    return 1;
}

int ScannerLQ23xDeviceTemplate::SaveToINIFile(char* file, char* section) {
    brm::host::DeviceSettings saved = deviceSettings;
    saved.doubleFeedDelay = Get16(records.scanCfg, 0);
    saved.doubleFeedMode = records.scanCfg[2];
    saved.feedSolenoidMode = records.scanCfg[3];
    return brm::host::SaveToINIFile(Family::k23x, saved, file, section);
}

int ScannerLQ23xDeviceTemplate::ConfigMicrGainOffset() {
    brm::tpl::WriteMicrOffset(records.imgAcq, int16_t(Get16(records.micrHead, 4)));
    return 1;
}

int ScannerLQ23xDeviceTemplate::ScannerConfig() {
    ConfigMicrGainOffset();
    const int colour = settings.frontColor;
    lightMode = colour == 0 ? 2 : 3;
    scanMode = colour == 0 ? 0 : colour == 2 ? 2 : 1;
    imageMode = scanMode;
    micr.MICRSamplesDef(3, 0, 0, 0, scanMode == 2 ? 94800 : 63200, 0, 0.13);
    linesPerInch = lightMode == 3 ? 100 : 200;
    scanResolution = deviceSettings.front.resolution == 100 ? 100 : 200;

    unsigned fr = 0, fg = 0, fb = 0, rr = 0, rg = 0, rb = 0;
    LightPercentages(settings.frontRed, settings.frontGreen, settings.frontBlue, &fr, &fg, &fb);
    LightPercentages(settings.rearRed, settings.rearGreen, settings.rearBlue, &rr, &rg, &rb);
    unsigned rate = linesPerInch;
    uint8_t channels = 4;
    if (scanMode == 0) {
        for (unsigned slot = 0; slot < 4; ++slot) {
            ConfigFrontLightGain(slot, fr, fg, fb, unsigned(settings.frontContrast), 0);
            ConfigRearLightGain(slot, rr, rg, rb, unsigned(settings.rearContrast), 0);
        }
    } else {
        // Slot: the LED lit (red, green, blue shares), the colour whose values it takes, the percentage.
        static const unsigned kFourLines[4][5] = {
            {0, 100, 0, 1, 100}, {0, 0, 100, 2, 100}, {0, 100, 0, 4, 100}, {100, 0, 0, 2, 100}};
        static const unsigned kThreeLines[4][5] = {
            {0, 100, 0, 1, 100}, {0, 0, 100, 2, 100}, {100, 0, 0, 4, 100}, {0, 0, 0, 2, 0}};
        const auto& table = scanMode == 1 ? kFourLines : kThreeLines;
        rate = scanMode == 1 ? linesPerInch / 2 * 4 : linesPerInch * 3;
        channels = scanMode == 1 ? 4 : 3;
        for (unsigned slot = 0; slot < 4; ++slot) {
            const unsigned* c = table[slot];
            ConfigFrontLightGain(slot, c[0], c[1], c[2], c[4], c[3]);
            ConfigRearLightGain(slot, c[0], c[1], c[2], c[4], c[3]);
        }
    }
    Put16(records.imgAcq, 0, uint16_t(rate));
    records.imgAcq[2] = channels;
    ConfigPrinter(settings.printerEnable, unsigned(settings.printerIntensity),
                  unsigned(settings.printerDensity));
    const brm::host::DeviceSettings& d = deviceSettings;
    ConfigRs232(unsigned(d.rs232Baud), unsigned(d.rs232Parity), unsigned(d.rs232CharLen),
                unsigned(d.rs232StopBits));
    if (UpdateScannerConfig() == 0)
        return 0;
    ImgSetup(0);
    ImgSetup(1);
    return 1;
}

void ScannerLQ23xDeviceTemplate::ConfigSw() {
    static const unsigned kFront[8] = {2, 1, 14, 13, 16, 15, 18, 17};
    static const unsigned kRear[8] = {4, 3, 20, 19, 22, 21, 24, 23};
    const unsigned lineLength = YPixelSize(0);
    brm::tpl::LoadCompensation(frontLines, *profiles, lineLength, ModuleGoodPixels(0), kFront, 8, 0);
    brm::tpl::LoadCompensation(rearLines, *profiles, lineLength, ModuleGoodPixels(1), kRear, 8, 0);
    if (lightMode == 3) {
        frontLines.BuildCompensationTable(1, 0, 0, 0);
        rearLines.BuildCompensationTable(1, 0, 0, 0);
        return;
    }
    unsigned r = 0, g = 0, b = 0;
    LightPercentages(settings.frontRed, settings.frontGreen, settings.frontBlue, &r, &g, &b);
    frontLines.BuildCompensationTable(0, r, g, b);
    LightPercentages(settings.rearRed, settings.rearGreen, settings.rearBlue, &r, &g, &b);
    rearLines.BuildCompensationTable(0, r, g, b);
}

int ScannerLQ23xDeviceTemplate::UpdateScannerConfig() {
    const std::array<brm::tpl::ConfigCopy, 4> copies{{{0x21, records.printer, PRT_Confi_old, sizeof PRT_Confi_old},
                                                      {0x22, records.imgAcq, ImgAcqParams_old, sizeof ImgAcqParams_old},
                                                      {0x23, records.scanCfg, SCAN_CfgL_old, sizeof SCAN_CfgL_old},
                                                      {0x24, records.serial, SER_Confi_old, sizeof SER_Confi_old}}};
    return brm::tpl::UpdateConfigCopies(*this, copies);
}

int ScannerLQ23xDeviceTemplate::ConfigPrinter(int enable, unsigned intensity, unsigned density) {
    brm::host::PrinterConfig p;
    p.flags = Get16(records.printer, 0);
    brm::host::ConfigPrinter(Family::k23x, p, enable, intensity, density, 0);
    Put16(records.printer, 0, p.flags);
    std::memset(records.printer + 2, 0, sizeof records.printer - 2);
    return 1;
}

int ScannerLQ23xDeviceTemplate::ConfigRs232(unsigned baud, unsigned parity, unsigned length, unsigned stop) {
    brm::host::SerialConfig c;
    brm::host::ConfigRs232(c, baud, parity, length, stop);
    brm::host::Put32(records.serial, 0, c.baud);
    records.serial[4] = c.parity;
    records.serial[5] = c.charLength;
    records.serial[6] = c.stopBits;
    return 1;
}

int ScannerLQ23xDeviceTemplate::ConfigFrontLightGain(unsigned slot, unsigned r, unsigned g, unsigned b,
                                                     unsigned percent, unsigned override) {
    return brm::tpl::ConfigSideLight(*this, Family::k23x, brm::host::Side::front, slot, slot, r, g, b, 0, percent,
                                     override);
}

int ScannerLQ23xDeviceTemplate::ConfigRearLightGain(unsigned slot, unsigned r, unsigned g, unsigned b,
                                                    unsigned percent, unsigned override) {
    return brm::tpl::ConfigSideLight(*this, Family::k23x, brm::host::Side::rear, slot, slot, r, g, b, 0, percent,
                                     override);
}

// ---- MICR capture: one head, 16-bit samples -------------------------------------------------------

int ScannerLQ23xDeviceTemplate::ReadMicrSamples(unsigned char document, unsigned char* buffer, unsigned bytes) {
    records.micrRequest[0] = document;
    if (UpdateDescriptor(0x26) == 0)
        return 0;
    return commands->ReadMicrSamples(buffer, bytes);
}

int ScannerLQ23xDeviceTemplate::GetMicr(unsigned char document, unsigned count) {
    DoLog.Logf(CLog::kLevelProgress, "Start ReadMicr\n");
    const unsigned bytes = brm::tpl::MicrSampleBytes(count), n = bytes / 2;
    const uint32_t resets = documentFlagResets;
    const int result = brm::tpl::ReadSamplesSteps(*this, document, bytes);
    if (modelDirection != 0)
        std::reverse(samples, samples + n);
    // A samples event handler that moved on to the next document leaves it without MICR.
    const bool moved = documentFlagResets != resets;
    // Nothing decoded leaves the document without a code line, not with the last document's.
    codeline = nullptr;
    if (settings.micrEnable != 0 && bytes != 0) {
        if (result != 0) {
            {
                // The decoder's text is the last decode of any scanner: the document keeps a copy.
                brm::micr::MicrEntry hold;
                micr.MICRDecode(samples, n, brm::tpl::MicrDecoderType(settings.micrFont), 0, 0);
                const char* text = micr.MICRGetCodeline(unsigned(settings.micrSpaces), '@');
                std::snprintf(codelineCopy, sizeof codelineCopy, "%s", text != nullptr ? text : "");
            }
            codeline = codelineCopy;
            DoLog.Logf(CLog::kLevelProgress, "%s", codeline != nullptr ? codeline : "");
        }
        if (!moved)
            micrReady = 1;
    }
    // The code line still goes to the handler of the document it belongs to.
    if (micrReady != 0 || (moved && settings.micrEnable != 0 && bytes != 0))
        NotifyMicrReady();
    DoLog.Logf(CLog::kLevelProgress, "End ReadMicr\n");
    return result;
}

int ScannerLQ23xDeviceTemplate::GetMicrRaw(unsigned char document, unsigned count) {
    DoLog.Logf(CLog::kLevelProgress, "Start ReadMicrRaw\n");
    const unsigned bytes = brm::tpl::MicrSampleBytes(count);
    const int result = brm::tpl::ReadSamplesSteps(*this, document, bytes);
    return result;
}

int ScannerLQ23xDeviceTemplate::NotifyMicrSamplesReady(uint16_t* buffer, unsigned bytes) {
    return brm::tpl::NotifySamples(*this, buffer, bytes);
}

int ScannerLQ23xDeviceTemplate::NotifyMicrReady() {
    DoLog.Logf(CLog::kLevelDeviceEvent, "Micr Rdy\n");
    if (eventsEnabled != 0 && eventFunctions[1] != nullptr)
        eventFunctions[1](3, reinterpret_cast<uint64_t>(GetCodeline()));
    return 1;
}

// The document's code line; null after a failed read.
char* ScannerLQ23xDeviceTemplate::GetCodeline() {
    return const_cast<char*>(codeline);
}

char* ScannerLQ23xDeviceTemplate::GetCodelinePtr() {
    if (micrReady != 0)
        return GetCodeline();
    return brm::tpl::ReadCurrentMicrSteps(*this, false, [this] { return ReadStatus(); }) != 0 ? GetCodeline()
                                                                                            : nullptr;
}

void* ScannerLQ23xDeviceTemplate::GetMICRPtr() {
    if (micrReady != 0)
        return &sampleRecord;
    return brm::tpl::ReadCurrentMicrSteps(*this, true, [this] { return ReadStatus(); }) != 0 ? &sampleRecord
                                                                                           : nullptr;
}

// ---- Images: only the kept window of the sensor is read ------------------------------------------

unsigned ScannerLQ23xDeviceTemplate::GetLowerEdgePosition(int side) const {
    return brm::tpl::LowerEdgeSteps(*this, side);
}

unsigned ScannerLQ23xDeviceTemplate::GetUpperEdgePosition(int side) const {
    return brm::tpl::UpperEdgeSteps(*this, side, ModuleGoodPixels(side));
}

void ScannerLQ23xDeviceTemplate::CropFrontAndRear() {
    brm::host::CropFrontAndRear(frontCrop, rearCrop, CropOf(frontLines), nullptr, CropOf(rearLines));
}

void ScannerLQ23xDeviceTemplate::CropFrontOnly() {
    brm::host::CropFrontOnly(frontCrop, CropOf(frontLines), nullptr);
}

void ScannerLQ23xDeviceTemplate::CropRearOnly() {
    brm::host::CropRearOnly(rearCrop, CropOf(rearLines));
}

int ScannerLQ23xDeviceTemplate::LightPercentages(int red, int green, int blue, unsigned* r, unsigned* g,
                                                 unsigned* b) {
    return brm::tpl::SettingsLightPercentages(red, green, blue, r, g, b);
}

brm::host::CropImage ScannerLQ23xDeviceTemplate::CropOf(brm::CLoadScanLines& lines) const {
    return {&lines, scanResolution, unsigned(lines.m_bitsPerPixel)};
}

void ScannerLQ23xDeviceTemplate::ImgSetup(int side) {
    brm::CLoadScanLines& lines = side == 0 ? frontLines : rearLines;
    lines.m_bitmapWord1 = int(scanResolution);
    lines.m_kind = brm::host::Direction(side == 0, modelDirection != 0, ModuleTopDown(side));
}

int ScannerLQ23xDeviceTemplate::ReadNewImage(unsigned side, unsigned grey, unsigned c, unsigned resolution, int e,
                                             int f, int bottom, int top) {
    return brm::tpl::StoreImageRequest(*this, side, grey, c, resolution, e, f, bottom, top, [this] {
        const uint8_t* slot = CurrentSlot();
        if (slot != nullptr && (Get16(slot, st::kFlags) & 0x000C) == 0x000C)
            GetImages(currentDocument, imageMode);
    });
}

int ScannerLQ23xDeviceTemplate::GetImages(unsigned char document, unsigned mode) {
    DoLog.Logf(75, "Start GetImages\n");
    return brm::tpl::ImagesSteps(*this, document, mode, false,
                                     [] { DoLog.Logf(75, "End GetImages\n"); });
}

int ScannerLQ23xDeviceTemplate::GetImageFront(unsigned char document, unsigned mode, int, unsigned resolution,
                                              unsigned grey, int bottom, int top, int, int) {
    frontLines.CLSDelete();
    return GetImageSide(0, document, mode, resolution, grey, bottom, top);
}

int ScannerLQ23xDeviceTemplate::GetImageRear(unsigned char document, unsigned mode, int, unsigned resolution,
                                             unsigned grey, int bottom, int top, int, int) {
    rearLines.CLSDelete();
    return GetImageSide(1, document, mode, resolution, grey, bottom, top);
}

int ScannerLQ23xDeviceTemplate::GetImageSide(int side, unsigned char document, unsigned mode, unsigned resolution,
                                             unsigned grey, int bottom, int top) {
    if (ReadStatus() == 0)
        return 0;
    // Grey at 100 dpi is sent at half resolution; colour at 100 dpi keeps every other pixel here.
    const bool colour = mode != 0, half = !colour && resolution == 100;
    const WindowRead w = Window(side, document, half, colour && resolution == 100, bottom, top);
    if (!w.sound || (colour && w.lines < 3))
        return 0;
    uint8_t* request = records.imageRequest;
    std::memset(request, 0, sizeof records.imageRequest);
    request[0] = document;
    request[1] = uint8_t(side);
    request[2] = half ? 1 : 0;
    request[3] = 2;
    Put16(request, 4, uint16_t(w.firstLine));
    Put16(request, 6, uint16_t(w.endLine));
    Put16(request, 8, uint16_t(w.firstByte));
    Put16(request, 10, uint16_t(w.endByte));
    if (UpdateDescriptor(0x25) == 0)
        return 0;
    std::vector<uint8_t> raw;
    brm::host::LaidOutLines laid;
    try {
        raw.assign(size_t(w.lines) * w.lineBytes + 1, 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (commands->ReadImage(side, raw.data(), w.lines * w.lineBytes) == 0)
        return 0;
    if (colour && !brm::host::LayOutColourGroups(raw.data(), w.lines, w.lineBytes, mode == 1 ? 4 : 3,
                                                 w.decimated, laid))
        return 0;
    brm::CLoadScanLines& lines = side == 0 ? frontLines : rearLines;
    // The builder is given the kept pixels of each line; a top-down module's are mirrored.
    if (colour)
        brm::host::Feed(lines, 24, laid.main.data() + w.keptOffset, w.keptPixels, laid.stride, laid.lines);
    else
        brm::host::Feed(lines, 8, raw.data() + w.keptOffset, w.keptPixels, w.lineBytes, w.lines);
    const int result =
        lines.Compensate(ModuleTopDown(side) ? 1 : 0, w.decimated ? 1 : 0, w.kept.first, w.kept.end, 0);
    brm::host::BuildDib(lines, w.keptPixels, grey, scanResolution, scanResolution, lightMode);
    lines.m_lines = nullptr;
    (side == 0 ? frontImageReady : rearImageReady) = 1;
    return result;
}

unsigned char* ScannerLQ23xDeviceTemplate::GetDIBPtr(int side) {
    return side != 0 ? rearLines.CLSGetDIB() : frontLines.CLSGetDIB();
}

int ScannerLQ23xDeviceTemplate::NotifyFrontImageReady() {
    return brm::host::RaiseEvent(*this, "FrontImg Rdy\n", 2, 4, reinterpret_cast<uint64_t>(GetDIBPtr(0)));
}

int ScannerLQ23xDeviceTemplate::NotifyRearImageReady() {
    return brm::host::RaiseEvent(*this, "RearImg Rdy\n", 3, 5, reinterpret_cast<uint64_t>(GetDIBPtr(1)));
}

unsigned char* ScannerLQ23xDeviceTemplate::GetFrontDIBPtr() {
    return brm::tpl::SideDibSteps(*this, 0, [this] { return ReadStatus(); });
}

unsigned char* ScannerLQ23xDeviceTemplate::GetRearDIBPtr() {
    return brm::tpl::SideDibSteps(*this, 1, [this] { return ReadStatus(); });
}

ScannerLQ23xDeviceTemplate::WindowRead ScannerLQ23xDeviceTemplate::Window(int side, unsigned char document, bool half,
                                                                          bool decimated, int bottom, int top) const {
    WindowRead w;
    w.half = half;
    w.decimated = decimated = decimated || half;
    const uint8_t* slot = records.status + st::kSlotA;
    if (slot[st::kNumber] != document)
        slot = records.status + st::kSlotB;
    const unsigned m = ModuleResolution(side), s = ModuleStartPixel(side), n = ModuleGoodPixels(side);
    w.firstLine = Get16(slot, side == 0 ? st::kFront : st::kRear);
    const unsigned count = Get16(slot, st::kLength);
    w.endLine = w.firstLine + count;
    if (m == 0 || n == 0 || w.endLine > 0xFFFF) {
        DoLog.Logf(CLog::kLevelInterface, "ERROR: image line length out of range\n");
        return w;
    }
    // Edges and distances at the module's own resolution.
    const unsigned lower = GetLowerEdgePosition(side);
    const unsigned p = brm::host::UsablePixels(Get16(slot, st::kPixels), n);
    w.kept = brm::host::KeptAreaOf(brm::host::DistancePixels(bottom, m, p, 0),
                                   brm::host::DistancePixels(top, m, p, p), lower, p);
    // The window on the sensor, mirrored for a top-down module.
    const unsigned b = ModuleTopDown(side) ? s + n - w.kept.end : w.kept.first + s;
    const unsigned e = b + (w.kept.end - w.kept.first);
    const unsigned unit = decimated ? 128 : 64;
    w.firstByte = b & ~(unit - 1);
    w.endByte = (e + unit - 1) & ~(unit - 1);
    const unsigned k = decimated ? 2 : 1;
    w.lineBytes = (w.endByte - w.firstByte) / (half ? 2 : 1);
    w.lines = count / (half ? 2 : 1);
    w.keptOffset = (b - w.firstByte) / k;
    w.keptPixels = (w.kept.end - w.kept.first) / k;
    if (w.endByte > 0xFFFF || w.keptPixels == 0) {
        DoLog.Logf(CLog::kLevelInterface, "ERROR: image line length out of range\n");
        return w;
    }
    w.sound = brm::tpl::SoundImage(brm::host::LineLayout::Grey, w.lines, w.lineBytes);
    return w;
}

// ---- Feeding and printing -----------------------------------------------------------------------

int ScannerLQ23xDeviceTemplate::EnableScan(int enable) {
    cropDone = settings.cropEnable == 0 ? 1 : 0;
    return brm::tpl::EnableScanSteps(
        *this, enable, [this] { return commands->AbortIfNotStarted(); }, [this] { return ReadStatus(); },
        [] { return false; });
}
int ScannerLQ23xDeviceTemplate::EnableNextScan() {
    if (SendPrintData() == 0)
        return 0;
    const uint8_t kept = enabledDocument;
    enabledDocument = brm::tpl::NextDocumentNumber(enabledDocument);
    unsigned char arm[6] = {1, 1, enabledDocument, uint8_t(deviceSettings.sorterEnable != 0 ? 1 : 0), 0, 0};
    const int result = commands->SendCommand(arm);
    if (result == 0)
        enabledDocument = kept;
    return result;
}
int ScannerLQ23xDeviceTemplate::EnableEarlyScan() {
    return brm::tpl::EnableEarlyScanSteps(*this);
}
int ScannerLQ23xDeviceTemplate::ClearErrors() {
    return brm::tpl::ClearErrorsSteps(
        *this, 0x0200 | 0x0400 | 0x0800 | 0x1000, [this] { return ReadStatus(); },
        [this](unsigned char* frame, bool* sent) {
            *sent = true;
            return commands->SendCommand(frame);
        },
        true);
}
int ScannerLQ23xDeviceTemplate::SetBmpToPrint(unsigned char* bits, unsigned width, unsigned height, unsigned position,
                                              unsigned flags) {
    return brm::tpl::Place12Dot(printBuffer, kPrintBufferSize, bits, width, height, position, flags,
                                (Get16(records.printer, 0) >> 1) & 7, modelDirection != 0);
}
int ScannerLQ23xDeviceTemplate::StringToPrint(unsigned char* text, unsigned length, unsigned position, unsigned flags) {
    return brm::tpl::RenderedStringToPrint(*this, deviceSettings.printerFont, text, length, position, flags);
}
int ScannerLQ23xDeviceTemplate::SendPrintData() {
    records.printRequest[0] = 0;
    if (UpdateDescriptor(0x27) == 0)
        return 0;
    return commands->SendPrintData(reinterpret_cast<char*>(printBuffer), kPrintBufferSize);
}
// The family has no second reading of a document's images.
int ScannerLQ23xDeviceTemplate::ResetImageAcq() {
    return 0;
}
// ---- Models --------------------------------------------------------------------------------------

Lq230::Lq230(ScannerLQ23xInterface* pipe) : modelCommands(pipe), modelMechFile(pipe) {
    commands = &modelCommands;
    mechFile = &modelMechFile;
    modelDirection = 0;
}
Lq230::~Lq230() = default;
unsigned Lq230::SelectPrintPosition(unsigned, unsigned second) {
    return second;
}
int Lq230::LoadFromIniMem(brm::CIniMem& ini) {
    const int result = ScannerLQ23xDeviceTemplate::LoadFromIniMem(ini);
    deviceSettings.sorterEnable = 0;
    return result;
}

Za440::Za440(ScannerLQ23xInterface* pipe) : modelCommands(pipe), modelMechFile(pipe) {
    commands = &modelCommands;
    mechFile = &modelMechFile;
    modelDirection = 1;
}
Za440::~Za440() = default;
unsigned Za440::SelectPrintPosition(unsigned first, unsigned) {
    return first;
}
