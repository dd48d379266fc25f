// The image-file codecs on a 200 dpi letter page (1700 x 2200, 8-bit palette indices of a
// document scene): GIF encoding and decoding beside giflib on the same pixels and stream, BMP and
// PCX writing and reading beside a plain copy of the same pixel bytes; and the KELD layer's Group 4
// TIFF writer beside libtiff writing the same bitonal page. Ratios at the end.

#include "Frame.h"
#include "ImageFiles.h"

#include "../brenmar_support/MedianCpuTimes.h"

#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <sys/mman.h>
#include <tiffio.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kWidth = 1700, kHeight = 2200;

const Bytes& Page() {
    static const Bytes page = [] {
        Bytes p(static_cast<size_t>(kWidth) * kHeight);
        uint32_t s = 99;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                s = s * 1664525u + 1013904223u;
                double v = 215 + 20 * std::sin(x * 0.003) * std::cos(y * 0.004);
                if ((y / 36) % 3 == 1 && (x / 8) % 6 < 4)
                    v -= 160;
                v += static_cast<int>((s >> 28) & 3) - 1;
                p[static_cast<size_t>(y) * kWidth + x] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        return p;
    }();
    return page;
}

const Bytes& GreyPalette() {
    static const Bytes palette = [] {
        Bytes p(768);
        for (int i = 0; i < 256; ++i)
            p[3 * i] = p[3 * i + 1] = p[3 * i + 2] = static_cast<uint8_t>(i);
        return p;
    }();
    return palette;
}

// Our writer into a memory block; the bytes written.
Bytes OurEncode(const char* format) {
    static Bytes block(static_cast<size_t>(kWidth) * kHeight * 2 + 65536);
    CompStruct r;
    funcInitCompStruct(&r);
    r.pbMemory = block.data();
    r.lMemorySize = static_cast<int64_t>(block.size());
    std::memcpy(r.szFormat, format, std::strlen(format) + 1);
    r.wWidth = kWidth;
    r.wHeight = kHeight;
    r.wBandLines = 16;
    r.wBitsPerPixel = 8;
    r.bPalette = 1;
    r.pbPalette = const_cast<uint8_t*>(GreyPalette().data());
    if (funcInitComp(&r) != 0)
        return {};
    const Bytes& page = Page();
    for (int y = 0; y < kHeight; y += 16)
        if (r.pfnWriteLines(0, y, kWidth, std::min(kHeight, y + 16), page.data() + static_cast<size_t>(y) * kWidth, &r) != 0)
            return {};
    if (funcExitComp(&r) != 0)
        return {};
    const size_t size = std::strcmp(format, "BMP") == 0 ? static_cast<size_t>(r.lMemorySize) : static_cast<size_t>(r.lPosition);
    return Bytes(block.begin(), block.begin() + static_cast<ptrdiff_t>(size));
}

Bytes* gSink = nullptr;
int Sink(int, int y0, int x1, int y1, uint8_t* pixels, int) {
    if (gSink != nullptr)
        std::memcpy(gSink->data() + static_cast<size_t>(y0) * x1, pixels, static_cast<size_t>(y1 - y0) * x1);
    return 0;
}

int OurDecode(Bytes& stream) {
    DecompStruct r;
    funcInitDecompStruct(&r);
    r.pbMemory = stream.data();
    r.lInputSize = static_cast<int64_t>(stream.size());
    if (funcInitDecomp(&r) < 0)
        return -1;
    r.pfnDisplay = Sink;
    r.iDisplayUser = 1;
    return funcDecomp(&r);
}

struct MemoryOut {
    Bytes bytes;
};
int Put(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<MemoryOut*>(gif->UserData);
    out->bytes.insert(out->bytes.end(), data, data + length);
    return length;
}

Bytes GiflibEncode() {
    MemoryOut out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, Put, &error);
    std::vector<GifColorType> colors(256);
    for (int i = 0; i < 256; ++i)
        colors[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>(i), static_cast<GifByteType>(i)};
    ColorMapObject* map = GifMakeMapObject(256, colors.data());
    EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, map);
    EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, nullptr);
    const Bytes& page = Page();
    for (int y = 0; y < kHeight; ++y)
        EGifPutLine(gif, const_cast<GifByteType*>(page.data() + static_cast<size_t>(y) * kWidth), kWidth);
    GifFreeMapObject(map);
    EGifCloseFile(gif, &error);
    return out.bytes;
}

struct MemoryIn {
    const Bytes* bytes;
    size_t at;
};
int Get(GifFileType* gif, GifByteType* data, int length) {
    auto* in = static_cast<MemoryIn*>(gif->UserData);
    const size_t n = std::min(static_cast<size_t>(length), in->bytes->size() - in->at);
    std::memcpy(data, in->bytes->data() + in->at, n);
    in->at += n;
    return static_cast<int>(n);
}

int GiflibDecode(const Bytes& stream, Bytes& out) {
    MemoryIn in{&stream, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&in, Get, &error);
    if (gif == nullptr)
        return -1;
    GifRecordType type;
    int result = -1;
    while (DGifGetRecordType(gif, &type) == GIF_OK && type != TERMINATE_RECORD_TYPE) {
        if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) != GIF_OK)
                break;
            result = 0;
            for (int y = 0; y < gif->Image.Height && result == 0; ++y)
                if (DGifGetLine(gif, out.data() + static_cast<size_t>(y) * kWidth, gif->Image.Width) != GIF_OK)
                    result = -1;
            break;
        }
        if (type == EXTENSION_RECORD_TYPE) {
            int code;
            GifByteType* ext;
            DGifGetExtension(gif, &code, &ext);
            while (ext != nullptr)
                DGifGetExtensionNext(gif, &ext);
        }
    }
    DGifCloseFile(gif, &error);
    return result;
}

void SetPage(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
}

void BM_OurGifEncode(benchmark::State& state) {
    for (auto _ : state)
        if (OurEncode("GIF").empty())
            state.SkipWithError("encoding failed");
    SetPage(state);
}
void BM_GiflibEncode(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(GiflibEncode().data());
    SetPage(state);
}
void BM_OurGifDecode(benchmark::State& state) {
    Bytes stream = GiflibEncode();
    for (auto _ : state)
        if (OurDecode(stream) != 0)
            state.SkipWithError("decoding failed");
    SetPage(state);
}
void BM_GiflibDecode(benchmark::State& state) {
    const Bytes stream = GiflibEncode();
    Bytes out(static_cast<size_t>(kWidth) * kHeight);
    for (auto _ : state)
        if (GiflibDecode(stream, out) != 0)
            state.SkipWithError("decoding failed");
    SetPage(state);
}
void BM_OurBmpWrite(benchmark::State& state) {
    for (auto _ : state)
        if (OurEncode("BMP").empty())
            state.SkipWithError("writing failed");
    SetPage(state);
}
void BM_OurPcxWrite(benchmark::State& state) {
    for (auto _ : state)
        if (OurEncode("PCX").empty())
            state.SkipWithError("writing failed");
    SetPage(state);
}
void BM_OurBmpRead(benchmark::State& state) {
    Bytes file = OurEncode("BMP");
    for (auto _ : state)
        if (OurDecode(file) != 0)
            state.SkipWithError("reading failed");
    SetPage(state);
}
void BM_OurPcxRead(benchmark::State& state) {
    Bytes file = OurEncode("PCX");
    for (auto _ : state)
        if (OurDecode(file) != 0)
            state.SkipWithError("reading failed");
    SetPage(state);
}
void BM_PlainCopy(benchmark::State& state) {
    const Bytes& page = Page();
    Bytes out(page.size());
    for (auto _ : state) {
        std::memcpy(out.data(), page.data(), page.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    SetPage(state);
}

// The page as a bitonal record: strokes of text lines on white, 1 = black.
const Bytes& BitonalRecord() {
    static const Bytes record = [] {
        const size_t stride = (kWidth + 7) / 8;
        Bytes r(8 + stride * kHeight, 0);
        const int16_t header[4] = {kWidth, kHeight, 1, 200};
        std::memcpy(r.data(), header, 8);
        const Bytes& page = Page();
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (page[static_cast<size_t>(y) * kWidth + x] < 128)
                    r[8 + y * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        return r;
    }();
    return record;
}

void BM_OurG4Tiff(benchmark::State& state) {
    Bytes record = BitonalRecord();
    const int fd = memfd_create("g4", 0);
    for (auto _ : state) {
        if (ftruncate(fd, 0) != 0 || funcCompressImageBitonal(fd, 0, reinterpret_cast<KELDMemImage*>(record.data())) != 1)
            state.SkipWithError("writing failed");
    }
    state.counters["file_bytes"] = static_cast<double>(lseek(fd, 0, SEEK_END));
    close(fd);
    SetPage(state);
}
void BM_LibtiffG4Tiff(benchmark::State& state) {
    const Bytes& record = BitonalRecord();
    const int fd = memfd_create("g4", 0);
    TIFFSetWarningHandler(nullptr);
    for (auto _ : state) {
        if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0)
            state.SkipWithError("truncating failed");
        TIFF* tif = TIFFFdOpen(dup(fd), "g4", "w");
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kHeight);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, 200.0);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, 200.0);
        const size_t stride = (kWidth + 7) / 8;
        for (int y = 0; y < kHeight; ++y)
            TIFFWriteScanline(tif, const_cast<uint8_t*>(record.data() + 8 + y * stride), static_cast<uint32_t>(y), 0);
        TIFFClose(tif);
    }
    state.counters["file_bytes"] = static_cast<double>(lseek(fd, 0, SEEK_END));
    close(fd);
    SetPage(state);
}

BENCHMARK(BM_OurGifEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GiflibEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OurGifDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GiflibDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OurBmpWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OurBmpRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OurPcxWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OurPcxRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OurG4Tiff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibtiffG4Tiff)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Both decoders give the page back.
    Bytes stream = GiflibEncode(), ours(Page().size()), theirs(Page().size());
    gSink = &ours;
    const bool same = OurDecode(stream) == 0 && GiflibDecode(stream, theirs) == 0 && ours == theirs && ours == Page();
    gSink = nullptr;
    MedianCpuTimes reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n1700 x 2200 page: our GIF stream %zu bytes, giflib's %zu bytes; decoders agree: %s\n",
                OurEncode("GIF").size(), stream.size(), same ? "yes" : "NO");
    auto line = [&](const char* what, const char* ours, const char* theirs, const char* beside, const char* target) {
        if (const auto r = reporter.Ratio(ours, theirs))
            std::printf("%-28s speed %.2fx %s; target %s\n", what, *r, beside, target);
    };
    line("GIF encoding", "BM_OurGifEncode", "BM_GiflibEncode", "giflib", ">= 1.0");
    line("GIF decoding", "BM_OurGifDecode", "BM_GiflibDecode", "giflib", ">= 1.0");
    line("BMP writing", "BM_OurBmpWrite", "BM_PlainCopy", "a plain copy", "none (printed)");
    line("BMP reading", "BM_OurBmpRead", "BM_PlainCopy", "a plain copy", "none (printed)");
    line("PCX writing", "BM_OurPcxWrite", "BM_PlainCopy", "a plain copy", "none (printed)");
    line("PCX reading", "BM_OurPcxRead", "BM_PlainCopy", "a plain copy", "none (printed)");
    line("Group 4 TIFF writing", "BM_OurG4Tiff", "BM_LibtiffG4Tiff", "libtiff", ">= 1.5");
    benchmark::Shutdown();
    return 0;
}
