// Whole code lines drawn from the font's geometry, read back by the optical E-13B reader.
#include "BrenmarTestSupport.h"
#include "E13bLines.h"
#include "E13bReader.h"
#include "Verify.h"

#include <gtest/gtest.h>

#include <string>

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

// Characters of the printed line read right, position by position from the right end.
size_t RightCharacters(const std::string& printed, const std::string& read) {
    size_t right = 0;
    for (size_t k = 1; k <= printed.size() && k <= read.size(); ++k)
        right += printed[printed.size() - k] == read[read.size() - k] && printed[printed.size() - k] != ' ';
    return right;
}

size_t Printed(const std::string& text) { return text.size() - size_t(std::count(text.begin(), text.end(), ' ')); }

class OpticalAccuracy : public brenmar::test::BrenmarTest, public ::testing::WithParamInterface<int> {};

TEST_P(OpticalAccuracy, CleanLinesReadExactly) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        const std::string text = CheckLine(seed);
        Settings settings;
        settings.dpi = GetParam();
        settings.seed = seed;
        const Reading r = Read(Render(text, settings));
        ASSERT_EQ(r.result, 0) << text;
        EXPECT_EQ(Trimmed(r.line), text) << "seed " << seed;
        ASSERT_EQ(r.confidence.size(), r.line.size());
    }
}

TEST_P(OpticalAccuracy, NoisyLinesReadMostCharacters) {
    size_t right = 0, printed = 0;
    int unread = 0;
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        const std::string text = CheckLine(1000 + seed);
        Settings settings;
        settings.dpi = GetParam();
        settings.seed = 5000 + seed;
        settings.disturbance = e13blines::kNoisy;
        const Reading r = Read(Render(text, settings));
        printed += Printed(text);
        if (r.result != 0) {
            ++unread;
            continue;
        }
        right += RightCharacters(text, Trimmed(r.line));
    }
    const double share = double(right) / double(printed);
    RecordProperty("share", std::to_string(share));
    EXPECT_GE(share, 0.95) << "unread lines " << unread;
    std::printf("dpi %d: %.4f of characters right, %d lines unread\n", GetParam(), share, unread);
}

INSTANTIATE_TEST_SUITE_P(Resolutions, OpticalAccuracy, ::testing::Values(200, 240, 300));

} // namespace
