// Collection records and raw image descriptions that need not fit their buffers (width, height,
// line length, depth, samples and order all fuzzed over a buffer of a fuzzed size) through the
// duplex and simplex collections, the widening, the mirror of references and the page steps: each
// answers a result code and reads and writes only inside the buffers it is given.
#include "PixvoKorrin/CollectArrayForDuplex.h"
#include "PixvoKorrin/CollectArrayForJpeg.h"
#include "PixvoKorrin/CollectArrayForSimplex.h"
#include "PixvoKorrin/CutOffset.h"
#include "PixvoKorrin/ExtendBitData12To16.h"
#include "PixvoKorrin/MakePage.h"
#include "PixvoKorrin/Reverse.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>

using namespace Mrl::Pixvo;
using namespace Mrl::Pixvo::MRT4;

namespace {

// A real buffer of its true size under a fuzzed description.
bool rawImage(FuzzedDataProvider& in, CImg& image) {
    const long bytes = in.ConsumeIntegralInRange<long>(1, 4096);
    if (!image.createImg(0, 0, bytes, 1, bytes, 8, 1, Mrl::PIXEL_ORDER, 300, 300) || image.isNull())
        return false;
    const auto fill = in.ConsumeBytes<unsigned char>(static_cast<size_t>(bytes));
    if (!fill.empty())
        std::memcpy(image.getImage(), fill.data(), fill.size());
    Mrl::tagIMAGEINFO& d = *static_cast<Mrl::tagIMAGEINFO*>(image);
    const long depths[] = {1, 4, 8, 12, 16, 0, -8};
    d.lWidth = in.ConsumeIntegralInRange<long>(-2, 300);
    d.lHeight = in.ConsumeIntegralInRange<long>(-2, 64);
    d.lSync = in.ConsumeIntegralInRange<long>(-2, 600);
    d.lBps = depths[in.ConsumeIntegralInRange<int>(0, 6)];
    d.lSpp = in.ConsumeIntegralInRange<long>(0, 4);
    d.ulRGBOrder = in.ConsumeIntegralInRange<unsigned long>(0, 4);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    tagCOLLECTARRAYINFO record{};
    record.ulSize = in.ConsumeBool() ? 56 : in.ConsumeIntegral<unsigned long>();
    for (long& v : record.lReserved)
        v = in.ConsumeIntegral<long>();
    record.lWidth = in.ConsumeIntegralInRange<long>(-2, 300);
    record.lHeight = in.ConsumeIntegralInRange<long>(-2, 64);
    CImg image, back;
    if (!rawImage(in, image))
        return 0;
    switch (in.ConsumeIntegralInRange<int>(0, 6)) {
    case 0:
        CCollectArrayForDuplex::CollectArray(image, back, record);
        break;
    case 1:
        CCollectArrayForSimplex::CollectArray(image, record);
        break;
    case 2: {
        tagEXTENDBITDATAINFO extend{};
        std::memcpy(&extend, &record, sizeof extend);
        CExtendBitData12To16 step;
        if (step.setInfo(image, &extend) == 0)
            step.IP(image);
        break;
    }
    case 3:
        CExtendBitData12To16::extend12To16WithInvert(image);
        break;
    case 4: {
        CCollectArrayForJpeg step(in.ConsumeBool());
        if (step.setInfo(image, &record) == 0)
            step.IP(image);
        break;
    }
    case 5: {
        CMakePage step;
        int target = in.ConsumeIntegralInRange<int>(-1, 3);
        step.setInfo(image, &target);
        step.IP(image);
        break;
    }
    default: {
        CReverse mirror;
        tagREVERSEINFO how{16, in.ConsumeIntegralInRange<unsigned long>(0, 1)};
        mirror.setInfo(image, &how);
        mirror.IP(image);
        CCutOffset cut;
        tagCUTOFFSETINFO offset{32, in.ConsumeIntegralInRange<long>(-80, 80), in.ConsumeIntegralInRange<long>(0, 1),
                                in.ConsumeIntegralInRange<long>(-2, 80)};
        if (cut.setInfo(image, &offset) == 0)
            cut.IP(image);
        break;
    }
    }
    return 0;
}
