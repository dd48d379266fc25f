// The bitonal strip coder and decoder beside libtiff on the same bitmaps, both in memory: G4 and
// G3 (1-D, 2-D) coding of a check at 200 dpi and a page at 300 dpi (text-like, and 10 % noise),
// G4 decoding whole, at half scale and turned. Prints the ratios at the end.

#include "Bitonal.h"
#include "MemoryTiff.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Page {
    int width, height;
    Bytes rows;
    int Stride() const { return (width + 7) / 8; }
};

void SetPixel(Page& p, int x, int y) { p.rows[size_t(y) * p.Stride() + x / 8] |= uint8_t(0x80 >> (x % 8)); }

// Text-like: lines of glyph boxes with strokes, gaps between words, a ruled border.
Page TextPage(int width, int height, unsigned seed) {
    Page p{width, height, Bytes(size_t((width + 7) / 8) * height, 0)};
    std::mt19937 rng(seed);
    const int pitch = width > 2000 ? 42 : 28, glyphHeight = pitch * 2 / 3;
    for (int top = 10; top + glyphHeight < height - 10; top += pitch) {
        int x = 20;
        while (x < width - 40) {
            const int letters = 2 + int(rng() % 8);
            for (int l = 0; l < letters && x < width - 30; ++l) {
                const int w = 6 + int(rng() % (pitch / 2));
                for (int y = top; y < top + glyphHeight; ++y)
                    for (int dx = 0; dx < w; ++dx) {
                        const bool stroke = dx < 2 || dx >= w - 2 || y < top + 2 || (y > top + glyphHeight / 2 && y < top + glyphHeight / 2 + 3);
                        if (stroke && (rng() & 7) != 0)
                            SetPixel(p, x + dx, y);
                    }
                x += w + 2 + int(rng() % 3);
            }
            x += 10 + int(rng() % 8);
        }
    }
    for (int x = 0; x < width; ++x)
        SetPixel(p, x, 2), SetPixel(p, x, height - 3);
    return p;
}

Page NoisePage(int width, int height, unsigned seed) {
    Page p{width, height, Bytes(size_t((width + 7) / 8) * height, 0)};
    std::mt19937 rng(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (rng() % 10 == 0)
                SetPixel(p, x, y);
    return p;
}

const Page& PageOf(int which) {
    static const Page pages[] = {TextPage(1700, 800, 1), NoisePage(1700, 800, 2), TextPage(2480, 3508, 3),
                                 NoisePage(2480, 3508, 4)};
    return pages[which];
}
const char* kPageNames[] = {"check text 1700x800", "check noise 1700x800", "page text 2480x3508",
                            "page noise 2480x3508"};

void Fields(TIFF* t, const Page& p, uint16_t compression, uint32_t options) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(p.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(p.height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(p.height));
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 200.0f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 200.0f);
    if (compression == COMPRESSION_CCITTFAX3)
        TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, options);
}

// libtiff codes the page into a one-strip document in memory; the strip's size.
size_t LibtiffEncode(const Page& p, uint16_t compression, uint32_t options, MemoryTiff& file) {
    file.data.clear();
    file.position = 0;
    TIFF* t = OpenTiff(file, "w");
    Fields(t, p, compression, options);
    Bytes copy = p.rows;
    const tmsize_t n = TIFFWriteEncodedStrip(t, 0, copy.data(), tmsize_t(copy.size()));
    TIFFClose(t);
    return size_t(n);
}

size_t OurEncode(const Page& p, uint32_t kind, Bytes& out) {
    out.resize(p.rows.size() * 2 + 65536);
    CompressionRecord r{};
    std::strcpy(r.szOutput, "MEMORYDIRECT");
    r.uiCompression = kind;
    r.uiWidth = uint32_t(p.width);
    r.iK = 4;
    r.lOutput = reinterpret_cast<uintptr_t>(out.data());
    brm::CompressionStartSized(&r, reinterpret_cast<uintptr_t>(out.data()) + out.size());
    for (int y = 0; y < p.height; ++y)
        CompressLine(&r, p.rows.data() + size_t(y) * p.Stride());
    CompressEnd(&r);
    return r.lTotalBytes;
}

struct Coding {
    uint32_t kind;
    uint16_t compression;
    uint32_t options;
    const char* name;
};
const Coding kCodings[] = {{1, COMPRESSION_CCITTFAX4, 0, "G4"},
                           {0, COMPRESSION_CCITTFAX3, 0, "G3 1-D"},
                           {2, COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING, "G3 2-D"}};

void BM_OurEncode(benchmark::State& state) {
    const Page& p = PageOf(int(state.range(0)));
    const Coding& c = kCodings[state.range(1)];
    Bytes out;
    for (auto _ : state)
        benchmark::DoNotOptimize(OurEncode(p, c.kind, out));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.rows.size()));
}
void BM_LibtiffEncode(benchmark::State& state) {
    const Page& p = PageOf(int(state.range(0)));
    const Coding& c = kCodings[state.range(1)];
    MemoryTiff file;
    for (auto _ : state)
        benchmark::DoNotOptimize(LibtiffEncode(p, c.compression, c.options, file));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.rows.size()));
}
void EncodeArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"page", "coding"});
    for (int page = 0; page < 4; ++page)
        for (int coding = 0; coding < 3; ++coding)
            b->Args({page, coding});
}
BENCHMARK(BM_OurEncode)->Apply(EncodeArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibtiffEncode)->Apply(EncodeArgs)->Unit(benchmark::kMillisecond);

// Decoding: our G4 strip of the page, whole, at half scale, and turned a quarter.
struct DecodeMode {
    uint32_t scale;
    uint32_t rotation;
};
const DecodeMode kModes[] = {{2048, 0}, {1024, 0}, {2048, 1}};

Bytes OurDecode(const Bytes& strip, const Page& p, const DecodeMode& m) {
    DecompressionRecord r{};
    r.iFile = -1;
    r.lSource = reinterpret_cast<uintptr_t>(strip.data());
    r.lStripBytes = strip.size();
    r.uiWidth = uint32_t(p.width);
    r.uiHeight = uint32_t(p.height);
    // Window lines are whole bytes; a turned window's height is too.
    const uint32_t w = (uint32_t(p.width) * m.scale / 2048) & ~7u;
    const uint32_t h = m.rotation ? (uint32_t(p.height) * m.scale / 2048) & ~7u : uint32_t(p.height) * m.scale / 2048;
    r.uiWinWidth = m.rotation ? h : w;
    r.uiWinHeight = m.rotation ? w : h;
    r.uiScaleX = r.uiScaleY = m.scale;
    r.uiRotation = m.rotation;
    r.iCompression = 1;
    r.iFlags = 1;
    const size_t stride = r.uiWinWidth / 8;
    Bytes canvas(stride * r.uiWinHeight, 0);
    int result;
    while ((result = Decompress(&r)) <= 7) {
        if (result != 4)
            continue;
        BandRect rect{};
        RotateCoordinates(&r, &rect);
        const size_t bandStride = size_t(rect.iWidth) / 8;
        for (int y = 0; y < rect.iHeight; ++y)
            std::memcpy(canvas.data() + size_t(rect.iTop + y) * stride + size_t(rect.iLeft) / 8,
                        r.pBand + size_t(y) * bandStride, bandStride);
    }
    return canvas;
}

const Bytes& OurStrip(int page) {
    static std::map<int, Bytes> strips;
    Bytes& s = strips[page];
    if (s.empty()) {
        const size_t n = OurEncode(PageOf(page), 1, s);
        s.resize(n);
    }
    return s;
}

Bytes LibtiffDecode(MemoryTiff& file, const Page& p) {
    file.position = 0;
    TIFF* t = OpenTiff(file, "r");
    Bytes rows(p.rows.size());
    TIFFReadEncodedStrip(t, 0, rows.data(), tmsize_t(rows.size()));
    TIFFClose(t);
    return rows;
}

MemoryTiff& LibtiffDocument(int page) {
    static std::map<int, MemoryTiff> documents;
    MemoryTiff& file = documents[page];
    if (file.data.empty()) {
        // libtiff decodes the same strip: ours, written raw into its document.
        TIFF* t = OpenTiff(file, "w");
        Fields(t, PageOf(page), COMPRESSION_CCITTFAX4, 0);
        const Bytes& strip = OurStrip(page);
        TIFFWriteRawStrip(t, 0, const_cast<uint8_t*>(strip.data()), tmsize_t(strip.size()));
        TIFFClose(t);
    }
    return file;
}

void BM_OurDecodeG4(benchmark::State& state) {
    const int page = int(state.range(0));
    const Bytes& strip = OurStrip(page);
    for (auto _ : state)
        benchmark::DoNotOptimize(OurDecode(strip, PageOf(page), kModes[state.range(1)]));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(PageOf(page).rows.size()));
}
void BM_LibtiffDecodeG4(benchmark::State& state) {
    const int page = int(state.range(0));
    MemoryTiff& file = LibtiffDocument(page);
    for (auto _ : state)
        benchmark::DoNotOptimize(LibtiffDecode(file, PageOf(page)));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(PageOf(page).rows.size()));
}
void DecodeArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"page", "mode"});
    for (int page = 0; page < 4; ++page)
        for (int mode = 0; mode < 3; ++mode)
            b->Args({page, mode});
}
BENCHMARK(BM_OurDecodeG4)->Apply(DecodeArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibtiffDecodeG4)->ArgNames({"page"})->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Before timing: the same pixels both ways, and libtiff reads our G4 strips.
bool SamePictures() {
    for (int page = 0; page < 4; ++page) {
        const Page& p = PageOf(page);
        if (p.width % 8 != 0)
            continue;
        if (OurDecode(OurStrip(page), p, kModes[0]) != p.rows || LibtiffDecode(LibtiffDocument(page), p) != p.rows) {
            std::fprintf(stderr, "decoded pixels differ on %s\n", kPageNames[page]);
            return false;
        }
    }
    return true;
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration)
                m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    void Ratio(const std::string& what, const std::string& ours, const std::string& theirs, const char* target) {
        auto a = m_times.find(ours), b = m_times.find(theirs);
        if (a == m_times.end() || b == m_times.end())
            return;
        std::printf("%-48s speed ours/libtiff %.2fx; target %s\n", what.c_str(), b->second / a->second, target);
    }

private:
    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv) || !SamePictures())
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    for (int page = 0; page < 4; ++page)
        for (int coding = 0; coding < 3; ++coding) {
            const std::string args = "/page:" + std::to_string(page) + "/coding:" + std::to_string(coding);
            reporter.Ratio(std::string(kCodings[coding].name) + " encode " + kPageNames[page], "BM_OurEncode" + args,
                           "BM_LibtiffEncode" + args, ">= 1.00");
        }
    const char* modes[] = {"whole", "half scale", "quarter turn"};
    for (int page = 0; page < 4; ++page)
        for (int mode = 0; mode < 3; ++mode)
            reporter.Ratio(std::string("G4 decode ") + modes[mode] + " " + kPageNames[page],
                           "BM_OurDecodeG4/page:" + std::to_string(page) + "/mode:" + std::to_string(mode),
                           "BM_LibtiffDecodeG4/page:" + std::to_string(page), mode == 0 ? ">= 1.00" : "informational");
    benchmark::Shutdown();
    return 0;
}
