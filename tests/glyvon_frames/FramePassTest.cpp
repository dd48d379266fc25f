// The frame pass on generated forms: rows of boxes become lines with one char per box, and a
// single box is measured; the caller's image is never written.
#include "FrameForm.h"

#include <climits>
#include <cmath>

using namespace glyvonframes;
using mrlsynth::BoxRow;
using mrlsynth::BoxStyle;
using mrlsynth::CellTruth;
using mrlsynth::FormSettings;
using mrlsynth::MakeFormImage;

namespace {

BoxRow boxRow(BoxStyle style, int x, int y, std::string content, int rule, int w, int h) {
    BoxRow r;
    r.style = style;
    r.x = x;
    r.y = y;
    r.cellWidth = w;
    r.cellHeight = h;
    r.rule = rule;
    r.content = std::move(content);
    return r;
}

FormSettings page(int w, int h, int resolution = 300, double slant = 0, std::vector<std::vector<int>> ink = {}) {
    FormSettings st;
    st.width = w;
    st.height = h;
    st.resolution = resolution;
    st.slantDegrees = slant;
    st.ink = std::move(ink);
    return st;
}

// The centre of a char node, turned back onto the sheet, lies in the truth cell.
bool inCell(const CharInfo* c, const CellTruth& t, double degrees) {
    const double a = degrees * M_PI / 180.0;
    const double px = c->x + c->width / 2.0, py = c->y + c->height / 2.0;
    const double sx = px * std::cos(a) + py * std::sin(a), sy = -px * std::sin(a) + py * std::cos(a);
    return sx >= t.x && sx < t.x + t.width && sy >= t.y && sy < t.y + t.height;
}

TEST(FramePass, LadderRowsGiveOneCharPerBoxAndBlanksWhereEmpty) {
    struct Case {
        int resolution, rule;
        double slant;
        BoxStyle style;
        int kind;
        int radius;
    };
    std::vector<Case> cases;
    for (int res : {200, 300})
        for (int rule : {2, 3, 5})
            for (double slant : {0.0, 1.0, 2.0, -2.0}) cases.push_back({res, rule, slant, BoxStyle::ladder, FrameKindLadder, 0});
    for (int res : {200, 300})
        for (int radius : {0, 8})
            for (double slant : {0.0, 1.5}) cases.push_back({res, 3, slant, BoxStyle::separate, FrameKindIndividual, radius});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.resolution << " dpi, rule " << c.rule << ", " << c.slant << " degrees, kind "
                                        << c.kind << ", radius " << c.radius);
        const int w = c.resolution == 300 ? 40 : 28, h = c.resolution == 300 ? 50 : 34;
        BoxRow r = boxRow(c.style, 20, 40, "30 5 81", c.rule, w, h);
        r.gap = c.style == BoxStyle::separate ? w / 4 : 0;
        r.radius = c.radius;
        FormArea f(MakeFormImage({r}, page(c.resolution == 300 ? 420 : 300, 160, c.resolution, c.slant)));
        ASSERT_EQ(OCRSeg_LadderFrameArea(f.a, 1, 0, c.kind), 0);
        EXPECT_TRUE(f.unchanged());
        const std::vector<LineInfo*> lines = f.lines();
        ASSERT_EQ(lines.size(), 1u);
        const std::vector<CharInfo*> chars = FormArea::chars(lines[0]);
        const std::vector<CellTruth>& truth = f.form.rows[0];
        ASSERT_EQ(chars.size(), truth.size());
        for (size_t k = 0; k < chars.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_TRUE(inCell(chars[k], truth[k], c.slant));
            EXPECT_EQ(chars[k]->piece_mark == 2, truth[k].symbol == ' ');
        }
    }
}

TEST(FramePass, ResultsOfTheEdgeCases) {
    // Rules run to an image edge past the one vertical rule the frame shows.
    const std::vector<std::vector<int>> leftEnd = {{40, 30, 360, 3}, {40, 90, 360, 3}, {40, 30, 3, 63}};
    const std::vector<std::vector<int>> rightEnd = {{0, 30, 360, 3}, {0, 90, 360, 3}, {357, 30, 3, 63}};
    // A ladder without its top rule: one horizontal rule under full-height vertical rules.
    std::vector<std::vector<int>> openTop = {{20, 90, 175, 3}};
    for (int k = 0; k <= 4; ++k) openTop.push_back({20 + 43 * k, 40, 3, 53});
    // A ladder whose middle box is 21 pixels wide among boxes of 40.
    std::vector<std::vector<int>> narrowMiddle = {{20, 40, 199, 3}, {20, 93, 199, 3}};
    for (int x : {20, 63, 106, 130, 173, 216}) narrowMiddle.push_back({x, 40, 3, 56});
    // A double top rule: two rules too close for a row, the boxes below.
    std::vector<std::vector<int>> doubleTop = {{20, 20, 133, 3}, {20, 27, 133, 3}, {20, 80, 133, 3}};
    for (int x : {20, 63, 106, 150}) doubleTop.push_back({x, 20, 3, 63});
    struct Case {
        const char* what;
        std::vector<std::vector<int>> ink;
        std::vector<BoxRow> rows;
        int pieceMode, lines, chars, flags;
        int result;
        int rowsLeft;  // lines left on success
    };
    const BoxRow grid0 = boxRow(BoxStyle::ladder, 20, 20, "123", 3, 40, 50);
    BoxRow grid1 = grid0, grid2 = grid0;
    grid1.y = 73;
    grid2.y = 126;
    const BoxRow single = boxRow(BoxStyle::ladder, 20, 40, "4", 3, 40, 50);
    const std::vector<Case> cases = {
        {"only the left end, piece mode 6", leftEnd, {}, 6, 0, 0, FrameKindLadder, 61, 0},
        {"only the right end, piece mode 6", rightEnd, {}, 6, 0, 0, FrameKindLadder, 62, 0},
        {"only the left end, piece mode 5", leftEnd, {}, 5, 0, 0, FrameKindFrame, 61, 0},
        // Piece mode 2 goes on with the one rule as first and last: the rectangle narrowed to it holds no
        // horizontal rule any more.
        {"only the left end, piece mode 2", leftEnd, {}, 2, 0, 0, FrameKindLadder, 751, 0},
        {"one horizontal rule, piece mode 1", openTop, {}, 1, 0, 0, FrameKindLadder, 751, 0},
        {"one horizontal rule, piece mode 2", openTop, {}, 2, 0, 0, FrameKindLadder, 0, 1},
        {"one horizontal rule, piece mode 6", openTop, {}, 6, 0, 0, FrameKindLadder, 0, 1},
        {"a narrow middle box fails a ladder", narrowMiddle, {}, 2, 0, 5, FrameKindLadder, 751, 0},
        {"three rows asked for two", {}, {grid0, grid1, grid2}, 2, 2, 0, FrameKindLadder, 752, 0},
        {"three rows, any number", {}, {grid0, grid1, grid2}, 2, 0, 0, FrameKindLadder, 0, 3},
        {"three rows asked for three", {}, {grid0, grid1, grid2}, 2, 3, 3, FrameKindLadder, 0, 3},
        {"a field row asked for the wrong number of boxes", {}, {grid0}, 2, 0, 4, FrameKindField | 1, 752, 0},
        {"a field row asked for its number of boxes", {}, {grid0}, 2, 0, 3, FrameKindField | 1, 0, 1},
        {"one box asked for one", {}, {single}, 2, 1, 1, FrameKindLadder, 0, 1},
        {"nothing on the page", {}, {}, 2, 0, 0, FrameKindLadder, 255, 0},
        {"rules closer than a character are no row", doubleTop, {}, 2, 1, 3, FrameKindLadder, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FormArea f(MakeFormImage(c.rows, page(400, 200, 300, 0, c.ink)), c.pieceMode);
        EXPECT_EQ(OCRSeg_LadderFrameArea(f.a, c.lines, c.chars, c.flags), c.result);
        EXPECT_EQ(static_cast<int>(f.a->error), c.result == 255 ? static_cast<int>(f.a->error) : c.result);
        EXPECT_TRUE(f.unchanged());
        if (c.result == 0) {
            EXPECT_EQ(static_cast<int>(f.lines().size()), c.rowsLeft);
        }
    }
}

TEST(FramePass, ASlantedFrameCutOffByTheImageEdgeShowsOnlyItsLeftEnd) {
    // The rules run off the right edge of the sheet past the one vertical rule of the frame.
    const std::vector<std::vector<int>> leftEnd = {{40, 30, 400, 3}, {40, 90, 400, 3}, {40, 30, 3, 63}};
    for (double slant : {1.0, 1.5, -1.5}) {
        SCOPED_TRACE(slant);
        FormArea f(MakeFormImage({}, page(400, 200, 300, slant, leftEnd)), 6);
        EXPECT_EQ(OCRSeg_LadderFrameArea(f.a, 0, 0, FrameKindLadder), 61);
        EXPECT_TRUE(f.unchanged());
    }
}

TEST(FramePass, ARowThatFailsAsBoxesIsReadAsFieldsByAFrame) {
    std::vector<std::vector<int>> ink = {{20, 40, 199, 3}, {20, 93, 199, 3}};
    for (int x : {20, 63, 106, 130, 173, 216}) ink.push_back({x, 40, 3, 56});
    // Two strokes in the first box, one in the others.
    ink.push_back({30, 55, 5, 25});
    ink.push_back({45, 55, 5, 25});
    for (int x : {80, 115, 145, 190}) ink.push_back({x, 55, 5, 25});
    FormArea ladder(MakeFormImage({}, page(400, 200, 300, 0, ink)));
    EXPECT_EQ(OCRSeg_LadderFrameArea(ladder.a, 0, 5, FrameKindLadder), 751);
    FormArea frame(MakeFormImage({}, page(400, 200, 300, 0, ink)));
    ASSERT_EQ(OCRSeg_LadderFrameArea(frame.a, 0, 5, FrameKindFrame), 0);
    EXPECT_TRUE(frame.unchanged());
    const std::vector<LineInfo*> lines = frame.lines();
    ASSERT_EQ(lines.size(), 1u);
    // The characters of the fields, not the boxes: the strokes themselves (the two of the first
    // box also as one joined alternative).
    std::vector<int> strokes;
    for (CharInfo* c : FormArea::chars(lines[0])) {
        EXPECT_EQ(c->y, 55);
        EXPECT_EQ(c->height, 25);
        if (c->width == 5) strokes.push_back(c->x);
        else EXPECT_EQ((std::vector<int>{c->x, c->width}), (std::vector<int>{30, 20}));
    }
    EXPECT_EQ(strokes, (std::vector<int>{30, 45, 80, 115, 145, 190}));
}

TEST(FramePass, ArcsOfRoundedCornersAreNoInk) {
    for (int radius : {8, 12, 16}) {
        for (int res : {300}) {
            SCOPED_TRACE(testing::Message() << "radius " << radius << ", " << res << " dpi");
            BoxRow r = boxRow(BoxStyle::separate, 20, 30, " 5 7 ", 2, 50, 64);
            r.gap = 8;
            r.radius = radius;
            FormArea f(MakeFormImage({r}, page(360, 140, res)));
            ASSERT_EQ(OCRSeg_LadderFrameArea(f.a, 1, 5, FrameKindIndividual), 0);
            EXPECT_TRUE(f.unchanged());
            const std::vector<CharInfo*> chars = FormArea::chars(f.lines()[0]);
            ASSERT_EQ(chars.size(), 5u);
            EXPECT_EQ(chars[0]->piece_mark, 2);
            EXPECT_EQ(chars[4]->piece_mark, 2);
            EXPECT_NE(chars[1]->piece_mark, 2);
        }
    }
    // A row of one box: its cell is the first and the last, and the arcs on both sides go, so the
    // character's rectangle is the one it has in a box with square corners.
    auto oneBox = [](int radius) {
        BoxRow r = boxRow(BoxStyle::separate, 20, 30, "7", 2, 50, 64);
        r.radius = radius;
        FormArea f(MakeFormImage({r}, page(120, 140)));
        EXPECT_EQ(OCRSeg_LadderFrameArea(f.a, 1, 1, FrameKindIndividual), 0);
        EXPECT_TRUE(f.unchanged());
        std::vector<int> box;
        if (f.lines().size() == 1)
            for (CharInfo* c : FormArea::chars(f.lines()[0])) box = {c->x, c->y, c->width, c->height, c->piece_mark};
        return box;
    };
    const std::vector<int> square = oneBox(0);
    ASSERT_EQ(square.size(), 5u);
    for (int radius : {8, 12}) {
        SCOPED_TRACE(testing::Message() << "one box, radius " << radius);
        EXPECT_EQ(oneBox(radius), square);
    }
}

TEST(FramePass, SingleBoxGivesItsInteriorAndLeavesNoNodes) {
    for (double slant : {0.0, 1.0}) {
        SCOPED_TRACE(slant);
        BoxRow r = boxRow(BoxStyle::separate, 30, 40, "7", 3, 240, 60);
        FormSettings st = page(400, 160, 300, slant, {{100, 60, 6, 30}, {160, 60, 6, 30}});
        FormArea f(MakeFormImage({r}, st));
        SegRect box{};
        int32_t skew = -1;
        ASSERT_EQ(OCRSeg_GetBoxAreaInfo(f.a, &box, &skew), 0);
        EXPECT_TRUE(f.unchanged());
        EXPECT_EQ(f.a->first_line, nullptr);
        EXPECT_NEAR(box.x, 33, 6);
        EXPECT_NEAR(box.y, 43 + (slant > 0 ? 2 : 0), 6);
        EXPECT_NEAR(box.width, 240, 12);
        EXPECT_NEAR(box.height, 60, 8);
        if (slant == 0) {
            EXPECT_EQ(skew, 1);
        } else {
            EXPECT_NEAR(skew, 240 * std::tan(slant * M_PI / 180) + 1, 2);
        }
    }
    FormArea empty(MakeFormImage({}, page(200, 100)));
    SegRect box{};
    int32_t skew = 0;
    EXPECT_EQ(OCRSeg_GetBoxAreaInfo(empty.a, &box, &skew), 255);
}

TEST(FramePass, RectanglesReachingPastTheImageAreRefused) {
    // Sums of origin and size that overflow an int must not pass the bounds check either.
    struct Case {
        int x, y, w, h;
    };
    const std::vector<Case> cases = {
        {10, 10, INT_MAX, 50}, {10, 10, 50, INT_MAX},        {INT_MAX, 10, 50, 50}, {10, INT_MAX, 50, 50},
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX}, {1, 1, INT_MAX - 1, INT_MAX - 1}, {0, 0, 401, 200}, {0, 0, 400, 201},
        {-1, 0, 50, 50}, {0, -1, 50, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << ", " << c.w << " x " << c.h);
        FormArea f(MakeFormImage({boxRow(BoxStyle::ladder, 20, 40, "30 5", 3, 40, 50)}, page(400, 200)), 2);
        EXPECT_EQ(OCRSeg_AdjustLadderFrame(f.a, c.x, c.y, c.w, c.h, 0, 0, FrameKindLadder), 1);
        EXPECT_EQ(f.a->error, 1u);
        EXPECT_TRUE(f.unchanged());
    }
}

TEST(FramePass, RefusesWhatIsNotAnOpenBlock) {
    FormArea f(MakeFormImage({}, page(200, 100)));
    CharInfo dummy{};
    EXPECT_EQ(OCRSeg_LadderFrameArea(reinterpret_cast<BlockInfo*>(&dummy), 0, 0, 8), 44);
    EXPECT_EQ(OCRSeg_AdjustLadderFrame(nullptr, 0, 0, 10, 10, 0, 0, 8), 44);
    OCRSeg_CloseBlock(f.a);
    EXPECT_EQ(OCRSeg_LadderFrameArea(f.a, 0, 0, 8), 42);
    SegRect box{};
    int32_t skew = 0;
    EXPECT_EQ(OCRSeg_GetBoxAreaInfo(f.a, &box, &skew), 42);
    EXPECT_EQ(OCRSeg_AdjustLadderFrame(f.a, 0, 0, 10, 10, 0, 0, 8), 42);
}

}  // namespace
