// Levels, normalisation, signal sums, blocks and spaces on small hand-made waveforms.
#include "Blocks.h"
#include "Decoder.h"
#include "Levels.h"
#include "MicrFixture.h"

#include <gtest/gtest.h>

namespace mrlmicr::test {
namespace {

// A signal of `channels` channels, all samples `level`, 50 micrometres per sample (pitch 64).
struct Wave {
    Wave(long length, uint8_t level = 128, long channels = 3) : n(length), bytes(channels * length, level) {
        param = {channels, 50, channels * length};
        tagSETTING_PARAM params{0, 0, 13, 1};
        setting.Init(&params);
    }
    uint8_t& at(long channel, long i) { return bytes[static_cast<size_t>(channel * n + i)]; }
    CSignal& Signal() {
        signal.Init(&param, bytes.data());
        return signal;
    }
    long n;
    std::vector<uint8_t> bytes;
    tagSIGNAL_PARAM param{};
    CSignal signal;
    CSetting setting;
    CDecodeResult result;
    CDictionary dictionary;
};

TEST(Levels, FlatLevelTrimsFiveEachWay) {
    Wave ten(10, 100);
    CCalcFlatLevel().Proc(ten.Signal(), ten.setting, ten.result, 0, 10);
    EXPECT_EQ(ten.result.GetBaseLevel(), 128);

    Wave twelve(12, 100);
    twelve.at(2, 10) = 250;
    twelve.at(2, 11) = 5;
    CCalcFlatLevel().Proc(twelve.Signal(), twelve.setting, twelve.result, 0, 12);
    EXPECT_EQ(twelve.result.GetBaseLevel(), 100);
    EXPECT_EQ(MicrGuard([&] { CCalcFlatLevel().Proc(twelve.signal, twelve.setting, twelve.result, 0, 9); }), 2);
    EXPECT_EQ(MicrGuard([&] { CCalcFlatLevel().Proc(twelve.signal, twelve.setting, twelve.result, 0, 13); }), 2);
}

TEST(Levels, NoiseIsTheLargestDeviationTimesTheEmphasis) {
    Wave wave(100);
    wave.at(1, 30) = 150;
    wave.at(0, 31) = 120;
    wave.dictionary.SetNoiseEmphasisRate(2000);
    CCalcNoiseLevel().Proc(wave.Signal(), wave.setting, wave.result, wave.dictionary, 20, 84);
    EXPECT_EQ(wave.result.GetNoiseLevel(0), 16);
    EXPECT_EQ(wave.result.GetNoiseLevel(1), 44);
    EXPECT_EQ(wave.result.GetNoiseLevel(2), 2) << "a flat channel counts a deviation of 1";
    EXPECT_EQ(wave.result.GetNoiseUpper(1), 172);
}

TEST(Levels, SaturationBothWays) {
    Wave wave(100);
    wave.at(0, 40) = 250;
    wave.dictionary.SetHighSaturationValue(240);
    wave.dictionary.SetLowSaturationValue(1);
    CSignal& signal = wave.Signal();
    EXPECT_EQ(CSaturationCheck().Proc(signal, wave.setting, wave.result, wave.dictionary, 0, 40), 0);
    EXPECT_EQ(CSaturationCheck().Proc(signal, wave.setting, wave.result, wave.dictionary, 0, 41), 1);
    EXPECT_EQ(CSaturationCheck().Proc_Reverse(signal, wave.setting, wave.result, wave.dictionary, 100, 40), 1);
    EXPECT_EQ(CSaturationCheck().Proc_Reverse(signal, wave.setting, wave.result, wave.dictionary, 100, 41), 0);
    CSetting none;
    EXPECT_EQ(MicrGuard([&] { CSaturationCheck().Proc(signal, none, wave.result, wave.dictionary, 0, 4); }), 1);
}

TEST(Levels, NormalisationScalesEachCharacterByOneFactor) {
    Wave wave(200);
    wave.at(0, 20) = 178;
    wave.at(0, 21) = 150;
    wave.at(0, 22) = 98;
    wave.result.SetCharArea(new CCharArea(10, 40, 0));
    wave.result.SetCharArea(new CCharArea(50, 60, 0));
    wave.result.SetCharArea(new CCharArea(70, 90, 0, 0, 1));
    CSignal out;
    CNormalizeSignal().Proc(wave.Signal(), wave.setting, wave.result, out);
    ASSERT_EQ(out.GetChannelCount(), 1);
    EXPECT_EQ(*out[21], 183);
    EXPECT_EQ(*out[20], 255);
    EXPECT_EQ(*out[22], 128 - 76);
    EXPECT_EQ(*out[55], 128) << "no swing keeps the base";
    EXPECT_EQ(*out[199], 128);

    Wave low(100, 100);
    low.at(0, 5) = 180;
    low.result.SetBaseLevel(100);
    CSignal flat;
    CNormalizeSignal().Proc(low.Signal(), low.setting, low.result, flat);
    for (long p = 0; p < 100; ++p)
        ASSERT_EQ(*flat[p], 100) << p;
}

TEST(Levels, SignalSumRunsUpToButNotIncludingTheEnd) {
    Wave wave(50, 128, 1);
    wave.at(0, 49) = 228;
    wave.at(0, 10) = 28;
    wave.result.SetCharArea(new CCharArea(0, 50));
    wave.result.SetCharArea(new CCharArea(49, 10));
    wave.result.SetCharArea(new CCharArea(40, 60));
    CSignalSum().Proc(wave.Signal(), wave.setting, wave.result);
    EXPECT_EQ(wave.result.GetCharArea(0)->GetSignalSum(), 200u);
    EXPECT_EQ(wave.result.GetCharArea(1)->GetSignalSum(), 100u);
    EXPECT_EQ(wave.result.GetCharArea(2)->GetSignalSum(), 100u) << "nothing is read past the channel";
}

void Ink(Wave& wave, long from, long to) {
    for (long i = from; i < to; ++i)
        wave.at(1, i) = (i % 2) ? 228 : 28;
}

TEST(Blocks, BlocksFromInkSeparatedByQuietPitches) {
    Wave quiet(1000);
    CBlockFinder().Proc(quiet.Signal(), quiet.setting, quiet.result, 0, 1000);
    EXPECT_EQ(quiet.result.GetBlockAreaCount(), 0);

    Wave early(1000);
    Ink(early, 10, 20);
    Ink(early, 200, 300);
    CBlockFinder().Proc(early.Signal(), early.setting, early.result, 0, 1000);
    ASSERT_EQ(early.result.GetBlockAreaCount(), 1);
    EXPECT_EQ(early.result.GetBlockArea(0)->GetStartPosition(), 200 - 32) << "a start of 0 counts as none";
    EXPECT_EQ(early.result.GetBlockArea(0)->GetEndPosition(), 300 + 63 - 32);
    EXPECT_EQ(early.result.GetBlockArea(0)->GetDetectedChannel(), 1);

    // A one-sample burst, a quiet pitch, more ink: the block grows until it is longer than a pitch.
    Wave grow(1000);
    Ink(grow, 101, 102);
    Ink(grow, 180, 190);
    CBlockFinder().Proc(grow.Signal(), grow.setting, grow.result, 0, 1000);
    ASSERT_EQ(grow.result.GetBlockAreaCount(), 1);
    EXPECT_EQ(grow.result.GetBlockArea(0)->GetStartPosition(), 101 - 32);
    EXPECT_EQ(grow.result.GetBlockArea(0)->GetEndPosition(), 189 + 64 - 32);

    Wave tail(1000);
    Ink(tail, 800, 1000);
    CBlockFinder().Proc(tail.Signal(), tail.setting, tail.result, 0, 1000);
    ASSERT_EQ(tail.result.GetBlockAreaCount(), 1);
    EXPECT_EQ(tail.result.GetBlockArea(0)->GetEndPosition(), 1000);
    EXPECT_EQ(tail.signal.GetCurrentChannel(), 0);
}

TEST(Blocks, SpacesFillTheGapsBetweenCharacters) {
    Wave wave(3000);
    // Pitch 64 samples, so a space is 57.
    auto* left = new CCharArea(400, 520);
    left->SetPeak(new CPeak(0, 0, 450, 0, 1));
    left->SetPeak(new CPeak(0, 0, 500, 0, -1));
    auto* right = new CCharArea(990, 1100);
    right->SetPeak(new CPeak(0, 0, 1000, 0, 1));
    right->SetPeak(new CPeak(0, 0, 1050, 0, -1));
    wave.result.SetCharArea(left);
    wave.result.SetCharArea(right);
    CSpaceFinder().Proc(wave.Signal(), wave.setting, wave.result, wave.dictionary);
    std::vector<std::pair<long, long>> blanks;
    for (long i = 0; i < wave.result.GetCharAreaCount(); ++i)
        if (wave.result.GetCharArea(i)->IsBlankArea())
            blanks.emplace_back(wave.result.GetCharArea(i)->GetStartPosition(),
                                wave.result.GetCharArea(i)->GetEndPosition());
    // Seven before the first character, then from the last peak at 500 every 57 while below 1000 - 57.
    ASSERT_EQ(blanks.size(), 7u + 8u);
    EXPECT_EQ(blanks[0], std::make_pair(0L, 56L));
    EXPECT_EQ(blanks[6], std::make_pair(342L, 398L));
    EXPECT_EQ(blanks[7], std::make_pair(501L, 556L));
    EXPECT_EQ(blanks[14], std::make_pair(900L, 955L));

    Wave off(3000);
    tagSETTING_PARAM params{0, 0, 13, 0};
    off.setting.Init(&params);
    off.result.SetCharArea(new CCharArea(400, 520));
    CSpaceFinder().Proc(off.Signal(), off.setting, off.result, off.dictionary);
    EXPECT_EQ(off.result.GetCharAreaCount(), 1);
}

} // namespace
} // namespace mrlmicr::test
