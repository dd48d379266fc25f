// The simulated bus: sessions of the USB driver layer, scanners arriving and leaving, the platform
// table over them, and the control API that tests use.

#include "SimCore.h"

#include "TolvanFiles.h"
#include "TolvanPlatform.h"
#include "TolvanUsbIds.h"

#include <algorithm>
#include <cstring>

namespace scryonxsim {

namespace {

const auto kStart = std::chrono::steady_clock::now();
// Scanner time a board takes to come back after a reset or a new program.
constexpr uint64_t kReEnumerateMs = 200;

} // namespace

uint64_t NowMs() {
    auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - kStart);
    return uint64_t(elapsed.count()) * uint64_t(tolvan::TimeScale()) / 1000;
}

std::chrono::microseconds RealSpan(uint64_t scannerMs) {
    return std::chrono::microseconds(scannerMs * 1000 / uint64_t(tolvan::TimeScale()));
}

uint16_t Crc16X25(const uint8_t* data, size_t length) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) != 0 ? uint16_t((crc >> 1) ^ 0x8408) : uint16_t(crc >> 1);
    }
    return uint16_t(crc ^ 0xFFFF);
}

Bus::~Bus() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    changed.notify_all();
    drawingDue.notify_all();
    if (worker.joinable())
        worker.join();
    for (std::thread& drawer : drawers)
        drawer.join();
    if (transferLog != nullptr)
        std::fclose(transferLog);
}

Bus& TheBus() {
    static Bus bus;
    return bus;
}

void Deliver(const std::vector<Notice>& notices) {
    for (const Notice& notice : notices) {
        {
            std::lock_guard lock(notice.session->eventMutex);
            if (notice.session->closed)
                continue;
            if (notice.arrived)
                notice.session->events.arrived(notice.session->events.context, notice.device);
            else
                notice.session->events.removed(notice.session->events.context, notice.device);
        }
        std::lock_guard wake(notice.session->wakeMutex);
        notice.session->woken = true;
        notice.session->wakeSignal.notify_all();
    }
}

namespace {

bool Watches(const Session& session, uint16_t vendor, uint16_t product) {
    return std::any_of(session.watched.begin(), session.watched.end(),
                       [&](const auto& ids) { return ids.first == vendor && ids.second == product; });
}

// Runs the work of `queue` as it falls due, until the bus stops; `due` is notified as work is queued.
void RunDue(Bus* bus, std::vector<Scheduled>* queue, std::condition_variable* due) {
    std::unique_lock lock(bus->mutex);
    while (!bus->stopping) {
        if (queue->empty()) {
            due->wait(lock);
            continue;
        }
        auto next = std::min_element(queue->begin(), queue->end(),
                                     [](const Scheduled& a, const Scheduled& b) { return a.when < b.when; });
        if (std::chrono::steady_clock::now() < next->when) {
            // A copy: the queue may grow, and move its items, while this thread waits.
            const auto when = next->when;
            due->wait_until(lock, when);
            continue;
        }
        std::function<void()> work = std::move(next->work);
        queue->erase(next);
        lock.unlock();
        work();
        lock.lock();
    }
}

// Threads that draw sides: one per side of a document.
constexpr int kDrawers = 2;

} // namespace

void DrawLaterLocked(Bus& bus, uint64_t scannerMs, std::function<void()> work) {
    if (bus.stopping)
        return;
    while (bus.drawers.size() < size_t(kDrawers))
        bus.drawers.emplace_back(RunDue, &bus, &bus.drawings, &bus.drawingDue);
    bus.drawings.push_back({std::chrono::steady_clock::now() + RealSpan(scannerMs), std::move(work)});
    bus.drawingDue.notify_one();
}

void ScheduleLocked(Bus& bus, uint64_t scannerMs, std::function<void()> work) {
    if (bus.stopping)
        return;
    if (!bus.worker.joinable())
        bus.worker = std::thread(RunDue, &bus, &bus.schedule, &bus.changed);
    bus.schedule.push_back({std::chrono::steady_clock::now() + RealSpan(scannerMs), std::move(work)});
    bus.changed.notify_all();
}

void PlugLocked(Bus& bus, const std::shared_ptr<Scanner>& scanner, std::vector<Notice>& notices) {
    if (scanner->onBus)
        return;
    auto attachment = std::make_unique<Attachment>();
    attachment->scanner = scanner;
    attachment->vendor = scanner->config.vendorId != 0 ? scanner->config.vendorId : tolvan::kScryonXVendorId;
    if (scanner->config.productId != 0)
        attachment->product = scanner->config.productId;
    else
        attachment->product = scanner->loaderUnit ? tolvan::kScryonXLoaderProductId : tolvan::kScryonXScannerProductId;
    scanner->attachment = attachment.get();
    scanner->onBus = true;
    // A board that comes up starts from scratch: no program held, no answer waiting.
    scanner->cpuHeld = false;
    scanner->loaderRunning = false;
    scanner->hasAnswer = false;
    scanner->startingProgram = false;
    scanner->seizedByOther = (scanner->config.flags & SCRYONXSIM_HELD_BY_OTHER) != 0;
    for (const auto& session : bus.sessions) {
        if (Watches(*session, attachment->vendor, attachment->product)) {
            ++session->references[attachment.get()];
            notices.push_back({session, true, attachment.get()});
        }
    }
    bus.attachments.push_back(std::move(attachment));
}

void UnplugLocked(Bus& bus, Scanner& scanner, std::vector<Notice>& notices) {
    if (!scanner.onBus)
        return;
    Attachment* attachment = scanner.attachment;
    attachment->present = false;
    scanner.onBus = false;
    scanner.attachment = nullptr;
    for (auto& pipe : scanner.pipeIn)
        pipe.clear();
    for (const auto& session : bus.sessions)
        if (session->references.count(attachment) != 0)
            notices.push_back({session, false, attachment});
    bus.changed.notify_all();
}

namespace {

// ---- The platform table ---------------------------------------------------------------------

struct OpenDevice {
    Attachment* attachment;
};

struct OpenInterface {
    Attachment* attachment;
    uint8_t number;
    uint8_t alternate;
};

void EnsureScenario();

TolvanUsbStatus Open(void** out, const TolvanUsbBackendEvents* events) {
    if (out == nullptr || events == nullptr)
        return TOLVAN_USB_BAD_ARGUMENT;
    EnsureScenario();
    auto session = std::make_shared<Session>();
    session->events = *events;
    Bus& bus = TheBus();
    std::lock_guard lock(bus.mutex);
    bus.sessions.push_back(session);
    *out = session.get();
    return TOLVAN_USB_SUCCESS;
}

std::shared_ptr<Session> FindSessionLocked(Bus& bus, void* raw) {
    for (const auto& session : bus.sessions)
        if (session.get() == raw)
            return session;
    return nullptr;
}

void Close(void* raw) {
    Bus& bus = TheBus();
    std::shared_ptr<Session> session;
    {
        std::lock_guard lock(bus.mutex);
        session = FindSessionLocked(bus, raw);
        if (!session)
            return;
        bus.sessions.erase(std::remove(bus.sessions.begin(), bus.sessions.end(), session), bus.sessions.end());
    }
    std::lock_guard events(session->eventMutex);
    session->closed = true;
}

TolvanUsbStatus Watch(void* raw, uint16_t vendor, uint16_t product) {
    Bus& bus = TheBus();
    std::lock_guard order(bus.notifyMutex);
    std::vector<Notice> notices;
    {
        std::lock_guard lock(bus.mutex);
        std::shared_ptr<Session> session = FindSessionLocked(bus, raw);
        if (!session)
            return TOLVAN_USB_BAD_ARGUMENT;
        if (Watches(*session, vendor, product))
            return TOLVAN_USB_SUCCESS;
        session->watched.emplace_back(vendor, product);
        for (const auto& [id, scanner] : bus.scanners) {
            Attachment* attachment = scanner->attachment;
            if (scanner->onBus && attachment->vendor == vendor && attachment->product == product) {
                ++session->references[attachment];
                notices.push_back({session, true, attachment});
            }
        }
    }
    Deliver(notices);
    return TOLVAN_USB_SUCCESS;
}

void Pump(void* raw, int timeoutMs) {
    Bus& bus = TheBus();
    std::shared_ptr<Session> session;
    {
        std::lock_guard lock(bus.mutex);
        session = FindSessionLocked(bus, raw);
    }
    if (!session)
        return;
    std::unique_lock lock(session->wakeMutex);
    session->wakeSignal.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                                 [&] { return session->woken; });
    session->woken = false;
}

void Wake(void* raw) {
    Bus& bus = TheBus();
    std::shared_ptr<Session> session;
    {
        std::lock_guard lock(bus.mutex);
        session = FindSessionLocked(bus, raw);
    }
    if (!session)
        return;
    std::lock_guard lock(session->wakeMutex);
    session->woken = true;
    session->wakeSignal.notify_all();
}

void Release(void* raw, void* device) {
    Bus& bus = TheBus();
    std::lock_guard lock(bus.mutex);
    std::shared_ptr<Session> session = FindSessionLocked(bus, raw);
    if (!session)
        return;
    auto found = session->references.find(static_cast<Attachment*>(device));
    if (found != session->references.end() && --found->second <= 0)
        session->references.erase(found);
}

TolvanUsbStatus DeviceOpen(void*, void* device, int seize, void** out) {
    Bus& bus = TheBus();
    std::lock_guard lock(bus.mutex);
    auto* attachment = static_cast<Attachment*>(device);
    if (attachment == nullptr || out == nullptr)
        return TOLVAN_USB_BAD_ARGUMENT;
    if (!attachment->present)
        return TOLVAN_USB_NO_DEVICE;
    Scanner& scanner = *attachment->scanner;
    if (scanner.seizedByOther) {
        if (seize == 0)
            return TOLVAN_USB_EXCLUSIVE_ACCESS;
        if ((scanner.config.flags & SCRYONXSIM_SEIZE_FAILS) != 0)
            return TOLVAN_USB_NOT_PERMITTED;
        scanner.seizedByOther = false;
    }
    *out = new OpenDevice{attachment};
    return TOLVAN_USB_SUCCESS;
}

void DeviceClose(void* handle) {
    delete static_cast<OpenDevice*>(handle);
}

TolvanUsbStatus DeviceIds(void* handle, uint16_t* vendor, uint16_t* product, uint16_t* release) {
    Attachment* attachment = static_cast<OpenDevice*>(handle)->attachment;
    std::lock_guard lock(TheBus().mutex);
    *vendor = attachment->vendor;
    *product = attachment->product;
    *release = uint16_t(attachment->scanner->firmwareVersion >> 16);
    return TOLVAN_USB_SUCCESS;
}

TolvanUsbStatus ConfigurationCount(void* handle, uint8_t* count) {
    Attachment* attachment = static_cast<OpenDevice*>(handle)->attachment;
    std::lock_guard lock(TheBus().mutex);
    if (!attachment->present)
        return TOLVAN_USB_NO_DEVICE;
    *count = (attachment->scanner->config.flags & SCRYONXSIM_NO_CONFIGURATION) != 0 ? 0 : 1;
    return TOLVAN_USB_SUCCESS;
}

TolvanUsbStatus ConfigurationValue(void* handle, uint8_t index, uint8_t* value) {
    uint8_t count = 0;
    TolvanUsbStatus status = ConfigurationCount(handle, &count);
    if (status != TOLVAN_USB_SUCCESS)
        return status;
    if (index >= count)
        return TOLVAN_USB_NOT_FOUND;
    *value = 1;
    return TOLVAN_USB_SUCCESS;
}

TolvanUsbStatus SetConfiguration(void* handle, uint8_t value) {
    Attachment* attachment = static_cast<OpenDevice*>(handle)->attachment;
    std::lock_guard lock(TheBus().mutex);
    if (!attachment->present)
        return TOLVAN_USB_NO_DEVICE;
    return value == 1 ? TOLVAN_USB_SUCCESS : TOLVAN_USB_PIPE_STALLED;
}

TolvanUsbStatus InterfaceCount(void* handle, uint8_t* count) {
    Attachment* attachment = static_cast<OpenDevice*>(handle)->attachment;
    std::lock_guard lock(TheBus().mutex);
    if (!attachment->present)
        return TOLVAN_USB_NO_DEVICE;
    *count = 1;
    return TOLVAN_USB_SUCCESS;
}

TolvanUsbStatus InterfaceOpen(void* handle, uint8_t index, void** out) {
    Attachment* attachment = static_cast<OpenDevice*>(handle)->attachment;
    std::lock_guard lock(TheBus().mutex);
    if (!attachment->present)
        return TOLVAN_USB_NO_DEVICE;
    if (index != 0)
        return TOLVAN_USB_NOT_FOUND;
    uint8_t number = (attachment->scanner->config.flags & SCRYONXSIM_NO_INTERFACE0) != 0 ? 1 : 0;
    *out = new OpenInterface{attachment, number, 0};
    return TOLVAN_USB_SUCCESS;
}

void InterfaceClose(void* handle) {
    delete static_cast<OpenInterface*>(handle);
}

uint8_t EndpointCount(const Scanner& scanner) {
    return (scanner.config.flags & SCRYONXSIM_TWO_ENDPOINTS) != 0 ? 2 : 4;
}

TolvanUsbStatus InterfaceInfo(void* handle, TolvanUsbInterfaceInfo* info) {
    auto* open = static_cast<OpenInterface*>(handle);
    std::lock_guard lock(TheBus().mutex);
    if (!open->attachment->present)
        return TOLVAN_USB_NO_DEVICE;
    info->number = open->number;
    info->alternate = open->alternate;
    info->interfaceClass = 0xFF;
    info->interfaceSubClass = 0;
    info->endpoints = EndpointCount(*open->attachment->scanner);
    return TOLVAN_USB_SUCCESS;
}

// Pipes 1..4: MICR in (EP1), data out (EP2), rear image in (EP6), front image in (EP8).
TolvanUsbStatus PipeInfo(void* handle, uint8_t pipe, TolvanUsbPipeInfo* info) {
    auto* open = static_cast<OpenInterface*>(handle);
    std::lock_guard lock(TheBus().mutex);
    const Scanner& scanner = *open->attachment->scanner;
    if (!open->attachment->present)
        return TOLVAN_USB_NO_DEVICE;
    if (pipe < 1 || pipe > EndpointCount(scanner))
        return TOLVAN_USB_NOT_FOUND;
    static const uint8_t kNumbers[5] = {0, 1, 2, 6, 8};
    info->direction = pipe == 2 ? TOLVAN_USB_DIRECTION_OUT : TOLVAN_USB_DIRECTION_IN;
    info->number = kNumbers[pipe];
    info->transferType = TOLVAN_USB_TRANSFER_BULK;
    info->maxPacketSize = scanner.config.packetSize;
    info->interval = 0;
    return TOLVAN_USB_SUCCESS;
}

TolvanUsbStatus SetAlternate(void* handle, uint8_t alternate) {
    auto* open = static_cast<OpenInterface*>(handle);
    std::lock_guard lock(TheBus().mutex);
    if (!open->attachment->present)
        return TOLVAN_USB_NO_DEVICE;
    if (alternate != 0)
        return TOLVAN_USB_NOT_FOUND;
    open->alternate = alternate;
    return TOLVAN_USB_SUCCESS;
}

// Waits (scanner time) with Bus::mutex released; false when the device left meanwhile.
bool WaitLocked(Bus& bus, std::unique_lock<std::mutex>& lock, const Attachment* attachment, uint64_t scannerMs) {
    auto until = std::chrono::steady_clock::now() + RealSpan(scannerMs);
    bus.changed.wait_until(lock, until, [&] { return !attachment->present || bus.stopping; });
    return attachment->present;
}

constexpr uint32_t kForeverMs = 60000; // a "wait for ever" of the host still ends

uint32_t BoundedTimeout(uint32_t timeoutMs) {
    return timeoutMs == 0 ? kForeverMs : timeoutMs;
}

TolvanUsbStatus Control(void* handle, const uint8_t setup[8], uint8_t* data, uint32_t timeoutMs, uint32_t* moved) {
    Attachment* attachment = static_cast<OpenDevice*>(handle)->attachment;
    Bus& bus = TheBus();
    // Requests never change the bus at once (resets and new programs go through the schedule), so
    // no notice is delivered here and a request may wait without holding up the bus.
    std::vector<Notice> notices;
    TolvanUsbStatus status;
    // A real scanner answers its status while a side goes out: the side is drawn before the bus is
    // locked for the request.
    DrawSideAhead(bus, attachment, setup);
    {
        std::unique_lock lock(bus.mutex);
        *moved = 0;
        if (!attachment->present)
            return TOLVAN_USB_NO_DEVICE;
        std::shared_ptr<Scanner> scanner = attachment->scanner;
        const uint16_t wLength = uint16_t(setup[6] | setup[7] << 8);
        int linkFrame = -1;
        uint8_t link[3] = {};
        bool noAnswer = scanner->startingProgram;
        status = noAnswer ? TOLVAN_USB_TIMEOUT
                          : ControlLocked(bus, *scanner, setup, data, moved, notices, &linkFrame, link, &noAnswer);
        if (noAnswer) {
            // The device never completes the request: the host's time-out ends it.
            uint32_t waitMs = BoundedTimeout(timeoutMs);
            auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
            bus.changed.wait_until(lock, until, [&] { return !attachment->present || bus.stopping; });
            status = attachment->present ? TOLVAN_USB_TIMEOUT : TOLVAN_USB_NO_DEVICE;
            *moved = 0;
        }
        LogRequestLocked(bus, *scanner, SCRYONXSIM_REQ_CONTROL, setup, 0, wLength, *moved, status, linkFrame, link,
                         data, (setup[0] & 0x80) != 0 ? *moved : wLength);
    }
    Deliver(notices);
    return status;
}

TolvanUsbStatus ReadPipe(void* handle, uint8_t pipe, uint8_t* data, uint32_t length, uint32_t timeoutMs,
                         uint32_t* moved) {
    auto* open = static_cast<OpenInterface*>(handle);
    Attachment* attachment = open->attachment;
    Bus& bus = TheBus();
    std::unique_lock lock(bus.mutex);
    *moved = 0;
    if (!attachment->present)
        return TOLVAN_USB_NO_DEVICE;
    std::shared_ptr<Scanner> scanner = attachment->scanner;
    TolvanUsbStatus status = TOLVAN_USB_SUCCESS;
    if (pipe < 1 || pipe > EndpointCount(*scanner) || pipe == 2) {
        status = TOLVAN_USB_NOT_FOUND;
    } else {
        const Fault* silent = FindFaultLocked(*scanner, SCRYONXSIM_FAULT_SILENT_PIPE, SCRYONXSIM_ANY, SCRYONXSIM_ANY,
                                              SCRYONXSIM_ANY, pipe);
        if (silent != nullptr)
            UseFaultLocked(*scanner, silent);
        const Fault* detach =
            FindFaultLocked(*scanner, SCRYONXSIM_FAULT_DETACH, SCRYONXSIM_ANY, SCRYONXSIM_ANY, SCRYONXSIM_ANY, pipe);
        if (detach != nullptr) {
            uint32_t after = detach->params.value;
            UseFaultLocked(*scanner, detach);
            uint32_t id = scanner->id;
            ScheduleLocked(bus, after, [id] { ScryonXSim_Detach(id); });
        }
        uint32_t chunk = length;
        if (const Fault* split = FindFaultLocked(*scanner, SCRYONXSIM_FAULT_PIPE_CHUNK, SCRYONXSIM_ANY, SCRYONXSIM_ANY,
                                                 SCRYONXSIM_ANY, pipe)) {
            if (split->params.value > 0)
                chunk = std::min(chunk, split->params.value);
            UseFaultLocked(*scanner, split);
        }
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(BoundedTimeout(timeoutMs));
        bus.changed.wait_until(lock, until, [&] {
            return !attachment->present || bus.stopping || (silent == nullptr && !scanner->pipeIn[pipe].empty());
        });
        if (!attachment->present) {
            status = TOLVAN_USB_NO_DEVICE;
        } else if (silent != nullptr || scanner->pipeIn[pipe].empty()) {
            status = TOLVAN_USB_TIMEOUT;
        } else {
            *moved = uint32_t(scanner->pipeIn[pipe].take(data, std::min(length, chunk)));
        }
    }
    uint8_t link[3] = {};
    LogRequestLocked(bus, *scanner, SCRYONXSIM_REQ_BULK_IN, nullptr, pipe, length, *moved, status, -1, link, data,
                     *moved);
    return status;
}

void ReceiveBlockLocked(Scanner& scanner, const uint8_t* data, uint32_t length) {
    if (!scanner.blockOpen || scanner.blocks.empty())
        return;
    DataBlock& block = scanner.blocks.back();
    block.data.insert(block.data.end(), data, data + length);
    if (block.data.size() >= block.expected)
        scanner.blockOpen = false;
}

TolvanUsbStatus WritePipe(void* handle, uint8_t pipe, const uint8_t* data, uint32_t length, uint32_t timeoutMs,
                          uint32_t* moved) {
    auto* open = static_cast<OpenInterface*>(handle);
    Attachment* attachment = open->attachment;
    Bus& bus = TheBus();
    std::unique_lock lock(bus.mutex);
    *moved = 0;
    if (!attachment->present)
        return TOLVAN_USB_NO_DEVICE;
    std::shared_ptr<Scanner> scanner = attachment->scanner;
    TolvanUsbStatus status = TOLVAN_USB_SUCCESS;
    if (pipe != 2 || pipe > EndpointCount(*scanner)) {
        status = TOLVAN_USB_NOT_FOUND;
    } else if (const Fault* silent = FindFaultLocked(*scanner, SCRYONXSIM_FAULT_SILENT_PIPE, SCRYONXSIM_ANY,
                                                     SCRYONXSIM_ANY, SCRYONXSIM_ANY, pipe)) {
        UseFaultLocked(*scanner, silent);
        WaitLocked(bus, lock, attachment, uint64_t(BoundedTimeout(timeoutMs)) * uint64_t(tolvan::TimeScale()));
        status = attachment->present ? TOLVAN_USB_TIMEOUT : TOLVAN_USB_NO_DEVICE;
    } else {
        ReceiveBlockLocked(*scanner, data, length);
        *moved = length;
    }
    uint8_t link[3] = {};
    LogRequestLocked(bus, *scanner, SCRYONXSIM_REQ_BULK_OUT, nullptr, pipe, length, *moved, status, -1, link, data,
                     *moved);
    return status;
}

TolvanUsbStatus ClearStall(void* handle, uint8_t pipe) {
    auto* open = static_cast<OpenInterface*>(handle);
    Bus& bus = TheBus();
    std::lock_guard lock(bus.mutex);
    if (!open->attachment->present)
        return TOLVAN_USB_NO_DEVICE;
    Scanner& scanner = *open->attachment->scanner;
    TolvanUsbStatus status = pipe <= EndpointCount(scanner) ? TOLVAN_USB_SUCCESS : TOLVAN_USB_NOT_FOUND;
    uint8_t link[3] = {};
    LogRequestLocked(bus, scanner, SCRYONXSIM_REQ_CLEAR_STALL, nullptr, pipe, 0, 0, status, -1, link, nullptr, 0);
    return status;
}

TolvanUsbStatus ReEnumerate(void* handle) {
    Attachment* attachment = static_cast<OpenDevice*>(handle)->attachment;
    Bus& bus = TheBus();
    std::lock_guard order(bus.notifyMutex);
    std::vector<Notice> notices;
    {
        std::lock_guard lock(bus.mutex);
        if (!attachment->present)
            return TOLVAN_USB_NO_DEVICE;
        std::shared_ptr<Scanner> scanner = attachment->scanner;
        uint8_t link[3] = {};
        LogRequestLocked(bus, *scanner, SCRYONXSIM_REQ_RESET, nullptr, 0, 0, 0, 0, -1, link, nullptr, 0);
        UnplugLocked(bus, *scanner, notices);
        uint32_t id = scanner->id;
        ScheduleLocked(bus, kReEnumerateMs, [id] { ScryonXSim_Replug(id); });
    }
    Deliver(notices);
    // The device left the bus on its way back, as a real re-enumeration reports it.
    return TOLVAN_USB_NO_DEVICE;
}

const TolvanUsbBackend kBackend = {
    TOLVAN_USB_BACKEND_VERSION,
    "ScryonXSim",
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

void EnsureScenario() {
    Bus& bus = TheBus();
    {
        std::lock_guard lock(bus.mutex);
        if (bus.scenarioLoaded)
            return;
        bus.scenarioLoaded = true;
    }
    const char* path = tolvan::ScryonXSimScenario();
    if (path == nullptr)
        return;
    char error[256] = {};
    if (ScryonXSim_LoadScenario(path, error, sizeof(error)) == 0)
        std::fprintf(stderr, "ScryonXSim: scenario %s not loaded: %s\n", path, error);
}

std::shared_ptr<Scanner> FindLocked(Bus& bus, uint32_t device) {
    auto found = bus.scanners.find(device);
    return found == bus.scanners.end() ? nullptr : found->second;
}

} // namespace

} // namespace scryonxsim

using namespace scryonxsim;

namespace {

template <typename Action> int WithScanner(uint32_t device, Action action) {
    Bus& bus = TheBus();
    std::lock_guard lock(bus.mutex);
    auto scanner = FindLocked(bus, device);
    if (!scanner)
        return 0;
    return action(*scanner) ? 1 : 0;
}

bool InRange(uint32_t offset, uint32_t length, size_t size) {
    return offset <= size && length <= size - offset;
}

} // namespace

namespace scryonxsim {

int AddDocumentWithPages(uint32_t device, const ScryonXSimDocument& document, std::shared_ptr<const Page> front,
                         std::shared_ptr<const Page> rear) {
    return WithScanner(device, [&](Scanner& scanner) {
        Document entry;
        entry.script = document;
        if (document.micr != nullptr)
            entry.micr = std::string(document.micr).substr(0, 200);
        entry.script.micr = nullptr;
        entry.script.frontPng = entry.script.rearPng = nullptr;
        entry.frontPage = std::move(front);
        entry.rearPage = std::move(rear);
        if (entry.script.lengthMm == 0)
            entry.script.lengthMm = 170;
        entry.script.lengthMm = std::min<uint32_t>(entry.script.lengthMm, 2000);
        if (entry.script.heightMm == 0)
            entry.script.heightMm = 80;
        entry.script.heightMm = std::min<uint32_t>(entry.script.heightMm, 120);
        entry.feedFailuresLeft = (document.faults & SCRYONXSIM_DOC_FEED_FAILURE) != 0
                                     ? std::max<uint32_t>(document.feedFailures, 1)
                                     : 0;
        scanner.feeder.push_back(std::move(entry));
        return true;
    });
}

} // namespace scryonxsim

extern "C" {

__attribute__((visibility("default"))) const TolvanUsbBackend* ScryonXSim_Backend(void) {
    return &kBackend;
}

__attribute__((visibility("default"))) void ScryonXSim_DefaultConfig(ScryonXSimConfig* config) {
    if (config == nullptr)
        return;
    std::memset(config, 0, sizeof(*config));
    config->size = sizeof(*config);
    config->model = SCRYONXSIM_MODEL_MSX_PLUS;
    std::strcpy(config->serial, "SX00000001");
    config->packetSize = 512;
}

__attribute__((visibility("default"))) int ScryonXSim_Attach(const ScryonXSimConfig* config, uint32_t* device) {
    if (config == nullptr || config->size != sizeof(ScryonXSimConfig) ||
        (config->model != SCRYONXSIM_MODEL_MSX && config->model != SCRYONXSIM_MODEL_MSX_PLUS))
        return 0;
    auto scanner = std::make_shared<Scanner>();
    scanner->config = *config;
    scanner->config.serial[sizeof(scanner->config.serial) - 1] = '\0';
    if (scanner->config.packetSize == 0)
        scanner->config.packetSize = 512;
    InitialiseScanner(*scanner);
    Bus& bus = TheBus();
    std::lock_guard order(bus.notifyMutex);
    std::vector<Notice> notices;
    {
        std::lock_guard lock(bus.mutex);
        scanner->id = bus.nextId++;
        bus.scanners[scanner->id] = scanner;
        PlugLocked(bus, scanner, notices);
    }
    if (device != nullptr)
        *device = scanner->id;
    Deliver(notices);
    return 1;
}

__attribute__((visibility("default"))) int ScryonXSim_Detach(uint32_t device) {
    Bus& bus = TheBus();
    std::lock_guard order(bus.notifyMutex);
    std::vector<Notice> notices;
    {
        std::lock_guard lock(bus.mutex);
        auto scanner = FindLocked(bus, device);
        if (!scanner || !scanner->onBus)
            return 0;
        UnplugLocked(bus, *scanner, notices);
    }
    Deliver(notices);
    return 1;
}

__attribute__((visibility("default"))) int ScryonXSim_Replug(uint32_t device) {
    Bus& bus = TheBus();
    std::lock_guard order(bus.notifyMutex);
    std::vector<Notice> notices;
    {
        std::lock_guard lock(bus.mutex);
        auto scanner = FindLocked(bus, device);
        if (!scanner)
            return 0;
        UnplugLocked(bus, *scanner, notices);
        PlugLocked(bus, scanner, notices);
    }
    Deliver(notices);
    return 1;
}

__attribute__((visibility("default"))) void ScryonXSim_Reset(void) {
    Bus& bus = TheBus();
    std::lock_guard order(bus.notifyMutex);
    std::vector<Notice> notices;
    {
        std::lock_guard lock(bus.mutex);
        for (auto& [id, scanner] : bus.scanners)
            UnplugLocked(bus, *scanner, notices);
        bus.scanners.clear();
        bus.schedule.clear();
        bus.drawings.clear();
    }
    Deliver(notices);
}

__attribute__((visibility("default"))) int ScryonXSim_IsAttached(uint32_t device) {
    Bus& bus = TheBus();
    std::lock_guard lock(bus.mutex);
    auto scanner = FindLocked(bus, device);
    return scanner && scanner->onBus ? 1 : 0;
}

__attribute__((visibility("default"))) int ScryonXSim_SessionCount(void) {
    Bus& bus = TheBus();
    std::lock_guard lock(bus.mutex);
    return int(bus.sessions.size());
}

// ---- Memories ---------------------------------------------------------------------------------


__attribute__((visibility("default"))) int ScryonXSim_ReadE2Prom(uint32_t device, uint32_t address, uint8_t* data,
                                                                 uint32_t length) {
    return WithScanner(device, [&](Scanner& scanner) {
        if (data == nullptr || !InRange(address, length, scanner.e2prom.size()))
            return false;
        std::memcpy(data, scanner.e2prom.data() + address, length);
        return true;
    });
}

__attribute__((visibility("default"))) int ScryonXSim_WriteE2Prom(uint32_t device, uint32_t address,
                                                                  const uint8_t* data, uint32_t length) {
    return WithScanner(device, [&](Scanner& scanner) {
        if (data == nullptr || !InRange(address, length, scanner.e2prom.size()))
            return false;
        std::memcpy(scanner.e2prom.data() + address, data, length);
        return true;
    });
}

__attribute__((visibility("default"))) int ScryonXSim_ReadFlash(uint32_t device, uint32_t offset, uint8_t* data,
                                                                uint32_t length) {
    return WithScanner(device, [&](Scanner& scanner) {
        if (data == nullptr || !InRange(offset, length, scanner.flash.size()))
            return false;
        std::memcpy(data, scanner.flash.data() + offset, length);
        return true;
    });
}

__attribute__((visibility("default"))) int ScryonXSim_WriteFlash(uint32_t device, uint32_t offset,
                                                                 const uint8_t* data, uint32_t length) {
    return WithScanner(device, [&](Scanner& scanner) {
        if (data == nullptr || !InRange(offset, length, scanner.flash.size()))
            return false;
        std::memcpy(scanner.flash.data() + offset, data, length);
        return true;
    });
}

__attribute__((visibility("default"))) int ScryonXSim_SetFirmware(uint32_t device, uint32_t version,
                                                                  const char* text) {
    return WithScanner(device, [&](Scanner& scanner) {
        scanner.firmwareVersion = version;
        if (text != nullptr)
            scanner.firmwareText = std::string(text).substr(0, 30);
        return true;
    });
}

__attribute__((visibility("default"))) int ScryonXSim_GetFirmware(uint32_t device, uint32_t* version,
                                                                  int* loaderUnit) {
    return WithScanner(device, [&](Scanner& scanner) {
        if (version != nullptr)
            *version = scanner.firmwareVersion;
        if (loaderUnit != nullptr)
            *loaderUnit = scanner.loaderUnit ? 1 : 0;
        return true;
    });
}

// ---- Documents and conditions -------------------------------------------------------------------

__attribute__((visibility("default"))) void ScryonXSim_DefaultDocument(ScryonXSimDocument* document) {
    if (document == nullptr)
        return;
    std::memset(document, 0, sizeof(*document));
    document->size = sizeof(*document);
    document->lengthMm = 170;
    document->heightMm = 80;
    document->seed = 1;
}

__attribute__((visibility("default"))) int ScryonXSim_AddDocument(uint32_t device,
                                                                  const ScryonXSimDocument* document) {
    if (document == nullptr || document->size != sizeof(ScryonXSimDocument))
        return 0;
    // Pages are read before the bus is locked; an unreadable one refuses the document.
    std::shared_ptr<const Page> pages[2];
    const char* paths[2] = {document->frontPng, document->rearPng};
    for (int i = 0; i < 2; ++i) {
        if (paths[i] == nullptr || paths[i][0] == '\0')
            continue;
        std::string error;
        pages[i] = LoadPage(paths[i], error);
        if (pages[i] == nullptr)
            return 0;
    }
    return AddDocumentWithPages(device, *document, pages[0], pages[1]);
}

__attribute__((visibility("default"))) int ScryonXSim_ClearFeeder(uint32_t device) {
    return WithScanner(device, [](Scanner& scanner) {
        scanner.feeder.clear();
        return true;
    });
}

__attribute__((visibility("default"))) int ScryonXSim_GetCounts(uint32_t device, uint32_t* feeder, uint32_t* track,
                                                                uint32_t pocket, uint32_t* inPocket) {
    return WithScanner(device, [&](Scanner& scanner) {
        AdvanceLocked(scanner);
        if (feeder != nullptr)
            *feeder = uint32_t(scanner.feeder.size());
        uint32_t inTrack = 0, landed = 0;
        for (const FedDocument& document : scanner.fed) {
            if (!document.inPocket)
                ++inTrack;
            else if (pocket == 0 || document.state.pocket == pocket)
                ++landed;
        }
        if (track != nullptr)
            *track = inTrack;
        if (inPocket != nullptr)
            *inPocket = landed;
        return true;
    });
}

__attribute__((visibility("default"))) int ScryonXSim_GetDocumentCount(uint32_t device, uint32_t* count) {
    return WithScanner(device, [&](Scanner& scanner) {
        if (count == nullptr)
            return false;
        AdvanceLocked(scanner);
        *count = uint32_t(scanner.fed.size());
        return true;
    });
}

__attribute__((visibility("default"))) int ScryonXSim_GetDocument(uint32_t device, uint32_t index,
                                                                  ScryonXSimDocumentState* state) {
    return WithScanner(device, [&](Scanner& scanner) {
        AdvanceLocked(scanner);
        if (state == nullptr || index >= scanner.fed.size())
            return false;
        *state = scanner.fed[index].state;
        return true;
    });
}

__attribute__((visibility("default"))) int ScryonXSim_SetCoverOpen(uint32_t device, int open) {
    return WithScanner(device, [&](Scanner& scanner) {
        scanner.coverOpen = open != 0;
        return true;
    });
}

__attribute__((visibility("default"))) int ScryonXSim_SetStandby(uint32_t device, int standby) {
    return WithScanner(device, [&](Scanner& scanner) {
        scanner.standby = standby != 0;
        return true;
    });
}

__attribute__((visibility("default"))) int ScryonXSim_SetStatusBits(uint32_t device, uint32_t set, uint32_t clear) {
    return WithScanner(device, [&](Scanner& scanner) {
        scanner.heldBits = (scanner.heldBits & ~clear) | set;
        return true;
    });
}

__attribute__((visibility("default"))) int ScryonXSim_GetStatusWord(uint32_t device, uint32_t* status,
                                                                    uint32_t* error) {
    return WithScanner(device, [&](Scanner& scanner) {
        if (status != nullptr)
            *status = StatusWordLocked(scanner);
        if (error != nullptr)
            *error = scanner.errorWord;
        return true;
    });
}

__attribute__((visibility("default"))) int ScryonXSim_EmptyPockets(uint32_t device) {
    return WithScanner(device, [](Scanner& scanner) {
        scanner.fullPocket = false;
        std::fill(std::begin(scanner.pocketCounts), std::end(scanner.pocketCounts), 0u);
        return true;
    });
}

__attribute__((visibility("default"))) int ScryonXSim_ScriptFreeTrack(uint32_t device, uint32_t statusReads,
                                                                      uint32_t errorWord) {
    return WithScanner(device, [&](Scanner& scanner) {
        scanner.freeTrackAfter = statusReads;
        scanner.freeTrackError = errorWord;
        return true;
    });
}

__attribute__((visibility("default"))) int ScryonXSim_SetMagCardStream(uint32_t device, const uint8_t* stream,
                                                                       uint32_t length) {
    return WithScanner(device, [&](Scanner& scanner) {
        if (stream == nullptr && length > 0)
            return false;
        scanner.magcard.assign(stream, stream + std::min<uint32_t>(length, 4096));
        return true;
    });
}

} // extern "C"

namespace {

// One track's bits: data bits low first, odd parity, then the check character.
bool EncodeTrack(const char* text, int bits, int offset, size_t maximum, std::vector<int>& out) {
    out.clear();
    if (text == nullptr || *text == '\0')
        return true;
    if (std::strlen(text) > maximum)
        return false;
    const int dataBits = bits - 1;
    int check = 0;
    auto put = [&](int data) {
        for (int k = 0; k < dataBits; ++k)
            out.push_back((data >> k) & 1);
        out.push_back(__builtin_popcount(unsigned(data)) % 2 == 0 ? 1 : 0);
    };
    for (const char* c = text; *c != '\0'; ++c) {
        int data = static_cast<unsigned char>(*c) - offset;
        if (data < 0 || data >= (1 << dataBits))
            return false;
        check ^= data;
        put(data);
    }
    put(check);
    return true;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int ScryonXSim_SwipeCard(uint32_t device, const char* track1,
                                                                           const char* track2, const char* track3,
                                                                           int backwards) {
    struct Format {
        const char* text;
        int firstByte, bits, offset;
        size_t maximum;
    } formats[3] = {{track1, 2, 7, 0x20, 79}, {track2, 90, 5, 0x30, 40}, {track3, 178, 5, 0x30, 107}};
    std::vector<uint8_t> stream(512, 0);
    for (const Format& format : formats) {
        std::vector<int> bits;
        if (!EncodeTrack(format.text, format.bits, format.offset, format.maximum, bits))
            return 0;
        if (backwards != 0) {
            std::reverse(bits.begin(), bits.end());
            // Read the other way, the track begins at its first one-bit.
            bits.erase(bits.begin(), std::find(bits.begin(), bits.end(), 1));
        }
        for (size_t i = 0; i < bits.size(); ++i)
            if (bits[i] != 0)
                stream[size_t(format.firstByte) + i / 8] |= uint8_t(0x80 >> (i % 8));
    }
    return ScryonXSim_SetMagCardStream(device, stream.data(), uint32_t(stream.size()));
}

extern "C" {

__attribute__((visibility("default"))) int ScryonXSim_SetPrinterStatus(uint32_t device, const uint8_t* bytes,
                                                                       uint32_t length) {
    return WithScanner(device, [&](Scanner& scanner) {
        if (bytes == nullptr || length == 0 || length > 64)
            return false;
        scanner.printerStatus.assign(bytes, bytes + length);
        return true;
    });
}

__attribute__((visibility("default"))) int ScryonXSim_SetAgpTemperature(uint32_t device, const uint8_t* bytes,
                                                                        uint32_t length) {
    return WithScanner(device, [&](Scanner& scanner) {
        if (bytes == nullptr || length == 0 || length > 64)
            return false;
        scanner.agpTemperature.assign(bytes, bytes + length);
        return true;
    });
}

__attribute__((visibility("default"))) int ScryonXSim_SetSerialInput(uint32_t device, uint32_t port,
                                                                     const uint8_t* bytes, uint32_t length) {
    return WithScanner(device, [&](Scanner& scanner) {
        if (port > 1 || (bytes == nullptr && length > 0) || length > 4096)
            return false;
        scanner.serial[port].insert(scanner.serial[port].end(), bytes, bytes + length);
        return true;
    });
}

// ---- Faults ---------------------------------------------------------------------------------------

__attribute__((visibility("default"))) void ScryonXSim_DefaultFault(ScryonXSimFault* fault) {
    if (fault == nullptr)
        return;
    std::memset(fault, 0, sizeof(*fault));
    fault->size = sizeof(*fault);
    fault->request = fault->linkCode = fault->linkClass = fault->pipe = SCRYONXSIM_ANY;
}

__attribute__((visibility("default"))) int ScryonXSim_AddFault(uint32_t device, const ScryonXSimFault* fault) {
    if (fault == nullptr || fault->size != sizeof(ScryonXSimFault) || fault->kind < SCRYONXSIM_FAULT_SHORT_ANSWER ||
        fault->kind > SCRYONXSIM_FAULT_BAD_HEAD || fault->skip > SCRYONXSIM_FAULT_SKIP_MAX)
        return 0;
    return WithScanner(device, [&](Scanner& scanner) {
        scanner.faults.push_back({*fault, fault->count, fault->skip});
        return true;
    });
}

__attribute__((visibility("default"))) int ScryonXSim_ClearFaults(uint32_t device) {
    return WithScanner(device, [](Scanner& scanner) {
        scanner.faults.clear();
        return true;
    });
}

// ---- Request log --------------------------------------------------------------------------------

__attribute__((visibility("default"))) int ScryonXSim_GetRequestCount(uint32_t device, uint32_t* count) {
    return WithScanner(device, [&](Scanner& scanner) {
        if (count == nullptr)
            return false;
        *count = uint32_t(scanner.log.size());
        return true;
    });
}

__attribute__((visibility("default"))) int ScryonXSim_GetRequest(uint32_t device, uint32_t index,
                                                                 ScryonXSimRequest* request) {
    return WithScanner(device, [&](Scanner& scanner) {
        if (request == nullptr || index >= scanner.log.size())
            return false;
        *request = scanner.log[index];
        return true;
    });
}

__attribute__((visibility("default"))) int ScryonXSim_ClearRequests(uint32_t device) {
    return WithScanner(device, [](Scanner& scanner) {
        scanner.log.clear();
        return true;
    });
}

__attribute__((visibility("default"))) int ScryonXSim_SetTransferLog(const char* path) {
    Bus& bus = TheBus();
    std::lock_guard lock(bus.mutex);
    if (bus.transferLog != nullptr) {
        std::fclose(bus.transferLog);
        bus.transferLog = nullptr;
    }
    if (path == nullptr)
        return 1;
    bus.transferLog = tolvan::OpenRegularStream(path, O_WRONLY | O_CREAT | O_APPEND, "a", 0644);
    return bus.transferLog != nullptr ? 1 : 0;
}

__attribute__((visibility("default"))) int ScryonXSim_GetDataBlockCount(uint32_t device, uint32_t* count) {
    return WithScanner(device, [&](Scanner& scanner) {
        if (count == nullptr)
            return false;
        *count = uint32_t(scanner.blocks.size());
        return true;
    });
}

__attribute__((visibility("default"))) int ScryonXSim_GetDataBlock(uint32_t device, uint32_t index, uint8_t* header,
                                                                   uint32_t* headerLength, uint8_t* data,
                                                                   uint32_t capacity, uint32_t* length,
                                                                   uint32_t* documentId) {
    return WithScanner(device, [&](Scanner& scanner) {
        if (index >= scanner.blocks.size())
            return false;
        const DataBlock& block = scanner.blocks[index];
        if (header != nullptr)
            std::memcpy(header, block.header.data(), block.header.size());
        if (headerLength != nullptr)
            *headerLength = uint32_t(block.header.size());
        if (data != nullptr)
            std::memcpy(data, block.data.data(), std::min<size_t>(capacity, block.data.size()));
        if (length != nullptr)
            *length = uint32_t(block.data.size());
        if (documentId != nullptr)
            *documentId = block.documentId;
        return true;
    });
}

__attribute__((visibility("default"))) int ScryonXSim_GetFranking(uint32_t device, uint8_t block[13]) {
    return WithScanner(device, [&](Scanner& scanner) {
        if (block == nullptr || !scanner.frankingSent)
            return false;
        std::memcpy(block, scanner.franking.data(), 13);
        return true;
    });
}

__attribute__((visibility("default"))) int ScryonXSim_GetCompensation(uint32_t device,
                                                                      uint8_t tables[SCRYONXSIM_RAM_TABLES_SIZE],
                                                                      uint8_t* rearSequence, uint8_t* frontSequence) {
    return WithScanner(device, [&](Scanner& scanner) {
        if (scanner.ramTables.size() != SCRYONXSIM_RAM_TABLES_SIZE)
            return false;
        if (tables != nullptr)
            std::memcpy(tables, scanner.ramTables.data(), SCRYONXSIM_RAM_TABLES_SIZE);
        if (rearSequence != nullptr)
            *rearSequence = scanner.rearSequence;
        if (frontSequence != nullptr)
            *frontSequence = scanner.frontSequence;
        return true;
    });
}

} // extern "C"
