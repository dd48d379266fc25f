// Feeds arbitrary answers to the Morrow transport through a scripted platform table: the device
// list and descriptors, the transfer results and every byte the device sends, over a run of
// commands of both directions.

#include "FuzzInput.h"
#include "MrlUSB.h"
#include "UsbBackend.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

FuzzInput gIn;

int gDevice = 1;
int gHandle = 2;
void* gList[2] = {&gDevice, nullptr};

int Init(void** context) {
    *context = &gDevice;
    return gIn.Byte() == 0xEE ? MRL_USB_ERROR_OTHER : 0;
}
void Exit(void*) {}
int GetDeviceList(void*, void*** list) {
    *list = gList;
    return gIn.Byte() == 0xEE ? MRL_USB_ERROR_NO_MEM : 1;
}
void FreeDeviceList(void**) {}
int Describe(MrlUsbDescriptor* d) {
    d->idVendor = uint16_t(gIn.Byte() << 8 | gIn.Byte());
    d->idProduct = uint16_t(gIn.Byte() << 8 | gIn.Byte());
    d->bDeviceProtocol = gIn.Byte();
    return gIn.Byte() == 0xEE ? MRL_USB_ERROR_IO : 0;
}
int GetDeviceDescriptor(void*, MrlUsbDescriptor* d) {
    return Describe(d);
}
void* OpenVidPid(void*, uint16_t, uint16_t) {
    return gIn.Byte() == 0xEE ? nullptr : &gHandle;
}
int GetHandleDescriptor(void*, MrlUsbDescriptor* d) {
    return Describe(d);
}
void Close(void*) {}
int Flag(void*, int) {
    return gIn.Byte() & 1;
}
int Result(void*, int) {
    return gIn.Byte() == 0xEE ? MRL_USB_ERROR_BUSY : 0;
}
int Bulk(void*, uint8_t endpoint, uint8_t* data, int length, int* transferred, unsigned) {
    const uint8_t mode = gIn.Byte();
    *transferred = 0;
    if (mode >= 0xF0)
        return -int(mode & 0x0F);
    if (endpoint & 0x80) {
        const int wanted = std::min<int>(length, (mode & 0x80) ? gIn.Byte() : length);
        *transferred = int(gIn.Take(data, size_t(std::max(0, wanted))));
    } else {
        *transferred = (mode & 0x40) ? std::max(0, length - 1) : length;
    }
    return 0;
}
int ClearHalt(void*, uint8_t) {
    return 0;
}
const char* ErrorName(int) {
    return "error";
}

const MrlUsbBackend kScripted = {MRL_USB_BACKEND_VERSION, "fuzz", Init, Exit, GetDeviceList, FreeDeviceList,
                                 GetDeviceDescriptor, OpenVidPid, GetHandleDescriptor, Close, Flag, Result, Result,
                                 Result, Bulk, ClearHalt, ErrorName};

} // namespace

namespace mrlusb {
const MrlUsbBackend* CurrentBackend() {
    return &kScripted;
}
} // namespace mrlusb

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gIn = FuzzInput{data, size, 0};
    CMrlUSB* usb = new CMrlUSB;
    char model[8] = "MR-T4";
    if (usb->init(gIn.Byte() & 1 ? model : nullptr) == 0) {
        static char buffer[20000];
        for (int i = 0; i < 16 && gIn.at < gIn.size; ++i) {
            char cdb[12] = {};
            gIn.Take(reinterpret_cast<uint8_t*>(cdb), 10);
            const long length = long(gIn.Byte()) << 6;
            switch (gIn.Byte() % 5) {
            case 0: usb->exec_none(cdb, 6); break;
            case 1: usb->exec_read(cdb, 10, buffer, std::min<long>(length, sizeof buffer)); break;
            case 2: usb->exec_write(cdb, 10, buffer, std::min<long>(length, sizeof buffer)); break;
            case 3: usb->request_sense(buffer); break;
            default: usb->exec_read(nullptr, 0, buffer, length % 9); break;
            }
        }
    }
    usb->Release();
    return 0;
}
