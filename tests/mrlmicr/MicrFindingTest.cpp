// Levels, blocks, E-13B characters and their peaks found on generated head waveforms.
#include "Blocks.h"
#include "Decoder.h"
#include "Finders.h"
#include "Levels.h"
#include "MicrFixture.h"
#include "MrlSynth/MrlSynth.h"
#include "Peaks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace mrlmicr::test {
namespace {

// The first E-13B steps of a decode, up to the peaks on the normalised waveform.
struct E13BScan {
    explicit E13BScan(const mrlsynth::Waveform& wave) {
        tagSIGNAL_PARAM param{wave.channels, mrlsynth::kMicroMeterPerSample,
                              wave.channels * wave.perChannel};
        signal.Init(&param, wave.samples.data());
        tagSETTING_PARAM params{0, 0, 13, 0};
        setting.Init(&params);
        dictionary.SetNoiseFindStart(0);
        dictionary.SetNoiseFindLength(3200);
        dictionary.SetHighSaturationValue(240);
        dictionary.SetLowSaturationValue(1);
        dictionary.SetNoiseEmphasisRate(2000);
        const long window = 3200 / mrlsynth::kMicroMeterPerSample;
        CCalcFlatLevel().Proc(signal, setting, result, 0, window);
        CCalcNoiseLevel().Proc(signal, setting, result, dictionary, 0, window);
        CBlockFinder().Proc(signal, setting, result, 0, signal.GetChannelSignalLen());
        const long blocks = result.GetBlockAreaCount();
        CCharFinderEx finder(30);
        for (long b = 0; b < blocks; ++b)
            if (!result.GetBlockArea(b)->IsBlankArea())
                finder.Proc(signal, setting, result, dictionary, result.GetBlockArea(b)->GetStartPosition(),
                            result.GetBlockArea(b)->GetEndPosition());
        CNormalizeSignal().Proc(signal, setting, result, normalised);
        CSignalSum().Proc(normalised, setting, result);
        for (long i = 0; i < result.GetCharAreaCount(); ++i)
            CPeakFinder().Proc(normalised, setting, result, result.GetCharArea(i));
    }
    CSignal signal, normalised;
    CSetting setting;
    CDictionary dictionary;
    CDecodeResult result;
};

// Every printed character gets one area of its own starting within half a millimetre of its first
// edge (the start moves back to where the head's swing leaves the noise), on 200 clean lines.
TEST(Finding, CleanE13BCharactersGetAreasAtTheirEdges) {
    constexpr long kReach = 10;
    long characters = 0, found = 0, areas = 0;
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        const std::string text = micrmodel::RandomText(micrmodel::Font::E13B, 30 + seed % 36, 100 + seed);
        const mrlsynth::Waveform wave = mrlsynth::MakeLine(micrmodel::Font::E13B, text, micrmodel::kClean, seed);
        E13BScan scan(wave);
        ASSERT_EQ(scan.result.GetBaseLevel(), 128);
        ASSERT_EQ(scan.result.GetBlockAreaCount(), 1) << "seed " << seed;
        areas += scan.result.GetCharAreaCount();
        for (size_t i = 0; i < text.size(); ++i, ++characters) {
            const long first = static_cast<long>(wave.placements[i].start);
            int matches = 0;
            for (long a = 0; a < scan.result.GetCharAreaCount(); ++a) {
                const CCharArea& area = *scan.result.GetCharArea(a);
                if (std::labs(area.GetStartPosition() - first) <= kReach) {
                    ++matches;
                    EXPECT_GE(area.GetPeakCount(), 2);
                }
            }
            found += matches == 1;
        }
    }
    const double share = 100.0 * static_cast<double>(found) / static_cast<double>(characters);
    std::printf("E-13B clean: %ld characters, %ld areas, %.2f %% at their edges\n", characters, areas, share);
    EXPECT_EQ(found, characters);
    EXPECT_EQ(areas, characters);
}

} // namespace
} // namespace mrlmicr::test

namespace mrlmicr::test {
namespace {

// The backward search reads the gain entry "block end + 1 - position", one sample off the window it
// tests; the decoding depends on it.
TEST(Finding, ReverseGainIndexStaysAsWritten) {
    EXPECT_EQ(CCharFinder_Reverse::GainIndex(500, 499), 2);
    EXPECT_EQ(CCharFinder_Reverse::GainIndex(500, 300), 201);
}

// Hand-made E-13B swings at 50 micrometres a sample (pitch 64, widths 26 to 46, end search 55,
// adjustment reach 17), base 128 and noise 5 on three equal channels.
struct Swings {
    explicit Swings(std::vector<std::pair<long, uint8_t>> runs) {
        std::vector<uint8_t> wave(kLength, 128);
        for (const auto& [from, level] : runs)
            std::fill(wave.begin() + from, wave.begin() + from + 4, level);
        std::vector<uint8_t> samples;
        for (int c = 0; c < 3; ++c)
            samples.insert(samples.end(), wave.begin(), wave.end());
        tagSIGNAL_PARAM param{3, 50, 3 * kLength};
        signal.Init(&param, samples.data());
        tagSETTING_PARAM params{0, 0, 13, 0};
        setting.Init(&params);
        dictionary.SetHighSaturationValue(240);
        dictionary.SetLowSaturationValue(1);
        result.SetBaseLevel(128);
        for (long c = 0; c < 3; ++c)
            result.SetNoiseLevel(5, c);
    }
    static constexpr long kLength = 600;
    CSignal signal;
    CSetting setting;
    CDictionary dictionary;
    CDecodeResult result;
};

TEST(Finding, E13BFindersBoundACharacterBetweenItsSwingsAndSkipWhatEndsTooLate) {
    // One character: rising edge at 100, falling edge at 130; its area runs from where the rise
    // leaves the noise to where the fall returns, whichever way and threshold it is found with.
    struct Case {
        const char* finder;
        int percent;
        long direction;
    } cases[] = {{"forward", 30, 0}, {"forward", 20, 0}, {"smoothing", 30, 0}, {"backward", 30, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.finder) + " " + std::to_string(c.percent));
        Swings one({{100, 200}, {130, 50}});
        std::unique_ptr<CCharFinder> finder;
        if (std::string(c.finder) == "forward")
            finder = std::make_unique<CCharFinder>(c.percent);
        else if (std::string(c.finder) == "smoothing")
            finder = std::make_unique<CCharFinderEx>(c.percent);
        else
            finder = std::make_unique<CCharFinder_Reverse>();
        finder->Proc(one.signal, one.setting, one.result, one.dictionary, 0, Swings::kLength);
        ASSERT_EQ(one.result.GetCharAreaCount(), 1);
        const CCharArea& area = *one.result.GetCharArea(0);
        if (std::string(c.finder) != "smoothing") {
            EXPECT_EQ(area.GetStartPosition(), 100);
            EXPECT_EQ(area.GetEndPosition(), 133);
        }
        EXPECT_EQ(area.GetDetectedChannel(), 1) << "nothing saturates the high gain";
        EXPECT_EQ(area.GetDetectedDirection(), c.direction);
        EXPECT_EQ(area.GetDetectedPointThresh(), c.percent);
        EXPECT_FALSE(area.IsBlankArea());
    }

    // A block of nothing but the base level, and a block narrower than the narrowest character.
    Swings quiet({});
    CCharFinder(30).Proc(quiet.signal, quiet.setting, quiet.result, quiet.dictionary, 0, Swings::kLength);
    EXPECT_EQ(quiet.result.GetCharAreaCount(), 0);
    Swings narrow({{100, 200}, {110, 50}});
    CCharFinder(30).Proc(narrow.signal, narrow.setting, narrow.result, narrow.dictionary, 98, 120);
    EXPECT_EQ(narrow.result.GetCharAreaCount(), 0);

    // A rise whose fall comes 70 samples later, beyond the end search: no area starts at that rise.
    Swings late({{100, 200}, {130, 50}, {300, 200}, {370, 50}});
    CCharFinder(30).Proc(late.signal, late.setting, late.result, late.dictionary, 0, Swings::kLength);
    ASSERT_GE(late.result.GetCharAreaCount(), 1);
    EXPECT_EQ(late.result.GetCharArea(0)->GetStartPosition(), 100);
    for (long i = 0; i < late.result.GetCharAreaCount(); ++i) {
        const long start = late.result.GetCharArea(i)->GetStartPosition();
        EXPECT_FALSE(start >= 280 && start <= 310) << "area " << i << " starts at " << start;
    }
}

// An area whose adjusted start lies before the end of the result's last area (one found in an
// earlier block) starts one sample after that end; one that starts behind it keeps its start.
TEST(Finding, AnAreaOverlappingTheLastOneStartsOneSampleAfterIt) {
    for (long lastEnd : {110L, 100L, 99L, 60L}) {
        SCOPED_TRACE(lastEnd);
        Swings one({{100, 200}, {130, 50}});
        one.result.SetCharArea(new CCharArea(20, lastEnd));
        CCharFinder(30).Proc(one.signal, one.setting, one.result, one.dictionary, 0, Swings::kLength);
        ASSERT_EQ(one.result.GetCharAreaCount(), 2);
        EXPECT_EQ(one.result.GetCharArea(1)->GetStartPosition(), lastEnd > 100 ? lastEnd + 1 : 100);
        EXPECT_EQ(one.result.GetCharArea(1)->GetEndPosition(), 133);
    }
}

// Each gain entry names the most sensitive channel unsaturated over the character width from its
// position; the last width of entries, and every entry of a block no wider than that, are mid gain,
// also in a gain array that held another block's entries before.
TEST(Finding, GainArrayNamesTheUnsaturatedChannelOfEachWindowAndMidGainBeyond) {
    constexpr long kLength = 600, kWidth = 2311 / 50;
    std::vector<uint8_t> calm(3 * kLength, 128), clipped(3 * kLength, 250);
    std::fill_n(calm.begin() + 200, 2, 250);           // mid gain at 200 and 201
    std::fill_n(calm.begin() + kLength + 200, 4, 250); // high gain from 200 to 203
    tagSIGNAL_PARAM param{3, 50, 3 * kLength};
    CSignal signal, saturated;
    signal.Init(&param, calm.data());
    saturated.Init(&param, clipped.data());
    tagSETTING_PARAM params{0, 0, 13, 0};
    CSetting setting;
    setting.Init(&params);
    CDictionary dictionary;
    dictionary.SetHighSaturationValue(240);
    dictionary.SetLowSaturationValue(1);
    CDecodeResult result;
    CCharFinder finder(30);
    auto expected = [&](long q, long blockEnd) {
        if (q > blockEnd - kWidth - 1)
            return 0;
        if (q >= 155 && q <= 201)
            return 2;
        return q >= 202 && q <= 203 ? 0 : 1;
    };
    for (bool reused : {false, true}) {
        for (long blockStart : {100L, 150L}) {
            for (long blockEnd : {400L, blockStart + kWidth}) {
                SCOPED_TRACE(std::to_string(blockStart) + "-" + std::to_string(blockEnd) +
                             (reused ? " reused" : " fresh"));
                rst::CMrlRaster gain;
                if (reused)
                    finder.CreateGainArr(saturated, setting, result, dictionary, 0, kLength, gain);
                finder.CreateGainArr(signal, setting, result, dictionary, blockStart, blockEnd, gain);
                ASSERT_EQ(static_cast<long>(gain.GetSize()), blockEnd - blockStart);
                for (long q = blockStart; q < blockEnd; ++q)
                    ASSERT_EQ(gain.GetPtr()[q - blockStart], expected(q, blockEnd)) << "at " << q;
            }
        }
    }
}

TEST(Finding, PeakWalkPlateausShortAreasAndLookAhead) {
    std::vector<uint8_t> samples(40, 128);
    const uint8_t shape[] = {128, 140, 160, 160, 150, 120, 100, 100, 120, 128, 131, 129, 110};
    std::copy(std::begin(shape), std::end(shape), samples.begin() + 10);
    tagSIGNAL_PARAM param{1, 50, 40};
    CSignal signal;
    signal.Init(&param, samples.data());
    CSetting setting;
    CDecodeResult result;
    result.SetNoiseLevel(5, 0);
    CCharArea area(10, 23);
    CPeakFinder().Proc(signal, setting, result, &area);
    ASSERT_EQ(area.GetPeakCount(), 3);
    EXPECT_EQ(area.GetPeak(0)->GetTopPosition(), 13) << "the last sample of a plateau";
    EXPECT_EQ(area.GetPeak(0)->GetDirection(), 1);
    EXPECT_EQ(area.GetPeak(1)->GetTopPosition(), 17);
    EXPECT_EQ(area.GetPeak(2)->GetTopPosition(), 20) ;
    CCharArea two(10, 12);
    CPeakFinder().Proc(signal, setting, result, &two);
    EXPECT_EQ(two.GetPeakCount(), 0);
    EXPECT_EQ(MicrGuard([&] { CPeakFinder().Proc(signal, setting, result, nullptr); }), 1);
}

// A turning point too small beside the last turn: E-13B keeps it when the signal moves past the
// noise within five samples (never reading past the channel's last one); CMC-7 drops a point whose
// level stays within the noise band of the last peak kept, however high it is.
TEST(Finding, PeakTestsLookAheadFiveSamplesAndWeighTheLastPeakKept) {
    struct Case {
        const char* name;
        bool cmc7;
        std::vector<uint8_t> samples; // of channel 0; channel 1 holds zeros
        long start, end;
        std::vector<long> tops;
    };
    const std::vector<Case> cases = {
        {"a wiggle the signal drops from within five samples", false,
         {128, 128, 100, 103, 101, 99, 96, 92, 128, 128}, 0, 10, {2, 3, 7}},
        {"a wiggle the signal drops from only at the sixth sample", false,
         {128, 128, 100, 103, 102, 101, 100, 99, 90, 128, 128}, 0, 11, {2, 8}},
        {"the look-ahead reads on past the area's end", false,
         {128, 128, 100, 103, 101, 99, 96, 92, 128, 128}, 0, 5, {2, 3}},
        {"a wiggle at the channel's end", false, {128, 128, 100, 103, 101}, 0, 5, {2}},
        {"one sample", false, {128, 200, 128}, 1, 2, {}},
        {"the E-13B test keeps a second top beside the first", false,
         {128, 200, 195, 205, 128, 60, 128}, 0, 7, {1, 2, 3, 5}},
        {"the CMC-7 test drops a high top within the band of the last peak kept", true,
         {128, 200, 195, 205, 128, 60, 128}, 0, 7, {1, 5}},
        {"the CMC-7 test drops a top the signal falls from only at the seventh sample", true,
         {128, 200, 128, 150, 146, 145, 144, 143, 142, 135, 128}, 0, 11, {1, 2}},
        {"the CMC-7 test keeps a top the signal falls from within six samples", true,
         {128, 200, 128, 150, 146, 145, 144, 143, 139, 135, 128}, 0, 11, {1, 2, 3}},
        {"the CMC-7 look-ahead stops at the area's end", true,
         {128, 200, 128, 150, 146, 145, 144, 143, 139, 135, 128}, 0, 8, {1, 2}},
    };
    for (const Case& c : cases) {
        const long n = static_cast<long>(c.samples.size());
        std::vector<uint8_t> bytes(c.samples);
        bytes.resize(static_cast<size_t>(2 * n), 0);
        tagSIGNAL_PARAM param{2, 50, 2 * n};
        CSignal signal;
        signal.Init(&param, bytes.data());
        CSetting setting;
        CDecodeResult result;
        result.SetBaseLevel(128);
        result.SetNoiseLevel(5, 0);
        CCharArea area(c.start, c.end);
        if (c.cmc7)
            CPeakFinder_CMC7().Proc(signal, setting, result, &area);
        else
            CPeakFinder().Proc(signal, setting, result, &area);
        std::vector<long> tops;
        for (long i = 0; i < area.GetPeakCount(); ++i) {
            const CPeak& peak = *area.GetPeak(i);
            tops.push_back(peak.GetTopPosition());
            EXPECT_EQ(peak.GetLevel(), c.samples[static_cast<size_t>(peak.GetTopPosition())]) << c.name;
        }
        EXPECT_EQ(tops, c.tops) << c.name;
    }
}

} // namespace
} // namespace mrlmicr::test
