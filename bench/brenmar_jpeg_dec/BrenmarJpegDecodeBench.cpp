// The JPEG decoder beside libjpeg-turbo on the same streams (written by libjpeg-turbo at quality
// 75): grey and 4:2:0 colour at 1700 x 800 and 3400 x 1600, baseline, and progressive grey at
// 1700 x 800 and colour at both sizes, each whole and at half scale. libjpeg-turbo decodes with
// IFAST and without fancy upsampling, the same algorithm; run once as is (its SIMD on) and once
// with JSIMD_FORCENONE=1 (SIMD off).
// Prints time, stream bytes, PSNR against libjpeg-turbo and the speed ratio at the end.

#include "JpegDec.h"

#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Case {
    const char* name;
    int width, height, channels;
    bool progressive;
};
const Case kCases[] = {
    {"1700x800 grey", 1700, 800, 1, false},   {"3400x1600 grey", 3400, 1600, 1, false},
    {"1700x800 RGB", 1700, 800, 3, false},    {"3400x1600 RGB", 3400, 1600, 3, false},
    {"1700x800 RGB progressive", 1700, 800, 3, true}, {"1700x800 grey progressive", 1700, 800, 1, true},
    {"3400x1600 RGB progressive", 3400, 1600, 3, true},
};
constexpr int kCaseCount = 7;

// A document-like scene: paper shading, printed bands and fine texture.
Bytes Scene(int width, int height, int channels) {
    Bytes p(static_cast<size_t>(width) * height * channels);
    uint32_t s = 17;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            s = s * 1664525u + 1013904223u;
            for (int c = 0; c < channels; ++c) {
                double v = 200 + 30 * std::sin(x * 0.004 + c) * std::cos(y * 0.006);
                if ((y / 40) % 3 == 1 && (x / 9) % 7 < 5)
                    v -= 120 + 20 * c;
                v += static_cast<int>((s >> 26) & 7) - 3;
                p[(static_cast<size_t>(y) * width + x) * channels + c] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    return p;
}

Bytes Encode(const Case& c) {
    const Bytes pixels = Scene(c.width, c.height, c.channels);
    jpeg_compress_struct j{};
    jpeg_error_mgr err{};
    j.err = jpeg_std_error(&err);
    jpeg_create_compress(&j);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&j, &out, &size);
    j.image_width = static_cast<JDIMENSION>(c.width);
    j.image_height = static_cast<JDIMENSION>(c.height);
    j.input_components = c.channels;
    j.in_color_space = c.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&j);
    j.dct_method = JDCT_IFAST;
    jpeg_set_quality(&j, 75, TRUE);
    if (c.progressive)
        jpeg_simple_progression(&j);
    jpeg_start_compress(&j, TRUE);
    while (j.next_scanline < j.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(pixels.data()) + static_cast<size_t>(j.next_scanline) * c.width * c.channels;
        jpeg_write_scanlines(&j, &row, 1);
    }
    jpeg_finish_compress(&j);
    jpeg_destroy_compress(&j);
    Bytes stream(out, out + size);
    std::free(out);
    return stream;
}

const Bytes& Stream(int index) {
    static std::map<int, Bytes> streams;
    auto it = streams.find(index);
    if (it == streams.end())
        it = streams.emplace(index, Encode(kCases[index])).first;
    return it->second;
}

Bytes* gSink = nullptr;
int Sink(int, int y0, int x1, int y1, uint8_t* pixels, int bytesPerPixel) {
    if (gSink != nullptr)
        gSink->insert(gSink->end(), pixels, pixels + static_cast<size_t>(x1) * (y1 - y0) * bytesPerPixel);
    return 0;
}

int OurDecode(const Bytes& stream, int scale, int channels) {
    DecompStruct r;
    funcInitDecompStruct(&r);
    r.pbMemory = const_cast<uint8_t*>(stream.data());
    r.lInputSize = static_cast<int64_t>(stream.size());
    if (funcInitDecomp(&r) < 0)
        return -1;
    r.wScaleX = r.wScaleY = static_cast<int16_t>(scale);
    r.bOutputColor = static_cast<uint8_t>(channels == 1 ? 1 : 3);
    r.pfnDisplay = Sink;
    r.iDisplayUser = channels == 1 ? 1 : 3;
    return funcDecomp(&r);
}

Bytes LibjpegDecode(const Bytes& stream, int denominator) {
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, stream.data(), static_cast<unsigned long>(stream.size()));
    jpeg_read_header(&d, TRUE);
    d.dct_method = JDCT_IFAST;
    d.do_fancy_upsampling = FALSE;
    d.scale_num = 1;
    d.scale_denom = static_cast<unsigned int>(denominator);
    jpeg_start_decompress(&d);
    const size_t row = static_cast<size_t>(d.output_width) * d.output_components;
    Bytes out(row * d.output_height);
    while (d.output_scanline < d.output_height) {
        JSAMPROW p = out.data() + row * d.output_scanline;
        jpeg_read_scanlines(&d, &p, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return out;
}

double Psnr(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size() || a.empty())
        return 0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / sum);
}

void BM_OurDecode(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    const Bytes& stream = Stream(static_cast<int>(state.range(0)));
    const int scale = state.range(1) ? 1024 : 2048;
    for (auto _ : state)
        if (OurDecode(stream, scale, c.channels) != 0)
            state.SkipWithError("decoding failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * c.width * c.height * c.channels);
    state.counters["stream_bytes"] = static_cast<double>(stream.size());
}

void BM_LibjpegDecode(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    const Bytes& stream = Stream(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(LibjpegDecode(stream, state.range(1) ? 2 : 1).data());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * c.width * c.height * c.channels);
    state.counters["stream_bytes"] = static_cast<double>(stream.size());
}

void Cases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"image", "half"});
    for (int i = 0; i < kCaseCount; ++i)
        for (int half = 0; half < 2; ++half)
            b->Args({i, half});
    b->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_OurDecode)->Apply(Cases);
BENCHMARK(BM_LibjpegDecode)->Apply(Cases);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions the median stands for the benchmark, the machine being shared.
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration || (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median"))
                m_times[run.run_name.str()] = run.GetAdjustedRealTime();
    }
    void Ratio(const std::string& what, const std::string& args, double psnr, size_t bytes, const char* target) {
        auto a = m_times.find("BM_OurDecode" + args), b = m_times.find("BM_LibjpegDecode" + args);
        if (a == m_times.end() || b == m_times.end())
            return;
        std::printf("%-40s ours %8.2f ms  libjpeg-turbo %8.2f ms  %8zu bytes  PSNR %5.1f dB  speed %.2fx; target %s\n",
                    what.c_str(), a->second, b->second, bytes, psnr, b->second / a->second, target);
    }

private:
    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const char* noSimd = std::getenv("JSIMD_FORCENONE");
    const bool simdOff = noSimd != nullptr && std::strcmp(noSimd, "1") == 0;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nJPEG decoding beside libjpeg-turbo with its SIMD %s\n", simdOff ? "off" : "on");
    for (int i = 0; i < kCaseCount; ++i)
        for (int half = 0; half < 2; ++half) {
            const Bytes& stream = Stream(i);
            Bytes ours;
            gSink = &ours;
            OurDecode(stream, half ? 1024 : 2048, kCases[i].channels);
            gSink = nullptr;
            const double psnr = Psnr(ours, LibjpegDecode(stream, half ? 2 : 1));
            const std::string args = "/image:" + std::to_string(i) + "/half:" + std::to_string(half);
            reporter.Ratio(std::string(kCases[i].name) + (half ? " half scale" : ""), args, psnr, stream.size(),
                           simdOff ? ">= 1.00" : ">= 0.90");
        }
    benchmark::Shutdown();
    return 0;
}
