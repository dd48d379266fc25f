// Fuzzed colour-gap records over small images: record sizes, caller colour and judge maps with
// any codes, gap parameters, light orders, and strips of any width, line size and room.
#include "MrlIp/ColorGap.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

namespace {

struct Image {
    std::vector<unsigned char> pixels;
    tagMRLIMAGEINFO desc{};
};

// Buffers hold the lines of the declared size; the description may state a few more.
Image fuzzedImage(FuzzedDataProvider& in, long width) {
    Image image;
    tagMRLIMAGEINFO& d = image.desc;
    d.dwSize = 104;
    d.lWidth = in.ConsumeBool() ? width : in.ConsumeIntegralInRange<long>(-1, 40);
    d.lHeight = in.ConsumeIntegralInRange<long>(-1, 40);
    d.lBps = in.ConsumeBool() ? 8 : in.ConsumeIntegralInRange<long>(0, 16);
    d.lSpp = in.ConsumeBool() ? 3 : in.ConsumeIntegralInRange<long>(0, 4);
    d.dwRGBOrder = in.ConsumeBool() ? 0 : in.ConsumeIntegralInRange<uint32_t>(0, 3);
    d.lSync = (d.lWidth > 0 ? d.lWidth * 3 : 0) + in.ConsumeIntegralInRange<long>(-3, 3);
    const long lines = d.lHeight > 0 ? d.lHeight : 0;
    const long size = d.lSync > 0 ? d.lSync * lines : 0;
    image.pixels.resize(static_cast<size_t>(size));
    for (auto& p : image.pixels)
        p = in.ConsumeBool() ? in.ConsumeIntegral<unsigned char>() : static_cast<unsigned char>(in.ConsumeBool() ? 240 : 24);
    d.lpImage = size > 0 ? image.pixels.data() : nullptr;
    d.tImageSize = static_cast<uint64_t>(size);
    if (in.ConsumeBool())
        d.lHeight += in.ConsumeIntegralInRange<long>(1, 20);
    const long dpi[] = {0, -5, 150, 151, 200, 300, 301, 400, 401, 600};
    d.lXResolution = d.lYResolution = in.PickValueInArray(dpi);
    return image;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    COLORGAPINFO info{};
    const uint32_t sizes[] = {0, 23, 24, 152, 153, 160, 400};
    info.dwSize = in.PickValueInArray(sizes);
    std::vector<unsigned char> colorMap, judgeMap;
    tagGAPPARAM param{};
    if (in.ConsumeBool()) {
        colorMap.resize(32768);
        const unsigned char code = in.ConsumeIntegral<unsigned char>();
        for (size_t i = 0; i < colorMap.size(); ++i)
            colorMap[i] = static_cast<unsigned char>(code + i * in.ConsumeIntegralInRange<unsigned>(0, 3));
        info.pColorMap = colorMap.data();
        info.dwColorMapSize = in.ConsumeBool() ? 0x8000 : in.ConsumeIntegral<uint32_t>();
    }
    if (in.ConsumeBool()) {
        judgeMap.resize(1024);
        for (auto& j : judgeMap)
            j = in.ConsumeIntegral<unsigned char>();
        info.pJudgeMap = judgeMap.data();
        info.dwJudgeMapSize = in.ConsumeBool() ? 0x400 : in.ConsumeIntegral<uint32_t>();
    }
    if (in.ConsumeBool()) {
        param.dwGapParamSize = in.ConsumeBool() ? 56 : in.ConsumeIntegral<uint32_t>();
        for (auto& p : param.P)
            p = in.ConsumeIntegral<int32_t>();
        info.pGapParam = &param;
    }
    info.dwLightOrder = in.ConsumeIntegralInRange<uint32_t>(0, 7);
    const long width = in.ConsumeIntegralInRange<long>(1, 40);
    const int strips = in.ConsumeIntegralInRange<int>(1, 5);
    for (int k = 0; k < strips && in.remaining_bytes() > 0; ++k) {
        Image src = fuzzedImage(in, width);
        Image dst = in.ConsumeBool() ? fuzzedImage(in, width) : src;
        info.bLast = k + 1 == strips;
        ColorGapCorrect(&dst.desc, in.ConsumeBool() ? &src.desc : &dst.desc, &info);
    }
    ReleaseColorGapHandle(&info);
    return 0;
}
