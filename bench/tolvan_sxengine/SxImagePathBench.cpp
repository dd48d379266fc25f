// Milliseconds per stage of the SX engine's image path for one document (front and rear sides of
// 8 x 4.26 inches at 200 dpi, G4 front and rear and a grey JPEG, an E-13B code line), and the
// documents per second the stages allow on one core. The scanner's own time (feeding, the fixed
// waits of the feeding and the bulk reads) is not part of it: TolvanSxImagesBench measures documents
// through the exports over the simulator.

#include "Cropping.h"
#include "ImageSteps.h"
#include "MICRQuill.h"
#include "MicrWaveforms.h"
#include "cmn.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

constexpr int kLines = 1600;  // along the document: the DIB's width
constexpr int kSensor = 852;  // the sensor's pixels: the DIB's height

std::vector<unsigned char> NativeSide(unsigned int seed) {
    std::vector<unsigned char> block(1064 + size_t(kLines) * kSensor);
    tagBITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = kLines;
    h.biHeight = kSensor;
    h.biPlanes = 1;
    h.biBitCount = 8;
    h.biSizeImage = kLines * kSensor;
    std::memcpy(block.data(), &h, sizeof h);
    for (int i = 0; i < 256; ++i)
        block[40 + 4 * i] = block[41 + 4 * i] = block[42 + 4 * i] = static_cast<unsigned char>(i);
    unsigned int state = seed;
    unsigned char* pixels = block.data() + 1064;
    for (int r = 0; r < kSensor; ++r)
        for (int c = 0; c < kLines; ++c) {
            state = state * 1103515245u + 12345u;
            const bool document = r < 760 && c > 20 && c < 1580;
            // A light page with dark strokes every few rows.
            unsigned char v = document ? static_cast<unsigned char>(215 + (state >> 28)) : 24;
            if (document && (r % 23) < 2 && (c % 97) < 60)
                v = 40;
            pixels[size_t(r) * kLines + c] = v;
        }
    return block;
}

struct Side {
    std::vector<unsigned char> native;
    unsigned char* cropped = nullptr;
    int offset = 0;
    explicit Side(unsigned int seed) : native(NativeSide(seed)) {
        tagRECT rect{};
        SXEngine::imageCropping(native.data(), &rect, &offset, 4, 1);
        ExtractDib(reinterpret_cast<tagBITMAPINFO*>(native.data()), &cropped, rect);
    }
    ~Side() { cmnFree(cropped); }
};

void Crop(benchmark::State& state) {
    Side side(1);
    for (auto _ : state) {
        tagRECT rect{};
        int offset = 0;
        benchmark::DoNotOptimize(SXEngine::imageCropping(side.native.data(), &rect, &offset, 4, 1));
    }
    state.counters["ms_per_call"] = benchmark::Counter(double(state.iterations()) / 1000.0,
                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(Crop);

void CutOut(benchmark::State& state) {
    Side side(2);
    tagRECT rect{};
    int offset = 0;
    SXEngine::imageCropping(side.native.data(), &rect, &offset, 4, 1);
    for (auto _ : state) {
        unsigned char* out = nullptr;
        benchmark::DoNotOptimize(ExtractDib(reinterpret_cast<tagBITMAPINFO*>(side.native.data()), &out, rect));
        cmnFree(out);
    }
    state.counters["ms_per_call"] = benchmark::Counter(double(state.iterations()) / 1000.0,
                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(CutOut);

void Image(benchmark::State& state, unsigned int format, unsigned int threshold) {
    Side side(3);
    SXEngine::ImageStepContext context;
    _IMG_BUFF_DESC d{};
    d.docId = 1;
    d.front = 1;
    d.buffer = side.native.data();
    for (auto _ : state) {
        unsigned char* out = nullptr;
        int result = 0;
        SXEngine::tagSIZE size{};
        benchmark::DoNotOptimize(SXEngine::compressionMsxPlus(context, format, 1, side.cropped, &d, threshold, &out,
                                                              side.offset, 200, 200, &result, &size));
        cmnFree(out);
    }
    state.counters["ms_per_call"] = benchmark::Counter(double(state.iterations()) / 1000.0,
                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(Image, G4, 1u, 5u);
BENCHMARK_CAPTURE(Image, GreyJpeg, 2u, 80u);

void E13BLine(benchmark::State& state) {
    micrwave::LineOptions options;
    options.noise = micrwave::kModerate;
    const std::vector<double> wave = micrwave::E13BLine("0123456789:;<=0123456789", options);
    for (auto _ : state) {
        std::vector<double> copy = wave;
        char line[1000] = {};
        int flag = 0;
        benchmark::DoNotOptimize(
            MQDecodeMICR(copy.data(), unsigned(copy.size()), line, 1000, '?', 0, nullptr, &flag, 0, 0, nullptr));
    }
    state.counters["ms_per_call"] = benchmark::Counter(double(state.iterations()) / 1000.0,
                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(E13BLine);

// One document: both sides cropped and cut out, front and rear G4, a grey JPEG and the code line; the
// counters give each stage's milliseconds per document.
void Document(benchmark::State& state) {
    Side front(4), rear(5);
    SXEngine::ImageStepContext context;
    micrwave::LineOptions options;
    const std::vector<double> wave = micrwave::E13BLine("0123456789:;<=0123456789", options);
    using Clock = std::chrono::steady_clock;
    double crop = 0, cut = 0, g4 = 0, jpeg = 0, micr = 0; // seconds
    auto since = [](Clock::time_point& mark) {
        const Clock::time_point now = Clock::now();
        const double seconds = std::chrono::duration<double>(now - mark).count();
        mark = now;
        return seconds;
    };
    for (auto _ : state) {
        Clock::time_point mark = Clock::now();
        for (Side* side : {&front, &rear}) {
            tagRECT rect{};
            int offset = 0;
            SXEngine::imageCropping(side->native.data(), &rect, &offset, 4, side == &front);
            crop += since(mark);
            unsigned char* extracted = nullptr;
            ExtractDib(reinterpret_cast<tagBITMAPINFO*>(side->native.data()), &extracted, rect);
            cut += since(mark);
            _IMG_BUFF_DESC d{};
            d.docId = 1;
            d.front = side == &front;
            d.buffer = side->native.data();
            for (unsigned int format : {1u, 2u}) {
                if (format == 2 && side == &rear)
                    break;
                unsigned char* out = nullptr;
                int result = 0;
                SXEngine::tagSIZE size{};
                SXEngine::compressionMsxPlus(context, format, 1, extracted, &d, format == 1 ? 5 : 80, &out, offset,
                                             200, 200, &result, &size);
                cmnFree(out);
                (format == 1 ? g4 : jpeg) += since(mark);
            }
            cmnFree(extracted);
            since(mark);
        }
        std::vector<double> copy = wave;
        char line[1000] = {};
        int flag = 0;
        MQDecodeMICR(copy.data(), unsigned(copy.size()), line, 1000, '?', 0, nullptr, &flag, 0, 0, nullptr);
        micr += since(mark);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["documents/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    const double perDocument = 1000.0 / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["crop_ms"] = crop * perDocument;
    state.counters["cut_out_ms"] = cut * perDocument;
    state.counters["g4_front_rear_ms"] = g4 * perDocument;
    state.counters["grey_jpeg_ms"] = jpeg * perDocument;
    state.counters["e13b_ms"] = micr * perDocument;
}
BENCHMARK(Document)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
