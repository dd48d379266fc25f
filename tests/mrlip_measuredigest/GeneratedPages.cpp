// Generated pages of the digest tests, built without the sanitizers' instrumentation: they are
// inputs, not code under test.
#include "MeasurePages.h"

#include "MrlSynth/GreyPage.h"
#include "MrlSynth/ScannedSide.h"

#include <cmath>
#include <random>

namespace {

// Printed code lines sheared by a slope of rows per column, on white.
OwnedPage sheared(const mrlsynth::GreyPage& src, double slope) {
    const long extra = static_cast<long>(std::ceil(std::fabs(slope) * src.width)) + 1;
    OwnedPage p = grays(src.width, src.height + 2 * extra, 255);
    for (long x = 0; x < src.width; ++x) {
        const long shift = extra + static_cast<long>(std::floor(x * slope));
        for (long y = 0; y < src.height; ++y)
            p.pixels[(y + shift) * p.width + x] = src.pixels[y * src.width + x];
    }
    return p;
}

// Dark pixels of a gray page as set bits.
OwnedPage bilevel(const OwnedPage& g, unsigned char below) {
    OwnedPage b = bits(g.width, g.height, g.dpi);
    for (long y = 0; y < g.height; ++y)
        for (long x = 0; x < g.width; ++x)
            if (g.pixels[y * g.sync + x] < below)
                b.setBit(x, y, true);
    return b;
}

} // namespace

SlantPages slantPages() {
    SlantPages out;
    const double slopes[] = {0,         1.0 / 19,  -1.0 / 19,  1.0 / 48,   -1.0 / 48, 1.0 / 565, -1.0 / 565,
                             1.0 / 33,  -1.0 / 70, 1.0 / 200,  -1.0 / 7,   1.0 / 12,  -1.0 / 24, 1.0 / 27.5,
                             -1.0 / 90, 1.0 / 140, -1.0 / 300, 1.0 / 1000, -1.0 / 36, 1.0 / 21};
    for (uint32_t seed : {1u, 2u}) {
        mrlsynth::GreyPageSettings s;
        s.width = seed == 1 ? 800 : 613;
        s.height = seed == 1 ? 420 : 333;
        s.halftone = seed == 2;
        s.seed = seed;
        const mrlsynth::GreyPage src = mrlsynth::MakeGreyPage(s);
        for (double slope : slopes) {
            out.gray.push_back(sheared(src, slope));
            OwnedPage b = bilevel(out.gray.back(), 128);
            // Whole, and in strips of several heights through the page.
            for (long h : {16L, 45L, 64L, 130L})
                for (long y = 0; y + h <= b.height; y += 3 * h + 7)
                    out.bilevel.push_back(b.strip(y, h));
            out.bilevel.push_back(std::move(b));
        }
    }
    // Random specks with lines drawn at random slopes, odd sizes.
    std::mt19937 rng(86);
    for (int k = 0; k < 40; ++k) {
        const long w = 1 + static_cast<long>(rng() % 700), h = 1 + static_cast<long>(rng() % 300);
        OwnedPage p = bits(w, h);
        const double density = (rng() % 100) / 1000.0;
        std::bernoulli_distribution on(density);
        for (long y = 0; y < h; ++y)
            for (long x = 0; x < w; ++x)
                if (on(rng))
                    p.setBit(x, y, true);
        const double slope = (static_cast<double>(rng() % 2001) - 1000.0) / 20000.0;
        for (int line = 0; line < 6; ++line) {
            const long y0 = static_cast<long>(rng() % static_cast<uint32_t>(h));
            for (long x = 0; x < w; ++x) {
                const long y = y0 + static_cast<long>(std::floor(x * slope));
                if (y >= 0 && y < h)
                    p.setBit(x, y, true);
            }
        }
        // Stray bits past the width count for nothing.
        if (w % 8)
            for (long y = 0; y < h; ++y)
                p.pixels[y * p.sync + w / 8] |= static_cast<unsigned char>(0xFF >> (w % 8));
        out.bilevel.push_back(std::move(p));
    }
    // A scanned check side's dark pixels, whole and halved in strips.
    mrlsynth::SideSpec spec;
    spec.skewDeg = 1.2;
    spec.imageWidthMm = 170;
    spec.imageHeightMm = 90;
    const mrlsynth::ScannedSide side = mrlsynth::drawScannedSide(spec);
    OwnedPage g = grays(side.width, side.height, 0);
    for (long y = 0; y < side.height; ++y)
        std::memcpy(&g.pixels[y * g.sync], &side.pixels[y * side.sync], side.width);
    out.gray.push_back(g);
    OwnedPage b = bilevel(g, 128);
    out.bilevel.push_back(b.strip(0, b.height / 2));
    out.bilevel.push_back(b.strip(b.height / 2, b.height - b.height / 2));
    out.bilevel.push_back(std::move(b));
    return out;
}

namespace {

// A turned light document (clear) on a dark ground (set), with specks of both kinds and ragged edges.
OwnedPage document(std::mt19937& rng) {
    const long w = 8 + static_cast<long>(rng() % 900), h = 4 + static_cast<long>(rng() % 500);
    OwnedPage p = bits(w, h, rng() % 2 ? 300 : 200);
    const double a = ((rng() % 2001) / 1000.0 - 1.0) * 0.2, c = std::cos(a), s = std::sin(a);
    const double cx = w * ((rng() % 41) / 100.0 + 0.3), cy = h * ((rng() % 41) / 100.0 + 0.3);
    const double hw = w * ((rng() % 50) / 100.0 + 0.1), hh = h * ((rng() % 50) / 100.0 + 0.1);
    std::bernoulli_distribution speck((rng() % 30) / 1000.0), ragged(0.3);
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x) {
            const double u = (x - cx) * c + (y - cy) * s, v = -(x - cx) * s + (y - cy) * c;
            const double du = std::fabs(u) - hw, dv = std::fabs(v) - hh;
            bool inside = du < 0 && dv < 0;
            if (du > -1.5 && du < 1.5 && dv < 0 && ragged(rng))
                inside = !inside;
            p.setBit(x, y, inside == speck(rng));
        }
    // Light runs of several lengths on the ground, dark runs inside.
    for (int k = 0; k < 20; ++k) {
        const long y = static_cast<long>(rng() % static_cast<uint32_t>(h));
        const long x = static_cast<long>(rng() % static_cast<uint32_t>(w)), len = 1 + static_cast<long>(rng() % 40);
        const bool v = rng() % 2;
        for (long i = x; i < std::min(w, x + len); ++i)
            p.setBit(i, y, v);
    }
    if (w % 8)
        for (long y = 0; y < h; ++y)
            p.pixels[y * p.sync + w / 8] |= static_cast<unsigned char>(rng() & (0xFF >> (w % 8)));
    return p;
}

} // namespace

std::vector<OwnedPage> outlineDocuments() {
    std::vector<OwnedPage> out;
    std::mt19937 rng(8686);
    for (int k = 0; k < 60; ++k) {
        OwnedPage p = document(rng);
        for (long hgt : {7L, 64L})
            for (long y = 0; y + hgt <= p.height; y += 5 * hgt + 3)
                out.push_back(p.strip(y, hgt));
        out.push_back(std::move(p));
    }
    // All dark, all light, one light column, one light pixel.
    out.push_back(bits(50, 20));
    for (auto& v : out.back().pixels)
        v = 0xFF;
    out.push_back(bits(50, 20));
    OwnedPage column = bits(64, 30);
    for (auto& v : column.pixels)
        v = 0xFF;
    for (long y = 0; y < 30; ++y)
        column.setBit(17, y, false);
    out.push_back(column);
    OwnedPage pixel = column;
    for (auto& v : pixel.pixels)
        v = 0xFF;
    pixel.setBit(40, 12, false);
    out.push_back(pixel);
    return out;
}

OwnedPage lightOnDark(const OwnedPage& src) {
    OwnedPage g = grays(src.width, src.height, 0, src.dpi);
    for (long y = 0; y < src.height; ++y)
        for (long x = 0; x < src.width; ++x)
            g.pixels[y * g.sync + x] = src.bit(x, y) ? 40 : 220;
    return g;
}

OwnedPage nearlyBlack(long w, long h, std::mt19937& rng) {
    OwnedPage p = bits(w, h);
    for (auto& v : p.pixels)
        v = 0xFF;
    for (long x = 0; x < p.width; ++x)
        for (long y = (x / 24) % 6; y < p.height; y += 6)
            p.setBit(x, y, false);
    for (int k = 0; k < 2000; ++k)
        p.setBit(static_cast<long>(rng() % static_cast<uint32_t>(p.width)),
                 static_cast<long>(rng() % static_cast<uint32_t>(p.height)), false);
    return p;
}

void Digest::add(const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i)
        h = (h ^ b[i]) * 1099511628211ull;
}
