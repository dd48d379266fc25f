// Fuzzed widths, outlines, masks and frames: records of any size, erase lengths and levels, held
// outlines whose points the caller moved anywhere, over images of exactly their stated size.
#include "FuzzImage.h"
#include "MrlIp/DetectWidth.h"

#include <cstring>

int32_t DetectContourBin(tagMRLIMAGEINFO* image, tagDETOUTLINEINFO* info);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const long formats[][2] = {{1, 1}, {8, 1}, {8, 3}};
    const auto& f = formats[in.ConsumeIntegralInRange<int>(0, 2)];
    FuzzImage image = fuzzImage(in, f[0], f[1]);
    tagMRLIMAGEINFO* page = in.ConsumeProbability<float>() < 0.97f ? &image.desc : nullptr;
    const int what = in.ConsumeIntegralInRange<int>(0, 5);
    if (what <= 3) {
        tagDETWAKUINFO w{};
        w.dwSize = in.ConsumeIntegralInRange<uint32_t>(40, 72);
        w.dwEraseLen1 = in.ConsumeIntegralInRange<uint32_t>(0, 20000);
        w.dwEraseLen2 = in.ConsumeIntegralInRange<uint32_t>(0, 20000);
        w.dwLevel = in.ConsumeIntegralInRange<uint32_t>(0, 300);
        if (page != nullptr && in.ConsumeBool()) {
            const long dpi[] = {75, 100, 150, 200, 240, 300, 250};
            page->lXResolution = in.PickValueInArray(dpi);
        }
        std::vector<unsigned char> record(std::max<size_t>(w.dwSize, 4));
        std::memcpy(record.data(), &w, std::min(record.size(), sizeof w));
        auto* rec = reinterpret_cast<tagDETWAKUINFO*>(record.data());
        if (what == 0)
            DetectWidth(page, rec);
        else if (what == 1)
            DetectLineWidth(page, rec);
        else if (what == 2)
            DetectLinesWidth(page, rec);
        else
            DetectWaku(page, rec);
        return 0;
    }
    tagDETOUTLINEINFO o{};
    o.dwSize = in.ConsumeIntegralInRange<uint32_t>(40, 64);
    o.dwEraseLen1 = in.ConsumeIntegralInRange<uint32_t>(0, 20000);
    o.dwEraseLen2 = in.ConsumeIntegralInRange<uint32_t>(0, 20000);
    o.dwLevel = in.ConsumeIntegralInRange<uint32_t>(0, 300);
    o.lMaskMargin = in.ConsumeIntegralInRange<int32_t>(-100000, 1000);
    o.dwFlags = in.ConsumeIntegralInRange<uint32_t>(0, 1);
    o.dwTolerance = in.ConsumeIntegralInRange<uint32_t>(0, 5000);
    std::vector<unsigned char> record(std::max<size_t>(o.dwSize, 4));
    std::memcpy(record.data(), &o, std::min(record.size(), sizeof o));
    auto* rec = reinterpret_cast<tagDETOUTLINEINFO*>(record.data());
    if (what == 4) {
        DetectContourBin(page, rec);
        ReleaseOutline(rec);
        return 0;
    }
    // Detect, move the held points anywhere, mask, release.
    if (DetectOutline(page, rec) == 0 && o.dwSize >= 48) {
        for (int side = 0; side < 2; ++side) {
            Mrl::tagPOINT* p = side ? rec->pRight : rec->pLeft;
            const int64_t n = side ? rec->lRightCount : rec->lLeftCount;
            for (int64_t i = 0; i < n && in.remaining_bytes() > 0; ++i)
                p[i] = {in.ConsumeIntegralInRange<int64_t>(-1000, 1000), in.ConsumeIntegral<int64_t>() % 100000};
        }
    }
    ImageMask(page, rec);
    ReleaseOutline(rec);
    return 0;
}
