// Acquisition of a 9-inch document, both sides, grey, scanned at 300 dpi and handed out at 200,
// through the 24x template: the image request, the read, the shading compensation, the bitmap and
// the reduction. The scan lines are the simulator's, rendered once before timing; the command set
// answers from memory, so the simulator's time is not measured. Beside it: a copy of the same
// bytes. The ratio and documents per second are printed at the end (target >= 100 per second).

#include "../brenmar_support/MedianCpuTimes.h"
#include "Re240.h"
#include "SimDocument.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint16_t kLength = 2286; // 9 inches, in tenths of a millimetre

// Both sides' lines as the scanner holds them, and the status record that points at them.
struct Held {
    std::vector<uint8_t> side[2];
    uint32_t lines = 0, pixels = 0, lineBytes = 0;
    uint8_t status[4 + 38] = {};
};

Held& Document() {
    static Held held = [] {
        Held h;
        LQScannerSimDocument doc{};
        doc.size = sizeof doc;
        doc.length = kLength;
        std::snprintf(doc.codeline, sizeof doc.codeline, "%s", "<0012345678<");
        doc = lqsim::Normalised(doc);
        lqsim::Acquisition a; // grey, 300 lines and pixels per inch
        h.lines = lqsim::SideLines(doc, a);
        h.pixels = lqsim::LinePixels(a);
        h.lineBytes = lqsim::LineBytes(a);
        for (int s = 0; s < 2; ++s)
            h.side[s] = lqsim::SideWindow(doc, a, s == 0, true, 0, 0, h.lines, 0, h.lineBytes);
        return h;
    }();
    return held;
}

// The command set of a scanner that holds the document: the status record and the lines asked for.
class HeldCommands : public Lq24xCommands {
public:
    HeldCommands() : Lq24xCommands(nullptr) {}
    int SendCommand(unsigned char*) override { return 1; }
    int SendData(unsigned, unsigned char*, unsigned) override { return 1; }
    int ReadData(unsigned kind, char* buffer, unsigned length) override {
        if (kind == 2)
            std::memcpy(buffer, Document().status, std::min<size_t>(length, sizeof Document().status));
        return 1;
    }
    int ReadImage(int side, unsigned char* buffer, unsigned length) override {
        const std::vector<uint8_t>& lines = Document().side[side != 0];
        std::memcpy(buffer, lines.data(), std::min<size_t>(length, lines.size()));
        return 1;
    }
};

void Put16(uint8_t* p, unsigned v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

std::unique_ptr<Re240> Template(HeldCommands& commands) {
    static ScannerLQ24xInterface pipe;
    auto t = std::make_unique<Re240>(&pipe);
    t->commands = &commands;
    t->statusRequestFeature = 0;
    Held& h = Document();
    // The factory's modules and references: 300 dpi, 1296 good pixels, the first two unlit.
    for (unsigned base : {0u, 12u}) {
        brm::tpl::Put16(t->records.imageMech, base, 300);
        brm::tpl::Put16(t->records.imageMech, base + 2, 2);
        brm::tpl::Put16(t->records.imageMech, base + 6, uint16_t(h.pixels));
        brm::tpl::Put16(t->records.imageMech, base + 10, uint16_t(h.pixels));
    }
    for (unsigned type : {1u, 3u}) {
        std::memset(t->profiles->Profile(type), 230, 2048);
        std::memset(t->profiles->Profile(type), 5, 2);
    }
    for (unsigned type : {2u, 4u})
        std::memset(t->profiles->Profile(type), 5, 2048);
    t->scanMode = 0;
    t->lightMode = 2;
    t->scanResolution = 300;
    t->ConfigSw(0);
    // The status record: slot A holds the document with both images.
    uint8_t* v = h.status;
    Put16(v, 2);
    Put16(v + 2, 38);
    Put16(v + 4, 0x0001);
    uint8_t* a = v + 4 + 6;
    a[1] = t->currentDocument;
    Put16(a + 2, 0x000C);
    Put16(a + 4, h.pixels);
    Put16(a + 6, h.lines);
    return t;
}

void BM_AcquireBothSides(benchmark::State& state) {
    HeldCommands commands;
    auto t = Template(commands);
    for (auto _ : state) {
        const int front = t->GetImageFront(t->currentDocument, 0, 0, 200, 2, 0, 0, 0, 0);
        const int rear = t->GetImageRear(t->currentDocument, 0, 0, 200, 2, 0, 0, 0, 0);
        if (front == 0 || rear == 0 || t->frontLines.CLSGetDIB() == nullptr || t->rearLines.CLSGetDIB() == nullptr) {
            state.SkipWithError("no image");
            break;
        }
        benchmark::DoNotOptimize(t->frontLines.CLSGetDIB());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_CopySameBytes(benchmark::State& state) {
    Held& h = Document();
    std::vector<uint8_t> to[2] = {std::vector<uint8_t>(h.side[0].size()), std::vector<uint8_t>(h.side[1].size())};
    for (auto _ : state) {
        for (int s = 0; s < 2; ++s) {
            std::memcpy(to[s].data(), h.side[s].data(), h.side[s].size());
            benchmark::DoNotOptimize(to[s].data());
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

BENCHMARK(BM_CopySameBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AcquireBothSides)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Document();
    MedianCpuTimes reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (auto ratio = reporter.Ratio("BM_AcquireBothSides", "BM_CopySameBytes"))
        std::printf("\n9-inch document, both sides, grey 300 to 200 dpi: speed ours/copy %.3fx\n", *ratio);
    if (auto us = reporter.Time("BM_AcquireBothSides"); us && *us > 0)
        std::printf("documents per second on one core (processor time): %.0f; target >= 100\n", 1e6 / *us);
    return 0;
}
