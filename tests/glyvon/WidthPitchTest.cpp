// Character width and pitch of a line from its pieces.
#include "GlyvonTestImage.h"

#include <gtest/gtest.h>

using namespace glyvontest;

namespace {

struct Area {
    BitImage img{400, 100};
    BlockInfo* a = nullptr;
    explicit Area(uint8_t pitchMode, uint8_t direction = 0) {
        a = OCRSeg_PrepareArea(OCRSeg_PrepareSize(8, 128, 1, 0));
        const SegImage v = img.view();
        SegRect r{0, 0, 400, 100};
        SegFormat f{};
        f.slant_division = 255;
        f.pitch_mode = pitchMode;
        f.direction = direction;
        SegSizes s{};
        EXPECT_EQ(OCRSeg_InitArea(a, &v, &r, &f, &s), 0);
    }
    ~Area() { OCRSeg_FreeArea(a); }
    // A line of pieces of the given lengths, each `gap` after the previous one, all `height` high.
    LineInfo* line(const std::vector<int>& lengths, int gap, int height) {
        LineInfo* l = ocrAddLastLine(a);
        int x = 10;
        for (int w : lengths) {
            OCRSeg_AddChar(OCRSetLastChar(l) ? static_cast<void*>(OCRSetLastChar(l)) : l, static_cast<int16_t>(x), 10,
                           static_cast<int16_t>(w), static_cast<int16_t>(height));
            x += w + gap;
        }
        l->char_height = static_cast<int16_t>(height);
        l->thickness = static_cast<int16_t>(height);
        return l;
    }
};

TEST(GlyvonWidthPitch, FixedPitchLineGivesItsWidthAndPitch) {
    Area t(1);
    LineInfo* l = t.line(std::vector<int>(10, 20), 10, 30);
    EXPECT_EQ(ocrEvalAverage(l), 0);
    // 20 of 30 is class 0 at base 50; rebuilt at base 0 the histogram says 66 % of the height.
    EXPECT_EQ(l->char_width, 66 * 30 / 100);
    EXPECT_EQ(l->char_pitch, 30);
}

TEST(GlyvonWidthPitch, PiecesOfSixtyPercentAreRebuiltAtBaseZero) {
    Area t(4);
    LineInfo* l = t.line(std::vector<int>(8, 18), 12, 30);
    EXPECT_EQ(OCRSeg_FindCharWidth(l), 0);
    EXPECT_EQ(l->char_width, 18);
}

TEST(GlyvonWidthPitch, MostlyNarrowPiecesTakeTheMeanOfTheirRatios) {
    Area t(255);
    // Above the narrow width of 300 dpi (12), below half the height.
    std::vector<int> lengths(9, 13);
    lengths.push_back(25);
    LineInfo* l = t.line(lengths, 6, 30);
    EXPECT_EQ(OCRSeg_FindCharWidth(l), 0);
    EXPECT_EQ(l->char_width, (13 * 100 / 30 - 50 + 50) * 30 / 100);
}

TEST(GlyvonWidthPitch, EmptyLinesFallBackAndThePitchIsNeverBelowTheWidth) {
    Area t(255);
    LineInfo* l = t.line({}, 0, 30);
    EXPECT_EQ(ocrEvalAverage(l), 0);
    EXPECT_EQ(l->char_width, 30 * 100 / 90);
    EXPECT_EQ(l->char_pitch, l->char_width * 120 / 100);
    EXPECT_EQ(OCRSeg_FindCharWidth(nullptr), 501);
    EXPECT_EQ(OCRSeg_FindCharPitch(t.a), 502);

    // No height and no pieces: nothing to measure, nothing divides by zero.
    LineInfo* z = t.line({}, 0, 0);
    EXPECT_EQ(ocrEvalAverage(z), 0);
    EXPECT_EQ(z->char_width, 0);
    EXPECT_EQ(z->char_pitch, 0);
    // Pieces added without a height: it is taken from the pieces.
    LineInfo* p = t.line({20, 20, 20}, 10, 30);
    p->char_height = 0;
    EXPECT_EQ(ocrEvalAverage(p), 0);
    EXPECT_EQ(p->char_height, 30);
    EXPECT_GE(p->char_pitch, p->char_width);
    EXPECT_GT(p->char_width, 0);
}

TEST(GlyvonWidthPitch, AShortLineBorrowsThePitchOfASimilarEarlierLine) {
    Area t(255);
    LineInfo* first = t.line(std::vector<int>(10, 30), 13, 30);
    ASSERT_EQ(ocrEvalAverage(first), 0);
    EXPECT_EQ(first->char_width, 30);
    EXPECT_EQ(first->char_pitch, 43);
    // One piece a little wider than the height: no estimator finds a pitch of its own.
    LineInfo* shortLine = t.line({34}, 0, 30);
    ASSERT_EQ(ocrEvalAverage(shortLine), 0);
    EXPECT_EQ(shortLine->char_width, (63 + 50) * 30 / 100);
    EXPECT_EQ(shortLine->char_pitch, 43);
    // The first line of a block never borrows.
    Area u(255);
    LineInfo* alone = u.line({34}, 0, 30);
    ASSERT_EQ(ocrEvalAverage(alone), 0);
    EXPECT_EQ(alone->char_pitch, alone->char_width * 120 / 100);
}

// When no two regular pieces stand side by side the pitch comes from the later estimators in turn:
// the close gaps, the gap histogram, and the span histogram, which also replaces the width.
TEST(GlyvonWidthPitch, PitchEstimatorsTakeOverInTurn) {
    struct Case {
        const char* what;
        std::vector<int> lengths;  // of the pieces, 30 high
        std::vector<int> gaps;     // after each piece, repeated
        bool earlierLine;          // below a line of ten pieces 30 wide and 13 apart (width 30, pitch 43)
        int width, pitch;
    };
    const std::vector<Case> cases = {
        // 20 is no regular piece: each 30 has a close gap of 6, less half of what its 20 lacks of the width.
        {"close gaps", {20, 30, 20, 30, 20, 30, 20, 30, 20, 30}, {6}, false, 30, 30 + (6 - (30 - 20) / 2)},
        // The 6s lie below the narrow width; each 30 after the first is 9 after one: 30 % of the height.
        {"gap histogram", {30, 6, 30, 6, 30, 6, 30, 6, 30, 6}, {4, 9}, false, 30, 30 + 30 * 30 / 100 + 1},
        {"gap histogram of a short line before the earlier line's pitch", {30, 6, 30, 6, 30}, {4, 9}, true, 30,
         30 + 30 * 30 / 100 + 1},
        // Touching pieces below the narrow width: no width of their own (30 / 0.9), no gaps. Spans of four
        // pieces end 20 after the largest length: 66 % of the height.
        {"span histogram", std::vector<int>(10, 10), {0}, false, 10, 66 * 30 / 100 + 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Area t(255);
        if (c.earlierLine) {
            LineInfo* e = t.line(std::vector<int>(10, 30), 13, 30);
            ASSERT_EQ(ocrEvalAverage(e), 0);
            ASSERT_EQ(e->char_pitch, 43);
        }
        LineInfo* l = ocrAddLastLine(t.a);
        void* at = l;
        int x = 10;
        for (size_t k = 0; k < c.lengths.size(); ++k) {
            at = OCRSeg_AddChar(at, static_cast<int16_t>(x), 10, static_cast<int16_t>(c.lengths[k]), 30);
            x += c.lengths[k] + c.gaps[k % c.gaps.size()];
        }
        l->char_height = 30;
        l->thickness = 30;
        ASSERT_EQ(ocrEvalAverage(l), 0);
        EXPECT_EQ(l->char_width, c.width);
        EXPECT_EQ(l->char_pitch, c.pitch);
    }
}

TEST(GlyvonWidthPitch, SquareCellsMergeTheBrokenPartsOfACharacter) {
    Area t(3);
    LineInfo* l = ocrAddLastLine(t.a);
    l->char_height = 30;
    l->thickness = 30;
    CharInfo* a = OCRSeg_AddChar(l, 10, 10, 10, 30);
    CharInfo* b = OCRSeg_AddChar(a, 22, 10, 10, 30);  // centres 12 apart, below 0.55 of 30
    OCRSeg_AddChar(b, 60, 10, 22, 30);
    ASSERT_EQ(OCRSeg_FindCharWidth(l), 0);
    EXPECT_EQ(l->char_count, 2);
    EXPECT_EQ(l->first_char->width, 22);
    EXPECT_EQ(checkTree(t.a), "");
}

}  // namespace

namespace {

TEST(GlyvonWidthPitch, ViterbiFormMeasuresPairedPiecesAsUnits) {
    // Each character cut into halves of 9 with a gap of 2, paired through the work fields.
    Area t(255);
    LineInfo* l = ocrAddLastLine(t.a);
    l->char_height = 30;
    l->thickness = 30;
    void* at = l;
    for (int k = 0; k < 8; ++k) {
        CharInfo* half = OCRSeg_AddChar(at, static_cast<int16_t>(10 + 30 * k), 10, 9, 30);
        half->work = 1;
        at = OCRSeg_AddChar(half, static_cast<int16_t>(21 + 30 * k), 10, 9, 30);
    }
    l->char_width = 20;
    ASSERT_EQ(OCRSeg_FindCharPitch_for_Viterbi(l), 0);
    // Centre distance 19 between units plus half the inner distances (11) of both units.
    EXPECT_EQ(l->char_pitch, 19 + 11 / 2 + 11 / 2);
    for (CharInfo* c = l->first_char; c; c = c->next_char) EXPECT_EQ(c->work, 0);
    EXPECT_EQ(OCRSeg_FindCharPitch_for_Viterbi(t.a), 502);
    EXPECT_EQ(OCRSeg_FindCharWidth_for_Viterbi(nullptr), 501);
}

}  // namespace
