// Finding a document the library's way (threshold, the largest outer contour, its rotated bounding
// box) and scoring found corners against a drawn truth's.
#pragma once

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace documentbox {

// Worst distance from a truth corner to the nearest found corner; found corners are pixel indices
// (pixel centres), the truth is in pixel-edge coordinates.
inline double cornerError(const double (&truth)[4][2], const double found[4][2]) {
    double worst = 0;
    for (const auto& c : truth) {
        double best = 1e300;
        for (int i = 0; i < 4; ++i)
            best = std::min(best, std::hypot(found[i][0] + 0.5 - c[0], found[i][1] + 0.5 - c[1]));
        worst = std::max(worst, best);
    }
    return worst;
}

template <class Truth>
double cornerError(const Truth& truth, const double found[4][2]) {
    return cornerError(truth.corners, found);
}

inline double cornerError(const double (&truth)[4][2], const cv::Point2f box[4]) {
    double found[4][2];
    for (int i = 0; i < 4; ++i)
        found[i][0] = box[i].x, found[i][1] = box[i].y;
    return cornerError(truth, found);
}

// Thresholds the page at `level` (a cv::threshold type), then writes the corners of the rotated
// bounding box of the largest outer contour; false, the box untouched, where there is no contour.
inline bool largestContourBox(const cv::Mat& page, cv::Mat& binary, double level, int type, cv::Point2f box[4]) {
    cv::threshold(page, binary, level, 255, type);
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(binary, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    if (contours.empty())
        return false;
    size_t best = 0;
    for (size_t i = 1; i < contours.size(); ++i)
        if (cv::contourArea(contours[i]) > cv::contourArea(contours[best]))
            best = i;
    cv::minAreaRect(contours[best]).points(box);
    return true;
}

} // namespace documentbox
