// Fuzzed shadow records over small grey and colour images.
#include "FuzzImage.h"
#include "MrlIp/RemoveShadow.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    tagREMOVE_SHADOW_INFO info{};
    const uint32_t sizes[] = {0, 7, 8, 20, 28, 32};
    info.dwSize = in.PickValueInArray(sizes);
    info.lMaxShadowWidth = in.ConsumeIntegralInRange<int32_t>(-10, 5000);
    info.lMaxEdgeDistance = in.ConsumeIntegralInRange<int32_t>(-10, 5000);
    info.lThreshold = in.ConsumeIntegralInRange<int32_t>(-5, 300);
    info.dwFront = in.ConsumeBool();
    info.lLine = in.ConsumeIntegralInRange<int32_t>(-5, 80);
    info.lTolerance = in.ConsumeIntegralInRange<int32_t>(-100, 20000);
    FuzzImage image = fuzzImage(in, 8, in.ConsumeBool() ? 1 : 3);
    // A record shorter than its stated size is read only as far as it goes.
    std::vector<unsigned char> record(info.dwSize >= 8 ? info.dwSize : 8);
    std::memcpy(record.data(), &info, std::min<size_t>(record.size(), sizeof info));
    RemoveShadow(in.ConsumeProbability<float>() < 0.97f ? &image.desc : nullptr,
                 reinterpret_cast<tagREMOVE_SHADOW_INFO*>(record.data()));
    return 0;
}
