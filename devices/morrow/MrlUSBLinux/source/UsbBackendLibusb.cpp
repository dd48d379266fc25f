// The transport's USB calls over libusb-1.0, one context per caller.

#include "UsbBackend.h"

#include <libusb.h>

namespace mrlusb {

namespace {

libusb_context* C(void* context) {
    return static_cast<libusb_context*>(context);
}
libusb_device_handle* H(void* handle) {
    return static_cast<libusb_device_handle*>(handle);
}

int Init(void** context) {
    libusb_context* c = nullptr;
    const int status = libusb_init(&c);
    *context = c;
    return status;
}
void Exit(void* context) {
    if (context != nullptr)
        libusb_exit(C(context));
}
int GetDeviceList(void* context, void*** list) {
    libusb_device** devices = nullptr;
    const ssize_t count = libusb_get_device_list(C(context), &devices);
    *list = reinterpret_cast<void**>(devices);
    return count < 0 ? int(count) : int(count > 4096 ? 4096 : count);
}
void FreeDeviceList(void** list) {
    if (list != nullptr)
        libusb_free_device_list(reinterpret_cast<libusb_device**>(list), 1);
}
int Describe(libusb_device* device, MrlUsbDescriptor* out) {
    libusb_device_descriptor d{};
    const int status = libusb_get_device_descriptor(device, &d);
    if (status == 0)
        *out = MrlUsbDescriptor{d.idVendor, d.idProduct, d.bDeviceProtocol};
    return status;
}
int GetDeviceDescriptor(void* device, MrlUsbDescriptor* out) {
    return Describe(static_cast<libusb_device*>(device), out);
}
void* OpenVidPid(void* context, uint16_t vendor, uint16_t product) {
    return libusb_open_device_with_vid_pid(C(context), vendor, product);
}
int GetHandleDescriptor(void* handle, MrlUsbDescriptor* out) {
    libusb_device* device = libusb_get_device(H(handle));
    return device != nullptr ? Describe(device, out) : LIBUSB_ERROR_NO_DEVICE;
}
void Close(void* handle) {
    if (handle != nullptr)
        libusb_close(H(handle));
}
int KernelDriverActive(void* handle, int number) {
    return libusb_kernel_driver_active(H(handle), number);
}
int DetachKernelDriver(void* handle, int number) {
    return libusb_detach_kernel_driver(H(handle), number);
}
int ClaimInterface(void* handle, int number) {
    return libusb_claim_interface(H(handle), number);
}
int ReleaseInterface(void* handle, int number) {
    return libusb_release_interface(H(handle), number);
}
int Bulk(void* handle, uint8_t endpoint, uint8_t* data, int length, int* transferred, unsigned timeoutMs) {
    *transferred = 0;
    return libusb_bulk_transfer(H(handle), endpoint, data, length, transferred, timeoutMs);
}
int ClearHalt(void* handle, uint8_t endpoint) {
    return libusb_clear_halt(H(handle), endpoint);
}
const char* ErrorName(int code) {
    return libusb_error_name(code);
}

const MrlUsbBackend kLibusb = {MRL_USB_BACKEND_VERSION, "libusb-1.0", Init, Exit, GetDeviceList, FreeDeviceList,
                               GetDeviceDescriptor, OpenVidPid, GetHandleDescriptor, Close, KernelDriverActive,
                               DetachKernelDriver, ClaimInterface, ReleaseInterface, Bulk, ClearHalt, ErrorName};

} // namespace

const MrlUsbBackend* LibusbBackend() {
    return &kLibusb;
}

} // namespace mrlusb
