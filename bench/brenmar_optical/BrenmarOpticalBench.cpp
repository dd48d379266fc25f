// Milliseconds per item of the optical E-13B reader on a 1700 x 700 record of a check front at
// 200 dpi (and the same document at 300 dpi, 2550 x 1050, reduced to 200 dpi on loading) carrying a
// 45-character code line drawn from the font's geometry. The label tells how many characters were
// read right (counted from the line's right end). A line of digits in the same places shows the
// cost when every box is read by the first pass. No Debian library reads E-13B, so there is no
// ratio to print for the reader; the load of a stored Group 4 image of such a check front into the
// check memory is timed beside libtiff decoding the same file into a plane, and that ratio printed.
#include "../brenmar_support/MedianCpuTimes.h"
#include "E13bLines.h"
#include "E13bReader.h"
#include "MemoryTiff.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

const std::string kLine = "<123456< :012345678: 9876=54321< 4567  ;0001234567;";
// The same places with digits only, which the drawn glyphs let the first pass read.
const std::string kDigits = "3123456 4 1012345678 49876054321 54567  900012345679";

void ReadItem(benchmark::State& state, int dpi, const std::string& text = kLine) {
    e13blines::Settings settings;
    settings.dpi = dpi;
    const std::vector<uint8_t> record = e13blines::Render(text, settings);
    const KELDMemImage* image = reinterpret_cast<const KELDMemImage*>(record.data());
    char line[256] = {}, confidence[256] = {};
    for (auto _ : state) {
        const int result = FindE13BMicrMem(image, line, confidence);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(line);
    }
    const std::string read = line;
    size_t right = 0;
    for (size_t k = 1; k <= text.size() && k <= read.size(); ++k)
        right += text[text.size() - k] == read[read.size() - k] && text[text.size() - k] != ' ';
    state.SetLabel(std::to_string(right) + " characters right");
}

void BM_FindE13BMicrMem200Dpi(benchmark::State& state) { ReadItem(state, 200); }
void BM_FindE13BMicrMem300Dpi(benchmark::State& state) { ReadItem(state, 300); }
void BM_FindE13BMicrMemDigits200Dpi(benchmark::State& state) { ReadItem(state, 200, kDigits); }

BENCHMARK(BM_FindE13BMicrMem200Dpi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindE13BMicrMem300Dpi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindE13BMicrMemDigits200Dpi)->Unit(benchmark::kMillisecond);

constexpr int kWidth = 1700, kHeight = 700;
constexpr size_t kRowBytes = (kWidth + 7) / 8;

// A check front at 200 dpi: the code line and blobs and strokes all over the upper half.
std::vector<uint8_t> FrontPlane() {
    e13blines::Settings settings;
    const std::vector<uint8_t> record = e13blines::Render(kLine, settings);
    std::vector<uint8_t> bits(record.begin() + 8, record.end());
    std::mt19937 rng(3);
    for (int k = 0; k < 300; ++k) {
        const int x0 = int(rng() % kWidth), y0 = int(rng() % (kHeight / 2));
        const int w = 1 + int(rng() % 40), h = 1 + int(rng() % 12);
        for (int y = y0; y < y0 + h && y < kHeight; ++y)
            for (int x = x0; x < x0 + w && x < kWidth; ++x)
                bits[size_t(y) * kRowBytes + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    }
    return bits;
}

// The front as a Group 4 TIFF written by libtiff, ink as black on white.
const std::vector<uint8_t>& StoredFront() {
    static const std::vector<uint8_t> file = [] {
        const std::vector<uint8_t> bits = FrontPlane();
        MemoryTiff out;
        TIFF* t = OpenTiff(out, "w");
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(kWidth));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(kHeight));
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(kHeight));
        TIFFSetField(t, TIFFTAG_XRESOLUTION, 200.0f);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, 200.0f);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        // A first copy of the directory in front of the strip: the memory header reader looks for
        // it within the first 2048 bytes, where the scanner's own writers place it.
        TIFFCheckpointDirectory(t);
        for (int y = 0; y < kHeight; ++y)
            TIFFWriteScanline(t, const_cast<uint8_t*>(bits.data() + kRowBytes * size_t(y)), uint32_t(y));
        TIFFClose(t);
        // The copy gets the strip's place and size from the final directory and becomes the
        // file's directory (the file is little-endian, as libtiff writes it here).
        std::vector<uint8_t>& f = out.data;
        auto get = [&f](size_t at, int size) {
            uint32_t v = 0;
            for (int k = size - 1; k >= 0; --k)
                v = v << 8 | f[at + size_t(k)];
            return v;
        };
        auto field = [&](size_t ifd, uint32_t tag) {
            for (uint32_t i = 0, n = get(ifd, 2); i < n; ++i)
                if (get(ifd + 2 + 12 * size_t(i), 2) == tag)
                    return ifd + 2 + 12 * size_t(i) + 8;
            return size_t(0);
        };
        const size_t last = get(4, 4);
        auto put = [&f](size_t at, uint32_t v) {
            for (int k = 0; k < 4; ++k)
                f[at + size_t(k)] = uint8_t(v >> (8 * k));
        };
        for (const uint32_t tag : {273u, 279u})
            put(field(8, tag), get(field(last, tag), 4));
        put(4, 8);
        return out.data;
    }();
    return file;
}

std::string StoredName() {
    const std::vector<uint8_t>& file = StoredFront();
    return "MD:" + std::to_string(reinterpret_cast<uintptr_t>(file.data())) + ":" + std::to_string(file.size());
}

bool LibtiffDecode(std::vector<uint8_t>& plane) {
    static MemoryTiff in{StoredFront(), 0};
    in.position = 0;
    TIFF* t = OpenTiff(in, "r");
    if (t == nullptr)
        return false;
    const bool ok = TIFFReadEncodedStrip(t, 0, plane.data(), tmsize_t(plane.size())) == tmsize_t(plane.size());
    TIFFClose(t);
    return ok;
}

void BM_LoadCheckMemoryG4(benchmark::State& state) {
    const std::string name = StoredName();
    for (auto _ : state)
        if (LoadCheckMemory(name.c_str(), 1, 0) != 0)
            state.SkipWithError("load failed");
    UnloadCheckMemory();
}

void BM_LibtiffG4(benchmark::State& state) {
    std::vector<uint8_t> plane(kRowBytes * kHeight);
    for (auto _ : state)
        if (!LibtiffDecode(plane))
            state.SkipWithError("decode failed");
}

BENCHMARK(BM_LoadCheckMemoryG4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibtiffG4)->Unit(benchmark::kMicrosecond);

// The check memory holds the pixels libtiff decodes, before anything is timed.
bool SamePixels() {
    std::vector<uint8_t> plane(kRowBytes * kHeight);
    if (!LibtiffDecode(plane) || plane != FrontPlane()) {
        std::fprintf(stderr, "libtiff gives other pixels than were written\n");
        return false;
    }
    if (const int loaded = LoadCheckMemory(StoredName().c_str(), 1, 0); loaded != 0) {
        std::fprintf(stderr, "the load gives %d\n", loaded);
        return false;
    }
    bool same = CheckWidth >= kWidth && CheckHeight >= kHeight;
    for (int y = 0; same && y < kHeight; ++y)
        same = std::memcmp(pCheckMemory + size_t(y) * size_t(CheckMemoryScanBytes), &plane[size_t(y) * kRowBytes],
                           kRowBytes) == 0;
    UnloadCheckMemory();
    return same;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!SamePixels()) {
        std::fprintf(stderr, "the check memory and libtiff disagree on the stored front\n");
        return 1;
    }
    MedianCpuTimes reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (const auto ratio = reporter.Ratio("BM_LoadCheckMemoryG4", "BM_LibtiffG4"))
        std::printf("G4 front into the check memory: speed ours/libtiff %.2fx; target >= 1.00\n", *ratio);
    benchmark::Shutdown();
    return 0;
}
