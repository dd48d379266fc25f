// The USB driver layer over a platform backend (libusb-1.0 or the simulated Scryon X). Each step of
// the platform logs the text of the step it stands for, so that logs read the same on every backend.

#include "cmn_usb.h"

#include "TolvanPlatform.h"
#include "TolvanUsbBackend.h"
#include "cmn.h"
#include "usb_backend.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

const char* const kSource = "source/cmn_usb";
constexpr int kMaxDevices = 32;
// The platform's message for a device that has left.
constexpr unsigned int kMessageServiceIsTerminated = 0xE0000010;
// How long a removal or the stop waits for transfers still running on a device.
constexpr auto kTransferDrainBound = std::chrono::seconds(30);
constexpr int kPumpMs = 100;

#define USB_LOG(kind, ...) cmnLog(kSource, __LINE__, kind, __VA_ARGS__)

unsigned int Low32(const void* pointer) {
    return static_cast<unsigned int>(reinterpret_cast<uintptr_t>(pointer));
}

// Time-outs of the layer's callers are specified times; the backend waits real time.
uint32_t RealTimeout(unsigned int timeout) {
    if (timeout == 0)
        return 0;
    unsigned int scaled = timeout / unsigned(tolvan::TimeScale());
    return scaled == 0 ? 1 : scaled;
}

// An open device of the backend; closed when the last user lets go of it.
struct BackendDevice {
    const TolvanUsbBackend* backend = nullptr;
    void* handle = nullptr;
    ~BackendDevice() {
        if (handle != nullptr)
            backend->deviceClose(handle);
    }
};

struct BackendInterface {
    std::shared_ptr<BackendDevice> device;
    void* handle = nullptr;
    uint8_t endpoints = 0;
    ~BackendInterface() {
        if (handle != nullptr)
            device->backend->interfaceClose(handle);
    }
};

} // namespace

struct DEVICE_PRIVATE_DATA {
    void* notification = nullptr; // the backend's reference of the device
    // What the layer's users hold: never the handle of an earlier record, whose memory a later one
    // may take.
    CMN_USBDRIVER_DEVICE_HANDLE handle = nullptr;
    std::shared_ptr<BackendDevice> deviceInterface;
    std::shared_ptr<BackendInterface> interfaceInterface;
    uint16_t maxPacketSize = 0;
    uint32_t interfaceSelection = 0;
    CMN_USBDRIVER_CONTEXT* driver = nullptr;

    // Transfers in flight, and whether the device has left (later transfers answer 374).
    std::mutex mutex;
    std::condition_variable idle;
    int transfers = 0;
    bool gone = false;
};

struct CMN_USBDRIVER_CONTEXT {
    std::vector<CMN_USBDRIVER_MATCH_TABLE> matches;
    CMN_USBDRIVER_EVENT_TABLE events{};
    const TolvanUsbBackend* backend = nullptr;
    void* library = nullptr;
    void* thread = nullptr;

    std::mutex mutex; // the stop request, the session and the queue of bus events
    bool stop = false;
    void* session = nullptr;
    std::deque<std::pair<bool, void*>> pending; // (arrival, device reference)

    // Touched only on the layer's thread.
    std::vector<std::shared_ptr<DEVICE_PRIVATE_DATA>> records;
    std::vector<void*> unadded; // references of devices that could not be added, kept until they leave
};

namespace {

// One device table, shared by every driver handle of the library.
std::mutex g_TableMutex;
DEVICE_PRIVATE_DATA* g_devicePrivateDataRef[kMaxDevices] = {};
int g_devicePrivateDataRefNum = 0;

// Every live record by its handle, so that a handle is checked before use and a record outlives
// its transfers.
std::mutex g_RegistryMutex;
std::map<CMN_USBDRIVER_DEVICE_HANDLE, std::shared_ptr<DEVICE_PRIVATE_DATA>> g_Registry;
uintptr_t g_LastHandle = 0;

// Registers a record under a handle no record had before.
void Register(const std::shared_ptr<DEVICE_PRIVATE_DATA>& record) {
    std::lock_guard registry(g_RegistryMutex);
    g_LastHandle += 0x10;
    record->handle = reinterpret_cast<CMN_USBDRIVER_DEVICE_HANDLE>(g_LastHandle);
    g_Registry[record->handle] = record;
}

// Holds a record for the length of one operation; empty when the handle names no present device.
class DeviceUse {
public:
    explicit DeviceUse(DEVICE_PRIVATE_DATA* handle) {
        if (handle == nullptr)
            return;
        std::lock_guard registry(g_RegistryMutex);
        auto found = g_Registry.find(handle);
        if (found == g_Registry.end())
            return;
        std::lock_guard lock(found->second->mutex);
        if (found->second->gone)
            return;
        ++found->second->transfers;
        m_Record = found->second;
    }
    ~DeviceUse() {
        if (!m_Record)
            return;
        std::lock_guard lock(m_Record->mutex);
        if (--m_Record->transfers == 0)
            m_Record->idle.notify_all();
    }
    DeviceUse(const DeviceUse&) = delete;
    DeviceUse& operator=(const DeviceUse&) = delete;

    explicit operator bool() const { return bool(m_Record); }
    DEVICE_PRIVATE_DATA* operator->() const { return m_Record.get(); }
    DEVICE_PRIVATE_DATA* get() const { return m_Record.get(); }

    std::shared_ptr<BackendDevice> device() const {
        std::lock_guard lock(m_Record->mutex);
        return m_Record->deviceInterface;
    }
    std::shared_ptr<BackendInterface> interface() const {
        std::lock_guard lock(m_Record->mutex);
        return m_Record->interfaceInterface;
    }

private:
    std::shared_ptr<DEVICE_PRIVATE_DATA> m_Record;
};

void OnArrived(void* context, void* device) {
    auto* driver = static_cast<CMN_USBDRIVER_CONTEXT*>(context);
    std::lock_guard lock(driver->mutex);
    driver->pending.emplace_back(true, device);
}

void OnRemoved(void* context, void* device) {
    auto* driver = static_cast<CMN_USBDRIVER_CONTEXT*>(context);
    std::lock_guard lock(driver->mutex);
    driver->pending.emplace_back(false, device);
}

const char* DirectionWord(uint8_t direction) {
    switch (direction) {
    case 0:
        return "out";
    case 1:
        return "in";
    case 2:
        return "none";
    case 3:
        return "any";
    default:
        return "???";
    }
}

const char* TransferTypeWord(uint8_t type) {
    switch (type) {
    case 0:
        return "control";
    case 1:
        return "isoc";
    case 2:
        return "bulk";
    case 3:
        return "interrupt";
    case 255:
        return "any";
    default:
        return "???";
    }
}

int ConfigureDevice(const TolvanUsbBackend* backend, void* handle) {
    uint8_t count = 0;
    if (backend->configurationCount(handle, &count) != TOLVAN_USB_SUCCESS || count == 0)
        return -1;
    USB_LOG(MESS, "ConfigureDevice: Set config %d of %d", 0, int(count));
    uint8_t value = 0;
    TolvanUsbStatus status = backend->configurationValue(handle, 0, &value);
    if (status != TOLVAN_USB_SUCCESS) {
        USB_LOG(ERROR, "\tunable to get config descriptor for index %d (err = %08x)", 0, status);
        return -1;
    }
    status = backend->setConfiguration(handle, value);
    if (status != TOLVAN_USB_SUCCESS) {
        USB_LOG(ERROR, "\tunable to set configuration to value %d (err=%08x)", int(value), status);
        return -1;
    }
    return 0;
}

// Selects the wanted interface of the record again; answers the status of the search.
TolvanUsbStatus FindInterfaces(DEVICE_PRIVATE_DATA* record) {
    USB_LOG(CALL, "FindInterfaces enter");
    std::shared_ptr<BackendDevice> device;
    std::shared_ptr<BackendInterface> previous;
    uint32_t selection;
    {
        std::lock_guard lock(record->mutex);
        device = record->deviceInterface;
        selection = record->interfaceSelection;
        record->maxPacketSize = 0;
    }
    const unsigned wantedNumber = selection >> 16;
    const unsigned wantedAlternate = selection & 0xFFFF;
    const TolvanUsbBackend* backend = device->backend;

    uint8_t count = 0;
    TolvanUsbStatus status = backend->interfaceCount(device->handle, &count);
    {
        std::lock_guard lock(record->mutex);
        previous = std::move(record->interfaceInterface);
    }
    if (previous) {
        USB_LOG(MESS, "Removed ii=0x%x", Low32(previous.get()));
        previous.reset(); // closed once no transfer uses it any more
    }
    uint16_t largest = 0;
    for (uint8_t index = 0; status == TOLVAN_USB_SUCCESS && index < count; ++index) {
        void* interfaceHandle = nullptr;
        TolvanUsbStatus opened = backend->interfaceOpen(device->handle, index, &interfaceHandle);
        if (opened != TOLVAN_USB_SUCCESS) {
            USB_LOG(ERROR, "unable to open interface (%08x)", opened);
            status = opened;
            break;
        }
        auto candidate = std::make_shared<BackendInterface>();
        candidate->device = device;
        candidate->handle = interfaceHandle;
        TolvanUsbInterfaceInfo info{};
        TolvanUsbStatus described = backend->interfaceInfo(interfaceHandle, &info);
        if (described != TOLVAN_USB_SUCCESS) {
            USB_LOG(ERROR, "unable to get number of endpoints (%08x)", described);
            status = described;
            break;
        }
        candidate->endpoints = info.endpoints;
        for (uint8_t pipe = 1; pipe <= info.endpoints; ++pipe) {
            TolvanUsbPipeInfo pipeInfo{};
            TolvanUsbStatus got = backend->pipeInfo(interfaceHandle, pipe, &pipeInfo);
            if (got != TOLVAN_USB_SUCCESS) {
                USB_LOG(ERROR, "unable to get properties of pipe %d (%08x)", int(pipe), got);
                continue;
            }
            USB_LOG(MESS,
                    "Interface found. class %d,subclass %d,endpoints %d,pipeRef %d,direction %s,number %d,"
                    "transfer type %s,maxPacketSize %d,interval %d",
                    int(info.interfaceClass), int(info.interfaceSubClass), int(info.endpoints), int(pipe),
                    DirectionWord(pipeInfo.direction), int(pipeInfo.number), TransferTypeWord(pipeInfo.transferType),
                    int(pipeInfo.maxPacketSize), int(pipeInfo.interval));
            largest = std::max(largest, pipeInfo.maxPacketSize);
        }
        {
            std::lock_guard lock(record->mutex);
            record->maxPacketSize = largest;
        }
        if (info.number == wantedNumber) {
            USB_LOG(MESS, "Interface %d found. AlternateSetting %d ii=0x%x", int(info.number), int(wantedAlternate),
                    Low32(candidate.get()));
            status = backend->setAlternate(interfaceHandle, uint8_t(wantedAlternate & 0xFF));
            std::lock_guard lock(record->mutex);
            record->interfaceInterface = std::move(candidate);
            break;
        }
    }
    USB_LOG(RETURN, "FindInterfaces exit (0x%x)", status);
    return status;
}

void TableAdd(DEVICE_PRIVATE_DATA* record) {
    std::lock_guard lock(g_TableMutex);
    for (int i = 0; i < kMaxDevices; ++i) {
        if (g_devicePrivateDataRef[i] == nullptr) {
            g_devicePrivateDataRef[i] = record;
            ++g_devicePrivateDataRefNum;
            USB_LOG(MESS, "Added device handle 0x%x to global device table (%d/%d)", Low32(record->handle),
                    g_devicePrivateDataRefNum, kMaxDevices);
            return;
        }
    }
}

void TableRemove(DEVICE_PRIVATE_DATA* record) {
    std::lock_guard lock(g_TableMutex);
    for (int i = 0; i < kMaxDevices && g_devicePrivateDataRefNum > 0; ++i) {
        if (g_devicePrivateDataRef[i] == record) {
            g_devicePrivateDataRef[i] = nullptr;
            --g_devicePrivateDataRefNum;
            USB_LOG(MESS, "Removed device handle 0x%x from global device table (%d/%d)", Low32(record->handle),
                    g_devicePrivateDataRefNum, kMaxDevices);
        }
    }
}

void TolvanDeviceAdded(CMN_USBDRIVER_CONTEXT* driver, const std::vector<void*>& services) {
    USB_LOG(CALL, "TolvanDeviceAdded enter");
    const TolvanUsbBackend* backend = driver->backend;
    for (void* service : services) {
        auto record = std::make_shared<DEVICE_PRIVATE_DATA>();
        record->notification = service;
        void* handle = nullptr;
        TolvanUsbStatus status = backend->deviceOpen(driver->session, service, 0, &handle);
        if (status == TOLVAN_USB_EXCLUSIVE_ACCESS) {
            USB_LOG(MESS, "device is already opened, try to seize it...");
            status = backend->deviceOpen(driver->session, service, 1, &handle);
        }
        if (status != TOLVAN_USB_SUCCESS) {
            USB_LOG(ERROR, "unable to open device: %08x", status);
            driver->unadded.push_back(service);
            continue;
        }
        auto device = std::make_shared<BackendDevice>();
        device->backend = backend;
        device->handle = handle;
        record->deviceInterface = device;
        uint16_t vendor = 0, product = 0, release = 0;
        backend->deviceIds(handle, &vendor, &product, &release);

        int configured = ConfigureDevice(backend, handle);
        if (configured != 0) {
            USB_LOG(ERROR, "unable to configure device: %08x", static_cast<unsigned int>(configured));
            driver->unadded.push_back(service);
            continue;
        }
        TolvanUsbStatus found = FindInterfaces(record.get());
        if (found != TOLVAN_USB_SUCCESS) {
            USB_LOG(ERROR, "couldn't find a device interface: %08x", found);
            driver->unadded.push_back(service);
            continue;
        }
        auto selected = record->interfaceInterface;
        record->driver = driver;
        Register(record);
        USB_LOG(MESS, "Device added handle=0x%x di=0x%x ii=0x%x  (vid=0x%x, pid=0x%x)", Low32(record->handle),
                Low32(device.get()), Low32(selected.get()), unsigned(vendor), unsigned(product));

        CMN_USBDRIVER_ATTACH_INFO info{vendor, product, 0, 0};
        if (selected) {
            TolvanUsbInterfaceInfo interfaceInfo{};
            if (backend->interfaceInfo(selected->handle, &interfaceInfo) == TOLVAN_USB_SUCCESS) {
                info.interfaceNumber = interfaceInfo.number;
                info.alternateSetting = interfaceInfo.alternate;
            }
        }
        driver->records.push_back(record);
        if (driver->events.attach != nullptr)
            driver->events.attach(record->handle, &info, driver->events.userContext);
        TableAdd(record.get());
    }
    USB_LOG(RETURN, "TolvanDeviceAdded exit");
}

// Lets the transfers still running on a record end (they fail fast once the device has left).
void DrainTransfers(DEVICE_PRIVATE_DATA* record) {
    std::unique_lock lock(record->mutex);
    if (!record->idle.wait_for(lock, kTransferDrainBound, [record] { return record->transfers == 0; }))
        USB_LOG(ERROR, "Device handle 0x%x still has %d transfers running; released when they end",
                Low32(record->handle), record->transfers);
}

// Takes a record out of every list; its backend objects close when the last transfer lets go.
void ReleaseRecord(CMN_USBDRIVER_CONTEXT* driver, const std::shared_ptr<DEVICE_PRIVATE_DATA>& record) {
    {
        std::lock_guard lock(record->mutex);
        record->deviceInterface.reset();
        record->interfaceInterface.reset();
    }
    driver->backend->release(driver->session, record->notification);
    TableRemove(record.get());
    {
        std::lock_guard lock(g_RegistryMutex);
        g_Registry.erase(record->handle);
    }
    driver->records.erase(std::remove(driver->records.begin(), driver->records.end(), record), driver->records.end());
}

void TolvanDeviceNotification(CMN_USBDRIVER_CONTEXT* driver, void* service) {
    USB_LOG(MESS, "TolvanDeviceNotification: received message 0x%08x", kMessageServiceIsTerminated);
    auto found = std::find_if(driver->records.begin(), driver->records.end(),
                              [service](const auto& record) { return record->notification == service; });
    if (found == driver->records.end()) {
        auto unadded = std::find(driver->unadded.begin(), driver->unadded.end(), service);
        if (unadded != driver->unadded.end()) {
            driver->unadded.erase(unadded);
            driver->backend->release(driver->session, service);
        }
        return;
    }
    std::shared_ptr<DEVICE_PRIVATE_DATA> record = *found;
    std::shared_ptr<BackendDevice> device;
    std::shared_ptr<BackendInterface> selected;
    {
        std::lock_guard lock(record->mutex);
        record->gone = true;
        device = record->deviceInterface;
        selected = record->interfaceInterface;
    }
    USB_LOG(MESS, "Device removed handle=0x%x di=0x%x ii=0x%x", Low32(record->handle), Low32(device.get()),
            Low32(selected.get()));
    if (device && driver->events.detach != nullptr)
        driver->events.detach(record->handle, driver->events.userContext);
    device.reset();
    selected.reset();
    DrainTransfers(record.get());
    ReleaseRecord(driver, record);
}

void RemoveDevices(CMN_USBDRIVER_CONTEXT* driver) {
    int count;
    {
        std::lock_guard lock(g_TableMutex);
        count = g_devicePrivateDataRefNum;
    }
    USB_LOG(CALL, "RemoveDevices enter (dev %d)", count);
    // Every record of this driver, the ones that did not fit into the table too.
    auto records = driver->records;
    for (const auto& record : records) {
        {
            std::lock_guard lock(record->mutex);
            record->gone = true;
        }
        DrainTransfers(record.get());
        ReleaseRecord(driver, record);
    }
    for (void* service : driver->unadded)
        driver->backend->release(driver->session, service);
    driver->unadded.clear();
    USB_LOG(RETURN, "RemoveDevices exit");
}

// Delivers the bus events queued so far; false when the stop was asked for.
bool DeliverEvents(CMN_USBDRIVER_CONTEXT* driver) {
    for (;;) {
        std::vector<void*> arrivals;
        void* removal = nullptr;
        {
            std::lock_guard lock(driver->mutex);
            if (driver->stop)
                return false;
            while (!driver->pending.empty() && driver->pending.front().first) {
                arrivals.push_back(driver->pending.front().second);
                driver->pending.pop_front();
            }
            if (arrivals.empty()) {
                if (driver->pending.empty())
                    return true;
                removal = driver->pending.front().second;
                driver->pending.pop_front();
            }
        }
        if (!arrivals.empty())
            TolvanDeviceAdded(driver, arrivals);
        else
            TolvanDeviceNotification(driver, removal);
    }
}

void threadUsbDriverFunction(void* argument) {
    auto* driver = static_cast<CMN_USBDRIVER_CONTEXT*>(argument);
    USB_LOG(MESS, "UsbDriverThread::threadBody enter");
    const TolvanUsbBackend* backend = driver->backend;
    TolvanUsbBackendEvents events{OnArrived, OnRemoved, driver};
    void* session = nullptr;
    TolvanUsbStatus status = backend->open(&session, &events);
    if (status != TOLVAN_USB_SUCCESS || session == nullptr) {
        USB_LOG(ERROR, "Couldn't create a master IOKit Port(%08x)", status);
        return;
    }
    {
        std::lock_guard lock(driver->mutex);
        driver->session = session;
    }
    const unsigned count = unsigned(driver->matches.size());
    for (unsigned i = 0; i < count; ++i) {
        {
            std::lock_guard lock(driver->mutex);
            if (driver->stop)
                break;
        }
        const CMN_USBDRIVER_MATCH_TABLE& match = driver->matches[i];
        USB_LOG(MESS, "Set-up notifications for vid=0x%x pid=0x%x (%d/%d)", unsigned(match.vendorId),
                unsigned(match.productId), int(i + 1), int(count));
        TolvanUsbStatus watched = backend->watch(session, match.vendorId, match.productId);
        if (watched != TOLVAN_USB_SUCCESS)
            USB_LOG(ERROR, "IOServiceAddMatchingNotification(kIOFirstMatchNotification): %08x", watched);
        // Arms the notification and adds the devices attached already.
        std::vector<void*> arrivals;
        {
            std::lock_guard lock(driver->mutex);
            while (!driver->pending.empty() && driver->pending.front().first) {
                arrivals.push_back(driver->pending.front().second);
                driver->pending.pop_front();
            }
        }
        TolvanDeviceAdded(driver, arrivals);
    }
    USB_LOG(MESS, "deallocate master port");
    USB_LOG(MESS, "start the CFRunLoopRun()");
    while (DeliverEvents(driver))
        backend->pump(session, kPumpMs);
    RemoveDevices(driver);
    std::deque<std::pair<bool, void*>> pending;
    {
        std::lock_guard lock(driver->mutex);
        driver->session = nullptr;
        pending.swap(driver->pending);
    }
    // Arrivals never added still hold a reference; removals of devices released above need no answer.
    for (const auto& [arrival, device] : pending)
        if (arrival)
            backend->release(session, device);
    backend->close(session);
    USB_LOG(MESS, "UsbDriverThread::threadBody exit");
}

} // namespace

unsigned int cmnUsbDriverInit(CMN_USBDRIVER_HANDLE* handle, const CMN_USBDRIVER_MATCH_TABLE* matches,
                              unsigned int count, const CMN_USBDRIVER_EVENT_TABLE* events) {
    USB_LOG(CALL, "cmnUsbDriverInit(NumMatchTables=%u)", count);
    if (handle == nullptr || matches == nullptr || count == 0 || events == nullptr)
        return CMN_USB_INTERNAL_ERROR;
    auto driver = std::make_unique<CMN_USBDRIVER_CONTEXT>();
    driver->matches.assign(matches, matches + count);
    driver->events = *events;
    if (!tolvanusb::LoadBackend(&driver->backend, &driver->library)) {
        USB_LOG(ERROR, "cmnUsbDriverInit: UsbDriverThread start failed (ret=%d)", int(CMN_USB_INTERNAL_ERROR));
        return CMN_USB_INTERNAL_ERROR;
    }
    if (cmnThreadStart(&driver->thread, threadUsbDriverFunction, driver.get()) != 1) {
        USB_LOG(ERROR, "cmnUsbDriverInit: UsbDriverThread start failed (ret=%d)", int(CMN_USB_INTERNAL_ERROR));
        tolvanusb::UnloadBackend(driver->library);
        return CMN_USB_INTERNAL_ERROR;
    }
    *handle = driver.release();
    USB_LOG(RETURN, "cmnUsbDriverInit(0)");
    return 0;
}

void cmnUsbDriverUninit(CMN_USBDRIVER_HANDLE handle) {
    if (handle == nullptr)
        return;
    USB_LOG(CALL, "cmnUsbDriverUninit()");
    {
        // The thread checks the request before each wait, so a thread that has just started stops too.
        std::lock_guard lock(handle->mutex);
        handle->stop = true;
        if (handle->session != nullptr)
            handle->backend->wake(handle->session);
    }
    cmnThreadWait(handle->thread);
    tolvanusb::UnloadBackend(handle->library);
    delete handle;
    USB_LOG(RETURN, "cmnUsbDriverUninit()");
}

unsigned int cmnUsbDriverSetInterface(CMN_USBDRIVER_DEVICE_HANDLE device, unsigned int interfaceNumber,
                                      unsigned int alternateSetting) {
    DeviceUse use(device);
    if (!use)
        return CMN_USB_INTERNAL_ERROR;
    {
        std::lock_guard lock(use->mutex);
        use->interfaceSelection = ((interfaceNumber & 0xFFFF) << 16) | (alternateSetting & 0xFFFF);
    }
    USB_LOG(MESS, "cmnUsbDriverSetInterface calls FindInterfaces");
    FindInterfaces(use.get());
    return 0;
}

unsigned int cmnUsbDriverGetMaximumPacketSize(CMN_USBDRIVER_DEVICE_HANDLE device, unsigned int* size) {
    DeviceUse use(device);
    if (!use || size == nullptr)
        return CMN_USB_INTERNAL_ERROR;
    std::lock_guard lock(use->mutex);
    *size = use->maxPacketSize;
    return 0;
}

unsigned int cmnUsbDriverResetDevice(CMN_USBDRIVER_DEVICE_HANDLE device, unsigned int) {
    DeviceUse use(device);
    if (!use)
        return CMN_USB_INTERNAL_ERROR;
    auto backendDevice = use.device();
    if (!backendDevice)
        return CMN_USB_INTERNAL_ERROR;
    USB_LOG(MESS, "USBDeviceReEnumerate()");
    TolvanUsbStatus status = backendDevice->backend->reEnumerate(backendDevice->handle);
    // A device that left the bus during its reset has done what was asked.
    if (status != TOLVAN_USB_SUCCESS && status != TOLVAN_USB_NO_DEVICE && status != TOLVAN_USB_NOT_FOUND) {
        USB_LOG(ERROR, "cmnUsbDriverResetDevice: USBDeviceReEnumerate failed 0x%08x", status);
        return CMN_USB_INTERNAL_ERROR;
    }
    return 0;
}

unsigned int cmnUsbDriverTransferDefaultPipe(CMN_USBDRIVER_DEVICE_HANDLE device, unsigned int read,
                                             unsigned char* buffer, unsigned int bufferSize,
                                             unsigned int* transferred, const unsigned char* setupPacket,
                                             unsigned int timeout) {
    DeviceUse use(device);
    if (!use || setupPacket == nullptr || (buffer == nullptr && bufferSize > 0))
        return CMN_USB_INTERNAL_ERROR;
    auto backendDevice = use.device();
    if (!backendDevice)
        return CMN_USB_INTERNAL_ERROR;
    if ((read != 0 ? 1u : 0u) != unsigned(setupPacket[0] >> 7))
        USB_LOG(ERROR, "Assertion failed: fRead == (pSetupPacket[0] >> 7)");

    const uint16_t wLength = uint16_t(setupPacket[6] | setupPacket[7] << 8);
    // The device sees the setup's length; the caller's buffer may be larger or smaller.
    std::vector<uint8_t> stage(std::max<size_t>(wLength, bufferSize), 0);
    if ((setupPacket[0] & 0x80) == 0 && bufferSize > 0)
        std::memcpy(stage.data(), buffer, bufferSize);
    uint32_t moved = 0;
    TolvanUsbStatus status =
        backendDevice->backend->control(backendDevice->handle, setupPacket, stage.data(), RealTimeout(timeout), &moved);
    moved = std::min<uint32_t>(moved, wLength);
    if ((setupPacket[0] & 0x80) != 0 && bufferSize > 0)
        std::memcpy(buffer, stage.data(), std::min<size_t>(moved, bufferSize));
    if (transferred != nullptr)
        *transferred = moved;
    if (status == TOLVAN_USB_SUCCESS && moved == bufferSize)
        return 0;
    USB_LOG(ERROR, "cmnUsbDriverTransferDefaultPipe: DeviceRequest failed 0x%08x. BufferSize %d BytesTransferred %d",
            status, int(bufferSize), int(moved));
    return CMN_USB_INTERNAL_ERROR;
}

unsigned int cmnUsbDriverTransferBulk(CMN_USBDRIVER_DEVICE_HANDLE device, unsigned int pipe, unsigned int read,
                                      unsigned char* buffer, unsigned int size, unsigned int* transferred,
                                      unsigned int timeout) {
    DeviceUse use(device);
    if (!use || (buffer == nullptr && size > 0))
        return CMN_USB_INTERNAL_ERROR;
    auto selected = use.interface();
    if (!selected)
        return CMN_USB_INTERNAL_ERROR;
    const TolvanUsbBackend* backend = selected->device->backend;
    const char* operation = read != 0 ? "ReadPipe" : "WritePipe";
    unsigned int remaining = size;
    unsigned char* position = buffer;
    int pass = 0;
    const unsigned int start = cmnGetTickCount();
    TolvanUsbStatus status = TOLVAN_USB_SUCCESS;
    do {
        const unsigned int passStart = cmnGetTickCount();
        uint32_t done = 0;
        status = read != 0 ? backend->readPipe(selected->handle, uint8_t(pipe), position, remaining,
                                               RealTimeout(timeout), &done)
                           : backend->writePipe(selected->handle, uint8_t(pipe), position, remaining,
                                                RealTimeout(timeout), &done);
        done = std::min<uint32_t>(done, remaining);
        // A failed call may still have moved bytes; they count as received.
        remaining = done >= remaining ? 0 : remaining - done;
        // A device that keeps answering with empty packets must not hold the caller for ever.
        if (status == TOLVAN_USB_SUCCESS && done == 0 && remaining > 0 && timeout != 0 &&
            cmnGetTickCount() - start >= timeout)
            status = TOLVAN_USB_TIMEOUT;
        USB_LOG(MESS,
                "cmnUsbDriverTransferBulk: %s[%d] (0x%X) return 0x%08x for transfer %d of %d bytes. Copied data %s %p. "
                "Time %lld ms",
                operation, pass, pipe, status, int(done), int(size), read != 0 ? "to" : "from",
                static_cast<void*>(position), static_cast<long long>(cmnGetTickCount() - passStart));
        position += done;
        ++pass;
    } while (remaining > 0 && status == TOLVAN_USB_SUCCESS);
    if (transferred != nullptr)
        *transferred = size - remaining;
    if (status != TOLVAN_USB_SUCCESS || remaining > 0)
        USB_LOG(ERROR, "cmnUsbDriverTransferBulk: %s failed 0x%08x. BufferSize %d BytesTransferred %d. Time %lld ms",
                operation, status, int(size), int(size - remaining),
                static_cast<long long>(cmnGetTickCount() - start));
    return status;
}

unsigned int cmnUsbDriverClearPipesBothEnds(CMN_USBDRIVER_DEVICE_HANDLE device, unsigned int pipe) {
    DeviceUse use(device);
    if (!use)
        return CMN_USB_INTERNAL_ERROR;
    auto selected = use.interface();
    if (!selected)
        return CMN_USB_INTERNAL_ERROR;
    TolvanUsbStatus status = selected->device->backend->clearStall(selected->handle, uint8_t(pipe & 0xFF));
    if (status != TOLVAN_USB_SUCCESS)
        USB_LOG(ERROR, "cmnUsbDriverClearPipesBothEnds: ClearPipeStallBothEnds failed 0x%08x. Pipe num %d", status,
                int(pipe & 0xFF));
    return status;
}

unsigned int cmnUsbDriverClearAllPipesBothEnds(CMN_USBDRIVER_DEVICE_HANDLE device) {
    DeviceUse use(device);
    if (!use)
        return CMN_USB_INTERNAL_ERROR;
    auto selected = use.interface();
    if (!selected)
        return CMN_USB_INTERNAL_ERROR;
    const TolvanUsbBackend* backend = selected->device->backend;
    TolvanUsbInterfaceInfo info{};
    TolvanUsbStatus status = backend->interfaceInfo(selected->handle, &info);
    if (status != TOLVAN_USB_SUCCESS) {
        USB_LOG(ERROR, "cmnUsbDriverClearAllPipesBothEnds: GetNumEndpoints failed 0x%08x", status);
        return status;
    }
    USB_LOG(MESS, "cmnUsbDriverClearAllPipesBothEnds: Attempting to clear %d endpoints", int(info.endpoints));
    unsigned int result = 0;
    for (unsigned pipe = 0; pipe <= info.endpoints; ++pipe) {
        TolvanUsbStatus cleared = backend->clearStall(selected->handle, uint8_t(pipe));
        if (cleared != TOLVAN_USB_SUCCESS)
            USB_LOG(ERROR, "cmnUsbDriverClearPipesBothEnds: ClearPipeStallBothEnds failed 0x%08x. Pipe num %d",
                    cleared, int(pipe));
        result |= cleared;
    }
    return result;
}
