#pragma once
// The lowest layer of the library: the scanner opened like a file, every exchange one numbered
// request that becomes vendor control transfers or a bulk transfer on the one current device.

#include <cstdint>

#pragma pack(push, 1)
struct _StrutturaParCTLReq {
    uint16_t wParam;
    uint16_t wValue;
    uint16_t wIndex;
    uint16_t wLength;
    uint16_t wAddress;
    uint8_t bMode;
};

struct _StrutturaParBULKReq {
    uint16_t wPipe;
};

struct _StrutturaParReq {
    uint16_t wRequest;
    _StrutturaParCTLReq ctlReq;
    _StrutturaParBULKReq bulkReq;
};
#pragma pack(pop)
static_assert(sizeof(_StrutturaParReq) == 15);

struct BrmUsbBackend;

// Process-wide state of the transport.
extern uint32_t stVIDPIDTable[20][3];
extern void* LQ220UsbDevices[5];
extern void* pstLQ220Device;
extern void* pstDeviceHandle;
extern uint8_t stDeviceDescr[18];
extern int32_t iEndPointAddresses[4];
extern int32_t LQ220ComCurrentMedia;
extern int32_t LQ220ComLastError;
extern int32_t iVU30;
extern int32_t iRE240;
extern int32_t iFirst;
extern int32_t iFirstImage;

int ComLQ220Init();
// Makes the transport's state; a static object that closes connections in its destructor calls it
// from its constructor, so that the state is destroyed after it.
void ComLQ220Prepare();
int ComLQ220CreateFile(int media, int family);
int ComLQ220CloseFile(int handle);
int ComLQ220GetLastError();
// The bytes the last control IN transfer of this thread brought (0 after a failed one).
unsigned ComLQ220LastReceived();
void* UsbOpenLQ220Device(int family);
int ComLQ220DeviceIoControl(int handle, unsigned request, void* inBuffer, unsigned inLength, void* outBuffer,
                            unsigned outLength, _StrutturaParCTLReq* ctl, _StrutturaParBULKReq* bulk,
                            int timeout, unsigned chunk);
void CLQLogFile(const char* text);
int GetImageData(unsigned char* data, int count);

// First generation: no device on this platform.
int ComInit();
int ComCreateFile(int media);
int UsbOpenDevice();
int ComCloseFile(int handle);
int ComWriteFile(int handle, void* data, unsigned length, unsigned* written, void* overlapped);
int ComReadFile(int handle, void* data, unsigned length, unsigned* read, void* overlapped);
int ComDeviceIoControl(int handle, unsigned code, void* inBuffer, unsigned inLength, void* outBuffer,
                       unsigned outLength, unsigned* returned, void* overlapped, int timeout);
int ComGetLastError();

namespace brm {
// The platform below the transport; tests and fuzzers may put another table in place (null: the
// one PELLIX_BRENMAR_USB chooses).
void SetUsbBackendForTesting(const BrmUsbBackend* backend);
} // namespace brm
