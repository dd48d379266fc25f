// Arbitrary description fields into the container: an accepted description gives a buffer of its
// own size, and joining two images never writes past the joined buffer.
#include "MrlIp/Img.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "image description invariant broken: %s\n", what);
        std::abort();
    }
}

Mrl::tagIMAGEINFO fuzzedInfo(FuzzedDataProvider& in) {
    Mrl::tagIMAGEINFO info{};
    info.dwSize = 104;
    // Small values most of the time so that accepted images are made, any value now and then.
    auto field = [&in] { return in.ConsumeBool() ? in.ConsumeIntegral<long>() : in.ConsumeIntegralInRange<long>(-2, 64); };
    info.lXpos = field();
    info.lYpos = field();
    info.lWidth = field();
    info.lHeight = field();
    info.lSync = field();
    info.lBps = field();
    info.lSpp = field();
    info.ulRGBOrder = in.ConsumeIntegralInRange<unsigned long>(0, 4);
    info.tImageSize = in.ConsumeBool() ? in.ConsumeIntegral<unsigned long>()
                                       : Mrl::Pixvo::CImg::calcSize(info.lSync, info.lHeight, info.lSpp, info.ulRGBOrder);
    info.lXResolution = in.ConsumeIntegralInRange<long>(0, 600);
    info.lYResolution = info.lXResolution;
    return info;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    Mrl::tagIMAGEINFO a = fuzzedInfo(in), b = fuzzedInfo(in);
    // Three images of the library's largest size would pass the fuzzer's memory limit: accepted
    // images above 256 MiB are left to the unit tests of that limit.
    constexpr unsigned long kLargest = 256ul << 20;
    for (const Mrl::tagIMAGEINFO* d : {&a, &b})
        if (Mrl::Pixvo::CImg::checkInfo(*d) && d->tImageSize > kLargest)
            return 0;
    Mrl::Pixvo::CImg first, second;
    const bool valid = Mrl::Pixvo::CImg::checkInfo(a);
    Check(first.createImg(a) == valid, "createImg follows checkInfo");
    if (!first.isNull()) {
        Check(first.getImageSize() == a.tImageSize, "buffer of the described size");
        std::memset(first.getImage(), 0x5A, first.getImageSize());
    }
    second.createImg(b);
    if (!second.isNull())
        std::memset(second.getImage(), 0xA5, second.getImageSize());
    Mrl::Pixvo::CImg copy(first);
    if (first.appendImg(second) && !first.isNull())
        Check(Mrl::Pixvo::CImg::checkInfo(*static_cast<Mrl::tagIMAGEINFO*>(first)), "joined image is consistent");
    copy.attachImg(second);
    Check(second.isNull(), "attach empties its source");
    return 0;
}
