// The per-scanner transport: a slot of the device table taken by serial number, and the control
// and bulk transfers on its device. Transfers read the slot without the table lock; the unique id
// kept at connection tells whether the slot still holds the scanner that was connected.

#include "UsbDeviceMac.h"

#include "SkapiException.h"

#include <cstdlib>
#include <cstring>

namespace SXEngine {

namespace {

constexpr const char* kMacSource = "source/usbdevicemac";
constexpr unsigned int kMacTimeout = 10000;

// A serial whose leading decimal value is 0 (empty, "0", not starting with a digit) names the first
// identified scanner.
bool AnySerial(const char* serial) {
    return serial == nullptr || std::strtoull(serial, nullptr, 10) == 0;
}

// heldDevice's answer when the slot holds another scanner than the one connected.
const auto kOtherDevice = reinterpret_cast<CMN_USBDRIVER_DEVICE_HANDLE>(-1);

bool Identified(const UsbDeviceSlot& slot) {
    return slot.device.load() != nullptr && slot.uniqueId.load() > 0;
}

} // namespace

#define UM_LOG(kind, ...) addEntry(kMacSource, __LINE__, kind, __VA_ARGS__)

UsbDeviceMac::UsbDeviceMac(EventLog* log) : UsbDevice(log) {
    if (cmnMutexCreate(&m_ControlMutex) != CMN_OK) {
        throw SkapiException(kMacSource, __LINE__, ERROR, "UsbDeviceMac(SXEngine) Mutex creation failed");
    }
    if (cmnMutexCreate(&m_BulkMutex) != CMN_OK) {
        cmnMutexDelete(m_ControlMutex);
        throw SkapiException(kMacSource, __LINE__, ERROR, "UsbDeviceMac(SXEngine) Mutex creation failed");
    }
}

UsbDeviceMac::~UsbDeviceMac() {
    UM_LOG(MESS, "~UsbDeviceMac(SXEngine) enter");
    cmnMutexDelete(m_BulkMutex);
    cmnMutexDelete(m_ControlMutex);
    UM_LOG(MESS, "~UsbDeviceMac(SXEngine) exit");
}

int UsbDeviceMac::connectToDevice(char* serialNumber, unsigned int* maxPacketSize) {
    UsbDriverContext& context = driverContext;
    if (!context.opened.load()) {
        UM_LOG(ERROR, "UsbDeviceMac(SXEngine)::connectToDevice: driver not opened");
        setErrorCode(USB_ERR_OPEN_DRIVER);
        return 0;
    }
    CMN_RESULT result = cmnMutexTake(context.tableMutex, -1);
    if (result != CMN_OK) {
        UM_LOG(ERROR, "UsbDeviceMac(SXEngine)::connectToDevice: cmnMutexTake failed 0x%08x", result);
        setErrorCode(USB_ERR_INTERNAL);
        return 0;
    }
    if (cmnMutexTake(m_ControlMutex, -1) != CMN_OK) {
        cmnMutexGive(context.tableMutex);
        UM_LOG(ERROR, "UsbDeviceMac(SXEngine)::connectToDevice: cmnMutexTake failed");
        setErrorCode(USB_ERR_INTERNAL);
        return 0;
    }
    if (cmnMutexTake(m_BulkMutex, -1) != CMN_OK) {
        cmnMutexGive(m_ControlMutex);
        cmnMutexGive(context.tableMutex);
        UM_LOG(ERROR, "UsbDeviceMac(SXEngine)::connectToDevice: cmnMutexTake failed");
        setErrorCode(USB_ERR_INTERNAL);
        return 0;
    }
    auto release = [&] {
        cmnMutexGive(m_BulkMutex);
        cmnMutexGive(m_ControlMutex);
        cmnMutexGive(context.tableMutex);
    };
    UsbDeviceSlot* held = m_Slot;
    if (held != nullptr && m_pInUse != nullptr && m_pInUse->load() && held->uniqueId.load() == m_UniqueId) {
        release();
        UM_LOG(ERROR, "UsbDeviceMac(SXEngine)::connectToDevice: already connected to device %s", m_SerialNumber);
        return 0;
    }
    UsbDeviceSlot* found = nullptr;
    for (UsbDeviceSlot& slot : context.slots) {
        if (!Identified(slot))
            continue;
        if (AnySerial(serialNumber) || std::strcmp(slot.serialNumber, serialNumber) == 0) {
            found = &slot;
            break;
        }
    }
    if (found == nullptr) {
        release();
        setErrorCode(USB_ERR_DEVICE_NOT_FOUND);
        return 0;
    }
    if (found->inUse.load()) {
        release();
        UM_LOG(ERROR, "UsbDeviceMac(SXEngine)::connectToDevice: device %s is already in use", found->serialNumber);
        setErrorCode(USB_ERR_INTERNAL);
        return 0;
    }
    std::memcpy(m_SerialNumber, found->serialNumber, sizeof(m_SerialNumber));
    m_SerialNumber[sizeof(m_SerialNumber) - 1] = '\0';
    m_Slot = found;
    m_UniqueId = found->uniqueId.load();
    m_pDeviceHandle = &found->device;
    m_pInUse = &found->inUse;
    found->inUse.store(1);
    unsigned int size = 0;
    cmnUsbDriverGetMaximumPacketSize(found->device.load(), &size);
    m_MaxPacketSize = size;
    if (maxPacketSize != nullptr)
        *maxPacketSize = size;
    release();
    UM_LOG(MESS, "UsbDeviceMac(SXEngine):: connected to device %s", m_SerialNumber);
    return 1;
}

int UsbDeviceMac::disconnectFromDevice(char* serialNumber) {
    UsbDriverContext& context = driverContext;
    if (!context.opened.load()) {
        UM_LOG(ERROR, "UsbDeviceMac(SXEngine)::disconnectFromDevice: driver not opened");
        setErrorCode(USB_ERR_OPEN_DRIVER);
        return 0;
    }
    CMN_RESULT result = cmnMutexTake(context.tableMutex, -1);
    if (result != CMN_OK) {
        UM_LOG(ERROR, "UsbDeviceMac(SXEngine)::disconnectFromDevice: cmnMutexTake failed 0x%08x", result);
        return 0;
    }
    if (cmnMutexTake(m_ControlMutex, -1) != CMN_OK) {
        cmnMutexGive(context.tableMutex);
        UM_LOG(ERROR, "UsbDeviceMac(SXEngine)::disconnectFromDevice: cmnMutexTake failed");
        return 0;
    }
    if (cmnMutexTake(m_BulkMutex, -1) != CMN_OK) {
        cmnMutexGive(m_ControlMutex);
        cmnMutexGive(context.tableMutex);
        UM_LOG(ERROR, "UsbDeviceMac(SXEngine)::disconnectFromDevice: cmnMutexTake failed");
        return 0;
    }
    // Only the slot this object holds is released: another object's scanner stays connected.
    UsbDeviceSlot* slot = m_Slot;
    if (slot != nullptr && Identified(*slot) && slot->uniqueId.load() == m_UniqueId && slot->inUse.load() &&
        (AnySerial(serialNumber) || std::strcmp(slot->serialNumber, serialNumber) == 0)) {
        m_SerialNumber[0] = '\0';
        m_pDeviceHandle = nullptr;
        m_pInUse = nullptr;
        m_Slot = nullptr;
        m_UniqueId = 0;
        slot->inUse.store(0);
    }
    cmnMutexGive(m_BulkMutex);
    cmnMutexGive(m_ControlMutex);
    cmnMutexGive(context.tableMutex);
    return 1;
}

int UsbDeviceMac::isDeviceConnected() {
    UsbDeviceSlot* slot = m_Slot;
    return slot != nullptr && slot->device.load() != nullptr && slot->uniqueId.load() == m_UniqueId ? 1 : 0;
}

CMN_USBDRIVER_DEVICE_HANDLE UsbDeviceMac::heldDevice() {
    UsbDeviceSlot* slot = m_Slot;
    if (slot == nullptr)
        return nullptr;
    CMN_USBDRIVER_DEVICE_HANDLE device = slot->device.load();
    if (device != nullptr && slot->uniqueId.load() != m_UniqueId) {
        UM_LOG(ERROR, "UsbDeviceMac(SXEngine): slot of device %s holds another device", m_SerialNumber);
        setErrorCode(USB_ERR_DEVICE_NOT_FOUND);
        return kOtherDevice;
    }
    return device;
}

int UsbDeviceMac::writeControl(UsbSetupPacket* setup, unsigned char* data, unsigned int length) {
    unsigned char bytes[8];
    setup->copyToByteArray(bytes);
    if (cmnMutexTake(m_ControlMutex, -1) != CMN_OK) {
        UM_LOG(ERROR, "UsbDeviceMac(SXEngine)::writeControl: cmnMutexTake failed");
        setErrorCode(USB_ERR_INTERNAL);
        return 0;
    }
    CMN_USBDRIVER_DEVICE_HANDLE device = heldDevice();
    if (device == kOtherDevice) {
        cmnMutexGive(m_ControlMutex);
        return 0;
    }
    unsigned int moved = 0;
    unsigned int result =
        cmnUsbDriverTransferDefaultPipe(device, 0, data, length, &moved, bytes, kMacTimeout);
    cmnMutexGive(m_ControlMutex);
    if (result != 0) {
        UM_LOG(ERROR, "UsbDeviceMac(SXEngine) cmnUsbDriverTransferDefaultPipe failed 0x%08x", result);
        setErrorCode(USB_ERR_WRITE_CONTROL);
        return 0;
    }
    return 1;
}

int UsbDeviceMac::readControl(UsbSetupPacket* setup, unsigned char* data, unsigned int length,
                              unsigned int* transferred) {
    unsigned char bytes[8];
    setup->copyToByteArray(bytes);
    if (cmnMutexTake(m_ControlMutex, -1) != CMN_OK) {
        UM_LOG(ERROR, "UsbDeviceMac(SXEngine)::readControl: cmnMutexTake failed");
        setErrorCode(USB_ERR_INTERNAL);
        return 0;
    }
    CMN_USBDRIVER_DEVICE_HANDLE device = heldDevice();
    if (device == kOtherDevice) {
        cmnMutexGive(m_ControlMutex);
        return 0;
    }
    unsigned int moved = 0;
    unsigned int result =
        cmnUsbDriverTransferDefaultPipe(device, 1, data, length, &moved, bytes, kMacTimeout);
    cmnMutexGive(m_ControlMutex);
    if (transferred != nullptr)
        *transferred = moved;
    if (result != 0) {
        UM_LOG(ERROR, "UsbDeviceMac(SXEngine) cmnUsbDriverTransferDefaultPipe failed 0x%08x", result);
        setErrorCode(USB_ERR_READ_CONTROL);
        return 0;
    }
    return 1;
}

int UsbDeviceMac::writeBulk(unsigned int pipe, unsigned char* data, unsigned int length, unsigned int) {
    if (pipe > 3) {
        UM_LOG(ERROR, "UsbDeviceMac(SXEngine)::writeBulk: invalid pipe num %u", pipe);
        setErrorCode(USB_ERR_INTERNAL);
        return 0;
    }
    if (cmnMutexTake(m_BulkMutex, -1) != CMN_OK) {
        UM_LOG(ERROR, "UsbDeviceMac(SXEngine)::writeBulk: cmnMutexTake failed");
        setErrorCode(USB_ERR_INTERNAL);
        return 0;
    }
    CMN_USBDRIVER_DEVICE_HANDLE device = heldDevice();
    if (device == kOtherDevice) {
        cmnMutexGive(m_BulkMutex);
        return 0;
    }
    unsigned int moved = 0;
    unsigned int status = cmnUsbDriverTransferBulk(device, pipe + 1, 0, data, length, &moved, kMacTimeout);
    cmnMutexGive(m_BulkMutex);
    if (status != 0) {
        UM_LOG(ERROR, "UsbDeviceMac(SXEngine) cmnUsbDriverTransferBulk failed 0x%08x", status);
        setErrorCode(USB_ERR_WRITE_BULK);
        return 0;
    }
    return 1;
}

int UsbDeviceMac::readBulk(unsigned int pipe, unsigned char* data, unsigned int length, int,
                           unsigned int* transferred) {
    if (data == nullptr || length == 0 || transferred == nullptr) {
        setErrorCode(USB_ERR_INTERNAL);
        UM_LOG(ERROR, "UsbDeviceMac(SXEngine)::readBulk: invalid params");
        return 0;
    }
    if (pipe > 3) {
        UM_LOG(ERROR, "UsbDeviceMac(SXEngine)::readBulk: invalid pipe num %u", pipe);
        setErrorCode(USB_ERR_INTERNAL);
        return 0;
    }
    if (cmnMutexTake(m_BulkMutex, -1) != CMN_OK) {
        UM_LOG(ERROR, "UsbDeviceMac(SXEngine)::readBulk: cmnMutexTake failed");
        setErrorCode(USB_ERR_INTERNAL);
        return 0;
    }
    CMN_USBDRIVER_DEVICE_HANDLE device = heldDevice();
    if (device == kOtherDevice) {
        cmnMutexGive(m_BulkMutex);
        return 0;
    }
    unsigned int moved = 0;
    unsigned int status = cmnUsbDriverTransferBulk(device, pipe + 1, 1, data, length, &moved, kMacTimeout);
    cmnMutexGive(m_BulkMutex);
    if (status != 0) {
        *transferred = moved;
        UM_LOG(ERROR, "UsbDeviceMac(SXEngine) cmnUsbDriverTransferBulk failed 0x%08x", status);
        setErrorCode(USB_ERR_READ_BULK);
        return 0;
    }
    *transferred = length;
    return 1;
}

} // namespace SXEngine
