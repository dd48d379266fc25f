#pragma once
// The calls the library's USB transport makes of the USB stack, as one table of functions. Two
// tables exist: libusb-1.0 for real scanners, and the simulated LQ scanner (libLQScannerSim.so,
// reached through LQScannerSim_Backend). The transport runs the same steps over either.
//
// Results follow libusb: 0 or a byte count for success, the negative codes below for failures.
// Time-outs are real milliseconds (the transport has already applied the test time scale).
// Device references and handles are opaque to the transport.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BRM_USB_ERROR_IO (-1)
#define BRM_USB_ERROR_INVALID_PARAM (-2)
#define BRM_USB_ERROR_ACCESS (-3)
#define BRM_USB_ERROR_NO_DEVICE (-4)
#define BRM_USB_ERROR_NOT_FOUND (-5)
#define BRM_USB_ERROR_BUSY (-6)
#define BRM_USB_ERROR_TIMEOUT (-7)
#define BRM_USB_ERROR_OVERFLOW (-8)
#define BRM_USB_ERROR_PIPE (-9)
#define BRM_USB_ERROR_NO_MEM (-11)
#define BRM_USB_ERROR_OTHER (-99)

/* The configuration tree, cut to the sizes below. */
#define BRM_USB_MAX_ENDPOINTS 16
#define BRM_USB_MAX_ALTERNATES 4
#define BRM_USB_MAX_INTERFACES 8

typedef struct BrmUsbEndpoint {
    uint8_t address; /* bit 7: IN */
    uint8_t attributes;
    uint16_t maxPacketSize;
} BrmUsbEndpoint;

typedef struct BrmUsbAlternate {
    uint8_t interfaceNumber;
    uint8_t alternateSetting;
    uint8_t endpointCount;
    BrmUsbEndpoint endpoints[BRM_USB_MAX_ENDPOINTS];
} BrmUsbAlternate;

typedef struct BrmUsbInterface {
    uint8_t alternateCount;
    BrmUsbAlternate alternates[BRM_USB_MAX_ALTERNATES];
} BrmUsbInterface;

typedef struct BrmUsbConfiguration {
    uint8_t configurationValue;
    uint8_t interfaceCount;
    BrmUsbInterface interfaces[BRM_USB_MAX_INTERFACES];
} BrmUsbConfiguration;

#define BRM_USB_BACKEND_VERSION 1

typedef struct BrmUsbBackend {
    uint32_t version;
    const char* name;

    /* The default context; repeated calls are harmless. */
    int (*init)(void);
    /* The devices on the bus: *list receives an array of references, the result is their count. */
    int (*getDeviceList)(void*** list);
    void (*freeDeviceList)(void** list);
    /* The 18-byte standard device descriptor. */
    int (*getDeviceDescriptor)(void* device, uint8_t descriptor[18]);
    int (*getConfiguration)(void* device, uint8_t index, BrmUsbConfiguration* configuration);
    int (*open)(void* device, void** handle);
    void (*close)(void* handle);
    /* A string descriptor as ASCII; the result is its length. */
    int (*getStringAscii)(void* handle, uint8_t index, char* text, int length);
    int (*setConfiguration)(void* handle, int value);
    int (*claimInterface)(void* handle, int number);
    int (*releaseInterface)(void* handle, int number);
    int (*resetDevice)(void* handle);
    /* A control transfer; the result is the bytes of the data stage. */
    int (*control)(void* handle, uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                   uint8_t* data, uint16_t length, unsigned timeoutMs);
    /* A bulk transfer; *transferred receives the bytes moved, also on a failure. */
    int (*bulk)(void* handle, uint8_t endpoint, uint8_t* data, int length, int* transferred,
                unsigned timeoutMs);
    /* Ends the default context; called once, when the library unloads, after its last close. */
    void (*exit)(void);
} BrmUsbBackend;

#ifdef __cplusplus
}
#endif
