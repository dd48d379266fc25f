#pragma once
// Command sets of the current scanner families: the device templates' wishes as numbered requests
// on the family's pipe wrapper. The virtual operations keep their slot order.

#include "BrmString.h"
#include "LqPipes.h"

#include <cstdint>

#pragma pack(push, 1)
struct _USB_DEVICE_DESCRIPTOR {
    uint8_t bLength;
    uint8_t bDescriptorType;
    uint16_t bcdUSB;
    uint8_t bDeviceClass;
    uint8_t bDeviceSubClass;
    uint8_t bDeviceProtocol;
    uint8_t bMaxPacketSize0;
    uint16_t idVendor;
    uint16_t idProduct;
    uint16_t bcdDevice;
    uint8_t iManufacturer;
    uint8_t iProduct;
    uint8_t iSerialNumber;
    uint8_t bNumConfigurations;
};

struct _INTEL_HEX_RECORD {
    uint8_t Length;
    uint16_t Address;
    uint8_t Type;
    uint8_t Data[16];
};
#pragma pack(pop)
static_assert(sizeof(_USB_DEVICE_DESCRIPTOR) == 18);
static_assert(sizeof(_INTEL_HEX_RECORD) == 20);

namespace brm {

enum class LqFamily { k1xx, k22x, k23x, k24x };

// The steps the families share; each command-set class forwards to them with its family.
namespace lqcmd {
int GetInfo(LqFamily family, LqPipe* pipe, char* buffer, unsigned length, _USB_DEVICE_DESCRIPTOR* descriptor);
int GetParam(LqPipe* pipe, unsigned short* value);
int Bulk(LqPipe* pipe, bool in, uint16_t wPipe, void* data, unsigned length);
int Control(LqPipe* pipe, bool in, uint16_t request, void* data, unsigned length, uint16_t wParam = 0);
int SendCommand(LqFamily family, LqPipe* pipe, const unsigned char* command);
int SendLongData(LqPipe* pipe, unsigned short request, unsigned char* data, unsigned length);
int LoadFW(LqFamily family, LqPipe* pipe, _INTEL_HEX_RECORD* loader, _INTEL_HEX_RECORD* firmware);
int Reset(LqPipe* pipe);
int SendFpga(LqPipe* pipe, const char* variantBlock, char* image, char* imageSD, unsigned length,
             uint8_t mode);
int SaveinEeprom(LqPipe* pipe, unsigned char* data, unsigned short length);
int LoadfromEeprom(LqPipe* pipe, unsigned char* buffer, unsigned short length);
int DownloadIntelHex(LqFamily family, LqPipe* pipe, _INTEL_HEX_RECORD* records);
int CPUReset(LqPipe* pipe, unsigned char hold);
} // namespace lqcmd

} // namespace brm

// The members every current family has, in slot order, from GetParam on.
#define LQ_COMMON_SLOTS_HEAD                                                                                 \
    virtual int GetParam(unsigned short* value);                                                             \
    virtual int ReadMicrSamples(unsigned char* buffer, unsigned length);                                     \
    virtual int ReadImage(int side, unsigned char* buffer, unsigned length);                                 \
    virtual int SendCommand(unsigned char* command);

class Lq24xCommands {
public:
    explicit Lq24xCommands(ScannerLQ24xInterface* pipe, const char* loader = "RE240FWLoadertoUpload.bin");
    virtual ~Lq24xCommands();
    virtual int GetInfo(char* buffer, unsigned length);
    virtual int GetInfo(char* buffer, unsigned length, _USB_DEVICE_DESCRIPTOR& descriptor);
    LQ_COMMON_SLOTS_HEAD
    virtual int AbortIfNotStarted();
    virtual int SendData(unsigned kind, unsigned char* data, unsigned length);
    virtual int SendLongData(unsigned short request, unsigned char* data, unsigned length);
    virtual int SendRs232Data(unsigned char* data, unsigned length);
    virtual int SendPrintData(char* data, unsigned length);
    virtual int LoadFW(char* loader, char* firmware);
    virtual int Reset();
    virtual int ReadData(unsigned kind, char* buffer, unsigned length);
    virtual int ReadRs232Data(char* buffer, unsigned length);
    virtual int SendDirect(char* data, unsigned length);
    virtual int SendDirectCommand(char* data, unsigned length);
    virtual int LoadDescriptorsDefault();
    virtual int LoadFPGA(char* image, char* imageSD, unsigned length, bool mode);
    virtual int SaveinEeprom(unsigned char* data, unsigned short length);
    virtual int LoadfromEeprom(unsigned char* buffer, unsigned short length);
    virtual int DownloadIntelHex(_INTEL_HEX_RECORD* records);
    virtual int CPUReset(unsigned char hold);

    ScannerLQ24xInterface* m_pipe;
    brm::BRM_CString m_loaderFile;
};

// The 23x and 1xx families: the 24x slots without SendLongData, and LoadFPGA without a mode.
#define LQ_SHORT_FAMILY(Class, Pipe, Loader)                                                                 \
    class Class {                                                                                            \
    public:                                                                                                  \
        explicit Class(Pipe* pipe, const char* loader = Loader);                                             \
        virtual ~Class();                                                                                    \
        virtual int GetInfo(char* buffer, unsigned length);                                                  \
        virtual int GetInfo(char* buffer, unsigned length, _USB_DEVICE_DESCRIPTOR& descriptor);              \
        LQ_COMMON_SLOTS_HEAD                                                                                 \
        virtual int AbortIfNotStarted();                                                                     \
        virtual int SendData(unsigned kind, unsigned char* data, unsigned length);                           \
        virtual int SendRs232Data(unsigned char* data, unsigned length);                                     \
        virtual int SendPrintData(char* data, unsigned length);                                              \
        virtual int LoadFW(char* loader, char* firmware);                                                    \
        virtual int Reset();                                                                                 \
        virtual int ReadData(unsigned kind, char* buffer, unsigned length);                                  \
        virtual int ReadRs232Data(char* buffer, unsigned length);                                            \
        virtual int SendDirect(char* data, unsigned length);                                                 \
        virtual int SendDirectCommand(char* data, unsigned length);                                          \
        virtual int LoadDescriptorsDefault();                                                                \
        virtual int LoadFPGA(char* image, char* imageSD, unsigned length);                                   \
        virtual int SaveinEeprom(unsigned char* data, unsigned short length);                                \
        virtual int LoadfromEeprom(unsigned char* buffer, unsigned short length);                            \
        virtual int DownloadIntelHex(_INTEL_HEX_RECORD* records);                                            \
        virtual int CPUReset(unsigned char hold);                                                            \
                                                                                                             \
        Pipe* m_pipe;                                                                                        \
        brm::BRM_CString m_loaderFile;                                                                       \
    };

LQ_SHORT_FAMILY(Lq23xCommands, ScannerLQ23xInterface, "LQ230FWLoadertoUpload.bin")
LQ_SHORT_FAMILY(BRMLq1xxCommands, ScannerBRMLq1xxInterface, "VU30FWLoadertoUpload.bin")
#undef LQ_SHORT_FAMILY

class Lq22xCommands {
public:
    explicit Lq22xCommands(ScannerLQ22xInterface* pipe, const char* loader = "LQ220FWLoadertoUpload.bin");
    virtual ~Lq22xCommands();
    virtual int GetInfo(char* buffer, unsigned length);
    virtual int GetParam(unsigned short* value);
    virtual int ReadMicrSamples(unsigned char* buffer, unsigned length);
    virtual int ReadImage(unsigned char* buffer, unsigned length);
    virtual int SendCommand(unsigned char* command);
    virtual int SendData(unsigned kind, unsigned char* data, unsigned length);
    virtual int SendRs232Data(unsigned char* data, unsigned length);
    virtual int SendPrintData(char* data, unsigned length, unsigned short value);
    virtual int LoadFW(char* loader, char* firmware);
    virtual int Reset();
    virtual int ReadData(unsigned kind, char* buffer, unsigned length);
    virtual int ReadRs232Data(char* buffer, unsigned length);
    virtual int SendDirect(char* data, unsigned length);
    virtual int SendDirectCommand(char* data, unsigned length);
    virtual int LoadDescriptorsDefault();
    virtual int LoadFPGA(char* image, unsigned length);
    virtual int SaveinEeprom(unsigned char* data, unsigned short length);
    virtual int LoadfromEeprom(unsigned char* buffer, unsigned short length);
    virtual int DownloadIntelHex(_INTEL_HEX_RECORD* records);
    virtual int CPUReset(unsigned char hold);

    ScannerLQ22xInterface* m_pipe;
    brm::BRM_CString m_loaderFile;
};
#undef LQ_COMMON_SLOTS_HEAD

// Model classes: each names its firmware loader file.
class BRMLq100Commands : public BRMLq1xxCommands {
public:
    explicit BRMLq100Commands(ScannerBRMLq1xxInterface* pipe)
        : BRMLq1xxCommands(pipe, "VU30FWLoadertoUpload.bin") {}
    ~BRMLq100Commands() override;
};
class Lq202Commands : public Lq22xCommands {
public:
    explicit Lq202Commands(ScannerLQ22xInterface* pipe) : Lq22xCommands(pipe, "LQ202FWLoadertoUpload.bin") {}
    ~Lq202Commands() override;
};
class Lq220Commands : public Lq22xCommands {
public:
    explicit Lq220Commands(ScannerLQ22xInterface* pipe) : Lq22xCommands(pipe, "LQ220FWLoadertoUpload.bin") {}
    ~Lq220Commands() override;
};
class Lq230Commands : public Lq23xCommands {
public:
    explicit Lq230Commands(ScannerLQ23xInterface* pipe) : Lq23xCommands(pipe, "LQ230FWLoadertoUpload.bin") {}
    ~Lq230Commands() override;
};
class Re240Commands : public Lq24xCommands {
public:
    explicit Re240Commands(ScannerLQ24xInterface* pipe) : Lq24xCommands(pipe, "RE240FWLoadertoUpload.bin") {}
    ~Re240Commands() override;
};
