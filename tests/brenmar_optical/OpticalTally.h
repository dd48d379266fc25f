#pragma once
// Whole E-13B code lines through the optical reader, and what became of their characters.
#include "CodeLineScore.h"
#include "E13bLines.h"
#include "E13bReader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace opticaltally {

// What became of the printed characters of a set of lines, how many lines read exactly and how
// many were not read at all.
struct Tally : codelinescore::CharacterTally {
    int lines = 0, unread = 0, exact = 0;
};

inline std::string Trimmed(const std::string& s) {
    const size_t first = s.find_first_not_of(' ');
    return first == std::string::npos ? "" : s.substr(first, s.find_last_not_of(' ') - first + 1);
}

inline Tally ReadLines(const std::function<std::vector<uint8_t>(const std::string&, uint32_t)>& render,
                       uint32_t firstSeed, int lines) {
    Tally t;
    for (int k = 0; k < lines; ++k) {
        const uint32_t seed = firstSeed + uint32_t(k);
        const std::string text = e13blines::CheckLine(seed);
        const std::vector<uint8_t> record = render(text, 5000 + seed);
        char line[256] = {}, confidence[256] = {};
        const int result =
            FindE13BMicrMem(reinterpret_cast<const KELDMemImage*>(record.data()), line, confidence);
        ++t.lines;
        EXPECT_EQ(std::string(confidence).size(), std::string(line).size());
        if (result != 0)
            ++t.unread;
        t.Add(text, result == 0 ? line : "");
        t.exact += result == 0 && Trimmed(line) == text;
        if (std::getenv("OPTICAL_SHOW") != nullptr &&
            codelinescore::WithoutBlanks(line) != codelinescore::WithoutBlanks(text))
            std::printf("  %s\n  %s\n", text.c_str(), line);
    }
    return t;
}

inline void Print(const char* set, int dpi, const Tally& t) {
    static bool header = false;
    if (!header) {
        std::printf("%-22s %4s %6s %10s %8s %12s %9s %6s %6s %6s\n", "set", "dpi", "lines", "characters",
                    "right %", "substituted %", "rejected %", "added", "exact", "unread");
        header = true;
    }
    std::printf("%-22s %4d %6d %10zu %8.2f %12.3f %9.2f %6zu %6d %6d\n", set, dpi, t.lines, t.printed,
                100 * t.Right(), 100 * t.Substituted(), 100 * t.Rejected(), t.added, t.exact, t.unread);
}

} // namespace opticaltally
