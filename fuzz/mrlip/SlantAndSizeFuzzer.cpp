// Fuzzed size and slant detection: the older entry points' records over random strips of up to 256
// lines, driven through random operations; the corners from four lines over random pages; the
// one-sided, duplex and dark-background detectors over random strips. Every buffer is exactly the
// size its description states.
#include "DetectSize3.h"
#include "DetectSizeWithDuplex2.h"
#include "MrlIp/SlantAndSize.h"
#include "SideEdge.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <vector>

namespace {

struct Strip {
    std::vector<unsigned char> pixels;
    tagMRLIMAGEINFO desc{};
};

Strip fuzzedStrip(FuzzedDataProvider& in, long width, long spp, long xdpi, long ydpi) {
    Strip s;
    tagMRLIMAGEINFO& d = s.desc;
    d.dwSize = 104;
    d.lWidth = width;
    d.lHeight = in.ConsumeIntegralInRange<long>(0, 256);
    d.lBps = 8;
    d.lSpp = spp;
    d.lSync = width * spp + in.ConsumeIntegralInRange<long>(0, 3);
    d.lXResolution = xdpi;
    d.lYResolution = ydpi;
    s.pixels.resize(static_cast<size_t>(d.lSync * d.lHeight));
    // Mostly two levels, so that edges and runs appear.
    const unsigned char low = in.ConsumeIntegral<unsigned char>(), high = in.ConsumeIntegral<unsigned char>();
    for (auto& p : s.pixels)
        p = in.ConsumeBool() ? high : low;
    d.lpImage = s.pixels.empty() ? nullptr : s.pixels.data();
    d.tImageSize = s.pixels.size();
    return s;
}

Mrl::Ip::CImg::tagIMGSET setOf(const Strip& s) {
    const auto& d = s.desc;
    return {d.lpImage, d.lWidth, d.lHeight, d.lSync, d.lXResolution, d.lYResolution, d.lBps * d.lSpp, 0};
}

template <class Info>
void olderEntryPoint(FuzzedDataProvider& in, int32_t (*fn)(tagMRLIMAGEINFO*, Info*)) {
    Info info{};
    const auto raw = in.ConsumeBytes<unsigned char>(sizeof info);
    if (!raw.empty())
        std::memcpy(&info, raw.data(), raw.size());
    info.dwSize = in.ConsumeBool() ? sizeof info : in.ConsumeIntegral<uint32_t>();
    info.pHandle = nullptr;
    const long width = in.ConsumeIntegralInRange<long>(1, 64), spp = in.ConsumeBool() ? 1 : 3;
    const long xdpi = in.ConsumeIntegralInRange<long>(-1, 1200), ydpi = in.ConsumeIntegralInRange<long>(-1, 1200);
    for (int step = 0; step < 12 && in.remaining_bytes() > 0; ++step) {
        info.dwOperation = in.ConsumeIntegralInRange<uint32_t>(0, 6);
        Strip s = fuzzedStrip(in, in.ConsumeBool() ? width : in.ConsumeIntegralInRange<long>(1, 64), spp, xdpi, ydpi);
        fn(in.ConsumeBool() ? &s.desc : nullptr, &info);
    }
    info.dwOperation = 4;
    fn(nullptr, &info);
}

void fourLines(FuzzedDataProvider& in) {
    tagSLANTSIZEINFO2 info{};
    info.dwSize = in.ConsumeBool() ? sizeof info : in.ConsumeIntegral<uint32_t>();
    const long width = in.ConsumeIntegralInRange<long>(1, 64);
    Strip s = fuzzedStrip(in, width, in.ConsumeBool() ? 1 : 3, 300, 300);
    DetectSlantAndSize3(&s.desc, &info);
}

void oneSided(FuzzedDataProvider& in) {
    Mrl::Ip::CDetectSize3::tagOPTION o{};
    const auto raw = in.ConsumeBytes<unsigned char>(sizeof o);
    if (!raw.empty())
        std::memcpy(&o, raw.data(), raw.size());
    o.dwSize = sizeof o;
    o.lLineDistance = in.ConsumeIntegralInRange<long>(-1, 40);
    const long width = in.ConsumeIntegralInRange<long>(1, 64);
    const long xdpi = in.ConsumeIntegralInRange<long>(1, 1200), ydpi = in.ConsumeIntegralInRange<long>(1, 1200);
    Strip first = fuzzedStrip(in, width, 1, xdpi, ydpi);
    Mrl::Ip::CDetectSize3 d;
    if (d.Initialize(setOf(first), o) != 0)
        return;
    d.first(setOf(first));
    for (int i = 0; i < 4 && in.remaining_bytes() > 0; ++i) {
        Strip s = fuzzedStrip(in, in.ConsumeBool() ? width : in.ConsumeIntegralInRange<long>(1, 64), 1, xdpi, ydpi);
        d.mid(setOf(s));
    }
    Mrl::Ip::CDetectSize3::tagDETECTSIZEINFO info{};
    info.dwSize = sizeof info;
    d.result(info, o);
}

void duplex(FuzzedDataProvider& in) {
    Mrl::Ip::CDetectSizeWithDuplex2::tagOPTION o{};
    const auto raw = in.ConsumeBytes<unsigned char>(sizeof o);
    if (!raw.empty())
        std::memcpy(&o, raw.data(), raw.size());
    o.dwSize = sizeof o;
    o.lMedianParam = in.ConsumeIntegralInRange<long>(-1, 5000);
    o.lTrimLength = in.ConsumeIntegralInRange<long>(-1, 20);
    const long width = in.ConsumeIntegralInRange<long>(1, 64);
    const long xdpi = in.ConsumeIntegralInRange<long>(1, 1200), ydpi = in.ConsumeIntegralInRange<long>(1, 1200);
    Strip a = fuzzedStrip(in, width, 1, xdpi, ydpi);
    Strip b = fuzzedStrip(in, width, 1, xdpi, ydpi);
    Mrl::Ip::CDetectSizeWithDuplex2 d;
    if (d.Initialize(setOf(a), setOf(b), o, in.ConsumeBool()) != 0)
        return;
    d.first(setOf(a), setOf(b));
    d.last(setOf(a), setOf(b));
    Mrl::Ip::CDetectSizeWithDuplex2::tagDETECTSIZEINFO info{};
    info.dwSize = sizeof info;
    for (int side = 0; side < 2; ++side) {
        o.bSide = static_cast<uint8_t>(side);
        d.result(info, o);
    }
}

void darkBackground(FuzzedDataProvider& in) {
    Mrl::Ip::CDetectSlantAndSize_SideEdge::tagOPTION o{};
    const auto raw = in.ConsumeBytes<unsigned char>(sizeof o);
    if (!raw.empty())
        std::memcpy(&o, raw.data(), raw.size());
    o.dwSize = in.ConsumeIntegralInRange<uint32_t>(0, 200);
    o.lMinRun = in.ConsumeIntegralInRange<long>(-10, 5000);
    o.lSideMargin = in.ConsumeIntegralInRange<long>(-10, 5000);
    const long width = in.ConsumeIntegralInRange<long>(1, 64), spp = in.ConsumeBool() ? 1 : 3;
    const long xdpi = in.ConsumeIntegralInRange<long>(0, 1200), ydpi = in.ConsumeIntegralInRange<long>(0, 1200);
    Strip s = fuzzedStrip(in, width, spp, xdpi, ydpi);
    Mrl::Ip::CDetectSlantAndSize_SideEdge d;
    if (d.Initialize(&s.desc, &o) != 0)
        return;
    d.Image(&s.desc);
    Strip more = fuzzedStrip(in, in.ConsumeBool() ? width : in.ConsumeIntegralInRange<long>(1, 64), spp, xdpi, ydpi);
    d.Image(&more.desc);
    d.Calc(&o);
    int64_t rect[4];
    Mrl::tagPOINT slant, corners[4];
    d.GetResult(rect, &slant, corners);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0: olderEntryPoint<tagSLANTSIZEINFO>(in, DetectSlantAndSize); break;
    case 1: olderEntryPoint<tagSLANTSIZEINFO2>(in, DetectSlantAndSize2); break;
    case 2: fourLines(in); break;
    case 3: oneSided(in); break;
    case 4: duplex(in); break;
    default: darkBackground(in); break;
    }
    return 0;
}
