// The conversions of images in memory: the edge-detecting bitonal conversion of a 1700 × 800 grey
// cheque at 200 dpi (target under 5 ms), the threshold and area conversions of the same image, and
// colour to grey beside libjpeg-turbo's luminance plane on the same colour cheque, and a grey
// bitmap of the scan path to a bitonal G4 TIFF in memory beside libtiff's G4 coder. Prints the
// figures at the end.

#include "Convert.h"
#include "TestState.h"

#include "MemoryTiff.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <turbojpeg.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kWidth = 1700, kHeight = 800;

Bytes Record(int bits) {
    Bytes b(8 + size_t(kWidth) * kHeight * (bits == 24 ? 3 : 1));
    const KELDMemImage h{kWidth, kHeight, int16_t(bits), 200};
    std::memcpy(b.data(), &h, 8);
    return b;
}

// A grey cheque: paper with a little noise, printed lines and strokes of text.
const Bytes& GreyCheque() {
    static const Bytes b = [] {
        Bytes r = Record(8);
        std::mt19937 rng(11);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                int v = 215 + int(rng() % 9) - 4;
                if (y % 90 == 40 || ((x / 7 + y / 11) % 23 == 0 && y % 90 > 50 && y % 90 < 75))
                    v = 40 + int(rng() % 30);
                r[8 + size_t(y) * kWidth + x] = uint8_t(v);
            }
        return r;
    }();
    return b;
}

// The same cheque in colour: a pale blue-green paper tint, dark blue print.
const Bytes& ColourCheque() {
    static const Bytes b = [] {
        Bytes r = Record(24);
        const Bytes& g = GreyCheque();
        for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i) {
            const int v = g[8 + i];
            r[8 + 3 * i] = uint8_t(v * 9 / 10);
            r[8 + 3 * i + 1] = uint8_t(v * 19 / 20);
            r[8 + 3 * i + 2] = uint8_t(v < 128 ? v + 60 : v);
        }
        return r;
    }();
    return b;
}

void Scanner() {
    brm::test::SetScannerState({200, 240, 200, 1});
}

void BM_EdgeDetect(benchmark::State& state) {
    Scanner();
    Bytes out(8 + size_t(kWidth + 7) / 8 * kHeight);
    const auto* source = reinterpret_cast<const KELDMemImage*>(GreyCheque().data());
    for (auto _ : state) {
        const int r = funcConvGrayImageEdgeDetectBWEx(source, nullptr, 450, uint32_t(state.range(0)),
                                                      reinterpret_cast<KELDMemImage*>(out.data()));
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_EdgeDetect)->Arg(0x53)->Arg(0x253)->Unit(benchmark::kMillisecond);

void BM_Threshold(benchmark::State& state) {
    Scanner();
    Bytes out(8 + size_t(kWidth + 7) / 8 * kHeight);
    const auto* source = reinterpret_cast<const KELDMemImage*>(GreyCheque().data());
    int used = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            funcThresholdImageEx(source, 128, reinterpret_cast<KELDMemImage*>(out.data()), 1, &used));
}
BENCHMARK(BM_Threshold)->Unit(benchmark::kMillisecond);

void BM_Area(benchmark::State& state) {
    Scanner();
    Bytes out(8 + size_t(kWidth + 7) / 8 * kHeight);
    const auto* source = reinterpret_cast<const KELDMemImage*>(GreyCheque().data());
    for (auto _ : state)
        benchmark::DoNotOptimize(
            funcConvGrayImageArea(source, nullptr, reinterpret_cast<KELDMemImage*>(out.data()), 0x200));
}
BENCHMARK(BM_Area)->Unit(benchmark::kMillisecond);

void BM_OurRgbToGrey(benchmark::State& state) {
    Bytes out = Record(8);
    const auto* source = reinterpret_cast<const KELDMemImage*>(ColourCheque().data());
    for (auto _ : state)
        benchmark::DoNotOptimize(ConvertRGBToGray(source, reinterpret_cast<KELDMemImage*>(out.data()), 8, 0));
}
BENCHMARK(BM_OurRgbToGrey)->Unit(benchmark::kMillisecond);

void BM_TurboLuminance(benchmark::State& state) {
    tjhandle tj = tjInitCompress();
    Bytes y(size_t(kWidth) * kHeight);
    unsigned char* planes[3] = {y.data(), nullptr, nullptr};
    int strides[3] = {kWidth, 0, 0};
    for (auto _ : state)
        benchmark::DoNotOptimize(tjEncodeYUVPlanes(tj, ColourCheque().data() + 8, kWidth, 3 * kWidth, kHeight,
                                                   TJPF_RGB, planes, strides, TJSAMP_GRAY, 0));
    tjDestroy(tj);
}
BENCHMARK(BM_TurboLuminance)->Unit(benchmark::kMillisecond);

// The grey cheque as the scan path's bitmap: 40-byte header, grey table, rows bottom-up.
const Bytes& GreyDib() {
    static const Bytes d = [] {
        Bytes b(40 + 1024 + size_t(kWidth) * kHeight, 0);
        const uint32_t header[3] = {40, kWidth, kHeight};
        std::memcpy(b.data(), header, sizeof header);
        b[12] = 1;
        b[14] = 8;
        for (int i = 0; i < 256; ++i)
            std::memset(b.data() + 40 + 4 * i, i, 3);
        for (int y = 0; y < kHeight; ++y)
            std::memcpy(b.data() + 1064 + size_t(kHeight - 1 - y) * kWidth, GreyCheque().data() + 8 + size_t(y) * kWidth,
                        kWidth);
        return b;
    }();
    return d;
}

void BM_OurDibToG4(benchmark::State& state) {
    Bytes area(size_t(kWidth) * kHeight);
    const std::string name = "MD:" + std::to_string(reinterpret_cast<uintptr_t>(area.data())) + ":" +
                             std::to_string(area.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(VW_CompressDIB(GreyDib().data(), name.c_str(), 1, 0, 0, 128, 200, nullptr));
}
BENCHMARK(BM_OurDibToG4)->Unit(benchmark::kMillisecond);

void BM_LibtiffG4(benchmark::State& state) {
    const int row = (kWidth + 7) / 8;
    Bytes bits(static_cast<size_t>(row), 0);
    for (auto _ : state) {
        MemoryTiff file;
        TIFF* t = OpenTiff(file, "w");
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(kWidth));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(kHeight));
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(kHeight));
        const uint8_t* dib = GreyDib().data() + 1064;
        for (int y = 0; y < kHeight; ++y) {
            const uint8_t* s = dib + size_t(kHeight - 1 - y) * kWidth;
            std::memset(bits.data(), 0, bits.size());
            for (int x = 0; x < kWidth; ++x)
                if (s[x] <= 128)
                    bits[x >> 3] |= uint8_t(0x80 >> (x & 7));
            TIFFWriteScanline(t, bits.data(), uint32_t(y));
        }
        TIFFClose(t);
        benchmark::DoNotOptimize(file.data.data());
    }
}
BENCHMARK(BM_LibtiffG4)->Unit(benchmark::kMillisecond);

// Our grey equals libjpeg-turbo's luminance before anything is timed.
bool SameGrey() {
    Bytes out = Record(8);
    ConvertRGBToGray(reinterpret_cast<const KELDMemImage*>(ColourCheque().data()),
                     reinterpret_cast<KELDMemImage*>(out.data()), 8, 0);
    tjhandle tj = tjInitCompress();
    Bytes y(size_t(kWidth) * kHeight);
    unsigned char* planes[3] = {y.data(), nullptr, nullptr};
    int strides[3] = {kWidth, 0, 0};
    const int r = tjEncodeYUVPlanes(tj, ColourCheque().data() + 8, kWidth, 3 * kWidth, kHeight, TJPF_RGB, planes,
                                    strides, TJSAMP_GRAY, 0);
    tjDestroy(tj);
    if (r != 0 || std::memcmp(y.data(), out.data() + 8, y.size()) != 0) {
        std::fprintf(stderr, "the grey planes differ\n");
        return false;
    }
    return true;
}

// Keeps every plain run's time by its full name (arguments included).
class FigureReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    void Ratio(const char* what, const std::string& ours, const std::string& theirs, const char* library) const {
        auto a = m_times.find(ours), b = m_times.find(theirs);
        if (a != m_times.end() && b != m_times.end() && a->second > 0)
            std::printf("%-36s speed ours/%s %.2fx; target >= 1.00\n", what, library, b->second / a->second);
    }
    void Time(const char* what, const std::string& name, double limit) const {
        auto a = m_times.find(name);
        if (a != m_times.end())
            std::printf("%-36s %.2f ms; target < %.0f ms\n", what, a->second, limit);
    }

private:
    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv) || !SameGrey())
        return 1;
    FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    reporter.Time("edge detection 1700x800 (0x53)", "BM_EdgeDetect/83", 5);
    reporter.Time("edge detection 1700x800 (0x253)", "BM_EdgeDetect/595", 5);
    reporter.Ratio("colour to grey 1700x800", "BM_OurRgbToGrey", "BM_TurboLuminance", "libjpeg-turbo");
    reporter.Ratio("grey bitmap to G4 TIFF 1700x800", "BM_OurDibToG4", "BM_LibtiffG4", "libtiff");
    benchmark::Shutdown();
    return 0;
}
