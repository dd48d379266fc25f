// Corners from four edge lines: generated sides, the edge cases and refused input.
#include "DetectFixtures.h"
#include "MrlIp/SlantAndSize.h"
#include "PaperLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Mrl::detail::tagSTRAIGHT;

tagSLANTSIZEINFO2 record() {
    tagSLANTSIZEINFO2 r{};
    r.dwSize = sizeof r;
    return r;
}

// Each line passes through two sampled points a quarter of the page apart, each off by up to a
// pixel in the same direction (the first bright pixel met), plus the twentieth of a pixel by which
// noise and the level 128 move the crossing; the error grows with the distance of a corner from the
// middle of the samples. The bound is that of two such lines, or 2 pixels where that is larger.
double twoPointBound(const MrlSynth::ScannedSide& side, const double corner[2]) {
    const double sx = side.width / 4.0, sy = side.height / 4.0;
    const double dx = std::abs(corner[0] - side.width / 2.0), dy = std::abs(corner[1] - side.height / 2.0);
    const double ex = 0.55 * (1 + 2 * dx / sx), ey = 0.55 * (1 + 2 * dy / sy);
    return std::max(2.0, std::hypot(ex, ey));
}

TEST(PaperLines, CornersOfGeneratedSidesLieWithinTheSamplingBound) {
    for (const char* name : {"grey300-3", "grey300-0", "colour300-7", "grey300-minus2", "grey600-1"}) {
        const auto& side = detect2::darkSide(name);
        auto page = detect2::describe(side);
        auto r = record();
        ASSERT_EQ(DetectSlantAndSize3(&page, &r), 0) << name;
        const Mrl::tagPOINT corners[4] = {r.leftTop, r.rightTop, r.rightBottom, r.leftBottom};
        const double (&t)[4][2] = side.truth.corners;
        for (int i = 0; i < 4; ++i) {
            EXPECT_LE(std::hypot(corners[i].x + 0.5 - t[i][0], corners[i].y + 0.5 - t[i][1]), twoPointBound(side, t[i]))
                << name << " corner " << i << ": " << corners[i].x << "," << corners[i].y;
        }
    }
}

TEST(PaperLines, ALevelTopEdgeGivesCornersOnOneLine) {
    const auto& side = detect2::darkSide("grey300-0");
    auto page = detect2::describe(side);
    auto r = record();
    ASSERT_EQ(DetectSlantAndSize3(&page, &r), 0);
    EXPECT_EQ(r.leftTop.y, r.rightTop.y);
}

// A grey page, dark, with a bright block at [x0, x1) x [y0, y1).
struct BlockPage {
    std::vector<unsigned char> pixels;
    tagMRLIMAGEINFO info{};
    BlockPage(long w, long h, long x0, long y0, long x1, long y1, long bps = 8) : pixels(size_t(w * h), 10) {
        for (long y = y0; y < y1; ++y)
            for (long x = x0; x < x1; ++x)
                pixels[size_t(y * w + x)] = 240;
        info.dwSize = 104;
        info.lpImage = pixels.data();
        info.lWidth = w;
        info.lHeight = h;
        info.lSync = w;
        info.lBps = bps;
        info.lSpp = 1;
        info.lXResolution = info.lYResolution = 200;
    }
};

TEST(PaperLines, AVerticalEdgeAtColumnZeroGivesFiniteCorners) {
    BlockPage page(200, 150, 0, 20, 170, 130);
    auto r = record();
    // The edge at column 0 stays a vertical line, so it meets the level top and bottom edges.
    ASSERT_EQ(DetectSlantAndSize3(&page.info, &r), 0);
    EXPECT_EQ(r.leftTop.x, 0);
    EXPECT_EQ(r.leftTop.y, 20);
    EXPECT_EQ(r.leftBottom.x, 0);
    EXPECT_EQ(r.leftBottom.y, 129);
    EXPECT_EQ(r.rightTop.x, 169);
    EXPECT_EQ(r.rightTop.y, 20);
    EXPECT_EQ(r.rightBottom.x, 169);
    EXPECT_EQ(r.rightBottom.y, 129);
}

TEST(PaperLines, RefusesWrongRecordsBilevelAndDarkPagesWithoutTouchingTheRecord) {
    BlockPage page(200, 150, 20, 20, 170, 130);
    EXPECT_EQ(DetectSlantAndSize3(&page.info, nullptr), Mrl::MRL_E_NORESULT);
    for (uint32_t size : {279u, 281u, 216u}) {
        auto r = record();
        r.dwSize = size;
        EXPECT_EQ(DetectSlantAndSize3(&page.info, &r), Mrl::MRL_E_NORESULT) << size;
    }
    struct Case {
        const char* what;
        BlockPage page;
        int32_t expected;
    } cases[] = {
        {"bilevel", BlockPage(200, 150, 20, 20, 170, 130, 1), Mrl::MRL_E_NOMEMORY},
        {"dark", BlockPage(200, 150, 0, 0, 0, 0), 1},
        // So small that the later sample lines would leave the image.
        {"tiny", BlockPage(4, 4, 0, 0, 0, 0), 1},
    };
    for (auto& c : cases) {
        if (c.page.info.lBps == 1)
            c.page.info.lSync = 25;
        auto r = record();
        std::memset(&r.leftTop, 0x5a, sizeof(Mrl::tagPOINT) * 4);
        auto before = r;
        EXPECT_EQ(DetectSlantAndSize3(&c.page.info, &r), c.expected) << c.what;
        EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0) << c.what;
    }
}

// The pixels are read only where the page says they are: lines as long as their pixels, and as many
// as the declared buffer holds (a page that declares no size is taken at its word).
TEST(PaperLines, APageWhoseBufferCannotHoldItsPixelsIsRefused) {
    constexpr long w = 200, h = 150;
    struct Case {
        const char* what;
        long sync;
        uint64_t declared;
        int32_t expected;
    } const cases[] = {
        {"declared whole", w, uint64_t(w * h), 0},
        {"no size declared", w, 0, 0},
        {"declared a line short", w, uint64_t(w * (h - 1)), Mrl::MRL_E_NOMEMORY},
        {"declared a byte short", w, uint64_t(w * h - 1), Mrl::MRL_E_NOMEMORY},
        {"lines shorter than their pixels", w - 1, uint64_t(w * h), Mrl::MRL_E_NOMEMORY},
        {"lines shorter than their pixels, no size", w - 1, 0, Mrl::MRL_E_NOMEMORY},
    };
    for (const Case& c : cases) {
        BlockPage page(w, h, 20, 20, 170, 130);
        page.info.lSync = c.sync;
        page.info.tImageSize = c.declared;
        auto r = record();
        std::memset(&r.leftTop, 0x5a, sizeof(Mrl::tagPOINT) * 4);
        const auto before = r;
        EXPECT_EQ(DetectSlantAndSize3(&page.info, &r), c.expected) << c.what;
        if (c.expected != 0) {
            EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0) << c.what;
        }
    }
    // Colour lines stored plane by plane: each plane line holds the width.
    std::vector<unsigned char> planes(size_t(3 * w * h), 10);
    for (long y = 20; y < 130; ++y)
        for (long x = 20; x < 170; ++x)
            planes[size_t((3 * y + 1) * w + x)] = 240;
    tagMRLIMAGEINFO colour{};
    colour.dwSize = 104;
    colour.lpImage = planes.data();
    colour.lWidth = w;
    colour.lHeight = h;
    colour.lSync = w;
    colour.lBps = 8;
    colour.lSpp = 3;
    colour.dwRGBOrder = 1;
    colour.lXResolution = colour.lYResolution = 200;
    for (const auto& [declared, expected] :
         {std::pair{uint64_t(3 * w * h), 0}, std::pair{uint64_t(3 * w * h - 1), Mrl::MRL_E_NOMEMORY}}) {
        colour.tImageSize = declared;
        auto r = record();
        EXPECT_EQ(DetectSlantAndSize3(&colour, &r), expected) << declared;
        if (expected == 0) {
            EXPECT_EQ(r.leftTop.x, 20);
            EXPECT_EQ(r.leftTop.y, 20);
        }
    }
}

TEST(PaperLines, ParallelLinesGiveFourAndKeepTheCornersBefore) {
    tagSTRAIGHT top, bottom, left, right;
    ASSERT_EQ(Mrl::detail::CalcStraight(top, {0, 10}, {100, 12}), 0);
    ASSERT_EQ(Mrl::detail::CalcStraight(bottom, {0, 90}, {100, 91}), 0);
    ASSERT_EQ(Mrl::detail::CalcStraight(left, {5, 0}, {4, 100}), 0);
    ASSERT_EQ(Mrl::detail::CalcStraight(right, {0, 20}, {100, 22}), 0); // parallel to the top
    auto r = record();
    EXPECT_EQ(Mrl::detail::CalcSlantFrom4Straight(top, bottom, left, right, r), 4);
    EXPECT_NE(r.leftBottom.y, 0);
    EXPECT_NE(r.leftTop.y, 0);
    EXPECT_NE(r.rightBottom.x, 0);
    EXPECT_EQ(r.rightTop.x, 0);
}

TEST(PaperLines, LineKindsAndTheirCrossings) {
    tagSTRAIGHT v, h, g, flat;
    EXPECT_EQ(Mrl::detail::CalcStraight(v, {0, 3}, {0, 9}), 0);
    EXPECT_EQ(v.kind, tagSTRAIGHT::Vertical);
    EXPECT_EQ(Mrl::detail::CalcStraight(h, {3, 0}, {9, 0}), 0);
    EXPECT_EQ(h.kind, tagSTRAIGHT::Horizontal);
    EXPECT_EQ(Mrl::detail::CalcStraight(g, {0, 0}, {10, 5}), 0);
    EXPECT_EQ(Mrl::detail::CalcStraight(g, {1, 1}, {1, 1}), 5);
    Mrl::tagPOINT p{};
    EXPECT_EQ(Mrl::detail::CalcPointFrom2Straights(v, h, p), 0);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    EXPECT_EQ(Mrl::detail::CalcPointFrom2Straights(v, v, p), 3);
    EXPECT_EQ(Mrl::detail::CalcPointFrom2Straights(h, h, p), 3);
    EXPECT_EQ(Mrl::detail::CalcPointFrom2Straights(g, h, p), 0);
    EXPECT_EQ(p.x, 0);
    // A general line of slope 0 never meets a horizontal one at a finite point.
    flat.a = 0.0;
    flat.b = 4.0;
    EXPECT_EQ(Mrl::detail::CalcPointFrom2Straights(flat, h, p), 4);
    tagSTRAIGHT steep;
    steep.a = 1e300;
    steep.b = 0;
    tagSTRAIGHT other;
    other.a = -1e300;
    other.b = 1e300;
    EXPECT_EQ(Mrl::detail::CalcPointFrom2Straights(steep, other, p), 4);
}

// Drawing a line marks one pixel a column (general, horizontal) or a row (vertical), only inside.
TEST(PaperLines, DrawnLinesMarkTheirPixelsInsideTheImage) {
    tagSTRAIGHT v, h, g;
    ASSERT_EQ(Mrl::detail::CalcStraight(v, {7, 0}, {7, 5}), 0);
    ASSERT_EQ(Mrl::detail::CalcStraight(h, {0, 3}, {9, 3}), 0);
    ASSERT_EQ(Mrl::detail::CalcStraight(g, {0, -2}, {4, 0}), 0); // y = x / 2 - 2, truncated toward zero
    struct Case {
        const char* what;
        const tagSTRAIGHT* line;
        std::vector<Mrl::tagPOINT> marked;
    };
    const Case cases[] = {
        {"vertical", &v, {{7, 0}, {7, 1}, {7, 2}, {7, 3}, {7, 4}, {7, 5}}},
        {"horizontal", &h, {{0, 3}, {1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}, {7, 3}, {8, 3}, {9, 3}}},
        {"general", &g, {{3, 0}, {4, 0}, {5, 0}, {6, 1}, {7, 1}, {8, 2}, {9, 2}}},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> pixels(10 * 6, 0);
        Mrl::Ip::CImg::tagIMGSET set{pixels.data(), 10, 6, 10, 200, 200, 8, 0};
        std::unique_ptr<Mrl::Ip::CImg> image(Mrl::Ip::CImg::Set(set));
        ASSERT_NE(image, nullptr);
        Mrl::detail::DebugDrawStraight(*image, *c.line);
        std::vector<unsigned char> want(10 * 6, 0);
        for (const Mrl::tagPOINT& p : c.marked)
            want[size_t(p.y * 10 + p.x)] = 255;
        EXPECT_EQ(pixels, want) << c.what;
    }
    // A vertical line beside the image draws nothing.
    tagSTRAIGHT outside;
    ASSERT_EQ(Mrl::detail::CalcStraight(outside, {12, 0}, {12, 5}), 0);
    std::vector<unsigned char> pixels(10 * 6, 0);
    Mrl::Ip::CImg::tagIMGSET set{pixels.data(), 10, 6, 10, 200, 200, 8, 0};
    std::unique_ptr<Mrl::Ip::CImg> image(Mrl::Ip::CImg::Set(set));
    Mrl::detail::DebugDrawStraight(*image, outside);
    EXPECT_EQ(pixels, std::vector<unsigned char>(10 * 6, 0));
}

// The single cases: points met on one sample line, the value of a general line, and the crossings
// of a general line with a horizontal or vertical one and of those two with each other.
TEST(PaperLines, SamplePointsValuesAndSingleCrossings) {
    BlockPage page(60, 40, 10, 5, 50, 30);
    page.pixels[size_t(2 * 60 + 40)] = 129; // just above the level: bright
    page.pixels[size_t(3 * 60 + 20)] = 128; // at the level: not bright
    Mrl::Ip::CImg::tagIMGSET set{page.pixels.data(), 60, 40, 60, 200, 200, 8, 0};
    std::unique_ptr<Mrl::Ip::CImg> image(Mrl::Ip::CImg::Set(set));
    ASSERT_NE(image, nullptr);
    using Getter = int32_t (*)(const Mrl::Ip::CImg&, Mrl::tagPOINT&, int64_t);
    struct Case {
        const char* name;
        Getter get;
        int64_t k;
        int32_t result;
        Mrl::tagPOINT point;
    };
    const Case cases[] = {
        {"top", Mrl::detail::GetTopPoint, 20, 0, {20, 5}},
        {"top, a pixel just above the level", Mrl::detail::GetTopPoint, 40, 0, {40, 2}},
        {"bottom", Mrl::detail::GetBottomPoint, 20, 0, {20, 29}},
        {"left", Mrl::detail::GetLeftPoint, 12, 0, {10, 12}},
        {"right", Mrl::detail::GetRightPoint, 12, 0, {49, 12}},
        {"top outside the block", Mrl::detail::GetTopPoint, 5, 1, {-7, -7}},
        {"left above the block", Mrl::detail::GetLeftPoint, 1, 1, {-7, -7}},
        {"column past the image", Mrl::detail::GetBottomPoint, 60, 1, {-7, -7}},
        {"negative row", Mrl::detail::GetRightPoint, -1, 1, {-7, -7}},
    };
    for (const Case& c : cases) {
        Mrl::tagPOINT p{-7, -7};
        EXPECT_EQ(c.get(*image, p, c.k), c.result) << c.name;
        EXPECT_EQ(p.x, c.point.x) << c.name;
        EXPECT_EQ(p.y, c.point.y) << c.name;
    }

    tagSTRAIGHT g, h, v;
    ASSERT_EQ(Mrl::detail::CalcStraight(g, {0, 10}, {10, 15}), 0); // y = x / 2 + 10
    ASSERT_EQ(Mrl::detail::CalcStraight(h, {3, 40}, {9, 40}), 0);
    ASSERT_EQ(Mrl::detail::CalcStraight(v, {7, 3}, {7, 9}), 0);
    EXPECT_EQ(Mrl::detail::SetXGetY(g, 4), 12);
    EXPECT_EQ(Mrl::detail::SetXGetY(g, 3), 11); // 11.5 truncated
    EXPECT_EQ(Mrl::detail::SetXGetY(g, -3), 8); // 8.5 truncated toward zero
    tagSTRAIGHT huge;
    huge.a = 1e300;
    EXPECT_EQ(Mrl::detail::SetXGetY(huge, 10), 0);

    Mrl::tagPOINT p{};
    EXPECT_EQ(Mrl::detail::CalcPointStraightandXParallel(g, h, p), 0);
    EXPECT_EQ(p.x, 60);
    EXPECT_EQ(p.y, 40);
    EXPECT_EQ(Mrl::detail::CalcPointStraightandYParallel(g, v, p), 0);
    EXPECT_EQ(p.x, 7);
    EXPECT_EQ(p.y, 13); // 13.5 truncated
    EXPECT_EQ(Mrl::detail::CalcPointXParallelandYParallel(h, v, p), 0);
    EXPECT_EQ(p.x, 7);
    EXPECT_EQ(p.y, 40);
    // Each agrees with the general crossing in either order of its lines.
    for (const auto& [l1, l2] : {std::pair{&g, &h}, std::pair{&h, &g}, std::pair{&g, &v}, std::pair{&v, &g},
                                 std::pair{&h, &v}, std::pair{&v, &h}}) {
        Mrl::tagPOINT a{}, b{};
        EXPECT_EQ(Mrl::detail::CalcPointFrom2Straights(*l1, *l2, a), 0);
        const tagSTRAIGHT& general = l1->kind == tagSTRAIGHT::General ? *l1 : *l2;
        const tagSTRAIGHT& other = l1->kind == tagSTRAIGHT::General ? *l2 : *l1;
        if (l1->kind != tagSTRAIGHT::General && l2->kind != tagSTRAIGHT::General)
            Mrl::detail::CalcPointXParallelandYParallel(h, v, b);
        else if (other.kind == tagSTRAIGHT::Horizontal)
            Mrl::detail::CalcPointStraightandXParallel(general, other, b);
        else
            Mrl::detail::CalcPointStraightandYParallel(general, other, b);
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.y, b.y);
    }
    // A level general line never meets a horizontal one: nothing is written.
    tagSTRAIGHT flat;
    flat.b = 4.0;
    p = {-1, -1};
    EXPECT_EQ(Mrl::detail::CalcPointStraightandXParallel(flat, h, p), 4);
    EXPECT_EQ(p.x, -1);
}

} // namespace
