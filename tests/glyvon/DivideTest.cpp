// Division of touching characters: the overlap cut and the division between rules.
#include "GlyvonTestImage.h"

#include <gtest/gtest.h>

#include <array>

using namespace glyvontest;

namespace {

struct Open {
    BitImage img;
    BlockInfo* a = nullptr;
    std::vector<uint8_t> work;
    LineInfo* line = nullptr;
    Open(BitImage image, uint8_t divideSwitch = 0, uint64_t areaSize = 0, uint8_t direction = 0)
        : img(std::move(image)) {
        a = OCRSeg_PrepareArea(areaSize ? areaSize : OCRSeg_PrepareSize(4, 64, 1, 0));
        const SegImage v = img.view();
        SegRect r{0, 0, img.width, img.height};
        SegFormat f{};
        f.slant_division = 255;
        f.divide_switch = divideSwitch;
        f.direction = direction;
        SegSizes s{};
        EXPECT_EQ(OCRSeg_InitArea(a, &v, &r, &f, &s), 0);
        work.resize(OCRSeg_OpenWorkSize(&v));
        SegBuffer buf{work.data(), 0, work.size()};
        EXPECT_EQ(OCRSeg_OpenBlock(a, &buf, 1), 0);
        line = ocrAddLastLine(a);
        line->char_width = 20;
    }
    ~Open() { OCRSeg_FreeArea(a); }
    std::vector<std::array<int, 4>> pieces() const {
        std::vector<std::array<int, 4>> v;
        for (CharInfo* c = line->first_char; c; c = c->next_char) v.push_back({c->x, c->y, c->width, c->height});
        return v;
    }
};

// Two characters whose ink overlaps in the whole projection but can be cut at column 31 in every band.
BitImage overlapping() {
    BitImage img(120, 60);
    img.fill(10, 10, 20, 20);  // A: top and middle bands 10..29
    img.fill(10, 30, 22, 10);  // A: bottom band 10..31
    img.fill(31, 10, 20, 10);  // B: top band 31..50
    img.fill(32, 20, 19, 10);  // B: middle band 32..50
    img.fill(33, 30, 18, 10);  // B: bottom band 33..50
    return img;
}

TEST(GlyvonDivide, OverlapCutWhereEveryBandAllowsIt) {
    Open o(overlapping());
    CharInfo* p = OCRSeg_AddChar(o.line, 10, 10, 41, 30);
    CharInfo* after = OCRSeg_AddChar(p, 70, 10, 10, 30);
    EXPECT_EQ(ocrhSegDivide(o.line, p), 30801);
    const std::vector<std::array<int, 4>> want = {{10, 10, 22, 30}, {32, 10, 19, 30}, {70, 10, 10, 30}};
    EXPECT_EQ(o.pieces(), want);
    EXPECT_EQ(after->space, 70 - 32 - 19);
    EXPECT_EQ(checkTree(o.a), "");
}

TEST(GlyvonDivide, OverlapCutNeedsTheDivideSwitchAndInkInAllBands) {
    Open off(overlapping(), 255);
    CharInfo* p = OCRSeg_AddChar(off.line, 10, 10, 41, 30);
    EXPECT_EQ(ocrhSegDivide(off.line, p), 0);
    EXPECT_EQ(off.line->char_count, 1);

    // Touching in the middle band only: the middle band has one run, so no cut.
    BitImage img(120, 60);
    img.fill(10, 10, 15, 30);
    img.fill(30, 10, 15, 30);
    img.fill(25, 22, 5, 6);
    Open o(img);
    CharInfo* q = OCRSeg_AddChar(o.line, 10, 10, 35, 30);
    EXPECT_EQ(ocrhSegDivide(o.line, q), 0);
    EXPECT_EQ(o.line->char_count, 1);
    EXPECT_EQ(q->width, 35);
}

// Characters k = 0 .. n - 1, 21 apart, each 19 long in each band but shifted one further in each
// band across, so that the whole projection has no gap while every band has one.
void staggered(BitImage& img, int n, bool vertical) {
    for (int k = 0; k < n; ++k)
        for (int band = 0; band < 3; ++band) {
            const int along = 10 + 21 * k + band, across = 10 + 10 * band;
            if (vertical)
                img.fill(across, along, 10, 19);
            else
                img.fill(along, across, 19, 10);
        }
}

TEST(GlyvonDivide, OverlapCutIntoThreePartsIsFewAndIntoFourIsMany) {
    struct Case {
        int characters, result;
    } cases[] = {{2, 30801}, {3, 30801}, {4, 30802}, {5, 30802}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.characters << " characters");
        BitImage img(160, 60);
        staggered(img, c.characters, false);
        Open o(img);
        CharInfo* p = OCRSeg_AddChar(o.line, 10, 10, 21 * c.characters + 1, 30);
        EXPECT_EQ(ocrhSegDivide(o.line, p), c.result);
        std::vector<std::array<int, 4>> want;
        for (int k = 0; k < c.characters; ++k)
            want.push_back({10 + 21 * k, 10, k + 1 < c.characters ? 21 : 22, 30});
        EXPECT_EQ(o.pieces(), want);
        EXPECT_EQ(checkTree(o.a), "");
    }
}

TEST(GlyvonDivide, ACutTooCloseToThePieceStartIsDropped) {
    // A cut lies at least the larger of W/10 and 8 after the piece's first column: a first
    // character of 8 columns stays joined at W 20, one of 9 is cut off; at W 100 it takes 11.
    struct Case {
        int W, first;
        bool cut;
    } cases[] = {{20, 8, false}, {20, 9, true}, {100, 10, false}, {100, 11, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "W " << c.W << ", first part " << c.first);
        BitImage img(120, 60);
        img.fill(10, 10, c.first, 30);
        img.fill(11 + c.first, 10, 30, 30);
        Open o(img);
        o.line->char_width = static_cast<int16_t>(c.W);
        CharInfo* p = OCRSeg_AddChar(o.line, 10, 10, c.first + 31, 30);
        EXPECT_EQ(ocrhSegDivide(o.line, p), c.cut ? 30801 : 0);
        EXPECT_EQ(o.line->char_count, c.cut ? 2 : 1);
        EXPECT_EQ(p->width, c.cut ? c.first : c.first + 31);
    }
}

TEST(GlyvonDivide, OnlyDirectionTwoCutsOverlapsWithoutTheDivideSwitch) {
    struct Case {
        uint8_t direction, divideSwitch;
        int result;
    } cases[] = {{0, 255, 0}, {0, 1, 30801}, {1, 255, 0}, {1, 1, 30801}, {2, 255, 30801}, {2, 1, 30801}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "direction " << int(c.direction) << ", switch " << int(c.divideSwitch));
        const bool vertical = c.direction != 0;
        BitImage img(vertical ? 60 : 120, vertical ? 120 : 60);
        staggered(img, 3, vertical);
        Open o(img, c.divideSwitch, 0, c.direction);
        CharInfo* p =
            vertical ? OCRSeg_AddChar(o.line, 10, 10, 30, 64) : OCRSeg_AddChar(o.line, 10, 10, 64, 30);
        const int r = c.direction == 0
                          ? ocrhSegDivide(o.line, p)
                          : (c.direction == 1 ? ocrvSegDivide(o.line, p) : ocrvSegDivide_RDD(o.line, p));
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(o.line->char_count, r ? 3 : 1);
        const int along = r ? 21 : 64;  // the first part, or the piece as it was
        const std::vector<int> want =
            vertical ? std::vector<int>({10, 10, 30, along}) : std::vector<int>({10, 10, along, 30});
        EXPECT_EQ(std::vector<int>({p->x, p->y, p->width, p->height}), want);
        EXPECT_EQ(checkTree(o.a), "");
    }
}

TEST(GlyvonDivide, TheSidesOfABoxAreDroppedAndTheCharacterAfterItStandsApart) {
    for (const bool sides : {true, false}) {
        SCOPED_TRACE(testing::Message() << (sides ? "with" : "without") << " sides");
        BitImage img(300, 60);
        img.fill(16, 10, 200, 3);
        img.fill(16, 37, 200, 3);
        if (sides) {
            img.fill(16, 10, 3, 30);
            img.fill(213, 10, 3, 30);
        }
        int letters = 0;
        for (int x = 30; x + 12 < 205; x += 16, ++letters)
            img.fill(x, 16, 8, 18);
        img.fill(240, 12, 10, 20);
        Open o(img);
        CharInfo* p = OCRSeg_AddChar(o.line, 16, 10, 200, 30);
        CharInfo* after = OCRSeg_AddChar(p, 240, 12, 10, 20);
        EXPECT_EQ(ocrhSegDivide(o.line, p), 30802);
        ASSERT_EQ(o.line->char_count, letters + 1);
        int x = 30;
        for (CharInfo* c = o.line->first_char; c != after; c = c->next_char, x += 16)
            EXPECT_EQ(std::vector<int>({c->x, c->y, c->width, c->height}), std::vector<int>({x, 16, 8, 18}));
        EXPECT_EQ(p->space, 32767);
        EXPECT_EQ(after->space, sides ? 32767 : 240 - 198);
        EXPECT_EQ(checkTree(o.a), "");
    }
}

TEST(GlyvonDivide, AnUnderlinedWordIsSplitIntoItsLetters) {
    BitImage img(260, 60);
    int letters = 0;
    for (int x = 20; x + 4 < 216; x += 12, ++letters) img.fill(x, 12, 3, 20);
    img.fill(16, 37, 200, 3);
    Open o(img);
    CharInfo* p = OCRSeg_AddChar(o.line, 16, 10, 200, 30);
    const void* projection = o.a->projection;
    EXPECT_EQ(ocrhSegDivide(o.line, p), 30802);
    EXPECT_EQ(o.line->char_count, letters);
    for (CharInfo* c = o.line->first_char; c; c = c->next_char) {
        EXPECT_EQ(c->width, 3);
        EXPECT_EQ(c->y, 12);
        EXPECT_EQ(c->height, 20);  // the rule never becomes part of a letter
    }
    EXPECT_EQ(o.a->projection, projection);  // the block's work words are back
    EXPECT_EQ(checkTree(o.a), "");
}

TEST(GlyvonDivide, ThinPiecesAndFullAreasLeaveThePieceAsItWas) {
    BitImage img(260, 60);
    img.fill(16, 10, 200, 2);
    Open thin(img);
    CharInfo* p = OCRSeg_AddChar(thin.line, 16, 10, 200, 2);
    EXPECT_EQ(ocrhSegDivide(thin.line, p), 0);

    BitImage word(260, 60);
    for (int x = 20; x + 4 < 216; x += 12) word.fill(x, 12, 3, 20);
    word.fill(16, 37, 200, 3);
    Open full(word, 0, 264 + 32 + 72 + 2 * 88 + 540);
    CharInfo* q = OCRSeg_AddChar(full.line, 16, 10, 200, 30);
    while (OCRSeg_GetNewCharArea(full.a)) {
    }
    EXPECT_EQ(ocrhSegDivide(full.line, q), 700);
    EXPECT_EQ(full.line->char_count, 1);
    EXPECT_EQ(q->x, 16);
    EXPECT_EQ(q->width, 200);
    EXPECT_EQ(q->height, 30);
    EXPECT_EQ(checkTree(full.a), "");
}

TEST(GlyvonDivide, WithoutRoomInTheWorkBufferNothingIsDivided) {
    Open o(overlapping());
    CharInfo* p = OCRSeg_AddChar(o.line, 10, 10, 41, 30);
    o.a->work.used = o.a->work.size;
    EXPECT_EQ(ocrhSegDivide(o.line, p), 0);
    EXPECT_EQ(o.line->char_count, 1);
}

}  // namespace

namespace {

std::vector<std::array<int, 4>> piecesOf(const Open& o) { return o.pieces(); }

TEST(GlyvonDivide, ComponentDivisionKeepsOneBlobWhole) {
    BitImage img(120, 60);
    img.fill(10, 10, 60, 30);
    Open o(img);
    CharInfo* p = OCRSeg_AddChar(o.line, 10, 10, 60, 30);
    EXPECT_EQ(ocrhSegDivide_for_Viterbi(o.line, p), 1);
    EXPECT_EQ(o.line->char_count, 1);
    EXPECT_EQ(p->width, 60);
}

TEST(GlyvonDivide, ABlobWithHolesIsOneComponent) {
    // One 8-connected component each, wider than two characters: a frame with a hole, and a comb
    // whose teeth hang from a bar (holes open below).
    struct Case {
        const char* what;
        std::vector<std::array<int, 4>> ink;
    };
    std::vector<std::array<int, 4>> ladder = {{10, 10, 60, 3}, {10, 37, 60, 3}};
    for (int x : {10, 25, 40, 55, 67}) ladder.push_back({x, 10, 3, 30});
    std::vector<std::array<int, 4>> comb = {{10, 10, 60, 4}};
    for (int x : {10, 22, 34, 46, 58, 67}) comb.push_back({x, 10, 3, 30});
    const std::vector<Case> cases = {
        {"a frame", {{10, 10, 60, 3}, {10, 37, 60, 3}, {10, 10, 3, 30}, {67, 10, 3, 30}}},
        {"a ladder", ladder},
        {"a comb", comb},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BitImage img(120, 60);
        for (const auto& r : c.ink) img.fill(r[0], r[1], r[2], r[3]);
        Open o(img);
        CharInfo* p = OCRSeg_AddChar(o.line, 10, 10, 60, 30);
        EXPECT_EQ(ocrhSegDivide_for_Viterbi(o.line, p), 1);
        EXPECT_EQ(o.line->char_count, 1);
        EXPECT_EQ((std::array<int, 4>{p->x, p->y, p->width, p->height}), (std::array<int, 4>{10, 10, 60, 30}));
    }
}

TEST(GlyvonDivide, AComponentsBoxHoldsEveryPixelOfIt) {
    // One 8-connected component of thin diagonal strokes whose pixel in the last column is
    // reached only around a loop, then a bar well apart from it.
    const char* const tangle[] = {"..#..#..", ".##.#.#.", "######..", "##....#.",
                                  "#..##..#", "#.#.###.", "##..#.#.", ".####.#."};
    BitImage img(120, 60);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            if (tangle[y][x] == '#') img.set(10 + x, 10 + y);
    img.fill(30, 10, 10, 8);
    Open o(img);
    CharInfo* p = OCRSeg_AddChar(o.line, 10, 10, 30, 8);
    EXPECT_EQ(ocrhSegDivide_for_Viterbi(o.line, p), 2);
    const std::vector<std::array<int, 4>> want = {{10, 10, 8, 8}, {30, 10, 10, 8}};
    EXPECT_EQ(piecesOf(o), want);
}

TEST(GlyvonDivide, ManySpecksAreJoinedWhileTheirUnionStaysWithinACharacter) {
    // Twenty 2 x 2 specks a column apart: more components than 16 x width / W, so neighbouring
    // specks are joined into groups at most one character (50) wide.
    BitImage img(160, 60);
    for (int k = 0; k < 20; ++k) img.fill(10 + 3 * k, 20, 2, 2);
    Open o(img);
    o.line->char_width = 50;
    CharInfo* p = OCRSeg_AddChar(o.line, 10, 20, 59, 2);
    EXPECT_EQ(ocrhSegDivide_for_Viterbi(o.line, p), 2);
    const std::vector<std::array<int, 4>> want = {{10, 20, 50, 2}, {61, 20, 8, 2}};
    EXPECT_EQ(piecesOf(o), want);
}

TEST(GlyvonDivide, ComponentDivisionSplitsOverlappingLettersAtTheOverlap) {
    BitImage img(120, 60);
    img.fill(10, 10, 4, 30);   // an L: stem
    img.fill(10, 36, 20, 4);   // and foot, to column 29
    img.fill(27, 10, 20, 4);   // a 7: top from column 27
    img.fill(43, 10, 4, 30);   // and stem
    Open o(img);
    CharInfo* p = OCRSeg_AddChar(o.line, 10, 10, 37, 30);
    EXPECT_EQ(ocrhSegDivide_for_Viterbi(o.line, p), 2);
    const std::vector<std::array<int, 4>> want = {{10, 10, 19, 30}, {28, 10, 19, 30}};
    EXPECT_EQ(piecesOf(o), want);
    EXPECT_EQ(checkTree(o.a), "");
}

TEST(GlyvonDivide, APeriodInTheLowerRightStaysAGroupOfItsOwn) {
    BitImage img(120, 60);
    img.fill(10, 10, 4, 30);
    img.fill(10, 10, 31, 4);  // a letter 10 .. 40
    img.fill(38, 34, 4, 4);   // a period overlapping its box
    Open o(img);
    CharInfo* p = OCRSeg_AddChar(o.line, 10, 10, 32, 30);
    EXPECT_EQ(ocrhSegDivide_for_Viterbi(o.line, p), 2);
    const std::vector<std::array<int, 4>> want = {{10, 10, 31, 30}, {38, 34, 4, 4}};
    EXPECT_EQ(piecesOf(o), want);
}

TEST(GlyvonDivide, ComponentDivisionWithoutANodeLosesNoInk) {
    BitImage img(160, 60);
    for (int k = 0; k < 4; ++k) img.fill(10 + 22 * k, 10, 12, 30);
    Open o(img, 0, 264 + 32 + 72 + 2 * 88 + 540);
    CharInfo* p = OCRSeg_AddChar(o.line, 10, 10, 78, 30);
    while (OCRSeg_GetNewCharArea(o.a)) {
    }
    EXPECT_EQ(ocrhSegDivide_for_Viterbi(o.line, p), -1);
    EXPECT_EQ(OCRSeg_GetError(o.a), 253u);
    ASSERT_EQ(o.line->char_count, 1);
    EXPECT_EQ(p->x, 10);
    EXPECT_EQ(p->width, 78);  // the one part left holds every group
}

TEST(GlyvonDivide, VerticalComponentDivision) {
    BitImage img(60, 160);
    img.fill(10, 10, 30, 14);
    img.fill(10, 40, 30, 14);
    Open o(img);
    o.a->direction = 1;
    CharInfo* p = OCRSeg_AddChar(o.line, 10, 10, 30, 44);
    EXPECT_EQ(ocrvSegDivide_for_Viterbi(o.line, p), 2);
    const std::vector<std::array<int, 4>> want = {{10, 10, 30, 14}, {10, 40, 30, 14}};
    EXPECT_EQ(piecesOf(o), want);
}

}  // namespace
