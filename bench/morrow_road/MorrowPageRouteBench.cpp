// The plug-in core's way of a page beside the same TIFF made in memory. The page is the front of a
// personal check as the simulated MR-T4 captures it (bitonal, 200 dpi, an E-13B code line in its
// clear band). The file route is the core's: the pipeline loaded from the build's Morrow drivers
// folder files the page as a G4 TIFF into a private folder, the file is read back through no link
// and removed. In memory, libtiff writes the same TIFF (the tags read from the pipeline's file) into
// a buffer. The ratio of the two rates is printed against the target of at least 0.8.

#include "MemoryTiff.h"
#include "PageRoute.h"
#include "Pages.h"
#include "Pixvo/Pixvo.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

struct Pipeline {
    decltype(&Pixvo_initialize) initialize = nullptr;
    decltype(&Pixvo_finalize) finalize = nullptr;
    decltype(&Pixvo_newImageWithData) newImageWithData = nullptr;
    decltype(&Pixvo_execFilter) execFilter = nullptr;

    bool Load() {
        void* handle = dlopen((fs::path(MORROW_DRIVERS) / "Pixvo-turbo.framework/Pixvo-turbo").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return false;
        initialize = reinterpret_cast<decltype(initialize)>(dlsym(handle, "Pixvo_initialize"));
        finalize = reinterpret_cast<decltype(finalize)>(dlsym(handle, "Pixvo_finalize"));
        newImageWithData = reinterpret_cast<decltype(newImageWithData)>(dlsym(handle, "Pixvo_newImageWithData"));
        execFilter = reinterpret_cast<decltype(execFilter)>(dlsym(handle, "Pixvo_execFilter"));
        return initialize && finalize && newImageWithData && execFilter && initialize("pellix_plugin", "2.1", nullptr);
    }
};

struct Fixture {
    mrt4sim::Page page;
    tagMRLIMAGEINFO record{};
    Pipeline pipeline;
    fs::path folder;
    unsigned long number = 0;
    bool ready = false;
    // The tags of the pipeline's file, written again in memory.
    uint16_t compression = 0, photometric = 0, fillOrder = 1, unit = 2;
    uint32_t rowsPerStrip = 0;
    float xdpi = 0, ydpi = 0;

    static Fixture& Get() {
        static Fixture fixture;
        return fixture;
    }

    Fixture() {
        MRT4SimDocument document{};
        std::snprintf(document.codeLine, sizeof document.codeLine, ":021000021:1234567890<0987654321<");
        page = mrt4sim::DrawSide(document, 0, 1, 1, 200);
        record.dwSize = sizeof record;
        record.lpImage = page.data.data();
        record.lWidth = page.width;
        record.lHeight = page.height;
        record.lSync = page.sync;
        record.lBps = 1;
        record.lSpp = 1;
        record.lXResolution = record.lYResolution = page.dpi;
        record.tImageSize = page.data.size();
        std::string pattern = (fs::temp_directory_path() / "msdcore-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr || !pipeline.Load())
            return;
        folder = pattern;
        const std::string first = FileRoute();
        ready = !first.empty() && ReadTags(first);
    }
    ~Fixture() {
        std::error_code error;
        if (!folder.empty())
            fs::remove_all(folder, error);
    }

    // The core's route: filed by the pipeline, read back, removed; the file's bytes.
    std::string FileRoute() {
        const std::string path = (folder / ("MR-T4-" + std::to_string(++number) + ".tif")).string();
        Pixvo_Image* image = pipeline.newImageWithData(page.data.data(), msdcore::PageDescription(record).c_str());
        if (image == nullptr)
            return "";
        const bool filed = pipeline.execFilter(&image, msdcore::FilingRequest(path).c_str(), nullptr, 0);
        if (image != nullptr)
            image->release();
        std::string bytes;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st{};
        if (filed && fd >= 0 && fstat(fd, &st) == 0 && st.st_size > 0) {
            bytes.resize(size_t(st.st_size));
            size_t at = 0;
            for (ssize_t n; at < bytes.size() && (n = ::read(fd, bytes.data() + at, bytes.size() - at)) > 0;)
                at += size_t(n);
            bytes.resize(at);
        }
        if (fd >= 0)
            ::close(fd);
        ::unlink(path.c_str());
        return bytes;
    }

    bool ReadTags(const std::string& bytes) {
        MemoryTiff file;
        file.data.assign(bytes.begin(), bytes.end());
        TIFFSetWarningHandler(nullptr);
        TIFF* tiff = OpenTiff(file, "r");
        if (tiff == nullptr)
            return false;
        TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression);
        TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_FILLORDER, &fillOrder);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &xdpi);
        TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &ydpi);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
        TIFFClose(tiff);
        return compression == COMPRESSION_CCITTFAX4;
    }

    // The same TIFF written by libtiff into memory; its size.
    size_t InMemory() {
        MemoryTiff file;
        TIFF* tiff = OpenTiff(file, "w");
        if (tiff == nullptr)
            return 0;
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, page.width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, page.height);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
        TIFFSetField(tiff, TIFFTAG_FILLORDER, fillOrder);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, xdpi);
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, ydpi);
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, unit);
        std::vector<uint8_t> line(page.sync);
        const bool invert = photometric == PHOTOMETRIC_MINISBLACK; // the page's ink is 1
        for (uint32_t y = 0; y < page.height; ++y) {
            std::memcpy(line.data(), page.data.data() + size_t(y) * page.sync, page.sync);
            if (invert)
                for (uint8_t& byte : line)
                    byte = uint8_t(~byte);
            TIFFWriteScanline(tiff, line.data(), y, 0);
        }
        TIFFClose(tiff);
        return file.data.size();
    }
};

double g_FileRate = 0, g_MemoryRate = 0;

void BM_PageFileRoute(benchmark::State& state) {
    Fixture& f = Fixture::Get();
    if (!f.ready) {
        state.SkipWithError("the pipeline did not file the page as a G4 TIFF");
        return;
    }
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string file = f.FileRoute();
        if (file.empty()) {
            state.SkipWithError("a page was not filed");
            return;
        }
        bytes = file.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("filed, read back, removed: " + std::to_string(bytes) + " bytes");
    g_FileRate = double(state.iterations());
}

void BM_PageTiffInMemory(benchmark::State& state) {
    Fixture& f = Fixture::Get();
    if (!f.ready) {
        state.SkipWithError("the pipeline did not file the page as a G4 TIFF");
        return;
    }
    size_t bytes = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(bytes = f.InMemory());
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("libtiff into memory: " + std::to_string(bytes) + " bytes");
}

// Rates from the reporter, which knows each run's time.
class Rates : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const double perSecond = run.real_accumulated_time > 0 ? double(run.iterations) / run.real_accumulated_time : 0;
            if (run.benchmark_name().find("FileRoute") != std::string::npos)
                g_FileRate = perSecond;
            else if (run.benchmark_name().find("InMemory") != std::string::npos)
                g_MemoryRate = perSecond;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

BENCHMARK(BM_PageFileRoute)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_PageTiffInMemory)->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Rates reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (g_FileRate > 0 && g_MemoryRate > 0)
        std::printf("Page file route / the same TIFF in memory, pages per second: %.0f / %.0f = %.2f, target at least "
                    "0.8: %s\n",
                    g_FileRate, g_MemoryRate, g_FileRate / g_MemoryRate, g_FileRate / g_MemoryRate >= 0.8 ? "met" : "missed");
    return 0;
}
