// Fuzzed text slant: bilevel, grey and colour images of exactly their stated size, any record
// size, binarisation method and halving resolution.
#include "FuzzImage.h"
#include "MrlIp/Binalize.h"
#include "MrlIp/PageMeasures.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const long formats[][2] = {{1, 1}, {8, 1}, {8, 3}};
    const auto& f = formats[in.ConsumeIntegralInRange<int>(0, 2)];
    tagBINFUNCINFO bin{};
    bin.dwSize = in.ConsumeBool() ? 32 : in.ConsumeIntegralInRange<uint32_t>(0, 40);
    bin.dwMethod = in.ConsumeIntegralInRange<uint32_t>(0, 12);
    bin.lSliceFirst = in.ConsumeIntegralInRange<int32_t>(-5, 300);
    bin.lSlice = in.ConsumeIntegralInRange<int32_t>(-5, 300);
    tagDETECTTEXTSLANTINFO info{};
    info.dwSize = in.ConsumeIntegralInRange<uint32_t>(36, 48);
    info.pBinInfo = in.ConsumeBool() ? &bin : nullptr;
    info.lHalveResolution = in.ConsumeIntegralInRange<int64_t>(-2, 700);
    FuzzImage image = fuzzImage(in, f[0], f[1]);
    DetectTextSlant(in.ConsumeProbability<float>() < 0.97f ? &image.desc : nullptr,
                    in.ConsumeProbability<float>() < 0.97f ? &info : nullptr);
    ReleaseBinalizeHandle(&bin);
    return 0;
}
