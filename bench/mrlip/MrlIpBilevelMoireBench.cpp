// Generated A4 pages, drawn once: type at 300 dpi (grey, and bilevel as a bilevel scanner gives
// it) and an offset halftone screen at 600 dpi. On them: dot erasing beside Leptonica's
// selection of components larger than 3 by 3, the notch-and-bump pattern filter beside a 3 by 3
// opening, and moiré reduction from 600 to 300 dpi beside Leptonica's smoothed half-size scaling.
// Prints the ratios.
#include "MrlIp/BinFilter.h"
#include "MrlIp/ReduceMoire.h"
#include "MrlSynth/FilterPages.h"
#include "RunTimes.h"

#include <leptonica/allheaders.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr long kWidth = 2480, kHeight = 3508;

const mrlsynth::BitPage& bitPage() {
    static const mrlsynth::BitPage p = mrlsynth::bilevelOf(mrlsynth::textPage(kWidth, kHeight, 300, 1));
    return p;
}

const mrlsynth::GreyPage& screenPage() {
    static const mrlsynth::GreyPage p = mrlsynth::halftonePage(2 * kWidth, 2 * kHeight, 600, 1);
    return p;
}

tagMRLIMAGEINFO desc(unsigned char* pixels, long width, long height, long sync, long bps, long dpi) {
    tagMRLIMAGEINFO d{};
    d.dwSize = 104;
    d.lpImage = pixels;
    d.lWidth = width;
    d.lHeight = height;
    d.lSync = sync;
    d.tImageSize = static_cast<uint64_t>(sync * height);
    d.lBps = bps;
    d.lSpp = 1;
    d.lXResolution = d.lYResolution = dpi;
    return d;
}

PIX* bitPix() {
    const auto& b = bitPage();
    PIX* pix = pixCreate(static_cast<l_int32>(b.width), static_cast<l_int32>(b.height), 1);
    for (long y = 0; y < b.height; ++y) {
        l_uint32* row = pixGetData(pix) + y * pixGetWpl(pix);
        for (long x = 0; x < b.width; ++x)
            if ((b.bits[static_cast<size_t>(y * b.sync + x / 8)] >> (7 - x % 8)) & 1)
                SET_DATA_BIT(row, x);
    }
    return pix;
}

void EraseDotPage(benchmark::State& state) {
    auto src = bitPage().bits;
    std::vector<unsigned char> out(src.size());
    const auto& b = bitPage();
    for (auto _ : state) {
        tagMRLIMAGEINFO s = desc(src.data(), b.width, b.height, b.sync, 1, 300);
        tagMRLIMAGEINFO d = desc(out.data(), b.width, b.height, b.sync, 1, 300);
        tagERASEDOTINFO info{16, 1, nullptr};
        if (EraseDot(&d, &s, &info) != 1)
            state.SkipWithError("dot erasing failed");
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(EraseDotPage)->Unit(benchmark::kMillisecond);

void LeptonicaSelectBySize(benchmark::State& state) {
    PIX* pix = bitPix();
    for (auto _ : state) {
        PIX* kept = pixSelectBySize(pix, 3, 3, 8, L_SELECT_IF_EITHER, L_SELECT_IF_GT, nullptr);
        benchmark::DoNotOptimize(kept);
        pixDestroy(&kept);
    }
    pixDestroy(&pix);
}
BENCHMARK(LeptonicaSelectBySize)->Unit(benchmark::kMillisecond);

void PatternFilterPage(benchmark::State& state) {
    auto src = bitPage().bits;
    std::vector<unsigned char> out(src.size());
    const auto& b = bitPage();
    for (auto _ : state) {
        tagMRLIMAGEINFO s = desc(src.data(), b.width, b.height, b.sync, 1, 300);
        tagMRLIMAGEINFO d = desc(out.data(), b.width, b.height, b.sync, 1, 300);
        tagBINFILTERINFO info{32, 3, 0, nullptr, nullptr};
        if (BinFilter(&d, &s, &info) != 0)
            state.SkipWithError("pattern filter failed");
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(PatternFilterPage)->Unit(benchmark::kMillisecond);

void LeptonicaOpenBrick3x3(benchmark::State& state) {
    PIX* pix = bitPix();
    for (auto _ : state) {
        PIX* opened = pixOpenBrick(nullptr, pix, 3, 3);
        benchmark::DoNotOptimize(opened);
        pixDestroy(&opened);
    }
    pixDestroy(&pix);
}
BENCHMARK(LeptonicaOpenBrick3x3)->Unit(benchmark::kMillisecond);

// The horizontal pass writes over its source: each run works on the lines the last one left,
// which costs the same.
void ReduceMoire600To300(benchmark::State& state) {
    auto src = screenPage().pixels;
    const long w = screenPage().width, h = screenPage().height;
    std::vector<unsigned char> out(static_cast<size_t>((w / 2) * (h / 2)));
    for (auto _ : state) {
        tagREDUCEMOIREFILTERINFO info{};
        info.dwSize = sizeof info;
        info.lSrcWidth = w;
        info.lSrcHeight = h;
        info.lSrcXResolution = info.lSrcYResolution = 600;
        info.lDstWidth = w / 2;
        info.lDstHeight = h / 2;
        info.lDstXResolution = info.lDstYResolution = 300;
        ReduceMoire(nullptr, nullptr, &info);
        info.dwType = 5;
        tagMRLIMAGEINFO s = desc(src.data(), w, h, w, 8, 600);
        tagMRLIMAGEINFO d = desc(out.data(), w / 2, h / 2, w / 2, 8, 300);
        if (ReduceMoire(&d, &s, &info) != 0 || d.lHeight != h / 2)
            state.SkipWithError("moire reduction failed");
        info.dwType = 4;
        ReduceMoire(nullptr, nullptr, &info);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(ReduceMoire600To300)->Unit(benchmark::kMillisecond);

void LeptonicaScaleSmoothHalf(benchmark::State& state) {
    const auto& g = screenPage();
    PIX* pix = pixCreate(static_cast<l_int32>(g.width), static_cast<l_int32>(g.height), 8);
    for (long y = 0; y < g.height; ++y) {
        l_uint32* row = pixGetData(pix) + y * pixGetWpl(pix);
        for (long x = 0; x < g.width; ++x)
            SET_DATA_BYTE(row, x, g.pixels[static_cast<size_t>(y * g.width + x)]);
    }
    for (auto _ : state) {
        PIX* half = pixScaleSmooth(pix, 0.5f, 0.5f);
        benchmark::DoNotOptimize(half);
        pixDestroy(&half);
    }
    pixDestroy(&pix);
}
BENCHMARK(LeptonicaScaleSmoothHalf)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    bitPage();
    screenPage();
    RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto print = [&reporter](const char* what, const char* ours, const char* theirs) {
        if (auto r = reporter.Ratio(ours, theirs))
            std::printf("%s: our speed over the library's %.2f\n", what, *r);
    };
    print("dot erasing vs pixSelectBySize", "EraseDotPage", "LeptonicaSelectBySize");
    print("pattern filter vs pixOpenBrick 3x3", "PatternFilterPage", "LeptonicaOpenBrick3x3");
    print("moire 600 to 300 dpi vs pixScaleSmooth 0.5", "ReduceMoire600To300", "LeptonicaScaleSmoothHalf");
    benchmark::Shutdown();
    return 0;
}
