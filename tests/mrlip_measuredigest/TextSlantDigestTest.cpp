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

struct Answer {
    bool measured = false;
    uint32_t result = 0;
    double angle = 0;
    bool operator==(const Answer& o) const {
        return measured == o.measured && result == o.result && std::memcmp(&angle, &o.angle, sizeof angle) == 0;
    }
};

// The answers on every page (or on every `every`-th, the others left unmeasured), in order. path: -1
// the exported function, else the plain (0), SSE2 (1) or AVX2 (2) path, or the widest sides' (3).
std::vector<Answer> measureAll(int path, size_t every = 1) {
    auto measure = [path](tagMRLIMAGEINFO* image, tagDETECTTEXTSLANTINFO* info) {
        Answer a;
        a.measured = true;
        a.result = path < 0 ? DetectTextSlant(image, info) : DetectTextSlantOn(image, info, path);
        a.angle = info->dAngle;
        return a;
    };
    std::vector<Answer> out;
    size_t index = 0;
    for (const OwnedPage& src : pages().bilevel) {
        const bool halve = src.width >= 200 && src.height >= 60;
        if (index++ % every != 0) {
            out.resize(out.size() + (halve ? 2 : 1));
            continue;
        }
        OwnedPage p = src;
        tagMRLIMAGEINFO image = p.desc();
        tagDETECTTEXTSLANTINFO info{};
        info.dwSize = sizeof info;
        out.push_back(measure(&image, &info));
        // Halved once the resolution is twice the given one.
        if (halve) {
            info.lHalveResolution = 150;
            out.push_back(measure(&image, &info));
        }
    }
    for (const OwnedPage& src : pages().gray) {
        if (index++ % every != 0) {
            out.emplace_back();
            continue;
        }
        OwnedPage p = src;
        tagMRLIMAGEINFO image = p.desc();
        tagBINFUNCINFO bin{};
        bin.dwSize = sizeof bin;
        bin.lSliceFirst = bin.lSlice = 128;
        tagDETECTTEXTSLANTINFO info{};
        info.dwSize = sizeof info;
        info.pBinInfo = &bin;
        out.push_back(measure(&image, &info));
    }
    return out;
}

uint64_t digest(const std::vector<Answer>& answers) {
    Digest d;
    for (const Answer& a : answers) {
        d.add(a.result);
        d.add(a.angle);
    }
    return d.h;
}

TEST(TextSlantDigest, SameAnglesOnEveryPathAsRecorded) {
    // The exported function on the vector paths (AVX2 where the processor has it), and SSE2.
    const std::vector<Answer> vector = measureAll(-1);
    EXPECT_EQ(digest(vector), 0x42f7c4d70ace4d92ull);
    EXPECT_EQ(digest(measureAll(1)), 0x42f7c4d70ace4d92ull) << "SSE2";
    // The pages reach many of the candidate slopes.
    std::set<double> angles;
    for (const Answer& a : vector)
        angles.insert(a.angle);
    EXPECT_GE(angles.size(), 30u) << angles.size();
    // The plain path, forced, and the 32-bit sums that sides of 2^16 pixels or more take, on every
    // third page.
    Mrl::detail::setVectorPathsForTesting(false);
    const std::vector<Answer> plain = measureAll(-1, 3);
    Mrl::detail::setVectorPathsForTesting(true);
    const std::vector<Answer> wide = measureAll(3, 3);
    for (const std::vector<Answer>* other : {&plain, &wide}) {
        ASSERT_EQ(other->size(), vector.size());
        size_t compared = 0;
        for (size_t i = 0; i < other->size(); ++i)
            if ((*other)[i].measured) {
                ++compared;
                EXPECT_TRUE((*other)[i] == vector[i]) << i << ": " << (*other)[i].angle << " " << vector[i].angle;
            }
        EXPECT_GE(compared, vector.size() / 4);
    }
}

// Sides at and past 2^16 pixels, nearly black so that path sums come close to 2^16: the 16-bit sums
// where they fit give the angles of the 32-bit sums.
TEST(TextSlantDigest, SidesNearTwoToTheSixteenGiveThe32BitAngles) {
    std::mt19937 rng(65535);
    for (const auto& size : {std::pair<long, long>{65535, 200}, {48, 65535}, {65536, 24}, {24, 65536}}) {
        OwnedPage p = bits(size.first, size.second);
        for (auto& v : p.pixels)
            v = 0xFF;
        // White lines falling one row in 24 pixels, and white specks.
        for (long x = 0; x < p.width; ++x)
            for (long y = (x / 24) % 6; y < p.height; y += 6)
                p.setBit(x, y, false);
        for (int k = 0; k < 2000; ++k)
            p.setBit(static_cast<long>(rng() % static_cast<uint32_t>(p.width)),
                     static_cast<long>(rng() % static_cast<uint32_t>(p.height)), false);
        tagMRLIMAGEINFO image = p.desc();
        double angle[3] = {};
        const int paths[3] = {-1, 1, 3};
        for (int i = 0; i < 3; ++i) {
            tagDETECTTEXTSLANTINFO info{};
            info.dwSize = sizeof info;
            info.dAngle = 9;
            ASSERT_EQ(paths[i] < 0 ? DetectTextSlant(&image, &info) : DetectTextSlantOn(&image, &info, paths[i]), 0u);
            angle[i] = info.dAngle;
        }
        EXPECT_EQ(angle[0], angle[2]) << size.first << "x" << size.second;
        EXPECT_EQ(angle[1], angle[2]) << size.first << "x" << size.second;
        EXPECT_NE(angle[2], 9);
        // At 2^16 - 1 pixels the sums reach 65528 and a slope is found.
        if (size.first == 65535 || size.second == 65535) {
            EXPECT_NE(angle[2], 0.0) << size.first << "x" << size.second;
        }
    }
}

} // namespace
