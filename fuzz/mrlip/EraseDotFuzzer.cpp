// Fuzzed dot-erasing records over small 1-bit images, whole and in strips.
#include "FuzzImage.h"
#include "MrlIp/BinFilter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    tagERASEDOTINFO info{};
    const uint32_t sizes[] = {0, 15, 16, 32};
    info.dwSize = in.PickValueInArray(sizes);
    info.dwZeroIsWhite = in.ConsumeIntegralInRange<uint32_t>(0, 2);
    FuzzImage src = fuzzImage(in, 1, 1);
    FuzzImage dst = fuzzImage(in, 1, 1);
    if (in.ConsumeBool()) {
        EraseDot(in.ConsumeBool() ? &src.desc : &dst.desc, &src.desc, &info);
        ReleaseEraseDotHandle(&info);
        return 0;
    }
    for (int call = 0; call < 6 && in.remaining_bytes() > 0; ++call) {
        const int step = call == 0 ? 0 : in.ConsumeIntegralInRange<int>(0, 2);
        tagMRLIMAGEINFO* d = in.ConsumeBool() ? &dst.desc : nullptr;
        tagMRLIMAGEINFO s = src.desc;
        s.lHeight = in.ConsumeIntegralInRange<long>(-1, src.desc.lHeight < 0 ? 0 : src.desc.lHeight);
        tagMRLIMAGEINFO keep = dst.desc;
        if (step == 0)
            EraseDotStart(d, &s, &info);
        else if (step == 1)
            EraseDotCont(d, &s, &info);
        else
            EraseDotEnd(d, in.ConsumeBool() ? &s : nullptr, &info);
        dst.desc = keep;
    }
    ReleaseEraseDotHandle(&info);
    return 0;
}
