// One side of a check, 9 inches long at 300 dpi (2700 scan lines of 1050 grey pixels): shading
// compensation, scan lines to a bitmap and 300 to 200 dpi, each beside a copy of the same bytes.
// No library does these jobs, so the copy is the yardstick. Prints the ratios at the end.

#include "LoadScanLines.h"

#include "../brenmar_support/MedianCpuTimes.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kLines = 2700;
constexpr int kPixels = 1050;

struct Side {
    std::vector<unsigned char> lines;
    std::unique_ptr<brm::CLoadScanLines> scanner = std::make_unique<brm::CLoadScanLines>();
    std::vector<unsigned char> dib; // the side as a bitmap, for the conversion
    Side() : lines(size_t(kLines) * kPixels) {
        std::mt19937 random(5);
        for (auto& b : lines)
            b = static_cast<unsigned char>(60 + random() % 150);
        auto& s = *scanner;
        s.m_width = kPixels;
        s.m_bitsPerPixel = 8;
        s.m_stride = kPixels;
        s.m_lineCount = kLines;
        s.m_lines = lines.data();
        s.m_kind = 2;
        s.m_bitmapWord1 = 300;
        s.m_tableMode = 3;
        s.m_tablePixels = kPixels;
        std::vector<unsigned char> white(3000), black(3000);
        for (int p = 0; p < 3000; ++p) {
            white[p] = static_cast<unsigned char>(220 + random() % 30);
            black[p] = static_cast<unsigned char>(10 + random() % 20);
        }
        s.LoadProfile(white.data(), 1, 3000);
        s.LoadProfile(black.data(), 0, 3000);
        s.BuildCompensationTable(0, 33, 34, 33);
        s.CLSCreateDIB(1, 1, 0);
        dib.assign(s.CLSGetDIB(), s.CLSGetDIB() + s.CLSGetDIBSize());
    }
};

Side& TheSide() {
    static Side side;
    return side;
}

void BM_CopySameBytes(benchmark::State& state) {
    Side& side = TheSide();
    std::vector<unsigned char> copy(side.lines.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), side.lines.data(), side.lines.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(side.lines.size()));
}

void BM_Compensate(benchmark::State& state) {
    Side& side = TheSide();
    for (auto _ : state) {
        benchmark::DoNotOptimize(side.scanner->Compensate(0, 0, 0, 0, 0));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(side.lines.size()));
}

void BM_ScanLinesToDib(benchmark::State& state) {
    Side& side = TheSide();
    for (auto _ : state) {
        benchmark::DoNotOptimize(side.scanner->CLSCreateDIB(1, 1, 0));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(side.lines.size()));
}

void BM_Convert300To200(benchmark::State& state) {
    Side& side = TheSide();
    brm::CDibVRK dib;
    for (auto _ : state) {
        dib.AtachExternalDIB(side.dib.data());
        benchmark::DoNotOptimize(dib.Convert300DpiTo200Dpi());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(side.lines.size()));
}

BENCHMARK(BM_CopySameBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Compensate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanLinesToDib)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Convert300To200)->Unit(benchmark::kMicrosecond);

// The ratio of a copy's time to ours.
void PrintRatio(const MedianCpuTimes& reporter, const char* what, const std::string& ours) {
    if (auto ratio = reporter.Ratio(ours, "BM_CopySameBytes"))
        std::printf("%-36s speed ours/copy %.2fx; target >= 0.25\n", what, *ratio);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    MedianCpuTimes reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    PrintRatio(reporter, "shading compensation", "BM_Compensate");
    PrintRatio(reporter, "scan lines to bitmap", "BM_ScanLinesToDib");
    PrintRatio(reporter, "300 to 200 dpi", "BM_Convert300To200");
    return 0;
}
