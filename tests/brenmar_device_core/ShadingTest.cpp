// Shading compensation: the tables of the three modes against their formulas, and the lookups of
// lines of each depth, direction and resolution.

#include "BrenmarTestSupport.h"
#include "ScanLines.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace {

using brm::CPICScanLines;
using brm::CScanLines;

class ShadingTest : public brenmar::test::BrenmarTest {
protected:
    // A mode 3 object whose pair 0 has white level `white` and black level `black` for every pixel.
    static std::unique_ptr<CScanLines> Flat(unsigned white, unsigned black, unsigned mode = 3) {
        auto lines = std::make_unique<CScanLines>();
        std::vector<unsigned char> w(3000, static_cast<unsigned char>(white)), b(3000, static_cast<unsigned char>(black));
        lines->LoadProfile(w.data(), 1, 3000);
        lines->LoadProfile(b.data(), 0, 3000);
        lines->m_tableMode = mode;
        lines->m_tablePixels = 3000;
        return lines;
    }
    static unsigned Mode3(unsigned v, unsigned w, unsigned b) {
        if (v == 0 || v <= b)
            return 0;
        return v >= w ? 255 : (v - b) * 255 / (w - b);
    }
};

TEST_F(ShadingTest, ModeThreeStretchesBetweenBlackAndWhite) {
    auto lines = Flat(200, 20);
    ASSERT_EQ(lines->BuildCompensationTable(0, 33, 34, 33), 1);
    const unsigned expected[][2] = {{20, 0}, {21, 1}, {110, 127}, {199, 253}, {200, 255}, {255, 255}, {0, 0}};
    for (const auto& e : expected)
        EXPECT_EQ(lines->m_tables[0][17][e[0]], e[1]) << "input " << e[0];

    // Random profiles: pair 0 for white light (33, 0, 33 counts as white too), the mixed pair otherwise.
    std::mt19937 random(7);
    std::vector<unsigned char> profiles[8];
    for (unsigned t = 0; t < 8; ++t) {
        profiles[t].resize(3000);
        for (auto& level : profiles[t])
            level = static_cast<unsigned char>(t % 2 ? 128 + random() % 128 : random() % 100);
        lines->LoadProfile(profiles[t].data(), t, 3000);
    }
    struct Light {
        unsigned first, second, third;
    } lights[] = {{33, 34, 33}, {33, 0, 33}, {50, 25, 25}, {0, 100, 0}, {70, 60, 40}};
    for (const auto& l : lights) {
        ASSERT_EQ(lines->BuildCompensationTable(0, l.first, l.second, l.third), 1);
        const bool white = l.first == 33 && l.third == 33;
        for (unsigned p = 0; p < 3000; p += 37)
            for (unsigned v = 0; v < 256; ++v) {
                unsigned w = profiles[1][p], b = profiles[0][p];
                if (!white) {
                    w = (profiles[3][p] * l.first + profiles[5][p] * l.second + profiles[7][p] * l.third) / 100;
                    b = (profiles[2][p] * l.first + profiles[4][p] * l.second + profiles[6][p] * l.third) / 100;
                }
                ASSERT_EQ(lines->m_tables[0][p][v], Mode3(v, w, b)) << l.first << "/" << l.second << " pixel " << p;
            }
    }
    ASSERT_EQ(lines->BuildCompensationTable(1, 0, 0, 0), 1);
    for (unsigned t = 0; t < 3; ++t)
        for (unsigned p = 0; p < 3000; p += 101)
            for (unsigned v = 0; v < 256; ++v)
                ASSERT_EQ(lines->m_tables[t][p][v], Mode3(v, profiles[2 * t + 3][p], profiles[2 * t + 2][p]));
}

TEST_F(ShadingTest, ModesOneAndTwoScaleByTheWhiteLevel) {
    auto lines = Flat(0, 0, 2);
    ASSERT_EQ(lines->BuildCompensationTable(0, 33, 34, 33), 1);
    for (unsigned v = 0; v < 255; ++v)
        ASSERT_EQ(lines->m_tables[0][5][v], v);
    EXPECT_EQ(lines->BuildCompensationTable(1, 33, 34, 33), 0);

    std::mt19937 random(3);
    std::vector<unsigned char> white(3000);
    for (auto& level : white)
        level = static_cast<unsigned char>(random() % 256);
    lines->LoadProfile(white.data(), 1, 3000);
    ASSERT_EQ(lines->BuildCompensationTable(0, 33, 34, 33), 1);
    for (unsigned p = 0; p < 3000; p += 13) {
        const unsigned w = white[p] ? white[p] : 255;
        for (unsigned v = 0; v < 256; ++v)
            ASSERT_EQ(lines->m_tables[0][p][v], v < w ? (v * (261120 / w)) >> 10 : 255u) << p << " " << v;
    }
    lines->m_tableMode = 1;
    ASSERT_EQ(lines->BuildCompensationTable(0, 33, 34, 33), 1);
    for (unsigned g = 0; g < 3000; g += 2 * 11) {
        // A nibble's value is that of the last level below the white level in its block of 16.
        auto nibble = [](unsigned w, unsigned n) {
            w = w ? w : 255;
            if (16 * n >= w)
                return 15u;
            const unsigned v = std::min(16 * n + 15, w - 1);
            return ((v * (261120 / w)) >> 10) >> 4;
        };
        for (unsigned byte = 0; byte < 256; ++byte) {
            const unsigned want = nibble(white[g + 1], byte >> 4) << 4 | nibble(white[g], byte & 15);
            ASSERT_EQ(lines->m_tables[0][g][byte], want) << g << " " << byte;
            ASSERT_EQ(lines->m_tables[0][g + 1][byte], want);
        }
    }
    lines->m_tableMode = 4;
    EXPECT_EQ(lines->BuildCompensationTable(0, 33, 34, 33), 0);
}

TEST_F(ShadingTest, CompensatesLinesOfEachDepthAndDirection) {
    auto lines = std::make_unique<CScanLines>();
    lines->m_tablePixels = 3000;
    // A table that tells the pixel and level apart: entry (p, v) = (p + v) mod 256.
    for (unsigned t = 0; t < 3; ++t)
        for (unsigned p = 0; p < 3000; ++p)
            for (unsigned v = 0; v < 256; ++v)
                lines->m_tables[t][p][v] = static_cast<unsigned char>(p + v + 50 * t);
    struct Case {
        int bits, reverse, half;
        unsigned start, end, offset;
        int width, stride;
    } cases[] = {
        {8, 0, 0, 10, 0, 0, 20, 24}, {8, 1, 1, 0, 1000, 0, 20, 24}, {8, 0, 1, 100, 0, 6, 16, 24},
        {8, 1, 0, 0, 300, 4, 20, 24}, {4, 0, 0, 40, 0, 0, 20, 12}, {4, 1, 1, 0, 500, 2, 14, 12},
        {24, 0, 0, 3, 0, 0, 8, 30},  {24, 1, 0, 0, 2999, 2, 7, 29},
    };
    std::mt19937 random(11);
    for (const auto& c : cases) {
        lines->m_bitsPerPixel = c.bits;
        lines->m_width = c.width;
        lines->m_stride = c.stride;
        lines->m_lineCount = 3;
        std::vector<unsigned char> buffer(c.stride * 3 + 8);
        for (auto& b : buffer)
            b = static_cast<unsigned char>(random());
        const auto before = buffer;
        lines->m_lines = buffer.data();
        ASSERT_EQ(lines->Compensate(c.reverse, c.half, c.start, c.end, c.offset), 1);
        const unsigned k = c.half ? 2 : 1, s = c.reverse ? c.end : c.start;
        auto pixel = [&](unsigned col) { return c.reverse ? s - 1 - col * k : s + col * k; };
        const unsigned first = c.half ? c.offset / 2 : c.offset;
        std::vector<unsigned char> want = before;
        const unsigned plane = c.stride / 3;
        for (unsigned n = 0; n < 3; ++n) {
            const unsigned line = first + n * (c.bits == 24 ? 3 * plane : c.stride);
            for (unsigned col = 0; col < unsigned(c.width); ++col) {
                if (c.bits == 8)
                    want[line + col] = static_cast<unsigned char>(pixel(col) + before[line + col]);
                if (c.bits == 24)
                    for (unsigned t = 0; t < 3; ++t)
                        want[line + t * plane + col] =
                            static_cast<unsigned char>(pixel(col) + before[line + t * plane + col] + 50 * t);
                if (c.bits == 4 && col % 2 == 0 && col + 1 < unsigned(c.width)) {
                    const unsigned byte = before[line + col / 2];
                    const unsigned low = ((pixel(col) + 16 * (byte & 15)) & 255) >> 4;
                    const unsigned high = ((pixel(col + 1) + 16 * (byte >> 4)) & 255) >> 4;
                    want[line + col / 2] = static_cast<unsigned char>(high << 4 | low);
                }
            }
        }
        EXPECT_EQ(buffer, want) << c.bits << " bits, reverse " << c.reverse << " half " << c.half;
    }
}

TEST_F(ShadingTest, RefusesIndexesOutsideTheTablesAndChangesNothing) {
    auto lines = std::make_unique<CScanLines>();
    lines->m_tablePixels = 3000;
    lines->m_bitsPerPixel = 8;
    lines->m_width = 100;
    lines->m_stride = 100;
    lines->m_lineCount = 2;
    std::vector<unsigned char> buffer(200, 77);
    lines->m_lines = buffer.data();
    struct Case {
        int reverse, half;
        unsigned start, end, offset;
    } cases[] = {
        {0, 0, 2901, 0, 0}, {0, 1, 2802, 0, 0}, {1, 0, 0, 99, 0}, {1, 1, 0, 198, 0},
        {1, 0, 0, 3001, 0}, {0, 0, 0, 0, 1},    {0, 0, 0xFFFFFFF0u, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lines->Compensate(c.reverse, c.half, c.start, c.end, c.offset), 0) << c.start << " " << c.end;
    EXPECT_EQ(buffer, std::vector<unsigned char>(200, 77));
    lines->m_tablePixels = 100000;
    EXPECT_EQ(lines->Compensate(0, 0, 2950, 0, 0), 0);
    EXPECT_EQ(lines->Compensate(0, 0, 2900, 0, 0), 1);
    lines->m_kind = 1;
    EXPECT_EQ(lines->Compensate(0, 0, 0, 0, 0), 0);
    lines->m_kind = 2;
    lines->m_bitsPerPixel = 1;
    EXPECT_EQ(lines->Compensate(0, 0, 0, 0, 0), 1);
}

TEST_F(ShadingTest, FirstGenerationTablesUseSixtyFourLevels) {
    auto pic = std::make_unique<CPICScanLines>();
    std::vector<unsigned char> white(2048, 200), black(2048, 20);
    pic->LoadProfile(white.data(), 1, 2048);
    pic->LoadProfile(black.data(), 0, 2048);
    pic->m_mode = 3;
    pic->m_tablePixels = 2048;
    ASSERT_EQ(pic->BuildCompensationTable(), 1);
    for (unsigned v = 0; v < 64; ++v) {
        const unsigned want = v == 0 || v <= 5 ? 0 : v >= 50 ? 255 : (4 * v - 20) * 255 / 180;
        ASSERT_EQ(pic->m_table[9][v], want) << v;
    }
    // A 4-bit nibble is looked up as level 4n.
    pic->m_bitsPerPixel = 4;
    pic->m_width = 2;
    pic->m_stride = 4;
    pic->m_lineCount = 1;
    unsigned char line[4] = {0x5A, 0, 0, 0};
    pic->m_lines = line;
    ASSERT_EQ(pic->Compensate(0, 0, 0, 0), 1);
    EXPECT_EQ(line[0], (pic->m_table[1][20] & 0xF0) | pic->m_table[0][40] >> 4);

    // Profiles from the lines: the average of the first 3n of 5n lines, columns reversed unless asked.
    pic->m_bitsPerPixel = 8;
    pic->m_width = 3;
    pic->m_stride = 4;
    pic->m_lineCount = 10;
    std::vector<unsigned char> lines(40, 0);
    for (unsigned n = 0; n < 10; ++n)
        for (unsigned c = 0; c < 3; ++c)
            lines[n * 4 + c] = static_cast<unsigned char>(n < 6 ? 10 * (c + 1) + n : 250);
    pic->m_lines = lines.data();
    ASSERT_EQ(pic->CreateProfile(1), 1);
    EXPECT_EQ(pic->m_white[0], 32);
    EXPECT_EQ(pic->m_white[2], 12);
    pic->m_mode = 3 | CPICScanLines::kColumnsInPixelOrder;
    ASSERT_EQ(pic->CreateProfile(0), 1);
    EXPECT_EQ(pic->m_black[0], 12);
    pic->m_lineCount = 4;
    EXPECT_EQ(pic->CreateProfile(0), 0);
}

// The wide loops and the portable ones give the same lines: whole blocks of 64 lines by 16 columns
// with lines and columns left over, each direction and resolution, grey and colour.
TEST_F(ShadingTest, WideAndPortableLoopsAgree) {
    if (!brm::WideLoops())
        GTEST_SKIP() << "the processor has no wide loops";
    auto lines = std::make_unique<CScanLines>();
    lines->m_tablePixels = 3000;
    std::mt19937 random(23);
    for (unsigned t = 0; t < 3; ++t)
        for (unsigned p = 0; p < 3000; ++p)
            for (unsigned v = 0; v < 256; ++v)
                lines->m_tables[t][p][v] = static_cast<unsigned char>(random());
    struct Case {
        int bits, reverse, half;
        unsigned start, end, offset;
        int width, stride, count;
    } cases[] = {
        {8, 0, 0, 0, 0, 0, 1050, 1050, 300}, {8, 1, 0, 0, 2000, 3, 1037, 1044, 131}, {8, 0, 1, 7, 0, 4, 700, 703, 64},
        {8, 1, 1, 0, 2999, 0, 1000, 1000, 65}, {8, 0, 0, 5, 0, 0, 15, 17, 70},      {24, 0, 0, 0, 0, 0, 333, 1000, 129},
        {24, 1, 0, 0, 2500, 1, 300, 902, 64},
    };
    for (const auto& c : cases) {
        lines->m_bitsPerPixel = c.bits;
        lines->m_width = c.width;
        lines->m_stride = c.stride;
        lines->m_lineCount = c.count;
        std::vector<unsigned char> wide(static_cast<size_t>(c.stride) * c.count + 8);
        for (auto& b : wide)
            b = static_cast<unsigned char>(random());
        auto portable = wide;
        lines->m_lines = wide.data();
        ASSERT_EQ(lines->Compensate(c.reverse, c.half, c.start, c.end, c.offset), 1);
        brm::SetWideLoops(false);
        lines->m_lines = portable.data();
        const int result = lines->Compensate(c.reverse, c.half, c.start, c.end, c.offset);
        brm::SetWideLoops(true);
        ASSERT_EQ(result, 1);
        EXPECT_EQ(wide, portable) << c.bits << " bits, width " << c.width << ", " << c.count << " lines";
    }
}

} // namespace
