// BRMNoScan of one item at 200 dpi (grey front and rear handed in, the contrast sweep on, both grey
// JPEGs and the rear bitonal image on the workers, the front bitonal image and its checks on the
// calling thread), as items per second of wall time and of processor time. Beside it the item's
// encoding share: the two Group 4 TIFF files and the two grey JPEG files the item writes, once by
// the library's writers and once by libtiff and libjpeg-turbo on the same images. Prints the items
// per second against the target of 150 and the encoding ratio against 0.8.

#include "Convert.h"
#include "ItemRead.h"
#include "KeldState.h"
#include "NoScan.h"
#include "OneCallScan.h"
#include "ParamStore.h"
#include "ScanState.h"
#include "TestState.h"

#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1240, kHeight = 560; // a 6.2 by 2.8 inch check at 200 dpi

struct Record {
    std::vector<uint8_t> bytes;
    KELDMemImage* image() { return reinterpret_cast<KELDMemImage*>(bytes.data()); }
    uint8_t* pixels() { return KeldPixels(image()); }
};

// A grey side: paper with grain, printed lines, a box and rows of small characters.
Record Side(uint32_t seed, bool front) {
    Record r;
    r.bytes.resize(8 + size_t(kWidth) * kHeight);
    *r.image() = KELDMemImage{kWidth, kHeight, 8, 200};
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> grain(-2, 2);
    uint8_t* p = r.pixels();
    for (int i = 0; i < kWidth * kHeight; ++i)
        p[i] = uint8_t(215 + grain(random));
    auto fill = [&](int x0, int y0, int x1, int y1, uint8_t v) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                p[y * kWidth + x] = v;
    };
    for (int line = 0; line < 5; ++line)
        fill(100, 80 + 70 * line, kWidth - (front ? 380 : 600), 82 + 70 * line, 40);
    if (front) {
        fill(kWidth - 340, 230, kWidth - 80, 232, 40);
        fill(kWidth - 340, 290, kWidth - 80, 292, 40);
        fill(kWidth - 340, 230, kWidth - 338, 292, 40);
        fill(kWidth - 82, 230, kWidth - 80, 292, 40);
        // A code line of small solid characters near the lower edge.
        for (int c = 0; c < 30; ++c)
            fill(200 + 25 * c, kHeight - 75, 214 + 25 * c, kHeight - 50, 25);
    }
    for (int word = 0; word < 40; ++word) {
        const int x = 120 + (word % 10) * 90, y = 100 + (word / 10) * 70;
        for (int k = 0; k < 6; ++k)
            fill(x + 12 * k, y - 22, x + 12 * k + 8, y - 6, 50);
    }
    return r;
}

struct Item {
    Record front = Side(1, true), rear = Side(2, false);
};

Item& TheItem() {
    static Item item;
    return item;
}

// The library set up as for an identified RE240 at 200 dpi, in a folder of its own.
void Setup() {
    static bool done = [] {
        brm::test::ResetLibraryState();
        brm::test::SetScannerState({240, 240, 240, 1});
        brm::KELDSetParam(167, 240);
        brm::KELDSetParam(165, 0); // no trace
        brm::KELDSetParam(6, 1);
        brm::KELDSetParam(150, 200);
        // Files in memory where the system has such a folder, so the disk does not count.
        const std::filesystem::path base =
            std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        const std::filesystem::path folder = base / "brm-scan-bench";
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);
        return true;
    }();
    (void)done;
}

void BM_BrmNoScanItem(benchmark::State& state) {
    Setup();
    brm::KELDSetParam(2, int(state.range(0)));
    brm::KELDSetParam(156, 0x1);
    Item& item = TheItem();
    char names[4][16] = {"f.tif", "r.tif", "f.jpg", "r.jpg"};
    char line[256];
    int quality = 0, contrast = 0, status[32];
    char codeLine[] = "<0012345678<0987654321>";
    for (auto _ : state) {
        const int result = brm::BRMNoScan(names[0], names[1], names[2], names[3], line, &quality, &contrast, status,
                                          item.front.image(), item.rear.image(), codeLine);
        if (result < 0) {
            state.SkipWithError("BRMNoScan failed");
            break;
        }
    }
    state.counters["items/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["quality"] = quality;
    state.counters["contrast"] = contrast;
}
BENCHMARK(BM_BrmNoScanItem)->ArgName("font")->Arg(2)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The bitonal images the item delivers, made once.
struct Bitonal {
    Record front, rear;
    Bitonal() {
        Setup();
        for (auto [grey, out] : {std::pair{&TheItem().front, &front}, std::pair{&TheItem().rear, &rear}}) {
            out->bytes.resize(8 + size_t((kWidth + 7) / 8) * kHeight + 4096);
            funcConvGrayImageEdgeDetectBWEx(grey->image(), "", 600, 0x53, out->image());
        }
    }
};

Bitonal& TheBitonal() {
    static Bitonal b;
    return b;
}

// One edge-detection pass of the front at the start contrast: what a sweep pass costs at least.
void BM_FrontEdgePass(benchmark::State& state) {
    Bitonal& b = TheBitonal();
    for (auto _ : state)
        funcConvGrayImageEdgeDetectBWEx(TheItem().front.image(), "", 450, 0x53, b.front.image());
}
BENCHMARK(BM_FrontEdgePass)->Unit(benchmark::kMillisecond);

void BM_BrmEncodeItem(benchmark::State& state) {
    Bitonal& b = TheBitonal();
    Item& item = TheItem();
    for (auto _ : state) {
        int r = brm::KELDCompressImage("ef.tif", b.front.image());
        r |= brm::KELDCompressImage("er.tif", b.rear.image());
        r |= brm::KELDCompressImageGray("ef.jpg", item.front.image(), 4);
        r |= brm::KELDCompressImageGray("er.jpg", item.rear.image(), 4);
        if (r < 0) {
            state.SkipWithError("a writer failed");
            break;
        }
    }
}
BENCHMARK(BM_BrmEncodeItem)->Unit(benchmark::kMillisecond);

void LibtiffG4(const char* name, KELDMemImage* image) {
    TIFF* tif = TIFFOpen(name, "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(image->width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(image->height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(image->height));
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 200.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 200.0f);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFWriteEncodedStrip(tif, 0, KeldPixels(image), tmsize_t((image->width + 7) / 8) * image->height);
    TIFFClose(tif);
}

void TurboJpeg(const char* name, KELDMemImage* image) {
    FILE* file = std::fopen(name, "wb");
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = JDIMENSION(image->width);
    info.image_height = JDIMENSION(image->height);
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 75, TRUE);
    info.dct_method = JDCT_ISLOW;
    info.density_unit = 1;
    info.X_density = info.Y_density = 200;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = KeldPixels(image) + size_t(info.next_scanline) * size_t(image->width);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
}

void BM_LibraryEncodeItem(benchmark::State& state) {
    Bitonal& b = TheBitonal();
    Item& item = TheItem();
    for (auto _ : state) {
        LibtiffG4("lf.tif", b.front.image());
        LibtiffG4("lr.tif", b.rear.image());
        TurboJpeg("lf.jpg", item.front.image());
        TurboJpeg("lr.jpg", item.rear.image());
    }
}
BENCHMARK(BM_LibraryEncodeItem)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
                m_cpu[run.benchmark_name()] = run.GetAdjustedCPUTime();
            }
    }
    double Time(const std::string& name) const {
        auto it = m_times.find(name);
        return it == m_times.end() ? 0 : it->second;
    }
    double Cpu(const std::string& name) const {
        auto it = m_cpu.find(name);
        return it == m_cpu.end() ? 0 : it->second;
    }

private:
    std::map<std::string, double> m_times, m_cpu;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    for (const char* font : {"2", "1"}) {
        const std::string name = std::string("BM_BrmNoScanItem/font:") + font + "/real_time";
        const double ms = reporter.Time(name);
        if (ms > 0)
            std::printf("BRMNoScan at 200 dpi, MICR font %s: %.0f items/s (%.2f ms per item, wall); target >= 150\n",
                        font, 1000.0 / ms, ms);
    }
    const double edge = reporter.Time("BM_FrontEdgePass");
    if (edge > 0)
        std::printf("one edge-detection pass of the front: %.2f ms (bounds a sweep item at %.0f items/s)\n", edge,
                    1000.0 / edge);
    const double ours = reporter.Time("BM_BrmEncodeItem"), theirs = reporter.Time("BM_LibraryEncodeItem");
    if (ours > 0 && theirs > 0)
        std::printf("item encoding (two G4 TIFF, two grey JPEG): ours %.2f ms, libtiff + libjpeg-turbo %.2f ms, "
                    "speed ratio %.2fx; target >= 0.8x\n",
                    ours, theirs, theirs / ours);
    return 0;
}
