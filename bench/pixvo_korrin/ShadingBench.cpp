// The shading step on an A4 page at 300 dpi (2480 x 3508) beside OpenCV's cv::subtract and
// cv::multiply with the same black levels and gains, line by line: 8-bit and 16-bit grey and 8-bit
// colour in line order, and the step and its line kernels with their vector forms off. Prints the
// ratios.
#include "PixvoKorrin/Shading.h"
#include "RunTimes.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Mrl::Pixvo::CImg;
using namespace Mrl::Pixvo::MRT4;

constexpr long kWidth = 2480, kHeight = 3508;

struct Data {
    std::vector<uint16_t> gain, gain3, black;
    std::vector<uint8_t> page8, page8colour;
    std::vector<uint16_t> page16;
};

const Data& data() {
    static const Data d = [] {
        Data d;
        std::mt19937 random(11);
        d.gain.resize(kWidth);
        d.gain3.resize(3 * kWidth);
        d.black.resize(kWidth);
        for (auto& g : d.gain)
            g = uint16_t(4300 + random() % 400);
        for (auto& g : d.gain3)
            g = uint16_t(4300 + random() % 400);
        for (auto& b : d.black)
            b = uint16_t(random() % 12);
        d.page8.resize(kWidth * kHeight);
        d.page8colour.resize(3 * kWidth * kHeight);
        d.page16.resize(kWidth * kHeight);
        for (auto& v : d.page8)
            v = uint8_t(random());
        for (auto& v : d.page8colour)
            v = uint8_t(random());
        for (auto& v : d.page16)
            v = uint16_t(random() % 4096);
        return d;
    }();
    return d;
}

CImg make(long width, long height, long bps, long spp, unsigned long order, const void* from) {
    CImg image;
    image.createImg(width, height, bps, spp, order, 300, 300);
    std::memcpy(image.getImage(), from, image.getImageSize());
    return image;
}

CShading& step(bool colour) {
    static CShading gray, planes;
    static bool ready = false;
    if (!ready) {
        const Data& d = data();
        for (int c = 0; c < 2; ++c) {
            tagSHADINGINFO record;
            record.ulSize = sizeof record;
            record.white = c ? make(kWidth, 1, 16, 3, Mrl::PLANE_ORDER, d.gain3.data())
                             : make(kWidth, 1, 16, 1, Mrl::PIXEL_ORDER, d.gain.data());
            record.black = make(kWidth, 1, 16, 1, Mrl::PIXEL_ORDER, d.black.data());
            CImg none;
            (c ? planes : gray).setInfo(none, &record);
        }
        ready = true;
    }
    return colour ? planes : gray;
}

void run(benchmark::State& state, long bps, long spp, bool vector) {
    const Data& d = data();
    CShading::setVector(vector);
    CShading& s = step(spp == 3);
    const void* from = bps == 16 ? static_cast<const void*>(d.page16.data())
                       : spp == 3 ? static_cast<const void*>(d.page8colour.data())
                                  : static_cast<const void*>(d.page8.data());
    for (auto _ : state) {
        state.PauseTiming();
        CImg page = make(kWidth, kHeight, bps, spp, spp == 3 ? Mrl::PLANE_ORDER : Mrl::PIXEL_ORDER, from);
        state.ResumeTiming();
        if (s.IP(page) != 0)
            state.SkipWithError("shading failed");
        benchmark::DoNotOptimize(page.getImage());
    }
    CShading::setVector(true);
}

// The line kernels alone over the page, into a page made once: the vector forms against the plain.
void kernel(benchmark::State& state, long bps, int planes, bool vector) {
    const Data& d = data();
    std::vector<uint8_t> out(size_t(planes) * kWidth * kHeight);
    const uint16_t* gains[3] = {d.gain3.data(), d.gain3.data() + kWidth, d.gain3.data() + 2 * kWidth};
    const long limit[3] = {kWidth, kWidth, kWidth};
    for (auto _ : state) {
        for (long y = 0; y < kHeight; ++y) {
            uint8_t* o = out.data() + y * planes * kWidth;
            if (planes == 3)
                ShadingLine::plane8(d.page8colour.data() + 3 * y * kWidth, kWidth, o, gains, d.black.data(), limit,
                                    vector);
            else if (bps == 8)
                ShadingLine::gray8(d.page8.data() + y * kWidth, o, d.gain.data(), d.black.data(), kWidth, vector);
            else
                ShadingLine::gray16(d.page16.data() + y * kWidth, o, d.gain.data(), d.black.data(), kWidth, vector);
        }
        benchmark::DoNotOptimize(out.data());
    }
}
void Kernel8(benchmark::State& state) { kernel(state, 8, 1, true); }
void Kernel8Plain(benchmark::State& state) { kernel(state, 8, 1, false); }
void Kernel16(benchmark::State& state) { kernel(state, 16, 1, true); }
void Kernel16Plain(benchmark::State& state) { kernel(state, 16, 1, false); }
void KernelColour8(benchmark::State& state) { kernel(state, 8, 3, true); }
void KernelColour8Plain(benchmark::State& state) { kernel(state, 8, 3, false); }
BENCHMARK(Kernel8)->Unit(benchmark::kMillisecond);
BENCHMARK(Kernel8Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(Kernel16)->Unit(benchmark::kMillisecond);
BENCHMARK(Kernel16Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(KernelColour8)->Unit(benchmark::kMillisecond);
BENCHMARK(KernelColour8Plain)->Unit(benchmark::kMillisecond);

void Shading8(benchmark::State& state) { run(state, 8, 1, true); }
void Shading8Plain(benchmark::State& state) { run(state, 8, 1, false); }
void Shading16(benchmark::State& state) { run(state, 16, 1, true); }
void ShadingColour8(benchmark::State& state) { run(state, 8, 3, true); }
void ShadingColour8Plain(benchmark::State& state) { run(state, 8, 3, false); }
BENCHMARK(Shading8)->Unit(benchmark::kMillisecond);
BENCHMARK(Shading8Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(Shading16)->Unit(benchmark::kMillisecond);
BENCHMARK(ShadingColour8)->Unit(benchmark::kMillisecond);
BENCHMARK(ShadingColour8Plain)->Unit(benchmark::kMillisecond);

// The same correction with OpenCV, one line at a time against the one-line references: the
// difference to the black level in 16 bits, then the product with the gain scaled to 8 bits.
void opencv(benchmark::State& state, long bps, int planes) {
    const Data& d = data();
    const cv::Mat black(1, kWidth, CV_16U, const_cast<uint16_t*>(d.black.data()));
    std::vector<cv::Mat> gains;
    for (int c = 0; c < planes; ++c)
        gains.emplace_back(1, kWidth, CV_16U,
                           const_cast<uint16_t*>((planes == 3 ? d.gain3.data() : d.gain.data()) + c * kWidth));
    const double scale = bps == 8 ? 1.0 / 4096 : 1.0 / 65536;
    cv::Mat difference(1, kWidth, CV_16U);
    for (auto _ : state) {
        // A new page out, as the step makes one.
        cv::Mat merged(kHeight, planes * kWidth, CV_8U);
        for (long y = 0; y < kHeight; ++y) {
            for (int c = 0; c < planes; ++c) {
                const long row = y * planes + c;
                const cv::Mat line = bps == 8
                    ? cv::Mat(1, kWidth, CV_8U,
                              const_cast<uint8_t*>((planes == 3 ? d.page8colour.data() : d.page8.data()) + row * kWidth))
                    : cv::Mat(1, kWidth, CV_16U, const_cast<uint16_t*>(d.page16.data() + row * kWidth));
                cv::subtract(line, black, difference, cv::noArray(), CV_16U);
                cv::Mat target(1, kWidth, CV_8U, merged.ptr<uint8_t>(y) + c * kWidth);
                cv::multiply(difference, gains[c], target, scale, CV_8U);
            }
        }
        benchmark::DoNotOptimize(merged.data);
    }
}

void OpenCvShading8(benchmark::State& state) { opencv(state, 8, 1); }
void OpenCvShading16(benchmark::State& state) { opencv(state, 16, 1); }
void OpenCvShadingColour8(benchmark::State& state) { opencv(state, 8, 3); }
BENCHMARK(OpenCvShading8)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenCvShading16)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenCvShadingColour8)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    data();
    RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto print = [&reporter](const char* what, const char* ours, const char* theirs, const char* whose) {
        if (auto r = reporter.Ratio(ours, theirs))
            std::printf("%s: our speed over %s %.2f\n", what, whose, *r);
    };
    print("8-bit grey shading vs subtract + multiply", "Shading8", "OpenCvShading8", "OpenCV's");
    print("16-bit grey shading vs subtract + multiply", "Shading16", "OpenCvShading16", "OpenCV's");
    print("8-bit colour shading vs subtract + multiply", "ShadingColour8", "OpenCvShadingColour8", "OpenCV's");
    print("8-bit grey shading step, vector forms", "Shading8", "Shading8Plain", "the plain forms'");
    print("8-bit colour shading step, vector forms", "ShadingColour8", "ShadingColour8Plain", "the plain forms'");
    print("8-bit grey line kernel, vector form", "Kernel8", "Kernel8Plain", "the plain form's");
    print("16-bit grey line kernel, vector form", "Kernel16", "Kernel16Plain", "the plain form's");
    print("8-bit line-order colour kernel, vector form", "KernelColour8", "KernelColour8Plain", "the plain form's");
    benchmark::Shutdown();
    return 0;
}
