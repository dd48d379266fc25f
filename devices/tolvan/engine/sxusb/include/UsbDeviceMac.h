#pragma once
// The SX engine's USB access on this platform: the engine-wide device table (32 slots filled by the
// USB driver layer's attach and detach callbacks, and the engine's USB driver thread that loads
// firmware and identifies scanners by serial number), and the per-scanner transport that takes a
// slot by serial number and carries control and bulk transfers on it.

#include "EzUsb.h"
#include "SkapiRecords.h"
#include "UsbDevice.h"
#include "cmn_usb.h"

#include <atomic>
#include <cstdint>

namespace SXEngine {

constexpr int kUsbDeviceSlots = 32;

struct UsbDeviceSlot {
    uint32_t interfaceNumber;
    uint32_t alternateSetting;
    // Read by the transports without the table lock.
    std::atomic<CMN_USBDRIVER_DEVICE_HANDLE> device;
    uint32_t setInterfaceResult;
    CypressDeviceRow row;
    char serialNumber[12];
    uint32_t serialLength;
    std::atomic<int> uniqueId; // 0 until identified
    std::atomic<unsigned long> inUse;
    uint32_t firmwareState; // 0 not examined, 2 scanner image, 3 My Scryon X image
};

struct UsbDriverContext {
    CMN_USBDRIVER_HANDLE driverHandle;
    named_sem* attachSemaphore;
    pthread_mutex_t* tableMutex;
    UsbDeviceSlot slots[kUsbDeviceSlots];
    std::atomic<unsigned long> opened;
    uint32_t interfaceNumber;
    uint32_t alternateSetting;
};

// Pre-built setup packets of the driver thread's own requests.
extern const UsbSetupPacket SendPacket;
extern const UsbSetupPacket ReceivePacket;
extern const UsbSetupPacket ReceivePacket2;
extern const UsbSetupPacket serialNumberPacket;

class UsbDeviceMac : public UsbDevice {
public:
    // Throws SkapiException when a mutex cannot be made.
    explicit UsbDeviceMac(EventLog* log);
    ~UsbDeviceMac() override;

    int connectToDevice(char* serialNumber, unsigned int* maxPacketSize) override;
    int disconnectFromDevice(char* serialNumber) override;
    // False once the held slot lost its device or holds another one.
    int isDeviceConnected() override;
    int writeControl(UsbSetupPacket* setup, unsigned char* data, unsigned int length) override;
    int readControl(UsbSetupPacket* setup, unsigned char* data, unsigned int length,
                    unsigned int* transferred) override;
    int writeBulk(unsigned int pipe, unsigned char* data, unsigned int length, unsigned int blockSize) override;
    int readBulk(unsigned int pipe, unsigned char* data, unsigned int length, int timeout,
                 unsigned int* transferred) override;

    // The device table, opened once per library.
    static int openDriver(unsigned long logFlags);
    static void closeDriver(unsigned long logFlags);
    static int isDriverOpened();
    // The serial numbers of the identified scanners, in slot order, at most capacity of them.
    static int getDevices(SKAPI_USB_DEVICE* devices, unsigned int capacity, unsigned int* count,
                          unsigned long logFlags);

    // The driver thread's own requests on a raw device handle.
    static int getFwVersion(CMN_USBDRIVER_DEVICE_HANDLE device, unsigned int* version, char* text,
                            unsigned int* textLength);
    static int deviceStatus(CMN_USBDRIVER_DEVICE_HANDLE device, unsigned int* status);
    static int serialNumber(CMN_USBDRIVER_DEVICE_HANDLE device, char* buffer, unsigned int* length);

    static UsbDriverContext driverContext;
    static void* driverThread;

private:
    // The held device when the slot still holds the one that was connected, else null (and the
    // error code set).
    CMN_USBDRIVER_DEVICE_HANDLE heldDevice();

    std::atomic<CMN_USBDRIVER_DEVICE_HANDLE>* m_pDeviceHandle = nullptr;
    std::atomic<unsigned long>* m_pInUse = nullptr;
    unsigned int m_MaxPacketSize = 0;
    char m_SerialNumber[12] = {};
    pthread_mutex_t* m_ControlMutex = nullptr;
    pthread_mutex_t* m_BulkMutex = nullptr;
    // The slot and the unique id it had at connection: a slot re-used by another scanner after a
    // detach does not count as ours.
    std::atomic<UsbDeviceSlot*> m_Slot{nullptr};
    std::atomic<int> m_UniqueId{0};
};

} // namespace SXEngine
