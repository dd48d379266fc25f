// The fourteen image tests on a 1700 x 800 check at 200 dpi, bitonal Group 4 and grey JPEG, through
// the library object as the exports drive it. Decoding is timed apart (BM_Decode*); every other
// benchmark loads its document with the timer paused. Each test runs cold (first on a new image:
// it makes the measurements it needs) and warm (after the other tests have measured the image).
// Targets: all fourteen tests of one image under 5 ms once decoded, aiming at 2.5 ms.

#include "Binarization/ImageBinarization.h"
#include "ImageTests/ImageInfo.h"
#include "QuandorIQADLL.h"
#include "SynthCheck.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace iqa::test;

namespace {

// The home folder and log ring of the run, removed at exit.
std::string g_Folder, g_Ring;

void RemoveRun() {
    std::error_code ignored;
    std::filesystem::remove_all(g_Folder, ignored);
    shm_unlink(("/" + g_Ring).c_str());
    sem_unlink(("/" + g_Ring + "Semaphore").c_str());
}

SynthCheck Check() {
    SynthCheck check;
    check.angle = -1;
    check.bites = {{Edge::Top, 900, 90, 40}};
    check.specks = 40;
    check.carbon = {{145, 185, 0.9}};
    return check;
}
const Bytes &G4() {
    static const Bytes bytes = SynthG4(Check());
    return bytes;
}
const Bytes &GreyJpeg() {
    static const Bytes bytes = SynthGreyJpeg(Check());
    return bytes;
}

std::string Options() {
    std::string text =
        "[IQA.General]\nDocumentType1=Check\n"
        "[Check.UndersizeImage]\nMinimum Width=60\nMinimum Height=27\n"
        "[Check.OversizeImage]\nMaximum Width=90\nMaximum Height=45\n"
        "[Check.Bitonal.DimensionMismatch]\nMaximum Width Difference=2\nMaximum Height Difference=2\n"
        "[Check.Grayscale.DimensionMismatch]\nMaximum Width Difference=2\nMaximum Height Difference=2\n"
        "[Check.TornEdges]\n";
    for (const char *key :
         {"Left Minimum Width", "Right Minimum Width", "Top Minimum Width", "Bottom Minimum Width",
          "Left Minimum Height", "Right Minimum Height", "Top Minimum Height", "Bottom Minimum Height"})
        text += std::string(key) + "=1\n";
    text += "[Check.TornCorners]\n";
    for (const char *key : {"Bottom Left", "Top Right", "Top Left", "Bottom Right"})
        text += std::string(key) + " Minimum Width=1\n" + key + " Minimum Height=1\n";
    text += "[Check.Front.SpotNoise]\nIgnore Margin Size=2.5\nThreshold=3\n";
    for (const char *colour : {"Bitonal", "Grayscale"}) {
        const std::string prefix = std::string("[Check.Front.") + colour + ".";
        text += prefix + "AboveMaxCompressedSize]\nMaximum Size=200000\n" + prefix +
                "BelowMinCompressedSize]\nMinimum Size=1000\n";
        text += prefix + "HorizontalStreaks]\nIgnore Margin Size=2.5\nMinimum Streak Height=2\n"
                         "Maximum Streak Height=20\nMaximum Streak Count=3\nBlack Percentage=600\n";
        text += prefix + "TooLight]\nIgnore Margin Size=2.5\nMinimum Black Percentage=20\n"
                         "Maximum Brightness Percentage=950\nMinimum Contrast Percentage=300\n"
                         "Blackest Pixels Percentage=5\nWhitest Pixels Percentage=20\n";
        text += prefix + "TooDark]\nIgnore Margin Size=2.5\nMaximum Black Percentage=150\n"
                         "Minimum Brightness Percentage=600\nWhitest Pixels Percentage=20\n";
        text += prefix + "CarbonStrip]\nMinimum Strip Height=20\nBlack Percentage=500\n";
        text += prefix + "FramingError]\nMaximum Top Edge=2\nMaximum Left Edge=3\nMaximum Bottom Edge=2\n"
                         "Maximum Right Edge=3\n";
        text += prefix + "ExcessiveSkew]\nMaximum Negative Angle=15\nMaximum Positive Angle=15\n";
    }
    return text;
}

// The library object, started once in a home folder of its own with every test enabled.
CQuandorIQAApp &Library() {
    static CQuandorIQAApp *app = [] {
        char folder[] = "/tmp/IqaImageTestsBench.XXXXXX";
        if (mkdtemp(folder) == nullptr)
            std::abort();
        setenv("HOME", folder, 1);
        g_Folder = folder;
        g_Ring = "IqaBench" + std::to_string(getpid());
        setenv("PELLIX_IQA_LOG_NAME", g_Ring.c_str(), 1);
        std::atexit(RemoveRun);
        const std::filesystem::path options = std::filesystem::path(folder) / "IQAOptions.ini";
        std::ofstream(options) << Options();
        CQuandorIQAApp *created = nullptr;
        QuandorIQALoad(created);
        const long started = created->Startup(), named = created->SetOptionFileName(options.c_str());
        if (started != 0 || named != 0) {
            std::fprintf(stderr, "the library did not start (%ld, %ld)\n", started, named);
            std::abort();
        }
        return created;
    }();
    return *app;
}

void LoadDocument(long colour) {
    CQuandorIQAApp &iqa = Library();
    iqa.StartNewDocument();
    const Bytes &bytes = colour == 0 ? G4() : GreyJpeg();
    if (iqa.ReadImageMemory(0, colour, reinterpret_cast<long>(bytes.data()),
                            static_cast<long>(bytes.size())) != 0) {
        std::fprintf(stderr, "the image was not read\n");
        std::abort();
    }
}

long Outcome(long colour, long test) {
    long value = 0;
    Library().GetTestResultValue(0, colour, test, 1, &value);
    return value;
}

// Argument 0: test id; argument 1: colour type (0 bitonal G4, 1 grey JPEG).
void BM_TestCold(benchmark::State &state) {
    const long test = state.range(0), colour = state.range(1);
    for (auto _ : state) {
        state.PauseTiming();
        LoadDocument(colour);
        state.ResumeTiming();
        benchmark::DoNotOptimize(Outcome(colour, test));
    }
}

void BM_TestWarm(benchmark::State &state) {
    const long test = state.range(0), colour = state.range(1);
    for (auto _ : state) {
        state.PauseTiming();
        LoadDocument(colour);
        for (long other = 1; other <= 14; ++other)
            if (other != test && other != 12 && other != 13)
                Outcome(colour, other);
        state.ResumeTiming();
        benchmark::DoNotOptimize(Outcome(colour, test));
    }
}

void TestArguments(benchmark::internal::Benchmark *b) {
    for (long colour : {0, 1})
        for (long test = 1; test <= 14; ++test)
            b->Args({test, colour});
}

// All fourteen tests of one image, decoded beforehand.
void BM_WholeImage(benchmark::State &state) {
    const long colour = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        LoadDocument(colour);
        state.ResumeTiming();
        for (long test = 1; test <= 14; ++test)
            benchmark::DoNotOptimize(Outcome(colour, test));
    }
}

// A whole document as the core takes it: both images decoded and every test asked for.
void BM_WholeDocument(benchmark::State &state) {
    CQuandorIQAApp &iqa = Library();
    for (auto _ : state) {
        iqa.StartNewDocument();
        iqa.ReadImageMemory(0, 0, reinterpret_cast<long>(G4().data()), static_cast<long>(G4().size()));
        iqa.ReadImageMemory(0, 1, reinterpret_cast<long>(GreyJpeg().data()),
                            static_cast<long>(GreyJpeg().size()));
        for (long colour : {0L, 1L})
            for (long test = 1; test <= 14; ++test)
                benchmark::DoNotOptimize(Outcome(colour, test));
    }
}

void BM_Decode(benchmark::State &state) {
    const Bytes &bytes = state.range(0) == 0 ? G4() : GreyJpeg();
    for (auto _ : state) {
        RasterImage decoder;
        ImageInfo record;
        record.SetImageType(IQAFront, state.range(0) == 0 ? IQABitonal : IQAGrayscale, DeliveredImage);
        record.UseImageCtrl(&decoder);
        benchmark::DoNotOptimize(record.UseImage(bytes.data(), static_cast<int64_t>(bytes.size()), 0, -1));
    }
}

// Argument: 0 Speed, 1 the clipped windows.
void BM_Binarisation(benchmark::State &state) {
    RasterImage grey, bitonal;
    if (!grey.Decode(GreyJpeg().data(), GreyJpeg().size(), RasterImage::FormatJPG) ||
        !bitonal.Create(grey.GetWidth(), grey.GetHeight(), 1, RasterImage::FormatTIF))
        std::abort();
    ImageBinarization engine(nullptr);
    for (auto _ : state) {
        if (state.range(0) == 0)
            engine.ConvertGrayToBWDib(&grey, &bitonal);
        else
            engine.StockConvertGrayToBWDib(&grey, &bitonal);
    }
}

// Argument: the spot type.
void BM_SpotCount(benchmark::State &state) {
    RasterImage decoder;
    ImageInfo record;
    record.SetImageType(IQAFront, IQABitonal, DeliveredImage);
    record.UseImageCtrl(&decoder);
    if (!record.UseImage(G4().data(), static_cast<int64_t>(G4().size()), 0, -1))
        std::abort();
    for (auto _ : state) {
        int32_t average = 0;
        record.GetAvgSpotCount(25, average, static_cast<SpotTypes>(state.range(0)));
        benchmark::DoNotOptimize(average);
    }
}

} // namespace

BENCHMARK(BM_Decode)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
// Loading with the timer paused costs more than what is timed: a fixed number of runs keeps these
// short.
BENCHMARK(BM_WholeImage)->Arg(0)->Arg(1)->Iterations(40)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WholeDocument)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TestCold)->Apply(TestArguments)->Iterations(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TestWarm)->Apply(TestArguments)->Iterations(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Binarisation)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpotCount)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
