#include "MrlSynth/GreyPage.h"

#include "GeneratorDraws.h"

#include "MrlSynth/CodeLineImage.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace mrlsynth {
namespace {

// Paper of ISO 2470 brightness taken as reflectance; a solid black of density 1.5 (ISO 12647-2
// gives 1.4-1.8); the white reference's reflectance reads 255 (no published figure: asked in the
// issue's note); a 133 lpi screen at 45°, the common offset ruling and angle of black.
constexpr double kPaperReflectance = 0.85;
constexpr double kInkDensity = 1.5;
constexpr double kWhiteReference = 0.90;
constexpr double kScreenRuling = 133.0; // lines per inch
constexpr double kScreenAngle = 45.0;   // degrees

double level(double reflectance) { return std::clamp(255.0 * reflectance / kWhiteReference, 0.0, 255.0); }

void blur(std::vector<double>& g, long W, long H, double sigma) {
    if (sigma <= 0)
        return;
    const int r = static_cast<int>(std::ceil(3 * sigma));
    std::vector<double> k(static_cast<size_t>(2 * r + 1));
    double sum = 0;
    for (int i = -r; i <= r; ++i)
        sum += k[static_cast<size_t>(i + r)] = std::exp(-0.5 * i * i / (sigma * sigma));
    for (double& v : k)
        v /= sum;
    std::vector<double> t(g.size());
    const double paper = level(kPaperReflectance);
    for (long y = 0; y < H; ++y)
        for (long x = 0; x < W; ++x) {
            double a = 0;
            for (int i = -r; i <= r; ++i) {
                const long xx = x + i;
                a += k[static_cast<size_t>(i + r)] * (xx < 0 || xx >= W ? paper : g[static_cast<size_t>(y * W + xx)]);
            }
            t[static_cast<size_t>(y * W + x)] = a;
        }
    for (long y = 0; y < H; ++y)
        for (long x = 0; x < W; ++x) {
            double a = 0;
            for (int i = -r; i <= r; ++i) {
                const long yy = y + i;
                a += k[static_cast<size_t>(i + r)] * (yy < 0 || yy >= H ? paper : t[static_cast<size_t>(yy * W + x)]);
            }
            g[static_cast<size_t>(y * W + x)] = a;
        }
}

// Tone of the printed photograph at (u, v) in 0..1 of its frame: a smooth landscape of light and
// shade, 0 paper, 1 solid.
double tone(double u, double v) {
    const double sky = 0.15 + 0.2 * v;
    const double hill = 0.55 + 0.25 * std::sin(6.0 * u) * std::cos(3.0 * v);
    return std::clamp(v < 0.45 + 0.1 * std::sin(9 * u) ? sky : hill, 0.0, 1.0);
}

} // namespace

GreyPage MakeGreyPage(const GreyPageSettings& st) {
    GreyPage page;
    page.width = st.width;
    page.height = st.height;
    page.resolution = st.resolution;
    const long W = st.width, H = st.height;
    const double paper = level(kPaperReflectance), ink = level(kPaperReflectance * std::pow(10.0, -kInkDensity));
    std::vector<double> g(static_cast<size_t>(W * H), paper);

    // Code lines, their ink taken from the code-line model.
    ImageSettings line;
    line.resolution = st.resolution;
    line.bits = 8;
    line.blur = 0;
    line.seed = st.seed;
    const CodeLineImage text = MakeCodeLineImage(micrmodel::Font::E13B, "<012345678<:987654321:0123456;", line);
    const long photoTop = st.halftone ? H / 2 : H;
    for (long top = st.resolution / 8; top + text.height < photoTop; top += text.height + st.resolution / 10)
        for (long y = 0; y < text.height; ++y)
            for (long x = 0; x < text.width && x + st.resolution / 5 < W; ++x) {
                const double covered = 1.0 - text.data[static_cast<size_t>(y * text.rowBytes + x)] / 255.0;
                double& p = g[static_cast<size_t>((top + y) * W + x + st.resolution / 5)];
                p = paper + covered * (ink - paper);
            }

    // The photograph through the screen: a sample is inked where it lies inside its cell's dot.
    if (st.halftone) {
        const double period = st.resolution / kScreenRuling; // pixels per screen line
        const double c = std::cos(kScreenAngle * M_PI / 180), s = std::sin(kScreenAngle * M_PI / 180);
        const long x0 = W / 10, x1 = W - W / 10, y0 = photoTop, y1 = H - H / 20;
        for (long y = y0; y < y1; ++y)
            for (long x = x0; x < x1; ++x) {
                const double t = tone(double(x - x0) / double(x1 - x0), double(y - y0) / double(y1 - y0));
                const double radius = std::sqrt(t / M_PI); // dot area t of a unit cell
                int inked = 0;
                for (int j = 0; j < 4; ++j)
                    for (int i = 0; i < 4; ++i) {
                        const double px = x + (i + 0.5) / 4, py = y + (j + 0.5) / 4;
                        const double u = (c * px + s * py) / period, v = (-s * px + c * py) / period;
                        const double du = u - std::floor(u) - 0.5, dv = v - std::floor(v) - 0.5;
                        // Above half tone the dots join: the paper between them is the round one.
                        const bool in = t <= 0.5 ? du * du + dv * dv < radius * radius
                                                 : (0.5 - std::fabs(du)) * (0.5 - std::fabs(du)) +
                                                           (0.5 - std::fabs(dv)) * (0.5 - std::fabs(dv)) >=
                                                       (1 - t) / M_PI;
                        inked += in;
                    }
                g[static_cast<size_t>(y * W + x)] = paper + inked / 16.0 * (ink - paper);
            }
    }
    blur(g, W, H, st.blur);
    gendraws::Twister rng(st.seed);
    gendraws::Normal noise(0, st.noise);
    page.pixels.resize(g.size());
    for (size_t i = 0; i < g.size(); ++i)
        page.pixels[i] = static_cast<uint8_t>(std::clamp(std::lround(g[i] + (st.noise > 0 ? noise(rng) : 0.0)), 0L, 255L));
    return page;
}

} // namespace mrlsynth
