// The document-finding steps inside the real libPixvoMRT4.so, loaded by file: raw two-sided pages
// of skewed and level checks on a dark backing come out upright and cut to the paper, whole and in
// strips with the same bytes, and the cut-out takes the output rectangle.
#include "CornerPages.h"
#include "LoadedChain.h"
#include "PixvoKorrin/Records.h"
#include "TestPath.h"

#include <gtest/gtest.h>
#include <dlfcn.h>

#include <cstdio>
#include <map>

using namespace Mrl::Pixvo;
using namespace Mrl::Pixvo::MRT4;
using corners::DarkPair;

namespace {

using Library = corners::LoadedChain;

Library& library() {
    static Library l(pellix_test_path("Mrt4CornerChainTests", "PIXVO_MRT4_LIBRARY"));
    return l;
}

const DarkPair& pair(double skew) {
    static std::map<double, DarkPair> cache;
    auto it = cache.find(skew);
    if (it == cache.end())
        it = cache.emplace(skew, corners::darkPair(skew, 1, 200, 40)).first;
    return it->second;
}

// The scanner's raw rows: front samples at even places, the back's reversed at odd ones.
CImg rawRows(const DarkPair& p) {
    const long w = p.front.width, h = p.front.height;
    CImg raw;
    raw.createImg(2 * w, h, 2 * w, 8, 1, Mrl::PIXEL_ORDER, p.front.xdpi, p.front.ydpi);
    for (long y = 0; y < h; ++y) {
        unsigned char* row = raw.getImage() + y * 2 * w;
        const uint8_t* f = p.front.pixels.data() + y * p.front.stride;
        const uint8_t* b = p.back.pixels.data() + y * p.back.stride;
        for (long i = 0; i < w; ++i) {
            row[2 * i] = f[i];
            row[2 * w - 1 - 2 * i] = b[i];
        }
    }
    return raw;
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

struct Records {
    tagFILTERDUPLEXINFO record{};
    tagDETECT4POINTSINFO points[2]{};
    Records(const DarkPair& p, bool skew) {
        record.ulSize = sizeof record;
        record.scanInfo = desc(p.front.width, p.front.height, p.front.ydpi);
        record.outputInfo = record.scanInfo;
        for (int s = 0; s < 2; ++s) {
            record.normal[s].ulSize = 168;
            record.normal[s].bSkewCorrection = skew;
            record.normal[s].bAutoSize = skew;
            record.special[s].ulSize = 104;
            points[s].ulSize = sizeof points[s];
            record.special[s].pDetect4PointsInfo = &points[s];
        }
    }
    Records(const Records&) = delete;
};

using Sides = Library::Sides;
using corners::same;

Sides run(void* chain, const CImg& raw, tagFILTERDUPLEXINFO& record, long strip) {
    return library().run(chain, raw, record, strip);
}

struct CornerChain : ::testing::Test {
    void* chain = nullptr;
    void SetUp() override {
        ASSERT_TRUE(library().ready()) << dlerror();
        chain = library().create();
        ASSERT_NE(chain, nullptr);
    }
    void TearDown() override { library().destroy(chain); }
};

} // namespace

class SkewedChecks : public CornerChain, public ::testing::WithParamInterface<double> {};

TEST_P(SkewedChecks, ComeOutUprightAndCutToThePaperWholeAndInStrips) {
    const double skew = GetParam();
    const DarkPair& p = pair(skew);
    const CImg raw = rawRows(p);
    Records r(p, true);
    const Sides whole = run(chain, raw, r.record, 0);
    ASSERT_EQ(whole.result, 0);
    // A level page is cut to its box; a skewed one is turned upright and cut to the paper, whose
    // corners the outline step finds within 4 px.
    const bool level = skew == 0;
    const double slide = 2 * 4.0;
    for (int s = 0; s < 2; ++s) {
        const CImg& page = s == 0 ? whole.front : whole.back;
        const auto& t = s == 0 ? p.front.truth : p.back.truth;
        ASSERT_FALSE(page.isNull());
        const double e = corners::uprightError(page);
        std::printf("chain, skew %.1f deg, %s: %ld x %ld, paper edges within +-%.1f px of upright\n", skew,
                    s == 0 ? "front" : "back", page.getWidth(), page.getHeight(), e);
        if (level) {
            EXPECT_NEAR(double(page.getWidth()), t.right - t.left, 2.0);
            EXPECT_NEAR(double(page.getHeight()), t.bottom - t.top, 2.0);
        } else {
            EXPECT_LE(e, 2.0);
            EXPECT_NEAR(double(page.getWidth()), p.paperWidthPx, slide);
            EXPECT_NEAR(double(page.getHeight()), p.paperHeightPx, slide);
        }
    }
    const tagDETECT4POINTSINFO found[2] = {r.points[0], r.points[1]};
    // First, middles and last strip, and the same page again on the same chain: the same bytes
    // and the same corners.
    for (long strip : {64L, 100L, 333L}) {
        Records again(p, true);
        const Sides parts = run(chain, raw, again.record, strip);
        ASSERT_EQ(parts.result, 0) << strip;
        EXPECT_TRUE(same(parts.front, whole.front)) << strip;
        EXPECT_TRUE(same(parts.back, whole.back)) << strip;
        EXPECT_TRUE(corners::sameRecord(again.points[0], found[0])) << strip;
        EXPECT_TRUE(corners::sameRecord(again.points[1], found[1])) << strip;
    }
    Records second(p, true);
    const Sides repeat = run(chain, raw, second.record, 0);
    ASSERT_EQ(repeat.result, 0);
    EXPECT_TRUE(same(repeat.front, whole.front));
    EXPECT_TRUE(same(repeat.back, whole.back));
}

INSTANTIATE_TEST_SUITE_P(Generated, SkewedChecks, ::testing::Values(0.0, 0.5, -0.5, 0.8, 1.5, 3.0, -2.0));

TEST_F(CornerChain, WithoutSkewCorrectionTheCutOutTakesTheOutputRectangle) {
    const DarkPair& p = pair(1.5);
    const CImg raw = rawRows(p);
    Records r(p, false);
    r.record.outputInfo.lXpos = 30;
    r.record.outputInfo.lYpos = 12;
    r.record.outputInfo.lWidth = 600;
    r.record.outputInfo.lHeight = 300;
    const Sides whole = run(chain, raw, r.record, 0);
    ASSERT_EQ(whole.result, 0);
    ASSERT_EQ(whole.front.getWidth(), 600);
    ASSERT_EQ(whole.front.getHeight(), 300);
    for (long y = 0; y < 300; ++y)
        ASSERT_EQ(std::memcmp(whole.front.getImage() + y * whole.front.getSync(),
                              p.front.pixels.data() + (y + 12) * p.front.stride + 30, 600),
                  0)
            << y;
    // The corners were found all the same.
    long c[8];
    corners::corners8(r.points[0], c);
    EXPECT_LE(corners::cornerError(p.front.truth, c), 4.0);
    Records again(p, false);
    again.record.outputInfo = r.record.outputInfo;
    const Sides parts = run(chain, raw, again.record, 64);
    ASSERT_EQ(parts.result, 0);
    EXPECT_TRUE(same(parts.front, whole.front));
    EXPECT_TRUE(same(parts.back, whole.back));
}

TEST_F(CornerChain, APageWithoutADocumentFailsAndLeavesTheOutputs) {
    DarkPair p = pair(0.0);
    std::fill(p.front.pixels.begin(), p.front.pixels.end(), 20);
    std::fill(p.back.pixels.begin(), p.back.pixels.end(), 20);
    const CImg raw = rawRows(p);
    Records r(p, true);
    const Sides out = run(chain, raw, r.record, 0);
    EXPECT_EQ(out.result, 2);
    EXPECT_TRUE(out.front.isNull());
    EXPECT_TRUE(out.back.isNull());
}
