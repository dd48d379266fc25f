// KELDScanMemoryGray of one item (code line, grey front and rear) over a simulated RE240 on a
// short time scale: the feeding of each document is outside the timing. No library does this job,
// so a copy of the item's image bytes is the yardstick. Prints items per second and the ratio.

#include "ItemRead.h"
#include "KeldState.h"
#include "LQScannerSim.h"
#include "TestState.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

extern "C" int LQ2OpenConnection(int mode, int clientValue, unsigned reserved);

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
        index = LQ2OpenConnection(0, 0, 0);
        // The state a KELD initialisation leaves for an RE240.
        brm::test::SetScannerState({200, 240, 200, 1});
        brm::dwDeviceID = index;
    }
    void Feed() {
        LQScannerSimDocument document;
        defaultDocument(&document);
        std::strcpy(document.codeline, ":122000065: 0123456789< 1234");
        addDocument(device, &document);
    }
};

Simulator& Sim() {
    static Simulator sim;
    return sim;
}

void BM_KeldScanMemoryGray(benchmark::State& state) {
    Simulator& sim = Sim();
    if (sim.handle == nullptr || sim.index <= 0) {
        state.SkipWithError("the simulated scanner did not connect");
        return;
    }
    std::vector<uint8_t> front(kRecordBytes * 4), back(kRecordBytes * 4);
    char codeLine[256];
    for (auto _ : state) {
        state.PauseTiming();
        sim.Feed();
        state.ResumeTiming();
        long frontSize = 0, backSize = 0;
        int length = 0;
        const int result =
            brm::KELDScanMemoryGray(7, reinterpret_cast<KELDMemImage*>(front.data()), &frontSize,
                                    reinterpret_cast<KELDMemImage*>(back.data()), &backSize, codeLine, &length, 4);
        if (result < 0) {
            state.SkipWithError(("the scan answered " + std::to_string(result)).c_str());
            break;
        }
        benchmark::DoNotOptimize(codeLine);
    }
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

BENCHMARK(BM_KeldScanMemoryGray)->Unit(benchmark::kMillisecond)->Iterations(50);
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
        auto scan = m_seconds.find("BM_KeldScanMemoryGray/iterations:50"), copy = m_seconds.find("BM_CopySameBytes");
        if (scan == m_seconds.end() || copy == m_seconds.end()) {
            std::printf("KELDScanMemoryGray: no items read; target >= 100 items/s\n");
            return;
        }
        std::printf("KELDScanMemoryGray %.1f items/s (target >= 100); speed ours/copy %.4fx\n", 1.0 / scan->second,
                    copy->second / scan->second);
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
