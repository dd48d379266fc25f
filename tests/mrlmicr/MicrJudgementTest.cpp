// Judgement of the matched characters and the rechecks around the unread ones.
#include "Decoder.h"
#include "Judgement.h"
#include "MicrFixture.h"

#include <gtest/gtest.h>

namespace mrlmicr::test {
namespace {

struct Scene {
    Scene() {
        tagSIGNAL_PARAM param{3, 50, 3 * 400};
        signal.Init(&param, nullptr);
        tagSETTING_PARAM params{0, 0, 13, 0};
        setting.Init(&params);
        dictionary.SetSignalDiffRate(0);
    }
    void Reference(char code, long thresh1, long thresh2, long font = 13) {
        dictionary.SetChar(MakeChar({code, font, {1, 2, 3}, thresh1, thresh2}));
    }
    CSignal signal;
    CSetting setting;
    CDictionary dictionary;
    CDecodeResult result;
};

CCharArea* OneSevenArea(int pointThresh) {
    auto* area = new CCharArea(0, 50, 0, 0, 0, pointThresh);
    area->SetCharInfo(new CCharInfo('1', 500, 100, 65535));
    area->SetCharInfo(new CCharInfo('7', 450, 180, 65535));
    return area;
}

TEST(Judgement, BonusThresholdsAndPointThreshold) {
    struct Case {
        long thresh1, thresh2;
        int pointThresh;
        bool unread;
    };
    const std::vector<Case> cases = {
        {460, 30, 30, false}, {460, 30, 20, true}, {440, 30, 30, true}, {460, 50, 30, true}};
    for (const Case& c : cases) {
        Scene s;
        s.Reference('7', c.thresh1, c.thresh2);
        s.Reference('1', 1000, 0);
        s.result.SetCharArea(OneSevenArea(c.pointThresh));
        CResultJudgement().Proc(s.signal, s.setting, s.result, s.dictionary);
        const CCharArea& area = *s.result.GetCharArea(0);
        EXPECT_EQ(area.GetCharInfo(0)->GetRecogResult() & 0x7F, '7');
        EXPECT_EQ(area.GetCharInfo(0)->GetConfidential3(), 450);
        EXPECT_EQ(area.GetCharInfo(1)->GetConfidential3(), 498);
        EXPECT_EQ(area.IsUnReadChar(), c.unread) << c.thresh1 << "/" << c.thresh2 << " point " << c.pointThresh;
    }
}

TEST(Judgement, AThreeFoundWithTheLowThresholdStaysRead) {
    Scene s;
    s.Reference('3', 1000, 0);
    auto* area = new CCharArea(0, 50, 0, 0, 0, 20);
    area->SetCharInfo(new CCharInfo('3', 100, 100, 0));
    area->SetCharInfo(new CCharInfo('8', 400, 400, 0));
    s.result.SetCharArea(area);
    CResultJudgement().Proc(s.signal, s.setting, s.result, s.dictionary);
    EXPECT_FALSE(area->IsUnReadChar());

    auto* single = new CCharArea(60, 110, 0, 0, 0, 30);
    single->SetCharInfo(new CCharInfo('3', 100, 100, 0));
    s.result.SetCharArea(single);
    EXPECT_EQ(MicrGuard([&] { CResultJudgement().Proc(s.signal, s.setting, s.result, s.dictionary); }), 1)
        << "one candidate has no second to compare with";
}

TEST(Judgement, FiveWithTheEnergyOfAnEight) {
    for (uint32_t sum : {2428u, 2429u}) {
        Scene s;
        s.Reference('5', 300, 10);
        auto* area = new CCharArea(0, 50);
        area->SetCharInfo(new CCharInfo('5', 100, 100, 100));
        area->SetCharInfo(new CCharInfo('8', 200, 200, 200));
        area->SetSignalSum(sum);
        s.result.SetCharArea(area);
        CResultJudgement_SignalSum().Proc(s.signal, s.setting, s.result, s.dictionary);
        EXPECT_EQ(area->IsUnReadChar(), sum == 2429u);
        EXPECT_EQ(area->GetCharInfo(0)->GetConfidential3(), sum == 2429u ? 301 : 100);
        EXPECT_EQ(area->GetCharInfo(1)->GetConfidential3(), sum == 2429u ? 302 : 200);
    }
}

void AddArea(CDecodeResult& result, long start, long end, bool unread) {
    auto* area = new CCharArea(start, end);
    area->SetCharInfo(new CCharInfo(static_cast<uint8_t>(unread ? '1' | 0x80 : '1')));
    result.SetCharArea(area);
}

TEST(Recheck, BlocksAroundRunsOfUnreadCharacters) {
    Scene s;
    AddArea(s.result, 0, 50, false);
    AddArea(s.result, 60, 110, true);
    AddArea(s.result, 120, 170, true);
    AddArea(s.result, 180, 230, false);
    s.result.SetBlockArea(new CArea(0, 240));
    CDecodeResult ret;
    CFindRe_DecodePosition().Proc(s.signal, s.setting, s.result, s.dictionary, ret);
    ASSERT_EQ(ret.GetBlockAreaCount(), 1);
    EXPECT_EQ(ret.GetBlockArea(0)->GetStartPosition(), 50);
    EXPECT_EQ(ret.GetBlockArea(0)->GetEndPosition(), 180);
    EXPECT_EQ(ret.GetBlockArea(0)->GetDetectedChannel(), 1);
    EXPECT_EQ(ret.GetBlockArea(0)->GetDetectedDirection(), 1);

    // Unread at the end: the block closes at the end of the last block that is not blank.
    Scene t;
    AddArea(t.result, 10, 50, false);
    AddArea(t.result, 60, 110, true);
    t.result.SetBlockArea(new CArea(5, 200));
    t.result.SetBlockArea(new CArea(200, 300, 0, 0, 1));
    CDecodeResult tail;
    CFindRe_DecodePosition().Proc(t.signal, t.setting, t.result, t.dictionary, tail);
    ASSERT_EQ(tail.GetBlockAreaCount(), 1);
    EXPECT_EQ(tail.GetBlockArea(0)->GetStartPosition(), 50);
    EXPECT_EQ(tail.GetBlockArea(0)->GetEndPosition(), 200);

    // The run begins at the last block that starts inside the gap before it and ends at the first
    // block end inside the run, blank blocks passed over; a block starting inside the run adds a second recheck block up to
    // the next read character.
    Scene gaps;
    AddArea(gaps.result, 0, 50, false);
    AddArea(gaps.result, 100, 150, true);
    AddArea(gaps.result, 300, 350, false);
    gaps.result.SetBlockArea(new CArea(0, 60));
    gaps.result.SetBlockArea(new CArea(90, 200));
    gaps.result.SetBlockArea(new CArea(95, 98, 0, 0, 1));  // blank: passed over
    gaps.result.SetBlockArea(new CArea(250, 400));
    CDecodeResult two;
    CFindRe_DecodePosition().Proc(gaps.signal, gaps.setting, gaps.result, gaps.dictionary, two);
    ASSERT_EQ(two.GetBlockAreaCount(), 2);
    EXPECT_EQ(two.GetBlockArea(0)->GetStartPosition(), 90);
    EXPECT_EQ(two.GetBlockArea(0)->GetEndPosition(), 200);
    EXPECT_EQ(two.GetBlockArea(1)->GetStartPosition(), 250);
    EXPECT_EQ(two.GetBlockArea(1)->GetEndPosition(), 300);
    EXPECT_EQ(two.GetBlockArea(1)->GetDetectedChannel(), 1);
    EXPECT_EQ(two.GetBlockArea(1)->GetDetectedDirection(), 1);
    EXPECT_FALSE(two.GetBlockArea(1)->IsBlankArea());

    Scene allRead;
    AddArea(allRead.result, 10, 50, false);
    allRead.result.SetBlockArea(new CArea(5, 200));
    CDecodeResult none;
    CFindRe_DecodePosition().Proc(allRead.signal, allRead.setting, allRead.result, allRead.dictionary, none);
    EXPECT_EQ(none.GetBlockAreaCount(), 0);
}

TEST(Recheck, CmcMergeReplacesOverlappingAreas) {
    Scene s;
    tagSETTING_PARAM cmc{0, 0, 7, 0};
    s.setting.Init(&cmc);
    AddArea(s.result, 90, 110, true);
    AddArea(s.result, 140, 160, true);
    AddArea(s.result, 151, 200, false);
    CDecodeResult ret;
    AddArea(ret, 100, 150, false);
    CConvertRecheckResult().Proc(s.signal, s.setting, s.result, s.dictionary, ret);
    ASSERT_EQ(s.result.GetCharAreaCount(), 2);
    EXPECT_EQ(s.result.GetCharArea(0)->GetStartPosition(), 100);
    EXPECT_EQ(s.result.GetCharArea(1)->GetStartPosition(), 151);

    Scene e;
    AddArea(e.result, 10, 50, false);
    AddArea(e.result, 60, 110, true);
    AddArea(e.result, 120, 170, true);
    CDecodeResult again;
    again.SetBlockArea(new CArea(50, 180));
    AddArea(again, 55, 115, false);
    CConvertRecheckResult().Proc(e.signal, e.setting, e.result, e.dictionary, again);
    ASSERT_EQ(e.result.GetCharAreaCount(), 2);
    EXPECT_EQ(e.result.GetCharArea(1)->GetStartPosition(), 55);
    EXPECT_FALSE(e.result.GetCharArea(1)->IsUnReadChar());
}

// The levels travel whole; of the blocks only those found backwards (direction 1), as copies.
TEST(Recheck, ARecheckResultTakesTheLevelsAndTheBackwardBlocks) {
    Scene s;
    s.result.SetBaseLevel(131);
    for (long ch = 0; ch < s.result.GetNoiseLevelCount(); ++ch)
        s.result.SetNoiseLevel(10 + ch, ch);
    s.result.SetBlockArea(new CArea(0, 100, 0, 1));
    s.result.SetBlockArea(new CArea(120, 200, 2, -1));
    s.result.SetBlockArea(new CArea(220, 300, 1, 1, 1));
    CDecodeResult ret;
    CMakeRecheckResult().Proc(s.signal, s.setting, s.result, s.dictionary, ret);
    EXPECT_EQ(ret.GetBaseLevel(), 131);
    for (long ch = 0; ch < s.result.GetNoiseLevelCount(); ++ch)
        EXPECT_EQ(ret.GetNoiseLevel(ch), 10 + ch) << ch;
    ASSERT_EQ(ret.GetBlockAreaCount(), 2);
    EXPECT_NE(ret.GetBlockArea(0), s.result.GetBlockArea(0));
    EXPECT_EQ(ret.GetBlockArea(0)->GetEndPosition(), 100);
    EXPECT_EQ(ret.GetBlockArea(1)->GetStartPosition(), 220);
    EXPECT_EQ(ret.GetBlockArea(1)->GetDetectedChannel(), 1);
    EXPECT_TRUE(ret.GetBlockArea(1)->IsBlankArea());
}

TEST(Recheck, CmcAreasNeedTwoPeaksOfEachDirection) {
    Scene s;
    auto* three = new CCharArea(0, 50);
    for (long d : {1, -1, 1})
        three->SetPeak(new CPeak(0, 0, 0, 0, d));
    auto* four = new CCharArea(60, 110);
    for (long d : {1, -1, 1, -1})
        four->SetPeak(new CPeak(0, 0, 0, 0, d));
    s.result.SetCharArea(three);
    s.result.SetCharArea(four);
    CRemoveInvalidCharacter_CMC7().Proc(s.signal, s.setting, s.result, s.dictionary);
    ASSERT_EQ(s.result.GetCharAreaCount(), 1);
    EXPECT_EQ(s.result.GetCharArea(0)->GetStartPosition(), 60);
}

TEST(Recheck, BoundariesMoveToTheNearestQuietSample) {
    Scene s;
    std::vector<uint8_t> samples(3 * 400, 200);
    // Channel 1: quiet at 95 and at 152; the pitch is 64 samples, so the search reaches 6 samples.
    samples[400 + 95] = 128;
    samples[400 + 152] = 128;
    samples[400 + 300] = 128;
    tagSIGNAL_PARAM param{3, 50, 3 * 400};
    s.signal.Init(&param, samples.data());
    s.result.SetNoiseLevel(10, 1);
    s.result.SetCharArea(new CCharArea(100, 150, 1));
    s.result.SetCharArea(new CCharArea(310, 390, 1));
    s.signal.SelectChannel(2);
    CAdjustCharPosition().Proc(s.signal, s.setting, s.result, s.dictionary);
    EXPECT_EQ(s.result.GetCharArea(0)->GetStartPosition(), 95);
    EXPECT_EQ(s.result.GetCharArea(0)->GetEndPosition(), 152);
    EXPECT_EQ(s.result.GetCharArea(1)->GetStartPosition(), 310) << "300 lies beyond the reach";
    EXPECT_EQ(s.signal.GetCurrentChannel(), 2);
}

} // namespace
} // namespace mrlmicr::test
