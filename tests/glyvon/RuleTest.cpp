// Rule thickness along the long edges of a piece and the projection between the rules.
#include "GlyvonTestImage.h"

#include <gtest/gtest.h>

using namespace glyvontest;

namespace {

struct Piece {
    BitImage img;
    BlockInfo* a = nullptr;
    CharInfo* c = nullptr;
    Piece(BitImage image, int x, int y, int w, int h, uint8_t direction = 0) : img(std::move(image)) {
        a = OCRSeg_PrepareArea(OCRSeg_PrepareSize(4, 16, 1, 0));
        const SegImage v = img.view();
        SegRect r{0, 0, img.width, img.height};
        SegFormat f{};
        f.slant_division = 255;
        f.direction = direction;
        SegSizes s{};
        EXPECT_EQ(OCRSeg_InitArea(a, &v, &r, &f, &s), 0);
        c = OCRSeg_AddChar(ocrAddLastLine(a), static_cast<int16_t>(x), static_cast<int16_t>(y),
                           static_cast<int16_t>(w), static_cast<int16_t>(h));
    }
    ~Piece() { OCRSeg_FreeArea(a); }
};

// Letters (stems) over an underline of `rule` rows at the bottom of a 200 x 30 piece at (16, 10).
BitImage underlined(int rule, int fromBottom = 0, int w = 200) {
    BitImage img(w + 40, 60);
    for (int x = 20; x + 4 < 16 + w; x += 12) img.fill(x, 12, 3, 20);
    img.fill(16, 10 + 30 - rule - fromBottom, w, rule);
    return img;
}

TEST(GlyvonRules, UnderlineThicknessAndLevelSlant) {
    Piece p(underlined(3), 16, 10, 200, 30);
    int far = 0, near = -1, slant = 0;
    EXPECT_EQ(ocrhGetLineWidth(p.c, &far, &near, &slant), 0);
    EXPECT_EQ(far, 3 + 1);  // the rows scanned up to the first one that is no longer dense
    EXPECT_EQ(near, -1);
    EXPECT_EQ(slant, 2 * 200);
    int top = 0, bottomSkipped = -1;
    EXPECT_EQ(ocrhGetLineWidth(p.c, &bottomSkipped, &top, &slant), -1);  // no rule along the top
    EXPECT_EQ(top, 0);
}

TEST(GlyvonRules, RefusedPiecesAndSides) {
    Piece small(underlined(3), 16, 10, 20, 30);  // not wider than the separator gap (20 at 300 dpi)
    int far = 0, near = 0, slant = 0;
    EXPECT_EQ(ocrhGetLineWidth(small.c, &far, &near, &slant), -1);
    Piece p(underlined(3), 16, 10, 200, 30);
    far = -1, near = -1, slant = 0;
    EXPECT_EQ(ocrhGetLineWidth(p.c, &far, &near, &slant), -1);
    EXPECT_EQ(slant, 2 * 200);  // measured all the same; no side is scanned
    EXPECT_EQ(ocrhGetLineWidth(p.a, &far, &near, &slant), -1);
}

TEST(GlyvonRules, ARuleMustStartNearTheEdge) {
    // Piece 30 rows high: the rule must start within (30 + 12) / 10 = 4 rows of the edge.
    for (int offset : {0, 3, 4}) {
        Piece p(underlined(3, offset), 16, 10, 200, 30);
        int far = 0, near = -1, slant = 0;
        const int res = ocrhGetLineWidth(p.c, &far, &near, &slant);
        if (offset < 4) {
            EXPECT_EQ(res, 0) << offset;
            EXPECT_EQ(far, offset + 3 + 1) << offset;
        } else {
            EXPECT_EQ(res, -1) << offset;
            EXPECT_EQ(far, 0) << offset;
        }
    }
}

TEST(GlyvonRules, ABrokenUnderlineIsARuleOnlyUnderALongWord) {
    BitImage shortWord = underlined(3);
    shortWord.fill(100, 37, 6, 3, false);  // a gap in the underline
    Piece p(shortWord, 16, 10, 200, 30);
    int far = 0, near = -1, slant = 0;
    EXPECT_EQ(ocrhGetLineWidth(p.c, &far, &near, &slant), -1);
    EXPECT_EQ(far, 0);
    BitImage longWord = underlined(3, 0, 320);  // 320 >= 10 x 30: two runs are allowed
    longWord.fill(100, 37, 6, 3, false);
    Piece q(longWord, 16, 10, 320, 30);
    far = 0;
    EXPECT_EQ(ocrhGetLineWidth(q.c, &far, &near, &slant), 0);
    EXPECT_EQ(far, 4);
}

TEST(GlyvonRules, ProjectionBetweenTheRulesLeavesThemOut) {
    BitImage img = underlined(3);
    img.fill(16, 10, 200, 2);  // a top rule as well
    img.fill(200, 14, 4, 4);   // ink between the rules
    std::vector<uint8_t> bits(32, 0);
    ocrhGetNoLineProject(img.bytes.data(), img.row_bytes, 16, 215, 10, 30, 4, 3, 400, bits.data());
    for (int x = 16; x <= 215; ++x) {
        bool ink = false;
        for (int y = 13; y < 36; ++y) ink |= img.get(x, y);
        ASSERT_EQ((bits[x / 8 - 2] & (0x80 >> (x & 7))) != 0, ink) << x;
    }
}

TEST(GlyvonRules, SlantedUnderlineGivesTheSlantSign) {
    for (int dir : {1, -1}) {
        BitImage img(260, 80);
        for (int x = 20; x < 210; x += 12) img.fill(x, 20, 3, 18);
        for (int x = 16; x < 216; ++x) img.fill(x, 42 + dir * (x - 116) / 20, 1, 3);  // 1 row per 20 columns
        Piece p(img, 16, 14, 200, 36);
        int far = 0, near = -1, slant = 0;
        EXPECT_EQ(ocrhGetLineWidth(p.c, &far, &near, &slant), 0) << dir;
        EXPECT_GE(far, 3) << dir;  // followed along the slant
        EXPECT_EQ(slant > 0, dir > 0) << slant;
        EXPECT_GE(std::abs(slant), 8);
    }
}

TEST(GlyvonRules, VerticalRuleAlongTheRightEdge) {
    BitImage img(60, 260);
    for (int y = 20; y + 4 < 216; y += 12) img.fill(12, y, 20, 3);
    img.fill(39, 16, 3, 200);  // the rule: columns 39..41 of a piece x 12 .. 41
    Piece p(img, 12, 16, 30, 200, 1);
    int far = 0, near = -1, slant = 0;
    EXPECT_EQ(ocrvGetLineWidth(p.c, &far, &near, &slant), 0);
    EXPECT_EQ(far, 4);
    std::vector<uint8_t> bits(32, 0);
    ocrvGetNoLineProject(img.bytes.data(), img.row_bytes, 16, 215, 12, 30, far, 0, slant, bits.data());
    for (int y = 16; y <= 215; ++y) {
        bool ink = false;
        for (int x = 12; x < 38; ++x) ink |= img.get(x, y);
        ASSERT_EQ((bits[(y - 16) / 8] & (0x80 >> ((y - 16) & 7))) != 0, ink) << y;
    }
}

TEST(GlyvonRules, EdgeFinderCountsColumnsFromTheStart) {
    BitImage img(32, 4);
    img.set(13, 2);
    EXPECT_EQ(vGetEdge(img.bytes.data(), 4, 32, 1, img.row_bytes, 0), 13);
    EXPECT_EQ(vGetEdge(img.bytes.data() + 3, 4, 32, -1, img.row_bytes, 7), 31 - 13);
    EXPECT_EQ(vGetEdge(img.bytes.data(), 4, 10, 1, img.row_bytes, 0), -1);
}

}  // namespace
