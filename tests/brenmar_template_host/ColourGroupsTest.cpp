// The 23x's colour lines from raw lines in groups of three or four: which raw line each plane of
// each image line comes from, the line counts, every other pixel, and too few lines for a group.

#include "host/ImageLines.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using brm::host::LaidOutLines;
using brm::host::LayOutColourGroups;

// Raw line r, byte x holds 16 × r + x (x < 16).
std::vector<uint8_t> RawLines(unsigned lines, unsigned bytes) {
    std::vector<uint8_t> raw(size_t(lines) * bytes);
    for (unsigned r = 0; r < lines; ++r)
        for (unsigned x = 0; x < bytes; ++x)
            raw[size_t(r) * bytes + x] = uint8_t(16 * r + x);
    return raw;
}

TEST(LqColourGroups, PlanesComeFromTheirRawLines) {
    struct Case {
        unsigned groupOf, lines;
        bool everyOther;
        unsigned imageLines;
        // Raw lines of the red, green and blue planes of image lines 0, 1, 2 and 3.
        unsigned planes[4][3];
    };
    const Case cases[] = {
        // Three planes (red, green, blue): two identical lines per group; (n - 2) / 3 groups.
        {3, 8, false, 4, {{0, 1, 2}, {0, 1, 2}, {3, 4, 5}, {3, 4, 5}}},
        {3, 8, true, 2, {{0, 1, 2}, {3, 4, 5}}},
        // Four (green, blue, green, red): a line per green plane twice; (n - 1) / 4 groups.
        {4, 9, false, 8, {{3, 0, 1}, {3, 0, 1}, {3, 2, 1}, {3, 2, 1}}},
        {4, 9, true, 4, {{3, 0, 1}, {3, 2, 1}, {7, 4, 5}, {7, 6, 5}}},
    };
    const unsigned bytes = 16;
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.groupOf) + " planes, " + std::to_string(k.lines) + " lines" +
                     (k.everyOther ? ", every other pixel" : ""));
        const std::vector<uint8_t> raw = RawLines(k.lines, bytes);
        LaidOutLines out;
        ASSERT_TRUE(LayOutColourGroups(raw.data(), k.lines, bytes, k.groupOf, k.everyOther, out));
        const unsigned plane = k.everyOther ? bytes / 2 : bytes;
        EXPECT_EQ(out.bits, 24u);
        EXPECT_EQ(out.stride, 3 * plane);
        ASSERT_EQ(out.lines, k.imageLines);
        ASSERT_EQ(out.main.size(), size_t(out.lines) * out.stride);
        for (unsigned i = 0; i < 4 && i < out.lines; ++i)
            for (unsigned c = 0; c < 3; ++c)
                for (unsigned x = 0; x < plane; ++x) {
                    const unsigned want = 16 * k.planes[i][c] + (k.everyOther ? 2 * x : x);
                    ASSERT_EQ(out.main[size_t(i) * out.stride + c * plane + x], want)
                        << "line " << i << " plane " << c << " pixel " << x;
                }
    }
}

TEST(LqColourGroups, TooFewLinesForAGroupGiveNothing) {
    const std::vector<uint8_t> raw = RawLines(4, 16);
    LaidOutLines out;
    EXPECT_FALSE(LayOutColourGroups(raw.data(), 4, 16, 3, false, out)); // (4 - 2) / 3 = 0 groups
    EXPECT_FALSE(LayOutColourGroups(raw.data(), 4, 16, 4, false, out)); // (4 - 1) / 4 = 0 groups
    EXPECT_FALSE(LayOutColourGroups(raw.data(), 2, 16, 3, false, out));
    EXPECT_FALSE(LayOutColourGroups(raw.data(), 0, 16, 4, true, out));
    EXPECT_TRUE(out.main.empty());
}

} // namespace
