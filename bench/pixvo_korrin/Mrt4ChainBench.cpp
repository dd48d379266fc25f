// An A4 page at 300 dpi in colour (2480 x 3508, 26 MB) in 20 strips through the chain's strip calls
// with do-nothing steps, beside glibc's memcpy of the page. The chain collects the strips and joins
// them once, so its bound is one copy of the page into a fresh buffer.
#include "PixvoKorrin/PixvoMRT4.h"
#include "RunTimes.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Mrl::Pixvo::CImg;
using namespace Mrl::Pixvo::MRT4;

constexpr long kWidth = 2480, kHeight = 3508, kStrips = 20;

Mrl::tagIMAGEINFO desc(long height) {
    Mrl::tagIMAGEINFO d{};
    d.dwSize = 104;
    d.lWidth = kWidth;
    d.lHeight = height;
    d.lBps = 8;
    d.lSpp = 3;
    d.lSync = kWidth * 3;
    d.tImageSize = static_cast<unsigned long>(d.lSync * height);
    d.lXResolution = d.lYResolution = 300;
    return d;
}

void BM_ChainStrips(benchmark::State& state) {
    tagFILTERSIMPLEXINFO record{};
    record.ulSize = sizeof record;
    record.scanInfo = record.outputInfo = desc(kHeight);
    record.normal.ulSize = 168;
    record.special.ulSize = 104;
    void* chain = createPixvo();
    std::vector<unsigned char> pixels(static_cast<size_t>(kWidth * 3 * kHeight));
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>(i * 7);
    const long lines = kHeight / kStrips;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<CImg> strips(kStrips);
        for (long s = 0; s < kStrips; ++s) {
            const long height = s + 1 < kStrips ? lines : kHeight - lines * (kStrips - 1);
            strips[s].createImg(kWidth, height, 8, 3, 0, 300, 300);
            std::memcpy(strips[s].getImage(), pixels.data() + s * lines * kWidth * 3, strips[s].getImageSize());
        }
        CImg page;
        state.ResumeTiming();
        int result = FilterSimplexFirst(chain, page, strips[0], &record);
        for (long s = 1; s + 1 < kStrips; ++s)
            result |= FilterSimplexMiddle(chain, page, strips[s], &record);
        result |= FilterSimplexLast(chain, page, strips[kStrips - 1], &record);
        if (result != 0 || page.getHeight() != kHeight)
            state.SkipWithError("the chain did not give the page back");
        benchmark::DoNotOptimize(page.getImage());
        state.PauseTiming();
        page.deleteImg();
        state.ResumeTiming();
    }
    deletePixvo(chain);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}

void BM_Memcpy(benchmark::State& state) {
    std::vector<unsigned char> source(static_cast<size_t>(kWidth * 3 * kHeight), 1), target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}

// The same copy into a buffer fresh from the allocator, as the chain's joined page is.
void BM_MemcpyFresh(benchmark::State& state) {
    std::vector<unsigned char> source(static_cast<size_t>(kWidth * 3 * kHeight), 1);
    for (auto _ : state) {
        auto* target = static_cast<unsigned char*>(std::malloc(source.size()));
        std::memcpy(target, source.data(), source.size());
        benchmark::DoNotOptimize(target);
        std::free(target);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}

BENCHMARK(BM_ChainStrips)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyFresh)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    if (auto ratio = reporter.Ratio("BM_ChainStrips", "BM_Memcpy"))
        std::printf("A4 300 dpi colour in 20 strips     speed ours/glibc memcpy %.2fx; target >= 0.50\n", *ratio);
    if (auto ratio = reporter.Ratio("BM_ChainStrips", "BM_MemcpyFresh"))
        std::printf("  (beside memcpy into a fresh buffer: %.2fx)\n", *ratio);
    benchmark::Shutdown();
    return 0;
}
