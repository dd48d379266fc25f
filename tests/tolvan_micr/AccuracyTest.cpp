// Accuracy of the code-line readers on the shared waveform model's lines of known text: per decoder
// and font, at the clean, moderate and heavy levels, a few hundred lines each from fixed seeds. A
// decoded line is aligned with its text (edit distance), so that a dropped or an extra character
// costs that character, not the whole line. The table is written to the test's output.

#include "Cmc7.h"
#include "MICRQuill.h"
#include "MicrTestSupport.h"
#include "MicrWaveforms.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace micrtest;

namespace {

constexpr char kReject = '!';

struct Tally {
    long characters = 0, right = 0, rejects = 0, substitutions = 0, dropped = 0, extra = 0, lines = 0,
         exactLines = 0;
    double Share(long count) const { return 100.0 * double(count) / double(std::max(characters, 1L)); }
    double Right() const { return Share(right); }
    double Substituted() const { return Share(substitutions); }

    // Counts one decoded line against its text along a least-cost alignment.
    void Add(const std::string& text, const std::string& line) {
        ++lines;
        exactLines += line == text;
        characters += long(text.size());
        const size_t n = text.size(), m = line.size();
        std::vector<std::vector<int>> cost(n + 1, std::vector<int>(m + 1, 0));
        for (size_t i = 0; i <= n; ++i)
            cost[i][0] = int(i);
        for (size_t j = 0; j <= m; ++j)
            cost[0][j] = int(j);
        for (size_t i = 1; i <= n; ++i)
            for (size_t j = 1; j <= m; ++j)
                cost[i][j] = std::min({cost[i - 1][j - 1] + (text[i - 1] != line[j - 1]), cost[i - 1][j] + 1,
                                       cost[i][j - 1] + 1});
        size_t i = n, j = m;
        while (i > 0 || j > 0) {
            if (i > 0 && j > 0 && cost[i][j] == cost[i - 1][j - 1] + (text[i - 1] != line[j - 1])) {
                if (text[i - 1] == line[j - 1])
                    ++right;
                else if (line[j - 1] == kReject)
                    ++rejects;
                else
                    ++substitutions;
                --i, --j;
            } else if (i > 0 && cost[i][j] == cost[i - 1][j] + 1) {
                ++dropped, --i;
            } else {
                ++extra, --j;
            }
        }
    }
};

enum class Reader { Classic, Multi, Cmc7 };

const char* Name(Reader reader) {
    return reader == Reader::Classic ? "E-13B classic" : reader == Reader::Multi ? "E-13B MULTI" : "CMC-7";
}

std::string Decode(Reader reader, std::vector<double> wave) {
    std::string line;
    int result = 0;
    if (reader == Reader::Classic)
        result = DecodeClassic(std::move(wave), line, 0, 0, nullptr, 1000, kReject);
    else if (reader == Reader::Multi)
        result = DecodeMulti(std::move(wave), line, 0, 0, nullptr, 0, 0, 0, 1000, kReject);
    else {
        std::vector<char> out(1008, 0);
        result = MQDecodeCMC7(wave.data(), unsigned(wave.size()), out.data(), 1000, kReject, 0, nullptr, nullptr,
                              0, 0);
        line = out.data();
    }
    EXPECT_EQ(0, result);
    return line;
}

Tally Measure(Reader reader, const micrwave::Noise& noise, int lines, uint32_t seed) {
    Tally tally;
    for (int n = 0; n < lines; ++n) {
        micrwave::LineOptions options;
        options.noise = noise;
        options.seed = seed * 31 + uint32_t(n);
        const bool cmc7 = reader == Reader::Cmc7;
        std::string text = cmc7 ? micrwave::RandomCmc7Text(30, seed + uint32_t(n))
                                : micrwave::RandomE13BText(40, seed + uint32_t(n));
        auto wave = cmc7 ? micrwave::Cmc7Line(text, options) : micrwave::E13BLine(text, options);
        tally.Add(text, Decode(reader, micrwave::FromDeviceWords(micrwave::ToDeviceWords(wave))));
    }
    return tally;
}

void Report(Reader reader, const char* level, const Tally& t) {
    printf("| %-13s | %-8s | %5ld | %6ld | %7.3f %% | %6.3f %% | %6.3f %% | %6.3f %% | %5ld |\n", Name(reader), level,
           t.lines, t.characters, t.Right(), t.Share(t.rejects), t.Substituted(), t.Share(t.dropped + t.extra),
           t.exactLines);
}

struct Level {
    const char* name;
    micrwave::Noise noise;
    uint32_t seed;
};
const Level kLevels[] = {{"clean", micrwave::kClean, 1000}, {"moderate", micrwave::kModerate, 2000},
                         {"heavy", micrwave::kHeavy, 3000}};

class CodeLineAccuracy : public ::testing::TestWithParam<Reader> {};

TEST_P(CodeLineAccuracy, CleanReadsModerateReadsHeavyRejectsRatherThanSubstitutes) {
    const Reader reader = GetParam();
    const int lines = reader == Reader::Cmc7 ? 300 : 250;
    printf("| reader | level | lines | characters | right | rejected | substituted | dropped or extra | lines exact |\n");
    Tally tallies[3];
    for (int l = 0; l < 3; ++l) {
        tallies[l] = Measure(reader, kLevels[l].noise, lines, kLevels[l].seed);
        Report(reader, kLevels[l].name, tallies[l]);
    }
    const Tally& clean = tallies[0];
    const Tally& moderate = tallies[1];
    const Tally& heavy = tallies[2];
    EXPECT_GE(clean.Right(), 99.5);
    EXPECT_EQ(0, clean.substitutions);
    if (reader != Reader::Cmc7) {
        EXPECT_GE(moderate.Right(), 98.0);
        EXPECT_LT(moderate.Substituted(), 0.1);
    } else {
        EXPECT_LT(moderate.Substituted(), 0.5);
    }
    EXPECT_LT(heavy.Substituted(), 0.5);
    EXPECT_LE(heavy.substitutions, heavy.rejects);
}

INSTANTIATE_TEST_SUITE_P(Readers, CodeLineAccuracy, ::testing::Values(Reader::Classic, Reader::Multi, Reader::Cmc7),
                         [](const auto& info) {
                             return info.param == Reader::Classic ? "E13bClassic"
                                    : info.param == Reader::Multi ? "E13bMulti"
                                                                  : "Cmc7";
                         });

TEST(CodeLineAccuracyFromDeviceWords, TheScannerWordsDecodeAsTheWaveform) {
    std::string text = "0123456789:;<=";
    micrwave::LineOptions options;
    options.noise = micrwave::kModerate;
    auto words = micrwave::ToDeviceWords(micrwave::E13BLine(text, options));
    std::string line;
    ASSERT_EQ(0, DecodeMulti(micrwave::FromDeviceWords(words), line));
    EXPECT_EQ(text, line);
}

} // namespace
