#include "Lq2Device.h"

#include "BrmLog.h"
#include "Clock.h"

#include <algorithm>
#include <cstring>

const char ModelRefRe240[] = "Ledgerline Scanner Re240";
const char ModelRefVU30[] = "Ledgerline Scanner QN 30";
const char ModelRefVU30KF[] = "Ledgerline Scanner QN 30 KF";
const char ModelRefVU30U[] = "Ledgerline Scanner QN 30 U";
const char ModelRefVU30KFU[] = "Ledgerline Scanner QN 30 KFU";

using brm::CLog;
using brm::DoLog;
using brm::LqFamily;

Lq2Device::Lq2Device()
    : connected(0), lastStatus(0), lastErrors(0), commands1st(&pipe1st), commands22x(&pipe22x),
      commands23x(&pipe23x), commands24x(&pipe24x), commands1xx(&pipe1xx), connectionMode(0), model(nullptr),
      eventFunctions{}, docEventFunctions{} {}

Lq2Device::~Lq2Device() { KillDevice(); }

void Lq2Device::KillDevice() {
    delete model;
    model = nullptr;
}

bool Lq2Device::Probe(LqFamily family) {
    const bool is24x = family == LqFamily::k24x;
    brm::LqPipe& pipe = is24x ? static_cast<brm::LqPipe&>(pipe24x) : static_cast<brm::LqPipe&>(pipe1xx);
    if (pipe.Open() == 0)
        return false;
    bool done = false;
    char block[256] = {};
    _USB_DEVICE_DESCRIPTOR descriptor{};
    const int answered = is24x ? commands24x.GetInfo(block, sizeof block, descriptor)
                               : commands1xx.GetInfo(block, sizeof block, descriptor);
    if (answered != 0) {
        CLq2Info info(block, sizeof block);
        const char* prefix = is24x ? ModelRefRe240 : ModelRefVU30;
        if (info.pcModel != nullptr && std::strncmp(info.pcModel, prefix, std::strlen(prefix)) == 0) {
            DoLog.Logf(CLog::kLevelInterface, is24x ? "Device: Re240\n" : "Device: QN 30\n");
            family_ = family;
            model = brm::CreateLq2Model(family, &pipe);
            char name[1000] = {};
            if (is24x) {
                brm::env.GetString("RE240_Firmw", "RE240Firmware.bin", name, sizeof name);
            } else {
                const char* key = "VU30_Firmw";
                const char* file = "VU30Firmware.bin";
                if (std::strcmp(info.pcModel, ModelRefVU30KF) == 0) {
                    key = "VU30KF_Firmw";
                    file = "VU30KfFirmware.bin";
                } else if (std::strcmp(info.pcModel, ModelRefVU30U) == 0) {
                    key = "VU30U_Firmw";
                    file = "VU30UFirmware.bin";
                } else if (std::strcmp(info.pcModel, ModelRefVU30KFU) == 0) {
                    key = "VU30KFU_Firmw";
                    file = "VU30KFUFirmware.bin";
                }
                brm::env.GetString(key, file, name, sizeof name);
            }
            // No model for the family counts as a failed start-up.
            done = model != nullptr && model->Init(name, info, descriptor) != 0;
            if (!done)
                KillDevice();
        }
    }
    if (!done)
        pipe.Close();
    return done;
}

int Lq2Device::Connect() {
    if (connected != 0)
        return 1;
    KillDevice();
    if (Probe(LqFamily::k24x) || Probe(LqFamily::k1xx)) {
        connected = 1;
        ConnectionMade();
        return 1;
    }
    KillDevice();
    pipe1st.Close();
    pipe22x.Close();
    pipe23x.Close();
    pipe24x.Close();
    pipe1xx.Close();
    connected = 0;
    NotifyDeviceDisconnected();
    return 0;
}

int Lq2Device::StartPollingDevice(unsigned mode, unsigned, unsigned) {
    connectionMode = mode;
    return 1;
}

int Lq2Device::EndPollingDevice() {
    connectionMode = 0;
    return 1;
}

int Lq2Device::IdentifyScanner(char* buffer, unsigned length) {
    if (model == nullptr)
        return 0;
    return Is24x() ? commands24x.GetInfo(buffer, length) : commands1xx.GetInfo(buffer, length);
}

void Lq2Device::ConnectionMade() {
    std::fill(std::begin(model->eventFunctions), std::end(model->eventFunctions), nullptr);
    model->clientWords[0] = model->clientWords[1] = 0;
    model->ConnectionMade(int(connectionMode));
    NotifyDeviceConnected();
}

int Lq2Device::NotifyDeviceConnected() {
    DoLog.Logf(CLog::kLevelDeviceEvent, "Connected\n");
    return 1;
}

int Lq2Device::NotifyDeviceDisconnected() {
    DoLog.Logf(CLog::kLevelDeviceEvent, "DisConnected\n");
    return 1;
}

int Lq2Device::GetStatus(unsigned* status, unsigned* errors) {
    unsigned s = 0, e = 0;
    const int result = model != nullptr ? model->GetStatus(&s, &e) : 0;
    if (result == 0)
        s = e = 0;
    if (status != nullptr)
        *status = s;
    if (errors != nullptr)
        *errors = e;
    if (DoLog.IsLogging(CLog::kLevelInterface))
        LogStatusChange(s, e);
    return result;
}

void Lq2Device::LogStatusChange(unsigned status, unsigned errors) {
    if (status == lastStatus)
        return;
    DoLog.Logf(CLog::kLevelInterface,
               "LQ2 Status: 0x%08X (On:0x%08X, Off:0x%08X), Errors: 0x%08X (On:0x%08X, Off:0x%08X)\n", status,
               status & ~lastStatus, lastStatus & ~status, errors, errors & ~lastErrors, lastErrors & ~errors);
    lastStatus = status;
    lastErrors = errors;
}

// Forwarded operations: 0 without a model.
#define LQ2_FORWARD(call) return model != nullptr ? model->call : 0

int Lq2Device::SetConfigFromIniMem(brm::CIniMem& ini) { LQ2_FORWARD(SetConfigFromIniMem(ini)); }
int Lq2Device::SetMechConfig(unsigned char* file, int permanent) { LQ2_FORWARD(SetMechConfig(file, permanent)); }
int Lq2Device::GetMechConfig(unsigned char* file, int fromDevice) { LQ2_FORWARD(GetMechConfig(file, fromDevice)); }
int Lq2Device::GetCfgData(unsigned kind, unsigned char* data, unsigned length) {
    LQ2_FORWARD(GetCfgData(kind, data, length));
}
int Lq2Device::SetCfgData(unsigned kind, unsigned char* data, unsigned length) {
    LQ2_FORWARD(SetCfgData(kind, data, length));
}
int Lq2Device::ReadNewImage(unsigned a, unsigned b, unsigned c, unsigned d, int e, int f, int g, int h) {
    if (connected == 0)
        return 0;
    LQ2_FORWARD(ReadNewImage(a, b, c, d, e, f, g, h));
}
void Lq2Device::SelectAlternateMicr(unsigned channel) {
    if (Is24x())
        model->SelectAlternateMicr(channel);
}
char* Lq2Device::GetCodelinePtr() { return model != nullptr ? model->GetCodelinePtr() : nullptr; }
void* Lq2Device::GetMicrPtr() { return model != nullptr ? model->GetMICRPtr() : nullptr; }
int Lq2Device::SelectImageTypeToRead(LQ2_IMAGE_SELECT select) { LQ2_FORWARD(SelectImageTypeToRead(select)); }
unsigned char* Lq2Device::GetFrontDIBPtr() { return model != nullptr ? model->GetFrontDIBPtr() : nullptr; }
unsigned char* Lq2Device::GetRearDIBPtr() { return model != nullptr ? model->GetRearDIBPtr() : nullptr; }
int Lq2Device::EnableScan(int enable) { LQ2_FORWARD(EnableScan(enable)); }
int Lq2Device::EnablePartialScan(int enable, unsigned) { return EnableScan(enable); }
int Lq2Device::EnableEarlyScan() {
    if (model != nullptr && !Is24x())
        return 1;
    LQ2_FORWARD(EnableEarlyScan());
}
int Lq2Device::SetDestinationPocket(unsigned pocket) {
    if (model != nullptr && !Is24x())
        return 1;
    LQ2_FORWARD(SetDestinationPocket(pocket));
}
int Lq2Device::SetDestinationPocket(unsigned pocket, unsigned char) { return SetDestinationPocket(pocket); }
int Lq2Device::EjectDocument(unsigned pocket) {
    const int disabled = EnableScan(0);
    if (model == nullptr)
        return disabled;
    return Is24x() ? model->EjectDocument() : model->EjectDocument(pocket);
}
int Lq2Device::ClearPowerOnFlag() { LQ2_FORWARD(ClearPowerOnFlag()); }
int Lq2Device::ClearErrors() { LQ2_FORWARD(ClearErrors()); }
int Lq2Device::SelfCalib(unsigned value) {
    if (model != nullptr && !Is24x())
        return 1;
    LQ2_FORWARD(SelfCalib(value));
}
int Lq2Device::GetOperatingMode(unsigned* mode) {
    if (mode != nullptr)
        *mode = 0;
    LQ2_FORWARD(GetOperatingMode(mode));
}
int Lq2Device::MaintenanceMode(unsigned on) { LQ2_FORWARD(MaintenanceMode(on)); }
int Lq2Device::SetConfig_MicrGain(unsigned gain, unsigned b) {
    if (Is24x())
        return 1;
    LQ2_FORWARD(SetConfig_MicrGain(gain, b));
}
int Lq2Device::SetConfig_MicrAgc(unsigned agc, unsigned b) {
    if (Is24x())
        return 1;
    LQ2_FORWARD(SetConfig_MicrAgc(agc, b));
}
int Lq2Device::SetConfig_ScanMode(unsigned mode) {
    if (Is24x())
        return 1;
    LQ2_FORWARD(SetConfig_ScanMode(mode));
}
int Lq2Device::Frank(unsigned short value) { return model != nullptr ? model->Frank(value) : -1; }
int Lq2Device::ScannerRs232Send(unsigned char* data, unsigned length) { LQ2_FORWARD(ScannerRs232Send(data, length)); }
int Lq2Device::ScannerRs232Received(unsigned char* buffer, unsigned* length) {
    LQ2_FORWARD(ScannerRs232Received(buffer, length));
}
int Lq2Device::ResetImageAcq() {
    if (connected == 0 || model == nullptr)
        return 0;
    model->ResetImageAcq();
    return 1;
}

int Lq2Device::SetBmpToPrint(unsigned char* bits, unsigned width, unsigned height, unsigned x, unsigned y,
                             unsigned flags) {
    if (model == nullptr)
        return 0;
    return model->SetBmpToPrint(bits, width, height, model->SelectPrintPosition(x, y), flags);
}
int Lq2Device::StringToPrint(unsigned char* text, unsigned length, unsigned x, unsigned y, unsigned flags) {
    if (model == nullptr)
        return 0;
    return model->StringToPrint(text, length, model->SelectPrintPosition(x, y), flags);
}
int Lq2Device::StringToPrint(unsigned char, unsigned char* text, unsigned length, unsigned x, unsigned y,
                             unsigned flags) {
    return StringToPrint(text, length, x, y, flags);
}
int Lq2Device::SetFont_StringToPrint(unsigned char* fontName, unsigned size, int a, int b) {
    if (!Is24x())
        return 0;
    return model->SetFont_StringToPrint(fontName, size, a, b);
}
#undef LQ2_FORWARD

int Lq2Device::GetDescriptorData(unsigned, unsigned char* buffer, unsigned capacity, unsigned* length) {
    if (model == nullptr)
        return 0;
    const unsigned size = Is24x() ? 38 : 15;
    if (length != nullptr)
        *length = size;
    unsigned status = 0, errors = 0;
    const int result = model->GetStatus(&status, &errors);
    if (result != 0 && buffer != nullptr && model->RawStatus() != nullptr)
        std::memcpy(buffer, model->RawStatus(), std::min(capacity, size));
    return result;
}

int Lq2Device::SetEventFunction(unsigned kind, LQ2EventFunction function) {
    if (kind > 6)
        return 0;
    const bool wasEmpty = eventFunctions[kind] == nullptr;
    eventFunctions[kind] = function;
    if (kind == 0 && connected != 0 && wasEmpty && function != nullptr)
        function(0, 0);
    return 1;
}

int Lq2Device::SetEventFunction(unsigned kind, LQ2DocEventFunction function) {
    if (kind < 7 || kind > 11)
        return 0;
    docEventFunctions[kind - 7] = function;
    return 1;
}

int Lq2Device::WriteFw(unsigned char* data, unsigned size) {
    if (pipe1st.Open() == 0)
        return 0; // nothing is sent without the first-generation wrapper
    char start[5] = {char(0xAA), 0x12, 0x34, 0x00, 0x60};
    if (pipe1st.TxCtlPipe(start, 5) == 0) {
        pipe1st.Close();
        brm::SleepMs(500);
        if (pipe1st.Open() == 0 || pipe1st.TxCtlPipe(start, 5) == 0)
            return 0;
    }
    if (commands1st.SendBufferFastMode(data, size, 0xA9, 0xD0000) == 0)
        return 0;
    uint32_t sum = 0;
    for (unsigned i = 0; i < size; ++i)
        sum += data[i];
    char end[5] = {char(0xAC), char(sum >> 24), char(sum >> 16), char(sum >> 8), char(sum)};
    return pipe1st.TxCtlPipe(end, 5) != 0 ? 1 : 0;
}
