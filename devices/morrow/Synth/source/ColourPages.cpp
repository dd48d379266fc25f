// Colour pages: grey light from the filter pages' model spread into three channels, solid process
// colours from their CIELAB aims, channel lags, a continuous-tone photograph and dusty paper.
#include "MrlSynth/ColourPages.h"

#include "GeneratorDraws.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

namespace mrlsynth {

namespace {

constexpr double kPaper = 0.85; // as the filter pages' paper
using Rgb = std::array<double, 3>;

// CIELAB (D50) to linear sRGB.
Rgb linearRgb(double L, double a, double b) {
    auto inv = [](double t) { return t > 6.0 / 29 ? t * t * t : 3 * (6.0 / 29) * (6.0 / 29) * (t - 4.0 / 29); };
    const double fy = (L + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
    const double X = 0.96422 * inv(fx), Y = inv(fy), Z = 0.82521 * inv(fz);
    const double x = 0.9555766 * X - 0.0230393 * Y + 0.0631636 * Z;
    const double y = -0.0282895 * X + 1.0099416 * Y + 0.0210077 * Z;
    const double z = 0.0122982 * X - 0.0204830 * Y + 1.3299098 * Z;
    Rgb c = {3.2404542 * x - 1.5371385 * y - 0.4985314 * z, -0.9692660 * x + 1.8760108 * y + 0.0415560 * z,
             0.0556434 * x - 0.2040259 * y + 1.0572252 * z};
    for (double& v : c)
        v = std::clamp(v, 0.0, 1.0);
    return c;
}

// A solid's reflectance in each channel relative to its paper, on the model's paper.
Rgb solid(double L, double a, double b) {
    static const Rgb paper = linearRgb(95, 0, -2); // ISO 12647-2 paper type 1
    const Rgb ink = linearRgb(L, a, b);
    return {kPaper * ink[0] / paper[0], kPaper * ink[1] / paper[1], kPaper * ink[2] / paper[2]};
}

unsigned char level(double reflectance, double noise) {
    return static_cast<unsigned char>(std::clamp(std::lround(255.0 * reflectance + noise), 0L, 255L));
}

// Share of pixel (x, y) inside the rectangle [x0, x1) x [y0, y1).
double cover(long x, long y, double x0, double y0, double x1, double y1) {
    const double cx = std::max(0.0, std::min(x + 1.0, x1) - std::max<double>(x, x0));
    const double cy = std::max(0.0, std::min(y + 1.0, y1) - std::max<double>(y, y0));
    return cx * cy;
}

} // namespace

ColourPage colourOf(const GreyPage& grey) {
    ColourPage page;
    page.width = grey.width;
    page.height = grey.height;
    page.resolution = grey.resolution;
    page.pixels.resize(grey.pixels.size() * 3);
    for (size_t i = 0; i < grey.pixels.size(); ++i)
        page.pixels[3 * i] = page.pixels[3 * i + 1] = page.pixels[3 * i + 2] = grey.pixels[i];
    return page;
}

ColourPage colourPrintPage(long width, long height, long resolution, uint32_t seed) {
    ColourPage page = colourOf(textPage(width, height, resolution, seed));
    // Cyan, magenta, yellow, red (M+Y), green (C+Y), blue (C+M).
    const Rgb inks[6] = {solid(55, -37, -50), solid(48, 74, -3), solid(89, -5, 93),
                         solid(47, 68, 48),   solid(50, -65, 27), solid(24, 22, -46)};
    const double mm = resolution / 25.4;
    gendraws::Twister rng(seed * 31u + 5u);
    gendraws::Normal noise(0, 1.0);
    for (int n = 0; n < 18; ++n) {
        const int i = n % 6, row = n / 6;
        const double x0 = (25 + 10 * i) * mm, y0 = (30 + 10 * row) * mm, x1 = x0 + 8 * mm, y1 = y0 + 8 * mm;
        for (long y = std::max(0L, long(y0)); y <= std::min(height - 1, long(y1)); ++y)
            for (long x = std::max(0L, long(x0)); x <= std::min(width - 1, long(x1)); ++x) {
                const double c = cover(x, y, x0, y0, x1, y1);
                if (c <= 0)
                    continue;
                unsigned char* p = page.pixels.data() + 3 * (y * width + x);
                for (int k = 0; k < 3; ++k)
                    p[k] = level((1 - c) * p[k] / 255.0 + c * inks[i][static_cast<size_t>(k)], noise(rng));
            }
    }
    return page;
}

ColourPage fringedTextPage(long width, long height, long resolution, double greenLag, double blueLag,
                           uint32_t seed) {
    const GreyPage grey = textPage(width, height, resolution, seed);
    ColourPage page = colourOf(grey);
    // The light a channel sampled `lag` lines later sees, between the lines the optics spread.
    auto at = [&](long x, double y) {
        const long y0 = std::clamp(static_cast<long>(std::floor(y)), 0L, height - 1);
        const long y1 = std::min(y0 + 1, height - 1);
        const double f = y - std::floor(y);
        return (1 - f) * grey.pixels[static_cast<size_t>(y0 * width + x)] +
               f * grey.pixels[static_cast<size_t>(y1 * width + x)];
    };
    for (long y = 0; y < height; ++y)
        for (long x = 0; x < width; ++x) {
            unsigned char* p = page.pixels.data() + 3 * (y * width + x);
            p[1] = static_cast<unsigned char>(std::lround(at(x, y + greenLag)));
            p[2] = static_cast<unsigned char>(std::lround(at(x, y + blueLag)));
        }
    return page;
}

ColourPage photoPage(long width, long height, long resolution, uint32_t seed) {
    ColourPage page = colourOf(textPage(width, height, resolution, seed));
    const double mm = resolution / 25.4;
    gendraws::Twister rng(seed * 131u + 7u);
    gendraws::Uniform u(0, 1);
    struct Wave {
        double kx, ky, phase;
    };
    std::vector<Wave> waves;
    for (int i = 0; i < 12; ++i) {
        const double length = (3 + 17 * u(rng)) * mm, angle = u(rng) * M_PI;
        waves.push_back({2 * M_PI * std::cos(angle) / length, 2 * M_PI * std::sin(angle) / length, u(rng) * 2 * M_PI});
    }
    gendraws::Normal noise(0, 1.0);
    const long x0 = long(25 * mm), x1 = width - long(25 * mm), y0 = height / 2, y1 = height - long(25 * mm);
    for (long y = std::max(0L, y0); y < y1; ++y)
        for (long x = std::max(0L, x0); x < x1; ++x) {
            double s = 0;
            for (const Wave& w : waves)
                s += std::sin(w.kx * x + w.ky * y + w.phase);
            const double t = 0.5 + 0.5 * std::tanh(s / 3); // 0..1
            const double density = 0.1 + 1.4 * t;
            const unsigned char v = level(kPaper * std::pow(10.0, -density), noise(rng));
            unsigned char* p = page.pixels.data() + 3 * (y * width + x);
            p[0] = p[1] = p[2] = v;
        }
    return page;
}

ColourPage dustyBlankPage(long width, long height, long resolution, int specks, uint32_t seed) {
    ColourPage page;
    page.width = width;
    page.height = height;
    page.resolution = resolution;
    page.pixels.resize(static_cast<size_t>(width * height * 3));
    gendraws::Twister rng(seed * 977u + 3u);
    gendraws::Normal noise(0, 1.0);
    for (unsigned char& v : page.pixels)
        v = level(kPaper, noise(rng));
    const double mm = resolution / 25.4, dark = std::pow(10.0, -1.6);
    gendraws::Uniform u(0, 1);
    for (int i = 0; i < specks; ++i) {
        const double cx = u(rng) * width, cy = u(rng) * height, r = (0.05 + 0.10 * u(rng)) * mm / 2;
        for (long y = std::max(0L, long(cy - r - 1)); y <= std::min(height - 1, long(cy + r + 1)); ++y)
            for (long x = std::max(0L, long(cx - r - 1)); x <= std::min(width - 1, long(cx + r + 1)); ++x) {
                int in = 0;
                for (int sy = 0; sy < 4; ++sy)
                    for (int sx = 0; sx < 4; ++sx) {
                        const double dx = x + (sx + 0.5) / 4 - cx, dy = y + (sy + 0.5) / 4 - cy;
                        in += dx * dx + dy * dy <= r * r;
                    }
                if (in == 0)
                    continue;
                const double c = in / 16.0;
                unsigned char* p = page.pixels.data() + 3 * (y * width + x);
                for (int k = 0; k < 3; ++k)
                    p[k] = level((1 - c) * p[k] / 255.0 + c * dark, 0);
            }
    }
    return page;
}

} // namespace mrlsynth
