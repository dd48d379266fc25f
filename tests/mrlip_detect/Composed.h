#pragma once
// Sides composed apart from the project's generator, with OpenCV: an upright sheet with a shadow
// band along one edge drawn on a plate, turned with warpAffine, spread with GaussianBlur, noise
// added with randn. The truth is the drawn rectangle through the same affine map.
#include "MrlSynth/ScannedSide.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace composed {

// shadowEdge +1: the band lies above the top edge; -1: below the bottom edge. mirror: the side seen
// from behind (left and right exchanged), offset lines lower.
inline mrlsynth::ScannedSide side(double skewDeg, int dpi, int shadowEdge, double shadowMm, bool mirror = false,
                                  long offset = 0, unsigned seed = 5) {
    const int W = int(std::lround(190 / 25.4 * dpi)), H = int(std::lround(105 / 25.4 * dpi));
    const int sw = std::max(1, int(std::lround(shadowMm / 25.4 * dpi)));
    const int w = int(std::lround(152.4 / 25.4 * dpi)), h = int(std::lround(69.85 / 25.4 * dpi));
    int x0 = int(std::lround(18 / 25.4 * dpi)), y0 = int(std::lround((skewDeg < 0 ? 28 : 14) / 25.4 * dpi));
    const double plate = 168, paper = 236, dark = 24;
    cv::Mat upright(H, W, CV_32F, cv::Scalar(plate));
    upright(cv::Rect(x0, y0, w, h)).setTo(cv::Scalar(paper));
    for (int k = 0; k < sw; ++k) {
        const double level = dark + (plate - dark) * (k + 0.5) / sw;
        const int y = shadowEdge > 0 ? y0 - 1 - k : y0 + h + k;
        upright(cv::Rect(x0, y, w, 1)).setTo(cv::Scalar(level));
    }
    const cv::Mat M = cv::getRotationMatrix2D(cv::Point2f(float(x0), float(y0)), -skewDeg, 1.0);
    cv::Mat turned;
    cv::warpAffine(upright, turned, M, upright.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    cv::Mat spread;
    cv::GaussianBlur(turned, spread, cv::Size(0, 0), 0.6);
    cv::Mat noise(spread.size(), CV_32F);
    cv::theRNG().state = seed;
    cv::randn(noise, 0.0, 1.5);
    spread += noise;
    if (mirror)
        cv::flip(spread, spread, 1);
    cv::Mat shifted(spread.size(), CV_32F, cv::Scalar(plate));
    if (offset > 0)
        spread(cv::Rect(0, 0, W, H - int(offset))).copyTo(shifted(cv::Rect(0, int(offset), W, H - int(offset))));
    else
        shifted = spread;
    cv::Mat out;
    shifted.convertTo(out, CV_8U);

    mrlsynth::ScannedSide s;
    s.width = W;
    s.height = H;
    s.sync = W;
    s.xdpi = s.ydpi = dpi;
    s.bits = 8;
    s.pixels.assign(out.data, out.data + size_t(W) * size_t(H));
    // Pixel centres lie on whole numbers in OpenCV, at k + 0.5 in the truth's coordinates.
    const double cs[4][2] = {{x0 - 0.5, y0 - 0.5}, {x0 + w - 0.5, y0 - 0.5}, {x0 + w - 0.5, y0 + h - 0.5},
                             {x0 - 0.5, y0 + h - 0.5}};
    double c[4][2];
    for (int k = 0; k < 4; ++k) {
        const double* m0 = M.ptr<double>(0);
        const double* m1 = M.ptr<double>(1);
        c[k][0] = m0[0] * cs[k][0] + m0[1] * cs[k][1] + m0[2] + 0.5;
        c[k][1] = m1[0] * cs[k][0] + m1[1] * cs[k][1] + m1[2] + 0.5 + double(offset);
        if (mirror)
            c[k][0] = W - c[k][0];
    }
    const int order[4] = {1, 0, 3, 2};  // mirrored: top-right becomes top-left
    for (int k = 0; k < 4; ++k) {
        const int from = mirror ? order[k] : k;
        s.truth.corners[k][0] = c[from][0];
        s.truth.corners[k][1] = c[from][1];
    }
    const auto& t = s.truth.corners;
    s.truth.skewDeg = std::atan2(t[1][1] - t[0][1], t[1][0] - t[0][0]) * 180 / M_PI;
    s.truth.left = std::min({t[0][0], t[1][0], t[2][0], t[3][0]});
    s.truth.right = std::max({t[0][0], t[1][0], t[2][0], t[3][0]});
    s.truth.top = std::min({t[0][1], t[1][1], t[2][1], t[3][1]});
    s.truth.bottom = std::max({t[0][1], t[1][1], t[2][1], t[3][1]});
    s.truth.shadowLines = sw;
    s.truth.shadowEdge = shadowEdge;
    return s;
}

} // namespace composed
