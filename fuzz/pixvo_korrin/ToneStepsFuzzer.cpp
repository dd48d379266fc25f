// The gamma, colour-to-grey, sRGB and side-by-side steps over small fuzzed pages and records, whole
// and in strips: each answers a result code and never reads or writes outside its images. The gamma
// step's window (position and width) is taken as fuzzed; the tone curves get any brightness,
// contrast and table length.
#include "PixvoKorrin/ColorToGray.h"
#include "PixvoKorrin/GRC.h"
#include "PixvoKorrin/GammaBuilder.h"
#include "PixvoKorrin/PutImageOnSide.h"
#include "PixvoKorrin/SRGBConversion.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <vector>

using namespace Mrl::Pixvo;

namespace {

CImg makePage(FuzzedDataProvider& in) {
    CImg image;
    const long width = in.ConsumeIntegralInRange<long>(1, 40);
    const long height = in.ConsumeIntegralInRange<long>(0, 12);
    const long spp = in.ConsumeBool() ? 3 : 1;
    const long bps = in.PickValueInArray({8L, 8L, 8L, 1L, 16L});
    const unsigned long order = in.ConsumeIntegralInRange<unsigned long>(0, 4) == 0 ? Mrl::PLANE_ORDER : Mrl::PIXEL_ORDER;
    const long sync = CImg::calcMinSync(width, bps, spp, order) + in.ConsumeIntegralInRange<long>(0, 5);
    const long dpi = in.PickValueInArray({300L, 300L, 200L});
    if (height > 0 && image.createImg(0, 0, width, height, sync, bps, spp, order, dpi, 300) && !image.isNull()) {
        const auto bytes = in.ConsumeBytes<unsigned char>(image.getImageSize());
        if (!bytes.empty())
            std::memcpy(image.getImage(), bytes.data(), bytes.size());
    }
    return image;
}

template <class T> void fill(FuzzedDataProvider& in, T& value) {
    const auto bytes = in.ConsumeBytes<unsigned char>(sizeof value);
    if (!bytes.empty())
        std::memcpy(&value, bytes.data(), bytes.size());
}

struct Platen : CIPBase, CPlatenPainter {
    const char* getName() const override { return "Shading"; }
    long IP(CImg&) override { return 0; }
    long IPFirst(CImg&) override { return 0; }
    long IPMiddle(CImg&) override { return 0; }
    long IPLast(CImg&) override { return 0; }
    long setInfo(CImg&, void*) override { return 0; }
    long fixPlatenImage(CImg& image, long left, long top, long right, long bottom) override {
        if (image.getSpp() != 1 || image.getBps() != 8)
            return 2;
        for (long y = 0; y < image.getHeight(); ++y)
            for (long x = 0; x < image.getWidth(); ++x)
                if (x < left || x >= right || y < top || y >= bottom)
                    image.getImage()[y * image.getSync() + x] = 200;
        return 0;
    }
};

// One step through a fuzzed sequence of whole-page and strip calls.
void run(FuzzedDataProvider& in, CIPBase& step, void* record, CImg* other) {
    const int calls = in.ConsumeIntegralInRange(1, 5);
    for (int i = 0; i < calls && in.remaining_bytes() > 0; ++i) {
        CImg page = makePage(in);
        if (other != nullptr)
            *other = makePage(in);
        if (auto* grc = dynamic_cast<CGRC*>(&step)) {
            grc->setMode(in.ConsumeIntegralInRange<long>(-1, 3), in.ConsumeBool(), in.ConsumeBool());
            if (in.ConsumeBool()) {
                Mrl::tagIMAGEINFO* d = page;
                d->lXpos = in.ConsumeIntegralInRange<long>(-3, 45);
                d->lWidth = in.ConsumeIntegralInRange<long>(-3, 130);
            }
        }
        switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0:
            if (step.setInfo(page, record) == 0)
                step.IP(page);
            break;
        case 1:
            if (step.setInfoFirst(page, record) == 0)
                step.IPFirst(page);
            break;
        case 2:
            if (step.setInfoMiddle(page, record) == 0)
                step.IPMiddle(page);
            break;
        default:
            if (step.setInfoLast(page, record) == 0)
                step.IPLast(page);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    switch (in.ConsumeIntegralInRange(0, 4)) {
    case 0: {
        CGRC step;
        tagGRCINFO record{};
        fill(in, record);
        if (in.ConsumeBool())
            record.ulSize = sizeof record;
        run(in, step, in.ConsumeBool() ? &record : nullptr, nullptr);
        break;
    }
    case 1: {
        CColorToGray step;
        run(in, step, nullptr, nullptr);
        break;
    }
    case 2: {
        MRT4::CSRGBConversion step;
        MRT4::tagSRGBCONVERSIONINFO record{};
        fill(in, record);
        if (in.ConsumeBool())
            record.ulSize = sizeof record;
        if (in.ConsumeBool())
            record.Type = in.ConsumeIntegralInRange(0, 3);
        run(in, step, &record, nullptr);
        break;
    }
    case 3: {
        CPutImageOnSide step;
        CImg other;
        Platen a, b;
        tagPUTIMAGEONSIDEINFO record{};
        record.ulSize = in.ConsumeIntegralInRange(0, 4) == 0 ? in.ConsumeIntegral<unsigned long>() : sizeof record;
        record.nAlign = in.ConsumeIntegralInRange(0, 4);
        record.pOther = &other;
        record.bStepImageLeft = in.ConsumeBool();
        record.pShadingA = in.ConsumeBool() ? &a : nullptr;
        record.pShadingB = in.ConsumeBool() ? &b : nullptr;
        run(in, step, &record, &other);
        break;
    }
    default: {
        unsigned char table[600];
        const unsigned long length = in.ConsumeIntegralInRange<unsigned long>(0, sizeof table);
        const auto a = in.ConsumeIntegral<unsigned char>(), c = in.ConsumeIntegral<unsigned char>();
        using namespace Mrl::Pixvo;
        MRT4::GammaBuilderImp::buildColorGamma(table, length, a, c);
        QXK6180::GammaBuilderImp::buildGrayGamma(table, length, a, c);
        Vestle::GammaBuilderImp::buildErrorDiffusionGamma(table, length, a, c);
        Korrin::GammaBuilderImp::buildGrayPhotoGamma(table, length, a, c);
        QXK520::GammaBuilderImp::calcBinGammaInv(in.ConsumeIntegral<long>(), a, c);
        QX310::GammaBuilderImp::calcColorGamma(in.ConsumeIntegral<long>(), a, c);
    }
    }
    return 0;
}
