// Character pieces of a delivered line against a column-run oracle, from the projection and by scanning.
#include "GlyvonTestImage.h"

#include <gtest/gtest.h>

#include <array>

using namespace glyvontest;

namespace {

using Box = std::array<int, 4>;

struct Block {
    BitImage img;
    BlockInfo* a = nullptr;
    std::vector<uint8_t> work;
    Block(BitImage image, SegRect r, uint8_t strips, uint8_t direction = 0, uint64_t areaSize = 0, SegSizes s = {})
        : img(std::move(image)) {
        a = OCRSeg_PrepareArea(areaSize ? areaSize : OCRSeg_PrepareSize(32, 512, 8, 2));
        const SegImage v = img.view();
        SegFormat f{};
        f.slant_division = strips;
        f.direction = direction;
        f.candidate_count = 2;
        EXPECT_EQ(OCRSeg_InitArea(a, &v, &r, &f, &s), 0);
        work.resize(OCRSeg_OpenWorkSize(&v));
        SegBuffer buf{work.data(), 0, work.size()};
        EXPECT_EQ(OCRSeg_OpenBlock(a, &buf, 1), 0);
    }
    ~Block() { OCRSeg_FreeArea(a); }
};

std::vector<Box> boxes(LineInfo* l) {
    std::vector<Box> v;
    for (CharInfo* c = l->first_char; c; c = c->next_char) v.push_back({c->x, c->y, c->width, c->height});
    return v;
}

// Tight boxes of the column runs of rows y0 .. y1 (horizontal) or row runs of columns (vertical).
std::vector<Box> oracle(const BitImage& im, int along0, int along1, int a0, int a1, bool vertical) {
    auto ink = [&](int p, int q) { return vertical ? im.get(q, p) : im.get(p, q); };
    std::vector<Box> v;
    int open = -1;
    for (int p = along0; p <= along1 + 1; ++p) {
        bool any = false;
        for (int q = a0; p <= along1 && q <= a1 && !any; ++q) any = ink(p, q);
        if (any && open < 0) open = p;
        if (!any && open >= 0) {
            int lo = a1, hi = a0;
            for (int pp = open; pp < p; ++pp)
                for (int q = a0; q <= a1; ++q)
                    if (ink(pp, q)) lo = std::min(lo, q), hi = std::max(hi, q);
            v.push_back(vertical ? Box{lo, open, hi - lo + 1, p - open} : Box{open, lo, p - open, hi - lo + 1});
            open = -1;
        }
    }
    return v;
}

// A line of random glyph-like blobs with gaps of at least one column.
BitImage randomLine(std::mt19937& rng, int w, int h, int top, int height, bool vertical) {
    BitImage im(vertical ? h : w, vertical ? w : h);
    for (int p = 10; p + 20 < w;) {
        const int gw = 4 + static_cast<int>(rng() % 14);
        const int gt = top + static_cast<int>(rng() % 5), gh = height - static_cast<int>(rng() % 8);
        for (int i = 0; i < gw; ++i)
            for (int j = 0; j < gh; ++j)
                if (i == 0 || i == gw - 1 || j == 0 || j == gh - 1 || rng() % 3 == 0) {
                    if (vertical) im.set(top + height - 1 - (j + gt - top), p + i);
                    else im.set(p + i, gt + j);
                }
        p += gw + 1 + static_cast<int>(rng() % 12);
    }
    return im;
}

TEST(GlyvonPieces, PiecesEqualTheColumnRunsOfTheLine) {
    std::mt19937 rng(62);
    for (int round = 0; round < 40; ++round) {
        const bool vertical = round % 2 == 1;
        const uint8_t strips = round % 4 < 2 ? 255 : 3;
        const BitImage img = randomLine(rng, 600, 80, 20, 30, vertical);
        const SegRect r = vertical ? SegRect{0, 0, 80, 600} : SegRect{0, 0, 600, 80};
        for (bool scan : {false, true}) {
            Block b(img, r, strips, vertical ? 1 : 0);
            LineInfo* l = OCRGetLine(b.a);
            ASSERT_NE(l, nullptr) << round;
            if (scan) b.a->current_line = nullptr;  // as after a later line request
            ASSERT_NE(OCRGetAllCharPiece(l, 0), nullptr) << round;
            const int a0 = vertical ? l->pos - l->thickness + 1 : l->pos;
            const int a1 = vertical ? l->pos : l->pos + l->thickness - 1;
            EXPECT_EQ(boxes(l), oracle(b.img, 0, 599, a0, a1, vertical)) << "round " << round << " scan " << scan;
            EXPECT_EQ(l->first_char->space, 32767);
            for (CharInfo* c = l->first_char; c; c = c->next_char) EXPECT_EQ(c->piece_mark, 0);
            EXPECT_EQ(checkTree(b.a), "");
            // Nothing after the last piece: 255, the pieces stay.
            const int count = l->char_count;
            EXPECT_EQ(OCRGetAllCharPiece(l, 0), nullptr);
            EXPECT_EQ(OCRSeg_GetError(b.a), 255u);
            EXPECT_EQ(l->char_count, count);
        }
    }
}

TEST(GlyvonPieces, ModeOneGivesFullThicknessPieces) {
    std::mt19937 rng(3);
    const BitImage img = randomLine(rng, 400, 80, 20, 30, false);
    for (bool scan : {false, true}) {
        Block b(img, {0, 0, 400, 80}, 255);
        LineInfo* l = OCRGetLine(b.a);
        ASSERT_NE(l, nullptr);
        if (scan) b.a->current_line = nullptr;
        ASSERT_NE(OCRGetAllCharPiece(l, 1), nullptr);
        const std::vector<Box> tight = oracle(b.img, 0, 399, l->pos, l->pos + l->thickness - 1, false);
        ASSERT_EQ(l->char_count, static_cast<int>(tight.size()));
        int k = 0;
        for (CharInfo* c = l->first_char; c; c = c->next_char, ++k) {
            EXPECT_EQ(c->piece_mark, 1);
            EXPECT_EQ(c->x, tight[k][0]);
            EXPECT_EQ(c->width, tight[k][2]);
            EXPECT_EQ(c->y, l->pos);
            EXPECT_EQ(c->height, l->thickness);
        }
    }
}

TEST(GlyvonPieces, OnePieceAtATimeGivesTheSamePieces) {
    std::mt19937 rng(8);
    const BitImage img = randomLine(rng, 400, 80, 20, 30, false);
    Block all(img, {0, 0, 400, 80}, 255);
    LineInfo* la = OCRGetLine(all.a);
    ASSERT_NE(OCRGetAllCharPiece(la, 0), nullptr);
    Block one(img, {0, 0, 400, 80}, 255);
    LineInfo* lo = OCRGetLine(one.a);
    int made = 0;
    while (OCRGetCharPiece(lo, 0)) ++made;
    EXPECT_EQ(OCRSeg_GetError(one.a), 255u);
    EXPECT_EQ(boxes(lo), boxes(la));
    EXPECT_EQ(made, la->char_count);
    EXPECT_EQ(lo->char_height, la->char_height);
}

TEST(GlyvonPieces, SmallAndOverlongPiecesNeedTheSeparatorTest) {
    // At 400 dpi half the smallest character is 3 pixels and the largest character 266.
    BitImage img(700, 100, 0, 400);
    img.fill(20, 40, 3, 2);      // small both ways and flatter than the separator gap: refused
    img.fill(60, 30, 20, 25);    // an ordinary piece
    img.fill(100, 38, 300, 8);   // a solid rule longer than the largest character
    Block b(img, {0, 0, 700, 100}, 255);
    LineInfo* l = OCRGetLine(b.a);
    ASSERT_NE(l, nullptr);
    ASSERT_NE(OCRGetAllCharPiece(l, 0), nullptr);
    ASSERT_EQ(l->char_count, 1);
    EXPECT_EQ(l->first_char->x, 60);
    EXPECT_EQ(l->start, 60);
    EXPECT_EQ(l->end, 79);
    EXPECT_EQ(l->char_height, 25);

    BitImage rule(700, 100, 0, 400);
    rule.fill(100, 38, 300, 8);
    Block r(rule, {0, 0, 700, 100}, 255);
    LineInfo* rl = OCRGetLine(r.a);
    ASSERT_NE(rl, nullptr);
    EXPECT_EQ(OCRGetAllCharPiece(rl, 0), nullptr);
    EXPECT_EQ(OCRSeg_GetError(r.a), 256u);
}

// A piece small both ways or longer than the largest character is kept only when the separator
// test accepts it: a small one when it is no flatter than the separator gap, an overlong one, however
// tall, when its ink is not solid like a rule.
TEST(GlyvonPieces, SmallOrOverlongPiecesAreKeptOnlyWhenNoSeparator) {
    struct Case {
        const char* name;
        int gap;  // separator gap, 0 for the default of 27 at 400 dpi
        bool small, comb, kept;
    } cases[] = {
        {"3 x 2 under the default gap", 0, true, false, false},
        {"3 x 2 under a gap of 2", 2, true, false, true},
        {"solid 300 x 40", 0, false, false, false},
        {"comb 300 x 40", 0, false, true, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        BitImage img(700, 100, 0, 400);
        img.fill(460, 30, 20, 40);  // an ordinary piece
        if (k.small) {
            img.fill(20, 40, 3, 2);
        } else if (k.comb) {
            img.fill(100, 66, 300, 4);
            for (int x = 100; x < 400; x += 10) img.fill(x, 30, 3, 40);
        } else {
            img.fill(100, 30, 300, 40);
        }
        SegSizes sizes{};
        sizes.separator_gap = k.gap;
        Block b(img, {0, 0, 700, 100}, 255, 0, 0, sizes);
        LineInfo* l = OCRGetLine(b.a);
        ASSERT_NE(l, nullptr);
        ASSERT_NE(OCRGetAllCharPiece(l, 0), nullptr);
        const std::vector<Box> want = k.small ? std::vector<Box>{{20, 40, 3, 2}, {460, 30, 20, 40}}
                                            : std::vector<Box>{{100, 30, 300, 40}, {460, 30, 20, 40}};
        EXPECT_EQ(boxes(l), k.kept ? want : std::vector<Box>{want[1]});
    }
}

// One piece at a time, every form refuses what the size and separator test refuses; the whole-line
// full-thickness cut alone keeps every run.
TEST(GlyvonPieces, OnePieceFormsAllApplyTheSizeTest) {
    BitImage rule(700, 100, 0, 400);
    rule.fill(100, 38, 300, 8);
    struct Case {
        const char* name;
        int mode;
        bool scan;
    };
    for (const Case& k : {Case{"tight, from the projection", 0, false}, Case{"tight, by scanning", 0, true},
                          Case{"full thickness, from the projection", 1, false},
                          Case{"full thickness, by scanning", 1, true}}) {
        SCOPED_TRACE(k.name);
        Block b(rule, {0, 0, 700, 100}, 255);
        LineInfo* l = OCRGetLine(b.a);
        ASSERT_NE(l, nullptr);
        if (k.scan) b.a->current_line = nullptr;
        EXPECT_EQ(OCRGetCharPiece(l, k.mode), nullptr);
        EXPECT_EQ(OCRSeg_GetError(b.a), 256u);
        EXPECT_EQ(l->char_count, 0);
        if (k.mode == 1) {
            ASSERT_NE(OCRGetAllCharPiece(l, 1), nullptr);
            EXPECT_EQ(l->first_char->width, 300);
        }
    }
    // An ordinary piece still comes out whole and full thickness.
    BitImage img(700, 100, 0, 400);
    img.fill(60, 30, 20, 25);
    img.fill(62, 20, 4, 4);
    Block b(img, {0, 0, 700, 100}, 255);
    LineInfo* l = OCRGetLine(b.a);
    ASSERT_NE(l, nullptr);
    CharInfo* c = OCRGetCharPiece(l, 1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->piece_mark, 1);
    EXPECT_EQ(c->x, 60);
    EXPECT_EQ(c->width, 20);
    EXPECT_EQ(c->y, l->pos);
    EXPECT_EQ(c->height, l->thickness);
}

TEST(GlyvonPieces, FullAreaKeepsThePiecesMadeAndReports253) {
    std::mt19937 rng(4);
    const BitImage img = randomLine(rng, 600, 80, 20, 30, false);
    Block b(img, {0, 0, 600, 80}, 255, 0, 264 + 32 + 80 + 5 * 96 + 540);
    LineInfo* l = OCRGetLine(b.a);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(OCRGetAllCharPiece(l, 0), nullptr);
    EXPECT_EQ(OCRSeg_GetError(b.a), 253u);
    EXPECT_GT(l->char_count, 0);
    const std::vector<Box> want = oracle(b.img, 0, 599, l->pos, l->pos + l->thickness - 1, false);
    const std::vector<Box> got = boxes(l);
    ASSERT_LT(got.size(), want.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin()));
    EXPECT_EQ(l->end, got.back()[0] + got.back()[2] - 1);
}

TEST(GlyvonPieces, RefusedArgumentsLeaveTheErrorAlone) {
    BitImage img(100, 40);
    Block b(img, {0, 0, 100, 40}, 255);
    b.a->error = 7;
    EXPECT_EQ(OCRGetAllCharPiece(nullptr, 0), nullptr);
    EXPECT_EQ(OCRGetAllCharPiece(b.a, 0), nullptr);
    EXPECT_EQ(b.a->error, 7u);
    LineInfo* l = ocrAddLastLine(b.a);
    OCRSeg_CloseBlock(b.a);
    EXPECT_EQ(OCRGetAllCharPiece(l, 0), nullptr);
}

}  // namespace
