// Documents per second through libSxEngine.so's exports: a simulated Scryon X Plus on the shortest
// time scale feeds runs of documents without images or code lines; the application answers every
// pocket decision from inside its message. Prints the rate; the target is at least 1,000 a second.

#include "ScryonApi.h"
#include "ScryonXSim.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <semaphore.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using Result = uint64_t;

struct Engine {
    unsigned long (*devfunc101)(void*);
    unsigned long (*devfunc102)(void*);
    Result (*devfunc029)(char*, SKAPI_USER_CALLBACK_FUNCT, DWORD*);
    Result (*devfunc027)(DWORD, DWORD*);
    Result (*devfunc031)(DWORD);
    Result (*devfunc034)(DWORD);
    Result (*devfunc019)(DWORD, uint32_t);
    Result (*devfunc037)(DWORD, DWORD, uint32_t);
};

struct Sim {
    decltype(&ScryonXSim_DefaultConfig) DefaultConfig;
    decltype(&ScryonXSim_Attach) Attach;
    decltype(&ScryonXSim_DefaultDocument) DefaultDocument;
    decltype(&ScryonXSim_AddDocument) AddDocument;
    decltype(&ScryonXSim_Reset) Reset;
};

std::atomic<DWORD> g_Device{0};
std::atomic<unsigned long> g_Completed{0};
std::atomic<bool> g_Connected{false};
Engine g_Engine{};

void Callback(int, char*, int id, void* data) {
    if (id == WMPAR_SORTER_CONNECTED)
        g_Connected = true;
    else if (id == WMPAR_SORTER_SET_ITEM_OUTPUT && data != nullptr)
        g_Engine.devfunc037(g_Device.load(), *static_cast<DWORD*>(data), 1);
    else if (id == WMPAR_DOC_COMPLETED)
        ++g_Completed;
}

template <typename Holds> bool WaitFor(Holds holds, std::chrono::seconds bound = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!holds()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

DWORD State() {
    DWORD state = 0xFFFF;
    g_Engine.devfunc027(g_Device.load(), &state);
    return state;
}

// One engine and one connected scanner for the whole program.
class Bench {
public:
    static Bench& Get() {
        static Bench bench;
        return bench;
    }
    Sim sim{};
    uint32_t scanner = 0;
    std::string instance;

private:
    Bench() {
        char pattern[] = "/tmp/sx-feeding-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            throw std::runtime_error("no temporary folder");
        m_Folder = pattern;
        std::ofstream(m_Folder / "scryonapi.conf") << "";
        setenv("HOME", m_Folder.c_str(), 1);
        setenv("PELLIX_SCRYONAPI_CONF", (m_Folder / "scryonapi.conf").c_str(), 1);
        instance = "SxFeedingBench" + std::to_string(getpid());
        setenv("PELLIX_SXENGINE_INSTANCE", instance.c_str(), 1);
        setenv("PELLIX_TOLVAN_USB", "sim", 1);
        setenv("PELLIX_TOLVAN_LIBDIR", SCRYONXSIM_DIR, 1);
        setenv("PELLIX_TOLVAN_TIME_SCALE", "1000", 1);
        unsetenv("PELLIX_SCRYONX_SIM_SCENARIO");
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        void* simLibrary = dlopen((std::string(SCRYONXSIM_DIR) + "/libScryonXSim.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        void* engine = dlopen(SXENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (simLibrary == nullptr || engine == nullptr)
            throw std::runtime_error(dlerror());
#define BIND(lib, target, name, symbol) target.name = reinterpret_cast<decltype(target.name)>(dlsym(lib, symbol))
        BIND(simLibrary, sim, DefaultConfig, "ScryonXSim_DefaultConfig");
        BIND(simLibrary, sim, Attach, "ScryonXSim_Attach");
        BIND(simLibrary, sim, DefaultDocument, "ScryonXSim_DefaultDocument");
        BIND(simLibrary, sim, AddDocument, "ScryonXSim_AddDocument");
        BIND(simLibrary, sim, Reset, "ScryonXSim_Reset");
        BIND(engine, g_Engine, devfunc101, "devfunc101");
        BIND(engine, g_Engine, devfunc102, "devfunc102");
        BIND(engine, g_Engine, devfunc029, "devfunc029");
        BIND(engine, g_Engine, devfunc027, "devfunc027");
        BIND(engine, g_Engine, devfunc031, "devfunc031");
        BIND(engine, g_Engine, devfunc034, "devfunc034");
        BIND(engine, g_Engine, devfunc019, "devfunc019");
        BIND(engine, g_Engine, devfunc037, "devfunc037");
#undef BIND
        ScryonXSimConfig config;
        sim.DefaultConfig(&config);
        std::snprintf(config.serial, sizeof config.serial, "%s", "SXBENCH001");
        if (sim.Attach(&config, &scanner) != 1 || g_Engine.devfunc101(nullptr) != 1)
            throw std::runtime_error("no engine or scanner");
        DWORD id = 0;
        if (g_Engine.devfunc029(config.serial, &Callback, &id) != 0)
            throw std::runtime_error("StartUp failed");
        g_Device = id;
        if (!WaitFor([] { return g_Connected.load() && State() == 3; }))
            throw std::runtime_error("the scanner did not connect");
        g_Engine.devfunc019(id, 1);
        if (g_Engine.devfunc031(id) != 0 || !WaitFor([] { return State() == 5; }))
            throw std::runtime_error("OnLine failed");
    }
    ~Bench() {
        g_Engine.devfunc102(nullptr);
        sim.Reset();
        sem_unlink(("/" + instance).c_str());
        std::error_code ignored;
        std::filesystem::remove_all(m_Folder, ignored);
    }
    std::filesystem::path m_Folder;
};

void BM_DocumentsThroughTheExports(benchmark::State& state) {
    Bench& bench = Bench::Get();
    const int documents = int(state.range(0));
    ScryonXSimDocument document;
    bench.sim.DefaultDocument(&document);
    unsigned long total = 0;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < documents; ++i) {
            document.seed = uint32_t(i);
            bench.sim.AddDocument(bench.scanner, &document);
        }
        const unsigned long before = g_Completed.load();
        state.ResumeTiming();
        const auto started = std::chrono::steady_clock::now();
        if (g_Engine.devfunc034(g_Device.load()) != 0) {
            state.SkipWithError("StartFeeding failed");
            break;
        }
        if (!WaitFor([&] { return g_Completed.load() - before >= unsigned(documents) && State() == 5; })) {
            state.SkipWithError("the run did not end");
            break;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        total += unsigned(documents);
    }
    state.SetItemsProcessed(int64_t(total));
    if (seconds > 0) {
        state.counters["docs_per_second"] = double(total) / seconds;
        std::printf("Documents per second through the exports: %.0f (target at least 1000)\n", double(total) / seconds);
    }
}
BENCHMARK(BM_DocumentsThroughTheExports)->Arg(200)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
