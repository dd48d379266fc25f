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
    struct Window {
        int bits, reverse, half;
        unsigned start, end, offset;
        int width, stride, count;
    };
    // The lines of `before` looked up in the object's tables, 8-bit or 24-bit, as `Compensate`
    // with window `c` must leave them.
    static std::vector<unsigned char> LookedUp(const CScanLines& lines, const std::vector<unsigned char>& before,
                                               const Window& c) {
        std::vector<unsigned char> want = before;
        const unsigned k = c.half ? 2 : 1, s = c.reverse ? c.end : c.start;
        const unsigned first = c.half ? c.offset / 2 : c.offset, plane = c.stride / 3;
        const unsigned planes = c.bits == 24 ? 3 : 1;
        for (unsigned n = 0; n < unsigned(c.count); ++n) {
            const size_t line = first + size_t(n) * (c.bits == 24 ? 3 * plane : c.stride);
            for (unsigned t = 0; t < planes; ++t)
                for (unsigned col = 0; col < unsigned(c.width); ++col) {
                    const unsigned pixel = c.reverse ? s - 1 - col * k : s + col * k;
                    want[line + t * plane + col] = lines.m_tables[t][pixel][before[line + t * plane + col]];
                }
        }
        return want;
    }
    // Compensates a copy of `before` through window `c`, with the wide loops on and off.
    static void ExpectLookedUp(CScanLines& lines, const std::vector<unsigned char>& before, const Window& c,
                               const char* what) {
        const auto want = LookedUp(lines, before, c);
        lines.m_bitsPerPixel = c.bits;
        lines.m_width = c.width;
        lines.m_stride = c.stride;
        lines.m_lineCount = c.count;
        for (const bool wide : {true, false}) {
            if (wide && !brm::WideLoops())
                continue;
            auto buffer = before;
            lines.m_lines = buffer.data();
            brm::SetWideLoops(wide);
            const int result = lines.Compensate(c.reverse, c.half, c.start, c.end, c.offset);
            brm::SetWideLoops(true);
            ASSERT_EQ(result, 1);
            ASSERT_EQ(buffer, want) << what << ": " << c.bits << " bits, width " << c.width << ", reverse "
                                    << c.reverse << " half " << c.half << ", " << c.count << " lines, wide " << wide;
        }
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

// A 4-bit line of odd width is compensated in its whole bytes only, so its last pixel needs no
// table: a window whose last table pixel is the one of the last whole byte is taken.
TEST_F(ShadingTest, OddFourBitLinesNeedTablesForTheirWholeBytesOnly) {
    auto lines = std::make_unique<CScanLines>();
    auto pic = std::make_unique<CPICScanLines>();
    constexpr unsigned kTablePixels = 40;
    lines->m_tablePixels = pic->m_tablePixels = kTablePixels;
    for (unsigned p = 0; p < kTablePixels; ++p)
        for (unsigned v = 0; v < 256; ++v)
            lines->m_tables[0][p][v] = pic->m_table[p][v] = static_cast<unsigned char>(16 * p + v);
    struct Case {
        int reverse, half;
        unsigned start, end;
    } cases[] = {{0, 0, kTablePixels - 4, 0}, {1, 0, 0, 4}, {0, 1, kTablePixels - 7, 0}, {1, 1, 0, 7}};
    for (const auto& c : cases)
        for (const bool first : {false, true}) {
            std::vector<unsigned char> buffer = {0x21, 0x43, 0x65, 0x21, 0x43, 0x65};
            const auto before = buffer;
            const unsigned k = c.half ? 2 : 1, s = c.reverse ? c.end : c.start;
            const unsigned scale = first ? 4 : 16;
            std::vector<unsigned char> want = before;
            for (unsigned n = 0; n < 2; ++n)
                for (unsigned j = 0; j < 2; ++j) { // pixels 0..3 of width 5; the fifth stays
                    auto level = [&](unsigned col, unsigned nibble) {
                        const unsigned pixel = c.reverse ? s - 1 - col * k : s + col * k;
                        return ((16 * pixel + nibble * scale) & 255) >> 4;
                    };
                    const unsigned byte = before[3 * n + j];
                    want[3 * n + j] = static_cast<unsigned char>(level(2 * j + 1, byte >> 4) << 4 | level(2 * j, byte & 15));
                }
            int result;
            if (first) {
                pic->m_bitsPerPixel = 4;
                pic->m_width = 5;
                pic->m_stride = 3;
                pic->m_lineCount = 2;
                pic->m_lines = buffer.data();
                result = pic->Compensate(c.reverse, c.half, c.start, c.end);
            } else {
                lines->m_bitsPerPixel = 4;
                lines->m_width = 5;
                lines->m_stride = 3;
                lines->m_lineCount = 2;
                lines->m_lines = buffer.data();
                result = lines->Compensate(c.reverse, c.half, c.start, c.end, 0);
            }
            EXPECT_EQ(result, 1) << "first generation " << first << ", reverse " << c.reverse << " half " << c.half;
            EXPECT_EQ(buffer, want) << "first generation " << first << ", reverse " << c.reverse << " half " << c.half;
            // One table pixel fewer is refused.
            lines->m_tablePixels = pic->m_tablePixels = c.reverse ? kTablePixels : kTablePixels - 1;
            const unsigned start = c.reverse ? 0 : c.start, end = c.reverse ? c.end - 1 : 0;
            buffer = before;
            EXPECT_EQ(first ? pic->Compensate(c.reverse, c.half, start, end)
                            : lines->Compensate(c.reverse, c.half, start, end, 0),
                      0);
            EXPECT_EQ(buffer, before);
            lines->m_tablePixels = pic->m_tablePixels = kTablePixels;
        }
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

namespace {

TEST(StretchedLevelTest, DividesExactlyForEveryReadingAndSpan) {
    for (int span = 0; span < 256; ++span)
        for (unsigned d = 0; d < 256; ++d) {
            const unsigned want = d == 0 ? 0 : span == 0 || d >= unsigned(span) ? 255 : d * 255 / span;
            ASSERT_EQ(brm::StretchedLevel(d, span), want) << "reading " << d << " span " << span;
        }
}

// Built tables of every white and black level pair: the lines come out as the tables say, for
// each of the 256 readings of every pixel.
TEST_F(ShadingTest, CompensationGivesTheTableEntriesOfEveryLevelPair) {
    auto lines = std::make_unique<CScanLines>();
    lines->m_tableMode = 3;
    lines->m_tablePixels = 3000;
    std::vector<unsigned char> before(size_t(256) * 3000);
    for (unsigned n = 0; n < 256; ++n)
        for (unsigned c = 0; c < 3000; ++c)
            before[size_t(n) * 3000 + c] = static_cast<unsigned char>(n + c);
    for (unsigned pair = 0; pair < 65536; pair += 3000) {
        std::vector<unsigned char> white(3000), black(3000);
        for (unsigned p = 0; p < 3000; ++p) {
            white[p] = static_cast<unsigned char>((pair + p) >> 8);
            black[p] = static_cast<unsigned char>(pair + p);
        }
        lines->LoadProfile(white.data(), 1, 3000);
        lines->LoadProfile(black.data(), 0, 3000);
        ASSERT_EQ(lines->BuildCompensationTable(0, 33, 34, 33), 1);
        ExpectLookedUp(*lines, before, {8, 0, 0, 0, 0, 0, 3000, 3000, 256}, "every pair");
    }
}

// Tables built from profiles with odd levels (white at or below black, one apart, black 0 or 255,
// white 255; mixed light past 100 percent), for grey and colour lines of each window; then
// rebuilt in mode 2 and read beyond the pixels built: the lines always come out as the tables say.
TEST_F(ShadingTest, ComputedAndLookedUpCompensationAgree) {
    auto lines = std::make_unique<CScanLines>();
    lines->m_tableMode = 3;
    lines->m_tablePixels = 3000;
    std::mt19937 random(31);
    for (unsigned t = 0; t < 8; ++t) {
        std::vector<unsigned char> profile(3000);
        for (unsigned p = 0; p < 3000; ++p) {
            const unsigned pick = random() % 8;
            const unsigned level = pick < 3 ? random() % 256 : pick == 3 ? 0 : pick == 4 ? 255 : t % 2 ? 200 : 150;
            profile[p] = static_cast<unsigned char>(level);
        }
        // Black one below white here and there.
        if (t % 2 == 0)
            for (unsigned p = 7; p < 3000; p += 13)
                profile[p] = static_cast<unsigned char>(200 - 1);
        lines->LoadProfile(profile.data(), t, 3000);
    }
    const Window windows[] = {
        {8, 0, 0, 0, 0, 0, 1050, 1050, 300},   {8, 1, 0, 0, 2000, 3, 1037, 1044, 131},
        {8, 0, 1, 7, 0, 4, 1063, 1066, 67},    {8, 1, 1, 0, 2999, 0, 1000, 1000, 65},
        {8, 0, 0, 5, 0, 0, 15, 17, 70},        {8, 0, 0, 2990, 0, 0, 10, 10, 3},
        {24, 0, 0, 0, 0, 0, 1051, 3160, 129}, {24, 1, 0, 0, 2500, 1, 300, 902, 64},
        {24, 0, 1, 11, 0, 6, 700, 2110, 9},
    };
    struct Light {
        int colour;
        unsigned first, second, third;
    } lights[] = {{0, 33, 34, 33}, {0, 50, 25, 25}, {0, 80, 70, 60}, {1, 0, 0, 0}};
    for (const auto& light : lights) {
        ASSERT_EQ(lines->BuildCompensationTable(light.colour, light.first, light.second, light.third), 1);
        for (const auto& w : windows) {
            if ((w.bits == 24) != (light.colour == 1))
                continue;
            std::vector<unsigned char> before(size_t(w.stride) * w.count + 8);
            for (auto& b : before)
                b = static_cast<unsigned char>(random());
            ExpectLookedUp(*lines, before, w, "mode 3");
        }
    }
    std::vector<unsigned char> before(size_t(1050) * 100);
    for (auto& b : before)
        b = static_cast<unsigned char>(random());
    lines->m_tableMode = 2;
    ASSERT_EQ(lines->BuildCompensationTable(0, 33, 34, 33), 1);
    ExpectLookedUp(*lines, before, {8, 0, 0, 0, 0, 0, 1050, 1050, 100}, "mode 2");
    lines->m_tableMode = 3;
    lines->m_tablePixels = 1000;
    ASSERT_EQ(lines->BuildCompensationTable(0, 33, 34, 33), 1);
    lines->m_tablePixels = 3000;
    ExpectLookedUp(*lines, before, {8, 0, 0, 0, 0, 0, 1050, 1050, 100}, "beyond the pixels built");
    ExpectLookedUp(*lines, before, {8, 1, 0, 0, 1000, 0, 1000, 1050, 100}, "within the pixels built");
}

} // namespace
