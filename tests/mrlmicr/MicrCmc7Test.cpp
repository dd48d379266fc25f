// CMC-7: bar groups into character areas, and the code of the two long gaps.
#include "Cmc7.h"
#include "Decoder.h"
#include "MicrFixture.h"
#include "Sequence.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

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
            // Beside six or eight bars of the other direction.
            for (int others : {6, 8}) {
                CCharArea whole = BarArea(gaps, direction, others);
                CPatternMatch_CMC7().Proc(scene.signal, scene.setting, scene.result, scene.dictionary, &whole);
                ASSERT_EQ(whole.GetCharInfoCount(), 1) << code << " " << direction << " " << others;
                EXPECT_EQ(whole.GetCharInfo(0)->GetRecogResult(), code);
                EXPECT_EQ(whole.GetCharInfo(0)->GetConfidential(), 0);
                EXPECT_EQ(whole.GetCharInfo(0)->GetConfidential2(), 0);
                EXPECT_EQ(whole.GetCharInfo(0)->GetConfidential3(), 0);
            }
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
        // At 50 um per sample the span lies within [28, 62], both bounds included.
        {{4, 4, 6, 6, 4, 3}, 64},
        {{4, 4, 6, 6, 4, 4}, '0'},
        {{9, 9, 13, 13, 9, 9}, '0'},
        {{9, 9, 14, 13, 9, 9}, 64},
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

// Bars 9, 9, 11, 11, 9, 9 samples apart ("0"), each a plateau five samples wide on the high-gain
// channel; the second bar's top is taken at its plateau's edge, which ties three gaps at 11.
TEST(Cmc7Match, ThePeakCorrectingMatcherReadsABarWhoseTopSitsOffCentre) {
    const long centres[] = {20, 29, 38, 49, 60, 69, 78};
    std::vector<uint8_t> bytes(200, 128);
    for (long c : centres)
        for (long p = c - 2; p <= c + 2; ++p)
            bytes[static_cast<size_t>(100 + p)] = 200;
    tagSIGNAL_PARAM param{2, 50, 200};
    CSignal signal;
    signal.Init(&param, bytes.data());
    CSetting setting;
    CDecodeResult result;
    result.SetNoiseLevel(4, 1);
    CDictionary dictionary;
    const auto offCentre = [&] {
        auto area = std::make_unique<CCharArea>(0, 100, 1, 0, 0, 0);
        for (long c : centres)
            area->SetPeak(new CPeak(0, 0, c == 29 ? 31 : c, 200, 1));
        return area;
    };
    auto plain = offCentre();
    CPatternMatch_CMC7().Proc(signal, setting, result, dictionary, plain.get());
    EXPECT_EQ(plain->GetCharInfoCount(), 0) << "three gaps tied";
    auto corrected = offCentre();
    CPatternMatch_CMC7_2().Proc(signal, setting, result, dictionary, corrected.get());
    ASSERT_EQ(corrected->GetCharInfoCount(), 1);
    EXPECT_EQ(corrected->GetCharInfo(0)->GetRecogResult(), '0');
    EXPECT_EQ(corrected->GetPeak(1)->GetTopPosition(), 29);
    EXPECT_EQ(signal.GetCurrentChannel(), 0) << "the channel selected before is selected again";
}

// Unread characters are read again on the raw channel, when there is one, and the channel selected
// before is selected again; read characters keep what they had.
TEST(Cmc7Match, UnreadCharactersAreReadAgainOnTheRawChannelOnlyWhenThereIsOne) {
    const long centres[] = {20, 29, 38, 49, 60, 69, 78};
    for (long channels : {3L, 4L}) {
        constexpr long kLength = 200;
        std::vector<uint8_t> bytes(static_cast<size_t>(channels * kLength), 128);
        if (channels == 4)
            for (long c : centres)
                for (long p = c - 2; p <= c + 2; ++p)
                    bytes[static_cast<size_t>(3 * kLength + p)] = 200;
        tagSIGNAL_PARAM param{channels, 50, channels * kLength};
        CSignal signal;
        signal.Init(&param, bytes.data());
        CSetting setting;
        CDecodeResult result;
        result.SetBaseLevel(128);
        for (long c = 0; c < 4; ++c)
            result.SetNoiseLevel(4, c);
        result.SetCharArea(new CCharArea(0, 100, 1, 0, 0, 0));
        auto* read = new CCharArea(100, 200, 1, 0, 0, 0);
        read->SetCharInfo(new CCharInfo('5', 1, 1, 1));
        read->SetPeak(new CPeak(0, 0, 150, 200, 1));
        result.SetCharArea(read);
        CDictionary dictionary;
        signal.SelectChannel(1);
        MicrSequence::Sequence_for_CMC7_Recheck_RawGain(signal, setting, result, dictionary);
        EXPECT_EQ(signal.GetCurrentChannel(), 1) << channels;
        const CCharArea& unread = *result.GetCharArea(0);
        if (channels == 4) {
            ASSERT_EQ(unread.GetCharInfoCount(), 1);
            EXPECT_EQ(unread.GetCharInfo(0)->GetRecogResult(), '0');
        } else {
            EXPECT_EQ(unread.GetCharInfoCount(), 0);
            EXPECT_EQ(unread.GetPeakCount(), 0);
        }
        EXPECT_EQ(read->GetCharInfoCount(), 1) << channels;
        EXPECT_EQ(read->GetPeakCount(), 1) << channels;
    }
}

// A bar over [from, to] around a top at 50; at 50 um per sample a tenth of the pitch is 6 samples,
// so the crossing of the noise band may lie 6 samples before the top and 5 after it, inside the area.
TEST(Cmc7Match, PeakCorrectionCentresATopOnlyBetweenCrossingsNearItInsideTheArea) {
    struct Case {
        const char* name;
        long from, to;
        uint8_t bar;
        long level, direction, start, end, top;
    };
    const std::vector<Case> cases = {
        {"crossings 6 before and 5 after", 45, 54, 200, 200, 1, 0, 100, 49},
        {"the left crossing 7 before", 44, 54, 200, 200, 1, 0, 100, 50},
        {"the right crossing 6 after", 45, 55, 200, 200, 1, 0, 100, 50},
        {"the left crossing before the area", 45, 54, 200, 200, 1, 45, 100, 50},
        {"the right crossing at the area's end", 45, 54, 200, 200, 1, 0, 55, 50},
        {"the right crossing just inside the area", 45, 54, 200, 200, 1, 0, 56, 49},
        {"a top at the noise upper", 45, 54, 200, 132, 1, 0, 100, 50},
        {"a top just above it", 45, 54, 200, 133, 1, 0, 100, 49},
        {"a trough", 45, 54, 60, 60, -1, 0, 100, 49},
        {"a trough whose left crossing is 7 before", 44, 52, 60, 60, -1, 0, 100, 50},
        {"a trough at the noise lower", 45, 54, 60, 124, -1, 0, 100, 50},
        {"a trough just below it", 45, 54, 60, 123, -1, 0, 100, 49},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(100, 128);
        std::fill(bytes.begin() + c.from, bytes.begin() + c.to + 1, c.bar);
        tagSIGNAL_PARAM param{1, 50, 100};
        CSignal signal;
        signal.Init(&param, bytes.data());
        CSetting setting;
        CDecodeResult result;
        result.SetBaseLevel(128);
        result.SetNoiseLevel(4, 0);
        CCharArea area(c.start, c.end);
        area.SetPeak(new CPeak(0, 0, 50, c.level, c.direction));
        CCorrectPeak().Proc(signal, setting, result, &area);
        EXPECT_EQ(area.GetPeak(0)->GetTopPosition(), c.top) << c.name;
        EXPECT_EQ(area.GetPeak(0)->GetLevel(), c.level) << c.name;
    }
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

// Each bar's top sits one sample past the quiet level and its trailing swing ends three samples
// later, so an area starts one sample before its first top and ends on the trailing top it takes.
struct AreaBounds {
    long start, end, channel, direction;
    bool operator==(const AreaBounds& o) const {
        return start == o.start && end == o.end && channel == o.channel && direction == o.direction;
    }
};

std::ostream& operator<<(std::ostream& out, const AreaBounds& a) {
    return out << "[" << a.start << ", " << a.end << "] channel " << a.channel << " direction " << a.direction;
}

std::vector<AreaBounds> AreasOf(const CDecodeResult& result) {
    std::vector<AreaBounds> areas;
    for (long i = 0; i < result.GetCharAreaCount(); ++i) {
        const CCharArea& a = *result.GetCharArea(i);
        areas.push_back({a.GetStartPosition(), a.GetEndPosition(), a.GetDetectedChannel(), a.GetDetectedDirection()});
    }
    return areas;
}

std::vector<long> Concat(std::vector<long> a, const std::vector<long>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Cmc7Finder, EachGroupingBoundsItsCharactersFromThePeakTops) {
    const std::vector<long> first = Bars(100, {6, 6, 10, 6, 10, 6});  // 100 .. 144
    const std::vector<long> apart = Concat(first, Bars(159, {6, 10, 6, 6, 10, 6}));  // 159 .. 203
    std::vector<long> twenty;
    for (int i = 0; i < 20; ++i)
        twenty.push_back(60 + 8 * i);
    enum Finder { Gaps, GapsFromEnd, Sevens, SevensFromEnd };
    struct Case {
        const char* name;
        Finder finder;
        std::vector<long> tops;
        long blockStart, blockEnd;
        std::vector<AreaBounds> areas;
    };
    const std::vector<Case> cases = {
        {"one bar: its top to its trailing top", Gaps, {100}, 50, 500, {{99, 103, 1, 0}}},
        {"one bar whose trailing swing is past the block", Gaps, {100}, 50, 102, {}},
        {"two characters apart", Gaps, apart, 50, 500, {{99, 147, 1, 0}, {158, 206, 1, 0}}},
        {"the block ends before the last trailing swing", Gaps, first, 50, 146, {{99, 141, 1, 0}}},
        {"from the end: the areas say so", GapsFromEnd, apart, 50, 500, {{99, 147, 1, 1}, {158, 206, 1, 1}}},
        {"sevens from the first bar", Sevens, twenty, 20, 600, {{59, 111, 1, 0}, {115, 167, 1, 0}}},
        {"sevens from the last bar", SevensFromEnd, twenty, 20, 600, {{107, 159, 1, 0}, {163, 215, 1, 0}}},
        {"six bars make no seven", Sevens, Bars(100, {6, 6, 10, 6, 10}), 50, 500, {}},
    };
    for (const Case& c : cases) {
        BarWave wave(c.tops);
        std::unique_ptr<CCharFinder_CMC7> finder;
        switch (c.finder) {
        case Gaps: finder = std::make_unique<CCharFinder_CMC7>(); break;
        case GapsFromEnd: finder = std::make_unique<CCharFinder_CMC7_Rev>(); break;
        case Sevens: finder = std::make_unique<CCharFinder_CMC7_2>(); break;
        case SevensFromEnd: finder = std::make_unique<CCharFinder_CMC7_2_Rev>(); break;
        }
        finder->Proc(wave.signal, wave.setting, wave.result, wave.dictionary, c.blockStart, c.blockEnd);
        EXPECT_EQ(AreasOf(wave.result), c.areas) << c.name;
    }
}

// The high-gain channel saturated over a character gives way to the middle one, and both saturated
// mark the area for the low one; the channel last tested stays selected.
TEST(Cmc7Finder, ASaturatedCharacterTakesTheNextChannel) {
    const std::vector<long> tops = Bars(100, {6, 6, 10, 6, 10, 6});
    for (int saturated = 0; saturated <= 2; ++saturated) {
        BarWave wave(tops);
        if (saturated >= 1)
            wave.bytes[1000 + 122] = 250;
        if (saturated >= 2)
            wave.bytes[130] = 250;
        tagSIGNAL_PARAM param{3, 50, 3000};
        wave.signal.Init(&param, wave.bytes.data());
        CCharFinder_CMC7().Proc(wave.signal, wave.setting, wave.result, wave.dictionary, 50, 500);
        const long channel = saturated == 0 ? 1 : saturated == 1 ? 0 : 2;
        EXPECT_EQ(AreasOf(wave.result), (std::vector<AreaBounds>{{99, 147, channel, 0}})) << saturated;
        EXPECT_EQ(wave.signal.GetCurrentChannel(), saturated == 0 ? 1 : 0) << saturated;
    }
}

} // namespace
} // namespace mrlmicr::test
