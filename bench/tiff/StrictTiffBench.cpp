// Strict-profile validation and conversion of a typical 200 dpi check image (1700 x 800, bitonal,
// Group 4), beside libtiff reading the same image and rewriting it with its strip copied as is.
// Prints the ratios of the times at the end.

#include "ZuvuvAVIZ/ZuvuvAvizManager.h"
#include "RunTimes.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// ---- libtiff over memory ------------------------------------------------------------------------

struct MemoryFile {
    Bytes data;
    uint64_t position = 0;
    const Bytes* source = nullptr; // read from here when set, without a copy
    const Bytes& Bytes_() const { return source ? *source : data; }
};

tmsize_t ReadProc(thandle_t h, void* buffer, tmsize_t size) {
    auto* f = static_cast<MemoryFile*>(h);
    const Bytes& d = f->Bytes_();
    if (f->position >= d.size())
        return 0;
    tmsize_t n = std::min<tmsize_t>(size, static_cast<tmsize_t>(d.size() - f->position));
    std::memcpy(buffer, d.data() + f->position, static_cast<size_t>(n));
    f->position += static_cast<uint64_t>(n);
    return n;
}
tmsize_t WriteProc(thandle_t h, void* buffer, tmsize_t size) {
    auto* f = static_cast<MemoryFile*>(h);
    uint64_t end = f->position + static_cast<uint64_t>(size);
    if (end > f->data.size())
        f->data.resize(end);
    std::memcpy(f->data.data() + f->position, buffer, static_cast<size_t>(size));
    f->position = end;
    return size;
}
toff_t SeekProc(thandle_t h, toff_t offset, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    uint64_t base = whence == SEEK_CUR ? f->position : whence == SEEK_END ? f->Bytes_().size() : 0;
    return f->position = base + offset;
}
int CloseProc(thandle_t) {
    return 0;
}
toff_t SizeProc(thandle_t h) {
    return static_cast<MemoryFile*>(h)->Bytes_().size();
}
int MapProc(thandle_t, void**, toff_t*) {
    return 0;
}
void UnmapProc(thandle_t, void*, toff_t) {}

TIFF* Open(MemoryFile& file, const char* mode) {
    return TIFFClientOpen("memory", mode, &file, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                          UnmapProc);
}

// ---- the check image ------------------------------------------------------------------------------

// Ruled lines, a frame and rows of letter-sized strokes: about what a scanned check holds.
Bytes MakeCheckImage(const char* software) {
    const uint32_t width = 1700, height = 800, stride = (width + 7) / 8;
    std::vector<uint8_t> rows(size_t(stride) * height, 0);
    auto ink = [&](uint32_t x, uint32_t y) {
        if (x < width && y < height)
            rows[size_t(y) * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    };
    uint32_t state = 12345;
    auto next = [&] { return (state = state * 1664525u + 1013904223u) >> 8; };
    for (uint32_t x = 0; x < width; ++x)
        for (uint32_t y : {4u, height - 5, 300u, 520u, 700u})
            ink(x, y);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x : {4u, width - 5})
            ink(x, y);
    for (uint32_t row = 40; row + 30 < height; row += 60)
        for (uint32_t x = 30; x + 20 < width;) {
            uint32_t w = 6 + next() % 14;
            if (next() % 5 != 0)
                for (uint32_t dy = 0; dy < 24; ++dy)
                    for (uint32_t dx = 0; dx < w; ++dx) // a letter-like outline with a bar and a ragged edge
                        if (dx < 2 || dx + 2 >= w || dy < 2 || dy + 2 >= 24 ||
                            (dy / 2 == 6 && next() % 4 != 0))
                            ink(x + dx, row + dy);
            x += w + 4 + next() % 10;
        }

    MemoryFile file;
    TIFF* t = Open(file, "wl");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 200.0f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 200.0f);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height);
    if (software != nullptr)
        TIFFSetField(t, TIFFTAG_SOFTWARE, software);
    for (uint32_t y = 0; y < height; ++y)
        TIFFWriteScanline(t, rows.data() + size_t(y) * stride, y, 0);
    TIFFWriteDirectory(t);
    TIFFClose(t);
    return file.data;
}

const Bytes& CompliantImage() {
    static const Bytes image = MakeCheckImage(nullptr);
    return image;
}

// With a Software tag the image has to be rebuilt.
const Bytes& ImageToRebuild() {
    static const Bytes image = MakeCheckImage("capture station 4.2");
    return image;
}

// ---- the benchmarks ------------------------------------------------------------------------------

void StrictProfileValidation(benchmark::State& state) {
    const Bytes& image = CompliantImage();
    TIFF_FileReader reader;
    ZuvuvAvizValidator validator;
    // Timed only on an image that passes, so that the whole validation runs.
    reader.Read(image.data(), static_cast<int>(image.size()));
    validator.Use(&reader);
    if (!validator.IsTTCompatible())
        state.SkipWithError("the check image does not pass validation");
    for (auto _ : state) {
        reader.Read(image.data(), static_cast<int>(image.size()));
        validator.Use(&reader);
        benchmark::DoNotOptimize(validator.IsTTCompatible());
    }
}

void StrictProfileConversion(benchmark::State& state) {
    const Bytes& image = ImageToRebuild();
    ZuvuvAvizManager manager;
    for (auto _ : state) {
        const void* rebuilt = nullptr;
        int size = 0;
        bool compatible = false;
        if (!manager.Convert(image.data(), static_cast<int>(image.size()), rebuilt, size, compatible))
            state.SkipWithError("not converted");
        benchmark::DoNotOptimize(rebuilt);
    }
}

void LibtiffRead(benchmark::State& state) {
    const Bytes& image = CompliantImage();
    for (auto _ : state) {
        MemoryFile file;
        file.source = &image;
        TIFF* t = Open(file, "rm");
        uint32_t width = 0, length = 0;
        uint16_t compression = 0, photometric = 0;
        float xres = 0, yres = 0;
        uint64_t* offsets = nullptr;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &length);
        TIFFGetField(t, TIFFTAG_COMPRESSION, &compression);
        TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
        TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres);
        TIFFGetField(t, TIFFTAG_YRESOLUTION, &yres);
        TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets);
        benchmark::DoNotOptimize(width + length + compression + photometric + xres + yres);
        benchmark::DoNotOptimize(offsets);
        TIFFClose(t);
    }
}

void LibtiffReadAndRewrite(benchmark::State& state) {
    const Bytes& image = ImageToRebuild();
    std::vector<uint8_t> strip;
    for (auto _ : state) {
        MemoryFile in;
        in.source = &image;
        TIFF* t = Open(in, "rm");
        uint32_t width = 0, length = 0;
        float xres = 0, yres = 0;
        uint16_t photometric = 0;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &length);
        TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres);
        TIFFGetField(t, TIFFTAG_YRESOLUTION, &yres);
        TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
        strip.resize(static_cast<size_t>(TIFFRawStripSize(t, 0)));
        TIFFReadRawStrip(t, 0, strip.data(), static_cast<tmsize_t>(strip.size()));
        TIFFClose(t);

        MemoryFile out;
        out.data.reserve(strip.size() + 512);
        TIFF* w = Open(out, "wl");
        TIFFSetField(w, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(w, TIFFTAG_IMAGELENGTH, length);
        TIFFSetField(w, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(w, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(w, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(w, TIFFTAG_PHOTOMETRIC, photometric);
        TIFFSetField(w, TIFFTAG_XRESOLUTION, xres);
        TIFFSetField(w, TIFFTAG_YRESOLUTION, yres);
        TIFFSetField(w, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(w, TIFFTAG_ROWSPERSTRIP, length);
        TIFFWriteRawStrip(w, 0, strip.data(), static_cast<tmsize_t>(strip.size()));
        TIFFWriteDirectory(w);
        TIFFClose(w);
        benchmark::DoNotOptimize(out.data.data());
    }
}

BENCHMARK(StrictProfileValidation)->Unit(benchmark::kMicrosecond);
BENCHMARK(LibtiffRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(StrictProfileConversion)->Unit(benchmark::kMicrosecond);
BENCHMARK(LibtiffReadAndRewrite)->Unit(benchmark::kMicrosecond);

// Keeps the time per iteration of every plain run, for the ratios.
class RatioReporter : public RunTimesReporter {
public:
    void PrintRatio(const char* ours, const char* theirs) const {
        if (auto ratio = Ratio(ours, theirs))
            std::printf("\n%s / %s: libtiff takes %.2f times as long", theirs, ours, *ratio);
    }
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    std::printf("image: 1700 x 800, G4, %zu bytes\n", CompliantImage().size());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("StrictProfileValidation", "LibtiffRead");
    reporter.PrintRatio("StrictProfileConversion", "LibtiffReadAndRewrite");
    std::printf("\n");
    benchmark::Shutdown();
    return 0;
}
