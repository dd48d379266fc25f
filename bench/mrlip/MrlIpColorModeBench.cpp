// The colour test's reducer beside OpenCV's area resize on a 300 dpi cheque side in colour, and the
// colour-mode decision on whole colour, grey-photograph and text sides. Prints the reducer's speed
// ratio and each decision's milliseconds against the 10 ms per side target.
#include "DetectColorInternal.h"
#include "MrlSynth/ColourPages.h"
#include "RunTimes.h"

#include <opencv2/imgproc.hpp>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr long kDpi = 300;
const long kWidth = 152 * kDpi * 10 / 254, kHeight = 70 * kDpi * 10 / 254; // 6 x 2.75 in

const mrlsynth::ColourPage& side(int kind) {
    static const mrlsynth::ColourPage pages[3] = {mrlsynth::colourPrintPage(kWidth, kHeight, kDpi),
                                                  mrlsynth::photoPage(kWidth, kHeight, kDpi),
                                                  mrlsynth::colourOf(mrlsynth::textPage(kWidth, kHeight, kDpi))};
    return pages[kind];
}

tagMRLIMAGEINFO info(const mrlsynth::ColourPage& p) {
    tagMRLIMAGEINFO d{};
    d.dwSize = 104;
    d.lpImage = const_cast<unsigned char*>(p.pixels.data());
    d.lWidth = p.width;
    d.lHeight = p.height;
    d.lSync = p.width * 3;
    d.lBps = 8;
    d.lSpp = 3;
    d.lXResolution = d.lYResolution = p.resolution;
    return d;
}

void Reducer(benchmark::State& state) {
    const auto& p = side(0);
    const tagMRLIMAGEINFO d = info(p);
    for (auto _ : state) {
        Mrl::detail::CMrlResCon c;
        c.init(p.width, p.height, kDpi, kDpi, 75, 75);
        c.image(d);
        tagMRLIMAGEINFO out{};
        std::vector<unsigned char> buffer;
        c.getResultImage(out, buffer);
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(Reducer)->Unit(benchmark::kMillisecond);

void OpenCvAreaResize(benchmark::State& state) {
    const auto& p = side(0);
    const cv::Mat in(int(p.height), int(p.width), CV_8UC3, const_cast<unsigned char*>(p.pixels.data()));
    for (auto _ : state) {
        cv::Mat out;
        cv::resize(in, out, cv::Size(int(p.width * 75 / kDpi), int(p.height * 75 / kDpi)), 0, 0, cv::INTER_AREA);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(OpenCvAreaResize)->Unit(benchmark::kMillisecond);

uint32_t g_modes[3];

void decision(benchmark::State& state, int kind) {
    const auto& p = side(kind);
    tagMRLIMAGEINFO d = info(p);
    for (auto _ : state) {
        tagDETECT_COLOR_INFO color{};
        color.dwSize = 424;
        color.lWidth = p.width;
        color.lHeight = p.height;
        color.lXResolution = color.lYResolution = kDpi;
        color.dwThresholdMode = 2;
        tagDETECT_GRAY_INFO gray{};
        gray.dwSize = 120;
        gray.bBinarizeThreshold = gray.bGrayThresholdA = gray.bGrayThresholdB = 64;
        gray.lLevel = 2;
        gray.bWhiteThreshold = 200;
        gray.lLeftMargin = gray.lRightMargin = kDpi * 20 / 254;
        tagDETECTCOLORMODEINFO mode{32, 0x800081, 0, 0, &color, &gray};
        if (DetectColorMode(&d, &mode) != 0)
            state.SkipWithError("decision failed");
        g_modes[kind] = mode.dwResult;
    }
}
void ColourModeColourSide(benchmark::State& state) { decision(state, 0); }
void ColourModePhotoSide(benchmark::State& state) { decision(state, 1); }
void ColourModeTextSide(benchmark::State& state) { decision(state, 2); }
BENCHMARK(ColourModeColourSide)->Unit(benchmark::kMillisecond);
BENCHMARK(ColourModePhotoSide)->Unit(benchmark::kMillisecond);
BENCHMARK(ColourModeTextSide)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    side(0);
    RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (auto r = reporter.Ratio("Reducer", "OpenCvAreaResize"))
        std::printf("reducer to 75 dpi: our speed over OpenCV's area resize %.2f\n", *r);
    const char* names[3] = {"ColourModeColourSide", "ColourModePhotoSide", "ColourModeTextSide"};
    for (int i = 0; i < 3; ++i)
        if (auto r = reporter.Ratio(names[i], names[i]))
            std::printf("%s: mode 0x%x\n", names[i], g_modes[i]);
    benchmark::Shutdown();
    return 0;
}
