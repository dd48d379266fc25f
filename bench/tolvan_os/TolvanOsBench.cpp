// CRC-32 of the OS layer beside zlib's on the same buffers, and log lines per second through the
// OS layer to an application callback.

#include "Crc32Static.h"
#include "cmn.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

const std::vector<unsigned char>& Buffer() {
    static const std::vector<unsigned char> bytes = [] {
        std::vector<unsigned char> b(1 << 20);
        std::mt19937 random(42);
        for (auto& c : b)
            c = static_cast<unsigned char>(random());
        return b;
    }();
    return bytes;
}

void BM_OurCrc32(benchmark::State& state) {
    const auto& bytes = Buffer();
    const auto length = static_cast<unsigned int>(state.range(0));
    unsigned int crc = 0;
    for (auto _ : state) {
        CCrc32Static::BufferCrc32(bytes.data(), length, crc);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}
BENCHMARK(BM_OurCrc32)->Arg(4096)->Arg(1 << 20);

void BM_ZlibCrc32(benchmark::State& state) {
    const auto& bytes = Buffer();
    const auto length = static_cast<uInt>(state.range(0));
    uLong crc = 0;
    for (auto _ : state) {
        crc = crc32(crc32(0, nullptr, 0), bytes.data(), length);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}
BENCHMARK(BM_ZlibCrc32)->Arg(4096)->Arg(1 << 20);

std::atomic<unsigned long> gReceived{0};
void CountingCallback(char* line) {
    if (line[0] != '\0')
        gReceived.fetch_add(1, std::memory_order_relaxed);
}

// Logging switched off, an application callback set: every line is built and handed over.
void BM_LogLinesToCallback(benchmark::State& state) {
    if (state.thread_index() == 0) {
        cmnDisableLog();
        cmnSetLogCallback(CountingCallback);
    }
    unsigned int item = static_cast<unsigned int>(state.thread_index()) * 1000000;
    for (auto _ : state) {
        cmnLog(__FILE__, __LINE__, EVENT, "DEVICE ID:%u SN:%s Feeding SET_ITEM_OUTPUT ID %u (%d%%)", 1u,
               "SX00001234", item++, 50);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    if (state.thread_index() == 0)
        cmnSetLogCallback(nullptr);
}
BENCHMARK(BM_LogLinesToCallback)->Threads(1)->Threads(4)->UseRealTime();

// Console output as usual, plus the rates kept for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            auto rate = run.counters.find("bytes_per_second");
            if (run.run_type == Run::RT_Iteration && rate != run.counters.end())
                m_Rates[run.benchmark_name()] = rate->second.value;
        }
    }
    void PrintRatios() const {
        for (const char* size : {"4096", "1048576"}) {
            auto ours = m_Rates.find(std::string("BM_OurCrc32/") + size);
            auto theirs = m_Rates.find(std::string("BM_ZlibCrc32/") + size);
            if (ours == m_Rates.end() || theirs == m_Rates.end() || theirs->second <= 0)
                continue;
            std::printf("CRC-32 ours/zlib on %s bytes: %.2f (%.0f vs %.0f MB/s)%s\n", size,
                        ours->second / theirs->second, ours->second / 1e6, theirs->second / 1e6,
                        std::string(size) == "1048576" ? "; target 0.80" : "");
        }
    }

private:
    std::map<std::string, double> m_Rates;
};

bool SameResults() {
    const auto& bytes = Buffer();
    for (unsigned int length : {1u, 4096u, 1u << 20}) {
        unsigned int ours = 0;
        CCrc32Static::BufferCrc32(bytes.data(), length, ours);
        if (ours != crc32(crc32(0, nullptr, 0), bytes.data(), length)) {
            std::fprintf(stderr, "the two CRC-32s differ on %u bytes\n", length);
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv) || !SameResults())
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
