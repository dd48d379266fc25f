// The from-frame detector as the duplex chain drives it (mode 33, one profile entry per column,
// result flags 7, phases 0, 6 and 4) on outlines of generated duplex pairs, and its record rules.
#include "DetectSlantAndSizeEx_FromFrame.h"
#include "DetectSlantAndSizeEx_OneRadiate2.h"
#include "MrlIp/DetectSlantAndSizeEx.h"
#include "Outlines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

using Mrl::Ip::CDetectSlantAndSize_FromFrame;
using FrameRecord = tagDETECTSLANTSIZEEX_FROMFRAME;

namespace {

FrameRecord chainRecord(const outlines::Profiles& p, uint32_t mode = 33) {
    FrameRecord r;
    std::memset(&r, 0, sizeof r);
    r.basic.dwSize = sizeof r;
    r.basic.dwType = 10;
    r.basic.dwResultFlags = 7;
    r.dwMode = mode;
    r.dwCount = uint32_t(p.nearEdge.size());
    r.pNear = p.nearEdge.data();
    r.pFar = p.farEdge.data();
    return r;
}

tagMRLIMAGEINFO description(long width, long height, long dpi) {
    tagMRLIMAGEINFO d{};
    d.dwSize = 104;
    d.lWidth = width;
    d.lHeight = height;
    d.lBps = 8;
    d.lSpp = 1;
    d.lSync = width;
    d.lXResolution = d.lYResolution = dpi;
    return d;
}

// Phases 0, 6, 4; the code of phase 6.
int32_t runChain(FrameRecord& r, tagMRLIMAGEINFO* image) {
    r.basic.dwPhase = 0;
    EXPECT_EQ(DetectSlantAndSizeEx(image, &r.basic), 0);
    r.basic.dwPhase = 6;
    const int32_t code = DetectSlantAndSizeEx(image, &r.basic);
    r.basic.dwPhase = 4;
    EXPECT_EQ(DetectSlantAndSizeEx(image, &r.basic), 0);
    EXPECT_EQ(r.basic.hDetect, nullptr);
    return code;
}

struct Errors {
    double corners = 0;  // largest distance
    double along = 0;    // largest error along the top and bottom edges
    double across = 0;   // largest distance from the true top or bottom edge's line
    double slant = 0;
};

// Corners in the order left-top, right-top, left-bottom, right-bottom against the truth's
// top-left, top-right, bottom-left, bottom-right, dy lines lower.
Errors errorsOf(const FrameRecord& r, const mrlsynth::SideTruth& t, double dy) {
    Errors e;
    const Mrl::tagPOINT* found[4] = {&r.basic.leftTop, &r.basic.rightTop, &r.basic.leftBottom, &r.basic.rightBottom};
    const int truth[4] = {0, 1, 3, 2};
    for (int k = 0; k < 4; ++k) {
        const double* c = t.corners[truth[k]];
        e.corners = std::max(e.corners, outlines::distance(*found[k], c, dy));
        const double a = t.skewDeg * 3.141592653589793 / 180.0;
        const double ex = double(found[k]->x) + 0.5 - c[0], ey = double(found[k]->y) + 0.5 - (c[1] + dy);
        e.along = std::max(e.along, std::fabs(ex * std::cos(a) + ey * std::sin(a)));
        e.across = std::max(e.across, std::fabs(-ex * std::sin(a) + ey * std::cos(a)));
    }
    e.slant = std::fabs(outlines::degrees(r.basic.slantVector) - t.skewDeg);
    return e;
}

// Nearest-corner distance, for the corner naming of mode 32.
double unorderedError(const FrameRecord& r, const mrlsynth::SideTruth& t) {
    const Mrl::tagPOINT* found[4] = {&r.basic.leftTop, &r.basic.rightTop, &r.basic.leftBottom, &r.basic.rightBottom};
    double worst = 0;
    for (const auto& c : t.corners) {
        double best = 1e300;
        for (const Mrl::tagPOINT* q : found)
            best = std::min(best, outlines::distance(*q, c));
        worst = std::max(worst, best);
    }
    return worst;
}

} // namespace

// The smoothing window (one millimetre either side) stays within the outline: the ends keep their
// corners, so these lie within 2 px along the top and bottom edges.
TEST(FromFrameDetector, ChainOutlinesOfGeneratedDuplexPairs) {
    struct Case {
        double skew;
        int dpi;
        long offset;
        double heightMm;
    };
    double worst[3] = {0, 0, 0};
    for (const Case& c : {Case{1, 300, 0, 69.85}, Case{2, 300, -12, 69.85}, Case{3, 300, 0, 69.85},
                          Case{5, 300, 24, 69.85}, Case{-1, 300, 12, 69.85}, Case{-3, 300, 0, 69.85},
                          Case{-5, 300, 0, 69.85}, Case{2.5, 200, 0, 69.85}, Case{-4, 200, 8, 69.85},
                          Case{1.2, 200, 6, 250}}) {
        const mrlsynth::DuplexPair& p = outlines::pair(c.skew, c.dpi, c.offset, c.heightMm);
        const outlines::Profiles prof = outlines::combined(p);
        FrameRecord r = chainRecord(prof);
        tagMRLIMAGEINFO page = description(p.front.width, p.front.height, c.dpi);
        ASSERT_EQ(runChain(r, &page), 0);
        // The merged outline lies in the lower side's lines.
        const Errors e = errorsOf(r, p.front.truth, double(std::max(c.offset, 0L)));
        std::printf("skew %+.1f at %d dpi, %.0f mm high, offset %ld: slant (%ld, %ld) %+.3f deg, off by %.3f; "
                    "corners within %.2f px (%.2f along the top and bottom edges, %.2f across)\n",
                    c.skew, c.dpi, c.heightMm, c.offset, r.basic.slantVector.x, r.basic.slantVector.y,
                    outlines::degrees(r.basic.slantVector), e.slant, e.corners, e.along, e.across);
        EXPECT_LE(e.slant, 0.2) << c.skew;
        // The slant's error over half a page, the integer intercepts and the truncated crossing
        // add up to a little over 2 px here.
        EXPECT_LE(e.across, 2.5) << c.skew;
        EXPECT_LE(e.along, 2.0) << c.skew;
        // The rectangle is the box around the smoothed outline.
        EXPECT_NEAR(double(r.basic.rectXY.y), p.front.truth.top + double(std::max(c.offset, 0L)), 2.0);
        EXPECT_NEAR(double(r.basic.rectXY.y + r.basic.rectSize.y), p.front.truth.bottom + double(std::max(c.offset, 0L)), 2.0);
        worst[0] = std::max(worst[0], e.slant);
        worst[1] = std::max(worst[1], e.across);
        worst[2] = std::max(worst[2], e.along);
    }
    std::printf("worst: slant %.3f deg, corners %.2f px across the top and bottom edges, %.2f px along them\n",
                worst[0], worst[1], worst[2]);
}

// The straight-document check takes a page as level only while its first and its last column each
// hold more than 60 mm of a side edge: below about a tenth of a degree at 200 dpi and a twentieth
// at 300 dpi. The box corners are then within 2 px; a fifth of a degree keeps its slant, also on a
// page higher than 60 mm.
TEST(FromFrameDetector, OnlyANearlyLevelPageCountsAsLevel) {
    struct Case {
        double skew;
        int dpi;
        double heightMm;
        bool level;
    };
    for (const Case& c : {Case{0.05, 200, 69.85, true}, Case{-0.05, 200, 69.85, true}, Case{0.03, 300, 69.85, true},
                          Case{0.2, 300, 69.85, false}, Case{-0.2, 300, 69.85, false}, Case{0.2, 200, 69.85, false},
                          Case{-0.5, 300, 69.85, false}, Case{0.8, 300, 120, false}}) {
        const mrlsynth::DuplexPair& p = outlines::pair(c.skew, c.dpi, 0, c.heightMm);
        const outlines::Profiles prof = outlines::combined(p);
        FrameRecord r = chainRecord(prof);
        tagMRLIMAGEINFO page = description(p.front.width, p.front.height, c.dpi);
        ASSERT_EQ(runChain(r, &page), 0);
        const Errors e = errorsOf(r, p.front.truth, 0);
        std::printf("skew %+.2f at %d dpi: slant (%ld, %ld), corners within %.2f px\n", c.skew, c.dpi,
                    r.basic.slantVector.x, r.basic.slantVector.y, e.corners);
        if (c.level) {
            EXPECT_EQ(r.basic.slantVector.x, 0) << c.skew;
            EXPECT_EQ(r.basic.slantVector.y, 1) << c.skew;
        } else {
            EXPECT_NE(r.basic.slantVector.x, 0) << c.skew;
            EXPECT_NE(r.basic.slantVector.y, 0) << c.skew;
        }
        EXPECT_LE(e.slant, 0.2) << c.skew;
        EXPECT_LE(e.corners, 2.5) << c.skew;
    }
}

// A level page: the straight-document check leaves no slant, and the corners are the box's. In
// image orientation (mode 33) the exchanged no-slant vector reads (0, 1).
TEST(FromFrameDetector, LevelPageGetsNoSlantAndItsBox) {
    const mrlsynth::DuplexPair& p = outlines::pair(0, 300, 0);
    const outlines::Profiles prof = outlines::combined(p);
    FrameRecord r = chainRecord(prof);
    tagMRLIMAGEINFO page = description(p.front.width, p.front.height, 300);
    ASSERT_EQ(runChain(r, &page), 0);
    EXPECT_EQ(r.basic.slantVector.x, 0);
    EXPECT_EQ(r.basic.slantVector.y, 1);
    EXPECT_LE(errorsOf(r, p.front.truth, 0).corners, 1.0);
    EXPECT_EQ(r.basic.leftTop.x, r.basic.rectXY.x);
    EXPECT_EQ(r.basic.leftTop.y, r.basic.rectXY.y);
    EXPECT_EQ(r.basic.rightBottom.x, r.basic.rectXY.x + r.basic.rectSize.x - 1);
    EXPECT_EQ(r.basic.rightBottom.y, r.basic.rectXY.y + r.basic.rectSize.y - 1);

    // Profiles along the rows (mode 32): the same page, the plain no-slant vector.
    const outlines::Profiles rows = outlines::ofTruth(p.front.truth, p.front.width, p.front.height, false);
    FrameRecord r32 = chainRecord(rows, 32);
    ASSERT_EQ(runChain(r32, &page), 0);
    EXPECT_EQ(r32.basic.slantVector.x, 1);
    EXPECT_EQ(r32.basic.slantVector.y, 0);
    // Mode 32 reports values as x and positions as y; its first corner, named left-top, is the
    // corner set's (left, bottom).
    EXPECT_LE(unorderedError(r32, p.front.truth), 1.0);
    EXPECT_EQ(r32.basic.leftTop.x, r32.basic.rectXY.x);
    EXPECT_EQ(r32.basic.leftTop.y, r32.basic.rectXY.y + r32.basic.rectSize.y - 1);
}

// The same outline handed over along the rows (mode 32) gives its slant and corners too.
TEST(FromFrameDetector, RowProfilesGiveTheColumnProfilesAnswer) {
    for (double skew : {1.0, -2.0, 4.0}) {
        const mrlsynth::DuplexPair& p = outlines::pair(skew, 300, 0);
        tagMRLIMAGEINFO page = description(p.front.width, p.front.height, 300);
        const outlines::Profiles rows = outlines::ofTruth(p.front.truth, p.front.width, p.front.height, false);
        FrameRecord r = chainRecord(rows, 32);
        ASSERT_EQ(runChain(r, &page), 0);
        const Errors e = errorsOf(r, p.front.truth, 0);
        const double u = unorderedError(r, p.front.truth);
        std::printf("rows, skew %+.1f: slant (%ld, %ld) off by %.3f deg; corners within %.2f px\n", skew,
                    r.basic.slantVector.x, r.basic.slantVector.y, e.slant, u);
        EXPECT_LE(u, 2.5);
        EXPECT_LE(e.slant, 0.2);
    }
}

TEST(FromFrameDetector, RecordRules) {
    std::vector<int64_t> nearEdge(50, 10), farEdge(50, 90);
    outlines::Profiles prof{nearEdge, farEdge};
    struct Case {
        const char* what;
        uint32_t mode, count, flags;
        bool nullNear;
        int32_t code;
    };
    for (const Case& c : {Case{"flags 0 with null arrays", 33, 50, 0, true, 0}, Case{"mode 31", 31, 50, 7, false, 120},
                          Case{"mode 34", 34, 50, 1, false, 120}, Case{"null array", 33, 50, 2, true, 87},
                          Case{"zero count", 33, 0, 7, false, 87}, Case{"flags 8 only", 99, 0, 8, true, 0}}) {
        FrameRecord r = chainRecord(prof);
        r.dwMode = c.mode;
        r.dwCount = c.count;
        r.basic.dwResultFlags = c.flags;
        if (c.nullNear)
            r.pNear = nullptr;
        r.basic.leftTop = {-7, -7};
        r.basic.slantVector = {-7, -7};
        const FrameRecord before = r;
        CDetectSlantAndSize_FromFrame d;
        EXPECT_EQ(d.Proc(nullptr, &r.basic), 0) << c.what;  // phase 0
        r.basic.dwPhase = 6;
        EXPECT_EQ(d.Proc(nullptr, &r.basic), c.code) << c.what;
        r.basic.dwPhase = 0;
        EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0) << c.what << ": the record is left as it was";
    }
}

// Mode 32 with a slant whose x is the larger: the first corner is the left-top one; mode 33 turns
// the slant and exchanges every coordinate.
TEST(FromFrameDetector, ModesExchangeCoordinates) {
    const mrlsynth::DuplexPair& p = outlines::pair(3, 300, 0);
    const outlines::Profiles rows = outlines::ofTruth(p.front.truth, p.front.width, p.front.height, false);
    FrameRecord r32 = chainRecord(rows, 32), r33 = chainRecord(rows, 33);
    CDetectSlantAndSize_FromFrame d;
    r32.basic.dwPhase = r33.basic.dwPhase = 6;
    ASSERT_EQ(d.Proc(nullptr, &r32.basic), 0);
    ASSERT_EQ(d.Proc(nullptr, &r33.basic), 0);
    ASSERT_GT(r32.basic.slantVector.x, r32.basic.slantVector.y);
    EXPECT_EQ(r33.basic.slantVector.x, r32.basic.slantVector.y);
    EXPECT_EQ(r33.basic.slantVector.y, r32.basic.slantVector.x);
    // With the slant exchanged the corners are named from the other end: every point is still one
    // of mode 32's, its coordinates exchanged.
    const Mrl::tagPOINT* a[4] = {&r32.basic.leftTop, &r32.basic.rightTop, &r32.basic.leftBottom, &r32.basic.rightBottom};
    const Mrl::tagPOINT* b[4] = {&r33.basic.leftTop, &r33.basic.rightTop, &r33.basic.leftBottom, &r33.basic.rightBottom};
    for (const Mrl::tagPOINT* q : b) {
        bool found = false;
        for (const Mrl::tagPOINT* o : a)
            found = found || (q->x == o->y && q->y == o->x);
        EXPECT_TRUE(found) << q->x << "," << q->y;
    }
    EXPECT_EQ(r33.basic.rectXY.x, r32.basic.rectXY.y);
    EXPECT_EQ(r33.basic.rectSize.x, r32.basic.rectSize.y);
}

TEST(FromFrameDetector, Resolutions) {
    const mrlsynth::DuplexPair& p = outlines::pair(2, 300, 0);
    const outlines::Profiles prof = outlines::combined(p);
    // Without any image the detector works at 100 x 100 dpi: the median window and the segment
    // lengths follow, and the long edges still give the slant.
    {
        FrameRecord r = chainRecord(prof);
        ASSERT_EQ(runChain(r, nullptr), 0);
        EXPECT_NEAR(outlines::degrees(r.basic.slantVector), 2.0, 0.2);
        CDetectSlantAndSize_FromFrame d;
        EXPECT_EQ(d.xres(), 100);
        EXPECT_EQ(d.yres(), 100);
        r.basic.dwPhase = 6;
        EXPECT_EQ(d.Proc(nullptr, &r.basic), 0);
        EXPECT_EQ(d.xres(), 100);
    }
    // Resolutions reach the algorithm cut to 16 bits: 65536 + 300 works as 300; a cut of 0 or one
    // that reads negative is refused.
    FrameRecord base = chainRecord(prof);
    tagMRLIMAGEINFO page = description(p.front.width, p.front.height, 300);
    ASSERT_EQ(runChain(base, &page), 0);
    struct Case {
        long xres, yres;
        int32_t code;
    };
    for (const Case& c : {Case{65536 + 300, 300, 0}, Case{300, 65536, 87}, Case{0, 300, 87}, Case{40000, 300, 87},
                          Case{300, -1, 87}}) {
        FrameRecord r = chainRecord(prof);
        tagMRLIMAGEINFO img = description(p.front.width, p.front.height, 300);
        img.lXResolution = c.xres;
        img.lYResolution = c.yres;
        EXPECT_EQ(runChain(r, &img), c.code) << c.xres << "x" << c.yres;
        if (c.code == 0)
            EXPECT_EQ(std::memcmp(&r.basic.rectXY, &base.basic.rectXY, 112), 0);
        else
            EXPECT_EQ(r.basic.slantVector.x, 0);
    }
}

// Only as much of the record as its size says is read and written.
TEST(FromFrameDetector, RecordSizeLimitsTheCopy) {
    const mrlsynth::DuplexPair& p = outlines::pair(1, 300, 0);
    const outlines::Profiles prof = outlines::combined(p);
    FrameRecord r = chainRecord(prof);
    r.basic.dwSize = 160;  // the far array lies beyond
    CDetectSlantAndSize_FromFrame d;
    r.basic.dwPhase = 6;
    EXPECT_EQ(d.Proc(nullptr, &r.basic), 87);
    // Flags 0: nothing is looked at; the record comes back as it was.
    r.basic.dwResultFlags = 0;
    const FrameRecord before = r;
    EXPECT_EQ(d.Proc(nullptr, &r.basic), 0);
    EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
}

// Phases 1-3 are refused by the entry point; phase 1 on an empty record creates the detector.
TEST(FromFrameDetector, BandPhasesAreRefused) {
    std::vector<int64_t> n(10, 1), f(10, 5);
    outlines::Profiles prof{n, f};
    FrameRecord r = chainRecord(prof);
    r.basic.dwPhase = 1;
    EXPECT_EQ(DetectSlantAndSizeEx(nullptr, &r.basic), 87);
    ASSERT_NE(r.basic.hDetect, nullptr);
    EXPECT_EQ(ReleaseSlantSizeExHandle(&r.basic), 0);
    EXPECT_EQ(r.basic.hDetect, nullptr);
}

