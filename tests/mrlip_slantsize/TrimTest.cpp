// The four-point trimming: moves along the slant's axes, half margins for a zero vector, undoing
// moves that spoil the quadrilateral, the resolution form and the need-trim test.
#include "DetectSlantAndSizeEx_OneRadiateEx.h"

#include <gtest/gtest.h>

namespace {

using Mrl::tagPOINT;
using namespace Mrl::Ip;

// Slots for a slant with f >= g: left-bottom, right-bottom, right-top, left-top.
void upright(tagPOINT p[4]) {
    p[0] = {100, 600};
    p[1] = {900, 600};
    p[2] = {900, 100};
    p[3] = {100, 100};
}

tagPOINT moved(const tagPOINT& a, const tagPOINT& b) { return {a.x - b.x, a.y - b.y}; }

TEST(FourPointTrimming, MovesEachCornerInwardByItsTwoMargins) {
    const int64_t margins[4] = {10, 20, 30, 40}; // top, left, right, bottom
    struct Case {
        const char* name;
        bool resolutionForm;
        tagPOINT lt, rt, lb, rb;
    };
    // With g = 0 the resolution form takes half margins in pixels.
    const Case cases[] = {{"pixel", false, {20, 10}, {-30, 10}, {20, -40}, {-30, -40}},
                          {"resolution", true, {10, 5}, {-15, 5}, {10, -20}, {-15, -20}}};
    for (const auto& c : cases) {
        tagPOINT p[4], q[4];
        upright(p);
        upright(q);
        if (c.resolutionForm)
            TrimFourPoint(q, margins, {1000, 0}, 300, 300);
        else
            TrimFourPoint(q, margins, {1000, 0});
        const tagPOINT lt = moved(q[3], p[3]), rt = moved(q[2], p[2]), lb = moved(q[0], p[0]), rb = moved(q[1], p[1]);
        EXPECT_EQ(lt.x, c.lt.x) << c.name;
        EXPECT_EQ(lt.y, c.lt.y) << c.name;
        EXPECT_EQ(rt.x, c.rt.x) << c.name;
        EXPECT_EQ(rt.y, c.rt.y) << c.name;
        EXPECT_EQ(lb.x, c.lb.x) << c.name;
        EXPECT_EQ(lb.y, c.lb.y) << c.name;
        EXPECT_EQ(rb.x, c.rb.x) << c.name;
        EXPECT_EQ(rb.y, c.rb.y) << c.name;
    }
}

TEST(FourPointTrimming, ZeroSlantTakesHalfMarginsInTheUprightRoles) {
    const int64_t margins[4] = {10, 20, 30, 40};
    tagPOINT q[4];
    upright(q);
    TrimFourPoint(q, margins, {0, 0});
    EXPECT_EQ(q[3].x, 110);
    EXPECT_EQ(q[3].y, 105);
    EXPECT_EQ(q[2].x, 885);
    EXPECT_EQ(q[2].y, 105);
    EXPECT_EQ(q[0].x, 110);
    EXPECT_EQ(q[0].y, 580);
    EXPECT_EQ(q[1].x, 885);
    EXPECT_EQ(q[1].y, 580);
}

TEST(FourPointTrimming, TurnedSlantUsesTheTurnedRoles) {
    // f < g: left-top, left-bottom, right-bottom, right-top; (0, h) moves straight inward.
    const int64_t margins[4] = {10, 20, 30, 40};
    tagPOINT q[4] = {{100, 100}, {100, 600}, {900, 600}, {900, 100}};
    TrimFourPoint(q, margins, {0, 1000});
    EXPECT_EQ(q[0].x, 120);
    EXPECT_EQ(q[0].y, 110);
    EXPECT_EQ(q[1].x, 120);
    EXPECT_EQ(q[1].y, 560);
    EXPECT_EQ(q[2].x, 870);
    EXPECT_EQ(q[2].y, 560);
    EXPECT_EQ(q[3].x, 870);
    EXPECT_EQ(q[3].y, 110);
}

TEST(FourPointTrimming, MovesThatSpoilTheShapeAreUndoneWhole) {
    struct Case {
        const char* name;
        int64_t margins[4];
        tagPOINT p[4];
    };
    const Case cases[] = {
        // Margins wider than half the document: left and right cross.
        {"wide margins", {10, 500, 500, 10}, {{100, 600}, {900, 600}, {900, 100}, {100, 100}}},
        // Both bottom corners at or above line 0.
        {"bottom at or above 0", {1, 1, 1, 1}, {{100, 0}, {900, -5}, {900, -100}, {100, -100}}},
    };
    for (const auto& c : cases) {
        for (bool resolution : {false, true}) {
            tagPOINT q[4];
            std::copy(c.p, c.p + 4, q);
            if (resolution)
                TrimFourPoint(q, c.margins, {1000, 17}, 300, 300);
            else
                TrimFourPoint(q, c.margins, {1000, 17});
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(q[i].x, c.p[i].x) << c.name << " " << i;
                EXPECT_EQ(q[i].y, c.p[i].y) << c.name << " " << i;
            }
        }
    }
}

TEST(FourPointTrimming, ResolutionFormWorksInCommonUnits) {
    // 300 x 600 dpi, slant (1000, 17): in common units the vector is (1000, 34) over 600 dpi rows.
    const int64_t margins[4] = {20, 10, 10, 20};
    tagPOINT q[4] = {{100, 1200}, {900, 1200}, {900, 200}, {100, 200}};
    TrimFourPoint(q, margins, {1000, 17}, 300, 600);
    // Left-top by hand: points and margins in micrometres (x * 25400 / 300, y * 25400 / 600),
    // A = 1000 * 600 / 300 = 2000, W = 17, D = 2000; x += (A*M1 - W*M0) / D, y += (A*M0 + W*M1) / D.
    const int64_t M0 = 20 * 25400 / 600, M1 = 10 * 25400 / 300, A = 2000, W = 17, D = 2000;
    const int64_t x = 100 * 25400 / 300 + (A * M1 - W * M0) / D, y = 200 * 25400 / 600 + (A * M0 + W * M1) / D;
    EXPECT_EQ(q[3].x, x * 300 / 25400);
    EXPECT_EQ(q[3].y, y * 600 / 25400);
    // A zero resolution changes nothing.
    tagPOINT r[4] = {{100, 1200}, {900, 1200}, {900, 200}, {100, 200}};
    TrimFourPoint(r, margins, {1000, 17}, 0, 600);
    TrimFourPoint(r, margins, {1000, 17}, 300, 0);
    EXPECT_EQ(r[3].x, 100);
    EXPECT_EQ(r[0].y, 1200);
}

// Huge margins, slants and resolutions act as their values clamped to 32 bits (and stay defined:
// the sanitizer tree checks the arithmetic).
TEST(FourPointTrimming, HugeMarginsAndSlantsActAsTheir32BitClamps) {
    constexpr int64_t kMax = INT32_MAX, kMin = INT32_MIN;
    const int64_t margins[4] = {INT64_MAX, INT64_MIN, INT64_MAX, -1};
    const int64_t clamped[4] = {kMax, kMin, kMax, -1};
    tagPOINT q[4] = {{INT64_MIN, INT64_MAX}, {INT64_MAX, INT64_MAX}, {INT64_MAX, INT64_MIN}, {0, 0}};
    tagPOINT c[4] = {q[0], q[1], q[2], q[3]};
    auto same = [&](const char* what) {
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(q[i].x == c[i].x && q[i].y == c[i].y) << what << " corner " << i;
    };
    TrimFourPoint(q, margins, {INT64_MAX, INT64_MAX - 1});
    TrimFourPoint(c, clamped, {kMax, kMax});
    same("slant form");
    TrimFourPoint(q, margins, {INT64_MAX, 3}, INT64_MAX, 1);
    TrimFourPoint(c, clamped, {kMax, 3}, kMax, 1);
    same("resolution form");
    TrimFourPoint(q, margins, {INT64_MIN, INT64_MIN}, 7, INT64_MIN);
    TrimFourPoint(c, clamped, {kMin, kMin}, 7, kMin);
    same("negative resolution");
}

TEST(FourPointTrimming, NeedTrimOnlyForASlantOrCornersOffTheBox) {
    CDetectSize3::tagDETECTSIZEINFO info{};
    info.dwSize = sizeof info;
    info.left = 100;
    info.bottom = 600;
    info.right = 900;
    info.top = 100;
    info.P[0] = {900, 100};
    info.P[1] = {100, 600};
    info.P[2] = {100, 100};
    info.P[3] = {900, 600};
    info.slant = {0, 0};
    EXPECT_FALSE(NeedTrimFourPoint(info));
    EXPECT_FALSE(NeedTrimFourPointD(info));
    info.P[2].y = 101;
    EXPECT_TRUE(NeedTrimFourPoint(info));
    info.P[2].y = 100;
    info.slant = {1, 0};
    EXPECT_TRUE(NeedTrimFourPointD(info));
    const int64_t rect[4] = {100, 600, 900, 100};
    const tagPOINT pts[4] = {{100, 600}, {900, 600}, {900, 100}, {100, 100}};
    EXPECT_FALSE(NeedTrimFourPoint_BlackBack(rect, {0, 0}, pts));
    EXPECT_TRUE(NeedTrimFourPoint_BlackBack(rect, {0, 3}, pts));
    const tagPOINT off[4] = {{100, 600}, {900, 600}, {899, 100}, {100, 100}};
    EXPECT_TRUE(NeedTrimFourPoint_BlackBack(rect, {0, 0}, off));
}

} // namespace
