// The type-8 slant-and-size detector through its phases on generated sides: corners, rectangle and
// slant against the truth, strips against the whole page, the dispatch rules, refusals and handles.
#include "DetectSlantAndSizeEx_OneRadiate.h"
#include "Sides.h"
#include "MrlIp/MrlIp.h"

#include <gtest/gtest.h>

#include <cstring>

using Mrl::Ip::CDetectSlantAndSize_OneRadiate;
using Mrl::Ip::CDetectSlantAndSizeBase;

namespace {

tagDETECTSLANTSIZEEX_ONERADIATE record(int32_t phase, uint32_t flags = 7) {
    tagDETECTSLANTSIZEEX_ONERADIATE r{};
    r.basic.dwSize = sizeof r;
    r.basic.dwType = 8;
    r.basic.dwPhase = phase;
    r.basic.dwResultFlags = flags;
    for (int64_t& v : r.sensorPos)
        v = -1;
    r.margin[0] = r.margin[1] = r.margin[2] = r.margin[3] = -1;
    return r;
}

tagMRLIMAGEINFO desc(mrlsynth::ScannedSide& s, long y, long n) {
    tagMRLIMAGEINFO d{};
    d.dwSize = sizeof d;
    d.lpImage = s.pixels.data() + y * s.sync;
    d.lWidth = s.width;
    d.lHeight = n;
    d.lSync = s.sync;
    d.tImageSize = static_cast<uint64_t>(s.sync * n);
    d.lBps = 8;
    d.lSpp = s.bits == 24 ? 3 : 1;
    d.dwRGBOrder = s.planeOrder ? 1 : 0;
    d.lXResolution = s.xdpi;
    d.lYResolution = s.ydpi;
    return d;
}

struct Outcome {
    long status = 0;
    tagDETECTSLANTSIZEEX_ONERADIATE rec{};
};

// Phase 0, the strips (phases 1, 2, 3) or one phase 5, then phase 6 when strips were fed.
Outcome run(mrlsynth::ScannedSide& s, long strip) {
    Outcome o;
    CDetectSlantAndSize_OneRadiate d;
    o.rec = record(0);
    tagMRLIMAGEINFO page = desc(s, 0, s.height);
    if (strip <= 0) {
        o.rec.basic.dwPhase = 5;
        o.status = d.Proc(&page, &o.rec.basic);
        return o;
    }
    o.status = d.Proc(&page, &o.rec.basic);
    if (o.status != 0)
        return o;
    for (long y = 0; y < s.height; y += strip) {
        const long n = std::min(strip, s.height - y);
        tagMRLIMAGEINFO part = desc(s, y, n);
        o.rec.basic.dwPhase = y == 0 ? 1 : (y + n >= s.height ? 3 : 2);
        o.status = d.Proc(&part, &o.rec.basic);
        if (o.status != 0)
            return o;
    }
    o.rec.basic.dwPhase = 6;
    o.status = d.Proc(&page, &o.rec.basic);
    return o;
}

TEST(OneRadiateDetector, CornersRectangleAndSlantOnGeneratedSides) {
    for (double skew : {0.0, 2.5, -4.0, 8.0}) {
        mrlsynth::SideSpec spec;
        spec.skewDeg = skew;
        spec.topMm = skew < 0 ? 30 : 15;
        spec.imageHeightMm = 120;
        mrlsynth::ScannedSide& s = sides::side(spec);
        const Outcome o = run(s, 64);
        ASSERT_EQ(o.status, 0) << skew;
        const tagDETECTSLANTSIZEEXBASIC& b = o.rec.basic;
        // The shadowed top edge lies where the plate starts to darken: above the truth by the
        // shadow and a fifth of the comparison distance, then J (11 px) inside.
        const double up = s.truth.shadowLines + 11.0 / 5;
        const auto& t = s.truth.corners;
        printf("skew %.1f: left top (%ld, %ld), edge-rule truth before the margin (%.1f, %.1f); slant %.3f\n", skew, b.leftTop.x, b.leftTop.y,
               t[0][0], t[0][1] - up, sides::slantDegrees(b.slantVector));
        EXPECT_NEAR(sides::slantDegrees(b.slantVector), s.truth.skewDeg, 0.2);
        EXPECT_NEAR(double(b.leftTop.y), t[0][1] - up + 11, 4.0);
        EXPECT_NEAR(double(b.rightTop.y), t[1][1] - up + 11, 4.0);
        // An upright sheet's corners lie J/2 inside its sides.
        const double side = skew == 0 ? 5.5 : 11;
        EXPECT_NEAR(double(b.rightBottom.x), t[2][0] - side, 4.0);
        EXPECT_NEAR(double(b.leftBottom.x), t[3][0] + side, 4.0);
        EXPECT_GT(b.rectSize.x, long(s.truth.right - s.truth.left) - 40);
        EXPECT_GT(b.rectSize.y, long(s.truth.bottom - s.truth.top) - 50);
    }
}

TEST(OneRadiateDetector, StripsAndWholePageAgree) {
    mrlsynth::SideSpec spec;
    spec.skewDeg = 3;
    mrlsynth::ScannedSide& s = sides::side(spec);
    const Outcome whole = run(s, 0);
    ASSERT_EQ(whole.status, 0);
    for (long strip : {1L, 7L, 64L}) {
        const Outcome part = run(s, strip);
        ASSERT_EQ(part.status, 0);
        EXPECT_EQ(std::memcmp(&part.rec.basic.rectXY, &whole.rec.basic.rectXY, 112), 0) << strip;
    }
}

TEST(OneRadiateDetector, DispatchAndRefusals) {
    mrlsynth::SideSpec spec;
    mrlsynth::ScannedSide& s = sides::side(spec);
    tagMRLIMAGEINFO page = desc(s, 0, s.height);
    for (uint32_t size : {223u, 225u}) {
        CDetectSlantAndSize_OneRadiate d;
        auto r = record(0);
        r.basic.dwSize = size;
        EXPECT_EQ(d.Proc(&page, &r.basic), 87) << size;
    }
    {
        CDetectSlantAndSize_OneRadiate d;
        auto r = record(0);
        r.dwMode = 2;
        EXPECT_EQ(d.Proc(&page, &r.basic), 120);
        // Strips without an inner detector.
        r.dwMode = 0;
        r.basic.dwPhase = 1;
        EXPECT_EQ(d.Proc(&page, &r.basic), 1);
        // Phase 4 is not the dispatcher's: 87, and stored.
        r.basic.dwPhase = 4;
        EXPECT_EQ(d.Proc(&page, &r.basic), 87);
        EXPECT_EQ(d.lastPhase(), 4);
        r.basic.dwPhase = -3;
        EXPECT_EQ(d.Proc(&page, &r.basic), 87);
    }
    {
        // Flags 0: a successful result writes nothing; a second phase 5 only asks for the result,
        // and the plain detector is released by then.
        CDetectSlantAndSize_OneRadiate d;
        auto r = record(5, 0);
        r.basic.rectXY = {-5, -6};
        r.basic.leftTop = {-7, -8};
        EXPECT_EQ(d.Proc(&page, &r.basic), 0);
        EXPECT_EQ(r.basic.rectXY.x, -5);
        EXPECT_EQ(r.basic.leftTop.y, -8);
        EXPECT_EQ(d.lastPhase(), 5);
        EXPECT_EQ(d.Proc(&page, &r.basic), int32_t(0x80000008u));
    }
    {
        // A second phase 0 replaces the inner detector; one left holding its plain detector is
        // released with it (the leak check of the sanitizer tree sees the rest).
        auto* d = new CDetectSlantAndSize_OneRadiate;
        auto r = record(0);
        EXPECT_EQ(d->Proc(&page, &r.basic), 0);
        const void* first = d->inner();
        EXPECT_EQ(d->Proc(&page, &r.basic), 0);
        EXPECT_NE(d->inner(), nullptr);
        EXPECT_FALSE(CDetectSlantAndSizeBase::IsLive(first) && first != d->inner());
        EXPECT_TRUE(CDetectSlantAndSizeBase::IsLive(d));
        d->Release();
        EXPECT_FALSE(CDetectSlantAndSizeBase::IsLive(d));
    }
}

} // namespace
