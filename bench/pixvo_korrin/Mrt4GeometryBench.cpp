// The chain's geometry steps beside the well-known libraries on the same pages, an A4 page at 300 dpi
// and a check at 200 dpi: resolution conversion by averaging against Leptonica's area mapping,
// bicubic enlargement against OpenCV's cubic resize (one thread, as the chain runs on its caller's),
// quarter turns of 1-, 8- and 24-bit pages against Leptonica's orthogonal rotation. Prints our speed
// over the library's for each figure at the end.
#include "PixvoKorrin/ResolutionConvert.h"
#include "PixvoKorrin/Rotate90x.h"
#include "RunTimes.h"

#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Mrl::Pixvo::CImg;
using Mrl::Pixvo::CRotate90x;
using Mrl::Pixvo::tagROTATEPARAM;
using namespace Mrl::Pixvo::MRT4;

struct Size {
    const char* name;
    long width, height, dpi;
};
// Range 0: A4 at 300 dpi; range 1: a check (6 x 2.75 in) at 200 dpi.
constexpr Size kSizes[2] = {{"A4 300dpi", 2480, 3508, 300}, {"check 200dpi", 1200, 550, 200}};

// Paper with a little noise, ruled lines and strokes of text, in grey, colour and bilevel.
struct Page {
    long width = 0, height = 0;
    std::vector<unsigned char> grey, rgb, bits;
};

Page draw(const Size& s) {
    Page p;
    p.width = s.width;
    p.height = s.height;
    p.grey.resize(size_t(s.width * s.height));
    std::mt19937 random{unsigned(s.width)};
    const long pitch = s.dpi * 3 / 10;
    for (long y = 0; y < s.height; ++y)
        for (long x = 0; x < s.width; ++x) {
            int v = 220 + int(random() % 9) - 4;
            const long band = y % pitch;
            if (band == pitch / 2 || ((x / (s.dpi / 30) + y / (s.dpi / 18)) % 23 == 0 && band > pitch / 2 + 4))
                v = 40 + int(random() % 30);
            p.grey[size_t(y * s.width + x)] = static_cast<unsigned char>(v);
        }
    p.rgb.resize(p.grey.size() * 3);
    for (size_t i = 0; i < p.grey.size(); ++i) {
        const int v = p.grey[i];
        p.rgb[3 * i] = static_cast<unsigned char>(v * 9 / 10);
        p.rgb[3 * i + 1] = static_cast<unsigned char>(v * 19 / 20);
        p.rgb[3 * i + 2] = static_cast<unsigned char>(v < 128 ? v + 60 : v);
    }
    const long row = (s.width + 7) / 8;
    p.bits.assign(size_t(row * s.height), 0);
    for (long y = 0; y < s.height; ++y)
        for (long x = 0; x < s.width; ++x)
            if (p.grey[size_t(y * s.width + x)] < 128)
                p.bits[size_t(y * row + x / 8)] |= static_cast<unsigned char>(0x80 >> (x % 8));
    return p;
}

const Page& page(long which) {
    static const Page pages[2] = {draw(kSizes[0]), draw(kSizes[1])};
    return pages[which];
}

CImg ourPage(long which, int bits) {
    const Page& p = page(which);
    const auto& data = bits == 1 ? p.bits : bits == 8 ? p.grey : p.rgb;
    CImg image;
    image.createImg(p.width, p.height, bits == 1 ? 1 : 8, bits == 24 ? 3 : 1, 0, kSizes[which].dpi, kSizes[which].dpi);
    std::memcpy(image.getImage(), data.data(), data.size());
    return image;
}

PIX* leptonicaPage(long which, int bits) {
    const Page& p = page(which);
    PIX* pix = pixCreate(int(p.width), int(p.height), bits == 24 ? 32 : bits);
    l_uint32* data = pixGetData(pix);
    const int wpl = pixGetWpl(pix);
    const long row = (p.width + 7) / 8;
    for (long y = 0; y < p.height; ++y) {
        l_uint32* line = data + y * wpl;
        for (long x = 0; x < (bits == 1 ? row : p.width); ++x) {
            if (bits == 24) {
                const unsigned char* c = &p.rgb[size_t((y * p.width + x) * 3)];
                composeRGBPixel(c[0], c[1], c[2], line + x);
            } else {
                SET_DATA_BYTE(line, x, bits == 8 ? p.grey[size_t(y * p.width + x)] : p.bits[size_t(y * row + x)]);
            }
        }
    }
    pixSetResolution(pix, int(kSizes[which].dpi), int(kSizes[which].dpi));
    return pix;
}

// Averaging: A4 300 to 200 dpi, the check 200 to 100 dpi; range(1) the bits of a pixel.
long reducedDpi(long which) { return which == 0 ? 200 : 100; }

void BM_OurAveraging(benchmark::State& state) {
    const long which = state.range(0), bits = state.range(1);
    const CImg source = ourPage(which, int(bits));
    const long in = kSizes[which].dpi, out = reducedDpi(which);
    tagRESOLUTIONCONVERTINFO r{72, out * source.getWidth() / in, out * source.getHeight() / in, out, out,
                               source.getWidth(), source.getHeight(), in, in};
    for (auto _ : state) {
        state.PauseTiming();
        CImg image = source;
        state.ResumeTiming();
        CResolutionConvertNormal step;
        if (step.setInfo(image, &r) != 0 || step.IP(image) != 0 || image.getHeight() != r.lOutHeight)
            state.SkipWithError("not converted");
        benchmark::DoNotOptimize(image.getImage());
    }
}

void BM_LeptonicaAreaMap(benchmark::State& state) {
    const long which = state.range(0), bits = state.range(1);
    PIX* pix = leptonicaPage(which, int(bits));
    const float factor = float(reducedDpi(which)) / float(kSizes[which].dpi);
    for (auto _ : state) {
        PIX* scaled = pixScaleAreaMap(pix, factor, factor);
        benchmark::DoNotOptimize(scaled);
        pixDestroy(&scaled);
    }
    pixDestroy(&pix);
}

// Bicubic enlargement: A4 300 to 600 dpi, the check 200 to 300 dpi.
long enlargedDpi(long which) { return which == 0 ? 600 : 300; }

void BM_OurBicubic(benchmark::State& state) {
    const long which = state.range(0), bits = state.range(1);
    const CImg source = ourPage(which, int(bits));
    const long in = kSizes[which].dpi, out = enlargedDpi(which);
    tagRESOLUTIONCONVERTINFO r{72, out * source.getWidth() / in, out * source.getHeight() / in, out, out,
                               source.getWidth(), source.getHeight(), in, in};
    for (auto _ : state) {
        state.PauseTiming();
        CImg image = source;
        state.ResumeTiming();
        CResolutionConvertNormal step;
        if (step.setInfo(image, &r) != 0 || step.IP(image) != 0 || image.getWidth() != r.lOutWidth)
            state.SkipWithError("not enlarged");
        benchmark::DoNotOptimize(image.getImage());
    }
}

void BM_OpenCvCubic(benchmark::State& state) {
    const long which = state.range(0), bits = state.range(1);
    const Page& p = page(which);
    cv::setNumThreads(1);
    cv::Mat in(int(p.height), int(p.width), bits == 24 ? CV_8UC3 : CV_8UC1,
               const_cast<unsigned char*>(bits == 24 ? p.rgb.data() : p.grey.data()));
    const long dpi = kSizes[which].dpi, out = enlargedDpi(which);
    const cv::Size size(int(out * p.width / dpi), int(out * p.height / dpi));
    for (auto _ : state) {
        cv::Mat result;
        cv::resize(in, result, size, 0, 0, cv::INTER_CUBIC);
        benchmark::DoNotOptimize(result.data);
    }
}

void BM_OurRotate90x(benchmark::State& state) {
    const long which = state.range(0), bits = state.range(1);
    // The page turns on by a quarter each time: each turn makes its output page and frees its input,
    // as the library's makes and frees one.
    CImg image = ourPage(which, int(bits));
    for (auto _ : state) {
        CRotate90x step;
        tagROTATEPARAM r{16, 90};
        if (step.setInfo(image, &r) != 0 || step.IP(image) != 0)
            state.SkipWithError("not turned");
        benchmark::DoNotOptimize(image.getImage());
    }
}

void BM_LeptonicaRotateOrth(benchmark::State& state) {
    const long which = state.range(0), bits = state.range(1);
    PIX* pix = leptonicaPage(which, int(bits));
    for (auto _ : state) {
        PIX* turned = pixRotateOrth(pix, 1);
        benchmark::DoNotOptimize(turned);
        pixDestroy(&turned);
    }
    pixDestroy(&pix);
}

// Ours and the library's one after the other for each page and kind of pixel, so that both run
// under the same load of the machine.
void registerPair(const char* ours, void (*our)(benchmark::State&), const char* theirs,
                  void (*their)(benchmark::State&), std::initializer_list<long> bitsList) {
    for (long which : {0, 1})
        for (long bits : bitsList)
            for (auto* b : {benchmark::RegisterBenchmark(ours, our), benchmark::RegisterBenchmark(theirs, their)})
                b->Args({which, bits})->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
}

void registerAll() {
    registerPair("BM_OurAveraging", BM_OurAveraging, "BM_LeptonicaAreaMap", BM_LeptonicaAreaMap, {8, 24});
    registerPair("BM_OurBicubic", BM_OurBicubic, "BM_OpenCvCubic", BM_OpenCvCubic, {8, 24});
    registerPair("BM_OurRotate90x", BM_OurRotate90x, "BM_LeptonicaRotateOrth", BM_LeptonicaRotateOrth, {1, 8, 24});
}

void PrintRatio(const RunTimesReporter& reporter, const char* what, const char* ours, const char* theirs,
                const char* library, std::initializer_list<long> bitsList) {
    for (long which : {0, 1})
        for (long bits : bitsList) {
            const std::string args = "/" + std::to_string(which) + "/" + std::to_string(bits);
            if (auto ratio = reporter.Ratio(std::string(ours) + args, std::string(theirs) + args))
                std::printf("%-26s %-13s %2ld-bit speed ours/%s %.2fx; target >= 1.00\n", what, kSizes[which].name,
                            bits, library, *ratio);
        }
}

} // namespace

int main(int argc, char** argv) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    PrintRatio(reporter, "averaging (300>200, 200>100)", "BM_OurAveraging", "BM_LeptonicaAreaMap", "Leptonica", {8, 24});
    PrintRatio(reporter, "bicubic (300>600, 200>300)", "BM_OurBicubic", "BM_OpenCvCubic", "OpenCV", {8, 24});
    PrintRatio(reporter, "quarter turn", "BM_OurRotate90x", "BM_LeptonicaRotateOrth", "Leptonica", {1, 8, 24});
    benchmark::Shutdown();
    return 0;
}
