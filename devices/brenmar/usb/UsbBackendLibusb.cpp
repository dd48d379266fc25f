// The transport's USB calls over libusb-1.0, default context.

#include "UsbBackend.h"

#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <type_traits>

namespace brm {

namespace {

struct LibusbContext {
    std::once_flag once;
    // Read by every open, set by the first one and by the end of the context.
    std::atomic<int> status{LIBUSB_ERROR_OTHER};
    bool initialised = false;
};

// Nothing to destroy at the exit of statics (its destructor is trivial): the library ends the
// context through Exit, after it has closed its connections.
static_assert(std::is_trivially_destructible_v<LibusbContext>);
LibusbContext& Context() {
    static LibusbContext context;
    return context;
}

int Init() {
    LibusbContext& context = Context();
    std::call_once(context.once, [&context] {
        context.status = libusb_init(nullptr);
        context.initialised = context.status == 0;
    });
    return context.status;
}

// Once ended the context is not made again: a late open fails instead of using the ended one.
void Exit() {
    LibusbContext& context = Context();
    std::call_once(context.once, [] {});
    context.status = LIBUSB_ERROR_OTHER;
    if (context.initialised) {
        context.initialised = false;
        libusb_exit(nullptr);
    }
}

int GetDeviceList(void*** list) {
    libusb_device** devices = nullptr;
    ssize_t count = libusb_get_device_list(nullptr, &devices);
    *list = reinterpret_cast<void**>(devices);
    return count < 0 ? int(count) : int(std::min<ssize_t>(count, 4096));
}

void FreeDeviceList(void** list) {
    if (list != nullptr)
        libusb_free_device_list(reinterpret_cast<libusb_device**>(list), 1);
}

int GetDeviceDescriptor(void* device, uint8_t descriptor[18]) {
    libusb_device_descriptor d{};
    int status = libusb_get_device_descriptor(static_cast<libusb_device*>(device), &d);
    if (status != 0)
        return status;
    const uint8_t bytes[18] = {d.bLength,
                               d.bDescriptorType,
                               uint8_t(d.bcdUSB),
                               uint8_t(d.bcdUSB >> 8),
                               d.bDeviceClass,
                               d.bDeviceSubClass,
                               d.bDeviceProtocol,
                               d.bMaxPacketSize0,
                               uint8_t(d.idVendor),
                               uint8_t(d.idVendor >> 8),
                               uint8_t(d.idProduct),
                               uint8_t(d.idProduct >> 8),
                               uint8_t(d.bcdDevice),
                               uint8_t(d.bcdDevice >> 8),
                               d.iManufacturer,
                               d.iProduct,
                               d.iSerialNumber,
                               d.bNumConfigurations};
    std::copy(bytes, bytes + 18, descriptor);
    return 0;
}

int GetConfiguration(void* device, uint8_t index, BrmUsbConfiguration* out) {
    libusb_config_descriptor* config = nullptr;
    int status = libusb_get_config_descriptor(static_cast<libusb_device*>(device), index, &config);
    if (status != 0)
        return status;
    *out = BrmUsbConfiguration{};
    out->configurationValue = config->bConfigurationValue;
    out->interfaceCount = uint8_t(std::min<int>(config->bNumInterfaces, BRM_USB_MAX_INTERFACES));
    for (int i = 0; i < out->interfaceCount; ++i) {
        const libusb_interface& in = config->interface[i];
        BrmUsbInterface& iface = out->interfaces[i];
        iface.alternateCount = uint8_t(std::clamp(in.num_altsetting, 0, BRM_USB_MAX_ALTERNATES));
        for (int a = 0; a < iface.alternateCount; ++a) {
            const libusb_interface_descriptor& alt = in.altsetting[a];
            BrmUsbAlternate& o = iface.alternates[a];
            o.interfaceNumber = alt.bInterfaceNumber;
            o.alternateSetting = alt.bAlternateSetting;
            o.endpointCount = uint8_t(std::min<int>(alt.bNumEndpoints, BRM_USB_MAX_ENDPOINTS));
            for (int e = 0; e < o.endpointCount; ++e)
                o.endpoints[e] = {alt.endpoint[e].bEndpointAddress, alt.endpoint[e].bmAttributes,
                                  alt.endpoint[e].wMaxPacketSize};
        }
    }
    libusb_free_config_descriptor(config);
    return 0;
}

int Open(void* device, void** handle) {
    libusb_device_handle* h = nullptr;
    int status = libusb_open(static_cast<libusb_device*>(device), &h);
    *handle = h;
    return status;
}

void Close(void* handle) {
    if (handle != nullptr)
        libusb_close(static_cast<libusb_device_handle*>(handle));
}

libusb_device_handle* H(void* handle) {
    return static_cast<libusb_device_handle*>(handle);
}

int GetStringAscii(void* handle, uint8_t index, char* text, int length) {
    return libusb_get_string_descriptor_ascii(H(handle), index, reinterpret_cast<unsigned char*>(text),
                                              length);
}
int SetConfiguration(void* handle, int value) {
    return libusb_set_configuration(H(handle), value);
}
int ClaimInterface(void* handle, int number) {
    return libusb_claim_interface(H(handle), number);
}
int ReleaseInterface(void* handle, int number) {
    return libusb_release_interface(H(handle), number);
}
int ResetDevice(void* handle) {
    return libusb_reset_device(H(handle));
}
int Control(void* handle, uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
            uint16_t length, unsigned timeoutMs) {
    return libusb_control_transfer(H(handle), type, request, value, index, data, length, timeoutMs);
}
int Bulk(void* handle, uint8_t endpoint, uint8_t* data, int length, int* transferred, unsigned timeoutMs) {
    *transferred = 0;
    return libusb_bulk_transfer(H(handle), endpoint, data, length, transferred, timeoutMs);
}

const BrmUsbBackend kLibusb = {BRM_USB_BACKEND_VERSION,
                               "libusb-1.0",
                               Init,
                               GetDeviceList,
                               FreeDeviceList,
                               GetDeviceDescriptor,
                               GetConfiguration,
                               Open,
                               Close,
                               GetStringAscii,
                               SetConfiguration,
                               ClaimInterface,
                               ReleaseInterface,
                               ResetDevice,
                               Control,
                               Bulk,
                               Exit};

} // namespace

const BrmUsbBackend* LibusbBackend() {
    return &kLibusb;
}

} // namespace brm
