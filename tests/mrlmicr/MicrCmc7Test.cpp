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
