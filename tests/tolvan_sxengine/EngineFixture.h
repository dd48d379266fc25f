#pragma once
// libSxEngine.so opened with dlopen over the simulated Scryon X: its 18 entries, the messages its
// devices send to the application's callback and the log lines it writes.

#include "OsTestSupport.h"
#include "ScryonApi.h"
#include "ScryonXSim.h"
#include "SkapiRecords.h"
#include "TempHome.h"
#include "UsbTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sxtest {

using Result = uint64_t;

struct Engine {
    unsigned long (*devfunc101)(void*);
    unsigned long (*devfunc102)(void*);
    unsigned long (*devfunc090)(LOGCALLBACKPTR);
    Result (*devfunc001)(char*, int);
    Result (*devfunc100)(unsigned long, char*, int);
    Result (*devfunc071)(SKAPI_USB_DEVICE*, unsigned int, unsigned int*);
    Result (*devfunc029)(char*, SKAPI_USER_CALLBACK_FUNCT, DWORD*);
    Result (*devfunc030)(DWORD);
    Result (*devfunc027)(DWORD, DWORD*);
    Result (*devfunc028)(DWORD, char*, int);
    Result (*devfunc031)(DWORD);
    Result (*devfunc032)(DWORD);
    Result (*devfunc034)(DWORD);
    Result (*devfunc035)(DWORD);
    Result (*devfunc003)(DWORD, char*, int);
    Result (*devfunc012)(DWORD, char*, int);
    Result (*devfunc010)(DWORD, DWORD*);
    Result (*devfunc011)(DWORD, char*, int);
};

// The library, opened once per program.
Engine& TheEngine();
// An export of the library TheEngine() loaded, by name; null when the library lacks it.
void* EngineExport(const char* name);
template <class Function> Function EngineExport(const char* name) {
    return reinterpret_cast<Function>(EngineExport(name));
}

struct Message {
    std::string serial;
    int id;
    uint32_t value; // the first word of the data, when it has one
};

// What the devices delivered to the application, in order. The hook, when set, runs inside the
// callback after the message was recorded.
class Messages {
public:
    static void Callback(int engine, char* serial, int id, void* data);
    static std::vector<Message> All();
    static void Clear();
    // Waits (bounded) until the predicate holds over the messages.
    static bool WaitFor(const std::function<bool(const std::vector<Message>&)>& holds,
                        std::chrono::milliseconds bound = std::chrono::seconds(20));
    static size_t Count(int id, const std::string& serial = "");
    static std::function<void(const Message&)> hook;
};

// The engine's log lines, through its log callback (given with devfunc090 before the engine).
class EngineLog {
public:
    static void Callback(char* line);
    static std::vector<std::string> Lines();
    static size_t Count(const std::string& text);
    static bool Contains(const std::string& text) { return Count(text) > 0; }
    static bool WaitFor(const std::string& text, size_t count = 1,
                        std::chrono::milliseconds bound = std::chrono::seconds(20));
    static void Clear();
};

// The extra control entries of the simulator that the USB tests do not bind.
struct SimExtra {
    int (*SetStandby)(uint32_t, int);
    int (*WriteFlash)(uint32_t, uint32_t, const uint8_t*, uint32_t);
    int (*ReadFlash)(uint32_t, uint32_t, uint8_t*, uint32_t);
};
SimExtra& TheSimExtra();

// One engine's life per test: private HOME, configuration file and instance name; the simulator
// emptied; the engine created in SetUp (after Configure) and destroyed in TearDown.
class EngineTest : public pellix::test::TempHomeTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Starts the engine; false when devfunc101 did not.
    bool Create();
    uint32_t Attach(int model, const char* serial, uint32_t firmware = 0, uint16_t flashVersion = 0);
    DWORD StartUp(const char* serial);
    DWORD State(DWORD id);
    bool WaitState(DWORD id, DWORD state, std::chrono::milliseconds bound = std::chrono::seconds(20));
    std::vector<ScryonXSimRequest> Requests(uint32_t scanner);

    Engine& engine = TheEngine();
    tolvan::test::ConfigFile config;
    std::string instance;
    bool created = false;
};

} // namespace sxtest
