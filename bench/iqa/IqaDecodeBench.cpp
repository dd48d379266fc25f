// Decoding a typical 200 dpi check image (1700 x 800) through the image quality library's image
// layer, beside bare libtiff (bitonal Group 4) and bare libjpeg (grey and colour) decoding the same
// bytes into a plain buffer. Prints, per format, bare time / layer time (1 means as fast), from the
// separate runs and from the paired ones that take turns within every iteration.

#include "Utility/RasterImage.h"

#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t Width = 1700, Height = 800;

// ---- libtiff over memory --------------------------------------------------------------------------

struct MemoryFile {
    Bytes data;
    const Bytes* source = nullptr;
    uint64_t position = 0;
    const Bytes& Bytes_() const { return source ? *source : data; }
};

tmsize_t ReadProc(thandle_t h, void* buffer, tmsize_t size) {
    auto* f = static_cast<MemoryFile*>(h);
    const Bytes& d = f->Bytes_();
    if (f->position >= d.size())
        return 0;
    const tmsize_t n = std::min<tmsize_t>(size, static_cast<tmsize_t>(d.size() - f->position));
    std::memcpy(buffer, d.data() + f->position, static_cast<size_t>(n));
    f->position += static_cast<uint64_t>(n);
    return n;
}
tmsize_t WriteProc(thandle_t h, void* buffer, tmsize_t size) {
    auto* f = static_cast<MemoryFile*>(h);
    const uint64_t end = f->position + static_cast<uint64_t>(size);
    if (end > f->data.size())
        f->data.resize(end);
    std::memcpy(f->data.data() + f->position, buffer, static_cast<size_t>(size));
    f->position = end;
    return size;
}
toff_t SeekProc(thandle_t h, toff_t offset, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    const uint64_t base = whence == SEEK_CUR ? f->position : whence == SEEK_END ? f->Bytes_().size() : 0;
    return f->position = base + offset;
}
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) { return static_cast<MemoryFile*>(h)->Bytes_().size(); }
int MapProc(thandle_t h, void** base, toff_t* size) {
    auto* f = static_cast<MemoryFile*>(h);
    if (f->source == nullptr)
        return 0;
    *base = const_cast<uint8_t*>(f->source->data());
    *size = f->source->size();
    return 1;
}
void UnmapProc(thandle_t, void*, toff_t) {}

TIFF* Open(MemoryFile& file, const char* mode) {
    return TIFFClientOpen("memory", mode, &file, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                          UnmapProc);
}

// ---- the check image ------------------------------------------------------------------------------

// One byte per pixel: 1 ink. A frame, ruled lines and letter-sized strokes.
std::vector<uint8_t> CheckInk() {
    std::vector<uint8_t> ink(size_t(Width) * Height, 0);
    auto set = [&](uint32_t x, uint32_t y) {
        if (x < Width && y < Height)
            ink[size_t(y) * Width + x] = 1;
    };
    for (uint32_t x = 0; x < Width; ++x)
        for (uint32_t t = 0; t < 4; ++t)
            set(x, t), set(x, Height - 1 - t);
    for (uint32_t y = 0; y < Height; ++y)
        for (uint32_t t = 0; t < 4; ++t)
            set(t, y), set(Width - 1 - t, y);
    for (uint32_t y = 150; y < Height; y += 150)
        for (uint32_t x = 100; x < Width - 100; ++x)
            set(x, y);
    uint32_t state = 12345;
    for (int stroke = 0; stroke < 6000; ++stroke) {
        state = state * 1664525u + 1013904223u;
        const uint32_t x = (state >> 8) % Width, y = (state >> 4) % Height;
        for (uint32_t i = 0; i < 9; ++i)
            set(x + i, y + i % 4);
    }
    return ink;
}

const Bytes& G4Image() {
    static const Bytes image = [] {
        const std::vector<uint8_t> ink = CheckInk();
        MemoryFile file;
        TIFF* tif = Open(file, "wl");
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, Width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, Height);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, Height);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, 200.0f);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, 200.0f);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        std::vector<uint8_t> line((Width + 7) / 8);
        for (uint32_t y = 0; y < Height; ++y) {
            std::fill(line.begin(), line.end(), 0);
            for (uint32_t x = 0; x < Width; ++x)
                if (ink[size_t(y) * Width + x])
                    line[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            TIFFWriteScanline(tif, line.data(), y, 0);
        }
        TIFFClose(tif);
        return file.data;
    }();
    return image;
}

Bytes MakeJpeg(int components) {
    const std::vector<uint8_t> ink = CheckInk();
    std::vector<uint8_t> pixels(size_t(Width) * Height * components);
    for (size_t i = 0; i < ink.size(); ++i)
        for (int c = 0; c < components; ++c)
            pixels[i * components + c] = ink[i] ? static_cast<uint8_t>(30 + 20 * c) : static_cast<uint8_t>(230 - (i % 17));
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = Width;
    info.image_height = Height;
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 80, TRUE);
    info.density_unit = 1;
    info.X_density = info.Y_density = 200;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < Height) {
        JSAMPROW row = &pixels[size_t(info.next_scanline) * Width * components];
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes bytes(out, out + size);
    std::free(out);
    return bytes;
}

const Bytes& GreyJpeg() {
    static const Bytes image = MakeJpeg(1);
    return image;
}
const Bytes& ColourJpeg() {
    static const Bytes image = MakeJpeg(3);
    return image;
}

// ---- bare decoders ---------------------------------------------------------------------------------

void BareTiff(const Bytes& image, std::vector<uint8_t>& pixels) {
    MemoryFile file;
    file.source = &image;
    TIFF* tif = Open(file, "r");
    if (tif == nullptr)
        throw std::runtime_error("libtiff refused the image");
    uint32_t width = 0, height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    const size_t stride = (width + 7) / 8;
    pixels.resize(stride * height);
    for (uint32_t y = 0; y < height; ++y)
        TIFFReadScanline(tif, pixels.data() + y * stride, y, 0);
    TIFFClose(tif);
}

void BareJpeg(const Bytes& image, std::vector<uint8_t>& pixels) {
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, image.data(), image.size());
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    const size_t stride = size_t(info.output_width) * info.output_components;
    pixels.resize(stride * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels.data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
}

// ---- benchmarks --------------------------------------------------------------------------------

using BareDecoder = void (*)(const Bytes&, std::vector<uint8_t>&);

void LayerInto(RasterImage& decoded, const Bytes& image, int format, benchmark::State& state) {
    if (!decoded.Decode(image.data(), image.size(), format))
        state.SkipWithError("the layer refused the image");
    benchmark::DoNotOptimize(decoded.GetDIB());
}

void LayerOnce(const Bytes& image, int format, benchmark::State& state) {
    RasterImage decoded;
    LayerInto(decoded, image, format, state);
}

// Into a new buffer each time, as the layer takes a new bitmap.
void BareOnce(const Bytes& image, BareDecoder decode, std::vector<uint8_t>& pixels) {
    std::vector<uint8_t>().swap(pixels);
    decode(image, pixels);
    benchmark::DoNotOptimize(pixels.data());
}

void LayerDecode(benchmark::State& state, const Bytes& image, int format) {
    for (auto _ : state)
        LayerOnce(image, format, state);
}

void BareDecode(benchmark::State& state, const Bytes& image, BareDecoder decode) {
    std::vector<uint8_t> pixels;
    for (auto _ : state)
        BareOnce(image, decode, pixels);
}

double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double MedianOf(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The layer and the bare library one after the other in every iteration, in turns first, so that
// both see the same load; "ratio" is the median of bare time / layer time over the iterations.
// Each frees its pixels within its turn, so that neither decodes while the other's are held; or,
// with `kept`, both keep their memory from image to image, as the library's image slots do.
void PairedDecode(benchmark::State& state, const Bytes& image, int format, BareDecoder decode, bool kept = false) {
    RasterImage keptImage;
    std::vector<uint8_t> keptPixels;
    std::vector<double> layerTimes, bareTimes, ratios;
    bool layerFirst = true;
    for (auto _ : state) {
        double layer = 0, bare = 0;
        for (int turn = 0; turn < 2; ++turn) {
            const bool runLayer = (turn == 0) == layerFirst;
            const double start = ThreadSeconds();
            if (runLayer && kept) {
                LayerInto(keptImage, image, format, state);
            } else if (runLayer) {
                LayerOnce(image, format, state);
            } else if (kept) {
                decode(image, keptPixels);
                benchmark::DoNotOptimize(keptPixels.data());
            } else {
                std::vector<uint8_t> pixels;
                BareOnce(image, decode, pixels);
            }
            (runLayer ? layer : bare) = ThreadSeconds() - start;
        }
        layerFirst = !layerFirst;
        layerTimes.push_back(layer);
        bareTimes.push_back(bare);
        if (layer > 0)
            ratios.push_back(bare / layer);
    }
    state.counters["layer_us"] = MedianOf(layerTimes) * 1e6;
    state.counters["bare_us"] = MedianOf(bareTimes) * 1e6;
    state.counters["ratio"] = MedianOf(ratios);
}

void BM_LayerTiffG4(benchmark::State& state) { LayerDecode(state, G4Image(), RasterImage::FormatTIF); }
void BM_LibtiffG4(benchmark::State& state) { BareDecode(state, G4Image(), BareTiff); }
void BM_PairedTiffG4(benchmark::State& state) { PairedDecode(state, G4Image(), RasterImage::FormatTIF, BareTiff); }
void BM_LayerJpegGrey(benchmark::State& state) { LayerDecode(state, GreyJpeg(), RasterImage::FormatJPG); }
void BM_LibjpegGrey(benchmark::State& state) { BareDecode(state, GreyJpeg(), BareJpeg); }
void BM_PairedJpegGrey(benchmark::State& state) { PairedDecode(state, GreyJpeg(), RasterImage::FormatJPG, BareJpeg); }
void BM_LayerJpegColour(benchmark::State& state) { LayerDecode(state, ColourJpeg(), RasterImage::FormatJPG); }
void BM_LibjpegColour(benchmark::State& state) { BareDecode(state, ColourJpeg(), BareJpeg); }
void BM_PairedJpegColour(benchmark::State& state) {
    PairedDecode(state, ColourJpeg(), RasterImage::FormatJPG, BareJpeg);
}
void BM_PairedJpegColourKept(benchmark::State& state) {
    PairedDecode(state, ColourJpeg(), RasterImage::FormatJPG, BareJpeg, true);
}

BENCHMARK(BM_LayerTiffG4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibtiffG4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PairedTiffG4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayerJpegGrey)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibjpegGrey)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PairedJpegGrey)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayerJpegColour)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibjpegColour)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PairedJpegColour)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PairedJpegColourKept)->Unit(benchmark::kMicrosecond);

// Keeps the processor time per iteration of every repetition, and the paired runs' ratios, for
// ratios of medians: on a loaded machine one run alone says little. Run with
// --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true on a pinned core.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const std::string& name = run.run_name.function_name;
            auto ratio = run.counters.find("ratio");
            if (run.run_type == Run::RT_Iteration) {
                m_Times[name].push_back(run.GetAdjustedCPUTime());
                if (ratio != run.counters.end())
                    m_Ratios[name].push_back(ratio->second.value);
            } else if (run.aggregate_name == "median") { // the repetitions themselves are not shown
                m_Medians[name] = {run.GetAdjustedCPUTime(), run.repetitions};
                if (ratio != run.counters.end())
                    m_MedianRatios[name] = ratio->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatio(const char* layer, const char* bare, const char* paired) const {
        const Median layerTime = TimeOf(layer), bareTime = TimeOf(bare);
        if (layerTime.time > 0 && bareTime.time > 0)
            std::printf("\n%s / %s: %.3f (bare time / layer time, medians of %lld runs of processor time; 1 is as "
                        "fast as the bare library)",
                        bare, layer, bareTime.time / layerTime.time, static_cast<long long>(layerTime.runs));
        PrintPaired(paired);
    }

    void PrintPaired(const char* paired) const {
        if (auto found = m_MedianRatios.find(paired); found != m_MedianRatios.end())
            std::printf("\n%s: %.3f (median of the repetitions' medians of bare time / layer time)", paired,
                        found->second);
        else if (auto runs = m_Ratios.find(paired); runs != m_Ratios.end())
            std::printf("\n%s: %.3f (median of %zu repetitions' medians of bare time / layer time)", paired,
                        MedianOf(runs->second), runs->second.size());
    }

private:
    struct Median {
        double time = 0;
        int64_t runs = 0;
    };
    Median TimeOf(const std::string& name) const {
        if (auto found = m_Medians.find(name); found != m_Medians.end())
            return found->second;
        auto found = m_Times.find(name);
        if (found == m_Times.end() || found->second.empty())
            return {};
        return {MedianOf(found->second), static_cast<int64_t>(found->second.size())};
    }
    std::map<std::string, std::vector<double>> m_Times, m_Ratios;
    std::map<std::string, Median> m_Medians;
    std::map<std::string, double> m_MedianRatios;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("image: %u x %u at 200 dpi; G4 %zu bytes, grey JPEG %zu bytes, colour JPEG %zu bytes\n", Width,
                Height, G4Image().size(), GreyJpeg().size(), ColourJpeg().size());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("BM_LayerTiffG4", "BM_LibtiffG4", "BM_PairedTiffG4");
    reporter.PrintRatio("BM_LayerJpegGrey", "BM_LibjpegGrey", "BM_PairedJpegGrey");
    reporter.PrintRatio("BM_LayerJpegColour", "BM_LibjpegColour", "BM_PairedJpegColour");
    reporter.PrintPaired("BM_PairedJpegColourKept");
    std::printf("\n");
    benchmark::Shutdown();
    return 0;
}
