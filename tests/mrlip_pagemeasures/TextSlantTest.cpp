// Text slant of printed code lines turned to each candidate slope, its refusals, and the rotation
// that measures through it.
#include "PageFixtures.h"

#include "MrlIp/Binalize.h"
#include "MrlIp/RotateImage.h"
#include "MrlSynth/GreyPage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

const int kSlopes[29] = {565, 281, 192, 144, 114, 96, 82, 72, 64, 57, 52, 48, 44, 41, 38,
                         36,  34,  32,  30,  29,  27, 26, 25, 24, 23, 22, 21, 20, 19};

// Printed code lines on white paper, generated once.
const mrlsynth::GreyPage& printed() {
    static const mrlsynth::GreyPage page = [] {
        mrlsynth::GreyPageSettings s;
        s.width = 800;
        s.height = 420;
        s.halftone = false;
        return mrlsynth::MakeGreyPage(s);
    }();
    return page;
}

// The page's lines falling one row every dx pixels to the right (rising for a negative dx).
Page slanted(int dx) {
    const mrlsynth::GreyPage& src = printed();
    const long extra = src.width / std::abs(dx) + 1;
    Page p = grayPage(src.width, src.height + 2 * extra, 255, 300);
    for (long x = 0; x < src.width; ++x) {
        const long shift = extra + (dx > 0 ? x / dx : -(x / -dx));
        for (long y = 0; y < src.height; ++y)
            p.pixels[(y + shift) * p.width + x] = src.pixels[y * src.width + x];
    }
    return p;
}

struct Measure {
    tagBINFUNCINFO bin{};
    tagDETECTTEXTSLANTINFO info{};
    Measure() {
        bin.dwSize = sizeof bin;
        bin.dwMethod = 0;
        bin.lSliceFirst = bin.lSlice = 128;
        info.dwSize = sizeof info;
        info.pBinInfo = &bin;
    }
};

TEST(TextSlant, FindsEveryCandidateSlopeBothWays) {
    for (int sign : {+1, -1})
        for (int dx : kSlopes) {
            Page page = slanted(sign * dx);
            tagMRLIMAGEINFO d = page.desc();
            Measure m;
            ASSERT_EQ(DetectTextSlant(&d, &m.info), 0u);
            EXPECT_DOUBLE_EQ(m.info.dAngle, std::atan(1.0 / (sign * dx))) << sign * dx;
        }
}

TEST(TextSlant, LevelLinesBlankImagesAndNarrowImages) {
    Page level = slanted(100000);
    tagMRLIMAGEINFO d = level.desc();
    Measure m;
    m.info.dAngle = 5;
    ASSERT_EQ(DetectTextSlant(&d, &m.info), 0u);
    EXPECT_EQ(m.info.dAngle, 0.0);
    for (unsigned char v : {255, 0}) {
        Page blank = grayPage(200, 100, v);
        tagMRLIMAGEINFO b = blank.desc();
        Measure k;
        k.info.dAngle = 5;
        ASSERT_EQ(DetectTextSlant(&b, &k.info), 0u);
        EXPECT_EQ(k.info.dAngle, 0.0);
    }
    Page narrow = bitPage(7, 50);
    narrow.setBit(3, 10, 1);
    tagMRLIMAGEINFO n = narrow.desc();
    Measure k;
    ASSERT_EQ(DetectTextSlant(&n, &k.info), 0u);
    EXPECT_EQ(k.info.dAngle, 0.0);
}

TEST(TextSlant, HalvesOnlyFromTwiceTheGivenResolution) {
    // One-pixel lines one pixel apart, falling one row in 19 pixels: unhalved that slope is found;
    // halved, the lines merge and the measure differs.
    Page page = bitPage(400, 120);
    for (long x = 0; x < 400; ++x)
        for (long y = x / 19; y < 120; y += 2)
            page.setBit(x, y, 1);
    double angle[2] = {};
    for (int k = 0; k < 2; ++k) {
        tagMRLIMAGEINFO d = page.desc();
        d.lXResolution = d.lYResolution = 600;
        Measure m;
        m.info.lHalveResolution = k == 0 ? 300 : 301;
        ASSERT_EQ(DetectTextSlant(&d, &m.info), 0u);
        angle[k] = m.info.dAngle;
    }
    EXPECT_DOUBLE_EQ(angle[1], std::atan(1.0 / 19));
    EXPECT_NE(angle[0], angle[1]);
}

// Halving takes the x resolution against twice the given value as whole numbers, whatever their
// signs and sizes.
TEST(TextSlant, HalvingComparesWithTwiceTheGivenValueExactly) {
    Page page = bitPage(400, 120);
    for (long x = 0; x < 400; ++x)
        for (long y = x / 19; y < 120; y += 2)
            page.setBit(x, y, 1);
    const struct {
        int64_t xres, halve;
        bool halved;
    } cases[] = {
        {600, 300, true},
        {599, 300, false},
        {-3, -1, false},
        {-4, -2, true},
        {1, INT64_MIN, true},
        {INT64_MAX, INT64_MAX / 2 + 1, false},
        {INT64_MAX - 1, INT64_MAX / 2, true},
    };
    for (const auto& c : cases) {
        tagMRLIMAGEINFO d = page.desc();
        d.lXResolution = c.xres;
        Measure m;
        m.info.lHalveResolution = c.halve;
        ASSERT_EQ(DetectTextSlant(&d, &m.info), 0u);
        EXPECT_EQ(m.info.dAngle != std::atan(1.0 / 19), c.halved) << c.xres << " against " << c.halve;
    }
}

TEST(TextSlant, Refusals) {
    Page page = grayPage(64, 32);
    tagMRLIMAGEINFO d = page.desc();
    Measure m;
    EXPECT_EQ(DetectTextSlant(&d, nullptr), 87u);
    m.info.dwSize = 39;
    EXPECT_EQ(DetectTextSlant(&d, &m.info), 87u);
    m.info.dwSize = 40;
    m.info.pBinInfo = nullptr;
    EXPECT_EQ(DetectTextSlant(&d, &m.info), 87u);
    // A binarisation that fails leaves nothing to measure: no angle is written.
    Measure bad;
    bad.bin.dwMethod = 99;
    bad.info.dAngle = 7;
    EXPECT_EQ(DetectTextSlant(&d, &bad.info), 87u);
    EXPECT_EQ(bad.info.dAngle, 7);
    tagMRLIMAGEINFO none = d;
    none.lpImage = nullptr;
    Measure k;
    EXPECT_EQ(DetectTextSlant(&none, &k.info), 87u);
    tagMRLIMAGEINFO shortBuffer = d;
    shortBuffer.tImageSize = 100;
    EXPECT_EQ(DetectTextSlant(&shortBuffer, &k.info), 87u);
    tagMRLIMAGEINFO wide = d;
    wide.lBps = 16;
    EXPECT_EQ(DetectTextSlant(&wide, &k.info), 87u);
}

// The rotation measures the slant of its cut-out and turns its corners by it.
TEST(TextSlant, RotationMeasuresThroughIt) {
    Page page = slanted(48);
    tagMRLIMAGEINFO d = page.desc();
    tagROTATEINFO r{};
    r.dwSize = sizeof r;
    r.ptLeftTop = {0, 0};
    r.ptLeftBottom = {0, page.height};
    r.ptRightTop = {page.width, 0};
    r.ptRightBottom = {page.width, page.height};
    r.ptSlant = {1, 0};
    r.lBpp = 8;
    r.lSrcWidth = static_cast<int32_t>(page.width);
    r.bLastData = 1;
    r.dwFlags = 1;
    Measure m;
    r.pTextSlant = &m.info;
    ASSERT_EQ(RotateImage(&d, nullptr, &r), 0);
    EXPECT_DOUBLE_EQ(m.info.dAngle, std::atan(1.0 / 48));
    // Only measured: the record keeps its corners (a copy was turned) and gets no new ones.
    const Mrl::tagPOINT corners[4] = {{0, 0}, {0, page.height}, {page.width, 0}, {page.width, page.height}};
    const Mrl::tagPOINT* kept[4] = {&r.ptLeftTop, &r.ptLeftBottom, &r.ptRightTop, &r.ptRightBottom};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(kept[k]->x, corners[k].x) << k;
        EXPECT_EQ(kept[k]->y, corners[k].y) << k;
        EXPECT_EQ(r.ptNew[k].x, 0) << k;
        EXPECT_EQ(r.ptNew[k].y, 0) << k;
    }

    // Measured and turned: the output's lines are level, the new corners are the output's corners
    // turned back by the angle about their centre, left top, left bottom, right top, right bottom.
    Page out = grayPage(page.width, page.height, 0);
    tagMRLIMAGEINFO o = out.desc();
    r.lDstWidth = static_cast<int32_t>(page.width);
    r.lDstHeight = static_cast<int32_t>(page.height);
    r.bInterpolate = 1;
    r.dwFillMode = 2;
    r.dwFillColor = 255;
    ASSERT_EQ(RotateImage(&d, &o, &r), 0);
    const double a = -std::atan(1.0 / 48);
    EXPECT_EQ(r.lSin, static_cast<int64_t>(std::trunc(std::sin(a) * 1024)));
    EXPECT_EQ(r.lCos, static_cast<int64_t>(std::trunc(std::cos(a) * 1024)));
    const double cx = page.width / 2, cy = page.height / 2;
    auto turned = [&](double x, double y) {
        return Mrl::tagPOINT{static_cast<int64_t>(std::trunc(std::cos(a) * (x - cx) - std::sin(a) * (y - cy) + cx)),
                             static_cast<int64_t>(std::trunc(std::cos(a) * (y - cy) + std::sin(a) * (x - cx) + cy))};
    };
    const Mrl::tagPOINT lt = turned(0, 0), rt = turned(page.width, 0);
    const Mrl::tagPOINT want[4] = {lt, {2 * int64_t(cx) - rt.x, 2 * int64_t(cy) - rt.y}, rt,
                                   {2 * int64_t(cx) - lt.x, 2 * int64_t(cy) - lt.y}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(r.ptNew[k].x, want[k].x) << k;
        EXPECT_EQ(r.ptNew[k].y, want[k].y) << k;
        EXPECT_EQ(kept[k]->x, corners[k].x) << k;
    }
    EXPECT_GT(r.ptNew[0].y, r.ptNew[2].y); // the level paper rises in the output, its lines fell
    // At most the smallest slope a measure finds is left.
    Measure level;
    ASSERT_EQ(DetectTextSlant(&o, &level.info), 0u);
    EXPECT_LE(std::fabs(level.info.dAngle), std::atan(1.0 / 565) + 1e-12);
    // Without a binarisation record the gray cut-out cannot be measured.
    m.info.pBinInfo = nullptr;
    EXPECT_EQ(RotateImage(&d, nullptr, &r), 87);
}

} // namespace
