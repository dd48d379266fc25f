#include "ScannerLQ23xDeviceTemplate.h"

#include "BrmLog.h"
#include "Clock.h"
#include "FirmwareDecision.h"
#include "TemplateCore.h"
#include "HostLinks.h"
#include "host/MechCfgFile.h"
#include "WinServices.h"

#include <algorithm>
#include <array>
#include <cstring>

using brm::tpl::Get16;
using brm::tpl::NotAvailable;
using brm::tpl::Put16;
namespace st = brm::tpl::status38;

#define LQ23X_NOT_AVAILABLE(name) NotAvailable("ScannerLQ23xDeviceTemplate::" name)

ScannerLQ23xDeviceTemplate::ScannerLQ23xDeviceTemplate()
    : TemplateTransfers(brm::tpl::kVectorLimit), printBuffer(new uint8_t[kPrintBufferSize]()),
      profiles(new brm::host::ProfileStore()) {
    brm::tpl::Register(codec_, records);
}

ScannerLQ23xDeviceTemplate::~ScannerLQ23xDeviceTemplate() {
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

int ScannerLQ23xDeviceTemplate::LoadFromCFGFile(unsigned char* path) {
    return brm::tpl::LoadCfgFile<brm::host::MechRecords23x>(records, path);
}

int ScannerLQ23xDeviceTemplate::SaveToCFGFile(unsigned char* path) {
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

// ---- Operations of the family still to come ------------------------------------------------------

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
    brm::tpl::ComposeStatus38(*this, s, e, false, 0, frontEnable != 0, rearEnable != 0, [] { return false; });
}
int ScannerLQ23xDeviceTemplate::SetConfigFromIniMem(brm::CIniMem&) {
    return LQ23X_NOT_AVAILABLE("SetConfigFromIniMem");
}
int ScannerLQ23xDeviceTemplate::ReadNewImage(unsigned, unsigned, unsigned, unsigned, int, int, int, int) {
    return LQ23X_NOT_AVAILABLE("ReadNewImage");
}
char* ScannerLQ23xDeviceTemplate::GetCodelinePtr() {
    LQ23X_NOT_AVAILABLE("GetCodelinePtr");
    return nullptr;
}
void* ScannerLQ23xDeviceTemplate::GetMICRPtr() {
    LQ23X_NOT_AVAILABLE("GetMICRPtr");
    return nullptr;
}
unsigned char* ScannerLQ23xDeviceTemplate::GetFrontDIBPtr() {
    LQ23X_NOT_AVAILABLE("GetFrontDIBPtr");
    return nullptr;
}
unsigned char* ScannerLQ23xDeviceTemplate::GetRearDIBPtr() {
    LQ23X_NOT_AVAILABLE("GetRearDIBPtr");
    return nullptr;
}
int ScannerLQ23xDeviceTemplate::EnableScan(int enable) {
    cropDone = 1; // the family keeps no crop setting of its own yet
    return brm::tpl::EnableScanSteps(
        *this, enable, [this] { return commands->AbortIfNotStarted(); }, [this] { return ReadStatus(); },
        [] { return false; });
}
int ScannerLQ23xDeviceTemplate::EnableNextScan() {
    if (SendPrintData() == 0)
        return 0;
    const uint8_t kept = enabledDocument;
    enabledDocument = brm::tpl::NextDocumentNumber(enabledDocument);
    unsigned char arm[6] = {1, 1, enabledDocument, 0, 0, 0};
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
    return brm::tpl::String12Dot(*this, nullptr, text, length, position, flags);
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

Za440::Za440(ScannerLQ23xInterface* pipe) : modelCommands(pipe), modelMechFile(pipe) {
    commands = &modelCommands;
    mechFile = &modelMechFile;
    modelDirection = 1;
}
Za440::~Za440() = default;
unsigned Za440::SelectPrintPosition(unsigned first, unsigned) {
    return first;
}
