// KELDScanMemoryGray of one item (code line, grey front and rear) over a simulated RE240 that the
// library opened with KELDInit and a user ini, on a short time scale, the feeding of each document
// outside the timing. The figure is the thread's processor time per item less the time spent inside
// the simulator's USB calls (timed around each call), so neither the simulated paper path nor the
// simulator's own rendering counts. Beside it the KELD layer's own work for an item with the device's
// part done beforehand (a captured waveform, driver bitmaps). No library does this job, so a copy of
// the item's image bytes is the yardstick. Prints items per second and the ratio.

#include "Entry.h"
#include "ItemRead.h"
#include "KeldState.h"
#include "ParamStore.h"
#include "LQScannerSim.h"
#include "TestState.h"
#include "UsbBackend.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

extern "C" int LQ2OpenConnection(int mode, int clientValue, unsigned reserved);
extern "C" int LQ2InitDeviceFromMem(int index, const char* text, const char* section, const char* file);
extern "C" int LQ2EnableScan(int index);
extern "C" int LQ2DisableScan(int index);
extern "C" int LQ2GetStatus(int index, unsigned* status, unsigned* errors);
extern "C" void* LQ2GetMicrPtr(int index);

namespace {

// A grey item of a 6-inch check at 200 dpi, front or rear.
constexpr size_t kRecordBytes = 8 + size_t(1300) * 600;

struct Simulator {
    void* handle = nullptr;
    decltype(&LQScannerSim_DefaultConfig) defaultConfig = nullptr;
    decltype(&LQScannerSim_Attach) attach = nullptr;
    decltype(&LQScannerSim_DefaultDocument) defaultDocument = nullptr;
    decltype(&LQScannerSim_AddDocument) addDocument = nullptr;
    uint32_t device = 0;
    int index = 0;

    Simulator() {
        setenv("PELLIX_BRENMAR_USB", "sim", 1);
        setenv("PELLIX_BRENMAR_TIME_SCALE", "100", 1);
        handle = dlopen(LQSCANNERSIM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        defaultConfig = reinterpret_cast<decltype(defaultConfig)>(dlsym(handle, "LQScannerSim_DefaultConfig"));
        attach = reinterpret_cast<decltype(attach)>(dlsym(handle, "LQScannerSim_Attach"));
        defaultDocument = reinterpret_cast<decltype(defaultDocument)>(dlsym(handle, "LQScannerSim_DefaultDocument"));
        addDocument = reinterpret_cast<decltype(addDocument)>(dlsym(handle, "LQScannerSim_AddDocument"));
        LQScannerSimConfig config;
        defaultConfig(LQSCANNERSIM_BOARD_RE240, &config);
        attach(&config, &device);
    }
    void Feed(int font = LQSCANNERSIM_FONT_E13B, const char* line = ":122000065: 0123456789< 1234") {
        LQScannerSimDocument document;
        defaultDocument(&document);
        document.font = font;
        std::snprintf(document.codeline, sizeof document.codeline, "%s", line);
        addDocument(device, &document);
    }
    // The raw magnetic samples of one fed document, copied out of the driver layer.
    std::vector<uint16_t> CaptureSamples() {
        index = LQ2OpenConnection(0, 0, 0);
        LQ2InitDeviceFromMem(index, "[Scanner]\nMICR Enable=1\n", "Scanner", nullptr);
        // The state a KELD initialisation leaves for an RE240.
        brm::test::SetScannerState({200, 240, 200, 1});
        brm::dwDeviceID = index;
        Feed(LQSCANNERSIM_FONT_CMC7, "<0012345678<0987654321>");
        LQ2EnableScan(index);
        std::vector<uint16_t> samples;
        for (int i = 0; i < 400; ++i) {
            unsigned status = 0, errors = 0;
            LQ2GetStatus(index, &status, &errors);
            if ((status & 0x100000) != 0) {
                if (auto* record = static_cast<brm::RawMagneticRecord*>(LQ2GetMicrPtr(index)))
                    samples.assign(record->samples, record->samples + record->size / 2);
                break;
            }
            usleep(10000);
        }
        LQ2DisableScan(index);
        return samples;
    }
};

Simulator& Sim() {
    static Simulator sim;
    return sim;
}

// Time spent inside the simulator's USB calls: the transport's table is the simulator's own, its
// transfer entries are wrapped to time each call.
struct SimulatorClock {
    int64_t cpuNs = 0, wallNs = 0;
    decltype(BrmUsbBackend::control) control = nullptr;
    decltype(BrmUsbBackend::bulk) bulk = nullptr;
};
SimulatorClock gSimClock;

int64_t Ns(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

template <typename Call> int Timed(Call call) {
    const int64_t cpu = Ns(CLOCK_THREAD_CPUTIME_ID), wall = Ns(CLOCK_MONOTONIC);
    const int result = call();
    gSimClock.cpuNs += Ns(CLOCK_THREAD_CPUTIME_ID) - cpu;
    gSimClock.wallNs += Ns(CLOCK_MONOTONIC) - wall;
    return result;
}

int TimedControl(void* handle, uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                 uint16_t length, unsigned timeoutMs) {
    return Timed([&] { return gSimClock.control(handle, type, request, value, index, data, length, timeoutMs); });
}

int TimedBulk(void* handle, uint8_t endpoint, uint8_t* data, int length, int* transferred, unsigned timeoutMs) {
    return Timed([&] { return gSimClock.bulk(handle, endpoint, data, length, transferred, timeoutMs); });
}

bool WrapSimulatorCalls() {
    auto* table = const_cast<BrmUsbBackend*>(brm::CurrentUsbBackend());
    if (table == nullptr)
        return false;
    if (table->control == &TimedControl)
        return true;
    const long page = sysconf(_SC_PAGESIZE);
    auto* first = reinterpret_cast<uint8_t*>(uintptr_t(table) & ~uintptr_t(page - 1));
    const size_t span = size_t(reinterpret_cast<uint8_t*>(table + 1) - first);
    if (mprotect(first, span, PROT_READ | PROT_WRITE) != 0)
        return false;
    gSimClock.control = table->control;
    gSimClock.bulk = table->bulk;
    table->control = &TimedControl;
    table->bulk = &TimedBulk;
    return true;
}

// KELDInit with a user ini in a folder of its own; the library's trace and log files stay there.
bool InitialiseLibrary(std::filesystem::path& folder, int resolution) {
    char pattern[] = "/tmp/brm-keld-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return false;
    folder = pattern;
    const std::filesystem::path ini = folder / "keldscan.ini";
    std::ofstream(ini) << "[ACQ. SETUP]\nMICR: font=2\nAcq: Resolution=" << resolution << "\n";
    brm::KELDSetParamString(135, ini.c_str());
    return brm::KELDInit() == 1;
}

void BM_KeldScanMemoryGray(benchmark::State& state) {
    Simulator& sim = Sim();
    std::filesystem::path folder;
    if (sim.handle == nullptr || !WrapSimulatorCalls() || !InitialiseLibrary(folder, int(state.range(0)))) {
        state.SkipWithError("the simulated scanner did not initialise");
        return;
    }
    std::vector<uint8_t> front(kRecordBytes * 4), back(kRecordBytes * 4);
    char codeLine[256];
    int64_t wallNs = 0, cpuNs = 0, simCpuNs = 0, simWallNs = 0;
    for (auto _ : state) {
        sim.Feed(LQSCANNERSIM_FONT_CMC7, "<0012345678<0987654321>");
        gSimClock.cpuNs = gSimClock.wallNs = 0;
        const int64_t cpu = Ns(CLOCK_THREAD_CPUTIME_ID), wall = Ns(CLOCK_MONOTONIC);
        long frontSize = 0, backSize = 0;
        int length = 0;
        const int result =
            brm::KELDScanMemoryGray(7, reinterpret_cast<KELDMemImage*>(front.data()), &frontSize,
                                    reinterpret_cast<KELDMemImage*>(back.data()), &backSize, codeLine, &length, 4);
        const int64_t itemCpu = Ns(CLOCK_THREAD_CPUTIME_ID) - cpu, itemWall = Ns(CLOCK_MONOTONIC) - wall;
        if (result < 0) {
            state.SkipWithError(("the scan answered " + std::to_string(result)).c_str());
            break;
        }
        benchmark::DoNotOptimize(codeLine);
        // Ours: the processor time of the scan less the simulator's share of it.
        state.SetIterationTime(double(itemCpu - gSimClock.cpuNs) / 1e9);
        wallNs += itemWall;
        cpuNs += itemCpu;
        simCpuNs += gSimClock.cpuNs;
        simWallNs += gSimClock.wallNs;
    }
    brm::KELDExit();
    std::filesystem::remove_all(folder);
    const double n = double(std::max<int64_t>(state.iterations(), 1));
    state.counters["wall_ms"] = double(wallNs) / n / 1e6;
    state.counters["cpu_ms"] = double(cpuNs) / n / 1e6;
    state.counters["sim_cpu_ms"] = double(simCpuNs) / n / 1e6;
    state.counters["sim_wall_ms"] = double(simWallNs) / n / 1e6;
    state.SetLabel(codeLine);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// An 8-bit grey bitmap as the driver layer hands it out.
std::vector<uint8_t> GreyDib(int width, int height) {
    const int stride = (width + 3) / 4 * 4;
    std::vector<uint8_t> dib(40 + 1024 + size_t(stride) * height);
    const int32_t header = 40, w = width, h = height;
    const uint16_t planes = 1, bits = 8;
    std::memcpy(dib.data(), &header, 4);
    std::memcpy(dib.data() + 4, &w, 4);
    std::memcpy(dib.data() + 8, &h, 4);
    std::memcpy(dib.data() + 12, &planes, 2);
    std::memcpy(dib.data() + 14, &bits, 2);
    for (int i = 0; i < 256; ++i)
        dib[40 + 4 * i] = dib[41 + 4 * i] = dib[42 + 4 * i] = uint8_t(i);
    for (size_t i = 40 + 1024; i < dib.size(); ++i)
        dib[i] = uint8_t(150 + (i * 7) % 90);
    return dib;
}

// The KELD layer's own work for one item, the device's part done beforehand: the code line from a
// captured waveform through both decoders, and both grey images into the caller's records.
void BM_KeldItemHandlers(benchmark::State& state) {
    Simulator& sim = Sim();
    const std::vector<uint16_t> captured = sim.handle != nullptr ? sim.CaptureSamples() : std::vector<uint16_t>{};
    if (captured.empty()) {
        state.SkipWithError("no code line came from the simulated scanner");
        return;
    }
    brm::KELDSetParam(2, 2);
    std::vector<uint16_t> samples = captured;
    const std::vector<uint8_t> frontDib = GreyDib(1300, 600), backDib = GreyDib(1300, 600);
    std::vector<uint8_t> front(kRecordBytes * 2), back(kRecordBytes * 2), frontWork = frontDib, backWork = backDib;
    char codeLine[256];
    for (auto _ : state) {
        state.PauseTiming();
        samples = captured;
        frontWork = frontDib;
        backWork = backDib;
        state.ResumeTiming();
        brm::RawMagneticRecord record{samples.data(), int32_t(samples.size() * 2)};
        brm::cbMICRRaw(0, &record);
        brm::pDIBPtrFront = frontWork.data();
        brm::pDIBPtrBack = backWork.data();
        int64_t frontSize = 0, backSize = 0;
        brm::funcLQ200GetMICR(codeLine, 70);
        brm::funcLQ200GetFrontImage(nullptr, reinterpret_cast<KELDMemImage*>(front.data()), &frontSize, 4,
                                    codeLine);
        brm::funcLQ200GetBackImage(nullptr, reinterpret_cast<KELDMemImage*>(back.data()), &backSize, 4);
        brm::pDIBPtrFront = brm::pDIBPtrBack = nullptr;
        benchmark::DoNotOptimize(codeLine);
    }
    state.SetLabel(codeLine);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_CopySameBytes(benchmark::State& state) {
    std::vector<uint8_t> source(kRecordBytes * 2, 0x9C), target(kRecordBytes * 2);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// The ini's resolution index: 1 (200 dpi, the default: the RE240 scans at 200 and compensates on
// board) and 4 (300 dpi, compensated here).
BENCHMARK(BM_KeldScanMemoryGray)->Unit(benchmark::kMillisecond)->Iterations(200)->UseManualTime()->Arg(1)->Arg(4);
BENCHMARK(BM_KeldItemHandlers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopySameBytes)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                m_seconds[run.benchmark_name()] = run.GetAdjustedRealTime() / 1e3;
    }
    void Summary() {
        auto handlers = m_seconds.find("BM_KeldItemHandlers"), yard = m_seconds.find("BM_CopySameBytes");
        if (handlers != m_seconds.end() && yard != m_seconds.end())
            std::printf("KELD item handlers %.1f items/s (target >= 100); speed ours/copy %.4fx\n",
                        1.0 / handlers->second, yard->second / handlers->second);
        auto copy = m_seconds.find("BM_CopySameBytes");
        for (int resolution : {1, 4}) {
            auto scan = m_seconds.find("BM_KeldScanMemoryGray/" + std::to_string(resolution) +
                                       "/iterations:200/manual_time");
            if (scan == m_seconds.end() || copy == m_seconds.end()) {
                std::printf("KELDScanMemoryGray at resolution %d: no items read; target >= 100 items/s\n", resolution);
                continue;
            }
            std::printf("KELDScanMemoryGray at resolution %d: %.1f items/s on one core without the simulator's time "
                        "(target >= 100); speed ours/copy %.4fx\n",
                        resolution, 1.0 / scan->second, copy->second / scan->second);
        }
    }

private:
    std::map<std::string, double> m_seconds;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    reporter.Summary();
    return 0;
}
