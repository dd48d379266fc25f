// The JPEG encoders beside libjpeg-turbo on the same pixels, both into memory, libjpeg-turbo set to
// the same algorithm (fast integer DCT, quality 75, standard tables or its simple progression):
// baseline grey and RGB at 1700x800 and 3400x1600, progressive at 1700x800 and RGB at 3400x1600. Runs once with
// libjpeg-turbo's SIMD on and once, in a second process, with it off; prints the ratios, sizes and
// PSNR of each.

#include "Frame.h"

#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Picture {
    int width, height, channels;
    Bytes pixels;
};

// A cheque-like scene: grained paper with a soft tint gradient, printed lines and handwriting-like
// strokes, a dark logo box.
Picture Scene(int width, int height, int channels) {
    Picture p{width, height, channels, Bytes(size_t(width) * height * channels)};
    std::mt19937 rng(17);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int grain = int(rng() % 9) - 4;
            int v[3] = {228 - x * 20 / width + grain, 232 - y * 24 / height + grain, 220 + grain};
            const bool ruled = (y % (height / 8)) < 2 && x > width / 10 && x < width * 9 / 10;
            const bool stroke = std::abs(int(40 * std::sin(x * 0.05)) + height / 2 - y) < 3 && x > width / 3;
            const bool logo = x < width / 8 && y < height / 5 && ((x / 6 + y / 6) % 3 != 0);
            for (int c = 0; c < 3; ++c) {
                if (ruled)
                    v[c] = 90 + 10 * c;
                if (stroke)
                    v[c] = 20 + 30 * c;
                if (logo)
                    v[c] = 40 + 60 * c;
            }
            uint8_t* o = p.pixels.data() + (size_t(y) * width + x) * channels;
            if (channels == 1)
                o[0] = uint8_t(std::clamp((v[0] + v[1] + v[2]) / 3, 0, 255));
            else
                for (int c = 0; c < 3; ++c)
                    o[c] = uint8_t(std::clamp(v[c], 0, 255));
        }
    return p;
}

const Picture& PictureOf(int which) {
    static const Picture pictures[] = {Scene(1700, 800, 1), Scene(1700, 800, 3), Scene(3400, 1600, 1),
                                       Scene(3400, 1600, 3)};
    return pictures[which];
}
const char* kNames[] = {"grey 1700x800", "RGB 1700x800", "grey 3400x1600", "RGB 3400x1600"};

size_t OurEncode(const Picture& p, bool progressive, Bytes& out) {
    static Bytes grey = [] {
        Bytes g;
        for (int v = 0; v < 256; ++v)
            g.insert(g.end(), {uint8_t(v), uint8_t(v), uint8_t(v)});
        return g;
    }();
    out.resize(p.pixels.size() + 65536);
    CompStruct r;
    funcInitCompStruct(&r);
    r.pbMemory = out.data();
    r.lMemorySize = int64_t(out.size());
    const char* format =
        p.channels == 3 ? (progressive ? "PROG" : "JPEG") : (progressive ? "PROGG" : "JPEGG");
    std::memcpy(r.szFormat, format, std::strlen(format) + 1);
    r.wWidth = uint16_t(p.width);
    r.wHeight = uint16_t(p.height);
    r.wBitsPerPixel = int16_t(p.channels == 3 ? 24 : 8);
    r.pbPalette = grey.data();
    r.wQuality = 75;
    if (funcInitComp(&r) != 0)
        return 0;
    const size_t line = size_t(p.width) * p.channels;
    for (int y = 0; y < p.height; y += 16)
        r.pfnWriteLines(0, y, p.width, std::min(y + 16, p.height), p.pixels.data() + y * line, &r);
    if (funcExitComp(&r) != 0)
        return 0;
    return size_t(r.lPosition);
}

struct ErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
};

size_t LibjpegEncode(const Picture& p, bool progressive, Bytes& out) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buffer = out.data();
    unsigned long size = out.size();
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = JDIMENSION(p.width);
    c.image_height = JDIMENSION(p.height);
    c.input_components = p.channels;
    c.in_color_space = p.channels == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    c.dct_method = JDCT_IFAST;
    jpeg_set_quality(&c, 75, TRUE);
    if (progressive)
        jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    const size_t line = size_t(p.width) * p.channels;
    JSAMPROW rows[16];
    while (c.next_scanline < c.image_height) {
        const int n = int(std::min<JDIMENSION>(16, c.image_height - c.next_scanline));
        for (int i = 0; i < n; ++i)
            rows[i] = const_cast<JSAMPROW>(p.pixels.data() + (c.next_scanline + i) * line);
        jpeg_write_scanlines(&c, rows, JDIMENSION(n));
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    if (buffer != out.data()) {
        out.assign(buffer, buffer + size);
        std::free(buffer);
    }
    return size;
}

// PSNR of the stream, decoded by libjpeg-turbo, against the source pixels.
double Psnr(const Bytes& stream, size_t size, const Picture& p) {
    jpeg_decompress_struct d{};
    ErrorManager err{};
    d.err = jpeg_std_error(&err.base);
    err.base.error_exit = [](j_common_ptr c) { longjmp(reinterpret_cast<ErrorManager*>(c->err)->jump, 1); };
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&d);
        return 0;
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, stream.data(), static_cast<unsigned long>(size));
    jpeg_read_header(&d, TRUE);
    jpeg_start_decompress(&d);
    double sum = 0;
    Bytes row(size_t(d.output_width) * d.output_components);
    while (d.output_scanline < d.output_height) {
        const size_t y = d.output_scanline;
        JSAMPROW r = row.data();
        jpeg_read_scanlines(&d, &r, 1);
        for (size_t i = 0; i < row.size(); ++i) {
            const double e = double(row[i]) - p.pixels[y * row.size() + i];
            sum += e * e;
        }
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(p.pixels.size()) / sum);
}

template <size_t (*Encode)(const Picture&, bool, Bytes&)> void Run(benchmark::State& state) {
    const Picture& p = PictureOf(int(state.range(0)));
    const bool progressive = state.range(1) != 0;
    Bytes out(p.pixels.size() + 65536);
    size_t size = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(size = Encode(p, progressive, out));
    if (size == 0)
        state.SkipWithError("encoding failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.pixels.size()));
    state.counters["bytes"] = double(size);
    state.counters["PSNR"] = Psnr(out, size, p);
}

void Args(benchmark::internal::Benchmark* b) {
    b->ArgNames({"picture", "progressive"});
    for (int picture = 0; picture < 4; ++picture)
        b->Args({picture, 0});
    b->Args({0, 1});
    b->Args({1, 1});
    // (Grey at 3400 x 1600 has more MCUs than the progressive store's 16-bit index reaches.)
    b->Args({3, 1});
}
BENCHMARK(Run<OurEncode>)->Name("BM_OurEncode")->Apply(Args)->Unit(benchmark::kMillisecond);
BENCHMARK(Run<LibjpegEncode>)->Name("BM_LibjpegEncode")->Apply(Args)->Unit(benchmark::kMillisecond);

// Keeps the time of every run by its full name, arguments included.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions the median stands for the benchmark, the machine being shared.
        for (const Run& run : runs)
            if (!run.error_occurred && (run.run_type == Run::RT_Iteration ||
                                        (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")))
                m_times[run.run_name.str()] = run.GetAdjustedRealTime();
    }
    // How many times as long `theirs` took as `ours`; 0 when either did not run.
    double Ratio(const std::string& ours, const std::string& theirs) const {
        auto a = m_times.find(ours), b = m_times.find(theirs);
        return a == m_times.end() || b == m_times.end() || a->second <= 0 ? 0 : b->second / a->second;
    }

private:
    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char** argv) {
    // libjpeg-turbo reads its SIMD switch once per process: the second pass is a process of its own.
    const bool simdOff = std::getenv("JSIMD_FORCENONE") != nullptr;
    std::vector<char*> again(argv, argv + argc + 1);
    benchmark::Initialize(&argc, argv);
    std::printf("libjpeg-turbo SIMD %s\n", simdOff ? "off" : "on");
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const char* target = simdOff ? ">= 1.0x" : ">= 0.9x";
    std::printf("\n");
    for (int picture = 0; picture < 4; ++picture)
        for (int progressive = 0; progressive < 2; ++progressive) {
            const std::string args =
                "/picture:" + std::to_string(picture) + "/progressive:" + std::to_string(progressive);
            const double ratio = reporter.Ratio("BM_OurEncode" + args, "BM_LibjpegEncode" + args);
            if (ratio > 0)
                std::printf("%-11s encode %-16s speed ours/libjpeg-turbo (SIMD %s) %.2fx; target %s\n",
                            progressive ? "progressive" : "baseline", kNames[picture], simdOff ? "off" : "on",
                            ratio, target);
        }
    std::fflush(stdout);
    if (simdOff)
        return 0;
    const pid_t child = fork();
    if (child == 0) {
        setenv("JSIMD_FORCENONE", "1", 1);
        execv("/proc/self/exe", again.data());
        _exit(127);
    }
    int status = 0;
    if (child > 0)
        waitpid(child, &status, 0);
    return child > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
