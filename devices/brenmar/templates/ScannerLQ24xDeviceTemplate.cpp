#include "ScannerLQ24xDeviceTemplate.h"

#include "BrmLog.h"
#include "Clock.h"
#include "FirmwareDecision.h"
#include "Events.h"
#include "TemplateCore.h"
#include "HostLinks.h"
#include "MicrLock.h"
#include "host/CfgData.h"
#include "host/EdgesAndLight.h"
#include "host/MechCfgFile.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

using brm::CLog;
using brm::DoLog;
using brm::tpl::Get16;
using brm::tpl::NotAvailable;
using brm::tpl::Put16;
namespace st = brm::tpl::status38;

#define LQ24X_NOT_AVAILABLE(name) NotAvailable("ScannerLQ24xDeviceTemplate::" name)

namespace {

// Document flags of a status slot.
constexpr uint16_t kFlagFront = 0x0004, kFlagRear = 0x0008;
constexpr uint16_t kFlagErrors = 0x0200 | 0x0400 | 0x0800 | 0x1000 | 0x4000;
// Full set-ups one status request may run while the scanner keeps losing its set-up.
constexpr int kMaxFullSetups = 3;

} // namespace

ScannerLQ24xDeviceTemplate::ScannerLQ24xDeviceTemplate()
    : TemplateTransfers(brm::tpl::kVectorLimit), samples(new uint16_t[kSampleBuffer / 2]()),
      alternateSamples(new uint16_t[kSampleBuffer / 2]()), printerText(new brm::PrinterString()),
      printBuffer(new uint8_t[kPrintBufferSize]()), profiles(new brm::host::ProfileStore()),
      onBoardTables(new brm::host::OnBoardTables()) {
    brm::tpl::Register(codec_, records);
}

ScannerLQ24xDeviceTemplate::~ScannerLQ24xDeviceTemplate() {
    delete[] longImage;
    delete onBoardTables;
    delete profiles;
    delete[] printBuffer;
    delete printerText;
    delete[] alternateSamples;
    delete[] samples;
}

uint8_t* ScannerLQ24xDeviceTemplate::ProfileOf(unsigned id) {
    return brm::tpl::ProfileOfFileId(*profiles, id);
}

// ---- Start-up ---------------------------------------------------------------------------------

int ScannerLQ24xDeviceTemplate::Init(char* firmwareFile, CLq2Info& info, _USB_DEVICE_DESCRIPTOR& descriptor) {
    brm::CLq220FilesBuilderSplitter files;
    const brm::tpl::FirmwareChoice choice =
        brm::tpl::DecideFirmware(firmwareFile, info, descriptor, true, files);
    if (!choice.decided)
        return 0;
    specialScanLevel = 2;
    int result = 1;
    if (choice.download) {
        result = commands->LoadFW(files.GetFwLoaderData(), reinterpret_cast<char*>(files.GetFwFinalData()));
        if (result != 0) {
            brm::SleepMs(600);
            result = commands->LoadFPGA(files.GetFpgaData(), files.GetFpga2Data(), files.GetFpgaSize(),
                                        choice.fpgaMode);
        }
        if (result != 0 && files.GetFwEnergyStarData() != nullptr)
            result = Download_Fw_EnergySave(reinterpret_cast<_INTEL_HEX_RECORD*>(files.GetFwEnergyStarData()),
                                            files.GetFwEnergyStarSize() / sizeof(_INTEL_HEX_RECORD));
    }
    if (result != 0) {
        result = Download_FullSetup(1);
        UpdScannerFeatures(descriptor.bcdDevice);
    }
    return result;
}

int ScannerLQ24xDeviceTemplate::Download_Fw_EnergySave(_INTEL_HEX_RECORD* hex, unsigned count) {
    std::vector<uint8_t> image;
    try {
        image.assign(brm::tpl::kEnergySaveImage, 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    energySaveDownload = 1;
    records.energySave[0] = 1;
    if (UpdateDescriptor(0xFF00) == 0) {
        energySaveDownload = records.energySave[0] = 0;
        return 0;
    }
    unsigned length = 0;
    const bool inRange = brm::tpl::FlattenEnergySave(hex, count, image.data(), &length);
    const int sent = inRange ? commands->SendLongData(23, image.data(), length) : 0;
    energySaveDownload = records.energySave[0] = 0;
    const int closed = UpdateDescriptor(0xFF00);
    return sent != 0 && closed != 0 ? 1 : 0;
}

int ScannerLQ24xDeviceTemplate::UpdScannerFeatures(unsigned deviceRelease) {
    printerKind = 0;
    printHeadHeight = 12;
    printResolution = 96;
    printHeadVariant = 1;
    printerFeature5 = 1;
    statusRequestFeature = deviceRelease == 3 ? 1 : 0;
    printerText->SetPrintHead(printHeadHeight, printHeadVariant);
    return 1;
}

int ScannerLQ24xDeviceTemplate::ConnectionMade(int enabled) {
    return brm::tpl::ResetConnection(*this, enabled);
}

// ---- Descriptors and raw transfers ---------------------------------------------------------------

int ScannerLQ24xDeviceTemplate::GetDescriptor(int id, unsigned size) {
    if (id != 1 && id != 2 && EnterActiveMode() == 0)
        return 0;
    return brm::tpl::ReadVector(*this, codec_, id, size);
}

int ScannerLQ24xDeviceTemplate::ScannerRs232Send(unsigned char* data, unsigned length) {
    return brm::tpl::Rs232Send(*this, data, length);
}

int ScannerLQ24xDeviceTemplate::GetRs232Data(unsigned count) {
    return brm::tpl::FetchRs232(*this, count, brm::host::Rs232Ring::kSize);
}

// ---- Status ------------------------------------------------------------------------------------

const uint8_t* ScannerLQ24xDeviceTemplate::CurrentSlot() const {
    return brm::tpl::SlotOf(records.status, currentDocument);
}

int ScannerLQ24xDeviceTemplate::ReadStatus(int mode) {
    if (statusRequestFeature != 0 && mode != lastStatusRequestMode) {
        lastStatusRequestMode = mode;
        unsigned char frame[6] = {14, uint8_t(mode)};
        commands->SendCommand(frame);
    }
    std::memset(records.status, 0, sizeof records.status);
    const int result = GetDescriptor(2, sizeof records.status);
    if (result == 0)
        return 0;
    const uint8_t* a = records.status + st::kSlotA;
    if ((Get16(a, st::kFlags) & kFlagFront) != 0 && linesPerInch != 0)
        documentLength = unsigned(Get16(a, st::kLength)) * 254 / linesPerInch;
    uint16_t general = General();
    const bool idle =
        enabledDocument == currentDocument && (general & 0x0028) == 0 && settings.specialMode != 2;
    general = uint16_t(idle ? general | 0x0040 : general & ~0x0040);
    Put16(records.status, st::kGeneral, general);
    if ((general & (0x0008 | 0x0010 | 0x0080)) == 0)
        SendTimeStamp();
    return 1;
}

int ScannerLQ24xDeviceTemplate::CheckForCmdOnPoll() {
    imageReadRequest = 0;
    return 1;
}

int ScannerLQ24xDeviceTemplate::Poll() {
    if (ReadStatus(1) == 0)
        return 0;
    if (settings.specialMode == 2 && LongImage_Check() == 1) {
        frontImageReady = imagesComplete = 1;
        NotifyFrontImageReady();
    }
    return brm::tpl::PollSteps(*this);
}

int ScannerLQ24xDeviceTemplate::ScannerStatusChanged() {
    return brm::tpl::StatusChangedSteps(*this, settings.specialMode == 2);
}

int ScannerLQ24xDeviceTemplate::NotifyStatusChanged() {
    if (eventsEnabled != 0 && eventFunctions[0] != nullptr)
        eventFunctions[0](2, 0);
    return 1;
}

int ScannerLQ24xDeviceTemplate::GetStatus(unsigned* status, unsigned* errors) {
    unsigned s = 0, e = 0;
    if (status != nullptr)
        *status = 0;
    if (errors != nullptr)
        *errors = 0;
    int last = 1;
    for (int setups = 0;;) {
        if (ReadStatus(1) == 0)
            return 0;
        const uint16_t rs232 = Get16(records.status, st::kRs232);
        last = rs232 != 0 ? GetRs232Data(rs232) : 1;
        if (last != 0 && InPowerSave() && (Sensor() & 0x0002) != 0)
            last = Cmd_ExitPowerSave();
        if (last == 0 || InPowerSave() || !SetupLost())
            break;
        if (setups == kMaxFullSetups) {
            DoLog.Logf(CLog::kLevelInterface, "ERROR: scanner keeps losing its setup\n");
            return 0;
        }
        ++setups;
        last = Download_FullSetup(0);
        if (last == 0)
            break;
    }
    if (last == 0)
        return 0;
    ComposeStatusWords(s, e);
    if (status != nullptr)
        *status = s;
    if (errors != nullptr)
        *errors = e;
    return 1;
}

void ScannerLQ24xDeviceTemplate::ComposeStatusWords(unsigned& s, unsigned& e) {
    brm::tpl::ComposeStatus38(*this, s, e, true, settings.specialMode, settings.frontEnable != 0,
                              settings.rearEnable != 0,
                              [this] { return settings.specialMode == 2 && LongImage_Check() == 1; });
}

int ScannerLQ24xDeviceTemplate::ClearErrors() {
    return brm::tpl::ClearErrorsSteps(
        *this, kFlagErrors, [this] { return ReadStatus(1); },
        [this](unsigned char* frame, bool* sent) { return WakeUpSend(frame, sent); }, false);
}

int ScannerLQ24xDeviceTemplate::ClearPowerOnFlag() {
    unsigned char frame[6] = {3};
    return WakeUp_SendCommand(frame);
}

int ScannerLQ24xDeviceTemplate::GetOperatingMode(unsigned* mode) {
    if (mode != nullptr)
        *mode = brm::tpl::Get32(records.scanMech, 28);
    return 1;
}

int ScannerLQ24xDeviceTemplate::MaintenanceMode(unsigned on) {
    unsigned char frame[6] = {11, uint8_t(on != 0 ? 1 : 0)};
    return WakeUp_SendCommand(frame);
}

// ---- Power saving --------------------------------------------------------------------------------

int ScannerLQ24xDeviceTemplate::WakeUp_SendCommand(unsigned char* frame) {
    return WakeUpSend(frame, nullptr);
}

int ScannerLQ24xDeviceTemplate::WakeUpSend(unsigned char* frame, bool* sent) {
    if (sent != nullptr)
        *sent = false;
    const uint8_t code = frame[0];
    bool needsAwake = !(code == 3 || code == 6 || code == 7 || code == 8 || code == 16);
    int result = 1;
    bool asleep = false;
    if (setupInProgress == 0) {
        if (ReadStatus(0) == 0)
            return 0;
        if ((Sensor() & 0x0002) != 0)
            needsAwake = true;
        if (InPowerSave() && needsAwake) {
            result = Cmd_ExitPowerSave();
            if (result != 0)
                result = Download_FullSetup(0);
        } else if (!InPowerSave() && SetupLost()) {
            result = Download_FullSetup(0);
        }
        asleep = InPowerSave();
    }
    if (asleep || result == 0)
        return result;
    result = commands->SendCommand(frame);
    if (sent != nullptr)
        *sent = result != 0;
    return result;
}

int ScannerLQ24xDeviceTemplate::Cmd_ExitPowerSave() {
    if (!InPowerSave())
        return 1;
    int result = 1;
    for (int tries = 0; tries < 4 && result != 0 && InPowerSave(); ++tries) {
        unsigned char frame[6] = {13};
        result = commands->SendCommand(frame);
        if (result != 0)
            result = ReadStatus(0);
    }
    return InPowerSave() ? 0 : result;
}

int ScannerLQ24xDeviceTemplate::EnterActiveMode() {
    const int result = ReadStatus(0);
    if (result == 0 || !InPowerSave())
        return result;
    // A scanner that stays asleep is not active.
    if (Cmd_ExitPowerSave() == 0)
        return 0;
    return Download_FullSetup(0);
}

int ScannerLQ24xDeviceTemplate::Running_IsInActiveMode() {
    return ReadStatus(0) != 0 && !InPowerSave() ? 1 : 0;
}

int ScannerLQ24xDeviceTemplate::SendTimeStamp() {
    return 1;
}

// ---- Configuration -------------------------------------------------------------------------------

int ScannerLQ24xDeviceTemplate::SetConfigFromIniMem(brm::CIniMem& ini) {
    // The stored copy collects every ini given; only the one given now is read.
    storedIni = ini;
    if (LoadFromIniMem(ini) == 0)
        return 0;
    const int onBoard = specialScanLevel != 0 ? 1 : 0;
    const int result = ScannerConfig(onBoard);
    ConfigSw(onBoard);
    configured = 1;
    return result;
}

int ScannerLQ24xDeviceTemplate::ConfigMicrGainOffset() {
    brm::tpl::WriteMicrOffset(records.imgAcq, int16_t(Get16(records.micrHead, 5)));
    return 1;
}

int ScannerLQ24xDeviceTemplate::ScannerConfig(int onBoard) {
    ConfigMicrGainOffset();
    micr.MICRSamplesDef(3, 0, 0, 0, 70866, 0, 0.13);
    brm::tpl::ColourModes(settings.frontColor, lightMode, scanMode);
    imageMode = scanMode; // the mode the image reads are given
    const bool special = settings.specialMode != 0;
    linesPerInch = lightMode == 3   ? (special ? 67 : 100)
                   : lightMode == 4 ? (special ? 100 : 150)
                                    : (special ? 200 : 300);
    scanResolution = special ? 200 : 300;
    onBoardCompensation = onBoard;

    unsigned fr = 0, fg = 0, fb = 0, rr = 0, rg = 0, rb = 0;
    LightPercentages(settings.frontRed, settings.frontGreen, settings.frontBlue, &fr, &fg, &fb);
    LightPercentages(settings.rearRed, settings.rearGreen, settings.rearBlue, &rr, &rg, &rb);
    const unsigned fc = unsigned(settings.frontContrast), rc = unsigned(settings.rearContrast);
    unsigned rate = linesPerInch;
    uint8_t channels = 3;
    if (scanMode == 1) {
        rate = linesPerInch * 3;
        // Slot, LED lit (red, green, blue shares) and the colour whose values it takes.
        static const unsigned kColour[4][4] = {{0, 100, 0, 1}, {0, 0, 100, 2}, {100, 0, 0, 4}, {0, 0, 0, 2}};
        for (unsigned slot = 0; slot < 4; ++slot) {
            const unsigned* c = kColour[slot];
            const unsigned percent = slot == 3 ? 0 : 100;
            ConfigFrontLightGain(slot, c[0], c[1], c[2], 0, percent, c[3]);
            ConfigRearLightGain(slot, c[0], c[1], c[2], 0, percent, c[3]);
        }
    } else {
        if (scanMode == 4) {
            rate = linesPerInch * 2;
            channels = 2;
        }
        for (unsigned slot = 0; slot < 4; ++slot) {
            switch (scanMode) {
            case 2:
                ConfigFrontLightGain(slot, fr, fg, fb, 1, fc, 0);
                break;
            case 3:
                ConfigFrontLightGain(slot, 0, 0, 0, 1, fc, 0);
                break;
            case 4:
                if (slot == 2)
                    ConfigFrontLightGain(slot, fr, fg, fb, 0, fc, 0);
                else
                    ConfigFrontLightGain(slot, 0, 0, 0, slot == 0 ? 1 : 0, fc, 0);
                break;
            default:
                ConfigFrontLightGain(slot, fr, fg, fb, 0, fc, 0);
                break;
            }
            ConfigRearLightGain(slot, rr, rg, rb, 0, rc, 0);
        }
    }
    Put16(records.imgAcq, 0, uint16_t(rate));
    records.imgAcq[2] = channels;
    CalcOnBoardCompensationParameters(onBoard != 0 ? 0 : 1);
    ConfigPrinter(settings.printerEnable, unsigned(settings.printerIntensity),
                  unsigned(settings.printerDensity), unsigned(settings.printerEconomy));
    ConfigRs232(settings.rs232Baud, unsigned(settings.rs232Parity), unsigned(settings.rs232CharLen),
                unsigned(settings.rs232StopBits));
    if (UpdateScannerConfig() == 0)
        return 0;
    unsigned char frame[6] = {7};
    WakeUp_SendCommand(frame);
    return 1;
}

void ScannerLQ24xDeviceTemplate::ConfigSw(int) {
    longImageFlag = 0;
    brm::tpl::ConfigSwSteps(*this, Get16(records.imageMech, 6), Get16(records.imageMech, 18));
}

int ScannerLQ24xDeviceTemplate::UpdateScannerConfig() {
    const std::array<brm::tpl::ConfigCopy, 4> copies{{{0x21, records.printer, PRT_Confi_old, sizeof PRT_Confi_old},
                                                      {0x22, records.imgAcq, ImgAcqParams_old, sizeof ImgAcqParams_old},
                                                      {0x23, records.scanCfg, SCAN_CfgL_old, sizeof SCAN_CfgL_old},
                                                      {0x24, records.serial, SER_Confi_old, sizeof SER_Confi_old}}};
    // A set-up sends every record; the acquisition record is followed by the on-board tables.
    return brm::tpl::UpdateConfigCopies(*this, copies, setupInProgress != 0, [this](int id) {
        if (id != 0x22 || specialScanLevel == 0)
            return true;
        const unsigned pixels = std::min(onBoardTables->pixelCount, brm::host::OnBoardTables::kMaxPixels);
        // The gain table goes even when the black levels did not.
        const int black = DownloadOnBoardCompens(0, onBoardTables->black.data(), 2 * pixels, pixels);
        const int gain = DownloadOnBoardCompens(1, onBoardTables->gain.data(), 6 * pixels, pixels);
        return black != 0 && gain != 0;
    });
}

int ScannerLQ24xDeviceTemplate::Download_FullSetup(int skipSettings) {
    setupInProgress = 1;
    int result = ReadStatus(0);
    Cmd_ExitPowerSave();
    if (result != 0) {
        if (mechFile != nullptr)
            mechFile->ReadFile(nullptr);
        result = GetMechConfig(nullptr, 1);
    }
    if (result != 0 && skipSettings == 0)
        result = SetConfigFromIniMem(storedIni);
    setupInProgress = 0;
    if (result != 0)
        result = SendTimeStamp();
    if (result != 0) {
        unsigned char frame[6] = {16, uint8_t(printMode)};
        result = commands->SendCommand(frame);
        confirmedPrintMode = result != 0 ? printMode : (printMode != 0 ? 0 : 1);
    }
    if (result != 0) {
        unsigned char frame[6] = {4};
        result = commands->SendCommand(frame);
    }
    return result;
}

// ---- Mechanical configuration --------------------------------------------------------------------

namespace {
// The records in the order they are sent to or read from the scanner, and in the file's order.
std::array<brm::tpl::MechRecord, 8> SendOrder(brm::tpl::Lq24xRecords& r) {
    return {{{0x40, r.imageMech, 76},
             {0x41, r.motor, 6},
             {0x45, r.ramp0, 320},
             {0x46, r.ramp1, 320},
             {0x42, r.scanMech, 46},
             {0x43, r.micrHead, 7},
             {0x44, r.printerHead, 15},
             {0x47, r.powerSave, 4}}};
}
std::array<brm::tpl::MechRecord, 8> FileOrder(brm::tpl::Lq24xRecords& r) {
    return {{{0x42, r.scanMech, 46},
             {0x43, r.micrHead, 7},
             {0x40, r.imageMech, 76},
             {0x44, r.printerHead, 15},
             {0x41, r.motor, 6},
             {0x45, r.ramp0, 320},
             {0x46, r.ramp1, 320},
             {0x47, r.powerSave, 4}}};
}
} // namespace

int ScannerLQ24xDeviceTemplate::SetMechConfig(unsigned char* file, int save) {
    // The records go to a scanner that is awake, so that its wake-up does not replace them. The
    // wake-up's set-up loads the scanner's image: the records and profiles held are put back.
    std::vector<uint8_t> held;
    try {
        held = brm::tpl::HoldMechRecords(*this, FileOrder(records));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const int awake = EnterActiveMode();
    brm::tpl::PutBackMechRecords(*this, FileOrder(records), held);
    return brm::tpl::SetMechConfigSteps(*this, awake, file, save);
}

int ScannerLQ24xDeviceTemplate::GetMechConfig(unsigned char* file, int load) {
    return brm::tpl::GetMechConfigSteps(*this, file, load);
}

int ScannerLQ24xDeviceTemplate::ScannerMechConfig(int send) {
    // A sleeping scanner takes the records with the set-up of its wake-up; one whose status cannot
    // be read has taken nothing.
    if (send != 0) {
        if (ReadStatus(0) == 0)
            return 0;
        if (InPowerSave())
            return 1;
    }
    return brm::tpl::ExchangeMechRecords(*this, send, SendOrder(records));
}

int ScannerLQ24xDeviceTemplate::LoadActualMechConfig() {
    return brm::tpl::LoadMechRecords(*this, FileOrder(records));
}

int ScannerLQ24xDeviceTemplate::SaveNewMechConfig() {
    return brm::tpl::SaveMechRecords(*this, FileOrder(records), Get16(records.imageMech, 6));
}

// ---- Simple operations ---------------------------------------------------------------------------

void ScannerLQ24xDeviceTemplate::SelectAlternateMicr(unsigned channel) {
    alternateMicr = channel;
}
unsigned ScannerLQ24xDeviceTemplate::SelectPrintPosition(unsigned, unsigned second) {
    return second;
}
int ScannerLQ24xDeviceTemplate::SelfCalib(unsigned) {
    return 1;
}
// The 24x has no MICR gain control and no scan mode setting.
int ScannerLQ24xDeviceTemplate::SetConfig_MicrGain(unsigned, unsigned) {
    return 0;
}
int ScannerLQ24xDeviceTemplate::SetConfig_MicrAgc(unsigned, unsigned) {
    return 0;
}
int ScannerLQ24xDeviceTemplate::SetConfig_ScanMode(unsigned) {
    return 0;
}

// ---- Feeding and printing ------------------------------------------------------------------------

int ScannerLQ24xDeviceTemplate::SendCommand(unsigned char* record) {
    return WakeUp_SendCommand(record);
}

int ScannerLQ24xDeviceTemplate::EnableScan(int enable) {
    longImageFlag = 0;
    cropDone = settings.cropEnable != 0 ? 0 : 1;
    return brm::tpl::EnableScanSteps(
        *this, enable,
        [this] {
            unsigned char stop[6] = {1, 0, 0, 0, 0, 0};
            return WakeUp_SendCommand(stop);
        },
        [this] { return ReadStatus(1); }, [this] { return InPowerSave(); });
}

int ScannerLQ24xDeviceTemplate::EnableNextScan() {
    if (EnterActiveMode() == 0)
        return 0;
    if (SendPrintData() == 0)
        return 0;
    const uint8_t kept = enabledDocument;
    enabledDocument = brm::tpl::NextDocumentNumber(enabledDocument);
    unsigned char arm[6] = {1, 1, enabledDocument, uint8_t(settings.sorterEnable != 0 ? 1 : 0), 0, 0};
    const int result = WakeUp_SendCommand(arm);
    if (result == 0)
        enabledDocument = kept;
    return result;
}

int ScannerLQ24xDeviceTemplate::EnableEarlyScan() {
    return brm::tpl::EnableEarlyScanSteps(*this);
}

int ScannerLQ24xDeviceTemplate::SetDestinationPocket(unsigned pocket) {
    unsigned char record[6] = {10, currentDocument, uint8_t(pocket != 0 ? 1 : 0), 0, 0, 0};
    return WakeUp_SendCommand(record);
}

int ScannerLQ24xDeviceTemplate::EjectDocument() {
    unsigned char record[6] = {2};
    return WakeUp_SendCommand(record);
}

int ScannerLQ24xDeviceTemplate::EjectDocument(unsigned) {
    return EjectDocument();
}

int ScannerLQ24xDeviceTemplate::Frank(unsigned short value) {
    unsigned char record[8] = {12, currentDocument, uint8_t(value >> 8), uint8_t(value), 0, 0, 0, 0};
    return WakeUp_SendCommand(record);
}

int ScannerLQ24xDeviceTemplate::SendPrintData() {
    if (printMode != confirmedPrintMode) {
        unsigned char mode[6] = {16, uint8_t(printMode)};
        if (WakeUp_SendCommand(mode) != 0)
            confirmedPrintMode = printMode;
    }
    records.printRequest[0] = 0;
    if (UpdateDescriptor(0x27) == 0)
        return 0;
    if (printMode == 1 || printerKind == 0)
        return commands->SendPrintData(reinterpret_cast<char*>(printBuffer), kPrintBufferSize);
    // Tall graphics go upside down: dot d of each 20-byte column becomes dot 159 - d.
    std::vector<uint8_t> flipped;
    try {
        flipped.assign(kPrintBufferSize, 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    for (unsigned column = 0; column < kPrintBufferSize / 20; ++column)
        for (unsigned k = 0; k < 20; ++k) {
            uint8_t v = printBuffer[column * 20 + 19 - k], r = 0;
            for (int bit = 0; bit < 8; ++bit)
                r = uint8_t(r | (((v >> bit) & 1) << (7 - bit)));
            flipped[column * 20 + k] = r;
        }
    return commands->SendPrintData(reinterpret_cast<char*>(flipped.data()), kPrintBufferSize);
}

int ScannerLQ24xDeviceTemplate::SetBmpToPrint(unsigned char* bits, unsigned width, unsigned height,
                                              unsigned position, unsigned flags) {
    if ((flags & 1) != 0) {
        printMode = 1;
        std::memset(printBuffer, 0, kPrintBufferSize);
    }
    if (width == 0 || height == 0)
        return 1;
    if (bits == nullptr)
        return 0;
    const size_t rowBytes = ((size_t(width) + 31) / 8) & ~size_t(3);
    unsigned H = (printHeadHeight + 7) / 8, M = printerFeature5;
    if (height > 16) {
        printMode = 0;
    } else {
        H = 2;
        M = 1;
    }
    if (H == 0)
        return 0;
    const unsigned density = (Get16(records.printer, 0) >> 1) & 7;
    const uint64_t F =
        printerKind == 0 || printMode == 1 ? uint64_t(brm::tpl::kDensityTable[density]) * M : 118;
    const unsigned K = kPrintBufferSize / H;
    // Only the columns that can reach the buffer are turned.
    const unsigned turned = std::min(width, K);
    std::vector<uint8_t> work;
    try {
        work.assign(size_t(H) * ((turned + 7) / 8 * 8) + 100, 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    brm::tpl::BitmapToColumns(bits, rowBytes, turned, std::min(height, printHeadHeight), H, (flags & 2) != 0,
                              work.data());
    if (printMode == 0 && printerKind == 1 && printHeadVariant != 4) {
        const unsigned blank = printHeadVariant == 3   ? 40
                               : printHeadVariant == 2 ? 80
                               : printHeadVariant == 1 ? 120
                                                       : 0;
        for (unsigned c = 0; c < turned; ++c)
            std::memset(work.data() + size_t(c) * H, 0, std::min(blank / 8, H));
    }
    uint64_t S = uint64_t(position) * F / 100;
    if (printMode == 1 && printHeadHeight > 12)
        S += 18;
    const unsigned start = unsigned(std::min<uint64_t>(S, K - 1));
    if (modelDirection == 0) {
        const unsigned n = std::min(width, start);
        for (unsigned c = 0; c < n; ++c)
            std::memcpy(printBuffer + size_t(start - c) * H, work.data() + size_t(c) * H, H);
    } else {
        const unsigned n = std::min(width, K - start);
        for (unsigned c = 0; c < n; ++c)
            std::memcpy(printBuffer + size_t(start + c) * H, work.data() + size_t(c) * H, H);
    }
    return 1;
}

int ScannerLQ24xDeviceTemplate::StringToPrint(unsigned char* text, unsigned length, unsigned position,
                                              unsigned flags) {
    unsigned width = 0, height = 0;
    if (printerText->FromStringToBmp(text, length, &width, &height, printHeadVariant) == 0)
        return 0;
    return SetBmpToPrint(const_cast<unsigned char*>(printerText->Bitmap()), width, height, position,
                         flags ^ 2);
}

int ScannerLQ24xDeviceTemplate::SetFont_StringToPrint(unsigned char* fontName, unsigned size, int b, int c) {
    const int d = int(printResolution);
    return printerText->SetFont(fontName, (size * unsigned(d) + 36) / 72, b, c,
                                settings.hostFontOffset * d / 72);
}

// ---- MICR capture --------------------------------------------------------------------------------

namespace {
// Bytes of a sample read: two per sample, at most 32718 samples.
unsigned MicrBytes(unsigned count) {
    return count > 32718 ? 65436 : 2 * count;
}

void CopyCodeline(char* to, const char* from) {
    std::snprintf(to, 200, "%s", from != nullptr ? from : "");
}
} // namespace

int ScannerLQ24xDeviceTemplate::ReadMicrSamples(unsigned char document, unsigned char* buffer,
                                                unsigned bytes) {
    if (Running_IsInActiveMode() == 0) {
        std::memset(buffer, 0, bytes);
        return 0;
    }
    records.micrRequest[0] = document;
    if (UpdateDescriptor(0x26) == 0)
        return 0;
    return commands->ReadMicrSamples(buffer, bytes);
}

int ScannerLQ24xDeviceTemplate::GetMicr(unsigned char document, unsigned count) {
    DoLog.Logf(CLog::kLevelProgress, "Start ReadMicr, ReadDocIDIndex %d\n", int(document));
    const unsigned bytes = MicrBytes(count), n = bytes / 2;
    std::memset(samples, 0, kSampleBuffer);
    std::memset(alternateSamples, 0, kSampleBuffer);
    auto* raw = reinterpret_cast<unsigned char*>(samples);
    const int result = ReadMicrSamples(document, raw, bytes);
    if (modelDirection != 0)
        std::reverse(samples, samples + n);
    // Each pair holds the alternate head's byte, then the main head's.
    for (unsigned i = 0; i < n; ++i) {
        const uint8_t alternate = raw[2 * i], main = raw[2 * i + 1];
        alternateSamples[i] = uint16_t(alternate << 8);
        samples[i] = uint16_t(main << 8);
    }
    if (micrSaveSamples != 0) {
        brm::tpl::DumpSamples("Lq2MICRSamples.dat", samples, bytes);
        brm::tpl::DumpSamples("Lq2MICRSamplesAlt.dat", alternateSamples, bytes);
    }
    if (settings.micrEnable != 0 && bytes != 0) {
        if (result != 0) {
            const unsigned type = brm::tpl::MicrDecoderType(settings.micrFont);
            // The decoder is one for the process: no other scanner's decode between ours and its text.
            auto decode = [&](uint16_t* from, char* to) {
                brm::micr::MicrEntry hold;
                micr.MICRDecode(from, n, type, 0, 0);
                CopyCodeline(to, micr.MICRGetCodeline(unsigned(settings.micrSpaces), '@'));
            };
            decode(samples, codeline);
            if (settings.frankerMode == 2)
                Frank(Micr::MicrCheckOk(codeline, uint8_t(settings.frankerBadQty)) != 0 ? 1 : 0);
            decode(alternateSamples, alternateCodeline);
            DoLog.Logf(CLog::kLevelProgress, "Codeline: %s", codeline);
            DoLog.Logf(CLog::kLevelProgress, "Alt. Codeline: %s", alternateCodeline);
        } else {
            codeline[0] = alternateCodeline[0] = 0;
        }
        micrReady = 1;
    } else {
        // Nothing decoded: the document has no code line, not the last document's.
        codeline[0] = alternateCodeline[0] = 0;
    }
    // The code line goes out even when the samples event handler moved on to the next document.
    const bool ready = micrReady != 0;
    NotifyMicrSamplesReady(samples, bytes);
    if (ready)
        NotifyMicrReady();
    DoLog.Logf(CLog::kLevelProgress, "End ReadMicr\n");
    return result;
}

int ScannerLQ24xDeviceTemplate::GetMicrRaw(unsigned char document, unsigned count) {
    DoLog.Logf(CLog::kLevelProgress, "Start ReadMicrRaw, ReadDocIDIndex %d\n", int(document));
    const unsigned bytes = MicrBytes(count);
    const int result = brm::tpl::ReadSamplesSteps(*this, document, bytes);
    if (modelDirection != 0)
        std::reverse(samples, samples + bytes / 2);
    DoLog.Logf(CLog::kLevelProgress, "End ReadMicrRaw\n");
    return result;
}

int ScannerLQ24xDeviceTemplate::NotifyMicrSamplesReady(uint16_t* buffer, unsigned bytes) {
    return brm::tpl::NotifySamples(*this, buffer, bytes);
}

int ScannerLQ24xDeviceTemplate::NotifyMicrReady() {
    DoLog.Logf(CLog::kLevelDeviceEvent, "Micr Rdy\n");
    if (eventsEnabled != 0 && eventFunctions[1] != nullptr)
        eventFunctions[1](3, reinterpret_cast<uint64_t>(codeline));
    return 1;
}

int ScannerLQ24xDeviceTemplate::ReadCurrentMicr(bool raw) {
    return brm::tpl::ReadCurrentMicrSteps(*this, raw, [this] { return ReadStatus(0); });
}

char* ScannerLQ24xDeviceTemplate::GetCodelinePtr() {
    char* selected = alternateMicr != 0 ? alternateCodeline : codeline;
    if (micrReady != 0)
        return selected;
    return ReadCurrentMicr(false) != 0 ? selected : nullptr;
}

void* ScannerLQ24xDeviceTemplate::GetMICRPtr() {
    if (micrReady != 0)
        return &sampleRecord;
    return ReadCurrentMicr(true) != 0 ? &sampleRecord : nullptr;
}

// ---- Settings, CFG files, light and on-board compensation ------------------------------------------

namespace {
using brm::host::Family;

// One side's sensor geometry from the image mechanics record.
brm::host::SensorGeometry Geometry(const uint8_t* imageMech, bool front) {
    const unsigned base = front ? 0 : 12;
    return {Get16(imageMech, base + 4), Get16(imageMech, base + 10), (Get16(imageMech, base + 2) & 0x0008) != 0};
}
} // namespace

int ScannerLQ24xDeviceTemplate::LoadFromIniMem(brm::CIniMem& ini) {
    const brm::host::IniContext context{unsigned(specialScanLevel), brm::host::Get32(records.scanMech, 28),
                                        printerText};
    if (brm::host::LoadFromIniMem(Family::k24x, deviceSettings, ini, context) == 0)
        return 0;
    ApplySettings();
    return 1;
}

void ScannerLQ24xDeviceTemplate::ApplySettings() {
    const brm::host::DeviceSettings& d = deviceSettings;
    brm::tpl::Lq24xSettings& s = settings;
    brm::tpl::CopyCommonSettings(s, d);
    s.specialMode = d.specialMode;
    s.printerEconomy = d.printerEconomyMode;
    s.hostFontOffset = d.printerHostFontOffset;
    s.sorterEnable = d.sorterEnable;
    s.rs232Baud = uint32_t(d.rs232Baud);
    s.rs232Parity = d.rs232Parity;
    s.rs232CharLen = d.rs232CharLen;
    s.rs232StopBits = d.rs232StopBits;
    micrSaveSamples = d.micrSaveSamples;
    Put16(records.scanCfg, 0, d.doubleFeedDelay);
    records.scanCfg[2] = d.doubleFeedMode;
    records.scanCfg[3] = d.feedSolenoidMode;
    records.scanCfg[4] = d.frankerMode;
    records.scanCfg[5] = d.frankerBadQtyAllowed;
    records.scanCfg[6] = d.specialMode;
}

int ScannerLQ24xDeviceTemplate::SaveToINIFile(char* file, char* section) {
    brm::host::DeviceSettings saved = deviceSettings;
    saved.doubleFeedDelay = Get16(records.scanCfg, 0);
    saved.doubleFeedMode = records.scanCfg[2];
    saved.feedSolenoidMode = records.scanCfg[3];
    saved.frankerMode = records.scanCfg[4];
    saved.frankerBadQtyAllowed = records.scanCfg[5];
    saved.specialMode = records.scanCfg[6];
    saved.sorterEnable = settings.sorterEnable;
    return brm::host::SaveToINIFile(Family::k24x, saved, file, section);
}

int ScannerLQ24xDeviceTemplate::LoadFromCFGFile(char* path) {
    return brm::tpl::LoadCfgFile<brm::host::MechRecords24x>(records, path);
}

int ScannerLQ24xDeviceTemplate::SaveToCFGFile(char* path) {
    return brm::tpl::SaveCfgFile<brm::host::MechRecords24x>(records, path);
}

int ScannerLQ24xDeviceTemplate::ConfigPrinter(int enable, unsigned intensity, unsigned density,
                                              unsigned economy) {
    brm::host::PrinterConfig p;
    p.flags = Get16(records.printer, 0);
    brm::host::ConfigPrinter(Family::k24x, p, enable, intensity, density, economy);
    Put16(records.printer, 0, p.flags);
    brm::host::Put32(records.printer, 2, uint32_t(p.word1));
    brm::host::Put32(records.printer, 6, uint32_t(p.word2));
    return 1;
}

int ScannerLQ24xDeviceTemplate::ConfigRs232(unsigned baud, unsigned parity, unsigned length, unsigned stop) {
    brm::host::SerialConfig c;
    brm::host::ConfigRs232(c, baud, parity, length, stop);
    brm::host::Put32(records.serial, 0, c.baud);
    records.serial[4] = c.parity;
    records.serial[5] = c.charLength;
    records.serial[6] = c.stopBits;
    return 1;
}

int ScannerLQ24xDeviceTemplate::LightPercentages(int red, int green, int blue, unsigned* r, unsigned* g,
                                                 unsigned* b) {
    return brm::tpl::SettingsLightPercentages(red, green, blue, r, g, b);
}

int ScannerLQ24xDeviceTemplate::ConfigFrontLightGain(unsigned slot, unsigned r, unsigned g, unsigned b,
                                                     unsigned uv, unsigned percent, unsigned override) {
    return brm::tpl::ConfigSideLight(*this, Family::k24x, brm::host::Side::front, slot, slot, r, g, b, uv, percent,
                                     override);
}

int ScannerLQ24xDeviceTemplate::ConfigRearLightGain(unsigned slot, unsigned r, unsigned g, unsigned b,
                                                    unsigned uv, unsigned percent, unsigned override) {
    return brm::tpl::ConfigSideLight(*this, Family::k24x, brm::host::Side::rear, slot, slot, r, g, b, uv, percent,
                                     override);
}

int ScannerLQ24xDeviceTemplate::CalcOnBoardCompensationParameters(int clear) {
    brm::host::CalcOnBoardCompensationParameters(*onBoardTables, clear, int(scanMode), settings.specialMode,
                                                 Geometry(records.imageMech, true),
                                                 Geometry(records.imageMech, false), *profiles);
    return 1;
}

int ScannerLQ24xDeviceTemplate::DownloadOnBoardCompens(int table, unsigned char* data, unsigned length,
                                                       unsigned pixels) {
    brm::tpl::CompensationLinkOf<ScannerLQ24xDeviceTemplate> link(*this);
    return brm::host::DownloadOnBoardCompens(link, table, data, length, pixels);
}

// The thickness command goes out through the wake-up-and-send step.
std::function<int(unsigned char*)> ScannerLQ24xDeviceTemplate::WakeUpSender() {
    return [this](unsigned char* frame) { return WakeUp_SendCommand(frame); };
}

int ScannerLQ24xDeviceTemplate::GetCfgData(unsigned type, unsigned char* data, unsigned length) {
    return brm::tpl::WithCfgData(*this, WakeUpSender(), [&](brm::host::CfgDataLink& link, brm::host::CfgDataState& state) {
        return brm::host::GetCfgData(Family::k24x, link, state, type, data, length);
    });
}

int ScannerLQ24xDeviceTemplate::SetCfgData(unsigned type, unsigned char* data, unsigned length) {
    return brm::tpl::WithCfgData(*this, WakeUpSender(), [&](brm::host::CfgDataLink& link, brm::host::CfgDataState& state) {
        return brm::host::SetCfgData(Family::k24x, link, state, type, data, length);
    });
}

int ScannerLQ24xDeviceTemplate::RdDocuThickness(int sensor, unsigned char* out) {
    return brm::tpl::ThicknessSearch(*this, WakeUpSender(), sensor, out);
}

int ScannerLQ24xDeviceTemplate::ScannerRs232Received(unsigned char* buffer, unsigned* length) {
    return brm::tpl::TakeRs232(rs232, buffer, length);
}

// ---- Image acquisition ---------------------------------------------------------------------------

unsigned ScannerLQ24xDeviceTemplate::GetLowerEdgePosition(int side) const {
    return brm::tpl::LowerEdgeSteps(*this, side);
}

unsigned ScannerLQ24xDeviceTemplate::GetUpperEdgePosition(int side) const {
    return brm::tpl::UpperEdgeSteps(*this, side, ModuleGoodPixels(side));
}

void ScannerLQ24xDeviceTemplate::CropFrontAndRear() {
    brm::host::CropFrontAndRear(frontCrop, rearCrop, CropOf(frontLines), &auxFrontLines, CropOf(rearLines));
}

void ScannerLQ24xDeviceTemplate::CropFrontOnly() {
    brm::host::CropFrontOnly(frontCrop, CropOf(frontLines), &auxFrontLines);
}

void ScannerLQ24xDeviceTemplate::CropRearOnly() {
    brm::host::CropRearOnly(rearCrop, CropOf(rearLines));
}

unsigned ScannerLQ24xDeviceTemplate::LowerEdge(int side) const {
    const unsigned m = ModuleResolution(side);
    return m == 0 ? 0 : GetLowerEdgePosition(side) * scanResolution / m;
}

brm::host::CropImage ScannerLQ24xDeviceTemplate::CropOf(brm::CLoadScanLines& lines) const {
    return {&lines, scanResolution, unsigned(lines.m_bitsPerPixel)};
}

void ScannerLQ24xDeviceTemplate::ImgSetup(int side) {
    brm::CLoadScanLines& lines = side == 0 ? frontLines : rearLines;
    lines.m_bitmapWord1 = int(scanResolution);
    lines.m_kind = brm::host::Direction(side == 0, modelDirection != 0, ModuleTopDown(side));
    if (side == 0) {
        auxFrontLines.m_bitmapWord1 = lines.m_bitmapWord1;
        auxFrontLines.m_kind = lines.m_kind;
    }
}

int ScannerLQ24xDeviceTemplate::ReadNewImage(unsigned side, unsigned grey, unsigned c, unsigned resolution, int e,
                                             int f, int bottom, int top) {
    if (settings.specialMode == 2) {
        frontImageRequested = rearImageRequested = imageReadRequest = 0;
        return 0;
    }
    return brm::tpl::StoreImageRequest(*this, side, grey, c, resolution, e, f, bottom, top, [this] {
        const uint8_t* slot = CurrentSlot();
        if (slot != nullptr && (Get16(slot, st::kFlags) & (kFlagFront | kFlagRear)) == (kFlagFront | kFlagRear))
            GetImages(currentDocument, imageMode);
    });
}

int ScannerLQ24xDeviceTemplate::GetImages(unsigned char document, unsigned mode) {
    DoLog.Logf(75, "Start GetImages, ReadDocIDIndex %d\n", int(document));
    return brm::tpl::ImagesSteps(*this, document, mode, false, [] { DoLog.Logf(75, "End GetImages\n"); });
}

int ScannerLQ24xDeviceTemplate::GetImageFront(unsigned char document, unsigned mode, int, unsigned resolution,
                                              unsigned grey, int bottom, int top, int, int) {
    frontLines.CLSDelete();
    auxFrontLines.CLSDelete();
    return GetImageX(0, document, mode, resolution, grey, bottom, top);
}

int ScannerLQ24xDeviceTemplate::GetImageRear(unsigned char document, unsigned mode, int, unsigned resolution,
                                             unsigned grey, int bottom, int top, int, int) {
    rearLines.CLSDelete();
    return GetImageX(1, document, mode, resolution, grey, bottom, top);
}

int ScannerLQ24xDeviceTemplate::GetImageX(int side, unsigned char document, unsigned mode, unsigned resolution,
                                          unsigned grey, int bottom, int top) {
    if (ReadStatus(0) == 0 || InPowerSave())
        return 0;
    ImgSetup(side);
    uint8_t* request = records.imageRequest;
    std::memset(request, 0, sizeof records.imageRequest);
    request[0] = document;
    request[1] = uint8_t(side);
    request[3] = 2;
    const unsigned r = scanResolution;
    const unsigned m = ModuleResolution(side);
    const unsigned lower = LowerEdge(side);
    const uint8_t* slot = records.status + st::kSlotA;
    if (slot[st::kNumber] != document)
        slot = records.status + st::kSlotB;
    const unsigned first = Get16(slot, side == 0 ? st::kFront : st::kRear);
    const unsigned n = Get16(slot, st::kLength);
    Put16(request, 4, uint16_t(first));
    Put16(request, 6, uint16_t(first + n));
    const uint16_t w = m == 0 ? 0 : brm::host::LineBytesOf(uint64_t(r) * ModuleGoodPixels(side) / m);
    // The kept edges are measured at the scan resolution.
    return brm::tpl::ReadSideSteps(*this, {side, mode, n, w, Get16(slot, st::kPixels), r, lower, bottom, top, 10,
                                           onBoardCompensation != 0, grey, resolution});
}

unsigned char* ScannerLQ24xDeviceTemplate::GetDIBPtr(int side) { return brm::tpl::AuxAwareDib(*this, side); }

int ScannerLQ24xDeviceTemplate::NotifyFrontImageReady() {
    return brm::host::RaiseEvent(*this, "FrontImg Rdy\n", 2, 4, reinterpret_cast<uint64_t>(GetDIBPtr(0)));
}

int ScannerLQ24xDeviceTemplate::NotifyRearImageReady() {
    return brm::host::RaiseEvent(*this, "RearImg Rdy\n", 3, 5, reinterpret_cast<uint64_t>(GetDIBPtr(1)));
}

int ScannerLQ24xDeviceTemplate::SelectImageTypeToRead(LQ2_IMAGE_SELECT select) {
    imageSelect = int32_t(select) == 1 ? 1 : 0;
    return 1;
}

unsigned char* ScannerLQ24xDeviceTemplate::GetFrontDIBPtr() {
    unsigned char* dib = brm::tpl::SideDibSteps(*this, 0, [this] { return ReadStatus(0); });
    imageSelect = 0;
    return dib;
}

unsigned char* ScannerLQ24xDeviceTemplate::GetRearDIBPtr() {
    unsigned char* dib = brm::tpl::SideDibSteps(*this, 1, [this] { return ReadStatus(0); });
    imageSelect = 0;
    return dib;
}

int ScannerLQ24xDeviceTemplate::ResetImageAcq() {
    frontImageReady = rearImageReady = 0;
    if (lastImageDocument == currentDocument)
        lastImageDocument = uint8_t(currentDocument - 1);
    return 1;
}

// ---- Long images ---------------------------------------------------------------------------------

namespace {
constexpr unsigned kLongLines = 32000;
constexpr unsigned kLongStart = 256;
// Pieces read while the document passes: whole units of the transport's bulk reads, which round a
// read up to 1024 bytes and would drop what the scanner sent beyond the piece.
constexpr uint32_t kLongPiece = 1024;
} // namespace

int ScannerLQ24xDeviceTemplate::LongImage_Check() {
    if (lastImageDocument == currentDocument)
        return 0;
    const uint8_t* a = records.status + st::kSlotA;
    const uint16_t flags = Get16(a, st::kFlags);
    if (longImageFlag != 0) {
        if ((flags & kFlagFront) != 0) {
            LongImage_ReadMore(1);
            LongImage_EndRead();
            return 1;
        }
        LongImage_ReadMore(0);
        return 0;
    }
    if (Get16(a, st::kLength) > kLongStart || (flags & kFlagFront) != 0)
        LongImage_StartRead(currentDocument);
    return 0;
}

int ScannerLQ24xDeviceTemplate::LongImage_StartRead(unsigned char document) {
    DoLog.Logf(75, "LongImage_StartRead, ReadDocIDIndex %d\n", int(document));
    if (settings.frontEnable == 0)
        return 0;
    const uint8_t* a = records.status + st::kSlotA;
    uint8_t* request = records.imageRequest;
    std::memset(request, 0, sizeof records.imageRequest);
    request[0] = document;
    request[3] = 2;
    const unsigned first = Get16(a, st::kFront);
    const unsigned length = Get16(a, st::kLength);
    Put16(request, 4, uint16_t(first));
    Put16(request, 6, uint16_t(first + length));
    const unsigned n = std::min(length, kLongLines);
    const unsigned m = ModuleResolution(0);
    if (m == 0) {
        DoLog.Logf(CLog::kLevelInterface, "ERROR: image module resolution 0\n");
        return 0;
    }
    const unsigned p = brm::host::UsablePixels(Get16(a, st::kPixels), 0xFFC0);
    const unsigned r = scanResolution;
    const brm::host::ImageSideSettings& front = deviceSettings.front;
    const brm::host::KeptArea kept =
        brm::host::KeptAreaOf(brm::host::DistancePixels(front.bottom, r, p, 0),
                              brm::host::DistancePixels(front.top, r, p, p), LowerEdge(0), p);
    longImageFirst = kept.first;
    longImageEnd = kept.end;
    longImageFrom = brm::host::KeptFrom(kept, p, ModuleTopDown(0));
    const uint16_t w = brm::host::LineBytesOf(longImageFrom + (kept.end - kept.first));
    Put16(request, 10, w);
    // Room for the most lines of this request's width, or of the module's when that is wider.
    const uint64_t widest = std::max<uint64_t>(w, (ModuleGoodPixels(0) + 63u) & ~63u);
    const uint32_t size = uint32_t(widest * kLongLines + 0x100000u);
    if (UpdateDescriptor(0x25) == 0)
        return 0;
    if (longImage == nullptr || longImageSize < size) {
        delete[] longImage;
        longImageSize = 0;
        longImage = new (std::nothrow) uint8_t[size];
        if (longImage == nullptr)
            return 0;
        longImageSize = size;
    }
    longImageFlag = 1;
    longImageBytes = longImageLines = 0;
    longImageResend = 0;
    const uint32_t bytes = (uint32_t(n) * w) & ~(kLongPiece - 1);
    if (bytes != 0 && commands->ReadImage(0, longImage, bytes) == 0) {
        LongImage_ResumeAtWholeLine();
        return 0;
    }
    longImageBytes = bytes;
    longImageLines = n;
    DoLog.Logf(75, "End LongImage_StartRead\n");
    return 1;
}

int ScannerLQ24xDeviceTemplate::LongImage_ReadMore(int final) {
    DoLog.Logf(75, "LongImage_ReadMore%d\n", final);
    const uint8_t* a = records.status + st::kSlotA;
    const unsigned n = std::min<unsigned>(Get16(a, st::kLength), kLongLines);
    if (longImageResend != 0) {
        Put16(records.imageRequest, 6, uint16_t(Get16(a, st::kFront) + Get16(a, st::kLength)));
        if (UpdateDescriptor(0x25) == 0)
            return 0;
        longImageResend = 0;
    }
    const uint32_t w = Get16(records.imageRequest, 10) - Get16(records.imageRequest, 8);
    const uint32_t total = n * w;
    uint32_t more = total > longImageBytes ? total - longImageBytes : 0;
    if (final == 0)
        more &= ~(kLongPiece - 1);
    // The buffer holds 32000 full lines; a request never reaches past it.
    more = std::min(more, longImageSize > longImageBytes ? longImageSize - longImageBytes : 0u);
    if (more != 0 && commands->ReadImage(0, longImage + longImageBytes, more) == 0) {
        LongImage_ResumeAtWholeLine();
        return 0;
    }
    DoLog.Logf(75, "End StartGetLongImage\n");
    longImageBytes += more;
    longImageLines = n;
    return 1;
}

// A failed read may have taken some of its pieces from the scanner: what was read keeps its whole
// lines only, and the next read asks again from the first line after them.
void ScannerLQ24xDeviceTemplate::LongImage_ResumeAtWholeLine() {
    const uint32_t w = Get16(records.imageRequest, 10) - Get16(records.imageRequest, 8);
    const uint32_t lines = w == 0 ? 0 : longImageBytes / w;
    longImageBytes = lines * w;
    longImageLines = std::min(longImageLines, lines);
    Put16(records.imageRequest, 4, uint16_t(Get16(records.status + st::kSlotA, st::kFront) + lines));
    longImageResend = 1;
}

void ScannerLQ24xDeviceTemplate::LongImage_EndRead() {
    longImageFlag = 0;
    ImgSetup(0);
    const unsigned w = Get16(records.imageRequest, 10) - Get16(records.imageRequest, 8);
    // Only whole lines that were read.
    const unsigned lines = w == 0 ? 0 : std::min(longImageLines, longImageBytes / w);
    frontLines.CLSDelete();
    if (longImage != nullptr && longImageEnd > longImageFirst) {
        brm::host::Feed(frontLines, 8, longImage + longImageFrom, longImageEnd - longImageFirst, w, lines);
        if (frontLines.CLSCreateDIB(1, 1, int(longImageEnd - longImageFirst)) == 0)
            frontLines.CLSDelete();
        if (settings.cropEnable != 0) {
            CropFrontOnly();
            cropDone = 1;
        }
        if (deviceSettings.front.grayLevels == 1 && frontLines.CLSGetDIB() != nullptr) {
            frontLines.Convert256GTo16G();
            frontLines.m_bitsPerPixel = 4;
        }
        frontLines.m_lines = nullptr;
    }
    cropDone = 1;
    delete[] longImage;
    longImage = nullptr;
    longImageSize = 0;
    frontImageReady = 1;
    lastImageDocument = currentDocument;
}
