// CMC-7: bar groups into character areas, and the code of the two long gaps.
#include "Cmc7.h"
#include "Decoder.h"
#include "MicrFixture.h"

#include <gtest/gtest.h>

namespace mrlmicr::test {
namespace {

// An area whose peaks of `direction` sit at the given tops (the other direction gets `others` peaks).
CCharArea BarArea(const std::vector<long>& gaps, long direction, int others = 0) {
    CCharArea area(0, 400);
    long top = 20;
    area.SetPeak(new CPeak(0, 0, top, 200, direction));
    for (long gap : gaps)
        area.SetPeak(new CPeak(0, 0, top += gap, 200, direction));
    for (int i = 0; i < others; ++i)
        area.SetPeak(new CPeak(0, 0, 300 + 3 * i, 50, -direction));
    return area;
}

struct Cmc7Scene {
    Cmc7Scene() {
        tagSIGNAL_PARAM param{1, 50, 1000};
        signal.Init(&param, nullptr);
    }
    uint8_t Read(CCharArea& area, long direction) {
        return CPatternMatch_CMC7().DirectionMatching(signal, setting, result, &area, direction);
    }
    CSignal signal;
    CSetting setting;
    CDecodeResult result;
    CDictionary dictionary;
};

TEST(Cmc7Match, EveryMaskInBothDirections) {
    const std::vector<std::pair<std::array<int, 2>, char>> table = {
        {{1, 5}, '1'}, {{3, 4}, '2'}, {{3, 5}, '3'}, {{2, 5}, '4'}, {{1, 2}, '5'}, {{1, 3}, '6'}, {{4, 5}, '7'},
        {{1, 4}, '8'}, {{2, 4}, '9'}, {{2, 3}, '0'}, {{0, 5}, ':'}, {{0, 4}, ';'}, {{0, 3}, '<'}, {{0, 2}, '='},
        {{0, 1}, '>'}};
    Cmc7Scene scene;
    for (const auto& [longGaps, code] : table) {
        std::vector<long> gaps(6, 6);
        gaps[static_cast<size_t>(longGaps[0])] = gaps[static_cast<size_t>(longGaps[1])] = 10;
        for (long direction : {1L, -1L}) {
            CCharArea area = BarArea(gaps, direction, direction == 1 ? 0 : 6);
            EXPECT_EQ(scene.Read(area, direction), code) << code << " direction " << direction;
            CCharArea whole = BarArea(gaps, direction, direction == 1 ? 8 : 6);
            CPatternMatch_CMC7().Proc(scene.signal, scene.setting, scene.result, scene.dictionary, &whole);
            ASSERT_EQ(whole.GetCharInfoCount(), 1);
            EXPECT_EQ(whole.GetCharInfo(0)->GetRecogResult(), code);
            EXPECT_EQ(whole.GetCharInfo(0)->GetConfidential3(), 0);
        }
    }
}

TEST(Cmc7Match, SpansTiesAndCounts) {
    Cmc7Scene scene;
    struct Case {
        std::vector<long> gaps;
        uint8_t code;
    };
    const std::vector<Case> cases = {
        {{5, 5, 15, 15, 5, 5}, '0'},
        {{15, 15, 5, 5, 5, 5}, '>'},
        {{10, 10, 30, 30, 10, 10}, 64},
        {{4, 4, 4, 4, 4, 4}, 64},
        {{10, 10, 10, 5, 5, 5}, 64},
        {{12, 8, 8, 5, 5, 5}, 64},
        {{4, 4, 4, 4, 6, 5}, 64},
    };
    for (const Case& c : cases) {
        CCharArea area = BarArea(c.gaps, 1);
        EXPECT_EQ(scene.Read(area, 1), c.code);
    }
    CCharArea six = BarArea({5, 5, 15, 15, 5}, 1);
    EXPECT_EQ(scene.Read(six, 1), 64);
    CCharArea none = BarArea({5, 5, 15, 15, 5}, 1);
    CPatternMatch_CMC7().Proc(scene.signal, scene.setting, scene.result, scene.dictionary, &none);
    EXPECT_EQ(none.GetCharInfoCount(), 0);
    EXPECT_TRUE(none.IsUnReadChar());
    EXPECT_EQ(CCharFinder_CMC7::GapLimit(scene.signal), 14);
}

} // namespace
} // namespace mrlmicr::test

namespace mrlmicr::test {
namespace {

// A high-gain channel with narrow bars: each bar a swing up to its top and down three samples later.
struct BarWave {
    explicit BarWave(const std::vector<long>& tops) : bytes(3 * 1000, 128) {
        for (long t : tops) {
            bytes[static_cast<size_t>(1000 + t - 1)] = 160;
            bytes[static_cast<size_t>(1000 + t)] = 200;
            bytes[static_cast<size_t>(1000 + t + 2)] = 90;
            bytes[static_cast<size_t>(1000 + t + 3)] = 56;
        }
        tagSIGNAL_PARAM param{3, 50, 3000};
        signal.Init(&param, bytes.data());
        tagSETTING_PARAM params{0, 0, 7, 0};
        setting.Init(&params);
        result.SetNoiseLevel(4, 0);
        result.SetNoiseLevel(4, 1);
        dictionary.SetHighSaturationValue(240);
        dictionary.SetLowSaturationValue(1);
    }
    std::vector<uint8_t> bytes;
    CSignal signal;
    CSetting setting;
    CDecodeResult result;
    CDictionary dictionary;
};

std::vector<long> Bars(long first, const std::vector<long>& gaps) {
    std::vector<long> tops{first};
    for (long g : gaps)
        tops.push_back(tops.back() + g);
    return tops;
}

TEST(Cmc7Finder, GroupsSplitOnlyBeyondTheGapLimit) {
    for (long between : {14L, 15L}) {
        std::vector<long> tops = Bars(100, {6, 6, 10, 6, 10, 6});
        const std::vector<long> second = Bars(tops.back() + between, {6, 10, 6, 6, 10, 6});
        tops.insert(tops.end(), second.begin(), second.end());
        BarWave wave(tops);
        CCharFinder_CMC7().Proc(wave.signal, wave.setting, wave.result, wave.dictionary, 50, 500);
        EXPECT_EQ(wave.result.GetCharAreaCount(), between == 14 ? 1 : 2) << between;
    }
}

TEST(Cmc7Finder, NoPositivePeaksNoAreaAndNoSecondCopy) {
    BarWave quiet({});
    quiet.bytes.assign(3000, 128);
    quiet.bytes[1300] = 40;
    tagSIGNAL_PARAM param{3, 50, 3000};
    quiet.signal.Init(&param, quiet.bytes.data());
    CCharFinder_CMC7().Proc(quiet.signal, quiet.setting, quiet.result, quiet.dictionary, 50, 500);
    EXPECT_EQ(quiet.result.GetCharAreaCount(), 0);

    BarWave wave(Bars(100, {6, 6, 10, 6, 10, 6}));
    CCharFinder_CMC7().Proc(wave.signal, wave.setting, wave.result, wave.dictionary, 50, 500);
    ASSERT_EQ(wave.result.GetCharAreaCount(), 1);
    CCharFinder_CMC7().Proc(wave.signal, wave.setting, wave.result, wave.dictionary, 50, 500);
    EXPECT_EQ(wave.result.GetCharAreaCount(), 1) << "an existing character is not made again";
    CCharArea& area = *wave.result.GetCharArea(0);
    CPeakFinder_CMC7().Proc(wave.signal, wave.setting, wave.result, &area);
    CPatternMatch_CMC7().Proc(wave.signal, wave.setting, wave.result, wave.dictionary, &area);
    ASSERT_EQ(area.GetCharInfoCount(), 1);
    EXPECT_EQ(area.GetCharInfo(0)->GetRecogResult(), '9') << "long gaps 2 and 4";
}

TEST(Cmc7Finder, FixedGroupsOfSeven) {
    std::vector<long> tops;
    for (int i = 0; i < 20; ++i)
        tops.push_back(60 + 8 * i);
    BarWave forward(tops);
    CCharFinder_CMC7_2().Proc(forward.signal, forward.setting, forward.result, forward.dictionary, 20, 600);
    ASSERT_EQ(forward.result.GetCharAreaCount(), 2);
    EXPECT_LE(forward.result.GetCharArea(0)->GetStartPosition(), 60);
    EXPECT_GE(forward.result.GetCharArea(1)->GetStartPosition(), 60 + 8 * 7 - 16);
    BarWave backward(tops);
    CCharFinder_CMC7_2_Rev().Proc(backward.signal, backward.setting, backward.result, backward.dictionary, 20, 600);
    ASSERT_EQ(backward.result.GetCharAreaCount(), 2);
    EXPECT_GE(backward.result.GetCharArea(1)->GetEndPosition(), 60 + 8 * 19);
}

} // namespace
} // namespace mrlmicr::test
