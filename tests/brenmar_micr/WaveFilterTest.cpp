// The low-pass filter and the reference stroke learnt from a waveform.
#include "MagneticDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

namespace {

TEST(WaveFilter, TheCoefficientsAreNormalisedAndSymmetric) {
    VRKDEC_SamplesDef(1, 2, 0, 255, 50000, 1, 0.13);
    const double* h = brm::micr::FilterCoefficients();
    EXPECT_NEAR(std::accumulate(h, h + 100, 0.0), 1.0, 1e-12);
    for (int k = 1; k <= 49; ++k)
        EXPECT_NEAR(h[50 + k], h[50 - k], 1e-9) << k; // the window's 6.2831853 is not quite 2 pi
    EXPECT_NE(h[0], h[100 - 1]);
    EXPECT_GT(h[50], h[49]);
}

TEST(WaveFilter, AConstantPassesAndAStepSettlesAfterTheTaps) {
    VRKDEC_SamplesDef(1, 2, 0, 255, 50000, 1, 0.13);
    std::vector<uint16_t> flat(300, 128);
    DoFir(flat.data(), 300, 128, 255, 0);
    for (uint16_t v : flat)
        ASSERT_EQ(v, 128);
    std::vector<uint16_t> step(400, 128);
    for (size_t i = 100; i < step.size(); ++i)
        step[i] = 200;
    DoFir(step.data(), 400, 128, 255, 0);
    EXPECT_EQ(step[99], 128);
    EXPECT_LT(step[150], 200);
    EXPECT_NEAR(step[199], 200, 1);
    EXPECT_NEAR(step[399], 200, 1);
    // Outputs are clipped to the range.
    std::vector<uint16_t> high(300, 255);
    DoFir(high.data(), 300, 0, 100, 10);
    EXPECT_EQ(high[0], 10);
    EXPECT_EQ(high[299], 100);
}

TEST(WaveFilter, EachOutputIsTheRunningSumOverTheTapsInOrder) {
    // The newest input first, each product added to the sum so far, then truncated: a step to 200 or
    // to the top level shows fully once the delay line holds it alone.
    VRKDEC_SamplesDef(1, 2, 0, 255, 50000, 1, 0.13);
    const double* h = brm::micr::FilterCoefficients();
    for (uint16_t level : {200, 255}) {
        std::vector<uint16_t> step(400, 128);
        std::fill(step.begin() + 100, step.end(), level);
        DoFir(step.data(), 400, 128, 255, 0);
        EXPECT_EQ(step[199], level);
        EXPECT_EQ(step[399], level);
    }
    std::mt19937 random(8);
    std::vector<uint16_t> wave(3000);
    for (uint16_t& v : wave)
        v = uint16_t(random() % 256);
    std::vector<uint16_t> filtered = wave;
    DoFir(filtered.data(), unsigned(filtered.size()), 128, 255, 0);
    for (size_t n = 0; n < wave.size(); ++n) {
        double y = 0;
        for (size_t k = 0; k < 100 && k <= n; ++k)
            y += h[k] * (double(wave[n - k]) - 128);
        ASSERT_EQ(filtered[n], uint16_t(std::clamp(long(y + 128), 0L, 255L))) << n;
    }
}

// Levels around an offset with resting stretches at it, so that both the summed and the resting outputs
// come up, across the chunk boundaries of the filter.
std::vector<uint16_t> RestingAndMoving(std::mt19937& random, unsigned count, int offset) {
    std::vector<uint16_t> wave(count, uint16_t(offset));
    for (unsigned i = 0; i < count;) {
        unsigned run = 1 + random() % 300;
        if (random() % 2)
            for (unsigned k = i; k < std::min(count, i + run); ++k)
                wave[k] = uint16_t(std::max(0, offset + int(random() % 241) - 120));
        i += run;
    }
    return wave;
}

TEST(WaveFilter, TheChunkedFilterGivesTheOneAtATimeOutputs) {
    std::mt19937 random(52);
    VRKDEC_SamplesDef(1, 2, 0, 255, 50000, 1, 0.13);
    const unsigned counts[] = {0, 1, 3, 4, 5, 99, 100, 101, 1023, 1024, 1025, 2049, 4097, 9000};
    const int taps[] = {1, 2, 3, 4, 5, 7, 31, 64, 97, 99, 100, 150};
    for (unsigned count : counts)
        for (int tapCount : taps) {
            SCOPED_TRACE(testing::Message() << count << " samples, " << tapCount << " taps");
            // Tenths make many exact sums whole numbers, so that the order of the additions shows in
            // the truncated outputs.
            std::vector<double> any(100), tenths(100);
            for (double& c : any)
                c = std::uniform_real_distribution<double>(-0.2, 0.3)(random);
            for (double& c : tenths)
                c = (int(random() % 7) - 2) / 10.0;
            const int offset = int(random() % 256);
            const std::vector<uint16_t> wave = RestingAndMoving(random, count, offset);
            const double* sets[] = {any.data(), tenths.data(), brm::micr::FilterCoefficients()};
            for (const double* h : sets) {
                std::vector<uint16_t> fast = wave, narrow = wave, wide = wave, reference = wave;
                Fir_double(fast.data(), count, h, tapCount, offset, 255, 3);
                brm::micr::FilterInLanes(narrow.data(), count, h, tapCount, offset, 255, 3, false);
                brm::micr::FilterInLanes(wide.data(), count, h, tapCount, offset, 255, 3, true);
                brm::micr::FilterReference(reference.data(), count, h, tapCount, offset, 255, 3);
                ASSERT_EQ(fast, reference);
                ASSERT_EQ(narrow, reference);
                ASSERT_EQ(wide, reference);
            }
        }
}

// One stroke of width 14 (the shape the search looks for), reaching 0 at three quarters of its width.
const uint16_t kStroke[15] = {128, 160, 190, 220, 200, 180, 150, 120, 60, 30, 0, 50, 100, 115, 128};

std::vector<uint16_t> Strokes(int count, int peakBump = 0) {
    std::vector<uint16_t> wave(40, 128);
    for (int s = 0; s < count; ++s) {
        for (int i = 0; i < 15; ++i)
            wave.push_back(uint16_t(kStroke[i] + (i == 3 && s % 2 ? peakBump : 0)));
        wave.insert(wave.end(), 20, 128);
    }
    wave.insert(wave.end(), 60, 128);
    return wave;
}

TEST(WaveFilter, TheReferenceWaveNeedsMoreThanSeventyStrokes) {
    auto seventy = Strokes(70);
    EXPECT_EQ(DeterminaOndaCampione(seventy.data(), unsigned(seventy.size()), 128, 255, 0), 0);
    // Fewer than 50 distinct values: both thresholds are 0, so a stroke has to reach 0.
    auto seventyOne = Strokes(71, 1);
    ASSERT_EQ(DeterminaOndaCampione(seventyOne.data(), unsigned(seventyOne.size()), 128, 255, 0), 1);
    const uint32_t* wave = brm::micr::ReferenceWave();
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(wave[i], kStroke[i] + (i == 3 ? 35 / 71 : 0)) << i; // the average rounds down
    EXPECT_EQ(brm::micr::VrkDecInstance().ampiezzaOndaCampione, 14);
    std::vector<uint16_t> distance(seventyOne.size());
    EXPECT_EQ(segnale_distanza(seventyOne.data(), distance.data(), unsigned(seventyOne.size())),
              int(seventyOne.size()) - 100);
    EXPECT_EQ(distance[40], 0); // the first stroke is the reference exactly
    // A series too short to search fails instead of reading past its end.
    EXPECT_EQ(DeterminaOndaCampione(seventyOne.data(), 100, 128, 255, 0), 0);
    EXPECT_EQ(segnale_distanza(seventyOne.data(), distance.data(), 100), 0);
}

// Two stroke shapes, 17 samples each with the top at index 4, reaching 0 at three quarters of their
// width: the first matches at width 14 only, the second at width 16 only.
const uint16_t kStroke14[17] = {128, 128, 160, 190, 220, 210, 200, 190, 150, 120, 100, 0, 10, 50, 60, 100, 120};
const uint16_t kStroke16[17] = {128, 170, 160, 190, 220, 180, 200, 190, 150, 120, 100, 20, 0, 50, 60, 100, 120};

std::vector<uint16_t> TwoWidths(int narrow, int wide) {
    std::vector<uint16_t> wave(40, 128);
    for (int s = 0; s < narrow + wide; ++s) {
        const uint16_t* stroke = s < narrow ? kStroke14 : kStroke16;
        wave.insert(wave.end(), stroke, stroke + 17);
        wave.insert(wave.end(), 20, 128);
    }
    wave.insert(wave.end(), 60, 128);
    return wave;
}

TEST(WaveFilter, EqualMatchesAtTwoWidthsGoToTheWiderStroke) {
    auto tie = TwoWidths(72, 72);
    ASSERT_EQ(DeterminaOndaCampione(tie.data(), unsigned(tie.size()), 128, 255, 0), 1);
    EXPECT_EQ(brm::micr::VrkDecInstance().ampiezzaOndaCampione, 16);
    const uint32_t* wave = brm::micr::ReferenceWave();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(wave[i], kStroke16[i]) << i;
    // One stroke fewer at width 16: width 14 has the most matches.
    auto narrower = TwoWidths(72, 71);
    ASSERT_EQ(DeterminaOndaCampione(narrower.data(), unsigned(narrower.size()), 128, 255, 0), 1);
    EXPECT_EQ(brm::micr::VrkDecInstance().ampiezzaOndaCampione, 14);
}

TEST(WaveFilter, MakeFirSearchesAtTheLevelsItIsGiven) {
    auto strokes = Strokes(71, 1);
    const unsigned count = unsigned(strokes.size());
    std::vector<uint16_t> distance(count);
    const brm::micr::VrkInstance& vrk = brm::micr::VrkDecInstance();
    // The mean difference of the learnt stroke is taken from the level given.
    EXPECT_EQ(MakeFir(strokes.data(), distance.data(), count, 1, 128, 255, 0), 0);
    EXPECT_EQ(vrk.nonTrattabile, 0);
    const uint32_t* wave = brm::micr::ReferenceWave();
    int fromZero = 0;
    for (int i = 0; i < 14; ++i)
        fromZero += int(wave[i]);
    EXPECT_EQ(MakeFir(strokes.data(), distance.data(), count, 1, 0, 255, 0), 0);
    EXPECT_EQ(vrk.nonTrattabile, 0);
    EXPECT_EQ(vrk.valoreMedio, fromZero / 14);
}

TEST(WaveFilter, TheSearchTakesAnyRangeOfLevels) {
    // Levels above 65535 never occur in 16-bit samples: a range reaching the top of the integers
    // searches as the 16-bit range does, without a histogram of every integer.
    auto strokes = Strokes(71, 1);
    const unsigned count = unsigned(strokes.size());
    EXPECT_EQ(DeterminaOndaCampione(strokes.data(), count, 128, 65535, 0), 1);
    EXPECT_EQ(DeterminaOndaCampione(strokes.data(), count, 128, 0x7FFFFFFF, 0), 1);
    EXPECT_EQ(brm::micr::VrkDecInstance().ampiezzaOndaCampione, 14);
    // No level in the range: both thresholds are 0 and the strokes that reach 0 still match.
    EXPECT_EQ(DeterminaOndaCampione(strokes.data(), count, 128, 0x7FFFFFFF, 70000), 1);
}

TEST(WaveFilter, TheFlipReversesAndInverts) {
    std::vector<uint16_t> wave = {0, 10, 20, 30, 40};
    CMC7_RotateSamples_UpDown_LeftRight(wave.data(), 5);
    EXPECT_EQ(wave, (std::vector<uint16_t>{215, 225, 20, 245, 255}));
}

TEST(WaveFilter, AWindowLengthThatIsNoNumberMakesNoWindow) {
    VRKDEC_SamplesDef(1, 2, 0, 255, 50000, 1, 0.13);
    const double* h = brm::micr::FilterCoefficients();
    const std::vector<double> designed(h, h + 100);
    CalcolaFinestraHamming(0.2, std::nan(""));
    EXPECT_EQ(std::vector<double>(h, h + 100), designed);
    // A length past the coefficients the filter holds makes its full window.
    CalcolaFinestraHamming(0.13, 1e300);
    EXPECT_EQ(std::vector<double>(h, h + 100), designed);
}

// Levels with the given number of samples each.
std::vector<uint16_t> Levels(std::initializer_list<std::pair<uint16_t, int>> runs) {
    std::vector<uint16_t> wave;
    for (auto [level, times] : runs)
        wave.insert(wave.end(), size_t(times), level);
    return wave;
}

TEST(WaveFilter, TheStretchTakesItsAnchorsFromTheRangeAndLeavesWhatNoneAnchors) {
    // Both anchors: the upper one goes to the top, the lower one to the bottom.
    auto both = Levels({{60, 40}, {128, 40}, {150, 5}, {180, 40}});
    Equalizza(both.data(), unsigned(both.size()), 128, 255, 0);
    EXPECT_EQ(both, Levels({{0, 40}, {128, 40}, {181, 5}, {255, 40}}));
    // Too few samples above the centre to anchor: they keep their levels.
    auto lower = Levels({{60, 40}, {128, 40}, {200, 20}});
    Equalizza(lower.data(), unsigned(lower.size()), 128, 255, 0);
    EXPECT_EQ(lower, Levels({{0, 40}, {128, 40}, {200, 20}}));
    // A centre beyond the range: the anchors are still looked for within it.
    auto high = Levels({{60, 40}, {128, 40}});
    Equalizza(high.data(), unsigned(high.size()), 300, 255, 0);
    EXPECT_EQ(high[0], 0);
    auto low = Levels({{60, 40}, {180, 40}});
    Equalizza(low.data(), unsigned(low.size()), -40, 255, 0);
    EXPECT_EQ(low[40], 255);
    // Nothing anchors on either side of a centre beyond the range: every sample stays.
    const auto thin = Levels({{60, 20}, {128, 20}, {250, 20}});
    for (int centre : {300, -40}) {
        auto stays = thin;
        Equalizza(stays.data(), unsigned(stays.size()), centre, 255, 0);
        EXPECT_EQ(stays, thin) << centre;
    }
}

} // namespace
