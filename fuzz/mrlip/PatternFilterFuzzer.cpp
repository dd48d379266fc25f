// Fuzzed pattern-filter records over small 1-bit images, whole and in strips of any heights.
#include "FuzzImage.h"
#include "MrlIp/BinFilter.h"

#include <algorithm>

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
    // Strips stay inside their buffers: a strip's size is its rows times its height.
    const auto rowsIn = [](const tagMRLIMAGEINFO& image, const FuzzImage& held, long from) {
        if (image.lSync <= 0 || image.lpImage == nullptr || from < 0)
            return 0L;
        const long rows = static_cast<long>(held.pixels.size()) / image.lSync;
        return rows > from ? rows - from : 0L;
    };
    long y = 0;
    for (int call = 0; call < 6 && in.remaining_bytes() > 0; ++call) {
        tagMRLIMAGEINFO s = page;
        long n = in.ConsumeIntegralInRange<long>(0, 20);
        if (rowsIn(page, src, y) > 0) {
            s.lpImage = page.lpImage + y * page.lSync;
            s.tImageSize = page.tImageSize > static_cast<uint64_t>(y * page.lSync)
                               ? page.tImageSize - static_cast<uint64_t>(y * page.lSync)
                               : 0;
            n = std::min(n, rowsIn(page, src, y));
        } else {
            n = std::min(n, rowsIn(page, src, 0));
        }
        s.lHeight = n;
        y += n;
        tagMRLIMAGEINFO d = room;
        d.lHeight = std::min(room.lHeight, rowsIn(room, dst, 0));
        if (info.lLines >= 0 && rowsIn(room, dst, info.lLines) > 0) {
            d.lpImage = room.lpImage + info.lLines * room.lSync;
            d.tImageSize = room.tImageSize > static_cast<uint64_t>(info.lLines * room.lSync)
                               ? room.tImageSize - static_cast<uint64_t>(info.lLines * room.lSync)
                               : 0;
            d.lHeight = std::min(room.lHeight - info.lLines, rowsIn(room, dst, info.lLines));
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
