// Waveform filtering, framing and the frame operations.

#include "MICRQuill.h"
#include "MicrTestSupport.h"
#include "MicrWaveforms.h"
#include "cmn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

using namespace micrtest;

namespace {

int Frames(std::vector<double> wave, bool test, std::vector<MicrFrame>* out = nullptr) {
    MicrFrame* list = reinterpret_cast<MicrFrame*>(0x1);
    int count = test ? MQFraming_test(wave.data(), unsigned(wave.size()), &list)
                     : MQFraming(wave.data(), unsigned(wave.size()), &list);
    if (count > 0 && out)
        out->assign(list, list + count);
    if (count <= 0) {
        EXPECT_EQ(nullptr, list);
    }
    cmnFree(list);
    return count;
}

// Four triangular peaks of one character, the third a small positive one.
std::vector<double> OneCharacter(double smallPeak) {
    return Pulses(400, {{100, 1000}, {120, -1000}, {135, smallPeak}, {160, -800}}, 7);
}

TEST(MicrFilters, RefuseFewerThanNineSamplesAndFilterNine) {
    for (auto filter : {MQFiltro, MQFiltroPassaAlto}) {
        std::vector<double> eight(8, 500.0), nine(9, 500.0);
        EXPECT_EQ(-3, filter(0, eight.data(), 8));
        EXPECT_EQ(std::vector<double>(8, 500.0), eight);
        EXPECT_EQ(0, filter(0, nine.data(), 9));
        EXPECT_NE(std::vector<double>(9, 500.0), nine);
        EXPECT_EQ(-1, filter(0, nullptr, 9));
    }
}

TEST(MicrFilters, HighPassRemovesTheBaselineThroughALeakyIntegrator) {
    std::vector<double> flat(4000, 1000.0);
    ASSERT_EQ(0, MQFiltroPassaAlto(0, flat.data(), unsigned(flat.size())));
    EXPECT_DOUBLE_EQ(997, flat[0]);
    EXPECT_DOUBLE_EQ(993, flat[1]);
    EXPECT_DOUBLE_EQ(989, flat[2]);
    EXPECT_LT(std::fabs(flat.back()), 10.0);
}

TEST(MicrFilters, SmoothingSpreadsAnImpulseOverNineTapsAndKeepsItsSum) {
    std::vector<double> impulse(21, 0.0);
    impulse[10] = 1.0;
    ASSERT_EQ(0, MQFiltro(0, impulse.data(), 21));
    const double divisor = 0.121 + 0.29 + 0.541 + 0.787 + 0.892 + 0.787 + 0.541 + 0.29 + 0.121;
    EXPECT_EQ(4.369999999999999, divisor);
    EXPECT_DOUBLE_EQ(0.892 / divisor, impulse[10]);
    EXPECT_DOUBLE_EQ(0.121 / divisor, impulse[6]);
    EXPECT_DOUBLE_EQ(0.121 / divisor, impulse[14]);
    EXPECT_EQ(0.0, impulse[5]);
    EXPECT_NEAR(1.0, std::accumulate(impulse.begin(), impulse.end(), 0.0), 1e-12);
    // At the edges the missing taps are left out but the divisor stays.
    std::vector<double> edge(12, 0.0);
    edge[0] = 1.0;
    MQFiltro(0, edge.data(), 12);
    EXPECT_DOUBLE_EQ(0.892 / divisor, edge[0]);
}

TEST(MicrFraming, AWaveformWithoutTurningPointsHasNoFrame) {
    EXPECT_EQ(-7, Frames(std::vector<double>(1000, 300.0), false));
    EXPECT_EQ(-7, Frames(std::vector<double>(1000, 0.0), true));
    EXPECT_EQ(-7, Frames({500.0, -500.0}, false));
    MicrFrame* list = nullptr;
    double sample = 1;
    EXPECT_EQ(-10, MQFraming(nullptr, 10, &list));
    EXPECT_EQ(-10, MQFraming(&sample, 0, &list));
}

TEST(MicrFraming, APeakMustExceedSixty) {
    std::vector<MicrFrame> frames;
    EXPECT_EQ(-7, Frames(OneCharacter(60.0), false));
    ASSERT_EQ(1, Frames(OneCharacter(60.5), false, &frames));
    EXPECT_EQ(100u, frames[0].start);
    EXPECT_EQ(200u, frames[0].end);
    EXPECT_EQ(61u, frames[0].width);
    EXPECT_GT(frames[0].energy, 0.0);
}

TEST(MicrFraming, PlainFramingKeepsShortLinesTheTestVariantNeedsThreeFrames) {
    for (size_t length : {1u, 2u, 3u, 10u, 40u, 65u}) {
        SCOPED_TRACE(length);
        std::string text = micrwave::RandomE13BText(length, unsigned(length));
        micrwave::LineOptions options;
        std::vector<micrwave::Placement> placements;
        auto wave = micrwave::E13BLine(text, options, &placements);
        MQFiltro(0, wave.data(), unsigned(wave.size()));
        std::vector<MicrFrame> frames;
        ASSERT_EQ(int(length), Frames(wave, false, &frames));
        for (size_t f = 0; f < length; ++f)
            EXPECT_NEAR(double(placements[f].start), double(frames[f].start), 2.0);
        EXPECT_EQ(length < 3 ? -7 : int(length), Frames(wave, true));
    }
}

TEST(MicrFraming, AFrameTheNoiseTestRefusesIsKeptWhenItsEnergyIsHigh) {
    // Three big positive peaks and a small negative one: no big negative peak, so noise-like.
    auto frame = [](double height) {
        return Pulses(400, {{100, height}, {120, height}, {130, height}, {145, -150}}, 7);
    };
    for (double height : {1000.0, 3000.0}) {
        std::vector<unsigned int> positions = {0, 20, 30, 45, 0};
        std::vector<double> values = {height, height, height, -150, 0};
        positions.resize(30, 0);
        values.resize(30, 0);
        EXPECT_EQ(1, NoiseAlgorithmParams(positions.data(), values.data(), nullptr, 0, 101)) << height;
    }
    // Energy about 18.6 x the height: 1000 stays below 450 x 102, 3000 passes it.
    EXPECT_EQ(-7, Frames(frame(1000), false));
    std::vector<MicrFrame> frames;
    ASSERT_EQ(1, Frames(frame(3000), false, &frames));
    EXPECT_EQ(100u, frames[0].start);
    EXPECT_EQ(46u, frames[0].width);
    EXPECT_GT(frames[0].energy / 102, 450);
}

TEST(MicrFraming, AFrameNearTheEndOfTheWaveformIsKept) {
    // 98 samples from the last character's right edge to the end: its frame reaches past the end.
    const int width = int(std::lround(micrmodel::CharacterWidth(micrmodel::Font::E13B, '3') *
                                      micrwave::kE13BSamplesPerInch));
    micrwave::LineOptions options;
    options.leadOut = 98 - width;
    std::string text = "0123";
    std::vector<micrwave::Placement> placements;
    auto wave = micrwave::E13BLine(text, options, &placements);
    ASSERT_EQ(98u, wave.size() - placements.back().start);
    std::vector<MicrFrame> frames;
    MQFiltro(0, wave.data(), unsigned(wave.size()));
    ASSERT_EQ(4, Frames(wave, false, &frames));
    EXPECT_GT(frames.back().end, wave.size());
}

TEST(MicrFraming, DensePeaksEndTheFramingCleanly) {
    // Alternating full-scale samples: a turning point at every other sample.
    std::vector<double> wave(30000);
    for (size_t i = 0; i < wave.size(); ++i)
        wave[i] = (i % 2 ? 1000.0 : -1000.0) * (1 + double(i % 7) / 10);
    int count = Frames(wave, false);
    EXPECT_TRUE(count == -8 || count == -7 || count > 0) << count;
    count = Frames(wave, true);
    EXPECT_TRUE(count == -8 || count == -7 || count > 0) << count;
}

TEST(MicrFramingStateMachine, ProposesAFrameOnlyWhenTheCharacterIsCompleteAndStrong) {
    // One character's four peaks from sample 130; the mean amplitude 200 makes 300 a strong first peak.
    const std::vector<unsigned int> X = {130, 140, 155, 170};
    const std::vector<double> Y = {300, -300, 300, -300};
    struct Case {
        const char* what;
        unsigned int scan;
        unsigned int pending;
        double level;          // every sample's magnitude
        unsigned int accepted; // frames accepted before
        unsigned int lastStart;
        int result;
        unsigned int current, pendingAfter;
    };
    const Case cases[] = {
        {"found", 230, 4, 200, 0, 0, 4, 0, 4},
        {"fewer than four pending", 230, 3, 200, 0, 0, 0, 0, 3},
        {"95 samples after the first peak", 225, 4, 200, 0, 0, 0, 0, 4},
        // Below 90 per sample over the active span: the whole group is passed.
        {"weak group", 230, 4, 50, 0, 0, 0, 4, 0},
        // 99 samples after the last proposed frame's start: skipped peak by peak.
        {"too close to the last frame", 230, 4, 200, 1, 31, 0, 1, 3},
        {"100 after the last frame", 230, 4, 200, 1, 30, 4, 0, 4},
    };
    for (auto fsm : {FramingFSM, FramingFSM_test}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            std::vector<double> samples(300, c.level);
            unsigned int pending = c.pending, current = 0, lastPeak = 99, inFrame = 99, start = 99, end = 99,
                         width = 99;
            double energy = -1;
            int result = fsm(X.data(), Y.data(), samples.data(), c.scan, 4, &pending, &current, &lastPeak, &inFrame,
                             &start, &end, &energy, 200, c.lastStart, c.accepted, &width);
            EXPECT_EQ(c.result, result);
            EXPECT_EQ(c.current, current);
            EXPECT_EQ(c.pendingAfter, pending);
            if (result > 0) {
                EXPECT_EQ(130u, start);
                EXPECT_EQ(230u, end);
                EXPECT_EQ(41u, width);
                EXPECT_EQ(3u, lastPeak);
                EXPECT_EQ(4u, inFrame);
                EXPECT_DOUBLE_EQ(41 * 200.0, energy);
            } else {
                EXPECT_EQ(99u, start);
            }
        }
    }
}

TEST(MicrNoiseTest, TellsCharactersFromNoiseByTheirPeaks) {
    struct Case {
        std::vector<unsigned int> positions;
        std::vector<double> values;
        int plain;
    };
    const Case cases[] = {
        {{0, 20, 40, 60}, {1000, -1000, 800, -800}, 0},  // balanced big peaks
        {{0, 20, 40}, {1000, 900, 800}, 1},              // all positive
        {{0, 20}, {1000, -1000}, 1},                     // fewer than three kept
        {{0, 20, 40, 60}, {200, -200, 150, -150}, 1},    // nothing above 250
        {{0, 3, 40, 60}, {20, -25, 800, -1000}, 1},      // a weak close pair at the start
        {{0, 20, 40, 120}, {1000, -1000, 800, -800}, 1}, // a peak out of range is dropped
    };
    for (const Case& c : cases) {
        std::vector<unsigned int> positions = c.positions;
        std::vector<double> values = c.values;
        positions.push_back(0);
        values.push_back(0);
        positions.resize(30, 0);
        values.resize(30, 0);
        EXPECT_EQ(c.plain, NoiseAlgorithmParams(positions.data(), values.data(), nullptr, 0, 101))
            << c.values[0] << " " << c.values[1];
    }
    std::vector<unsigned int> positions(30, 0);
    std::vector<double> values(30, 0);
    EXPECT_EQ(1, NoiseAlgorithmParams(positions.data(), values.data(), nullptr, 0, 101));
}

TEST(MicrFrameOperations, NormaliseScaleTheLargestMagnitudeTo100) {
    std::vector<double> frame = {10, -250, 125, 0};
    ASSERT_EQ(0, MQNormalizza(frame.data(), 4, 0, 100.0));
    EXPECT_EQ((std::vector<double>{4, -100, 50, 0}), frame);
    std::vector<double> sum = {1, -1, 2};
    ASSERT_EQ(0, MQNormalizza(sum.data(), 3, 1, 100.0));
    EXPECT_DOUBLE_EQ(25, sum[0]);
    EXPECT_EQ(-4, MQNormalizza(frame.data(), 4, 0, 0.0));
    EXPECT_EQ(-1, MQNormalizza(nullptr, 4, 0, 100.0));
    // A silent frame stays silent.
    std::vector<double> silent(100, 0.0);
    ASSERT_EQ(0, MQNormalizza(silent.data(), 100, 0, 100.0));
    for (double value : silent)
        EXPECT_EQ(0.0, value);
}

TEST(MicrFrameOperations, ReduceOffsetAndStretch) {
    std::vector<double> frame(120);
    std::iota(frame.begin(), frame.end(), 0.0);
    ASSERT_EQ(0, MQRiduzioneFrame(frame.data(), 7));
    EXPECT_DOUBLE_EQ(3.0, frame[0]);
    EXPECT_DOUBLE_EQ(115.0, frame[16]);
    EXPECT_DOUBLE_EQ(119.0, frame[17]);
    EXPECT_DOUBLE_EQ(18.0, frame[18]); // past the 18 means the frame is left as it was
    EXPECT_EQ(-4, MQRiduzioneFrame(frame.data(), 120));
    EXPECT_EQ(-4, MQRiduzioneFrame(frame.data(), 0));

    std::vector<double> offset = {1, 2, 3, 6};
    ASSERT_EQ(0, MQRimuoviOffset(offset.data(), 4));
    EXPECT_EQ((std::vector<double>{-2, -1, 0, 3}), offset);

    std::vector<double> ramp(100);
    std::iota(ramp.begin(), ramp.end(), 0.0);
    auto same = ramp;
    ASSERT_EQ(0, MQStretching(same.data(), 100, 0));
    EXPECT_EQ(ramp, same);
    auto stretched = ramp;
    ASSERT_EQ(0, MQStretching(stretched.data(), 100, 50));
    EXPECT_DOUBLE_EQ(0.0, stretched[1]);
    EXPECT_NEAR(49.0, stretched[99], 1e-4);
    auto compressed = ramp;
    ASSERT_EQ(0, MQStretching(compressed.data(), 100, -50));
    EXPECT_EQ(0.0, compressed[99]);
    EXPECT_EQ(-3, MQStretching(ramp.data(), 100, 51));
    EXPECT_EQ(-3, MQStretching(ramp.data(), 100, -51));
    EXPECT_EQ(-3, MQStretching(ramp.data(), 0, 0));
}

} // namespace
