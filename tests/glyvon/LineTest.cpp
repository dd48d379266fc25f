// Blocks and line extraction, line joining and the shared piece operations.
#include "GlyvonTestImage.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>

using namespace glyvontest;

namespace {

struct Block {
    BitImage img;
    BlockInfo* a = nullptr;
    std::vector<uint8_t> work;
    Block(BitImage image, SegRect r, uint8_t strips, uint8_t direction = 0, int8_t projection = 1,
          uint64_t areaSize = 0, SegSizes s = {})
        : img(std::move(image)) {
        a = OCRSeg_PrepareArea(areaSize ? areaSize : OCRSeg_PrepareSize(32, 256, 8, 2));
        const SegImage v = img.view();
        SegFormat f{};
        f.slant_division = strips;
        f.direction = direction;
        f.candidate_count = 2;
        EXPECT_EQ(OCRSeg_InitArea(a, &v, &r, &f, &s), 0);
        work.resize(OCRSeg_OpenWorkSize(&v) + 3);
        SegBuffer buf{work.data(), 0, work.size()};
        EXPECT_EQ(OCRSeg_OpenBlock(a, &buf, projection), 0);
    }
    ~Block() { OCRSeg_FreeArea(a); }
    std::vector<LineInfo*> lines() {
        std::vector<LineInfo*> v;
        for (LineInfo* l = OCRGetLine(a); l; l = OCRGetLine(a)) v.push_back(l);
        return v;
    }
};

// Text-like ink: letters of stems and bars in rows top .. top + height - 1.
void textRow(BitImage& im, int x0, int x1, int top, int height) {
    for (int x = x0; x + 6 <= x1; x += 12) {
        im.fill(x, top, 2, height);
        im.fill(x, top, 7, 2);
        im.fill(x + 5, top + height / 2, 2, height - height / 2);
    }
}

TEST(GlyvonLines, OpenBlockChecksStateAndBuffer) {
    BitImage img(100, 40);
    const SegImage v = img.view();
    SegRect r{3, 0, 90, 40};
    SegFormat f{};
    f.slant_division = 2;
    SegSizes s{};
    BlockInfo* a = OCRSeg_PrepareArea(4000);
    alignas(8) uint8_t mem[256];
    SegBuffer buf{mem, 0, sizeof mem};
    EXPECT_EQ(OCRSeg_OpenBlock(nullptr, &buf, 1), 20);
    EXPECT_EQ(OCRSeg_OpenBlock(a, &buf, 1), 21);
    ASSERT_EQ(OCRSeg_InitArea(a, &v, &r, &f, &s), 0);
    ASSERT_EQ(a->strip_count, 2);
    EXPECT_EQ(OCRSeg_OpenBlock(a, nullptr, 1), 23);
    SegBuffer full{mem, 256, 256};
    EXPECT_EQ(OCRSeg_OpenBlock(a, &full, 1), 23);
    const int R = ((3 + 90 - 1) / 8 - 3 / 8 + 1 + 3) & ~3;  // 12
    SegBuffer tight{mem + 1, 3, static_cast<uint64_t>(3 + 2 * R + 40 - 1)};
    EXPECT_EQ(OCRSeg_OpenBlock(a, &tight, 1), 24);
    tight.size += 1;
    EXPECT_EQ(OCRSeg_OpenBlock(a, &tight, 1), 0);
    EXPECT_EQ(a->projection, mem + 4);
    EXPECT_EQ(a->slant_projection, mem + 4 + R);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(a->line_work), mem + 4 + 2 * R);
    EXPECT_EQ(OCRSeg_OpenBlock(a, &buf, 1), 22);
    EXPECT_EQ(OCRSeg_CloseBlock(a), 0);
    EXPECT_EQ(a->state, 0);
    EXPECT_EQ(a->projection, nullptr);
    EXPECT_EQ(OCRSeg_CloseBlock(a), 25);
    EXPECT_EQ(OCRSeg_OpenWorkSize(nullptr), 0u);
    EXPECT_EQ(OCRSeg_OpenWorkSize(&v), std::max<uint64_t>((131 / 4) & ~7, 5 * ((71 / 4) & ~7)) + 40);
    OCRSeg_FreeArea(a);
}

TEST(GlyvonLines, BlankRectangleHasNoLine) {
    Block b(BitImage(300, 100), {0, 0, 300, 100}, 255);
    EXPECT_EQ(OCRGetLine(b.a), nullptr);
    EXPECT_EQ(OCRSeg_GetError(b.a), 255u);
}

// Three text lines found in order with their rows, columns and projections, in one or several
// strips and with or without projection.
TEST(GlyvonLines, TextLinesComeInReadingOrderWithTheirProjection) {
    for (uint8_t strips : {uint8_t{255}, uint8_t{3}}) {
        for (int8_t projection : {int8_t{1}, int8_t{0}}) {
            BitImage img(400, 150);
            textRow(img, 20, 380, 10, 24);
            textRow(img, 30, 300, 60, 20);
            textRow(img, 50, 390, 100, 30);
            Block b(img, {8, 4, 390, 140}, strips, 0, projection);
            const int want[][2] = {{10, 24}, {60, 20}, {100, 30}};
            for (const auto& w : want) {
                LineInfo* l = OCRGetLine(b.a);
                ASSERT_NE(l, nullptr) << int(strips) << " " << int(projection);
                EXPECT_EQ(l->pos, w[0]);
                EXPECT_EQ(l->thickness, w[1]);
                EXPECT_EQ(l->start, 8);
                EXPECT_EQ(l->end, 397);
                if (projection == 1) {
                    ASSERT_EQ(b.a->current_line, l);
                    const auto* proj = static_cast<const uint8_t*>(b.a->projection);
                    for (int x = 8; x < 398; ++x) {
                        bool ink = false;
                        for (int y = w[0]; y < w[0] + w[1]; ++y) ink |= b.img.get(x, y);
                        ASSERT_EQ((proj[x / 8 - 1] & (0x80 >> (x & 7))) != 0, ink) << "column " << x;
                    }
                }
            }
            EXPECT_EQ(OCRGetLine(b.a), nullptr);
            EXPECT_EQ(OCRSeg_GetError(b.a), 255u);
            EXPECT_EQ(checkTree(b.a), "");
        }
    }
}

TEST(GlyvonLines, VerticalLinesComeRightToLeft) {
    for (uint8_t strips : {uint8_t{255}, uint8_t{2}}) {
        BitImage img(150, 400);
        for (int col : {110, 60, 10}) img.fill(col, 20, 24, 300);
        for (int y = 20; y < 320; y += 12) img.fill(0, y, 150, 1, false);
        Block b(img, {0, 0, 150, 400}, strips, 1);
        for (int col : {110, 60, 10}) {
            LineInfo* l = OCRGetLine(b.a);
            ASSERT_NE(l, nullptr) << int(strips);
            EXPECT_EQ(l->pos, col + 23);
            EXPECT_EQ(l->thickness, 24);
        }
        EXPECT_EQ(OCRGetLine(b.a), nullptr);
        EXPECT_EQ(OCRSeg_GetError(b.a), 255u);
    }
}

TEST(GlyvonLines, RunLengthsDecideWhatIsALine) {
    SegSizes s{};
    s.min_char_size = 6;
    s.max_char_size = 20;
    BitImage img(300, 200);
    img.fill(10, 10, 280, 4);    // shorter than the smallest character: dropped
    img.fill(10, 30, 280, 20);   // exactly the largest: a line
    img.fill(10, 70, 280, 21);   // one row more: thick, dropped
    img.fill(10, 180, 280, 20);  // ends at the rectangle's last row
    Block b(img, {0, 0, 300, 200}, 255, 0, 1, 0, s);
    LineInfo* l = OCRGetLine(b.a);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->pos, 30);
    EXPECT_EQ(l->thickness, 20);
    l = OCRGetLine(b.a);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->pos, 180);
    EXPECT_EQ(l->thickness, 20);
    EXPECT_EQ(segStrips(b.a)[0].line_bottom, 200);
    EXPECT_EQ(OCRGetLine(b.a), nullptr);
}

TEST(GlyvonLines, ThinRunsInSmallAreasNeedMoreThanTwoRows) {
    SegSizes s{};
    s.min_char_size = 2;
    BitImage img(100, 40);
    img.fill(10, 10, 80, 2);
    img.fill(10, 20, 80, 3);
    Block b(img, {0, 0, 100, 40}, 255, 0, 1, 0, s);
    LineInfo* l = OCRGetLine(b.a);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->pos, 20);
    EXPECT_EQ(OCRGetLine(b.a), nullptr);
}

TEST(GlyvonLines, SlantedLineIsFollowedAcrossStrips) {
    BitImage img(800, 200);
    for (int x = 0; x < 780; x += 10) img.fill(x + 10, 40 + x / 40, 7, 24);  // drops 19 rows
    for (int x = 0; x < 780; x += 10) img.fill(x + 10, 120 + x / 40, 7, 24);
    Block b(img, {0, 0, 800, 200}, 4);
    const std::vector<LineInfo*> lines = b.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]->pos, 40);
    EXPECT_EQ(lines[1]->pos, 120);
    for (LineInfo* l : lines) {
        for (int k = 0; k < b.a->strip_count; ++k) EXPECT_GE(segSpans(l)[k].top, l->pos);
        EXPECT_EQ(l->start, 0);
        EXPECT_EQ(l->end, 799);
    }
}

TEST(GlyvonLines, ABlankStripInsideALineDoesNotSplitIt) {
    // Four strips of 200; the third holds no ink at all. The line is one line over the other three,
    // in both writing directions.
    for (uint8_t direction : {uint8_t{0}, uint8_t{1}}) {
        SCOPED_TRACE(direction);
        BitImage img(direction == 0 ? 800 : 200, direction == 0 ? 200 : 800);
        if (direction == 0) {
            textRow(img, 10, 390, 40, 24);
            textRow(img, 610, 790, 40, 24);
        } else {
            for (int y = 10; y < 790; y += 12)
                if (y + 8 <= 390 || y >= 610) img.fill(100, y, 24, 8);
        }
        Block b(img, {0, 0, img.width, img.height}, 4, direction);
        ASSERT_EQ(b.a->strip_count, 4);
        const std::vector<LineInfo*> lines = b.lines();
        ASSERT_EQ(lines.size(), 1u);
        LineInfo* l = lines[0];
        EXPECT_EQ(l->pos, direction == 0 ? 40 : 123);
        EXPECT_EQ(l->thickness, 24);
        EXPECT_EQ(l->start, 0);
        EXPECT_EQ(l->end, 799);
        std::vector<int> tops;
        for (int k = 0; k < 4; ++k) tops.push_back(segSpans(l)[k].top);
        EXPECT_EQ(tops, (std::vector<int>{l->pos, l->pos, -1, l->pos}));
        EXPECT_EQ(OCRSeg_GetError(b.a), 255u);
    }
}

TEST(GlyvonLines, ZeroWidthAndDegenerateLinesEndPromptly) {
    // One-column strips and single-row runs: every request answers, and the block runs out.
    BitImage img(9, 300);
    for (int y = 0; y < 300; y += 3) img.set(y % 9, y);
    const auto start = std::chrono::steady_clock::now();
    for (uint8_t strips : {uint8_t{255}, uint8_t{2}, uint8_t{8}}) {
        for (uint8_t direction : {uint8_t{0}, uint8_t{1}}) {
            Block b(img, {0, 0, 9, 300}, strips, direction);
            int requests = 0;
            while (requests < 1000) {
                ++requests;
                if (!OCRGetLine(b.a) && OCRSeg_GetError(b.a) == 255) break;
            }
            EXPECT_LT(requests, 1000);
            EXPECT_EQ(checkTree(b.a), "");
        }
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(GlyvonLines, FullNodeStoreReports253) {
    BitImage img(200, 100);
    textRow(img, 10, 190, 10, 20);
    Block b(img, {0, 0, 200, 100}, 255, 0, 1, 804);
    while (OCRSeg_GetNewCharArea(b.a)) {
    }
    EXPECT_EQ(OCRGetLine(b.a), nullptr);
    EXPECT_EQ(OCRSeg_GetError(b.a), 253u);
}

TEST(GlyvonLines, JoiningLinesMergesCharactersInReadingOrder) {
    BitImage img(200, 100);
    Block b(img, {0, 0, 200, 100}, 255);
    LineInfo* l = ocrAddLastLine(b.a);
    LineInfo* n = ocrAddLastLine(b.a);
    l->pos = 10, l->thickness = 20;
    n->pos = 25, n->thickness = 20;
    OCRSeg_AddChar(l, 10, 10, 10, 20);
    OCRSeg_AddChar(OCRSetLastChar(l), 50, 10, 10, 20);
    OCRSeg_AddChar(n, 0, 30, 5, 10);   // before the first: moved in front
    OCRSeg_AddChar(OCRSetLastChar(n), 12, 28, 5, 14);  // within the first: absorbed
    OCRSeg_AddChar(OCRSetLastChar(n), 90, 25, 8, 10);  // after all: appended
    ASSERT_EQ(OCRSeg_JoinLine(l, 0, 0), l);
    std::vector<std::array<int, 4>> got;
    for (CharInfo* c = l->first_char; c; c = c->next_char) got.push_back({c->x, c->y, c->width, c->height});
    const std::vector<std::array<int, 4>> want = {{0, 30, 5, 10}, {10, 10, 10, 32}, {50, 10, 10, 20}, {90, 25, 8, 10}};
    EXPECT_EQ(got, want);
    EXPECT_EQ(l->char_count, 4);
    EXPECT_EQ(l->thickness, 35);
    EXPECT_EQ(l->char_height, 32);
    EXPECT_EQ(l->first_char->space, 32767);
    EXPECT_EQ(l->next_line, nullptr);
    EXPECT_EQ(OCRSeg_JoinLine(l, 0, 0), nullptr);
    EXPECT_EQ(checkTree(b.a), "");

    // An empty line takes all the characters of the next one; a full one keeps its own.
    LineInfo* e = ocrAddLastLine(b.a);
    LineInfo* f = ocrAddLastLine(b.a);
    OCRSeg_AddChar(f, 5, 5, 5, 5);
    OCRSeg_AddChar(OCRSetLastChar(f), 15, 5, 5, 5);
    ASSERT_EQ(OCRSeg_JoinLine(e, 0, 0), e);
    EXPECT_EQ(e->char_count, 2);
    LineInfo* g = ocrAddLastLine(b.a);
    ASSERT_EQ(OCRSeg_JoinLine(e, 0, 0), e);
    EXPECT_EQ(e->char_count, 2);
    EXPECT_EQ(g->node_type, 0);
    EXPECT_EQ(OCRSeg_JoinLine(b.a, 0, 0), nullptr);
    EXPECT_EQ(checkTree(b.a), "");
}

TEST(GlyvonLines, JoiningFusesCharactersBridgedByOneOfTheNextLine) {
    // A character of the next line reaching from inside the first character to the second one
    // fuses the two; horizontally along x, vertically along y.
    for (uint8_t direction : {0, 1}) {
        SCOPED_TRACE(direction);
        BitImage img(200, 200);
        Block b(img, {0, 0, 200, 200}, 255, direction);
        LineInfo* l = ocrAddLastLine(b.a);
        LineInfo* n = ocrAddLastLine(b.a);
        auto add = [&](LineInfo* line, int along, int across, int length, int size) {
            void* after = line->first_char ? static_cast<void*>(OCRSetLastChar(line)) : line;
            if (direction == 0) OCRSeg_AddChar(after, static_cast<int16_t>(along), static_cast<int16_t>(across), static_cast<int16_t>(length), static_cast<int16_t>(size));
            else OCRSeg_AddChar(after, static_cast<int16_t>(across), static_cast<int16_t>(along), static_cast<int16_t>(size), static_cast<int16_t>(length));
        };
        add(l, 10, 10, 10, 20);
        add(l, 30, 12, 10, 16);
        add(l, 80, 10, 10, 20);
        add(n, 15, 40, 20, 10);  // from inside the first to the second
        ASSERT_EQ(OCRSeg_JoinLine(l, 0, 0), l);
        std::vector<std::array<int, 2>> along;
        for (CharInfo* c = l->first_char; c; c = c->next_char)
            along.push_back(direction == 0 ? std::array<int, 2>{c->x, c->width} : std::array<int, 2>{c->y, c->height});
        EXPECT_EQ(along, (std::vector<std::array<int, 2>>{{10, 30}, {80, 10}}));
        EXPECT_EQ(l->char_count, 2);
        const CharInfo* fused = l->first_char;
        EXPECT_EQ(direction == 0 ? fused->y : fused->x, 10);
        EXPECT_EQ(direction == 0 ? fused->y + fused->height : fused->x + fused->width, 50);
        EXPECT_EQ(fused->length, 30);
        EXPECT_EQ(checkTree(b.a), "");
    }
}

TEST(GlyvonLines, JoiningSettlesJoinPatternsFirst) {
    BitImage img(200, 100);
    Block b(img, {0, 0, 200, 100}, 255);
    LineInfo* l = ocrAddLastLine(b.a);
    ocrAddLastLine(b.a);
    for (int k = 0; k < 4; ++k) OCRSeg_AddChar(k ? static_cast<void*>(OCRSetLastChar(l)) : l, static_cast<int16_t>(20 * k), 0, 8, 10);
    ASSERT_EQ(OCRSeg_CreateJoinPattern(l->first_char, 2, 1), 0);  // two pieces against one: the primary stays
    ASSERT_EQ(OCRSeg_JoinLine(l, 0, 0), l);
    EXPECT_EQ(l->char_count, 3);
    for (CharInfo* c = l->first_char; c; c = c->next_char) EXPECT_EQ(c->join_pattern, 0u);
}

TEST(GlyvonPieces, SpacingMergingAndRuns) {
    BitImage img(200, 100);
    img.fill(10, 10, 20, 20);
    Block b(img, {0, 0, 200, 100}, 255);
    LineInfo* l = ocrAddLastLine(b.a);
    l->char_width = 10;
    CharInfo* c1 = ocrAddLastChar(l);
    CharInfo* c2 = ocrAddLastChar(l);
    CharInfo* c3 = ocrAddLastChar(l);
    ocrhSetCharData(c1, 10, 10, 20, 20);
    EXPECT_EQ(c1->space, 32767);
    EXPECT_EQ(c1->distance, 0);
    ocrhSetCharData(c2, 35, 12, 5, 10);
    EXPECT_EQ(c2->space, 5);
    EXPECT_EQ(c2->distance, 35 + 2 - 10 - 10);
    ocrhSetCharData(c3, 44, 8, 6, 30);
    EXPECT_EQ(ocrhSetNextCharData(c3), nullptr);
    EXPECT_EQ(ocrhSetNextCharData(c1), c2);
    EXPECT_EQ(GetBlackPixelRatio(l, c1), 100);
    EXPECT_EQ(GetBlackPixelRatio(l, c2), 0);
    EXPECT_EQ(ocrhJoinblock(l, c2, c2), c2);
    // c2 with c3 spans 15 pixels, within 2 W; c1 with c2 spans 30, beyond it.
    EXPECT_EQ(ocrhJoinblock(l, c1, c3), c3);
    EXPECT_EQ(l->char_count, 3);
    EXPECT_EQ(ocrhJoinblock(l, c2, c3), c2);
    EXPECT_EQ(l->char_count, 2);
    EXPECT_EQ(c2->width, 15);
    EXPECT_EQ(c2->y, 8);
    EXPECT_EQ(c2->height, 30);
    EXPECT_EQ(c2->length, 15);
    EXPECT_EQ(checkTree(b.a), "");
    const SegSizes* sizes = reinterpret_cast<const SegSizes*>(&b.a->min_char_size);
    const int half = b.a->half_min_char_size, most = b.a->max_char_size;
    EXPECT_EQ(ocrValidBlock(sizes, half, half, 10), 0);
    EXPECT_EQ(ocrValidBlock(sizes, half + 1, 0, static_cast<int16_t>(most)), 1);
    EXPECT_EQ(ocrValidBlock(sizes, 0, half + 1, static_cast<int16_t>(most + 1)), 0);
}

// A run is merged piece by piece while the union stays within twice the width; where it would not,
// the merges made stay, the run's last piece is answered and the piece after the union is respaced.
TEST(GlyvonPieces, JoiningARunStopsWhereTheUnionWouldPassTwoWidths) {
    struct Case {
        int thirdX;
        bool whole;
        int16_t width;
        int16_t count;
    } cases[] = {{26, false, 13, 3}, {24, true, 20, 2}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.thirdX);
        BitImage img(200, 100);
        Block b(img, {0, 0, 200, 100}, 255);
        LineInfo* l = ocrAddLastLine(b.a);
        l->char_width = 10;
        const int rects[4][4] = {{10, 10, 6, 10}, {18, 8, 5, 14}, {k.thirdX, 10, 6, 10}, {40, 10, 5, 10}};
        CharInfo* c[4];
        for (int i = 0; i < 4; ++i) {
            c[i] = ocrAddLastChar(l);
            ocrhSetCharData(c[i], static_cast<int16_t>(rects[i][0]), static_cast<int16_t>(rects[i][1]),
                            static_cast<int16_t>(rects[i][2]), static_cast<int16_t>(rects[i][3]));
        }
        EXPECT_EQ(ocrhJoinblock(l, c[0], c[2]), k.whole ? c[0] : c[2]);
        EXPECT_EQ(l->char_count, k.count);
        EXPECT_EQ(c[0]->x, 10);
        EXPECT_EQ(c[0]->y, 8);
        EXPECT_EQ(c[0]->width, k.width);
        EXPECT_EQ(c[0]->height, 14);
        EXPECT_EQ(c[0]->length, k.width);
        CharInfo* after = c[0]->next_char;
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(after, k.whole ? c[3] : c[2]);
        EXPECT_EQ(after->space, after->x - 10 - k.width);
        EXPECT_EQ(checkTree(b.a), "");
    }
}

// A successor that lies within the character, or starts before it, must not shrink the merged
// rectangle: it covers both pieces along the line as well as across it.
TEST(GlyvonPieces, MergingWithAnOverlappingSuccessorKeepsBothPieces) {
    struct Case {
        uint8_t direction;
        int first[2], second[2];  // start and length along the line
        int start, length;        // of the merged piece
    } cases[] = {
        {0, {10, 21}, {25, 3}, 10, 21},  // a dot inside the letter's columns
        {0, {10, 21}, {6, 8}, 6, 25},    // a piece reaching before the letter
        {0, {10, 21}, {28, 9}, 10, 27},  // the usual case: the successor reaches further
        {2, {10, 30}, {15, 5}, 10, 30},
        {2, {10, 30}, {4, 10}, 4, 36},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << int{k.direction} << " " << k.second[0] << "+" << k.second[1]);
        BitImage img(200, 200);
        Block b(img, {0, 0, 200, 200}, 255, k.direction);
        LineInfo* l = ocrAddLastLine(b.a);
        CharInfo* c1 = ocrAddLastChar(l);
        CharInfo* c2 = ocrAddLastChar(l);
        CharInfo* c3 = ocrAddLastChar(l);
        auto place = [&](CharInfo* c, int start, int length, int across, int thickness) {
            if (k.direction) ocrvSetCharData(c, static_cast<int16_t>(across), static_cast<int16_t>(start),
                                             static_cast<int16_t>(thickness), static_cast<int16_t>(length));
            else ocrhSetCharData(c, static_cast<int16_t>(start), static_cast<int16_t>(across),
                                 static_cast<int16_t>(length), static_cast<int16_t>(thickness));
        };
        place(c1, k.first[0], k.first[1], 20, 20);
        place(c2, k.second[0], k.second[1], 30, 4);
        place(c3, 100, 10, 20, 20);
        if (k.direction) vMargeChar_RDD(c1);
        else hMargeChar(c1);
        EXPECT_EQ(k.direction ? c1->y : c1->x, k.start);
        EXPECT_EQ(k.direction ? c1->height : c1->width, k.length);
        EXPECT_EQ(c1->length, k.length);
        EXPECT_EQ(k.direction ? c1->x : c1->y, 20);
        EXPECT_EQ(k.direction ? c1->width : c1->height, 20);
        EXPECT_EQ(c1->next_char, c3);
        EXPECT_EQ(c3->space, 100 - k.start - k.length);
        EXPECT_EQ(l->char_count, 2);
        EXPECT_EQ(checkTree(b.a), "");
    }
}

TEST(GlyvonPieces, VerticalMergeKeepsTheTopAndTakesTheUnionAcross) {
    BitImage img(100, 200);
    Block b(img, {0, 0, 100, 200}, 255, 2);
    LineInfo* l = ocrAddLastLine(b.a);
    CharInfo* c1 = ocrAddLastChar(l);
    CharInfo* c2 = ocrAddLastChar(l);
    CharInfo* c3 = ocrAddLastChar(l);
    ocrvSetCharData(c1, 20, 10, 10, 15);
    ocrvSetCharData(c2, 15, 30, 20, 10);
    ocrvSetCharData(c3, 20, 50, 10, 10);
    vMargeChar_RDD(c1);
    EXPECT_EQ(c1->x, 15);
    EXPECT_EQ(c1->width, 20);
    EXPECT_EQ(c1->y, 10);
    EXPECT_EQ(c1->height, 30);
    EXPECT_EQ(c1->length, 30);
    EXPECT_EQ(c3->space, 50 - 10 - 30);
    EXPECT_EQ(l->char_count, 2);
}

}  // namespace

namespace {

TEST(GlyvonLines, StripLinesOverlappingByMoreThanSeventyPercentAreOneLine) {
    struct Case {
        int rightTop;
        size_t lines;
    };
    // Left strip rows 20..39; right strip 20 rows from rightTop; no ink near the boundary at 200.
    const Case cases[] = {{24, 1}, {25, 1}, {26, 2}, {34, 2}};
    for (const Case& c : cases) {
        BitImage img(400, 120);
        img.fill(20, 20, 130, 20);
        img.fill(250, c.rightTop, 130, 20);
        Block b(img, {0, 0, 400, 120}, 2);
        ASSERT_EQ(b.a->strip_count, 2);
        EXPECT_EQ(b.lines().size(), c.lines) << c.rightTop;
        EXPECT_EQ(OCRSeg_GetError(b.a), 255u);
    }
    // Ink touching across the boundary in the overlapping rows joins lines that overlap less.
    BitImage img(400, 120);
    img.fill(20, 20, 180, 20);
    img.fill(200, 34, 170, 20);
    Block b(img, {0, 0, 400, 120}, 2);
    EXPECT_EQ(b.lines().size(), 1u);
}

}  // namespace

namespace {

// A strip whose part of an assembled line is less than half as thick as its neighbour's is
// extended toward where the neighbours end: the mean of both bottoms, or the one neighbour's bottom
// moved by the slant; on while the ink goes on, never past the rectangle. Vertical writing runs the
// same cases turned a quarter turn: rows across the line become columns read from the right.
TEST(GlyvonLines, CompletionExtendsAStripMuchThinnerThanItsNeighbours) {
    struct Fill {
        int x, y, w, h;
    };
    struct Case {
        const char* what;
        int width, height;  // image, horizontal; the rectangle is its top `rectHeight` rows
        int rectHeight;
        uint8_t strips;
        int64_t slant;
        std::vector<Fill> ink;
        std::vector<std::array<int, 2>> spans;  // (top, bottom) rows, horizontal
        int unprojected;  // a column whose ink lies below the rectangle only, or -1
    };
    const Case cases[] = {
        {"middle strip to the mean of its neighbours' bottoms", 240, 100, 100, 3, 0,
         {{4, 20, 72, 24}, {84, 20, 72, 8}, {164, 20, 72, 28}},
         {{20, 43}, {20, 45}, {20, 47}}, -1},
        {"ink at the target carries the extension to the first white row", 240, 100, 100, 3, 0,
         {{4, 20, 72, 24}, {84, 20, 72, 8}, {84, 30, 72, 21}, {164, 20, 72, 28}},
         {{20, 43}, {20, 50}, {20, 47}}, -1},
        {"a target beyond the rectangle stops at its bottom", 160, 60, 40, 2, -1138 / 8,
         {{4, 20, 72, 20}, {84, 30, 60, 6}, {84, 38, 60, 12}, {150, 40, 6, 10}},
         {{20, 39}, {30, 39}}, 150},
    };
    for (const Case& c : cases) {
        for (uint8_t direction : {uint8_t{0}, uint8_t{1}}) {
            SCOPED_TRACE(std::string(c.what) + (direction ? ", vertical" : ", horizontal"));
            const bool v = direction != 0;
            // Horizontal (along, across) to image (x, y): vertical lines stack from the right.
            auto toImage = [&](int along, int across) {
                return v ? std::array<int, 2>{c.height - 1 - across, along} : std::array<int, 2>{along, across};
            };
            BitImage img(v ? c.height : c.width, v ? c.width : c.height);
            for (const Fill& f : c.ink)
                for (int j = f.y; j < f.y + f.h; ++j)
                    for (int i = f.x; i < f.x + f.w; ++i) {
                        const auto p = toImage(i, j);
                        img.set(p[0], p[1]);
                    }
            const SegRect r = v ? SegRect{c.height - c.rectHeight, 0, c.rectHeight, c.width}
                                : SegRect{0, 0, c.width, c.rectHeight};
            Block b(img, r, c.strips, direction);
            ASSERT_EQ(b.a->strip_count, c.strips);
            b.a->slant = c.slant;
            LineInfo* l = OCRGetLine(b.a);
            ASSERT_NE(l, nullptr) << OCRSeg_GetError(b.a);
            std::vector<std::array<int, 2>> spans;
            for (int k = 0; k < b.a->strip_count; ++k) {
                const StripSpan& sp = segSpans(l)[k];
                spans.push_back(v ? std::array<int, 2>{c.height - 1 - sp.top, c.height - 1 - sp.bottom}
                                  : std::array<int, 2>{sp.top, sp.bottom});
            }
            EXPECT_EQ(spans, c.spans);
            int bottom = 0;
            for (const auto& s : c.spans) bottom = std::max(bottom, s[1] + 1);
            EXPECT_EQ(l->pos, v ? c.height - 1 - 20 : 20);
            EXPECT_EQ(l->thickness, bottom - 20);
            // The projection holds the extended rows of every strip and nothing beyond the rectangle.
            const auto* proj = static_cast<const uint8_t*>(b.a->projection);
            auto projected = [&](int along) {
                const int i = v ? along - r.y : along;  // rows from the rectangle's top, columns from byte 0
                return (proj[i / 8] & (0x80 >> (i & 7))) != 0;
            };
            for (int k = 0; k < b.a->strip_count; ++k) {
                const StripInfo& st = segStrips(b.a)[k];
                for (int along = st.start; along < st.end; ++along) {
                    bool ink = false;
                    for (int across = spans[k][0]; across <= spans[k][1]; ++across) {
                        const auto p = toImage(along, across);
                        ink |= b.img.get(p[0], p[1]);
                    }
                    ASSERT_EQ(projected(along), ink) << "at " << along;
                }
            }
            if (c.unprojected >= 0) {
                EXPECT_FALSE(projected(c.unprojected));
            }
            EXPECT_EQ(checkTree(b.a), "");
        }
    }
}

// Two strips whose lines overlap by 70 % or less of the thinner are one line only where their ink
// meets at the strip boundary: in touching columns, or in overlapping rows of the ink next to it.
// Vertical writing runs the same cases turned a quarter turn.
TEST(GlyvonLines, StripLinesMeetWhereTheirInkMeetsAtTheBoundary) {
    struct Fill {
        int x, y, w, h;
    };
    struct Case {
        const char* what;
        std::vector<Fill> ink;  // horizontal, in a 400 x 120 image cut at column 200
        size_t lines;
    };
    const Case cases[] = {
        {"overlapping by 75 %", {{20, 20, 130, 20}, {250, 25, 130, 20}}, 1},
        {"overlapping by 70 %, no ink near the boundary", {{20, 20, 130, 20}, {250, 26, 130, 20}}, 2},
        {"ink touching across the boundary", {{20, 20, 180, 20}, {200, 34, 170, 20}}, 1},
        {"a column apart, in the same rows", {{20, 20, 179, 20}, {200, 34, 170, 20}}, 1},
        {"ink next to the boundary in rows apart",
         {{20, 20, 170, 20}, {190, 20, 8, 16}, {207, 34, 163, 20}, {200, 38, 6, 16}}, 2},
    };
    for (const Case& c : cases) {
        for (uint8_t direction : {uint8_t{0}, uint8_t{1}}) {
            SCOPED_TRACE(std::string(c.what) + (direction ? ", vertical" : ", horizontal"));
            const bool v = direction != 0;
            BitImage img(v ? 120 : 400, v ? 400 : 120);
            for (const Fill& f : c.ink)
                for (int j = f.y; j < f.y + f.h; ++j)
                    for (int i = f.x; i < f.x + f.w; ++i) {
                        if (v) img.set(119 - j, i);
                        else img.set(i, j);
                    }
            Block b(img, {0, 0, img.width, img.height}, 2, direction);
            ASSERT_EQ(b.a->strip_count, 2);
            ASSERT_EQ(segStrips(b.a)[1].start, 200);
            EXPECT_EQ(b.lines().size(), c.lines);
            EXPECT_EQ(OCRSeg_GetError(b.a), 255u);
        }
    }
}

// Eight strips each holding a line that, after the slant, lies wholly above the line of the strip
// before it: each seed hands the assembly to its right neighbour, four times, and then the strips
// further right are passed over. Every strip's line still comes out, one at a time.
TEST(GlyvonLines, AssemblyStartsAgainAtMostFourTimes) {
    BitImage img(384, 160);
    for (int k = 0; k < 8; ++k) img.fill(48 * k + 4, 20 + 15 * k, 40, 10);
    Block b(img, {0, 0, 384, 160}, 8);
    ASSERT_EQ(b.a->strip_count, 8);
    b.a->slant = -712;  // 30 rows up over one strip of 48 columns
    std::vector<int> strips;
    for (int request = 0; request < 20; ++request) {
        LineInfo* l = OCRGetLine(b.a);
        if (!l) break;
        int only = -1, taken = 0;
        for (int k = 0; k < 8; ++k)
            if (segSpans(l)[k].top != -1) only = k, ++taken;
        ASSERT_EQ(taken, 1);
        EXPECT_EQ(l->pos, 20 + 15 * only);
        EXPECT_EQ(l->thickness, 10);
        strips.push_back(only);
    }
    EXPECT_EQ(OCRSeg_GetError(b.a), 255u);
    ASSERT_FALSE(strips.empty());
    EXPECT_EQ(strips.front(), 4);  // seeds 0, 1, 2, 3, then 4 keeps the line
    std::vector<int> sorted = strips;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(checkTree(b.a), "");
}

}  // namespace
