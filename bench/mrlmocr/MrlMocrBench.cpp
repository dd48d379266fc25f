// The code-line decoder on 65-character E-13B documents at 300 dpi through the real libMrlMocr.so:
// a fused decode, the magnetic and the optical reading alone. No packaged library reads code lines,
// so the figure is the time per document: the fused decode less the dictionary reload and the
// window recognitions, measured apart below, is the decoder's own (target: under 5 ms). The image preparation
// (binarisation through MrlIp, then the CMC-7 thickening) runs beside Leptonica's threshold and
// horizontal brick dilation of the same reach on the same picture, with the ratios (the thickening
// also in each way the processor can run it).
#include "MagneticInkEnhance.h"
#include "MicrDecoder2.h"
#include "MocrDictionary.h"
#include "MocrSequence.h"
#include "OcrDecoder.h"
#include "MrlShared/MrlException.h"
#include "MrlShared/Reg.h"
#include "MocrImage.h"
#include "MrlMocr/MrlMocr.h"
#include "MrlSynth/Document.h"
#include "RunTimes.h"

#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <string>

namespace {

struct Library {
    void* handle = nullptr;
    CMrlMocr* decoder = nullptr;
    Library() {
        handle = dlopen((std::string(MORROW_DRIVERS) + "/libMrlMocr.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        auto create = reinterpret_cast<CMrlMocr* (*)(unsigned)>(dlsym(handle, "CreateMrlMocrInstanceEx"));
        decoder = create != nullptr ? create(1) : nullptr;
    }
};

Library& TheLibrary() {
    static Library library;
    return library;
}

mrlsynth::Document& TheDocument(micrmodel::Font font) {
    static auto make = [](micrmodel::Font f) {
        mrlsynth::ImageSettings image;
        image.bits = 8;
        image.blur = 0.7;
        image.noise = 6;
        return mrlsynth::MakeDocument(f, micrmodel::RandomText(f, 65, 77), micrmodel::kClean, image,
                                      mrlsynth::DocumentGeometry{}, 77);
    };
    static mrlsynth::Document e13b = make(micrmodel::Font::E13B);
    static mrlsynth::Document cmc7 = make(micrmodel::Font::CMC7);
    return font == micrmodel::Font::E13B ? e13b : cmc7;
}

tagMOCR_INFORMATION Record(micrmodel::Font font, uint8_t mode) {
    mrlsynth::Document& document = TheDocument(font);
    tagMOCR_INFORMATION info{};
    info.dwSize = sizeof info;
    info.lFont = font == micrmodel::Font::E13B ? 13 : 7;
    info.Micr.dwSize = sizeof(MOCR_MICRDATA);
    info.Micr.lDataLength = static_cast<long>(document.wave.samples.size());
    info.Micr.lpData = document.wave.samples.data();
    info.Micr.lChannel = 3;
    info.Micr.lMicroMeterPerSample = 50;
    info.Ocr.dwSize = sizeof(MOCR_OCRDATA);
    info.Ocr.lResolution = document.image.resolution;
    info.Ocr.lWidth = document.image.width;
    info.Ocr.lHeight = document.image.height;
    info.Ocr.lSync = document.image.rowBytes;
    info.Ocr.lpImage = document.image.data.data();
    info.Ocr.lSpp = 1;
    info.Ocr.lBps = 8;
    info.Ocr.rect = {10, 10, document.image.width - 10, document.image.height - 10};
    info.mocrMode = mode;
    return info;
}

void BM_Decode(benchmark::State& state, micrmodel::Font font, uint8_t mode) {
    Library& library = TheLibrary();
    if (library.decoder == nullptr) {
        state.SkipWithError("libMrlMocr.so cannot be loaded");
        return;
    }
    tagMOCR_INFORMATION info = Record(font, mode);
    const std::string truth = TheDocument(font).truth;
    long wrong = library.decoder->Decode(&info) != 0;
    for (auto _ : state)
        wrong += library.decoder->Decode(&info) != 0;
    long length = 0;
    library.decoder->GetString(nullptr, length, 0);
    std::string text(static_cast<size_t>(length), '\0');
    library.decoder->GetString(reinterpret_cast<unsigned char*>(text.data()), length, 0);
    text.resize(text.size() - 1);
    state.counters["failures"] = static_cast<double>(wrong);
    state.counters["right"] = text == truth ? 1 : 0;
}

// The parts of a fused decode that are not the decoder's own, with the decoder's inner classes over
// the same libraries: the character dictionary read again (every optical decode does so), and the
// windows recognised for the magnetic characters (PartialOcr: one recognition per shifted window,
// the engine's result area zeroed for each).
struct Parts {
    COcrDecoder2* ocr = nullptr;
    CMicrDecoder2* micr = nullptr;
    CMocrDictionary dictionary;
    CMocrString reading;
    std::vector<uint8_t> bilevel;
    tagMOCR_INFORMATION info{};
    bool ready = false;
    Parts() {
        TheLibrary();
        // The inner classes find their files beside the loaded decoder.
        CMrlRegUtil::SetModuleHandle(GetModuleHandle("MrlMocr"));
        try {
            ocr = new COcrDecoder2(4, "micr.jpd");
            micr = new CMicrDecoder2_Torvel;
            dictionary.Init((std::string(MORROW_DRIVERS) + "/mocr_torvel.ini").c_str());
            info = Record(micrmodel::Font::E13B, 0);
            micr->Decode(&info);
            micr->GetDecodeResult(reading, &info);
            MocrSequence::RemoveMicrUnreadBit(reading);
            const mrlsynth::CodeLineImage& picture = TheDocument(micrmodel::Font::E13B).image;
            const long rowBytes = (picture.width + 7) / 8;
            bilevel.assign(static_cast<size_t>(rowBytes * picture.height), 0);
            for (int y = 0; y < picture.height; ++y)
                for (int x = 0; x < picture.width; ++x)
                    if (picture.data[static_cast<size_t>(y) * picture.rowBytes + x] < 90)
                        bilevel[static_cast<size_t>(y * rowBytes + x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
            info.Ocr.lBps = 1;
            info.Ocr.lSync = rowBytes;
            info.Ocr.lpImage = bilevel.data();
            ocr->LoadDictionary("micr.jpd");
            ocr->SetRecMode(272);
            ready = true;
        } catch (CMrlException* e) {
            delete e;
        }
    }
};

Parts& TheParts() {
    static Parts parts;
    return parts;
}

void BM_ReloadDictionary(benchmark::State& state) {
    Parts& parts = TheParts();
    if (!parts.ready) {
        state.SkipWithError("the inner classes cannot be set up");
        return;
    }
    for (auto _ : state)
        parts.ocr->LoadDictionary("micr.jpd");
}

void BM_RecogniseWindows(benchmark::State& state) {
    Parts& parts = TheParts();
    if (!parts.ready) {
        state.SkipWithError("the inner classes cannot be set up");
        return;
    }
    const long offset = parts.dictionary.GetOffset(300);
    const long rate = parts.dictionary.GetRate(300);
    for (auto _ : state) {
        tagMOCR_INFORMATION info = parts.info;
        CMocrString ocr;
        MocrSequence::PartialOcr(&info, parts.reading, ocr, *parts.ocr, offset, rate);
        benchmark::DoNotOptimize(ocr.GetLength());
    }
}

// The grey picture made bilevel through MrlIp, then thickened four times as at 300 dpi.
void BM_PrepareMrlMocr(benchmark::State& state) {
    TheLibrary(); // the enhancer finds MrlIp beside the loaded decoder
    const mrlsynth::CodeLineImage& picture = TheDocument(micrmodel::Font::CMC7).image;
    tagMOCRIMAGEINFO info{};
    info.dwSize = sizeof info;
    info.lpImage = const_cast<unsigned char*>(picture.data.data());
    info.lWidth = picture.width;
    info.lHeight = picture.height;
    info.lSync = picture.rowBytes;
    info.lResolution = picture.resolution;
    info.lBps = 8;
    info.lSpp = 1;
    CMocrImage grey;
    grey.Create(&info);
    CMagneticIncEnhanceEx enhancer;
    for (auto _ : state) {
        CMocrImage binary;
        enhancer.EnhanceBinaryEx(grey, binary, 0, 110, tagMOCR_RECT{});
        binary.Inverse();
        binary.Fat(4);
        binary.Inverse();
        benchmark::DoNotOptimize(binary.GetImagePtr()[0]);
    }
    state.SetItemsProcessed(state.iterations());
}

// The two halves apart: MrlIp's binarisation through the enhancer, and the thickening alone.
void BM_BinariseMrlIp(benchmark::State& state) {
    TheLibrary();
    const mrlsynth::CodeLineImage& picture = TheDocument(micrmodel::Font::CMC7).image;
    tagMOCRIMAGEINFO info{};
    info.dwSize = sizeof info;
    info.lpImage = const_cast<unsigned char*>(picture.data.data());
    info.lWidth = picture.width;
    info.lHeight = picture.height;
    info.lSync = picture.rowBytes;
    info.lResolution = picture.resolution;
    info.lBps = 8;
    info.lSpp = 1;
    CMocrImage grey;
    grey.Create(&info);
    CMagneticIncEnhanceEx enhancer;
    for (auto _ : state) {
        CMocrImage binary;
        enhancer.EnhanceBinaryEx(grey, binary, 0, 110, tagMOCR_RECT{});
        benchmark::DoNotOptimize(binary.GetImagePtr()[0]);
    }
}

void BM_ThickenMrlMocr(benchmark::State& state) {
    const mrlsynth::CodeLineImage& picture = TheDocument(micrmodel::Font::CMC7).image;
    CMocrImage source;
    source.Create(picture.width, picture.height, 1, 1, 300, nullptr);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            source.SetPixel(x, y, picture.data[static_cast<size_t>(y) * picture.rowBytes + x] < 110 ? 0xFFFFFF : 0);
    for (auto _ : state) {
        state.PauseTiming();
        CMocrImage binary;
        binary.Create(picture.width, picture.height, 1, 1, 300, nullptr);
        std::memcpy(binary.GetImagePtr(), source.GetImagePtr(), source.GetImageSize());
        state.ResumeTiming();
        binary.Inverse();
        binary.Fat(4);
        binary.Inverse();
        benchmark::DoNotOptimize(binary.GetImagePtr()[0]);
    }
}

// The thickening's passes in one given way: 0 portable, 1 SSE2, 2 AVX2.
void BM_ThickenPath(benchmark::State& state) {
    const auto path = static_cast<mocrbits::Path>(state.range(0));
    if (!mocrbits::Available(path)) {
        state.SkipWithError("not on this processor");
        return;
    }
    const mrlsynth::CodeLineImage& picture = TheDocument(micrmodel::Font::CMC7).image;
    CMocrImage source;
    source.Create(picture.width, picture.height, 1, 1, 300, nullptr);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            source.SetPixel(x, y, picture.data[static_cast<size_t>(y) * picture.rowBytes + x] < 110 ? 0 : 0xFFFFFF);
    std::vector<unsigned char> bytes(source.GetImagePtr(), source.GetImagePtr() + source.GetImageSize());
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(bytes.data(), source.GetImagePtr(), bytes.size());
        state.ResumeTiming();
        mocrbits::BitShifts(bytes.data(), bytes.size(), 4, path);
        mocrbits::Osero(bytes.data(), source.GetWidth(), source.GetHeight(), source.GetStride(), path);
        benchmark::DoNotOptimize(bytes[0]);
    }
}

void BM_ThresholdLeptonica(benchmark::State& state) {
    const mrlsynth::CodeLineImage& picture = TheDocument(micrmodel::Font::CMC7).image;
    PIX* grey = pixCreate(picture.width, picture.height, 8);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            pixSetPixel(grey, x, y, picture.data[static_cast<size_t>(y) * picture.rowBytes + x]);
    for (auto _ : state) {
        PIX* binary = pixThresholdToBinary(grey, 110);
        benchmark::DoNotOptimize(pixGetData(binary)[0]);
        pixDestroy(&binary);
    }
    pixDestroy(&grey);
}

void BM_DilateLeptonica(benchmark::State& state) {
    const mrlsynth::CodeLineImage& picture = TheDocument(micrmodel::Font::CMC7).image;
    PIX* grey = pixCreate(picture.width, picture.height, 8);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            pixSetPixel(grey, x, y, picture.data[static_cast<size_t>(y) * picture.rowBytes + x]);
    PIX* binary = pixThresholdToBinary(grey, 110);
    for (auto _ : state) {
        PIX* thick = pixDilateBrick(nullptr, binary, 9, 1);
        benchmark::DoNotOptimize(pixGetData(thick)[0]);
        pixDestroy(&thick);
    }
    pixDestroy(&binary);
    pixDestroy(&grey);
}

void BM_PrepareLeptonica(benchmark::State& state) {
    const mrlsynth::CodeLineImage& picture = TheDocument(micrmodel::Font::CMC7).image;
    PIX* grey = pixCreate(picture.width, picture.height, 8);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            pixSetPixel(grey, x, y, picture.data[static_cast<size_t>(y) * picture.rowBytes + x]);
    for (auto _ : state) {
        PIX* binary = pixThresholdToBinary(grey, 110);
        PIX* thick = pixDilateBrick(nullptr, binary, 9, 1);
        benchmark::DoNotOptimize(pixGetData(thick)[0]);
        pixDestroy(&thick);
        pixDestroy(&binary);
    }
    pixDestroy(&grey);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(BM_Decode, e13b_fused, micrmodel::Font::E13B, 0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReloadDictionary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecogniseWindows)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, e13b_micr_alone, micrmodel::Font::E13B, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, e13b_ocr_alone, micrmodel::Font::E13B, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, cmc7_fused, micrmodel::Font::CMC7, 0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareMrlMocr)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PrepareLeptonica)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BinariseMrlIp)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ThresholdLeptonica)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ThickenMrlMocr)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_DilateLeptonica)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ThickenPath)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void PrintRatio(const RunTimesReporter& reporter, const char* what, const std::string& ours, const std::string& theirs) {
    if (auto ratio = reporter.Ratio(ours, theirs))
        std::printf("%-44s speed ours/Leptonica %.2fx; target >= 1.00\n", what, *ratio);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    PrintRatio(reporter, "CMC-7 line, binarise and thicken", "BM_PrepareMrlMocr", "BM_PrepareLeptonica");
    PrintRatio(reporter, "  binarise through MrlIp / threshold", "BM_BinariseMrlIp", "BM_ThresholdLeptonica");
    PrintRatio(reporter, "  thicken (4 passes) / brick dilation 9 x 1", "BM_ThickenMrlMocr", "BM_DilateLeptonica");
    static const char* const paths[] = {"portable", "SSE2", "AVX2"};
    for (int path = 0; path < 3; ++path) {
        const std::string what = std::string("  thicken, ") + paths[path] + ", without inversions";
        PrintRatio(reporter, what.c_str(), "BM_ThickenPath/" + std::to_string(path), "BM_DilateLeptonica");
    }
    return 0;
}
