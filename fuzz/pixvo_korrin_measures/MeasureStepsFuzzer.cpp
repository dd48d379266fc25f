// The colour-or-grey, resolution, blank-page, border-removal and background steps over fuzzed pages
// (up to 512 x 256) and records whose pointers lead into the fuzzer's own buffers, whole and in
// strips: each answers a result code and never reads or writes outside its images and records.
#include "PixvoKorrin/ColorSaturate.h"
#include "PixvoKorrin/DetectColorOrGray.h"
#include "PixvoKorrin/DetectRes.h"
#include "PixvoKorrin/IsBlankPage.h"
#include "PixvoKorrin/MeasureSteps.h"
#include "PixvoKorrin/RemoveBorder.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace Mrl::Pixvo;
using namespace Mrl::Pixvo::MRT4;

namespace {

CImg makePage(FuzzedDataProvider& in) {
    CImg image;
    const long width = in.ConsumeIntegralInRange<long>(1, 512);
    const long height = in.ConsumeIntegralInRange<long>(0, 256);
    const long spp = in.ConsumeBool() ? 3 : 1;
    const long bps = in.PickValueInArray({8L, 8L, 8L, 1L, 16L});
    const unsigned long order = in.ConsumeIntegralInRange(0, 4) == 0 ? Mrl::PLANE_ORDER : Mrl::PIXEL_ORDER;
    const long sync = CImg::calcMinSync(width, bps, spp, order) + in.ConsumeIntegralInRange<long>(0, 5);
    const long xdpi = in.PickValueInArray({300L, 200L, 150L, 600L, 0L, 250L});
    const long ydpi = in.ConsumeBool() ? xdpi : in.PickValueInArray({300L, 100L, 0L});
    if (height > 0 && image.createImg(0, 0, width, height, sync, bps, spp, order, xdpi, ydpi) && !image.isNull()) {
        // A few fuzzed bytes spread over the page: edges, blank runs and colour.
        const auto bytes = in.ConsumeBytes<unsigned char>(in.ConsumeIntegralInRange<size_t>(0, 4096));
        const unsigned long size = image.getImageSize();
        std::memset(image.getImage(), in.ConsumeIntegral<unsigned char>(), size);
        for (size_t i = 0; i < bytes.size(); ++i)
            image.getImage()[(i * 7919) % size] = bytes[i];
    }
    return image;
}

template <class T> void fill(FuzzedDataProvider& in, T& value) {
    const auto bytes = in.ConsumeBytes<unsigned char>(sizeof value);
    if (!bytes.empty())
        std::memcpy(&value, bytes.data(), bytes.size());
}

void run(FuzzedDataProvider& in, CIPBase& step, void* record) {
    const int calls = in.ConsumeIntegralInRange(1, 4);
    for (int i = 0; i < calls && in.remaining_bytes() > 0; ++i) {
        CImg page = makePage(in);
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

EdgeList points(FuzzedDataProvider& in) {
    EdgeList list(in.ConsumeIntegralInRange<size_t>(0, 6));
    for (auto& p : list) {
        p.x = in.ConsumeIntegralInRange<int64_t>(-10, 600);
        p.y = in.ConsumeBool() ? in.ConsumeIntegral<int64_t>() : in.ConsumeIntegralInRange<int64_t>(-10, 300);
    }
    return list;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    switch (in.ConsumeIntegralInRange(0, 4)) {
    case 0: {
        // The caller's record in its longest form; its size field decides how much of it is read.
        tagCOLORORGRAYREQUEST request{};
        fill(in, request);
        if (in.ConsumeBool())
            request.ulSize = in.PickValueInArray({24UL, 56UL, 64UL, 72UL});
        ColorOrGrayThresholdBuilderImp builder;
        builder.setOffsetTableSelector(in.ConsumeIntegralInRange<long>(0, 1));
        int word = 0;
        auto* caller = reinterpret_cast<tagDETECTCOLORORGRAYINFO*>(&request);
        tagDETECTCOLORORGRAYPARAM param = buildDetectColorOrGray(caller, in.ConsumeBool() ? &builder : nullptr, &word);
        if (in.ConsumeBool())
            builder.setSensitivity(in.ConsumeIntegralInRange(-2, 9));
        if (in.ConsumeIntegralInRange(0, 5) == 0)
            param.ulSize = in.ConsumeIntegral<unsigned long>();
        CDetectColorOrGray step;
        run(in, step, &param);
        tagNORMALFILTERINFO normal{};
        Mrl::tagIMAGEINFO output{};
        applyColorOrGray(word, normal, output);
        break;
    }
    case 1: {
        long detected = 0;
        tagDETECTRESINFO record{sizeof record, in.ConsumeBool() ? &detected : nullptr, {}};
        for (long& v : record.lDetectResParam)
            v = in.ConsumeIntegralInRange<long>(-5, 300);
        if (in.ConsumeIntegralInRange(0, 5) == 0)
            record.ulSize = in.ConsumeIntegral<unsigned long>();
        CDetectRes step;
        run(in, step, &record);
        break;
    }
    case 2: {
        unsigned char verdict = 0;
        tagISBLANKPAGEPARAM record{sizeof record, 0, 0, 0, in.ConsumeBool() ? &verdict : nullptr, {}};
        record.lBlankSkipSlice = in.ConsumeBool() ? in.ConsumeIntegral<long>() : in.ConsumeIntegralInRange<long>(0, 120);
        record.ucLevel[0] = in.ConsumeIntegral<unsigned char>();
        record.ucLevel[1] = in.ConsumeIntegral<unsigned char>();
        if (in.ConsumeIntegralInRange(0, 5) == 0)
            record.ulSize = in.ConsumeIntegral<unsigned long>();
        std::unique_ptr<CIPBase> step(makeMeasureStep("IsBlankPage"));
        run(in, *step, &record);
        BlankSkipThresh::GetThresh(in.ConsumeIntegral<long>(), in.PickValueInArray({1L, 8L, 24L, 16L}),
                                   in.ConsumeIntegral<long>());
        break;
    }
    case 3: {
        EdgeList left = points(in), right = points(in);
        tagREMOVEBORDERPARAM record{sizeof record, 0, in.ConsumeBool() ? &left : nullptr,
                                    in.ConsumeBool() ? &right : nullptr};
        if (in.ConsumeIntegralInRange(0, 5) == 0)
            record.ulSize = in.ConsumeIntegral<unsigned long>();
        CRemoveBorder step;
        run(in, step, &record);
        CRemoveBorder::CalcMargin(in.ConsumeIntegral<long>(), in.ConsumeIntegral<long>(), in.ConsumeIntegral<long>(),
                                  in.ConsumeIntegral<long>());
        break;
    }
    default: {
        CColorSaturate step;
        run(in, step, nullptr);
    }
    }
    return 0;
}
