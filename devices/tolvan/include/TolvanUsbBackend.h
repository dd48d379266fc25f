#pragma once
// The platform side of the USB driver layer: the calls the layer makes of the USB stack, as one
// table of functions. Two tables exist: libusb-1.0 for real scanners, and the simulated Scryon X
// (libScryonXSim.so, its table reached through ScryonXSim_Backend). The layer runs the same steps
// over either; nothing above the layer knows which one it has.
//
// Statuses are the platform's 32-bit return codes: 0 success, the values below for failures.
// Time-outs are real milliseconds (the layer has already applied the test time scale); 0 waits for
// ever. Device references, device handles and interface handles are opaque to the layer.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t TolvanUsbStatus;

#define TOLVAN_USB_SUCCESS 0x00000000u
#define TOLVAN_USB_ERROR 0xE00002BCu            /* general failure */
#define TOLVAN_USB_NO_MEMORY 0xE00002BDu
#define TOLVAN_USB_BAD_ARGUMENT 0xE00002C2u
#define TOLVAN_USB_NO_DEVICE 0xE00002C0u        /* the device left the bus */
#define TOLVAN_USB_EXCLUSIVE_ACCESS 0xE00002C5u /* another client holds the device */
#define TOLVAN_USB_NOT_OPEN 0xE00002CDu
#define TOLVAN_USB_TIMEOUT 0xE00002D6u
#define TOLVAN_USB_NOT_PERMITTED 0xE00002E2u
#define TOLVAN_USB_UNDERRUN 0xE00002E7u
#define TOLVAN_USB_OVERRUN 0xE00002E8u /* the device sent more than asked */
#define TOLVAN_USB_ABORTED 0xE00002EBu
#define TOLVAN_USB_NOT_RESPONDING 0xE00002EDu
#define TOLVAN_USB_NOT_FOUND 0xE00002F0u
#define TOLVAN_USB_PIPE_STALLED 0xE000404Fu

/* Pipe directions and transfer types as the layer's log names them. */
#define TOLVAN_USB_DIRECTION_OUT 0
#define TOLVAN_USB_DIRECTION_IN 1
#define TOLVAN_USB_TRANSFER_CONTROL 0
#define TOLVAN_USB_TRANSFER_ISOC 1
#define TOLVAN_USB_TRANSFER_BULK 2
#define TOLVAN_USB_TRANSFER_INTERRUPT 3

typedef struct TolvanUsbInterfaceInfo {
    uint8_t number;
    uint8_t alternate;
    uint8_t interfaceClass;
    uint8_t interfaceSubClass;
    uint8_t endpoints; /* pipes 1..endpoints */
} TolvanUsbInterfaceInfo;

typedef struct TolvanUsbPipeInfo {
    uint8_t direction;
    uint8_t number;
    uint8_t transferType;
    uint16_t maxPacketSize;
    uint8_t interval;
} TolvanUsbPipeInfo;

/* Arrivals and removals of matching devices. The backend may call these on any thread, also
   inside its own event handling: they only queue. A removal names a reference given by an arrival. */
typedef struct TolvanUsbBackendEvents {
    void (*arrived)(void* context, void* device);
    void (*removed)(void* context, void* device);
    void* context;
} TolvanUsbBackendEvents;

#define TOLVAN_USB_BACKEND_VERSION 1

typedef struct TolvanUsbBackend {
    uint32_t version;
    const char* name;

    /* Session: one per driver handle of the layer. */
    TolvanUsbStatus (*open)(void** session, const TolvanUsbBackendEvents* events);
    void (*close)(void* session);
    /* Watches one vendor and product id; devices already attached arrive before it returns. */
    TolvanUsbStatus (*watch)(void* session, uint16_t vendor, uint16_t product);
    /* Handles bus events for at most timeoutMs; wake makes it return at once (any thread). */
    void (*pump)(void* session, int timeoutMs);
    void (*wake)(void* session);
    /* Drops a device reference that an arrival gave. */
    void (*release)(void* session, void* device);

    /* Device: exclusive open; with seize the device is taken from another client. */
    TolvanUsbStatus (*deviceOpen)(void* session, void* device, int seize, void** handle);
    void (*deviceClose)(void* handle);
    TolvanUsbStatus (*deviceIds)(void* handle, uint16_t* vendor, uint16_t* product, uint16_t* release);
    TolvanUsbStatus (*configurationCount)(void* handle, uint8_t* count);
    TolvanUsbStatus (*configurationValue)(void* handle, uint8_t index, uint8_t* value);
    TolvanUsbStatus (*setConfiguration)(void* handle, uint8_t value);
    TolvanUsbStatus (*interfaceCount)(void* handle, uint8_t* count);
    TolvanUsbStatus (*interfaceOpen)(void* handle, uint8_t index, void** interfaceHandle);
    void (*interfaceClose)(void* interfaceHandle);
    TolvanUsbStatus (*interfaceInfo)(void* interfaceHandle, TolvanUsbInterfaceInfo* info);
    TolvanUsbStatus (*pipeInfo)(void* interfaceHandle, uint8_t pipe, TolvanUsbPipeInfo* info);
    TolvanUsbStatus (*setAlternate)(void* interfaceHandle, uint8_t alternate);
    /* A request on the default pipe: setup holds bmRequestType, bRequest, wValue, wIndex, wLength
       (little-endian); data has wLength bytes. moved receives the bytes of the data stage. */
    TolvanUsbStatus (*control)(void* handle, const uint8_t setup[8], uint8_t* data, uint32_t timeoutMs,
                               uint32_t* moved);
    /* One transfer on pipe 1..endpoints; a read ends at a short packet with what arrived. */
    TolvanUsbStatus (*readPipe)(void* interfaceHandle, uint8_t pipe, uint8_t* data, uint32_t length,
                                uint32_t timeoutMs, uint32_t* moved);
    TolvanUsbStatus (*writePipe)(void* interfaceHandle, uint8_t pipe, const uint8_t* data, uint32_t length,
                                 uint32_t timeoutMs, uint32_t* moved);
    /* Pipe 0 is the default pipe. */
    TolvanUsbStatus (*clearStall)(void* interfaceHandle, uint8_t pipe);
    /* The device leaves the bus and comes back as a new arrival. */
    TolvanUsbStatus (*reEnumerate)(void* handle);
} TolvanUsbBackend;

#ifdef __cplusplus
}
#endif
