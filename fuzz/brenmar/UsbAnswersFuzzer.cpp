// Feeds arbitrary USB answers to the transport through a scripted platform table: the device
// descriptor, the configuration tree, and the data stages and bulk reads that follow. Opens the
// scanner with every family, reads its information block with each family's command set and reads
// an image, so every answer the host parses comes from the input.

#include "BrenmarUsbBackend.h"
#include "FuzzInput.h"
#include "Lq220Transport.h"
#include "LqCommands.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

FuzzInput gIn;

int gDevice = 1;
int gHandle = 2;
void* gList[2] = {&gDevice, nullptr};

int Init() {
    return 0;
}
int GetDeviceList(void*** list) {
    *list = gList;
    return 1;
}
void FreeDeviceList(void**) {}
int GetDeviceDescriptor(void*, uint8_t descriptor[18]) {
    std::memset(descriptor, 0, 18);
    gIn.Take(descriptor, 18);
    descriptor[8] = 0xF0; // the vendor id, so that the search reads on
    descriptor[9] = 0xFF;
    return 0;
}
int GetConfiguration(void*, uint8_t, BrmUsbConfiguration* c) {
    *c = BrmUsbConfiguration{};
    if (gIn.Byte() & 1)
        return BRM_USB_ERROR_IO;
    gIn.Take(reinterpret_cast<uint8_t*>(c), std::min<size_t>(sizeof *c, gIn.Byte() * 4u));
    return 0;
}
int Open(void*, void** handle) {
    *handle = &gHandle;
    return 0;
}
void Close(void*) {}
int GetStringAscii(void*, uint8_t, char* text, int length) {
    if (length > 0)
        text[0] = '\0';
    return 0;
}
int Ok(void*, int) {
    return gIn.Byte() == 0xEE ? BRM_USB_ERROR_IO : 0;
}
int Reset(void*) {
    return 0;
}
int Control(void*, uint8_t type, uint8_t, uint16_t, uint16_t, uint8_t* data, uint16_t length, unsigned) {
    const uint8_t mode = gIn.Byte();
    if (mode == 0xFF)
        return BRM_USB_ERROR_PIPE;
    if ((type & 0x80) == 0)
        return length;
    const size_t n = std::min<size_t>(length, size_t(gIn.Byte()) * 2);
    return int(gIn.Take(data, n));
}
int Bulk(void*, uint8_t endpoint, uint8_t* data, int length, int* transferred, unsigned) {
    *transferred = 0;
    if (gIn.Byte() == 0xFF)
        return BRM_USB_ERROR_TIMEOUT;
    if ((endpoint & 0x80) == 0) {
        *transferred = length;
        return 0;
    }
    const size_t n = std::min<size_t>(size_t(length), size_t(gIn.Byte()) * 256);
    std::memset(data, 0x55, n);
    *transferred = int(gIn.Take(data, std::min<size_t>(n, 64)) + (n > 64 ? n - 64 : 0));
    return 0;
}

void Exit() {}

const BrmUsbBackend kTable = {BRM_USB_BACKEND_VERSION,
                              "fuzz",
                              Init,
                              GetDeviceList,
                              FreeDeviceList,
                              GetDeviceDescriptor,
                              GetConfiguration,
                              Open,
                              Close,
                              GetStringAscii,
                              Ok,
                              Ok,
                              Ok,
                              Reset,
                              Control,
                              Bulk,
                              Exit};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("PELLIX_BRENMAR_TIME_SCALE", "1000", 1);
    brm::SetUsbBackendForTesting(&kTable);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    gIn = FuzzInput{data, size, 0};
    ComLQ220Init();
    char block[120];
    _USB_DEVICE_DESCRIPTOR descriptor{};
    const int family = std::array<int, 4>{240, 30, 230, 7200}[size % 4];
    if (ComLQ220CreateFile(1, family) == 1) {
        ScannerLQ24xInterface p24;
        ScannerLQ23xInterface p23;
        ScannerBRMLq1xxInterface p1;
        p24.handle = p23.handle = p1.handle = 1; // the device is already open
        Re240Commands c24(&p24);
        Lq230Commands c23(&p23);
        BRMLq100Commands c1(&p1);
        c24.GetInfo(block, sizeof block, descriptor);
        c23.GetInfo(block, sizeof block, descriptor);
        c1.GetInfo(block, sizeof block, descriptor);
        std::vector<uint8_t> image(24576 + 512);
        _StrutturaParBULKReq bulk{uint16_t(gIn.Byte() % 4)};
        ComLQ220DeviceIoControl(0, 40, image.data(), unsigned(image.size() - (gIn.Byte() & 1) * 512), nullptr,
                                0, nullptr, &bulk, -1, 128);
        unsigned short value = 0;
        c24.GetParam(&value);
        ComLQ220CloseFile(0);
        p24.handle = p23.handle = p1.handle = -1;
    }
    return 0;
}
