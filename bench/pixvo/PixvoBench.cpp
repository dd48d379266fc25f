// The pipeline beside the well-known libraries on the same pages: a 1700 x 800 cheque at 200 dpi
// and an A4 page at 300 dpi, each drawn once with an E-13B code line of the project's glyph model.
// Prints our speed over the library's for each figure at the end.

#include "MrlSynth/CodeLineImage.h"

#include "Pixvo/Pixvo.h"
#include "PixvoImage.h"
#include "ip/CvtColor.h"
#include "file/FileIO.h"
#include "ip/Geometry.h"
#include "util/Img.h"

#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <png.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

struct Page {
    int width, height, dpi;
    std::vector<unsigned char> grey, rgb, bits;  // bits: 1 is black, first pixel in the high bit
};

// Paper with a little noise, printed lines, strokes of text and the code line near the bottom.
Page Draw(int width, int height, int dpi) {
    Page page{width, height, dpi, {}, {}, {}};
    page.grey.resize(std::size_t(width) * height);
    std::mt19937 random{static_cast<unsigned>(width)};
    const int pitch = dpi * 3 / 10;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int v = 220 + int(random() % 9) - 4;
            const int band = y % pitch;
            if (band == pitch / 2 || ((x / (dpi / 30) + y / (dpi / 18)) % 23 == 0 && band > pitch / 2 + 4 && band < pitch - 4))
                v = 40 + int(random() % 30);
            page.grey[std::size_t(y) * width + x] = std::uint8_t(v);
        }
    mrlsynth::ImageSettings settings;
    settings.resolution = dpi;
    settings.bits = 8;
    const mrlsynth::CodeLineImage line =
        mrlsynth::MakeCodeLineImage(micrmodel::Font::E13B, "<123456789< 0123456789012; 0012345678", settings);
    const int top = height - line.height - dpi / 4;
    for (int y = 0; y < line.height && top + y < height; ++y)
        for (int x = 0; x < line.width && dpi / 4 + x < width; ++x) {
            unsigned char& p = page.grey[std::size_t(top + y) * width + dpi / 4 + x];
            p = std::min(p, line.data[std::size_t(y) * line.rowBytes + x]);
        }
    page.rgb.resize(page.grey.size() * 3);
    for (std::size_t i = 0; i < page.grey.size(); ++i) {
        const int v = page.grey[i];
        page.rgb[3 * i] = std::uint8_t(v * 9 / 10);
        page.rgb[3 * i + 1] = std::uint8_t(v * 19 / 20);
        page.rgb[3 * i + 2] = std::uint8_t(v < 128 ? v + 60 : v);
    }
    const int rowBytes = (width + 7) / 8;
    page.bits.assign(std::size_t(rowBytes) * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (page.grey[std::size_t(y) * width + x] < 128)
                page.bits[std::size_t(y) * rowBytes + x / 8] |= std::uint8_t(0x80 >> (x % 8));
    return page;
}

const Page& Cheque() {
    static const Page page = Draw(1700, 800, 200);
    return page;
}

const Page& A4() {
    static const Page page = Draw(2480, 3508, 300);
    return page;
}

const Page& PageOf(const benchmark::State& state) { return state.range(0) == 0 ? Cheque() : A4(); }

// The files go to a folder of their own under TMPDIR (or /tmp), removed at the end: with TMPDIR on a
// memory file system the figures leave out the disk's write-back.
const std::string& OutFolder() {
    static const std::string folder = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/pixvo-bench-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror(pattern.c_str());
            std::exit(1);
        }
        return pattern;
    }();
    return folder;
}

std::string OutPath(const char* name) { return OutFolder() + "/" + name; }

bool Initialised() {
    static const bool ready = PixvoT_initialize("bench", "2.1", nullptr);
    return ready;
}

// One page filed through a request, as the plug-in core files a scanned side.
void File(benchmark::State& state, int metric, const char* name, const char* option) {
    Initialised();
    const Page& page = PageOf(state);
    std::vector<unsigned char>& data = const_cast<std::vector<unsigned char>&>(
        metric == 0 ? page.bits : metric == 3 ? page.grey : page.rgb);
    const int sync = metric == 0 ? (page.width + 7) / 8 : metric == 3 ? page.width : page.width * 3;
    const std::string path = OutPath(name);
    const std::string request = "{\"version\":1,\"page\":{\"filters\":{\"Filing\":{\"path\":\"" + path +
                                "\",\"fileformat\":\"auto\",\"option\":" + option + "}}}}";
    for (auto _ : state) {
        Pixvo_Image* image = PixvoT_newImageWithData(data.data(), page.width, page.height, sync, 0, page.dpi, page.dpi, metric);
        if (!Pixvo_execFilter(&image, request.c_str(), nullptr, 0))
            state.SkipWithError("the page was not filed");
        if (image != nullptr)
            image->release();
    }
}

// One page through the file layer's writer, as the Filing step drives it.
void Write(benchmark::State& state, int metric, const char* name, const char* option) {
    Initialised();
    const Page& page = PageOf(state);
    const std::vector<unsigned char>& data = metric == 0 ? page.bits : metric == 3 ? page.grey : page.rgb;
    const int sync = metric == 0 ? (page.width + 7) / 8 : metric == 3 ? page.width : page.width * 3;
    Img img;
    img.setImg({page.width, page.height, sync, page.dpi, page.dpi, PixvoImage::cvtToImgMetric(metric),
                std::uint32_t(std::size_t(sync) * page.height)},
               const_cast<unsigned char*>(data.data()));
    const std::string path = OutPath(name);
    const Json options{std::string(option)};
    for (auto _ : state) {
        FileIO* io = FileIO::newFileIO(path.c_str(), 0, 'w');
        io->saveFileInfo(options);
        io->savePageInfo(img.getInfo(), options);
        io->saveStrip(img);
        io->savePageFooter();
        io->saveEnd();
        io->release();
    }
}

void BM_OurG4Tiff(benchmark::State& state) { Write(state, 0, "ours-g4.tif", "{}"); }
void BM_OurJpeg(benchmark::State& state) { Write(state, 4, "ours.jpg", "{\"quality\":75}"); }
void BM_OurJpegTiff(benchmark::State& state) { Write(state, 4, "ours-jpeg.tif", "{\"jpegcomp\":true}"); }
void BM_OurPng(benchmark::State& state) { Write(state, 4, "ours.png", "{\"compression\":6}"); }
// The whole request of the plug-in core: the writer plus the chain's copy of the page for the caller.
void BM_OurG4TiffRequest(benchmark::State& state) { File(state, 0, "ours-g4r.tif", "{}"); }
void BM_OurJpegRequest(benchmark::State& state) { File(state, 4, "oursr.jpg", "{\"quality\":75}"); }

// libtiff alone: the same tags and scanlines to a file.
void LibtiffFile(benchmark::State& state, bool jpeg) {
    const Page& page = PageOf(state);
    const std::string path = OutPath(jpeg ? "libtiff-jpeg.tif" : "libtiff-g4.tif");
    std::vector<unsigned char> line(std::size_t(page.width) * 3);
    for (auto _ : state) {
        TIFF* tif = TIFFOpen(path.c_str(), "w");
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, page.width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, page.height);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, jpeg ? 8 : 1);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, jpeg ? 3 : 1);
        if (jpeg) {
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
            TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
            TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 75);
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
        } else {
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
            TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        }
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(page.dpi));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(page.dpi));
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        const std::size_t pitch = jpeg ? std::size_t(page.width) * 3 : std::size_t(page.width + 7) / 8;
        const unsigned char* data = jpeg ? page.rgb.data() : page.bits.data();
        for (int y = 0; y < page.height; ++y) {
            std::memcpy(line.data(), data + y * pitch, pitch);
            TIFFWriteScanline(tif, line.data(), std::uint32_t(y), 0);
        }
        TIFFWriteDirectory(tif);
        TIFFClose(tif);
    }
}

void BM_LibtiffG4(benchmark::State& state) { LibtiffFile(state, false); }
void BM_LibtiffJpeg(benchmark::State& state) { LibtiffFile(state, true); }

void BM_TurboJpeg(benchmark::State& state) {
    const Page& page = PageOf(state);
    tjhandle handle = tjInitCompress();
    const std::string path = OutPath("turbo.jpg");
    for (auto _ : state) {
        unsigned char* jpeg = nullptr;
        unsigned long size = 0;
        tjCompress2(handle, page.rgb.data(), page.width, page.width * 3, page.height, TJPF_RGB, &jpeg, &size, TJSAMP_420, 75, 0);
        FILE* file = std::fopen(path.c_str(), "wb");
        std::fwrite(jpeg, 1, size, file);
        std::fclose(file);
        tjFree(jpeg);
    }
    tjDestroy(handle);
}

void BM_Libpng(benchmark::State& state) {
    const Page& page = PageOf(state);
    const std::string path = OutPath("libpng.png");
    for (auto _ : state) {
        FILE* file = std::fopen(path.c_str(), "wb");
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        if (setjmp(png_jmpbuf(png)) == 0) {
            png_init_io(png, file);
            png_set_compression_level(png, 6);
            png_set_IHDR(png, info, png_uint_32(page.width), png_uint_32(page.height), 8, PNG_COLOR_TYPE_RGB,
                         PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            png_set_pHYs(png, info, 7874, 7874, PNG_RESOLUTION_METER);
            png_write_info(png, info);
            for (int y = 0; y < page.height; ++y)
                png_write_row(png, page.rgb.data() + std::size_t(y) * page.width * 3);
            png_write_end(png, info);
        }
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
    }
}

std::vector<unsigned char> JpegOf(const Page& page) {
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, page.rgb.data(), page.width, page.width * 3, page.height, TJPF_RGB, &jpeg, &size, TJSAMP_420, 75, 0);
    std::vector<unsigned char> out(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(handle);
    return out;
}

void BM_OurJpegDecode(benchmark::State& state) {
    Initialised();
    std::vector<unsigned char> jpeg = JpegOf(PageOf(state));
    for (auto _ : state) {
        Pixvo_Image* image = PixvoT_newImageWithData(jpeg.data(), 0, 0, 0, jpeg.size(), 0, 0, 100);
        if (image == nullptr)
            state.SkipWithError("not decoded");
        else
            image->release();
    }
}

void BM_TurboDecode(benchmark::State& state) {
    const Page& page = PageOf(state);
    std::vector<unsigned char> jpeg = JpegOf(page);
    tjhandle handle = tjInitDecompress();
    for (auto _ : state) {
        std::unique_ptr<unsigned char[]> pixels(new unsigned char[std::size_t(page.width) * page.height * 3]);
        tjDecompress2(handle, jpeg.data(), jpeg.size(), pixels.get(), page.width, 0, page.height, TJPF_RGB, 0);
        benchmark::DoNotOptimize(pixels.get());
    }
    tjDestroy(handle);
}

void BM_OurRgbToBgr(benchmark::State& state) {
    Initialised();
    const Page& page = PageOf(state);
    Img strip;
    strip.createImg(page.width, page.height, 0x10400308, page.dpi, page.dpi);
    std::memcpy(strip.data(), page.rgb.data(), page.rgb.size());
    std::unique_ptr<IP> toBgr(CvtColor::newIP()), toRgb(CvtColor::newIP());
    PixvoT_CommonT record{};
    record.cvtColor.type = PixvoT_TypeCvtColor;
    record.cvtColor.metric = 7;
    toBgr->setInfo(&record);
    record.cvtColor.metric = 4;
    toRgb->setInfo(&record);
    bool bgr = false;
    for (auto _ : state) {
        (bgr ? toRgb : toBgr)->process(&strip);
        bgr = !bgr;
    }
}

void BM_OpenCvRgbToBgr(benchmark::State& state) {
    const Page& page = PageOf(state);
    const cv::Mat src(page.height, page.width, CV_8UC3, const_cast<unsigned char*>(page.rgb.data()));
    cv::Mat dst(page.height, page.width, CV_8UC3);
    for (auto _ : state)
        cv::cvtColor(src, dst, cv::COLOR_RGB2BGR);
}

void BM_OurRotate90(benchmark::State& state) {
    Initialised();
    const Page& page = PageOf(state);
    Img page1;
    page1.createImg(page.width, page.height, 0x10010101, page.dpi, page.dpi);
    std::memcpy(page1.data(), page.bits.data(), page.bits.size());
    std::unique_ptr<IP> rotate(Rotate::newIP());
    PixvoT_CommonT record{};
    record.rotate = {PixvoT_TypeRotate, 90};
    rotate->setInfo(&record);
    PixvoT_ImgT info{0, page.width, page.height, (page.width + 7) / 8, 0, page.dpi, page.dpi, 0};
    rotate->initialize(&info);
    for (auto _ : state) {
        Img strip = page1;
        rotate->process(&strip);
        benchmark::DoNotOptimize(strip.data());
    }
}

void BM_LeptonicaRotate90(benchmark::State& state) {
    const Page& page = PageOf(state);
    PIX* pix = pixCreate(page.width, page.height, 1);
    const int wpl = pixGetWpl(pix);
    l_uint32* data = pixGetData(pix);
    const int rowBytes = (page.width + 7) / 8;
    for (int y = 0; y < page.height; ++y)
        for (int b = 0; b < rowBytes; ++b)
            SET_DATA_BYTE(data + y * wpl, b, page.bits[std::size_t(y) * rowBytes + b]);
    for (auto _ : state) {
        PIX* rotated = pixRotate90(pix, 1);
        benchmark::DoNotOptimize(rotated);
        pixDestroy(&rotated);
    }
    pixDestroy(&pix);
}

#define PAGES ->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_OurG4Tiff) PAGES;
BENCHMARK(BM_LibtiffG4) PAGES;
BENCHMARK(BM_OurJpeg) PAGES;
BENCHMARK(BM_TurboJpeg) PAGES;
BENCHMARK(BM_OurJpegTiff) PAGES;
BENCHMARK(BM_LibtiffJpeg) PAGES;
BENCHMARK(BM_OurPng) PAGES;
BENCHMARK(BM_Libpng) PAGES;
BENCHMARK(BM_OurJpegDecode) PAGES;
BENCHMARK(BM_TurboDecode) PAGES;
BENCHMARK(BM_OurRgbToBgr) PAGES;
BENCHMARK(BM_OpenCvRgbToBgr) PAGES;
BENCHMARK(BM_OurRotate90) PAGES;
BENCHMARK(BM_OurG4TiffRequest) PAGES;
BENCHMARK(BM_OurJpegRequest) PAGES;
BENCHMARK(BM_LeptonicaRotate90) PAGES;

class FigureReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions the median stands for the run.
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                m_medians[run.run_name.str()] = run.GetAdjustedRealTime();
            else if (run.run_type == Run::RT_Iteration)
                m_times[run.run_name.str()] = run.GetAdjustedRealTime();
        }
        for (const auto& [name, time] : m_medians)
            m_times[name] = time;
    }
    void Ratio(const char* what, const char* ours, const char* theirs, const char* library, double target) const {
        for (const char* page : {"/0", "/1"}) {
            auto a = m_times.find(std::string(ours) + page), b = m_times.find(std::string(theirs) + page);
            if (a != m_times.end() && b != m_times.end() && a->second > 0)
                std::printf("%-28s %-14s speed ours/%s %.2fx; target >= %.2f\n", what,
                            page[1] == '0' ? "cheque 200dpi" : "A4 300dpi", library, b->second / a->second, target);
        }
    }

private:
    std::map<std::string, double> m_times, m_medians;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The pipeline runs on its caller's thread only: OpenCV is measured on one thread too.
    cv::setNumThreads(1);
    FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    reporter.Ratio("G4 TIFF", "BM_OurG4Tiff", "BM_LibtiffG4", "libtiff", 0.9);
    reporter.Ratio("JPEG q75 4:2:0", "BM_OurJpeg", "BM_TurboJpeg", "TurboJPEG", 0.9);
    reporter.Ratio("JPEG-in-TIFF", "BM_OurJpegTiff", "BM_LibtiffJpeg", "libtiff", 0.9);
    reporter.Ratio("PNG level 6", "BM_OurPng", "BM_Libpng", "libpng", 0.95);
    reporter.Ratio("JPEG stream decode", "BM_OurJpegDecode", "BM_TurboDecode", "TurboJPEG", 0.9);
    reporter.Ratio("RGB to BGR", "BM_OurRgbToBgr", "BM_OpenCvRgbToBgr", "OpenCV", 0.8);
    reporter.Ratio("1-bit rotation by 90", "BM_OurRotate90", "BM_LeptonicaRotate90", "Leptonica", 1.0);
    std::printf("whole requests (writer, chain and the page copied for the caller), for reference:\n");
    reporter.Ratio("G4 TIFF request", "BM_OurG4TiffRequest", "BM_LibtiffG4", "libtiff", 0.0);
    reporter.Ratio("JPEG request", "BM_OurJpegRequest", "BM_TurboJpeg", "TurboJPEG", 0.0);
    PixvoT_finalize();
    std::error_code ignored;
    std::filesystem::remove_all(OutFolder(), ignored);
    benchmark::Shutdown();
    return 0;
}
