// Fuzzed records and descriptions over small images for the rotation, clipping, histogram, gray
// conversion and halving functions. Every buffer is exactly as large as its description says, so
// any access outside it is caught.
#include "ImageServicesInternal.h"
#include "MrlIp/ImageServices.h"
#include "MrlIp/RotateImage.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <vector>

namespace {

struct FuzzImage {
    std::vector<unsigned char> pixels;
    tagMRLIMAGEINFO desc{};
};

FuzzImage makeImage(FuzzedDataProvider& in) {
    FuzzImage image;
    static const long kinds[][3] = {{1, 1, 0}, {8, 1, 0}, {8, 3, 0}, {8, 3, 1}, {16, 1, 0}, {8, 2, 0}};
    const auto& kind = kinds[in.ConsumeIntegralInRange<size_t>(0, 5)];
    tagMRLIMAGEINFO& d = image.desc;
    d.dwSize = 104;
    d.lBps = kind[0];
    d.lSpp = kind[1];
    d.dwRGBOrder = static_cast<uint32_t>(kind[2]);
    d.lWidth = in.ConsumeIntegralInRange<long>(in.ConsumeBool() ? -3 : 0, 70);
    d.lHeight = in.ConsumeIntegralInRange<long>(in.ConsumeBool() ? -3 : 0, 70);
    const long natural = (d.lWidth * d.lBps * (d.dwRGBOrder == 1 ? 1 : d.lSpp) + 7) / 8;
    d.lSync = std::max(0L, natural + in.ConsumeIntegralInRange<long>(-2, 5));
    d.lXResolution = in.ConsumeIntegralInRange<long>(0, 700);
    d.lYResolution = in.ConsumeIntegralInRange<long>(0, 700);
    const long lines = std::max(0L, d.lHeight) * (d.dwRGBOrder == 1 ? d.lSpp : 1);
    image.pixels.resize(static_cast<size_t>(d.lSync * lines));
    for (auto& p : image.pixels)
        p = in.ConsumeIntegral<unsigned char>();
    d.lpImage = image.pixels.empty() ? nullptr : image.pixels.data();
    d.tImageSize = image.pixels.size();
    return image;
}

Mrl::tagPOINT point(FuzzedDataProvider& in) {
    if (in.ConsumeIntegralInRange<int>(0, 15) == 0)
        return {in.ConsumeIntegral<int64_t>(), in.ConsumeIntegral<int64_t>()};
    return {in.ConsumeIntegralInRange<int64_t>(-60, 140), in.ConsumeIntegralInRange<int64_t>(-60, 140)};
}

tagROTATEINFO rotateRecord(FuzzedDataProvider& in) {
    tagROTATEINFO r{};
    r.dwSize = in.ConsumeBool() ? sizeof r : in.ConsumeIntegralInRange<uint64_t>(0, 400);
    r.ptLeftTop = point(in);
    r.ptLeftBottom = point(in);
    r.ptRightTop = point(in);
    r.ptRightBottom = point(in);
    r.lBpp = in.ConsumeBool() ? 8 : 24;
    r.lSrcWidth = in.ConsumeIntegralInRange<int32_t>(-2, 80);
    r.lDstWidth = in.ConsumeIntegralInRange<int32_t>(-2, 80);
    r.lDstHeight = in.ConsumeIntegralInRange<int32_t>(-2, 80);
    r.bRightAlign = in.ConsumeBool();
    r.bInterpolate = in.ConsumeBool();
    r.dwFillMode = in.ConsumeIntegralInRange<uint64_t>(0, 3);
    r.dwFillColor = in.ConsumeIntegral<uint32_t>();
    r.dwFlags = in.ConsumeIntegralInRange<uint32_t>(0, 3);
    return r;
}

void fuzzRotationStrips(FuzzedDataProvider& in) {
    tagROTATEINFO r = rotateRecord(in);
    FuzzImage src = makeImage(in), dst = makeImage(in);
    if (CreateRotateImageHandle(&r) != 0)
        return;
    long used = 0;
    for (int call = 0; call < 40 && in.remaining_bytes() > 0; ++call) {
        tagMRLIMAGEINFO strip = src.desc;
        const long left = std::max(0L, src.desc.lHeight - used);
        strip.lHeight = std::min(left, in.ConsumeIntegralInRange<long>(0, 30));
        strip.lpImage = src.desc.lpImage == nullptr ? nullptr : src.desc.lpImage + std::min(used, src.desc.lHeight) * src.desc.lSync;
        r.bLastData = strip.lHeight == left || in.ConsumeIntegralInRange<int>(0, 7) == 0;
        if (in.ConsumeIntegralInRange<int>(0, 31) == 0)
            r.hRotate = reinterpret_cast<void*>(uintptr_t(in.ConsumeIntegral<uint16_t>())); // a stray handle
        if (RotateImage(&strip, &dst.desc, &r) != 0)
            break;
        used += std::max<int64_t>(0, std::min<int64_t>(r.lUsedLines, strip.lHeight));
    }
    ReleaseRotateImageHandle(&r);
}

void fuzzRotationPage(FuzzedDataProvider& in) {
    tagROTATEINFO r = rotateRecord(in);
    r.bLastData = in.ConsumeBool();
    unsigned char slant[48] = {};
    const uint32_t size = in.ConsumeIntegralInRange<uint32_t>(0, 48);
    std::memcpy(slant, &size, 4);
    const int64_t target = in.ConsumeIntegralInRange<int64_t>(0, 400);
    std::memcpy(slant + 16, &target, 8);
    const double angle = in.ConsumeFloatingPointInRange<double>(-1.0, 1.0);
    std::memcpy(slant + 32, &angle, 8);
    if (in.ConsumeBool())
        r.pTextSlant = slant;
    FuzzImage src = makeImage(in), dst = makeImage(in);
    RotateImage(&src.desc, in.ConsumeBool() ? &dst.desc : nullptr, &r);
    GetRotateImagePaperSize(&r);
}

void fuzzClip(FuzzedDataProvider& in) {
    FuzzImage src = makeImage(in), dst = makeImage(in);
    auto value = [&in] { return in.ConsumeIntegralInRange<int64_t>(-5, 80); };
    tagCLIPVIEWINFO r{56, value(), value(), value(), value(), value(), value()};
    ClipView(&dst.desc, &src.desc, &r);
    tagCLIPVIEWINFO own{56, in.ConsumeBool() ? 0 : value(), 0, value(), value(), value(), value()};
    ClipViewOwnBuffer(&src.desc, &own);
}

void fuzzGray(FuzzedDataProvider& in) {
    FuzzImage src = makeImage(in), dst = makeImage(in);
    tagTOGRAYFUNCINFO record{in.ConsumeIntegralInRange<uint32_t>(0, 20), 0, 0};
    ToGrayRect(&dst.desc, &src.desc, &record);
    tagHISTOGRAMINFO hist{};
    GetHistogram(&src.desc, &hist);
}

void fuzzHalve(FuzzedDataProvider& in) {
    FuzzImage src = makeImage(in), dst = makeImage(in);
    HalveResolution(&dst.desc, &src.desc);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0:
        fuzzRotationStrips(in);
        break;
    case 1:
        fuzzRotationPage(in);
        break;
    case 2:
        fuzzClip(in);
        break;
    case 3:
        fuzzGray(in);
        break;
    default:
        fuzzHalve(in);
        break;
    }
    return 0;
}
