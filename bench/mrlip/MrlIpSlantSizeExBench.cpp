// The type-13 slant-and-size detector through its entry point, with the image chain's records, on
// a 6 x 2.75 inch check at 300 dpi skewed 3 degrees: one side (lamp shadow above the top edge) and
// a front/back pair, whole and in 64-line strips, beside OpenCV's threshold, findContours and
// minAreaRect on the same side (on both sides for the pair). Prints the speed ratios and each
// one's worst corner error against the drawn truth.
#include "DocumentBox.h"
#include "MrlIp/DetectSlantAndSizeEx.h"
#include "MrlSynth/ScannedSide.h"
#include "RunTimes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

namespace {

mrlsynth::SideSpec checkSpec(int lampSide) {
    mrlsynth::SideSpec spec;
    spec.skewDeg = 3;
    spec.leftMm = 25;
    spec.topMm = 20;
    spec.imageHeightMm = lampSide > 0 ? 120 : 130;
    spec.optics.lampSide = lampSide;
    spec.optics.backingReflectance = 0.92;
    return spec;
}

const mrlsynth::ScannedSide& side() {
    static const mrlsynth::ScannedSide s = mrlsynth::drawScannedSide(checkSpec(+1));
    return s;
}

const mrlsynth::DuplexPair& pair() {
    static const mrlsynth::DuplexPair p = mrlsynth::drawDuplexPair(checkSpec(-1), 12);
    return p;
}

tagMRLIMAGEINFO describe(const mrlsynth::ScannedSide& s, long first, long lines) {
    return {104, const_cast<unsigned char*>(s.pixels.data()) + first * s.sync, 0, 0, s.width, lines, s.sync,
            uint64_t(s.sync * lines), 8, 1, 0, 0, s.xdpi, s.ydpi};
}

using documentbox::cornerError;

double cornerError(const mrlsynth::SideTruth& truth, const Mrl::tagPOINT* lt, double lift = 0) {
    // lt points at leftTop, rightTop, leftBottom, rightBottom.
    double found[4][2];
    for (int i = 0; i < 4; ++i)
        found[i][0] = double(lt[i].x), found[i][1] = double(lt[i].y) + lift;
    return cornerError(truth, found);
}

double g_errors[6] = {-1, -1, -1, -1, -1, -1};

struct Request {
    tagDETECTSLANTSIZEEX_ONERADIATE_EX rec{};
    tagDETECTSLANTSIZEEX_SCANNERINFO scanner{};
    tagDETECTSLANTSIZEEX_SCANINFO scan{};
    tagDETECTSLANTSIZEEX_SETTINGINFO setting{};
    Request(const mrlsynth::ScannedSide& s, bool duplex, long offset) {
        rec.basic.dwSize = sizeof rec;
        rec.basic.dwType = 13;
        rec.basic.dwResultFlags = 31;
        rec.pScannerInfo = &scanner;
        rec.pScanInfo = &scan;
        rec.pSettingInfo = &setting;
        scanner.cbsize = sizeof scanner;
        for (int64_t& v : scanner.sensorPos)
            v = -1;
        scanner.duplex_offset = offset;
        scan.cbsize = sizeof scan;
        scan.shadowID = duplex ? 0 : 1;
        scan.topMargin = long(s.truth.top) - 10;
        scan.bottomMargin = s.height - long(s.truth.bottom);
        scan.DuplexScan = duplex;
        setting.cbsize = sizeof setting;
        for (int64_t* v : {&setting.simplex_edge_th[0], &setting.simplex_edge_th[1], &setting.duplex_edge_th[0],
                           &setting.duplex_edge_th[1], &setting.duplex_br_th[0], &setting.duplex_br_th[1]})
            *v = -1;
    }
    int32_t phase(int32_t p, tagMRLIMAGEINFO* image) {
        rec.basic.dwPhase = p;
        return DetectSlantAndSizeEx(image, &rec.basic);
    }
};

void oneSide(benchmark::State& state, long strip, int slot) {
    const auto& s = side();
    Request q(s, false, 0);
    for (auto _ : state) {
        q.phase(4, nullptr);
        tagMRLIMAGEINFO d = describe(s, 0, s.height);
        d.lpImage = nullptr;
        if (q.phase(0, &d) != 0)
            state.SkipWithError("set-up");
        for (long y = 0; y < s.height; y += strip) {
            const long n = std::min(strip, s.height - y);
            tagMRLIMAGEINFO part = describe(s, y, n);
            const int32_t p = strip >= s.height ? 1 : (y == 0 ? 1 : (y + n >= s.height ? 3 : 2));
            if (q.phase(p, &part) != 0)
                state.SkipWithError("strip");
        }
        if (q.phase(6, nullptr) != 0)
            state.SkipWithError("result");
        benchmark::DoNotOptimize(q.rec.basic.leftTop);
    }
    g_errors[slot] = cornerError(s.truth, &q.rec.basic.leftTop);
    q.phase(4, nullptr);
}

void pairOf(benchmark::State& state, long strip, int slot) {
    const auto& p = pair();
    Request q(p.front, true, p.backOffsetLines);
    const long h = p.front.height;
    for (auto _ : state) {
        q.phase(4, nullptr);
        tagMRLIMAGEINFO d = describe(p.front, 0, h), b = describe(p.back, 0, h);
        q.scan.pImg = &b;
        if (strip >= h) {
            if (q.phase(5, &d) != 0)
                state.SkipWithError("page");
        } else {
            d.lpImage = nullptr;
            if (q.phase(0, &d) != 0)
                state.SkipWithError("set-up");
            for (long y = 0; y < h; y += strip) {
                const long n = std::min(strip, h - y);
                tagMRLIMAGEINFO f = describe(p.front, y, n), bb = describe(p.back, y, n);
                q.scan.pImg = &bb;
                if (q.phase(y == 0 ? 1 : (y + n >= h ? 3 : 2), &f) != 0)
                    state.SkipWithError("strip");
            }
        }
        q.scan.pImg = nullptr;
        if (q.phase(6, nullptr) != 0)
            state.SkipWithError("result");
        benchmark::DoNotOptimize(q.scan.leftTop);
    }
    // The back comes out moved up by the lines it lags.
    g_errors[slot] = std::max(cornerError(p.front.truth, &q.rec.basic.leftTop),
                              cornerError(p.back.truth, &q.scan.leftTop, double(p.backOffsetLines)));
    q.phase(4, nullptr);
}

void SideWhole(benchmark::State& state) { oneSide(state, side().height, 0); }
void SideStrips64(benchmark::State& state) { oneSide(state, 64, 1); }
void PairWhole(benchmark::State& state) { pairOf(state, pair().front.height, 2); }
void PairStrips64(benchmark::State& state) { pairOf(state, 64, 3); }
BENCHMARK(SideWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(SideStrips64)->Unit(benchmark::kMillisecond);
BENCHMARK(PairWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(PairStrips64)->Unit(benchmark::kMillisecond);

// Threshold, the largest outer contour, its rotated bounding box.
double openCvOnce(const mrlsynth::ScannedSide& s, cv::Mat& binary, cv::Point2f box[4]) {
    const cv::Mat page(int(s.height), int(s.width), CV_8UC1, const_cast<unsigned char*>(s.pixels.data()), size_t(s.sync));
    // Halfway between the paper's level (0.85 / 0.90 of 255: 241) and the white backing's (255).
    if (!documentbox::largestContourBox(page, binary, 248, cv::THRESH_BINARY_INV, box))
        return -1;
    return cornerError(s.truth.corners, box);
}

void OpenCvSide(benchmark::State& state) {
    cv::Mat binary;
    cv::Point2f box[4];
    double e = -1;
    for (auto _ : state) {
        e = openCvOnce(side(), binary, box);
        benchmark::DoNotOptimize(box);
    }
    g_errors[4] = e;
}
void OpenCvPair(benchmark::State& state) {
    cv::Mat binary;
    cv::Point2f box[4];
    double e = -1;
    for (auto _ : state) {
        e = std::max(openCvOnce(pair().front, binary, box), openCvOnce(pair().back, binary, box));
        benchmark::DoNotOptimize(box);
    }
    g_errors[5] = e;
}
BENCHMARK(OpenCvSide)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenCvPair)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    side();
    pair();
    RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto print = [&reporter](const char* what, const char* ours, const char* theirs, int mine, int lib) {
        if (auto r = reporter.Ratio(ours, theirs))
            std::printf("%s: our speed over the library's %.2f; worst corner %.2f px against %.2f px\n", what, *r,
                        g_errors[mine], g_errors[lib]);
    };
    print("type 13, one side, whole", "SideWhole", "OpenCvSide", 0, 4);
    print("type 13, one side, 64-line strips", "SideStrips64", "OpenCvSide", 1, 4);
    print("type 13, pair, whole", "PairWhole", "OpenCvPair", 2, 5);
    print("type 13, pair, 64-line strips", "PairStrips64", "OpenCvPair", 3, 5);
    benchmark::Shutdown();
    return 0;
}
