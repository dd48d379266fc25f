// The text slant of many generated pages, whole and in strips, gray and bilevel: the same angles on
// every path, summed into a digest recorded from the straightforward implementation.
#include "MeasurePages.h"

#include "MrlIp/Binalize.h"
#include "MrlIp/PageMeasures.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

uint32_t DetectTextSlantOn(tagMRLIMAGEINFO* image, tagDETECTTEXTSLANTINFO* info, int path);

namespace {

const SlantPages& pages() {
    static const SlantPages all = slantPages();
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
        // White lines falling one row in 24 pixels, and white specks.
        OwnedPage p = nearlyBlack(size.first, size.second, rng);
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
