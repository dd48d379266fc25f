// A 6 x 2.75 inch check at 300 dpi, skewed 3 degrees, drawn once on a dark backing and once on a
// white backing roller with the lamp's shadow above its top edge. The dark-background detector and
// the one-sided (shadow) detector, whole and in 64-line strips, beside OpenCV's threshold,
// findContours and minAreaRect on the same side. Prints the speed ratios and each one's worst
// corner error against the drawn truth.
#include "DetectSize3.h"
#include "DocumentBox.h"
#include "MrlSynth/DarkSide.h"
#include "MrlSynth/ScannedSide.h"
#include "RunTimes.h"
#include "SideEdge.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using Mrl::Ip::CDetectSize3;
using Mrl::Ip::CDetectSlantAndSize_SideEdge;
using documentbox::cornerError;

const MrlSynth::ScannedSide& darkSide() {
    static const MrlSynth::ScannedSide s = [] {
        MrlSynth::DarkSideSpec spec;
        spec.skewDeg = 3;
        return MrlSynth::drawDarkSide(spec);
    }();
    return s;
}

const mrlsynth::ScannedSide& lightSide() {
    static const mrlsynth::ScannedSide s = [] {
        mrlsynth::SideSpec spec;
        spec.skewDeg = 3;
        spec.leftMm = 25;
        spec.topMm = 20;
        spec.imageHeightMm = 120;
        spec.optics.lampSide = +1;
        spec.optics.backingReflectance = 0.92;
        return mrlsynth::drawScannedSide(spec);
    }();
    return s;
}

double g_errors[6] = {-1, -1, -1, -1, -1, -1};

tagMRLIMAGEINFO darkInfo(long first, long lines) {
    const auto& s = darkSide();
    tagMRLIMAGEINFO i{};
    i.dwSize = 104;
    i.lpImage = const_cast<unsigned char*>(s.pixels.data()) + first * s.stride;
    i.lWidth = s.width;
    i.lHeight = lines;
    i.lSync = s.stride;
    i.lBps = 8;
    i.lSpp = 1;
    i.lXResolution = s.xdpi;
    i.lYResolution = s.ydpi;
    return i;
}

void darkDetector(benchmark::State& state, long strip, int slot) {
    const auto& s = darkSide();
    CDetectSlantAndSize_SideEdge::tagOPTION o{};
    o.dwSize = 136;
    o.lPaperLevel = 50;
    o.lMinRun = 2000;
    o.lSideMargin = 1500;
    Mrl::tagPOINT corners[4];
    for (auto _ : state) {
        CDetectSlantAndSize_SideEdge d;
        const auto whole = darkInfo(0, s.height);
        d.Initialize(&whole, &o);
        for (long y = 0; y < s.height; y += strip) {
            const auto part = darkInfo(y, std::min(strip, s.height - y));
            d.Image(&part);
        }
        d.Calc(&o);
        int64_t rect[4];
        Mrl::tagPOINT slant;
        d.GetResult(rect, &slant, corners);
        benchmark::DoNotOptimize(corners);
    }
    double found[4][2];
    for (int i = 0; i < 4; ++i)
        found[i][0] = double(corners[i].x), found[i][1] = double(corners[i].y);
    g_errors[slot] = cornerError(s.truth, found);
}

void DarkBackgroundWhole(benchmark::State& state) { darkDetector(state, darkSide().height, 0); }
void DarkBackgroundStrips64(benchmark::State& state) { darkDetector(state, 64, 1); }
BENCHMARK(DarkBackgroundWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(DarkBackgroundStrips64)->Unit(benchmark::kMillisecond);

void oneSided(benchmark::State& state, long strip, int slot) {
    const auto& s = lightSide();
    CDetectSize3::tagOPTION o{};
    o.dwSize = sizeof o;
    for (int64_t* v : {&o.ptSensor1[0], &o.ptSensor1[1], &o.ptSensor2[0], &o.ptSensor2[1]})
        *v = -1;
    o.lThreshold1 = 50;
    o.lThreshold2 = 10;
    o.lMargin = 0;
    o.bShadowTop = 1;
    o.lTopMargin = long(s.truth.top) - 10;
    o.lTailMargin = s.height - long(s.truth.bottom);
    CDetectSize3::tagDETECTSIZEINFO info{};
    auto set = [&](long first, long lines) {
        return Mrl::Ip::CImg::tagIMGSET{const_cast<unsigned char*>(s.pixels.data()) + first * s.sync,
                                        s.width, lines, s.sync, s.xdpi, s.ydpi, 8, 0};
    };
    for (auto _ : state) {
        CDetectSize3 d;
        d.Initialize(set(0, s.height), o);
        for (long y = 0; y < s.height; y += strip)
            d.mid(set(y, std::min(strip, s.height - y)));
        info = {};
        info.dwSize = sizeof info;
        d.result(info, o);
        benchmark::DoNotOptimize(info);
    }
    double found[4][2];
    for (int i = 0; i < 4; ++i)
        found[i][0] = double(info.P[i].x), found[i][1] = double(info.P[i].y);
    g_errors[slot] = cornerError(s.truth, found);
}

void OneSidedWhole(benchmark::State& state) { oneSided(state, lightSide().height, 2); }
void OneSidedStrips64(benchmark::State& state) { oneSided(state, 64, 3); }
BENCHMARK(OneSidedWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(OneSidedStrips64)->Unit(benchmark::kMillisecond);

// Threshold, the largest outer contour, its rotated bounding box.
void openCv(benchmark::State& state, const cv::Mat& page, double level, int type, const double (&truth)[4][2],
            int slot) {
    cv::Point2f box[4];
    cv::Mat binary;
    for (auto _ : state) {
        if (!documentbox::largestContourBox(page, binary, level, type, box))
            state.SkipWithError("no contour");
        benchmark::DoNotOptimize(box);
    }
    g_errors[slot] = cornerError(truth, box);
}

void OpenCvDarkBackground(benchmark::State& state) {
    const auto& s = darkSide();
    const cv::Mat page(int(s.height), int(s.width), CV_8UC1, const_cast<unsigned char*>(s.pixels.data()), size_t(s.stride));
    // The same level the dark-background detector takes for paper.
    openCv(state, page, 50, cv::THRESH_BINARY, s.truth.corners, 4);
}
void OpenCvShadowedSide(benchmark::State& state) {
    const auto& s = lightSide();
    const cv::Mat page(int(s.height), int(s.width), CV_8UC1, const_cast<unsigned char*>(s.pixels.data()), size_t(s.sync));
    // Halfway between the paper's level (0.85 / 0.90 of 255: 241) and the white backing's (255).
    openCv(state, page, 248, cv::THRESH_BINARY_INV, s.truth.corners, 5);
}
BENCHMARK(OpenCvDarkBackground)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenCvShadowedSide)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    darkSide();
    lightSide();
    RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto print = [&reporter](const char* what, const char* ours, const char* theirs, int mine, int lib) {
        if (auto r = reporter.Ratio(ours, theirs))
            std::printf("%s: our speed over the library's %.2f; worst corner %.2f px against %.2f px\n", what, *r,
                        g_errors[mine], g_errors[lib]);
    };
    print("dark background, whole", "DarkBackgroundWhole", "OpenCvDarkBackground", 0, 4);
    print("dark background, 64-line strips", "DarkBackgroundStrips64", "OpenCvDarkBackground", 1, 4);
    print("shadowed side, whole", "OneSidedWhole", "OpenCvShadowedSide", 2, 5);
    print("shadowed side, 64-line strips", "OneSidedStrips64", "OpenCvShadowedSide", 3, 5);
    benchmark::Shutdown();
    return 0;
}
