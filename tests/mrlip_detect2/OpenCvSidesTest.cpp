// The dark-background and one-sided detectors on sides composed apart from the project's generator:
// a paper rectangle turned with OpenCV's affine warp, or sheets drawn as polygons, and blurred.
#include "DetectFixtures.h"
#include "MrlIp/SlantAndSize.h"
#include "SideEdge.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <string>

namespace {

struct Composed {
    cv::Mat image;
    MrlSynth::SideTruth truth{};
};

// A 150 x 70 mm paper at 300 dpi (level 235) on a backing of level 12, turned by angle degrees
// about the page centre (positive: the top edge falls to the right), blurred with sigma 0.7 px.
Composed compose(double angle) {
    const int w = 2100, h = 1200;
    cv::Mat flat(h, w, CV_8UC1, cv::Scalar(12));
    const double pw = 150 * 300 / 25.4, ph = 70 * 300 / 25.4;
    const cv::Point2d c(w / 2.0, h / 2.0);
    cv::rectangle(flat, cv::Point(int(std::lround(c.x - pw / 2)), int(std::lround(c.y - ph / 2))),
                  cv::Point(int(std::lround(c.x + pw / 2)) - 1, int(std::lround(c.y + ph / 2)) - 1), cv::Scalar(235),
                  cv::FILLED);
    // OpenCV's positive angle turns counter-clockwise on the screen.
    const cv::Mat m = cv::getRotationMatrix2D(c, -angle, 1.0);
    Composed out;
    cv::warpAffine(flat, out.image, m, flat.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(12));
    cv::GaussianBlur(out.image, out.image, cv::Size(0, 0), 0.7);
    const double x0 = std::lround(c.x - pw / 2), y0 = std::lround(c.y - ph / 2);
    const double x1 = std::lround(c.x + pw / 2), y1 = std::lround(c.y + ph / 2);
    const double corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    out.truth.skewDeg = angle;
    for (int i = 0; i < 4; ++i) {
        // The warp maps pixel centres: a pixel edge at k is the centre coordinate k - 0.5.
        const double px = corners[i][0] - 0.5, py = corners[i][1] - 0.5;
        out.truth.corners[i][0] = m.at<double>(0, 0) * px + m.at<double>(0, 1) * py + m.at<double>(0, 2) + 0.5;
        out.truth.corners[i][1] = m.at<double>(1, 0) * px + m.at<double>(1, 1) * py + m.at<double>(1, 2) + 0.5;
    }
    return out;
}

tagMRLIMAGEINFO infoOf(const cv::Mat& m) {
    tagMRLIMAGEINFO i{};
    i.dwSize = 104;
    i.lpImage = m.data;
    i.lWidth = m.cols;
    i.lHeight = m.rows;
    i.lSync = static_cast<int64_t>(m.step);
    i.lBps = 8;
    i.lSpp = 1;
    i.lXResolution = i.lYResolution = 300;
    return i;
}

TEST(ComposedSides, DarkBackgroundDetectorsFindTheTurnedPaper) {
    for (double angle : {0.0, 2.5, -4.0, 9.0}) {
        const Composed c = compose(angle);
        auto info = infoOf(c.image);
        Mrl::Ip::CDetectSlantAndSize_SideEdge d;
        Mrl::Ip::CDetectSlantAndSize_SideEdge::tagOPTION o = detect2::sideEdgeOption();
        ASSERT_EQ(d.Initialize(&info, &o), 0);
        ASSERT_EQ(d.Image(&info), 0);
        ASSERT_EQ(d.Calc(&o), 0);
        int64_t rect[4];
        Mrl::tagPOINT slant, corners[4];
        d.GetResult(rect, &slant, corners);
        const double err = detect2::cornerError(c.truth, corners);
        std::printf("composed %.1f deg, side edges: corners within %.2f px, slant off by %.3f deg\n", angle, err,
                    detect2::slantError(c.truth, slant));
        EXPECT_LE(err, 3.5) << angle;
        EXPECT_LE(detect2::slantError(c.truth, slant), 0.2) << angle;

        tagSLANTSIZEINFO2 r{};
        r.dwSize = sizeof r;
        ASSERT_EQ(DetectSlantAndSize3(&info, &r), 0) << angle;
        const Mrl::tagPOINT four[4] = {r.leftTop, r.rightTop, r.rightBottom, r.leftBottom};
        std::printf("composed %.1f deg, four lines: corners within %.2f px\n", angle, detect2::cornerError(c.truth, four));
        EXPECT_LE(detect2::cornerError(c.truth, four), 3.5) << angle;
    }
}

} // namespace

#include "DetectSize3.h"

namespace {

// A sheet on a white backing with the lamp's shadow as a dark band above its top edge, drawn with
// OpenCV polygons: the top edge level, the bottom edge turned by bottomDeg.
Mrl::Ip::CDetectSize3::tagDETECTSIZEINFO shadowTopSheet(double bottomDeg, cv::Mat& page) {
    page = cv::Mat(1000, 1800, CV_8UC1, cv::Scalar(255));
    const double x0 = 200, x1 = 1600, top = 200, bottomLeft = 800;
    const double bottomRight = bottomLeft + (x1 - x0) * std::tan(bottomDeg * 3.141592653589793 / 180);
    const std::vector<cv::Point> shadow = {{int(x0), int(top) - 8}, {int(x1), int(top) - 8}, {int(x1), int(top)},
                                           {int(x0), int(top)}};
    const std::vector<cv::Point> sheet = {{int(x0), int(top)}, {int(x1), int(top)},
                                          {int(x1), int(std::lround(bottomRight))}, {int(x0), int(bottomLeft)}};
    cv::fillPoly(page, std::vector<std::vector<cv::Point>>{shadow}, cv::Scalar(30));
    cv::fillPoly(page, std::vector<std::vector<cv::Point>>{sheet}, cv::Scalar(241));
    cv::GaussianBlur(page, page, cv::Size(0, 0), 0.7);
    Mrl::Ip::CDetectSize3::tagOPTION o{};
    o.dwSize = sizeof o;
    for (int64_t* v : {&o.ptSensor1[0], &o.ptSensor1[1], &o.ptSensor2[0], &o.ptSensor2[1]})
        *v = -1;
    o.lThreshold1 = 50;
    o.lThreshold2 = 10;
    o.lMargin = 0;
    o.bShadowTop = 1;
    o.lTopMargin = 190;
    o.lTailMargin = 1000 - long(std::max(bottomLeft, bottomRight));
    Mrl::Ip::CImg::tagIMGSET set{page.data, page.cols, page.rows, long(page.step), 300, 300, 8, 0};
    Mrl::Ip::CDetectSize3 d;
    Mrl::Ip::CDetectSize3::tagDETECTSIZEINFO info{};
    info.dwSize = sizeof info;
    EXPECT_EQ(d.result(set, info, o), 0);
    return info;
}

TEST(ComposedSides, EdgesSixDegreesApartGiveNoSlant) {
    cv::Mat page;
    const auto apart = shadowTopSheet(8.0, page);
    EXPECT_EQ(apart.slant.x, 1);
    EXPECT_EQ(apart.slant.y, 0);
}

} // namespace

namespace {

struct SheetResult {
    Mrl::Ip::CDetectSize3::tagDETECTSIZEINFO info{};
    bool agree = false, fromFirst = false;
    int64_t compared = 0;
};

// A sheet of 1400 columns on a white backing with the lamp's shadow as a dark band above its top
// edge (or below its bottom edge), the top edge turned by topDeg and the bottom edge by bottomDeg
// (positive: falling to the right), drawn with OpenCV polygons; `edit` changes the option record
// before the detection.
template <class Edit>
SheetResult turnedSheet(double topDeg, double bottomDeg, Edit edit, bool shadowTop = true) {
    cv::Mat page(1000, 1800, CV_8UC1, cv::Scalar(255));
    const double x0 = 200, x1 = 1600, topLeft = 200, bottomLeft = 800;
    const double topRight = topLeft + (x1 - x0) * std::tan(topDeg * 3.141592653589793 / 180);
    const double bottomRight = bottomLeft + (x1 - x0) * std::tan(bottomDeg * 3.141592653589793 / 180);
    const int tl = int(topLeft), tr = int(std::lround(topRight));
    const int bl = int(bottomLeft), br = int(std::lround(bottomRight));
    const std::vector<cv::Point> shadow =
        shadowTop ? std::vector<cv::Point>{{int(x0), tl - 8}, {int(x1), tr - 8}, {int(x1), tr}, {int(x0), tl}}
                  : std::vector<cv::Point>{{int(x0), bl}, {int(x1), br}, {int(x1), br + 8}, {int(x0), bl + 8}};
    const std::vector<cv::Point> sheet = {{int(x0), tl}, {int(x1), tr}, {int(x1), br}, {int(x0), bl}};
    cv::fillPoly(page, std::vector<std::vector<cv::Point>>{shadow}, cv::Scalar(30), cv::LINE_AA);
    cv::fillPoly(page, std::vector<std::vector<cv::Point>>{sheet}, cv::Scalar(241), cv::LINE_AA);
    cv::GaussianBlur(page, page, cv::Size(0, 0), 0.7);
    Mrl::Ip::CDetectSize3::tagOPTION o{};
    o.dwSize = sizeof o;
    for (int64_t* v : {&o.ptSensor1[0], &o.ptSensor1[1], &o.ptSensor2[0], &o.ptSensor2[1]})
        *v = -1;
    o.lThreshold1 = shadowTop ? 50 : 10;
    o.lThreshold2 = shadowTop ? 10 : 50;
    o.lMargin = 0;
    o.bShadowTop = shadowTop;
    o.lTopMargin = 190;
    o.lTailMargin = 1000 - long(std::max(bottomLeft, bottomRight)) - (shadowTop ? 0 : 8);
    edit(o);
    Mrl::Ip::CImg::tagIMGSET set{page.data, page.cols, page.rows, long(page.step), 300, 300, 8, 0};
    Mrl::Ip::CDetectSize3 d;
    SheetResult r;
    r.info.dwSize = sizeof r.info;
    EXPECT_EQ(d.result(set, r.info, o), 0);
    r.agree = d.sidesAgree();
    r.fromFirst = d.slantFromFirstEdge();
    r.compared = d.compared();
    return r;
}

// The slant's angle in degrees, in (-45, 45].
double degreesOf(const Mrl::tagPOINT& s) {
    double a = std::atan2(double(s.y), double(s.x)) * 180 / 3.141592653589793;
    return a > 45 ? a - 90 : a;
}

bool axisParallel(const Mrl::tagPOINT P[4]) {
    return P[0].y == P[1].y && P[2].y == P[3].y && P[0].x == P[3].x && P[1].x == P[2].x;
}

TEST(ComposedSides, SidesWithinADegreeAgreeAndTheChosenEdgeGivesTheSlant) {
    struct Case {
        double top, bottom;
        bool second;
        double wantDeg; // NAN: no slant, (1, 0)
        bool agree, fromFirst;
    } cases[] = {
        {2, 2.5, false, 2, true, true},
        {2, 2.5, true, 2.5, true, false},
        {-3, -3.4, false, -3, true, true},
        {-3, -3.4, true, -3.4, true, false},
        // Three degrees apart: between agreeing and refusing, the first edge's slant stays.
        {2, 5, false, 2, false, true},
        // Seven degrees apart: no slant.
        {1, 8, false, NAN, false, true},
    };
    for (const Case& c : cases) {
        const auto r = turnedSheet(c.top, c.bottom, [&](auto& o) { o.bUseSecondSlant = c.second; });
        const std::string what = std::to_string(c.top) + " / " + std::to_string(c.bottom) + (c.second ? " second" : "");
        EXPECT_EQ(r.agree, c.agree) << what;
        EXPECT_EQ(r.fromFirst, c.fromFirst) << what;
        if (std::isnan(c.wantDeg)) {
            EXPECT_EQ(r.info.slant.x, 1) << what;
            EXPECT_EQ(r.info.slant.y, 0) << what;
            EXPECT_TRUE(axisParallel(r.info.P)) << what;
        } else {
            EXPECT_NEAR(degreesOf(r.info.slant), c.wantDeg, 0.1) << what;
        }
    }
}

// With the shadow below the bottom edge, a feed sensor far from the top edge drops only the slant:
// the detected rectangle stays, reaching up to the top margin (slant from the top edge) or down to
// the lines compared (slant from the bottom edge).
TEST(ComposedSides, AFarSensorDropsOnlyTheSlantWithTheShadowBelow) {
    for (bool second : {false, true}) {
        auto with = [&](bool far) {
            return turnedSheet(
                2, 2,
                [&](auto& o) {
                    o.bUseSecondSlant = second;
                    if (far) {
                        o.ptSensor1[0] = 800;
                        o.ptSensor1[1] = 600;
                        o.ptSensor2[0] = 1000;
                        o.ptSensor2[1] = 700;
                    }
                },
                false);
        };
        const auto kept = with(false), dropped = with(true);
        ASSERT_NEAR(degreesOf(kept.info.slant), 2, 0.1) << second;
        EXPECT_EQ(dropped.fromFirst, !second);
        const auto& k = kept.info;
        const auto& i = dropped.info;
        EXPECT_EQ(i.slant.x, 1) << second;
        EXPECT_EQ(i.slant.y, 0) << second;
        EXPECT_EQ(i.left, k.left) << second;
        EXPECT_EQ(i.right, k.right) << second;
        EXPECT_EQ(i.top, second ? k.top : std::min<int64_t>(k.top, 190)) << second;
        EXPECT_EQ(i.bottom, second ? std::max<int64_t>(dropped.compared, k.bottom) : k.bottom) << second;
        const Mrl::tagPOINT want[4] = {{i.left, i.bottom}, {i.right, i.bottom}, {i.right, i.top}, {i.left, i.top}};
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(i.P[c].x, want[c].x) << second << " corner " << c;
            EXPECT_EQ(i.P[c].y, want[c].y) << second << " corner " << c;
        }
    }
}

TEST(ComposedSides, ALevelTopEdgeGivesItsFlatWidthAndUprightCorners) {
    const auto r = turnedSheet(0, 0, [](auto&) {});
    EXPECT_EQ(r.info.slant.y, 0);
    EXPECT_GT(r.info.slant.x, 1300); // the flat top's width, not (1, 0)
    EXPECT_TRUE(axisParallel(r.info.P));
    EXPECT_NEAR(double(r.info.P[0].x), 200, 2);
    EXPECT_NEAR(double(r.info.P[1].x), 1600, 2);
    EXPECT_NEAR(double(r.info.P[3].y), 200, 2);
    EXPECT_NEAR(double(r.info.P[0].y), 800, 2);
}

// What each check falls back to: the whole rectangle from the option margins and the lines compared,
// or (the slant's check in normal mode only) the detected rectangle without its slant.
TEST(ComposedSides, FailedChecksFallBackToTheOptionMargins) {
    struct Case {
        const char* what;
        double top;
        int64_t inset, paperLength, topMargin, rightMargin;
        int64_t sensor1[2], sensor2[2];
        bool fallsBack;
    } cases[] = {
        {"kept", 2, 0, 0, 190, 40, {-1, -1}, {-1, -1}, false},
        {"corners crossed by the inset, slanted", 2, 2000, 0, 190, 40, {-1, -1}, {-1, -1}, true},
        {"corners crossed by the inset, level", 0, 2000, 0, 190, 40, {-1, -1}, {-1, -1}, true},
        {"negative right margin", 2, 2000, 0, 190, -5, {-1, -1}, {-1, -1}, true},
        {"paper as long as the lines after the top margin", 2, 0, 777, 190, 40, {-1, -1}, {-1, -1}, false},
        {"paper longer than the lines after the top margin", 2, 0, 778, 190, 40, {-1, -1}, {-1, -1}, true},
        {"a negative paper length above a negative span", 2, 0, -5, 980, 40, {-1, -1}, {-1, -1}, true},
        {"a sensor on the top edge", 2, 0, 0, 190, 40, {800, 250}, {1000, 700}, false},
        {"no sensor near the top edge", 2, 0, 0, 190, 40, {800, 600}, {1000, 700}, true},
        {"a sensor unset", 2, 0, 0, 190, 40, {800, 600}, {-1, 700}, false},
    };
    for (const Case& c : cases) {
        const auto r = turnedSheet(c.top, c.top, [&](auto& o) {
            o.lMargin = c.inset;
            o.lPaperLength = c.paperLength;
            o.lTopMargin = c.topMargin;
            o.lLeftMargin = 30;
            o.lRightMargin = c.rightMargin;
            o.ptSensor1[0] = c.sensor1[0];
            o.ptSensor1[1] = c.sensor1[1];
            o.ptSensor2[0] = c.sensor2[0];
            o.ptSensor2[1] = c.sensor2[1];
        });
        ASSERT_EQ(r.compared, 984) << c.what;
        const auto& i = r.info;
        if (!c.fallsBack) {
            EXPECT_NEAR(degreesOf(i.slant), c.top, 0.1) << c.what;
            EXPECT_NEAR(double(i.P[3].y), 200, 5) << c.what;
            continue;
        }
        EXPECT_EQ(i.slant.x, 1) << c.what;
        EXPECT_EQ(i.slant.y, 0) << c.what;
        EXPECT_EQ(i.left, 30) << c.what;
        EXPECT_EQ(i.top, c.topMargin) << c.what;
        // A negative right margin keeps the right edge within the page, as the other detectors do.
        EXPECT_EQ(i.right, c.rightMargin < 0 ? 1800 - 30 : 1800 - c.rightMargin) << c.what;
        EXPECT_EQ(i.bottom, 984) << c.what;
        const Mrl::tagPOINT want[4] = {{i.left, i.bottom}, {i.right, i.bottom}, {i.right, i.top}, {i.left, i.top}};
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(i.P[k].x, want[k].x) << c.what << " corner " << k;
            EXPECT_EQ(i.P[k].y, want[k].y) << c.what << " corner " << k;
        }
    }
}

} // namespace
