// Fuzzed moiré records (sizes, types, kernels, resolutions, page sizes) over small 8-bit images,
// through the full reduction and the single stages.
#include "FuzzImage.h"
#include "MrlIp/ReduceMoire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    tagREDUCEMOIREFILTERINFO info{};
    info.dwSize = in.ConsumeProbability<float>() < 0.95f ? 136 : in.ConsumeIntegral<uint32_t>();
    const long dpis[] = {100, 150, 200, 240, 300, 600, 400, 0};
    info.lSrcXResolution = info.lSrcYResolution = in.PickValueInArray(dpis);
    info.lDstXResolution = info.lDstYResolution = in.PickValueInArray(dpis);
    int16_t mask[12];
    for (auto& m : mask)
        m = in.ConsumeIntegral<int16_t>();
    if (in.ConsumeBool()) {
        info.dwMaskMode = 1;
        info.lpMask = mask;
        info.dwMaskCount = in.ConsumeIntegralInRange<uint32_t>(0, 12);
        info.dwMaskScale = in.ConsumeIntegral<uint32_t>();
    }
    const long spp = in.ConsumeBool() ? 1 : 3;
    FuzzImage src = fuzzImage(in, 8, spp, 128, 48);
    FuzzImage dst = fuzzImage(in, 8, spp, 128, 48);
    info.lSrcWidth = in.ConsumeIntegralInRange<long>(-1, 140);
    info.lSrcHeight = in.ConsumeIntegralInRange<long>(-1, 200);
    info.lDstWidth = in.ConsumeIntegralInRange<long>(-1, 140);
    info.lDstHeight = in.ConsumeIntegralInRange<long>(-1, 200);
    using Fn = int32_t (*)(tagMRLIMAGEINFO*, tagMRLIMAGEINFO*, tagREDUCEMOIREFILTERINFO*);
    const Fn fns[] = {ReduceMoire, MaskFilterH, MaskFilterV, ResolutionConvertH, ResolutionConvertV};
    const Fn fn = in.PickValueInArray(fns);
    info.dwType = 0;
    fn(nullptr, nullptr, &info);
    for (int call = 0; call < 8 && in.remaining_bytes() > 0; ++call) {
        info.dwType = in.ConsumeIntegralInRange<uint32_t>(0, 6);
        if (info.dwType == 0)
            continue; // creating over a live handle keeps the old one (the caller releases first)
        tagMRLIMAGEINFO s = src.desc, d = dst.desc; // each call writes its own copies
        fn(in.ConsumeBool() ? &d : nullptr, in.ConsumeBool() ? &s : nullptr, &info);
    }
    info.dwSize = 136;
    info.dwType = 4;
    for (Fn f : fns)
        f(nullptr, nullptr, &info);
    return 0;
}
