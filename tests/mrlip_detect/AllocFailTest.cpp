// Every allocation of the detectors failing in turn: the memory code, the array left as it was,
// nothing leaked (the sanitizer tree's leak check sees the rest).
#include "DetectSize.h"
#include "DetectSizeDuplex.h"
#include "DetectSlantAndSizeEx_OneRadiate.h"
#include "Sides.h"
#include "MrlIp/EdgePoints.h"
#include "MrlIp/MrlIp.h"

#include "FailingAllocator.h"

#include <gtest/gtest.h>

namespace {

using failalloc::Armed;
using Mrl::Ip::CDetectSize;
using Mrl::Ip::CDetectSizeWithDuplex;

bool okOrMemory(int32_t r) { return r == 0 || r == Mrl::MRL_E_NOMEMORY; }

TEST(DetectorAllocationFailures, FirstGenerationAnswersTheMemoryCode) {
    mrlsynth::SideSpec spec;
    spec.xdpi = spec.ydpi = 100;
    spec.skewDeg = 3;
    mrlsynth::ScannedSide& s = sides::side(spec);
    CDetectSize::tagOPTION opt{};
    opt.dwSize = sizeof opt;
    for (int64_t& v : opt.sensorPos)
        v = -1;
    opt.edge_th[0] = opt.edge_th[1] = -1;
    opt.length_x = opt.length_y = -1;
    int failures = 0;
    for (long n = 0;; ++n) {
        CDetectSize d;
        CDetectSize::tagDETECTSIZEINFO info{};
        info.dwSize = sizeof info;
        Armed armed(n);
        int32_t r = d.Initialize(sides::setOf(s), &opt);
        if (r == 0)
            r = d.first(sides::setOf(s, 0, 40));
        if (r == 0)
            r = d.last(sides::setOf(s, 40));
        if (r == 0)
            r = d.result(&info, &opt);
        EXPECT_TRUE(okOrMemory(r)) << n;
        if (!armed.fired()) {
            EXPECT_EQ(r, 0);
            break;
        }
        failures += r != 0;
        ASSERT_LT(n, 10000);
    }
    EXPECT_GT(failures, 0);
}

TEST(DetectorAllocationFailures, DuplexAnswersTheMemoryCode) {
    mrlsynth::SideSpec spec;
    spec.xdpi = spec.ydpi = 100;
    mrlsynth::ScannedSide& s = sides::side(spec);
    CDetectSizeWithDuplex::tagOPTION opt{};
    opt.dwSize = sizeof opt;
    opt.side_length = opt.edge_offset = -1;
    opt.duplex_edge_th[0] = opt.duplex_edge_th[1] = opt.duplex_br_th[0] = opt.duplex_br_th[1] = -1;
    for (long n = 0;; ++n) {
        CDetectSizeWithDuplex d;
        CDetectSizeWithDuplex::tagDETECTSIZEINFO info{};
        info.dwSize = sizeof info;
        Armed armed(n);
        int32_t r = d.Initialize(sides::setOf(s), sides::setOf(s), &opt, false);
        if (r == 0)
            r = d.first(sides::setOf(s, 0, 30), sides::setOf(s, 0, 30));
        if (r == 0)
            r = d.last(sides::setOf(s, 30), sides::setOf(s, 30));
        if (r == 0)
            r = d.result(&info, &opt);
        EXPECT_TRUE(okOrMemory(r)) << n;
        if (!armed.fired())
            break;
        ASSERT_LT(n, 10000);
    }
}

TEST(DetectorAllocationFailures, OneRadiateAnswersAMemoryCode) {
    mrlsynth::SideSpec spec;
    spec.xdpi = spec.ydpi = 100;
    spec.skewDeg = 2;
    mrlsynth::ScannedSide& s = sides::side(spec);
    tagMRLIMAGEINFO page{};
    page.dwSize = sizeof page;
    page.lpImage = s.pixels.data();
    page.lWidth = s.width;
    page.lHeight = s.height;
    page.lSync = s.sync;
    page.tImageSize = s.pixels.size();
    page.lBps = 8;
    page.lSpp = 1;
    page.lXResolution = page.lYResolution = 100;
    for (long n = 0;; ++n) {
        tagDETECTSLANTSIZEEX_ONERADIATE rec{};
        rec.basic.dwSize = sizeof rec;
        rec.basic.dwType = 8;
        rec.basic.dwPhase = 5;
        rec.basic.dwResultFlags = 7;
        for (int64_t& v : rec.sensorPos)
            v = -1;
        auto* d = new Mrl::Ip::CDetectSlantAndSize_OneRadiate;
        long r;
        {
            Armed armed(n);
            r = d->Proc(&page, &rec.basic);
            if (!armed.fired()) {
                EXPECT_EQ(r, 0);
                d->Release();
                break;
            }
        }
        // A failed entry of the live-object registry costs nothing here: the inner detectors are
        // never a caller's handle.
        EXPECT_TRUE(r == 0 || r == Mrl::MRL_NOMEM || r == Mrl::MRL_E_NOMEMORY) << n << ": " << r;
        d->Release();
        ASSERT_LT(n, 10000);
    }
}

TEST(DetectorAllocationFailures, EdgePointFunctionsLeaveTheirArrays) {
    std::vector<long> a{5, 1, 9, 3, 7, 2, 8};
    const std::vector<long> before = a;
    {
        Armed armed(0);
        EXPECT_FALSE(revise_median(a.data(), long(a.size()), 3));
    }
    EXPECT_EQ(a, before);
    {
        Armed armed(0);
        EXPECT_FALSE(revise_median_ex(a.data(), long(a.size()), 3));
    }
    EXPECT_EQ(a, before);
    std::vector<long> out{42};
    long contact = -1;
    {
        Armed armed(0);
        EXPECT_FALSE(get_outline(a.data(), 0, 6, out, contact));
    }
    EXPECT_EQ(out, std::vector<long>{42});
}

} // namespace
