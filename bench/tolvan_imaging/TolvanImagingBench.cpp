// The image library's G4 coder against libtiff's CCITT G4 coder, its JPEG encoders against
// libjpeg-turbo at the same settings (integer DCT, standard tables, 4:2:0), and the native-line JPEG
// encoders against extraction followed by libjpeg-turbo. Prints the ratios of processor times at the end
// (medians when run with --benchmark_repetitions).

#include "Binarization.h"
#include "MemoryTiff.h"
#include "G4.h"
#include "JpegEncoder.h"
#include "NativeJpeg.h"
#include "NativeExtraction.h"
#include "NativeScanSynth.h"

#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <tiffio.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using namespace tolvan::synth;

tagBITMAPINFO* Dib(Bytes& b) {
    return reinterpret_cast<tagBITMAPINFO*>(b.data());
}

// ---- 1-bit pages -------------------------------------------------------------------------------

struct BitonalPage {
    Bytes dib;            // ours: bit 1 white, bottom-up
    Bytes rows;           // libtiff's: top-down, black 1 (MinIsWhite)
    int width = 0;
    int height = 0;
};

BitonalPage MakeBitonal(const GreyPicture& picture) {
    std::vector<bool> black(picture.grey.size());
    for (size_t i = 0; i < black.size(); ++i)
        black[i] = picture.grey[i] < 128;
    BitonalPage page;
    page.width = picture.width;
    page.height = picture.height;
    page.dib = BitonalDib(picture.width, picture.height, black);
    const int rowBytes = (picture.width + 7) / 8;
    page.rows.assign(size_t(rowBytes) * size_t(picture.height), 0);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            if (black[size_t(picture.height - 1 - y) * size_t(picture.width) + size_t(x)])
                page.rows[size_t(y) * size_t(rowBytes) + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    return page;
}

const BitonalPage& TextPage() {
    static const BitonalPage page = MakeBitonal(TextLikePage(1712, 800, 1));
    return page;
}
const BitonalPage& DenseBitonalPage() {
    static const BitonalPage page = MakeBitonal(DensePage(1712, 800, 2));
    return page;
}
const BitonalPage& PageOf(int which) {
    return which == 0 ? TextPage() : DenseBitonalPage();
}

// libtiff's G4 code of the page: a one-strip document written into memory. The strip's size.
long LibtiffG4(const BitonalPage& page, MemoryTiff& file, Bytes* code = nullptr) {
    file.data.clear();
    file.position = 0;
    TIFF* tiff = OpenTiff(file, "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(page.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(page.height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(page.height));
    TIFFWriteEncodedStrip(tiff, 0, const_cast<uint8_t*>(page.rows.data()), tmsize_t(page.rows.size()));
    long size = 0;
    if (code != nullptr) {
        TIFFClose(tiff);
        file.position = 0;
        tiff = OpenTiff(file, "r");
        size = long(TIFFRawStripSize(tiff, 0));
        code->resize(size_t(size));
        TIFFReadRawStrip(tiff, 0, code->data(), size);
        TIFFClose(tiff);
        return size;
    }
    toff_t* counts = nullptr;
    TIFFGetField(tiff, TIFFTAG_STRIPBYTECOUNTS, &counts);
    size = counts != nullptr ? long(counts[0]) : 0;
    TIFFClose(tiff);
    return size;
}

Bytes DecodeG4(const Bytes& code, int width, int height) {
    MemoryTiff file;
    TIFF* out = OpenTiff(file, "w");
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, uint32_t(height));
    TIFFWriteRawStrip(out, 0, const_cast<uint8_t*>(code.data()), tmsize_t(code.size()));
    TIFFClose(out);
    file.position = 0;
    TIFF* in = OpenTiff(file, "r");
    Bytes rows(size_t((width + 7) / 8) * size_t(height));
    TIFFReadEncodedStrip(in, 0, rows.data(), tmsize_t(rows.size()));
    TIFFClose(in);
    return rows;
}

std::map<std::string, double> gSizes;

void BM_OurG4(benchmark::State& state) {
    BitonalPage page = PageOf(int(state.range(0)));
    Bytes code(size_t(4 * page.dib.size()));
    int length = 0;
    for (auto _ : state) {
        CG4 encoder;
        length = encoder.G4Comp(Dib(page.dib), code.data(), int(code.size()));
        benchmark::DoNotOptimize(length);
    }
    gSizes["BM_OurG4/dense:" + std::to_string(state.range(0))] = length;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.rows.size()));
}
BENCHMARK(BM_OurG4)->Arg(0)->Arg(1)->ArgName("dense");

void BM_LibtiffG4(benchmark::State& state) {
    const BitonalPage& page = PageOf(int(state.range(0)));
    MemoryTiff file;
    file.data.reserve(4 << 20);
    long length = 0;
    for (auto _ : state) {
        length = LibtiffG4(page, file);
        benchmark::DoNotOptimize(length);
    }
    gSizes["BM_LibtiffG4/dense:" + std::to_string(state.range(0))] = double(length);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.rows.size()));
}
BENCHMARK(BM_LibtiffG4)->Arg(0)->Arg(1)->ArgName("dense");

void BM_Binarization(benchmark::State& state) {
    static const Bytes grey = GreyDib(TextLikePage(1712, 800, 1));
    Bytes target(48 + size_t((1712 + 31) / 32 * 4) * 800);
    for (auto _ : state) {
        Bytes source = grey;
        benchmark::DoNotOptimize(Binarization(Dib(source), target.data(), 5, unsigned(4 | state.range(0) << 8), true, false));
    }
}
BENCHMARK(BM_Binarization)->Arg(0)->Arg(1)->ArgName("bothWays");

void BM_SpotFilter(benchmark::State& state) {
    static const BitonalPage dense = MakeBitonal(DensePage(1712, 800, 3));
    for (auto _ : state) {
        Bytes dib = dense.dib;
        benchmark::DoNotOptimize(SaltNPepperFilter(Dib(dib), 5));
    }
}
BENCHMARK(BM_SpotFilter);

// ---- JPEG ---------------------------------------------------------------------------------------

const GreyPicture& GreyPage() {
    static const GreyPicture page = [] {
        GreyPicture p = TextLikePage(1712, 800, 4);
        GreyPicture noise = GreyNoise(1712, 800, 0, 4, 5);
        for (size_t i = 0; i < p.grey.size(); ++i)
            p.grey[i] = uint8_t(std::clamp(int(p.grey[i]) + int(noise.grey[i]), 0, 255));
        return p;
    }();
    return page;
}
const Picture& ColourPage() {
    static const Picture page = ColourTextLikePage(2560, 1200, 6);
    return page;
}

struct JpegResult {
    double size = 0;
    double psnr = 0;
};
std::map<std::string, JpegResult> gJpeg;

template <class Fill>
Bytes Libjpeg(int width, int height, int components, int quality, J_DCT_METHOD method, Fill fill) {
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    info.dct_method = method;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = fill(int(info.next_scanline));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes file(buffer, buffer + size);
    free(buffer);
    return file;
}

// Rows as libjpeg takes them, prepared once outside the timed loop.
struct TopDown {
    int width = 0;
    int height = 0;
    int components = 0;
    Bytes pixels;
};
const TopDown& GreyRows() {
    static const TopDown rows = [] {
        const GreyPicture& p = GreyPage();
        TopDown t{p.width, p.height, 1, Bytes(p.grey.size())};
        for (int y = 0; y < p.height; ++y)
            std::memcpy(&t.pixels[size_t(y) * size_t(p.width)], &p.grey[size_t(p.height - 1 - y) * size_t(p.width)],
                        size_t(p.width));
        return t;
    }();
    return rows;
}
TopDown RgbRows(const Picture& p) {
    TopDown t{p.width, p.height, 3, Bytes(p.bgr.size())};
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const uint8_t* s = p.at(x, p.height - 1 - y);
            uint8_t* d = &t.pixels[(size_t(y) * size_t(p.width) + size_t(x)) * 3];
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
        }
    return t;
}
const TopDown& ColourRows() {
    static const TopDown rows = RgbRows(ColourPage());
    return rows;
}

Bytes LibjpegOf(const TopDown& rows, int quality) {
    return Libjpeg(rows.width, rows.height, rows.components, quality, JDCT_ISLOW, [&](int y) {
        return const_cast<JSAMPROW>(&rows.pixels[size_t(y) * size_t(rows.width) * size_t(rows.components)]);
    });
}

double PsnrOf(const Bytes& file, const TopDown& source) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), (unsigned long)file.size());
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    Bytes row(size_t(info.output_width) * size_t(info.output_components));
    double sum = 0;
    while (info.output_scanline < info.output_height) {
        const int y = int(info.output_scanline);
        JSAMPROW r = row.data();
        jpeg_read_scanlines(&info, &r, 1);
        const uint8_t* s = &source.pixels[size_t(y) * row.size()];
        for (size_t i = 0; i < row.size(); ++i)
            sum += (double(row[i]) - s[i]) * (double(row[i]) - s[i]);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    const double mse = sum / double(source.pixels.size());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

void BM_OurJpegGrey(benchmark::State& state) {
    Bytes dib = GreyDib(GreyPage());
    int length = 0;
    unsigned char* out = nullptr;
    for (auto _ : state) {
        length = JPEGCompression(Dib(dib), uint8_t(state.range(0)), &out, 200);
        cmnFree(out);
    }
    JPEGCompression(Dib(dib), uint8_t(state.range(0)), &out, 200);
    gJpeg["BM_OurJpegGrey/q:" + std::to_string(state.range(0))] = {double(length), PsnrOf(Bytes(out, out + length), GreyRows())};
    cmnFree(out);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(GreyPage().grey.size()));
}
BENCHMARK(BM_OurJpegGrey)->ArgName("q")->Arg(50)->Arg(75)->Arg(90);

void BM_LibjpegGrey(benchmark::State& state) {
    Bytes file;
    for (auto _ : state)
        file = LibjpegOf(GreyRows(), int(state.range(0)));
    gJpeg["BM_LibjpegGrey/q:" + std::to_string(state.range(0))] = {double(file.size()), PsnrOf(file, GreyRows())};
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(GreyPage().grey.size()));
}
BENCHMARK(BM_LibjpegGrey)->ArgName("q")->Arg(50)->Arg(75)->Arg(90);

void BM_OurJpegColour(benchmark::State& state) {
    Bytes dib = ColourDib(ColourPage());
    int length = 0;
    unsigned char* out = nullptr;
    for (auto _ : state) {
        length = JPEGCompressionColor(Dib(dib), uint8_t(state.range(0)), &out, 200);
        cmnFree(out);
    }
    JPEGCompressionColor(Dib(dib), uint8_t(state.range(0)), &out, 200);
    gJpeg["BM_OurJpegColour/q:" + std::to_string(state.range(0))] = {double(length), PsnrOf(Bytes(out, out + length), ColourRows())};
    cmnFree(out);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ColourPage().bgr.size()));
}
BENCHMARK(BM_OurJpegColour)->ArgName("q")->Arg(50)->Arg(75)->Arg(90);

void BM_LibjpegColour(benchmark::State& state) {
    Bytes file;
    for (auto _ : state)
        file = LibjpegOf(ColourRows(), int(state.range(0)));
    gJpeg["BM_LibjpegColour/q:" + std::to_string(state.range(0))] = {double(file.size()), PsnrOf(file, ColourRows())};
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ColourPage().bgr.size()));
}
BENCHMARK(BM_LibjpegColour)->ArgName("q")->Arg(50)->Arg(75)->Arg(90);

// ---- native lines -------------------------------------------------------------------------------

const Bytes& NativeSide() {
    static const Bytes native = LgrgbNative(ColourTextLikePage(2560, 1280, 8), 1);
    return native;
}

void BM_OurNativeGreyJpeg(benchmark::State& state) {
    Bytes native = NativeSide();
    unsigned char* out = nullptr;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ExtractGreyLevelJPEGFromL_GRGB(Dib(native), 75, &out, 200, 1));
        cmnFree(out);
    }
}
BENCHMARK(BM_OurNativeGreyJpeg);

void BM_ExtractGreyThenLibjpeg(benchmark::State& state) {
    Bytes native = NativeSide();
    unsigned char* grey = nullptr;
    for (auto _ : state) {
        ExtractGreyLevelDibFromL_GRGB(Dib(native), &grey, 200, 1);
        const auto& h = *reinterpret_cast<tagBITMAPINFOHEADER*>(grey);
        const unsigned char* pixels = grey + 1064;
        benchmark::DoNotOptimize(Libjpeg(h.biWidth, h.biHeight, 1, 75, JDCT_ISLOW, [&](int y) {
            return const_cast<JSAMPROW>(pixels + size_t(h.biHeight - 1 - y) * size_t(h.biWidth));
        }));
        cmnFree(grey);
    }
}
BENCHMARK(BM_ExtractGreyThenLibjpeg);

void BM_OurNativeColourJpeg(benchmark::State& state) {
    Bytes native = NativeSide();
    unsigned char* out = nullptr;
    for (auto _ : state) {
        benchmark::DoNotOptimize(JPEGCompressionLGRGB(Dib(native), 75, &out, 200, 1));
        cmnFree(out);
    }
}
BENCHMARK(BM_OurNativeColourJpeg);

void BM_ExtractColourThenLibjpeg(benchmark::State& state) {
    Bytes native = NativeSide();
    unsigned char* colour = nullptr;
    Bytes row;
    for (auto _ : state) {
        ExtractColorDibFromL_GRGB(Dib(native), &colour, 1);
        const auto& h = *reinterpret_cast<tagBITMAPINFOHEADER*>(colour);
        row.resize(size_t(h.biWidth) * 3);
        const unsigned char* pixels = colour + 40;
        benchmark::DoNotOptimize(Libjpeg(h.biWidth, h.biHeight, 3, 75, JDCT_ISLOW, [&](int y) {
            const unsigned char* s = pixels + size_t(h.biHeight - 1 - y) * size_t(h.biWidth) * 3;
            for (int x = 0; x < h.biWidth; ++x) {
                row[size_t(x) * 3] = s[x * 3 + 2];
                row[size_t(x) * 3 + 1] = s[x * 3 + 1];
                row[size_t(x) * 3 + 2] = s[x * 3];
            }
            return row.data();
        }));
        cmnFree(colour);
    }
}
BENCHMARK(BM_ExtractColourThenLibjpeg);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // Processor time; with repetitions, their median.
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && m_Medians.count(run.run_name.str()) == 0)
                m_Times[run.run_name.str()] = run.GetAdjustedCPUTime();
            else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                m_Times[run.run_name.str()] = run.GetAdjustedCPUTime();
                m_Medians.insert(run.run_name.str());
            }
        }
    }
    void Ratio(const std::string& what, const std::string& ours, const std::string& theirs, const char* target) {
        auto a = m_Times.find(ours), b = m_Times.find(theirs);
        if (a == m_Times.end() || b == m_Times.end())
            return;
        std::printf("%-44s time ours/theirs %.2f (speed %.2fx)", what.c_str(), a->second / b->second,
                    b->second / a->second);
        auto sa = gSizes.find(ours), sb = gSizes.find(theirs);
        if (sa != gSizes.end() && sb != gSizes.end())
            std::printf(", size ratio %.4f (%.0f vs %.0f bytes)", sa->second / sb->second, sa->second, sb->second);
        auto ja = gJpeg.find(ours), jb = gJpeg.find(theirs);
        if (ja != gJpeg.end() && jb != gJpeg.end())
            std::printf(", size ratio %.4f (%.0f vs %.0f bytes), PSNR %.2f vs %.2f dB", ja->second.size / jb->second.size,
                        ja->second.size, jb->second.size, ja->second.psnr, jb->second.psnr);
        std::printf("; target %s\n", target);
    }

private:
    std::map<std::string, double> m_Times;
    std::set<std::string> m_Medians;
};

// Our G4 strips decode to the same pictures as libtiff's; prints whether the bytes are equal too.
bool SameG4Pictures() {
    for (int which : {0, 1}) {
        BitonalPage page = PageOf(which);
        Bytes code(4 * page.dib.size());
        CG4 encoder;
        const int length = encoder.G4Comp(Dib(page.dib), code.data(), int(code.size()));
        code.resize(size_t(length > 0 ? length : 0));
        MemoryTiff file;
        Bytes theirs;
        LibtiffG4(page, file, &theirs);
        if (DecodeG4(code, page.width, page.height) != page.rows ||
            DecodeG4(theirs, page.width, page.height) != page.rows) {
            std::fprintf(stderr, "G4 pictures differ on page %d\n", which);
            return false;
        }
        std::printf("G4 %s page: decoded pictures identical; code bytes %s\n", which == 0 ? "text-like" : "dense",
                    code == theirs ? "identical" : "differ");
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv) || !SameG4Pictures())
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    reporter.Ratio("G4 text-like 1712x800", "BM_OurG4/dense:0", "BM_LibtiffG4/dense:0", "time ratio <= 1.00");
    reporter.Ratio("G4 dense 1712x800", "BM_OurG4/dense:1", "BM_LibtiffG4/dense:1", "time ratio <= 1.00");
    for (const char* q : {"50", "75", "90"}) {
        reporter.Ratio(std::string("JPEG grey 1712x800 q") + q, std::string("BM_OurJpegGrey/q:") + q,
                       std::string("BM_LibjpegGrey/q:") + q, "speed >= 0.80x, size within 1%");
        reporter.Ratio(std::string("JPEG colour 4:2:0 2560x1200 q") + q, std::string("BM_OurJpegColour/q:") + q,
                       std::string("BM_LibjpegColour/q:") + q, "speed >= 0.90x, size within 1%");
    }
    reporter.Ratio("native grey JPEG vs extract + libjpeg", "BM_OurNativeGreyJpeg", "BM_ExtractGreyThenLibjpeg",
                   "informational");
    reporter.Ratio("native colour JPEG vs extract + libjpeg", "BM_OurNativeColourJpeg",
                   "BM_ExtractColourThenLibjpeg", "informational");
    benchmark::Shutdown();
    return 0;
}
