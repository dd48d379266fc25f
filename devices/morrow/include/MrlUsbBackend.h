#pragma once
// The calls the Morrow USB transport makes of the USB stack, as one table of functions. Two tables
// exist: libusb-1.0 for real scanners, and the simulated MR-T4 (libMRT4Sim.so, reached through
// MRT4Sim_Backend). The transport runs the same steps over either.
//
// Results follow libusb: 0 or a count for success, the negative codes below for failures. Time-outs
// are real milliseconds (the transport has already applied the test time scale). Contexts, device
// references and handles are opaque to the transport.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MRL_USB_ERROR_IO (-1)
#define MRL_USB_ERROR_INVALID_PARAM (-2)
#define MRL_USB_ERROR_ACCESS (-3)
#define MRL_USB_ERROR_NO_DEVICE (-4)
#define MRL_USB_ERROR_NOT_FOUND (-5)
#define MRL_USB_ERROR_BUSY (-6)
#define MRL_USB_ERROR_TIMEOUT (-7)
#define MRL_USB_ERROR_OVERFLOW (-8)
#define MRL_USB_ERROR_PIPE (-9)
#define MRL_USB_ERROR_NO_MEM (-11)
#define MRL_USB_ERROR_OTHER (-99)

#define MRL_USB_BACKEND_VERSION 1

/* What the transport reads of a standard device descriptor. */
typedef struct MrlUsbDescriptor {
    uint16_t idVendor;
    uint16_t idProduct;
    uint8_t bDeviceProtocol;
} MrlUsbDescriptor;

typedef struct MrlUsbBackend {
    uint32_t version;
    const char* name;

    /* A context of its own for each caller; exit ends it. */
    int (*init)(void** context);
    void (*exit)(void* context);
    /* The devices on the bus: *list receives an array of references, the result is their count. */
    int (*getDeviceList)(void* context, void*** list);
    void (*freeDeviceList)(void** list);
    int (*getDeviceDescriptor)(void* device, MrlUsbDescriptor* descriptor);
    /* Opens the first device with these ids; null when there is none. */
    void* (*openVidPid)(void* context, uint16_t vendor, uint16_t product);
    /* The descriptor of an opened device. */
    int (*getHandleDescriptor)(void* handle, MrlUsbDescriptor* descriptor);
    void (*close)(void* handle);
    /* 1 when a kernel driver holds the interface, 0 when none does. */
    int (*kernelDriverActive)(void* handle, int number);
    int (*detachKernelDriver)(void* handle, int number);
    int (*claimInterface)(void* handle, int number);
    int (*releaseInterface)(void* handle, int number);
    /* A bulk transfer; *transferred receives the bytes moved, also on a failure. */
    int (*bulk)(void* handle, uint8_t endpoint, uint8_t* data, int length, int* transferred,
                unsigned timeoutMs);
    int (*clearHalt)(void* handle, uint8_t endpoint);
    const char* (*errorName)(int code);
} MrlUsbBackend;

#ifdef __cplusplus
}
#endif
