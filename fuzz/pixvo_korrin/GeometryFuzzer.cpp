// The geometry steps' records over small fuzzed pages, whole and in strips: quarter turns, the
// unusual direction with its corner record, resolution conversion by averaging and bicubically, and
// moiré reduction. Every step answers a result code and stays inside the pages and records it has.
#include "PixvoKorrin/Bicubic.h"
#include "PixvoKorrin/CorrectUnusualScanningDirection.h"
#include "PixvoKorrin/ResolutionConvert.h"
#include "PixvoKorrin/ResolutionConvertWithReduceMoire.h"
#include "PixvoKorrin/Rotate90x.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstring>
#include <vector>

using namespace Mrl::Pixvo;
using namespace Mrl::Pixvo::MRT4;

namespace {

// Mostly small values, now and then the edges of the type.
long field(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 9)) {
    case 0: return LONG_MAX;
    case 1: return LONG_MIN;
    case 2: return long(1) << 31;
    case 3: return in.ConsumeIntegralInRange<long>(-4, 4);
    default: return in.ConsumeIntegralInRange<long>(-8, 400);
    }
}

CImg page(FuzzedDataProvider& in, long height = -1) {
    const int kind = in.ConsumeIntegralInRange<int>(0, 4);
    const long bps = kind == 0 ? 1 : kind == 4 ? 16 : 8, spp = kind == 2 ? 3 : 1;
    const unsigned long order = in.ConsumeBool() ? 0 : in.ConsumeIntegralInRange<unsigned long>(0, 3);
    const long width = in.ConsumeIntegralInRange<long>(1, 40);
    if (height < 0)
        height = in.ConsumeIntegralInRange<long>(1, 40);
    const long dpi = in.ConsumeIntegralInRange<long>(0, 4) * 100;
    CImg image;
    const long sync = CImg::calcMinSync(width, bps, spp, order) + in.ConsumeIntegralInRange<long>(0, 3);
    image.createImg(width, height, sync, bps, spp, order, dpi, dpi);
    if (!image.isNull()) {
        const auto bytes = in.ConsumeBytes<unsigned char>(image.getImageSize());
        if (!bytes.empty())
            std::memcpy(image.getImage(), bytes.data(), bytes.size());
    }
    return image;
}

// A step over a page, or over strips of it whose heights are fuzzed.
void run(FuzzedDataProvider& in, CIPBase& step, CImg& image, void* record) {
    if (in.ConsumeBool()) {
        if (step.setInfo(image, record) == 0)
            step.IP(image);
        return;
    }
    const int strips = in.ConsumeIntegralInRange<int>(1, 4);
    for (int i = 0; i < strips; ++i) {
        CImg strip = i == 0 ? image : page(in);
        const bool first = i == 0, last = i + 1 == strips;
        const long r = first ? step.setInfoFirst(strip, record) : last ? step.setInfoLast(strip, record)
                                                                     : step.setInfoMiddle(strip, record);
        if (r != 0)
            return;
        first ? step.IPFirst(strip) : last ? step.IPLast(strip) : step.IPMiddle(strip);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    CImg image = page(in);
    switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0: {
        CRotate90x step;
        tagROTATEPARAM r{in.ConsumeBool() ? 16u : in.ConsumeIntegral<unsigned long>(), field(in)};
        run(in, step, image, &r);
        CRotate90x::rotate(image, 90L * in.ConsumeIntegralInRange<long>(-5, 5));
        break;
    }
    case 1: {
        tagDETECT4POINTSINFO points;
        tagREMOVESHADOWINFO shadow;
        const auto bytes = in.ConsumeBytes<unsigned char>(sizeof points + sizeof shadow);
        std::vector<unsigned char> raw(sizeof points + sizeof shadow);
        if (!bytes.empty())
            std::memcpy(raw.data(), bytes.data(), bytes.size());
        std::memcpy(&points, raw.data(), sizeof points);
        std::memcpy(&shadow, raw.data() + sizeof points, sizeof shadow);
        tagCORRECTDIRECTIONINFO r{in.ConsumeIntegralInRange<int>(-1, 9), field(in), field(in), field(in),
                                  in.ConsumeBool() ? &points : nullptr, in.ConsumeBool() ? &shadow : nullptr, false};
        CCorrectUnusualScanningDirection step;
        run(in, step, image, &r);
        break;
    }
    case 2:
    case 3: {
        tagRESOLUTIONCONVERTINFO r{in.ConsumeBool() ? 72 : field(in), field(in), field(in), field(in), field(in),
                                   in.ConsumeBool() ? image.getWidth() : field(in),
                                   in.ConsumeBool() ? image.getHeight() : field(in), field(in), field(in)};
        if (in.ConsumeBool()) {
            CResolutionConvertNormal step;
            run(in, step, image, &r);
        } else {
            CResolutionConvertWithReduceMoire step;
            run(in, step, image, &r);
        }
        break;
    }
    default: {
        CResolutionConvertNormal step;
        tagRESOLUTIONCONVERTINFO r{72, field(in), field(in), field(in), field(in), image.getWidth(),
                                   image.getHeight(), 100, 100};
        if (step.setInfo(image, &r) == 0)
            step.ResolutionConvertBicubic(image);
        break;
    }
    }
    return 0;
}
