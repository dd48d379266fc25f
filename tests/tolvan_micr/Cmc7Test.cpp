// CMC-7 decoding: characters from the spacing of their bars, the detector's threshold, blanks, and
// waveforms beyond what the decoder's buffers hold.

#include "Cmc7.h"
#include "MicrTestSupport.h"
#include "MicrWaveforms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

std::string Decode(std::vector<double> wave, unsigned int spaceMode = 2, unsigned int capacity = 1000) {
    std::vector<char> out(std::max(capacity, 1u) + 8, 'Z');
    int result = MQDecodeCMC7(wave.data(), unsigned(wave.size()), out.data(), capacity, '!', 0, nullptr,
                              nullptr, spaceMode, 0);
    EXPECT_EQ(0, result);
    return out.data();
}

void AddPulse(std::vector<double>& wave, double centre, double height) {
    for (size_t i = 0; i < wave.size(); ++i) {
        double t = (double(i) - centre) / 1.3;
        wave[i] += height * std::exp(-0.5 * t * t);
    }
}

// One character from the gaps between its positive peaks and, separately, its negative ones.
std::vector<double> Character(const std::vector<int>& positiveGaps, const std::vector<int>& negativeGaps,
                              int skipPositive = -1) {
    std::vector<double> wave(400, 0.0);
    double at = 100;
    for (int j = 0; j < 7; ++j) {
        if (j != skipPositive)
            AddPulse(wave, at, 1000);
        if (j < 6)
            at += positiveGaps[size_t(j)];
    }
    at = 105;
    for (int j = 0; j < 7; ++j) {
        AddPulse(wave, at, -1000);
        if (j < 6)
            at += negativeGaps[size_t(j)];
    }
    return wave;
}

// The framer over a hand-made peak list: alternating bars of 400 from sample 1000, spaced `step`, with
// a last negative peak `lastGap` after the tenth; the detector stands `after` samples past the first.
struct FramerCase {
    const char* what;
    int peaks;
    int step;
    int lastGap;
    int pending;
    int after;
    int decoded;
    int sinceLastStart; // first peak minus the frame start position, when decoded
    int result;
    int frameFirst, pendingAfter, frameLast, count;
};

TEST(Cmc7Framer, ExaminesOnlyCompleteCandidatesAndAcceptsFiveAndSixPeaks) {
    const FramerCase cases[] = {
        // Five pending 120 samples on: the first is passed over, then the rest is too recent.
        {"five pending", 11, 9, 9, 5, 120, 0, 0, 0, 1, 4, 0, -1},
        {"one pending", 11, 9, 9, 1, 120, 0, 0, 0, 0, 1, 0, -1},
        {"not complete yet", 11, 9, 9, 11, 119, 0, 0, 0, 0, 11, 0, -1},
        // After a character, a first peak 100 samples past its start is not examined: passed over.
        {"close to the last character", 11, 9, 9, 11, 120, 1, 100, 0, 1, 10, 0, -1},
        // Five positive and six negative peaks over 90 samples: code 2.
        {"five and six", 11, 9, 9, 11, 120, 0, 0, 2, 0, 11, 10, 11},
        {"five and six after a character", 11, 9, 9, 11, 120, 1, 108, 2, 0, 11, 10, 11},
        // The same over 70 samples is too short: passed over, and the first peak marks the frame.
        {"too short", 11, 7, 7, 11, 120, 0, 0, 0, 1, 10, 0, -1},
    };
    for (const FramerCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<MagPeak> peaks;
        for (int k = 0; k < c.peaks; ++k) {
            int position = k < 10 ? 1000 + k * c.step : 1000 + 9 * c.step + c.lastGap;
            int16_t amplitude = int16_t(k < 10 && k % 2 == 0 ? 400 : -400);
            peaks.push_back({uint16_t(position), 0, amplitude});
        }
        MagContext md{};
        md.peaks = peaks.data();
        md.peaksRecorded = c.peaks;
        md.pendingPeaks = c.pending;
        md.i = 1000 + c.after;
        md.charactersDecoded = c.decoded;
        md.frameStart = 1000 - c.sinceLastStart;
        md.meanMagnitude = 150;
        md.meanCount = 200; // 200 samples or fewer: the fixed limits 250, 220 and 60
        const int previousStart = md.frameStart;
        EXPECT_EQ(c.result, velkFramingFSM(peaks.data(), nullptr, &md));
        EXPECT_EQ(c.frameFirst, md.frameFirst);
        EXPECT_EQ(c.pendingAfter, md.pendingPeaks);
        EXPECT_EQ(c.frameLast, md.frameLast);
        if (c.result > 0) {
            EXPECT_EQ(c.count, md.framePeakCount);
            EXPECT_EQ(1000, md.frameStart);
            EXPECT_EQ(peaks[size_t(c.frameLast)].position, md.frameEnd);
            EXPECT_EQ(c.decoded ? previousStart : 0, md.previousFrameStart);
        }
    }
}

TEST(Cmc7, BarSpacingsTwelveTwentyTwelveTwelveTwelveTwentyReadOne) {
    const std::vector<int> one = {12, 20, 12, 12, 12, 20}, two = {12, 12, 12, 20, 20, 12};
    EXPECT_EQ("1", Decode(Character(one, one)));
    EXPECT_EQ("1", Decode(micrwave::Cmc7Line("1", {})));
    // Negative peaks that read as another symbol: the error character.
    EXPECT_EQ("!", Decode(Character(one, two)));
    // Six positive peaks: the negative spacings decide.
    EXPECT_EQ("2", Decode(Character(one, two, 3)));
}

TEST(Cmc7, TheDetectorThresholdFollowsTheMeanMagnitude) {
    // A waveform of mean magnitude 100 (threshold 120) or 1000 (threshold 200) with two steep peaks.
    auto peaksRecorded = [](int filler, int low, int high) {
        std::vector<int16_t> samples(2000, 0);
        for (size_t i = 1000; i < samples.size(); ++i)
            samples[i] = int16_t(filler);
        int16_t shape[] = {0, 60, 0, 0};
        for (int p = 0; p < 2; ++p) {
            int at = 300 + 200 * p, top = p == 0 ? low : high;
            shape[1] = int16_t(top / 2);
            samples[size_t(at - 1)] = shape[1];
            samples[size_t(at)] = int16_t(top);
            samples[size_t(at + 1)] = shape[1];
        }
        std::vector<MagPeak> peaks(64, MagPeak{0, 0, 0});
        MAG_Costruttore(samples.data(), uint16_t(samples.size()), peaks.data(), uint16_t(peaks.size()), 2,
                        '!');
        MAG_PreparaElaborazione(200, 0);
        MAG_FineAcquisizione(samples.data() + samples.size() - 1);
        while (CMC7_DecodificaCarattere() != 0) {
        }
        std::vector<int> found;
        for (const MagPeak& peak : peaks)
            if (peak.position != 0)
                found.push_back(peak.amplitude);
        return found;
    };
    // Mean 100: 119 is below the threshold, 121 is not.
    EXPECT_EQ(std::vector<int>{121}, peaksRecorded(200, 119, 121));
    // Mean 1000: 199 is below the threshold, 201 is not.
    EXPECT_EQ(std::vector<int>{201}, peaksRecorded(2001, 199, 201));
}

TEST(Cmc7, RandomLinesDecodeExactlyInEverySpaceMode) {
    for (uint32_t n = 0; n < 200; ++n) {
        std::string text = micrwave::RandomCmc7Text(5 + n % 36, n, 0.12);
        micrwave::LineOptions options;
        options.seed = n;
        auto wave = micrwave::Cmc7Line(text, options);
        std::string none, one;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] != ' ')
                none += text[i];
            if (text[i] != ' ' || one.empty() || one.back() != ' ')
                one += text[i];
        }
        ASSERT_EQ(text, Decode(wave, 2)) << n;
        ASSERT_EQ(one, Decode(wave, 1)) << n;
        ASSERT_EQ(none, Decode(wave, 0)) << n;
    }
}

TEST(Cmc7, CharactersWithMildNoiseStillDecode) {
    micrwave::Noise noise;
    noise.white = 0.02;
    noise.inkSpread = 0.1;
    noise.placement = 0.002;
    noise.lineGain = 0.2;
    int exact = 0;
    for (uint32_t n = 0; n < 50; ++n) {
        std::string text = micrwave::RandomCmc7Text(30, 500 + n);
        micrwave::LineOptions options;
        options.noise = noise;
        options.seed = 900 + n;
        exact += Decode(micrwave::Cmc7Line(text, options)) == text;
    }
    EXPECT_GE(exact, 49);
}

TEST(Cmc7, BlanksFollowTheDistanceBetweenCharacters) {
    for (int pitch : {330, 439}) {
        micrwave::LineOptions options;
        options.pitch = pitch;
        auto wave = micrwave::Cmc7Line("123", options);
        EXPECT_EQ("1  2  3", Decode(wave, 2)) << pitch;
        EXPECT_EQ("1 2 3", Decode(wave, 1)) << pitch;
        EXPECT_EQ("123", Decode(wave, 0)) << pitch;
    }
}

TEST(Cmc7, UnusualWaveformsEndCleanly) {
    std::vector<double> silence(5000, 0.0);
    EXPECT_EQ("", Decode(silence));
    std::vector<double> one(1, 500.0);
    EXPECT_EQ("", Decode(one));
    char out[16];
    std::vector<double> eight(8, 100.0);
    EXPECT_EQ(-3, MQDecodeCMC7(eight.data(), 8, out, 16, '!', 0, nullptr, nullptr, 2, 1));
    EXPECT_EQ(-1, MQDecodeCMC7(nullptr, 8, out, 16, '!', 0, nullptr, nullptr, 2, 0));
    std::vector<double> tooLong(30001, 0.0);
    EXPECT_EQ(-1, MQDecodeCMC7(tooLong.data(), 30001, out, 16, '!', 0, nullptr, nullptr, 2, 0));
    // Only positive bars.
    std::vector<double> positive(600, 0.0);
    for (int j = 0; j < 14; ++j)
        AddPulse(positive, 100 + 12 * j, 1000);
    std::string text = Decode(positive);
    EXPECT_EQ(std::string::npos, text.find_first_not_of("! "));
    // Dense noise far beyond the sample range, and a capacity smaller than the line.
    std::mt19937 random(3);
    std::vector<double> noise(30000);
    for (double& sample : noise)
        sample = double(int(random() % 200001) - 100000);
    Decode(noise);
    auto wave = micrwave::Cmc7Line("123456", {});
    EXPECT_EQ("12", Decode(wave, 2, 3));
}

// A frame begins at the first peak that passes the framing's amplitude tests: a weak pulse of stray
// ink 19 samples ahead of a "3" (characters 8 samples further apart than nominal, as the heavy level
// places them) is taken for its first bar, and that bar with the first six of the "3" spell ";"
// (long intervals 0 and 4) in both the positive and the negative peaks.
TEST(Cmc7, StrayInkAheadOfACharacterIsTakenForItsFirstBar) {
    std::vector<micrwave::Placement> placements;
    const std::string text = "12345";
    micrwave::LineOptions options;
    options.pitch = micrwave::kCmc7Pitch + 8;
    auto wave = micrwave::Cmc7Line(text, options, &placements);
    ASSERT_EQ(text, Decode(wave));
    const double at = double(placements[2].start) - 19;
    AddPulse(wave, at, 650);
    AddPulse(wave, at + 5, -250);
    EXPECT_EQ("12;45", Decode(wave));
}

// The detector tests a turn by the derivatives two samples apart, so two equal samples just before
// a bar's top hide the turn: the "1"'s first bar met, its lowest stroke, loses its positive peak.
// The frame then begins at the second bar; its six positive peaks read nothing, but a stray
// negative peak after the last bar completes seven negative ones, whose spacings spell ";".
TEST(Cmc7, AFirstBarLostByTheDetectorLetsTheNegativePeaksAloneSpellAnotherCharacter) {
    std::vector<micrwave::Placement> placements;
    auto wave = micrwave::Cmc7Line(";1<", {}, &placements);
    ASSERT_EQ(";1<", Decode(wave));
    const size_t start = placements[1].start;
    size_t top = start;
    for (size_t i = start - 3; i < start + 4; ++i)
        if (wave[i] > wave[top])
            top = i;
    wave[top - 1] = wave[top - 2];
    EXPECT_EQ(";!<", Decode(wave)) << "six positive and six negative peaks";
    // The last bar's negative peak, 94 samples after the character's first edge.
    size_t last = start + 82;
    for (size_t i = start + 80; i < start + 96; ++i)
        if (wave[i] < wave[last])
            last = i;
    AddPulse(wave, double(last) + 8, -380);
    EXPECT_EQ(";;<", Decode(wave));
}

} // namespace
