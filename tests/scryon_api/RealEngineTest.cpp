// The front library over the real SX engine: a drivers folder laid out as shipped (front library,
// SX and Q:Mark engines, the simulated Scryon X), loaded through the Tolvan plug-in's binding. The
// engine must offer every entry the front library requires, and a simulated scanner must be
// listed, started, connected and shut down through the front library's functions.

#include "EngineEntries.h"
#include "OEM-API/TolvanAPIWrapper.h"
#include "ScryonXSim.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace pellix::test::scryon {
namespace {

std::mutex g_LogMutex;
std::vector<std::string> g_Log;

void KeepLine(char* line) {
    std::lock_guard<std::mutex> lock(g_LogMutex);
    g_Log.emplace_back(line ? line : "");
}

size_t LogCount(const std::string& part) {
    std::lock_guard<std::mutex> lock(g_LogMutex);
    size_t count = 0;
    for (const std::string& line : g_Log)
        count += line.find(part) != std::string::npos ? 1 : 0;
    return count;
}

void IgnoreMessage(int, char*, int, void*) {}

// Every line as it reaches the application: its terminator within the callback's 1024-byte copy.
std::atomic<size_t> g_Lines{0};
std::atomic<size_t> g_Unterminated{0};
std::atomic<size_t> g_Longest{0};

void MeasureLine(char* line) {
    if (line == nullptr)
        return;
    const size_t length = strnlen(line, 1024);
    if (length == 1024)
        ++g_Unterminated;
    size_t longest = g_Longest.load();
    while (length > longest && !g_Longest.compare_exchange_weak(longest, length)) {
    }
    ++g_Lines;
    KeepLine(line);
}

// Pockets each document as its set-item-output message comes.
std::atomic<DWORD> g_Device{0};
TolvanAPI* g_Binding = nullptr;
void PocketMessage(int, char*, int id, void* data) {
    if (id == WMPAR_SORTER_SET_ITEM_OUTPUT && data != nullptr && g_Binding != nullptr)
        g_Binding->SKAPI_SetPocket(g_Device.load(), *static_cast<DWORD*>(data), 1);
}

class FrontLibraryOverRealEngine : public TempHomeTest {
protected:
    void SetUp() override {
        {
            std::lock_guard<std::mutex> lock(g_LogMutex);
            g_Log.clear();
        }
        m_Instance = UniqueName("SxOneInstance");
        setenv("PELLIX_SXENGINE_INSTANCE", m_Instance.c_str(), 1);
        setenv("PELLIX_TOLVAN_USB", "sim", 1);
        setenv("PELLIX_TOLVAN_TIME_SCALE", "20", 1);
        unsetenv("PELLIX_SCRYONX_SIM_SCENARIO");
        setenv("PELLIX_SCRYONAPI_CONF", (home() / "scryonapi.conf").c_str(), 1);

        const fs::path program = home() / "program";
        m_Drivers = program / "drivers";
        fs::create_directories(m_Drivers);
        for (auto [from, name] : {std::pair{SCRYON_FRONT_LIBRARY, "libScryonAPI.so"},
                                  std::pair{SCRYON_SX_ENGINE, "libSxEngine.so"},
                                  std::pair{SCRYON_QM_ENGINE, "libQmEngine.so"},
                                  std::pair{SCRYON_X_SIM, "libScryonXSim.so"}})
            fs::copy_file(from, m_Drivers / name, fs::copy_options::overwrite_existing);
        // The engines and the simulator are looked for here first.
        setenv("PELLIX_TOLVAN_LIBDIR", m_Drivers.c_str(), 1);

        // The copy of the simulator that the engine's USB layer will load by this same path.
        m_Sim = dlopen((m_Drivers / "libScryonXSim.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_Sim, nullptr) << dlerror();
        m_Reset = reinterpret_cast<decltype(m_Reset)>(dlsym(m_Sim, "ScryonXSim_Reset"));
        m_DefaultConfig = reinterpret_cast<decltype(m_DefaultConfig)>(dlsym(m_Sim, "ScryonXSim_DefaultConfig"));
        m_Attach = reinterpret_cast<decltype(m_Attach)>(dlsym(m_Sim, "ScryonXSim_Attach"));
        ASSERT_TRUE(m_Reset && m_DefaultConfig && m_Attach);
        m_Reset();
    }

    void TearDown() override {
        if (m_Api) {
            m_Api->SKAPI_SkApiSetLogCallback(nullptr);
            m_Api.reset();
        }
        if (m_Sim != nullptr) {
            m_Reset();
            dlclose(m_Sim);
        }
        for (const char* name : {"PELLIX_TOLVAN_LIBDIR", "PELLIX_TOLVAN_USB", "PELLIX_TOLVAN_TIME_SCALE",
                                 "PELLIX_SCRYONAPI_CONF", "PELLIX_SXENGINE_INSTANCE"})
            unsetenv(name);
        sem_unlink(m_Instance.c_str());
        sem_unlink(("/" + m_Instance).c_str());
    }

    void Attach(int model, const char* serial) {
        ScryonXSimConfig config;
        m_DefaultConfig(&config);
        config.model = model;
        std::snprintf(config.serial, sizeof config.serial, "%s", serial);
        uint32_t scanner = 0;
        ASSERT_EQ(1, m_Attach(&config, &scanner));
    }

    void Load() {
        m_Api = std::make_unique<TolvanAPI>();
        ASSERT_TRUE(m_Api->LoadDrivers((m_Drivers.parent_path()).c_str()));
        m_Front = dlopen((m_Drivers / "libScryonAPI.so").c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        ASSERT_NE(m_Front, nullptr);
        dlclose(m_Front); // the binding keeps it loaded
        m_Api->SKAPI_SkApiSetLogCallback(&KeepLine);
        ASSERT_EQ(1u, m_Api->SKAPI_SkApiLoad());
    }

    template <class Function> Function Front(const char* name) {
        void* address = dlsym(m_Front, name);
        EXPECT_NE(address, nullptr) << name;
        return reinterpret_cast<Function>(address);
    }

    std::vector<DeviceListStruct> Listed() {
        std::vector<DeviceListStruct> list(32);
        DWORD count = 0;
        if (m_Api->SKAPI_SkApiGetDeviceList(list.data(), DWORD(list.size()), &count) != 0)
            return {};
        list.resize(count);
        return list;
    }

    bool WaitState(DWORD id, DWORD wanted) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        DWORD state = 0xFFFF;
        while (std::chrono::steady_clock::now() < end) {
            if (m_Api->SKAPI_GetDeviceState(id, &state, 0) == 1 && state == wanted)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    fs::path m_Drivers;
    std::string m_Instance;
    std::unique_ptr<TolvanAPI> m_Api;
    void* m_Front = nullptr;
    void* m_Sim = nullptr;
    void (*m_Reset)() = nullptr;
    void (*m_DefaultConfig)(ScryonXSimConfig*) = nullptr;
    int (*m_Attach)(const ScryonXSimConfig*, uint32_t*) = nullptr;
};

TEST_F(FrontLibraryOverRealEngine, BindsEveryRequiredEntryOfTheEngine) {
    Load();
    EXPECT_EQ(1u, LogCount("libSxEngine.so load completed"));
    EXPECT_EQ(0u, LogCount("Missing interface function"));
    EXPECT_EQ(0u, LogCount("libSxEngine.so not loaded"));
    char release[64] = {};
    ASSERT_EQ(1u, m_Api->SKAPI_GetEngineApiRelease(0, release, sizeof release));
    EXPECT_STREQ("ScryonX Driver Ver. 1.3.7 XPlatform", release);
}

TEST_F(FrontLibraryOverRealEngine, ASimulatedScannerIsListedStartedConnectedAndShutDown) {
    Attach(SCRYONXSIM_MODEL_MSX_PLUS, "5000000001");
    Load();
    std::vector<DeviceListStruct> list;
    for (int tries = 0; tries < 200 && list.empty(); ++tries) {
        list = Listed();
        if (list.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ(0, list[0].DeviceType);
    EXPECT_STREQ("5000000001", list[0].DeviceSerialNumber);

    DWORD id = 0;
    ASSERT_EQ(0u, m_Api->SKAPI_StartUp("5000000001", &IgnoreMessage, &id));
    ASSERT_NE(0u, id);
    ASSERT_TRUE(WaitState(id, 3)) << "the scanner connects and waits for its parameters";
    char text[64] = {};
    ASSERT_EQ(1u, m_Api->SKAPI_GetSerialNumber(id, text, sizeof text));
    EXPECT_STREQ("5000000001", text);
    ASSERT_EQ(1u, m_Api->SKAPI_GetFwVersion(id, text, sizeof text));
    EXPECT_NE('\0', text[0]);
    EXPECT_EQ(1u, m_Api->SKAPI_OnLine(id));
    EXPECT_TRUE(WaitState(id, 5));

    // The hidden maintenance functions reach the engine's own entries.
    auto f19 = Front<ERR_CODE (*)(DWORD)>("f19");
    auto f24 = Front<ERR_CODE (*)(DWORD, LPVOID)>("f24");
    auto f36 = Front<ERR_CODE (*)(DWORD, char*, BYTE)>("f36");
    auto f114 = Front<ERR_CODE (*)(INT, DWORD)>("f114");
    ASSERT_TRUE(f19 && f24 && f36 && f114);
    EXPECT_EQ(0u, f19(id));
    EXPECT_TRUE(WaitState(id, 6));
    DWORD word = 0xFFFFFFFF;
    EXPECT_EQ(0u, f24(id, &word));
    EXPECT_EQ(0u, word);
    char kept[8] = "abc";
    EXPECT_EQ(0u, f36(id, kept, sizeof kept));
    EXPECT_STREQ("", kept);
    EXPECT_EQ(268u, f36(id, nullptr, 8));
    EXPECT_EQ(0u, f114(0, 0));

    EXPECT_EQ(1u, m_Api->SKAPI_ShutDown(id));
    DWORD state = 0;
    EXPECT_NE(1u, m_Api->SKAPI_GetDeviceState(id, &state, 0));
}

// A whole run through the front library, from the start-up trace (whose processor description comes
// in chunks of up to 4095 bytes) to the unload: every line reaches the application's callback
// terminated and at most 1023 characters long.
TEST_F(FrontLibraryOverRealEngine, EveryLineReachesTheCallbackTerminatedAndWithinTheLineLimit) {
    g_Lines = 0;
    g_Unterminated = 0;
    g_Longest = 0;
    WriteFile(home() / "scryonapi.conf", "Software\\Tolvan\\ScryonApi\\SXEngine\\enablelog=y\n");
    ScryonXSimConfig config;
    m_DefaultConfig(&config);
    std::snprintf(config.serial, sizeof config.serial, "%s", "5000000002");
    uint32_t scanner = 0;
    ASSERT_EQ(1, m_Attach(&config, &scanner));
    auto defaultDocument =
        reinterpret_cast<void (*)(ScryonXSimDocument*)>(dlsym(m_Sim, "ScryonXSim_DefaultDocument"));
    auto addDocument =
        reinterpret_cast<int (*)(uint32_t, const ScryonXSimDocument*)>(dlsym(m_Sim, "ScryonXSim_AddDocument"));
    ASSERT_TRUE(defaultDocument && addDocument);
    m_Api = std::make_unique<TolvanAPI>();
    ASSERT_TRUE(m_Api->LoadDrivers((m_Drivers.parent_path()).c_str()));
    m_Front = dlopen((m_Drivers / "libScryonAPI.so").c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    ASSERT_NE(m_Front, nullptr);
    dlclose(m_Front);
    m_Api->SKAPI_SkApiSetLogCallback(&MeasureLine);
    ASSERT_EQ(1u, m_Api->SKAPI_SkApiLoad());
    EXPECT_EQ(1u, LogCount("ProcessorsInfo:"));
    std::vector<DeviceListStruct> list;
    for (int tries = 0; tries < 200 && list.empty(); ++tries) {
        list = Listed();
        if (list.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(1u, list.size());
    g_Binding = m_Api.get();
    DWORD id = 0;
    ASSERT_EQ(0u, m_Api->SKAPI_StartUp("5000000002", &PocketMessage, &id));
    g_Device = id;
    ASSERT_TRUE(WaitState(id, 3));
    ASSERT_EQ(1u, m_Api->SKAPI_OnLine(id));
    ASSERT_TRUE(WaitState(id, 5));
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        ScryonXSimDocument document;
        defaultDocument(&document);
        document.seed = seed;
        ASSERT_EQ(1, addDocument(scanner, &document));
    }
    ASSERT_EQ(1u, m_Api->SKAPI_StartFeeding(id));
    ASSERT_TRUE(WaitState(id, 5)) << "the run ends at the empty feeder";
    EXPECT_GE(LogCount("FEEDING STOPPED"), 1u);
    EXPECT_EQ(1u, m_Api->SKAPI_ShutDown(id));
    m_Api->SKAPI_SkApiUnload();
    g_Binding = nullptr;
    EXPECT_GT(g_Lines.load(), 100u);
    EXPECT_EQ(0u, g_Unterminated.load());
    EXPECT_LE(g_Longest.load(), 1023u);
}

// A program ends by returning from main with the front library still open, in each state its
// scanner can be in. It runs as a child process over the drivers folder: it exits with status 0,
// and the engine let its scanner go on the way out (the single-instance semaphore is gone).
struct EndCase {
    const char* name;
    const char* state;
};
void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class FrontLibraryProgramEnd : public FrontLibraryOverRealEngine, public ::testing::WithParamInterface<EndCase> {};

// Runs the program to its end within the bound; its output goes to `output`. The wait status, or -1
// when it had to be killed.
int RunChild(const std::vector<std::string>& arguments, const fs::path& output, std::chrono::seconds bound) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // This process's environment, but without the leak check: a program that ends with the library
    // still open leaves what it holds to the end of the process, which is what it tests.
    std::vector<std::string> variables;
    std::string addressSanitizer = "ASAN_OPTIONS=detect_leaks=0";
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (std::strncmp(*variable, "ASAN_OPTIONS=", 13) == 0)
            addressSanitizer = std::string(*variable) + ":detect_leaks=0";
        else
            variables.emplace_back(*variable);
    }
    variables.push_back(addressSanitizer);
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -2;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status;
}

TEST_P(FrontLibraryProgramEnd, ReturningFromMainWithoutClosingTheLibraryExitsWithStatusZero) {
    // The scenario's scanner, which the program's simulator attaches at its start.
    WriteFile(home() / "scenario.ini", "[Scanner1]\nModel=Plus\nSerial=5000000003\n");
    setenv("PELLIX_SCRYONX_SIM_SCENARIO", (home() / "scenario.ini").c_str(), 1);
    const fs::path output = home() / "program.log";
    const int status =
        RunChild({SCRYON_END_PROGRAM, m_Drivers.string(), GetParam().state}, output, std::chrono::seconds(60));
    unsetenv("PELLIX_SCRYONX_SIM_SCENARIO");
    std::string text = ReadFile(output);
    if (text.size() > 4000)
        text = text.substr(text.size() - 4000);
    ASSERT_NE(status, -1) << "still running after 60 s\n" << text;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                : "status " + std::to_string(WEXITSTATUS(status)))
        << "\n" << text;
    EXPECT_FALSE(fs::exists("/dev/shm/sem." + m_Instance));
}

INSTANTIATE_TEST_SUITE_P(States, FrontLibraryProgramEnd,
                         ::testing::Values(EndCase{"LoadedOnly", "loaded"}, EndCase{"StartedUp", "started"},
                                           EndCase{"AfterShutDown", "shut-down"}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace pellix::test::scryon

// The engine's toolkit keeps its GUI mutex locked on the thread that started it for as long as it
// runs, so every lock that thread takes afterwards looks like an inversion with it; no other thread
// ever waits on it.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
    return "deadlock:libwx_baseu\n";
}
