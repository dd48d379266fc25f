// Finding and reading the character boxes: the blob search, the first pass's shape tests, the vector
// matching with its dash test, the ink-only matching and the neighbour windows.
#include "BrenmarTestSupport.h"
#include "OpticalTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace optical::test;

class OpticalMatching : public brenmar::test::BrenmarTest {
protected:
    ~OpticalMatching() override { UnloadCheckMemory(); }
};

// Draws the segment from (x1, y1) to (x2, y2) one pixel wide, as the templates walk it.
void Segment(TestPlane& plane, int x1, int y1, int x2, int y2) {
    if (x1 == x2) {
        for (int y = std::min(y1, y2); y <= std::max(y1, y2); ++y)
            plane.Set(x1, y);
        return;
    }
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const int slope = ((y2 - y1) * 8192) / (x2 - x1);
    for (int k = 0; k <= x2 - x1; ++k)
        plane.Set(x1 + k, y1 + (k * slope) / 8192);
}

void InkVectors(TestPlane& plane, int glyph, int ox, int oy) {
    for (int k = 0; k < 6; ++k) {
        const int16_t* v = MicrVectors[glyph][k];
        if (v[0] || v[1] || v[2] || v[3])
            Segment(plane, ox + v[0], oy + v[1], ox + v[2], oy + v[3]);
    }
}

TEST_F(OpticalMatching, EveryDigitAloneIsFoundAndRead) {
    for (char digit = '0'; digit <= '9'; ++digit) {
        TestPlane plane(400, 200);
        plane.Glyph(digit, 200, 140);
        ASSERT_EQ(plane.Load(), 0);
        ASSERT_EQ(FindSimpleMicrCharacters(), 1) << digit;
        FindFirstPassNumbers();
        EXPECT_EQ(MicrChars[0].code, digit);
        EXPECT_GE(int(MicrChars[0].confidence), 2) << digit;
        UnloadCheckMemory();
    }
}

TEST_F(OpticalMatching, TheVectorMatchingPlacesTheGlyphItReads) {
    TestPlane plane(400, 200);
    plane.Glyph('5', 200, 140);
    ASSERT_EQ(plane.Load(), 0);
    E13BCharRecord box = Box(0, 200, 140, 215, 163, 0);
    EXPECT_EQ(CheckVectorCharacter(&box), 0);
    EXPECT_EQ(box.code, '5');
    EXPECT_EQ(int(box.confidence), 3);
    EXPECT_EQ(iFoundMicrX, 200);
    EXPECT_EQ(iFoundMicrY, 140);
    EXPECT_EQ(int(box.X1), 200); // the box itself is not moved
    EXPECT_EQ(int(box.X2), 215);

    // Nothing there: a reject, and the starting origin stays.
    E13BCharRecord empty = Box(0, 50, 140, 65, 163, 0);
    CheckVectorCharacter(&empty);
    EXPECT_EQ(empty.code, '@');
    EXPECT_EQ(int(empty.confidence), 0);
    EXPECT_EQ(iFoundMicrX, 64);
    EXPECT_EQ(iFoundMicrY, 146);
}

TEST_F(OpticalMatching, TheDashTestReadsBarsAtMidHeight) {
    // Inked rows spanning 12, full columns at mid height from 300 to 318: the dash template's
    // strokes fit but its gaps are inked, so only the fallback names it.
    TestPlane plane(400, 200);
    plane.Fill(300, 146, 318, 158);
    ASSERT_EQ(plane.Load(), 0);
    E13BCharRecord box = Box(0, 298, 140, 320, 163, 0);
    CheckVectorCharacter(&box);
    EXPECT_EQ(box.code, '=');
    EXPECT_EQ(int(box.confidence), 2);
    EXPECT_EQ(iFoundMicrX, 300);
    EXPECT_EQ(iFoundMicrY, (146 + 158) / 2 - 12);
}

TEST_F(OpticalMatching, TheFirstPassReadsOnlyBoxesOfCharacterHeight) {
    TestPlane plane(400, 200);
    ASSERT_EQ(plane.Load(), 0);
    const int heights[] = {19, 20, 28, 29};
    iNumberOfMicrChars = 0;
    for (int h : heights)
        brm::micr::optical::Append(Box(0, 100, 150, 115, 150 + h, 0));
    FindFirstPassNumbers();
    EXPECT_EQ(MicrChars[0].code, 0);
    EXPECT_EQ(MicrChars[1].code, '@');
    EXPECT_EQ(MicrChars[2].code, '@');
    EXPECT_EQ(MicrChars[3].code, 0);
}

TEST_F(OpticalMatching, TheDigitTestsRunOnlyWithinTheirWidth) {
    TestPlane plane(400, 200);
    plane.Glyph('2', 200, 140);
    ASSERT_EQ(plane.Load(), 0);
    ASSERT_EQ(FindSimpleMicrCharacters(), 1);
    const E13BCharRecord found = MicrChars[0];
    FindFirstPassNumbers();
    EXPECT_EQ(MicrChars[0].code, '2');
    EXPECT_EQ(int(MicrChars[0].confidence), 4);
    // Widened to 16 the box is offered to the tests of 0 and 3 to 9 only.
    MicrChars[0] = found;
    MicrChars[0].X2 = found.X1 + 16;
    FindFirstPassNumbers();
    EXPECT_LT(int(MicrChars[0].confidence), 4);
}

// A "1" whose foot's left block, traced up and down, spans fewer than 8 rows, and a "4" with ink on
// the diagonal into its top right corner, fail their shape tests and are left to the vector matching.
TEST_F(OpticalMatching, TheShapeTestsOfOneAndFourRejectAShortFootAndAClosedCorner) {
    struct OneCase {
        int footTop; // first row of the foot's left block; the foot ends at row 163
        bool shape;
    } ones[] = {{153, true}, {154, true}, {155, false}, {157, false}};
    for (const OneCase& c : ones) {
        TestPlane plane(400, 200);
        plane.Fill(200, 140, 204, 143); // the flag
        plane.Fill(202, 144, 204, 152); // the stem
        plane.Fill(203, 153, 210, 163); // the foot right of the stem's left column
        plane.Fill(200, c.footTop, 202, 162);
        ASSERT_EQ(plane.Load(), 0);
        ASSERT_EQ(FindSimpleMicrCharacters(), 1) << c.footTop;
        FindFirstPassNumbers();
        EXPECT_EQ(int(MicrChars[0].confidence) == 4, c.shape) << c.footTop;
        UnloadCheckMemory();
    }
    // The "4" drawn at (200, 140) has its box's right edge at 215: the walk starts at (208, 147).
    for (int k = 0; k <= 7; ++k) {
        TestPlane plane(400, 200);
        plane.Glyph('4', 200, 140);
        plane.Set(208 + k, 147 - k);
        ASSERT_EQ(plane.Load(), 0);
        ASSERT_EQ(FindSimpleMicrCharacters(), 1);
        ASSERT_EQ(int(MicrChars[0].X2), 215);
        FindFirstPassNumbers();
        EXPECT_EQ(MicrChars[0].code, '4') << k;
        // Only the corner pixel itself, in column X2, lies outside the walk.
        EXPECT_EQ(int(MicrChars[0].confidence) == 4, k == 7) << k;
        UnloadCheckMemory();
    }
}

// An "8" whose middle bar sits one row low with a gap in the middle column also passes the test of
// "0": two digits accepted make a reject, without asking the vector matching.
TEST_F(OpticalMatching, ABoxTwoShapeTestsAcceptIsRejected) {
    for (bool gap : {true, false}) {
        TestPlane plane(400, 200);
        plane.Fill(202, 140, 215, 142);
        plane.Fill(202, 143, 204, 149);
        plane.Fill(213, 143, 215, 149);
        plane.Fill(202, 150, 203, 151);
        plane.Fill(214, 150, 215, 151);
        plane.Fill(200, 152, gap ? 206 : 217, 152); // the middle bar, open at column 207 or not
        plane.Fill(208, 152, 217, 152);
        plane.Fill(200, 153, 204, 160);
        plane.Fill(213, 153, 217, 160);
        plane.Fill(200, 161, 217, 163);
        ASSERT_EQ(plane.Load(), 0);
        iNumberOfMicrChars = 0;
        brm::micr::optical::Append(Box(0, 198, 140, 217, 163, 0));
        iFoundMicrX = iFoundMicrY = -1;
        FindFirstPassNumbers();
        if (gap) {
            EXPECT_EQ(MicrChars[0].code, '@');
            EXPECT_EQ(int(MicrChars[0].confidence), 0);
            EXPECT_EQ(iFoundMicrX, -1);
            EXPECT_EQ(iFoundMicrY, -1);
        } else {
            EXPECT_EQ(MicrChars[0].code, '8');
            EXPECT_EQ(int(MicrChars[0].confidence), 4);
        }
        UnloadCheckMemory();
    }
}

TEST_F(OpticalMatching, OnlyBlobsOfCharacterSizeBecomeBoxes) {
    struct Case {
        int height, width; // bottom - top, right - left
        bool taken;
    } cases[] = {{16, 10, false}, {17, 7, true}, {31, 23, true}, {32, 10, false}, {20, 6, false}, {20, 24, false}};
    for (const Case& c : cases) {
        TestPlane plane(400, 200);
        plane.Fill(200, 140, 200 + c.width, 140 + c.height);
        ASSERT_EQ(plane.Load(), 0);
        EXPECT_EQ(FindSimpleMicrCharacters(), c.taken ? 1 : 0) << c.height << "x" << c.width;
        if (c.taken) {
            EXPECT_EQ(int(MicrChars[0].X1), 200);
            EXPECT_EQ(int(MicrChars[0].X2), 200 + c.width);
            EXPECT_EQ(int(MicrChars[0].Y1), 140);
            EXPECT_EQ(int(MicrChars[0].Y2), 140 + c.height);
            EXPECT_EQ(MicrChars[0].code, 0);
            EXPECT_EQ(int(MicrChars[0].confidence), 0);
        }
        UnloadCheckMemory();
    }
    // Boxes keep 24 pixels from both side edges, and end more than 12 rows below the band's top.
    struct Place {
        int left, top;
        bool taken;
    } places[] = {{23, 140, false}, {24, 140, true}, {400 - 24 - 10, 140, true}, {400 - 23 - 10, 140, false},
                  {200, 95, false}, {200, 96, true}};
    for (const Place& p : places) {
        TestPlane plane(400, 200);
        plane.Fill(p.left, p.top, p.left + 10, p.top + 17);
        ASSERT_EQ(plane.Load(), 0);
        EXPECT_EQ(FindSimpleMicrCharacters(), p.taken ? 1 : 0) << p.left << "," << p.top;
        UnloadCheckMemory();
    }
}

// With the default band (rows 100 to 199, middle 150) the column two past a taken box is probed only
// 72 rows from the middle, outside the band: the walk goes on at the box's right edge + 4. A blob
// whose ink on the probed rows lies only in those two columns is not found.
TEST_F(OpticalMatching, AfterABoxTheColumnWalkGoesOnFourColumnsPastIt) {
    for (bool beside : {true, false}) {
        TestPlane plane(400, 200);
        plane.Fill(100, 140, 110, 160);
        // A bracket: its stem in columns 112 and 113, its arms on rows the walk does not probe.
        const int stem = beside ? 112 : 116;
        plane.Fill(stem, 140, stem + 1, 160);
        plane.Fill(stem, 140, stem + 10, 141);
        plane.Fill(stem, 159, stem + 10, 160);
        ASSERT_EQ(plane.Load(), 0);
        EXPECT_EQ(FindSimpleMicrCharacters(), beside ? 1 : 2) << stem;
        EXPECT_EQ(int(MicrChars[0].X2), 110);
        UnloadCheckMemory();
    }
}

TEST_F(OpticalMatching, ANeighbourWindowIsABlankOrABoxByItsInk) {
    // The window right of a character ending at column 100, rows 126 to 156, columns 105 to 128.
    struct Case {
        int ink;
        char code;
        int confidence;
    } cases[] = {{24, ' ', 3}, {25, ' ', 2}, {75, ' ', 2}, {550, ' ', 0}, {76, '@', -1}};
    for (const Case& c : cases) {
        TestPlane plane(400, 200);
        for (int k = 0; k < c.ink; ++k)
            plane.Set(105 + k % 24, 126 + k / 24);
        ASSERT_EQ(plane.Load(), 0);
        E13BCharRecord r = Box('5', 87, 130, 100, 153, 4);
        FindNextMicr(&r, 0);
        if (c.confidence >= 0) {
            EXPECT_EQ(r.code, ' ') << c.ink;
            EXPECT_EQ(int(r.confidence), c.confidence) << c.ink;
            EXPECT_EQ(int(r.X1), 105);
            EXPECT_EQ(int(r.X2), 125);
        } else {
            EXPECT_NE(r.code, ' ') << c.ink; // read by the matchers
        }
        UnloadCheckMemory();
    }
    // No window left of a character that starts before column 20.
    TestPlane plane(400, 200);
    ASSERT_EQ(plane.Load(), 0);
    E13BCharRecord r = Box('5', 19, 130, 32, 153, 4);
    EXPECT_EQ(FindPreviousMicr(&r, 1), 0);
    EXPECT_EQ(r.code, '5');
    EXPECT_EQ(int(r.X1), 19);
    E13BCharRecord right = Box('5', 357, 130, 371, 153, 4);
    EXPECT_EQ(FindNextMicr(&right, 1), 0);
    EXPECT_EQ(int(right.X2), 371);
}

TEST_F(OpticalMatching, TheInkOnlyMatchingSettlesPairsOfFittingGlyphs) {
    struct Case {
        std::vector<int> drawn;
        char code;
        int confidence;
    } cases[] = {{{1, 4}, '4', 1}, {{2, 3, 5}, '2', 0}, {{5}, '5', 2}};
    for (const Case& c : cases) {
        TestPlane plane(400, 200);
        for (int g : c.drawn)
            InkVectors(plane, g, 203, 140);
        ASSERT_EQ(plane.Load(), 0);
        E13BCharRecord r = Box(0, 200, 140, 220, 163, 0);
        EXPECT_EQ(CheckPositiveVectorCharacter(&r), c.confidence);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(int(r.confidence), c.confidence);
        UnloadCheckMemory();
    }
}

// A weakly read neighbour ("1" and "4" both fit, and a speck beside them): kept only when weak
// readings are allowed, in the window's standard box.
TEST_F(OpticalMatching, AWeakNeighbourIsKeptOnlyWhenAllowedInTheWindowsBox) {
    for (int allowWeak : {0, 1}) {
        TestPlane plane(400, 200);
        InkVectors(plane, 1, 108, 129);
        InkVectors(plane, 4, 108, 129);
        plane.Fill(123, 139, 125, 141);
        ASSERT_EQ(plane.Load(), 0);
        // The window right of a character ending at column 100: columns 105 to 128, rows 126 to 156.
        E13BCharRecord r = Box('5', 87, 130, 100, 153, 4);
        const int found = FindNextMicr(&r, allowWeak);
        if (allowWeak == 0) {
            EXPECT_EQ(found, 0);
            EXPECT_LT(int(r.confidence), 2);
        } else {
            EXPECT_EQ(found, 1);
            EXPECT_EQ(r.code, '4');
            EXPECT_EQ(int(r.confidence), 1);
            EXPECT_EQ(int(r.X1), 105);
            EXPECT_EQ(int(r.X2), 125);
            EXPECT_EQ(int(r.Y1), 129);
            EXPECT_EQ(int(r.Y2), 153);
        }
        UnloadCheckMemory();
    }
    // The second pass appends it only in its weak run.
    for (int allowWeak : {0, 1}) {
        TestPlane plane(400, 200);
        InkVectors(plane, 1, 108, 129);
        InkVectors(plane, 4, 108, 129);
        plane.Fill(123, 139, 125, 141);
        ASSERT_EQ(plane.Load(), 0);
        iNumberOfMicrChars = 1;
        MicrChars[0] = Box('5', 87, 130, 100, 153, 4);
        FindSecondPassMicr(allowWeak);
        bool weakFour = false;
        for (int i = 1; i < iNumberOfMicrChars; ++i)
            weakFour = weakFour || (MicrChars[i].code == '4' && MicrChars[i].confidence == 1 && MicrChars[i].X1 == 105);
        EXPECT_EQ(weakFour, allowWeak == 1);
        UnloadCheckMemory();
    }
}

TEST_F(OpticalMatching, TheSecondPassAppendsBlanksAndCharactersBesideTheLine) {
    e13blines::Settings settings;
    settings.width = 600;
    const std::vector<uint8_t> record = e13blines::Render("12 34", settings);
    ASSERT_EQ(LoadCheckMemoryFromMem(AsImage(record)), 0);
    FindSimpleMicrCharacters();
    FindFirstPassNumbers();
    DropLowConfidence();
    ASSERT_EQ(iNumberOfMicrChars, 4);
    FindSecondPassMicr(0);
    Sort_RemoveDuplicates();
    // The gap between "2" and "3" holds one blank; blanks lead to both edges.
    std::string codes;
    for (int i = 0; i < iNumberOfMicrChars; ++i)
        codes += MicrChars[i].code;
    const size_t first = codes.find_first_not_of(' '), last = codes.find_last_not_of(' ');
    EXPECT_EQ(codes.substr(first, last - first + 1), "12 34");
    EXPECT_GT(first, 5u);
    EXPECT_GE(codes.size() - last, 2u);
}

} // namespace

namespace {

// The glyph table read against itself: each glyph's ink strokes, one pixel wide, at a known origin.
TEST_F(OpticalMatching, EachTemplateDrawnAlongItsInkVectorsReadsAsItsGlyph) {
    const char codes[] = "0123456789:<;=";
    for (int g = 0; g < 14; ++g) {
        TestPlane plane(400, 200);
        InkVectors(plane, g, 203, 140);
        ASSERT_EQ(plane.Load(), 0);
        E13BCharRecord box = Box(0, 200, 140, 222, 163, 0);
        CheckVectorCharacter(&box);
        EXPECT_EQ(box.code, codes[g]);
        EXPECT_EQ(int(box.confidence), 3) << codes[g];
        EXPECT_LE(std::abs(iFoundMicrX - 203), 1) << codes[g];
        EXPECT_EQ(iFoundMicrY, 140) << codes[g];
        UnloadCheckMemory();
    }
}

} // namespace

namespace {

// Two templates drawn over each other at one origin: the tie rules decide.
TEST_F(OpticalMatching, TiesReadAsRejectsUnlessAnEightIsAmongThem) {
    struct Case {
        int first, second;
        char code;
        int confidence;
    } cases[] = {
        {4, 5, '@', 3},  // two glyphs other than 8 at the best score: a reject with that score
        {10, 11, '@', 3},
        {2, 3, '@', 2},
        {0, 8, '8', 3},  // a tie with 8 reads 8, whichever was found first
        {4, 8, '8', 3},
        {8, 9, '8', 3},
        {0, 1, '@', 1},  // nothing accepted, two glyphs with clean ink: the fallback is a reject
    };
    for (const Case& c : cases) {
        TestPlane plane(400, 200);
        InkVectors(plane, c.first, 203, 140);
        InkVectors(plane, c.second, 203, 140);
        ASSERT_EQ(plane.Load(), 0);
        E13BCharRecord box = Box(0, 200, 140, 222, 163, 0);
        CheckVectorCharacter(&box);
        EXPECT_EQ(box.code, c.code) << c.first << "+" << c.second;
        EXPECT_EQ(int(box.confidence), c.confidence) << c.first << "+" << c.second;
        UnloadCheckMemory();
    }
}

// Equal scores of "3" and "1": a "1" found after a "3" is ignored, a "3" found after a "1" joins
// it and the box is a reject.
TEST_F(OpticalMatching, AThreeWinsOverALaterOneButNotOverAnEarlierOne) {
    struct Case {
        int threeX, threeY, oneX, oneY; // origins, from the box's top-left corner
        char code;
        int confidence;
        int foundX, foundY;
    } cases[] = {
        {8, 2, 0, 4, '3', 2, 8, 2}, // the "3" at row 2 with two lives, the "1" at row 4
        {0, 4, 0, 1, '@', 2, 0, 4}, // the "1" at row 1, the "3" at row 4
    };
    for (const Case& c : cases) {
        TestPlane plane(400, 200);
        InkVectors(plane, 3, 200 + c.threeX, 140 + c.threeY);
        InkVectors(plane, 1, 200 + c.oneX, 140 + c.oneY);
        ASSERT_EQ(plane.Load(), 0);
        E13BCharRecord box = Box(0, 200, 140, 222, 163, 0);
        CheckVectorCharacter(&box);
        EXPECT_EQ(box.code, c.code) << c.threeX << "," << c.threeY;
        EXPECT_EQ(int(box.confidence), c.confidence) << c.threeX << "," << c.threeY;
        EXPECT_EQ(iFoundMicrX, 200 + c.foundX) << c.threeX << "," << c.threeY;
        EXPECT_EQ(iFoundMicrY, 140 + c.foundY) << c.threeX << "," << c.threeY;
        UnloadCheckMemory();
    }
}

// A placement starts with three lives in the window's first eight columns and two in its last six:
// a "5" whose right stroke has one gap is still read there with score 2, never further right.
TEST_F(OpticalMatching, AGapOnAnInkVectorIsForgivenOnlyInTheFirstEightColumns) {
    struct Case {
        int column; // of the glyph's origin, from the box's left edge
        bool gap;
        char code;
        int confidence;
    } cases[] = {
        {3, false, '5', 3}, {3, true, '5', 2}, {7, true, '5', 2}, {8, false, '5', 2}, {8, true, '@', 0}, {9, true, '@', 0},
    };
    for (const Case& c : cases) {
        TestPlane plane(400, 200);
        const int ox = 200 + c.column, oy = 140;
        for (int k = 0; k < 6; ++k) {
            const int16_t* v = MicrVectors[5][k];
            if (!(v[0] || v[1] || v[2] || v[3]))
                continue;
            if (k == 3 && c.gap) {
                // (11,10)-(11,21) without its row 15.
                Segment(plane, ox + 11, oy + 10, ox + 11, oy + 14);
                Segment(plane, ox + 11, oy + 16, ox + 11, oy + 21);
            } else {
                Segment(plane, ox + v[0], oy + v[1], ox + v[2], oy + v[3]);
            }
        }
        ASSERT_EQ(plane.Load(), 0);
        E13BCharRecord box = Box(0, 200, 140, 222, 163, 0);
        CheckVectorCharacter(&box);
        EXPECT_EQ(box.code, c.code) << c.column << (c.gap ? " with a gap" : "");
        EXPECT_EQ(int(box.confidence), c.confidence) << c.column << (c.gap ? " with a gap" : "");
        if (c.code == '5') {
            EXPECT_EQ(iFoundMicrX, ox) << c.column;
        }
        UnloadCheckMemory();
    }
}

// A box at the image's corner: the placements reach left of column 0 and above row 0, which read
// as paper, and the dash test's bottom search starts on the margin row.
TEST_F(OpticalMatching, BoxesAtTheEdgesReadPaperOutsideThePlane) {
    TestPlane plane(64, 40);
    plane.Glyph('5', 0, 0);
    plane.Fill(20, 30, 38, 39);
    ASSERT_EQ(plane.Load(), 0);
    E13BCharRecord corner = Box(0, 0, 0, 15, 23, 0);
    CheckVectorCharacter(&corner);
    EXPECT_EQ(corner.code, '5');
    E13BCharRecord low = Box(0, 18, 28, 40, 39, 0);
    CheckVectorCharacter(&low);
    EXPECT_NE(int(low.confidence), 3);
    E13BCharRecord positive = Box(0, 0, 0, 15, 23, 0);
    EXPECT_EQ(CheckPositiveVectorCharacter(&positive), 2);
    EXPECT_EQ(positive.code, '5');
}

} // namespace

namespace {

struct Matched {
    char code;
    int confidence, x, y;
    bool operator==(const Matched& o) const {
        return code == o.code && confidence == o.confidence && x == o.x && y == o.y;
    }
};

// The full matching, or the ink-only one (whose answer stands in the confidence).
Matched MatchBox(E13BCharRecord box, bool reference, bool inkOnly) {
    brm::micr::optical::UseReferencePaths(reference);
    if (inkOnly)
        box.confidence = CheckPositiveVectorCharacter(&box) * 10 + box.confidence;
    else
        CheckVectorCharacter(&box);
    brm::micr::optical::UseReferencePaths(false);
    return {box.code, box.confidence, iFoundMicrX, iFoundMicrY};
}

// The vector matchings work out a vector's gaps for a whole row of placements at once; walking
// each placement on its own must read every box alike, moved about and on disturbed lines at every
// resolution, and so must the whole reader.
TEST_F(OpticalMatching, RowAtOnceMatchingAgreesWithPlacementByPlacement) {
    int boxes = 0;
    for (int dpi : {200, 240, 300})
        for (uint32_t seed = 1; seed <= 8; ++seed) {
            e13blines::Settings settings;
            settings.dpi = dpi;
            settings.seed = 900 + seed;
            settings.disturbance = seed % 2 ? e13blines::kNoisy : e13blines::kHeavy;
            const std::vector<uint8_t> record = e13blines::Render(e13blines::CheckLine(seed), settings);
            ASSERT_EQ(LoadCheckMemoryFromMem(AsImage(record)), 0);
            CleanCheckArea(1);
            FindSimpleMicrCharacters();
            const std::vector<E13BCharRecord> found(MicrChars, MicrChars + iNumberOfMicrChars);
            for (const E13BCharRecord& at : found)
                for (int dx : {-2, 0, 3})
                    for (int dy : {-2, 0, 2}) {
                        E13BCharRecord box = at;
                        box.X1 += dx;
                        box.Y1 += dy;
                        ++boxes;
                        for (bool inkOnly : {false, true}) {
                            const Matched fast = MatchBox(box, false, inkOnly);
                            const Matched reference = MatchBox(box, true, inkOnly);
                            ASSERT_TRUE(fast == reference)
                                << dpi << " dpi, seed " << seed << ", box at " << box.X1 << "," << box.Y1
                                << (inkOnly ? " (ink only): " : ": ") << fast.code << fast.confidence << " at "
                                << fast.x << "," << fast.y << " against " << reference.code << reference.confidence
                                << " at " << reference.x << "," << reference.y;
                        }
                    }
            char line[2][256] = {}, confidence[2][256] = {};
            int result[2];
            std::vector<E13BCharRecord> chars[2];
            for (int k = 0; k < 2; ++k) {
                brm::micr::optical::UseReferencePaths(k == 1);
                result[k] = FindE13BMicrMem(AsImage(record), line[k], confidence[k]);
                chars[k].assign(MicrChars, MicrChars + iNumberOfMicrChars);
            }
            brm::micr::optical::UseReferencePaths(false);
            EXPECT_EQ(result[0], result[1]);
            EXPECT_STREQ(line[0], line[1]) << dpi << " dpi, seed " << seed;
            EXPECT_STREQ(confidence[0], confidence[1]);
            ASSERT_EQ(chars[0].size(), chars[1].size());
            EXPECT_TRUE(chars[0].empty() ||
                        std::memcmp(chars[0].data(), chars[1].data(), chars[0].size() * sizeof(E13BCharRecord)) == 0);
        }
    EXPECT_GT(boxes, 2000);
}

} // namespace
