// The one-sided size detector's column rules on the vector paths against the plain path, on small
// made-up pages that reach every rule: all widths up to a few blocks, odd line distances, both
// shadow sides, low and high thresholds, short shadow limits, and strips of 1, 7 and 64 lines.
#include "DetectSize3.h"
#include "ScanDigests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Mrl::Ip::CDetectSize3;
using sizedigests::LevelGuard;

struct Rng {
    uint64_t s;
    uint32_t next() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(s >> 33);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
};

enum class Kind { Noise, Steps, Spots };

// One-byte (or three-byte) pages: noise flips every rule each line; steps hold a level per column
// for a few lines so the counters run up and past their limits; spots are a light page with a few
// dark marks, mostly quiet blocks.
std::vector<unsigned char> page(Kind kind, long width, long height, int bytes, uint32_t seed) {
    Rng g{seed * 2654435761u + 17};
    std::vector<unsigned char> p(static_cast<size_t>(width * height * bytes));
    std::vector<int> level(static_cast<size_t>(width)), hold(static_cast<size_t>(width), 0);
    for (auto& v : level)
        v = g.below(256);
    for (long y = 0; y < height; ++y)
        for (long x = 0; x < width; ++x) {
            int v = 0;
            auto& lv = level[static_cast<size_t>(x)];
            auto& h = hold[static_cast<size_t>(x)];
            switch (kind) {
            case Kind::Noise:
                v = g.below(256);
                break;
            case Kind::Steps:
                if (--h <= 0) {
                    h = 1 + g.below(6);
                    lv = std::clamp(lv + g.below(161) - 80, 0, 255);
                }
                v = lv;
                break;
            case Kind::Spots:
                v = g.below(40) == 0 ? g.below(120) : 235 + g.below(8);
                break;
            }
            for (int k = 0; k < bytes; ++k)
                p[static_cast<size_t>((y * width + x) * bytes + k)] =
                    static_cast<unsigned char>(k == 1 ? v : 255 - v);
        }
    return p;
}

struct Setting {
    int t1, t2;
    long distance, limit, brightness, ydpi;
};

const Setting kSettings[] = {
    {50, 10, 3, 2, 100, 50}, {10, 50, 3, 2, 100, 50},  {0, 0, 1, 1, 255, 50},   {255, 3, 2, 1000, 200, 300},
    {3, 255, 5, 1, 60, 600}, {20, 20, 2, 3, 140, 300}, {50, 10, 7, 0, 100, 60}, {1, 2, 4, 1000000, 254, 100},
};

// The collected edge arrays and line count, whole or in strips of `strip` lines.
std::vector<int64_t> collect(const std::vector<unsigned char>& p, long width, long height, int bytes,
                             bool top, const Setting& s, long strip) {
    CDetectSize3::tagOPTION o{};
    o.dwSize = sizeof o;
    for (int64_t* v : {&o.ptSensor1[0], &o.ptSensor1[1], &o.ptSensor2[0], &o.ptSensor2[1]})
        *v = -1;
    o.lThreshold1 = s.t1;
    o.lThreshold2 = s.t2;
    o.lLineDistance = s.distance;
    o.lShadowLimit = s.limit;
    o.lBrightness = s.brightness;
    o.bShadowTop = top;
    const long sync = width * bytes;
    auto set = [&](long first, long lines) {
        unsigned char* const at = const_cast<unsigned char*>(p.data()) + first * sync;
        return Mrl::Ip::CImg::tagIMGSET{at, width, lines, sync, 300, s.ydpi, bytes * 8, 0};
    };
    CDetectSize3 d;
    EXPECT_EQ(d.Initialize(set(0, height), o), 0);
    for (long y = 0; y < height; y += strip)
        EXPECT_EQ(d.mid(set(y, std::min(strip, height - y))), 0);
    std::vector<int64_t> out{d.compared()};
    for (const auto& e : d.edges())
        out.insert(out.end(), e.begin(), e.end());
    return out;
}

TEST(OneSidedPaths, VectorPathsCollectThePlainPathsEdgesOnEveryWidthAndStrip) {
    const std::vector<int> levels = sizedigests::levels();
    int compared = 0;
    for (Kind kind : {Kind::Noise, Kind::Steps, Kind::Spots})
        for (size_t k = 0; k < std::size(kSettings); ++k)
            for (long width = 1; width <= 100; width += width < 70 ? 1 : 29)
                for (bool top : {true, false}) {
                    const Setting& s = kSettings[k];
                    const int bytes = width % 9 == 4 ? 3 : 1;
                    const long height = 40 + width % 13;
                    const auto p = page(kind, width, height, bytes, static_cast<uint32_t>(width * 31 + k));
                    std::vector<int64_t> plain;
                    {
                        LevelGuard g(0);
                        plain = collect(p, width, height, bytes, top, s, height);
                    }
                    for (int level : levels) {
                        LevelGuard g(level);
                        for (long strip : {height, 1L, 7L, 64L}) {
                            ASSERT_EQ(collect(p, width, height, bytes, top, s, strip), plain)
                                << "kind " << int(kind) << " setting " << k << " width " << width << " top "
                                << top << " level " << level << " strips of " << strip;
                            ++compared;
                        }
                    }
                }
    EXPECT_GT(compared, 0);
}

} // namespace
