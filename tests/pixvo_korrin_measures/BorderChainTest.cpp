// Border removal inside the real libPixvoMRT4.so, loaded by file, with the edge lists the duplex
// outline step keeps: raw two-sided checks skewed on a dark backing come out with everything outside
// the paper painted white and the paper's own pixels as they were, whole and in strips.
#include "CornerPages.h"
#include "LoadedChain.h"
#include "MrlSynth/ScannedSide.h"
#include "PixvoKorrin/Records.h"
#include "TestPath.h"

#include <gtest/gtest.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <map>

using namespace Mrl::Pixvo;
using namespace Mrl::Pixvo::MRT4;
using corners::DarkPair;

namespace {

using Library = corners::LoadedChain;

Library& library() {
    static Library l(pellix_test_path("Mrt4BorderChainTests", "PIXVO_MRT4_LIBRARY"));
    return l;
}

const DarkPair& pair(double skew) {
    static std::map<double, DarkPair> cache;
    auto it = cache.find(skew);
    if (it == cache.end())
        it = cache.emplace(skew, corners::darkPair(skew, 1, 200, 88)).first;
    return it->second;
}

// The scanner's raw rows: front samples at even places, the back's reversed at odd ones.
CImg rawRows(const uint8_t* front, const uint8_t* back, long w, long h, long stride, long dpi) {
    CImg raw;
    raw.createImg(2 * w, h, 2 * w, 8, 1, Mrl::PIXEL_ORDER, dpi, dpi);
    for (long y = 0; y < h; ++y) {
        unsigned char* row = raw.getImage() + y * 2 * w;
        const uint8_t* f = front + y * stride;
        const uint8_t* b = back + y * stride;
        for (long i = 0; i < w; ++i) {
            row[2 * i] = f[i];
            row[2 * w - 1 - 2 * i] = b[i];
        }
    }
    return raw;
}
CImg rawRows(const DarkPair& p) {
    return rawRows(p.front.pixels.data(), p.back.pixels.data(), p.front.width, p.front.height, p.front.stride,
                   p.front.ydpi);
}

Mrl::tagIMAGEINFO desc(long width, long height, long dpi) {
    Mrl::tagIMAGEINFO d{};
    d.dwSize = sizeof d;
    d.lWidth = width;
    d.lHeight = height;
    d.lSync = width;
    d.lBps = 8;
    d.lSpp = 1;
    d.tImageSize = static_cast<unsigned long>(width * height);
    d.lXResolution = d.lYResolution = dpi;
    return d;
}

// Corners found on both sides, no skew correction (the page keeps its geometry), border removal on
// both sides when asked.
struct Records {
    tagFILTERDUPLEXINFO record{};
    tagDETECT4POINTSINFO points[2]{};
    tagREMOVEBORDERINFO border[2]{{16, 0}, {16, 0}};
    Records(const DarkPair& p, bool removeBorder) : Records(p.front.width, p.front.height, p.front.ydpi, removeBorder) {}
    Records(long width, long height, long dpi, bool removeBorder) {
        record.ulSize = sizeof record;
        record.scanInfo = desc(width, height, dpi);
        record.outputInfo = record.scanInfo;
        for (int s = 0; s < 2; ++s) {
            record.normal[s].ulSize = 168;
            record.special[s].ulSize = 104;
            points[s].ulSize = sizeof points[s];
            record.special[s].pDetect4PointsInfo = &points[s];
            if (removeBorder)
                record.special[s].pRemoveBorderInfo = &border[s];
        }
    }
    Records(const Records&) = delete;
};

using Sides = Library::Sides;
using corners::same;

Sides run(void* chain, const CImg& raw, tagFILTERDUPLEXINFO& record, long strip) {
    return library().run(chain, raw, record, strip);
}

// Signed distance of a pixel's centre from the paper's edges (given at `scale` times this page's
// resolution): positive inside.
double inside(const MrlSynth::SideTruth& t, long x, long y, double scale = 1) {
    const double px = (x + 0.5) * scale, py = (y + 0.5) * scale;
    double d = 1e9;
    for (int k = 0; k < 4; ++k) {
        const double* a = t.corners[k];
        const double* b = t.corners[(k + 1) % 4];
        const double ex = b[0] - a[0], ey = b[1] - a[1];
        // Corners run clockwise on the page (lines go down): inside lies to the right of each edge.
        d = std::min(d, (ex * (py - a[1]) - ey * (px - a[0])) / std::hypot(ex, ey));
    }
    return d / scale;
}

// How the masked page differs from the plain one: pixels farther than `band` inside the paper
// that changed, pixels farther than `band` outside that are not white, and the counts of each kind.
struct Verdict {
    long insideChanged = 0, outsideKept = 0, inside = 0, outside = 0;
};

Verdict compare(const CImg& plain, const CImg& masked, const MrlSynth::SideTruth& t, double band, double scale = 1) {
    Verdict v;
    for (long y = 0; y < plain.getHeight(); ++y)
        for (long x = 0; x < plain.getWidth(); ++x) {
            const unsigned char a = plain.getImage()[y * plain.getSync() + x];
            const unsigned char b = masked.getImage()[y * masked.getSync() + x];
            const double d = inside(t, x, y, scale);
            if (d > band) {
                ++v.inside;
                v.insideChanged += a != b;
            } else if (d < -band) {
                ++v.outside;
                v.outsideKept += b != 255;
            }
        }
    return v;
}

struct BorderChain : ::testing::Test {
    void* chain = nullptr;
    void SetUp() override {
        ASSERT_TRUE(library().ready()) << dlerror();
        chain = library().create();
        ASSERT_NE(chain, nullptr);
    }
    void TearDown() override { library().destroy(chain); }
};

} // namespace

class SkewedBorders : public BorderChain, public ::testing::WithParamInterface<double> {};

TEST_P(SkewedBorders, OutsideThePaperIsPaintedAndThePaperKeptWholeAndInStrips) {
    const double skew = GetParam();
    const DarkPair& p = pair(skew);
    const CImg raw = rawRows(p);
    Records plainRecords(p, false);
    const Sides plain = run(chain, raw, plainRecords.record, 0);
    ASSERT_EQ(plain.result, 0);
    Records r(p, true);
    const Sides masked = run(chain, raw, r.record, 0);
    ASSERT_EQ(masked.result, 0);
    // The lens blurs the paper's edge over a pixel or two; the detected outline lies within that.
    const double band = 2.5;
    for (int s = 0; s < 2; ++s) {
        const CImg& a = s == 0 ? plain.front : plain.back;
        const CImg& b = s == 0 ? masked.front : masked.back;
        ASSERT_FALSE(a.isNull());
        ASSERT_EQ(a.getWidth(), b.getWidth());
        ASSERT_EQ(a.getHeight(), b.getHeight());
        const Verdict v = compare(a, b, s == 0 ? p.front.truth : p.back.truth, band);
        std::printf("skew %.1f deg, %s: %ld of %ld paper pixels (more than %.1f px inside) changed, %ld of %ld "
                    "backing pixels (more than %.1f px outside) not painted\n",
                    skew, s == 0 ? "front" : "back", v.insideChanged, v.inside, band, v.outsideKept, v.outside,
                    band);
        EXPECT_GT(v.outside, 10000);
        EXPECT_EQ(v.insideChanged, 0);
        EXPECT_EQ(v.outsideKept, 0);
    }
    // Strips give the same bytes, and so does the same page again on the same chain.
    for (long strip : {64L, 100L, 333L}) {
        Records again(p, true);
        const Sides parts = run(chain, raw, again.record, strip);
        ASSERT_EQ(parts.result, 0) << strip;
        EXPECT_TRUE(same(parts.front, masked.front)) << strip;
        EXPECT_TRUE(same(parts.back, masked.back)) << strip;
    }
    Records second(p, true);
    const Sides repeat = run(chain, raw, second.record, 0);
    ASSERT_EQ(repeat.result, 0);
    EXPECT_TRUE(same(repeat.front, masked.front));
    EXPECT_TRUE(same(repeat.back, masked.back));
}

INSTANTIATE_TEST_SUITE_P(Generated, SkewedBorders, ::testing::Values(0.5, 1.5, 3.0, -2.0));

TEST_F(BorderChain, APageConvertedToAnotherResolutionIsMaskedByItsOwnOutline) {
    const DarkPair& p = pair(-2.0);
    const CImg raw = rawRows(p);
    auto at100 = [&](Records& r) {
        r.record.outputInfo = desc(p.front.width / 2, p.front.height / 2, 100);
    };
    Records plainRecords(p, false);
    at100(plainRecords);
    const Sides plain = run(chain, raw, plainRecords.record, 0);
    ASSERT_EQ(plain.result, 0);
    Records r(p, true);
    at100(r);
    const Sides masked = run(chain, raw, r.record, 0);
    ASSERT_EQ(masked.result, 0);
    ASSERT_EQ(masked.front.getXResolution(), 100);
    for (int s = 0; s < 2; ++s) {
        const Verdict v = compare(s == 0 ? plain.front : plain.back, s == 0 ? masked.front : masked.back,
                                  s == 0 ? p.front.truth : p.back.truth, 2.5, 2.0);
        std::printf("100 dpi, %s: %ld of %ld paper pixels changed, %ld of %ld backing pixels not painted\n",
                    s == 0 ? "front" : "back", v.insideChanged, v.inside, v.outsideKept, v.outside);
        EXPECT_GT(v.outside, 2000);
        EXPECT_EQ(v.insideChanged, 0);
        EXPECT_EQ(v.outsideKept, 0);
    }
    Records again(p, true);
    at100(again);
    const Sides parts = run(chain, raw, again.record, 100);
    ASSERT_EQ(parts.result, 0);
    EXPECT_TRUE(same(parts.front, masked.front));
    EXPECT_TRUE(same(parts.back, masked.back));
}

TEST_F(BorderChain, OnABrightBackingTheOutlineIsTheWholeScanAndOnlyItsFrameIsPainted) {
    // The grey plate reads above the document level everywhere: the outline is the scan's frame.
    mrlsynth::SideSpec spec;
    spec.skewDeg = 2;
    spec.xdpi = spec.ydpi = 200;
    spec.imageHeightMm = 100;
    const mrlsynth::DuplexPair p = mrlsynth::drawDuplexPair(spec, 0);
    const long w = p.front.width, h = p.front.height;
    const CImg raw = rawRows(p.front.pixels.data(), p.back.pixels.data(), w, h, p.front.sync, 200);
    Records plainRecords(w, h, 200, false);
    const Sides plain = run(chain, raw, plainRecords.record, 0);
    ASSERT_EQ(plain.result, 0);
    Records r(w, h, 200, true);
    const Sides masked = run(chain, raw, r.record, 0);
    ASSERT_EQ(masked.result, 0);
    for (int s = 0; s < 2; ++s) {
        const CImg& a = s == 0 ? plain.front : plain.back;
        const CImg& b = s == 0 ? masked.front : masked.back;
        ASSERT_EQ(a.getImageSize(), b.getImageSize());
        long changed = 0, changedInside = 0;
        for (long y = 0; y < a.getHeight(); ++y)
            for (long x = 0; x < a.getWidth(); ++x)
                if (a.getImage()[y * a.getSync() + x] != b.getImage()[y * b.getSync() + x]) {
                    ++changed;
                    changedInside += x > 1 && x < a.getWidth() - 2 && y > 1 && y < a.getHeight() - 2;
                }
        std::printf("bright backing, %s: %ld pixels painted, %ld of them off the scan's outer two lines and "
                    "columns\n",
                    s == 0 ? "front" : "back", changed, changedInside);
        EXPECT_EQ(changedInside, 0);
    }
}

TEST_F(BorderChain, APageAfterATwoSidedOneGetsNoStaleOutline) {
    // After a page with corners on both sides, a page with corners on the front only runs no
    // outline step: its border removal masks nothing rather than by the earlier page's outline.
    const DarkPair& p = pair(1.5);
    const CImg raw = rawRows(p);
    Records first(p, true);
    ASSERT_EQ(run(chain, raw, first.record, 0).result, 0);
    Records plainRecords(p, false);
    plainRecords.record.special[1].pDetect4PointsInfo = nullptr;
    const Sides plain = run(chain, raw, plainRecords.record, 0);
    ASSERT_EQ(plain.result, 0);
    Records frontOnly(p, true);
    frontOnly.record.special[1].pDetect4PointsInfo = nullptr;
    frontOnly.record.special[1].pRemoveBorderInfo = nullptr;
    const Sides out = run(chain, raw, frontOnly.record, 0);
    ASSERT_EQ(out.result, 0);
    EXPECT_TRUE(same(out.front, plain.front));
}
