// The alternative-cutting path: split rectangles and their slope, line histograms, the lines and
// pieces they give, and the one-line set-up.
#include "GlyvonTestImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <cstring>

using namespace glyvontest;

namespace {

struct VBlock {
    BitImage img;
    BlockInfo* a = nullptr;
    std::vector<uint8_t> work;
    int opened = -1;
    VBlock(BitImage image, SegRect r, uint8_t direction = 0, int8_t projection = 1, uint64_t workSize = 0)
        : img(std::move(image)) {
        a = OCRSeg_PrepareArea(OCRSeg_PrepareSize(64, 512, 8, 2));
        const SegImage v = img.view();
        SegFormat f{};
        f.slant_division = 1;
        f.direction = direction;
        f.candidate_count = 2;
        SegSizes s{};
        EXPECT_EQ(OCRSeg_InitArea(a, &v, &r, &f, &s), 0);
        work.resize(workSize ? workSize : OCRSeg_OpenWorkSize_for_Viterbi(&v));
        SegBuffer buf{work.data(), 0, work.size()};
        opened = OCRSeg_OpenBlock_for_Viterbi(a, &buf, projection);
    }
    ~VBlock() { OCRSeg_FreeArea(a); }
    SplitInfo* info() { return segSplitInfo(a); }
    ConnectedSplit& rect() { return segConnected(a)[0]; }
    std::vector<LineInfo*> lines() {
        std::vector<LineInfo*> v;
        OCRGetLine_for_Viterbi(a);
        for (LineInfo* l = OCRSetTopLine(a); l; l = OCRSetNextLine(l)) v.push_back(l);
        return v;
    }
};

// Glyph-like blocks along a line that rises `rise` rows per 1000 columns.
void glyphLine(BitImage& im, int x0, int x1, int top, int height, int rise = 0, int pitch = 24, int width = 14) {
    for (int x = x0; x + width <= x1; x += pitch) {
        const int dy = -static_cast<int>(static_cast<int64_t>(x - x0) * rise / 1000);
        im.fill(x, top + dy, 3, height);
        im.fill(x, top + dy, width, 3);
        im.fill(x + width - 3, top + dy + height / 2, 3, height - height / 2);
        im.fill(x, top + dy + height - 3, width, 3);
    }
}

TEST(GlyvonSplit, SplitCountTable) {
    struct Case {
        int d, e, r, count, width;
    } cases[] = {
        {0, 250, 300, 8, 30},   // b = 244: 8 splits of 30 bytes
        {0, 250, 50, 1, 1},     // 50 dpi or less: one split
        {0, 40, 300, 2, 17},    // b = 34 gives one split from the division: 2
        {0, 33, 300, 2, 13},    // b = 27 > 4 x 6: 2
        {0, 30, 300, 1, 1},     // b = 24: 1
        {0, 406, 300, 10, 40},  // 13 becomes 10
        {5, 3, 300, 1, 1},      // nothing left after the sample window
    };
    for (const Case& c : cases) {
        SplitInfo info{};
        info.split_width = static_cast<int16_t>(c.r * 30 / 300);
        info.sample_width = static_cast<int16_t>(c.r * 6 / 300);
        EXPECT_EQ(hvGetSplitCount(c.d, c.e, &info, c.r), c.count) << c.d << " " << c.e << " " << c.r;
        EXPECT_EQ(info.count, c.count);
        EXPECT_EQ(info.split_width, c.width) << c.e;
    }
}

TEST(GlyvonSplit, PeakOfAShiftHistogram) {
    struct Case {
        std::vector<std::pair<int, int>> bins;  // (shift, value)
        int shift, plateauLow, plateauHigh, rangeLow, rangeHigh;
    } cases[] = {
        {{{3, 100}, {2, 60}, {4, 96}}, 3, 3, 3, 3, 4},
        {{{-5, 50}, {-6, 50}, {-4, 48}}, -5, -6, -5, -6, -4},
        {{{0, 40}}, 0, 0, 0, 0, 0},
        // A local peak nearer 0 wins over a higher bin at the end of a side that never falls again ...
        {{{2, 30}, {3, 10}, {30, 80}}, 2, 2, 2, 2, 2},
        // ... but not over a higher peak further out, nor does a small bump or bin 0 itself.
        {{{2, 30}, {3, 10}, {9, 80}}, 9, 9, 9, 9, 9},
        {{{6, 22}, {17, 99}, {23, 27}, {30, 21}}, 17, 17, 17, 17, 17},
        {{{-29, 40}, {-12, 50}, {0, 5}}, -12, -12, -12, -12, -12},
        {{{-3, 10}, {-2, 4}, {-7, 12}, {-8, 6}, {-30, 40}}, -7, -7, -7, -7, -7},
        // Equal sides: no shift.
        {{{-3, 20}, {3, 20}}, 0, -3, 3, -3, 3},
    };
    for (const Case& c : cases) {
        int32_t h[61] = {};
        for (auto [p, v] : c.bins) h[p + 30] = v;
        SplitRect out{};
        GetSlopeData(h, &out);
        EXPECT_EQ(out.shift, c.shift) << c.shift;
        EXPECT_EQ(out.plateau_low, c.plateauLow) << c.shift;
        EXPECT_EQ(out.plateau_high, c.plateauHigh) << c.shift;
        EXPECT_EQ(out.range_low, c.rangeLow) << c.shift;
        EXPECT_EQ(out.range_high, c.rangeHigh) << c.shift;
    }
}

TEST(GlyvonSplit, GradesOfTwoSplits) {
    auto rect = [](int pl, int ph, int rl, int rh) {
        SplitRect r{};
        r.plateau_low = static_cast<int16_t>(pl), r.plateau_high = static_cast<int16_t>(ph);
        r.range_low = static_cast<int16_t>(rl), r.range_high = static_cast<int16_t>(rh);
        return r;
    };
    const SplitRect a = rect(2, 4, 0, 6), b = rect(4, 5, 3, 7), c = rect(6, 6, 1, 8), d = rect(12, 13, 11, 14);
    EXPECT_EQ(Check_Connect(&a, &b), 4);
    EXPECT_EQ(Check_Connect(&a, &c), 3);
    EXPECT_EQ(Check_Connect(&a, &d), 2);
}

// Three splits whose boundary runs move by the given shifts; the consistency rule of the slope.
struct SlopeFixture {
    SplitRect splits[4] = {};
    SplitBoundary bounds[4] = {};
    SplitRun runs[4];
    SplitInfo info{};
    SlopeFixture(int len, std::array<int, 3> shifts) {
        int at = 300;
        for (int k = 0; k < 4; ++k) {
            runs[k] = SplitRun{at, at + len};
            bounds[k] = SplitBoundary{0, 1, &runs[k]};
            if (k < 3) at -= shifts[k];
        }
        info.count = 3;
        info.splits = splits;
        info.boundaries = bounds;
        hvGetSlope(&info);
    }
};

TEST(GlyvonSplit, InconsistentSlopeIsDropped) {
    // A narrow one-sided overall range is kept without the variance test.
    SlopeFixture narrow(10, {5, 5, -5});
    EXPECT_EQ(narrow.splits[3].shift, 5);
    EXPECT_EQ(narrow.splits[3].range_low, 4);
    EXPECT_EQ(narrow.splits[3].range_high, 5);
    EXPECT_EQ(narrow.splits[2].shift, -5);
    // A range across 0 goes through it: consistent splits stay ...
    SlopeFixture wideConsistent(200, {2, 2, -2});
    EXPECT_LE(wideConsistent.splits[3].range_low, 0);
    EXPECT_EQ(wideConsistent.splits[3].shift, 2);
    // ... inconsistent ones lose every shift.
    SlopeFixture wideInconsistent(200, {6, 6, -20});
    EXPECT_LE(wideInconsistent.splits[3].range_low, 0);
    EXPECT_EQ(wideInconsistent.splits[3].shift, 0);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(wideInconsistent.splits[k].shift, 0);
}

TEST(GlyvonSplit, RectanglesOfA300DpiLine) {
    BitImage img(2000, 120);
    glyphLine(img, 10, 1990, 40, 40);
    VBlock b(img, SegRect{0, 0, 2000, 120});
    ASSERT_EQ(b.opened, 0);
    SplitInfo* info = b.info();
    EXPECT_EQ(info->split_width, 30);
    EXPECT_EQ(info->sample_width, 6);
    EXPECT_EQ(info->count, 1);
    EXPECT_EQ(b.a->strip_count, 1);
    EXPECT_EQ(b.a->low_mark, 352u + 112u);
    const ConnectedSplit& c = b.rect();
    EXPECT_EQ(c.members, 8);
    EXPECT_EQ(c.joined, 7);
    EXPECT_EQ(c.rect.x, 0);
    EXPECT_EQ(c.rect.width, 2000);
    EXPECT_EQ(c.rect.height, 120);
    EXPECT_EQ(c.drift, 0);
    EXPECT_EQ(c.span, 240);
    EXPECT_EQ(c.band, 120);
    EXPECT_EQ(c.bytes, 250);
    EXPECT_EQ(checkTree(b.a), "");
}

TEST(GlyvonSplit, RisingLineGivesAPositiveSlope) {
    BitImage img(2000, 200);
    // 35 per 1000: two degrees.
    glyphLine(img, 10, 1990, 120, 40, 35);
    VBlock b(img, SegRect{0, 0, 2000, 200});
    ASSERT_EQ(b.opened, 0);
    const ConnectedSplit& c = b.rect();
    ASSERT_GT(c.drift, 0);
    const double rowsPerByte = static_cast<double>(c.drift) / c.span;
    EXPECT_NEAR(rowsPerByte, 8 * 0.035, 0.06);
    EXPECT_EQ(c.band, 200 + std::abs(static_cast<int>((250 + 1) * rowsPerByte)));
}

TEST(GlyvonSplit, OpeningChecksAndRollsBack) {
    BitImage img(400, 60);
    glyphLine(img, 10, 390, 10, 30);
    const SegImage v = img.view();
    EXPECT_EQ(OCRSeg_OpenWorkSize_for_Viterbi(nullptr), 0u);
    BitImage wide(2000, 10);
    const SegImage wv = wide.view();
    EXPECT_EQ(OCRSeg_OpenWorkSize_for_Viterbi(&wv), 2064992u);
    EXPECT_EQ(OCRSeg_OpenBlock_for_Viterbi(nullptr, nullptr, 1), 20);
    BlockInfo* a = OCRSeg_PrepareArea(OCRSeg_PrepareSize(8, 64, 4, 2));
    std::vector<uint8_t> mem(OCRSeg_OpenWorkSize_for_Viterbi(&v));
    SegBuffer buf{mem.data(), 0, mem.size()};
    EXPECT_EQ(OCRSeg_OpenBlock_for_Viterbi(a, &buf, 1), 21);
    SegRect r{0, 0, 400, 60};
    SegFormat f{};
    f.slant_division = 1;
    SegSizes s{};
    ASSERT_EQ(OCRSeg_InitArea(a, &v, &r, &f, &s), 0);
    EXPECT_EQ(OCRSeg_OpenBlock_for_Viterbi(a, nullptr, 1), 23);
    SegBuffer small{mem.data(), 0, 200};
    const uint64_t low = a->low_mark;
    const StripInfo strip = segStrips(a)[0];
    EXPECT_EQ(OCRSeg_OpenBlock_for_Viterbi(a, &small, 1), 24);
    EXPECT_EQ(a->low_mark, low);
    EXPECT_EQ(std::memcmp(&segStrips(a)[0], &strip, sizeof strip), 0);
    EXPECT_EQ(a->state, 0);
    ASSERT_EQ(OCRSeg_OpenBlock_for_Viterbi(a, &buf, 1), 0);
    EXPECT_EQ(OCRSeg_OpenBlock_for_Viterbi(a, &buf, 1), 22);
    // The strip getters and piece cuts refuse a block whose strips hold the split header.
    EXPECT_EQ(OCRGetLine(a), nullptr);
    LineInfo* l = OCRGetLine_for_Viterbi(a);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(OCRGetAllCharPiece(l, 0), nullptr);
    EXPECT_EQ(OCRGetCharPiece(l, 0), nullptr);
    EXPECT_EQ(OCRSeg_JoinLine_for_Viterbi(l), nullptr);
    EXPECT_EQ(OCRSeg_JoinLine_for_Viterbi(a), nullptr);
    // A second request adds no lines.
    EXPECT_EQ(OCRGetLine_for_Viterbi(a), l);
    EXPECT_EQ(OCRSetNextLine(l), nullptr);
    EXPECT_EQ(OCRSeg_CloseBlock(a), 0);
    // Only a new set-up brings the strips back.
    EXPECT_EQ(OCRSeg_OpenBlock(a, &buf, 1), 21);
    EXPECT_EQ(OCRSeg_OpenBlock_for_Viterbi(a, &buf, 1), 21);
    ASSERT_EQ(OCRSeg_InitArea(a, &v, &r, &f, &s), 0);
    EXPECT_EQ(OCRSeg_OpenBlock(a, &buf, 1), 0);
    OCRSeg_FreeArea(a);
}

TEST(GlyvonHistogram, RunLengthsKeepTheTwoLongestGaps) {
    HistRow h{};
    auto white = [&](int from, int n) {
        for (int i = 0; i < n; ++i) MakeHistgramData(&h, 0, from + i, 0);
    };
    white(0, 8);
    MakeHistgramData(&h, 1, 8, 0);
    white(9, 16);
    MakeHistgramData(&h, 1, 25, 1);
    white(26, 8);
    OCRSeg_SetRunLength(&h);
    EXPECT_EQ(h.longest, 16);
    EXPECT_EQ(h.longest_start, 9);
    EXPECT_EQ(h.second, 8);
    EXPECT_EQ(h.second_start, 0);
    EXPECT_EQ(h.total, 34);
    EXPECT_EQ(h.black, 2);
    EXPECT_EQ(h.section_black[0], 1);
    EXPECT_EQ(h.section_black[1], 1);
    EXPECT_EQ(h.gap_length, 0);

    // The same row through the byte walk of a horizontal rectangle.
    BitImage img(48, 20);
    img.fill(8, 5, 8, 1);
    img.fill(32, 5, 8, 1);
    img.fill(0, 0, 48, 1);
    VBlock b(img, SegRect{0, 0, 48, 20});
    ASSERT_EQ(b.opened, 0);
    b.lines();
    const HistRow& row = b.rect().histogram[5];
    EXPECT_EQ(row.longest, 16);
    EXPECT_EQ(row.longest_start, 16);
    EXPECT_EQ(row.second, 8);
    EXPECT_EQ(row.total, 48);
    EXPECT_EQ(row.black, 16);
}

TEST(GlyvonHistogram, SectionsAlongTheLine) {
    struct Case {
        int width, count, step;
    } cases[] = {{45 * 8, 8, 40}, {120 * 8, 10, 88}, {10 * 8, 1, 0}};
    for (const Case& c : cases) {
        BitImage img(c.width, 30, 0, 100);
        img.fill(0, 10, c.width, 5);
        VBlock b(img, SegRect{0, 0, c.width, 30});
        ASSERT_EQ(b.opened, 0);
        b.lines();
        const ConnectedSplit& r = b.rect();
        EXPECT_EQ(r.section_count, c.count) << c.width;
        for (int k = 0; k + 1 < c.count; ++k) EXPECT_EQ(r.section_end[k], (k + 1) * c.step) << c.width << " " << k;
        EXPECT_EQ(r.section_end[c.count - 1], 11000);
    }
}

TEST(GlyvonHistogram, LinesAndTheirPieces) {
    struct Case {
        const char* name;
        int rise;
    } cases[] = {{"level", 0}, {"rising two degrees", 35}, {"falling two degrees", -35}};
    for (const Case& cs : cases) {
        BitImage img(1400, 400);
        const int tops[] = {60, 170, 280};
        for (int t : tops) glyphLine(img, 40, 1360, t, 40, cs.rise);
        VBlock b(img, SegRect{0, 0, 1400, 400});
        ASSERT_EQ(b.opened, 0);
        const auto lines = b.lines();
        ASSERT_EQ(lines.size(), 3u) << cs.name;
        for (int i = 0; i < 3; ++i) {
            LineInfo* l = lines[i];
            const StripSpan& sp = segSpans(l)[0];
            // The span gives the line's rows at its first byte column.
            EXPECT_NEAR(sp.top, tops[i], 6) << cs.name << " line " << i;
            EXPECT_NEAR(sp.bottom - sp.top + 1, 40, 10) << cs.name << " line " << i;
            CharInfo* c = OCRGetAllCharPiece_for_Viterbi(l);
            ASSERT_NE(c, nullptr) << cs.name;
            EXPECT_EQ(b.a->error, 0u);
            int n = 0;
            for (; c; c = c->next_char, ++n) {
                const int x = 40 + 24 * n;
                const int dy = -static_cast<int>(static_cast<int64_t>(x - 40) * cs.rise / 1000);
                EXPECT_EQ(c->x, x) << cs.name << " line " << i << " piece " << n;
                EXPECT_EQ(c->width, 14);
                EXPECT_EQ(c->y, tops[i] + dy) << cs.name << " line " << i << " piece " << n;
                EXPECT_EQ(c->height, 40);
            }
            EXPECT_EQ(n, (1360 - 40 - 14) / 24 + 1) << cs.name;
            // A second cut adds nothing.
            OCRGetAllCharPiece_for_Viterbi(l);
            EXPECT_EQ(l->char_count, n);
        }
        EXPECT_EQ(checkTree(b.a), "");
    }
}

TEST(GlyvonHistogram, VerticalLinesAndTheirPieces) {
    BitImage img(300, 600);
    // Two columns of glyphs, the right one read first.
    for (int col : {200, 60})
        for (int y = 20; y + 30 <= 580; y += 50) img.fill(col, y, 36, 30);
    VBlock b(img, SegRect{0, 0, 300, 600}, 1);
    ASSERT_EQ(b.opened, 0);
    const auto lines = b.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]->pos, 235);
    EXPECT_EQ(lines[0]->thickness, 36);
    EXPECT_EQ(lines[1]->pos, 95);
    CharInfo* c = OCRGetAllCharPiece_for_Viterbi(lines[0]);
    ASSERT_NE(c, nullptr);
    int n = 0;
    for (; c; c = c->next_char, ++n) {
        EXPECT_EQ(c->x, 200);
        EXPECT_EQ(c->y, 20 + 50 * n);
        EXPECT_EQ(c->width, 36);
        EXPECT_EQ(c->height, 30);
    }
    EXPECT_EQ(n, 11);
    EXPECT_EQ(lines[0]->char_height, 36);
    EXPECT_EQ(checkTree(b.a), "");
}

TEST(GlyvonHistogram, FullAreaStopsTheLines) {
    BitImage img(600, 400);
    for (int t = 10; t < 390; t += 40) glyphLine(img, 20, 580, t, 20);
    const SegImage v = img.view();
    BlockInfo* a = OCRSeg_PrepareArea(1000);  // room for a few lines only
    SegRect r{0, 0, 600, 400};
    SegFormat f{};
    f.slant_division = 1;
    SegSizes s{};
    ASSERT_EQ(OCRSeg_InitArea(a, &v, &r, &f, &s), 0);
    std::vector<uint8_t> mem(OCRSeg_OpenWorkSize_for_Viterbi(&v));
    SegBuffer buf{mem.data(), 0, mem.size()};
    ASSERT_EQ(OCRSeg_OpenBlock_for_Viterbi(a, &buf, 1), 0);
    LineInfo* last = OCRGetLine_for_Viterbi(a);
    ASSERT_NE(last, nullptr);
    int n = 0;
    for (LineInfo* l = OCRSetTopLine(a); l; l = OCRSetNextLine(l)) ++n;
    EXPECT_GT(n, 0);
    EXPECT_LT(n, 10);
    EXPECT_EQ(checkTree(a), "");
    OCRSeg_FreeArea(a);
}

struct OneLine {
    BitImage img;
    BlockInfo* a = nullptr;
    std::vector<uint8_t> work;
    OneLine(BitImage image, SegRect r, int strips) : img(std::move(image)) {
        a = OCRSeg_PrepareArea(OCRSeg_PrepareSize(8, 64, 8, 2));
        const SegImage v = img.view();
        SegFormat f{};
        f.slant_division = static_cast<uint8_t>(strips);
        SegSizes s{};
        EXPECT_EQ(OCRSeg_InitArea(a, &v, &r, &f, &s), 0);
        work.resize(OCRSeg_OpenWorkSize(&v));
        SegBuffer buf{work.data(), 0, work.size()};
        EXPECT_EQ(OCRSeg_OpenBlock(a, &buf, 1), 0);
    }
    ~OneLine() { OCRSeg_FreeArea(a); }
};

TEST(GlyvonOneLine, RectangleChecksAndStrips) {
    BitImage img(400, 80);
    glyphLine(img, 10, 190, 20, 30);
    glyphLine(img, 210, 390, 26, 30);
    OneLine o(img, SegRect{0, 0, 400, 80}, 2);
    ASSERT_EQ(o.a->strip_count, 2);
    EXPECT_EQ(OCRSetOneLine(nullptr, nullptr), nullptr);
    SegRect outside{0, 0, 401, 80};
    EXPECT_EQ(OCRSetOneLine(o.a, &outside), nullptr);
    EXPECT_EQ(o.a->error, 26u);
    SegRect white{0, 60, 400, 20};
    EXPECT_EQ(OCRSetOneLine(o.a, &white), nullptr);
    EXPECT_EQ(o.a->error, 255u);
    SegRect all{0, 0, 400, 80};
    LineInfo* l = OCRSetOneLine(o.a, &all);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(o.a->error, 0u);
    EXPECT_EQ(l->pos, 20);
    EXPECT_EQ(l->thickness, 36);
    const StripSpan* sp = segSpans(l);
    const StripInfo* st = segStrips(o.a);
    EXPECT_EQ(sp[0].top, 20);
    EXPECT_EQ(sp[0].bottom, 49);
    EXPECT_EQ(sp[1].top, 26);
    EXPECT_EQ(sp[1].bottom, 55);
    EXPECT_EQ(l->start, std::max(0, st[0].start));
    EXPECT_EQ(l->end, 399);
    // Its pieces come from the projection the set-up left.
    CharInfo* c = OCRGetAllCharPiece(l, 0);
    int n = 0;
    for (; c; c = c->next_char) ++n;
    EXPECT_EQ(n, 7 + 7);
    // Only the strip that holds ink in a narrower rectangle takes part.
    SegRect left{0, 0, 150, 80};
    LineInfo* l2 = OCRSetOneLine(o.a, &left);
    ASSERT_NE(l2, nullptr);
    EXPECT_EQ(segSpans(l2)[1].top, -1);
    EXPECT_EQ(segSpans(l2)[0].top, 20);
    EXPECT_EQ(l2->end, 149);
    EXPECT_EQ(checkTree(o.a), "");
}

}  // namespace

namespace {

TEST(GlyvonHistogram, BandHoldingTwoLinesIsDivided) {
    BitImage img(1400, 200);
    glyphLine(img, 40, 1360, 20, 40);
    glyphLine(img, 40, 1360, 63, 40);
    // A few strokes join the two lines, so that no row between them is empty.
    for (int x : {100, 500, 900}) img.fill(x, 58, 2, 8);
    VBlock b(img, SegRect{0, 0, 1400, 200});
    ASSERT_EQ(b.opened, 0);
    const auto lines = b.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NEAR(lines[0]->pos, 20, 3);
    EXPECT_NEAR(lines[1]->pos, 63, 3);
    EXPECT_NEAR(lines[0]->thickness, 40, 4);
    EXPECT_EQ(checkTree(b.a), "");
}

}  // namespace
