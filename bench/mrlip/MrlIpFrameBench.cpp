// Corners and slant of a duplex page's combined outline (a 6 x 2.75 inch check at 300 dpi, skewed 3
// degrees; for every column the first and the last row on the document, from the drawn truth): the
// from-frame detector as the duplex chain calls it beside OpenCV's minAreaRect on the same points.
// Prints the speed ratio and each one's worst corner error against the truth.
#include "DetectSlantAndSizeEx_FromFrame.h"
#include "MrlIp/DetectSlantAndSizeEx.h"
#include "MrlSynth/ScannedSide.h"
#include "RunTimes.h"

#include <opencv2/imgproc.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct Outline {
    mrlsynth::DuplexPair pair;
    std::vector<int64_t> top, bottom;
    std::vector<cv::Point> points;
};

const Outline& outline() {
    static const Outline o = [] {
        Outline out;
        mrlsynth::SideSpec spec;
        spec.skewDeg = 3;
        spec.imageHeightMm = 120;
        spec.optics.lampSide = -1;
        out.pair = mrlsynth::drawDuplexPair(spec, 0);
        const auto& t = out.pair.front.truth;
        const long W = out.pair.front.width;
        out.top.assign(size_t(W), -1);
        out.bottom.assign(size_t(W), -1);
        for (long x = 0; x < W; ++x) {
            const double c = x + 0.5;
            double lo = 1e300, hi = -1e300;
            for (int i = 0; i < 4; ++i) {
                const double* a = t.corners[i];
                const double* b = t.corners[(i + 1) % 4];
                if ((a[0] - c) * (b[0] - c) > 0 || a[0] == b[0])
                    continue;
                const double y = a[1] + (c - a[0]) / (b[0] - a[0]) * (b[1] - a[1]);
                lo = std::min(lo, y);
                hi = std::max(hi, y);
            }
            if (lo > hi)
                continue;
            const long first = long(std::ceil(lo - 0.5)), last = long(std::floor(hi - 0.5));
            if (first > last)
                continue;
            out.top[size_t(x)] = first;
            out.bottom[size_t(x)] = last;
            out.points.emplace_back(int(x), int(first));
            out.points.emplace_back(int(x), int(last));
        }
        return out;
    }();
    return o;
}

double g_errors[2];

double cornerError(const double (&truth)[4][2], const double (&found)[4][2]) {
    double worst = 0;
    for (const auto& c : truth) {
        double best = 1e300;
        for (const auto& f : found)
            best = std::min(best, std::hypot(f[0] + 0.5 - c[0], f[1] + 0.5 - c[1]));
        worst = std::max(worst, best);
    }
    return worst;
}

void FromFrameOutline(benchmark::State& state) {
    const Outline& o = outline();
    tagMRLIMAGEINFO page{};
    page.dwSize = 104;
    page.lWidth = o.pair.front.width;
    page.lHeight = o.pair.front.height;
    page.lXResolution = page.lYResolution = 300;
    tagDETECTSLANTSIZEEX_FROMFRAME r;
    for (auto _ : state) {
        std::memset(&r, 0, sizeof r);
        r.basic.dwSize = sizeof r;
        r.basic.dwType = 10;
        r.basic.dwResultFlags = 7;
        r.dwMode = 33;
        r.dwCount = uint32_t(o.top.size());
        r.pNear = o.top.data();
        r.pFar = o.bottom.data();
        for (int32_t phase : {0, 6, 4}) {
            r.basic.dwPhase = phase;
            if (DetectSlantAndSizeEx(&page, &r.basic) != 0)
                state.SkipWithError("detector failed");
        }
        benchmark::DoNotOptimize(r);
    }
    const double found[4][2] = {{double(r.basic.leftTop.x), double(r.basic.leftTop.y)},
                                {double(r.basic.rightTop.x), double(r.basic.rightTop.y)},
                                {double(r.basic.leftBottom.x), double(r.basic.leftBottom.y)},
                                {double(r.basic.rightBottom.x), double(r.basic.rightBottom.y)}};
    g_errors[0] = cornerError(o.pair.front.truth.corners, found);
}
BENCHMARK(FromFrameOutline)->Unit(benchmark::kMillisecond);

void OpenCvMinAreaRect(benchmark::State& state) {
    const Outline& o = outline();
    cv::Point2f box[4];
    for (auto _ : state) {
        cv::minAreaRect(o.points).points(box);
        benchmark::DoNotOptimize(box);
    }
    double found[4][2];
    for (int i = 0; i < 4; ++i)
        found[i][0] = box[i].x, found[i][1] = box[i].y;
    g_errors[1] = cornerError(o.pair.front.truth.corners, found);
}
BENCHMARK(OpenCvMinAreaRect)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    outline();
    RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (auto r = reporter.Ratio("FromFrameOutline", "OpenCvMinAreaRect"))
        std::printf("frame outline at 300 dpi: our speed over the library's %.2f; worst corner %.2f px against %.2f px\n",
                    *r, g_errors[0], g_errors[1]);
    benchmark::Shutdown();
    return 0;
}
