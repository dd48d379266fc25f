// The generators' light and geometry checked against figures computed here from published facts,
// not from the generators' own code.
#include "MrlSynth/CarrierSheet.h"
#include "MrlSynth/ColourPages.h"
#include "GeneratorDraws.h"
#include "MrlSynth/ScannedSide.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

namespace {

using namespace mrlsynth;

// Mean level over [x0, x1) × [y0, y1), pixels.
double meanOf(const ScannedSide& s, long x0, long y0, long x1, long y1) {
    double sum = 0;
    for (long y = y0; y < y1; ++y)
        for (long x = x0; x < x1; ++x)
            sum += s.pixels[static_cast<size_t>(y * s.sync + x)];
    return sum / double((x1 - x0) * (y1 - y0));
}

long px(double mm, int dpi) { return std::lround(mm * dpi / 25.4); }

// Where the levels along a run first cross `half`, linearly between pixel centres; `at(i)` is the
// level of the run's i-th pixel, whose centre lies at i + 0.5.
template <class At> double crossing(At at, long from, long to, double half) {
    for (long i = from; i + 1 < to; ++i) {
        const double a = at(i), b = at(i + 1);
        if ((a - half) * (b - half) <= 0 && a != b)
            return i + 0.5 + (half - a) / (b - a);
    }
    return -1;
}

// A sheet's face reads 255 × its reflectance over the white reference's, and the optics' spread
// is symmetric, so a sheet edge's 50 % level lies on the straight line through its corners. The
// sheet is turned so that neither edge checked has the lamp's shadow beside it (the shadow falls
// before the top edge), the noise is off.
TEST(SynthModel, ScannedSidePaperLevelAndEdgeLines) {
    SideSpec spec;
    spec.skewDeg = 2.5;
    spec.optics.electronsPerLevel = 1e12;
    spec.optics.readNoiseLevels = 0;
    const ScannedSide s = drawScannedSide(spec);
    const ScanOptics& o = spec.optics;
    const double paper = 255 * o.paperReflectance / o.whiteReference;
    const double plate = 255 * o.backingReflectance / o.whiteReference;

    // The paper away from every edge.
    const double measured = meanOf(s, px(40, 300), px(30, 300), px(150, 300), px(70, 300));
    std::printf("paper level: expected %.2f, measured %.2f\n", paper, measured);
    EXPECT_NEAR(measured, paper, 1.0);
    // The open plate right of the sheet.
    const double open = meanOf(s, px(188, 300), px(40, 300), px(198, 300), px(80, 300));
    std::printf("plate level: expected %.2f, measured %.2f\n", plate, open);
    EXPECT_NEAR(open, plate, 1.0);

    const auto& c = s.truth.corners;
    const double half = (paper + plate) / 2;
    // The right edge, top-right to bottom-right, crossed along rows away from the corners.
    double worstRight = 0;
    for (long y = long(c[1][1]) + 20; y < long(c[2][1]) - 20; y += 7) {
        const double yc = y + 0.5;
        const double edge = c[1][0] + (c[2][0] - c[1][0]) * (yc - c[1][1]) / (c[2][1] - c[1][1]);
        const long from = long(edge) - 8, to = long(edge) + 9;
        const double x = crossing([&](long i) { return double(s.pixels[size_t(y * s.sync + i)]); }, from, to, half);
        ASSERT_GE(x, 0) << "row " << y;
        worstRight = std::max(worstRight, std::fabs(x - edge));
        EXPECT_NEAR(x, edge, 1.0) << "row " << y;
    }
    // The bottom edge, bottom-left to bottom-right, crossed down the columns.
    double worstBottom = 0;
    for (long x = long(c[3][0]) + 20; x < long(c[2][0]) - 20; x += 11) {
        const double xc = x + 0.5;
        const double edge = c[3][1] + (c[2][1] - c[3][1]) * (xc - c[3][0]) / (c[2][0] - c[3][0]);
        const long from = long(edge) - 8, to = long(edge) + 9;
        const double y = crossing([&](long i) { return double(s.pixels[size_t(i * s.sync + x)]); }, from, to, half);
        ASSERT_GE(y, 0) << "column " << x;
        worstBottom = std::max(worstBottom, std::fabs(y - edge));
        EXPECT_NEAR(y, edge, 1.0) << "column " << x;
    }
    std::printf("50%% crossing off the corners' line: right edge %.3f px, bottom edge %.3f px\n", worstRight,
                worstBottom);
}

// Fresnel's law at normal incidence: a face of a film of index n passes 1 − R, R = ((n − 1)/(n + 1))²,
// a film (two faces) T = (1 − R)². The document lies behind the sleeve's front film, so the lamp's
// light in and its reflection out each pass that film: its paper reads 255 × reflectance × T² over
// the white reference's, within the sensor's noise; the plate seen through the plain sleeve, T⁴.
TEST(SynthModel, CarrierSheetFilmPassesFresnelTransmission) {
    CarrierSheetSpec spec;
    const CarrierSheetSide cs = drawCarrierSheetSide(spec);
    const ScannedSide& s = cs.side;
    const ScanOptics& o = spec.scan.optics;
    const double n = spec.sleeve.filmIndex;
    const double R = ((n - 1) / (n + 1)) * ((n - 1) / (n + 1));
    const double T = (1 - R) * (1 - R);
    const int dpi = spec.scan.xdpi;
    // Per-pixel noise at a level v: shot noise over the electrons per level and the read noise.
    auto sd = [&](double v) { return std::sqrt(v / o.electronsPerLevel + o.readNoiseLevels * o.readNoiseLevels); };

    // The document spans sleeve x 40..192 mm, y 52..122 mm of the image; its middle, away from
    // its edges and their shadow.
    const double doc = meanOf(s, px(60, dpi), px(70, dpi), px(170, dpi), px(110, dpi));
    const double expected = 255 * o.paperReflectance * T * T / o.whiteReference;
    std::printf("document through the front film: expected %.2f, measured %.2f (noise %.2f)\n", expected, doc,
                sd(expected));
    EXPECT_NEAR(doc, expected, sd(expected));

    // Plain sleeve below the document: the backing plate's light crosses both films in and out,
    // T⁴, stray light included.
    const double film = meanOf(s, px(60, dpi), px(150, dpi), px(170, dpi), px(300, dpi));
    const double plate = 255 * o.backingReflectance / o.whiteReference * T * T * T * T;
    std::printf("plate through both films: expected %.2f, measured %.2f (noise %.2f)\n", plate, film, sd(plate));
    EXPECT_NEAR(film, plate, sd(plate));
}

// Solid process colours: the ISO 12647-2 (2004, paper type 1) CIELAB aims of the solids and
// overprints, D50, 2°, as the generator's header names them, re-typed here. Each aim to XYZ by the
// CIE 1976 L*a*b* inverse (D50 white 0.96422, 1, 0.82521), the Bradford adaptation D50 to D65
// (the published matrix), and OpenCV's XYZ to linear sRGB conversion, clipped to the gamut. The
// scanner's channels are linear: a patch's level is the paper's (255 × 0.85) times the aim's
// channel over the paper aim's (95, 0, −2).
TEST(SynthModel, ColourPrintPatchesMatchTheirCielabAims) {
    const long res = 100, w = 850, h = 1100;
    const ColourPage page = colourPrintPage(w, h, res);
    // Cyan, magenta, yellow, red (M+Y), green (C+Y), blue (C+M).
    const double aims[6][3] = {{55, -37, -50}, {48, 74, -3}, {89, -5, 93}, {47, 68, 48}, {50, -65, 27}, {24, 22, -46}};
    const char* names[6] = {"cyan", "magenta", "yellow", "red", "green", "blue"};
    auto linear = [](double L, double a, double b) {
        auto inv = [](double t) { return t > 6.0 / 29 ? t * t * t : 3 * (6.0 / 29) * (6.0 / 29) * (t - 4.0 / 29); };
        const double fy = (L + 16) / 116;
        const double X = 0.96422 * inv(fy + a / 500), Y = inv(fy), Z = 0.82521 * inv(fy - b / 200);
        const cv::Matx33d bradford(0.9555766, -0.0230393, 0.0631636, -0.0282895, 1.0099416, 0.0210077, 0.0122982,
                                   -0.0204830, 1.3299098);
        const cv::Vec3d d65 = bradford * cv::Vec3d(X, Y, Z);
        cv::Mat xyz(1, 1, CV_32FC3, cv::Scalar(d65[0], d65[1], d65[2])), rgb;
        cv::cvtColor(xyz, rgb, cv::COLOR_XYZ2RGB);
        const cv::Vec3f v = rgb.at<cv::Vec3f>(0, 0);
        return cv::Vec3d(std::clamp<double>(v[0], 0, 1), std::clamp<double>(v[1], 0, 1), std::clamp<double>(v[2], 0, 1));
    };
    const cv::Vec3d paper = linear(95, 0, -2);
    const double mm = res / 25.4;
    double worst = 0;
    for (int n = 0; n < 18; ++n) {
        // Three rows of the six patches, 8 × 8 mm, 10 mm apart, from (25, 30) mm; their middle 4 × 4 mm.
        const int i = n % 6, row = n / 6;
        const long x0 = long((27 + 10 * i) * mm), y0 = long((32 + 10 * row) * mm);
        const long x1 = long((31 + 10 * i) * mm), y1 = long((36 + 10 * row) * mm);
        double sum[3] = {0, 0, 0};
        for (long y = y0; y < y1; ++y)
            for (long x = x0; x < x1; ++x)
                for (int k = 0; k < 3; ++k)
                    sum[k] += page.pixels[size_t(3 * (y * w + x) + k)];
        const cv::Vec3d ink = linear(aims[i][0], aims[i][1], aims[i][2]);
        for (int k = 0; k < 3; ++k) {
            const double measured = sum[k] / double((x1 - x0) * (y1 - y0));
            const double expected = 255 * 0.85 * ink[k] / paper[k];
            worst = std::max(worst, std::fabs(measured - expected));
            EXPECT_NEAR(measured, expected, 2.5) << names[i] << " row " << row << " channel " << k;
        }
    }
    std::printf("patches against their aims: worst %.2f levels\n", worst);
}

// The generators' draws are the standard library's, bit for bit, over the same engine, with plain
// engine draws taken between them as the generators do.
TEST(GeneratorDraws, DrawForDrawTheStandardLibrarys) {
    struct Case {
        unsigned seed;
        double a, b;
    };
    const Case cases[] = {{1u, 0, 1}, {5489u, -1, 1}, {977u * 7u + 3u, 0.0, 2.5}, {31u, 10, 0.25}, {0u, -3, 1e-3}};
    const auto bits = [](double v) {
        uint64_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        std::mt19937 ours(c.seed), theirs(c.seed);
        gendraws::Uniform uniform(c.a, c.b);
        gendraws::Normal normal(c.a, c.b);
        std::uniform_real_distribution<double> stdUniform(c.a, c.b);
        std::normal_distribution<double> stdNormal(c.a, c.b);
        size_t differ = 0;
        for (int i = 0; i < 200000; ++i) {
            switch (i % 7) {
            case 0:
            case 3:
                differ += bits(uniform(ours)) != bits(stdUniform(theirs));
                break;
            case 5:
                differ += ours() != theirs();
                break;
            default:
                differ += bits(normal(ours)) != bits(stdNormal(theirs));
            }
        }
        EXPECT_EQ(differ, 0u);
        EXPECT_EQ(ours(), theirs()) << "the engines stay in step";
    }
}

} // namespace
