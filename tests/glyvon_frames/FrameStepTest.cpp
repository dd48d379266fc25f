// The frame steps one by one: slant, rules, vertical rules, cells, projection peaks, widths and
// the box checks.
#include "FrameForm.h"

#include <algorithm>
#include <cmath>

using namespace glyvonframes;
using mrlsynth::BoxRow;
using mrlsynth::BoxStyle;
using mrlsynth::FormSettings;
using mrlsynth::MakeFormImage;

namespace {

FormSettings sheet(int w, int h, std::vector<std::vector<int>> ink = {}, double slant = 0) {
    FormSettings st;
    st.width = w;
    st.height = h;
    st.ink = std::move(ink);
    st.slantDegrees = slant;
    return st;
}

double slantOf(const FormArea& f, int x, int y, int w, int h, int individual = 0) {
    double s = 0;
    ocrhGetFrameSlant(f.form.data.data(), f.form.rowBytes, x, y, w, h, &s, individual);
    return s;
}

TEST(FrameSlant, MeasuresTheTiltOfTheRules) {
    // A rule falling one row every 20 pixels, one every 5, a level one; too low; two byte columns.
    std::vector<std::vector<int>> steep, gentle;
    for (int k = 0; k < 40; ++k) gentle.push_back({20 + 20 * k, 30 + k, 20, 4});
    for (int k = 0; k < 80; ++k) steep.push_back({20 + 5 * k, 20 + k, 5, 4});
    FormArea g(MakeFormImage({}, sheet(900, 100, gentle)));
    const double s20 = slantOf(g, 16, 20, 800, 60);
    EXPECT_NEAR(s20, 20.0, 1.5);
    FormArea st(MakeFormImage({}, sheet(600, 120, steep)));
    EXPECT_EQ(slantOf(st, 16, 10, 400, 100), 8.0);
    FormArea level(MakeFormImage({}, sheet(400, 60, {{0, 20, 400, 3}})));
    EXPECT_EQ(slantOf(level, 8, 10, 300, 30), 600.0);
    EXPECT_EQ(slantOf(level, 8, 10, 300, 8), 2147483647.0);
    EXPECT_EQ(slantOf(level, 8, 10, 16, 30), 32.0);
    // Negative: the rule rises to the right.
    std::vector<std::vector<int>> rising;
    for (int k = 0; k < 40; ++k) rising.push_back({20 + 20 * k, 70 - k, 20, 4});
    FormArea r(MakeFormImage({}, sheet(900, 100, rising)));
    EXPECT_NEAR(slantOf(r, 16, 20, 800, 60), -20.0, 1.5);
}

TEST(FrameSlant, OfTwoEqualChainsTheOneNearerTheMiddleRowIsFitted) {
    // Two rules across the whole rectangle, 80 rows high: a tilted one (a row every 20 pixels from
    // its top row at the left) and a level one. Whichever lies nearer row 40 is fitted, whether the
    // search meets it first (the upper one) or second.
    struct Case {
        const char* what;
        int tiltedTop, levelTop;
        bool tiltedFitted;
    };
    const std::vector<Case> cases = {
        {"the lower, level rule is nearer", 4, 38, false},
        {"the lower, tilted rule is nearer", 36, 4, true},
        {"the upper, level rule is nearer", 50, 30, false},
        {"the upper, tilted rule is nearer", 14, 62, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<int>> ink = {{0, c.levelTop, 400, 4}};
        for (int k = 0; k < 20; ++k) ink.push_back({20 * k, c.tiltedTop + k, 20, 4});
        FormArea f(MakeFormImage({}, sheet(400, 80, ink)));
        const double s = slantOf(f, 0, 0, 400, 80);
        if (c.tiltedFitted) {
            EXPECT_NEAR(s, 20.0, 1.0);
        } else {
            EXPECT_EQ(s, 800.0);
        }
    }
}

TEST(FrameSlant, PiecesOfSeparateBoxesAreBridgedFromEitherSide) {
    // A level rule over byte columns 12-25 and, one empty column to its left, a short piece two rows
    // lower (columns 9-10). The long piece reaches back over the gap to the short one, so the chain
    // that is fitted holds both and tilts; without the short piece the rule is level.
    const std::vector<std::vector<int>> longPiece = {{96, 10, 112, 4}};
    std::vector<std::vector<int>> both = longPiece;
    both.push_back({72, 12, 16, 4});
    FormArea alone(MakeFormImage({}, sheet(240, 30, longPiece)));
    EXPECT_EQ(slantOf(alone, 0, 0, 240, 30, 1), 480.0);
    FormArea bridged(MakeFormImage({}, sheet(240, 30, both)));
    EXPECT_LT(slantOf(bridged, 0, 0, 240, 30, 1), 0.0);
}

TEST(FrameRules, StrongRowsBecomeLinesTopToBottom) {
    struct Case {
        const char* what;
        std::vector<std::vector<int>> ink;
        int result;
        std::vector<int> tops;
    };
    const std::vector<Case> cases = {
        {"two rules of equal strength", {{0, 20, 400, 3}, {0, 70, 400, 3}}, 0, {19, 69}},
        {"the stronger one found first lies below", {{0, 20, 400, 3}, {0, 70, 400, 4}}, 0, {19, 69}},
        {"one rule", {{0, 40, 400, 3}}, -2, {39}},
        {"a third rule at 85 % is not a rule", {{0, 10, 400, 3}, {0, 50, 400, 3}, {0, 90, 340, 3}}, 0, {9, 49}},
        {"a third rule at 90 % is one", {{0, 10, 400, 3}, {0, 50, 400, 3}, {0, 90, 360, 3}}, 0, {9, 49, 89}},
        {"no ink", {}, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FormArea f(MakeFormImage({}, sheet(400, 110, c.ink)));
        EXPECT_EQ(ocrhGetFrameLineWidth(f.a, 0, 0, 400, 110, 0, 800), c.result);
        std::vector<int> tops;
        for (LineInfo* l : f.lines()) {
            tops.push_back(l->pos);
            EXPECT_EQ(l->start, 0);
            EXPECT_EQ(l->end, 399);
        }
        EXPECT_EQ(tops, c.tops);
    }
}

TEST(FrameRules, WithTheInkBandOnlyRulesOverTheLongestInkedRowsStay) {
    struct Case {
        const char* what;
        std::vector<std::vector<int>> ink;
        int result;
        std::vector<int> tops;
    };
    // Text between two rules inks every row from 50 to 92; the rule at 10 stands alone.
    const std::vector<std::vector<int>> text = {{0, 10, 400, 3}, {0, 50, 400, 3}, {0, 90, 400, 3}, {20, 50, 2, 43}};
    std::vector<std::vector<int>> oneRule = text;
    oneRule[1] = {0, 50, 100, 3};
    const std::vector<Case> cases = {
        {"the rule outside the text goes", text, 0, {49, 89}},
        {"one rule left", oneRule, -2, {89}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FormArea f(MakeFormImage({}, sheet(400, 110, c.ink)));
        EXPECT_EQ(ocrhGetFrameLineWidth(f.a, 0, 0, 400, 110, 1, 800), c.result);
        std::vector<int> tops;
        for (LineInfo* l : f.lines()) tops.push_back(l->pos);
        EXPECT_EQ(tops, c.tops);
    }
}

TEST(FrameRules, DrawnSolidWithTheDriftOfTheSlant) {
    struct Case {
        const char* what;
        int start, end, pos, thickness, slant;
        int drawnRows;  // rows drawn at the first column
        int driftRows;  // rows the last byte lies below (above) the first
    };
    const std::vector<Case> cases = {
        {"level", 0, 63, 10, 3, 2147483647, 3, 0},
        {"33 pixels at 8 drift 4 rows", 0, 32, 10, 2, 8, 2, 4},
        {"33 pixels at 11 drift 2 rows, not 3", 0, 32, 10, 2, 11, 2, 2},
        {"one row past the image: one row thinner", 0, 63, 37, 4, 2147483647, 3, 0},
        {"two rows past the image: not drawn", 0, 63, 38, 4, 2147483647, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FormArea f(MakeFormImage({}, sheet(64, 40)));
        LineInfo* l = ocrAddLastLine(f.a);
        l->start = static_cast<int16_t>(c.start);
        l->end = static_cast<int16_t>(c.end);
        l->pos = static_cast<int16_t>(c.pos);
        l->thickness = static_cast<int16_t>(c.thickness);
        std::vector<uint8_t> copy = f.form.data;
        SegImage im = f.a->image;
        im.data = copy.data();
        f.a->image = im;
        lineComplement(f.a, c.slant);
        int drawn = 0, lastTop = -1;
        for (int y = 0; y < 40; ++y) drawn += copy[static_cast<size_t>(y) * 8] & 0x80 ? 1 : 0;
        for (int y = 0; y < 40 && lastTop < 0; ++y)
            if (copy[static_cast<size_t>(y) * 8 + c.end / 8]) lastTop = y;
        EXPECT_EQ(drawn, c.drawnRows);
        if (c.drawnRows) {
            EXPECT_EQ(lastTop - c.pos, c.driftRows);
        }
        f.a->image.data = f.form.data.data();
        EXPECT_TRUE(f.unchanged());
    }
}

// A line node holding vertical rules (x, width) over the band.
LineInfo* rulesLine(FormArea& f, const std::vector<std::pair<int, int>>& rules, int top, int height) {
    LineInfo* l = ocrAddLastLine(f.a);
    CharInfo* after = nullptr;
    for (auto [x, w] : rules) {
        CharInfo* c = after ? ocrAddChar(after) : ocrAddChar(l);
        ocrhSetCharData(c, static_cast<int16_t>(x), static_cast<int16_t>(top), static_cast<int16_t>(w),
                        static_cast<int16_t>(height));
        after = c;
    }
    return l;
}

TEST(FrameCells, NeighbouringVerticalRulesMakeCells) {
    // A ladder of two rules 3 thick at rows 10 and 60, drawn solid.
    std::vector<std::vector<int>> ink = {{0, 10, 300, 3}, {0, 60, 300, 3}};
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> rules;
        int result;
        int cells;
    };
    const std::vector<Case> cases = {
        {"three rules give two cells", {{10, 3}, {60, 3}, {110, 3}}, 0, 2},
        {"touching rules are one", {{10, 3}, {60, 3}, {63, 2}, {110, 3}}, 0, 2},
        {"overlapping rules stop the row", {{10, 3}, {60, 4}, {62, 3}, {110, 3}}, 751, -1},
        {"one rule gives none", {{10, 3}}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<int>> all = ink;
        for (auto [x, w] : c.rules) all.push_back({x, 10, w, 53});
        FormArea f(MakeFormImage({}, sheet(300, 80, all)));
        LineInfo* l = rulesLine(f, c.rules, 10, 53);
        const SegImage im = f.view();
        EXPECT_EQ(hGetFrameInternalArea(l, &im, 2147483647, 3, 3), c.result);
        if (c.cells >= 0) {
            EXPECT_EQ(static_cast<int>(FormArea::chars(l).size()), c.cells);
        }
        if (c.result == 0 && c.cells == 2) {
            const CharInfo* first = l->first_char;
            EXPECT_GE(first->x, 13);
            EXPECT_LE(first->x + first->width, 60);
            EXPECT_GE(first->y, 13);
            EXPECT_LE(first->y + first->height, 60);
        }
    }
    FormArea f(MakeFormImage({}, sheet(300, 80, ink)));
    LineInfo* l = rulesLine(f, {{10, 3}, {60, 3}}, 10, 53);
    const SegImage im = f.view();
    EXPECT_EQ(hGetFrameInternalArea(l, &im, 2147483647, 0, 0), 751);
}

TEST(FrameCells, InkInsideACellOrBlank) {
    struct Case {
        const char* what;
        std::vector<std::vector<int>> ink;  // inside the cell (20, 20, 40, 50)
        bool blank;
        std::vector<int> box;
    };
    const std::vector<Case> cases = {
        {"a stroke", {{30, 30, 6, 30}}, false, {30, 30, 6, 30}},
        {"empty", {}, true, {20, 20, 40, 50}},
        {"a frame remnant in the outermost column", {{20, 30, 1, 1}}, true, {20, 20, 40, 50}},
        {"a speck no larger than the limit", {{40, 40, 2, 2}}, true, {20, 20, 40, 50}},
        {"a stroke and frame remains", {{20, 20, 40, 1}, {30, 30, 6, 30}}, false, {30, 30, 6, 30}},
        // Past a clear second row the top and bottom are sought inside the ink's outer columns.
        {"specks above and below in the ink's outer columns", {{30, 30, 6, 30}, {30, 22, 1, 1}, {35, 67, 1, 1}},
         false, {30, 30, 6, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FormArea f(MakeFormImage({}, sheet(100, 100, c.ink)));
        LineInfo* l = ocrAddLastLine(f.a);
        CharInfo* cell = ocrAddChar(l);
        ocrhSetCharData(cell, 20, 20, 40, 50);
        const SegImage im = f.view();
        EXPECT_EQ(findcircumscription(cell, f.a, &im, 3), 0);
        EXPECT_EQ(cell->piece_mark == 2, c.blank);
        EXPECT_EQ((std::vector<int>{cell->x, cell->y, cell->width, cell->height}), c.box);
    }
}

// Quarter arcs of radius 10, two pixels thick, in the corners of the cell (20, 20, 40, 50).
std::vector<std::vector<int>> arc(bool left, bool top) {
    std::vector<std::vector<int>> ink;
    const double cx = left ? 30 : 49, cy = top ? 30 : 59;
    for (int a = 0; a <= 90; a += 3) {
        const double t = a * M_PI / 180;
        const int x = int(std::lround(cx + (left ? -1 : 1) * 10 * std::cos(t)));
        const int y = int(std::lround(cy + (top ? -1 : 1) * 10 * std::sin(t)));
        ink.push_back({std::min(std::max(x, 20), 58), std::min(std::max(y, 20), 68), 2, 2});
    }
    return ink;
}

TEST(FrameCorners, ArcsOfRoundedCornersAreErasedFromEndCells) {
    struct Case {
        const char* what;
        bool last, top, arcInk;
        std::vector<std::vector<int>> other;  // ink of the character
        std::vector<int> box;                 // the cell after cleaning
    };
    const std::vector<std::vector<int>> stroke = {{38, 35, 6, 20}};
    const std::vector<Case> cases = {
        {"top-left arc of the first cell", false, true, true, stroke, {38, 35, 6, 20}},
        {"bottom-left arc of the first cell", false, false, true, stroke, {38, 35, 6, 20}},
        {"top-right arc of the last cell", true, true, true, stroke, {38, 35, 6, 20}},
        {"bottom-right arc of the last cell", true, false, true, stroke, {38, 35, 6, 20}},
        {"a seven's bar on the top row stays", false, true, false, {{24, 20, 30, 3}, {46, 20, 4, 30}}, {24, 20, 30, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<int>> ink = c.other;
        if (c.arcInk)
            for (auto& r : arc(!c.last, c.top)) ink.push_back(r);
        FormArea f(MakeFormImage({}, sheet(100, 100, ink)));
        std::vector<uint8_t> copy = f.form.data;
        f.a->image.data = copy.data();
        LineInfo* l = ocrAddLastLine(f.a);
        CharInfo* cell = ocrAddChar(l);
        ocrhSetCharData(cell, 20, 20, 40, 50);
        const SegRect cut{20, 20, 40, 50};
        ASSERT_EQ(findcircumscription(cell, f.a, &f.a->image, 2), 0);
        cleanRoundCorner(cell, f.a, &cut, c.last ? 1 : 0);
        EXPECT_EQ((std::vector<int>{cell->x, cell->y, cell->width, cell->height}), c.box);
        f.a->image.data = f.form.data.data();
        EXPECT_TRUE(f.unchanged());
    }
}

TEST(FrameCorners, LabelsJoinAtTheAboveRightPixel) {
    // Two regions meeting only above-right of a pixel become one label.
    std::vector<int8_t> b = {1, 0, 0, 1,  //
                             1, 0, 1, 0,  //
                             1, 1, 0, 0};
    LabelBox table[kLabelEntries];
    setlabel(b.data(), 4, 0, 3, 2, table);
    for (int8_t v : b) {
        if (v) {
            EXPECT_EQ(v, b[0]);
        }
    }
    // 33 separate specks: the 33rd finds no free label and stays unlabelled.
    std::vector<int8_t> specks(66 * 1, 0);
    for (int k = 0; k < 33; ++k) specks[size_t(2 * k)] = 1;
    setlabel(specks.data(), 66, 0, 65, 0, table);
    EXPECT_EQ(specks[64], 1);
    EXPECT_EQ(specks[62], 33);
}

TEST(FrameProjection, PeaksAboveTheThreshold) {
    // A run whose maximum equals T exactly: kept before the last column, dropped at it.
    std::vector<int> v = {0, 0, 6, 10, 6, 0, 0, 0};
    std::vector<uint8_t> marks(16);
    PeakRun* list = nullptr;
    EXPECT_EQ(getpeak(v.data(), marks.data(), 8, 10, 10, &list, 0, 5), 1);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->first, 3);
    freepeaklist(list);
    std::vector<int> end = {0, 0, 0, 0, 0, 6, 6, 10};
    EXPECT_EQ(getpeak(end.data(), marks.data(), 8, 10, 10, &list, 0, 5), 0);
    EXPECT_EQ(marks[7], 2);
    freepeaklist(list);
    // A stroke at two thirds of the band never reaches 90 %.
    std::vector<int> stroke = {0, 0, 33, 33, 33, 0, 0, 50, 50, 0};
    EXPECT_EQ(getpeak(stroke.data(), marks.data(), 10, 50, 45, &list, 0, 5), 1);
    EXPECT_EQ(marks[3], 2);
    EXPECT_EQ(marks[7], 0);
    freepeaklist(list);
    EXPECT_EQ(getthresh(stroke.data(), 10, 199, 5, 40), 50);
}

TEST(FrameProjection, OnlyRulesMarkEveryColumnAtTheAutomaticThreshold) {
    FormArea f(MakeFormImage({}, sheet(200, 80, {{0, 10, 200, 3}, {0, 60, 200, 3}})));
    std::vector<uint8_t> row(40), marks(300);
    std::vector<int> counts(300);
    const SegRect band{16, 10, 160, 53};
    ocrhGetFrameProject(&f.a->image, &band, 53, 6, 2147483647, 0, 0, row.data(), counts.data(), marks.data(), 5, 0);
    int set = 0;
    for (int b = 0; b < 40; ++b) set += __builtin_popcount(row[static_cast<size_t>(b)]);
    EXPECT_GE(set, 159);
}

TEST(FrameProjection, OnlyFullHeightRulesDivideFields) {
    // Rules at rows 10 and 60, full-height vertical rules at 20, 80 and 140, a letter stroke at 50
    // over 92 % of the band.
    FormArea f(MakeFormImage({}, sheet(200, 80, {{0, 10, 200, 3}, {0, 60, 200, 3}, {20, 10, 3, 53}, {80, 10, 3, 53},
                                                  {140, 10, 3, 53}, {50, 14, 3, 43}})));
    const SegRect band{8, 10, 160, 53};
    auto setColumns = [&](int field) {
        std::vector<uint8_t> row(40), marks(300);
        std::vector<int> counts(300);
        ocrhGetFrameProject(&f.a->image, &band, 53, 6, 2147483647, 2, 90, row.data(), counts.data(), marks.data(), 5,
                            field);
        std::vector<int> set;
        for (int c = 0; c < 160; ++c)
            if (row[size_t(c / 8)] & (0x80 >> (c % 8))) set.push_back(8 + c);
        return set;
    };
    auto has = [](const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); };
    const std::vector<int> fields = setColumns(1), plain = setColumns(0);
    for (int x : {21, 81, 141}) {
        EXPECT_TRUE(has(fields, x)) << x;
        EXPECT_TRUE(has(plain, x)) << x;
    }
    EXPECT_FALSE(has(fields, 51));
    EXPECT_TRUE(has(plain, 51));
}

TEST(FrameProjection, ColumnsPastTheImageEdgeHoldNoRule) {
    // Rules falling one row every 20 pixels run to the last column of the image; the one vertical
    // rule stands at 20. The band's last columns lie past what the slanted projection covers.
    for (int width : {200, 203, 207}) {
        SCOPED_TRACE(width);
        std::vector<std::vector<int>> ink;
        for (int x = 0; x < width; ++x) {
            ink.push_back({x, 10 + x / 20, 1, 3});
            ink.push_back({x, 60 + x / 20, 1, 3});
        }
        ink.push_back({20, 10, 3, 54});
        FormArea f(MakeFormImage({}, sheet(width, 80 + width / 20, ink)));
        const SegRect band{8, 10, width - 8, 53 + (width - 8) / 20};
        for (int percent : {90, 0}) {
            SCOPED_TRACE(percent);
            std::vector<uint8_t> row(40), marks(300);
            std::vector<int> counts(300);
            ocrhGetFrameProject(&f.a->image, &band, 53, 6, 20, 0, percent, row.data(), counts.data(), marks.data(), 5,
                                0);
            std::vector<int> set;
            for (int c = 0; c < 8 * 40; ++c)
                if (row[size_t(c / 8)] & (0x80 >> (c % 8))) set.push_back(8 + c);
            ASSERT_FALSE(set.empty());
            EXPECT_LT(set.back(), 30);
        }
    }
}

TEST(FrameWidth, GridCellOfNarrowPieces) {
    // Pieces of 8 pixels two by two, 40 pixels a cell, in a row 50 high: the grid cell spans a pair.
    FormArea f(MakeFormImage({}, sheet(400, 100)));
    LineInfo* l = ocrAddLastLine(f.a);
    l->char_height = 50;
    CharInfo* after = nullptr;
    for (int k = 0; k < 6; ++k)
        for (int x : {0, 18}) {
            CharInfo* c = after ? ocrAddChar(after) : ocrAddChar(l);
            ocrhSetCharData(c, static_cast<int16_t>(10 + 40 * k + x), 20, 8, 40);
            after = c;
        }
    EXPECT_EQ(hFindChWidFrame(l), 26);
    EXPECT_EQ(l->char_width, 26);
}

TEST(FrameWidth, GridCellsOfEqualMissesGoToTheSpanNearerSevenTenthsOfTheHeight) {
    // Six pieces 10 wide: cells of two pieces and of three both fit without a miss.
    struct Case {
        const char* what;
        int height, step;
        int width;
    };
    const std::vector<Case> cases = {
        {"80 lies nearer to 71 than 45", 100, 35, 80},
        {"44 and 78 lie as near to 61: the earlier stays", 86, 34, 44},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FormArea f(MakeFormImage({}, sheet(400, 100)));
        LineInfo* l = ocrAddLastLine(f.a);
        l->char_height = static_cast<int16_t>(c.height);
        CharInfo* after = nullptr;
        for (int k = 0; k < 6; ++k) {
            CharInfo* ch = after ? ocrAddChar(after) : ocrAddChar(l);
            ocrhSetCharData(ch, static_cast<int16_t>(c.step * k), 0, 10, 60);
            after = ch;
        }
        EXPECT_EQ(hFindChWidFrame(l), c.width);
        EXPECT_EQ(l->char_width, c.width);
    }
}

TEST(FrameWidth, PitchOfIndividualBoxes) {
    FormArea f(MakeFormImage({}, sheet(400, 100)));
    struct Case {
        const char* what;
        int step;   // centre distance of the cells
        int pitch;  // expected
    };
    // Cells 30 wide, 50 high: distances from 60 % of the height enter the histogram.
    const std::vector<Case> cases = {
        {"distances of 40", 40, (20 + 60) * 50 / 100 + 1},
        {"distances below 60 % of the height: 1.2 times the width", 29, 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LineInfo* l = ocrAddLastLine(f.a);
        l->char_height = 50;
        l->char_width = 30;
        CharInfo* after = nullptr;
        for (int k = 0; k < 5; ++k) {
            CharInfo* ch = after ? ocrAddChar(after) : ocrAddChar(l);
            ch->length = 30;
            ch->distance = static_cast<int16_t>(k == 0 ? 0 : c.step);
            after = ch;
        }
        EXPECT_EQ(OCRSeg_FindCharPitchIndividualFrame(l), 0);
        EXPECT_EQ(l->char_pitch, c.pitch);
        OCRSeg_DeleteData(l);
    }
}

TEST(FrameWidth, WithoutDistancesThePitchOfASimilarPreviousRowIsTaken) {
    // This row: cells 30 wide, 50 high, 29 apart (below 60 % of the height). The previous row's
    // pitch 45 is taken when it has 8 cells or more and its height and width lie within 8/10 to
    // 12/10 of its own; otherwise 1.2 times the width.
    struct Case {
        const char* what;
        int cells, height, width, pitch;
        int expected;
    };
    const std::vector<Case> cases = {
        {"similar", 8, 60, 25, 45, 45},
        {"seven cells", 7, 50, 30, 45, 36},
        {"height 12/10 and more", 8, 41, 30, 45, 36},
        {"width under 8/10", 8, 50, 38, 45, 36},
        {"no pitch", 8, 50, 30, 0, 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FormArea f(MakeFormImage({}, sheet(400, 100)));
        LineInfo* p = ocrAddLastLine(f.a);
        p->char_height = static_cast<int16_t>(c.height);
        p->char_width = static_cast<int16_t>(c.width);
        p->char_pitch = static_cast<int16_t>(c.pitch);
        CharInfo* after = nullptr;
        for (int k = 0; k < c.cells; ++k) after = after ? ocrAddChar(after) : ocrAddChar(p);
        ASSERT_EQ(p->char_count, c.cells);
        LineInfo* l = ocrAddLastLine(f.a);
        l->char_height = 50;
        l->char_width = 30;
        after = nullptr;
        for (int k = 0; k < 5; ++k) {
            CharInfo* ch = after ? ocrAddChar(after) : ocrAddChar(l);
            ch->length = 30;
            ch->distance = static_cast<int16_t>(k == 0 ? 0 : 29);
            after = ch;
        }
        EXPECT_EQ(OCRSeg_FindCharPitchIndividualFrame(l), 0);
        EXPECT_EQ(l->char_pitch, c.expected);
    }
}

TEST(FrameWidth, NarrowRowsAreCheckedByMarksWidePiecesAndGaps) {
    // Pieces 20 wide and 40 high in pairs 24 apart, a pair every 50 pixels, in a row 50 high.
    struct Case {
        const char* what;
        std::vector<std::vector<int>> ink;  // besides the pieces
        int wideAt;                         // the piece made 34 long, or -1
        int markAt;                         // a column marked as projection without a rule, or -1
        int width;
    };
    const std::vector<Case> cases = {
        {"grid cell: the width of a pair", {}, -1, -1, 44},
        {"grid cell crossed twice in the gap of the last pair", {{180, 30, 4, 3}, {180, 50, 4, 3}}, -1, -1, 20},
        {"crossed once", {{180, 30, 4, 3}}, -1, -1, 44},
        {"crossed twice in the gap of a pair before the last", {{130, 30, 4, 3}, {130, 50, 4, 3}}, -1, -1, 44},
        {"a marked piece keeps the histogram width", {}, -1, 95, 20},
        {"a mark between pieces counts for none", {}, -1, 31, 44},
        {"a wide piece: the mean of the pieces over 0.6 of the height", {}, 7, -1, 34},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FormArea f(MakeFormImage({}, sheet(400, 100, c.ink)));
        LineInfo* l = ocrAddLastLine(f.a);
        l->char_height = 50;
        CharInfo* after = nullptr;
        int k = 0;
        for (int cell = 0; cell < 4; ++cell)
            for (int x : {0, 24}) {
                CharInfo* ch = after ? ocrAddChar(after) : ocrAddChar(l);
                ocrhSetCharData(ch, static_cast<int16_t>(10 + 50 * cell + x), 20, k == c.wideAt ? 34 : 20, 40);
                after = ch;
                ++k;
            }
        std::vector<uint8_t> marks(400, 0);
        if (c.markAt >= 0) marks[static_cast<size_t>(c.markAt)] = 8;
        EXPECT_EQ(OCRSeg_FindCharWidthFrame(l, nullptr, marks.data(), 0), 0);
        EXPECT_EQ(l->char_width, c.width);
    }
}

// Pieces of a grid cell that touch or overlap along the row leave no gap columns: ink crossing the
// joint twice is no gap crossed, so the grid width stays.
TEST(FrameWidth, PiecesWithoutAGapBetweenThemAreNoGapCrossed) {
    struct Case {
        const char* what;
        int second;  // offset of each pair's second piece, 20 wide
        int width;
    };
    const std::vector<Case> cases = {
        {"a gap of 4 crossed twice", 24, 20},
        {"touching", 20, 40},
        {"overlapping by 2", 18, 38},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Ink across the last pair's joint in two separate row runs.
        const int joint = 10 + 50 * 3 + c.second;
        FormArea f(MakeFormImage({}, sheet(400, 100, {{joint - 3, 30, 6, 3}, {joint - 3, 50, 6, 3}})));
        LineInfo* l = ocrAddLastLine(f.a);
        l->char_height = 50;
        CharInfo* after = nullptr;
        for (int cell = 0; cell < 4; ++cell)
            for (int x : {0, c.second}) {
                CharInfo* ch = after ? ocrAddChar(after) : ocrAddChar(l);
                ocrhSetCharData(ch, static_cast<int16_t>(10 + 50 * cell + x), 20, 20, 40);
                after = ch;
            }
        std::vector<uint8_t> marks(400, 0);
        EXPECT_EQ(OCRSeg_FindCharWidthFrame(l, nullptr, marks.data(), 0), 0);
        EXPECT_EQ(l->char_width, c.width);
    }
}

TEST(FrameWidth, RowWithoutPiecesTakesTheFallback) {
    FormArea f(MakeFormImage({}, sheet(100, 100)));
    LineInfo* l = ocrAddLastLine(f.a);
    l->char_height = 45;
    EXPECT_EQ(OCRSeg_FindCharWidthFrame(l, nullptr, nullptr, 0), 753);
    EXPECT_EQ(l->char_width, 50);
    EXPECT_EQ(OCRSeg_FindCharWidthFrame(nullptr, nullptr, nullptr, 0), 501);
    EXPECT_EQ(OCRSeg_FindCharPitchIndividualFrame(f.a), 502);
}

// A row of cells of the given widths, 50 high, 3 apart.
LineInfo* cellRow(FormArea& f, const std::vector<int>& widths) {
    LineInfo* l = ocrAddLastLine(f.a);
    CharInfo* after = nullptr;
    int x = 10;
    for (int w : widths) {
        CharInfo* c = after ? ocrAddChar(after) : ocrAddChar(l);
        ocrhSetCharData(c, static_cast<int16_t>(x), 10, static_cast<int16_t>(w), 50);
        f.form.data[0] |= 0;  // the cells carry no ink of their own
        after = c;
        x += w + 3;
    }
    return l;
}

TEST(FrameChecks, EndCellsAndMiddleCellsByWidth) {
    struct Case {
        const char* what;
        std::vector<int> widths;
        int expected;
        int result;
        std::vector<int> after;
    };
    const std::vector<Case> cases = {
        {"a narrow last cell is deleted", {30, 31, 29, 12}, 4, 0, {30, 31, 29}},
        {"a narrow middle cell fails", {30, 12, 31}, 3, 751, {}},
        {"one cell twice the width is split", {30, 63, 30}, 4, 0, {30, 30, 30, 30}},
        {"one box asked for one", {44}, 1, 0, {44}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FormArea f(MakeFormImage({}, sheet(300, 100)));
        LineInfo* l = cellRow(f, c.widths);
        EXPECT_EQ(hCheckFrameBoxes(l, c.expected, nullptr, nullptr, 0), c.result);
        if (c.result != 0) continue;
        std::vector<int> widths;
        for (CharInfo* ch : FormArea::chars(l)) widths.push_back(ch->width);
        EXPECT_EQ(widths, c.after);
    }
    FormArea f(MakeFormImage({}, sheet(300, 100)));
    LineInfo* l = cellRow(f, {44});
    EXPECT_EQ(hCheckFrameBoxes(l, 1, nullptr, nullptr, 0), 0);
    EXPECT_EQ(l->char_width, 44);
    EXPECT_EQ(l->char_pitch, 52);
    EXPECT_EQ(l->char_height, 50);
}

TEST(FrameChecks, VerticalRulesInsideAnExpectedBoxAreStrokes) {
    FormArea f(MakeFormImage({}, sheet(400, 100)));
    // Five boxes 40 wide between rules 3 wide, the middle one holding the stem of a one.
    LineInfo* l = rulesLine(f, {{10, 3}, {53, 3}, {96, 3}, {117, 4}, {139, 3}, {182, 3}, {225, 3}}, 10, 50);
    hDeleteInnerFrameLines(l, 5);
    std::vector<int> xs;
    for (CharInfo* c : FormArea::chars(l)) xs.push_back(c->x);
    EXPECT_EQ(xs, (std::vector<int>{10, 53, 96, 139, 182, 225}));
    // Rules that leave no room between them: nothing to clean, and the walk ends.
    LineInfo* tight = rulesLine(f, {{10, 40}, {12, 3}, {20, 3}}, 10, 50);
    hDeleteInnerFrameLines(tight, 4);
    EXPECT_EQ(FormArea::chars(tight).size(), 3u);
}

TEST(FrameChecks, MarkedCellsOfSeparateBoxesAreDeletedOrJoinedToTheNearerWidth) {
    // Cells 50 high; the character width comes out at 30, so cells outside 25..35 are marked.
    struct Case {
        const char* what;
        std::vector<int> widths, gaps;  // the gap after each cell (the last one repeats)
        std::vector<std::pair<int, int>> after;  // x and width of the cells left
    };
    const std::vector<Case> cases = {
        {"a narrow cell between two boxes, each nearer alone", {30, 30, 6, 30, 30}, {8},
         {{10, 30}, {48, 30}, {100, 30}, {138, 30}}},
        {"a first cell whose neighbour is nearer alone", {6, 30, 30, 30, 30}, {8},
         {{24, 30}, {62, 30}, {100, 30}, {138, 30}}},
        {"a first cell that makes its neighbour a box", {2, 27, 30, 30, 30}, {1, 8},
         {{10, 30}, {48, 30}, {86, 30}, {124, 30}}},
        {"a last cell", {30, 30, 30, 30, 6}, {8}, {{10, 30}, {48, 30}, {86, 30}, {124, 30}}},
        {"joined to the left when that join is nearer", {30, 30, 26, 2, 30, 30}, {8, 8, 1, 1, 8},
         {{10, 30}, {48, 30}, {86, 29}, {116, 30}, {154, 30}}},
        {"a tie of the two joins goes to the right", {30, 30, 27, 2, 27, 30}, {8, 8, 1, 1, 8},
         {{10, 30}, {48, 30}, {86, 27}, {114, 30}, {152, 30}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FormArea f(MakeFormImage({}, sheet(400, 100)));
        LineInfo* l = ocrAddLastLine(f.a);
        CharInfo* prev = nullptr;
        int x = 10;
        for (size_t k = 0; k < c.widths.size(); ++k) {
            CharInfo* ch = prev ? ocrAddChar(prev) : ocrAddChar(l);
            ocrhSetCharData(ch, static_cast<int16_t>(x), 10, static_cast<int16_t>(c.widths[k]), 50);
            x += c.widths[k] + c.gaps[std::min(k, c.gaps.size() - 1)];
            prev = ch;
        }
        ASSERT_EQ(hCheckIndividualBoxes(l, 0, nullptr, nullptr, 0), 0);
        EXPECT_EQ(l->char_width, 30);
        std::vector<std::pair<int, int>> cells;
        const CharInfo* before = nullptr;
        for (const CharInfo* ch : FormArea::chars(l)) {
            cells.push_back({ch->x, ch->width});
            EXPECT_EQ(ch->space, before ? ch->x - before->x - before->width : 32767);
            EXPECT_EQ(ch->piece_mark, 0);
            before = ch;
        }
        EXPECT_EQ(cells, c.after);
    }
}

TEST(FrameChecks, AnExpectedCountBeyondAnyRowFindsNoBoxWidth) {
    // Cells 30 wide, 3 apart, and the rules around them: no box of a row that long is wider than 0.
    for (int expected : {100000000, 2147483647}) {
        SCOPED_TRACE(expected);
        FormArea f(MakeFormImage({}, sheet(300, 100)));
        LineInfo* rules = rulesLine(f, {{10, 3}, {43, 3}, {76, 3}, {109, 3}}, 10, 50);
        hDeleteInnerFrameLines(rules, expected);
        EXPECT_EQ(FormArea::chars(rules).size(), 4u);
        LineInfo* l = cellRow(f, {30, 30, 30});
        EXPECT_EQ(hCheckFrameBoxes(l, expected, nullptr, nullptr, 0), 751);
        EXPECT_EQ(l->char_width, 0);
    }
}

}  // namespace
