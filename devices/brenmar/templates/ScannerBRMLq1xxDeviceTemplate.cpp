#include "ScannerBRMLq1xxDeviceTemplate.h"

#include "BrmLog.h"
#include "Clock.h"
#include "FirmwareDecision.h"
#include "HostLinks.h"
#include "MicrLock.h"
#include "Lq220Transport.h"
#include "PrinterString.h"
#include "Events.h"
#include "TemplateCore.h"
#include "host/EdgesAndLight.h"
#include "host/MechCfgFile.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

using brm::CLog;
using brm::DoLog;
using brm::tpl::Get16;
using brm::tpl::NotAvailable;
using brm::host::Family;
using brm::tpl::Put16;

#define LQ1XX_NOT_AVAILABLE(name) NotAvailable("ScannerBRMLq1xxDeviceTemplate::" name)

ScannerBRMLq1xxDeviceTemplate::ScannerBRMLq1xxDeviceTemplate()
    : TemplateTransfers(brm::tpl::kVectorLimit1xx), samples(new uint16_t[kSampleBuffer / 2]()),
      printBuffer(new uint8_t[kPrintBufferSize]()), profiles(new brm::host::ProfileStore()) {
    brm::tpl::Register(codec_, records);
}

ScannerBRMLq1xxDeviceTemplate::~ScannerBRMLq1xxDeviceTemplate() {
    delete profiles;
    delete[] printBuffer;
    delete[] samples;
}

uint8_t* ScannerBRMLq1xxDeviceTemplate::ProfileOf(unsigned id) {
    return brm::tpl::ProfileOfFileId(*profiles, id);
}

// ---- Start-up ---------------------------------------------------------------------------------

int ScannerBRMLq1xxDeviceTemplate::Init(char* firmwareFile, CLq2Info& info,
                                        _USB_DEVICE_DESCRIPTOR& descriptor) {
    brm::CLq220FilesBuilderSplitter files;
    const brm::tpl::FirmwareChoice choice =
        brm::tpl::DecideFirmware(firmwareFile, info, descriptor, (descriptor.bcdDevice & 0xFF) > 1, files);
    if (!choice.decided)
        return 0;
    int result = 1;
    if (choice.download) {
        result = commands->LoadFW(files.GetFwLoaderData(), reinterpret_cast<char*>(files.GetFwFinalData()));
        if (result != 0) {
            brm::SleepMs(300);
            result = commands->LoadFPGA(files.GetFpgaData(), files.GetFpga2Data(), files.GetFpgaSize());
        }
    }
    CreateDefaultValues();
    if (result != 0) {
        result = brm::tpl::StartFromMechFile(*this);
    }
    return result;
}

int ScannerBRMLq1xxDeviceTemplate::ConnectionMade(int enabled) {
    return brm::tpl::ResetConnection(*this, enabled);
}

// ---- Descriptors and raw transfers ---------------------------------------------------------------

int ScannerBRMLq1xxDeviceTemplate::ScannerRs232Send(unsigned char* data, unsigned length) {
    return brm::tpl::Rs232Send(*this, data, length);
}
// The 1xx keeps no received RS-232 bytes.
int ScannerBRMLq1xxDeviceTemplate::ScannerRs232Received(unsigned char*, unsigned* length) {
    if (length != nullptr)
        *length = 0;
    return 1;
}

// ---- Status ------------------------------------------------------------------------------------

int ScannerBRMLq1xxDeviceTemplate::ReadStatus() {
    std::memset(records.status, 0, sizeof records.status);
    if (GetDescriptor(2, sizeof records.status) == 0)
        return 0;
    if ((DocumentByte() & 0x04) != 0 && linesPerInch != 0) {
        documentLength = unsigned(Get16(records.status, 5)) * 254 / linesPerInch;
        if (linesPerStep == 3)
            documentLength /= 3;
    }
    return 1;
}

int ScannerBRMLq1xxDeviceTemplate::CheckForCmdOnPoll() {
    imageReadRequest = 0;
    return 1;
}

int ScannerBRMLq1xxDeviceTemplate::Poll() {
    if (ReadStatus() == 0)
        return 0;
    uint8_t key[15];
    std::memcpy(key, records.status, sizeof key);
    std::memset(key + 2, 0, 11);
    key[2] = DocumentByte();
    if (std::memcmp(key, lastReportedStatus, sizeof key) != 0) {
        std::memcpy(lastReportedStatus, key, sizeof key);
        ScannerStatusChanged();
    }
    return 1;
}

int ScannerBRMLq1xxDeviceTemplate::ScannerStatusChanged() {
    const uint8_t doc = DocumentByte();
    if (configured != 0) {
        if ((doc & 0x10) != 0 && (doc & 0x80) == 0)
            GetMicr(0, Get16(records.status, 11));
        if ((doc & 0x0C) == 0x0C && (doc & 0x60) == 0)
            GetImages(0, imageMode);
    }
    NotifyStatusChanged();
    return 1;
}

int ScannerBRMLq1xxDeviceTemplate::NotifyStatusChanged() {
    DoLog.Logf(CLog::kLevelDeviceEvent, "Status Chg\n");
    if (eventsEnabled != 0 && eventFunctions[0] != nullptr)
        eventFunctions[0](2, 0);
    return 1;
}

int ScannerBRMLq1xxDeviceTemplate::GetStatus(unsigned* status, unsigned* errors) {
    return brm::tpl::AnswerStatus(*this, status, errors, [this] { return ReadStatus(); });
}

void ScannerBRMLq1xxDeviceTemplate::ComposeStatusWords(unsigned& s, unsigned& e) {
    const uint8_t b0 = StatusByte0(), b1 = StatusByte1(), doc = DocumentByte();
    s = 0x80000001u;
    e = 0;
    s |= (b0 & 0x01) ? 0x00000002u : 0;
    s |= (b0 & 0x04) ? 0x00000004u : 0;
    s |= (b1 & 0x02) ? 0x00000010u : 0;
    s |= (b1 & 0x04) ? 0x00000020u : 0;
    s |= (b1 & 0x01) ? 0x00000040u : 0;
    s |= (b0 & 0x02) ? 0x00000080u : 0;
    s |= (b1 & 0x08) ? 0x00000800u : 0;
    s |= (b1 & 0x10) ? 0x00002000u : 0;
    s |= (b1 & 0x20) ? 0x00004000u : 0;
    s |= (doc & 0x02) ? 0x00020000u : 0;
    e |= (b0 & 0x40) ? 0x02u : 0;
    e |= (b0 & 0x80) ? 0x80u : 0;
    e |= (b0 & 0x20) ? 0x100u : 0;
    if (e != 0)
        s |= 0x00000008u;
    if (eventsEnabled != 0) {
        s |= micrReady ? 0x00100000u : 0;
        s |= frontImageReady && imagesComplete ? 0x00200000u : 0;
        s |= rearImageReady && imagesComplete ? 0x00400000u : 0;
    } else {
        const bool heldBack = settings.scanMode == 3 && (b0 & 0x08) != 0;
        const bool images = (doc & 0x0C) == 0x0C;
        s |= !heldBack && (micrReady || (doc & 0x10)) ? 0x00100000u : 0;
        s |= !heldBack && ((frontImageReady && imagesComplete) || (settings.frontEnable && images))
                 ? 0x00200000u
                 : 0;
        s |= !heldBack && ((rearImageReady && imagesComplete) || (settings.rearEnable && images))
                 ? 0x00400000u
                 : 0;
    }
}

int ScannerBRMLq1xxDeviceTemplate::ClearErrors() {
    if (ReadStatus() != 0 && (StatusByte0() & 0xE0) == 0)
        return EnableScan(0);
    unsigned char frame[6] = {8, 0};
    return commands->SendCommand(frame);
}

int ScannerBRMLq1xxDeviceTemplate::ClearPowerOnFlag() {
    unsigned char frame[6] = {3};
    return commands->SendCommand(frame);
}

int ScannerBRMLq1xxDeviceTemplate::GetOperatingMode(unsigned* mode) {
    if (mode != nullptr)
        *mode = brm::tpl::Get32(records.scanMech, 10);
    return 1;
}

int ScannerBRMLq1xxDeviceTemplate::MaintenanceMode(unsigned on) {
    if (ReadStatus() != 0 && (StatusByte1() & 0x10) == 0) {
        std::puts("Open the rear diverter for cleaning");
        std::fflush(stdout);
        DoLog.Logf(CLog::kLevelInterface, "Open the rear diverter for cleaning\n");
        return 0;
    }
    unsigned char frame[6] = {11, uint8_t(on != 0 ? 1 : 0)};
    return commands->SendCommand(frame);
}

// ---- Configuration -------------------------------------------------------------------------------

int ScannerBRMLq1xxDeviceTemplate::SetConfigFromIniMem(brm::CIniMem& ini) {
    return brm::tpl::ConfigFromIniSteps(*this, ini);
}

int ScannerBRMLq1xxDeviceTemplate::ConfigMicrGainOffset() {
    const int o = int16_t(Get16(records.micrHead, 3));
    int v = ((-o * 3) / 25 * 255) / 300;
    v = std::clamp(v, -255, 255);
    for (unsigned k = 0; k < 4; ++k) {
        uint8_t* block = records.imgAcq + 4 + 22 * k;
        block[0] = 0x00;
        block[1] = 0x69;
        block[2] = 0x10;
        block[3] = 0xC0;
        block[8] = 0x40;
        block[9] = 0x00;
        block[14] = v > 0 ? 0x70 : 0x71;
        block[15] = uint8_t(v > 0 ? v : -v);
    }
    const int64_t p0 = records.micrHead[2];
    const int64_t r0 = 10 * p0 + 1122;
    const int64_t a0 = 213282000 / r0;
    int64_t a1 = a0 * int64_t(currentGain) / 100;
    if (a1 == 0)
        a1 = 1;
    const int64_t r1 = 213282000 / a1;
    const int64_t p1 = std::min<int64_t>(r1 > 1122 ? (r1 - 1122) / 10 : 0, 255);
    records.imgAcq[2] = uint8_t(p1);
    DoLog.Logf(CLog::kLevelInterface,
               "Gain conversion. Gain=%d, Pot=%d (0x%02x). "
               "(ScannerBRMLq1xxDeviceTemplate::ConfigMicrGainOffset)\r\n",
               int(currentGain), int(p1), unsigned(p1));
    return 1;
}

int ScannerBRMLq1xxDeviceTemplate::ScannerConfig() {
    ConfigMicrGainOffset();
    micr.MICRSamplesDef(3, 0, 0, 0, 70919, 0, 0.13);
    brm::tpl::ColourModes(settings.frontColor, lightMode, scanMode);
    imageMode = scanMode; // the mode the image reads are given
    linesPerInch = lightMode == 3 ? 100 : lightMode == 4 ? 150 : 300;
    scanResolution = 300;
    linesPerStep = scanMode == 1 ? 3 : 1;
    unsigned fr = 0, fg = 0, fb = 0, rr = 0, rg = 0, rb = 0;
    LightPercentages(settings.frontRed, settings.frontGreen, settings.frontBlue, &fr, &fg, &fb);
    LightPercentages(settings.rearRed, settings.rearGreen, settings.rearBlue, &rr, &rg, &rb);
    const unsigned fc = unsigned(settings.frontContrast), rc = unsigned(settings.rearContrast);
    unsigned rate = linesPerInch;
    uint8_t channels = 3;
    if (scanMode == 1) {
        rate = linesPerInch * 3;
        // LED lit (red, green, blue shares) and the colour whose values the slot takes.
        static const unsigned kColour[4][4] = {{0, 100, 0, 2}, {0, 0, 100, 4}, {100, 0, 0, 1}, {0, 0, 0, 2}};
        for (unsigned slot = 0; slot < 4; ++slot) {
            const unsigned* c = kColour[slot];
            const unsigned percent = slot == 3 ? 0 : 100;
            ConfigFrontLightGain(slot, slot, c[0], c[1], c[2], 0, percent, c[3]);
            ConfigRearLightGain(slot, slot, c[0], c[1], c[2], 0, percent, c[3]);
        }
    } else {
        if (scanMode == 4) {
            rate = linesPerInch * 2;
            channels = 2;
            // Slot 0 lights the ultraviolet with the white light's gain, slot 2 the other way round.
            ConfigFrontLightGain(2, 0, 0, 0, 0, 1, fc, 0);
            ConfigFrontLightGain(0, 2, fr, fg, fb, 0, fc, 0);
            ConfigFrontLightGain(1, 1, 0, 0, 0, 0, 0, 0);
            ConfigFrontLightGain(3, 3, 0, 0, 0, 0, 0, 0);
        }
        for (unsigned slot = 0; slot < 4; ++slot) {
            if (scanMode == 2)
                ConfigFrontLightGain(slot, slot, fr, fg, fb, 1, fc, 0);
            else if (scanMode == 3)
                ConfigFrontLightGain(slot, slot, 0, 0, 0, 1, fc, 0);
            else if (scanMode == 0)
                ConfigFrontLightGain(slot, slot, fr, fg, fb, 0, fc, 0);
            ConfigRearLightGain(slot, slot, rr, rg, rb, 0, rc, 0);
        }
    }
    Put16(records.imgAcq, 0, uint16_t(rate));
    records.imgAcq[3] = channels;
    ConfigPrinter(settings.printerEnable, unsigned(settings.printerIntensity),
                  unsigned(settings.printerDensity));
    if (UpdateScannerConfig() == 0)
        return 0;
    unsigned char frame[6] = {7};
    commands->SendCommand(frame);
    return 1;
}

void ScannerBRMLq1xxDeviceTemplate::ConfigSw() {
    brm::tpl::ConfigSwSteps(*this, Get16(records.imageMech, 5), Get16(records.imageMech, 14));
}

int ScannerBRMLq1xxDeviceTemplate::UpdateScannerConfig() {
    const std::array<brm::tpl::ConfigCopy, 3> copies{{{0x21, records.printer, PRT_Confi_old, sizeof PRT_Confi_old},
                                                      {0x22, records.imgAcq, ImgAcqParams_old, sizeof ImgAcqParams_old},
                                                      {0x23, records.scanCfg, SCAN_CfgL_old, sizeof SCAN_CfgL_old}}};
    return brm::tpl::UpdateConfigCopies(*this, copies);
}

// ---- Mechanical configuration --------------------------------------------------------------------

namespace {
std::array<brm::tpl::MechRecord, 5> SendOrder(brm::tpl::Lq1xxRecords& r) {
    return {{{0x40, r.imageMech, 70},
             {0x41, r.motor, 58},
             {0x42, r.scanMech, 16},
             {0x43, r.micrHead, 5},
             {0x44, r.printerHead, 15}}};
}
std::array<brm::tpl::MechRecord, 5> FileOrder(brm::tpl::Lq1xxRecords& r) {
    return {{{0x42, r.scanMech, 16},
             {0x43, r.micrHead, 5},
             {0x40, r.imageMech, 70},
             {0x44, r.printerHead, 15},
             {0x41, r.motor, 58}}};
}
} // namespace

int ScannerBRMLq1xxDeviceTemplate::SetMechConfig(unsigned char* file, int save) {
    return brm::tpl::SetMechConfigSteps(*this, 1, file, save);
}

int ScannerBRMLq1xxDeviceTemplate::GetMechConfig(unsigned char* file, int load) {
    return brm::tpl::GetMechConfigSteps(*this, file, load);
}

int ScannerBRMLq1xxDeviceTemplate::ScannerMechConfig(int send) {
    return brm::tpl::ExchangeMechRecords(*this, send, SendOrder(records));
}

int ScannerBRMLq1xxDeviceTemplate::LoadActualMechConfig() {
    return brm::tpl::LoadMechRecords(*this, FileOrder(records));
}

int ScannerBRMLq1xxDeviceTemplate::SaveNewMechConfig() {
    return brm::tpl::SaveMechRecords(*this, FileOrder(records), Get16(records.imageMech, 5));
}

// ---- MICR gain -----------------------------------------------------------------------------------

int ScannerBRMLq1xxDeviceTemplate::SetConfig_MicrGain(unsigned gain, unsigned) {
    configuredGain = currentGain = std::clamp(gain, 10u, 1000u);
    return 1;
}

int ScannerBRMLq1xxDeviceTemplate::SetConfig_MicrAgc(unsigned on, unsigned) {
    agc = on != 0 ? 1 : 0;
    return 1;
}

unsigned ScannerBRMLq1xxDeviceTemplate::SelectPrintPosition(unsigned, unsigned second) {
    return second;
}

// ---- Feeding and printing ------------------------------------------------------------------------

int ScannerBRMLq1xxDeviceTemplate::EnableScan(int enable) {
    if (configured == 0)
        enable = 0;
    cropDone = settings.cropEnable != 0 ? 0 : 1;
    frontImageReady = rearImageReady = frontImageRequested = rearImageRequested = micrReady = 0;
    imagesComplete = 0;
    ++documentFlagResets;
    if (enable != 0) {
        unsigned status = 0, errors = 0;
        const int result = GetStatus(&status, &errors);
        if (result == 0 || (status & 0x00000008u) != 0)
            return 0;
        if ((StatusByte0() & 0x06) == 0)
            return EnableNextScan();
        return result;
    }
    const int sent = commands->AbortIfNotStarted();
    brm::SleepMs(30);
    return sent != 0 ? ReadStatus() : 0;
}

int ScannerBRMLq1xxDeviceTemplate::EnableNextScan() {
    if ((DocumentByte() & 0x02) == 0) {
        DoLog.Logf(CLog::kLevelInterface,
                   "New doc, reset gain=%d, old=%d (ScannerBRMLq1xxDeviceTemplate::EnableNextScan)\r\n",
                   int(configuredGain), int(currentGain));
        currentGain = configuredGain;
    }
    ScannerConfig();
    if (SendPrintData() == 0)
        return 0;
    const int mode = settings.scanMode;
    const uint8_t code = mode == 1 ? 3 : mode == 2 ? 0 : mode == 3 ? 4 : 1;
    unsigned char arm[6] = {1, 1, code, 0, 0, 0};
    return commands->SendCommand(arm);
}

int ScannerBRMLq1xxDeviceTemplate::SetDestinationPocket(unsigned pocket) {
    unsigned char record[6] = {10, 0, uint8_t(pocket != 0 ? 1 : 0), 0, 0, 0};
    return commands->SendCommand(record);
}

int ScannerBRMLq1xxDeviceTemplate::EjectDocument() {
    return EjectDocument(0);
}

int ScannerBRMLq1xxDeviceTemplate::EjectDocument(unsigned pocket) {
    const int mode = settings.scanMode;
    const uint8_t code = pocket == 1 ? 0 : pocket == 2 ? 2 : (mode == 1 || mode == 2) ? 2 : 0;
    unsigned char record[6] = {2, 0, code, 0, 0, 0};
    return commands->SendCommand(record);
}

int ScannerBRMLq1xxDeviceTemplate::Frank(unsigned short value) {
    unsigned char record[8] = {12, 0, uint8_t(value >> 8), uint8_t(value), 0, 0, 0, 0};
    return commands->SendCommand(record);
}

int ScannerBRMLq1xxDeviceTemplate::SetConfig_ScanMode(unsigned mode) {
    settings.scanMode = int32_t(std::min(mode, 3u));
    return 1;
}

int ScannerBRMLq1xxDeviceTemplate::SendPrintData() {
    const bool rear = (DocumentByte() & 0x02) != 0 && (StatusByte0() & 0x08) == 0;
    if (!rear)
        return UpdateDescriptor(0x27) != 0
                   ? commands->SendPrintData(reinterpret_cast<char*>(printBuffer), kPrintBufferSize)
                   : 0;
    // A rear endorsement is sent mirrored over the document's length.
    int64_t length = documentLength;
    if (settings.scanMode == 3) {
        const int64_t steps = Get16(records.motor, 0);
        // Without a step count per metre the length is unknown: nothing is mirrored in.
        length = steps != 0 ? (int64_t(Get16(records.scanCfg, 2)) * 10000 - 3570000) / steps : 0;
    }
    const unsigned density = brm::tpl::kDensityTable[(records.printer[0] >> 1) & 7];
    const uint64_t wanted = uint64_t(length) * density / 100;
    const unsigned columns =
        length < 0 ? kPrintBufferSize / 2 : unsigned(std::min<uint64_t>(wanted, kPrintBufferSize / 2));
    std::vector<uint8_t> mirrored;
    try {
        mirrored.assign(kPrintBufferSize, 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    for (unsigned i = 0; i < columns; ++i)
        std::memcpy(mirrored.data() + 2 * (columns - 1 - i), printBuffer + 2 * i, 2);
    if (UpdateDescriptor(0x27) == 0)
        return 0;
    return commands->SendPrintData(reinterpret_cast<char*>(mirrored.data()), kPrintBufferSize);
}

int ScannerBRMLq1xxDeviceTemplate::SetBmpToPrint(unsigned char* bits, unsigned width, unsigned height,
                                                 unsigned position, unsigned flags) {
    return brm::tpl::Place12Dot(printBuffer, kPrintBufferSize, bits, width, height, position, flags,
                                (records.printer[0] >> 1) & 7, modelDirection != 0);
}

int ScannerBRMLq1xxDeviceTemplate::StringToPrint(unsigned char* text, unsigned length, unsigned position,
                                                 unsigned flags) {
    return brm::tpl::RenderedStringToPrint(*this, settings.font12dot, text, length, position, flags);
}

// ---- MICR capture --------------------------------------------------------------------------------

int ScannerBRMLq1xxDeviceTemplate::ReadMicrSamples(unsigned char, unsigned char* buffer, unsigned bytes) {
    if (UpdateDescriptor(0x26) == 0)
        return 0;
    return commands->ReadMicrSamples(buffer, bytes);
}

int ScannerBRMLq1xxDeviceTemplate::FetchSamples(unsigned bytes) {
    const unsigned n = bytes / 2;
    std::memset(samples, 0, kSampleBuffer);
    const int result = ReadMicrSamples(0, reinterpret_cast<unsigned char*>(samples), bytes);
    // The orientation bit: samples arrive reversed unless it matches the model, inverted when set.
    const int oriented = (StatusByte0() & 0x08) != 0 ? 1 : 0;
    if (oriented != modelDirection)
        std::reverse(samples, samples + n);
    if (oriented != 0)
        for (unsigned i = 0; i < n; ++i)
            samples[i] = uint16_t(65535 - samples[i]);
    if (micrSaveSamples != 0)
        brm::tpl::DumpSamples("Lq2MICRSamples.dat", samples, bytes);
    NotifyMicrSamplesReady(samples, bytes);
    return result;
}

int ScannerBRMLq1xxDeviceTemplate::GetMicr(unsigned char, unsigned count) {
    DoLog.Logf(CLog::kLevelProgress, "Start ReadMicr\n");
    const unsigned bytes = count > 32718 ? 65436 : 2 * count, n = bytes / 2;
    const uint32_t resets = documentFlagResets;
    const int result = FetchSamples(bytes);
    if (agc == 0) {
        currentGain = configuredGain;
    } else {
        unsigned high = 0, low = 0;
        for (unsigned i = 4; i < n; ++i) {
            high += samples[i] == 65535;
            low += samples[i] <= 1;
        }
        if (high == 0 && low == 0 && currentGain < 255)
            currentGain = 255;
        else if (high > 10 || low > 10)
            currentGain = 0;
    }
    if (settings.micrEnable != 0 && bytes != 0) {
        if (result != 0) {
            {
                // The decoder's text is the last decode of any scanner: the document keeps a copy.
                brm::micr::MicrEntry hold;
                micr.MICRDecode(samples, n, brm::tpl::MicrDecoderType(settings.micrFont), 0, 0);
                const char* text = micr.MICRGetCodeline(unsigned(settings.micrSpaces), '@');
                std::snprintf(codelineCopy, sizeof codelineCopy, "%s", text != nullptr ? text : "");
            }
            codelinePtr = codelineCopy;
            if (settings.frankerMode == 2)
                Frank(Micr::MicrCheckOk(codelinePtr, uint8_t(settings.frankerBadQty)) != 0 ? 1 : 0);
            DoLog.Logf(CLog::kLevelProgress, "%s", codelinePtr != nullptr ? codelinePtr : "");
        } else {
            codelinePtr = nullptr;
        }
        // A samples event handler that moved on to the next document leaves it without MICR.
        if (documentFlagResets == resets)
            micrReady = 1;
        NotifyMicrReady();
    } else {
        // Nothing decoded: the document has no code line, not the last document's.
        codelinePtr = nullptr;
    }
    DoLog.Logf(CLog::kLevelProgress, "End ReadMicr\n");
    return result;
}

int ScannerBRMLq1xxDeviceTemplate::GetMicrRaw(unsigned char, unsigned count) {
    DoLog.Logf(CLog::kLevelProgress, "Start ReadMicr\n");
    return FetchSamples(count > 32718 ? 65436 : 2 * count);
}

int ScannerBRMLq1xxDeviceTemplate::NotifyMicrSamplesReady(uint16_t* buffer, unsigned bytes) {
    return brm::tpl::NotifySamples(*this, buffer, bytes);
}

int ScannerBRMLq1xxDeviceTemplate::NotifyMicrReady() {
    DoLog.Logf(CLog::kLevelDeviceEvent, "Micr Rdy\n");
    if (eventsEnabled != 0 && eventFunctions[1] != nullptr)
        eventFunctions[1](3, reinterpret_cast<uint64_t>(codelinePtr));
    return 1;
}

char* ScannerBRMLq1xxDeviceTemplate::GetCodelinePtr() {
    if (micrReady != 0)
        return codelinePtr;
    if (eventsEnabled != 0 || ReadStatus() == 0 || (DocumentByte() & 0x10) == 0)
        return nullptr;
    return GetMicr(0, Get16(records.status, 11)) != 0 ? codelinePtr : nullptr;
}

void* ScannerBRMLq1xxDeviceTemplate::GetMICRPtr() {
    if (micrReady != 0)
        return &sampleRecord;
    if (eventsEnabled != 0 || ReadStatus() == 0 || (DocumentByte() & 0x10) == 0)
        return nullptr;
    return GetMicrRaw(0, Get16(records.status, 11)) != 0 ? &sampleRecord : nullptr;
}

// ---- Settings, CFG files and light ---------------------------------------------------------------

int ScannerBRMLq1xxDeviceTemplate::LoadFromIniMem(brm::CIniMem& ini) {
    const brm::host::IniContext context{0, brm::host::Get32(records.scanMech, 10), nullptr};
    if (brm::host::LoadFromIniMem(Family::k1xx, deviceSettings, ini, context) == 0)
        return 0;
    ApplySettings();
    return 1;
}

void ScannerBRMLq1xxDeviceTemplate::ApplySettings() {
    const brm::host::DeviceSettings& d = deviceSettings;
    brm::tpl::Lq1xxSettings& s = settings;
    brm::tpl::CopyCommonSettings(s, d);
    s.scanMode = d.scanMode;
    std::memcpy(s.font12dot, d.printerFont, sizeof s.font12dot);
    s.font12dot[sizeof s.font12dot - 1] = 0;
    micrSaveSamples = d.micrSaveSamples;
    configuredGain = currentGain = unsigned(std::clamp(d.micrGain, 10, 1000));
    agc = d.micrAgc != 0 ? 1 : 0;
    records.scanCfg[0] = d.frankerMode;
    records.scanCfg[1] = d.frankerBadQtyAllowed;
    Put16(records.scanCfg, 2, d.kioskBackEndorseStepQty);
}

int ScannerBRMLq1xxDeviceTemplate::SaveToINIFile(char* file, char* section) {
    brm::host::DeviceSettings saved = deviceSettings;
    saved.scanMode = settings.scanMode;
    saved.micrGain = int(configuredGain);
    saved.micrAgc = int(agc);
    saved.frankerMode = records.scanCfg[0];
    saved.frankerBadQtyAllowed = records.scanCfg[1];
    saved.kioskBackEndorseStepQty = Get16(records.scanCfg, 2);
    return brm::host::SaveToINIFile(Family::k1xx, saved, file, section);
}

int ScannerBRMLq1xxDeviceTemplate::LoadFromCFGFile(char* path) {
    return brm::tpl::LoadCfgFile<brm::host::MechRecords1xx>(records, path);
}

int ScannerBRMLq1xxDeviceTemplate::SaveToCFGFile(char* path) {
    return brm::tpl::SaveCfgFile<brm::host::MechRecords1xx>(records, path);
}

int ScannerBRMLq1xxDeviceTemplate::ConfigPrinter(int enable, unsigned intensity, unsigned density) {
    brm::host::PrinterConfig p;
    p.flags = records.printer[0];
    brm::host::ConfigPrinter(Family::k1xx, p, enable, intensity, density, 0);
    records.printer[0] = uint8_t(p.flags);
    brm::host::Put32(records.printer, 1, uint32_t(p.word1));
    brm::host::Put32(records.printer, 5, uint32_t(p.word2));
    return 1;
}

int ScannerBRMLq1xxDeviceTemplate::LightPercentages(int red, int green, int blue, unsigned* r, unsigned* g,
                                                    unsigned* b) {
    return brm::tpl::SettingsLightPercentages(red, green, blue, r, g, b);
}

int ScannerBRMLq1xxDeviceTemplate::ConfigFrontLightGain(unsigned gainSlot, unsigned ledSlot, unsigned r,
                                                        unsigned g, unsigned b, unsigned uv, unsigned percent,
                                                        unsigned override) {
    return brm::tpl::ConfigSideLight(*this, Family::k1xx, brm::host::Side::front, gainSlot, ledSlot, r, g, b, uv,
                                     percent, override);
}

int ScannerBRMLq1xxDeviceTemplate::ConfigRearLightGain(unsigned gainSlot, unsigned ledSlot, unsigned r,
                                                       unsigned g, unsigned b, unsigned uv, unsigned percent,
                                                       unsigned override) {
    return brm::tpl::ConfigSideLight(*this, Family::k1xx, brm::host::Side::rear, gainSlot, ledSlot, r, g, b, uv,
                                     percent, override);
}

brm::host::CfgDataState ScannerBRMLq1xxDeviceTemplate::CfgState() {
    brm::host::CfgDataState state;
    state.profiles = profiles;
    state.imageMechanics = records.imageMech;
    state.scanMechanics = records.scanMech;
    state.deviceRecord = records.deviceData;
    state.counterRecord = records.counter;
    state.numbers = &documentNumbers;
    return state;
}

int ScannerBRMLq1xxDeviceTemplate::GetCfgData(unsigned type, unsigned char* data, unsigned length) {
    brm::tpl::CfgDataLinkOf<ScannerBRMLq1xxDeviceTemplate> link(*this);
    brm::host::CfgDataState state = CfgState();
    return brm::host::GetCfgData(Family::k1xx, link, state, type, data, length);
}

int ScannerBRMLq1xxDeviceTemplate::SetCfgData(unsigned type, unsigned char* data, unsigned length) {
    brm::tpl::CfgDataLinkOf<ScannerBRMLq1xxDeviceTemplate> link(*this);
    brm::host::CfgDataState state = CfgState();
    return brm::host::SetCfgData(Family::k1xx, link, state, type, data, length);
}

// ---- Image acquisition ---------------------------------------------------------------------------

int ScannerBRMLq1xxDeviceTemplate::GetImages(unsigned char document, unsigned mode) {
    DoLog.Logf(75, "Start GetImages\n");
    const bool skip = settings.scanMode == 3 && DocumentReversed();
    brm::tpl::ImagesSteps(*this, document, mode, skip, [] { DoLog.Logf(75, "End GetImages\n"); });
    iFirstImage = 0; // the transport's check of a first image is for the first document only
    return 1;
}

unsigned ScannerBRMLq1xxDeviceTemplate::GetLowerEdgePosition(int side) const {
    return brm::tpl::LowerEdgeSteps(*this, side);
}

unsigned ScannerBRMLq1xxDeviceTemplate::GetUpperEdgePosition(int side) const {
    return brm::tpl::UpperEdgeSteps(*this, side, ModuleGoodPixels(side));
}

void ScannerBRMLq1xxDeviceTemplate::CropFrontAndRear() {
    brm::host::CropFrontAndRear(frontCrop, rearCrop, CropOf(frontLines), &auxFrontLines, CropOf(rearLines));
}

void ScannerBRMLq1xxDeviceTemplate::CropFrontOnly() {
    brm::host::CropFrontOnly(frontCrop, CropOf(frontLines), &auxFrontLines);
}

void ScannerBRMLq1xxDeviceTemplate::CropRearOnly() {
    brm::host::CropRearOnly(rearCrop, CropOf(rearLines));
}

brm::host::CropImage ScannerBRMLq1xxDeviceTemplate::CropOf(brm::CLoadScanLines& lines) const {
    return {&lines, scanResolution, unsigned(lines.m_bitsPerPixel)};
}

void ScannerBRMLq1xxDeviceTemplate::ImgSetup(int side) {
    brm::CLoadScanLines& lines = side == 0 ? frontLines : rearLines;
    lines.m_bitmapWord1 = int(scanResolution);
    // The front runs left to right when the model's feed matches the document's, the rear the other way.
    const bool frontLeftToRight = (modelDirection != 0) == DocumentReversed();
    const bool rightToLeft = side == 0 ? !frontLeftToRight : frontLeftToRight;
    lines.m_kind = 2 | (rightToLeft ? brm::CLoadScanLines::kRightToLeft : 0) |
                   (ModuleTopDown(side) ? brm::CLoadScanLines::kMirrored : 0);
    if (side == 0) {
        auxFrontLines.m_bitmapWord1 = lines.m_bitmapWord1;
        auxFrontLines.m_kind = lines.m_kind;
    }
}

int ScannerBRMLq1xxDeviceTemplate::GetImageFront(unsigned char, unsigned mode, int, unsigned resolution, unsigned grey,
                                                 int bottom, int top, int, int) {
    frontLines.CLSDelete();
    auxFrontLines.CLSDelete();
    return ReadSideImage(0, mode, resolution, grey, bottom, top);
}

int ScannerBRMLq1xxDeviceTemplate::GetImageRear(unsigned char, unsigned mode, int, unsigned resolution, unsigned grey,
                                                int bottom, int top, int, int) {
    rearLines.CLSDelete();
    return ReadSideImage(1, mode, resolution, grey, bottom, top);
}

int ScannerBRMLq1xxDeviceTemplate::ReadSideImage(int side, unsigned mode, unsigned resolution, unsigned grey,
                                                 int bottom, int top) {
    ImgSetup(side);
    uint8_t* request = records.imageRequest;
    std::memset(request, 0, sizeof records.imageRequest);
    request[0] = uint8_t(side);
    request[2] = 2;
    const unsigned m = ModuleResolution(side);
    const unsigned lower = GetLowerEdgePosition(side);
    const unsigned first = Get16(records.status, side == 0 ? 7 : 9);
    const unsigned n = Get16(records.status, 5);
    Put16(request, 3, uint16_t(first));
    Put16(request, 5, uint16_t(first + n));
    const uint16_t w = brm::host::LineBytesOf(ModuleTotalPixels(side));
    // The kept edges are measured at the module's resolution; the 1xx compensates on the host.
    return brm::tpl::ReadSideSteps(
        *this, {side, mode, n, w, Get16(records.status, 3), m, lower, bottom, top, 9, false, grey, resolution});
}

unsigned char* ScannerBRMLq1xxDeviceTemplate::GetDIBPtr(int side) { return brm::tpl::AuxAwareDib(*this, side); }

int ScannerBRMLq1xxDeviceTemplate::NotifyFrontImageReady() {
    return brm::host::RaiseEvent(*this, "FrontImg Rdy\n", 2, 4, reinterpret_cast<uint64_t>(GetDIBPtr(0)));
}

int ScannerBRMLq1xxDeviceTemplate::NotifyRearImageReady() {
    return brm::host::RaiseEvent(*this, "RearImg Rdy\n", 3, 5, reinterpret_cast<uint64_t>(GetDIBPtr(1)));
}

int ScannerBRMLq1xxDeviceTemplate::ReadNewImage(unsigned side, unsigned grey, unsigned c, unsigned resolution, int e,
                                                int f, int bottom, int top) {
    return brm::tpl::StoreImageRequest(*this, side, grey, c, resolution, e, f, bottom, top, [this] {
        if ((DocumentByte() & 0x0C) == 0x0C)
            GetImages(0, imageMode);
    });
}

int ScannerBRMLq1xxDeviceTemplate::SelectImageTypeToRead(LQ2_IMAGE_SELECT select) {
    imageSelect = int32_t(select) == 1 ? 1 : 0;
    return 1;
}

namespace {
// A side's DIB when it is ready, else read now when events are off and the scanner holds images.
unsigned char* SideDib(ScannerBRMLq1xxDeviceTemplate& t, int side) {
    int32_t& ready = side == 0 ? t.frontImageReady : t.rearImageReady;
    if (ready != 0 && t.cropDone != 0)
        return t.GetDIBPtr(side);
    if (t.eventsEnabled != 0 || t.ReadStatus() == 0 || (t.DocumentByte() & 0x0C) != 0x0C)
        return nullptr;
    t.GetImages(0, t.imageMode);
    return ready != 0 && t.cropDone != 0 ? t.GetDIBPtr(side) : nullptr;
}
} // namespace

unsigned char* ScannerBRMLq1xxDeviceTemplate::GetFrontDIBPtr() {
    unsigned char* dib = SideDib(*this, 0);
    imageSelect = 0;
    return dib;
}

unsigned char* ScannerBRMLq1xxDeviceTemplate::GetRearDIBPtr() {
    return SideDib(*this, 1);
}

int ScannerBRMLq1xxDeviceTemplate::ResetImageAcq() {
    frontImageReady = rearImageReady = 0;
    return 1;
}
