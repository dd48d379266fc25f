// The libusb-1.0 platform of the USB driver layer. Hotplug callbacks only hand the device to the
// layer's queue (libusb allows no I/O there); without hotplug support the device list is polled.

#include "usb_backend.h"

#include <libusb-1.0/libusb.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace tolvanusb {
namespace {

constexpr auto kPollPeriod = std::chrono::milliseconds(500);

struct Session {
    libusb_context* context = nullptr;
    TolvanUsbBackendEvents events{};
    bool hotplug = false;
    std::vector<libusb_hotplug_callback_handle> callbacks;
    // Without hotplug: the ids watched and the devices reported, compared with the list.
    std::mutex mutex;
    std::vector<std::pair<uint16_t, uint16_t>> watched;
    std::set<libusb_device*> known;
    std::chrono::steady_clock::time_point lastPoll{};
};

struct Device {
    Session* session = nullptr;
    libusb_device* device = nullptr;
    libusb_device_handle* handle = nullptr;
};

struct Interface {
    Device* device = nullptr;
    uint8_t index = 0;
    uint8_t number = 0;
    uint8_t alternate = 0;
    bool claimed = false;
};

TolvanUsbStatus Status(int error) {
    switch (error) {
    case LIBUSB_SUCCESS:
        return TOLVAN_USB_SUCCESS;
    case LIBUSB_ERROR_TIMEOUT:
        return TOLVAN_USB_TIMEOUT;
    case LIBUSB_ERROR_PIPE:
        return TOLVAN_USB_PIPE_STALLED;
    case LIBUSB_ERROR_NO_DEVICE:
        return TOLVAN_USB_NO_DEVICE;
    case LIBUSB_ERROR_NOT_FOUND:
        return TOLVAN_USB_NOT_FOUND;
    case LIBUSB_ERROR_BUSY:
        return TOLVAN_USB_EXCLUSIVE_ACCESS;
    case LIBUSB_ERROR_ACCESS:
        return TOLVAN_USB_NOT_PERMITTED;
    case LIBUSB_ERROR_OVERFLOW:
        return TOLVAN_USB_OVERRUN;
    case LIBUSB_ERROR_NO_MEM:
        return TOLVAN_USB_NO_MEMORY;
    case LIBUSB_ERROR_INVALID_PARAM:
        return TOLVAN_USB_BAD_ARGUMENT;
    case LIBUSB_ERROR_INTERRUPTED:
        return TOLVAN_USB_ABORTED;
    default:
        return TOLVAN_USB_ERROR;
    }
}

int HotplugEvent(libusb_context*, libusb_device* device, libusb_hotplug_event event, void* user) {
    auto* session = static_cast<Session*>(user);
    if (event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED) {
        libusb_ref_device(device);
        session->events.arrived(session->events.context, device);
    } else {
        session->events.removed(session->events.context, device);
    }
    return 0;
}

bool Matches(const Session* session, libusb_device* device) {
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) != 0)
        return false;
    return std::any_of(session->watched.begin(), session->watched.end(), [&](const auto& ids) {
        return ids.first == descriptor.idVendor && ids.second == descriptor.idProduct;
    });
}

// Compares the device list with the devices reported so far.
void PollList(Session* session) {
    libusb_device** list = nullptr;
    ssize_t count = libusb_get_device_list(session->context, &list);
    if (count < 0)
        return;
    std::set<libusb_device*> present;
    std::vector<libusb_device*> arrived, left;
    {
        std::lock_guard lock(session->mutex);
        for (ssize_t i = 0; i < count; ++i) {
            if (!Matches(session, list[i]))
                continue;
            present.insert(list[i]);
            if (session->known.insert(list[i]).second) {
                libusb_ref_device(list[i]); // the layer's reference
                libusb_ref_device(list[i]); // the list of known devices
                arrived.push_back(list[i]);
            }
        }
        for (libusb_device* device : session->known)
            if (!present.count(device))
                left.push_back(device);
        for (libusb_device* device : left)
            session->known.erase(device);
        session->lastPoll = std::chrono::steady_clock::now();
    }
    libusb_free_device_list(list, 1);
    for (libusb_device* device : arrived)
        session->events.arrived(session->events.context, device);
    for (libusb_device* device : left) {
        session->events.removed(session->events.context, device);
        libusb_unref_device(device);
    }
}

TolvanUsbStatus Open(void** out, const TolvanUsbBackendEvents* events) {
    auto* session = new Session;
    session->events = *events;
    int result = libusb_init(&session->context);
    if (result != 0) {
        delete session;
        return Status(result);
    }
    session->hotplug = libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) != 0;
    *out = session;
    return TOLVAN_USB_SUCCESS;
}

void Close(void* raw) {
    auto* session = static_cast<Session*>(raw);
    for (libusb_hotplug_callback_handle callback : session->callbacks)
        libusb_hotplug_deregister_callback(session->context, callback);
    for (libusb_device* device : session->known)
        libusb_unref_device(device);
    libusb_exit(session->context);
    delete session;
}

TolvanUsbStatus Watch(void* raw, uint16_t vendor, uint16_t product) {
    auto* session = static_cast<Session*>(raw);
    if (session->hotplug) {
        libusb_hotplug_callback_handle callback = 0;
        int result = libusb_hotplug_register_callback(
            session->context,
            static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
            LIBUSB_HOTPLUG_ENUMERATE, vendor, product, LIBUSB_HOTPLUG_MATCH_ANY, HotplugEvent, session, &callback);
        if (result != 0)
            return Status(result);
        session->callbacks.push_back(callback);
        return TOLVAN_USB_SUCCESS;
    }
    {
        std::lock_guard lock(session->mutex);
        session->watched.emplace_back(vendor, product);
    }
    PollList(session);
    return TOLVAN_USB_SUCCESS;
}

void Pump(void* raw, int timeoutMs) {
    auto* session = static_cast<Session*>(raw);
    timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    libusb_handle_events_timeout_completed(session->context, &timeout, nullptr);
    if (!session->hotplug && std::chrono::steady_clock::now() - session->lastPoll >= kPollPeriod)
        PollList(session);
}

void Wake(void* raw) {
    libusb_interrupt_event_handler(static_cast<Session*>(raw)->context);
}

void Release(void*, void* device) {
    libusb_unref_device(static_cast<libusb_device*>(device));
}

TolvanUsbStatus DeviceOpen(void* raw, void* device, int seize, void** out) {
    libusb_device_handle* handle = nullptr;
    int result = libusb_open(static_cast<libusb_device*>(device), &handle);
    if (result != 0)
        return Status(result);
    // Another client holding the device here is a kernel driver bound to it; seizing detaches it.
    if (libusb_kernel_driver_active(handle, 0) == 1) {
        if (seize == 0) {
            libusb_close(handle);
            return TOLVAN_USB_EXCLUSIVE_ACCESS;
        }
        result = libusb_detach_kernel_driver(handle, 0);
        if (result != 0) {
            libusb_close(handle);
            return Status(result);
        }
    }
    libusb_set_auto_detach_kernel_driver(handle, 1);
    auto* opened = new Device;
    opened->session = static_cast<Session*>(raw);
    opened->device = static_cast<libusb_device*>(device);
    opened->handle = handle;
    *out = opened;
    return TOLVAN_USB_SUCCESS;
}

void DeviceClose(void* raw) {
    auto* device = static_cast<Device*>(raw);
    libusb_close(device->handle);
    delete device;
}

TolvanUsbStatus DeviceIds(void* raw, uint16_t* vendor, uint16_t* product, uint16_t* release) {
    libusb_device_descriptor descriptor{};
    int result = libusb_get_device_descriptor(static_cast<Device*>(raw)->device, &descriptor);
    if (result != 0)
        return Status(result);
    *vendor = descriptor.idVendor;
    *product = descriptor.idProduct;
    *release = descriptor.bcdDevice;
    return TOLVAN_USB_SUCCESS;
}

TolvanUsbStatus ConfigurationCount(void* raw, uint8_t* count) {
    libusb_device_descriptor descriptor{};
    int result = libusb_get_device_descriptor(static_cast<Device*>(raw)->device, &descriptor);
    if (result != 0)
        return Status(result);
    *count = descriptor.bNumConfigurations;
    return TOLVAN_USB_SUCCESS;
}

TolvanUsbStatus ConfigurationValue(void* raw, uint8_t index, uint8_t* value) {
    libusb_config_descriptor* config = nullptr;
    int result = libusb_get_config_descriptor(static_cast<Device*>(raw)->device, index, &config);
    if (result != 0)
        return Status(result);
    *value = config->bConfigurationValue;
    libusb_free_config_descriptor(config);
    return TOLVAN_USB_SUCCESS;
}

TolvanUsbStatus SetConfiguration(void* raw, uint8_t value) {
    auto* device = static_cast<Device*>(raw);
    int current = 0;
    // Setting the configuration in force again would reset the device's endpoints for nothing.
    if (libusb_get_configuration(device->handle, &current) == 0 && current == value)
        return TOLVAN_USB_SUCCESS;
    return Status(libusb_set_configuration(device->handle, value));
}

// The interface descriptor in force for an interface of the active configuration.
const libusb_interface_descriptor* Descriptor(const libusb_config_descriptor* config, const Interface* interface) {
    if (interface->index >= config->bNumInterfaces)
        return nullptr;
    const libusb_interface& entry = config->interface[interface->index];
    for (int i = 0; i < entry.num_altsetting; ++i)
        if (entry.altsetting[i].bAlternateSetting == interface->alternate)
            return &entry.altsetting[i];
    return entry.num_altsetting > 0 ? &entry.altsetting[0] : nullptr;
}

TolvanUsbStatus InterfaceCount(void* raw, uint8_t* count) {
    libusb_config_descriptor* config = nullptr;
    int result = libusb_get_active_config_descriptor(static_cast<Device*>(raw)->device, &config);
    if (result != 0)
        return Status(result);
    *count = config->bNumInterfaces;
    libusb_free_config_descriptor(config);
    return TOLVAN_USB_SUCCESS;
}

TolvanUsbStatus InterfaceOpen(void* raw, uint8_t index, void** out) {
    auto* device = static_cast<Device*>(raw);
    libusb_config_descriptor* config = nullptr;
    int result = libusb_get_active_config_descriptor(device->device, &config);
    if (result != 0)
        return Status(result);
    if (index >= config->bNumInterfaces || config->interface[index].num_altsetting < 1) {
        libusb_free_config_descriptor(config);
        return TOLVAN_USB_NOT_FOUND;
    }
    auto* interface = new Interface;
    interface->device = device;
    interface->index = index;
    interface->number = config->interface[index].altsetting[0].bInterfaceNumber;
    libusb_free_config_descriptor(config);
    result = libusb_claim_interface(device->handle, interface->number);
    if (result != 0) {
        delete interface;
        return Status(result);
    }
    interface->claimed = true;
    *out = interface;
    return TOLVAN_USB_SUCCESS;
}

void InterfaceClose(void* raw) {
    auto* interface = static_cast<Interface*>(raw);
    if (interface->claimed)
        libusb_release_interface(interface->device->handle, interface->number);
    delete interface;
}

TolvanUsbStatus InterfaceInfo(void* raw, TolvanUsbInterfaceInfo* info) {
    auto* interface = static_cast<Interface*>(raw);
    libusb_config_descriptor* config = nullptr;
    int result = libusb_get_active_config_descriptor(interface->device->device, &config);
    if (result != 0)
        return Status(result);
    const libusb_interface_descriptor* descriptor = Descriptor(config, interface);
    TolvanUsbStatus status = TOLVAN_USB_NOT_FOUND;
    if (descriptor != nullptr) {
        info->number = descriptor->bInterfaceNumber;
        info->alternate = descriptor->bAlternateSetting;
        info->interfaceClass = descriptor->bInterfaceClass;
        info->interfaceSubClass = descriptor->bInterfaceSubClass;
        info->endpoints = descriptor->bNumEndpoints;
        status = TOLVAN_USB_SUCCESS;
    }
    libusb_free_config_descriptor(config);
    return status;
}

// The endpoint behind pipe 1..endpoints of the interface, in descriptor order.
bool Endpoint(const Interface* interface, uint8_t pipe, libusb_endpoint_descriptor* out) {
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(interface->device->device, &config) != 0)
        return false;
    const libusb_interface_descriptor* descriptor = Descriptor(config, interface);
    bool found = descriptor != nullptr && pipe >= 1 && pipe <= descriptor->bNumEndpoints;
    if (found)
        *out = descriptor->endpoint[pipe - 1];
    libusb_free_config_descriptor(config);
    return found;
}

TolvanUsbStatus PipeInfo(void* raw, uint8_t pipe, TolvanUsbPipeInfo* info) {
    libusb_endpoint_descriptor endpoint{};
    if (!Endpoint(static_cast<Interface*>(raw), pipe, &endpoint))
        return TOLVAN_USB_NOT_FOUND;
    info->direction = (endpoint.bEndpointAddress & LIBUSB_ENDPOINT_IN) != 0 ? TOLVAN_USB_DIRECTION_IN
                                                                             : TOLVAN_USB_DIRECTION_OUT;
    info->number = endpoint.bEndpointAddress & 0x0F;
    info->transferType = endpoint.bmAttributes & 0x03;
    info->maxPacketSize = endpoint.wMaxPacketSize & 0x07FF;
    info->interval = endpoint.bInterval;
    return TOLVAN_USB_SUCCESS;
}

TolvanUsbStatus SetAlternate(void* raw, uint8_t alternate) {
    auto* interface = static_cast<Interface*>(raw);
    int result = libusb_set_interface_alt_setting(interface->device->handle, interface->number, alternate);
    if (result == 0)
        interface->alternate = alternate;
    return Status(result);
}

TolvanUsbStatus Control(void* raw, const uint8_t setup[8], uint8_t* data, uint32_t timeoutMs, uint32_t* moved) {
    auto* device = static_cast<Device*>(raw);
    const uint16_t value = uint16_t(setup[2] | setup[3] << 8);
    const uint16_t index = uint16_t(setup[4] | setup[5] << 8);
    const uint16_t length = uint16_t(setup[6] | setup[7] << 8);
    int result = libusb_control_transfer(device->handle, setup[0], setup[1], value, index, data, length, timeoutMs);
    if (result < 0) {
        *moved = 0;
        return Status(result);
    }
    *moved = uint32_t(result);
    return TOLVAN_USB_SUCCESS;
}

TolvanUsbStatus Transfer(void* raw, uint8_t pipe, uint8_t* data, uint32_t length, uint32_t timeoutMs,
                         uint32_t* moved) {
    auto* interface = static_cast<Interface*>(raw);
    *moved = 0;
    libusb_endpoint_descriptor endpoint{};
    if (!Endpoint(interface, pipe, &endpoint))
        return TOLVAN_USB_NOT_FOUND;
    int done = 0;
    int result = (endpoint.bmAttributes & 0x03) == LIBUSB_TRANSFER_TYPE_INTERRUPT
                     ? libusb_interrupt_transfer(interface->device->handle, endpoint.bEndpointAddress, data,
                                                 int(length), &done, timeoutMs)
                     : libusb_bulk_transfer(interface->device->handle, endpoint.bEndpointAddress, data, int(length),
                                            &done, timeoutMs);
    *moved = uint32_t(std::max(done, 0));
    return Status(result);
}

TolvanUsbStatus ReadPipe(void* raw, uint8_t pipe, uint8_t* data, uint32_t length, uint32_t timeoutMs,
                         uint32_t* moved) {
    return Transfer(raw, pipe, data, length, timeoutMs, moved);
}

TolvanUsbStatus WritePipe(void* raw, uint8_t pipe, const uint8_t* data, uint32_t length, uint32_t timeoutMs,
                          uint32_t* moved) {
    return Transfer(raw, pipe, const_cast<uint8_t*>(data), length, timeoutMs, moved);
}

TolvanUsbStatus ClearStall(void* raw, uint8_t pipe) {
    auto* interface = static_cast<Interface*>(raw);
    unsigned char address = 0;
    if (pipe != 0) {
        libusb_endpoint_descriptor endpoint{};
        if (!Endpoint(interface, pipe, &endpoint))
            return TOLVAN_USB_NOT_FOUND;
        address = endpoint.bEndpointAddress;
    }
    return Status(libusb_clear_halt(interface->device->handle, address));
}

TolvanUsbStatus ReEnumerate(void* raw) {
    return Status(libusb_reset_device(static_cast<Device*>(raw)->handle));
}

const TolvanUsbBackend kLibusb = {
    TOLVAN_USB_BACKEND_VERSION,
    "libusb-1.0",
    Open,
    Close,
    Watch,
    Pump,
    Wake,
    Release,
    DeviceOpen,
    DeviceClose,
    DeviceIds,
    ConfigurationCount,
    ConfigurationValue,
    SetConfiguration,
    InterfaceCount,
    InterfaceOpen,
    InterfaceClose,
    InterfaceInfo,
    PipeInfo,
    SetAlternate,
    Control,
    ReadPipe,
    WritePipe,
    ClearStall,
    ReEnumerate,
};

} // namespace

const TolvanUsbBackend* LibusbBackend() {
    return &kLibusb;
}

} // namespace tolvanusb
