// Geometry helpers of the carrier-sheet detection: corner order, turning by a slant vector,
// rescaling, rotation records, segment crossings and the bounding box of an overlap.
#include "MrlIp/DetectSlantAndSizeEx_CarrierSheet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using Mrl::tagPOINT;
using Mrl::tagRECT;

namespace {

bool same(const tagPOINT& a, const tagPOINT& b) { return a.x == b.x && a.y == b.y; }

void expectPoints(const tagPOINT* got, std::initializer_list<tagPOINT> want, const char* what) {
    int i = 0;
    for (const tagPOINT& w : want) {
        EXPECT_TRUE(same(got[i], w)) << what << " point " << i << ": (" << got[i].x << ", " << got[i].y << ") want ("
                                     << w.x << ", " << w.y << ")";
        ++i;
    }
}

void expectRect(const tagRECT& r, tagRECT w) {
    EXPECT_EQ(r.left, w.left);
    EXPECT_EQ(r.top, w.top);
    EXPECT_EQ(r.right, w.right);
    EXPECT_EQ(r.bottom, w.bottom);
}

TEST(CarrierGeometry, CornerOrderIsTopLeftBottomLeftTopRightBottomRight) {
    const tagPOINT TL{0, 0}, TR{10, 0}, BL{0, 10}, BR{10, 10};
    struct Case {
        tagPOINT in[4];
    } cases[] = {
        {{TR, BR, TL, BL}}, {{TL, BL, TR, BR}}, {{TL, TR, BL, BR}}, {{BR, BL, TR, TL}}, {{BL, TR, BR, TL}},
    };
    for (const Case& c : cases) {
        tagPOINT p[4];
        std::memcpy(p, c.in, sizeof p);
        CheckFourPoint(p);
        expectPoints(p, {TL, BL, TR, BR}, "square");
    }
    // A skewed quadrilateral: the two higher points are the top ones whatever the pairing.
    tagPOINT p[4] = {{105, 40}, {2, 12}, {98, 3}, {8, 51}};
    CheckFourPoint(p);
    expectPoints(p, {{2, 12}, {8, 51}, {98, 3}, {105, 40}}, "skewed");
}

TEST(CarrierGeometry, TurningByASlantVector) {
    // A vector with a zero component turns nothing and keeps even an unordered list as given.
    tagPOINT p[4] = {{10, 10}, {0, 0}, {5, 0}, {0, 7}};
    RotateFourPoint(p, tagPOINT{300, 0});
    expectPoints(p, {{10, 10}, {0, 0}, {5, 0}, {0, 7}}, "level");
    // (1, 1) turns by 45 degrees, then reorders.
    tagPOINT q[4] = {{0, 0}, {0, 10}, {10, 0}, {10, 10}};
    RotateFourPoint(q, tagPOINT{1, 1});
    const double r = std::sqrt(0.5);
    expectPoints(q,
                 {{0, 0}, {static_cast<int64_t>(-10 * r), static_cast<int64_t>(10 * r)},
                  {static_cast<int64_t>(10 * r), static_cast<int64_t>(10 * r)}, {0, static_cast<int64_t>(20 * r)}},
                 "45 degrees");
    // x < y turns the other way: (c, s) = (y, -x).
    tagPOINT t[4] = {{100, 0}, {0, 0}, {0, 100}, {100, 100}};
    RotateFourPoint(t, tagPOINT{1, 1000});
    const double n = std::sqrt(1000.0 * 1000 + 1);
    tagPOINT turned[4];
    const tagPOINT src[4] = {{100, 0}, {0, 0}, {0, 100}, {100, 100}};
    for (int i = 0; i < 4; ++i)
        turned[i] = {static_cast<int64_t>((src[i].x * 1000.0 + src[i].y * 1.0) / n),
                     static_cast<int64_t>((src[i].x * -1.0 + src[i].y * 1000.0) / n)};
    CheckFourPoint(turned);
    expectPoints(t, {turned[0], turned[1], turned[2], turned[3]}, "steep");
    // The record form turns the record's four corners.
    tagDETECTSLANTSIZEEXBASIC rec{};
    rec.leftTop = {0, 0};
    rec.leftBottom = {0, 10};
    rec.rightTop = {10, 0};
    rec.rightBottom = {10, 10};
    RotateFourPoint(&rec, tagPOINT{1, 1});
    EXPECT_TRUE(same(rec.leftTop, q[0]) && same(rec.leftBottom, q[1]) && same(rec.rightTop, q[2]) &&
                same(rec.rightBottom, q[3]));
    // A rectangle becomes the bounding box of its turned corners.
    tagRECT box{0, 0, 10, 10};
    RotateRect(&box, tagPOINT{1, 1});
    expectRect(box, {q[1].x, 0, q[2].x, q[3].y});
    tagRECT level{1, 2, 3, 4};
    RotateRect(&level, tagPOINT{0, 5});
    expectRect(level, {1, 2, 3, 4});
}

TEST(CarrierGeometry, RotationRecordFollowsANewResolution) {
    tagROTATEINFO rot{};
    rot.ptLeftTop = {300, 90};
    rot.ptLeftBottom = {301, 600};
    rot.ptRightTop = {1500, 93};
    rot.ptRightBottom = {1501, 603};
    rot.ptSlant = {1200, 3};
    rot.lSrcWidth = 2400;
    rot_info_rescon(&rot, 150, 300, 200, 200);
    EXPECT_TRUE(same(rot.ptLeftTop, {150, 90}) && same(rot.ptRightBottom, {750, 603}));
    EXPECT_TRUE(same(rot.ptSlant, {600, 3}));
    EXPECT_EQ(rot.lSrcWidth, 1200);
    rot_info_rescon(&rot, 200, 200, 100, 200);
    EXPECT_TRUE(same(rot.ptLeftBottom, {150, 300}) && same(rot.ptSlant, {600, 1}));
    // A slant that vanishes in the scaling becomes level; a zero old resolution scales nothing.
    rot.ptSlant = {1, 0};
    rot_info_rescon(&rot, 100, 300, 200, 200);
    EXPECT_TRUE(same(rot.ptSlant, {1, 0}));
    rot_info_rescon(&rot, 100, 0, 100, 0);
    EXPECT_TRUE(same(rot.ptLeftBottom, {50, 300}));
}

TEST(CarrierGeometry, SlantOfALength) {
    // Level at 200 dpi, one inch: a vertical vector of 200 pixels.
    const tagPOINT v = BuildSlant({100, 0}, 200, 200, 25400);
    EXPECT_TRUE(same(v, {0, 200}));
    // At 200 × 100 dpi the vector is measured at 100 dpi and brought back.
    const tagPOINT s = BuildSlant({300, 100}, 200, 100, 25400);
    const double x = 150, y = 100, n = std::sqrt(x * x + y * y);
    EXPECT_TRUE(same(s, {static_cast<int64_t>(100 * x / n) * 2, static_cast<int64_t>(100 * y / n)}));
    // Without a resolution or a direction the vector comes back unchanged.
    EXPECT_TRUE(same(BuildSlant({7, 3}, 0, 200, 1000), {7, 3}));
    EXPECT_TRUE(same(BuildSlant({0, 0}, 200, 200, 1000), {0, 0}));
}

TEST(CarrierGeometry, RotationRecordsFromAResult) {
    tagDETECTSLANTSIZEEXBASIC r{};
    r.rectXY = {40, 20};
    r.rectSize = {500, 300};
    r.leftTop = {41, 22};
    r.leftBottom = {39, 322};
    r.rightTop = {541, 19};
    r.rightBottom = {539, 320};
    r.slantVector = {500, 3};
    tagROTATEINFO rot;
    std::memset(&rot, 0x33, sizeof rot);
    Result2RotInfo_Deskew(&r, &rot);
    EXPECT_EQ(rot.dwSize, 296u);
    EXPECT_EQ(rot.bLastData, 1);
    EXPECT_EQ(rot.hRotate, nullptr);
    EXPECT_TRUE(same(rot.ptLeftTop, r.leftTop) && same(rot.ptLeftBottom, r.leftBottom) &&
                same(rot.ptRightTop, r.rightTop) && same(rot.ptRightBottom, r.rightBottom) &&
                same(rot.ptSlant, r.slantVector));
    std::memset(&rot, 0x33, sizeof rot);
    Result2RotInfo_CutOut(&r, &rot);
    EXPECT_EQ(rot.dwSize, 296u);
    EXPECT_EQ(rot.dwFillMode, 0u);
    EXPECT_TRUE(same(rot.ptLeftTop, {40, 20}) && same(rot.ptLeftBottom, {40, 320}) && same(rot.ptRightTop, {540, 20}) &&
                same(rot.ptRightBottom, {540, 320}) && same(rot.ptSlant, {500, 0}));
    Result2RotInfo_CutOut(nullptr, &rot);
    Result2RotInfo_Deskew(&r, nullptr);
}

TEST(CarrierGeometry, RescalingSkipsZeroAndEqualRatios) {
    struct Case {
        int64_t xn, xd, yn, yd;
        tagPOINT want;
    } cases[] = {{2, 1, 1, 1, {200, 51}}, {1, 3, 1, 2, {33, 25}}, {5, 0, 7, 0, {100, 51}}, {4, 4, 3, 3, {100, 51}}};
    for (const Case& c : cases) {
        tagDETECTSLANTSIZEEXBASIC r{};
        r.leftTop = r.rightTop = r.leftBottom = r.rightBottom = {100, 51};
        rescon_four_point(&r, c.xn, c.xd, c.yn, c.yd);
        EXPECT_TRUE(same(r.leftTop, c.want) && same(r.rightBottom, c.want) && same(r.rightTop, c.want) &&
                    same(r.leftBottom, c.want))
            << c.xn << "/" << c.xd;
        tagRECT rect{100, 51, 100, 51};
        rescon_rect(&rect, c.xn, c.xd, c.yn, c.yd);
        expectRect(rect, {c.want.x, c.want.y, c.want.x, c.want.y});
    }
    // Products beyond 64 bits do not wrap.
    tagRECT big{INT64_MAX / 2, 0, INT64_MAX / 2, 0};
    rescon_rect(&big, 3, 1, 1, 1);
    EXPECT_EQ(big.left, INT64_MAX);
}

TEST(CarrierGeometry, BoundingBoxOfPoints) {
    const tagPOINT pts[3] = {{5, -2}, {-7, 9}, {3, 4}};
    tagRECT r{1, 1, 1, 1};
    get_rect_from_points(&r, pts, 3);
    expectRect(r, {-7, -2, 5, 9});
    get_rect_from_points(&r, pts + 2, 1);
    expectRect(r, {3, 4, 3, 4});
    get_rect_from_points(&r, nullptr, 3);
    expectRect(r, {0, 0, 0, 0});
    r = {1, 1, 1, 1};
    get_rect_from_points(&r, pts, 0);
    expectRect(r, {0, 0, 0, 0});
}

TEST(CarrierGeometry, SegmentAgainstAnUnboundedLine) {
    struct Case {
        tagPOINT a, b, c, d;
        bool meets;
        tagPOINT at;
    } cases[] = {
        {{0, 0}, {10, 0}, {5, -5}, {5, 5}, true, {5, 0}},
        {{0, 0}, {10, 0}, {10, -5}, {10, 5}, true, {10, 0}},   // ends on the line
        {{10, 0}, {20, 0}, {10, -5}, {10, 5}, true, {10, 0}},  // starts on it, den > 0
        {{10, 0}, {20, 0}, {10, 5}, {10, -5}, false, {}},      // starts on it, den < 0
        {{0, 0}, {10, 0}, {20, -5}, {20, 5}, false, {}},       // line beyond the segment
        {{0, 0}, {10, 0}, {-3, -5}, {-3, 5}, false, {}},       // behind it
        {{0, 0}, {10, 0}, {0, 3}, {10, 3}, false, {}},         // parallel
        {{0, 0}, {10, 0}, {5, 100}, {5, 200}, true, {5, 0}},   // the line reaches past c and d
        {{0, 0}, {9, 9}, {0, 6}, {6, 0}, true, {3, 3}},
        {{0, 0}, {4, 4}, {0, 3}, {3, 0}, true, {1, 1}},        // 1.5 truncated
    };
    for (const Case& c : cases) {
        tagPOINT at{-99, -99};
        EXPECT_EQ(is_cross_line(c.a, c.b, c.c, c.d, &at), c.meets)
            << "(" << c.a.x << "," << c.a.y << ")-(" << c.b.x << "," << c.b.y << ")";
        if (c.meets) {
            EXPECT_TRUE(same(at, c.at)) << at.x << "," << at.y;
        }
    }
    EXPECT_TRUE(is_cross_line({0, 0}, {10, 0}, {5, -5}, {5, 5}, nullptr));
    // Coordinates at the ends of the range give no wrapped answer.
    tagPOINT at{};
    EXPECT_FALSE(is_cross_line({INT64_MIN, 0}, {INT64_MAX, 0}, {0, INT64_MIN}, {0, INT64_MAX}, &at));
}

TEST(CarrierGeometry, BoundingBoxOfAnOverlap) {
    // Identical areas.
    const tagPOINT same4[4] = {{0, 0}, {0, 10}, {10, 0}, {10, 10}};
    tagRECT r{0, 0, 10, 10};
    compare_rect_and_four_point(&r, {1, 0}, same4);
    expectRect(r, {0, 0, 10, 10});
    // Disjoint areas: the rectangle's own corners.
    const tagPOINT far4[4] = {{100, 100}, {100, 110}, {110, 100}, {110, 110}};
    r = {0, 0, 10, 10};
    compare_rect_and_four_point(&r, {1, 0}, far4);
    expectRect(r, {0, 0, 10, 10});
    // The rectangle's edges meet the area's unbounded edge lines at (0, 5), (5, 10), (10, 5) and
    // (5, 0); (10, 10) lies inside the area and (5, 5) inside the rectangle.
    const tagPOINT half4[4] = {{5, 5}, {5, 15}, {15, 5}, {15, 15}};
    r = {0, 0, 10, 10};
    compare_rect_and_four_point(&r, {1, 0}, half4);
    expectRect(r, {0, 0, 10, 10});
    // An area across the middle of a long rectangle: the crossings of the long edges with the
    // area's sides bound the overlap, whether the area reaches just past the rectangle or far.
    for (int64_t reach : {5, 50}) {
        const tagPOINT band4[4] = {{40, -reach}, {40, 10 + reach}, {60, -reach}, {60, 10 + reach}};
        r = {0, 0, 100, 10};
        compare_rect_and_four_point(&r, {1, 0}, band4);
        expectRect(r, {40, 0, 60, 10});
    }
    // Turned by (1, 1): the rectangle's corners become a diamond, and the area, the same diamond,
    // overlaps it exactly.
    tagPOINT diamond[4] = {{0, 0}, {0, 100}, {100, 0}, {100, 100}};
    RotateFourPoint(diamond, tagPOINT{1, 1});
    r = {0, 0, 100, 100};
    compare_rect_and_four_point(&r, {1, 1}, diamond);
    expectRect(r, {diamond[1].x, 0, diamond[2].x, diamond[3].y});
}

TEST(CarrierGeometry, ResultRectangleMappedBackToTheScan) {
    tagDETECTSLANTSIZEEXBASIC r{};
    r.rectXY = {10, 20};
    r.rectSize = {300, 150};
    r.leftTop = {10, 20};
    r.leftBottom = {10, 170};
    r.rightTop = {310, 20};
    r.rightBottom = {310, 170};
    tagROTATEINFO rot{};
    rot.ptLeftTop = {100, 50};
    rot.ptSlant = {1000, 0};
    calc_rect_core_for_carrier_sheet(&r, &rot, 2, 1, 1, 1);
    EXPECT_TRUE(same(r.rectXY, {220, 70}));
    EXPECT_TRUE(same(r.rectSize, {600, 150}));
    calc_rect_core_for_carrier_sheet(nullptr, &rot, 2, 1, 1, 1);
}

} // namespace
