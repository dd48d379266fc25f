// Items per second through the whole core with the Tolvan plug-in, beside the simulated scanner on
// the same core: each is an installation of its own (a copy of libPellix.so with the bundle laid
// out as shipped), driven through the exports as an application drives them. The Tolvan bundle
// runs over the front library's test double with its fixed timings shortened; the simulated
// scanner feeds without delay. Measured without images and with one front and one rear bitonal
// image per item (30 KB each from the Tolvan double; the simulated scanner's own size). The
// ratio of the two rates is printed at the end, with the time each batch spends before its first
// item and after its last, and the rates of the item road alone.
//
// A fixed wait bounds the Tolvan rate: the plug-in learns of the sorter's state changes from the
// receiver's state poll, every 250 ms and never under 10 ms at any time scale (the executor's
// shortest repeat). Each feeding start waits for it twice (Change Parameters, then On Line) and each
// end once (On Line again after Feeding).

#include "CoreRoad.h"
#include "PellixDLL/PellixAPI.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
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

constexpr long BatchItems = 200;
constexpr size_t ImageBytes = 30 * 1024;

using coreroad::WriteText;

fs::path Root() {
    static const fs::path root = fs::temp_directory_path() / ("pellix-tolvan-items-" + std::to_string(getpid()));
    return root;
}

enum class Scanner { Tolvan, Sim };

// One installation of the core with one scanner; Index tells the two event handlers apart.
template <int Index> class Installation : public coreroad::CoreExports {
public:
    static Installation& Get() {
        static Installation installation;
        return installation;
    }

    bool Prepare(Scanner scanner, bool images) {
        if (m_Library == nullptr && !Load(scanner))
            return false;
        if (m_Running && m_Images == images)
            return true;
        if (m_Running && !Stop())
            return false;
        m_Images = images;
        const long changeOptions = Count(3);
        if (StartUp() != 0 || !WaitFor(3, changeOptions + 1)) {
            std::fprintf(stderr, "The transport did not reach ChangeOptions.\n");
            return false;
        }
        if (m_Scanner == Scanner::Tolvan && m_AddDocument == nullptr) {
            void* front = dlopen((m_Drivers / "libScryonAPI.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
            if (front != nullptr)
                m_AddDocument = reinterpret_cast<void (*)(const char*, char)>(dlsym(front, "StandIn_AddDocument"));
            if (m_AddDocument == nullptr) {
                std::fprintf(stderr, "The front library's double is not reachable.\n");
                return false;
            }
        }
        const char* value = images ? "true" : "false";
        for (const char* key : {"NeedImaging", "NeedFrontImage1", "NeedRearImage1"})
            SetGenericOption(const_cast<char*>("OptionalDevices"), const_cast<char*>(key), const_cast<char*>(value));
        const long ready = Count(5);
        if (EnableOptions() != 0 || !WaitFor(5, ready + 1)) {
            std::fprintf(stderr, "The transport did not reach ReadyToFeed.\n");
            return false;
        }
        m_Running = true;
        return true;
    }

    bool FeedBatch() {
        if (m_AddDocument != nullptr) {
            for (long i = 0; i < BatchItems; ++i)
                m_AddDocument(":021000021:123456789<", 'E');
        }
        const long cleared = Count(17);
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_SeenItem = false;
            m_BatchStart = Clock::now();
        }
        if (StartFeeding(0, BatchItems) != 0)
            return false;
        if (!WaitFor(17, cleared + 1))
            return false;
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_SeenItem) {
            m_LeadIn += m_FirstItem - m_BatchStart;
            m_LeadOut += Clock::now() - m_LastPocket;
            ++m_TimedBatches;
        }
        return true;
    }

    // Per batch on average: seconds before the first item and after the last; the total of both.
    void Edges(double& leadIn, double& leadOut, double& total) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const double batches = m_TimedBatches > 0 ? static_cast<double>(m_TimedBatches) : 1.0;
        leadIn = std::chrono::duration<double>(m_LeadIn).count() / batches;
        leadOut = std::chrono::duration<double>(m_LeadOut).count() / batches;
        total = std::chrono::duration<double>(m_LeadIn + m_LeadOut).count();
    }

    void ResetEdges() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_LeadIn = m_LeadOut = Clock::duration::zero();
        m_TimedBatches = 0;
    }

    bool ImagesRead() const { return m_ImagesOk; }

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
        const fs::path lib = Root() / ("lib" + std::to_string(Index));
        fs::create_directories(lib);
        fs::copy_file(PELLIX_SHIPPED_LIBRARY, lib / "libPellix.so", fs::copy_options::overwrite_existing);
        if (scanner == Scanner::Tolvan) {
            const fs::path bundle = lib / "Scanner_Plug-ins" / "Tolvan-ScryonAPI";
            m_Drivers = bundle / "drivers";
            fs::create_directories(m_Drivers);
            fs::create_directories(bundle / "PluginData");
            fs::copy_file(TOLVAN_BUNDLE, bundle / "Tolvan-ScryonAPI.plugin", fs::copy_options::overwrite_existing);
            for (const char* file : {"libSxEngine.so", "libQmEngine.so"})
                fs::copy_file(fs::path(STANDIN_ENGINES_DIR) / file, m_Drivers / file, fs::copy_options::overwrite_existing);
            fs::copy_file(fs::path(STANDIN_FULL_DIR) / "libScryonAPI.so", m_Drivers / "libScryonAPI.so",
                          fs::copy_options::overwrite_existing);
            const fs::path setup = Root() / "standin.txt";
            std::string text = "quiet|1\ndevice|SX00000001|0|1\nimagebytes|" + std::to_string(ImageBytes) + "\n";
            // A Scryon X with two pockets, MICR and front and rear images.
            for (const auto& [feature, value] : {std::pair<int, int>{0, 1}, {5, 100}, {6, 50}, {8, 1}, {9, 1}, {10, 1},
                                                 {13, 2}, {17, 1}, {18, 1}, {23, 1}, {34, 2}})
                text += "feature|" + std::to_string(feature) + "|" + std::to_string(value) + "\n";
            WriteText(setup, text);
            setenv("PELLIX_STANDIN_SETUP", setup.c_str(), 1);
            setenv("PELLIX_TOLVAN_TIME_SCALE", "100", 1);
            setenv("PELLIX_SXENGINE_INSTANCE", ("PxBenchSx" + std::to_string(getpid())).c_str(), 1);
        } else {
            coreroad::SimScannerBundle(lib, SIM_SCANNER_BUNDLE, SIM_SCANNER_DATA);
        }
        m_Library = dlopen((lib / "libPellix.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (m_Library == nullptr) {
            std::fprintf(stderr, "%s\n", dlerror());
            return false;
        }
        if (!ResolveExports(m_Library)) {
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
            if (id == 12 && !self.m_SeenItem) {
                self.m_SeenItem = true;
                self.m_FirstItem = Clock::now();
            }
            if (id == 14)
                self.m_LastPocket = Clock::now();
        }
        self.m_Changed.notify_all();
    }

    void ReadPocketedItem() {
        char micr[64];
        GetMicrText(1, micr, sizeof micr);
        if (!m_Images)
            return;
        for (long side : {0L, 1L}) {
            long address = 0;
            long count = 0;
            GetImageAddress(side, 0, &address);
            GetImageByteCount(side, 0, &count);
            if (address == 0 || count <= 0 || (m_Scanner == Scanner::Tolvan && count != static_cast<long>(ImageBytes))) {
                if (m_ImagesOk)
                    std::fprintf(stderr, "side %ld: %ld bytes at %lx\n", side, count, static_cast<unsigned long>(address));
                m_ImagesOk = false;
            }
        }
    }

    long Count(long id) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Counts[id];
    }
    bool WaitFor(long id, long value) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_Counts[id] >= value; });
    }

    Scanner m_Scanner = Scanner::Tolvan;
    fs::path m_Drivers;
    void* m_Library = nullptr;
    bool m_Running = false;
    bool m_Images = false;
    bool m_ImagesOk = true;
    void (*m_AddDocument)(const char*, char) = nullptr;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::map<long, long> m_Counts;
    // The edges of the batch being fed, and their sums over the measured batches.
    using Clock = std::chrono::steady_clock;
    bool m_SeenItem = false;
    Clock::time_point m_BatchStart, m_FirstItem, m_LastPocket;
    Clock::duration m_LeadIn{}, m_LeadOut{};
    long m_TimedBatches = 0;
};

struct Rates {
    double overall = 0;  // items per second, batch edges included
    double itemRoad = 0; // items per second between each batch's first item and its last
    double leadIn = 0;   // seconds per batch before its first item
    double leadOut = 0;  // seconds per batch after its last item
};

std::mutex g_RatesMutex;
std::map<std::pair<int, bool>, Rates> g_Rates; // (scanner, images)

template <int Index> void Measure(benchmark::State& state, Scanner scanner) {
    const bool images = state.range(0) != 0;
    auto& installation = Installation<Index>::Get();
    if (!installation.Prepare(scanner, images)) {
        state.SkipWithError("the transport did not reach ReadyToFeed");
        return;
    }
    installation.ResetEdges();
    const auto [finished, batches, seconds] = coreroad::TimeBatches(state, installation);
    if (!finished)
        return;
    if (!installation.ImagesRead())
        state.SkipWithError("an image was not readable in its pocket event");
    state.SetItemsProcessed(batches * BatchItems);
    state.SetLabel(images ? "front and rear image" : "no images");
    Rates rates;
    double edges = 0;
    installation.Edges(rates.leadIn, rates.leadOut, edges);
    state.counters["ms_before_first_item"] = rates.leadIn * 1000;
    state.counters["ms_after_last_item"] = rates.leadOut * 1000;
    if (seconds > 0) {
        const double items = static_cast<double>(batches * BatchItems);
        rates.overall = items / seconds;
        rates.itemRoad = seconds > edges ? items / (seconds - edges) : 0;
        std::lock_guard<std::mutex> lock(g_RatesMutex);
        g_Rates[{Index, images}] = rates;
    }
}

void BM_TolvanItems(benchmark::State& state) { Measure<0>(state, Scanner::Tolvan); }
void BM_SimScannerItems(benchmark::State& state) { Measure<1>(state, Scanner::Sim); }

BENCHMARK(BM_TolvanItems)->Arg(0)->Arg(1)->ArgName("images")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimScannerItems)->Arg(0)->Arg(1)->ArgName("images")->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    fs::path home = Root() / "home";
    fs::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    const std::string ring = "PxBenchTolvan" + std::to_string(getpid());
    WriteText(home / "Quandor/Logging/Pellix/Pellix.ini", "[Logging]\nName=" + ring + "\n");

    if (!coreroad::RunBenchmarks(argc, argv))
        return 1;
    Installation<0>::Get().Close();
    Installation<1>::Get().Close();
    for (bool images : {false, true}) {
        const auto tolvan = g_Rates.find({0, images});
        const auto sim = g_Rates.find({1, images});
        if (tolvan == g_Rates.end() || sim == g_Rates.end() || sim->second.overall <= 0)
            continue;
        const Rates& t = tolvan->second;
        const Rates& m = sim->second;
        const char* label = images ? "front and rear image" : "no images";
        std::printf("Tolvan / SimScanner items per second (%s): %.0f / %.0f = %.2f (target at least 0.5)\n", label,
                    t.overall, m.overall, t.overall / m.overall);
        std::printf("  per batch of %ld: Tolvan %.1f ms before the first item and %.1f ms after the last "
                    "(the sorter-state poll, at least 10 ms, three times), SimScanner %.1f and %.1f ms\n",
                    BatchItems, t.leadIn * 1000, t.leadOut * 1000, m.leadIn * 1000, m.leadOut * 1000);
        if (m.itemRoad > 0)
            std::printf("  item road alone: %.0f / %.0f = %.2f\n", t.itemRoad, m.itemRoad, t.itemRoad / m.itemRoad);
    }
    for (const std::string& name : {"Global\\" + ring, ring, "Global\\" + ring + "Lk"})
        shm_unlink(name.c_str());
    std::error_code error;
    fs::remove_all(Root(), error);
    return 0;
}
