// An A4 page at 300 dpi (2480 x 3508), drawn once: a light sheet with rows of E-13B code lines in
// dark ink whose upper edges carry a reddish and lower edges a bluish fringe, as a colour scanner
// with separate colour lines sees them. On it: the 3×3 edge enhancement (filter 10, kernel
// 5c − N − S − E − W) beside OpenCV's filter2D with that kernel on the gray page, and colour-gap
// correction beside one Leptonica RGB-to-luminance pass on the colour page. Prints the ratios.
#include "MrlIp/ColorGap.h"
#include "MrlIp/Edge.h"
#include "MrlSynth/CodeLineImage.h"
#include "RunTimes.h"

#include <leptonica/allheaders.h>
#include <opencv2/imgproc.hpp>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr long kWidth = 2480, kHeight = 3508;

struct Pages {
    std::vector<unsigned char> colour, gray;
};

const Pages& pages() {
    static const Pages p = [] {
        Pages out;
        out.colour.assign(static_cast<size_t>(kWidth * kHeight * 3), 236);
        mrlsynth::ImageSettings settings;
        settings.resolution = 300;
        settings.bits = 8;
        const auto line = mrlsynth::MakeCodeLineImage(micrmodel::Font::E13B, "<012345678<:987654321:0123456;", settings);
        for (long top = 40; top + line.height < kHeight; top += line.height + 20) {
            for (long y = 0; y < line.height; ++y)
                for (long x = 0; x < line.width && x + 60 < kWidth; ++x) {
                    if (line.data[y * line.rowBytes + x] >= 128)
                        continue;
                    unsigned char* q = out.colour.data() + ((top + y) * kWidth + x + 60) * 3;
                    q[0] = q[1] = q[2] = 24;
                    const long above = y > 0 ? line.data[(y - 1) * line.rowBytes + x] : 255;
                    const long below = y + 1 < line.height ? line.data[(y + 1) * line.rowBytes + x] : 255;
                    if (above >= 128) {
                        unsigned char* f = q - kWidth * 3;
                        f[0] = 200, f[1] = 120, f[2] = 104;
                    }
                    if (below >= 128) {
                        unsigned char* f = q + kWidth * 3;
                        f[0] = 96, f[1] = 104, f[2] = 232;
                    }
                }
        }
        out.gray.resize(static_cast<size_t>(kWidth * kHeight));
        for (long i = 0; i < kWidth * kHeight; ++i) {
            const unsigned char* c = out.colour.data() + 3 * i;
            out.gray[i] = static_cast<unsigned char>((c[0] + 2 * c[1] + c[2]) / 4);
        }
        return out;
    }();
    return p;
}

tagMRLIMAGEINFO desc(unsigned char* pixels, long spp) {
    tagMRLIMAGEINFO d{};
    d.dwSize = 104;
    d.lpImage = pixels;
    d.lWidth = kWidth;
    d.lHeight = kHeight;
    d.lSync = kWidth * spp;
    d.tImageSize = static_cast<uint64_t>(d.lSync * kHeight);
    d.lBps = 8;
    d.lSpp = spp;
    d.lXResolution = d.lYResolution = 300;
    return d;
}

void EdgeEnhance3x3(benchmark::State& state) {
    const auto& src = pages().gray;
    std::vector<unsigned char> out(src.size());
    tagMRLIMAGEINFO s = desc(const_cast<unsigned char*>(src.data()), 1), d = desc(out.data(), 1);
    for (auto _ : state) {
        tagEDGEINFO info{};
        info.dwSize = 24;
        info.dwType = 10;
        info.hHandle = reinterpret_cast<void*>(1);
        d.lHeight = kHeight;
        if (EdgeFuncEx(&d, &s, &info) != 0)
            state.SkipWithError("edge enhancement failed");
        ReleaseEdgeFuncHandle(&info);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(EdgeEnhance3x3)->Unit(benchmark::kMillisecond);

void OpenCvFilter2D3x3(benchmark::State& state) {
    const auto& src = pages().gray;
    cv::Mat in(static_cast<int>(kHeight), static_cast<int>(kWidth), CV_8UC1, const_cast<unsigned char*>(src.data()));
    cv::Mat out(in.size(), CV_8UC1);
    const cv::Mat kernel = (cv::Mat_<float>(3, 3) << 0, -1, 0, -1, 5, -1, 0, -1, 0);
    for (auto _ : state) {
        cv::filter2D(in, out, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(OpenCvFilter2D3x3)->Unit(benchmark::kMillisecond);

void ColorGapCorrection(benchmark::State& state) {
    std::vector<unsigned char> page = pages().colour;
    std::vector<unsigned char> out(page.size());
    tagMRLIMAGEINFO s = desc(page.data(), 3), d = desc(out.data(), 3);
    for (auto _ : state) {
        COLORGAPINFO info{};
        info.dwSize = 160;
        info.bLast = 1;
        d.lHeight = kHeight;
        if (ColorGapCorrect(&d, &s, &info) != 0)
            state.SkipWithError("colour-gap correction failed");
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(ColorGapCorrection)->Unit(benchmark::kMillisecond);

void LeptonicaRGBToLuminance(benchmark::State& state) {
    const auto& colour = pages().colour;
    PIX* pix = pixCreate(static_cast<l_int32>(kWidth), static_cast<l_int32>(kHeight), 32);
    for (long y = 0; y < kHeight; ++y) {
        l_uint32* row = pixGetData(pix) + y * pixGetWpl(pix);
        for (long x = 0; x < kWidth; ++x) {
            const unsigned char* c = colour.data() + (y * kWidth + x) * 3;
            composeRGBPixel(c[0], c[1], c[2], row + x);
        }
    }
    for (auto _ : state) {
        PIX* gray = pixConvertRGBToLuminance(pix);
        benchmark::DoNotOptimize(gray);
        pixDestroy(&gray);
    }
    pixDestroy(&pix);
}
BENCHMARK(LeptonicaRGBToLuminance)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    pages();
    RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto print = [&reporter](const char* what, const char* ours, const char* theirs) {
        if (auto r = reporter.Ratio(ours, theirs))
            std::printf("%s: our speed over the library's %.2f\n", what, *r);
    };
    print("3x3 edge enhancement vs filter2D", "EdgeEnhance3x3", "OpenCvFilter2D3x3");
    print("colour-gap correction vs RGB-to-luminance", "ColorGapCorrection", "LeptonicaRGBToLuminance");
    benchmark::Shutdown();
    return 0;
}
