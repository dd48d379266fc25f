// Accuracy on generated E-13B lines of known text at three noise levels, through the classic and the
// MULTI decoder. The figures are written to the test's output.

#include "MICRQuill.h"
#include "MicrTestSupport.h"
#include "MicrWaveforms.h"

#include <gtest/gtest.h>

using namespace micrtest;

namespace {

struct Tally {
    long characters = 0, right = 0, rejects = 0, substitutions = 0, lines = 0, exactLines = 0, failures = 0;
    double Right() const { return 100.0 * double(right) / double(characters); }
    double Substituted() const { return 100.0 * double(substitutions) / double(characters); }
};

Tally Measure(bool multi, const micrwave::Noise& noise, int lines, uint32_t seed) {
    Tally tally;
    for (int n = 0; n < lines; ++n) {
        std::string text = micrwave::RandomE13BText(40, seed + uint32_t(n));
        micrwave::LineOptions options;
        options.noise = noise;
        options.seed = seed * 31 + uint32_t(n);
        auto wave = micrwave::E13BLine(text, options);
        std::string line;
        int result = multi ? DecodeMulti(wave, line) : DecodeClassic(wave, line);
        ++tally.lines;
        tally.characters += long(text.size());
        if (result != 0 || line.size() != text.size()) {
            ++tally.failures;
            tally.rejects += long(text.size());
            continue;
        }
        tally.exactLines += line == text;
        for (size_t i = 0; i < text.size(); ++i) {
            if (line[i] == text[i])
                ++tally.right;
            else if (line[i] == '!')
                ++tally.rejects;
            else
                ++tally.substitutions;
        }
    }
    return tally;
}

void Report(const char* name, const Tally& t) {
    printf(
        "%-28s %5ld lines %6ld characters: %.3f%% right, %ld rejected, %ld substituted (%.3f%%), %ld lines "
        "exact\n",
        name, t.lines, t.characters, t.Right(), t.rejects, t.substitutions, t.Substituted(), t.exactLines);
}

class E13bAccuracy : public ::testing::TestWithParam<bool> {};

TEST_P(E13bAccuracy, CleanLinesDecodeExactly) {
    Tally t = Measure(GetParam(), micrwave::kClean, 100, 1000);
    Report(GetParam() ? "MULTI clean" : "classic clean", t);
    EXPECT_EQ(t.lines, t.exactLines);
}

TEST_P(E13bAccuracy, ModerateNoiseKeepsNinetyNinePercentWithFewSubstitutions) {
    Tally t = Measure(GetParam(), micrwave::kModerate, 150, 2000);
    Report(GetParam() ? "MULTI moderate" : "classic moderate", t);
    EXPECT_GE(t.Right(), 99.0);
    EXPECT_LT(t.Substituted(), 0.1);
}

TEST_P(E13bAccuracy, HeavyNoiseRejectsRatherThanSubstitutes) {
    Tally t = Measure(GetParam(), micrwave::kHeavy, 150, 3000);
    Report(GetParam() ? "MULTI heavy" : "classic heavy", t);
    EXPECT_LE(t.substitutions, t.rejects);
    EXPECT_LT(t.Substituted(), 0.5);
}

INSTANTIATE_TEST_SUITE_P(Decoders, E13bAccuracy, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Multi" : "Classic"; });

TEST(E13bAccuracyFromDeviceWords, TheScannerWordsDecodeAsTheWaveform) {
    std::string text = "0123456789:;<=";
    micrwave::LineOptions options;
    options.noise = micrwave::kModerate;
    auto words = micrwave::ToDeviceWords(micrwave::E13BLine(text, options));
    std::string line;
    ASSERT_EQ(0, DecodeMulti(micrwave::FromDeviceWords(words), line));
    EXPECT_EQ(text, line);
}

} // namespace
