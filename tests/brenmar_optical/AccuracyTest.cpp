// Whole code lines drawn from the font's geometry, read back by the optical E-13B reader.
#include "BrenmarTestSupport.h"
#include "E13bLines.h"
#include "E13bReader.h"
#include "Verify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace {

using e13blines::CheckLine;
using e13blines::Render;
using e13blines::Settings;

struct Reading {
    int result;
    std::string line;
    std::string confidence;
};

Reading Read(const std::vector<uint8_t>& record) {
    char line[256] = {}, confidence[256] = {};
    const int result = FindE13BMicrMem(reinterpret_cast<const KELDMemImage*>(record.data()), line, confidence);
    return {result, line, confidence};
}

// The reading without the blanks the reader reports before and after the line.
std::string Trimmed(const std::string& s) {
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// Printed characters read right: the longest common subsequence of the two lines without blanks,
// so that a character missed or added does not shift every one after it.
size_t RightCharacters(const std::string& printed, const std::string& read) {
    std::string a, b;
    std::copy_if(printed.begin(), printed.end(), std::back_inserter(a), [](char c) { return c != ' '; });
    std::copy_if(read.begin(), read.end(), std::back_inserter(b), [](char c) { return c != ' '; });
    std::vector<size_t> row(b.size() + 1, 0), next(b.size() + 1, 0);
    for (size_t i = 0; i < a.size(); ++i) {
        for (size_t j = 0; j < b.size(); ++j)
            next[j + 1] = a[i] == b[j] ? row[j] + 1 : std::max(row[j + 1], next[j]);
        std::swap(row, next);
    }
    return row[b.size()];
}

size_t Printed(const std::string& text) { return text.size() - size_t(std::count(text.begin(), text.end(), ' ')); }

struct Score {
    size_t right = 0, printed = 0;
    int unread = 0, exact = 0;
    double Share() const { return double(right) / double(printed); }
};

Score ReadLines(int dpi, uint32_t firstSeed, int lines, const e13blines::Disturbance& disturbance) {
    Score score;
    for (int k = 0; k < lines; ++k) {
        const std::string text = CheckLine(firstSeed + uint32_t(k));
        Settings settings;
        settings.dpi = dpi;
        settings.seed = 5000 + firstSeed + uint32_t(k);
        settings.disturbance = disturbance;
        const Reading r = Read(Render(text, settings));
        score.printed += Printed(text);
        if (r.result != 0) {
            ++score.unread;
            continue;
        }
        EXPECT_EQ(r.confidence.size(), r.line.size());
        score.right += RightCharacters(text, Trimmed(r.line));
        score.exact += Trimmed(r.line) == text;
    }
    std::printf("%d dpi: %.4f of characters right, %d of %d lines exact, %d unread\n", dpi, score.Share(),
                score.exact, lines, score.unread);
    return score;
}

// Per resolution: the share of printed characters read right that the reader reaches on these
// drawings, clean and disturbed. They guard against regressions; they are below the reader's
// goal because the drawn symbols and "6" do not yet read (see the E-13B drawings in E13bLines).
struct Floor {
    int dpi;
    double clean;
    double noisy;
};

class OpticalAccuracy : public brenmar::test::BrenmarTest, public ::testing::WithParamInterface<Floor> {};

TEST_P(OpticalAccuracy, CleanLinesKeepTheirShareOfCharactersRight) {
    const Score score = ReadLines(GetParam().dpi, 1, 40, e13blines::kClean);
    EXPECT_EQ(score.unread, 0);
    EXPECT_GE(score.Share(), GetParam().clean);
}

TEST_P(OpticalAccuracy, NoisyLinesKeepTheirShareOfCharactersRight) {
    const Score score = ReadLines(GetParam().dpi, 1001, 200, e13blines::kNoisy);
    EXPECT_GE(score.Share(), GetParam().noisy);
}

INSTANTIATE_TEST_SUITE_P(Resolutions, OpticalAccuracy,
                         ::testing::Values(Floor{200, 0.73, 0.79}, Floor{240, 0.73, 0.65}, Floor{300, 0.73, 0.63}),
                         [](const ::testing::TestParamInfo<Floor>& info) { return std::to_string(info.param.dpi) + "Dpi"; });

} // namespace
