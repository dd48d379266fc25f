#pragma once
// Fuzzed image descriptions, up to 256 by 64 pixels, over buffers that hold their rows times their
// height; the size field itself is fuzzed around that.
#include "MrlIp/MrlIp.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <vector>

struct FuzzImage {
    std::vector<unsigned char> pixels;
    tagMRLIMAGEINFO desc{};
};

inline FuzzImage fuzzImage(FuzzedDataProvider& in, long bps, long spp, long maxWidth = 256, long maxHeight = 64) {
    FuzzImage image;
    tagMRLIMAGEINFO& d = image.desc;
    d.dwSize = 104;
    d.lWidth = in.ConsumeIntegralInRange<long>(-1, maxWidth);
    d.lHeight = in.ConsumeIntegralInRange<long>(-1, maxHeight);
    d.lBps = in.ConsumeProbability<float>() < 0.9f ? bps : in.ConsumeIntegralInRange<long>(0, 16);
    d.lSpp = in.ConsumeProbability<float>() < 0.9f ? spp : in.ConsumeIntegralInRange<long>(0, 4);
    d.dwRGBOrder = in.ConsumeProbability<float>() < 0.9f ? 0 : in.ConsumeIntegralInRange<uint32_t>(0, 3);
    const long bits = d.lWidth > 0 && d.lBps > 0 && d.lSpp > 0 ? d.lWidth * d.lBps * d.lSpp : 0;
    d.lSync = (bits + 7) / 8 + in.ConsumeIntegralInRange<long>(-2, 3);
    long size = d.lSync > 0 && d.lHeight > 0 ? d.lSync * d.lHeight : 0;
    // Plane order keeps each sample's plane of lines apart.
    const long whole = d.dwRGBOrder == 1 && d.lSpp > 1 ? size * d.lSpp : size;
    size += in.ConsumeIntegralInRange<long>(-8, 4);
    size = size < 0 ? 0 : size;
    // The buffer always holds the rows times the height (times the samples in plane order): the
    // exports that wrap a caller's image take that as its size, whatever the size field says.
    image.pixels.resize(static_cast<size_t>(std::max(size, whole)));
    for (auto& p : image.pixels)
        p = in.remaining_bytes() > 0 ? in.ConsumeIntegral<unsigned char>() : static_cast<unsigned char>(p * 31 + 7);
    d.lpImage = size > 0 ? image.pixels.data() : nullptr;
    d.tImageSize = static_cast<uint64_t>(size);
    d.lXResolution = in.ConsumeBool() ? 300 : in.ConsumeIntegralInRange<long>(0, 1200);
    d.lYResolution = in.ConsumeBool() ? d.lXResolution : in.ConsumeIntegralInRange<long>(0, 1200);
    return image;
}
