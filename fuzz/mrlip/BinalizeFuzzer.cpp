// Fuzzed binarisation records over images up to 256 by 64: any record size, method, slice levels,
// line count and handle, images whose buffers are exactly their stated size, driven whole, in
// strips, and line by line through the shared objects.
#include "MrlIp/Binalize.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

struct Image {
    std::vector<unsigned char> pixels;
    tagMRLIMAGEINFO desc{};
};

Image fuzzedImage(FuzzedDataProvider& in, long bps, long spp, long maxWidth, long maxHeight) {
    Image image;
    tagMRLIMAGEINFO& d = image.desc;
    d.dwSize = 104;
    d.lWidth = in.ConsumeIntegralInRange<long>(-1, maxWidth);
    d.lHeight = in.ConsumeIntegralInRange<long>(-1, maxHeight);
    d.lYpos = in.ConsumeBool() ? 0 : in.ConsumeIntegralInRange<long>(-1, 3);
    d.lBps = in.ConsumeBool() ? bps : in.ConsumeIntegralInRange<long>(0, 24);
    d.lSpp = in.ConsumeBool() ? spp : in.ConsumeIntegralInRange<long>(0, 4);
    d.dwRGBOrder = in.ConsumeBool() ? 0 : in.ConsumeIntegralInRange<uint32_t>(0, 3);
    const long bytes = d.lWidth <= 0 ? 0 : d.lBps == 1 ? (d.lWidth + 7) / 8 : d.lWidth * (d.dwRGBOrder == 0 && d.lSpp == 3 ? 3 : 1);
    d.lSync = bytes + in.ConsumeIntegralInRange<long>(-2, 3);
    const long planes = d.dwRGBOrder == 1 && d.lSpp > 0 ? d.lSpp : 1;
    long size = d.lSync > 0 && d.lHeight > 0 ? d.lSync * planes * d.lHeight : 0;
    size += in.ConsumeIntegralInRange<long>(-8, 4);
    size = size < 0 ? 0 : size;
    image.pixels.resize(static_cast<size_t>(size));
    const unsigned char base = in.ConsumeIntegral<unsigned char>();
    for (size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = static_cast<unsigned char>(base + i * in.ConsumeIntegralInRange<unsigned>(0, 7));
    d.lpImage = size > 0 ? image.pixels.data() : nullptr;
    d.tImageSize = static_cast<uint64_t>(size);
    d.lXResolution = d.lYResolution = 300;
    return image;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    tagBINFUNCINFO info{};
    const uint32_t sizes[] = {0, 20, 24, 32, 33};
    info.dwSize = in.PickValueInArray(sizes);
    info.dwMethod = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 14) : in.ConsumeIntegral<uint32_t>();
    info.lSliceFirst = in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(0, 255) : in.ConsumeIntegral<int32_t>();
    info.lSlice = in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(0, 255) : in.ConsumeIntegral<int32_t>();
    info.dwLines = in.ConsumeBool() ? 0 : in.ConsumeIntegralInRange<uint32_t>(0, 20);
    const uintptr_t handles[] = {0, 0, 0, 1, 4096, 0x12345678};
    info.hFunc = reinterpret_cast<void*>(in.PickValueInArray(handles));
    const bool colour = info.dwMethod == 4 || info.dwMethod == 6;
    const long scale = info.dwMethod >= 11 && info.dwMethod <= 13 ? 2 : 1;
    Image src = fuzzedImage(in, 8, colour ? 3 : 1, 256, 64);
    Image dst = fuzzedImage(in, 1, 1, 256 * scale, 64 * scale);
    const int mode = in.ConsumeIntegralInRange<int>(0, 3);
    tagMRLIMAGEINFO* d = in.ConsumeBool() ? &dst.desc : nullptr;
    tagMRLIMAGEINFO* s = d == nullptr || in.ConsumeBool() ? &src.desc : nullptr;
    if (mode == 0) {
        BinalizeRectEx(d, s, &info);
    } else if (mode == 1) {
        // Strips of the source, each into its rows of the destination.
        const long strip = in.ConsumeIntegralInRange<long>(1, 16);
        const long height = src.desc.lHeight;
        for (long y = 0; y < height && s != nullptr && d != nullptr; y += strip) {
            tagMRLIMAGEINFO part = src.desc, out = dst.desc;
            part.lYpos = y;
            part.lHeight = std::min(strip, height - y);
            part.lWidth = in.ConsumeBool() ? src.desc.lWidth : in.ConsumeIntegralInRange<long>(0, 256);
            out.lYpos = y * scale;
            if (BinalizeRectEx(&out, &part, &info) != 0)
                break;
        }
    } else if (mode == 2) {
        info.dwSize = 32;
        BinalizeLineEx(d, s, &info);
        BinalizeLineEx(d, s, &info);
    } else {
        CreateBinalizeHandle(&info);
        BinalizeRectEx(d, s, &info);
    }
    ReleaseBinalizeHandle(&info);
    BrightnessToSlicelevel(in.ConsumeIntegral<int32_t>());
    return 0;
}
