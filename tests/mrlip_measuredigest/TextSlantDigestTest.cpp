// The text slant of many generated pages, whole and in strips, gray and bilevel: the same angles on
// every path, summed into a digest recorded from the straightforward implementation.
#include "MeasurePages.h"

#include "MrlIp/Binalize.h"
#include "MrlIp/PageMeasures.h"
#include "MrlSynth/GreyPage.h"
#include "MrlSynth/ScannedSide.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

uint32_t DetectTextSlantOn(tagMRLIMAGEINFO* image, tagDETECTTEXTSLANTINFO* info, int path);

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

struct Pages {
    std::vector<OwnedPage> gray, bilevel;
};

const Pages& pages() {
    static const Pages all = [] {
        Pages out;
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
    }();
    return all;
}

// path: -1 the exported function, else the plain (0), SSE2 (1) or AVX2 (2) path.
uint64_t measureAll(std::set<double>* angles, int path = -1) {
    auto measure = [path](tagMRLIMAGEINFO* image, tagDETECTTEXTSLANTINFO* info) {
        return path < 0 ? DetectTextSlant(image, info) : DetectTextSlantOn(image, info, path);
    };
    Digest d;
    auto add = [&](uint32_t r, const tagDETECTTEXTSLANTINFO& info) {
        d.add(r);
        d.add(info.dAngle);
        if (angles)
            angles->insert(info.dAngle);
    };
    for (const OwnedPage& src : pages().bilevel) {
        OwnedPage p = src;
        tagMRLIMAGEINFO image = p.desc();
        tagDETECTTEXTSLANTINFO info{};
        info.dwSize = sizeof info;
        add(measure(&image, &info), info);
        // Halved once the resolution is twice the given one.
        if (p.width >= 200 && p.height >= 60) {
            info.lHalveResolution = 150;
            add(measure(&image, &info), info);
        }
    }
    for (const OwnedPage& src : pages().gray) {
        OwnedPage p = src;
        tagMRLIMAGEINFO image = p.desc();
        tagBINFUNCINFO bin{};
        bin.dwSize = sizeof bin;
        bin.lSliceFirst = bin.lSlice = 128;
        tagDETECTTEXTSLANTINFO info{};
        info.dwSize = sizeof info;
        info.pBinInfo = &bin;
        add(measure(&image, &info), info);
    }
    return d.h;
}

TEST(TextSlantDigest, SameAnglesOnEveryPathAsRecorded) {
    std::set<double> angles;
    onBothPaths([&](bool vector) {
        angles.clear();
        EXPECT_EQ(measureAll(&angles), 0x42f7c4d70ace4d92ull) << (vector ? "vector" : "plain");
    });
    // The pages reach many of the candidate slopes.
    EXPECT_GE(angles.size(), 30u) << angles.size();
    for (int path : {0, 1, 2})
        EXPECT_EQ(measureAll(nullptr, path), 0x42f7c4d70ace4d92ull) << path;
}

} // namespace
