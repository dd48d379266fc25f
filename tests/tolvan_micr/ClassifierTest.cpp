// The character classifiers: the cascade's stage limits on training sets made to order, the building
// blocks on the built-in set, and frames no classifier should trust.

#include "MICRQuill.h"
#include "MicrTestSupport.h"
#include "MicrWaveforms.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

#include "cmn.h"
#include <limits>

using namespace micrtest;

namespace {

// A set whose projection sends every frame to (1000, 0, ...), with one sample of class 1 ("0") and
// one of class 2 ("1") placed at chosen distances from it.
std::vector<unsigned char> TwoSampleSet(int nearest, int second, uint32_t matrix) {
    SetRecipe recipe;
    recipe.matrix = matrix;
    recipe.samples = [=](int s, int* row) {
        if (s == 0)
            row[0] = 1000 + nearest, row[1] = 0;
        if (s == 1000)
            row[0] = 1000, row[1] = second;
    };
    return BuildSet(recipe);
}

struct Outcome {
    char result;
    unsigned char record[8];
};

Outcome Classify(int nearest, int second) {
    static uint32_t matrix = 100;
    ++matrix;
    auto set = TwoSampleSet(nearest, second, matrix);
    unsigned int reported = 0;
    EXPECT_EQ(1, MQRead_trn_from_binfileMULTI(set.data(), nullptr, 0, &reported, 0, nullptr));
    EXPECT_EQ(matrix, reported);
    double frame[100];
    for (int i = 0; i < 100; ++i)
        frame[i] = 100 * std::sin(i / 7.0);
    Outcome outcome{};
    unsigned char record[8] = {'X', 0, 'X', 0, 'X', 0, 'X', 0};
    MQRiconoscimento_ZELMICRMULTI(frame, &outcome.result, '!', 0, nullptr, nullptr, false, 0, false, record,
                                  0, 0, matrix);
    std::copy(record, record + 8, outcome.record);
    MQFreeBufferTrainingSetMULTI(0, 0, matrix);
    return outcome;
}

// The classic classifier's likelihood limits, on a set whose classes "0" and "1" differ from a frame
// only at position 1 (by a and b) and whose other classes lie far away. Both warp to the frame alike,
// so a frame the likelihood leaves to the warping is rejected.
TEST(E13bClassifier, TheClassicClassifierTakesTheLikelihoodCharacterWithinItsLimits) {
    const double k = 0.434294481903251;
    // The difference at position 1 that gives a class the score.
    auto difference = [&](double score) { return std::sqrt(-2 * score / k); };
    struct Case {
        double best, second;
        char withFlag, withoutFlag;
    };
    const Case cases[] = {
        {-49.9, -300, '0', '0'},         // above -50: taken at once
        {-50.5, -101, '!', '!'},         // 50 %: warping, which cannot tell
        {-60, -60 / 0.299, '!', '0'},    // 29.9 %: without the flag below 30
        {-60, -60 / 0.305, '!', '!'},    // 30.5 %
        {-60, -60 / 0.19, '0', '0'},     // 19 %: below 20 with the flag too
    };
    double frame[100] = {};
    frame[0] = 100; // position 0 takes no part in the likelihood
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.best) + " " + std::to_string(c.second));
        SetRecipe recipe;
        recipe.head = 0;
        const double a = difference(c.best), b = difference(c.second);
        recipe.average = [=](int cls, int i) { return cls == 0 ? (i == 1 ? a : 0) : cls == 1 ? (i == 1 ? b : 0) : 100; };
        auto set = BuildSet(recipe);
        ASSERT_EQ(1, MQSetTrainingSet(0, 0, set.data(), 0, 0, nullptr));
        char first = 0, second = 0;
        double s1 = 0, s2 = 0;
        MQRiconoscimentoMK2(frame, &first, &s1, &second, &s2, 10);
        ASSERT_EQ('0', first);
        ASSERT_EQ('1', second);
        ASSERT_NEAR(c.best, s1, 1e-9);
        int flag = 0;
        char result = 0;
        MQRiconoscimento(frame, &result, '!', 0, nullptr, &flag, nullptr);
        EXPECT_EQ(c.withFlag, result) << "threshold flag present";
        MQRiconoscimento(frame, &result, '!', 0, nullptr, nullptr, nullptr);
        EXPECT_EQ(c.withoutFlag, result) << "threshold flag absent";
    }
    MQFreeBufferTrainingSet();
}

TEST(E13bClassifier, TheNearestNeighbourStageAcceptsBelowAndRejectsAboveItsLimits) {
    struct Case {
        int nearest, second;
        bool goesOn;
        char result;
    };
    // Scryon X: accept below 50, reject above 85 (percentage 100 x sqrt(d1 / d2)).
    const Case cases[] = {
        {49, 100, false, '0'}, // 49: accepted
        {50, 100, true, 0},    // the accept value itself is not accepted
        {85, 100, true, 0},    // the reject value itself goes on
        {86, 100, false, '!'}, // above: rejected at once
        {30, 30, false, '!'},  // two classes at the same distance: 100
        {0, 0, true, 0},       // 0 / 0: undefined, goes on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.nearest) + "/" + std::to_string(c.second));
        Outcome o = Classify(c.nearest, c.second);
        EXPECT_EQ(c.goesOn, o.record[2] != 'X') << "DTW stage";
        if (!c.goesOn) {
            EXPECT_EQ(c.result, o.result);
        }
        if (c.nearest != c.second) {
            EXPECT_EQ('0', o.record[0]);
        }
    }
}

TEST(E13bClassifier, BuildingBlocksReadTheBuiltInSet) {
    ASSERT_EQ(1, MQSetTrainingSet(0, 0, nullptr, 0, 0, nullptr));
    micrwave::LineOptions options;
    std::vector<micrwave::Placement> placements;
    const std::string text(micrwave::kE13BSymbols);
    auto wave = micrwave::E13BLine(text, options, &placements);
    MQFiltro(0, wave.data(), unsigned(wave.size()));
    MicrFrame* frames = nullptr;
    ASSERT_EQ(14, MQFraming(wave.data(), unsigned(wave.size()), &frames));
    for (int c = 0; c < 14; ++c) {
        double frame[100];
        std::copy(wave.begin() + frames[c].start, wave.begin() + frames[c].start + 100, frame);
        MQNormalizza(frame, 100, 0, 100.0);
        const char expected = text[size_t(c)];
        char first = 0, second = 0;
        double d1 = 0, d2 = 0;
        EXPECT_EQ(expected, knnRiconoscimento_fast2(frame, &first, &d1, &second, &d2, 40));
        EXPECT_NE(expected, second);
        MQRiconoscimentoDTW2(frame, &first, &d1, &second, &d2, 30);
        EXPECT_EQ(expected, first);
        EXPECT_LE(d1, d2);
        MQRiconoscimentoMK2(frame, &first, &d1, &second, &d2, 10);
        EXPECT_EQ(expected, first);
        EXPECT_GT(d1, d2);
        char result = 0;
        unsigned char record[8] = {'X', 0, 'X', 0, 'X', 0, 'X', 0};
        MQRiconoscimento_ZELMICR(frame, &result, '!', 0, nullptr, nullptr, false, 0, false, record);
        EXPECT_EQ(expected, result);
        EXPECT_EQ('X', record[2]) << "accepted by the first stage";
        MQRiconoscimento_ZELMICR2(frame, &result, '!', 0, nullptr, nullptr, false, 0, false, record, true);
        EXPECT_EQ(expected, result);
        int flag = 0;
        MQRiconoscimento(frame, &result, '!', 0, nullptr, &flag, nullptr);
        EXPECT_EQ(expected, result);
        double percentage = 0;
        MQRiconoscimentoDTW(frame, &result, &percentage);
        EXPECT_EQ(expected, result);
        char v1 = 0, v2 = 0;
        RicVerdano(frame, &v1, &d1, &v2, &d2, 50);
        EXPECT_NE(nullptr, std::strchr("0123456789:;<=", v1));
    }
    cmnFree(frames);
    EXPECT_STREQ("0123456789:<;=", MICRSymbolsVD);
    EXPECT_STREQ("0123456789:;<=", MICRSymbols);
}

TEST(E13bClassifier, TheQmarkCascadeUsesFivePassesOverThirtyComponents) {
    unsigned int matrix = 0, head = 0, family = 0;
    ASSERT_EQ(1, MQSetTrainingSetMULTI(2, 0, &matrix, nullptr, 0, 0, &head, &family, nullptr));
    micrwave::LineOptions options;
    const std::string text = "40<7=";
    auto wave = micrwave::E13BLine(text, options);
    std::string line;
    // No family-0 set for the Verdano stage: that stage is left out.
    ASSERT_EQ(0, DecodeMulti(wave, line, 0, 0, nullptr, 2, 0, 0));
    EXPECT_EQ(text, line);
    double frame[100];
    for (int i = 0; i < 100; ++i)
        frame[i] = 100 * std::cos(i / 9.0);
    char first = 0, second = 0;
    double d1 = 0, d2 = 0;
    knnRiconoscimento_KESTRINMULTI(frame, &first, &d1, &second, &d2, 40, 5, 2, 0, 0);
    EXPECT_LE(d1, d2);
    // The 12-component form on a 30-component set reads only its first components; the reverse is refused.
    EXPECT_EQ('?', knnRiconoscimento_KESTRINMULTI(frame, &first, &d1, &second, &d2, 40, 5, 0, 0, 0));
}

// With the family-0 set listed beside the family's own, the first stages read the family's set
// and the Verdano stage the family-0 one, whichever of the two the list gave out last.
TEST(E13bClassifier, TheQmarkCascadeReadsItsOwnSetBesideTheFamilyZeroSet) {
    unsigned int matrix0 = 0, head0 = 0, family0 = 0, matrix = 0, head = 0, family = 0;
    ASSERT_EQ(1, MQSetTrainingSetMULTI(0, 0, &matrix0, nullptr, 0, 0, &head0, &family0, nullptr));
    ASSERT_EQ(1, MQSetTrainingSetMULTI(2, 0, &matrix, nullptr, 0, 0, &head, &family, nullptr));
    micrwave::LineOptions options;
    const std::string text = "40<7=";
    auto wave = micrwave::E13BLine(text, options);
    std::string line;
    EXPECT_EQ(0, DecodeMulti(wave, line, 0, 0, nullptr, 2, head, matrix));
    EXPECT_EQ(text, line);
    EXPECT_EQ(1, MQFreeBufferTrainingSetMULTI(family0, head0, matrix0));
}

TEST(E13bClassifier, FramesWithoutSignalOrWithExtremeValuesAreRefused) {
    ASSERT_EQ(1, MQSetTrainingSet(0, 0, nullptr, 0, 0, nullptr));
    unsigned int matrix = 0, head = 0, family = 0;
    ASSERT_EQ(1, MQSetTrainingSetMULTI(0, 0, &matrix, nullptr, 0, 0, &head, &family, nullptr));
    double silent[100] = {};
    double invalid[100] = {};
    invalid[3] = std::numeric_limits<double>::quiet_NaN();
    invalid[4] = 50;
    double huge[100];
    for (int i = 0; i < 100; ++i)
        huge[i] = (i % 2 ? 1e12 : -1e12);
    for (const double* frame : {silent, invalid, huge}) {
        char result = 0;
        unsigned char record[8] = {'X', 0, 'X', 0, 'X', 0, 'X', 0};
        MQRiconoscimento_ZELMICRMULTI(frame, &result, '!', 0, nullptr, nullptr, false, 0, true, record, 0, 0,
                                      0);
        EXPECT_EQ('!', result);
        MQRiconoscimento_ZELMICR(frame, &result, '!', 0, nullptr, nullptr, false, 0, true, record);
        EXPECT_EQ('!', result);
        int flag = 0;
        MQRiconoscimento(frame, &result, '!', 0, nullptr, &flag, nullptr);
        EXPECT_EQ('!', result);
    }
    // Keys of no list entry: the first stage has no set and refuses.
    char result = 0;
    double frame[100];
    for (int i = 0; i < 100; ++i)
        frame[i] = 100 * std::sin(i / 5.0);
    MQRiconoscimento_ZELMICRMULTI(frame, &result, '!', 0, nullptr, nullptr, false, 0, true, nullptr, 1, 9, 9);
    EXPECT_EQ('!', result);
    MQFreeBufferTrainingSet();
    char first = 0, second = 0;
    double d1 = 0, d2 = 0;
    EXPECT_EQ('?', knnRiconoscimento_fast2(frame, &first, &d1, &second, &d2, 40));
}

TEST(E13bClassifier, ARefusedFrameLeavesTheRejectInTheCascadesCodeLine) {
    // A decoding leaves the position at its last frame, and the cascade's line holds its characters.
    std::string line;
    micrwave::LineOptions clean;
    clean.noise = micrwave::kClean;
    ASSERT_EQ(0, DecodeMulti(micrwave::E13BLine("0123", clean), line));
    ASSERT_EQ("0123", line);
    double silent[100] = {};
    for (int form = 0; form < 3; ++form) {
        SCOPED_TRACE(form);
        char result = 0;
        unsigned char record[8] = {'X', 0, 'X', 0, 'X', 0, 'X', 0};
        if (form == 0)
            MQRiconoscimento_ZELMICRMULTI(silent, &result, '!', 0, nullptr, nullptr, false, 0, false, record, 0, 0, 0);
        else if (form == 1)
            MQRiconoscimento_ZELMICR(silent, &result, '!', 0, nullptr, nullptr, false, 0, false, record);
        else
            MQRiconoscimento_ZELMICR2(silent, &result, '!', 0, nullptr, nullptr, false, 0, false, record, false);
        EXPECT_EQ('!', result);
        char codeline[200], first[200], second[200];
        int confidence[200];
        MQgetResult(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, first, second, confidence, codeline);
        EXPECT_EQ("012!", std::string(codeline, 4));
        EXPECT_EQ('!', first[3]);
        EXPECT_EQ('!', second[3]);
        EXPECT_EQ(0, confidence[3]);
    }
}

TEST(E13bClassifier, TheSecondBestClassDiffersFromTheBest) {
    double scores[14] = {5, 9, 9, -3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 8};
    double best = 0, second = 0;
    int bestIndex = -1, secondIndex = -1;
    trova_primo_secondo_class(scores, &best, &bestIndex, &second, &secondIndex);
    EXPECT_EQ(1, bestIndex);
    EXPECT_EQ(9, best);
    EXPECT_EQ(13, secondIndex);
    EXPECT_EQ(8, second);
    double same[14];
    std::fill(same, same + 14, 4.0);
    trova_primo_secondo_class(same, &best, &bestIndex, &second, &secondIndex);
    EXPECT_EQ(0, bestIndex);
    EXPECT_EQ(0, secondIndex);
}

} // namespace

namespace {

// A training-set file read plainly, and the nearest-neighbour rule over all its samples in order.
struct PlainSet {
    uint32_t P = 0;
    std::vector<double> projection, offset;
    std::vector<int32_t> samples, labels;

    explicit PlainSet(const char* path) {
        const auto bytes = ReadBytes(path);
        P = GetWord(bytes, 5);
        const uint32_t L = GetWord(bytes, 6), N = 14 * GetWord(bytes, 7);
        size_t at = 256 + size_t(28) * L * 8;
        projection.resize(size_t(L) * P);
        memcpy(projection.data(), &bytes[at], projection.size() * 8);
        at += projection.size() * 8;
        offset.resize(P);
        memcpy(offset.data(), &bytes[at], P * 8);
        at += P * 8;
        samples.resize(size_t(N) * P);
        memcpy(samples.data(), &bytes[at], samples.size() * 4);
        at += samples.size() * 4;
        labels.resize(N);
        memcpy(labels.data(), &bytes[at], N * 4);
    }

    struct Result {
        char first, second;
        double d1, d2;
    };
    // Over the first `components` components (all by default).
    Result Search(const double* frame, int passes, uint32_t components = 0) const {
        const uint32_t K = components ? components : P;
        std::vector<long long> p(P);
        for (uint32_t j = 0; j < P; ++j) {
            double sum = offset[j];
            for (int i = 0; i < 100; ++i)
                sum += projection[size_t(i) * P + j] * frame[i];
            p[j] = (long long)sum;
        }
        const size_t N = labels.size();
        std::vector<double> d(N);
        for (size_t s = 0; s < N; ++s) {
            long long sum = 0;
            for (uint32_t j = 0; j < K; ++j)
                sum += (p[j] - samples[s * P + j]) * (p[j] - samples[s * P + j]);
            d[s] = double(sum);
        }
        size_t i1 = 0, i2 = 0;
        double d1 = 0, d2 = 0;
        for (int pass = 0; pass < passes; ++pass) {
            d1 = d2 = 2147483647.0;
            for (size_t s = 0; s < N; ++s) {
                if (d[s] < d2) {
                    if (d[s] < d1) {
                        if (labels[s] != labels[i1])
                            d2 = d1, i2 = i1;
                        d1 = d[s], i1 = s;
                    } else if (labels[s] != labels[i1]) {
                        d2 = d[s], i2 = s;
                    }
                }
            }
            d[i1] = 2147483647.0;
        }
        return {MICRSymbols[labels[i1] - 1], MICRSymbols[labels[i2] - 1], d1, d2};
    }
};

// Frames of model lines at every level, and frames of no character at all.
std::vector<std::array<double, 100>> TestFrames() {
    std::vector<std::array<double, 100>> frames;
    const micrwave::Noise levels[] = {micrwave::kClean, micrwave::kModerate, micrwave::kHeavy};
    for (uint32_t n = 0; n < 24; ++n) {
        micrwave::LineOptions options;
        options.noise = levels[n % 3];
        options.seed = 7000 + n;
        auto wave = micrwave::E13BLine(micrwave::RandomE13BText(20, 7000 + n), options);
        MQFiltro(0, wave.data(), unsigned(wave.size()));
        MicrFrame* list = nullptr;
        int count = MQFraming(wave.data(), unsigned(wave.size()), &list);
        for (int f = 0; f < count; ++f) {
            std::array<double, 100> frame{};
            for (size_t i = 0; i < 100 && list[f].start + i < wave.size(); ++i)
                frame[i] = wave[list[f].start + i];
            MQNormalizza(frame.data(), 100, 0, 100.0);
            frames.push_back(frame);
        }
        cmnFree(list);
    }
    for (int n = 0; n < 40; ++n) {
        std::array<double, 100> frame{};
        for (int i = 0; i < 100; ++i)
            frame[size_t(i)] = 100 * std::sin(i * (0.05 + 0.01 * n) + n);
        frames.push_back(frame);
    }
    return frames;
}

TEST(E13bClassifier, TheNearestNeighbourSearchFindsWhatTheExhaustiveSearchFinds) {
    const auto frames = TestFrames();
    struct Case {
        const char* path;
        unsigned int family;
        int passes;
        bool multi;
    };
    // The 12-component search also over the 30 components of a Q:Mark set: it reads the first 12.
    const Case cases[] = {{MICR_TRAINING_SET, 0, 1, false},       {MICR_QMARK_TRAINING_SET, 2, 5, false},
                          {MICR_QMARK_TRAINING_SET, 2, 1, false}, {MICR_QMARK_TRAINING_SET, 2, 1, true},
                          {MICR_QMARK_TRAINING_SET, 2, 5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.multi ? " listed" : " current") + " passes " +
                     std::to_string(c.passes));
        const PlainSet plain(c.path);
        unsigned int matrix = 0, head = 0, family = 0;
        if (c.multi) {
            ASSERT_EQ(1, MQSetTrainingSetMULTI(c.family, 1, &matrix, c.path, 1, 0, &head, &family, nullptr));
        } else {
            ASSERT_EQ(1, MQSetTrainingSet(c.family, 1, c.path, 1, 0, nullptr));
        }
        for (size_t f = 0; f < frames.size(); ++f) {
            const auto expected = plain.Search(frames[f].data(), c.passes, c.passes == 1 ? 12 : 0);
            char first = 0, second = 0;
            double d1 = -1, d2 = -1;
            if (c.passes == 1 && c.multi)
                knnRiconoscimento_fast2MULTI(frames[f].data(), &first, &d1, &second, &d2, 40, family, head, matrix);
            else if (c.passes == 1)
                knnRiconoscimento_fast2(frames[f].data(), &first, &d1, &second, &d2, 40);
            else if (c.multi)
                knnRiconoscimento_KESTRINMULTI(frames[f].data(), &first, &d1, &second, &d2, 40, c.passes, family,
                                               head, matrix);
            else
                knnRiconoscimento_KESTRIN(frames[f].data(), &first, &d1, &second, &d2, 40, c.passes);
            ASSERT_EQ(expected.d1, d1) << "frame " << f;
            ASSERT_EQ(expected.d2, d2) << "frame " << f;
            ASSERT_EQ(expected.first, first) << "frame " << f;
            ASSERT_EQ(expected.second, second) << "frame " << f;
        }
        if (c.multi) {
            EXPECT_EQ(1, MQFreeBufferTrainingSetMULTI(family, head, matrix));
        }
    }
    MQFreeBufferTrainingSet();
}

// The warping distance of one class as the rule reads: two rows of 20 cells, even template rows.
double PlainDtw(const double* frame, const double* mean) {
    double P[20] = {}, R[20] = {};
    auto cost = [&](int j, int k) { return (frame[j] - mean[k]) * (frame[j] - mean[k]) + double((k - j) * (k - j)); };
    auto pick = [&](int m) {
        double L = R[m - 1], D = P[m], U = P[m + 1];
        return L > D && U > D ? D : D > U && L > U ? U : L;
    };
    for (int k = 2; k <= 98; k += 2) {
        if (k <= 18) {
            R[10 - k / 2] = cost(0, k) + P[11 - k / 2];
            for (int m = 11 - k / 2; m <= 18; ++m)
                R[m] = cost(2 * m - 20 + k, k) + pick(m);
        } else {
            R[0] = cost(k - 19, k) + (P[1] > P[0] ? P[0] : P[1]);
            for (int m = 1; m <= 18 && (k <= 80 || m < (100 - k) / 2 + 10); ++m)
                R[m] = cost(k - 19 + 2 * m, k) + pick(m);
        }
        if (k <= 80)
            R[19] = cost(k <= 18 ? k + 18 : k + 19, k) + (R[18] > P[19] ? P[19] : R[18]);
        memcpy(P, R, sizeof P);
    }
    return P[10];
}

TEST(E13bClassifier, TheWarpingDistancesAreThoseOfTheOneClassRecurrence) {
    const auto frames = TestFrames();
    ASSERT_EQ(1, MQSetTrainingSet(0, 1, MICR_TRAINING_SET, 1, 0, nullptr));
    const auto bytes = ReadBytes(MICR_TRAINING_SET);
    std::vector<double> means(1400);
    memcpy(means.data(), &bytes[256], means.size() * 8);
    for (size_t f = 0; f < frames.size(); ++f) {
        double best = 1000000, next = 1000000;
        int b = 0, s = 0;
        for (int c = 0; c < 14; ++c) {
            double d = PlainDtw(frames[f].data(), &means[size_t(c) * 100]);
            if (d < next) {
                if (d < best)
                    next = best, s = b, best = d, b = c;
                else
                    next = d, s = c;
            }
        }
        char first = 0, second = 0;
        double d1 = -1, d2 = -1;
        MQRiconoscimentoDTW2(frames[f].data(), &first, &d1, &second, &d2, 30);
        ASSERT_EQ(best, d1) << "frame " << f;
        ASSERT_EQ(next, d2) << "frame " << f;
        ASSERT_EQ(MICRSymbols[b], first) << "frame " << f;
        ASSERT_EQ(MICRSymbols[s], second) << "frame " << f;
    }
    MQFreeBufferTrainingSet();
}

} // namespace
