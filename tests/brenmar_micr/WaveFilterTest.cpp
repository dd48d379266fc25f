// The low-pass filter and the reference stroke learnt from a waveform.
#include "MagneticDecoder.h"

#include <gtest/gtest.h>

#include <numeric>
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

TEST(WaveFilter, TheFlipReversesAndInverts) {
    std::vector<uint16_t> wave = {0, 10, 20, 30, 40};
    CMC7_RotateSamples_UpDown_LeftRight(wave.data(), 5);
    EXPECT_EQ(wave, (std::vector<uint16_t>{215, 225, 20, 245, 255}));
}

} // namespace
