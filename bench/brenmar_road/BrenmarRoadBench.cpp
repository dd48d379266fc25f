// Items per second through the whole core on the LQ road, beside the simulated scanner plug-in on
// the same core and machine. The LQ side is the layout with both bundles (libPellix.so, the LQ
// plug-in chosen with "SelectPlugin", the real libBRMAPI.so and the simulated LQ scanner in the
// bundle's drivers folder) on the library's shortest time scale (PELLIX_BRENMAR_TIME_SCALE=1000);
// each batch puts its documents into the simulated RE240's hopper, each with a CMC-7 code line,
// and reads every item's code line and its front and rear bitonal and grey images in
// ItemInPocket. The simulated scanner plug-in feeds without delay with its four images. The ratio
// of the two rates is printed at the end, against the target of 200 items per second.
//
// The plug-in scans one document at a time: each BRMScan arms the feeder for one document, waits
// for it through the track and the pocket decision, and the next arm follows only once the item
// is handed to the core. The scanner's own part of that round trip is its document time line: the
// arm takes the document 50 ms later, it passes the heads at 20 ms per inch (6 inches) and leaves
// the track 100 ms after its pocket command, 0.27 ms per item at time scale 1000. The benchmark
// prints the software's milliseconds per item beside it, and the processor time of all the
// process's threads per item (the simulated scanner's included).
//
// The library's read cycle waits on the scanner at fixed times for each item: 5 ms after taking
// the scan before enabling it, status polls 1 ms apart while the document passes, and pauses of
// 2 ms before each fetch of the front image record. The time scale divides them like the
// scanner's own times; each sleep still lasts at least the system's timer slack (about 0.05 ms).

#include "CoreRoad.h"
#include "LQScannerSim.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr long BatchItems = 100;
constexpr const char* TimeScale = "1000";
// Scanner milliseconds of one document's round trip that the scanner itself takes: from the arm
// to its take, through the heads and out of the track.
constexpr unsigned ScannerMsPerItem = 50 + 6 * 20 + 100;
// The read cycle's fixed waits of one item, unscaled: the pause before enabling the scan and the
// first pause of the front record fetch (the 1 ms status polls run as long as the document takes).
constexpr unsigned ReadCycleWaitMs = 5 + 2;

fs::path Root() {
    static const fs::path root = fs::temp_directory_path() / ("pellix-brenmar-road-" + std::to_string(getpid()));
    return root;
}

enum class Scanner { Lq, Sim };

// One installation of the core with one scanner; Index tells the two event handlers apart.
template <int Index> class Installation : public coreroad::Installation<Installation<Index>> {
    using Base = coreroad::Installation<Installation<Index>>;
    friend Base;

public:
    bool Prepare(Scanner scanner) {
        m_Scanner = scanner;
        return Base::Prepare(
            {"NeedImaging", "NeedFrontImage1", "NeedFrontImage2", "NeedRearImage1", "NeedRearImage2"});
    }

    bool FeedBatch() {
        if (m_Scanner == Scanner::Lq) {
            LQScannerSimDocument document;
            m_DefaultDocument(&document);
            document.font = LQSCANNERSIM_FONT_CMC7;
            std::snprintf(document.codeline, sizeof document.codeline, "%s", "<0012345678<0987654321>");
            for (long i = 0; i < BatchItems; ++i) {
                document.seed = uint32_t(i + 1);
                if (m_AddDocument(m_Board, &document) != 1) {
                    std::fprintf(stderr, "The simulated LQ scanner took no document.\n");
                    return false;
                }
            }
        }
        return Base::Feed(BatchItems);
    }

private:
    bool Load() {
        if (m_Scanner == Scanner::Sim)
            return Base::Open(coreroad::SimScannerLibrary(Root() / "sim-lib", PELLIX_SHIPPED_LIBRARY,
                                                          SIM_SCANNER_BUNDLE, SIM_SCANNER_DATA));
        // The board attaches with an empty hopper; the batches fill it through the simulator's
        // control, the instance the library loads from beside itself.
        setenv("PELLIX_BRENMAR_USB", "sim", 1);
        setenv("PELLIX_BRENMAR_TIME_SCALE", TimeScale, 1);
        unsetenv("PELLIX_LQSCANNER_SIM_SCENARIO");
        const fs::path layout = BRENMAR_ROAD_LAYOUT;
        void* sim = dlopen((layout / "Scanner_Plug-ins/Brenmar/drivers/libLQScannerSim.so").c_str(),
                           RTLD_NOW | RTLD_LOCAL);
        auto defaultConfig = sim != nullptr ? reinterpret_cast<decltype(&LQScannerSim_DefaultConfig)>(
                                                  dlsym(sim, "LQScannerSim_DefaultConfig"))
                                            : nullptr;
        auto attach = sim != nullptr
                          ? reinterpret_cast<decltype(&LQScannerSim_Attach)>(dlsym(sim, "LQScannerSim_Attach"))
                          : nullptr;
        if (sim != nullptr) {
            m_DefaultDocument =
                reinterpret_cast<decltype(m_DefaultDocument)>(dlsym(sim, "LQScannerSim_DefaultDocument"));
            m_AddDocument = reinterpret_cast<decltype(m_AddDocument)>(dlsym(sim, "LQScannerSim_AddDocument"));
        }
        LQScannerSimConfig config;
        if (defaultConfig == nullptr || attach == nullptr || m_DefaultDocument == nullptr ||
            m_AddDocument == nullptr) {
            std::fprintf(stderr, "The simulated LQ scanner is not reachable: %s\n", dlerror());
            return false;
        }
        defaultConfig(LQSCANNERSIM_BOARD_RE240, &config);
        if (attach(&config, &m_Board) != 1) {
            std::fprintf(stderr, "The simulated RE240 did not attach.\n");
            return false;
        }
        if (!Base::Open(layout / "libPellix.so"))
            return false;
        char select[64] = "SelectPlugin(Brenmar-LQSeries)";
        if (this->CallPassthroughMethod(select, select, sizeof select) != 0 || std::string(select) != "true") {
            std::fprintf(stderr, "The core has no LQ bundle.\n");
            return false;
        }
        // The batches' code lines are CMC-7.
        this->SetDriverOption(const_cast<char*>("Micr"), const_cast<char*>("MagReaderType"), const_cast<char*>("2"));
        return true;
    }

    Scanner m_Scanner = Scanner::Lq;
    void (*m_DefaultDocument)(LQScannerSimDocument*) = nullptr;
    int (*m_AddDocument)(uint32_t, const LQScannerSimDocument*) = nullptr;
    uint32_t m_Board = 0;
};

coreroad::ItemRates g_Rates;

// Processor seconds of every thread of the process so far.
double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

template <int Index> void Measure(benchmark::State& state, Scanner scanner) {
    auto& installation = Installation<Index>::Get();
    if (!coreroad::Ready(state, installation, scanner))
        return;
    const double cpuBefore = ProcessCpuSeconds();
    const auto times = coreroad::TimeBatches(state, installation);
    const double cpuSeconds = ProcessCpuSeconds() - cpuBefore;
    if (!coreroad::Finish(state, installation, times, BatchItems, g_Rates, Index))
        return;
    const long batches = times.batches;
    const double seconds = times.seconds;
    if (scanner == Scanner::Lq) {
        state.SetLabel("code line, front and rear bitonal and grey images; one document at a time");
        const double scanner = ScannerMsPerItem / std::atof(TimeScale);
        if (batches > 0) {
            const double perItem = seconds * 1000.0 / static_cast<double>(batches * BatchItems);
            state.counters["ms_per_item"] = perItem;
            state.counters["software_ms_per_item"] = perItem - scanner;
            // The processor time of all threads (the simulated scanner's included) per item.
            state.counters["cpu_ms_per_item"] = cpuSeconds * 1000.0 / static_cast<double>(batches * BatchItems);
        }
        state.counters["scanner_ms_per_item"] = scanner;
    } else {
        state.SetLabel("code line, front and rear bitonal and grey images");
    }
}

void BM_BrenmarRoadItems(benchmark::State& state) { Measure<0>(state, Scanner::Lq); }
void BM_SimScannerItems(benchmark::State& state) { Measure<1>(state, Scanner::Sim); }

BENCHMARK(BM_BrenmarRoadItems)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SimScannerItems)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    const coreroad::Rings rings(Root() / "home", "PxBenchLqRoad");

    if (!coreroad::RunBenchmarks(argc, argv))
        return 1;
    Installation<0>::Get().Close();
    Installation<1>::Get().Close();
    const double* road = g_Rates.Find(0);
    const double* sim = g_Rates.Find(1);
    if (road != nullptr && sim != nullptr && *sim > 0) {
        const double scanner = ScannerMsPerItem / std::atof(TimeScale);
        std::printf("LQ road / SimScanner items per second (time scale %s): %.0f / %.0f = %.2f\n", TimeScale,
                    *road, *sim, *road / *sim);
        std::printf("LQ road: %.0f items per second, target at least 200: %s\n", *road,
                    *road >= 200 ? "met" : "missed");
        std::printf("LQ road: %.2f ms per item, of which the simulated scanner's time line takes %.2f ms: the "
                    "software's own %.2f ms per item\n",
                    1000.0 / *road, scanner, 1000.0 / *road - scanner);
        std::printf("LQ road bound: the plug-in scans one document at a time (each scan arms the feeder for "
                    "one document and returns once it is pocketed), so the rate is one round trip through the "
                    "library, the plug-in and the core per item\n");
        std::printf("LQ road waits: the read cycle's 5 ms before enabling the scan and 2 ms before fetching the "
                    "front record, %.3f ms per item at this time scale (at least the timer slack per sleep), and "
                    "its status polls 1 ms apart while the document passes\n",
                    ReadCycleWaitMs / std::atof(TimeScale));
    }
    rings.Remove();
    std::error_code error;
    fs::remove_all(Root(), error);
    return 0;
}
