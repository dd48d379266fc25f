// The dark-background detectors on sides composed apart from the project's generator: a paper
// rectangle turned with OpenCV's affine warp and blurred with its Gaussian filter.
#include "DetectFixtures.h"
#include "MrlIp/SlantAndSize.h"
#include "SideEdge.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>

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
