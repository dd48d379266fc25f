// Fuzzed edge records over small images: any record size, filter number, seed, parameters and
// line state, images whose buffers are exactly their stated size, driven whole or in strips.
#include "MrlIp/Edge.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

namespace {

struct Image {
    std::vector<unsigned char> pixels;
    tagMRLIMAGEINFO desc{};
};

Image fuzzedImage(FuzzedDataProvider& in, long spp, uint32_t order) {
    Image image;
    tagMRLIMAGEINFO& d = image.desc;
    d.dwSize = 104;
    d.lWidth = in.ConsumeIntegralInRange<long>(-1, 24);
    d.lHeight = in.ConsumeIntegralInRange<long>(-1, 24);
    d.lBps = in.ConsumeBool() ? 8 : in.ConsumeIntegralInRange<long>(0, 16);
    d.lSpp = in.ConsumeBool() ? spp : in.ConsumeIntegralInRange<long>(0, 4);
    d.dwRGBOrder = in.ConsumeBool() ? order : in.ConsumeIntegralInRange<uint32_t>(0, 3);
    const long bytes = d.lWidth > 0 ? d.lWidth * (d.dwRGBOrder == 0 && d.lSpp == 3 ? 3 : 1) : 0;
    d.lSync = bytes + in.ConsumeIntegralInRange<long>(-2, 3);
    const long planes = d.dwRGBOrder == 1 && d.lSpp > 0 ? d.lSpp : 1;
    long size = d.lSync > 0 && d.lHeight > 0 ? d.lSync * planes * d.lHeight : 0;
    size += in.ConsumeIntegralInRange<long>(-8, 4);
    size = size < 0 ? 0 : size;
    image.pixels.resize(static_cast<size_t>(size));
    for (auto& p : image.pixels)
        p = in.ConsumeIntegral<unsigned char>();
    d.lpImage = size > 0 ? image.pixels.data() : nullptr;
    d.tImageSize = static_cast<uint64_t>(size);
    d.lXResolution = d.lYResolution = 300;
    return image;
}

const uint32_t kTypes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 513, 514, 515, 516, 517, 518, 1025, 1027, 1029,
                           3073, 3075, 3077, 3078};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    tagEDGEINFO info{};
    const uint32_t sizes[] = {0, 12, 16, 23, 24, 79, 80, 200};
    info.dwSize = in.PickValueInArray(sizes);
    info.dwType = in.ConsumeBool() ? in.PickValueInArray(kTypes) : in.ConsumeIntegral<uint32_t>();
    info.dwLine = in.ConsumeBool() ? 0 : in.ConsumeIntegralInRange<uint32_t>(0, 5);
    const uintptr_t seeds[] = {0, 1, 2, 3, 4, 5, 6, 4095, 4096, 0x12345678};
    info.hHandle = reinterpret_cast<void*>(in.PickValueInArray(seeds));
    info.bUseParameter = in.ConsumeBool();
    info.lHighThreshold = in.ConsumeIntegral<int64_t>();
    info.lHighMul = in.ConsumeIntegral<int64_t>();
    info.lHighDiv = in.ConsumeIntegral<int64_t>();
    info.lLowThreshold = in.ConsumeIntegral<int64_t>();
    info.lLowMul = in.ConsumeIntegral<int64_t>();
    info.lLowDiv = in.ConsumeIntegral<int64_t>();
    const long spp = in.ConsumeBool() ? 1 : 3;
    const uint32_t order = in.ConsumeBool() ? 0 : 1;
    const int mode = in.ConsumeIntegralInRange<int>(0, 3);
    if (mode == 0) {
        Image src = fuzzedImage(in, spp, order);
        Image dst = in.ConsumeBool() ? src : fuzzedImage(in, spp, order);
        EdgeFuncEx(&dst.desc, in.ConsumeBool() ? &dst.desc : &src.desc, &info);
        EdgeFuncEx(nullptr, nullptr, &info);
    } else {
        const int strips = in.ConsumeIntegralInRange<int>(1, 4);
        for (int k = 0; k < strips && in.remaining_bytes() > 0; ++k) {
            Image src = fuzzedImage(in, spp, order);
            Image dst = fuzzedImage(in, spp, order);
            tagMRLIMAGEINFO* s = in.ConsumeBool() ? &src.desc : &dst.desc;
            if (k == 0)
                EdgeFuncStartEx(&dst.desc, s, &info);
            else if (k + 1 < strips)
                EdgeFuncContEx(&dst.desc, s, &info);
            else
                EdgeFuncFinishEx(&dst.desc, in.ConsumeBool() ? s : nullptr, &info);
        }
    }
    if (reinterpret_cast<uintptr_t>(info.hHandle) >= 4096 || info.dwSize == 12) {
        // End any page left open: the handle form by its release, the legacy form by a finish.
        if (info.dwSize == 12) {
            Image last = fuzzedImage(in, 1, 0);
            EdgeFuncFinishEx(&last.desc, &last.desc, &info);
        }
        ReleaseEdgeFuncHandle(&info);
    }
    return 0;
}
