// MrlIp's rotation and gray conversion beside Leptonica on an A4 page at 300 dpi, drawn once with an
// E-13B code line of the project's glyph model: quarter turns of 1-, 8- and 24-bit pages against
// pixRotateOrth, a 2-degree deskew against pixRotate with area mapping, and colour to gray against
// pixConvertRGBToGray. Prints our speed over the library's for each figure at the end.
#include "ImageInfo.h"
#include "ImageServicesInternal.h"
#include "MrlIp/ImageServices.h"
#include "MrlIp/RotateImage.h"
#include "MrlSynth/CodeLineImage.h"
#include "RunTimes.h"

#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 2480, kHeight = 3508, kDpi = 300;

struct Page {
    std::vector<unsigned char> grey, rgb, bits; // bits: 1 is black, first pixel in the high bit
};

// Paper with a little noise, printed lines, strokes of text and the code line near the bottom.
Page Draw() {
    Page page;
    page.grey.resize(size_t(kWidth) * kHeight);
    std::mt19937 random{kWidth};
    const int pitch = kDpi * 3 / 10;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            int v = 220 + int(random() % 9) - 4;
            const int band = y % pitch;
            if (band == pitch / 2 ||
                ((x / (kDpi / 30) + y / (kDpi / 18)) % 23 == 0 && band > pitch / 2 + 4 && band < pitch - 4))
                v = 40 + int(random() % 30);
            page.grey[size_t(y) * kWidth + x] = uint8_t(v);
        }
    mrlsynth::ImageSettings settings;
    settings.resolution = kDpi;
    settings.bits = 8;
    const mrlsynth::CodeLineImage line =
        mrlsynth::MakeCodeLineImage(micrmodel::Font::E13B, "<123456789< 0123456789012; 0012345678", settings);
    const int top = kHeight - line.height - kDpi / 4;
    for (int y = 0; y < line.height && top + y < kHeight; ++y)
        for (int x = 0; x < line.width && kDpi / 4 + x < kWidth; ++x) {
            unsigned char& p = page.grey[size_t(top + y) * kWidth + kDpi / 4 + x];
            p = std::min(p, line.data[size_t(y) * line.rowBytes + x]);
        }
    page.rgb.resize(page.grey.size() * 3);
    for (size_t i = 0; i < page.grey.size(); ++i) {
        const int v = page.grey[i];
        page.rgb[3 * i] = uint8_t(v * 9 / 10);
        page.rgb[3 * i + 1] = uint8_t(v * 19 / 20);
        page.rgb[3 * i + 2] = uint8_t(v < 128 ? v + 60 : v);
    }
    const int rowBytes = (kWidth + 7) / 8;
    page.bits.assign(size_t(rowBytes) * kHeight, 0);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (page.grey[size_t(y) * kWidth + x] < 128)
                page.bits[size_t(y) * rowBytes + x / 8] |= uint8_t(0x80 >> (x % 8));
    return page;
}

const Page& A4() {
    static const Page page = Draw();
    return page;
}

tagMRLIMAGEINFO describe(int bits) {
    const Page& page = A4();
    tagMRLIMAGEINFO d{};
    d.dwSize = 104;
    d.lWidth = kWidth;
    d.lHeight = kHeight;
    d.lBps = bits == 1 ? 1 : 8;
    d.lSpp = bits == 24 ? 3 : 1;
    d.lSync = bits == 1 ? (kWidth + 7) / 8 : kWidth * (bits / 8);
    const auto& data = bits == 1 ? page.bits : bits == 8 ? page.grey : page.rgb;
    d.lpImage = const_cast<unsigned char*>(data.data());
    d.tImageSize = data.size();
    d.lXResolution = d.lYResolution = kDpi;
    return d;
}

// The same page as a Leptonica image (32 bits per pixel for colour).
PIX* leptonicaPage(int bits) {
    const Page& page = A4();
    PIX* pix = pixCreate(kWidth, kHeight, bits == 24 ? 32 : bits);
    l_uint32* data = pixGetData(pix);
    const int wpl = pixGetWpl(pix);
    for (int y = 0; y < kHeight; ++y) {
        l_uint32* line = data + size_t(y) * wpl;
        if (bits == 24) {
            for (int x = 0; x < kWidth; ++x) {
                const unsigned char* p = &page.rgb[(size_t(y) * kWidth + x) * 3];
                composeRGBPixel(p[0], p[1], p[2], line + x);
            }
        } else if (bits == 8) {
            for (int x = 0; x < kWidth; ++x)
                SET_DATA_BYTE(line, x, page.grey[size_t(y) * kWidth + x]);
        } else {
            const int rowBytes = (kWidth + 7) / 8;
            for (int x = 0; x < rowBytes; ++x)
                SET_DATA_BYTE(line, x, page.bits[size_t(y) * rowBytes + x]);
        }
    }
    pixSetResolution(pix, kDpi, kDpi);
    return pix;
}

void BM_OurRotate90(benchmark::State& state) {
    tagMRLIMAGEINFO desc = describe(int(state.range(0)));
    for (auto _ : state) {
        CImageInfoPtr image;
        image.SetExternalImage(&desc);
        if (image.Rotate90R() != 1)
            state.SkipWithError("not turned");
        benchmark::DoNotOptimize(image->Pixels());
    }
}

void BM_LeptonicaRotateOrth(benchmark::State& state) {
    PIX* pix = leptonicaPage(int(state.range(0)));
    for (auto _ : state) {
        PIX* turned = pixRotateOrth(pix, 1);
        benchmark::DoNotOptimize(turned);
        pixDestroy(&turned);
    }
    pixDestroy(&pix);
}

// The paper turned 2 degrees in the scan, cut out upright at its own size.
tagROTATEINFO deskewRecord(int bits) {
    const double a = 2.0 * M_PI / 180;
    const int64_t w = 2300, h = 3300, x0 = 120, y0 = 20;
    tagROTATEINFO r{};
    r.dwSize = sizeof r;
    r.ptLeftTop = {x0, y0};
    r.ptRightTop = {x0 + int64_t(w * std::cos(a)), y0 + int64_t(w * std::sin(a))};
    r.ptLeftBottom = {x0 - int64_t(h * std::sin(a)), y0 + int64_t(h * std::cos(a))};
    r.ptRightBottom = {r.ptRightTop.x - int64_t(h * std::sin(a)), r.ptRightTop.y + int64_t(h * std::cos(a))};
    r.lBpp = bits;
    r.lSrcWidth = kWidth;
    r.lDstWidth = int32_t(w);
    r.lDstHeight = int32_t(h);
    r.bInterpolate = 1;
    r.bLastData = 1;
    r.dwFillMode = 2;
    r.dwFillColor = 0xFFFFFF;
    return r;
}

void BM_OurDeskew(benchmark::State& state) {
    const int bits = int(state.range(0));
    tagMRLIMAGEINFO src = describe(bits);
    const tagROTATEINFO base = deskewRecord(bits);
    std::vector<unsigned char> out(size_t(base.lDstWidth) * base.lDstHeight * (bits / 8));
    tagMRLIMAGEINFO dst = src;
    dst.lWidth = base.lDstWidth;
    dst.lHeight = base.lDstHeight;
    dst.lSync = base.lDstWidth * (bits / 8);
    dst.lpImage = out.data();
    dst.tImageSize = out.size();
    for (auto _ : state) {
        tagROTATEINFO r = base;
        if (RotateImage(&src, &dst, &r) != 0)
            state.SkipWithError("not turned");
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_LeptonicaRotateAreaMap(benchmark::State& state) {
    PIX* pix = leptonicaPage(int(state.range(0)));
    for (auto _ : state) {
        PIX* turned = pixRotate(pix, -2.0 * M_PI / 180, L_ROTATE_AREA_MAP, L_BRING_IN_WHITE, 0, 0);
        benchmark::DoNotOptimize(turned);
        pixDestroy(&turned);
    }
    pixDestroy(&pix);
}

void BM_OurToGray(benchmark::State& state) {
    tagMRLIMAGEINFO src = describe(24);
    std::vector<unsigned char> out(size_t(kWidth) * kHeight);
    tagMRLIMAGEINFO dst = describe(8);
    dst.lpImage = out.data();
    for (auto _ : state) {
        tagTOGRAYFUNCINFO record{16, 0, 0};
        ToGrayRect(&dst, &src, &record);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_LeptonicaToGray(benchmark::State& state) {
    PIX* pix = leptonicaPage(24);
    for (auto _ : state) {
        PIX* gray = pixConvertRGBToGray(pix, 0.0f, 0.0f, 0.0f);
        benchmark::DoNotOptimize(gray);
        pixDestroy(&gray);
    }
    pixDestroy(&pix);
}

BENCHMARK(BM_OurRotate90)->Arg(1)->Arg(8)->Arg(24)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_LeptonicaRotateOrth)->Arg(1)->Arg(8)->Arg(24)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_OurDeskew)->Arg(8)->Arg(24)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_LeptonicaRotateAreaMap)->Arg(8)->Arg(24)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_OurToGray)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_LeptonicaToGray)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// Our speed over the library's for one figure, from the medians of the repetitions.
void PrintRatio(const RunTimesReporter& reporter, const std::string& what, const std::string& ours,
                const std::string& theirs, double target) {
    if (auto ratio = reporter.Ratio(ours, theirs))
        std::printf("%-30s A4 300dpi speed ours/Leptonica %.2fx; target >= %.2f\n", what.c_str(), *ratio, target);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    for (const char* bits : {"1", "8", "24"})
        PrintRatio(reporter, std::string(bits) + "-bit quarter turn", std::string("BM_OurRotate90/") + bits,
                   std::string("BM_LeptonicaRotateOrth/") + bits, 1.0);
    for (const char* bits : {"8", "24"})
        PrintRatio(reporter, std::string(bits) + "-bit 2-degree deskew", std::string("BM_OurDeskew/") + bits,
                   std::string("BM_LeptonicaRotateAreaMap/") + bits, 1.0);
    PrintRatio(reporter, "colour to gray", "BM_OurToGray", "BM_LeptonicaToGray", 1.0);
    benchmark::Shutdown();
    return 0;
}
