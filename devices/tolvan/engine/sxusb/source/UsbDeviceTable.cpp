// The engine-wide device table: the attach and detach callbacks of the USB driver layer fill its
// 32 slots, and the engine's USB driver thread loads firmware into new devices and identifies the
// running scanners by the serial number in their E2PROM.

#include "UsbDeviceMac.h"

#include "TolvanUsbIds.h"

#include <cstring>
#include <exception>
#include <mutex>

namespace SXEngine {

UsbDriverContext UsbDeviceMac::driverContext;
void* UsbDeviceMac::driverThread = nullptr;

const UsbSetupPacket SendPacket(1, 19, 0, 0, 9);
const UsbSetupPacket ReceivePacket(0, 20, 0, 0, 12);
const UsbSetupPacket ReceivePacket2(0, 20, 0, 0, 40);
const UsbSetupPacket serialNumberPacket(0, 34, 32, 0, 10);

namespace {

constexpr const char* kTableSource = "source/usbdevicemac";
constexpr unsigned int kTableTimeout = 10000;
constexpr uint32_t kStatusScanner = 0x40000000;

CMN_USBDRIVER_MATCH_TABLE* pMatchTables = nullptr;

// Opens and closes run one at a time: two at once would start two layers on one context. Nothing
// that the closing waits for takes it.
std::mutex g_LifeMutex;

#define TABLE_LOG(kind, ...) cmnLog(kTableSource, __LINE__, kind, __VA_ARGS__)

void ClearSlot(UsbDeviceSlot& slot) {
    slot.interfaceNumber = 0;
    slot.alternateSetting = 0;
    slot.device.store(nullptr);
    slot.setInterfaceResult = 0;
    slot.row = CypressDeviceRow{};
    std::memset(slot.serialNumber, 0, sizeof(slot.serialNumber));
    slot.serialLength = 0;
    slot.uniqueId.store(0);
    slot.inUse.store(0);
    slot.firmwareState = 0;
}

void ClearContext(UsbDriverContext& context) {
    context.driverHandle = nullptr;
    context.attachSemaphore = nullptr;
    context.tableMutex = nullptr;
    for (UsbDeviceSlot& slot : context.slots)
        ClearSlot(slot);
    context.opened.store(0);
    context.interfaceNumber = 0;
    context.alternateSetting = 0;
}

bool CopyDeviceFromTable(CypressDeviceRow* row, uint16_t vendor, uint16_t product) {
    for (const CypressDeviceRow& candidate : cypressDevices) {
        if (candidate.vendorId == vendor && candidate.productId == product) {
            *row = candidate;
            return true;
        }
    }
    TABLE_LOG(ERROR, "CopyDeviceFromTable(SXEngine): received unrecognized device (0x%x/0x%x)\n", vendor, product);
    return false;
}

bool IsRow(const CypressDeviceRow& row, int index) {
    return row.vendorId == cypressDevices[index].vendorId && row.productId == cypressDevices[index].productId;
}

unsigned int Low32(const void* pointer) {
    return unsigned(reinterpret_cast<uintptr_t>(pointer));
}

int AttachDevice(CMN_USBDRIVER_DEVICE_HANDLE device, CMN_USBDRIVER_ATTACH_INFO* info, void* user) {
    auto* context = static_cast<UsbDriverContext*>(user);
    if (info == nullptr || info->interfaceNumber != context->interfaceNumber) {
        TABLE_LOG(ERROR, "CypressDeviceAttach(SXEngine): received attach but for wrong interface control is rejected");
        return 0;
    }
    if (cmnMutexTake(context->tableMutex, -1) != CMN_OK) {
        TABLE_LOG(ERROR, "CypressDeviceAttach(SXEngine): cmnMutexTake failed");
        return 0;
    }
    int index = -1;
    for (int i = 0; i < kUsbDeviceSlots; ++i) {
        if (context->slots[i].device.load() == nullptr && context->slots[i].inUse.load() == 0) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        cmnMutexGive(context->tableMutex);
        TABLE_LOG(ERROR, "CypressDeviceAttach(SXEngine): too many devices ");
        return 0;
    }
    UsbDeviceSlot& slot = context->slots[index];
    ClearSlot(slot);
    slot.device.store(device);
    if (!CopyDeviceFromTable(&slot.row, info->vendorId, info->productId)) {
        ClearSlot(slot);
        cmnMutexGive(context->tableMutex);
        TABLE_LOG(ERROR, "CypressDeviceAttach(SXEngine): internal error - got unidentified device attach");
        return 0;
    }
    slot.interfaceNumber = info->interfaceNumber;
    slot.alternateSetting = info->alternateSetting;
    slot.setInterfaceResult = cmnUsbDriverSetInterface(device, slot.interfaceNumber, slot.alternateSetting);
    if (slot.setInterfaceResult != 0) {
        ClearSlot(slot);
        cmnMutexGive(context->tableMutex);
        TABLE_LOG(ERROR, "CypressDeviceAttach(SXEngine): WDU_SetInterface failed ");
        return 0;
    }
    TABLE_LOG(MESS,
              "CypressDeviceAttach(SXEngine): received and accepted attach for:\nvendor id 0x%lx, product id 0x%lx, "
              "device handle 0x%lx, index %d",
              (unsigned long)info->vendorId, (unsigned long)info->productId, (unsigned long)Low32(device), index);
    cmnSemSignal(context->attachSemaphore);
    cmnMutexGive(context->tableMutex);
    return 1;
}

void DetachDevice(CMN_USBDRIVER_DEVICE_HANDLE device, void* user) {
    auto* context = static_cast<UsbDriverContext*>(user);
    if (cmnMutexTake(context->tableMutex, -1) != CMN_OK) {
        TABLE_LOG(ERROR, "CypressDeviceDetach(SXEngine): cmnMutexTake failed ");
        return;
    }
    for (int i = 0; i < kUsbDeviceSlots; ++i) {
        UsbDeviceSlot& slot = context->slots[i];
        if (device == nullptr || slot.device.load() != device)
            continue;
        TABLE_LOG(MESS,
                  "CypressDeviceDetach: received detach for:\nvendor id 0x%x, product id 0x%x, device handle 0x%lx, "
                  "unique id %d, index %d\n",
                  slot.row.vendorId, slot.row.productId, (unsigned long)Low32(device), slot.uniqueId.load(), i);
        ClearSlot(slot);
        cmnMutexGive(context->tableMutex);
        return;
    }
    cmnMutexGive(context->tableMutex);
    TABLE_LOG(ERROR, "CypressDeviceDetach(SXEngine):Impossible error!!!!!!!!!!!!!!");
}

bool NeedsScannerImage(uint32_t version) {
    uint32_t generation = version >> 24;
    return generation >= 3 ? version != tolvan::kScryonXPlusFirmwareVersion
                           : version != tolvan::kMyScryonXFirmwareVersion;
}

void ExamineSlot(UsbDeviceSlot& slot, int& counter) {
    CMN_USBDRIVER_DEVICE_HANDLE device = slot.device.load();
    if (device == nullptr)
        return;
    bool download = false;
    unsigned int version = 0;
    char text[50] = {};
    unsigned int textLength = sizeof(text) - 1;
    if (slot.firmwareState == 0) {
        if (IsRow(slot.row, 0)) {
            download = true;
        } else {
            if (!UsbDeviceMac::getFwVersion(device, &version, text, &textLength))
                return;
            TABLE_LOG(MESS, "[UsbDeviceMac(SXEngine)] New Device Fw ver. %08x (%s)", version, text);
            download = NeedsScannerImage(version);
        }
    }
    if (download) {
        TABLE_LOG(MESS, "[UsbDeviceMac(SXEngine)] New Device 0x%08x", Low32(device));
        TABLE_LOG(MESS, "[UsbDeviceMac(SXEngine)] VID: 0x%04x PID: 0x%04x FW: %u", slot.row.vendorId,
                  slot.row.productId, slot.firmwareState);
        for (int attempt = 0; attempt < 2; ++attempt) {
            TABLE_LOG(MESS, "[UsbDeviceMac(SXEngine)] Downloading FW on 0x%08x", Low32(device));
            if (DownloadFirmwareFromBuffer(device, MSXPlusFirmware, MSXPlusFirmwareLength, slot.row.fx2)) {
                TABLE_LOG(MESS, "[UsbDeviceMac(SXEngine)] SX FW download succesfully on 0x%08x", Low32(device));
                slot.firmwareState = 2;
                break;
            }
            if (attempt == 0) {
                TABLE_LOG(MESS,
                          "[UsbDeviceMac(SXEngine)] first attemp of downloading firmware on 0x%08x failed: trying "
                          "again...",
                          Low32(device));
                cmnSleep(1000);
            } else {
                TABLE_LOG(ERROR, "[UsbDeviceMac(SXEngine)] FW downloaded unsuccesfully after 2 tries");
            }
        }
        slot.uniqueId.store(0);
    }
    if (!IsRow(slot.row, 1) || slot.uniqueId.load() != 0)
        return;
    TABLE_LOG(MESS, "[UsbDeviceMac(SXEngine)] New Device 0x%08x", Low32(device));
    TABLE_LOG(MESS, "[UsbDeviceMac(SXEngine)] VID: 0x%04x PID: 0x%04x", slot.row.vendorId, slot.row.productId);
    textLength = sizeof(text) - 1;
    if (!UsbDeviceMac::getFwVersion(device, &version, text, &textLength)) {
        TABLE_LOG(ERROR, "[UsbDeviceMac(SXEngine)] Version failed");
        return;
    }
    if ((version >> 24) >= 3) {
        unsigned int status = 0;
        if (!UsbDeviceMac::deviceStatus(device, &status)) {
            TABLE_LOG(ERROR, "[UsbDeviceMac(SXEngine)] Status failed");
            return;
        }
        if ((status & kStatusScanner) == 0) {
            TABLE_LOG(MESS, "[UsbDeviceMac(SXEngine)] Attached Device is MyScryon X. FW Downloading");
            if (DownloadFirmwareFromBuffer(device, MSXFirmware, MSXFirmwareLength, slot.row.fx2)) {
                TABLE_LOG(MESS, "[UsbDeviceMac(SXEngine)] MSX FW download succesfully on 0x%08x", Low32(device));
                slot.firmwareState = 3;
            }
        } else {
            slot.firmwareState = 2;
        }
    } else {
        slot.firmwareState = 3;
    }
    unsigned int serialLength = 10;
    char serial[12] = {};
    if (!UsbDeviceMac::serialNumber(device, serial, &serialLength)) {
        TABLE_LOG(ERROR, "[UsbDeviceMac(SXEngine)] Serial Number failed");
        return;
    }
    if (serialLength > 10)
        serialLength = 10;
    std::memcpy(slot.serialNumber, serial, serialLength);
    slot.serialNumber[serialLength] = '\0';
    slot.serialLength = serialLength;
    slot.uniqueId.store(counter++);
    TABLE_LOG(MESS, "[UsbDeviceMac(SXEngine)] VID: 0x%04x PID: 0x%04x", slot.row.vendorId, slot.row.productId);
    TABLE_LOG(MESS, "[UsbDeviceMac(SXEngine)] Unique Id assigned: %d", slot.uniqueId.load());
    TABLE_LOG(MESS, "[UsbDeviceMac(SXEngine)] Serial number: %s", slot.serialNumber);
}

void DriverThreadBody(void* argument) {
    auto* context = static_cast<UsbDriverContext*>(argument);
    int counter = 1;
    TABLE_LOG(MESS, "UsbDeviceMac(SXEngine)::driverThread: started");
    for (;;) {
        CMN_RESULT result = cmnSemTake(context->attachSemaphore, -1);
        if (result != CMN_OK) {
            TABLE_LOG(ERROR, "UsbDeviceMac(SXEngine)::driverThread: cmnSemTake failed 0x%08x", result);
            return;
        }
        if (!context->opened.load()) {
            TABLE_LOG(MESS, "UsbDeviceMac(SXEngine)::driverThread: exiting, because the driver has been closed");
            return;
        }
        result = cmnMutexTake(context->tableMutex, -1);
        if (result != CMN_OK) {
            TABLE_LOG(ERROR, "UsbDeviceMac(SXEngine)::driverThread: cmnMutexTake failed 0x%08x", result);
            return;
        }
        for (UsbDeviceSlot& slot : context->slots)
            if (slot.row.vendorId != 0 || slot.row.productId != 0)
                ExamineSlot(slot, counter);
        cmnMutexGive(context->tableMutex);
    }
}

// Called from the USB driver layer's thread and run as a thread body: nothing escapes them.
int CypressDeviceAttach(CMN_USBDRIVER_DEVICE_HANDLE device, CMN_USBDRIVER_ATTACH_INFO* info, void* user) {
    try {
        return AttachDevice(device, info, user);
    } catch (const std::exception& error) {
        TABLE_LOG(ERROR, "ERROR: CypressDeviceAttach(SXEngine): %s", error.what());
    } catch (...) {
        TABLE_LOG(ERROR, "ERROR: CypressDeviceAttach(SXEngine): unknown exception");
    }
    return 0;
}

void CypressDeviceDetach(CMN_USBDRIVER_DEVICE_HANDLE device, void* user) {
    try {
        DetachDevice(device, user);
    } catch (const std::exception& error) {
        TABLE_LOG(ERROR, "ERROR: CypressDeviceDetach(SXEngine): %s", error.what());
    } catch (...) {
        TABLE_LOG(ERROR, "ERROR: CypressDeviceDetach(SXEngine): unknown exception");
    }
}

void threadFunction(void* argument) {
    try {
        DriverThreadBody(argument);
    } catch (const std::exception& error) {
        TABLE_LOG(ERROR, "ERROR: UsbDeviceMac(SXEngine)::driverThread: %s", error.what());
    } catch (...) {
        TABLE_LOG(ERROR, "ERROR: UsbDeviceMac(SXEngine)::driverThread: unknown exception");
    }
}

} // namespace

#undef TABLE_LOG
#define DRIVER_LOG(kind, ...) log.addEntry(kTableSource, __LINE__, kind, __VA_ARGS__)

int UsbDeviceMac::openDriver(unsigned long logFlags) {
    EventLog log(logFlags);
    std::lock_guard life(g_LifeMutex);
    UsbDriverContext& context = driverContext;
    if (context.opened.load()) {
        DRIVER_LOG(MESS, "UsbDeviceMac(SXEngine)::openDriver. Driver 0x%x already opened", Low32(context.driverHandle));
        return 1;
    }
    DRIVER_LOG(MESS, "UsbDeviceMac(SXEngine)::openDriver");
    ClearContext(context);
    CMN_RESULT result = cmnSemCreate(nullptr, 0, CMN_SEM_CREATE, &context.attachSemaphore);
    if (result != CMN_OK) {
        DRIVER_LOG(ERROR, "UsbDeviceMac(SXEngine)::openDriver. cmnSemCreate failed 0x%08x", result);
        return 0;
    }
    result = cmnMutexCreate(&context.tableMutex);
    if (result != CMN_OK) {
        DRIVER_LOG(ERROR, "UsbDeviceMac(SXEngine)::openDriver. cmnMutexCreate failed 0x%08x", result);
        cmnSemDelete(nullptr, context.attachSemaphore, CMN_SEM_DELETE);
        context.attachSemaphore = nullptr;
        return 0;
    }
    auto undo = [] {
        cmnSemDelete(nullptr, driverContext.attachSemaphore, CMN_SEM_DELETE);
        cmnMutexDelete(driverContext.tableMutex);
        cmnFree(pMatchTables);
        pMatchTables = nullptr;
        ClearContext(driverContext);
    };
    pMatchTables = static_cast<CMN_USBDRIVER_MATCH_TABLE*>(cmnCalloc(2, sizeof(CMN_USBDRIVER_MATCH_TABLE)));
    if (pMatchTables == nullptr) {
        DRIVER_LOG(ERROR, "UsbDeviceMac(SXEngine)::openDriver. cmnCalloc failed");
        undo();
        return 0;
    }
    for (int i = 0; i < 2; ++i)
        pMatchTables[i] = {cypressDevices[i].vendorId, cypressDevices[i].productId};
    CMN_USBDRIVER_EVENT_TABLE events{CypressDeviceAttach, CypressDeviceDetach, &context};
    if (cmnUsbDriverInit(&context.driverHandle, pMatchTables, 2, &events) != 0) {
        DRIVER_LOG(ERROR, "UsbDeviceMac(SXEngine)::openDriver. cmnUsbDriverInit failed");
        undo();
        return 0;
    }
    DRIVER_LOG(MESS, "UsbDeviceMac(SXEngine)::openDriver. cmnUsbDriverInit succeeded. Driver handle 0x%08x",
               Low32(context.driverHandle));
    context.opened.store(1);
    if (!cmnThreadStart(&driverThread, threadFunction, &context)) {
        context.opened.store(0);
        DRIVER_LOG(ERROR, "UsbDeviceMac(SXEngine)::openDriver. failed to create driver thread");
        cmnUsbDriverUninit(context.driverHandle);
        undo();
        return 0;
    }
    return 1;
}

void UsbDeviceMac::closeDriver(unsigned long logFlags) {
    EventLog log(logFlags);
    std::lock_guard life(g_LifeMutex);
    UsbDriverContext& context = driverContext;
    if (!context.opened.load())
        return;
    DRIVER_LOG(MESS, "UsbDeviceMac(SXEngine)::closeDriver enter");
    cmnMutexTake(context.tableMutex, -1);
    context.opened.store(0);
    cmnMutexGive(context.tableMutex);
    cmnSemSignal(context.attachSemaphore);
    cmnThreadWait(driverThread);
    driverThread = nullptr;
    DRIVER_LOG(MESS, "UsbDeviceMac(SXEngine)::closeDriver: driverThread ended");
    cmnUsbDriverUninit(context.driverHandle);
    context.driverHandle = nullptr;
    DRIVER_LOG(MESS, "UsbDeviceMac(SXEngine)::closeDriver: driverClosed");
    cmnSemDelete(nullptr, context.attachSemaphore, CMN_SEM_DELETE);
    cmnFree(pMatchTables);
    pMatchTables = nullptr;
    cmnMutexDelete(context.tableMutex);
    ClearContext(context);
    DRIVER_LOG(MESS, "UsbDeviceMac(SXEngine)::closeDriver exit");
}

int UsbDeviceMac::isDriverOpened() {
    return driverContext.opened.load() ? 1 : 0;
}

int UsbDeviceMac::getDevices(SKAPI_USB_DEVICE* devices, unsigned int capacity, unsigned int* count,
                             unsigned long logFlags) {
    EventLog log(logFlags);
    UsbDriverContext& context = driverContext;
    if (!context.opened.load()) {
        DRIVER_LOG(ERROR, "UsbDeviceMac(SXEngine)::getDevices: driver not opened");
        return 0;
    }
    if (count == nullptr || (devices == nullptr && capacity > 0))
        return 0;
    CMN_RESULT result = cmnMutexTake(context.tableMutex, -1);
    if (result != CMN_OK) {
        DRIVER_LOG(ERROR, "UsbDeviceMac(SXEngine)::getDevices: cmnMutexTake failed 0x%08x", result);
        return 0;
    }
    *count = 0;
    for (const UsbDeviceSlot& slot : context.slots) {
        if (*count >= capacity)
            break;
        if (slot.device.load() == nullptr || slot.uniqueId.load() <= 0)
            continue;
        SKAPI_USB_DEVICE& record = devices[(*count)++];
        std::memcpy(record.SerialNumber, slot.serialNumber, sizeof(record.SerialNumber) - 1);
        record.SerialNumber[sizeof(record.SerialNumber) - 1] = '\0';
    }
    cmnMutexGive(context.tableMutex);
    return 1;
}

int UsbDeviceMac::getFwVersion(CMN_USBDRIVER_DEVICE_HANDLE device, unsigned int* version, char* text,
                               unsigned int* textLength) {
    if (device == nullptr || version == nullptr || text == nullptr || textLength == nullptr) {
        cmnLog(kTableSource, __LINE__, ERROR, "UsbDeviceMac::GetFwVersion wrong parameters");
        return 0;
    }
    unsigned char frame[16], answer[Answer::kFirmware] = {}, setup[8];
    unsigned int length = Link::buildFrame(frame, Link::kCommand, 22, 0), moved = 0;
    SendPacket.copyToByteArray(setup);
    unsigned int status =
        cmnUsbDriverTransferDefaultPipe(device, 0, frame, length, &moved, setup, kTableTimeout);
    if (status == 0) {
        ReceivePacket2.copyToByteArray(setup);
        status = cmnUsbDriverTransferDefaultPipe(device, 1, answer, Answer::kFirmware, &moved, setup, kTableTimeout);
    }
    char versionText[Answer::kFirmware];
    unsigned int number = 0;
    if (status != 0 || moved != Answer::kFirmware ||
        !Link::parseFirmwareVersion(answer, moved, versionText, &number)) {
        cmnLog(kTableSource, __LINE__, ERROR, "[GetFwVersion(SXEngine)] WDU_TransferDefaultPipe reading Status failed 0x%08x",
               status);
        return 0;
    }
    *version = number;
    if (*textLength > 0) {
        size_t copy = std::strlen(versionText);
        if (copy > *textLength - 1)
            copy = *textLength - 1;
        std::memcpy(text, versionText, copy);
        text[copy] = '\0';
        *textLength = unsigned(copy);
    }
    return 1;
}

int UsbDeviceMac::deviceStatus(CMN_USBDRIVER_DEVICE_HANDLE device, unsigned int* status) {
    if (status == nullptr) {
        cmnLog(kTableSource, __LINE__, ERROR, "UsbDeviceMac::DeviceStatus wrong parameters");
        return 0;
    }
    unsigned char frame[16], answer[Answer::kWord] = {}, setup[8];
    unsigned int length = Link::buildFrame(frame, Link::kRequest, 2, 1), moved = 0;
    SendPacket.copyToByteArray(setup);
    unsigned int result =
        cmnUsbDriverTransferDefaultPipe(device, 0, frame, length, &moved, setup, kTableTimeout);
    if (result == 0) {
        ReceivePacket.copyToByteArray(setup);
        result =
            cmnUsbDriverTransferDefaultPipe(device, 1, answer, Answer::kWord, &moved, setup, kTableTimeout);
    }
    if (result != 0 || !Link::parseWord(answer, moved, status)) {
        cmnLog(kTableSource, __LINE__, ERROR,
               "[DeviceStatus(SXEngine)] cmnUsbDriverTransferDefaultPipe reading Status failed (0x%08x, 0x%08x)",
               Low32(device), result);
        return 0;
    }
    return 1;
}

int UsbDeviceMac::serialNumber(CMN_USBDRIVER_DEVICE_HANDLE device, char* buffer, unsigned int* length) {
    if (buffer == nullptr || length == nullptr) {
        cmnLog(kTableSource, __LINE__, ERROR, "UsbDeviceMac::SerialNumber wrong parameters");
        return 0;
    }
    unsigned char setup[8];
    serialNumberPacket.copyToByteArray(setup);
    unsigned int moved = 0;
    unsigned int result = cmnUsbDriverTransferDefaultPipe(device, 1, reinterpret_cast<unsigned char*>(buffer), 10,
                                                          &moved, setup, kTableTimeout);
    if (result != 0) {
        cmnLog(kTableSource, __LINE__, ERROR, "[SerialNumber(SXEngine)] cmnUsbDriverTransferDefaultPipe failed (0x%08x, 0x%08x)",
               Low32(device), result);
        return 0;
    }
    *length = 10;
    return 1;
}

} // namespace SXEngine
