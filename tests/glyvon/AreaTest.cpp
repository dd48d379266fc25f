// The work area: sizes, allocation, set-up results and the strip layout.
#include "GlyvonTestImage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace glyvontest;

namespace {

struct AreaDeleter {
    void operator()(BlockInfo* a) const { OCRSeg_FreeArea(a); }
};
using AreaPtr = std::unique_ptr<BlockInfo, AreaDeleter>;

SegFormat oneStrip() {
    SegFormat f{};
    f.slant_division = 255;
    return f;
}

TEST(GlyvonArea, PreparedSizesFollowTheFormula) {
    EXPECT_EQ(OCRSeg_PrepareSize(-1, -1, -1, 8), 1003848u);
    EXPECT_EQ(OCRSeg_PrepareSize(0, 0, 0, -1), 1003848u);
    EXPECT_EQ(OCRSeg_PrepareSize(1, 1, 1, 0), 804u);
    EXPECT_EQ(OCRSeg_PrepareSize(10, 100, 3, 2), 264u + 32 * 3 + 10 * (64 + 8 * 3) + 100 * (88 + 8));
}

TEST(GlyvonArea, PrepareAreaRefusesLessThanHeaderAndSlantWork) {
    EXPECT_EQ(OCRSeg_PrepareArea(803), nullptr);
    AreaPtr a(OCRSeg_PrepareArea(804));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->node_type, 1);
    EXPECT_EQ(a->state, 1);
    EXPECT_EQ(a->owned, 1);
    EXPECT_EQ(a->size, 804u);
}

TEST(GlyvonArea, BuildAreaAlignsToFourAndKeepsTheDescriptor) {
    alignas(8) static uint8_t memory[2000];
    SegBuffer buf{memory, 5, sizeof memory};
    BlockInfo* a = OCRSeg_BuildArea(&buf);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(a), memory + 8);
    EXPECT_EQ(a->size, sizeof memory - 8);
    EXPECT_EQ(a->owned, 0);
    EXPECT_EQ(buf.used, 5u);
    OCRSeg_FreeArea(a);  // not owned: zeroed only
    EXPECT_EQ(memory[8], 0);

    SegBuffer small{memory, 0, 803};
    EXPECT_EQ(OCRSeg_BuildArea(&small), nullptr);
    SegBuffer past{memory, 2000, 2000};
    EXPECT_EQ(OCRSeg_BuildArea(&past), nullptr);
    EXPECT_EQ(OCRSeg_BuildArea(nullptr), nullptr);
    SegBuffer none{nullptr, 0, 2000};
    EXPECT_EQ(OCRSeg_BuildArea(&none), nullptr);
}

TEST(GlyvonArea, InitAreaResultsAsATable) {
    BitImage img(200, 100);
    img.fill(20, 20, 50, 30);
    const SegImage good = img.view();
    const SegRect rect{0, 0, 200, 100};
    const SegSizes sizes{};
    struct Case {
        const char* what;
        int expected;
        void (*change)(SegImage&, SegRect&, SegFormat&, SegSizes&);
    };
    const Case cases[] = {
        {"all good", 0, [](SegImage&, SegRect&, SegFormat&, SegSizes&) {}},
        {"null data", 11, [](SegImage& i, SegRect&, SegFormat&, SegSizes&) { i.data = nullptr; }},
        {"row bytes 0", 11, [](SegImage& i, SegRect&, SegFormat&, SegSizes&) { i.row_bytes = 0; }},
        {"width 0", 11, [](SegImage& i, SegRect&, SegFormat&, SegSizes&) { i.width = 0; }},
        {"height 0", 11, [](SegImage& i, SegRect&, SegFormat&, SegSizes&) { i.height = 0; }},
        {"resolution 0", 11, [](SegImage& i, SegRect&, SegFormat&, SegSizes&) { i.resolution = 0; }},
        {"wider than rows", 11, [](SegImage& i, SegRect&, SegFormat&, SegSizes&) { i.width = 8 * i.row_bytes + 1; }},
        {"rows of 4096 bytes", 12, [](SegImage& i, SegRect&, SegFormat&, SegSizes&) { i.row_bytes = 4096; }},
        {"height 32768", 12, [](SegImage& i, SegRect&, SegFormat&, SegSizes&) { i.height = 32768; }},
        {"x negative", 13, [](SegImage&, SegRect& r, SegFormat&, SegSizes&) { r.x = -1; }},
        {"y negative", 13, [](SegImage&, SegRect& r, SegFormat&, SegSizes&) { r.y = -1; }},
        {"width 0 rect", 13, [](SegImage&, SegRect& r, SegFormat&, SegSizes&) { r.width = 0; }},
        {"past right", 13, [](SegImage&, SegRect& r, SegFormat&, SegSizes&) { r.x = 1; }},
        {"past bottom", 13, [](SegImage&, SegRect& r, SegFormat&, SegSizes&) { r.y = 1; }},
        {"direction 3", 14, [](SegImage&, SegRect&, SegFormat& f, SegSizes&) { f.direction = 3; }},
        {"slant division 9", 14, [](SegImage&, SegRect&, SegFormat& f, SegSizes&) { f.slant_division = 9; }},
        {"divide switch 2", 14, [](SegImage&, SegRect&, SegFormat& f, SegSizes&) { f.divide_switch = 2; }},
        {"extra switch 7", 14, [](SegImage&, SegRect&, SegFormat& f, SegSizes&) { f.extra_switches[4] = 7; }},
        {"candidates 200", 14, [](SegImage&, SegRect&, SegFormat& f, SegSizes&) { f.candidate_count = 200; }},
        {"pitch mode 5", 14, [](SegImage&, SegRect&, SegFormat& f, SegSizes&) { f.pitch_mode = 5; }},
        {"piece mode 3", 14, [](SegImage&, SegRect&, SegFormat& f, SegSizes&) { f.piece_mode = 3; }},
        {"shrink 2", 14, [](SegImage&, SegRect&, SegFormat& f, SegSizes&) { f.shrink_to_ink = 2; }},
        {"min point negative", 14, [](SegImage&, SegRect&, SegFormat& f, SegSizes&) { f.min_point = -1; }},
        {"max below min", 14, [](SegImage&, SegRect&, SegFormat& f, SegSizes&) { f.min_point = 20, f.max_point = 10; }},
        {"negative size", 16, [](SegImage&, SegRect&, SegFormat&, SegSizes& s) { s.separator_gap = -1; }},
        {"max char below min", 16, [](SegImage&, SegRect&, SegFormat&, SegSizes& s) { s.min_char_size = 50, s.max_char_size = 40; }},
    };
    for (const Case& c : cases) {
        AreaPtr a(OCRSeg_PrepareArea(OCRSeg_PrepareSize(4, 16, 2, 2)));
        SegImage i = good;
        SegRect r = rect;
        SegFormat f = oneStrip();
        SegSizes s = sizes;
        c.change(i, r, f, s);
        EXPECT_EQ(OCRSeg_InitArea(a.get(), &i, &r, &f, &s), c.expected) << c.what;
        if (c.expected != 0) {
            EXPECT_EQ(a->state, 1) << c.what << ": the area stays untouched";
        }
    }
    AreaPtr a(OCRSeg_PrepareArea(1000));
    SegFormat f = oneStrip();
    SegSizes s{};
    SegImage i = good;
    SegRect r = rect;
    EXPECT_EQ(OCRSeg_InitArea(nullptr, &i, &r, &f, &s), 8);
    EXPECT_EQ(OCRSeg_InitArea(a.get(), nullptr, &r, &f, &s), 8);
    EXPECT_EQ(OCRSeg_InitArea(a.get(), &i, &r, &f, nullptr), 8);
    EXPECT_EQ(OCRSeg_InitArea(reinterpret_cast<BlockInfo*>(&i), &i, &r, &f, &s), 10);

    // A white rectangle cannot be shrunk to its ink.
    f.shrink_to_ink = 1;
    SegRect white{100, 60, 50, 30};
    EXPECT_EQ(OCRSeg_InitArea(a.get(), &i, &white, &f, &s), 13);
    EXPECT_EQ(a->low_mark, 0u);
    EXPECT_EQ(a->high_mark, 0u);
    EXPECT_EQ(OCRSeg_GetNewCharArea(a.get()), nullptr);
}

TEST(GlyvonArea, AreaTooSmallForItsStripsGives17) {
    alignas(8) static uint8_t memory[4096];
    // No area below 804 bytes can be built, so the size field is lowered as a caller writing
    // the header fields could.
    SegBuffer buf{memory, 0, 804};
    BlockInfo* a = OCRSeg_BuildArea(&buf);
    ASSERT_NE(a, nullptr);
    BitImage img(800, 40);
    SegImage i = img.view();
    SegRect r{0, 0, 800, 40};
    SegFormat f = oneStrip();
    f.slant_division = 8;
    SegSizes s{};
    a->size = 295;
    EXPECT_EQ(OCRSeg_InitArea(a, &i, &r, &f, &s), 17);
    a->size = 264 + 32 * 3;
    EXPECT_EQ(OCRSeg_InitArea(a, &i, &r, &f, &s), 17);
    EXPECT_EQ(a->high_mark, 0u);
    a->size = 804;
    EXPECT_EQ(OCRSeg_InitArea(a, &i, &r, &f, &s), 0);
    EXPECT_EQ(a->strip_count, 8);
}

TEST(GlyvonArea, DefaultsComeFromTheResolution) {
    struct Case {
        int resolution;
        int min_point, min_char, max_char, wide_along, wide_across, gap, half, narrow, line;
    };
    const Case cases[] = {
        {200, 8, 3, 133, 78, 39, 13, 2, 8, 11},
        {300, 8, 5, 200, 118, 59, 20, 3, 12, 16},
        {350, 6, 6, 233, 137, 68, 24, 3, 14, 19},
        {400, 6, 6, 266, 157, 78, 27, 3, 16, 22},
    };
    for (const Case& c : cases) {
        BitImage img(100, 50, 0, c.resolution);
        SegImage i = img.view();
        SegRect r{0, 0, 100, 50};
        SegFormat f = oneStrip();
        SegSizes s{};
        AreaPtr a(OCRSeg_PrepareArea(2000));
        ASSERT_EQ(OCRSeg_InitArea(a.get(), &i, &r, &f, &s), 0);
        EXPECT_EQ(a->min_point, c.min_point) << c.resolution;
        EXPECT_EQ(a->max_point, 48);
        EXPECT_EQ(a->min_char_size, c.min_char) << c.resolution;
        EXPECT_EQ(a->max_char_size, c.max_char) << c.resolution;
        EXPECT_EQ(a->wide_area_along, c.wide_along) << c.resolution;
        EXPECT_EQ(a->wide_area_across, c.wide_across) << c.resolution;
        EXPECT_EQ(a->separator_gap, c.gap) << c.resolution;
        EXPECT_EQ(a->half_min_char_size, c.half) << c.resolution;
        EXPECT_EQ(a->narrow_char_width, c.narrow) << c.resolution;
        EXPECT_EQ(a->min_line_height, c.line) << c.resolution;
        EXPECT_EQ(a->ratio_percent, 100);
        EXPECT_EQ(a->divide_switch, 1);
        EXPECT_EQ(a->adjust_switch, 1);
        EXPECT_EQ(a->pitch_mode, 255);
        EXPECT_EQ(a->piece_mode, 2);
        EXPECT_EQ(a->shrink_to_ink, 255);
        EXPECT_EQ(a->candidate_count, 0);
    }
}

TEST(GlyvonArea, FormatAndSizeFieldsThatNoStepReadsAreStoredAsGiven) {
    BitImage img(100, 50);
    SegImage i = img.view();
    SegRect r{0, 0, 100, 50};
    SegFormat f = oneStrip();
    f.candidate_count = 255;
    f.format_bytes[0] = 7, f.format_bytes[2] = 9;
    f.format_word = 0x1234567;
    f.extra_switches[2] = 255;
    SegSizes s{};
    s.size_extra[0] = 1, s.size_extra[23] = 23;
    s.size_tail = -5;
    AreaPtr a(OCRSeg_PrepareArea(2000));
    ASSERT_EQ(OCRSeg_InitArea(a.get(), &i, &r, &f, &s), 0);
    EXPECT_EQ(a->candidate_count, 8);
    EXPECT_EQ(a->format_bytes[0], 7);
    EXPECT_EQ(a->format_bytes[2], 9);
    EXPECT_EQ(a->format_word, 0x1234567);
    EXPECT_EQ(a->extra_switches[2], 255);
    EXPECT_EQ(a->extra_switches[0], 1);
    EXPECT_EQ(a->size_extra[23], 23);
    EXPECT_EQ(a->size_tail, -5);
}

TEST(GlyvonArea, StripLayoutOfHorizontalAndVerticalRectangles) {
    BitImage img(400, 200);
    SegImage i = img.view();
    SegSizes s{};
    AreaPtr a(OCRSeg_PrepareArea(4000));
    SegFormat f = oneStrip();
    f.slant_division = 4;
    SegRect r{10, 5, 100, 40};
    ASSERT_EQ(OCRSeg_InitArea(a.get(), &i, &r, &f, &s), 0);
    ASSERT_EQ(a->strip_count, 4);
    const StripInfo* st = segStrips(a.get());
    const int starts[] = {10, 32, 56, 80}, ends[] = {32, 56, 80, 110};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(st[k].start, starts[k]);
        EXPECT_EQ(st[k].end, ends[k]);
        EXPECT_EQ(st[k].offset, 3 * k);
        EXPECT_EQ(st[k].pending, 1);
        EXPECT_EQ(st[k].scan_pos, 5);
    }
    EXPECT_EQ(a->low_mark, 264u + 4 * 32);
    EXPECT_EQ(a->high_mark, 4000u);

    // Vertical text 20 rows high in 4 strips: less than one 8-row unit per strip, so one strip.
    f.direction = 1;
    SegRect v{50, 10, 30, 20};
    ASSERT_EQ(OCRSeg_InitArea(a.get(), &i, &v, &f, &s), 0);
    EXPECT_EQ(a->strip_count, 1);
    EXPECT_EQ(st[0].start, 10);
    EXPECT_EQ(st[0].end, 30);
    EXPECT_EQ(st[0].scan_pos, 79);

    SegRect tall{50, 3, 30, 100};
    ASSERT_EQ(OCRSeg_InitArea(a.get(), &i, &tall, &f, &s), 0);
    ASSERT_EQ(a->strip_count, 4);  // per = 13 / 4 = 3 units of 8 rows
    const int vs[] = {3, 27, 51, 75}, ve[] = {27, 51, 75, 103};  // from y itself, not byte-aligned
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(st[k].start, vs[k]);
        EXPECT_EQ(st[k].end, ve[k]);
    }
}

TEST(GlyvonArea, SetUpAgainWipesTheNodesAndShrinksToInk) {
    BitImage img(300, 100);
    img.fill(40, 30, 100, 20);
    SegImage i = img.view();
    SegSizes s{};
    SegFormat f = oneStrip();
    f.candidate_count = 2;
    SegRect r{0, 0, 300, 100};
    AreaPtr a(OCRSeg_PrepareArea(OCRSeg_PrepareSize(4, 8, 1, 2)));
    ASSERT_EQ(OCRSeg_InitArea(a.get(), &i, &r, &f, &s), 0);
    LineInfo* l = ocrAddLine(a.get());
    ASSERT_NE(l, nullptr);
    ASSERT_NE(OCRSeg_AddChar(l, 1, 2, 3, 4), nullptr);
    f.shrink_to_ink = 1;
    ASSERT_EQ(OCRSeg_InitArea(a.get(), &i, &r, &f, &s), 0);
    EXPECT_EQ(a->first_line, nullptr);
    EXPECT_EQ(a->state, 0);
    EXPECT_EQ(a->owned, 1);
    EXPECT_EQ(a->area.x, 40);
    EXPECT_EQ(a->area.y, 30);
    EXPECT_EQ(a->area.width, 100);
    EXPECT_EQ(a->area.height, 20);
    const auto* bytes = reinterpret_cast<const uint8_t*>(a.get());
    for (uint64_t k = a->low_mark; k < a->size; ++k) ASSERT_EQ(bytes[k], 0) << "byte " << k;
}

TEST(GlyvonArea, FreedAreaIsRefusedEverywhere) {
    alignas(8) static uint8_t memory[1024];
    SegBuffer buf{memory, 0, sizeof memory};
    BlockInfo* a = OCRSeg_BuildArea(&buf);
    ASSERT_NE(a, nullptr);
    OCRSeg_FreeArea(a);
    EXPECT_EQ(a->node_type, 0);
    EXPECT_EQ(OCRSeg_GetNewLineArea(a), nullptr);
    EXPECT_EQ(OCRSeg_GetError(a), 20u);
    OCRSeg_FreeArea(nullptr);
}

}  // namespace
