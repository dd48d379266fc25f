// Items per second through the whole core on the Tolvan road, beside the simulated scanner plug-in
// on the same core and machine. The Tolvan side is the example's layout (libPellix.so, the Tolvan
// plug-in, the front library, the SX engine and the simulated Scryon X in the bundle's drivers
// folder) on a short time scale (PELLIX_TOLVAN_TIME_SCALE=100); each batch puts its documents into
// the simulated scanner's feeder, each with an E-13B code line, and reads every item's code line
// and its front and rear bitonal and grey images in ItemInPocket. The simulated scanner plug-in
// feeds without delay with its four images. The ratio of the two rates is printed at the end,
// against the target of 200 items per second on the Tolvan road.
//
// What bounds the Tolvan rate is the engine's feeding rules, not a sleep or a poll: it is the same
// at time scales 100 and 1000. A Plus runs at up to 250 documents per minute, so the pocket-first
// rule holds: the engine feeds the next document only once the application's pocket decision for
// the last one has been sent, and while two or more reads wait for its transfer thread it slows
// the feeding down. One document at a time goes round from its feed through the engine's threads,
// the front library, the plug-in and the core to the pocket decision and back; that round trip,
// the user thread handing the last document's images to the core on the way, is the time per
// item. The scanner's own part of the trip is its document time line up to the code line, which the
// decision waits for: the length is known 60 ms plus the document's length (one millimetre per
// millisecond) after the feed and the code line 20 ms later, 2.4 ms per item at time scale 100. The other floors (the
// plug-in's sorter-state poll and the executor's shortest repeat, 10 ms at any time scale) fall at
// the start and end of a batch only. The benchmark prints this with its figures.

#include "PellixDLL/PellixAPI.h"
#include "ScryonXSim.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr long BatchItems = 100;
constexpr const char* TimeScale = "100";
constexpr unsigned DocumentLengthMm = 160;
// Scanner milliseconds of one document's round trip that the scanner itself takes: from the feed
// to its length and on to its code line.
constexpr unsigned ScannerMsPerItem = 60 + DocumentLengthMm + 20;

void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

fs::path Root() {
    static const fs::path root = fs::temp_directory_path() / ("pellix-tolvan-road-" + std::to_string(getpid()));
    return root;
}

std::string SxInstance() { return "PxBenchRoadSx" + std::to_string(getpid()); }

enum class Scanner { Tolvan, Sim };

// One installation of the core with one scanner; Index tells the two event handlers apart.
template <int Index> class Installation {
public:
    static Installation& Get() {
        static Installation installation;
        return installation;
    }

    bool Prepare(Scanner scanner) {
        if (m_Running)
            return true;
        if (m_Library == nullptr && !Load(scanner))
            return false;
        const long changeOptions = Count(3);
        if (StartUp() != 0 || !WaitFor(3, changeOptions + 1)) {
            std::fprintf(stderr, "The transport did not reach ChangeOptions.\n");
            return false;
        }
        for (const char* key :
             {"NeedImaging", "NeedFrontImage1", "NeedFrontImage2", "NeedRearImage1", "NeedRearImage2"})
            SetGenericOption(const_cast<char*>("OptionalDevices"), const_cast<char*>(key), const_cast<char*>("true"));
        const long ready = Count(5);
        if (EnableOptions() != 0 || !WaitFor(5, ready + 1)) {
            std::fprintf(stderr, "The transport did not reach ReadyToFeed.\n");
            return false;
        }
        m_Running = true;
        return true;
    }

    bool FeedBatch() {
        if (m_Scanner == Scanner::Tolvan) {
            ScryonXSimDocument document;
            m_DefaultDocument(&document);
            document.lengthMm = DocumentLengthMm;
            document.heightMm = 70;
            document.micrFont = SCRYONXSIM_FONT_E13B;
            document.micr = "<1001< :021000021: 123456789<";
            for (long i = 0; i < BatchItems; ++i) {
                document.seed = uint32_t(i + 1);
                if (m_AddDocument(1, &document) != 1) {
                    std::fprintf(stderr, "The simulated Scryon X took no document.\n");
                    return false;
                }
            }
        }
        const long cleared = Count(17);
        const long pocketed = Count(14);
        if (StartFeeding(0, BatchItems) != 0)
            return false;
        if (!WaitFor(17, cleared + 1))
            return false;
        if (Count(14) != pocketed + BatchItems) {
            std::fprintf(stderr, "%ld of %ld items reached their pockets.\n", Count(14) - pocketed, BatchItems);
            return false;
        }
        return true;
    }

    bool ItemsRead() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_ItemsOk;
    }

    void Close() {
        if (m_Running)
            Stop();
        m_Running = false;
        if (m_Library != nullptr) {
            SetMsgHandler(nullptr);
            auto dllShutDown = reinterpret_cast<decltype(&Pellix_DLLShutDown)>(dlsym(m_Library, "Pellix_DLLShutDown"));
            if (dllShutDown != nullptr)
                dllShutDown();
            m_Library = nullptr;
        }
    }

private:
    bool Load(Scanner scanner) {
        m_Scanner = scanner;
        fs::path library;
        if (scanner == Scanner::Tolvan) {
            // The scanner attaches with an empty feeder; the batches fill it through the simulator's
            // control, which is the instance the engine loads (one library by its SONAME).
            WriteText(Root() / "scenario.ini", "[Scanner1]\nModel=Plus\nSerial=SXBENCH001\n");
            setenv("PELLIX_SCRYONX_SIM_SCENARIO", (Root() / "scenario.ini").c_str(), 1);
            setenv("PELLIX_TOLVAN_USB", "sim", 1);
            setenv("PELLIX_TOLVAN_TIME_SCALE", TimeScale, 1);
            setenv("PELLIX_SXENGINE_INSTANCE", SxInstance().c_str(), 1);
            setenv("PELLIX_SCRYONAPI_CONF", (Root() / "scryonapi.conf").c_str(), 1);
            const fs::path layout = TOLVAN_ROAD_LAYOUT;
            void* sim = dlopen((layout / "Scanner_Plug-ins/Tolvan-ScryonAPI/drivers/libScryonXSim.so").c_str(),
                               RTLD_NOW | RTLD_LOCAL);
            if (sim != nullptr) {
                m_DefaultDocument =
                    reinterpret_cast<decltype(m_DefaultDocument)>(dlsym(sim, "ScryonXSim_DefaultDocument"));
                m_AddDocument = reinterpret_cast<decltype(m_AddDocument)>(dlsym(sim, "ScryonXSim_AddDocument"));
            }
            if (m_DefaultDocument == nullptr || m_AddDocument == nullptr) {
                std::fprintf(stderr, "The simulated Scryon X is not reachable: %s\n", dlerror());
                return false;
            }
            library = layout / "libPellix.so";
        } else {
            const fs::path lib = Root() / "sim-lib";
            const fs::path bundle = lib / "Scanner_Plug-ins" / "SimScanner";
            fs::create_directories(bundle);
            fs::copy_file(PELLIX_SHIPPED_LIBRARY, lib / "libPellix.so", fs::copy_options::overwrite_existing);
            fs::copy_file(SIM_SCANNER_BUNDLE, bundle / "SimScanner.plugin", fs::copy_options::overwrite_existing);
            fs::copy(SIM_SCANNER_DATA, bundle / "PluginData",
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing);
            const fs::path ini = bundle / "PluginData" / "SimDevice.ini";
            std::stringstream text;
            text << std::ifstream(ini).rdbuf();
            std::string content = text.str();
            for (const auto& [key, value] : {std::pair<std::string, std::string>{"FeedIntervalMs", "0"},
                                             {"ItemsInHopper", "1000000"}}) {
                const size_t at = content.find("\n" + key + "=");
                if (at != std::string::npos)
                    content.replace(at + 1, content.find('\n', at + 1) - at - 1, key + "=" + value);
            }
            WriteText(ini, content);
            library = lib / "libPellix.so";
        }
        m_Library = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (m_Library == nullptr) {
            std::fprintf(stderr, "%s\n", dlerror());
            return false;
        }
        bool ok = true;
        auto resolve = [&](const char* name, auto& function) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(m_Library, name));
            ok = ok && function != nullptr;
        };
        resolve("Pellix_SetMsgHandler", SetMsgHandler);
        resolve("Pellix_StartUp", StartUp);
        resolve("Pellix_ShutDown", ShutDown);
        resolve("Pellix_EnableOptions", EnableOptions);
        resolve("Pellix_StartFeeding", StartFeeding);
        resolve("Pellix_SetGenericOption", SetGenericOption);
        resolve("Pellix_SetTargetLogicalPocket", SetTargetLogicalPocket);
        resolve("Pellix_GetMicrText", GetMicrText);
        resolve("Pellix_GetImageAddress", GetImageAddress);
        resolve("Pellix_GetImageByteCount", GetImageByteCount);
        if (!ok) {
            std::fprintf(stderr, "An export of the core is missing.\n");
            m_Library = nullptr;
            return false;
        }
        SetMsgHandler(&Handler);
        return true;
    }

    bool Stop() {
        const long down = Count(10);
        m_Running = false;
        return ShutDown() == 0 && WaitFor(10, down + 1);
    }

    static void Handler(long id, unsigned long) {
        Installation& self = Get();
        if (id == 13)
            self.SetTargetLogicalPocket(1);
        if (id == 14)
            self.ReadPocketedItem();
        {
            std::lock_guard<std::mutex> lock(self.m_Mutex);
            ++self.m_Counts[id];
        }
        self.m_Changed.notify_all();
    }

    // What an application reads of each item: its code line and its four images.
    void ReadPocketedItem() {
        char micr[128] = "";
        GetMicrText(1, micr, sizeof micr);
        bool ok = micr[0] != '\0';
        for (long side : {0L, 1L}) {
            for (long colorType : {0L, 1L}) {
                long address = 0, count = 0;
                GetImageAddress(side, colorType, &address);
                GetImageByteCount(side, colorType, &count);
                ok = ok && address != 0 && count > 0;
            }
        }
        if (!ok) {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (m_ItemsOk)
                std::fprintf(stderr, "An item lacks its code line or an image (code line \"%s\").\n", micr);
            m_ItemsOk = false;
        }
    }

    long Count(long id) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Counts[id];
    }
    bool WaitFor(long id, long value) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::seconds(120), [&] { return m_Counts[id] >= value; });
    }

    Scanner m_Scanner = Scanner::Tolvan;
    void* m_Library = nullptr;
    bool m_Running = false;
    bool m_ItemsOk = true;
    void (*m_DefaultDocument)(ScryonXSimDocument*) = nullptr;
    int (*m_AddDocument)(uint32_t, const ScryonXSimDocument*) = nullptr;
    mutable std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::map<long, long> m_Counts;

    decltype(&Pellix_SetMsgHandler) SetMsgHandler = nullptr;
    decltype(&Pellix_StartUp) StartUp = nullptr;
    decltype(&Pellix_ShutDown) ShutDown = nullptr;
    decltype(&Pellix_EnableOptions) EnableOptions = nullptr;
    decltype(&Pellix_StartFeeding) StartFeeding = nullptr;
    decltype(&Pellix_SetGenericOption) SetGenericOption = nullptr;
    decltype(&Pellix_SetTargetLogicalPocket) SetTargetLogicalPocket = nullptr;
    decltype(&Pellix_GetMicrText) GetMicrText = nullptr;
    decltype(&Pellix_GetImageAddress) GetImageAddress = nullptr;
    decltype(&Pellix_GetImageByteCount) GetImageByteCount = nullptr;
};

std::mutex g_RatesMutex;
std::map<int, double> g_Rates; // installation -> items per second

template <int Index> void Measure(benchmark::State& state, Scanner scanner) {
    auto& installation = Installation<Index>::Get();
    if (!installation.Prepare(scanner)) {
        state.SkipWithError("the transport did not reach ReadyToFeed");
        return;
    }
    long batches = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!installation.FeedBatch()) {
            state.SkipWithError("a batch did not finish");
            return;
        }
        ++batches;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!installation.ItemsRead())
        state.SkipWithError("an item was not readable in its pocket event");
    state.SetItemsProcessed(batches * BatchItems);
    if (scanner == Scanner::Tolvan) {
        state.SetLabel("code line, front and rear bitonal and grey images; one document at a time "
                       "(pocket-first rule)");
        if (batches > 0)
            state.counters["ms_per_item"] = seconds * 1000.0 / static_cast<double>(batches * BatchItems);
        state.counters["scanner_ms_per_item"] = ScannerMsPerItem / std::atof(TimeScale);
    } else {
        state.SetLabel("code line, front and rear bitonal and grey images");
    }
    if (seconds > 0) {
        std::lock_guard<std::mutex> lock(g_RatesMutex);
        g_Rates[Index] = static_cast<double>(batches * BatchItems) / seconds;
    }
}

void BM_TolvanRoadItems(benchmark::State& state) { Measure<0>(state, Scanner::Tolvan); }
void BM_SimScannerItems(benchmark::State& state) { Measure<1>(state, Scanner::Sim); }

BENCHMARK(BM_TolvanRoadItems)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SimScannerItems)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    const fs::path home = Root() / "home";
    fs::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    const std::string ring = "PxBenchRoad" + std::to_string(getpid());
    const std::string iqaRing = "PxBenchRoadIqa" + std::to_string(getpid());
    setenv("PELLIX_IQA_LOG_NAME", iqaRing.c_str(), 1);
    WriteText(home / "Quandor/Logging/Pellix/Pellix.ini", "[Logging]\nName=" + ring + "\n");

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Installation<0>::Get().Close();
    Installation<1>::Get().Close();
    const auto road = g_Rates.find(0);
    const auto sim = g_Rates.find(1);
    if (road != g_Rates.end() && sim != g_Rates.end() && sim->second > 0) {
        std::printf("Tolvan road / SimScanner items per second (time scale %s): %.0f / %.0f = %.2f\n", TimeScale,
                    road->second, sim->second, road->second / sim->second);
        std::printf("Tolvan road: %.0f items per second, target at least 200: %s\n", road->second,
                    road->second >= 200 ? "met" : "missed");
        std::printf("Tolvan road bound: the engine's pocket-first rule (a Plus at up to 250 documents per "
                    "minute) feeds the next document only after the pocket decision for the last one: "
                    "%.1f ms per item is one document's round trip through the engine, the front library, "
                    "the plug-in and the core; the scanner's own time line to the code line takes %.1f ms of "
                    "it at time scale %s\n",
                    1000.0 / road->second, ScannerMsPerItem / std::atof(TimeScale), TimeScale);
    }
    for (const std::string& name : {"Global\\" + ring, ring, "Global\\" + ring + "Lk", iqaRing})
        shm_unlink(name.c_str());
    sem_unlink((iqaRing + "Semaphore").c_str());
    sem_unlink(SxInstance().c_str());
    std::error_code error;
    fs::remove_all(Root(), error);
    return 0;
}
