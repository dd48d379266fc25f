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
//
// Configured with -DPELLIX_HOP_TIMES=ON (a tree of its own, never a shipped one), the road's
// libraries send time marks to this program as a document's messages pass from thread to thread,
// and the benchmark prints, per hop, the median wait and run time per item, and what of the round
// trip the road's rules hold.

#include "CoreRoad.h"
#include "ScryonXSim.h"

#ifdef PELLIX_HOP_TIMES
#include "RoadHops.h"
#endif

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <semaphore.h>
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
constexpr const char* TimeScale = "100";
constexpr unsigned DocumentLengthMm = 160;
// Scanner milliseconds of one document's round trip that the scanner itself takes: from the feed
// to its length and on to its code line.
constexpr unsigned ScannerMsPerItem = 60 + DocumentLengthMm + 20;

fs::path Root() {
    static const fs::path root = fs::temp_directory_path() / ("pellix-tolvan-road-" + std::to_string(getpid()));
    return root;
}

std::string SxInstance() { return "PxBenchRoadSx" + std::to_string(getpid()); }

enum class Scanner { Tolvan, Sim };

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
        return Base::Feed(BatchItems);
    }

private:
    void EventSeen([[maybe_unused]] long id, [[maybe_unused]] bool done) {
#ifdef PELLIX_HOP_TIMES
        if (Index == 0)
            roadhops::Recorder::Get().Record(done ? roadhops::AppOut : roadhops::AppIn, id);
#endif
    }

    bool Load() {
        if (m_Scanner == Scanner::Sim)
            return Base::Open(coreroad::SimScannerLibrary(Root() / "sim-lib", PELLIX_SHIPPED_LIBRARY,
                                                          SIM_SCANNER_BUNDLE, SIM_SCANNER_DATA));
        // The scanner attaches with an empty feeder; the batches fill it through the simulator's
        // control, which is the instance the engine loads (one library by its SONAME).
        coreroad::WriteText(Root() / "scenario.ini", "[Scanner1]\nModel=Plus\nSerial=SXBENCH001\n");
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
        return Base::Open(layout / "libPellix.so");
    }

    Scanner m_Scanner = Scanner::Tolvan;
    void (*m_DefaultDocument)(ScryonXSimDocument*) = nullptr;
    int (*m_AddDocument)(uint32_t, const ScryonXSimDocument*) = nullptr;
};

coreroad::ItemRates g_Rates;

#ifdef PELLIX_HOP_TIMES
std::unique_ptr<roadhops::Table> g_Hops;
#endif

template <int Index> void Measure(benchmark::State& state, Scanner scanner) {
    auto& installation = Installation<Index>::Get();
    if (!coreroad::Ready(state, installation, scanner))
        return;
#ifdef PELLIX_HOP_TIMES
    if (Index == 0)
        roadhops::Recorder::Get().Start();
#endif
    const auto times = coreroad::TimeBatches(state, installation);
#ifdef PELLIX_HOP_TIMES
    if (Index == 0) {
        roadhops::Recorder::Get().Stop();
        g_Hops = std::make_unique<roadhops::Table>(roadhops::Recorder::Get().Marks());
    }
#endif
    if (!coreroad::Finish(state, installation, times, BatchItems, g_Rates, Index))
        return;
    const long batches = times.batches;
    const double seconds = times.seconds;
    if (scanner == Scanner::Tolvan) {
        state.SetLabel("code line, front and rear bitonal and grey images; one document at a time "
                       "(pocket-first rule)");
        if (batches > 0)
            state.counters["ms_per_item"] = seconds * 1000.0 / static_cast<double>(batches * BatchItems);
        state.counters["scanner_ms_per_item"] = ScannerMsPerItem / std::atof(TimeScale);
    } else {
        state.SetLabel("code line, front and rear bitonal and grey images");
    }
}

void BM_TolvanRoadItems(benchmark::State& state) { Measure<0>(state, Scanner::Tolvan); }
void BM_SimScannerItems(benchmark::State& state) { Measure<1>(state, Scanner::Sim); }

BENCHMARK(BM_TolvanRoadItems)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SimScannerItems)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

#ifdef PELLIX_HOP_TIMES
// The road's libraries find this by name and send their time marks to it.
extern "C" __attribute__((visibility("default"))) void PellixHopRecord(int point, long kind) {
    roadhops::Recorder::Get().Record(point, kind);
}
#endif

int main(int argc, char** argv) {
    const coreroad::Rings rings(Root() / "home", "PxBenchRoad");

    if (!coreroad::RunBenchmarks(argc, argv))
        return 1;
    Installation<0>::Get().Close();
    Installation<1>::Get().Close();
    const double* road = g_Rates.Find(0);
    const double* sim = g_Rates.Find(1);
    if (road != nullptr && sim != nullptr && *sim > 0) {
        std::printf("Tolvan road / SimScanner items per second (time scale %s): %.0f / %.0f = %.2f\n", TimeScale,
                    *road, *sim, *road / *sim);
        std::printf("Tolvan road: %.0f items per second, target at least 200: %s\n", *road,
                    *road >= 200 ? "met" : "missed");
        std::printf("Tolvan road bound: the engine's pocket-first rule (a Plus at up to 250 documents per "
                    "minute) feeds the next document only after the pocket decision for the last one: "
                    "%.1f ms per item is one document's round trip through the engine, the front library, "
                    "the plug-in and the core; the scanner's own time line to the code line takes %.1f ms of "
                    "it at time scale %s\n",
                    1000.0 / *road, ScannerMsPerItem / std::atof(TimeScale), TimeScale);
    }
#ifdef PELLIX_HOP_TIMES
    if (g_Hops)
        roadhops::Print(*g_Hops, (60 + DocumentLengthMm) / std::atof(TimeScale));
#else
    std::printf("Per-hop table: in the benchmark's own build of the road (configure with -DPELLIX_HOP_TIMES=ON "
                "and build TolvanRoadBench)\n");
#endif
    rings.Remove();
    sem_unlink(SxInstance().c_str());
    std::error_code error;
    fs::remove_all(Root(), error);
    return 0;
}
