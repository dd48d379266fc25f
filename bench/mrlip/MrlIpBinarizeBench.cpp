// An A4 page at 300 dpi (2480 x 3508) from the page generator, drawn once: rows of E-13B code
// lines above a halftone photograph on offset paper. On it: the fixed slice beside Leptonica's
// pixThresholdToBinary, error diffusion beside pixDitherToBinary, and the adaptive-region method
// beside pixSauvolaBinarizeTiled. Prints our speed over the library's for each.
#include "MrlIp/Binalize.h"
#include "MrlSynth/GreyPage.h"
#include "RunTimes.h"

#include <leptonica/allheaders.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const mrlsynth::GreyPage& page() {
    static const mrlsynth::GreyPage p = mrlsynth::MakeGreyPage({});
    return p;
}

PIX* leptonicaPage() {
    const auto& g = page();
    PIX* pix = pixCreate(static_cast<l_int32>(g.width), static_cast<l_int32>(g.height), 8);
    for (long y = 0; y < g.height; ++y) {
        l_uint32* row = pixGetData(pix) + y * pixGetWpl(pix);
        for (long x = 0; x < g.width; ++x)
            SET_DATA_BYTE(row, x, g.pixels[static_cast<size_t>(y * g.width + x)]);
    }
    return pix;
}

void runMethod(benchmark::State& state, uint32_t method, int32_t first, int32_t slice) {
    const auto& g = page();
    const long sync = (g.width + 31) / 32 * 4;
    std::vector<unsigned char> out(static_cast<size_t>(sync * g.height));
    tagMRLIMAGEINFO s{104, const_cast<unsigned char*>(g.pixels.data()), 0, 0, g.width, g.height, g.width,
                      g.pixels.size(), 8, 1, 0, 0, 300, 300};
    tagMRLIMAGEINFO d{104, out.data(), 0, 0, g.width, g.height, sync, out.size(), 1, 1, 0, 0, 300, 300};
    for (auto _ : state) {
        tagBINFUNCINFO r{};
        r.dwSize = 32;
        r.dwMethod = method;
        r.lSliceFirst = first;
        r.lSlice = slice;
        if (BinalizeRectEx(&d, &s, &r) != 0 || IpGetLastError() != 0)
            state.SkipWithError("binarisation failed");
        ReleaseBinalizeHandle(&r);
        benchmark::DoNotOptimize(out.data());
    }
}

void FixedSlice(benchmark::State& state) { runMethod(state, 0, 128, 128); }
BENCHMARK(FixedSlice)->Unit(benchmark::kMillisecond);

void LeptonicaThresholdToBinary(benchmark::State& state) {
    PIX* pix = leptonicaPage();
    for (auto _ : state) {
        PIX* b = pixThresholdToBinary(pix, 128);
        benchmark::DoNotOptimize(b);
        pixDestroy(&b);
    }
    pixDestroy(&pix);
}
BENCHMARK(LeptonicaThresholdToBinary)->Unit(benchmark::kMillisecond);

void ErrorDiffusion(benchmark::State& state) { runMethod(state, 1, 128, 128); }
BENCHMARK(ErrorDiffusion)->Unit(benchmark::kMillisecond);

void LeptonicaDitherToBinary(benchmark::State& state) {
    PIX* pix = leptonicaPage();
    for (auto _ : state) {
        PIX* b = pixDitherToBinary(pix);
        benchmark::DoNotOptimize(b);
        pixDestroy(&b);
    }
    pixDestroy(&pix);
}
BENCHMARK(LeptonicaDitherToBinary)->Unit(benchmark::kMillisecond);

void AdaptiveRegion(benchmark::State& state) { runMethod(state, 8, 127, 127); }
BENCHMARK(AdaptiveRegion)->Unit(benchmark::kMillisecond);

void LeptonicaSauvolaTiled(benchmark::State& state) {
    PIX* pix = leptonicaPage();
    for (auto _ : state) {
        PIX* b = nullptr;
        if (pixSauvolaBinarizeTiled(pix, 8, 0.35f, 1, 1, nullptr, &b) != 0)
            state.SkipWithError("Sauvola failed");
        benchmark::DoNotOptimize(b);
        pixDestroy(&b);
    }
    pixDestroy(&pix);
}
BENCHMARK(LeptonicaSauvolaTiled)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    page();
    RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto print = [&reporter](const char* what, const char* ours, const char* theirs) {
        if (auto r = reporter.Ratio(ours, theirs))
            std::printf("%s: our speed over the library's %.2f\n", what, *r);
    };
    print("fixed slice vs pixThresholdToBinary", "FixedSlice", "LeptonicaThresholdToBinary");
    print("error diffusion vs pixDitherToBinary", "ErrorDiffusion", "LeptonicaDitherToBinary");
    print("adaptive region vs pixSauvolaBinarizeTiled", "AdaptiveRegion", "LeptonicaSauvolaTiled");
    benchmark::Shutdown();
    return 0;
}
