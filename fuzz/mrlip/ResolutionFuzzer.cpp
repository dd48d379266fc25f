// Fuzzed resolution detection: random operation sequences over records of any size and settings,
// with strips of random formats whose buffers are exactly their stated size.
#include "FuzzImage.h"
#include "MrlIp/PageMeasures.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    tagDETECT_RESOLUTION_INFO info{};
    const uint32_t sizes[] = {0, 80, 88, 120, 128};
    const uint32_t recordSize = in.PickValueInArray(sizes);
    info.dwSize = recordSize;
    info.lWidth = in.ConsumeIntegralInRange<int64_t>(-2, 300);
    info.lHeight = in.ConsumeIntegralInRange<int64_t>(-2, 200);
    info.lXResolution = in.ConsumeIntegralInRange<int64_t>(-1, 1200);
    info.lYResolution = in.ConsumeBool() ? info.lXResolution : in.ConsumeIntegralInRange<int64_t>(-1, 1200);
    info.lEdgeThreshold = in.ConsumeIntegralInRange<int64_t>(-1, 300);
    info.lCompareFactor = in.ConsumeIntegralInRange<int64_t>(-1, 1 << 20);
    info.lCellSize = in.ConsumeIntegralInRange<int64_t>(-1, 100);
    info.lLeftMargin = in.ConsumeIntegralInRange<int64_t>(-5, 300);
    info.lRightMargin = in.ConsumeIntegralInRange<int64_t>(-5, 300);
    info.lTopMargin = in.ConsumeIntegralInRange<int64_t>(-5, 200);
    info.lBottomMargin = in.ConsumeIntegralInRange<int64_t>(-5, 200);
    std::vector<unsigned char> record(std::max<size_t>(recordSize, 16) + sizeof info);
    auto* rec = reinterpret_cast<tagDETECT_RESOLUTION_INFO*>(record.data());
    std::memcpy(rec, &info, sizeof info);
    for (int step = 0; step < 8 && in.remaining_bytes() > 0; ++step) {
        rec->dwOperation = in.ConsumeIntegralInRange<uint32_t>(0, 5);
        FuzzImage strip = fuzzImage(in, 8, in.ConsumeBool() ? 1 : 3);
        DetectResolution(in.ConsumeProbability<float>() < 0.95f ? &strip.desc : nullptr, rec);
    }
    rec->dwOperation = 3;
    DetectResolution(nullptr, rec);
    return 0;
}
