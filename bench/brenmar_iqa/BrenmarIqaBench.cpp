// Every image check of a 200-dpi front (8.5 by 4 inches, a business check on the dark frame, with
// printed lines, text strokes, a code line band and speckles), through the driver and one by one.
// No other library runs these checks: the figure is the time per front against the 5 ms budget,
// printed at the end.

#include "Iqa.h"
#include "TestState.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1700, kHeight = 800, kDpi = 200;
// Every test bit but the grey measures and the write-back cleanings.
constexpr int kAllChecks = 0x2000000 | 0x200000 | 0x100000 | 0x80000 | 0x1000 | 0x400 | 0x200 | 0x100 | 0x80 |
                           0x40 | 0x20 | 0x10 | 0x1 | 0x800000;

std::vector<uint8_t> Front() {
    const int bpl = kWidth / 8;
    std::vector<uint8_t> rows(size_t(bpl) * kHeight, 0);
    auto ink = [&](int x0, int y0, int x1, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                rows[size_t(y) * bpl + x / 8] |= uint8_t(0x80 >> (x & 7));
    };
    // The frame round a check of 8.5 by 3.5 inches placed 0.2 inch down, skewed by 4 lines.
    ink(0, 0, kWidth, 40);
    for (int x = 0; x < kWidth; ++x)
        ink(x, 740 + 4 * x / kWidth, x + 1, kHeight);
    std::mt19937 rng(7);
    for (int line : {200, 330, 460})
        ink(150, line, 1500, line + 2);
    for (int k = 0; k < 600; ++k) {
        const int x = 100 + int(rng() % 1400), y = 80 + int(rng() % 560);
        ink(x, y, x + 2 + int(rng() % 12), y + 2 + int(rng() % 20));
    }
    for (int k = 0; k < 60; ++k) // the code line band, 0.25 inch above the bottom edge
        ink(200 + 20 * k, 660, 212 + 20 * k, 684);
    for (int k = 0; k < 300; ++k) {
        const int x = 60 + int(rng() % 1580), y = 60 + int(rng() % 660);
        ink(x, y, x + 1, y + 1);
    }
    return rows;
}

IQAImage Load(const std::vector<uint8_t>& rows) {
    IQAImage i{};
    i.IQAWidth = kWidth;
    i.IQAHeight = kHeight;
    i.IQABytesPerLine = kWidth / 8;
    i.IQAXResolution = i.IQAYResolution = kDpi;
    i.IQAImageSize = 24000;
    i.IQABits = static_cast<uint8_t*>(std::malloc(rows.size() + 36000));
    std::memcpy(i.IQABits, rows.data(), rows.size());
    return i;
}

std::map<std::string, double> gMs;

void AllChecks(benchmark::State& state) {
    const auto rows = Front();
    char code[] = "T021000021T 1234567890U 0123", ocr[] = "T021000021T 1234567890U 0123",
         conf[] = "9999999999999999999999999999";
    int status[32];
    for (auto _ : state) {
        IQAImage image = Load(rows);
        benchmark::DoNotOptimize(brm::iqa::TestIQADocument(0, nullptr, kAllChecks, 2000, 5, 60, code, ocr, conf, 100,
                                                           600, 21, 8, status, &image));
    }
}
BENCHMARK(AllChecks)->Unit(benchmark::kMillisecond);

template <typename F>
void Single(benchmark::State& state, F check) {
    const auto rows = Front();
    IQAImage image = Load(rows);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(image.IQABits, rows.data(), rows.size());
        image.IQAWidth = kWidth;
        image.IQAHeight = kHeight;
        image.IQABytesPerLine = kWidth / 8;
        state.ResumeTiming();
        benchmark::DoNotOptimize(check(&image));
    }
    std::free(image.IQABits);
}

using namespace brm::iqa;
BENCHMARK_CAPTURE(Single, AutoCrop, [](IQAImage* i) { return IQAAutoCrop(i); })->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Single, Speckles4x4, [](IQAImage* i) { return CleanDocument(4, 4, 1, i); })
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Single, Skew, [](IQAImage* i) {
    int slope;
    LineTable lines;
    return IQAFindShortLines(VerifySkew(&slope, i) | 16, i, lines);
})->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Single, Blots, [](IQAImage* i) { return IQATestBlob(100, 100, kWidth, kHeight, i); })
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Single, Bands, [](IQAImage* i) { return IQATestBlob(600, 50, kWidth, kDpi, i); })
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Single, Streaks, [](IQAImage* i) { return IQAStreaks(i); })->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Single, Endorsement, [](IQAImage* i) { return VerifyEndorsement(100, 600, 21, 8, i); })
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Single, Density, [](IQAImage* i) { return IQADensity(i); })->Unit(benchmark::kMicrosecond);

class Summary : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs)
            gMs[r.benchmark_name()] = r.GetAdjustedRealTime() *
                                      (r.time_unit == benchmark::kMillisecond ? 1.0 : 0.001);
    }
};

} // namespace

int main(int argc, char** argv) {
    brm::test::SetScannerState({200, 240, 200, 1});
    benchmark::Initialize(&argc, argv);
    Summary reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto all = gMs.find("AllChecks");
    if (all != gMs.end())
        std::printf("all checks of a 200-dpi front: %.2f ms (budget 5 ms, ratio %.2f)\n", all->second,
                    5.0 / all->second);
    return 0;
}
