// Fuzzed background detection and painting: random operation sequences, corners anywhere (also
// far outside the page), paint modes, over grey and colour images of exactly their stated size.
#include "FuzzImage.h"
#include "MrlIp/PageMeasures.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    tagCOLOR_SATURATION_INFO info{};
    info.dwSize = in.ConsumeBool() ? 104 : in.ConsumeIntegralInRange<uint32_t>(96, 104);
    info.lReservedLevel = in.ConsumeIntegralInRange<int32_t>(-2, 300);
    info.lEdgeThreshold = in.ConsumeIntegralInRange<int32_t>(-2, 300);
    auto coord = [&](int64_t limit) {
        return in.ConsumeProbability<float>() < 0.9f ? in.ConsumeIntegralInRange<int64_t>(-20, limit)
                                                     : in.ConsumeIntegral<int64_t>();
    };
    Mrl::tagPOINT* corners[] = {&info.leftTop, &info.rightTop, &info.leftBottom, &info.rightBottom};
    for (Mrl::tagPOINT* p : corners)
        *p = {coord(280), coord(80)};
    info.dwPaintMode = in.ConsumeIntegralInRange<uint32_t>(0, 3);
    info.dwPaintColor = in.ConsumeIntegral<uint32_t>();
    FuzzImage image = fuzzImage(in, 8, in.ConsumeBool() ? 1 : 3);
    std::vector<unsigned char> record(std::max<size_t>(info.dwSize, 8) + 8);
    auto* rec = reinterpret_cast<tagCOLOR_SATURATION_INFO*>(record.data());
    std::memcpy(rec, &info, std::min(record.size(), sizeof info));
    for (int step = 0; step < 6 && in.remaining_bytes() > 0; ++step) {
        rec->dwOperation = in.ConsumeIntegralInRange<uint32_t>(0, 5);
        ColorSaturation(in.ConsumeProbability<float>() < 0.95f ? &image.desc : nullptr, rec);
    }
    rec->dwOperation = 3;
    ColorSaturation(nullptr, rec);
    return 0;
}
