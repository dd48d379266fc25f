// Page measures on a check side at 300 dpi: text slant beside Leptonica's pixFindSkew, edge counts
// beside an XOR of shifted images counted by OpenCV, the outline beside OpenCV's contours and hull,
// and the background painting and resolution detection of a colour side on their own. Prints our
// speed over the library's for each pair at the end.
#include "MrlIp/Binalize.h"
#include "MrlIp/DetectWidth.h"
#include "MrlIp/PageMeasures.h"
#include "MrlSynth/ScannedSide.h"
#include "RunTimes.h"

#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct Side {
    mrlsynth::ScannedSide gray, colour;
    std::vector<unsigned char> bits; // 1 dark, rows of sync bytes
    long sync = 0;
    cv::Mat mask;                    // 255 dark
};

const Side& side() {
    static const Side s = [] {
        Side out;
        mrlsynth::SideSpec spec;
        spec.skewDeg = 1.2;
        out.gray = mrlsynth::drawScannedSide(spec);
        spec.bits = 24;
        out.colour = mrlsynth::drawScannedSide(spec);
        const long W = out.gray.width, H = out.gray.height;
        out.sync = (W + 31) / 32 * 4;
        out.bits.assign(static_cast<size_t>(out.sync * H), 0);
        out.mask = cv::Mat(static_cast<int>(H), static_cast<int>(W), CV_8U, cv::Scalar(0));
        for (long y = 0; y < H; ++y)
            for (long x = 0; x < W; ++x)
                if (out.gray.pixels[y * out.gray.sync + x] < 128) {
                    out.bits[y * out.sync + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
                    out.mask.at<unsigned char>(static_cast<int>(y), static_cast<int>(x)) = 255;
                }
        return out;
    }();
    return s;
}

tagMRLIMAGEINFO bilevel(std::vector<unsigned char>& bits) {
    const Side& s = side();
    tagMRLIMAGEINFO d{};
    d.dwSize = sizeof d;
    d.lpImage = bits.data();
    d.lWidth = s.gray.width;
    d.lHeight = s.gray.height;
    d.lSync = s.sync;
    d.tImageSize = bits.size();
    d.lBps = d.lSpp = 1;
    d.lXResolution = d.lYResolution = 300;
    return d;
}

tagMRLIMAGEINFO described(mrlsynth::ScannedSide& page, long spp) {
    tagMRLIMAGEINFO d{};
    d.dwSize = sizeof d;
    d.lpImage = page.pixels.data();
    d.lWidth = page.width;
    d.lHeight = page.height;
    d.lSync = page.sync;
    d.tImageSize = page.pixels.size();
    d.lBps = 8;
    d.lSpp = spp;
    d.lXResolution = d.lYResolution = 300;
    return d;
}

void TextSlant(benchmark::State& state) {
    std::vector<unsigned char> bits = side().bits;
    tagMRLIMAGEINFO d = bilevel(bits);
    tagDETECTTEXTSLANTINFO info{};
    info.dwSize = sizeof info;
    for (auto _ : state) {
        DetectTextSlant(&d, &info);
        benchmark::DoNotOptimize(info.dAngle);
    }
}
BENCHMARK(TextSlant)->Unit(benchmark::kMillisecond);

void LeptonicaFindSkew(benchmark::State& state) {
    const Side& s = side();
    PIX* pix = pixCreate(static_cast<l_int32>(s.gray.width), static_cast<l_int32>(s.gray.height), 1);
    for (long y = 0; y < s.gray.height; ++y)
        for (long x = 0; x < s.gray.width; ++x)
            if ((s.bits[y * s.sync + x / 8] >> (7 - x % 8)) & 1)
                pixSetPixel(pix, static_cast<l_int32>(x), static_cast<l_int32>(y), 1);
    for (auto _ : state) {
        l_float32 angle = 0, conf = 0;
        pixFindSkew(pix, &angle, &conf);
        benchmark::DoNotOptimize(angle);
    }
    pixDestroy(&pix);
}
BENCHMARK(LeptonicaFindSkew)->Unit(benchmark::kMillisecond);

void EdgeCount(benchmark::State& state) {
    std::vector<unsigned char> bits = side().bits;
    tagMRLIMAGEINFO d = bilevel(bits);
    tagCOUNT_EDGE_INFO info{};
    info.dwSize = sizeof info;
    info.rcArea = {59, 59, d.lWidth - 59, d.lHeight - 59};
    for (auto _ : state) {
        CountEdge(&d, &info);
        benchmark::DoNotOptimize(info.dwEdgeCountX);
    }
}
BENCHMARK(EdgeCount)->Unit(benchmark::kMillisecond);

void OpenCvShiftedXorCount(benchmark::State& state) {
    const cv::Mat& m = side().mask;
    const cv::Rect area(59, 59, m.cols - 118, m.rows - 118);
    cv::Mat x, y;
    for (auto _ : state) {
        cv::bitwise_xor(m(area), m(area + cv::Point(1, 0)), x);
        cv::bitwise_xor(m(area), m(area + cv::Point(0, 1)), y);
        benchmark::DoNotOptimize(cv::countNonZero(x) + cv::countNonZero(y));
    }
}
BENCHMARK(OpenCvShiftedXorCount)->Unit(benchmark::kMillisecond);

void Outline(benchmark::State& state) {
    std::vector<unsigned char> bits = side().bits;
    tagMRLIMAGEINFO d = bilevel(bits);
    for (auto _ : state) {
        tagDETOUTLINEINFO info{};
        info.dwSize = sizeof info;
        info.dwEraseLen1 = info.dwEraseLen2 = 2000;
        DetectOutline(&d, &info);
        ReleaseOutline(&info);
    }
}
BENCHMARK(Outline)->Unit(benchmark::kMillisecond);

void OpenCvContoursAndHull(benchmark::State& state) {
    cv::Mat light;
    cv::bitwise_not(side().mask, light);
    for (auto _ : state) {
        std::vector<std::vector<cv::Point>> contours;
        cv::findContours(light, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
        size_t best = 0;
        for (size_t i = 1; i < contours.size(); ++i)
            if (contours[i].size() > contours[best].size())
                best = i;
        std::vector<cv::Point> hull;
        if (!contours.empty())
            cv::convexHull(contours[best], hull);
        benchmark::DoNotOptimize(hull.data());
    }
}
BENCHMARK(OpenCvContoursAndHull)->Unit(benchmark::kMillisecond);

// The chain's calls on a colour side: background painting (on a fresh copy each time) and the
// effective resolution.
void ColourSidePaint(benchmark::State& state) {
    mrlsynth::ScannedSide page = side().colour;
    for (auto _ : state) {
        state.PauseTiming();
        page.pixels = side().colour.pixels;
        state.ResumeTiming();
        tagMRLIMAGEINFO d = described(page, 3);
        tagCOLOR_SATURATION_INFO info{};
        info.dwSize = 104;
        info.dwOperation = 4;
        info.lReservedLevel = -1;
        info.lEdgeThreshold = 15;
        info.rightTop = {d.lWidth, 0};
        info.leftBottom = {0, d.lHeight};
        info.rightBottom = {d.lWidth, d.lHeight};
        benchmark::DoNotOptimize(ColorSaturation(&d, &info));
    }
}
BENCHMARK(ColourSidePaint)->Unit(benchmark::kMillisecond);

void ColourSideResolution(benchmark::State& state) {
    mrlsynth::ScannedSide page = side().colour;
    tagMRLIMAGEINFO d = described(page, 3);
    for (auto _ : state) {
        tagDETECT_RESOLUTION_INFO info{};
        info.dwSize = sizeof info;
        info.dwOperation = 4;
        info.lWidth = d.lWidth;
        info.lHeight = d.lHeight;
        info.lXResolution = info.lYResolution = 300;
        info.lEdgeThreshold = info.lCompareFactor = info.lCellSize = -1;
        benchmark::DoNotOptimize(DetectResolution(&d, &info));
    }
}
BENCHMARK(ColourSideResolution)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    side();
    RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto print = [&reporter](const char* what, const char* ours, const char* theirs) {
        if (auto r = reporter.Ratio(ours, theirs))
            std::printf("%s: our speed over the library's %.2f\n", what, *r);
    };
    print("text slant beside pixFindSkew", "TextSlant", "LeptonicaFindSkew");
    print("edge counts beside shifted XOR and countNonZero", "EdgeCount", "OpenCvShiftedXorCount");
    print("outline beside findContours and convexHull", "Outline", "OpenCvContoursAndHull");
    benchmark::Shutdown();
    return 0;
}
