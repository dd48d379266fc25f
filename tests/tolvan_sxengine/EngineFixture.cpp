#include "EngineFixture.h"

#include <dlfcn.h>
#include <semaphore.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace sxtest {

namespace {
std::mutex g_Mutex;
std::condition_variable g_Changed;
std::vector<Message> g_Messages;
} // namespace

std::function<void(const Message&)> Messages::hook;

namespace {
std::mutex g_LogMutex;
std::condition_variable g_LogChanged;
std::vector<std::string> g_Lines;
} // namespace

void EngineLog::Callback(char* line) {
    {
        std::lock_guard<std::mutex> lock(g_LogMutex);
        g_Lines.emplace_back(line ? line : "");
    }
    g_LogChanged.notify_all();
}

std::vector<std::string> EngineLog::Lines() {
    std::lock_guard<std::mutex> lock(g_LogMutex);
    return g_Lines;
}

size_t EngineLog::Count(const std::string& text) {
    size_t count = 0;
    for (const std::string& line : Lines())
        if (line.find(text) != std::string::npos)
            ++count;
    return count;
}

bool EngineLog::WaitFor(const std::string& text, size_t count, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (Count(text) < count) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::unique_lock<std::mutex> lock(g_LogMutex);
        g_LogChanged.wait_for(lock, std::chrono::milliseconds(20));
    }
    return true;
}

void EngineLog::Clear() {
    std::lock_guard<std::mutex> lock(g_LogMutex);
    g_Lines.clear();
}

void* EngineExport(const char* name) {
    TheEngine();
    void* library = dlopen(SXENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (library == nullptr)
        return nullptr;
    void* symbol = dlsym(library, name);
    dlclose(library);
    return symbol;
}

Engine& TheEngine() {
    static Engine engine = [] {
        tolvan::usbtest::TheSim(); // the environment of the simulated bus first
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        void* library = dlopen(SXENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            throw std::runtime_error(std::string("libSxEngine.so: ") + dlerror());
        Engine e{};
#define BIND(name) e.name = reinterpret_cast<decltype(e.name)>(dlsym(library, #name));
        BIND(devfunc101) BIND(devfunc102) BIND(devfunc090) BIND(devfunc001) BIND(devfunc100) BIND(devfunc071)
        BIND(devfunc029) BIND(devfunc030) BIND(devfunc027) BIND(devfunc028) BIND(devfunc031) BIND(devfunc032)
        BIND(devfunc034) BIND(devfunc035) BIND(devfunc003) BIND(devfunc012) BIND(devfunc010) BIND(devfunc011)
#undef BIND
        return e;
    }();
    return engine;
}

SimExtra& TheSimExtra() {
    static SimExtra extra = [] {
        void* library = tolvan::usbtest::TheSim().library;
        SimExtra e{};
        e.SetStandby = reinterpret_cast<decltype(e.SetStandby)>(dlsym(library, "ScryonXSim_SetStandby"));
        e.WriteFlash = reinterpret_cast<decltype(e.WriteFlash)>(dlsym(library, "ScryonXSim_WriteFlash"));
        e.ReadFlash = reinterpret_cast<decltype(e.ReadFlash)>(dlsym(library, "ScryonXSim_ReadFlash"));
        return e;
    }();
    return extra;
}

void Messages::Callback(int, char* serial, int id, void* data) {
    Message message{serial ? serial : "", id, 0};
    if (data != nullptr && (id == WMPAR_SORTER_EXCEPTION || id == WMPAR_STANDBY))
        message.value = *static_cast<const uint32_t*>(data);
    {
        std::lock_guard<std::mutex> lock(g_Mutex);
        g_Messages.push_back(message);
    }
    g_Changed.notify_all();
    if (hook)
        hook(message);
}

std::vector<Message> Messages::All() {
    std::lock_guard<std::mutex> lock(g_Mutex);
    return g_Messages;
}

void Messages::Clear() {
    std::lock_guard<std::mutex> lock(g_Mutex);
    g_Messages.clear();
}

bool Messages::WaitFor(const std::function<bool(const std::vector<Message>&)>& holds,
                       std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lock(g_Mutex);
    return g_Changed.wait_for(lock, bound, [&] { return holds(g_Messages); });
}

size_t Messages::Count(int id, const std::string& serial) {
    size_t count = 0;
    for (const Message& m : All())
        if (m.id == id && (serial.empty() || m.serial == serial))
            ++count;
    return count;
}

void EngineTest::SetUp() {
    instance = pellix::test::UniqueName("SxOneInstance");
    // The name holds this process's id: one left by a killed process that had the same id is stale.
    sem_unlink(("/" + instance).c_str());
    sem_unlink(instance.c_str());
    setenv("PELLIX_SXENGINE_INSTANCE", instance.c_str(), 1);
    tolvan::usbtest::TheSim().Reset();
    Messages::Clear();
    Messages::hook = nullptr;
    EngineLog::Clear();
    config.write("");
    engine.devfunc090(&EngineLog::Callback);
}

void EngineTest::TearDown() {
    // A hook may name the test's own locals, gone by now.
    Messages::hook = nullptr;
    if (created)
        engine.devfunc102(nullptr);
    created = false;
    Messages::hook = nullptr;
    tolvan::usbtest::TheSim().Reset();
    sem_unlink(("/" + instance).c_str());
    sem_unlink(instance.c_str());
}

bool EngineTest::Create() {
    created = engine.devfunc101(nullptr) == 1;
    return created;
}

uint32_t EngineTest::Attach(int model, const char* serial, uint32_t firmware, uint16_t flashVersion) {
    ScryonXSimConfig c;
    tolvan::usbtest::TheSim().DefaultConfig(&c);
    c.model = model;
    std::snprintf(c.serial, sizeof c.serial, "%s", serial);
    c.firmwareVersion = firmware;
    c.flashVersion = flashVersion;
    uint32_t id = 0;
    EXPECT_EQ(1, tolvan::usbtest::TheSim().Attach(&c, &id));
    return id;
}

DWORD EngineTest::StartUp(const char* serial) {
    DWORD id = 0;
    EXPECT_EQ(0u, engine.devfunc029(const_cast<char*>(serial), &Messages::Callback, &id));
    return id;
}

DWORD EngineTest::State(DWORD id) {
    DWORD state = 0xFFFF;
    engine.devfunc027(id, &state);
    return state;
}

bool EngineTest::WaitState(DWORD id, DWORD state, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
        if (State(id) == state)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

std::vector<ScryonXSimRequest> EngineTest::Requests(uint32_t scanner) {
    uint32_t count = 0;
    tolvan::usbtest::TheSim().GetRequestCount(scanner, &count);
    std::vector<ScryonXSimRequest> requests(count);
    for (uint32_t i = 0; i < count; ++i)
        tolvan::usbtest::TheSim().GetRequest(scanner, i, &requests[i]);
    return requests;
}

} // namespace sxtest

// wxWidgets keeps its GUI mutex locked on the thread that started it for as long as it runs, so every
// lock that thread takes afterwards looks like an inversion with it; no other thread ever waits on it.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
    return "deadlock:libwx_baseu\n";
}
