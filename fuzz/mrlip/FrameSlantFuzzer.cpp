// Fuzzed from-frame and one-radiate duplex detection: records of types 10 and 11 with random sizes
// and fields, random phase sequences over random strips of up to 256 lines (front and back), always
// released at the end; the frame-outline slant on random profiles and resolutions.
#include "DetectSlantAndSizeEx_FromFrame.h"
#include "DetectSlantAndSizeEx_OneRadiate2.h"
#include "MrlIp/DetectSlantAndSizeEx.h"
#include "slant_fnc_fromFrame.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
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
    d.dwSize = in.ConsumeBool() ? 104 : in.ConsumeIntegralInRange<uint64_t>(0, 200);
    d.lWidth = width;
    d.lHeight = in.ConsumeIntegralInRange<long>(0, 256);
    d.lBps = 8;
    d.lSpp = spp;
    d.lSync = width * spp + in.ConsumeIntegralInRange<long>(0, 3);
    d.lXResolution = xdpi;
    d.lYResolution = ydpi;
    s.pixels.resize(static_cast<size_t>(d.lSync * d.lHeight));
    const unsigned char low = in.ConsumeIntegral<unsigned char>(), high = in.ConsumeIntegral<unsigned char>();
    for (auto& p : s.pixels)
        p = in.ConsumeBool() ? high : low;
    d.lpImage = s.pixels.empty() ? nullptr : s.pixels.data();
    d.tImageSize = s.pixels.size();
    return s;
}

bool knownCode(int32_t c) {
    return c == 0 || c == 1 || c == 8 || c == 13 || c == 87 || c == 120 || (c < 0) || (c > 0 && c <= 0xffff);
}

void frameRecord(FuzzedDataProvider& in) {
    tagDETECTSLANTSIZEEX_FROMFRAME r;
    std::memset(&r, 0, sizeof r);
    const auto raw = in.ConsumeBytes<unsigned char>(sizeof r);
    if (!raw.empty())
        std::memcpy(&r, raw.data(), raw.size());
    r.basic.hDetect = nullptr;
    r.basic.dwType = 10;
    r.basic.dwSize = in.ConsumeBool() ? sizeof r : in.ConsumeIntegralInRange<uint32_t>(0, sizeof r);
    const uint32_t count = in.ConsumeIntegralInRange<uint32_t>(0, 512);
    std::vector<int64_t> nearEdge(count), farEdge(count);
    const int64_t span = in.ConsumeBool() ? 4000 : (int64_t(1) << 40);
    for (uint32_t i = 0; i < count; ++i) {
        nearEdge[i] = in.ConsumeBool() ? -1 : in.ConsumeIntegralInRange<int64_t>(-span, span);
        farEdge[i] = in.ConsumeBool() ? -1 : in.ConsumeIntegralInRange<int64_t>(-span, span);
    }
    // A count beyond the arrays would read outside them: the caller's promise, kept here.
    r.dwCount = std::min(r.dwCount, count);
    r.pNear = in.ConsumeBool() ? nearEdge.data() : nullptr;
    r.pFar = in.ConsumeBool() ? farEdge.data() : nullptr;
    tagMRLIMAGEINFO image{};
    image.dwSize = in.ConsumeBool() ? 104 : in.ConsumeIntegralInRange<uint64_t>(0, 200);
    image.lXResolution = in.ConsumeIntegral<int64_t>();
    image.lYResolution = in.ConsumeIntegral<int64_t>();
    for (int step = 0; step < 6 && in.remaining_bytes() > 0; ++step) {
        r.basic.dwPhase = in.ConsumeIntegralInRange<int32_t>(-1, 7);
        const int32_t c = DetectSlantAndSizeEx(in.ConsumeBool() ? &image : nullptr, &r.basic);
        if (!knownCode(c))
            std::abort();
    }
    r.basic.dwPhase = 4;
    r.basic.dwSize = sizeof r;
    if (DetectSlantAndSizeEx(nullptr, &r.basic) != 0 || r.basic.hDetect != nullptr)
        std::abort();
}

void duplexRecord(FuzzedDataProvider& in) {
    tagDETECTSLANTSIZEEX_ONERADIATE_WITH_DUPLEX r;
    std::memset(&r, 0, sizeof r);
    const auto raw = in.ConsumeBytes<unsigned char>(sizeof r);
    if (!raw.empty())
        std::memcpy(&r, raw.data(), raw.size());
    r.basic.hDetect = nullptr;
    r.basic.dwType = 11;
    r.basic.dwSize = in.ConsumeBool() ? sizeof r : in.ConsumeIntegralInRange<uint32_t>(0, sizeof r);
    r.bDuplex = in.ConsumeBool();
    r.dwSide = in.ConsumeIntegralInRange<int32_t>(-1, 2);
    r.pBackImage = nullptr;
    const long width = in.ConsumeIntegralInRange<long>(1, 64), spp = in.ConsumeBool() ? 1 : 3;
    const long xdpi = in.ConsumeIntegralInRange<long>(-1, 1200), ydpi = in.ConsumeIntegralInRange<long>(-1, 1200);
    for (int step = 0; step < 10 && in.remaining_bytes() > 0; ++step) {
        r.basic.dwPhase = in.ConsumeIntegralInRange<int32_t>(0, 7);
        if (r.basic.dwPhase == 4)
            r.basic.dwPhase = 6;
        Strip front = fuzzedStrip(in, width, spp, xdpi, ydpi);
        Strip back = fuzzedStrip(in, in.ConsumeBool() ? width : in.ConsumeIntegralInRange<long>(1, 64), spp, xdpi, ydpi);
        r.pBackImage = in.ConsumeBool() ? &back.desc : nullptr;
        const int32_t c = DetectSlantAndSizeEx(in.ConsumeBool() ? &front.desc : nullptr, &r.basic);
        r.pBackImage = nullptr;
        if (!knownCode(c))
            std::abort();
    }
    r.basic.dwPhase = 4;
    r.basic.dwSize = sizeof r;
    if (DetectSlantAndSizeEx(nullptr, &r.basic) != 0 || r.basic.hDetect != nullptr)
        std::abort();
}

void profiles(FuzzedDataProvider& in) {
    const long count = in.ConsumeIntegralInRange<long>(0, 1024);
    std::vector<int16_t> n(static_cast<size_t>(count)), f(static_cast<size_t>(count));
    for (long i = 0; i < count; ++i) {
        n[size_t(i)] = in.ConsumeBool() ? -1 : in.ConsumeIntegral<int16_t>();
        f[size_t(i)] = in.ConsumeBool() ? -1 : in.ConsumeIntegral<int16_t>();
    }
    const auto top = in.ConsumeIntegral<int16_t>(), xres = in.ConsumeIntegral<int16_t>(),
               yres = in.ConsumeIntegral<int16_t>();
    Mrl::tagPOINT slant{1, 0}, corners[4]{}, box[4]{};
    Mrl::Ip::frame::get_slant_fromFrame(n.data(), f.data(), count, top, xres, yres, &slant, corners, box);
    if (!((slant.x > 0 && slant.y > 0) || (slant.x == 1 && slant.y == 0))) {
        std::fprintf(stderr, "slant (%ld, %ld) from %ld positions at %d x %d dpi\n", slant.x, slant.y, count, xres, yres);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
        frameRecord(in);
        break;
    case 1:
        duplexRecord(in);
        break;
    default:
        profiles(in);
        break;
    }
    return 0;
}
