// The sampling definitions and the conversion of raw samples to 8-bit levels.
#include "MagneticDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

using brm::micr::DecodePrpty;
using brm::micr::SampPrpty;

namespace {

struct Definition {
    unsigned kind;
    bool vrkInstance;
    SamplesPrpty stored;
};

TEST(MagneticFrontEnd, DefinitionsStoreTheirTableRows) {
    const Definition rows[] = {
        {1, false, {1, 2, 0, 255, 50000, 1, 0.13}},     {9, false, {1, 2, 0, 255, 50000, 0, 0.13}},
        {2, false, {2, 2, 0, 1023, 50000, 0, 0.13}},    {10, false, {2, 2, 0, 1023, 50000, 1, 0.13}},
        {3, false, {3, 2, 0, 65535, 70866, 0, 0.13}},   {3, true, {3, 2, 0, 65535, 70866, 0, 0.13}},
        {11, true, {3, 2, 0, 65535, 70866, 1, 0.13}},   {11, false, {0, 4, 7, 300, 70866, 5, 0.13}},
        {6, true, {0, 4, 7, 300, 70866, 5, 0.13}},
    };
    for (const Definition& row : rows) {
        SCOPED_TRACE(testing::Message() << "kind " << row.kind << (row.vrkInstance ? " VRKDEC_" : " MICRDEC_"));
        // The caller's cut-off is ignored: 0.13 is stored.
        int result = row.vrkInstance ? VRKDEC_SamplesDef(row.kind, 4, 7, 300, 70866, 5, 0.5)
                                     : MICRDEC_SamplesDef(row.kind, 4, 7, 300, 70866, 5, 0.5);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(SampPrpty.kind, row.stored.kind);
        EXPECT_EQ(SampPrpty.sampleSize, row.stored.sampleSize);
        EXPECT_EQ(SampPrpty.minimum, row.stored.minimum);
        EXPECT_EQ(SampPrpty.maximum, row.stored.maximum);
        EXPECT_EQ(SampPrpty.samplesPerMetre, row.stored.samplesPerMetre);
        EXPECT_EQ(SampPrpty.direction, row.stored.direction);
        EXPECT_DOUBLE_EQ(SampPrpty.cutOff, 0.13);
    }
}

// Converts through the MICRDEC_ instance by the given definition.
std::vector<uint16_t> Convert(unsigned kind, const void* source, unsigned count) {
    MICRDEC_SamplesDef(kind, 2, 0, 0, 50000, 0, 0.13);
    DecodePrpty = SampPrpty;
    std::vector<uint16_t> out(32768, 0xFFFF);
    unsigned n = MICRDEC_ConvertSamplesTo256inShort(out.data(), source, count, 0);
    out.resize(n);
    return out;
}

TEST(MagneticFrontEnd, EightBitSamplesKeepOrReverseAndInvert) {
    const uint8_t bytes[] = {0, 10, 200, 255};
    EXPECT_EQ(Convert(1, bytes, 4), (std::vector<uint16_t>{0, 10, 200, 255}));
    EXPECT_EQ(Convert(9, bytes, 4), (std::vector<uint16_t>{0, 55, 245, 255}));
}

// A 10-bit ramp burst on the resting level 512.
std::vector<uint16_t> TenBitBurst() {
    std::vector<uint16_t> s(400, 512);
    for (int i = 0; i < 40; ++i)
        s[size_t(100 + i)] = uint16_t(512 + (i < 20 ? 10 * i : 10 * (i - 40)));
    return s;
}

TEST(MagneticFrontEnd, TenBitOrderAndPolarityFollowTheDirection) {
    auto s = TenBitBurst();
    auto inOrderInverted = Convert(10, s.data(), unsigned(s.size()));
    auto reversed = Convert(2, s.data(), unsigned(s.size()));
    ASSERT_EQ(inOrderInverted.size(), s.size());
    ASSERT_EQ(reversed.size(), s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        EXPECT_EQ(inOrderInverted[i], 255 - reversed[s.size() - 1 - i]) << i;
    }
    EXPECT_GT(reversed[s.size() - 1 - 110], 128); // the rising half of the burst, not inverted
    EXPECT_LT(inOrderInverted[110], 128);

    // The QV front end's direction 2 writes in order without inversion.
    BRMMICRDEC_SamplesDef(2, 2, 0, 1023, 50000, 2);
    std::vector<uint16_t> qv(s.size());
    ASSERT_EQ(BRMMICRDEC_ConvertSamplesTo256inShort(qv.data(), s.data(), unsigned(s.size()), 0), s.size());
    for (size_t i = 0; i < s.size(); ++i)
        EXPECT_EQ(qv[i], reversed[s.size() - 1 - i]) << i;
    BRMMICRDEC_SamplesDefEnd(0, 0, 0, 0, 0, 0);
}

TEST(MagneticFrontEnd, AFlatSeriesSitsAtTheMiddleLevel) {
    std::vector<uint16_t> flat(300, 600);
    for (uint16_t v : Convert(2, flat.data(), 300))
        ASSERT_EQ(v, 128);
    for (uint16_t v : Convert(10, flat.data(), 300))
        ASSERT_EQ(v, 127);
    // Too short for the segment loop: five defined levels.
    EXPECT_EQ(Convert(2, flat.data(), 3), (std::vector<uint16_t>(5, 128)));
}

TEST(MagneticFrontEnd, ASaturatedBurstIsMappedAgainstTheBaseline) {
    std::vector<uint16_t> s(400, 500);
    for (int i = 0; i < 30; ++i)
        s[size_t(100 + i)] = 1020; // above 1007
    s[131] = 800; // below the limit 500 * 1023 / 512 = 999
    s[132] = 999;
    auto out = Convert(10, s.data(), 400); // in order, inverted at the end
    EXPECT_EQ(out[0], 255 - 128);          // the baseline itself becomes 128
    EXPECT_EQ(out[110], 255 - 255);
    EXPECT_EQ(out[131], 255 - 800 * 128 / 500);
    EXPECT_EQ(out[132], 255 - 255);
}

TEST(MagneticFrontEnd, ResamplingFollowsTheDensities) {
    std::vector<uint16_t> source(1000);
    std::iota(source.begin(), source.end(), 100);
    std::vector<uint16_t> out(32768);
    XNORM_CalcolaCoeffs();
    unsigned n = XNORM_Convert(out.data(), source.data(), 1000, 50000, 50000);
    ASSERT_EQ(n, 997u);
    for (unsigned i = 0; i < n; ++i)
        ASSERT_EQ(out[i], source[i + 1]) << i;
    n = XNORM_Convert(out.data(), source.data(), 1000, 63200, 50000);
    EXPECT_NEAR(double(n), 1000 * 50000.0 / 63200, 3);
    // A lower density enlarges the series, never past the buffer.
    std::vector<uint16_t> longSource(32758, 1000);
    EXPECT_EQ(XNORM_Convert(out.data(), longSource.data(), 32758, 47400, 50000), 32768u);
    EXPECT_EQ(XNORM_Convert(out.data(), source.data(), 1, 50000, 50000), 0u);
    EXPECT_EQ(XNORM_Convert(out.data(), source.data(), 1000, 0, 50000), 0u);
}

TEST(MagneticFrontEnd, AResamplingDoesNotDependOnTheOnesBefore) {
    // A ramp resampled reads the ramp at each output's place, and the same series at the same densities
    // gives the same samples whatever was resampled before: other densities, shorter and longer series.
    std::vector<uint16_t> ramp(32758);
    std::iota(ramp.begin(), ramp.end(), 100);
    XNORM_CalcolaCoeffs();
    struct Pass {
        unsigned count, sourceDensity;
    };
    const Pass passes[] = {{32758, 70866}, {5000, 70866}, {32758, 47400}, {300, 56065}, {32758, 70866},
                           {20000, 74000}, {32758, 47400}, {7, 70866},    {32758, 70866}};
    std::vector<uint16_t> reference, out(32768);
    for (const Pass& pass : passes) {
        SCOPED_TRACE(testing::Message() << pass.count << " samples at " << pass.sourceDensity);
        const unsigned n = XNORM_Convert(out.data(), ramp.data(), pass.count, pass.sourceDensity, 50000);
        const double step = pass.sourceDensity / 50000.0;
        EXPECT_NEAR(double(n), std::min((pass.count - 3) / step, 32768.0), 2);
        for (unsigned i = 0; i < n; ++i)
            ASSERT_NEAR(out[i], 101 + i * step, 1) << i;
        if (pass.sourceDensity != 70866)
            continue;
        std::vector<uint16_t> got(out.begin(), out.begin() + n);
        if (reference.empty())
            reference = got;
        // A shorter series is the start of the longer one's samples.
        ASSERT_LE(got.size(), reference.size());
        ASSERT_TRUE(std::equal(got.begin(), got.end(), reference.begin()));
        if (pass.count == 32758) {
            ASSERT_EQ(got.size(), reference.size());
        }
    }
}

TEST(MagneticFrontEnd, AKindThreeDecodeRewritesOnlyTheWorkingCopy) {
    VRKDEC_SamplesDef(3, 2, 0, 255, 63200, 1, 0.13);
    std::vector<uint16_t> words(2000, 32768);
    VRKDEC_Decode(words.data(), 2000, 2, 0, 0);
    EXPECT_EQ(SampPrpty.kind, 3);
    EXPECT_EQ(SampPrpty.maximum, 65535);
    EXPECT_EQ(SampPrpty.samplesPerMetre, 63200);
    EXPECT_EQ(DecodePrpty.kind, 2);
    EXPECT_EQ(DecodePrpty.minimum, 0);
    EXPECT_EQ(DecodePrpty.maximum, 1023);
    EXPECT_EQ(DecodePrpty.samplesPerMetre, 50000);
}

TEST(MagneticFrontEnd, TheQvDecodeNeedsItsBuffers) {
    std::vector<uint16_t> words(500, 32768);
    BRMMICRDEC_SamplesDefEnd(0, 0, 0, 0, 0, 0);
    EXPECT_EQ(BRMMICRDEC_Decode(words.data(), 500, 0, 0, 0), 0);
    EXPECT_EQ(words[0], 32768); // untouched
    EXPECT_EQ(BRMMICRDEC_SamplesDef(3, 2, 0, 65535, 50000, 0), 1);
    EXPECT_EQ(BRMMICRDEC_SamplesDef(3, 2, 0, 65535, 50000, 0), 1); // held buffers are reused
    EXPECT_EQ(BRMMICRDEC_Decode(words.data(), 500, 0, 0, 0), 497);
    EXPECT_EQ(words[0], 128);
    EXPECT_EQ(BRMMICRDEC_SamplesDefEnd(0, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(BRMMICRDEC_Decode(words.data(), 500, 0, 0, 0), 0);
    EXPECT_EQ(BRMMICRDEC_SamplesDefEnd(0, 0, 0, 0, 0, 0), 1);
}

TEST(MagneticFrontEnd, KindsWithoutAConversionDeliverNoSamples) {
    std::vector<uint16_t> words(100, 7);
    EXPECT_TRUE(Convert(6, words.data(), 100).empty());
    // A decode under such a definition reads an empty line, not an earlier one.
    MICRDEC_SamplesDef(1, 2, 0, 255, 50000, 1, 0.13);
    std::vector<uint8_t> flat(500, 128);
    MICRDEC_Decode(flat.data(), 500, 2, 0, 0);
    MICRDEC_SamplesDef(6, 2, 0, 0, 50000, 0, 0.13);
    EXPECT_EQ(MICRDEC_Decode(words.data(), 100, 2, 0, 0), 0);
    EXPECT_STREQ(MICRDEC_GetCodeline(2, '@', nullptr), "");
}

TEST(MagneticFrontEnd, LevellingInLanesGivesTheOneAtATimeLevels) {
    // Series resting at a baseline with bursts of every size, some saturated, at both polarities and
    // orders, against the sample-by-sample levelling.
    std::mt19937 random(52);
    const SamplesPrpty definitions[] = {
        {2, 2, 0, 1023, 50000, 0, 0.13}, {2, 2, 0, 1023, 50000, 1, 0.13}, {2, 2, 0, 1023, 50000, 2, 0.13},
        {2, 2, 0, 65535, 50000, 0, 0.13}, {2, 2, 100, 900, 50000, 1, 0.13},
    };
    for (int round = 0; round < 40; ++round) {
        const unsigned count = 6 + random() % 12000;
        for (const SamplesPrpty& p : definitions) {
            const int rest = (p.minimum + p.maximum) / 2 + int(random() % 41) - 20;
            std::vector<uint16_t> source(count, uint16_t(rest));
            for (unsigned i = 0; i < count;) {
                const unsigned run = 1 + random() % 400;
                const int swing = 1 + int(random() % (round % 3 ? 300 : 1023));
                if (random() % 2)
                    for (unsigned k = i; k < std::min(count, i + run); ++k)
                        source[k] = uint16_t(std::clamp(rest + int(random() % unsigned(2 * swing + 1)) - swing,
                                                        0, 65535));
                i += run;
            }
            for (bool qv : {false, true}) {
                SCOPED_TRACE(testing::Message() << "round " << round << ", direction " << p.direction
                                                << ", maximum " << p.maximum << (qv ? ", QV" : ""));
                std::vector<uint16_t> lanes(count, 7), single(count, 7);
                ASSERT_EQ(brm::micr::LevelSamples(lanes.data(), source.data(), count, p, qv, true),
                          brm::micr::LevelSamples(single.data(), source.data(), count, p, qv, false));
                ASSERT_EQ(lanes, single);
            }
        }
    }
}

TEST(MagneticFrontEnd, AResamplingStepOfMillionsOfSamplesLandsWhereItSays) {
    // 4400000 source samples per output: the second output follows source sample 4400001.
    XNORM_CalcolaCoeffs();
    std::vector<uint16_t> source(5000000, 0), out(32768, 7);
    source[1] = 100;
    source[4400001] = 12345;
    EXPECT_EQ(XNORM_Convert(out.data(), source.data(), unsigned(source.size()), 4400000, 1), 2u);
    EXPECT_EQ(out[0], 100);
    EXPECT_EQ(out[1], 12345);
    EXPECT_EQ(out[2], 7);
}

} // namespace
