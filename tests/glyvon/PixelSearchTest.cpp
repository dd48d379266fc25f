// Edge searches, projections, the column cache and the separator test against pixel-by-pixel oracles.
#include "GlyvonTestImage.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

using namespace glyvontest;

namespace {

bool rowBlack(const BitImage& im, int x0, int x1, int y) {
    for (int x = x0; x <= x1; ++x)
        if (im.get(x, y)) return true;
    return false;
}
bool colBlack(const BitImage& im, int y0, int y1, int x) {
    for (int y = y0; y <= y1; ++y)
        if (im.get(x, y)) return true;
    return false;
}

TEST(GlyvonPixelSearch, BitTablesHoldMasksAndCounts) {
    for (int i = 0; i < 8; ++i) EXPECT_EQ(ocrBitmask[i], 0x80 >> i);
    for (int v = 0; v < 256; ++v) EXPECT_EQ(ocrBits[v], std::popcount(static_cast<unsigned>(v))) << v;
}

TEST(GlyvonPixelSearch, EdgeSearchesEqualBruteForceOnRandomImages) {
    std::mt19937 rng(19);
    for (int round = 0; round < 300; ++round) {
        const int w = 1 + static_cast<int>(rng() % 70), h = 1 + static_cast<int>(rng() % 40);
        const BitImage im = randomImage(rng, w, h, static_cast<int>(rng() % 4) == 0 ? 0 : static_cast<int>(rng() % 6),
                                        static_cast<int>(rng() % 3));
        const SegImage v = im.view();
        for (int q = 0; q < 20; ++q) {
            int x0 = static_cast<int>(rng() % w), x1 = static_cast<int>(rng() % w);
            int y0 = static_cast<int>(rng() % h), y1 = static_cast<int>(rng() % h);
            if (x0 > x1) std::swap(x0, x1);
            if (y0 > y1) std::swap(y0, y1);
            int top = -1, bottom = -1, left = -1, right = -1;
            for (int y = y0; y <= y1 && top < 0; ++y)
                if (rowBlack(im, x0, x1, y)) top = y;
            for (int y = y1; y >= y0 && bottom < 0; --y)
                if (rowBlack(im, x0, x1, y)) bottom = y;
            for (int x = x0; x <= x1 && left < 0; ++x)
                if (colBlack(im, y0, y1, x)) left = x;
            for (int x = x1; x >= x0 && right < 0; --x)
                if (colBlack(im, y0, y1, x)) right = x;
            ASSERT_EQ(ocr_findtop(&v, x0, x1, y0, y1), top);
            ASSERT_EQ(ocr_findbottom(&v, x0, x1, y1, y0), bottom);
            ASSERT_EQ(ocr_findleft(&v, y0, y1, x0, x1), left);
            ASSERT_EQ(ocr_findright(&v, y0, y1, x1, x0), right);
            ASSERT_EQ(ocrXExist(im.bytes.data(), im.row_bytes, x0, x1, y0) != 0, rowBlack(im, x0, x1, y0));

            // Expansions from a start row or column toward a limit.
            const int sy = y1, ly = y0, sx = x1, lx = x0;
            int up = sy + 1;
            if (rowBlack(im, x0, x1, sy)) {
                up = sy;
                while (up > ly && rowBlack(im, x0, x1, up - 1)) --up;
            }
            ASSERT_EQ(ocr_findtop_expand(&v, x0, x1, sy, ly), up);
            int down = y0 - 1;
            if (rowBlack(im, x0, x1, y0)) {
                down = y0;
                while (down < y1 && rowBlack(im, x0, x1, down + 1)) ++down;
            }
            ASSERT_EQ(ocr_findbottom_expand(&v, x0, x1, y0, y1), down);
            int lft = sx + 1;
            if (colBlack(im, y0, y1, sx)) {
                lft = sx;
                while (lft > lx && colBlack(im, y0, y1, lft - 1)) --lft;
            }
            ASSERT_EQ(ocr_findleft_expand(&v, y0, y1, sx, lx), lft);
            int rgt = x0 - 1;
            if (colBlack(im, y0, y1, x0)) {
                rgt = x0;
                while (rgt < x1 && colBlack(im, y0, y1, rgt + 1)) ++rgt;
            }
            ASSERT_EQ(ocr_findright_expand(&v, y0, y1, x0, x1), rgt);
        }
    }
}

TEST(GlyvonPixelSearch, SearchesRefuseWindowsOutsideTheImageOrReversed) {
    BitImage im(40, 10);
    im.fill(0, 0, 40, 10);
    const SegImage v = im.view();
    EXPECT_EQ(ocr_findtop(&v, 0, 40, 0, 9), -1);  // x1 equal to the width
    EXPECT_EQ(ocr_findtop(&v, 5, 4, 0, 9), -1);
    EXPECT_EQ(ocr_findbottom(&v, 0, 39, 10, 0), -1);
    EXPECT_EQ(ocr_findleft(&v, -1, 9, 0, 39), -1);
    EXPECT_EQ(ocr_findright(&v, 0, 9, 39, 40), -1);
    EXPECT_EQ(ocr_findtop_expand(&v, 0, 39, 5, 6), -1);  // limit below the start
    EXPECT_EQ(ocr_findbottom_expand(&v, 0, 39, 5, 4), -1);
    EXPECT_EQ(ocr_findleft_expand(&v, 0, 9, 40, 0), -1);
    EXPECT_EQ(ocr_findright_expand(&v, 0, 9, 3, 40), -1);
    EXPECT_EQ(ocr_findtop(nullptr, 0, 1, 0, 1), -1);
    EXPECT_EQ(ocr_findtop_expand(&v, 0, 39, 5, 0), 0);  // a black run that reaches the limit

    BitImage white(40, 10);
    const SegImage w = white.view();
    EXPECT_EQ(ocr_findtop(&w, 0, 39, 0, 9), -1);
    EXPECT_EQ(ocr_findtop_expand(&w, 0, 39, 5, 0), 6);

    BitImage edge(40, 4);
    edge.set(9, 2);
    edge.set(8 + 0, 1);  // column 8: the first pixel of its byte
    const SegImage e = edge.view();
    EXPECT_EQ(ocr_findleft(&e, 0, 3, 9, 20), 9);  // column 8 in the same byte lies left of x0
    EXPECT_EQ(ocr_findleft(&e, 0, 3, 8, 20), 8);
}

TEST(GlyvonPixelSearch, RowProjectionsEqualBruteForce) {
    std::mt19937 rng(7);
    for (int round = 0; round < 400; ++round) {
        const int w = 1 + static_cast<int>(rng() % 90), h = 1 + static_cast<int>(rng() % 12);
        const BitImage im = randomImage(rng, w, h, static_cast<int>(rng() % 8), static_cast<int>(rng() % 2));
        int x0 = static_cast<int>(rng() % w), x1 = static_cast<int>(rng() % w);
        if (x0 > x1) std::swap(x0, x1);
        const int row = static_cast<int>(rng() % h), count = 1 + static_cast<int>(rng() % (h - row));
        std::vector<uint8_t> buf(16, 0), want(16, 0);
        ocrXAreaProject(im.bytes.data(), im.row_bytes, x0, x1, row, count, buf.data());
        for (int y = row; y < row + count; ++y)
            for (int x = x0; x <= x1; ++x)
                if (im.get(x, y)) want[x / 8 - x0 / 8] |= static_cast<uint8_t>(0x80 >> (x & 7));
        ASSERT_EQ(buf, want) << "round " << round;
        std::vector<uint8_t> one(16, 0);
        ASSERT_EQ(ocrXProject(im.bytes.data(), im.row_bytes, x0, x1, row, one.data()), rowBlack(im, x0, x1, row) ? 1 : 0);
    }
    // Inside one byte only the masked bits are ORed.
    BitImage im(16, 1);
    im.fill(0, 0, 16, 1);
    uint8_t buf[2] = {0, 0};
    EXPECT_EQ(ocrXProject(im.bytes.data(), im.row_bytes, 2, 4, 0, buf), 1);
    EXPECT_EQ(buf[0], 0x38);
    EXPECT_EQ(buf[1], 0);
}

TEST(GlyvonPixelSearch, ColumnProjectionsThroughTheCacheEqualBruteForce) {
    std::mt19937 rng(11);
    std::vector<uint8_t> planes(8 * 64);
    for (int round = 0; round < 400; ++round) {
        const int w = 1 + static_cast<int>(rng() % 40), h = 1 + static_cast<int>(rng() % 120);
        const BitImage im = randomImage(rng, w, h, static_cast<int>(rng() % 10));
        LineWork lw{};
        lw.planes = planes.data();
        lw.plane_capacity = 64;
        int y0 = static_cast<int>(rng() % h), y1 = static_cast<int>(rng() % h);
        if (y0 > y1) std::swap(y0, y1);
        const int col = static_cast<int>(rng() % w), count = 1 + static_cast<int>(rng() % (w - col));
        std::vector<uint8_t> buf(16, 0), want(16, 0);
        ocrYAreaProject(im.bytes.data(), im.row_bytes, y0, y1, col, count, buf.data(), &lw);
        for (int x = col; x < col + count; ++x)
            for (int y = y0; y <= y1; ++y)
                if (im.get(x, y)) want[(y - y0) / 8] |= static_cast<uint8_t>(0x80 >> ((y - y0) & 7));
        ASSERT_EQ(buf, want) << "round " << round;
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(ocrYExist(im.bytes.data(), im.row_bytes, y0, y1, x, &lw) != 0, colBlack(im, y0, y1, x));
    }
}

TEST(GlyvonPixelSearch, FillVertBufferTransposesAndPadsPlanes) {
    BitImage im(8, 9);
    for (int y = 0; y < 9; ++y) im.set(y % 8, y);  // a diagonal, the ninth row in column 0
    std::vector<uint8_t> planes(8 * 8, 0xee);
    LineWork lw{};
    lw.planes = planes.data();
    lw.plane_capacity = 8;
    FillVertBuffer(im.bytes.data(), im.row_bytes, 0, 8, 3, &lw);
    EXPECT_EQ(lw.plane_stride, 4);
    EXPECT_EQ(lw.cache_state, 1);
    EXPECT_EQ(lw.column_or, 0xff);
    for (int k = 0; k < 8; ++k) {
        const uint8_t* plane = planes.data() + (7 - k) * 4;  // pixel column k
        EXPECT_EQ(plane[0], 0x80 >> k) << k;
        EXPECT_EQ(plane[1], k == 0 ? 0x80 : 0) << k;
        EXPECT_EQ(plane[2], 0);
        EXPECT_EQ(plane[3], 0);
    }
}

TEST(GlyvonPixelSearch, PlanesOfAKeyFirstSeenByTheExistenceTestHaveTheirOwnStride) {
    // Planes built for 8 rows (stride 4), then a key of 40 rows stored by the existence test; the
    // planes filled for that key afterwards need 8 bytes each, or they overlap.
    BitImage im(8, 40);
    for (int y = 0; y < 40; ++y) im.set(7, y);  // pixel column 7 inked on every row
    std::vector<uint8_t> planes(8 * 8, 0xee);
    LineWork lw{};
    lw.planes = planes.data();
    lw.plane_capacity = 8;
    FillVertBuffer(im.bytes.data(), im.row_bytes, 0, 7, 0, &lw);
    EXPECT_EQ(lw.plane_stride, 4);
    EXPECT_NE(ocrYExist(im.bytes.data(), im.row_bytes, 0, 39, 7, &lw), 0);
    FillVertBuffer(im.bytes.data(), im.row_bytes, 0, 39, 0, &lw);
    EXPECT_EQ(lw.plane_stride, 8);
    EXPECT_EQ(lw.cache_state, 1);
    for (int k = 0; k < 8; ++k) {
        const uint8_t* plane = planes.data() + (7 - k) * 8;  // pixel column k
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(plane[i], k == 7 && i < 5 ? 0xff : 0) << "column " << k << " byte " << i;
    }
}

TEST(GlyvonPixelSearch, BlackRunsOfAProjection) {
    int runsMem[2 * 16];
    SegPosList list{0, reinterpret_cast<SegPosPair*>(runsMem)};
    const uint8_t proj[] = {0xe7};
    int pos = 0, last = 7;
    EXPECT_EQ(ocrGetPosList(proj, &pos, &last, 0, &list, 16), 2);
    EXPECT_EQ(list.count, 2);
    EXPECT_EQ(list.runs[0].first, 0);
    EXPECT_EQ(list.runs[0].last, 2);
    EXPECT_EQ(list.runs[1].first, 5);
    EXPECT_EQ(list.runs[1].last, 7);
    EXPECT_EQ(pos, 8);

    int bad = 9;
    EXPECT_EQ(ocrGetPosList(proj, &bad, &last, 0, &list, 16), 0);
    EXPECT_EQ(list.count, 0);

    // Random projections against a bit walk, continued across capacity stops.
    std::mt19937 rng(5);
    for (int round = 0; round < 500; ++round) {
        const int n = 1 + static_cast<int>(rng() % 6);
        std::vector<uint8_t> p(n);
        for (auto& b : p) b = static_cast<uint8_t>(rng() % 4 == 0 ? 0xff : rng() % 4 == 0 ? 0 : rng());
        const int origin = 8 * static_cast<int>(rng() % 4);
        int from = origin + static_cast<int>(rng() % (8 * n)), to = origin + static_cast<int>(rng() % (8 * n));
        if (from > to) std::swap(from, to);
        std::vector<std::pair<int, int>> want;
        int open = -1;
        auto bit = [&](int c) { return (p[(c - origin) / 8] & (0x80 >> ((c - origin) & 7))) != 0; };
        for (int c = from; c <= to; ++c) {
            if (bit(c) && open < 0) open = c;
            if (!bit(c) && open >= 0) want.push_back({open, c - 1}), open = -1;
        }
        if (open >= 0) want.push_back({open, to});
        std::vector<std::pair<int, int>> got;
        const int cap = 1 + static_cast<int>(rng() % 3);
        int at = from;
        for (int guard = 0; guard < 100 && at <= to; ++guard) {
            const int k = ocrGetPosList(p.data(), &at, &to, origin, &list, cap);
            for (int i = 0; i < k; ++i) got.push_back({list.runs[i].first, list.runs[i].last});
            if (k < cap) break;
        }
        ASSERT_EQ(got, want) << "round " << round;
    }
}

TEST(GlyvonPixelSearch, SeparatorTestTellsRulesFromText) {
    BitImage thin(200, 40);
    thin.fill(16, 10, 100, 3);
    EXPECT_EQ(ocrNotSeparator(thin.bytes.data(), thin.row_bytes, 16, 10, 100, 3, 5), 0);
    BitImage bar(200, 40);
    bar.fill(16, 10, 100, 6);
    EXPECT_EQ(ocrNotSeparator(bar.bytes.data(), bar.row_bytes, 16, 10, 100, 6, 5), 0);
    BitImage text(200, 40);
    for (int k = 0; k < 8; ++k) {
        text.fill(16 + 12 * k, 10, 2, 20);       // stems
        text.fill(16 + 12 * k, 10, 8, 2);        // tops
        text.fill(16 + 12 * k + 6, 20, 2, 10);   // bowls
    }
    EXPECT_EQ(ocrNotSeparator(text.bytes.data(), text.row_bytes, 16, 10, 96, 20, 5), 1);
    BitImage rule(40, 200);
    rule.fill(10, 16, 6, 100);
    EXPECT_EQ(ocrNotSeparator(rule.bytes.data(), rule.row_bytes, 10, 16, 6, 100, 5), 0);
    EXPECT_EQ(ocrNotSeparator(rule.bytes.data(), rule.row_bytes, 10, 16, 4, 100, 5), 0);
    EXPECT_EQ(ocrNotSeparator(rule.bytes.data(), rule.row_bytes, 10, 16, 6, 7, 5), 1);  // within 8 rows
}

}  // namespace
