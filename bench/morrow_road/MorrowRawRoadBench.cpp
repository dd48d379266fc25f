// Items per second through the whole MR-T4 road in raw mode, beside the simulated scanner plug-in on
// the same core and machine. The road is libPellix.so with the Morrow bundle and, in its drivers
// folder, the real plug-in core, the stand-in scanner driver with its raw road (MsdCoreRaw.so over
// libPixvoMRT4.so), the transport and the simulated MR-T4 in raw mode on a short time scale. The
// stand-in calibrates the scanner through the chain at start-up; each document is a personal check
// with an E-13B code line, read duplex in colour at 300 dpi as 12-bit packed rows, made into 200 dpi
// bitonal pages by the chain in strips, filed as G4 TIFF and read back; ItemInPocket reads the code
// line and both images.
//
// Besides the rate, the program times the simulated MR-T4's own work per document apart (making both
// sides' rows, as it does for every document fed, and the bus moving them into the host's buffer),
// so that the software's milliseconds per item are printed with the simulator's share taken out, and
// what bounds the rate is named.

#include "CoreRoad.h"
#include "MRT4Sim.h"
#include "RawPages.h"
#include "RawScan.h"
#include "Sensor.h"

#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr long BatchItems = 10;

// Hard links where the file system allows them, copies elsewhere.
void Place(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::create_hard_link(from, to, error);
    if (error)
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

fs::path Root() {
    static const fs::path root = fs::temp_directory_path() / ("pellix-morrow-raw-road-" + std::to_string(getpid()));
    return root;
}

MRT4SimDocument Check(long i) {
    MRT4SimDocument document{};
    std::snprintf(document.codeLine, sizeof document.codeLine, "<%09ld<1234567890%02ld:", 100000000 + i % 10, i % 10);
    return document;
}

enum class Road { Raw, Sim };

template <int Index> class Installation : public coreroad::Installation<Installation<Index>> {
    using Base = coreroad::Installation<Installation<Index>>;
    friend Base;

public:
    bool Prepare(Road road) {
        m_Road = road;
        if (road == Road::Raw) {
            // A first batch before timing: the simulator draws each of the ten code lines once
            // and keeps it, as BM_SimulatorRawDocument assumes.
            const bool first = !m_WarmedUp;
            m_WarmedUp = true;
            return Base::Prepare({"NeedImaging", "NeedFrontImage1", "NeedRearImage1", "NeedMicr"}) &&
                   (!first || FeedBatch());
        }
        return Base::Prepare({"NeedImaging", "NeedFrontImage1", "NeedFrontImage2", "NeedRearImage1", "NeedRearImage2"});
    }

    bool FeedBatch() {
        if (m_Road == Road::Raw)
            for (long i = 0; i < BatchItems; ++i) {
                const MRT4SimDocument document = Check(i);
                if (m_AddDocument(&document) != 0)
                    return false;
            }
        return Base::Feed(BatchItems);
    }

private:
    bool Load() {
        if (m_Road == Road::Sim)
            return Base::Open(coreroad::SimScannerLibrary(Root() / "sim-lib", PELLIX_SHIPPED_LIBRARY,
                                                          SIM_SCANNER_BUNDLE, SIM_SCANNER_DATA));
        const fs::path lib = Root() / "raw-lib";
        const fs::path bundle = lib / "Scanner_Plug-ins" / "Morrow-MRT4";
        const fs::path drivers = bundle / "drivers";
        fs::create_directories(drivers / "Pixvo-turbo.framework");
        fs::create_directories(Root() / "pages");
        Place(PELLIX_SHIPPED_LIBRARY, lib / "libPellix.so");
        Place(MORROW_BUNDLE, bundle / "Morrow-MRT4.plugin");
        fs::copy(MORROW_PLUGIN_DATA, bundle / "PluginData", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        for (const char* file : {"MsdCorePellixPlugin.so", "MsdCore.so", "MrlUSBLinux.so", "libMRT4Sim.so",
                                 "Pixvo-turbo.framework/Pixvo-turbo", "MsdCoreRaw.so", "libPixvoMRT4.so", "libMrlIp.so"})
            Place(fs::path(MORROW_DRIVERS) / file, drivers / file);
        setenv("PELLIX_MORROW_USB", "sim", 1);
        setenv("PELLIX_MORROW_TIME_SCALE", "1000", 1);
        setenv("PELLIX_MORROW_TMPDIR", (Root() / "pages").c_str(), 1);
        setenv("PELLIX_MORROW_DEBUG_DIR", Root().c_str(), 1);
        void* sim = dlopen((drivers / "libMRT4Sim.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        auto attach = sim != nullptr ? reinterpret_cast<int (*)(const MRT4SimConfig*)>(dlsym(sim, "MRT4Sim_Attach"))
                                     : nullptr;
        m_AddDocument = sim != nullptr
                            ? reinterpret_cast<int (*)(const MRT4SimDocument*)>(dlsym(sim, "MRT4Sim_AddDocument"))
                            : nullptr;
        if (attach == nullptr || m_AddDocument == nullptr) {
            std::fprintf(stderr, "The simulated MR-T4 is not reachable.\n");
            return false;
        }
        MRT4SimConfig config{};
        config.protocol = 1;
        config.raw = 1;
        attach(&config);
        return Base::Open(lib / "libPellix.so");
    }

    // The code line and the front and rear bitonal images.
    void ReadPocketedItem() {
        if (m_Road == Road::Sim)
            return Base::ReadPocketedItem();
        char micr[128] = "";
        this->GetMicrText(1, micr, sizeof micr);
        bool ok = micr[0] != '\0';
        for (long side : {0L, 1L}) {
            long address = 0, count = 0;
            this->GetImageAddress(side, 0, &address);
            this->GetImageByteCount(side, 0, &count);
            ok = ok && address != 0 && count > 0;
        }
        if (!ok)
            this->ItemUnreadable(micr);
    }

    Road m_Road = Road::Sim;
    bool m_WarmedUp = false;
    int (*m_AddDocument)(const MRT4SimDocument*) = nullptr;
};

coreroad::ItemRates g_Rates;
double g_RawCpuMs = 0; // the raw road's processor time per item, all its threads

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

template <int Index> void Measure(benchmark::State& state, Road road) {
    auto& installation = Installation<Index>::Get();
    if (!coreroad::Ready(state, installation, road))
        return;
    const double cpu = ProcessCpuSeconds();
    const coreroad::BatchTimes times = coreroad::TimeBatches(state, installation);
    if (road == Road::Raw && times.batches > 0)
        g_RawCpuMs = 1000.0 * (ProcessCpuSeconds() - cpu) / double(times.batches * BatchItems);
    if (!coreroad::Finish(state, installation, times, BatchItems, g_Rates, Index))
        return;
    state.SetLabel(road == Road::Raw ? "raw MR-T4 road: code line, front and rear G4 through the chain"
                                     : "code line, front and rear bitonal and grey images");
}

void BM_MRT4RawRoadItems(benchmark::State& state) { Measure<0>(state, Road::Raw); }
void BM_SimScannerItems(benchmark::State& state) { Measure<1>(state, Road::Sim); }

// The simulated MR-T4's own work for one document of the raw road: both sides in colour at 300 dpi
// on the dark backing through its sensor model into 12-bit packed rows and the code line's head
// waveform, as the device makes them for a document it feeds (the plain sheets' scan and the code
// lines' boxes kept, the box written into the last document's buffer), and the simulated bus copying
// the rows and the waveform into the host's buffers a read at a time (on a real bus the
// controller's transfer).
void BM_SimulatorRawDocument(benchmark::State& state) {
    constexpr size_t ReadChunk = size_t(1) << 20; // the stand-in's reads
    mrt4sim::SideRegisters regs[2];
    for (auto& r : regs)
        r = {40, 86, {1000, 1000, 1000}};
    // The ten documents made once first, as the simulator keeps their lines for the documents after.
    mrt4sim::Page raw;
    mrt4sim::RawOrigin origin;
    for (long i = 0; i < 10; ++i) {
        long perChannel = 0;
        mrt4sim::HeadWaveform(Check(i), &perChannel);
        raw = mrt4sim::ScanRawDocument(Check(i), regs, true, 3, 300, 0, std::move(raw), &origin);
    }
    std::vector<uint8_t> rows(raw.data.size()), record;
    long i = 0;
    for (auto _ : state) {
        const MRT4SimDocument document = Check(i++);
        long perChannel = 0;
        const std::vector<uint8_t> waveform = mrt4sim::HeadWaveform(document, &perChannel);
        raw = mrt4sim::ScanRawDocument(document, regs, true, 3, 300, 0, std::move(raw), &origin);
        rows.resize(raw.data.size());
        for (size_t at = 0; at < raw.data.size(); at += ReadChunk)
            std::memcpy(rows.data() + at, raw.data.data() + at, std::min(ReadChunk, raw.data.size() - at));
        record.resize(waveform.size());
        std::memcpy(record.data(), waveform.data(), waveform.size());
        benchmark::DoNotOptimize(rows.data());
        benchmark::DoNotOptimize(record.data());
    }
}

double g_SimulatorMs = 0;

BENCHMARK(BM_MRT4RawRoadItems)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SimScannerItems)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SimulatorRawDocument)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (!run.error_occurred && run.run_name.function_name == "BM_SimulatorRawDocument")
                g_SimulatorMs = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    const coreroad::Rings rings(Root() / "home", "PxBenchMorrowRawRoad");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    Installation<0>::Get().Close();
    Installation<1>::Get().Close();
    const double* raw = g_Rates.Find(0);
    const double* sim = g_Rates.Find(1);
    if (raw != nullptr && sim != nullptr && *sim > 0)
        std::printf("MR-T4 raw road / SimScanner items per second: %.1f / %.0f = %.3f\n", *raw, *sim, *raw / *sim);
    if (raw != nullptr && *raw > 0) {
        const double perItem = 1000.0 / *raw;
        // The rate's target counts the software's own time per item: the simulator's making of the
        // device's rows and waveform is the scanner's work, done beside its host in a real one.
        std::printf("MR-T4 raw road: %.1f items per second with the simulator's work, %.1f ms per item\n", *raw,
                    perItem);
        // Pinned to one core, the processor time of all the road's threads is what an item takes
        // there when nothing else runs on it.
        if (g_RawCpuMs > 0)
            std::printf("  processor time of all the road's threads: %.1f ms per item (%.1f items per second on an "
                        "otherwise idle core)\n",
                        g_RawCpuMs, 1000.0 / g_RawCpuMs);
        if (g_SimulatorMs > 0) {
            const double own = perItem - g_SimulatorMs;
            std::printf("  of which the simulated MR-T4's own rows, waveform and bus copy into the host's "
                        "buffers: %.1f ms per document\n",
                        g_SimulatorMs);
            if (own > 0.05 * perItem)
                std::printf("  the software's own: %.1f ms per item (%.0f items per second), target at least 40: %s\n",
                            own, 1000.0 / own, 1000.0 / own >= 40 ? "met" : "missed");
            else
                std::printf("  the software's own: within the spread of the simulator's share (below %.1f ms per "
                            "item); Mrt4DuplexCheckBench times the chain's part of it\n",
                            0.05 * perItem);
            std::printf("  bounded by %s\n", g_SimulatorMs > perItem / 2
                                                 ? "the simulated MR-T4, which makes every raw sample of both sides "
                                                   "and moves them over the bus before the document's data can be "
                                                   "read (one "
                                                   "document at a time on the plug-in core's scan thread)"
                                                 : "the software: one document at a time on the plug-in core's scan "
                                                   "thread (read over the transport, both sides through the chain, "
                                                   "filed as G4 TIFF and read back before the next feed)");
        }
    }
    rings.Remove();
    std::error_code error;
    fs::remove_all(Root(), error);
    return 0;
}
