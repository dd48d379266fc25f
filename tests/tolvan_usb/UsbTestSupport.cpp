#include "UsbTestSupport.h"

#include "TolvanUsbIds.h"

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <cstring>

namespace tolvan::usbtest {

namespace {

// The layer loads the simulator by name from the library folder; the device timings run 20 times
// faster. Set before anything reads them.
const bool kEnvironment = [] {
    setenv("PELLIX_TOLVAN_USB", "sim", 1);
    setenv("PELLIX_TOLVAN_LIBDIR", SCRYONXSIM_DIR, 1);
    setenv("PELLIX_TOLVAN_TIME_SCALE", "20", 1);
    unsetenv("PELLIX_SCRYONX_SIM_SCENARIO");
    return true;
}();

constexpr auto kWaitBound = std::chrono::seconds(10);

} // namespace

Sim& TheSim() {
    static Sim sim = [] {
        (void)kEnvironment;
        Sim loaded;
        loaded.library = dlopen((std::string(SCRYONXSIM_DIR) + "/libScryonXSim.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (loaded.library == nullptr)
            throw std::runtime_error(std::string("libScryonXSim.so: ") + dlerror());
#define SIM_BIND(name) loaded.name = reinterpret_cast<decltype(loaded.name)>(dlsym(loaded.library, "ScryonXSim_" #name));
        SIM_BIND(Backend)
        SIM_BIND(DefaultConfig)
        SIM_BIND(Attach)
        SIM_BIND(Detach)
        SIM_BIND(Reset)
        SIM_BIND(Replug)
        SIM_BIND(IsAttached)
        SIM_BIND(SessionCount)
        SIM_BIND(ReadE2Prom)
        SIM_BIND(WriteE2Prom)
        SIM_BIND(ReadFlash)
        SIM_BIND(GetFirmware)
        SIM_BIND(DefaultDocument)
        SIM_BIND(AddDocument)
        SIM_BIND(GetCounts)
        SIM_BIND(GetDocumentCount)
        SIM_BIND(GetDocument)
        SIM_BIND(GetStatusWord)
        SIM_BIND(ScriptFreeTrack)
        SIM_BIND(DefaultFault)
        SIM_BIND(AddFault)
        SIM_BIND(ClearFaults)
        SIM_BIND(GetRequestCount)
        SIM_BIND(GetRequest)
        SIM_BIND(ClearRequests)
        SIM_BIND(SetTransferLog)
        SIM_BIND(GetDataBlockCount)
        SIM_BIND(GetDataBlock)
        SIM_BIND(GetFranking)
        SIM_BIND(SetMagCardStream)
        SIM_BIND(SwipeCard)
        SIM_BIND(LoadScenarioText)
        SIM_BIND(LoadScenario)
        SIM_BIND(GetCompensation)
#undef SIM_BIND
        return loaded;
    }();
    return sim;
}

int Recorder::Attach(CMN_USBDRIVER_DEVICE_HANDLE device, CMN_USBDRIVER_ATTACH_INFO* info, void* self) {
    auto* recorder = static_cast<Recorder*>(self);
    std::lock_guard lock(recorder->m_Mutex);
    recorder->m_Events.push_back({true, device, *info, std::this_thread::get_id()});
    recorder->m_Changed.notify_all();
    return 1;
}

void Recorder::Detach(CMN_USBDRIVER_DEVICE_HANDLE device, void* self) {
    auto* recorder = static_cast<Recorder*>(self);
    std::lock_guard lock(recorder->m_Mutex);
    recorder->m_Events.push_back({false, device, {}, std::this_thread::get_id()});
    recorder->m_Changed.notify_all();
}

bool Recorder::waitFor(size_t attaches, size_t detaches) {
    std::unique_lock lock(m_Mutex);
    return m_Changed.wait_for(lock, kWaitBound, [&] {
        size_t a = 0, d = 0;
        for (const Event& event : m_Events)
            (event.attach ? a : d)++;
        return a >= attaches && d >= detaches;
    });
}

std::vector<Recorder::Event> Recorder::events() {
    std::lock_guard lock(m_Mutex);
    return m_Events;
}

std::vector<CMN_USBDRIVER_DEVICE_HANDLE> Recorder::present() {
    std::lock_guard lock(m_Mutex);
    std::vector<CMN_USBDRIVER_DEVICE_HANDLE> devices;
    for (const Event& event : m_Events) {
        if (event.attach)
            devices.push_back(event.device);
        else
            std::erase(devices, event.device);
    }
    return devices;
}

ScryonXSimConfig PlusConfig(const char* serial) {
    ScryonXSimConfig config;
    TheSim().DefaultConfig(&config);
    std::memset(config.serial, 0, sizeof(config.serial));
    std::memcpy(config.serial, serial, std::min<size_t>(std::strlen(serial), 10));
    return config;
}

uint32_t AttachScanner(const ScryonXSimConfig* config) {
    ScryonXSimConfig fallback = PlusConfig();
    uint32_t id = 0;
    EXPECT_EQ(1, TheSim().Attach(config != nullptr ? config : &fallback, &id));
    return id;
}

Layer::Layer(Recorder& recorder) {
    const CMN_USBDRIVER_MATCH_TABLE matches[2] = {{kScryonXVendorId, kScryonXLoaderProductId},
                                                   {kScryonXVendorId, kScryonXScannerProductId}};
    CMN_USBDRIVER_EVENT_TABLE events = recorder.table();
    m_Result = cmnUsbDriverInit(&m_Handle, matches, 2, &events);
}

Layer::~Layer() {
    cmnUsbDriverUninit(m_Handle);
}

uint16_t Crc16(const uint8_t* data, size_t length) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0x8408) : uint16_t(crc >> 1);
    }
    return uint16_t(~crc);
}

std::vector<uint8_t> LinkFrame(uint8_t marker, uint8_t code, uint8_t linkClass, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> frame(data.size() + 6);
    const uint8_t head[6] = {marker, 0x02, 0x00, code, linkClass, uint8_t(data.size())};
    std::copy(head, head + 6, frame.begin());
    std::copy(data.begin(), data.end(), frame.begin() + 6);
    uint16_t crc = Crc16(frame.data() + 1, frame.size() - 1);
    frame.push_back(uint8_t(crc));
    frame.push_back(uint8_t(crc >> 8));
    frame.push_back(0x03);
    return frame;
}

std::vector<uint8_t> SetupPacket(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint16_t length) {
    return {type,          request, uint8_t(value), uint8_t(value >> 8), uint8_t(index), uint8_t(index >> 8),
            uint8_t(length), uint8_t(length >> 8)};
}

unsigned int WriteControl(CMN_USBDRIVER_DEVICE_HANDLE device, uint8_t request, uint16_t value, uint16_t index,
                          const std::vector<uint8_t>& data) {
    std::vector<uint8_t> setup = SetupPacket(0x40, request, value, index, uint16_t(data.size()));
    std::vector<uint8_t> copy = data;
    unsigned int moved = 0;
    return cmnUsbDriverTransferDefaultPipe(device, 0, copy.data(), unsigned(copy.size()), &moved, setup.data(), 10000);
}

unsigned int ReadControl(CMN_USBDRIVER_DEVICE_HANDLE device, uint8_t request, uint16_t value, uint16_t index,
                         std::vector<uint8_t>& buffer, unsigned int* received) {
    std::vector<uint8_t> setup = SetupPacket(0xC0, request, value, index, uint16_t(buffer.size()));
    unsigned int moved = 0;
    unsigned int result =
        cmnUsbDriverTransferDefaultPipe(device, 1, buffer.data(), unsigned(buffer.size()), &moved, setup.data(), 10000);
    if (received != nullptr)
        *received = moved;
    return result;
}

unsigned int SendFrame(CMN_USBDRIVER_DEVICE_HANDLE device, const std::vector<uint8_t>& frame) {
    return WriteControl(device, 19, 0, 0, frame);
}

unsigned int Exchange(CMN_USBDRIVER_DEVICE_HANDLE device, const std::vector<uint8_t>& frame, size_t answerLength,
                      std::vector<uint8_t>* answer, unsigned int* received) {
    unsigned int sent = SendFrame(device, frame);
    if (sent != 0)
        return sent;
    answer->assign(answerLength, 0);
    return ReadControl(device, 20, 0, 0, *answer, received);
}

uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

uint32_t StatusWord(CMN_USBDRIVER_DEVICE_HANDLE device) {
    std::vector<uint8_t> answer;
    EXPECT_EQ(0u, Exchange(device, LinkFrame('r', 2, 1), 12, &answer));
    return answer.size() == 12 ? Le32(answer, 5) : 0;
}

std::vector<ScryonXSimRequest> Requests(uint32_t scanner) {
    uint32_t count = 0;
    TheSim().GetRequestCount(scanner, &count);
    std::vector<ScryonXSimRequest> requests(count);
    for (uint32_t i = 0; i < count; ++i)
        TheSim().GetRequest(scanner, i, &requests[i]);
    return requests;
}

void SimTest::SetUp() {
    TheSim().Reset();
}

void SimTest::TearDown() {
    TheSim().Reset();
}

} // namespace tolvan::usbtest
