#pragma once
// The USB driver layer of the Tolvan engines: watches the bus for the scanners' vendor and product
// ids, opens and configures each matching device, reports arrivals and removals through two
// callbacks on its own thread, and carries control and bulk transfers. Results are 0 for success
// and 374 for failure, except the bulk and stall operations, which answer the platform status.
// The platform below is libusb-1.0, or the simulated Scryon X when PELLIX_TOLVAN_USB is "sim".

#include <cstdint>

// The engine's USB error "USB Error: Internal error".
constexpr unsigned int CMN_USB_INTERNAL_ERROR = 374;

struct CMN_USBDRIVER_MATCH_TABLE {
    uint16_t vendorId;
    uint16_t productId;
};

// The interface number and alternate setting of the interface selected at arrival (0 and 0 when
// none could be selected).
struct CMN_USBDRIVER_ATTACH_INFO {
    uint16_t vendorId;
    uint16_t productId;
    uint16_t interfaceNumber;
    uint16_t alternateSetting;
};

struct DEVICE_PRIVATE_DATA;
struct CMN_USBDRIVER_CONTEXT;
typedef DEVICE_PRIVATE_DATA* CMN_USBDRIVER_DEVICE_HANDLE;
typedef CMN_USBDRIVER_CONTEXT* CMN_USBDRIVER_HANDLE;

// Both callbacks run on the layer's thread, one at a time; the attach callback's result is ignored.
typedef int (*CMN_USBDRIVER_ATTACH_CALLBACK)(CMN_USBDRIVER_DEVICE_HANDLE device, CMN_USBDRIVER_ATTACH_INFO* info,
                                             void* userContext);
typedef void (*CMN_USBDRIVER_DETACH_CALLBACK)(CMN_USBDRIVER_DEVICE_HANDLE device, void* userContext);

struct CMN_USBDRIVER_EVENT_TABLE {
    CMN_USBDRIVER_ATTACH_CALLBACK attach;
    CMN_USBDRIVER_DETACH_CALLBACK detach;
    void* userContext;
};

// Starts the layer's thread; devices already attached are reported before it serves the bus.
unsigned int cmnUsbDriverInit(CMN_USBDRIVER_HANDLE* handle, const CMN_USBDRIVER_MATCH_TABLE* matches,
                              unsigned int count, const CMN_USBDRIVER_EVENT_TABLE* events);
// Stops the thread and releases every device without detach callbacks. The caller must not hold a
// lock that the callbacks take.
void cmnUsbDriverUninit(CMN_USBDRIVER_HANDLE handle);

unsigned int cmnUsbDriverSetInterface(CMN_USBDRIVER_DEVICE_HANDLE device, unsigned int interfaceNumber,
                                      unsigned int alternateSetting);
unsigned int cmnUsbDriverGetMaximumPacketSize(CMN_USBDRIVER_DEVICE_HANDLE device, unsigned int* size);
unsigned int cmnUsbDriverResetDevice(CMN_USBDRIVER_DEVICE_HANDLE device, unsigned int unused);
// One request on the default pipe; 0 only when exactly bufferSize bytes moved. The setup's wLength
// goes to the device as it is.
unsigned int cmnUsbDriverTransferDefaultPipe(CMN_USBDRIVER_DEVICE_HANDLE device, unsigned int read,
                                             unsigned char* buffer, unsigned int bufferSize,
                                             unsigned int* transferred, const unsigned char* setupPacket,
                                             unsigned int timeout);
// Moves the whole size on pipe 1 and up, gathering short reads; the platform status.
unsigned int cmnUsbDriverTransferBulk(CMN_USBDRIVER_DEVICE_HANDLE device, unsigned int pipe, unsigned int read,
                                      unsigned char* buffer, unsigned int size, unsigned int* transferred,
                                      unsigned int timeout);
unsigned int cmnUsbDriverClearPipesBothEnds(CMN_USBDRIVER_DEVICE_HANDLE device, unsigned int pipe);
// Clears pipes 0 (the default pipe) through the number of endpoints; the OR of their statuses.
unsigned int cmnUsbDriverClearAllPipesBothEnds(CMN_USBDRIVER_DEVICE_HANDLE device);
