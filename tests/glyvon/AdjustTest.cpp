// The steps of the line adjustment on small hand-made lines: pitch division, averages, grouping,
// try-adjust, ruby pick, frame reduction, division by column statistics and the adjustment itself.
#include "GlyvonTestImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

using namespace glyvontest;

namespace {

// An open block over an image, with one line whose pieces are given as rectangles (their ink drawn
// as filled blocks unless told otherwise).
struct LineFixture {
    BitImage img;
    BlockInfo* a = nullptr;
    std::vector<uint8_t> work;
    LineInfo* line = nullptr;
    explicit LineFixture(int w = 600, int h = 120, uint8_t direction = 0, uint8_t pitchMode = 0, int resolution = 300,
                         int candidates = 2)
        : img(w, h, 0, resolution) {
        a = OCRSeg_PrepareArea(OCRSeg_PrepareSize(16, 512, 2, candidates));
        SegFormat f{};
        f.slant_division = 255;
        f.direction = direction;
        f.pitch_mode = pitchMode;
        f.candidate_count = static_cast<uint8_t>(candidates);
        SegSizes s{};
        const SegImage v = img.view();
        SegRect r{0, 0, w, h};
        EXPECT_EQ(OCRSeg_InitArea(a, &v, &r, &f, &s), 0);
        work.resize(OCRSeg_OpenWorkSize(&v) + 4096);
        SegBuffer buf{work.data(), 0, work.size()};
        EXPECT_EQ(OCRSeg_OpenBlock(a, &buf, 1), 0);
        line = ocrAddLastLine(a);
        line->start = 0;
        line->end = static_cast<int16_t>((direction == 0 ? w : h) - 1);
    }
    ~LineFixture() { OCRSeg_FreeArea(a); }
    CharInfo* add(int x, int y, int w, int h, bool ink = true) {
        if (ink) img.fill(x, y, w, h);
        CharInfo* c = ocrAddLastChar(line);
        if (a->direction == 0) ocrhSetCharData(c, static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(w), static_cast<int16_t>(h));
        else ocrvSetCharData(c, static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(w), static_cast<int16_t>(h));
        return c;
    }
    void measures(int W, int P, int T = 40) {
        line->char_width = static_cast<int16_t>(W);
        line->char_pitch = static_cast<int16_t>(P);
        line->thickness = static_cast<int16_t>(T);
        line->char_height = static_cast<int16_t>(T);
    }
    std::vector<CharInfo*> chars() {
        std::vector<CharInfo*> v;
        for (CharInfo* c = line->first_char; c; c = c->next_char) v.push_back(c);
        return v;
    }
};

// ---- pitch division of horizontal lines ----

TEST(GlyvonPitch, GapRestartAndMark) {
    LineFixture f;
    f.measures(20, 24);
    f.line->spacing_mode = 1;
    CharInfo* full = f.add(0, 10, 20, 30);
    full->kind = 0;
    CharInfo* far = f.add(60, 10, 18, 30);
    far->kind = 2;
    CharInfo* mark = f.add(84, 30, 4, 6);
    mark->kind = 4;
    CharInfo* after = f.add(110, 10, 19, 30);
    after->kind = 2;
    EXPECT_EQ(ocrhPitchFromFront(f.line, far, after, 4, 22), 0);
    EXPECT_EQ(far->pitch_mark, 2);
    EXPECT_EQ(far->num_from, 1);
    EXPECT_EQ(mark->num_from, 1);
    EXPECT_EQ(mark->num_to, 1);
    EXPECT_EQ(after->num_from, 1);
    EXPECT_EQ(checkTree(f.a), "");
}

TEST(GlyvonPitch, OverWidePieceCutOverWholePitches) {
    struct Case {
        uint8_t divideSwitch;
        int parts;
    } cases[] = {{1, 2}, {255, 1}};
    for (const Case& cs : cases) {
        LineFixture f;
        f.a->divide_switch = cs.divideSwitch;
        f.measures(20, 24);
        f.line->spacing_mode = 1;
        CharInfo* full = f.add(0, 10, 20, 30);
        full->kind = 0;
        // Two glyph blocks joined by a bridge, 2.1 pitches from the cell start.
        CharInfo* wide = f.add(24, 10, 48, 30, false);
        f.img.fill(26, 10, 18, 30);
        f.img.fill(44, 20, 8, 2);
        f.img.fill(52, 10, 18, 30);
        wide->kind = 5;
        EXPECT_EQ(ocrhPitchFromFront(f.line, wide, wide, 4, 22), 0);
        const auto cs2 = f.chars();
        ASSERT_EQ(cs2.size(), 1u + cs.parts) << int(cs.divideSwitch);
        if (cs.parts == 2) {
            EXPECT_EQ(cs2[1]->x, 24);
            EXPECT_EQ(cs2[2]->x + cs2[2]->width, 72);
            EXPECT_NE(cs2[1]->kind, 5);
        }
        EXPECT_EQ(checkTree(f.a), "");
    }
}

// The third form measures an over-wide piece together with its successor, also when that is the
// character after the run.
TEST(GlyvonPitch, OverWidePieceMeasuredWithTheCharacterAfterTheRun) {
    LineFixture f;
    f.measures(20, 24);
    f.line->spacing_mode = 1;
    f.add(0, 10, 20, 30)->kind = 0;
    CharInfo* c = f.add(21, 10, 36, 30);
    c->kind = 5;
    f.add(59, 10, 12, 30)->kind = 0;
    ASSERT_EQ(ocrhPitchFromFront(f.line, c, c, 4, 26), 0);
    const auto cs = f.chars();
    ASSERT_EQ(cs.size(), 4u);
    EXPECT_EQ(cs[1]->x, 21);
    EXPECT_EQ(cs[1]->width, 25);
    EXPECT_EQ(cs[2]->x, 46);
    EXPECT_EQ(cs[2]->x + cs[2]->width, 57);
    EXPECT_EQ(checkTree(f.a), "");
}

// A length about 2.1 pitches from the cell start is cut over exactly two pitches: those ending at the
// piece's right edge, or the whole group when the group is wider than two pitches.
TEST(GlyvonPitch, OverWidePieceOfTwoPitchesAndATenthIsCutOverTwoPitches) {
    struct Case {
        const char* what;
        bool smallBefore;  // a piece 3 wide opens the group at 21
        int x, width;      // of the over-wide piece; its ink two blocks bridged around column 46
        int cut;           // the first column of the right part
    };
    const std::vector<Case> cases = {
        // 50 from the cell start 20; the two pitches 22 .. 70 halve at 46 (from the cell start 45,
        // from the piece 47).
        {"alone", false, 24, 46, 46},
        // 51 from the cell start; the group 21 .. 71 is wider than 48 and halves at 46.
        {"after a small piece", true, 25, 46, 46},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LineFixture f;
        f.measures(20, 24);
        f.line->spacing_mode = 1;
        f.add(0, 10, 20, 30)->kind = 0;
        CharInfo* first = nullptr;
        if (c.smallBefore) {
            first = f.add(21, 10, 3, 30);
            first->kind = 2;
        }
        CharInfo* wide = f.add(c.x, 10, c.width, 30, false);
        wide->kind = 5;
        f.img.fill(c.x, 10, 44 - c.x, 30);
        f.img.fill(44, 20, 4, 2);
        f.img.fill(48, 10, c.x + c.width - 48, 30);
        ASSERT_EQ(ocrhPitchFromFront(f.line, first ? first : wide, wide, 4, 26), 0);
        const auto cs = f.chars();
        ASSERT_EQ(cs.size(), c.smallBefore ? 4u : 3u);
        const CharInfo* left = cs[cs.size() - 2];
        const CharInfo* right = cs.back();
        EXPECT_EQ(left->x, c.x);
        EXPECT_EQ(left->x + left->width, c.cut);
        EXPECT_EQ(right->x, c.cut);
        EXPECT_EQ(right->x + right->width, c.x + c.width);
        EXPECT_EQ(checkTree(f.a), "");
    }
}

// A mark closes the group before it and stands alone as one character.
TEST(GlyvonPitch, MarkClosesTheGroupBeforeIt) {
    LineFixture f;
    f.measures(20, 24);
    f.line->spacing_mode = 1;
    f.add(0, 10, 20, 30)->kind = 0;
    CharInfo* a = f.add(22, 10, 8, 30);
    CharInfo* b = f.add(32, 10, 8, 30);
    CharInfo* mark = f.add(44, 35, 3, 3);
    CharInfo* d = f.add(50, 10, 19, 30);
    a->kind = b->kind = d->kind = 2;
    mark->kind = 4;
    ASSERT_EQ(ocrhPitchFromFront(f.line, a, d, 4, 26), 0);
    EXPECT_EQ(a->num_from, 2);
    EXPECT_EQ(b->num_from, 2);
    EXPECT_EQ(mark->num_from, 1);
    EXPECT_EQ(mark->num_to, 1);
    EXPECT_EQ(d->num_from, 1);
}

// No node for a further part: the division stops with the parts made, the last one taking the rest
// of the piece, and the pitch division passes the failure on.
TEST(GlyvonPitch, NodeStoreRunningOutKeepsThePartsMade) {
    LineFixture f;
    f.measures(20, 24);
    f.line->spacing_mode = 1;
    f.add(0, 10, 20, 30)->kind = 0;
    CharInfo* wide = f.add(24, 10, 72, 30);  // three pitches
    wide->kind = 5;
    const uint64_t charSize = sizeof(CharInfo) + 4u * f.a->candidate_count;
    while (f.a->high_mark - f.a->low_mark >= 2 * charSize) ASSERT_NE(OCRSeg_GetNewCharArea(f.a), nullptr);
    EXPECT_EQ(ocrhPitchFromFront(f.line, wide, wide, 4, 26), 710);
    const auto cs = f.chars();
    ASSERT_EQ(cs.size(), 3u);
    EXPECT_EQ(cs[1]->x, 24);
    EXPECT_EQ(cs[1]->width, 24);
    EXPECT_EQ(cs[2]->x, 48);
    EXPECT_EQ(cs[2]->x + cs[2]->width, 96);
    EXPECT_EQ(cs[2]->height, 30);
    EXPECT_EQ(checkTree(f.a), "");
}

TEST(GlyvonPitch, GroupWiderThanTheAveragePitch) {
    LineFixture f;
    f.measures(20, 24);
    f.line->spacing_mode = 1;
    CharInfo* full = f.add(0, 10, 20, 30);
    full->kind = 0;
    CharInfo* a = f.add(22, 10, 8, 30);
    a->kind = 2;
    CharInfo* b = f.add(31, 10, 24, 30);
    b->kind = 2;
    EXPECT_EQ(ocrhPitchFromFront(f.line, a, b, 4, 22), 0);
    EXPECT_EQ(a->kind, 7);
}

TEST(GlyvonPitch, EqualDivisionDropsAnEmptyPart) {
    LineFixture f;
    f.measures(20, 24);
    CharInfo* p = f.add(10, 10, 60, 30, false);
    f.img.fill(10, 10, 38, 30);  // the last third holds no ink
    int k = 3;
    EXPECT_EQ(ocrhDivEqual(10, 60, p, &k, 20), 0);
    EXPECT_EQ(k, 2);
    const auto cs = f.chars();
    ASSERT_EQ(cs.size(), 2u);
    EXPECT_EQ(cs[0]->width, 20);
    EXPECT_EQ(cs[1]->x, 30);
    int one = 1;
    EXPECT_EQ(ocrhDivEqual(10, 60, p, &one, 20), 0);
    EXPECT_EQ(one, 1);
    EXPECT_EQ(nCutBlock(p, 20), 30601);
}

TEST(GlyvonPitch, FixedPitchCentres) {
    LineFixture f;
    f.measures(20, 30);
    CharInfo* a = f.add(0, 10, 20, 30);
    a->kind = 0;
    CharInfo* b = f.add(31, 10, 20, 30);  // centre 41, grid 40: within W/10
    b->kind = 2;
    CharInfo* c = f.add(52, 10, 6, 30);  // the grid point 70 passes it by
    c->kind = 3;
    CharInfo* d = f.add(95, 10, 20, 30);  // centre 105, grid 100: 5 off, kind 2
    d->kind = 2;
    EXPECT_EQ(ocrhPitchFromFrontFixedPitch(f.line, a, nullptr, 0, 0), 0);
    auto centre = [](const CharInfo* x) {
        int16_t v;
        std::memcpy(&v, x->reserved, 2);
        return v;
    };
    EXPECT_EQ(centre(a), 10);
    EXPECT_EQ(centre(b), 41);
    EXPECT_EQ(centre(c), 0);
    EXPECT_EQ(centre(d), 101);
}

// ---- averages ----

TEST(GlyvonAverages, PitchModeFourNeverDivides) {
    for (uint8_t mode : {uint8_t(4), uint8_t(1)}) {
        LineFixture f(600, 120, 0, mode);
        for (int k = 0; k < 8; ++k) f.add(20 + 30 * k, 20, 20, 40);
        // Two glyphs touching through a bridge.
        f.add(300, 20, 56, 40, false);
        f.img.fill(300, 20, 24, 40);
        f.img.fill(324, 55, 8, 3);
        f.img.fill(332, 20, 24, 40);
        EXPECT_EQ(ocrSetAverage(f.line), 0);
        if (mode == 4) {
            EXPECT_EQ(f.line->char_count, 9);
        } else {
            EXPECT_GE(f.line->char_count, 9);
        }
        EXPECT_EQ(checkTree(f.a), "");
    }
}

// An underlined word becomes its letters (four parts or more): the check stops there, the averages
// are estimated again and the check runs again, so the overlapping pair after the word is cut too.
TEST(GlyvonAverages, ADivisionIntoManyPartsIsFollowedByAnotherCheck) {
    LineFixture f(700, 60);
    f.a->divide_switch = 1;
    for (int k = 0; k < 8; ++k) f.add(20 + 30 * k, 10, 20, 30);
    int letters = 0;
    for (int x = 300; x + 4 < 496; x += 12, ++letters) f.img.fill(x, 12, 3, 20);
    f.img.fill(296, 37, 200, 3);
    f.add(296, 10, 200, 30, false);
    // Two characters whose ink overlaps in the projection, separable at column 542 in every band.
    f.img.fill(520, 10, 20, 20);
    f.img.fill(520, 30, 22, 10);
    f.img.fill(541, 10, 20, 10);
    f.img.fill(542, 20, 19, 10);
    f.img.fill(543, 30, 18, 10);
    f.add(520, 10, 41, 30, false);
    f.line->thickness = 30;
    f.line->char_height = 30;
    EXPECT_EQ(ocrSetAverage(f.line), 0);
    const auto cs = f.chars();
    ASSERT_EQ(cs.size(), 8u + letters + 2);
    EXPECT_EQ(cs[8]->width, 3);
    EXPECT_EQ(cs[cs.size() - 2]->x, 520);
    EXPECT_EQ(cs.back()->x, 542);
    EXPECT_EQ(cs.back()->x + cs.back()->width, 561);
    EXPECT_EQ(checkTree(f.a), "");
}

TEST(GlyvonAverages, SegmentCheckLimits) {
    LineFixture f;
    f.measures(20, 24);
    f.add(10, 10, 26, 30);  // 1.3 W: not handed on
    EXPECT_EQ(hSegmentCheck(f.line), 0);
    EXPECT_EQ(f.line->char_count, 1);
    f.line->char_width = 0;
    EXPECT_EQ(hSegmentCheck(f.line), 0);
}

// The same separable pair is handed to the division only when it is wider than 1.3 times the width
// (1.1 times in the Viterbi form).
TEST(GlyvonAverages, SegmentChecksHandOnOnlyPiecesAboveTheirLimit) {
    struct Case {
        bool viterbi;
        int width;
        int pieces;  // after the check
    };
    // The overlapping pair is 41 wide (41 > 31 * 13 / 10 = 40, not > 32 * 13 / 10 = 41); the two
    // blocks are 35 wide (35 > 31 * 11 / 10 = 34, not > 32 * 11 / 10 = 35).
    const Case cases[] = {{false, 31, 2}, {false, 32, 1}, {true, 31, 2}, {true, 32, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.viterbi ? "viterbi, width " : "width ") << c.width);
        LineFixture f(200, 60);
        f.a->divide_switch = 1;
        f.measures(c.width, c.width + 4, 30);
        if (c.viterbi) {
            f.img.fill(10, 10, 16, 30);
            f.img.fill(29, 10, 16, 30);
            f.add(10, 10, 35, 30, false);
            EXPECT_EQ(hSegmentCheck_for_Viterbi(f.line), c.pieces == 2 ? 30802 : 0);
        } else {
            f.img.fill(10, 10, 20, 20);
            f.img.fill(10, 30, 22, 10);
            f.img.fill(31, 10, 20, 10);
            f.img.fill(32, 20, 19, 10);
            f.img.fill(33, 30, 18, 10);
            f.add(10, 10, 41, 30, false);
            EXPECT_EQ(hSegmentCheck(f.line), c.pieces == 2 ? 30801 : 0);
        }
        EXPECT_EQ(f.line->char_count, c.pieces);
        EXPECT_EQ(checkTree(f.a), "");
    }
}

TEST(GlyvonAverages, ViterbiMergesNarrowNeighbours) {
    LineFixture f;
    f.measures(20, 24);
    // Two pieces of one blob, each narrower than 0.9 W, joint span 25: between 1.1 W and 1.6 W.
    f.img.fill(10, 10, 25, 30);
    CharInfo* a = f.add(10, 10, 12, 30, false);
    f.add(23, 10, 12, 30, false);
    f.add(60, 10, 20, 30);
    EXPECT_EQ(hSegmentCheck_for_Viterbi(f.line), 0);
    EXPECT_EQ(a->width, 25);
    EXPECT_EQ(f.line->char_count, 2);
    EXPECT_EQ(checkTree(f.a), "");
}

TEST(GlyvonAverages, ContainedPieceDeletedBeforeTheCharacterCheck) {
    LineFixture f;
    f.measures(20, 24);
    f.add(10, 10, 20, 30);
    f.add(14, 12, 6, 6, false);
    f.add(40, 10, 20, 30);
    EXPECT_EQ(hCheckDivideChar(f.line), 0);
    EXPECT_EQ(f.line->char_count, 2);
}

TEST(GlyvonAverages, PlausiblePieces) {
    LineFixture f;
    f.measures(20, 24, 40);
    f.add(0, 0, 20, 30);   // plausible, in band
    f.add(30, 0, 30, 30);  // plausible, out of band
    f.add(70, 0, 4, 30);   // too thin for 1:4
    f.add(80, 0, 20, 10);  // not across half the line
    int in, pl, tot;
    EXPECT_EQ(glyvon::CalAveCharValueConf(f.line, false, &in, &pl, &tot, 25), 2);
    EXPECT_EQ(in, 20);
    EXPECT_EQ(pl, 50);
    EXPECT_EQ(tot, 74);
}

// Eleven pieces 40 high, every other one two glyphs joined by a bridge: the character check cuts
// them, the segment check does not. When the pieces grew that way and the gaps average more than a
// tenth of the width, the width and pitch are enlarged: toward a long earlier line that is wider,
// otherwise by 1.4.
TEST(GlyvonAverages, ViterbiLineOverDividedByTheCharacterCheckIsWidened) {
    struct Case {
        const char* what;
        int gap;
        int earlierWidth, earlierPitch;  // of an earlier line of 21 pieces as thick, 0: none
        int width, pitch;
    };
    // Estimated from the pieces: width 24, pitch 34 (25 with gaps of 1).
    const std::vector<Case> cases = {
        {"no earlier line", 10, 0, 0, 24 * 14 / 10, 34 * 14 / 10},
        {"a wider earlier line", 10, 60, 70, (24 + 4 * 60) / 5, (34 + 4 * 70) / 5},
        {"a narrower earlier line", 10, 10, 12, 24 * 14 / 10, 34 * 14 / 10},
        {"gaps of a tenth of the width or less", 1, 0, 0, 24, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LineFixture f(900, 120);
        if (c.earlierWidth) {
            LineInfo* e = f.line;
            for (int k = 0; k < 21; ++k) f.add(10 + 40 * k, 5, 30, 30, false);
            e->char_width = static_cast<int16_t>(c.earlierWidth);
            e->char_pitch = static_cast<int16_t>(c.earlierPitch);
            e->thickness = 40;
            e->char_height = 50;  // too unlike for the correction by a wide earlier line
            f.line = ocrAddLastLine(f.a);
            f.line->start = 0;
            f.line->end = 899;
        }
        int x = 20;
        for (int k = 0; k < 11; ++k) {
            if (k % 2 == 1) {
                f.img.fill(x, 60, 25, 40);
                f.img.fill(x + 25, 95, 5, 2);
                f.img.fill(x + 30, 60, 25, 40);
                f.add(x, 60, 55, 40, false);
                x += 55 + c.gap;
            } else {
                f.add(x, 60, 25, 40);
                x += 25 + c.gap;
            }
        }
        f.line->thickness = 40;
        f.line->char_height = 40;
        EXPECT_EQ(ocrSetAverage_for_Viterbi(f.line), 0);
        EXPECT_GT(7 * (f.line->char_count - 11), 3 * 11);
        EXPECT_EQ(f.line->char_width, c.width);
        EXPECT_EQ(f.line->char_pitch, c.pitch);
        EXPECT_EQ(checkTree(f.a), "");
    }
}

// ---- grouping ----

struct RecordingOps {
    static inline std::vector<std::pair<CharInfo*, CharInfo*>> front, rear;
    static int onFront(LineInfo*, CharInfo* a, CharInfo* b, int, int) {
        front.push_back({a, b});
        return 0;
    }
    static int onRear(LineInfo*, CharInfo* a, CharInfo* b, int, int) {
        rear.push_back({a, b});
        return 0;
    }
    static AdjustOps table() {
        front.clear();
        rear.clear();
        AdjustOps ops{};
        ops.pitch_from_front = onFront;
        ops.pitch_from_rear = onRear;
        return ops;
    }
};

TEST(GlyvonGrouping, SpacingModeAndKinds) {
    struct Case {
        int P, mode;
    } spacing[] = {{20 + (7 * 20 + 50) / 100, 2}, {20 + (7 * 20 + 50) / 100 + 1, 1}};
    for (const Case& c : spacing) {
        LineFixture f;
        f.measures(20, c.P);
        f.add(0, 10, 20, 30);
        const AdjustOps ops = RecordingOps::table();
        EXPECT_EQ(hGroupingBlock(f.line, &ops), 0);
        EXPECT_EQ(f.line->spacing_mode, c.mode) << c.P;
    }
    struct Kind {
        int width, kind;
    } kinds[] = {{90, 0}, {110, 0}, {120, 1}, {121, 5}, {89, 2}};
    for (const Kind& k : kinds) {
        LineFixture f;
        f.measures(100, 130);
        CharInfo* c = f.add(10, 5, k.width, 100);
        const AdjustOps ops = RecordingOps::table();
        hGroupingBlock(f.line, &ops);
        EXPECT_EQ(c->kind, k.kind) << k.width;
    }
}

TEST(GlyvonGrouping, MarksAndTheWholeLineWithoutFullSizePieces) {
    LineFixture f;
    f.measures(20, 24);
    CharInfo* body = f.add(0, 10, 14, 30);
    CharInfo* comma = f.add(16, 32, 4, 6);  // in the lower half of its predecessor
    const AdjustOps ops = RecordingOps::table();
    EXPECT_EQ(hGroupingBlock(f.line, &ops), 0);
    EXPECT_EQ(comma->kind, 4);
    EXPECT_EQ(body->kind, 2);
    ASSERT_EQ(RecordingOps::front.size(), 1u);
    EXPECT_EQ(RecordingOps::front[0].first, nullptr);
    EXPECT_TRUE(RecordingOps::rear.empty());
}

TEST(GlyvonGrouping, GridFitAndJoinPatterns) {
    LineFixture f;
    f.measures(20, 24);
    CharInfo* only = f.add(0, 10, 20, 30);
    std::memset(only->reserved, 0, 4);
    int16_t centre = 10;
    std::memcpy(only->reserved, &centre, 2);
    double p = 0, o = 0;
    EXPECT_EQ(minsqar(f.line, &p, &o), -1);
    for (int k = 1; k < 9; ++k) f.add(k * 12, 10, 10, 30);
    EXPECT_EQ(hGroupingBlock_for_Viterbi(f.line), 0);
    for (CharInfo* c : f.chars()) {
        int a, b;
        OCRSeg_GetJoinPattern(c, &a, &b);
        EXPECT_LE(a, 5);
        EXPECT_EQ(a, b);
    }
}

TEST(GlyvonGrouping, VerticalRunsByPitch) {
    struct Case {
        int height, parts;
    } cases[] = {{48, 2}, {19, 1}};
    for (const Case& c : cases) {
        LineFixture f(120, 300, 1);
        f.measures(20, 24, 30);
        CharInfo* a = f.add(40, 10, 24, 20);
        CharInfo* tall = f.add(40, 40, 24, c.height, false);
        f.img.fill(40, 40, 24, c.height / 2 - 2);
        f.img.fill(40, 40 + c.height / 2, 24, c.height - c.height / 2);
        (void)a;
        EXPECT_EQ(vGroupingBlock(f.line), 0);
        EXPECT_EQ(f.line->char_count, 1 + c.parts) << c.height;
        if (c.parts == 2) {
            EXPECT_EQ(tall->num_to, 1);
        }
        EXPECT_EQ(checkTree(f.a), "");
    }
}

TEST(GlyvonGrouping, ASmallPieceEndingAVerticalLinePairsWithTheCharacterBeforeIt) {
    // W 20: a full-size character 18 high, then a small last piece; they pair when the extent from
    // the character's start to the piece's end is below 22, or below 24 with the piece at most 2
    // from the character.
    struct Case {
        int space, height;
        bool paired;
    } cases[] = {{1, 4, true}, {3, 2, false}, {1, 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "space " << c.space << ", height " << c.height);
        LineFixture f(120, 300, 1);
        f.measures(20, 24, 30);
        CharInfo* q = f.add(40, 10, 24, 18);
        CharInfo* s = f.add(44, 28 + c.space, 8, c.height);
        EXPECT_EQ(vGroupingBlock(f.line), 0);
        EXPECT_EQ(s->kind, 7);
        EXPECT_EQ(std::vector<int>({q->num_from, q->num_to, s->num_from, s->num_to}),
                  c.paired ? std::vector<int>({2, 1, 2, 1}) : std::vector<int>({1, 1, 0, 0}));
    }
}

TEST(GlyvonGrouping, AMarkBeforeACloserPieceBecomesSmallAndPairsWithIt) {
    // W 20, P 24: spaced, the close-gap threshold is 2; the piece after the comma is 1 away.
    LineFixture f;
    f.measures(20, 24);
    f.add(0, 10, 14, 30);
    CharInfo* comma = f.add(16, 32, 4, 6);
    CharInfo* next = f.add(21, 10, 20, 30);
    const AdjustOps ops = RecordingOps::table();
    EXPECT_EQ(hGroupingBlock(f.line, &ops), 0);
    EXPECT_EQ(comma->kind, 3);
    EXPECT_EQ(next->group_order, 1);
    EXPECT_EQ(std::vector<int>({comma->num_from, comma->num_to, next->num_from, next->num_to}), std::vector<int>({2, 1, 2, 1}));
    ASSERT_EQ(RecordingOps::rear.size(), 1u);
    EXPECT_EQ(RecordingOps::rear[0].second, comma);
}

TEST(GlyvonGrouping, DirectionTwoMarksLieInTheLeftHalfOfTheCharacterBefore) {
    struct Case {
        int x, kind;
    } cases[] = {{42, 4}, {60, 3}};
    for (const Case& c : cases) {
        LineFixture f(200, 400, 2);
        f.measures(30, 34, 30);
        f.add(40, 10, 30, 30);
        CharInfo* small = f.add(c.x, 42, 6, 6);
        EXPECT_EQ(ocrvGroupingBlock_RDD(f.line), 0);
        EXPECT_EQ(small->kind, c.kind) << c.x;
    }
}

TEST(GlyvonGrouping, DirectionTwoLineWithoutAFullSizePieceIsNotDivided) {
    LineFixture f(200, 400, 2);
    f.measures(30, 34, 30);
    CharInfo* c = f.add(40, 10, 30, 68);  // two pitches long
    EXPECT_EQ(ocrvGroupingBlock_RDD(f.line), 0);
    EXPECT_EQ(c->kind, 5);
    EXPECT_EQ(f.line->char_count, 1);
    EXPECT_EQ(std::vector<int>({c->y, c->height, c->num_from, c->num_to}), std::vector<int>({10, 68, 0, 0}));
}

TEST(GlyvonGrouping, JoinPatternsOfModeFourAndVerticalViterbi) {
    struct Case {
        int thickness;
        std::vector<int> xs, patterns;
    } cases[] = {
        // Within x + 52 and at most 13 apart; the last is 14 away.
        {40, {0, 15, 30, 45, 69}, {3, 3, 2, 1, 1}},
        // Never more than five.
        {100, {0, 15, 30, 45, 60, 75}, {5, 5, 4, 3, 2, 1}},
    };
    for (const Case& c : cases) {
        LineFixture f;
        f.measures(20, 24, c.thickness);
        for (int x : c.xs) f.add(x, 10, 10, 20);
        EXPECT_EQ(hGroupingBlockFixedPitch2(f.line), 0);
        std::vector<int> got;
        for (CharInfo* p : f.chars()) {
            int a, b;
            OCRSeg_GetJoinPattern(p, &a, &b);
            EXPECT_EQ(a, b);
            got.push_back(a);
        }
        EXPECT_EQ(got, c.patterns) << c.thickness;
    }
    // P 24: pieces ending within y + 26 form one character.
    LineFixture f(120, 300, 1);
    f.measures(20, 24, 30);
    for (int y : {0, 12, 24, 60}) f.add(40, y, 20, 10);
    EXPECT_EQ(vGroupingBlock_for_Viterbi(f.line), 0);
    std::vector<int> got;
    for (CharInfo* p : f.chars()) {
        int a, b;
        OCRSeg_GetJoinPattern(p, &a, &b);
        got.push_back(a);
    }
    EXPECT_EQ(got, std::vector<int>({2, 2, 1, 1}));
}

TEST(GlyvonGrouping, ASingleVerticalPieceOfOneAndAHalfPitches) {
    // W 20, P 24, a run 36 long (e 15): a piece under 1.8 widths is left alone; one of two widths
    // is cut into two characters.
    struct Case {
        int height, numTo, count;
    } cases[] = {{30, 0, 1}, {40, 1, 2}};
    for (const Case& c : cases) {
        LineFixture f(120, 300, 1);
        f.measures(20, 24, 30);
        CharInfo* p = f.add(40, 10, 20, c.height);
        EXPECT_EQ(vPitchCheck(10, 46, 1, p, p, f.line), 0);
        EXPECT_EQ(p->num_to, c.numTo) << c.height;
        EXPECT_EQ(f.line->char_count, c.count) << c.height;
        int covered = 0;
        for (CharInfo* k : f.chars()) covered += k->height;
        EXPECT_EQ(covered, c.height) << c.height;
    }
}

// ---- try-adjust ----

TEST(GlyvonTryAdjust, JoinedReadings) {
    struct Case {
        int numFrom;
        uint8_t order;
        int count;
        uint32_t headPattern, joinedPattern;
        int joinedAt;
    } cases[] = {
        {3, 0, 4, 0, (1u << 16) | 3u, 0},
        {3, 1, 4, (3u << 16) | 1u, 0, 3},
        {16, 0, 3, 0, 0, -1},
        {1, 0, 3, 0, 0, -1},
    };
    for (const Case& c : cases) {
        LineFixture f;
        f.measures(20, 24);
        std::vector<CharInfo*> ps = {f.add(10, 12, 6, 20), f.add(18, 10, 6, 24), f.add(26, 14, 6, 18)};
        ps[0]->num_from = static_cast<int16_t>(c.numFrom);
        ps[0]->num_to = 1;
        ps[0]->group_order = c.order;
        ps[0]->space = 7;
        EXPECT_EQ(ocrhTryAdjust(f.line), 0);
        const auto all = f.chars();
        ASSERT_EQ(all.size(), static_cast<size_t>(c.count == 3 ? 3 : 4)) << c.numFrom;
        if (c.joinedAt < 0) continue;
        EXPECT_EQ(ps[0]->join_pattern, c.headPattern);
        CharInfo* j = all[static_cast<size_t>(c.joinedAt)];
        EXPECT_EQ(j->join_pattern, c.joinedPattern);
        EXPECT_EQ(j->x, 10);
        EXPECT_EQ(j->y, 10);
        EXPECT_EQ(j->width, 22);
        EXPECT_EQ(j->height, 24);
        EXPECT_EQ(j->space, 7);
        EXPECT_EQ(j->num_from, 1);
        EXPECT_EQ(checkTree(f.a), "");
    }
}

TEST(GlyvonTryAdjust, VerticalRunCollapsedAndViterbiUnchanged) {
    LineFixture f(120, 300, 1);
    f.measures(20, 24);
    CharInfo* a = f.add(40, 10, 20, 8);
    CharInfo* b = f.add(40, 20, 20, 8);
    a->num_from = b->num_from = 2;
    a->num_to = b->num_to = 1;
    EXPECT_EQ(ocrvTryAdjust(f.line), 0);
    ASSERT_EQ(f.line->char_count, 1);
    CharInfo* j = f.line->first_char;
    EXPECT_EQ(j->kind, 6);
    EXPECT_EQ(OCRSeg_GetVoidChar(j), a);
    EXPECT_EQ(j->height, 18);
    EXPECT_EQ(checkTree(f.a), "");
    EXPECT_EQ(ocrhvTryAdjust_for_Viterbi(f.line), 0);
    EXPECT_EQ(f.line->char_count, 1);
}

// The joined node of a run takes the kind its pieces combine to.
TEST(GlyvonTryAdjust, JoinedNodeCombinesTheKindsOfItsPieces) {
    struct Case {
        uint8_t first, second, joined;
    } cases[] = {
        {0, 3, 2}, {3, 3, 3}, {3, 1, 1}, {5, 2, 5}, {2, 5, 5}, {1, 5, 1}, {6, 1, 6}, {4, 4, 4}, {4, 0, 2},
    };
    for (const Case& c : cases) {
        LineFixture f;
        f.measures(20, 24);
        CharInfo* a = f.add(10, 12, 6, 20);
        CharInfo* b = f.add(18, 10, 6, 24);
        a->kind = c.first;
        b->kind = c.second;
        a->num_from = 2;
        a->num_to = 1;
        ASSERT_EQ(ocrhTryAdjust(f.line), 0);
        ASSERT_EQ(f.line->first_char->join_pattern, (1u << 16) | 2u);
        EXPECT_EQ(f.line->first_char->kind, c.joined) << int(c.first) << " " << int(c.second);
    }
}

// Direction 1 keeps two readings only when one end of the run is a strong piece: the run is cut
// down to two pieces, and a joined node before them is the primary reading.
TEST(GlyvonTryAdjust, VerticalRunWithAStrongEndKeepsTwoReadings) {
    for (const bool strongFirst : {true, false}) {
        SCOPED_TRACE(strongFirst ? "strong first piece" : "strong last piece");
        LineFixture f(120, 300, 1);
        f.measures(20, 24);
        CharInfo* a = f.add(40, 10, 20, 8);
        CharInfo* b = f.add(40, 20, 20, 8);
        CharInfo* c = f.add(40, 30, 20, 8);
        a->num_from = 3;
        a->num_to = 1;
        (strongFirst ? a : c)->kind = 7;
        ASSERT_EQ(ocrvTryAdjust(f.line), 0);
        const auto all = f.chars();
        ASSERT_EQ(all.size(), 3u);
        CharInfo* J = all[0];
        CharInfo* A = all[1];
        CharInfo* B = all[2];
        EXPECT_EQ(J->join_pattern, (1u << 16) | 2u);
        EXPECT_EQ(J->kind, 6);
        EXPECT_EQ(J->y, 10);
        EXPECT_EQ(J->height, 28);
        EXPECT_EQ(A->kind, strongFirst ? 4 : 2);
        EXPECT_EQ(B->kind, strongFirst ? 2 : 4);
        EXPECT_EQ(A->num_from, 1);
        EXPECT_EQ(B->num_from, 1);
        // The two pieces that became one reading hang in a void chain behind it.
        CharInfo* merged = strongFirst ? B : A;
        EXPECT_EQ(OCRSeg_GetVoidChar(merged), strongFirst ? b : a);
        EXPECT_EQ(merged->y, strongFirst ? 20 : 10);
        EXPECT_EQ(merged->height, 18);
        EXPECT_EQ(strongFirst ? A : B, strongFirst ? a : c);
        EXPECT_EQ(checkTree(f.a), "");
    }
}

// The joined node spans the run along the line and its widest extent across it; its spacing is the
// head's, its centre distance moved by the difference of the half lengths.
TEST(GlyvonTryAdjust, JoinedNodeSpansTheRunInEitherAxis) {
    struct Case {
        uint8_t direction;
        std::array<std::array<int, 4>, 4> rects;
        std::array<int, 4> joined;
        int length, space, distance;
    } cases[] = {
        {0, {{{0, 10, 5, 20}, {10, 12, 7, 20}, {18, 10, 6, 24}, {26, 14, 5, 18}}}, {10, 10, 21, 24}, 21, 5, 18},
        {2, {{{40, 0, 20, 8}, {42, 10, 15, 7}, {38, 20, 21, 9}, {44, 31, 12, 5}}}, {38, 10, 21, 26}, 26, 2, 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.direction));
        LineFixture f(c.direction == 0 ? 600 : 120, c.direction == 0 ? 120 : 300, c.direction);
        f.measures(20, 24);
        std::vector<CharInfo*> ps;
        for (const auto& r : c.rects) ps.push_back(f.add(r[0], r[1], r[2], r[3]));
        ps[1]->num_from = 3;
        ps[1]->num_to = 1;
        ASSERT_EQ(c.direction == 0 ? ocrhTryAdjust(f.line) : ocrvTryAdjust_RDD(f.line), 0);
        const auto all = f.chars();
        ASSERT_EQ(all.size(), 5u);
        CharInfo* j = all[1];
        EXPECT_EQ(all[2], ps[1]);
        EXPECT_EQ(j->join_pattern, (1u << 16) | 3u);
        const std::array<int, 4> got{j->x, j->y, j->width, j->height};
        EXPECT_EQ(got, c.joined);
        EXPECT_EQ(j->length, c.length);
        EXPECT_EQ(j->space, c.space);
        EXPECT_EQ(j->distance, c.distance);
        EXPECT_EQ(checkTree(f.a), "");
    }
}

// A vertical run marked longer than what is left of the line is taken at its real length: two
// pieces make a pair with a joined reading before them, a lone piece stays one character.
TEST(GlyvonTryAdjust, VerticalRunCutShortByTheLineEndTakesItsRealLength) {
    struct Case {
        const char* what;
        int pieces, numFrom;
        uint8_t lastKind;
        size_t count;
    } cases[] = {
        {"two pieces marked three, strong last", 2, 3, 7, 3},
        {"two pieces marked three, last a mark", 2, 3, 4, 3},
        {"one piece marked two", 1, 2, 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LineFixture f(120, 300, 1);
        f.measures(20, 24);
        std::vector<CharInfo*> ps;
        for (int i = 0; i < c.pieces; ++i) ps.push_back(f.add(40, 10 + 10 * i, 20, 8));
        ps[0]->num_from = static_cast<int16_t>(c.numFrom);
        ps[0]->num_to = 1;
        ps.back()->kind = c.lastKind;
        ASSERT_EQ(ocrvTryAdjust(f.line), 0);
        const auto all = f.chars();
        ASSERT_EQ(all.size(), c.count);
        for (CharInfo* k : all) EXPECT_EQ(OCRSeg_GetVoidChar(k), nullptr);
        if (c.pieces == 1) {
            EXPECT_EQ(all[0], ps[0]);
            EXPECT_EQ(ps[0]->kind, 6);
            EXPECT_EQ(ps[0]->join_pattern, 0u);
        } else {
            EXPECT_EQ(all[0]->join_pattern, (1u << 16) | 2u);
            EXPECT_EQ(all[0]->y, 10);
            EXPECT_EQ(all[0]->height, 18);
            EXPECT_EQ(all[1], ps[0]);
            EXPECT_EQ(all[2], ps[1]);
            EXPECT_EQ(ps[0]->kind, 2);
            EXPECT_EQ(ps[1]->kind, 4);
        }
        EXPECT_EQ(checkTree(f.a), "");
    }
}

// ---- ruby pick and piece separation ----

TEST(GlyvonRuby, NothingToPick) {
    LineFixture f;
    f.measures(30, 34, 40);
    for (int k = 0; k < 5; ++k) f.add(10 + 34 * k, 40, 30, 30);
    EXPECT_EQ(ocrhPickRuby(f.line, 60, 30), 31101);
    EXPECT_EQ(f.line->char_count, 5);
    // A tall narrow piece without a gap abandons the pick.
    f.add(200, 0, 20, 70);
    EXPECT_EQ(ocrhPickRuby(f.line, 60, 30), 31101);
    for (CharInfo* c : f.chars()) EXPECT_EQ(c->work, 0);
}

TEST(GlyvonRuby, AnnotationBecomesALineBeforeTheMainLine) {
    LineFixture f(600, 160);
    f.measures(30, 34, 60);
    f.line->pos = 20;
    f.line->thickness = 90;
    for (int k = 0; k < 5; ++k) {
        const int x = 10 + 34 * k;
        f.add(x, 20, 30, 90, false);
        f.img.fill(x + 5, 20, 20, 10);  // annotation
        f.img.fill(x, 50, 30, 60);      // main character
    }
    const int r = ocrhPickRuby(f.line, 70, 60);
    ASSERT_EQ(r, 31102);
    LineInfo* ruby = f.line;
    LineInfo* main = ruby->next_line;
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(ruby->join_mark, 1);
    EXPECT_EQ(ruby->char_count, 5);
    EXPECT_EQ(ruby->first_char->y, 20);
    EXPECT_EQ(ruby->first_char->height, 10);
    EXPECT_EQ(main->char_count, 5);
    EXPECT_EQ(main->first_char->y, 50);
    EXPECT_EQ(main->first_char->height, 60);
    EXPECT_EQ(checkTree(f.a), "");
}

TEST(GlyvonRuby, SeparatePieceGivesTheTightInk) {
    LineFixture f;
    CharInfo* c = f.add(10, 10, 40, 40, false);
    f.img.fill(15, 20, 12, 14);
    int count = -1;
    EXPECT_EQ(OCRSeg_SeparatePiece(c, &count, 0), 0);
    ASSERT_EQ(count, 1);
    CharInfo* n = c->next_char;
    EXPECT_EQ(n->x, 15);
    EXPECT_EQ(n->y, 20);
    EXPECT_EQ(n->width, 12);
    EXPECT_EQ(n->height, 14);
    EXPECT_EQ(OCRSeg_SeparatePiece(c, nullptr, 0), 0);
    EXPECT_EQ(OCRSeg_SeparatePiece(f.line, &count, 0), 0);
    EXPECT_EQ(count, 0);
}

// ---- frame reduction ----

TEST(GlyvonFrame, Reduction) {
    {
        LineFixture f;
        f.measures(30, 34);
        f.add(10, 10, 30, 60);
        EXPECT_EQ(ocrhReduceFrame(f.line), 0);
    }
    {
        // A narrow tall piece is never examined.
        LineFixture f;
        f.measures(30, 34);
        f.add(10, 10, 30, 30);
        f.add(40, 0, 15, 100);
        EXPECT_EQ(ocrhReduceFrame(f.line), 0);
    }
    {
        // A character on an underline that touches the next character loses the underline part.
        LineFixture f;
        f.measures(30, 34, 30);
        CharInfo* a = f.add(10, 10, 32, 40, false);
        f.img.fill(10, 10, 30, 30);
        f.img.fill(10, 46, 32, 4);
        f.add(42, 10, 30, 30);
        EXPECT_EQ(ocrhReduceFrame(f.line), 30700);
        EXPECT_EQ(a->void_chars, nullptr);
        bool underlineLeft = false;
        for (CharInfo* c : f.chars()) underlineLeft |= c->y + c->height > 41;
        EXPECT_FALSE(underlineLeft);
        EXPECT_EQ(checkTree(f.a), "");
    }
}

TEST(GlyvonFrame, AnUnderlineIsCutOffOnlyWhenItIsTheSmallerPart) {
    // W 30: a character, then one standing on a lower part 2 rows below it that touches the
    // character before; the bottom cut from row 40 keeps the upper part only when the lower one is
    // shorter.
    struct Case {
        int lowerRows, result, height;
    } cases[] = {{8, 30700, 30}, {38, 0, 70}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "lower rows " << c.lowerRows);
        LineFixture f;
        f.measures(30, 34, 30);
        f.add(10, 10, 30, 30);
        f.add(40, 10, 32, 32 + c.lowerRows, false);
        f.img.fill(40, 10, 30, 30);
        f.img.fill(40, 42, 32, c.lowerRows);
        f.add(80, 10, 30, 30);
        EXPECT_EQ(ocrhReduceFrame(f.line), c.result);
        const auto cs = f.chars();
        ASSERT_EQ(cs.size(), 3u);
        EXPECT_EQ(std::vector<int>({cs[1]->x, cs[1]->y, cs[1]->width, cs[1]->height}),
                  std::vector<int>({40, 10, c.result ? 30 : 32, c.height}));
        for (CharInfo* k : cs) EXPECT_EQ(k->void_chars, nullptr);
        EXPECT_EQ(cs[2]->space, 80 - cs[1]->x - cs[1]->width);  // not from the piece before the cut
        EXPECT_EQ(checkTree(f.a), "");
    }
}

TEST(GlyvonFrame, OverlappingPiecesAreOneAfterAReduction) {
    LineFixture f;
    f.measures(30, 34, 30);
    f.add(10, 10, 30, 30);
    f.add(38, 10, 32, 40, false);  // overlaps the first by two columns
    f.img.fill(38, 10, 30, 30);
    f.img.fill(38, 46, 32, 4);
    f.add(90, 10, 30, 30);
    EXPECT_EQ(ocrhReduceFrame(f.line), 30700);
    const auto cs = f.chars();
    ASSERT_EQ(cs.size(), 2u);
    EXPECT_EQ(std::vector<int>({cs[0]->x, cs[0]->y, cs[0]->width, cs[0]->height}), std::vector<int>({10, 10, 58, 30}));
    EXPECT_EQ(cs[1]->x, 90);
    EXPECT_EQ(cs[1]->space, 90 - 68);
    EXPECT_EQ(f.line->pos, 10);
    EXPECT_EQ(f.line->thickness, 30);
    EXPECT_EQ(f.line->char_height, 30);
    EXPECT_EQ(checkTree(f.a), "");
}

TEST(GlyvonFrame, DirectionTwoLosesARuleOnTheLeft) {
    // Along the rows; the left edge is the bottom of the mirrored band: a character whose rule four
    // columns to its left touches the character above it.
    LineFixture f(200, 400, 2);
    f.measures(30, 34, 30);
    f.add(40, 10, 30, 30);
    f.add(30, 40, 40, 32, false);
    f.img.fill(40, 40, 30, 30);
    f.img.fill(30, 40, 4, 32);
    f.add(40, 80, 30, 30);
    EXPECT_EQ(ocrvReduceFrame_RDD(f.line), 30700);
    const auto cs = f.chars();
    ASSERT_EQ(cs.size(), 3u);
    EXPECT_EQ(std::vector<int>({cs[1]->x, cs[1]->y, cs[1]->width, cs[1]->height}), std::vector<int>({40, 40, 30, 30}));
    EXPECT_EQ(cs[2]->space, 80 - 70);  // spaced from what is left of the cut piece
    EXPECT_EQ(f.line->pos, 69);
    EXPECT_EQ(f.line->thickness, 30);
    EXPECT_EQ(checkTree(f.a), "");
}

// ---- division by column statistics ----

TEST(GlyvonColumnDivide, BridgeCutAndLowPieces) {
    {
        LineFixture f;
        f.measures(20, 24);
        CharInfo* p = f.add(10, 10, 41, 30, false);
        f.img.fill(10, 10, 20, 30);
        f.img.fill(30, 25, 1, 1);  // a one-pixel bridge
        f.img.fill(31, 10, 20, 30);
        const int n = ocrhSegDivideChar(f.line, p, 0);
        EXPECT_EQ(n, 2);
        const auto cs = f.chars();
        ASSERT_EQ(cs.size(), 2u);
        EXPECT_NEAR(cs[0]->x + cs[0]->width, 31, 1);
        EXPECT_EQ(checkTree(f.a), "");
    }
    {
        LineFixture f;
        f.measures(20, 24);
        CharInfo* p = f.add(10, 10, 60, 5);  // at most 5 pixels high
        EXPECT_EQ(ocrhSegDivideChar(f.line, p, 0), 1);
        EXPECT_EQ(f.line->char_count, 1);
    }
}

// Left edges of the parts a horizontal division left on the line.
std::vector<int> partStarts(LineFixture& f) {
    std::vector<int> xs;
    for (CharInfo* c : f.chars()) xs.push_back(c->x);
    return xs;
}

TEST(GlyvonColumnDivide, ThreeWidthsWithCleanGapsAreCutAtTheGaps) {
    // W 20, a piece 60 wide of three blocks with white columns 19 and 39 between them: three
    // characters fit exactly, the cuts move to the last ink column before each gap.
    LineFixture f;
    f.measures(20, 24, 30);
    CharInfo* p = f.add(10, 10, 60, 30, false);
    f.img.fill(10, 10, 19, 30);
    f.img.fill(30, 10, 19, 30);
    f.img.fill(50, 10, 20, 30);
    EXPECT_EQ(ocrhSegDivideChar(f.line, p, 0), 3);
    EXPECT_EQ(partStarts(f), (std::vector<int>{10, 29, 49}));
    const auto cs = f.chars();
    ASSERT_EQ(cs.size(), 3u);
    EXPECT_EQ(cs[2]->x + cs[2]->width, 70);
    EXPECT_EQ(checkTree(f.a), "");
}

TEST(GlyvonColumnDivide, ACleanCutNoCountProposedStaysACut) {
    // As above, but the first block is two blobs touching only at a corner (upper half of columns
    // 0-7, lower half of 8-18): column 7 joins nothing to its right, a clean cut far from the
    // cuts of the count, and it is cut as well.
    LineFixture f;
    f.measures(20, 24, 30);
    CharInfo* p = f.add(10, 10, 60, 30, false);
    f.img.fill(10, 10, 8, 15);
    f.img.fill(18, 25, 11, 15);
    f.img.fill(30, 10, 19, 30);
    f.img.fill(50, 10, 20, 30);
    EXPECT_EQ(ocrhSegDivideChar(f.line, p, 0), 4);
    EXPECT_EQ(partStarts(f), (std::vector<int>{10, 18, 29, 49}));
    const auto cs = f.chars();
    ASSERT_EQ(cs.size(), 4u);
    EXPECT_EQ(cs[0]->height, 15);
    EXPECT_EQ(cs[1]->y, 25);
    EXPECT_EQ(checkTree(f.a), "");
}

TEST(GlyvonColumnDivide, WithoutAFittingCountCutsComeFromBothEnds) {
    // W 20, a solid piece 50 wide: neither two (25) nor three (16) characters fit, so cuts are
    // proposed at 20 and 40 from the start and at 10 and 30 (50 mod 20 on) from the other end.
    LineFixture f;
    f.measures(20, 24, 30);
    CharInfo* p = f.add(10, 10, 50, 30);
    EXPECT_EQ(ocrhSegDivideChar(f.line, p, 0), 5);
    EXPECT_EQ(partStarts(f), (std::vector<int>{10, 21, 31, 41, 51}));
    EXPECT_EQ(checkTree(f.a), "");
}

TEST(GlyvonColumnDivide, ThinTailTowardsADistantNextCharacterIsNotCutOff) {
    // W 200, a piece 215 wide: a full-height body and, from column 190 on, a tail six rows high.
    // No count fits; the cut proposed at column 200 lies within a tenth of W of the end. It is
    // dropped only when the next character is far (more than W/25 away).
    struct Case {
        int nextGap;
        int parts;
    } cases[] = {{100, 1}, {2, 2}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.nextGap);
        LineFixture f;
        f.measures(200, 220, 40);
        CharInfo* p = f.add(10, 10, 215, 40, false);
        f.img.fill(35, 10, 165, 40);
        f.img.fill(200, 10, 25, 6);
        f.add(225 + k.nextGap, 10, 20, 40);
        EXPECT_EQ(ocrhSegDivideChar(f.line, p, 0), k.parts);
        EXPECT_EQ(f.line->char_count, k.parts + 1);
        EXPECT_EQ(checkTree(f.a), "");
    }
}

TEST(GlyvonColumnDivide, ACutFarIntoAnOverlappingNextCharacterMovesItsNearEdgeOnly) {
    // W 20, a piece of three blocks 60 long (as above) whose next character overlaps it from 30 on:
    // the cut at 48 lies 18 into the next character, more than half a step, so the next one now
    // starts there; its far edge stays where its ink ends.
    for (uint8_t direction : {uint8_t{0}, uint8_t{1}}) {
        SCOPED_TRACE(int(direction));
        const bool v = direction == 1;
        LineFixture f(v ? 120 : 600, v ? 300 : 120, direction);
        f.measures(20, 24, v ? 20 : 30);
        auto box = [&](int along, int length, bool ink) {
            return v ? f.add(40, along, 20, length, ink) : f.add(along, 10, length, 30, ink);
        };
        CharInfo* p = box(10, 60, false);
        for (auto [at, length] : {std::pair{10, 19}, {30, 19}, {50, 20}})
            v ? f.img.fill(40, at, 20, length) : f.img.fill(at, 10, length, 30);
        CharInfo* next = box(30, 40, false);
        box(100, 20, true);
        EXPECT_EQ(v ? ocrvSegDivideChar(f.line, p, 0) : ocrhSegDivideChar(f.line, p, 0), 2);
        EXPECT_EQ(v ? next->y : next->x, 48);
        EXPECT_EQ(v ? next->y + next->height : next->x + next->width, 70);
        EXPECT_EQ(v ? next->x : next->y, v ? 40 : 10);
        EXPECT_EQ(checkTree(f.a), "");
    }
}

TEST(GlyvonColumnDivide, ANeighbourOfNegativeLengthCountsAsOneWithoutColumns) {
    // The three blocks of 60 with W 20 between a character before and one after; a neighbour whose
    // length along the line is negative is read like one of length 0 and the piece is still cut at
    // the gaps.
    for (uint8_t direction : {uint8_t{0}, uint8_t{1}})
        for (bool before : {true, false})
            for (int length : {0, -2, -100, -32768}) {
                SCOPED_TRACE(testing::Message() << int{direction} << (before ? " before " : " after ") << length);
                const bool v = direction == 1;
                LineFixture f(v ? 120 : 600, v ? 300 : 120, direction);
                f.measures(20, 24, 30);
                auto box = [&](int along, int len, bool ink) {
                    return v ? f.add(10, along, 30, len, ink) : f.add(along, 10, len, 30, ink);
                };
                CharInfo* prev = box(0, 6, true);
                CharInfo* p = box(10, 60, false);
                for (auto [at, len] : {std::pair{10, 19}, {30, 19}, {50, 20}})
                    v ? f.img.fill(10, at, 30, len) : f.img.fill(at, 10, len, 30);
                CharInfo* next = box(80, 6, true);
                CharInfo* odd = before ? prev : next;
                if (v) ocrvSetCharData(odd, odd->x, odd->y, odd->width, static_cast<int16_t>(length));
                else ocrhSetCharData(odd, odd->x, odd->y, static_cast<int16_t>(length), odd->height);
                EXPECT_EQ(v ? ocrvSegDivideChar(f.line, p, 0) : ocrhSegDivideChar(f.line, p, 0), 3);
                std::vector<int> starts;
                for (CharInfo* c : f.chars()) starts.push_back(v ? c->y : c->x);
                EXPECT_EQ(starts, (std::vector<int>{0, 10, 29, 49, 80}));
                EXPECT_EQ(checkTree(f.a), "");
            }
}

TEST(GlyvonColumnDivide, VerticalReviewKeepsTheLatestOfCutsAmongNarrowInk) {
    // Vertical writing, W 20: a narrow stroke over two full-width blocks, 58 rows, no count that
    // fits. Cuts are proposed at rows 17, 20, 37 and 40 of the piece. The review remembers the first
    // cut; the ink passed up to the next one is at most 4 columns wide, so that cut replaces it.
    LineFixture f(120, 300, 1);
    f.measures(20, 24, 20);
    CharInfo* p = f.add(40, 10, 20, 58, false);
    f.img.fill(48, 10, 3, 18);
    f.img.fill(40, 30, 20, 18);
    f.img.fill(40, 50, 20, 18);
    EXPECT_EQ(ocrvSegDivideChar(f.line, p, 1), 4);
    std::vector<int> tops;
    for (CharInfo* c : f.chars()) tops.push_back(c->y);
    EXPECT_EQ(tops, (std::vector<int>{10, 31, 48, 51}));
    EXPECT_EQ(checkTree(f.a), "");
}

// ---- the line adjustment ----

TEST(GlyvonAdjust, ChecksAndResults) {
    EXPECT_EQ(OCRSeg_Adjust(nullptr, 0), 41);
    LineFixture f;
    EXPECT_EQ(OCRSeg_Adjust(f.a, 0), 41);
    EXPECT_EQ(OCRSeg_Adjust(f.line, 0), 43);
    EXPECT_EQ(f.a->error, 43u);
    f.add(10, 10, 20, 30);
    f.a->error = 7;
    OCRSeg_CloseBlock(f.a);
    f.a->error = 7;
    EXPECT_EQ(OCRSeg_Adjust(f.line, 0), 42);
    EXPECT_EQ(f.a->error, 7u);
}

TEST(GlyvonAdjust, RubyCheckNeedsMoreThanThreeWidePieces) {
    LineFixture f;
    f.measures(30, 34, 60);
    for (int k = 0; k < 3; ++k) f.add(10 + 34 * k, 10, 30, 60);
    EXPECT_EQ(hRubyCheck(f.line), 0);
    EXPECT_EQ(f.line->next_line, nullptr);
}

TEST(GlyvonAdjust, RubyCheckTieGoesToTheLaterHeightBin) {
    // W 30: heights 24 and 27 fall in bins 3 and 4, pieces 51 and 54 high (an annotation above a
    // character) in bins 12 and 13. Two pieces in bin 3 and two in bin 12 with equal neighbourhoods:
    // the later bin leads, its run reaches bin 13 and nothing is picked; with one neighbour fewer
    // for bin 12 the main bin is 3 and the annotations become a line of their own.
    for (const bool tallest : {true, false}) {
        SCOPED_TRACE(testing::Message() << (tallest ? "with" : "without") << " a piece in bin 13");
        LineFixture f(600, 160);
        f.measures(30, 34, 60);
        f.line->pos = 10;
        f.line->thickness = 60;
        int x = 10;
        for (const int h : {24, 24, 27}) {
            f.add(x, 70 - h, 30, h);
            x += 34;
        }
        for (const int h : tallest ? std::vector<int>{51, 51, 54} : std::vector<int>{51, 51}) {
            f.add(x, 70 - h, 30, h, false);
            f.img.fill(x + 5, 70 - h, 20, 8);
            f.img.fill(x, 43, 30, 27);
            x += 34;
        }
        EXPECT_EQ(hRubyCheck(f.line), 0);
        EXPECT_EQ(f.line->next_line != nullptr, !tallest);
        EXPECT_EQ(checkTree(f.a), "");
    }
}

TEST(GlyvonAdjust, RealCharRect) {
    LineFixture f;
    CharInfo* small = f.add(10, 10, 5, 5);
    GetRealCharRect(small, &f.a->image, 0, 30);
    EXPECT_EQ(small->width, 5);
    EXPECT_EQ(small->height, 5);
    // A speck row above the body, separated by an empty row, is cut off.
    CharInfo* c = f.add(40, 10, 20, 30, false);
    f.img.fill(45, 10, 2, 1);
    f.img.fill(40, 12, 20, 28);
    GetRealCharRect(c, &f.a->image, 0, 30);
    EXPECT_EQ(c->y, 12);
    EXPECT_EQ(c->height, 28);
}

TEST(GlyvonAdjust, RealCharRectCutsSpecksAndKeepsDenseBlobsOfSmallFonts) {
    struct Speck {
        int x, y, w, h;
    };
    struct Case {
        const char* what;
        uint8_t direction;
        int W;
        Speck speck, body;
        std::array<int, 4> want;  // x, y, width, height
    } cases[] = {
        // Vertical writing trims columns: a one-column speck left or right of the body.
        {"left speck column", 1, 30, {10, 20, 1, 1}, {12, 10, 18, 30}, {12, 10, 18, 30}},
        {"right speck column", 1, 30, {29, 20, 1, 1}, {10, 10, 18, 30}, {10, 10, 18, 30}},
        {"a fringe half the piece high", 1, 30, {10, 10, 1, 15}, {12, 10, 18, 30}, {10, 10, 20, 30}},
        // Other directions trim rows: a dense 3 x 4 blob three rows above the body.
        {"dense blob, W 12", 0, 12, {44, 10, 3, 4}, {40, 17, 12, 25}, {40, 10, 12, 32}},
        {"dense blob, W 15", 0, 15, {44, 10, 3, 4}, {40, 17, 12, 25}, {40, 10, 12, 32}},
        {"dense blob, W 16", 0, 16, {44, 10, 3, 4}, {40, 17, 12, 25}, {40, 17, 12, 25}},
        {"dense blob close to the body, W 40", 0, 40, {44, 10, 3, 4}, {40, 17, 12, 25}, {40, 10, 12, 32}},
        // At the bottom a blob narrower than T (5) goes at once, whatever the font.
        {"dense blob below, W 12", 0, 12, {44, 38, 3, 4}, {40, 10, 12, 25}, {40, 10, 12, 25}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LineFixture f(200, 200, c.direction);
        const int x0 = std::min(c.speck.x, c.body.x), y0 = std::min(c.speck.y, c.body.y);
        const int x1 = std::max(c.speck.x + c.speck.w, c.body.x + c.body.w);
        const int y1 = std::max(c.speck.y + c.speck.h, c.body.y + c.body.h);
        CharInfo* p = f.add(x0, y0, x1 - x0, y1 - y0, false);
        f.img.fill(c.speck.x, c.speck.y, c.speck.w, c.speck.h);
        f.img.fill(c.body.x, c.body.y, c.body.w, c.body.h);
        GetRealCharRect(p, &f.a->image, c.direction, c.W);
        EXPECT_EQ((std::array<int, 4>{p->x, p->y, p->width, p->height}), c.want);
    }
}

TEST(GlyvonAdjust, ViterbiNoiseRemoval) {
    struct Case {
        int width, height;
        int kept;
    } cases[] = {{5, 7, 3}, {30, 30, 2}};
    for (const Case& c : cases) {
        LineFixture f;
        f.add(10, 10, c.width, c.height);
        f.add(250, 12, 2, 2);  // small and far from both neighbours
        f.add(500, 10, c.width, c.height);
        f.line->char_height = static_cast<int16_t>(c.height);
        // A line of two pieces of the given width: the width estimate follows them.
        OCRSeg_Adjust_for_Viterbi(f.line);
        EXPECT_EQ(f.line->char_count, c.kept) << c.width;
        EXPECT_EQ(checkTree(f.a), "");
    }
}

}  // namespace

namespace {

AdjustOps fixedPitchOps() {
    AdjustOps ops{};
    ops.pitch_from_front = ocrhPitchFromFrontFixedPitch;
    ops.pitch_from_rear = ocrhPitchFromRearFixedPitch;
    return ops;
}

TEST(GlyvonGrouping, FixedPitchGridJoinsABrokenCharacter) {
    LineFixture f;
    f.measures(20, 30);
    f.add(0, 10, 20, 30);
    f.add(30, 10, 8, 30);  // one character in two parts
    f.add(41, 10, 9, 30);
    f.add(60, 10, 20, 30);
    f.add(90, 10, 20, 30);
    const AdjustOps ops = fixedPitchOps();
    EXPECT_EQ(hGroupingBlockFixedPitch(f.line, &ops), 0);
    const auto cs = f.chars();
    ASSERT_EQ(cs.size(), 4u);
    EXPECT_EQ(cs[1]->x, 30);
    EXPECT_EQ(cs[1]->width, 20);
    EXPECT_EQ(f.line->char_pitch, 30);
    for (CharInfo* c : cs) {
        int32_t scratch;
        std::memcpy(&scratch, c->reserved, 4);
        EXPECT_EQ(scratch, 0);  // the grid words are left clear
    }
    EXPECT_EQ(checkTree(f.a), "");
}

TEST(GlyvonGrouping, FixedPitchGridFromTheFirstPieceWhenOnlyOneIsPlaced) {
    // W 20, P 30: the narrow second piece holds no grid point, so only the first is placed and the
    // fit fails; the cells then start one pitch after the first piece's left edge (column 30).
    struct Case {
        int x;
        size_t characters;
    } cases[] = {{24, 1}, {28, 2}, {31, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "second piece at " << c.x);
        LineFixture f;
        f.measures(20, 30);
        f.add(0, 10, 20, 30);
        f.add(c.x, 10, 8, 30);
        const AdjustOps ops = fixedPitchOps();
        EXPECT_EQ(hGroupingBlockFixedPitch(f.line, &ops), 0);
        const auto cs = f.chars();
        ASSERT_EQ(cs.size(), c.characters);
        EXPECT_EQ(std::vector<int>({cs[0]->x, cs[0]->width}), std::vector<int>({0, c.characters == 1 ? c.x + 8 : 20}));
        EXPECT_EQ(f.line->char_pitch, 30);
        EXPECT_EQ(checkTree(f.a), "");
    }
}

TEST(GlyvonGrouping, LeastSquaresGrid) {
    LineFixture f;
    f.measures(20, 30);
    const int centres[] = {10, 41, 0, 69, 131};  // 0: no centre; 131 skips one cell
    for (int c : centres) {
        CharInfo* p = f.add(c ? c - 10 : 50, 10, 20, 30, false);
        int16_t v = static_cast<int16_t>(c);
        std::memcpy(p->reserved, &v, 2);
    }
    double pitch = 0, origin = 0;
    ASSERT_EQ(minsqar(f.line, &pitch, &origin), 0);
    // Indexes 1, 2, 3 and 5 at 10, 41, 69 and 131.
    EXPECT_NEAR(pitch, 30.1, 0.2);
    EXPECT_NEAR(origin, 10 - pitch, 1.0);
}

TEST(GlyvonAdjust, FrameReductionMakesTheLineAdjustAgain) {
    LineFixture f(600, 120, 0, 255);
    f.a->adjust_switch = 1;
    // Proportional text whose second character stands on an underline touching the third.
    f.add(10, 10, 30, 30);
    f.add(44, 10, 32, 40, false);
    f.img.fill(44, 10, 30, 30);
    f.img.fill(44, 46, 32, 4);
    f.add(76, 10, 30, 30);
    f.add(110, 10, 30, 30);
    f.add(144, 10, 30, 30);
    f.line->pos = 10;
    f.line->thickness = 40;
    EXPECT_EQ(OCRSeg_Adjust(f.line, 0), 0);
    EXPECT_EQ(f.a->error, 0u);
    for (CharInfo* c : f.chars()) EXPECT_LE(c->y + c->height, 41) << c->x;
    EXPECT_EQ(f.line->next_line, nullptr);
    EXPECT_EQ(checkTree(f.a), "");
}

TEST(GlyvonAdjust, FixedPitchLinesRunNeitherTheRubyCheckNorTheFrameReduction) {
    struct Case {
        uint8_t pitchMode;
        bool proportional;
    } cases[] = {{255, true}, {2, true}, {1, false}, {4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pitch mode " << int(c.pitchMode));
        {
            // Two characters carry an annotation above them: a line of its own in proportional text.
            LineFixture f(600, 120, 0, c.pitchMode);
            f.a->adjust_switch = 1;
            f.line->pos = 20;
            f.line->thickness = 60;
            for (int k = 0; k < 6; ++k) {
                const int x = 10 + 34 * k;
                if (k != 1 && k != 4) {
                    f.add(x, 50, 30, 30);
                    continue;
                }
                f.add(x, 20, 30, 60, false);
                f.img.fill(x + 5, 20, 20, 10);
                f.img.fill(x, 50, 30, 30);
            }
            EXPECT_EQ(OCRSeg_Adjust(f.line, 0), 0);
            LineInfo* next = f.line->next_line;
            EXPECT_EQ(next != nullptr, c.proportional);
            EXPECT_EQ(f.line->char_count, c.proportional ? 2 : 6);
            EXPECT_EQ(next ? next->char_count : 0, c.proportional ? 6 : 0);
            EXPECT_EQ(checkTree(f.a), "");
        }
        {
            // A character stands on an underline that touches the next one.
            LineFixture f(600, 120, 0, c.pitchMode);
            f.a->adjust_switch = 1;
            f.add(10, 10, 30, 30);
            f.add(44, 10, 32, 40, false);
            f.img.fill(44, 10, 30, 30);
            f.img.fill(44, 46, 32, 4);
            for (int x : {76, 110, 144}) f.add(x, 10, 30, 30);
            f.line->pos = 10;
            f.line->thickness = 40;
            EXPECT_EQ(OCRSeg_Adjust(f.line, 0), 0);
            int bottom = 0;
            for (CharInfo* k : f.chars()) bottom = std::max(bottom, k->y + k->height);
            EXPECT_EQ(bottom, c.proportional ? 40 : 50);
            EXPECT_EQ(checkTree(f.a), "");
        }
    }
}

TEST(GlyvonVerticalPitch, DivisionsAndTolerance) {
    {
        // An over-wide piece about two pitches tall whose halves are each about one width.
        LineFixture f(120, 300, 1);
        f.measures(20, 24);
        CharInfo* before = f.add(40, 10, 20, 20);
        CharInfo* p = f.add(40, 34, 20, 44, false);
        f.img.fill(40, 34, 20, 20);
        f.img.fill(40, 56, 20, 22);
        p->kind = 5;
        (void)before;
        EXPECT_EQ(ocrvPitchFromFront(f.line, p, p, 4), 0);
        const auto cs = f.chars();
        ASSERT_EQ(cs.size(), 3u);
        EXPECT_EQ(cs[1]->y, 34);
        EXPECT_EQ(cs[2]->y + cs[2]->height, 78);
        EXPECT_EQ(checkTree(f.a), "");
    }
    {
        // The lower part of a cut without ink is deleted.
        LineFixture f(120, 300, 1);
        CharInfo* p = f.add(40, 10, 20, 40, false);
        f.img.fill(40, 10, 20, 18);
        int k = 2;
        EXPECT_EQ(ocrvDivEqual(10, 40, p, &k), 0);
        EXPECT_EQ(k, 1);
        EXPECT_EQ(f.line->char_count, 1);
        EXPECT_EQ(p->height, 20);
    }
}

// Rear walk: when the single cut of a joined group leaves its lower part without ink, the part is
// deleted and the pieces the group still holds below it are closed as one character.
TEST(GlyvonVerticalPitch, RearCutWithAnEmptyLowerPartClosesTheRestOfTheGroup) {
    LineFixture f(120, 300, 1);
    f.measures(20, 24);
    CharInfo* p = f.add(10, 120, 20, 60, false);
    f.img.fill(10, 120, 20, 51);  // no ink in the rows the cut leaves below
    p->kind = 5;
    CharInfo* low = f.add(10, 180, 20, 16);
    low->kind = 2;
    f.add(10, 200, 20, 20)->kind = 0;
    EXPECT_EQ(ocrvPitchFromRear(f.line, p, low, 4), 0);
    EXPECT_EQ(low->num_from, 1);
    EXPECT_EQ(low->num_to, 1);
    EXPECT_EQ(checkTree(f.a), "");
}

// The cell end tolerance of direction 1: one pixel for D from -5 to 1, (D + 2) / 4 above. A piece
// ending that close before the cell end closes alone; one ending further before takes in its
// successor.
TEST(GlyvonVerticalPitch, CellEndTolerance) {
    struct Case {
        int D, before, numFrom;
    } cases[] = {{0, 1, 1}, {0, 2, 2}, {-5, 1, 1}, {-5, 2, 2}, {1, 1, 1}, {6, 2, 1}, {6, 3, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.D << " " << c.before);
        LineFixture f(120, 300, 1);
        const int W = 30, P = W + c.D, e = 20 + P;
        f.measures(W, P);
        f.add(40, 0, 20, 20)->kind = 0;
        CharInfo* a = f.add(40, 22, 20, e - c.before - 22);
        a->kind = 2;
        CharInfo* x = f.add(45, e - 1, 10, 2);
        x->kind = 2;
        f.add(40, 200, 20, 20)->kind = 0;
        ASSERT_EQ(ocrvPitchFromFront(f.line, a, x, c.D), 0);
        EXPECT_EQ(a->num_from, c.numFrom);
        EXPECT_EQ(x->num_from, c.numFrom);
    }
}

// A mark starting a width or more above the next piece is a character of its own; closer, it is
// grouped like any piece.
TEST(GlyvonVerticalPitch, AMarkCloseToTheNextPieceIsGroupedWithIt) {
    for (const int gap : {25, 20, 10}) {
        SCOPED_TRACE(gap);
        LineFixture f(120, 300, 1);
        f.measures(20, 24);
        f.add(40, 0, 20, 20)->kind = 0;
        CharInfo* m = f.add(45, 22, 6, 4);
        m->kind = 4;
        CharInfo* q = f.add(40, 22 + gap, 20, 10);
        q->kind = 2;
        f.add(40, 100, 20, 20)->kind = 0;
        ASSERT_EQ(ocrvPitchFromFront(f.line, m, q, 4), 0);
        EXPECT_EQ(m->num_from, gap >= 20 ? 1 : 2);
        EXPECT_EQ(q->num_from, gap >= 20 ? 1 : 2);
        EXPECT_EQ(m->kind, 4);
    }
}

// An over-wide piece of two pitches from the cell start whose halves are not about one width is
// divided over that span, not over its own height; without the divide switch it stays whole.
TEST(GlyvonVerticalPitch, OverWidePieceDividedOverTheSpanFromTheCellStart) {
    for (const uint8_t divideSwitch : {uint8_t{1}, uint8_t{0}}) {
        SCOPED_TRACE(int(divideSwitch));
        LineFixture f(120, 300, 1);
        f.a->divide_switch = divideSwitch;
        f.measures(20, 24);
        f.add(40, 0, 20, 20)->kind = 0;
        CharInfo* p = f.add(40, 36, 20, 32);
        p->kind = 5;
        ASSERT_EQ(ocrvPitchFromFront(f.line, p, p, 4), 0);
        const auto cs = f.chars();
        if (divideSwitch == 1) {
            ASSERT_EQ(cs.size(), 3u);
            EXPECT_EQ(cs[1]->y, 36);
            EXPECT_EQ(cs[1]->height, 8);
            EXPECT_EQ(cs[2]->y, 44);
            EXPECT_EQ(cs[2]->height, 24);
            for (int i : {1, 2}) {
                EXPECT_EQ(cs[i]->kind, 2);
                EXPECT_EQ(cs[i]->num_from, 1);
            }
        } else {
            ASSERT_EQ(cs.size(), 2u);
            EXPECT_EQ(p->height, 32);
            EXPECT_EQ(p->kind, 7);
        }
        EXPECT_EQ(checkTree(f.a), "");
    }
}

// The equal division of direction 2 always cuts; that of direction 1 only with the divide switch.
TEST(GlyvonVerticalPitch, EqualDivisionCutsInDirectionTwoWhateverTheSwitch) {
    for (const uint8_t direction : {uint8_t{1}, uint8_t{2}})
        for (const uint8_t divideSwitch : {uint8_t{0}, uint8_t{1}}) {
            SCOPED_TRACE(testing::Message() << int(direction) << " " << int(divideSwitch));
            LineFixture f(120, 300, direction);
            f.a->divide_switch = divideSwitch;
            CharInfo* p = f.add(40, 10, 20, 60);
            int k = 2;
            ASSERT_EQ(direction == 2 ? ocrvDivEqual_RDD(10, 60, p, &k, 30) : ocrvDivEqual(10, 60, p, &k), 0);
            const bool cuts = direction == 2 || divideSwitch == 1;
            EXPECT_EQ(k, cuts ? 2 : 1);
            const auto cs = f.chars();
            ASSERT_EQ(cs.size(), cuts ? 2u : 1u);
            if (cuts) {
                EXPECT_EQ(cs[0]->height, 30);
                EXPECT_EQ(cs[1]->y, 40);
                EXPECT_EQ(cs[1]->height, 30);
            }
            for (CharInfo* c : cs) EXPECT_EQ(c->kind, cuts ? 2 : 0);
            EXPECT_EQ(checkTree(f.a), "");
        }
}

// A group too long for its cell whose pieces are not over-wide marks its first piece 7, a small one
// as well, in either walk.
TEST(GlyvonVerticalPitch, AGroupThatFitsNoCellMarksItsFirstPieceEvenWhenSmall) {
    for (const bool rear : {false, true}) {
        SCOPED_TRACE(rear ? "rear" : "front");
        LineFixture f(120, 300, 1);
        f.a->divide_switch = 1;
        f.measures(20, 24);
        CharInfo* gs = nullptr;
        if (!rear) {
            f.add(40, 0, 20, 20)->kind = 0;
            gs = f.add(45, 22, 10, 6);
            gs->kind = 3;
            CharInfo* p = f.add(40, 30, 20, 20);
            p->kind = 2;
            ASSERT_EQ(ocrvPitchFromFront(f.line, gs, p, 4), 0);
            EXPECT_EQ(p->num_from, 1);
        } else {
            f.add(40, 0, 20, 18)->kind = 0;
            CharInfo* p = f.add(40, 20, 20, 20);
            p->kind = 2;
            gs = f.add(45, 50, 10, 6);
            gs->kind = 3;
            f.add(40, 60, 20, 20)->kind = 0;
            ASSERT_EQ(ocrvPitchFromRear(f.line, p, gs, 4), 0);
            EXPECT_EQ(p->num_from, 1);
        }
        EXPECT_EQ(gs->kind, 7);
        EXPECT_EQ(gs->num_from, 0);
        EXPECT_EQ(checkTree(f.a), "");
    }
}

// A single cut measured with the piece after the run can fall past the piece's bottom: the piece
// keeps its rectangle, no row below it is taken in.
TEST(GlyvonVerticalPitch, ACutPastThePieceBottomTakesInNoRowBelowIt) {
    for (const int nextTop : {90, 74}) {
        SCOPED_TRACE(nextTop);
        LineFixture f(120, 300, 1);
        f.a->divide_switch = 1;
        f.measures(30, 40, 40);
        f.add(40, 0, 30, 30)->kind = 0;
        CharInfo* p = f.add(40, 33, 30, 41);
        p->kind = 5;
        CharInfo* s = f.add(40, nextTop, 30, 118 - nextTop);
        s->kind = 0;
        const int16_t space = s->space;
        ASSERT_EQ(ocrvPitchFromFront(f.line, p, p, 10), 0);
        ASSERT_EQ(f.line->char_count, 3);
        EXPECT_EQ(p->y, 33);
        EXPECT_EQ(p->height, 41);
        EXPECT_EQ(p->length, 41);
        EXPECT_EQ(p->num_from, 1);
        EXPECT_EQ(p->next_char, s);
        EXPECT_EQ(s->space, space);
        EXPECT_EQ(checkTree(f.a), "");
    }
}

}  // namespace

namespace {

// Measured between right edges, a group that fits one cell closes as one character before the
// close-after test is asked.
TEST(GlyvonPitch, RightBaseGroupThatFitsClosesAsOneCharacter) {
    LineFixture f;
    f.measures(20, 24);
    f.line->spacing_mode = 1;
    f.add(10, 10, 20, 30)->kind = 0;
    CharInfo* p = f.add(46, 10, 4, 30);
    CharInfo* l = f.add(52, 10, 18, 30);
    p->kind = l->kind = 2;
    f.add(80, 10, 20, 30)->kind = 0;
    ASSERT_EQ(ocrhPitchFromRearRightBase(f.line, p, l, 4, 26), 0);
    EXPECT_EQ(p->num_from, 2);
    EXPECT_EQ(l->num_from, 2);
    EXPECT_EQ(l->num_to, 1);
}

TEST(GlyvonPitch, RearFormsCloseAndCut) {
    {
        // Two parts at the line's start that fit one cell before a character form one character.
        LineFixture f;
        f.measures(20, 24);
        f.line->spacing_mode = 1;
        CharInfo* a = f.add(2, 10, 8, 30);
        CharInfo* b = f.add(12, 10, 9, 30);
        f.add(30, 10, 20, 30)->kind = 0;
        a->kind = b->kind = 2;
        EXPECT_EQ(ocrhPitchFromRear(f.line, a, b, 4, 22), 0);
        EXPECT_EQ(a->num_from, 2);
        EXPECT_EQ(b->num_from, 2);
        EXPECT_EQ(b->num_to, 1);
    }
    {
        // Measured between right edges, an over-wide piece of about two pitches is cut over the two
        // pitches that end at its right edge.
        LineFixture f;
        f.measures(20, 24);
        f.line->spacing_mode = 1;
        CharInfo* c = f.add(30, 10, 46, 30, false);
        f.img.fill(30, 10, 21, 30);
        f.img.fill(51, 20, 3, 2);
        f.img.fill(54, 10, 22, 30);
        c->kind = 5;
        f.add(80, 10, 20, 30)->kind = 0;
        EXPECT_EQ(ocrhPitchFromRearRightBase(f.line, c, c, 4, 22), 0);
        const auto cs = f.chars();
        ASSERT_EQ(cs.size(), 3u);
        EXPECT_EQ(cs[0]->x, 30);
        EXPECT_EQ(cs[1]->x, 52);
        EXPECT_EQ(cs[1]->x + cs[1]->width, 76);
        EXPECT_EQ(checkTree(f.a), "");
    }
}

}  // namespace

namespace {

TEST(GlyvonRuby, VerticalAnnotationToTheRight) {
    LineFixture f(160, 400, 1);
    f.measures(36, 40, 60);
    for (int k = 0; k < 5; ++k) {
        const int y = 10 + 40 * k;
        f.add(40, y, 60, 36, false);
        f.img.fill(40, y, 36, 36);      // main character
        f.img.fill(85, y + 10, 15, 12);  // annotation, an empty column band to its left
    }
    ASSERT_EQ(ocrvPickRuby(f.line, 50, 36), 31102);
    LineInfo* ruby = f.line;
    LineInfo* main = ruby->next_line;
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(ruby->join_mark, 1);
    EXPECT_EQ(ruby->char_count, 5);
    EXPECT_EQ(ruby->first_char->x, 85);
    EXPECT_EQ(ruby->first_char->width, 15);
    EXPECT_EQ(main->char_count, 5);
    EXPECT_EQ(main->first_char->x, 40);
    EXPECT_EQ(main->first_char->width, 36);
    for (CharInfo* c = main->first_char; c; c = c->next_char) EXPECT_EQ(c->work, 0);
    EXPECT_EQ(checkTree(f.a), "");
}

// An annotation is cut off only when it is at most a third of twice the height from its lower edge
// to the text bottom and at most eight tenths of the main ink's height.
TEST(GlyvonRuby, AnnotationIsCutOffOnlyWithinBothHeightLimits) {
    struct Case {
        int annotation, mainHeight, limit;
        bool cut;
    } cases[] = {
        {41, 60, 62, true}, {42, 60, 62, false},  // 2 × 62 / 3 = 41
        {4, 6, 8, true},    {5, 6, 8, false},     // 8 × 6 / 10 = 4, while 2 × 8 / 3 = 5
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.annotation);
        LineFixture f(600, 200);
        f.measures(30, 34, 60);
        for (int k = 0; k < 5; ++k) {
            const int x = 10 + 34 * k;
            f.add(x, 20, 30, c.annotation + 2 + c.mainHeight, false);
            f.img.fill(x + 5, 20, 20, c.annotation);
            f.img.fill(x, 22 + c.annotation, 30, c.mainHeight);
        }
        ASSERT_EQ(ocrhPickRuby(f.line, c.limit, c.mainHeight), c.cut ? 31102 : 31101);
        LineInfo* main = c.cut ? f.line->next_line : f.line;
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(main->char_count, 5);
        EXPECT_EQ(main->first_char->y, c.cut ? 22 + c.annotation : 20);
        if (c.cut) {
            EXPECT_EQ(f.line->join_mark, 1);
            EXPECT_EQ(f.line->first_char->height, c.annotation);
        } else {
            EXPECT_EQ(main->next_line, nullptr);
        }
        EXPECT_EQ(checkTree(f.a), "");
    }
}

// A tall piece without a gap abandons the pick when it is no wider (direction 1: whatever its
// height; direction 2: no taller) than four fifths of the character width, and is passed over when
// it is bigger.
TEST(GlyvonRuby, TallPieceWithoutAGapAbandonsThePickOrIsPassedOver) {
    struct Case {
        uint8_t direction;
        int size, result;
    } cases[] = {
        {0, 24, 31101}, {0, 25, 31102}, {1, 28, 31101}, {1, 29, 31101}, {2, 28, 31101}, {2, 29, 31102},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.direction) << " " << c.size);
        int r = 0;
        if (c.direction == 0) {
            LineFixture f(600, 160);
            f.measures(30, 34, 60);
            for (int k = 0; k < 3; ++k) {
                const int x = 10 + 34 * k;
                f.add(x, 20, 30, 90, false);
                f.img.fill(x + 5, 20, 20, 10);
                f.img.fill(x, 50, 30, 60);
            }
            f.add(120, 20, c.size, 90);
            r = ocrhPickRuby(f.line, 70, 60);
            for (LineInfo* l = f.a->first_line; l; l = l->next_line)
                for (CharInfo* k = l->first_char; k; k = k->next_char) EXPECT_EQ(k->work, 0);
        } else {
            LineFixture f(160, 400, c.direction);
            f.measures(36, 40, 60);
            for (int k = 0; k < 3; ++k) {
                const int y = 10 + 40 * k;
                f.add(40, y, 60, 36, false);
                f.img.fill(40, y, 36, 36);
                f.img.fill(85, y + 10, 15, 12);
            }
            f.add(40, 130, 60, c.size);
            r = c.direction == 1 ? ocrvPickRuby(f.line, 50, 36) : ocrvPickRuby_RDD(f.line, 50, 36);
            for (LineInfo* l = f.a->first_line; l; l = l->next_line)
                for (CharInfo* k = l->first_char; k; k = k->next_char) EXPECT_EQ(k->work, 0);
        }
        EXPECT_EQ(r, c.result);
    }
}

// In direction 2 a small piece wholly right of its predecessor moves into the ruby line, which
// takes its measures across the line from the right edge.
TEST(GlyvonRuby, VerticalPieceRightOfItsPredecessorMovesIntoTheRubyLine) {
    LineFixture f(160, 400, 2);
    f.measures(36, 40, 60);
    for (int k = 0; k < 3; ++k) {
        const int y = 10 + 40 * k;
        f.add(40, y, 60, 36, false);
        f.img.fill(40, y, 36, 36);
        f.img.fill(85, y + 10, 15, 12);
    }
    f.add(84, 130, 12, 12);
    CharInfo* after = f.add(40, 150, 36, 36);
    ASSERT_EQ(ocrvPickRuby_RDD(f.line, 50, 36), 31102);
    auto rects = [](LineInfo* l) {
        std::vector<std::array<int, 4>> v;
        for (CharInfo* c = l->first_char; c; c = c->next_char) v.push_back({c->x, c->y, c->width, c->height});
        return v;
    };
    LineInfo* ruby = f.line;
    LineInfo* main = ruby->next_line;
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(ruby->join_mark, 1);
    EXPECT_EQ(rects(ruby), (std::vector<std::array<int, 4>>{{85, 20, 15, 12}, {85, 60, 15, 12}, {85, 100, 15, 12}, {84, 130, 12, 12}}));
    EXPECT_EQ(ruby->pos, 99);
    EXPECT_EQ(ruby->thickness, 16);
    EXPECT_EQ(ruby->char_height, 15);
    EXPECT_EQ(ruby->start, 20);
    EXPECT_EQ(ruby->end, 141);
    EXPECT_EQ(rects(main), (std::vector<std::array<int, 4>>{{40, 10, 36, 36}, {40, 50, 36, 36}, {40, 90, 36, 36}, {40, 150, 36, 36}}));
    EXPECT_EQ(main->pos, 75);
    EXPECT_EQ(main->thickness, 36);
    EXPECT_EQ(main->char_height, 36);
    EXPECT_EQ(after->space, 150 - 90 - 36);
    EXPECT_EQ(checkTree(f.a), "");
}

TEST(GlyvonFrame, DirectionTwoLineOfOnePiece) {
    LineFixture f(160, 400, 2);
    f.measures(30, 34);
    f.add(40, 10, 30, 30);
    EXPECT_EQ(ocrvReduceFrame_RDD(f.line), 0);
}

}  // namespace

namespace {

// A line found and cut into pieces by the segmentation itself, the work buffer left as the
// recogniser leaves it (not cleared) before the block is opened.
struct FoundLine {
    BitImage img;
    BlockInfo* a = nullptr;
    std::vector<uint8_t> work;
    LineInfo* line = nullptr;
    FoundLine(BitImage image, uint64_t areaSize = 0) : img(std::move(image)) {
        a = OCRSeg_PrepareArea(areaSize ? areaSize : OCRSeg_PrepareSize(16, 512, 2, 2));
        SegFormat f{};
        f.slant_division = 255;
        f.candidate_count = 2;
        SegSizes s{};
        const SegImage v = img.view();
        SegRect r{0, 0, img.width, img.height};
        EXPECT_EQ(OCRSeg_InitArea(a, &v, &r, &f, &s), 0);
        work.assign(OCRSeg_OpenWorkSize(&v) + 4096, 0xa5);
        SegBuffer buf{work.data(), 0, work.size()};
        EXPECT_EQ(OCRSeg_OpenBlock(a, &buf, 1), 0);
        line = OCRGetLine(a);
        if (line) {
            EXPECT_NE(OCRGetAllCharPiece(line, 0), nullptr);
        }
    }
    ~FoundLine() { OCRSeg_FreeArea(a); }
};

std::vector<std::array<int, 4>> rects(LineInfo* l) {
    std::vector<std::array<int, 4>> v;
    for (CharInfo* c = l->first_char; c; c = c->next_char) v.push_back({c->x, c->y, c->width, c->height});
    return v;
}

// Five characters, each with an annotation two rows above it (annotation and main ink given by their
// left offset and width in the character's 28 columns), and a wide character left of them, as tall as
// the main ink and reaching up to the gap rows, that holds the line together.
BitImage rubyPage(int annotationAt, int annotationWidth, int mainAt, int mainWidth) {
    BitImage img(600, 160);
    for (int k = 0; k < 5; ++k) {
        const int x = 90 + 40 * k;
        img.fill(x + annotationAt, 20, annotationWidth, 10);
        img.fill(x + mainAt, 32, mainWidth, 60);
    }
    img.fill(10, 30, 60, 62);
    return img;
}

// The line projection that the line search leaves in the reused work must not leak into the cuts.
TEST(GlyvonRubyFlow, FoundLineCutsExactlyTheInkOfEachPart) {
    struct Case {
        const char* name;
        int annotationAt, annotationWidth, mainAt, mainWidth;
    };
    for (const Case& k : {Case{"annotation narrower than the main ink", 4, 20, 0, 28},
                          Case{"annotation wider than the main ink", 0, 28, 4, 20}}) {
        SCOPED_TRACE(k.name);
        FoundLine f(rubyPage(k.annotationAt, k.annotationWidth, k.mainAt, k.mainWidth));
        ASSERT_NE(f.line, nullptr);
        ASSERT_EQ(f.line->char_count, 6);
        ASSERT_EQ(ocrhPickRuby(f.line, 70, 60), 31102);
        std::vector<std::array<int, 4>> ruby, main = {{10, 30, 60, 62}};
        for (int c = 0; c < 5; ++c) {
            ruby.push_back({90 + 40 * c + k.annotationAt, 20, k.annotationWidth, 10});
            main.push_back({90 + 40 * c + k.mainAt, 32, k.mainWidth, 60});
        }
        EXPECT_EQ(rects(f.line), ruby);
        ASSERT_NE(f.line->next_line, nullptr);
        EXPECT_EQ(rects(f.line->next_line), main);
        EXPECT_EQ(checkTree(f.a), "");
    }
}

// The exchange of the two lines needs a scratch line node: without room for it the pick fails,
// drops the ruby line and leaves no piece of the line marked.
TEST(GlyvonRubyFlow, NoRoomToExchangeTheLinesFailsThePick) {
    FoundLine f(rubyPage(4, 20, 0, 28));
    ASSERT_NE(f.line, nullptr);
    const uint64_t lineSize = sizeof(LineInfo) + sizeof(StripSpan) * f.a->strip_count;
    const uint64_t charSize = sizeof(CharInfo) + 4u * f.a->candidate_count;
    // Room left for the ruby line and its five pieces, and less than one line node more.
    const uint64_t need = lineSize + 5 * charSize;
    while (f.a->high_mark - f.a->low_mark >= need + charSize + lineSize)
        ASSERT_NE(OCRSeg_GetNewCharArea(f.a), nullptr);
    while (f.a->high_mark - f.a->low_mark >= need + lineSize) ASSERT_NE(OCRSeg_GetNewLineArea(f.a), nullptr);
    ASSERT_GE(f.a->high_mark - f.a->low_mark, need);
    EXPECT_EQ(ocrhPickRuby(f.line, 70, 60), 702);
    EXPECT_EQ(f.line->next_line, nullptr);
    EXPECT_EQ(f.line->join_mark, 0);
    for (CharInfo* c = f.line->first_char; c; c = c->next_char) {
        EXPECT_EQ(c->kind, 0);
        EXPECT_EQ(c->work, 0);
    }
}


// A piece moved whole into the ruby line leaves the main line; the character after it is spaced
// from the character before it again.
TEST(GlyvonRuby, CharacterAfterAMovedPieceIsSpacedFromItsNewPredecessor) {
    LineFixture f(600, 160);
    f.measures(30, 34, 60);
    f.line->pos = 20;
    f.line->thickness = 90;
    for (int k = 0; k < 5; ++k) {
        const int x = 10 + 34 * k;
        f.add(x, 20, 30, 90, false);
        f.img.fill(x + 5, 20, 20, 10);  // annotation
        f.img.fill(x, 50, 30, 60);      // main character
    }
    f.add(180, 20, 30, 10);  // a wide annotation with nothing below it
    CharInfo* after = f.add(214, 50, 30, 60);
    ASSERT_EQ(ocrhPickRuby(f.line, 70, 60), 31102);
    LineInfo* main = f.line->next_line;
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(f.line->char_count, 6);
    const auto cs = rects(main);
    ASSERT_EQ(cs.size(), 6u);
    EXPECT_EQ(cs[5][0], 214);
    auto* before = static_cast<CharInfo*>(after->prev_char);
    ASSERT_EQ(before->node_type, 3);
    EXPECT_EQ(before->x, 146);
    EXPECT_EQ(after->space, 214 - 146 - 30);
    EXPECT_EQ(after->distance, 214 + 15 - 146 - 15);
    EXPECT_EQ(checkTree(f.a), "");
}

// A pick that fails after it has cut some pieces gives them back whole: the annotation ink is not
// lost with the ruby line, and no piece keeps a temporary kind.
TEST(GlyvonRubyFlow, FailedPickLeavesEveryPieceWhole) {
    struct Case {
        const char* name;
        int pieces;  // annotation pieces the ruby line has room for
        bool exchangeRoom;
        int result;
    };
    for (const Case& k : {Case{"no room to exchange the lines", 5, false, 702},
                          Case{"no node for a later annotation", 2, true, 704}}) {
        SCOPED_TRACE(k.name);
        FoundLine f(rubyPage(4, 20, 0, 28));
        ASSERT_NE(f.line, nullptr);
        const auto before = rects(f.line);
        const uint64_t lineSize = sizeof(LineInfo) + sizeof(StripSpan) * f.a->strip_count;
        const uint64_t charSize = sizeof(CharInfo) + 4u * f.a->candidate_count;
        // Room left for the ruby line and its pieces, less than one more piece, and (when asked)
        // less than the scratch line of the exchange.
        const uint64_t need = lineSize + k.pieces * charSize + (k.exchangeRoom ? lineSize : 0);
        while (f.a->high_mark - f.a->low_mark >= need + charSize + lineSize)
            ASSERT_NE(OCRSeg_GetNewCharArea(f.a), nullptr);
        while (f.a->high_mark - f.a->low_mark >= need + lineSize) ASSERT_NE(OCRSeg_GetNewLineArea(f.a), nullptr);
        ASSERT_GE(f.a->high_mark - f.a->low_mark, need);
        ASSERT_LT(f.a->high_mark - f.a->low_mark, need + charSize);
        EXPECT_EQ(ocrhPickRuby(f.line, 70, 60), k.result);
        EXPECT_EQ(f.line->next_line, nullptr);
        EXPECT_EQ(rects(f.line), before);
        for (CharInfo* c = f.line->first_char; c; c = c->next_char) {
            EXPECT_EQ(c->kind, 0);
            EXPECT_EQ(c->work, 0);
        }
        EXPECT_EQ(checkTree(f.a), "");
    }
}

}  // namespace
