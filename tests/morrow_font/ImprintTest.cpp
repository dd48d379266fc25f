// The imprint step: its string routines, its record, the font file and cell size by resolution,
// and the text painted for direction 1 on sheets of the test's own and on the built sheets.
#include "FontSheets.h"
#include "PixvoKorrin/AddOn.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <string>

using namespace Mrl::Pixvo;
using namespace Mrl::Pixvo::MRT4;
using fonttest::at;
using fonttest::codeAt;

namespace {

std::string reversed(const char* text, long maxLines = 4, bool align = true, size_t size = 1024) {
    char buffer[1024] = {};
    std::strncpy(buffer, text, sizeof buffer - 1);
    if (!CAddOn::multilinestrreverse(buffer, size, maxLines, align))
        return "<false>";
    return buffer;
}

tagADDONINFO record(const char* text, int direction = 1, int font = 0, int x = 0, int y = 0) {
    tagADDONINFO r{};
    r.ulSize = sizeof r;
    r.font = font;
    std::strncpy(r.strAddOn, text, sizeof r.strAddOn - 1);
    r.xpos = x;
    r.ypos = y;
    r.direction = direction;
    return r;
}

// The font folder of a test: PELLIX_MORROW_FONT_DIR pointed at a folder of its own.
struct ImprintFolder : ::testing::Test {
    TempDir dir;
    void SetUp() override { ::setenv("PELLIX_MORROW_FONT_DIR", dir.path().c_str(), 1); }
    void TearDown() override { ::unsetenv("PELLIX_MORROW_FONT_DIR"); }
    // Sheets of 40 by 40 cells filled with their index (code - 32).
    void indexSheet(const char* name) {
        ASSERT_TRUE(fonttest::writeGreySheet(dir.file(name), 40, 40, [](int code, long, long) {
            return static_cast<unsigned char>(code - 32);
        }));
    }
};

} // namespace

TEST(ImprintText, LinesAreReversedRightAlignedAndPaddedToFour) {
    struct Case {
        const char* text;
        long maxLines;
        bool align;
        const char* expected;
    };
    const Case cases[] = {
        {"AB\nZ", 4, true, "\n\n Z\nBA"},
        {"1\n2\n3\n4\n5", 4, true, "4\n3\n2\n1"},
        {"a\nbb\nccc\ndddd\neeeee\nf", 4, true, "dddd\n ccc\n  bb\n   a"},
        {"AB\r\nZ", 4, true, "\n\n Z\nBA"},
        // A final line feed becomes a leading one, which stays as a blank line.
        {"AB\nZ\n", 4, true, "\n\n  \n Z\nBA"},
        {"AB\nZ", 4, false, "Z\nBA"},
        {"A", 4, true, "A"},
        {"", 4, true, ""},
        {"AB", 4, true, "\n\n\nBA"},
        {"x\n\ny", 4, true, "\ny\n \nx"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reversed(c.text, c.maxLines, c.align), c.expected) << c.text;
    // The block and the padding must fit the buffer.
    EXPECT_EQ(reversed("AB\nZ", 4, true, 5), "<false>");
    EXPECT_EQ(reversed("AB\nZ", 4, true, 7), "<false>");
    EXPECT_EQ(reversed("AB\nZ", 4, true, 8), "\n\n Z\nBA");
}

TEST(ImprintText, TheSmallRoutines) {
    struct Rect {
        const char* text;
        long width, lines;
    };
    const Rect rects[] = {{"AB\nZ", 2, 2}, {"AB\nZ\n", 2, 2}, {"", 0, 1}, {"\n", 0, 1}, {"abc\n\nde", 3, 3}};
    for (const Rect& r : rects) {
        long w = -1, h = -1;
        CAddOn::textrect(r.text, w, h);
        EXPECT_EQ(w, r.width) << r.text;
        EXPECT_EQ(h, r.lines) << r.text;
    }
    char text[32] = "one\ntwo\nthree\nfour";
    EXPECT_EQ(CAddOn::clipmaxline(text, 2), 3);
    EXPECT_STREQ(text, "one\ntwo");
    char pad[8] = "ab";
    EXPECT_TRUE(CAddOn::Insert(pad, sizeof pad, '-', 0));
    EXPECT_TRUE(CAddOn::Insert(pad, sizeof pad, '-', 5));
    EXPECT_STREQ(pad, "-----ab");
    EXPECT_FALSE(CAddOn::Insert(pad, sizeof pad, '-', 1));
    char s[16] = "a(b)c(";
    CAddOn::strreplace(s, '(', '[');
    EXPECT_STREQ(s, "a[b)c[");
    CAddOn::strip(s, '[');
    EXPECT_STREQ(s, "ab)c");
    CAddOn::strreverse(s);
    EXPECT_STREQ(s, "c)ba");
    char t[16] = "ab\n\n\n";
    CAddOn::trimright(t, '\n');
    EXPECT_STREQ(t, "ab");
    char block[16] = "a\nbcd";
    EXPECT_TRUE(CAddOn::RightAllign(block, sizeof block));
    EXPECT_STREQ(block, "  a\nbcd");
    char tight[7] = "a\nbcd";
    EXPECT_FALSE(CAddOn::RightAllign(tight, sizeof tight));
}

TEST(ImprintRecord, SizeAndTextAreChecked) {
    CAddOn step;
    CImg page = fonttest::page(8, 8, 8, 1, 255);
    tagADDONINFO ok = record("AB");
    tagADDONINFO small = ok;
    small.ulSize = 1047;
    tagADDONINFO empty = record("");
    EXPECT_EQ(step.setInfo(page, nullptr), 2);
    EXPECT_EQ(step.setInfo(page, &small), 2);
    EXPECT_EQ(step.setInfo(page, &empty), 2);
    EXPECT_EQ(step.setInfo(page, &ok), 0);
    EXPECT_EQ(step.setInfoFirst(page, &empty), 2);
    EXPECT_EQ(step.setInfoMiddle(page, nullptr), 0);
    EXPECT_EQ(step.setInfoLast(page, nullptr), 0);
    EXPECT_STREQ(step.getName(), "AddOn");
    // A text without its terminator keeps its first 1023 bytes.
    tagADDONINFO full = ok;
    std::memset(full.strAddOn, 'x', sizeof full.strAddOn);
    full.xpos = 0x41414141;
    ASSERT_EQ(step.setInfo(page, &full), 0);
    EXPECT_EQ(strnlen(step.record().strAddOn, sizeof full.strAddOn), 1023u);
    EXPECT_EQ(step.IPFirst(page), 1);
    EXPECT_EQ(step.IPMiddle(page), 1);
    EXPECT_EQ(step.IPLast(page), 1);
}

TEST(ImprintRecord, TheCellTableByResolutionAndSize) {
    struct Case {
        long resolution;
        int font;
        long width, height, file;
    };
    const Case cases[] = {{100, 0, 10, 16, 100}, {120, 0, 10, 16, 120}, {150, 0, 13, 20, 150},
                          {200, 0, 16, 24, 200}, {240, 0, 21, 32, 240}, {300, 0, 26, 40, 300},
                          {100, 1, 18, 16, 100}, {120, 1, 18, 16, 120}, {150, 1, 20, 20, 150},
                          {200, 1, 24, 24, 200}, {240, 1, 32, 32, 240}, {300, 1, 40, 40, 300},
                          {400, 0, 40, 40, 300}, {400, 1, 40, 40, 300}, {600, 0, 40, 40, 300},
                          {0, 0, 40, 40, 300},   {299, 1, 40, 40, 300}};
    for (const Case& c : cases) {
        long w = 0, h = 0, f = 0;
        CAddOn::cellSize(c.resolution, c.font, w, h, f);
        EXPECT_EQ(w, c.width) << c.resolution << "/" << c.font;
        EXPECT_EQ(h, c.height) << c.resolution << "/" << c.font;
        EXPECT_EQ(f, c.file) << c.resolution << "/" << c.font;
    }
}

TEST_F(ImprintFolder, TwoLinesAtDirectionOneArePaintedReversedFromTheThirdLine) {
    indexSheet("addonnt_small_0_300x300.bmp");
    CAddOn step;
    CImg page = fonttest::page(200, 200, 8, 1, 255);
    tagADDONINFO r = record("AB\nZ", 1, 0, 10, 5);
    ASSERT_EQ(step.setInfo(page, &r), 0);
    ASSERT_EQ(step.createFont(page), 0);
    EXPECT_STREQ(step.text(), "\n\n Z\nBA");
    EXPECT_EQ(step.AddOn(page), 0);
    // Pitch 26 and line pitch 40 at 300 dpi; cells are 40 wide, so a later cell covers the earlier.
    EXPECT_EQ(codeAt(page, 12, 5 + 80 + 1), ' ');
    EXPECT_EQ(codeAt(page, 10 + 26 + 20, 5 + 80 + 1), 'Z');
    EXPECT_EQ(codeAt(page, 12, 5 + 120 + 1), 'B');
    EXPECT_EQ(codeAt(page, 10 + 26 + 20, 5 + 120 + 1), 'A');
    EXPECT_EQ(codeAt(page, 12, 5 + 79), -1);
    EXPECT_EQ(codeAt(page, 10 + 66, 5 + 100), -1);
    EXPECT_EQ(r.strAddOn, std::string("AB\nZ"));
    // The whole step gives the same page and drops its font.
    CAddOn whole;
    CImg again = fonttest::page(200, 200, 8, 1, 255);
    ASSERT_EQ(whole.setInfo(again, &r), 0);
    ASSERT_EQ(whole.IP(again), 0);
    EXPECT_EQ(whole.font(), nullptr);
    EXPECT_EQ(std::memcmp(page.getImage(), again.getImage(), page.getImageSize()), 0);
    // The next page is prepared from the record again, not from the last page's text.
    ASSERT_EQ(whole.IP(again), 0);
    EXPECT_STREQ(whole.text(), "\n\n Z\nBA");
}

TEST_F(ImprintFolder, FiveLinesKeepTheFirstFourAndBracketsUseTheirGlyphs) {
    indexSheet("addonnt_large_0_200x200.bmp");
    CAddOn step;
    CImg page = fonttest::page(200, 200, 8, 1, 255, 200);
    tagADDONINFO r = record("(1)\n[2]\n{3}\n4\n5", 1, 1);
    ASSERT_EQ(step.setInfo(page, &r), 0);
    ASSERT_EQ(step.createFont(page), 0);
    EXPECT_STREQ(step.text(), "  4\n\x8A" "3\x89\n\x88" "2\x87\n\x86" "1\x85");
    EXPECT_NE(std::string(step.fontPath()).find("/addonnt_large_0_200x200.bmp"), std::string::npos);
    ASSERT_EQ(step.AddOn(page), 0);
    // Large at 200 dpi: pitch 24, line pitch 24; the 40-pixel cells of two lines overlap (AND) in
    // rows 24 to 39 of each, so the probes look below that.
    EXPECT_EQ(codeAt(page, 2 * 24 + 30, 1), '4');
    EXPECT_EQ(codeAt(page, 2, 3 * 24 + 20), 134); // ')' became 133 + 1
    EXPECT_EQ(codeAt(page, 2 * 24 + 30, 3 * 24 + 20), 133);
    EXPECT_EQ(codeAt(page, 2, 4 * 24 + 20), -1);
}

TEST_F(ImprintFolder, FourHundredDpiUsesTheThreeHundredSheetWithFortyPixelCells) {
    indexSheet("addonnt_small_0_300x300.bmp");
    CAddOn step;
    CImg page = fonttest::page(200, 200, 8, 1, 255, 400);
    tagADDONINFO r = record("AB", 1);
    ASSERT_EQ(step.setInfo(page, &r), 0);
    ASSERT_EQ(step.createFont(page), 0);
    EXPECT_EQ(std::string(step.fontPath()), dir.path() + "/addonnt_small_0_300x300.bmp");
    ASSERT_EQ(step.AddOn(page), 0);
    EXPECT_EQ(codeAt(page, 1, 121), 'B');
    EXPECT_EQ(codeAt(page, 40 + 1, 121), 'A');
    EXPECT_EQ(codeAt(page, 80 + 1, 121), -1);
}

TEST_F(ImprintFolder, FailuresAndTheirResults) {
    CAddOn step;
    CImg page = fonttest::page(200, 200, 8, 1, 255, 300);
    tagADDONINFO r = record("AB", 1);
    ASSERT_EQ(step.setInfo(page, &r), 0);
    EXPECT_EQ(step.IP(page), 3) << "no sheet in the folder";
    tagADDONINFO size2 = record("AB", 1, 2);
    ASSERT_EQ(step.setInfo(page, &size2), 0);
    EXPECT_EQ(step.IP(page), 2) << "font size 2";
    indexSheet("addonnt_small_0_300x300.bmp");
    for (int direction : {2, 3, 4, 0}) {
        // The other directions paint glyphs turned by the chain's quarter turns.
        CImg blank = fonttest::page(200, 200, 8, 1, 255, 300);
        tagADDONINFO turned = record("AB", direction);
        ASSERT_EQ(step.setInfo(blank, &turned), 0);
        EXPECT_EQ(step.IP(blank), 0) << "direction " << direction;
        EXPECT_NE(std::count(blank.getImage(), blank.getImage() + blank.getImageSize(), 255), long(blank.getImageSize()))
            << "direction " << direction << " painted";
    }
    CImg narrow = fonttest::page(30, 200, 8, 1, 255, 300);
    ASSERT_EQ(step.setInfo(narrow, &r), 0);
    EXPECT_EQ(step.IP(narrow), 0) << "characters that do not fit are skipped";
    CImg deep = fonttest::page(200, 200, 16, 1, 255, 300);
    EXPECT_EQ(step.IP(deep), 2) << "a 16-bit page";
    ::setenv("PELLIX_MORROW_FONT_DIR", dir.file("missing").c_str(), 1);
    EXPECT_EQ(step.IP(page), 2) << "no font folder";
    // A folder whose path and file name do not fit 1024 bytes.
    std::string deepFolder = dir.path();
    while (deepFolder.size() < 1000) {
        deepFolder += "/" + std::string(60, 'd');
        ASSERT_EQ(::mkdir(deepFolder.c_str(), 0700), 0);
    }
    ::setenv("PELLIX_MORROW_FONT_DIR", deepFolder.c_str(), 1);
    EXPECT_EQ(step.IP(page), 2) << "font path too long";
    char buffer[1024];
    EXPECT_EQ(copyResourceDir(buffer, sizeof buffer), deepFolder.size() + 1 < 1024 ? 1 : 0);
    EXPECT_EQ(copyResourceDir(buffer, 10), 0);
    ::setenv("PELLIX_MORROW_FONT_DIR", (dir.path() + "/").c_str(), 1);
    ASSERT_EQ(copyResourceDir(buffer, sizeof buffer), 1);
    EXPECT_EQ(std::string(buffer), dir.path() + "/");
    ::setenv("PELLIX_MORROW_FONT_DIR", dir.path().c_str(), 1);
    ASSERT_EQ(copyResourceDir(buffer, sizeof buffer), 1);
    EXPECT_EQ(std::string(buffer), dir.path() + "/");
    EXPECT_EQ(copyResourceDir(buffer, dir.path().size() + 1), 0);
    EXPECT_EQ(copyResourceDir(nullptr, 10), 0);
}

TEST_F(ImprintFolder, TheBuiltSheetsPaintTextOnlyInsideItsCells) {
    ::setenv("PELLIX_MORROW_FONT_DIR", MORROW_BUILT_FONT_DIR, 1);
    for (long dpi : {100L, 150L, 200L, 300L}) {
        for (long bps : {1L, 8L}) {
            CAddOn step;
            CImg page = fonttest::page(300, 200, bps, 1, bps == 1 ? 0 : 255, dpi);
            tagADDONINFO r = record("H(i)", 1, 0, 20, 10);
            ASSERT_EQ(step.setInfo(page, &r), 0);
            ASSERT_EQ(step.IP(page), 0) << dpi << " dpi, " << bps << " bits";
            long w = 0, h = 0, f = 0;
            CAddOn::cellSize(dpi, 0, w, h, f);
            // One line, three line feeds before it: "H(i)" reversed and with its bracket glyphs.
            long inked = 0;
            for (long y = 0; y < 200; ++y)
                for (long x = 0; x < 300; ++x) {
                    const bool ink = bps == 1 ? fonttest::bit(page, x, y) : at(page, x, y) < 128;
                    if (!ink)
                        continue;
                    ++inked;
                    ASSERT_GE(x, 20) << dpi;
                    ASSERT_LT(x, 20 + 4 * w) << dpi;
                    ASSERT_GE(y, 10 + 3 * h) << dpi;
                    ASSERT_LT(y, 10 + 4 * h) << dpi;
                }
            EXPECT_GT(inked, 2 * h) << dpi << " dpi, " << bps << " bits";
        }
    }
}
