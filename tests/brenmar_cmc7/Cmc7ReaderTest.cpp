// The optical CMC-7 reader on drawn pages: refusals, the counting functions, band location, whole
// clean lines, borders and spaces. Noisy lines are counted by the accuracy tests.
#include "BrenmarTestSupport.h"
#include "Cmc7Reader.h"
#include "Cmc7Render.h"
#include "MicrWaveModel.h"
#include "ParamStore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using cmc7test::Layout;
using cmc7test::Page;

class Cmc7ReaderTest : public brenmar::test::BrenmarTest {
protected:
    Cmc7ReaderTest() {
        brm::test::ScannerState state;
        state.savedType = 200;
        state.reportedType = 200;
        state.initialised = 1;
        brm::test::SetScannerState(state);
    }
    struct Reading {
        std::string line;
        std::string confidence;
    };
    static Reading Read(std::vector<uint8_t>& record) {
        char line[80], confidence[80];
        std::memset(line, 'x', sizeof line);
        std::memset(confidence, 'x', sizeof confidence);
        EXPECT_EQ(FindCMC7MicrMem(reinterpret_cast<KELDMemImage*>(record.data()), line, confidence), 0);
        EXPECT_LT(strnlen(line, 80), 80u);
        EXPECT_EQ(std::strlen(line), std::strlen(confidence));
        return {line, confidence};
    }
    static Reading Read(const Page& page) {
        std::vector<uint8_t> record = cmc7test::Record(page);
        return Read(record);
    }
    static std::string Text(size_t length, uint32_t seed, double blanks = 0) {
        return micrmodel::RandomText(micrmodel::Font::CMC7, length, seed, blanks);
    }
};

TEST_F(Cmc7ReaderTest, CleanLinesReadExactlyAt300And600Dpi) {
    for (int dpi : {300, 600}) {
        for (uint32_t seed = 1; seed <= 12; ++seed) {
            const std::string text = Text(14 + seed % 20, seed);
            Layout layout;
            layout.dpi = dpi;
            layout.seed = seed;
            layout.leftInches = 0.3 + 0.0131 * seed;
            const Reading r = Read(cmc7test::Render(text, layout));
            EXPECT_EQ(r.line, text) << dpi << " dpi, seed " << seed;
            for (char q : r.confidence)
                EXPECT_GE(q, '2') << r.confidence;
        }
    }
}

TEST_F(Cmc7ReaderTest, ImagesOtherThanGrey300Or600DpiGiveNoLine) {
    Layout layout;
    const Page page = cmc7test::Render("1234567890", layout);
    struct Case {
        int bits;
        int dpi;
        int height;
    } cases[] = {{24, 300, page.height}, {1, 300, page.height}, {8, 200, page.height}, {8, 300, 150}, {4, 300, page.height}};
    for (const Case& c : cases) {
        Page copy = page;
        copy.dpi = c.dpi;
        copy.height = c.height;
        std::vector<uint8_t> record = cmc7test::Record(copy, c.bits);
        EXPECT_EQ(FindCMC7Chars(reinterpret_cast<KELDMemImage*>(record.data())), 0) << c.bits << " " << c.dpi;
        const Reading r = Read(record);
        EXPECT_EQ(r.line, "");
        EXPECT_EQ(r.confidence, "");
    }
    char line[80], confidence[80];
    EXPECT_EQ(FindCMC7MicrMem(nullptr, line, confidence), 0);
    EXPECT_STREQ(line, "");
}

TEST_F(Cmc7ReaderTest, CountingFunctionsRefuseRangesOutsideTheImage) {
    // A 10 x 6 image: column c of row r is dark (0) when c < r, else paper.
    std::vector<uint8_t> image(60);
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 10; ++c)
            image[size_t(r * 10 + c)] = c < r ? 0 : 200;
    struct Case {
        int firstRow, firstColumn, lastRow, endColumn, threshold;
        int columns; // result of FindPixelsPerColumn
        int rows;    // result of FindPixelsPerRow
    } cases[] = {
        {0, 0, 5, 10, 96, 15, 15},  // the whole image: 0+1+2+3+4+5 dark pixels
        {1, 2, 4, 5, 96, 3, 3},     // rows 1..4, columns 2..4: (2, 3), (2, 4) and (3, 4)
        {0, 0, 6, 10, 96, 0, 0},    // last row at the height
        {0, 0, 5, 11, 96, 0, 0},    // end column past the width
        {3, 0, 3, 10, 96, 0, 0},    // first row not below the last
        {0, 4, 5, 4, 96, 0, 0},     // empty column range
        {-1, 0, 5, 10, 96, 0, 0},   // negative first row
        {0, -2, 5, 10, 96, 0, 0},   // negative first column
        {0, 0, 5, 10, 193, 0, 0},   // threshold above 192 (and above BLACK_MAX)
        {0, 0, 5, 10, -1, 0, 0},    // negative threshold
    };
    BLACK_MAX = 96;
    for (const Case& c : cases) {
        std::vector<int> columns(10, -7), rows(8, -7);
        EXPECT_EQ(FindPixelsPerColumn(image.data(), 10, 6, c.firstRow, c.firstColumn, c.lastRow, c.endColumn, c.threshold,
                                      columns.data()),
                  c.columns)
            << c.firstRow << " " << c.firstColumn << " " << c.lastRow << " " << c.endColumn;
        EXPECT_EQ(FindPixelsPerRow(image.data(), 10, 6, c.firstRow, c.firstColumn, c.lastRow, c.endColumn, c.threshold,
                                   rows.data()),
                  c.rows);
        if (c.columns == 0) {
            EXPECT_EQ(columns, std::vector<int>(10, -7));
        }
    }
    std::vector<int> columns(10, 0);
    FindPixelsPerColumn(image.data(), 10, 6, 0, 0, 5, 10, 96, columns.data());
    EXPECT_EQ(columns, (std::vector<int>{5, 4, 3, 2, 1, 0, 0, 0, 0, 0}));
    // Non-zero entries averaged, rounding up: (5+4+3+2+1) / 5 = 3, and 4 + 3 over 2 columns = 4.
    EXPECT_EQ(FindAveragePixelsPerColumn(image.data(), 10, 6, 0, 0, 5, 10, 96, columns.data()), 3);
    EXPECT_EQ(FindAveragePixelsPerColumn(image.data(), 10, 6, 0, 1, 5, 3, 96, columns.data()), 4);
    EXPECT_EQ(FindAveragePixelsPerColumn(image.data(), 10, 6, 0, 6, 5, 10, 96, columns.data()), 0);
    EXPECT_EQ(FindAveragePixelsPerColumn(image.data(), 10, 6, 0, 0, 6, 10, 96, columns.data()), 0);
    // The row counts take BLACK_MAX as their upper threshold.
    BLACK_MAX = 50;
    std::vector<int> rows(6, 0);
    EXPECT_EQ(FindPixelsPerRow(image.data(), 10, 6, 0, 0, 5, 10, 96, rows.data()), 0);
    EXPECT_EQ(FindPixelsPerRow(image.data(), 10, 6, 0, 0, 5, 10, 50, rows.data()), 15);
    EXPECT_EQ(rows, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(FindPixelsPerRow(image.data(), 10, 6, 0, 0, 5, 10, 50, nullptr), 0);
}

TEST_F(Cmc7ReaderTest, TheBandIsFoundAboveTheBottomEdgeAndMustBeTallEnough) {
    for (int dpi : {300, 600}) {
        Layout layout;
        layout.dpi = dpi;
        const Page page = cmc7test::Render("0123456789<=;>:0123456789", layout);
        const int scale = dpi / 300;
        brm::micr::cmc7::SetGeometry(scale);
        int top = -1, bottom = -1;
        ASSERT_EQ(FindTopBottomMICR(page.pixels.data(), page.width, page.height, &top, &bottom, scale), 1);
        // The digits span their height from 3/16 inch above the edge; the band keeps at most a row
        // each side.
        const int inkTop = int((2.6 - 3.0 / 16 - micrmodel::kCmc7DigitHeight) * dpi), inkBottom = int((2.6 - 3.0 / 16) * dpi);
        EXPECT_NEAR(top, inkTop, 2 * scale) << dpi;
        EXPECT_NEAR(bottom, inkBottom, 2 * scale) << dpi;
        // Only 150 (300) rows high: no band.
        EXPECT_EQ(FindTopBottomMICR(page.pixels.data() + size_t(page.width) * size_t(page.height - 150 * scale),
                                    page.width, 150 * scale, &top, &bottom, scale),
                  0);
    }
    // Strokes shorter than the smallest character height give no band.
    brm::micr::cmc7::SetGeometry(1);
    const int width = 900, height = 400;
    std::vector<uint8_t> image(size_t(width * height), 230);
    for (int r = height - 80; r < height - 56; ++r)
        for (int c = 100; c < 800; c += 4)
            image[size_t(r * width + c)] = 20;
    int top = -1, bottom = -1;
    EXPECT_EQ(FindTopBottomMICR(image.data(), width, height, &top, &bottom, 1), 0);
    EXPECT_EQ(top, -1);
}

TEST_F(Cmc7ReaderTest, BlackBordersBesideTheDocumentAreSkipped) {
    for (int dpi : {300, 600}) {
        Layout layout;
        layout.dpi = dpi;
        layout.borders = true;
        layout.leftInches = 0.25;
        const std::string text = "12345678901234567890123";
        const Reading r = Read(cmc7test::Render(text, layout));
        EXPECT_EQ(r.line, text) << dpi;
    }
}

TEST_F(Cmc7ReaderTest, AnEmptyPlaceBecomesASpaceOfConfidence3) {
    Layout layout;
    const std::string text = "123456 7890:12;";
    const Reading r = Read(cmc7test::Render(text, layout));
    EXPECT_EQ(r.line, text);
    ASSERT_EQ(r.confidence.size(), text.size());
    EXPECT_EQ(r.confidence[6], '3');
    EXPECT_EQ(r.confidence.substr(0, 6), "444444");
}

// The confidence digit from the readings' agreement, else from the shape, and the bar check's vote
// on the written character.
TEST_F(Cmc7ReaderTest, ConfidenceFollowsAgreementThenShapeAndTheBarVoteCanOverrule) {
    struct Case {
        char cChar;
        int readFlags, shapeFlags;
        char barChar;
        int barCount;
        char written, confidence;
    } cases[] = {
        {'@', 127, 31, '?', 0, '@', '0'},
        {'@', 0, 0, '5', 2, '5', '3'},   // an unread character voted in two rows
        {'@', 0, 0, '5', 1, '@', '0'},   // one row is no vote
        {'5', 127, 31, '?', 0, '5', '4'},
        {'5', 127, 31, '6', 9, '5', '4'}, // a sure reading stays against the vote
        {'5', 0x41, 0, '?', 0, '5', '3'},
        {'5', 0x21 | 0x0E, 0, '?', 0, '5', '3'},
        {'5', 0x11, 0, '?', 0, '5', '3'},
        {'5', 0x40, 31, '?', 0, '5', '1'},
        {'5', 0x10, 0, '?', 0, '5', '1'},
        {'5', 0x31, 0, '?', 0, '5', '2'},
        {'5', 0x01, 0, '?', 0, '5', '2'},
        {'5', 0x0E, 31, '?', 0, '5', '4'}, // no agreement bits: the shape decides
        {'5', 0, 29, '?', 0, '5', '3'},
        {'5', 0, 27, '?', 0, '5', '3'},
        {'5', 0, 9, '?', 0, '5', '2'},
        {'5', 0, 23, '?', 0, '5', '1'},
        {'5', 0, 0, '?', 0, '5', '1'},
        {'5', 0x31, 0, '6', 2, '6', '3'}, // read "5" at "2", voted "6" in two rows
        {'5', 0x31, 0, '5', 2, '5', '3'}, // the vote raises a weak agreeing reading
        {'5', 0x41, 0, '5', 2, '5', '3'},
        {'5', 0x31, 0, '6', 1, '5', '2'},
    };
    for (const Case& c : cases) {
        CMC7CharRecord r{};
        r.cChar = c.cChar;
        r.iReadFlags = c.readFlags;
        r.iShapeFlags = c.shapeFlags;
        r.cBarChar = c.barChar;
        r.iBarCount = c.barCount;
        char written = 0, confidence = 0;
        brm::micr::cmc7::TextCharacter(r, written, confidence);
        EXPECT_EQ(written, c.written) << c.cChar << " " << std::hex << c.readFlags << " " << c.shapeFlags << " "
                                      << c.barChar << c.barCount;
        EXPECT_EQ(confidence, c.confidence) << c.cChar << " " << std::hex << c.readFlags << " " << c.shapeFlags
                                            << " " << c.barChar << c.barCount;
    }
}

// The light run beside a character: over the nine columns left of it, a run of exactly 8 sets the
// gap bit; at 600 dpi the run may grow to 16 but the nine columns hold at most 9.
TEST_F(Cmc7ReaderTest, TheLeftGapNeedsARunOfExactlyEightLightColumns) {
    struct Case {
        int limit;
        int lightColumns; // light columns right before the character, the rest dark
        bool gap;
    } cases[] = {{8, 8, true}, {8, 7, false}, {8, 9, true}, {16, 8, true}, {16, 9, false}, {16, 7, false}};
    for (const Case& c : cases) {
        std::vector<int> counts(40, 10);
        const int left = 20;
        for (int k = 1; k <= c.lightColumns; ++k)
            counts[size_t(left - k)] = 0;
        const brm::micr::cmc7::Columns columns{counts.data(), int(counts.size())};
        EXPECT_EQ(brm::micr::cmc7::LightRun(columns, left - 9, left, c.limit, 8, 4), c.gap)
            << c.limit << " " << c.lightColumns;
    }
}

TEST_F(Cmc7ReaderTest, TheDarknessThresholdComesFromTheSettingAndIsRestored) {
    Layout layout;
    layout.noise.grey = 10;
    const Page page = cmc7test::Render("<12345678<1234567890;", layout);
    for (int black : {96, 80, 120}) {
        brm::KELDSetParam(216, black);
        ASSERT_EQ(brm::KELDGetParam(216), black);
        BLACK_MAX = 3;
        const Reading r = Read(page);
        EXPECT_EQ(BLACK_MAX, black);
        EXPECT_EQ(r.line, "<12345678<1234567890;") << black;
    }
    // Above 192 the column counting refuses and nothing is found.
    brm::KELDSetParam(216, 200);
    EXPECT_EQ(Read(page).line, "");
    EXPECT_EQ(BLACK_MAX, 200);
}

// Ink smeared across the gaps in the lowest 20 rows of a character: the re-placement passes measure
// it again at a column threshold taken from the run itself, above the smear's column counts.
TEST_F(Cmc7ReaderTest, InkSmearedAcrossTheGapsOfACharacterIsReadThrough) {
    Layout layout;
    layout.heightInches = 0.8;
    const std::string text = "1234557890";
    Page page = cmc7test::Render(text, layout);
    const int left = page.left[4];
    const int bottom = int((0.8 - 3.0 / 16) * 300);
    for (int r = bottom - 20; r < bottom; ++r)
        for (int c = left + 3; c < left + 26; ++c)
            page.pixels[size_t(r) * size_t(page.width) + size_t(c)] = 30;
    const Reading r = Read(page);
    EXPECT_EQ(r.line, text);
    EXPECT_EQ(stCharacters[4].cChar, '5');
    // Rows through the smear do not vote; the rows above it do, fewer than for the clean "5" beside.
    EXPECT_EQ(stCharacters[4].cBarChar, '5');
    EXPECT_EQ(stCharacters[5].cBarChar, '5');
    EXPECT_LT(stCharacters[4].iBarCount, stCharacters[5].iBarCount);
}

} // namespace
