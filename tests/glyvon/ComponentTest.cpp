// Connected-component pieces: the contour labelling against a breadth-first labelling, and the
// pieces of lines cut into components.
#include "GlyvonTestImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>

using namespace glyvontest;

namespace {

using Box = std::array<int, 4>;  // left, top, right, bottom

// Bounding boxes of the 8-connected components of a 0/1 grid, by breadth-first search.
std::vector<Box> bfsBoxes(const std::vector<int64_t>& g, int w, int h) {
    std::vector<char> seen(g.size(), 0);
    std::vector<Box> out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!g[y * w + x] || seen[y * w + x]) continue;
            Box b{x, y, x, y};
            std::deque<std::pair<int, int>> q{{x, y}};
            seen[y * w + x] = 1;
            while (!q.empty()) {
                auto [cx, cy] = q.front();
                q.pop_front();
                b = {std::min(b[0], cx), std::min(b[1], cy), std::max(b[2], cx), std::max(b[3], cy)};
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = cx + dx, ny = cy + dy;
                        if (nx < 0 || ny < 0 || nx >= w || ny >= h || !g[ny * w + nx] || seen[ny * w + nx]) continue;
                        seen[ny * w + nx] = 1;
                        q.push_back({nx, ny});
                    }
            }
            out.push_back(b);
        }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(GlyvonComponents, ContourLabelsGiveTheComponentsOfABreadthFirstLabelling) {
    std::mt19937 rng(38);
    for (int round = 0; round < 400; ++round) {
        const int w = 3 + static_cast<int>(rng() % 40), h = 3 + static_cast<int>(rng() % 25);
        const int percent = 10 + static_cast<int>(rng() % 50);
        std::vector<int64_t> g(static_cast<size_t>(w) * h, 0);
        for (int y = 1; y + 1 < h; ++y)
            for (int x = 1; x + 1 < w; ++x) g[y * w + x] = static_cast<int>(rng() % 100) < percent;
        const std::vector<Box> want = bfsBoxes(g, w, h);
        std::vector<int64_t> cells = g;
        int32_t last = 0;
        ocrExtractOutline(cells.data(), w, h, &last);
        ASSERT_EQ(last - 1, static_cast<int>(want.size())) << "round " << round;
        std::vector<Box> got(static_cast<size_t>(last - 1), Box{1 << 30, 1 << 30, -1, -1});
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int64_t v = cells[y * w + x];
                ASSERT_EQ(v != 0, g[y * w + x] != 0);
                if (v < 2) continue;
                Box& b = got[static_cast<size_t>(v - 2)];
                b = {std::min(b[0], x), std::min(b[1], y), std::max(b[2], x), std::max(b[3], y)};
            }
        std::sort(got.begin(), got.end());
        ASSERT_EQ(got, want) << "round " << round;
    }
}

struct Block {
    BitImage img;
    BlockInfo* a = nullptr;
    std::vector<uint8_t> work;
    explicit Block(BitImage image) : img(std::move(image)) {
        a = OCRSeg_PrepareArea(OCRSeg_PrepareSize(8, 256, 1, 2));
        const SegImage v = img.view();
        SegRect r{0, 0, img.width, img.height};
        SegFormat f{};
        f.slant_division = 255;
        f.pitch_mode = 4;
        f.piece_mode = 1;
        SegSizes s{};
        EXPECT_EQ(OCRSeg_InitArea(a, &v, &r, &f, &s), 0);
        work.resize(OCRSeg_OpenWorkSize(&v));
        SegBuffer buf{work.data(), 0, work.size()};
        EXPECT_EQ(OCRSeg_OpenBlock(a, &buf, 1), 0);
    }
    ~Block() { OCRSeg_FreeArea(a); }
};

std::vector<std::array<int, 4>> pieces(LineInfo* l) {
    std::vector<std::array<int, 4>> v;
    for (CharInfo* c = l->first_char; c; c = c->next_char) v.push_back({c->x, c->y, c->width, c->height});
    return v;
}

TEST(GlyvonComponents, LinePiecesAreItsComponentsWithStackedPartsMerged) {
    BitImage img(300, 80);
    img.fill(20, 20, 10, 30);   // a bar
    img.fill(40, 30, 4, 20);    // the stem of an i
    img.fill(40, 22, 4, 4);     // its dot, above the stem
    img.fill(60, 20, 12, 30);   // a bar with a low fragment after it, apart by two columns
    img.fill(74, 44, 10, 8);
    Block b(img);
    LineInfo* l = OCRGetLine(b.a);
    ASSERT_NE(l, nullptr);
    ASSERT_NE(OCRGetAllCharPiece(l, 1), nullptr);  // the mode does not matter here
    const std::vector<std::array<int, 4>> want = {{20, 20, 10, 30}, {40, 22, 4, 28}, {60, 20, 12, 30}, {74, 44, 10, 8}};
    EXPECT_EQ(pieces(l), want);
    for (CharInfo* c = l->first_char; c; c = c->next_char) EXPECT_EQ(c->piece_mark, 0);
    // A second cut adds nothing: every component starts before the last piece's end.
    EXPECT_EQ(OCRGetAllCharPiece(l, 0), nullptr);
    EXPECT_EQ(OCRSeg_GetError(b.a), 255u);
    EXPECT_EQ(l->char_count, 4);
    EXPECT_EQ(checkTree(b.a), "");
}

TEST(GlyvonComponents, AHyphenStaysAPieceOfItsOwn) {
    BitImage img(300, 80);
    img.fill(20, 10, 14, 40);
    img.fill(40, 28, 12, 4);  // flat, in the middle band
    img.fill(58, 10, 14, 40);
    Block b(img);
    LineInfo* l = OCRGetLine(b.a);
    ASSERT_NE(l, nullptr);
    ASSERT_NE(OCRGetAllCharPiece(l, 0), nullptr);
    EXPECT_EQ(l->char_count, 3);
}

TEST(GlyvonComponents, ListOfAnEmptyLineBoxIsEmpty) {
    BitImage img(100, 40);
    Block b(img);
    LineInfo* l = ocrAddLastLine(b.a);
    l->start = 0, l->end = 99, l->pos = 0, l->thickness = 40;
    CCRect* list = nullptr;
    const SegImage v = img.view();
    EXPECT_EQ(ocrhGetCCPosList(l, &v, &list), 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list[0].width, 0);
    std::free(list);
    EXPECT_EQ(OCRGetAllCharPiece(l, 0), nullptr);
    EXPECT_EQ(OCRSeg_GetError(b.a), 255u);
}

TEST(GlyvonComponents, ReorderSortsByLeftEdgeKeepingEqualOnesInOrder) {
    const EdgeRect src[] = {{30, 40, 0, 9}, {}, {10, 12, 5, 6}, {30, 31, 1, 2}, {5, 8, 0, 0}};
    CCRect dest[5];
    ocrReorderRect(dest, src, 5);
    EXPECT_EQ(dest[0].x, 5);
    EXPECT_EQ(dest[1].x, 10);
    EXPECT_EQ(dest[2].width, 11);  // the first of the two at 30
    EXPECT_EQ(dest[3].width, 2);
    EXPECT_EQ(dest[4].width, 0);
}

}  // namespace

namespace {

TEST(GlyvonComponents, ASmallFragmentTouchingItsNeighbourAlongTheLineJoinsIt) {
    BitImage img(300, 80);
    img.fill(60, 20, 12, 30);
    img.fill(70, 52, 14, 8);  // overlaps the bar's columns 70 and 71, below it
    BlockInfo* a = OCRSeg_PrepareArea(OCRSeg_PrepareSize(8, 256, 1, 2));
    const SegImage v = img.view();
    SegRect r{0, 0, 300, 80};
    SegFormat f{};
    f.slant_division = 255;
    SegSizes s{};
    ASSERT_EQ(OCRSeg_InitArea(a, &v, &r, &f, &s), 0);
    LineInfo* l = ocrAddLastLine(a);
    l->start = 0, l->end = 299, l->pos = 20, l->thickness = 40;
    CCRect* list = nullptr;
    ASSERT_EQ(ocrhGetCCPosList(l, &v, &list), 0);
    EXPECT_EQ(list[0].x, 60);
    EXPECT_EQ(list[0].width, 24);
    EXPECT_EQ(list[0].height, 40);
    EXPECT_EQ(list[1].width, 0);
    std::free(list);
    OCRSeg_FreeArea(a);
}

}  // namespace

namespace {

std::vector<std::array<int, 4>> ccList(BitImage& img, int pos, int thickness) {
    BlockInfo* a = OCRSeg_PrepareArea(OCRSeg_PrepareSize(8, 256, 1, 2));
    const SegImage v = img.view();
    SegRect r{0, 0, img.width, img.height};
    SegFormat f{};
    f.slant_division = 255;
    SegSizes s{};
    EXPECT_EQ(OCRSeg_InitArea(a, &v, &r, &f, &s), 0);
    LineInfo* l = ocrAddLastLine(a);
    l->start = 0, l->end = static_cast<int16_t>(img.width - 1), l->pos = static_cast<int16_t>(pos);
    l->thickness = static_cast<int16_t>(thickness);
    CCRect* list = nullptr;
    EXPECT_EQ(ocrhGetCCPosList(l, &v, &list), 0);
    std::vector<std::array<int, 4>> out;
    for (CCRect* p = list; p && p->width; ++p) out.push_back({p->x, p->y, p->width, p->height});
    std::free(list);
    OCRSeg_FreeArea(a);
    return out;
}

TEST(GlyvonComponents, TouchingCharactersAreCutAtTheirThinBridge) {
    BitImage img(200, 70);
    img.fill(20, 20, 14, 30);
    img.fill(36, 20, 14, 30);
    img.fill(34, 34, 2, 2);  // the bridge
    const std::vector<std::array<int, 4>> want = {{20, 20, 15, 30}, {34, 20, 16, 30}};
    EXPECT_EQ(ccList(img, 20, 30), want);

    // A fragment just right of the divided component, labelled after it, lies on its ring.
    BitImage beside(200, 70);
    beside.fill(20, 20, 14, 30);
    beside.fill(36, 20, 14, 20);
    beside.fill(34, 34, 2, 2);
    beside.fill(50, 45, 2, 2);
    const std::vector<std::array<int, 4>> parts = ccList(beside, 20, 30);
    ASSERT_GE(parts.size(), 2u);
    EXPECT_EQ(parts.back()[0] + parts.back()[2], 52);

    // 23 columns, narrower than 80 % of the thickness, or at most 10 rows high: never divided.
    BitImage narrow(200, 70);
    narrow.fill(20, 20, 11, 30);
    narrow.fill(33, 20, 10, 30);
    narrow.fill(31, 34, 2, 2);
    EXPECT_EQ(ccList(narrow, 20, 30).size(), 1u);
    BitImage flat(200, 70);
    flat.fill(20, 30, 30, 7);
    flat.fill(52, 30, 30, 7);
    flat.fill(50, 33, 2, 1);
    EXPECT_EQ(ccList(flat, 20, 30).size(), 1u);
}

}  // namespace

namespace {

// Neighbours that overlap along the line, apart across it: the left one's right edge lying more than
// 15 % of the thickness (6 of 40 rows) past the right one's left edge gives a third rectangle for
// the overlap, and the two keep what lies outside it.
TEST(GlyvonComponents, NeighboursOverlappingBeyondTheMarginAreCutAtTheOverlap) {
    struct Case {
        int past;  // columns the left one's right edge lies past the right one's left edge
        std::vector<std::array<int, 4>> want;
    } cases[] = {
        {5, {{20, 20, 20, 21}, {34, 43, 20, 17}}},
        {6, {{20, 20, 20, 21}, {33, 43, 20, 17}}},
        {7, {{20, 20, 13, 21}, {32, 20, 8, 40}, {39, 43, 13, 17}}},
        {8, {{20, 20, 12, 21}, {31, 20, 9, 40}, {39, 43, 12, 17}}},
    };
    for (const Case& k : cases) {
        BitImage img(200, 80);
        img.fill(20, 20, 20, 21);            // columns 20 .. 39, upper part of the line
        img.fill(39 - k.past, 43, 20, 17);   // lower part, apart by two rows
        EXPECT_EQ(ccList(img, 20, 40), k.want) << k.past;
    }
}

}  // namespace
