// The imprint step's right-aligned block, made in the text's own buffer: every text of short lines
// and blank lines, in a buffer that holds the block and its terminator and nothing more.
#include "PixvoKorrin/AddOn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using Mrl::Pixvo::MRT4::CAddOn;

namespace {

// The lines the block is made of: a final line feed ends the last line, it starts no new one.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines(1);
    for (char c : text) {
        if (c == '\n')
            lines.emplace_back();
        else
            lines.back() += c;
    }
    if (!text.empty() && text.back() == '\n')
        lines.pop_back();
    return lines;
}

// The block in a buffer of exactly size bytes; "<false>" when refused.
std::string aligned(const std::string& text, size_t size) {
    std::vector<char> buffer(std::max(size, text.size() + 1), '#');
    std::memcpy(buffer.data(), text.c_str(), text.size() + 1);
    if (!CAddOn::RightAllign(buffer.data(), size))
        return "<false>";
    return buffer.data();
}

} // namespace

TEST(ImprintBlock, LinesArePaddedOnTheLeftToTheLongest) {
    const std::pair<const char*, const char*> cases[] = {
        {"a\nbcd", "  a\nbcd"},      {"AB\nZ\n", "AB\n Z"}, {"\n\nx", " \n \nx"}, {"x\n\n", "x\n "},
        {"ab\n\ncde", " ab\n   \ncde"}, {"abc", "abc"},     {"", ""},             {"\n", ""},
        {"\n\n", "\n"},               {"a\nb\nc", "a\nb\nc"}};
    for (const auto& [text, block] : cases)
        EXPECT_EQ(aligned(text, std::strlen(block) + 1), block) << text;
    EXPECT_EQ(aligned("a\nbcd", 7), "<false>");
}

TEST(ImprintBlock, EveryShortTextBecomesItsLinesRightAlignedInPlace) {
    // Every text of up to 11 characters over a letter and the line feed.
    for (int length = 0; length <= 11; ++length)
        for (unsigned bits = 0; bits < (1u << length); ++bits) {
            std::string text;
            for (int i = 0; i < length; ++i)
                text += (bits >> i & 1) ? '\n' : static_cast<char>('a' + i);
            const std::vector<std::string> lines = linesOf(text);
            size_t width = 0;
            for (const std::string& line : lines)
                width = std::max(width, line.size());
            std::string expected;
            for (size_t i = 0; i < lines.size(); ++i)
                expected += (i > 0 ? "\n" : "") + std::string(width - lines[i].size(), ' ') + lines[i];
            const size_t size = lines.size() * (width + 1);
            ASSERT_EQ(aligned(text, size), expected) << "bits " << bits << " length " << length;
            ASSERT_EQ(aligned(text, size - 1), "<false>") << "bits " << bits << " length " << length;
        }
}
