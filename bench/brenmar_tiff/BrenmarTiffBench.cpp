// The stored-image readers beside the Debian libraries on the same input, in memory: LZW and
// PackBits strips of a grey check at 200 dpi against libtiff, one tag of a stored file against
// TIFFGetField, the load of a G4 page against libtiff's decoding, and the CRC-16 of a 170 KB image
// against zlib's CRC-32. Prints the ratios of processor time at the end.

#include "Frame.h"
#include "JpegEnc.h"
#include "MemoryTiff.h"
#include "TiffExports.h"
#include "TiffReader.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kWidth = 1700, kHeight = 800;

// A grey cheque: paper with a little noise, printed lines and strokes of text.
Bytes GreyCheque() {
    Bytes p(size_t(kWidth) * kHeight);
    std::mt19937 rng(11);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            int v = 215 + int(rng() % 9) - 4;
            if (y % 90 == 40 || ((x / 7 + y / 11) % 23 == 0 && y % 90 > 50 && y % 90 < 75))
                v = 40 + int(rng() % 30);
            p[size_t(y) * kWidth + x] = uint8_t(v);
        }
    return p;
}

Bytes WriteTiff(const Bytes& pixels, int width, int height, int bits, uint16_t compression) {
    MemoryTiff file;
    TIFF* t = OpenTiff(file, "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, bits == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(height));
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 200.0f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 200.0f);
    TIFFSetField(t, TIFFTAG_SOFTWARE, "Brenmar BRMAPI [0000]");
    const size_t row = bits == 1 ? size_t(width + 7) / 8 : size_t(width);
    for (int y = 0; y < height; ++y)
        TIFFWriteScanline(t, const_cast<uint8_t*>(pixels.data() + row * y), uint32_t(y));
    TIFFClose(t);
    return file.data;
}

const Bytes& Grey() {
    static const Bytes p = GreyCheque();
    return p;
}
const Bytes& Stored(uint16_t compression) {
    static const Bytes lzw = WriteTiff(Grey(), kWidth, kHeight, 8, COMPRESSION_LZW);
    static const Bytes packBits = WriteTiff(Grey(), kWidth, kHeight, 8, COMPRESSION_PACKBITS);
    static const Bytes g4 = [] {
        Bytes bits(size_t(kWidth + 7) / 8 * kHeight, 0);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (Grey()[size_t(y) * kWidth + x] < 128)
                    bits[size_t(y) * ((kWidth + 7) / 8) + x / 8] |= uint8_t(0x80 >> (x % 8));
        return WriteTiff(bits, kWidth, kHeight, 1, COMPRESSION_CCITTFAX4);
    }();
    return compression == COMPRESSION_LZW ? lzw : compression == COMPRESSION_PACKBITS ? packBits : g4;
}

size_t gDelivered = 0;
int Count(int, int y0, int x1, int y1, uint8_t* pixels, int) {
    gDelivered += size_t(x1) * size_t(y1 - y0) + pixels[0];
    return 0;
}

// Our func-family reader on the file in memory, opened as the codec frame opens it.
bool OurDecode(const Bytes& file) {
    DecompStruct d;
    funcInitDecompStruct(&d);
    static uint8_t palette[800];
    d.pbMemory = const_cast<uint8_t*>(file.data());
    d.lInputSize = int64_t(file.size());
    d.pbPalette = palette;
    d.pbInput = static_cast<uint8_t*>(std::malloc(17440));
    d.wInputBufferSize = 16384;
    d.wInputCount = uint16_t(funcReadFile(&d, d.pbInput, 16384));
    const int init = funcInitTIFFDecomp(&d);
    std::free(d.pbInput);
    d.pbInput = nullptr;
    if (init < 0)
        return false;
    d.pfnDisplay = Count;
    return (std::strncmp(d.szFormat, "LZW", 3) == 0 ? funcLZWDecomp(&d) : funcTIFFDecomp(&d)) == 0;
}

bool LibtiffDecode(const Bytes& stored, Bytes& out) {
    MemoryTiff file{stored, 0};
    TIFF* t = OpenTiff(file, "r");
    if (t == nullptr)
        return false;
    const tmsize_t n = TIFFReadEncodedStrip(t, 0, out.data(), tmsize_t(out.size()));
    TIFFClose(t);
    return n > 0;
}

void BM_OurDecode(benchmark::State& state) {
    const Bytes& file = Stored(uint16_t(state.range(0)));
    for (auto _ : state)
        if (!OurDecode(file))
            state.SkipWithError("decode failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}

void BM_LibtiffDecode(benchmark::State& state) {
    const Bytes& file = Stored(uint16_t(state.range(0)));
    Bytes out(size_t(kWidth) * kHeight);
    for (auto _ : state)
        if (!LibtiffDecode(file, out))
            state.SkipWithError("decode failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}

// The G4 page as a file under TMPDIR (else /tmp), removed at exit.
const char* StoredPath() {
    static char path[4096];
    if (path[0] == '\0') {
        const char* folder = std::getenv("TMPDIR");
        std::snprintf(path, sizeof(path), "%s/brm-tiff-bench-XXXXXX", folder != nullptr && *folder ? folder : "/tmp");
        const int fd = mkstemp(path);
        const Bytes& g4 = Stored(COMPRESSION_CCITTFAX4);
        if (fd < 0 || write(fd, g4.data(), g4.size()) != ssize_t(g4.size()))
            std::abort();
        close(fd);
        std::atexit([] { unlink(path); });
    }
    return path;
}

void BM_OurTagData(benchmark::State& state) {
    uint8_t text[256];
    for (auto _ : state)
        if (VW_GetTiffTagData(StoredPath(), 1, 305, text, sizeof(text)) != 0)
            state.SkipWithError("tag not read");
}

void BM_LibtiffGetField(benchmark::State& state) {
    TIFFSetWarningHandler(nullptr);
    for (auto _ : state) {
        TIFF* t = TIFFOpen(StoredPath(), "r");
        char* text = nullptr;
        if (t == nullptr || TIFFGetField(t, TIFFTAG_SOFTWARE, &text) != 1)
            state.SkipWithError("tag not read");
        benchmark::DoNotOptimize(text);
        if (t != nullptr)
            TIFFClose(t);
    }
}

void BM_OurLoadG4(benchmark::State& state) {
    const Bytes& file = Stored(COMPRESSION_CCITTFAX4);
    const std::string name = "MD:" + std::to_string(reinterpret_cast<uintptr_t>(file.data())) + ":" +
                             std::to_string(file.size());
    Bytes out(size_t(kWidth + 7) / 8 * kHeight + 64);
    for (auto _ : state)
        if (BRMLoadImage(name.c_str(), 1, out.data(), int(out.size())) != 0)
            state.SkipWithError("load failed");
}

void BM_LibtiffG4(benchmark::State& state) {
    const Bytes& file = Stored(COMPRESSION_CCITTFAX4);
    Bytes out(size_t(kWidth + 7) / 8 * kHeight);
    for (auto _ : state)
        if (!LibtiffDecode(file, out))
            state.SkipWithError("decode failed");
}

const Bytes& Image170k() {
    static const Bytes b = [] {
        Bytes out(170000);
        std::mt19937 rng(5);
        for (uint8_t& c : out)
            c = uint8_t(rng());
        return out;
    }();
    return b;
}

void BM_OurCrc16(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(CalculateCRC16(Image170k().data(), int(Image170k().size()), 0));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Image170k().size()));
}

void BM_ZlibCrc32(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, Image170k().data(), uInt(Image170k().size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Image170k().size()));
}

BENCHMARK(BM_OurDecode)->Arg(COMPRESSION_LZW)->Arg(COMPRESSION_PACKBITS);
BENCHMARK(BM_LibtiffDecode)->Arg(COMPRESSION_LZW)->Arg(COMPRESSION_PACKBITS);
BENCHMARK(BM_OurTagData);
BENCHMARK(BM_LibtiffGetField);
BENCHMARK(BM_OurLoadG4);
BENCHMARK(BM_LibtiffG4);
BENCHMARK(BM_OurCrc16);
BENCHMARK(BM_ZlibCrc32);

// Both readers give the same pixels before anything is timed.
bool SamePixels() {
    for (uint16_t c : {COMPRESSION_LZW, COMPRESSION_PACKBITS}) {
        Bytes theirs(size_t(kWidth) * kHeight);
        if (!LibtiffDecode(Stored(c), theirs) || theirs != Grey() || !OurDecode(Stored(c))) {
            std::fprintf(stderr, "the readers disagree on compression %u\n", c);
            return false;
        }
    }
    return true;
}

// Keeps every plain run's processor time by its full name (arguments included): on a shared machine
// it varies far less than the wall-clock time.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions the median stands for the benchmark.
        for (const Run& run : runs) {
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                m_medians[name] = run.GetAdjustedCPUTime();
            else if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                m_times[name] = run.GetAdjustedCPUTime();
        }
        for (const auto& [name, time] : m_medians)
            m_times[name] = time;
    }
    void Ratio(const char* what, const std::string& ours, const std::string& theirs, const char* library) const {
        auto a = m_times.find(ours), b = m_times.find(theirs);
        if (a != m_times.end() && b != m_times.end() && a->second > 0)
            std::printf("%-36s speed ours/%s %.2fx; target >= 1.00\n", what, library, b->second / a->second);
    }

private:
    std::map<std::string, double> m_times, m_medians;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv) || !SamePixels())
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    auto print = [&](const char* what, const char* ours, const char* theirs, const char* library) {
        reporter.Ratio(what, ours, theirs, library);
    };
    print("LZW strip decode", "BM_OurDecode/5", "BM_LibtiffDecode/5", "libtiff");
    print("PackBits strip decode", "BM_OurDecode/32773", "BM_LibtiffDecode/32773", "libtiff");
    print("one tag of a stored file", "BM_OurTagData", "BM_LibtiffGetField", "libtiff");
    print("G4 page load", "BM_OurLoadG4", "BM_LibtiffG4", "libtiff");
    print("checksum of 170 KB", "BM_OurCrc16", "BM_ZlibCrc32", "zlib CRC-32");
    benchmark::Shutdown();
    return 0;
}
