// The chain's tone and colour steps beside the libraries that do the same job, on an A4 page at
// 300 dpi (2480 x 3508) and a personal check at 200 dpi (6 x 2.75 in, 1200 x 550): colour to grey
// against Leptonica's pixConvertRGBToGray with the same weights, the gamma tables against OpenCV's
// cv::LUT with the same tables, the sRGB matrix against cv::transform with the same matrix.
// Everything runs on one thread, as the chain does. Prints our speed over the library's for each
// figure at the end.
#include "PixvoKorrin/ColorToGray.h"
#include "PixvoKorrin/GRC.h"
#include "PixvoKorrin/GammaBuilder.h"
#include "PixvoKorrin/SRGBConversion.h"
#include "RunTimes.h"

#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>
#include <opencv2/core.hpp>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Mrl::Pixvo::CImg;

struct Size {
    long width, height;
    const char* name;
};
constexpr Size kSizes[] = {{2480, 3508, "A4 300 dpi"}, {1200, 550, "check 200 dpi"}};

// Paper with noise and darker strokes, the same bytes for every program.
std::vector<unsigned char> drawn(const Size& s, long spp) {
    std::vector<unsigned char> pixels(size_t(s.width * s.height * spp));
    std::mt19937 random(7);
    for (long y = 0; y < s.height; ++y)
        for (long x = 0; x < s.width; ++x) {
            const bool ink = (y % 90) == 45 || ((x / 10 + y / 17) % 23 == 0 && (y % 90) > 50);
            const int base = ink ? 50 : 215;
            for (long k = 0; k < spp; ++k)
                pixels[size_t((y * s.width + x) * spp + k)] = uint8_t(base + int(random() % 17) - 8 + 5 * k);
        }
    return pixels;
}

CImg image(const Size& s, long spp) {
    CImg page;
    page.createImg(s.width, s.height, 8, spp, Mrl::PIXEL_ORDER, 300, 300);
    const auto pixels = drawn(s, spp);
    std::memcpy(page.getImage(), pixels.data(), pixels.size());
    return page;
}

cv::Mat mat(const Size& s, long spp) {
    cv::Mat m(int(s.height), int(s.width), spp == 3 ? CV_8UC3 : CV_8UC1);
    const auto pixels = drawn(s, spp);
    std::memcpy(m.data, pixels.data(), pixels.size());
    return m;
}

Mrl::Pixvo::tagGRCINFO tables() {
    Mrl::Pixvo::tagGRCINFO r{};
    r.ulSize = sizeof r;
    Mrl::Pixvo::MRT4::GammaBuilderImp::buildGrayGamma(r.ucTables[0], 256, 150, 5);
    Mrl::Pixvo::MRT4::GammaBuilderImp::buildColorGamma(r.ucTables[1], 256, 150, 5);
    std::memcpy(r.ucTables[2], r.ucTables[1], 256);
    std::memcpy(r.ucTables[3], r.ucTables[1], 256);
    return r;
}

void BM_OurColorToGray(benchmark::State& state) {
    const Size& s = kSizes[state.range(0)];
    const CImg colour = image(s, 3);
    for (auto _ : state) {
        state.PauseTiming();
        CImg page = colour;
        state.ResumeTiming();
        if (Mrl::Pixvo::CColorToGray::ColorToGray(page) != 0)
            state.SkipWithError("no grey page");
        benchmark::DoNotOptimize(page.getImage());
    }
}

void BM_LeptonicaRGBToGray(benchmark::State& state) {
    const Size& s = kSizes[state.range(0)];
    const auto pixels = drawn(s, 3);
    PIX* pix = pixCreate(int(s.width), int(s.height), 32);
    for (long y = 0; y < s.height; ++y) {
        l_uint32* line = pixGetData(pix) + y * pixGetWpl(pix);
        for (long x = 0; x < s.width; ++x) {
            const unsigned char* p = &pixels[size_t((y * s.width + x) * 3)];
            composeRGBPixel(p[0], p[1], p[2], &line[x]);
        }
    }
    for (auto _ : state) {
        PIX* grey = pixConvertRGBToGray(pix, 0.299f, 0.587f, 0.114f);
        benchmark::DoNotOptimize(grey);
        pixDestroy(&grey);
    }
    pixDestroy(&pix);
}

void BM_OurGRC(benchmark::State& state) {
    const Size& s = kSizes[state.range(0)];
    CImg page = image(s, state.range(1));
    const auto r = tables();
    for (auto _ : state) {
        if (Mrl::Pixvo::CGRC::GRC(page, r) != 0)
            state.SkipWithError("not mapped");
        benchmark::DoNotOptimize(page.getImage());
    }
}

void BM_OpenCvLUT(benchmark::State& state) {
    const Size& s = kSizes[state.range(0)];
    const long spp = state.range(1);
    cv::Mat page = mat(s, spp);
    const auto r = tables();
    cv::Mat lut(1, 256, spp == 3 ? CV_8UC3 : CV_8UC1);
    for (int i = 0; i < 256; ++i)
        for (long k = 0; k < spp; ++k)
            lut.data[i * spp + k] = spp == 3 ? r.ucTables[1 + k][i] : r.ucTables[0][i];
    cv::Mat out(page.size(), page.type());
    for (auto _ : state) {
        cv::LUT(page, lut, out);
        benchmark::DoNotOptimize(out.data);
    }
}

void BM_OurSRGB(benchmark::State& state) {
    const Size& s = kSizes[state.range(0)];
    CImg page = image(s, 3);
    Mrl::Pixvo::MRT4::CSRGBConversion step;
    Mrl::Pixvo::MRT4::tagSRGBCONVERSIONINFO r{sizeof r, 0, {}};
    step.setInfo(page, &r);
    for (auto _ : state) {
        if (step.SRGBConversion(page) != 0)
            state.SkipWithError("not converted");
        benchmark::DoNotOptimize(page.getImage());
    }
}

void BM_OpenCvTransform(benchmark::State& state) {
    const Size& s = kSizes[state.range(0)];
    cv::Mat page = mat(s, 3);
    long m[3][3];
    Mrl::Pixvo::MRT4::getSRGBMatrixFeeder(m, 0);
    cv::Matx33f matrix;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            matrix(i, j) = float(m[i][j]) / 1024.0f;
    cv::Mat out(page.size(), page.type());
    for (auto _ : state) {
        cv::transform(page, out, matrix);
        benchmark::DoNotOptimize(out.data);
    }
}

// Ours and the library's one after the other for each page, so that both run under the same load
// of the machine.
void registerPair(const char* ours, void (*our)(benchmark::State&), const char* theirs,
                  void (*their)(benchmark::State&), std::initializer_list<std::vector<int64_t>> arguments) {
    for (const auto& a : arguments)
        for (auto* b : {benchmark::RegisterBenchmark(ours, our), benchmark::RegisterBenchmark(theirs, their)})
            b->Args(a)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
}

void registerAll() {
    registerPair("BM_OurColorToGray", BM_OurColorToGray, "BM_LeptonicaRGBToGray", BM_LeptonicaRGBToGray, {{0}, {1}});
    registerPair("BM_OurGRC", BM_OurGRC, "BM_OpenCvLUT", BM_OpenCvLUT, {{0, 1}, {0, 3}, {1, 1}, {1, 3}});
    registerPair("BM_OurSRGB", BM_OurSRGB, "BM_OpenCvTransform", BM_OpenCvTransform, {{0}, {1}});
}

void PrintRatio(const RunTimesReporter& reporter, const char* what, const std::string& ours,
                const std::string& theirs, const char* library, int size) {
    if (auto ratio = reporter.Ratio(ours, theirs))
        std::printf("%-22s %-14s speed ours/%s %.2fx; target >= 1.00\n", what, kSizes[size].name, library, *ratio);
}

} // namespace

int main(int argc, char** argv) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The chain runs on its caller's thread: the library gets one thread too.
    cv::setNumThreads(1);
    RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    for (int size = 0; size < 2; ++size) {
        const std::string a = "/" + std::to_string(size);
        PrintRatio(reporter, "colour to grey", "BM_OurColorToGray" + a, "BM_LeptonicaRGBToGray" + a, "Leptonica",
                   size);
        PrintRatio(reporter, "gamma tables, grey", "BM_OurGRC" + a + "/1", "BM_OpenCvLUT" + a + "/1", "OpenCV", size);
        PrintRatio(reporter, "gamma tables, colour", "BM_OurGRC" + a + "/3", "BM_OpenCvLUT" + a + "/3", "OpenCV",
                   size);
        PrintRatio(reporter, "sRGB matrix", "BM_OurSRGB" + a, "BM_OpenCvTransform" + a, "OpenCV", size);
    }
    benchmark::Shutdown();
    return 0;
}
