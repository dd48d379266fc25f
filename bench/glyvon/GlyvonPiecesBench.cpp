// A 300 dpi code line of 65 characters: the segmentation's pieces (projection cut and
// connected-component cut, from set-up to the last piece) beside OpenCV's 8-connected
// component statistics and Leptonica's component boxes on the same image. Prints the ratios.
//
// The line holds glyph-sized blocks at E-13B's published spacing: 0.125 in pitch, 0.117 in
// character height, strokes and widths in steps of 0.013 in. They stand in for glyph shapes,
// which the ratios do not depend on: every labeller visits the same ink.

#include "GlyvonSeg.h"

#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kDpi = 300, kChars = 65;
constexpr int kWidth = kChars * kDpi / 8 + 2 * kDpi / 4, kHeight = kDpi * 5 / 16;

struct CodeLine {
    int rowBytes = (kWidth + 7) / 8;
    std::vector<uint8_t> bits = std::vector<uint8_t>(static_cast<size_t>(rowBytes) * kHeight);
    int glyphs = 0;
    void set(int x, int y) { bits[static_cast<size_t>(y) * rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x & 7)); }
    CodeLine() {
        std::mt19937 rng(13);
        const double unit = 0.013 * kDpi;  // pixels per 0.013 in
        const int height = static_cast<int>(9 * unit), top = (kHeight - height) / 2;
        for (int k = 0; k < kChars; ++k) {
            const int left = kDpi / 4 + k * kDpi / 8;
            const int w = static_cast<int>((4 + rng() % 5) * unit), stroke = static_cast<int>((1 + rng() % 2) * unit);
            // An outline with a middle bar: one component per glyph.
            for (int y = top; y < top + height; ++y)
                for (int x = left; x < left + w; ++x)
                    if (x < left + stroke || x >= left + w - stroke || y < top + stroke || y >= top + height - stroke ||
                        (y >= top + height / 2 && y < top + height / 2 + stroke))
                        set(x, y);
            ++glyphs;
        }
    }
};

const CodeLine& line() {
    static const CodeLine l;
    return l;
}

void Segment(benchmark::State& state, uint8_t pitchMode, uint8_t pieceMode) {
    const CodeLine& l = line();
    const SegImage image{l.bits.data(), l.rowBytes, kWidth, kHeight, kDpi};
    const SegRect rect{0, 0, kWidth, kHeight};
    SegFormat format{};
    format.candidate_count = 8;
    format.pitch_mode = pitchMode;
    format.piece_mode = pieceMode;
    const SegSizes sizes{};
    BlockInfo* area = OCRSeg_PrepareArea(OCRSeg_PrepareSize(-1, -1, -1, 8));
    std::vector<uint8_t> work(OCRSeg_OpenWorkSize(&image));
    int pieces = 0;
    for (auto _ : state) {
        OCRSeg_InitArea(area, &image, &rect, &format, &sizes);
        SegBuffer buf{work.data(), 0, work.size()};
        OCRSeg_OpenBlock(area, &buf, 1);
        LineInfo* l0 = OCRGetLine(area);
        OCRGetAllCharPiece(l0, 0);
        pieces = l0 ? l0->char_count : 0;
        OCRSeg_CloseBlock(area);
        benchmark::DoNotOptimize(pieces);
    }
    state.counters["pieces"] = pieces;
    OCRSeg_FreeArea(area);
}

void GlyvonProjectionPieces(benchmark::State& state) { Segment(state, 0, 0); }
void GlyvonComponentPieces(benchmark::State& state) { Segment(state, 4, 1); }

void OpenCvComponents(benchmark::State& state) {
    const CodeLine& l = line();
    // OpenCV labels 8-bit images only; the unpacking is not timed.
    cv::Mat img(kHeight, kWidth, CV_8UC1);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            img.at<uint8_t>(y, x) = (l.bits[static_cast<size_t>(y) * l.rowBytes + x / 8] & (0x80 >> (x & 7))) ? 255 : 0;
    cv::Mat labels, stats, centroids;
    int n = 0;
    for (auto _ : state) {
        n = cv::connectedComponentsWithStats(img, labels, stats, centroids, 8, CV_32S);
        benchmark::DoNotOptimize(n);
    }
    state.counters["pieces"] = n - 1;
}

void LeptonicaComponents(benchmark::State& state) {
    const CodeLine& l = line();
    PIX* pix = pixCreate(kWidth, kHeight, 1);
    l_uint32* data = pixGetData(pix);
    const int wpl = pixGetWpl(pix);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (l.bits[static_cast<size_t>(y) * l.rowBytes + x / 8] & (0x80 >> (x & 7))) SET_DATA_BIT(data + y * wpl, x);
    int n = 0;
    for (auto _ : state) {
        BOXA* boxes = pixConnCompBB(pix, 8);
        n = boxaGetCount(boxes);
        boxaDestroy(&boxes);
        benchmark::DoNotOptimize(n);
    }
    state.counters["pieces"] = n;
    pixDestroy(&pix);
}

BENCHMARK(GlyvonProjectionPieces)->Unit(benchmark::kMicrosecond);
BENCHMARK(GlyvonComponentPieces)->Unit(benchmark::kMicrosecond);
BENCHMARK(OpenCvComponents)->Unit(benchmark::kMicrosecond);
BENCHMARK(LeptonicaComponents)->Unit(benchmark::kMicrosecond);

// Keeps the time per iteration of every plain run, for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                m_Times[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatio(const char* ours, const char* theirs) const {
        auto a = m_Times.find(ours), b = m_Times.find(theirs);
        if (a != m_Times.end() && b != m_Times.end() && a->second > 0)
            std::printf("\n%s / %s: %.2f (above 1: ours is faster)", theirs, ours, b->second / a->second);
    }

private:
    std::map<std::string, double> m_Times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::printf("code line: %d x %d at %d dpi, %d glyphs\n", kWidth, kHeight, kDpi, line().glyphs);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* ours : {"GlyvonProjectionPieces", "GlyvonComponentPieces"}) {
        reporter.PrintRatio(ours, "OpenCvComponents");
        reporter.PrintRatio(ours, "LeptonicaComponents");
    }
    std::printf("\n");
    benchmark::Shutdown();
    return 0;
}
