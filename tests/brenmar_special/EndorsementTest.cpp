// The endorsement raster: sizes per model, texts in both fonts, images, inversion, double width,
// the DIB handed out, and the BMP file header.
#include "Special.h"

#include "ParamStore.h"
#include "SpecialTables.h"
#include "TestState.h"

#include <gtest/gtest.h>

#include <climits>

#include <cstdlib>
#include <cstring>

namespace brenmar::specialtest {
namespace {

using namespace brm::special;

class EndorsementTest : public ::testing::Test {
protected:
    void SetUp() override {
        brm::test::ResetLibraryState();
        brm::test::SetScannerState({230, 230, 230, 1});
        End();
    }
    void TearDown() override {
        End();
        brm::test::ResetLibraryState();
    }
    static void End() { std::free(CheckEndorsementEndpDIB(0)); }
    // Rows of a text line drawn on its own.
    static std::vector<uint8_t> Line(bool large, const char* text, int width) {
        const int rows = large ? 40 : 12;
        std::vector<uint8_t> out(size_t(width / 8) * rows, 0);
        for (int k = 0; k < rows; ++k)
            GetTextToRasterLine(large, k, text, width, out.data() + size_t(k) * (width / 8));
        return out;
    }
    static std::vector<uint8_t> Rows(const EndorsementView& v, int first, int count) {
        const size_t bytes = size_t(v.width / 8);
        return std::vector<uint8_t>(v.rows.begin() + first * bytes, v.rows.begin() + (first + count) * bytes);
    }
};

TEST_F(EndorsementTest, SizesPerModel) {
    struct Case {
        int type, width, expectedWidth, rows;
    } cases[] = {{230, 1216, 1216, 16}, {230, 50, 224, 16}, {230, 1000, 1024, 16}, {400, 1216, 1216, 24},
                 {3, 640, 640, 24},     {241, 1216, 1216, 160}, {7200, 100, 224, 16}, {314, 101, 128, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_EQ(CheckEndorsementStart(c.type, c.width), 1);
        const EndorsementView v = CurrentEndorsement();
        EXPECT_EQ(v.width, c.expectedWidth);
        EXPECT_EQ(v.height, c.rows);
        End();
    }
    EXPECT_EQ(CheckEndorsementStart(999, 1216), -701);
    EXPECT_FALSE(CurrentEndorsement().started);
    // A width past the last whole 32-pixel word is refused, not wrapped.
    EXPECT_EQ(CheckEndorsementStart(230, INT_MAX), -702);
    EXPECT_EQ(CheckEndorsementStart(230, INT_MAX - 30), -702);
    EXPECT_FALSE(CurrentEndorsement().started);

}

TEST_F(EndorsementTest, SecondStartKeepsTheFirstBitmap) {
    ASSERT_EQ(CheckEndorsementStart(230, 1216), 1);
    ASSERT_EQ(CheckEndorsementStaticText(230, 12, "AB"), 1);
    const EndorsementView first = CurrentEndorsement();
    EXPECT_EQ(CheckEndorsementStart(400, 640), -702);
    const EndorsementView now = CurrentEndorsement();
    EXPECT_EQ(now.width, 1216);
    EXPECT_EQ(now.rows, first.rows);
}

TEST_F(EndorsementTest, TextsInBothFonts) {
    ASSERT_EQ(CheckEndorsementStart(241, 1216), 1);
    const char text[] = "AB\n\nCD";
    ASSERT_EQ(CheckEndorsementStaticText(241, 40, text), 1);
    EndorsementView v = CurrentEndorsement();
    EXPECT_EQ(Rows(v, 0, 40), Line(true, "AB", 1216));
    EXPECT_EQ(Rows(v, 40, 40), Line(true, "CD", 1216));
    EXPECT_EQ(Rows(v, 80, 80), std::vector<uint8_t>(152 * 80, 0));
    // The 12-row font draws only the first line, into rows 4 to 15; earlier content is gone.
    ASSERT_EQ(CheckEndorsementStaticText(241, 12, text), 1);
    v = CurrentEndorsement();
    EXPECT_EQ(Rows(v, 0, 4), std::vector<uint8_t>(152 * 4, 0));
    EXPECT_EQ(Rows(v, 4, 12), Line(false, "AB", 1216));
    EXPECT_EQ(Rows(v, 16, 144), std::vector<uint8_t>(152 * 144, 0));
    End();

    // The 16-row bitmap is too low for the large font: refused and left cleared.
    ASSERT_EQ(CheckEndorsementStart(230, 1216), 1);
    ASSERT_EQ(CheckEndorsementStaticText(230, 12, "XYZ"), 1);
    EXPECT_EQ(CheckEndorsementStaticText(230, 40, "XYZ"), -706);
    EXPECT_EQ(CurrentEndorsement().rows, std::vector<uint8_t>(152 * 16, 0));
    End();
    EXPECT_EQ(CheckEndorsementStaticText(230, 12, "XYZ"), -706);
}

TEST_F(EndorsementTest, ControlCharactersPrintAsBlanksAndTheCallersTextIsKept) {
    ASSERT_EQ(CheckEndorsementStart(230, 1216), 1);
    char text[] = "A\tB";
    ASSERT_EQ(CheckEndorsementStaticText(230, 12, text), 1);
    EXPECT_STREQ(text, "A\tB");
    EXPECT_EQ(Rows(CurrentEndorsement(), 4, 12), Line(false, "A B", 1216));
    // A text wider than the bitmap stops before the first glyph that would cross the edge.
    End();
    ASSERT_EQ(CheckEndorsementStart(230, 200), 1); // 224 pixels: 28 glyphs of 8
    ASSERT_EQ(brm::KELDGetParam(233), 0);
    ASSERT_EQ(iCharWidth12Font['M' - 0x20], 8);
    const std::string wide(40, 'M');
    ASSERT_EQ(CheckEndorsementStaticText(230, 12, wide.c_str()), 1);
    EXPECT_EQ(Rows(CurrentEndorsement(), 4, 12), Line(false, std::string(28, 'M').c_str(), 224));
    ASSERT_EQ(CheckEndorsementStaticText(230, 12, "MMMMMMMMMMMMMMMMMMMMMMMMMMMM"), 1);
    EXPECT_EQ(Rows(CurrentEndorsement(), 4, 12), Line(false, wide.c_str(), 224));
    // The alternative font of parameter 233.
    brm::KELDSetParam(233, 1);
    ASSERT_EQ(brm::KELDGetParam(233), 1);
    ASSERT_EQ(CheckEndorsementStaticText(230, 12, "M"), 1);
    const auto rows = Rows(CurrentEndorsement(), 4, 12);
    brm::KELDSetParam(233, 0);
    EXPECT_NE(rows, Line(false, "M", 224));
}

TEST_F(EndorsementTest, ImagesInvertAndDoubleWidth) {
    ASSERT_EQ(CheckEndorsementStart(230, 256), 1);
    // A record of 16 by 2 pixels: all ink.
    uint8_t image[8 + 4] = {16, 0, 2, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(CheckEndorsementImage(0, 5, 3, image), 1);
    EndorsementView v = CurrentEndorsement();
    EXPECT_EQ(v.rows[3 * 32 + 0], 0);
    EXPECT_EQ(v.rows[3 * 32 + 1], 0xFF); // x = 5 rounds to byte 1
    EXPECT_EQ(v.rows[4 * 32 + 2], 0xFF);
    EXPECT_EQ(CheckEndorsementImage(0, 3, 8, image), 1);
    EXPECT_EQ(CurrentEndorsement().rows[8 * 32 + 0], 0xFF); // x = 3 rounds to byte 0
    EXPECT_EQ(CheckEndorsementImage(0, -1, 0, image), -706);
    EXPECT_EQ(CheckEndorsementImage(0, 250, 0, image), -706);
    uint8_t grey[12];
    std::memcpy(grey, image, 12);
    grey[4] = 8;
    EXPECT_EQ(CheckEndorsementImage(0, 0, 0, grey), -706);
    // Rows below the bitmap are dropped; the last byte position stays in the row.
    EXPECT_EQ(CheckEndorsementImage(0, 240, 15, image), 1);
    v = CurrentEndorsement();
    EXPECT_EQ(v.rows[15 * 32 + 30], 0xFF);
    EXPECT_EQ(v.rows[15 * 32 + 31], 0xFF);

    EXPECT_EQ(CheckEndorsementDoubleWide(), 0);
    v = CurrentEndorsement();
    EXPECT_EQ(v.rows[3 * 32 + 2], 0xFF); // pixels 8..15 became 16..31
    EXPECT_EQ(v.rows[3 * 32 + 3], 0xFF);
    EXPECT_EQ(v.rows[3 * 32 + 1], 0);
    EXPECT_EQ(v.rows[15 * 32 + 31], 0); // the right half is dropped
    EXPECT_EQ(CheckEndorsementInvert(1), 0); // no text width recorded: nothing changes
    EXPECT_EQ(CurrentEndorsement().rows, v.rows);
    EXPECT_EQ(CheckEndorsementInvert(0), 0);
    EXPECT_EQ(CurrentEndorsement().rows[0], 0xFF);
    End();
    EXPECT_EQ(CheckEndorsementInvert(0), -702);
    EXPECT_EQ(CheckEndorsementDoubleWide(), -702);
    EXPECT_EQ(CheckEndorsementImage(0, 0, 0, image), -702);
}

// A position whose sum with the image size passes the integer range lies outside the bitmap too.
TEST_F(EndorsementTest, ImagePositionsAtTheEndOfTheIntegerRangeAreRefused) {
    ASSERT_EQ(CheckEndorsementStart(230, 256), 1);
    const uint8_t image[8 + 4] = {16, 0, 2, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    const std::vector<uint8_t> before = CurrentEndorsement().rows;
    const std::pair<int, int> places[] = {{INT_MAX - 5, 0}, {INT_MAX, 0},          {0, INT_MAX - 1},
                                          {0, INT_MAX},     {INT_MAX, INT_MAX}, {INT_MAX - 20, 3}};
    for (const auto& [x, y] : places) {
        EXPECT_EQ(CheckEndorsementImage(0, x, y, image), -706) << x << "," << y;
        EXPECT_EQ(CurrentEndorsement().rows, before) << x << "," << y;
    }
}

TEST_F(EndorsementTest, TheDibIsBlackOnWhiteBottomUp) {
    EXPECT_EQ(CheckEndorsementEndpDIB(0), nullptr);
    ASSERT_EQ(CheckEndorsementStart(230, 1216), 1);
    uint8_t* empty = CheckEndorsementEndpDIB(0);
    ASSERT_NE(empty, nullptr);
    int32_t header[3];
    std::memcpy(header, empty, 12);
    EXPECT_EQ(header[0], 40);
    EXPECT_EQ(header[1], 1216);
    EXPECT_EQ(header[2], 16);
    EXPECT_EQ(empty[14], 1);
    EXPECT_EQ(empty[40], 0);
    EXPECT_EQ(empty[44], 255);
    for (int i = 0; i < 152 * 16; ++i)
        ASSERT_EQ(empty[48 + i], 0xFF) << i;
    std::free(empty);
    EXPECT_FALSE(CurrentEndorsement().started);

    // Ink in row 15 keeps the rows in place; the DIB's first stored row is the last one.
    ASSERT_EQ(CheckEndorsementStart(230, 1216), 1);
    uint8_t mark[8 + 1] = {8, 0, 1, 0, 1, 0, 0, 0, 0x80};
    ASSERT_EQ(CheckEndorsementImage(0, 0, 15, mark), 1);
    ASSERT_EQ(CheckEndorsementImage(0, 8, 3, mark), 1);
    uint8_t* dib = CheckEndorsementEndpDIB(0);
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(dib[48], 0x7F);                 // row 15: pixel 0 is palette entry 0, black
    EXPECT_EQ(dib[48 + 12 * 152 + 1], 0x7F);  // row 3
    std::free(dib);

    // Without ink in row 15 rows 3 to 14 move down one.
    ASSERT_EQ(CheckEndorsementStart(230, 1216), 1);
    ASSERT_EQ(CheckEndorsementImage(0, 8, 3, mark), 1);
    dib = CheckEndorsementEndpDIB(0);
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(dib[48 + 11 * 152 + 1], 0x7F); // now row 4
    EXPECT_EQ(dib[48 + 12 * 152 + 1], 0x7F); // row 3 keeps its content
    std::free(dib);
}

TEST_F(EndorsementTest, BmpFileHeader) {
    uint8_t out[54 + 1024];
    EXPECT_EQ(funcBMPHeader(100, 10, 1, 200, 200, out), 62);
    uint32_t size, ppm, colours;
    std::memcpy(&size, out + 2, 4);
    std::memcpy(&ppm, out + 38, 4);
    std::memcpy(&colours, out + 46, 4);
    EXPECT_EQ(out[0], 'B');
    EXPECT_EQ(size, 222u);
    EXPECT_EQ(ppm, 7874u);
    EXPECT_EQ(colours, 2u);
    EXPECT_EQ(out[58], 255);
    EXPECT_EQ(funcBMPHeader(10, 2, 4, 300, 300, out), 54 + 64);
    EXPECT_EQ(out[54 + 4 * 15], 255);
    EXPECT_EQ(out[54 + 4 * 1], 17);
    EXPECT_EQ(funcBMPHeader(10, 2, 8, 300, 300, out), 54 + 1024);
    std::memcpy(&size, out + 2, 4);
    EXPECT_EQ(size, 54u + 1024 + 2 * 12);
}

} // namespace
} // namespace brenmar::specialtest
