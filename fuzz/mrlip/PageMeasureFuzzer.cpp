// Fuzzed edge counts and blank-page tests: any record size, area, method and level over small
// bilevel, grey and colour images whose buffers are exactly their stated size.
#include "FuzzImage.h"
#include "MrlIp/PageMeasures.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const long formats[][2] = {{1, 1}, {8, 1}, {8, 3}};
    const auto& f = formats[in.ConsumeIntegralInRange<int>(0, 2)];
    FuzzImage image = fuzzImage(in, f[0], f[1]);
    image.desc.lXpos = in.ConsumeProbability<float>() < 0.9f ? 0 : in.ConsumeIntegralInRange<long>(-9, 9);
    tagMRLIMAGEINFO* page = in.ConsumeProbability<float>() < 0.97f ? &image.desc : nullptr;
    if (in.ConsumeBool()) {
        tagCOUNT_EDGE_INFO info{};
        info.dwSize = in.ConsumeIntegralInRange<uint32_t>(50, 64);
        const uint32_t methods[] = {0, 4, 6, 10, 99};
        info.dwBinMethod = in.PickValueInArray(methods);
        info.lLevel1 = in.ConsumeIntegralInRange<int32_t>(-5, 300);
        info.lLevel2 = in.ConsumeIntegralInRange<int32_t>(-5, 300);
        info.rcArea = {in.ConsumeIntegralInRange<int64_t>(-300, 300), in.ConsumeIntegralInRange<int64_t>(-100, 100),
                       in.ConsumeIntegralInRange<int64_t>(-300, 300), in.ConsumeIntegralInRange<int64_t>(-100, 100)};
        CountEdge(page, in.ConsumeProbability<float>() < 0.97f ? &info : nullptr);
    } else {
        // A record shorter than its stated size is read only as far as it goes.
        tagISBLANKINFO info{};
        const uint32_t sizes[] = {0, 40, 47, 48, 87, 88, 104, 107, 108, 116, 128};
        info.dwSize = in.PickValueInArray(sizes);
        info.lLevel = in.ConsumeIntegralInRange<int32_t>(-10, 100000);
        const uint64_t t = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint64_t>(0, 101) : in.ConsumeIntegral<uint64_t>();
        std::memcpy(info.ratThreshold, &t, 8);
        info.bInvert = in.ConsumeBool();
        info.rcArea = {in.ConsumeIntegralInRange<int64_t>(-300, 300), in.ConsumeIntegralInRange<int64_t>(-100, 100),
                       in.ConsumeIntegralInRange<int64_t>(-300, 300), in.ConsumeIntegralInRange<int64_t>(-100, 100)};
        info.bDetectArea = in.ConsumeBool();
        info.lAreaLength1 = in.ConsumeIntegralInRange<int32_t>(0, 5000);
        info.lAreaLength2 = in.ConsumeIntegralInRange<int32_t>(0, 5000);
        info.lAreaLevel = in.ConsumeIntegralInRange<int32_t>(-1, 300);
        info.byMode = in.ConsumeIntegralInRange<uint8_t>(0, 2);
        info.byFrame = in.ConsumeIntegralInRange<uint8_t>(0, 2);
        std::vector<unsigned char> record(std::max<size_t>(info.dwSize, 4));
        std::memcpy(record.data(), &info, std::min(record.size(), sizeof info));
        IsBlankPageEx2(page, in.ConsumeProbability<float>() < 0.97f ? reinterpret_cast<tagISBLANKINFO*>(record.data())
                                                                     : nullptr);
    }
    return 0;
}
