// The first-generation size detectors, simplex and duplex, over random pages of at most 256 lines
// fed in random strips with random option records. Every strip is exactly as large as its set says.
#include "DetectSize.h"
#include "DetectSizeDuplex.h"
#include "DetectSlantAndSizeEx_OneRadiate.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstring>
#include <vector>

using Mrl::Ip::CDetectSize;
using Mrl::Ip::CDetectSizeWithDuplex;
using Mrl::Ip::CImg;

namespace {

struct Page {
    std::vector<unsigned char> pixels;
    CImg::tagIMGSET set{};
};

Page makePage(FuzzedDataProvider& in, long width, long height, long bpp, long order, long xdpi, long ydpi) {
    Page p;
    const long pitch = bpp == 24 ? 3 * width : width;
    p.pixels.resize(static_cast<size_t>(pitch * height));
    // Runs of one level, so that edges appear.
    for (size_t i = 0; i < p.pixels.size();) {
        const size_t run = in.ConsumeIntegralInRange<size_t>(1, 64);
        const unsigned char level = in.ConsumeIntegral<unsigned char>();
        for (size_t k = 0; k < run && i < p.pixels.size(); ++k)
            p.pixels[i++] = level;
    }
    p.set = {p.pixels.data(), width, height, in.ConsumeBool() ? 0 : pitch, xdpi, ydpi, bpp, order};
    return p;
}

CImg::tagIMGSET lines(const Page& p, long y, long n) {
    CImg::tagIMGSET s = p.set;
    const long pitch = s.bpp == 24 ? 3 * s.width : s.width;
    s.image = const_cast<unsigned char*>(p.pixels.data()) + y * pitch;
    s.height = n;
    if (n == 0)
        s.image = nullptr;
    return s;
}

template <class T>
T randomBytes(FuzzedDataProvider& in) {
    T record{};
    std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(sizeof record);
    bytes.resize(sizeof record);
    std::memcpy(&record, bytes.data(), sizeof record);
    return record;
}

template <class T>
T randomRecord(FuzzedDataProvider& in) {
    T record = randomBytes<T>(in);
    record.dwSize = in.ConsumeIntegralInRange<int>(0, 9) == 0 ? in.ConsumeIntegral<uint32_t>() : uint32_t(sizeof record);
    return record;
}

// Lengths of a page's scale, or whatever the bytes said.
long scaled(FuzzedDataProvider& in, long given) {
    return in.ConsumeBool() ? given : in.ConsumeIntegralInRange<long>(-1, 40);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const long width = in.ConsumeIntegralInRange<long>(1, 96);
    const long height = in.ConsumeIntegralInRange<long>(0, 256);
    const long bpp = in.ConsumeBool() ? 8 : 24;
    const long order = bpp == 24 && in.ConsumeBool() ? 1 : 0;
    const long xdpi = in.ConsumeIntegralInRange<long>(-1, 700), ydpi = in.ConsumeIntegralInRange<long>(-1, 700);
    const int kind = in.ConsumeIntegralInRange<int>(0, 3);
    if (kind == 3) {
        // The type-8 detector through random phases over strips of the page.
        tagDETECTSLANTSIZEEX_ONERADIATE rec = randomBytes<tagDETECTSLANTSIZEEX_ONERADIATE>(in);
        rec.basic.dwSize = in.ConsumeIntegralInRange<int>(0, 9) == 0 ? 223 : uint32_t(sizeof rec);
        rec.dwMode = in.ConsumeIntegralInRange<int32_t>(-1, 2);
        rec.basic.hDetect = nullptr;
        for (int64_t& v : rec.sensorPos)
            v = scaled(in, v);
        const Page page = makePage(in, width, height, bpp, order, xdpi, ydpi);
        const long pitch = bpp == 24 ? 3 * width : width;
        auto* d = new Mrl::Ip::CDetectSlantAndSize_OneRadiate;
        long y = 0;
        for (int step = 0; step < 10 && in.remaining_bytes() > 0; ++step) {
            rec.basic.dwPhase = in.ConsumeIntegralInRange<int32_t>(-1, 7);
            const long n = std::min(height - y, in.ConsumeIntegralInRange<long>(0, 80));
            tagMRLIMAGEINFO desc{};
            desc.dwSize = sizeof desc;
            desc.lpImage = n > 0 ? const_cast<unsigned char*>(page.pixels.data()) + y * pitch : nullptr;
            desc.lWidth = width;
            desc.lHeight = n;
            desc.lSync = pitch;
            desc.tImageSize = static_cast<uint64_t>(pitch * n);
            desc.lBps = 8;
            desc.lSpp = bpp == 24 ? 3 : 1;
            desc.dwRGBOrder = static_cast<uint32_t>(order);
            desc.lXResolution = xdpi;
            desc.lYResolution = ydpi;
            (void)d->Proc(in.ConsumeBool() ? &desc : nullptr, &rec.basic);
            y += n;
        }
        d->Release();
        return 0;
    }
    if (kind < 2) {
        CDetectSize::tagOPTION opt = randomRecord<CDetectSize::tagOPTION>(in);
        opt.length_x = scaled(in, opt.length_x);
        opt.length_y = scaled(in, opt.length_y);
        opt.paperSize[1] = scaled(in, opt.paperSize[1]);
        const Page page = makePage(in, width, height, bpp, order, xdpi, ydpi);
        CDetectSize plain;
        Mrl::Ip::CDetectSize2 extreme;
        CDetectSize& d = kind == 0 ? plain : extreme;
        if (d.Initialize(page.set, &opt) != 0)
            return 0;
        for (long y = 0; y < height;) {
            const long n = std::min(height - y, in.ConsumeIntegralInRange<long>(1, 80));
            (void)(y == 0 ? d.first(lines(page, y, n)) : d.mid(lines(page, y, n)));
            y += n;
        }
        (void)d.last(lines(page, height, 0));
        CDetectSize::tagDETECTSIZEINFO info{};
        info.dwSize = in.ConsumeIntegralInRange<int>(0, 9) == 0 ? 119 : 120;
        (void)d.result(&info, &opt);
        return 0;
    }
    CDetectSizeWithDuplex::tagOPTION opt = randomRecord<CDetectSizeWithDuplex::tagOPTION>(in);
    opt.side_length = scaled(in, opt.side_length);
    opt.edge_offset = scaled(in, opt.edge_offset);
    opt.duplex_offset = scaled(in, opt.duplex_offset);
    opt.paperSize[1] = scaled(in, opt.paperSize[1]);
    const Page front = makePage(in, width, height, bpp, order, xdpi, ydpi);
    const Page back = makePage(in, width, height, bpp, order, xdpi, ydpi);
    CDetectSizeWithDuplex d;
    if (d.Initialize(front.set, back.set, &opt, in.ConsumeBool()) != 0)
        return 0;
    for (long y = 0; y < height;) {
        const long n = std::min(height - y, in.ConsumeIntegralInRange<long>(1, 80));
        (void)d.mid(lines(front, y, n), lines(back, y, n));
        y += n;
    }
    (void)d.last(lines(front, height, 0), lines(back, height, 0));
    CDetectSizeWithDuplex::tagDETECTSIZEINFO info{};
    info.dwSize = 120;
    opt.side = 1;
    (void)d.result(&info, &opt);
    opt.side = 0;
    (void)d.result(&info, &opt);
    return 0;
}
