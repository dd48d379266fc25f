// Page drawing for the filter tests: ink coverage on a grid four times finer than the pixels,
// turned into light, spread by the optics and read with the sensor's noise.
#include "MrlSynth/FilterPages.h"

#include "GeneratorDraws.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace mrlsynth {

namespace {

// Office paper (ISO 2470 brightness, taken as reflectance); figures marked "asked" come from no
// published source and the note asks for them.
constexpr double kPaper = 0.85;
constexpr double kPlate = 0.80;                 // the backing plate; asked
const double kInk = std::pow(10.0, -1.6);       // solid black, density 1.6 (ISO 12647-2: 1.4-1.8)
constexpr double kSigma = 0.43; // pixels: modulation 0.4 at Nyquist; asked
constexpr double kNoise = 1.0;  // sensor noise in levels; asked

// Reflectance map in pixels (already averaged over each pixel's area).
struct Light {
    long w, h;
    std::vector<float> r;
    Light(long w_, long h_, double fill) : w(w_), h(h_), r(static_cast<size_t>(w_ * h_), static_cast<float>(fill)) {}
    float& at(long x, long y) { return r[static_cast<size_t>(y * w + x)]; }
};

// Ink coverage of axis-aligned rectangles (in pixel units) on a 4 × 4 sub-grid per pixel.
void inkRect(Light& l, double x0, double y0, double x1, double y1, double paper) {
    const long px0 = std::max(0L, static_cast<long>(std::floor(x0))), px1 = std::min(l.w - 1, static_cast<long>(std::ceil(x1)));
    const long py0 = std::max(0L, static_cast<long>(std::floor(y0))), py1 = std::min(l.h - 1, static_cast<long>(std::ceil(y1)));
    for (long y = py0; y <= py1; ++y)
        for (long x = px0; x <= px1; ++x) {
            const double cx = std::max(0.0, std::min(x + 1.0, x1) - std::max<double>(x, x0));
            const double cy = std::max(0.0, std::min(y + 1.0, y1) - std::max<double>(y, y0));
            const double cover = cx * cy;
            if (cover <= 0)
                continue;
            float& v = l.at(x, y);
            // Ink over what is already there: the covered share goes to the ink's reflectance.
            v = static_cast<float>(v - cover * (v - kInk * paper / kPaper) );
        }
}

void inkDisc(Light& l, double cx, double cy, double radius) {
    const long x0 = std::max(0L, static_cast<long>(cx - radius - 1)), x1 = std::min(l.w - 1, static_cast<long>(cx + radius + 1));
    const long y0 = std::max(0L, static_cast<long>(cy - radius - 1)), y1 = std::min(l.h - 1, static_cast<long>(cy + radius + 1));
    for (long y = y0; y <= y1; ++y)
        for (long x = x0; x <= x1; ++x) {
            int in = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    const double dx = x + (sx + 0.5) / 4 - cx, dy = y + (sy + 0.5) / 4 - cy;
                    in += dx * dx + dy * dy <= radius * radius;
                }
            if (in > 0) {
                float& v = l.at(x, y);
                v = static_cast<float>(v - in / 16.0 * (v - kInk));
            }
        }
}

// One line of type: glyphs of stems and bars on the x-height band, some with ascenders.
void typeLine(Light& l, double left, double right, double baseline, double em, gendraws::Twister& rng) {
    const double xh = 0.5 * em, asc = 0.72 * em, stem = 0.085 * em, advance = 0.55 * em;
    gendraws::Uniform u(0, 1);
    double x = left;
    while (x + advance < right) {
        if (u(rng) < 0.18) { // word space
            x += 0.3 * em;
            continue;
        }
        const double wGlyph = advance * (0.7 + 0.5 * u(rng)) - 0.08 * em;
        const double top = baseline - (u(rng) < 0.3 ? asc : xh);
        inkRect(l, x, top, x + stem, baseline, kPaper); // left stem
        const int shape = static_cast<int>(u(rng) * 4);
        if (shape != 3)
            inkRect(l, x + wGlyph - stem, baseline - xh, x + wGlyph, baseline, kPaper); // right stem
        if (shape == 0 || shape == 2)
            inkRect(l, x, baseline - xh, x + wGlyph, baseline - xh + 0.8 * stem, kPaper); // top bar
        if (shape == 1 || shape == 2)
            inkRect(l, x, baseline - 0.8 * stem, x + wGlyph, baseline, kPaper); // bottom bar
        x += wGlyph + 0.08 * em;
    }
}

GreyPage sense(Light& l, long resolution, uint32_t seed) {
    // Separable Gaussian spread.
    const int radius = 2;
    double k[2 * radius + 1], sum = 0;
    for (int i = -radius; i <= radius; ++i)
        sum += k[i + radius] = std::exp(-i * i / (2 * kSigma * kSigma));
    for (double& v : k)
        v /= sum;
    std::vector<float> tmp(l.r.size());
    for (long y = 0; y < l.h; ++y)
        for (long x = 0; x < l.w; ++x) {
            double a = 0;
            for (int i = -radius; i <= radius; ++i)
                a += k[i + radius] * l.r[static_cast<size_t>(y * l.w + std::clamp(x + i, 0L, l.w - 1))];
            tmp[static_cast<size_t>(y * l.w + x)] = static_cast<float>(a);
        }
    GreyPage page;
    page.width = l.w;
    page.height = l.h;
    page.resolution = resolution;
    page.pixels.resize(l.r.size());
    gendraws::Twister rng(seed * 7919u + 17u);
    gendraws::Normal noise(0, kNoise);
    for (long y = 0; y < l.h; ++y)
        for (long x = 0; x < l.w; ++x) {
            double a = 0;
            for (int i = -radius; i <= radius; ++i)
                a += k[i + radius] * tmp[static_cast<size_t>(std::clamp(y + i, 0L, l.h - 1) * l.w + x)];
            const double v = 255.0 * a + noise(rng);
            page.pixels[static_cast<size_t>(y * l.w + x)] = static_cast<unsigned char>(std::clamp(std::lround(v), 0L, 255L));
        }
    return page;
}

void typeBlock(Light& l, double left, double top, double right, double bottom, double em, gendraws::Twister& rng) {
    for (double base = top + 0.72 * em; base < bottom; base += 1.2 * em)
        typeLine(l, left, right, base, em, rng);
}

} // namespace

GreyPage textPage(long width, long height, long resolution, uint32_t seed) {
    Light l(width, height, kPaper);
    gendraws::Twister rng(seed);
    const double mm = resolution / 25.4, em = 10.0 / 72.0 * resolution;
    typeBlock(l, 25 * mm, 25 * mm, width - 25 * mm, height - 25 * mm, em, rng);
    gendraws::Uniform u(0, 1);
    for (int i = 0; i < 40; ++i)
        inkDisc(l, u(rng) * width, u(rng) * height, (0.05 + 0.10 * u(rng)) * mm / 2);
    return sense(l, resolution, seed);
}

GreyPage halftonePage(long width, long height, long resolution, uint32_t seed) {
    Light l(width, height, kPaper);
    const double period = resolution / 150.0; // screen period in pixels
    const double c = std::cos(M_PI / 4), s = std::sin(M_PI / 4);
    const int bands = 10;
    // Screen cells in the rotated frame; each cell's dot area follows the tone of its band.
    const double span = std::hypot(double(width), double(height)) / period + 2;
    for (long i = static_cast<long>(-span); i <= static_cast<long>(span); ++i)
        for (long j = static_cast<long>(-span); j <= static_cast<long>(span); ++j) {
            const double u = (i + 0.5) * period, v = (j + 0.5) * period;
            const double x = u * c - v * s, y = u * s + v * c;
            if (x < -period || y < -period || x > width + period || y > height + period)
                continue;
            const int band = std::clamp(static_cast<int>(y * bands / height), 0, bands - 1);
            const double coverage = 0.05 + 0.9 * band / (bands - 1);
            // Round dots of the tone's area; past 78 % they run into their neighbours.
            const double radius = period * std::sqrt(coverage / M_PI);
            inkDisc(l, x, y, radius);
        }
    return sense(l, resolution, seed);
}

GreyPage shadowedEdgePage(long width, long height, long resolution, long edgeLine, bool front, uint32_t seed) {
    Light l(width, height, kPaper);
    const double mm = resolution / 25.4;
    const double shadow = 0.5 * mm; // 0.5 mm lift at 45 degrees
    for (long y = 0; y < height; ++y) {
        const double d = front ? edgeLine - (y + 0.5) : (y + 0.5) - (height - edgeLine); // plate side > 0
        if (d <= 0)
            continue;
        const double r = d <= shadow ? kPlate * 0.5 : kPlate;
        for (long x = 0; x < width; ++x)
            l.at(x, y) = static_cast<float>(r);
    }
    gendraws::Twister rng(seed);
    const double em = 10.0 / 72.0 * resolution;
    if (front)
        typeBlock(l, 10 * mm, edgeLine + 6 * mm, width - 10 * mm, height - 4 * mm, em, rng);
    else
        typeBlock(l, 10 * mm, 4 * mm, width - 10 * mm, height - edgeLine - 6 * mm, em, rng);
    return sense(l, resolution, seed);
}

BitPage bilevelOf(const GreyPage& page) {
    BitPage b;
    b.width = page.width;
    b.height = page.height;
    b.resolution = page.resolution;
    b.sync = (page.width + 7) / 8;
    b.bits.assign(static_cast<size_t>(b.sync * b.height), 0);
    const int cut = static_cast<int>(255 * (kPaper + kInk) / 2);
    for (long y = 0; y < page.height; ++y)
        for (long x = 0; x < page.width; ++x)
            if (page.pixels[static_cast<size_t>(y * page.width + x)] < cut)
                b.bits[static_cast<size_t>(y * b.sync + x / 8)] |= static_cast<unsigned char>(0x80 >> (x % 8));
    return b;
}

} // namespace mrlsynth
