#pragma once
// The object behind one driver-layer connection: the families' pipe wrappers and command sets, the
// connection sequence, and the scanner model that the operations are forwarded to.

#include "IniMem.h"
#include "Lq2Info.h"
#include "Lq2xxCommands.h"
#include "LqCommands.h"

#include <cstdint>

typedef void (*LQ2EventFunction)(uint32_t kind, uint64_t value);
typedef void (*LQ2DocEventFunction)(uint32_t kind, uint8_t value, void* data);
typedef int LQ2_IMAGE_SELECT;

extern const char ModelRefRe240[];
extern const char ModelRefVU30[];
extern const char ModelRefVU30KF[];
extern const char ModelRefVU30U[];
extern const char ModelRefVU30KFU[];

// The operations of a scanner model (a device template) that the facade calls.
class Lq2Model {
public:
    virtual ~Lq2Model() = default;
    virtual int GetStatus(unsigned* status, unsigned* errors) = 0;
    virtual int SetConfigFromIniMem(brm::CIniMem& ini) = 0;
    virtual int SetMechConfig(unsigned char* file, int permanent) = 0;
    virtual int GetMechConfig(unsigned char* file, int fromDevice) = 0;
    virtual int GetCfgData(unsigned kind, unsigned char* data, unsigned length) = 0;
    virtual int SetCfgData(unsigned kind, unsigned char* data, unsigned length) = 0;
    virtual int Init(char* firmwareFile, CLq2Info& info, _USB_DEVICE_DESCRIPTOR& descriptor) = 0;
    virtual int ReadNewImage(unsigned a, unsigned b, unsigned c, unsigned d, int e, int f, int g, int h) = 0;
    virtual void SelectAlternateMicr(unsigned channel) = 0;
    virtual char* GetCodelinePtr() = 0;
    virtual void* GetMICRPtr() = 0;
    virtual int SelectImageTypeToRead(LQ2_IMAGE_SELECT select) = 0;
    virtual unsigned char* GetFrontDIBPtr() = 0;
    virtual unsigned char* GetRearDIBPtr() = 0;
    virtual int EnableScan(int enable) = 0;
    virtual int EnableEarlyScan() = 0;
    virtual int SetDestinationPocket(unsigned pocket) = 0;
    virtual int EjectDocument() = 0;
    virtual int EjectDocument(unsigned pocket) = 0;
    virtual int ClearPowerOnFlag() = 0;
    virtual int ClearErrors() = 0;
    virtual int SetBmpToPrint(unsigned char* bits, unsigned width, unsigned height, unsigned position,
                              unsigned flags) = 0;
    virtual int StringToPrint(unsigned char* text, unsigned length, unsigned position, unsigned flags) = 0;
    virtual unsigned SelectPrintPosition(unsigned x, unsigned y) = 0;
    virtual int SetFont_StringToPrint(unsigned char* fontName, unsigned size, int a, int b) = 0;
    virtual int ScannerRs232Send(unsigned char* data, unsigned length) = 0;
    virtual int SelfCalib(unsigned value) = 0;
    virtual int GetOperatingMode(unsigned* mode) = 0;
    virtual int MaintenanceMode(unsigned on) = 0;
    virtual int Frank(unsigned short value) = 0;
    virtual int SetConfig_MicrGain(unsigned gain, unsigned b) = 0;
    virtual int SetConfig_MicrAgc(unsigned agc, unsigned b) = 0;
    virtual int SetConfig_ScanMode(unsigned mode) = 0;
    virtual int ConnectionMade(int mode) = 0;
    virtual int ResetImageAcq() = 0;
    virtual int ScannerRs232Received(unsigned char* buffer, unsigned* length) = 0;
    // The raw status record of the last status read (38 bytes on the 24x, 15 on the 1xx).
    virtual const unsigned char* RawStatus() = 0;

    LQ2EventFunction eventFunctions[5] = {};
    uint32_t clientWords[2] = {};
};

namespace brm {
// Builds the model of a family over its pipe wrapper (Re240 for the 24x, BRMLq100 for the 1xx); null
// for the other families.
Lq2Model* CreateLq2Model(LqFamily family, LqPipe* pipe);
} // namespace brm

class Lq2Device {
public:
    Lq2Device();
    virtual ~Lq2Device();
    Lq2Device(const Lq2Device&) = delete;
    Lq2Device& operator=(const Lq2Device&) = delete;

    int Connect();
    int StartPollingDevice(unsigned mode, unsigned clientValue, unsigned reserved);
    int EndPollingDevice();
    int IdentifyScanner(char* buffer, unsigned length);

    int GetStatus(unsigned* status, unsigned* errors);
    int SetConfigFromIniMem(brm::CIniMem& ini);
    int SetMechConfig(unsigned char* file, int permanent);
    int GetMechConfig(unsigned char* file, int fromDevice);
    int GetCfgData(unsigned kind, unsigned char* data, unsigned length);
    int SetCfgData(unsigned kind, unsigned char* data, unsigned length);
    int ReadNewImage(unsigned a, unsigned b, unsigned c, unsigned d, int e, int f, int g, int h);
    void SelectAlternateMicr(unsigned channel);
    char* GetCodelinePtr();
    void* GetMicrPtr();
    int SelectImageTypeToRead(LQ2_IMAGE_SELECT select);
    unsigned char* GetFrontDIBPtr();
    unsigned char* GetRearDIBPtr();
    int EnableScan(int enable);
    int EnablePartialScan(int enable, unsigned extra);
    int EnableEarlyScan();
    int SetDestinationPocket(unsigned pocket);
    int SetDestinationPocket(unsigned pocket, unsigned char extra);
    int EjectDocument(unsigned pocket);
    int ClearPowerOnFlag();
    int ClearErrors();
    int SelfCalib(unsigned value);
    int GetOperatingMode(unsigned* mode);
    int MaintenanceMode(unsigned on);
    int SetConfig_MicrGain(unsigned gain, unsigned b);
    int SetConfig_MicrAgc(unsigned agc, unsigned b);
    int SetConfig_ScanMode(unsigned mode);
    int Frank(unsigned short value);
    int ScannerRs232Send(unsigned char* data, unsigned length);
    int ScannerRs232Received(unsigned char* buffer, unsigned* length);
    int ResetImageAcq();

    int SetBmpToPrint(unsigned char* bits, unsigned width, unsigned height, unsigned x, unsigned y, unsigned flags);
    int StringToPrint(unsigned char* text, unsigned length, unsigned x, unsigned y, unsigned flags);
    int StringToPrint(unsigned char extra, unsigned char* text, unsigned length, unsigned x, unsigned y,
                      unsigned flags);
    int SetFont_StringToPrint(unsigned char* fontName, unsigned size, int a, int b);
    int GetDescriptorData(unsigned kind, unsigned char* buffer, unsigned capacity, unsigned* length);

    int SetEventFunction(unsigned kind, LQ2EventFunction function);
    int SetEventFunction(unsigned kind, LQ2DocEventFunction function);

    void LogStatusChange(unsigned status, unsigned errors);
    int NotifyDeviceConnected();
    int NotifyDeviceDisconnected();
    void ConnectionMade();
    void KillDevice();
    int WriteFw(unsigned char* data, unsigned size);

    int32_t connected;
    uint32_t lastStatus;
    uint32_t lastErrors;
    ScannerInterface pipe1st;
    ScannerLQ22xInterface pipe22x;
    ScannerLQ23xInterface pipe23x;
    ScannerLQ24xInterface pipe24x;
    ScannerBRMLq1xxInterface pipe1xx;
    Lq2xxCommands commands1st;
    Lq22xCommands commands22x;
    Lq23xCommands commands23x;
    Lq24xCommands commands24x;
    BRMLq1xxCommands commands1xx;
    uint32_t connectionMode;
    Lq2Model* model;
    LQ2EventFunction eventFunctions[7];
    LQ2DocEventFunction docEventFunctions[5];

private:
    bool Is24x() const { return model != nullptr && family_ == brm::LqFamily::k24x; }
    bool Probe(brm::LqFamily family);
    brm::LqFamily family_ = brm::LqFamily::k24x;
};
