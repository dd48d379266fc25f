// The chain's raw-data road beside the well-known ways of doing the same work:
// - a colour check front (1800 x 960 at 300 dpi, 4:2:0) as a JPEG stream in 12 strips with the
//   height in the record (header height 0) through the chain, beside tjDecompress2 of the stream;
// - a 12-bit simplex page widened to 16 bits, and a 12-bit duplex page split into its two sides,
//   beside glibc's memcpy of the bytes they write (into a warm buffer, and into a fresh one as the
//   steps' pages are). Each ratio is printed with its target.
#include "PixvoKorrin/Chain.h"
#include "PixvoKorrin/CollectArray.h"
#include "PixvoKorrin/CollectArrayForDuplex.h"
#include "PixvoKorrin/ExtendBitData12To16.h"
#include "RunTimes.h"

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Mrl::Pixvo::CImg;
using namespace Mrl::Pixvo::MRT4;

constexpr long kJpegWidth = 1800, kJpegHeight = 960, kStrips = 12;
// A full-width 600 dpi sensor line of one side (5104 samples), 1200 lines.
constexpr long kSide = 5104, kLines = 1200;

const std::vector<unsigned char>& jpegStream() {
    static const std::vector<unsigned char> stream = [] {
        std::vector<unsigned char> pixels(static_cast<size_t>(kJpegWidth * kJpegHeight * 3));
        for (long y = 0; y < kJpegHeight; ++y)
            for (long x = 0; x < kJpegWidth; ++x)
                for (long c = 0; c < 3; ++c)
                    pixels[static_cast<size_t>((y * kJpegWidth + x) * 3 + c)] =
                        static_cast<unsigned char>(150 + 80 * std::sin(x * 0.01 + c) * std::cos(y * 0.013) +
                                                   ((x / 3 + y / 5) % 17 == 0 ? -120 : 0));
        tjhandle coder = tjInitCompress();
        unsigned char* bytes = nullptr;
        unsigned long size = 0;
        tjCompress2(coder, pixels.data(), kJpegWidth, 0, kJpegHeight, TJPF_RGB, &bytes, &size, TJSAMP_420, 85, 0);
        std::vector<unsigned char> out(bytes, bytes + size);
        tjFree(bytes);
        tjDestroy(coder);
        return out;
    }();
    return stream;
}

Mrl::tagIMAGEINFO desc(unsigned long order) {
    Mrl::tagIMAGEINFO d{};
    d.dwSize = 104;
    d.lWidth = kJpegWidth;
    d.lHeight = kJpegHeight;
    d.lBps = 8;
    d.lSpp = 3;
    d.ulRGBOrder = order;
    d.lXResolution = d.lYResolution = 300;
    return d;
}

void BM_ChainJpegStrips(benchmark::State& state) {
    std::vector<unsigned char> stream = jpegStream();
    // The scanner writes the frame height as 0; the record carries it.
    for (size_t p = 2; p + 8 < stream.size();) {
        if (stream[p + 1] == 0xC0) {
            stream[p + 5] = stream[p + 6] = 0;
            break;
        }
        p += 2 + (size_t(stream[p + 2]) << 8 | stream[p + 3]);
    }
    tagFILTERSIMPLEXINFO r{};
    r.ulSize = sizeof r;
    r.scanInfo = desc(Mrl::JPEG_STREAM);
    r.outputInfo = desc(Mrl::PIXEL_ORDER);
    r.normal.ulSize = 168;
    r.special.ulSize = 104;
    CSpecialFilter chain;
    const size_t step = stream.size() / kStrips;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<CImg> strips(kStrips);
        for (long i = 0; i < kStrips; ++i) {
            const size_t from = i * step, to = i + 1 == kStrips ? stream.size() : from + step;
            strips[i].createJpg(kJpegWidth, 8, 3, 300, 300, to - from);
            std::memcpy(strips[i].getImage(), stream.data() + from, to - from);
        }
        state.ResumeTiming();
        long result = 0;
        for (long i = 0; i < kStrips; ++i) {
            result |= chain.setInfo(strips[i], &r);
            result |= i == 0 ? chain.IPFirst(strips[i]) : i + 1 < kStrips ? chain.IPMiddle(strips[i]) : chain.IPLast(strips[i]);
        }
        if (result != 0 || strips.back().getHeight() != kJpegHeight)
            state.SkipWithError("the chain did not decode the page");
        benchmark::DoNotOptimize(strips.back().getImage());
        state.PauseTiming();
        strips.clear();
        state.ResumeTiming();
    }
}

void BM_TjDecompress2(benchmark::State& state) {
    const auto& stream = jpegStream();
    tjhandle decoder = tjInitDecompress();
    for (auto _ : state) {
        // Into a fresh page, as the chain's decoded page is.
        auto* out = static_cast<unsigned char*>(std::malloc(kJpegWidth * kJpegHeight * 3));
        if (tjDecompress2(decoder, stream.data(), stream.size(), out, kJpegWidth, 0, kJpegHeight, TJPF_RGB, 0) != 0)
            state.SkipWithError("tjDecompress2 failed");
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    tjDestroy(decoder);
}

CImg packedPage(long width, long lines) {
    CImg page;
    page.createImg(0, 0, width, lines, width * 3 / 2, 12, 1, Mrl::PLANE_ORDER, 600, 600);
    for (unsigned long i = 0; i < page.getImageSize(); ++i)
        page.getImage()[i] = static_cast<unsigned char>(i * 131 + (i >> 7));
    return page;
}

void BM_Widen12To16(benchmark::State& state) {
    const CImg source = packedPage(kSide, kLines);
    tagEXTENDBITDATAINFO info{};
    info.ulSize = 56;
    for (auto _ : state) {
        state.PauseTiming();
        CImg page(source);
        state.ResumeTiming();
        if (CExtendBitData12To16::Extend12To16(page, info) != 0)
            state.SkipWithError("widening failed");
        benchmark::DoNotOptimize(page.getImage());
        state.PauseTiming();
        page.deleteImg();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kLines * 2);
}

void BM_DuplexSplit(benchmark::State& state) {
    const CImg source = packedPage(2 * kSide, kLines);
    tagCOLLECTARRAYINFO info{};
    info.ulSize = 56;
    info.lWidth = kSide;
    info.lHeight = kLines;
    for (auto _ : state) {
        state.PauseTiming();
        CImg page(source), back;
        state.ResumeTiming();
        if (CCollectArrayForDuplex::CollectArray(page, back, info) != 0)
            state.SkipWithError("the split failed");
        benchmark::DoNotOptimize(back.getImage());
        state.PauseTiming();
        page.deleteImg();
        back.deleteImg();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kLines * 4);
}

// The line routines alone, plain and vector, over one page held in cache-sized rows.
void BM_UnpackRows(benchmark::State& state) {
    const bool vector = state.range(0) != 0;
    const CImg source = packedPage(kSide, 64);
    std::vector<uint16_t> out(kSide);
    for (auto _ : state)
        for (long y = 0; y < 64; ++y)
            (vector ? detail::extend12To16SSE2 : detail::extend12To16Plain)(out.data(),
                                                                               source.getImage() + y * source.getSync(), kSide);
    benchmark::DoNotOptimize(out.data());
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * 64 * 2);
}

void BM_SplitRows(benchmark::State& state) {
    const bool vector = state.range(0) != 0;
    const CImg source = packedPage(2 * kSide, 64);
    std::vector<uint16_t> front(kSide), back(kSide);
    for (auto _ : state)
        for (long y = 0; y < 64; ++y)
            (vector ? detail::extend12To16SeparateSSE2 : detail::extend12To16SeparatePlain)(
                front.data(), back.data(), source.getImage() + y * source.getSync(), 2 * kSide);
    benchmark::DoNotOptimize(front.data());
    benchmark::DoNotOptimize(back.data());
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * 64 * 4);
}

void memcpyBytes(benchmark::State& state, long bytes, bool fresh) {
    std::vector<unsigned char> source(static_cast<size_t>(bytes), 1), warm(source.size());
    for (auto _ : state) {
        unsigned char* target = fresh ? static_cast<unsigned char*>(std::calloc(source.size(), 1)) : warm.data();
        std::memcpy(target, source.data(), source.size());
        benchmark::DoNotOptimize(target);
        benchmark::ClobberMemory();
        if (fresh)
            std::free(target);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}

void BM_MemcpyWidened(benchmark::State& state) { memcpyBytes(state, kSide * kLines * 2, state.range(0) != 0); }
void BM_MemcpySplit(benchmark::State& state) { memcpyBytes(state, kSide * kLines * 4, state.range(0) != 0); }

BENCHMARK(BM_ChainJpegStrips)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TjDecompress2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Widen12To16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DuplexSplit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyWidened)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpySplit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnpackRows)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SplitRows)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    if (auto ratio = reporter.Ratio("BM_ChainJpegStrips", "BM_TjDecompress2"))
        std::printf("JPEG strips, colour check 300 dpi   speed ours/tjDecompress2 %.2fx; target >= 0.90\n", *ratio);
    if (auto ratio = reporter.Ratio("BM_Widen12To16", "BM_MemcpyWidened/0"))
        std::printf("12-to-16 widening, 5104 x 1200     speed ours/glibc memcpy %.2fx; target >= 0.30", *ratio);
    if (auto ratio = reporter.Ratio("BM_Widen12To16", "BM_MemcpyWidened/1"))
        std::printf(" (beside memcpy into a fresh buffer %.2fx)\n", *ratio);
    if (auto ratio = reporter.Ratio("BM_DuplexSplit", "BM_MemcpySplit/0"))
        std::printf("duplex split 12-bit, 2 x 5104 x 1200 speed ours/glibc memcpy %.2fx; target >= 0.30", *ratio);
    if (auto ratio = reporter.Ratio("BM_DuplexSplit", "BM_MemcpySplit/1"))
        std::printf(" (beside memcpy into a fresh buffer %.2fx)\n", *ratio);
    if (auto ratio = reporter.Ratio("BM_UnpackRows/1", "BM_UnpackRows/0"))
        std::printf("12-bit unpacking in cache          speed SSE2/plain %.2fx\n", *ratio);
    if (auto ratio = reporter.Ratio("BM_SplitRows/1", "BM_SplitRows/0"))
        std::printf("12-bit duplex split in cache       speed SSE2/plain %.2fx\n", *ratio);
    benchmark::Shutdown();
    return 0;
}
