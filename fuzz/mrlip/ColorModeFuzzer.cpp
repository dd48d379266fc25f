// Fuzzed colour mode: random operation sequences of the colour test over random strips of pages up
// to 256 x 64 with fuzzed records, the gray test with fuzzed thresholds, bands and margins, the
// decision over both, and the fringe painter. Every buffer is exactly the size its description
// states; record sizes and handles are fuzzed as well.
#include "DetectColorInternal.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <vector>

namespace {

// Resolutions from a short list: a reduced resolution far above the page's would ask for a reduced
// page of gigabytes.
long resolution(FuzzedDataProvider& in) {
    static const long values[] = {-1, 0, 1, 75, 100, 150, 200, 300, 600, 1200};
    return values[in.ConsumeIntegralInRange<int>(0, 9)];
}

long reducedResolution(FuzzedDataProvider& in) {
    static const long values[] = {-2, 0, 1, 25, 37, 75, 150, 300};
    return values[in.ConsumeIntegralInRange<int>(0, 7)];
}

struct Page {
    std::vector<unsigned char> pixels;
    tagMRLIMAGEINFO desc{};
};

Page fuzzedPage(FuzzedDataProvider& in, long width, long height, long spp) {
    Page p;
    tagMRLIMAGEINFO& d = p.desc;
    d.dwSize = 104;
    d.lWidth = width;
    d.lHeight = height;
    d.lBps = 8;
    d.lSpp = spp;
    d.lSync = width * spp + in.ConsumeIntegralInRange<long>(0, 3);
    d.lXResolution = resolution(in);
    d.lYResolution = resolution(in);
    p.pixels.resize(static_cast<size_t>(d.lSync * d.lHeight));
    // A few colours, so that runs and clusters appear.
    unsigned char palette[4][3];
    for (auto& c : palette)
        for (auto& v : c)
            v = in.ConsumeIntegral<unsigned char>();
    for (long y = 0; y < height; ++y)
        for (long x = 0; x < width; ++x) {
            const auto& c = palette[in.ConsumeIntegralInRange<int>(0, 3)];
            std::memcpy(p.pixels.data() + y * d.lSync + x * spp, c, static_cast<size_t>(spp));
        }
    d.lpImage = p.pixels.empty() ? nullptr : p.pixels.data();
    d.tImageSize = p.pixels.size();
    return p;
}

tagDETECT_COLOR_INFO fuzzedColorRecord(FuzzedDataProvider& in, const tagMRLIMAGEINFO& page) {
    tagDETECT_COLOR_INFO r{};
    const uint32_t sizes[] = {4, 360, 400, 424, 423};
    r.dwSize = sizes[in.ConsumeIntegralInRange<int>(0, 4)];
    r.lWidth = in.ConsumeBool() ? page.lWidth : in.ConsumeIntegralInRange<long>(-1, 256);
    r.lHeight = in.ConsumeBool() ? page.lHeight : in.ConsumeIntegralInRange<long>(-1, 64);
    r.lXResolution = in.ConsumeBool() ? page.lXResolution : resolution(in);
    r.lYResolution = in.ConsumeBool() ? page.lYResolution : resolution(in);
    if (r.lXResolution == 1 || r.lYResolution == 1)
        r.lXResolution = r.lYResolution = 75;
    r.dwThresholdMode = in.ConsumeIntegralInRange<uint64_t>(0, 4);
    r.dwLineRun = in.ConsumeIntegralInRange<uint32_t>(0, 8);
    r.dwPixelRun = in.ConsumeIntegralInRange<uint32_t>(0, 8);
    r.dwPixelRunsPerLine = in.ConsumeIntegralInRange<uint32_t>(0, 4);
    for (auto& v : r.bThreshold)
        v = in.ConsumeIntegral<unsigned char>();
    r.lTableNo = in.ConsumeIntegralInRange<long>(0, 4);
    r.lSensitivity = in.ConsumeIntegralInRange<long>(-1, 9);
    r.dwOption = in.ConsumeIntegral<uint32_t>();
    r.lHalfHeight = in.ConsumeIntegralInRange<long>(-2, 40);
    r.bDarkLevel = in.ConsumeIntegral<unsigned char>();
    r.dwPaintColor = in.ConsumeIntegral<uint32_t>();
    r.lReducedXResolution = reducedResolution(in);
    r.lReducedYResolution = reducedResolution(in);
    r.lBandLength = in.ConsumeIntegral<int64_t>();
    r.lBandStart = in.ConsumeIntegral<int64_t>();
    return r;
}

tagDETECT_GRAY_INFO fuzzedGrayRecord(FuzzedDataProvider& in) {
    tagDETECT_GRAY_INFO r{};
    const uint32_t sizes[] = {75, 103, 104, 119, 120};
    r.dwSize = sizes[in.ConsumeIntegralInRange<int>(0, 4)];
    r.bBinarizeThreshold = in.ConsumeIntegral<unsigned char>();
    r.lLevel = in.ConsumeIntegralInRange<long>(-1, 9);
    r.bWhiteThreshold = in.ConsumeIntegral<unsigned char>();
    r.bGrayThresholdA = in.ConsumeIntegral<unsigned char>();
    r.bGrayThresholdB = in.ConsumeIntegral<unsigned char>();
    r.lBandLength = in.ConsumeIntegral<int64_t>();
    r.lBandStart = in.ConsumeIntegral<int64_t>();
    r.lLeftMargin = in.ConsumeIntegral<int64_t>();
    r.lRightMargin = in.ConsumeIntegral<int64_t>();
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const long width = in.ConsumeIntegralInRange<long>(1, 256), height = in.ConsumeIntegralInRange<long>(1, 64);
    const long spp = in.ConsumeBool() ? 3 : 1;
    Page page = fuzzedPage(in, width, height, spp);
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: { // colour test: random operations over strips of the page
        tagDETECT_COLOR_INFO r = fuzzedColorRecord(in, page.desc);
        for (int step = 0; step < 12 && in.remaining_bytes() > 0; ++step) {
            r.lType = in.ConsumeIntegralInRange<int64_t>(-1, 6);
            if (r.lType == 0 && r.hDetectColor != nullptr) { // the caller releases before creating again
                tagDETECT_COLOR_INFO release = r;
                release.lType = 4;
                IsColorImage(nullptr, &release);
                r.hDetectColor = nullptr;
            }
            const long first = in.ConsumeIntegralInRange<long>(0, height - 1);
            tagMRLIMAGEINFO strip = page.desc;
            strip.lpImage += first * strip.lSync;
            strip.lHeight = in.ConsumeIntegralInRange<long>(0, height - first);
            IsColorImage(in.ConsumeBool() ? &strip : nullptr, &r);
        }
        r.lType = 4;
        IsColorImage(nullptr, &r);
        break;
    }
    case 1: {
        tagDETECT_GRAY_INFO r = fuzzedGrayRecord(in);
        IsGrayImage(&page.desc, &r);
        break;
    }
    case 2: {
        tagDETECT_COLOR_INFO color = fuzzedColorRecord(in, page.desc);
        tagDETECT_GRAY_INFO gray = fuzzedGrayRecord(in);
        tagDETECTCOLORMODEINFO info{in.ConsumeIntegralInRange<uint32_t>(31, 33), in.ConsumeIntegral<uint32_t>(), 0, 0,
                                    in.ConsumeBool() ? &color : nullptr, in.ConsumeBool() ? &gray : nullptr};
        if (in.ConsumeBool())
            info.dwRequest &= 0x800081;
        DetectColorMode(&page.desc, &info);
        break;
    }
    default:
        ReviseColorGap(&page.desc);
        Mrl::detail::halftoneColorGapFilter(page.desc);
        break;
    }
    return 0;
}
