// Fuzzed pattern-filter records over small 1-bit images, whole and in strips of any heights.
#include "FuzzImage.h"
#include "MrlIp/BinFilter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    tagBINFILTERINFO info{};
    info.dwSize = 32;
    info.dwMode = in.ConsumeIntegral<uint32_t>() & 0x330F;
    FuzzImage src = fuzzImage(in, 1, 1);
    FuzzImage dst = fuzzImage(in, 1, 1);
    if (in.ConsumeBool()) {
        if (in.ConsumeBool())
            BinFilter(&src.desc, &src.desc, &info);
        else
            BinFilter(&dst.desc, &src.desc, &info);
        ReleaseBinFilterHandle(&info);
        return 0;
    }
    const tagMRLIMAGEINFO page = src.desc, room = dst.desc;
    long y = 0;
    for (int call = 0; call < 6 && in.remaining_bytes() > 0; ++call) {
        tagMRLIMAGEINFO s = page;
        const long n = in.ConsumeIntegralInRange<long>(0, 20);
        if (page.lSync > 0 && page.lpImage != nullptr && y * page.lSync < static_cast<long>(page.tImageSize)) {
            s.lpImage = page.lpImage + y * page.lSync;
            s.tImageSize = page.tImageSize - static_cast<uint64_t>(y * page.lSync);
        }
        s.lHeight = n;
        y += n;
        tagMRLIMAGEINFO d = room;
        if (room.lSync > 0 && room.lpImage != nullptr && info.lLines >= 0 &&
            info.lLines * room.lSync < static_cast<long>(room.tImageSize)) {
            d.lpImage = room.lpImage + info.lLines * room.lSync;
            d.tImageSize = room.tImageSize - static_cast<uint64_t>(info.lLines * room.lSync);
            d.lHeight = room.lHeight - info.lLines;
        }
        const int step = call == 0 ? 0 : in.ConsumeIntegralInRange<int>(1, 3);
        if (step == 0)
            BinFilterStart(&d, &s, &info);
        else if (step == 1)
            BinFilterCont(&d, &s, &info);
        else
            BinFilterEnd(&d, step == 2 ? &s : nullptr, &info);
    }
    ReleaseBinFilterHandle(&info);
    return 0;
}
