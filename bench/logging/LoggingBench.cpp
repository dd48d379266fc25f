// Formatted records per second into a shared-memory ring, beside the ring-buffer sink of a widely
// used logging library writing the same lines. Prints our rate divided by theirs.

#include "Logging/QdrLogger.h"

#include "SharedMemoryCleanup.h"

#include <benchmark/benchmark.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr uint32_t RingRecords = 10000;
constexpr uint32_t RecordLength = 256;

const std::string& RingName() {
    static const std::string name = "PxBenchLog" + std::to_string(getpid());
    return name;
}

QDR::Logging::CoreSharedLogger& Shared() {
    static QDR::Logging::CoreSharedLogger shared(RingName().c_str(), RingRecords, RecordLength);
    return shared;
}

QDR::Logging::CoreLogger& Ours() {
    static QDR::Logging::CoreLogger log(&Shared());
    return log;
}

spdlog::logger& Theirs() {
    static auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(RingRecords);
    static spdlog::logger log("bench", sink);
    return log;
}

const std::string CodeLine = "<t012345678<o 9876543210";

void BM_OurRing(benchmark::State& state) {
    auto& log = Ours();
    const void* address = &state;
    int item = int(state.thread_index()) * 1000000;
    for (auto _ : state) {
        log.Log("Item ", item, " in pocket ", 3, " code line ", CodeLine, " at ",
                QDR::StringFormat::ptr_obj(address), " ok ", true);
        ++item;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OurRing)->Threads(1)->Threads(4)->UseRealTime();

void BM_SpdlogRing(benchmark::State& state) {
    auto& log = Theirs();
    const void* address = &state;
    int item = int(state.thread_index()) * 1000000;
    for (auto _ : state) {
        log.info("Item {} in pocket {} code line {} at 0x{:016X} ok {}", item, 3, CodeLine,
                 reinterpret_cast<uintptr_t>(address), true);
        ++item;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpdlogRing)->Threads(1)->Threads(4)->UseRealTime();

// Console output as usual, plus the rates kept for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            auto rate = run.counters.find("items_per_second");
            if (run.run_type == Run::RT_Iteration && rate != run.counters.end())
                m_Rates[run.benchmark_name()] = rate->second.value;
        }
    }
    void PrintRatios() const {
        for (const char* threads : {"1", "4"}) {
            std::string suffix = std::string("/real_time/threads:") + threads;
            auto ours = m_Rates.find("BM_OurRing" + suffix);
            auto theirs = m_Rates.find("BM_SpdlogRing" + suffix);
            if (ours == m_Rates.end() || theirs == m_Rates.end() || theirs->second <= 0)
                continue;
            std::printf("ratio ours/spdlog, %s thread(s): %.2f (%.0f vs %.0f records/s)\n", threads,
                        ours->second / theirs->second, ours->second, theirs->second);
        }
    }

private:
    std::map<std::string, double> m_Rates;
};

bool SameLines() {
    // Both sides must write the same text for the comparison to mean anything.
    const void* address = &CodeLine;
    std::string ours = QDR::StringFormat::format("Item ", 7, " in pocket ", 3, " code line ", CodeLine, " at ",
                                                 QDR::StringFormat::ptr_obj(address), " ok ", true);
    std::string theirs = fmt::format("Item {} in pocket {} code line {} at 0x{:016X} ok {}", 7, 3, CodeLine,
                                     reinterpret_cast<uintptr_t>(address), true);
    if (ours != theirs)
        std::fprintf(stderr, "the two sides format differently:\n%s\n%s\n", ours.c_str(), theirs.c_str());
    return ours == theirs;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv) || !SameLines())
        return 1;
    Ours();
    Theirs();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    // Benchmarks remove the segments they made; the product never does.
    pellix::test::RemoveRingSegments(RingName());
    return 0;
}
