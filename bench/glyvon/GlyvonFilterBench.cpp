// The opening noise filter over a 300 dpi E-13B code line beside Leptonica's 3 x 3 brick opening of
// the same image, the recogniser on the line's 65 glyph boxes, the whole line recognition, and the
// glyphs' 99 x 99 area resampling beside OpenCV's area resize. Prints the ratios.
#include "GlyvonFeature.h"
#include "GlyvonFilter.h"
#include "GlyvonRec.h"
#include "Vodra.h"
#include "MrlSynth/CodeLineImage.h"
#include "MrlSynth/GlyphDictionary.h"

#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

const mrlsynth::CodeLineImage& line() {
    static const mrlsynth::CodeLineImage image = [] {
        mrlsynth::ImageSettings settings;
        settings.resolution = 300;
        settings.specks = 40;
        settings.seed = 77;
        return mrlsynth::MakeCodeLineImage(micrmodel::Font::E13B, micrmodel::RandomText(micrmodel::Font::E13B, 65, 77),
                                           settings);
    }();
    return image;
}

void GlyvonOpening(benchmark::State& state) {
    const auto& l = line();
    std::vector<uint8_t> work = l.data;
    FilterImage image{work.data(), l.rowBytes};
    const RecRect rect{0, 0, l.width, l.height};
    for (auto _ : state) {
        std::copy(l.data.begin(), l.data.end(), work.begin());
        benchmark::DoNotOptimize(o_noise_reduction(&image, &rect));
    }
}

void LeptonicaOpening(benchmark::State& state) {
    const auto& l = line();
    PIX* pix = pixCreate(l.width, l.height, 1);
    l_uint32* data = pixGetData(pix);
    const int wpl = pixGetWpl(pix);
    for (int y = 0; y < l.height; ++y)
        for (int x = 0; x < l.width; ++x)
            if (l.data[size_t(y) * size_t(l.rowBytes) + size_t(x / 8)] & (0x80 >> (x & 7))) SET_DATA_BIT(data + y * wpl, x);
    for (auto _ : state) {
        PIX* out = pixOpenBrick(nullptr, pix, 3, 3);
        benchmark::DoNotOptimize(out);
        pixDestroy(&out);
    }
    pixDestroy(&pix);
}

void GlyvonRecogniseGlyphs(benchmark::State& state) {
    const auto& l = line();
    std::vector<uint8_t> bytes = mrlsynth::TrainGlyphDictionary(micrmodel::Font::E13B, mrlsynth::GlyphTrainingSeeds());
    FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
    DicObject* dic = nullptr;
    odic_base_new_from_fp(f, &dic);
    fclose(f);
    RecObj* rec = nullptr;
    if (orec_new(dic, 0, &rec) != 0) {
        state.SkipWithError("no recogniser");
        return;
    }
    RecImage image{l.data.data(), l.rowBytes};
    uint16_t codes[8], values[8];
    for (auto _ : state)
        for (const auto& g : l.truth) {
            RecRect rect{g.x, g.y, g.width, g.height};
            benchmark::DoNotOptimize(orec_recognition(rec, &image, &rect, codes, values, 8));
        }
    state.counters["glyphs"] = double(l.truth.size());
    orec_delete(&rec);
    odic_base_delete(&dic);
}

// The line's glyph boxes as byte images of 0 and 1, rows padded to a multiple of 4.
struct GlyphBytes {
    int width, height, pitch;
    std::vector<uint8_t> bytes;
};
const std::vector<GlyphBytes>& glyphBytes() {
    static const std::vector<GlyphBytes> glyphs = [] {
        std::vector<GlyphBytes> v;
        const auto& l = line();
        for (const auto& g : l.truth) {
            GlyphBytes b{g.width, g.height, (g.width + 3) & ~3, {}};
            b.bytes.assign(size_t(b.pitch) * size_t(b.height), 0);
            for (int y = 0; y < g.height; ++y)
                for (int x = 0; x < g.width; ++x) {
                    const int bx = g.x + x;
                    b.bytes[size_t(y) * size_t(b.pitch) + size_t(x)] =
                        (l.data[size_t(g.y + y) * size_t(l.rowBytes) + size_t(bx / 8)] >> (7 - bx % 8)) & 1;
                }
            v.push_back(std::move(b));
        }
        return v;
    }();
    return glyphs;
}

void GlyvonResample99(benchmark::State& state) {
    std::vector<uint8_t> out(99 * 99);
    for (auto _ : state)
        for (const GlyphBytes& g : glyphBytes()) {
            AreaResample99(g.bytes.data(), g.pitch, g.height, g.width, out.data());
            benchmark::DoNotOptimize(out.data());
        }
}

void OpenCvResize99(benchmark::State& state) {
    std::vector<cv::Mat> sources;
    for (const GlyphBytes& g : glyphBytes())
        sources.emplace_back(g.height, g.width, CV_8UC1, const_cast<uint8_t*>(g.bytes.data()), size_t(g.pitch));
    cv::Mat out(99, 99, CV_8UC1);
    for (auto _ : state)
        for (const cv::Mat& m : sources) {
            cv::resize(m, out, cv::Size(99, 99), 0, 0, cv::INTER_AREA);
            benchmark::DoNotOptimize(out.data);
        }
}

// The whole line recognition of the interface on the same line, as the code-line decoder calls it.
void GlyvonRecogniseLine(benchmark::State& state) {
    const auto& l = line();
    std::vector<uint8_t> bytes = mrlsynth::TrainGlyphDictionary(micrmodel::Font::E13B, mrlsynth::GlyphTrainingSeeds());
    FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
    DicObject* dic = nullptr;
    odic_base_new_from_fp(f, &dic);
    fclose(f);
    VodraHandle* handle = Vodra_init(dic);
    if (!handle) {
        state.SkipWithError("no recogniser");
        return;
    }
    const OCR_ImageInfo image{l.data.data(), l.rowBytes, l.width, l.height, l.resolution};
    const OCR_RectInfo rect{0, 0, l.width, l.height};
    std::vector<uint32_t> buffer(500000 / 4);
    uint64_t written = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(Vodra_recognition(handle, &image, &rect, buffer.data(), buffer.size() * 4, &written,
                                                   0, 0x0110, nullptr));
    state.counters["bytes"] = double(written);
    Vodra_term(handle);
    odic_base_delete(&dic);
}

BENCHMARK(GlyvonOpening)->Unit(benchmark::kMicrosecond);
BENCHMARK(LeptonicaOpening)->Unit(benchmark::kMicrosecond);
BENCHMARK(GlyvonRecogniseGlyphs)->Unit(benchmark::kMicrosecond);
BENCHMARK(GlyvonRecogniseLine)->Unit(benchmark::kMicrosecond);
BENCHMARK(GlyvonResample99)->Unit(benchmark::kMicrosecond);
BENCHMARK(OpenCvResize99)->Unit(benchmark::kMicrosecond);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // Processor time, the median of the repetitions where there are several.
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median || (run.run_type == Run::RT_Iteration && !m_Medians.count(run.run_name.function_name)))
                m_Times[run.run_name.function_name] = run.GetAdjustedCPUTime();
            if (median) m_Medians.insert(run.run_name.function_name);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatio(const char* ours, const char* theirs) const {
        auto a = m_Times.find(ours), b = m_Times.find(theirs);
        if (a != m_Times.end() && b != m_Times.end() && a->second > 0)
            std::printf("\n%s / %s: %.2f (above 1: ours is faster)", theirs, ours, b->second / a->second);
    }

private:
    std::map<std::string, double> m_Times;
    std::set<std::string> m_Medians;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::printf("code line: %d x %d at %d dpi, %zu glyphs\n", line().width, line().height, line().resolution,
                line().truth.size());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("GlyvonOpening", "LeptonicaOpening");
    reporter.PrintRatio("GlyvonResample99", "OpenCvResize99");
    std::printf("\n");
    benchmark::Shutdown();
    return 0;
}
