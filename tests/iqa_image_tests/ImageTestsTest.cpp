// Tests 6 to 14 of the real libQuandorIQA.so on synthetic checks and drawn bitmaps, through its
// exports.

#include "IqaLibraryFixture.h"
#include "SynthCheck.h"

#include <gtest/gtest.h>

#include <tiffio.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>

using namespace iqa::test;

namespace {

constexpr long Front = 0, Rear = 1, Bw = 0, Gr = 1;

class IqaImageTests : public IqaExports {
protected:
    void Start(const std::string &sections) {
        WriteLogSettings(work(), "[IQA Logging]\nIQATestEnabled=TRUE\n");
        WriteOptions("[IQA.General]\nDocumentType1=Check\n" + sections);
        ASSERT_EQ(iqa.Startup(), 0);
    }
    // A new document holding these bytes in one slot.
    void Document(long side, long colour, const Bytes &bytes) {
        ASSERT_EQ(iqa.StartNewDocument(), 0);
        ASSERT_EQ(Load(side, colour, bytes), 0);
    }
    bool Logged(const std::string &text) const {
        for (const std::string &line : Log())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::vector<long> Ids(long side, long colour, long test) {
        std::vector<long> ids;
        for (long i = 1, n = Failures(side, colour, test); i <= n; ++i)
            ids.push_back(FailureId(side, colour, test, i));
        return ids;
    }
    static Raster White(uint32_t width, uint32_t height) {
        return Raster{width, height, 1, std::vector<uint8_t>(size_t(width) * height, 0)};
    }
    static void Box(Raster &r, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
        for (uint32_t yy = y; yy < y + h; ++yy)
            for (uint32_t xx = x; xx < x + w; ++xx)
                r.pixels[size_t(yy) * r.width + xx] = 1;
    }
    static Bytes G4(const Raster &r, float dpi = 200) {
        TiffPage page{r};
        page.xres = page.yres = dpi;
        return MakeTiff({page});
    }
    static Bytes GreyTiff(const Raster &r) {
        TiffPage page{r};
        page.bits = 8;
        page.compression = COMPRESSION_NONE;
        page.photometric = PHOTOMETRIC_MINISBLACK;
        return MakeTiff({page});
    }
};

// Skew -------------------------------------------------------------------------------------------

constexpr const char *SkewOptions = "[Check.Front.Bitonal.ExcessiveSkew]\n"
                                    "Maximum Negative Angle In Hundredths Of Degrees=300\n"
                                    "Maximum Positive Angle In Hundredths Of Degrees=300\n"
                                    "[Check.Front.Grayscale.ExcessiveSkew]\n"
                                    "Maximum Negative Angle In Hundredths Of Degrees=-150\n"
                                    "Maximum Positive Angle In Hundredths Of Degrees=150\n";

TEST_F(IqaImageTests, SkewGivesTheTurnOfTheDocumentWithItsSign) {
    Start(SkewOptions);
    struct Case {
        double angle;
        long outcome;
    };
    for (const Case &c : {Case{2, 2}, Case{-2, 2}, Case{5, 1}, Case{-5, 1}, Case{0, 2}}) {
        SCOPED_TRACE("angle " + std::to_string(c.angle));
        SynthCheck check;
        check.angle = c.angle;
        Document(Front, Bw, SynthG4(check));
        const long angle = Result(Front, Bw, 11, 2);
        EXPECT_LE(std::abs(angle - long(std::lround(c.angle * 100))), 10) << angle;
        EXPECT_EQ(Result(Front, Bw, 11, 1), c.outcome);
        if (c.outcome == 1) {
            ASSERT_EQ(Ids(Front, Bw, 11), std::vector<long>{118});
            EXPECT_EQ(FailureText(Front, Bw, 11, 1),
                      c.angle > 0
                          ? "Skew angle (" + std::to_string(angle) + ") is greater than Positive limit (300)."
                          : "Skew angle (" + std::to_string(angle) + ") is less than Negative limit (-300).");
        }
    }
    // The grey image is binarised and measured with the limits of its own section.
    SynthCheck check;
    check.angle = -2;
    Document(Front, Gr, SynthGreyJpeg(check));
    const long angle = Result(Front, Gr, 11, 2);
    EXPECT_LE(std::abs(angle + 200), 10) << angle;
    EXPECT_EQ(Result(Front, Gr, 11, 1), 1);
    EXPECT_EQ(FailureText(Front, Gr, 11, 1),
              "Skew angle (" + std::to_string(angle) + ") is less than Negative limit (-150).");
}

TEST_F(IqaImageTests, ADocumentHigherThanWideIsMeasuredOnItsShortEdges) {
    Start(SkewOptions);
    // tanh of a steep slope nears 1: 18000 / 3.14159265359 = 5729.6 hundredths.
    SynthCheck tall;
    tall.width = 800;
    tall.height = 1700;
    tall.strokes = tall.codeLine = false;
    tall.angle = 2;
    Document(Front, Bw, SynthG4(tall));
    const long angle = Result(Front, Bw, 11, 2);
    EXPECT_GT(std::abs(angle), 5000) << angle;
    EXPECT_LE(std::abs(angle), 5730) << angle;
    EXPECT_EQ(Result(Front, Bw, 11, 1), 1);
}

TEST_F(IqaImageTests, SkewInBottomOnlyModeLooksAtTheLowerEdgesAlone) {
    Start("[Check.Front.Bitonal.ExcessiveSkew]\nMaximum Negative Angle=10\nMaximum Positive Angle=10\n"
          "Test Bottom Only=true\n");
    // The top edge is torn away slantwise; the bottom edge is straight and level.
    SynthCheck torn;
    torn.cuts = {{CornerOf::TopLeft, 1400, 200}};
    Document(Front, Bw, SynthG4(torn));
    EXPECT_EQ(Result(Front, Bw, 11, 1), 2);
    EXPECT_EQ(Result(Front, Bw, 11, 2), 0);
    // Turned, in tenths of a degree.
    SynthCheck turned;
    turned.angle = -5;
    Document(Front, Bw, SynthG4(turned));
    EXPECT_LE(std::abs(Result(Front, Bw, 11, 2) + 50), 1);
    EXPECT_EQ(Result(Front, Bw, 11, 1), 1);
}

TEST_F(IqaImageTests, SkewOfAnImageWithoutADocumentEndsWithoutAnOutcome) {
    Start(SkewOptions);
    Raster black = White(300, 200);
    std::fill(black.pixels.begin(), black.pixels.end(), 1);
    Document(Front, Bw, G4(black));
    EXPECT_EQ(Result(Front, Bw, 11, 1), 0);
    EXPECT_EQ(Failures(Front, Bw, 11), 0);
}

// Torn edges and corners ---------------------------------------------------------------------------

constexpr const char *TornOptions = "[Check.TornEdges]\n"
                                    "Left Minimum Width In Thousandths Of Inches=0\n"
                                    "Right Minimum Width In Thousandths Of Inches=0\n"
                                    "Top Minimum Width In Thousandths Of Inches=0\n"
                                    "Bottom Minimum Width In Thousandths Of Inches=0\n"
                                    "Left Minimum Height In Thousandths Of Inches=0\n"
                                    "Right Minimum Height In Thousandths Of Inches=0\n"
                                    "Top Minimum Height In Thousandths Of Inches=0\n"
                                    "Bottom Minimum Height In Thousandths Of Inches=0\n"
                                    "[Check.TornCorners]\n"
                                    "Bottom Left Minimum Width In Thousandths Of Inches=1\n"
                                    "Top Right Minimum Width In Thousandths Of Inches=1\n"
                                    "Top Left Minimum Width In Thousandths Of Inches=1\n"
                                    "Bottom Right Minimum Width In Thousandths Of Inches=1\n"
                                    "Bottom Left Minimum Height In Thousandths Of Inches=1\n"
                                    "Top Right Minimum Height In Thousandths Of Inches=1\n"
                                    "Top Left Minimum Height In Thousandths Of Inches=1\n"
                                    "Bottom Right Minimum Height In Thousandths Of Inches=1\n";

TEST_F(IqaImageTests, OneBitePerSideIsATearOfItsSizeWithinOneSamplingStep) {
    Start(TornOptions);
    SynthCheck straight;
    Document(Front, Bw, SynthG4(straight));
    EXPECT_EQ(Result(Front, Bw, 12, 1), 2);
    EXPECT_EQ(Failures(Front, Bw, 12), 0);
    EXPECT_EQ(Result(Front, Bw, 13, 1), 2);
    EXPECT_EQ(Failures(Front, Bw, 13), 0);

    // Sizes in pixels at 200 dpi: the walk samples every ten pixels (50 thousandths), and a size
    // with a fraction is raised to the next thousandth. The bites are narrow enough that no sample
    // in their middle runs level with the edge within 0.3 inch, which would split them in two.
    struct Bite {
        Edge edge;
        double at, along, depth;
        long id;
        const char *text;
    };
    const Bite bites[] = {
        {Edge::Left, 300, 100, 40, 125, "Torn left edge found"},
        {Edge::Top, 700, 120, 30, 124, "Torn top edge found"},
        {Edge::Right, 400, 80, 50, 127, "Torn right edge found"},
        {Edge::Bottom, 300, 100, 60, 126, "Torn bottom edge found"},
    };
    for (const Bite &bite : bites) {
        SCOPED_TRACE(bite.text);
        SynthCheck check;
        check.bites = {{bite.edge, bite.at, bite.along, bite.depth}};
        Document(Front, Bw, SynthG4(check));
        EXPECT_EQ(Result(Front, Bw, 12, 1), 1);
        ASSERT_EQ(Ids(Front, Bw, 12), std::vector<long>{bite.id});
        const bool vertical = bite.edge == Edge::Left || bite.edge == Edge::Right;
        const double width = (vertical ? bite.depth : bite.along) * 5,
                     height = (vertical ? bite.along : bite.depth) * 5;
        // Results 2/3 left, 4/5 bottom, 6/7 right, 8/9 top.
        const long pair = bite.edge == Edge::Left     ? 2
                          : bite.edge == Edge::Bottom ? 4
                          : bite.edge == Edge::Right  ? 6
                                                      : 8;
        const long w = Result(Front, Bw, 12, pair), h = Result(Front, Bw, 12, pair + 1);
        EXPECT_LE(std::abs(w - width), 55) << w << " x " << h;
        EXPECT_LE(std::abs(h - height), 55) << w << " x " << h;
        EXPECT_EQ(FailureText(Front, Bw, 12, 1),
                  std::string(bite.text) + " (" + std::to_string(w) + " x " + std::to_string(h) + ").");
        EXPECT_EQ(Failures(Front, Bw, 13), 0);
    }
    // All four at once: each side lists its own.
    SynthCheck all;
    for (const Bite &bite : bites)
        all.bites.push_back({bite.edge, bite.at, bite.along, bite.depth});
    Document(Front, Bw, SynthG4(all));
    std::vector<long> ids = Ids(Front, Bw, 12);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<long>{124, 125, 126, 127}));
}

TEST_F(IqaImageTests, CutCornersAreFoldedCornersOfTheirCorner) {
    Start(TornOptions);
    struct Cut {
        CornerOf corner;
        long id, pair;
        const char *text;
    };
    const Cut cuts[] = {
        {CornerOf::TopLeft, 120, 2, "Top left folded corner found"},
        {CornerOf::TopRight, 121, 6, "Top right folded corner found"},
        {CornerOf::BottomLeft, 122, 4, "Bottom left folded corner found"},
        {CornerOf::BottomRight, 123, 8, "Bottom right folded corner found"},
    };
    for (const Cut &cut : cuts) {
        SCOPED_TRACE(cut.text);
        SynthCheck check;
        check.cuts = {{cut.corner, 100, 70}};
        Document(Front, Bw, SynthG4(check));
        EXPECT_EQ(Result(Front, Bw, 13, 1), 1);
        ASSERT_EQ(Ids(Front, Bw, 13), std::vector<long>{cut.id});
        const long w = Result(Front, Bw, 13, cut.pair), h = Result(Front, Bw, 13, cut.pair + 1);
        EXPECT_GT(w, 0);
        EXPECT_GT(h, 0);
        EXPECT_EQ(FailureText(Front, Bw, 13, 1),
                  std::string(cut.text) + " (" + std::to_string(w) + " x " + std::to_string(h) + ").");
        // A cut corner is no tear of an edge.
        EXPECT_EQ(Failures(Front, Bw, 12), 0);
    }
    SynthCheck all;
    for (const Cut &cut : cuts)
        all.cuts.push_back({cut.corner, 100, 70});
    Document(Front, Bw, SynthG4(all));
    EXPECT_EQ(Ids(Front, Bw, 13), (std::vector<long>{120, 121, 122, 123}));
}

TEST_F(IqaImageTests, TornCornersInTenthsOfTornEdgesInThousandthsAreRoundedWithTheMessage) {
    Start(std::string(TornOptions).substr(0, std::string(TornOptions).find("[Check.TornCorners]")) +
          "[Check.TornCorners]\nBottom Left Minimum Width=0\nTop Right Minimum Width=0\nTop Left Minimum "
          "Width=0\n"
          "Bottom Right Minimum Width=0\nBottom Left Minimum Height=0\nTop Right Minimum Height=0\n"
          "Top Left Minimum Height=0\nBottom Right Minimum Height=0\n");
    SynthCheck check;
    check.cuts = {{CornerOf::TopLeft, 100, 70}};
    Document(Front, Bw, SynthG4(check));
    // Minimums of 0 report every corner, also those with nothing recorded.
    EXPECT_EQ(Ids(Front, Bw, 13), (std::vector<long>{120, 121, 122, 123}));
    EXPECT_EQ(FailureText(Front, Bw, 13, 2), "Top right folded corner found (0 x 0).");
    const long w = Result(Front, Bw, 13, 2);
    EXPECT_GE(w, 4);
    EXPECT_LE(w, 6);
}

TEST_F(IqaImageTests, TheSmoothingOfATornEdgeWalkJoinsDefectsAndForgivesSpikes) {
    Start(TornOptions);
    // A straight document inside a black frame of 100 columns and 50 rows: the left walk samples
    // every tenth row from the top corner at row 50.
    struct Case {
        const char *name;
        std::vector<std::pair<uint32_t, uint32_t>> rows; // (first row, left frame width) from there
        std::vector<long> ids;
        std::string text;
    };
    const Case cases[] = {
        // Off, on, off, on, off: each lone good sample joins the defect, one tear of it all.
        {"staircase", {{200, 103}, {220, 106}, {240, 100}}, {125}, "Torn left edge found (30 x 250)."},
        // A one-row spike out and straight back at a nearly flat angle is no defect.
        {"flat spike", {{200, 700}, {201, 100}}, {}, ""},
        // A steeper one is a tear of the spike and the sample after it.
        {"steep spike", {{200, 180}, {201, 100}}, {125}, "Torn left edge found (400 x 100)."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Raster r{1000, 600, 1, std::vector<uint8_t>(1000 * 600, 1)};
        uint32_t left = 100;
        for (uint32_t y = 50; y < 550; ++y) {
            for (const auto &[from, width] : c.rows)
                if (y == from)
                    left = width;
            for (uint32_t x = left; x < 900; ++x)
                r.pixels[size_t(y) * 1000 + x] = 0;
        }
        Document(Front, Bw, G4(r));
        EXPECT_EQ(Ids(Front, Bw, 12), c.ids);
        EXPECT_EQ(Result(Front, Bw, 12, 1), c.ids.empty() ? 2 : 1);
        if (!c.ids.empty()) {
            EXPECT_EQ(FailureText(Front, Bw, 12, 1), c.text);
        }
    }
}

TEST_F(IqaImageTests, TheFirstTornEdgesKeyDecidesTheUnitsOfAllEight) {
    // Tenths for the first key: a second key in thousandths is not taken, and the message names the
    // key without its units.
    Start("[Check.TornEdges]\nLeft Minimum Width=0\nRight Minimum Width In Thousandths Of Inches=0\n"
          "Top Minimum Width=0\nBottom Minimum Width=0\nLeft Minimum Height=0\nRight Minimum Height=0\n"
          "Top Minimum Height=0\nBottom Minimum Height=0\n");
    EXPECT_TRUE(Logged("(Front,Bitonal) Torn Edges disabled - Parameter not set (Right Minimum Width)."));
    SynthCheck check;
    check.cuts = {{CornerOf::TopLeft, 100, 70}};
    Document(Front, Bw, SynthG4(check));
    EXPECT_EQ(Result(Front, Bw, 12, 1), 0);
    iqa.Shutdown();
    // Thousandths throughout; the last key missing stops the read there.
    const std::string thousandths(TornOptions, std::string(TornOptions).find("[Check.TornCorners]"));
    Start(thousandths.substr(0, thousandths.find("Bottom Minimum Height")));
    EXPECT_TRUE(Logged("(Front,Bitonal) Torn Edges disabled - Parameter not set (Bottom Minimum Height)."));
}

// A straight document in a black frame of 100 columns and 50 rows, at 240 dpi, whose left edge has
// notches (first row, rows, left frame width there): the left walk samples every tenth row from
// the top corner at row 50 to row 540.
static Raster NotchedLeftEdge(const std::vector<std::array<uint32_t, 3>> &notches) {
    Raster r{1000, 600, 1, std::vector<uint8_t>(1000 * 600, 1)};
    for (uint32_t y = 50; y < 550; ++y) {
        uint32_t left = 100;
        for (const auto &[first, rows, width] : notches)
            if (y >= first && y < first + rows)
                left = width;
        for (uint32_t x = left; x < 900; ++x)
            r.pixels[size_t(y) * 1000 + x] = 0;
    }
    return r;
}

static std::string TornEdgesMinimums(long width, long height) {
    std::string keys = "[Check.TornEdges]\n";
    for (const char *side : {"Left", "Right", "Top", "Bottom"})
        keys += std::string(side) + " Minimum Width In Thousandths Of Inches=" + std::to_string(width) + "\n";
    for (const char *side : {"Left", "Right", "Top", "Bottom"})
        keys += std::string(side) + " Minimum Height In Thousandths Of Inches=" + std::to_string(height) + "\n";
    return keys;
}

TEST_F(IqaImageTests, EveryTearOfASideIsListedTheLargestKeptAndSizesRaisedBeforeTheMinimums) {
    // A notch at the very start of the walk (70 px deep), two further down (30 and 60 px deep),
    // each over three samples; and one over the last five samples, which runs into the corner.
    const Raster notched = NotchedLeftEdge({{60, 30, 170}, {200, 30, 130}, {400, 30, 160}, {500, 50, 190}});
    // Each tear spans its notch's samples and the good one after it: 70, 30 and 60 columns by 40
    // rows, 291.67, 125 and 250 by 166.67 thousandths, raised to whole thousandths.
    const std::string first = "Torn left edge found (292 x 167).", second = "Torn left edge found (125 x 167).",
                      third = "Torn left edge found (250 x 167).";
    struct Case {
        long width, height;
        std::vector<std::string> tears;
    };
    const Case cases[] = {
        {0, 0, {first, second, third}},
        {125, 167, {first, second, third}}, // at the minimums: 166.67 raised to 167 counts
        {126, 167, {first, third}},
        {250, 167, {first, third}},
        {251, 167, {first}},
        {292, 168, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        Start(TornEdgesMinimums(c.width, c.height) +
              std::string(TornOptions).substr(std::string(TornOptions).find("[Check.TornCorners]")));
        Document(Front, Bw, G4(notched, 240));
        std::vector<std::string> tears;
        for (long i = 1, n = Failures(Front, Bw, 12); i <= n; ++i) {
            EXPECT_EQ(FailureId(Front, Bw, 12, i), 125);
            tears.push_back(FailureText(Front, Bw, 12, i));
        }
        EXPECT_EQ(tears, c.tears);
        // The results hold the tear of the largest area, whatever came after it.
        EXPECT_EQ(Result(Front, Bw, 12, 1), c.tears.empty() ? 2 : 1);
        EXPECT_EQ(Result(Front, Bw, 12, 2), c.tears.empty() ? 0 : 292);
        EXPECT_EQ(Result(Front, Bw, 12, 3), c.tears.empty() ? 0 : 167);
        // The last run is no tear but the bottom left corner's record: 0 + 5 columns by 40 + 5 rows.
        EXPECT_EQ(Ids(Front, Bw, 13), std::vector<long>{122});
        EXPECT_EQ(FailureText(Front, Bw, 13, 1), "Bottom left folded corner found (21 x 188).");
        iqa.Shutdown();
    }
}

TEST_F(IqaImageTests, TornEdgesTakeTheSkewInTheUnitsOfTheSkewTest) {
    // A document turned clockwise by 3 degrees with a bite out of its left and its top edge: the
    // walks follow the turned edges the same way whether the skew test counts tenths or hundredths.
    SynthCheck check;
    check.angle = -3;
    check.strokes = check.codeLine = false;
    check.bites = {{Edge::Left, 300, 100, 40}, {Edge::Top, 700, 120, 30}};
    const Bytes image = SynthG4(check);
    const std::string skews[] = {
        "",
        "[Check.Front.Bitonal.ExcessiveSkew]\nMaximum Negative Angle In Hundredths Of Degrees=9000\n"
        "Maximum Positive Angle In Hundredths Of Degrees=9000\n",
        "[Check.Front.Bitonal.ExcessiveSkew]\nMaximum Negative Angle=900\nMaximum Positive Angle=900\n",
    };
    const long angles[] = {0, -301, -30};
    std::vector<std::string> walks;
    for (size_t i = 0; i < 3; ++i) {
        Start(std::string(TornOptions) + skews[i]);
        Document(Front, Bw, image);
        ASSERT_EQ(Result(Front, Bw, 11, 2), angles[i]);
        std::string walk;
        for (long result = 1; result <= 9; ++result)
            walk += std::to_string(Result(Front, Bw, 12, result)) + " ";
        for (long f = 1, n = Failures(Front, Bw, 12); f <= n; ++f)
            walk += FailureText(Front, Bw, 12, f);
        walks.push_back(walk);
        iqa.Shutdown();
    }
    EXPECT_NE(walks[0], walks[1]) << "the skew changes the walks";
    EXPECT_EQ(walks[1], walks[2]);
}

TEST_F(IqaImageTests, TornCornersMeetTheirMinimumsInTheirOwnUnits) {
    // The last five samples of the left walk lie off the edge, 90 px in at first and 100 px for the
    // last two: the bottom left corner's record is 10 + 5 columns by 40 + 5 rows, 63 x 188
    // thousandths or 1 x 2 tenths.
    const Raster notched = NotchedLeftEdge({{500, 30, 190}, {530, 20, 200}});
    const std::string message = "Torn Corners test and Torn Edges test units do not match.  Results rounded up.";
    struct Case {
        const char *name;
        bool edgesTenths, cornersTenths;
        long width, height; // the minimums of the bottom left corner; the others' are 100000
        std::vector<std::string> corners;
        size_t messages;
    };
    const Case cases[] = {
        {"at the minimums", false, false, 63, 188, {"Bottom left folded corner found (63 x 188)."}, 0},
        {"one past the width", false, false, 64, 188, {}, 0},
        {"one past the height", false, false, 63, 189, {}, 0},
        // Tenths to thousandths: times 100, with a message for each corner converted.
        {"edges in tenths", true, false, 100, 200, {"Bottom left folded corner found (100 x 200)."}, 4},
        {"edges in tenths, one past", true, false, 101, 200, {}, 4},
        // Thousandths to the nearest tenth: 63 and 188 become 1 and 2.
        {"corners in tenths", false, true, 1, 2, {"Bottom left folded corner found (1 x 2)."}, 0},
        {"corners in tenths, one past", false, true, 1, 3, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string edges = TornEdgesMinimums(0, 0);
        if (c.edgesTenths)
            for (size_t at; (at = edges.find(" In Thousandths Of Inches")) != std::string::npos;)
                edges.erase(at, std::strlen(" In Thousandths Of Inches"));
        const std::string suffix = c.cornersTenths ? "" : " In Thousandths Of Inches";
        std::string corners = "[Check.TornCorners]\n";
        for (const char *dimension : {"Width", "Height"})
            for (const std::string corner : {"Bottom Left", "Top Right", "Top Left", "Bottom Right"})
                corners += corner + " Minimum " + dimension + suffix + "=" +
                           std::to_string(corner != "Bottom Left" ? 100000 : *dimension == 'W' ? c.width : c.height) +
                           "\n";
        Start(edges + corners);
        const size_t before = LogCount(message);
        Document(Front, Bw, G4(notched, 240));
        std::vector<std::string> found;
        for (long i = 1, n = Failures(Front, Bw, 13); i <= n; ++i)
            found.push_back(FailureText(Front, Bw, 13, i));
        EXPECT_EQ(found, c.corners);
        EXPECT_EQ(Result(Front, Bw, 13, 1), c.corners.empty() ? 2 : 1);
        EXPECT_EQ(LogCount(message) - before, c.messages);
        iqa.Shutdown();
    }
}

TEST_F(IqaImageTests, WithOneFailureReasonPerImageAFoundTopLeftCornerEndsTheTornCornersTest) {
    // Minimums of 0 report every corner, in the order top left, top right, bottom left, bottom right.
    std::string options = TornEdgesMinimums(0, 0) + "[Check.TornCorners]\n";
    for (const char *dimension : {"Width", "Height"})
        for (const char *corner : {"Bottom Left", "Top Right", "Top Left", "Bottom Right"})
            options += std::string(corner) + " Minimum " + dimension + " In Thousandths Of Inches=0\n";
    for (const bool one : {false, true}) {
        SCOPED_TRACE(one ? "one per image" : "all");
        WriteLogSettings(work(), "[IQA Logging]\nIQATestEnabled=TRUE\n");
        WriteOptions(std::string("[IQA.General]\nDocumentType1=Check\n") +
                     (one ? "ReturnFailureReasons=One per image\n" : "") + options);
        ASSERT_EQ(iqa.Startup(), 0);
        Document(Front, Bw, G4(NotchedLeftEdge({{500, 30, 190}, {530, 20, 200}}), 240));
        EXPECT_EQ(Ids(Front, Bw, 13), one ? std::vector<long>{120} : (std::vector<long>{120, 121, 122, 123}));
        EXPECT_EQ(FailureText(Front, Bw, 13, 1), "Top left folded corner found (0 x 0).");
        EXPECT_EQ(Result(Front, Bw, 13, 1), 1);
        // The bottom left corner is looked at only without the setting.
        EXPECT_EQ(Result(Front, Bw, 13, 4), one ? 0 : 63);
        EXPECT_EQ(Result(Front, Bw, 13, 5), one ? 0 : 188);
        iqa.Shutdown();
    }
}

// Brightness ---------------------------------------------------------------------------------------

TEST_F(IqaImageTests, TooLightAndTooDarkOnBitonalImagesCountBlackPixelsInsideTheMargin) {
    Start("[Check.Front.Bitonal.TooLight]\nIgnore Margin Size=0\nMinimum Black Percentage=50\n"
          "[Check.Front.Bitonal.TooDark]\nIgnore Margin Size=0\nMaximum Black Percentage=49\n");
    struct Case {
        uint32_t black;
        long light, lightOutcome, dark, darkOutcome;
    };
    // 100,000 pixels: 4,960 black are 496 hundredths, 50 tenths; 4,940 are 49 tenths.
    for (const Case &c : {Case{4960, 50, 2, 50, 1}, Case{4940, 49, 1, 49, 2}}) {
        Raster r = White(1000, 100);
        std::fill(r.pixels.begin() + 20000, r.pixels.begin() + 20000 + c.black, 1);
        Document(Front, Bw, G4(r));
        EXPECT_EQ(Result(Front, Bw, 7, 2), c.light);
        EXPECT_EQ(Result(Front, Bw, 7, 1), c.lightOutcome);
        EXPECT_EQ(Result(Front, Bw, 8, 2), c.dark);
        EXPECT_EQ(Result(Front, Bw, 8, 1), c.darkOutcome);
    }
    EXPECT_EQ(FailureText(Front, Bw, 7, 1), "Black pixel percentage (49) is below the minimum allowed (50).");
    EXPECT_EQ(Ids(Front, Bw, 7), std::vector<long>{113});
    Document(Front, Bw, G4([] {
                 Raster r = White(1000, 100);
                 std::fill(r.pixels.begin(), r.pixels.begin() + 5000, 1);
                 return r;
             }()));
    EXPECT_EQ(FailureText(Front, Bw, 8, 1), "Black pixel percentage (50) is above the maximum allowed (49).");
    EXPECT_EQ(Ids(Front, Bw, 8), std::vector<long>{114});
}

TEST_F(IqaImageTests, AMarginOfHalfTheImageOrMoreEndsTheBitonalBrightnessTestsWithoutAnOutcome) {
    // 10 inches on a one-inch image: nothing to count, nothing to divide by.
    Start("[Check.Front.Bitonal.TooLight]\nIgnore Margin Size=100\nMinimum Black Percentage=50\n"
          "[Check.Front.Bitonal.TooDark]\nIgnore Margin Size=2.5\nMaximum Black Percentage=0\n");
    Raster r = White(200, 200);
    // Black only within 50 pixels (0.25 inch) of the edge: outside a margin of "2.5".
    Box(r, 0, 0, 200, 50);
    Document(Front, Bw, G4(r));
    EXPECT_EQ(Result(Front, Bw, 7, 1), 0);
    EXPECT_EQ(Failures(Front, Bw, 7), 0);
    EXPECT_EQ(Result(Front, Bw, 8, 1), 2);
    EXPECT_EQ(Result(Front, Bw, 8, 2), 0);
}

TEST_F(IqaImageTests, TheMarginIsReadInTenthsOfAnInchCutToHundredthsAndAnEmptyOneIsNone) {
    // Ten black rows across a 200 x 200 image at 200 dpi: 50 tenths of a percent without a margin,
    // none inside a margin of 10 pixels (5 hundredths).
    Raster r = White(200, 200);
    Box(r, 0, 0, 200, 10);
    struct Case {
        const char *margin;
        long percent, outcome;
    };
    const Case cases[] = {
        {"", 50, 1},     // no margin
        {"0.04", 50, 1}, // 0.4 hundredths: none
        {"0.05", 50, 1}, // 0.5 hundredths, cut to 0 and not rounded to 1
        {"0.5", 0, 2},   // 5 hundredths, 10 pixels
        {"2.5", 0, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("margin '") + c.margin + "'");
        Start(std::string("[Check.Front.Bitonal.TooDark]\nIgnore Margin Size=") + c.margin +
              "\nMaximum Black Percentage=0\n");
        Document(Front, Bw, G4(r));
        EXPECT_EQ(Result(Front, Bw, 8, 2), c.percent);
        EXPECT_EQ(Result(Front, Bw, 8, 1), c.outcome);
        iqa.Shutdown();
    }
}

TEST_F(IqaImageTests, BadMarginsAndPercentagesDisableTheTestWithTheirMessage) {
    struct Case {
        const char *options;
        const char *message;
    };
    const Case cases[] = {
        {"[Check.Front.Bitonal.TooLight]\nIgnore Margin Size=-2\nMinimum Black Percentage=50\n",
         "(Front,Bitonal) Image Too Light disabled - Invalid parameter (Ignore Margin Size)."},
        {"[Check.Front.Bitonal.TooLight]\nIgnore Margin Size=wide\nMinimum Black Percentage=50\n",
         "(Front,Bitonal) Image Too Light disabled - Invalid parameter (Ignore Margin Size)."},
        {"[Check.Front.Bitonal.TooDark]\nIgnore Margin Size=-1\nMaximum Black Percentage=50\n",
         "(Front,Bitonal) Image Too Dark disabled - Parameter not set (Ignore Margin Size)."},
        {"[Check.Front.Bitonal.HorizontalStreaks]\nIgnore Margin Size=-0.5\nMinimum Streak Height=1\n"
         "Maximum Streak Height=2\nMaximum Streak Count=1\nBlack Percentage=500\n",
         "(Front,Bitonal) Horizontal Streaks disabled - Invalid parameter (Ignore Margin Size)."},
        {"[Check.Front.SpotNoise]\nIgnore Margin Size=-3\nThreshold=1\n",
         "(Front,Bitonal) Excessive Spot Noise disabled - Invalid parameter (Ignore Margin Size)."},
        {"[Check.Front.SpotNoise]\nIgnore Margin Size=0\nThreshold=-2\n",
         "(Front,Bitonal) Excessive Spot Noise disabled - Invalid parameter (Threshold)."},
        {"[Check.Front.Grayscale.TooDark]\nIgnore Margin Size=0\nMinimum Brightness Percentage=10\n"
         "Whitest Pixels Percentage=101\n",
         "(Front,Grayscale) Image Too Dark disabled - Invalid parameter (Whitest Pixels Percentage)."},
        {"[Check.Front.Grayscale.TooDark]\nIgnore Margin Size=0\nMinimum Brightness Percentage=10\n"
         "Whitest Pixels Percentage=-2\n",
         "(Front,Grayscale) Image Too Dark disabled - Invalid parameter (Whitest Pixels Percentage)."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        Start(c.options);
        EXPECT_TRUE(Logged(c.message));
        iqa.Shutdown();
    }
    const size_t before = Log().size();
    Start("[Check.Front.Grayscale.TooDark]\nIgnore Margin Size=0\nMinimum Brightness Percentage=10\n"
          "Whitest Pixels Percentage=100\n");
    const std::vector<std::string> lines = Log();
    for (size_t i = before; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].find("(Front,Grayscale) Image Too Dark disabled"), std::string::npos) << lines[i];
}

TEST_F(IqaImageTests, GreyBrightnessTakesEachTestsOwnShareOfTheLightestPixels) {
    Start("[Check.Front.Grayscale.TooLight]\nIgnore Margin Size=0\nMaximum Brightness Percentage=900\n"
          "Minimum Contrast Percentage=100\nBlackest Pixels Percentage=10\nWhitest Pixels Percentage=50\n"
          "[Check.Front.Grayscale.TooDark]\nIgnore Margin Size=0\nMinimum Brightness Percentage=700\n"
          "Whitest Pixels Percentage=100\n");
    // Half at 255, half at 100: the lightest half averages 255, all of it 178.
    Raster half{400, 200, 1, std::vector<uint8_t>(400 * 200, 100)};
    std::fill(half.pixels.begin(), half.pixels.begin() + 400 * 100, 255);
    Document(Front, Gr, GreyTiff(half));
    EXPECT_EQ(Result(Front, Gr, 7, 2), 1000);
    EXPECT_EQ(Result(Front, Gr, 7, 3), 608); // (255 - 100) / 255
    EXPECT_EQ(Result(Front, Gr, 7, 1), 2);
    EXPECT_EQ(Result(Front, Gr, 8, 2), 698);
    EXPECT_EQ(Result(Front, Gr, 8, 1), 1);
    EXPECT_EQ(FailureText(Front, Gr, 8, 1), "Brightness Percentage(698) is below the minimum allowed (700).");
    EXPECT_EQ(Ids(Front, Gr, 8), std::vector<long>{114});

    // Bright and flat: both sentences in one failure.
    Document(Front, Gr, GreyTiff(Raster{400, 200, 1, std::vector<uint8_t>(400 * 200, 240)}));
    EXPECT_EQ(Result(Front, Gr, 7, 1), 1);
    EXPECT_EQ(Ids(Front, Gr, 7), std::vector<long>{113});
    EXPECT_EQ(FailureText(Front, Gr, 7, 1), "Brightness Percentage (941) is above the maximum allowed (900). "
                                            "Contrast Percentage (0) is below the minimum allowed (100).");
}

TEST_F(IqaImageTests, AGreyRecordOfAnotherDepthGivesTheBrightnessTestsNoOutcome) {
    Start("[Check.Front.Grayscale.TooLight]\nIgnore Margin Size=0\nMaximum Brightness Percentage=0\n"
          "Minimum Contrast Percentage=1000\nBlackest Pixels Percentage=10\nWhitest Pixels Percentage=50\n"
          "[Check.Front.Grayscale.TooDark]\nIgnore Margin Size=0\nMinimum Brightness Percentage=1000\n"
          "Whitest Pixels Percentage=100\n");
    // A colour image in the grey slot keeps its 24 bits: its bytes are no grey levels.
    Document(Front, Gr, SynthColourJpeg(SynthCheck{}));
    for (long test : {7, 8}) {
        EXPECT_EQ(Result(Front, Gr, test, 1), 0) << test;
        EXPECT_EQ(Failures(Front, Gr, test), 0) << test;
    }
    // The same check in grey fails both.
    Document(Front, Gr, SynthGreyJpeg(SynthCheck{}));
    EXPECT_EQ(Result(Front, Gr, 7, 1), 1);
    EXPECT_EQ(Result(Front, Gr, 8, 1), 1);
}

// Streaks and framing ------------------------------------------------------------------------------

TEST_F(IqaImageTests, StreaksAreRunsOfDarkRowsBetweenTheMinimumAndMaximumHeight) {
    const std::string options = "[Check.Front.Bitonal.HorizontalStreaks]\nIgnore Margin Size=0\n"
                                "Maximum Streak Height=10\nMaximum Streak Count=5\nBlack Percentage=500\n"
                                "Minimum Streak Height=";
    struct Case {
        const char *name;
        std::vector<std::pair<uint32_t, uint32_t>> rows; // first row from the top, count
        int minimum;
        long outcome, count, thickest;
    };
    const Case cases[] = {
        {"three single rows make one streak of 3", {{100, 1}, {102, 1}, {104, 1}}, 3, 1, 1, 3},
        {"a band of maximum + 1 rows is none", {{100, 11}}, 3, 2, 0, 0},
        {"a minimum of 0 always reports the height", {}, 0, 1, 299, 0},
        {"a band at the top is counted at the end", {{0, 5}}, 3, 1, 1, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Start(options + std::to_string(c.minimum) + "\n");
        Raster r = White(400, 300);
        for (auto [first, count] : c.rows)
            for (uint32_t y = first; y < first + count; ++y)
                for (uint32_t x = 0; x < 400; x += 10)
                    Box(r, x, y, 9, 1); // 90 % black: not a frame row
        Document(Front, Bw, G4(r));
        EXPECT_EQ(Result(Front, Bw, 6, 1), c.outcome);
        EXPECT_EQ(Result(Front, Bw, 6, 3), c.thickest);
        if (c.minimum > 0) {
            EXPECT_EQ(Result(Front, Bw, 6, 2), c.count);
        }
        if (c.outcome == 1) {
            EXPECT_EQ(FailureText(Front, Bw, 6, 1), "Thickest streak height (" + std::to_string(c.thickest) +
                                                        ") is between min (" + std::to_string(c.minimum) +
                                                        ") and max (10).");
        }
        iqa.Shutdown();
    }
    // Rows 195 to 199 from the bottom: the streak's lowest row lies 0.975 inch up.
    Start(options + "3\n");
    Raster r = White(400, 300);
    for (uint32_t y = 100; y < 105; ++y)
        Box(r, 0, y, 360, 1);
    Document(Front, Bw, G4(r));
    EXPECT_EQ(Result(Front, Bw, 6, 4), 10);
    iqa.Shutdown();
    // A margin of two inches leaves nothing of 300 rows: passed without scanning.
    Start("[Check.Front.Bitonal.HorizontalStreaks]\nIgnore Margin Size=20\nMinimum Streak Height=0\n"
          "Maximum Streak Height=10\nMaximum Streak Count=5\nBlack Percentage=500\n");
    Document(Front, Bw, G4(White(400, 300)));
    EXPECT_EQ(Result(Front, Bw, 6, 1), 2);
    EXPECT_EQ(Result(Front, Bw, 6, 2), 0);
}

TEST_F(IqaImageTests, FramingComparesEachFrameWithItsMaximum) {
    Start(
        "[Check.Front.Bitonal.FramingError]\nMaximum Top Edge=2\nMaximum Left Edge=3\nMaximum Bottom Edge=2\n"
        "Maximum Right Edge=3\n"
        "[Check.Rear.Bitonal.FramingError]\nMaximum Top Edge=10000\nMaximum Left Edge=0\nMaximum Bottom "
        "Edge=0\n"
        "Maximum Right Edge=0\n");
    // 40 rows are 2 tenths at 200 dpi, 60 columns 3 tenths: equal to the maximums.
    SynthCheck check;
    Document(Front, Bw, SynthG4(check));
    EXPECT_EQ(Result(Front, Bw, 10, 1), 2);
    EXPECT_EQ(Result(Front, Bw, 10, 2), 2);
    EXPECT_EQ(Result(Front, Bw, 10, 3), 3);
    EXPECT_EQ(Result(Front, Bw, 10, 4), 2);
    EXPECT_EQ(Result(Front, Bw, 10, 5), 3);
    check.frameBottom = 60;
    Document(Front, Bw, SynthG4(check));
    EXPECT_EQ(Result(Front, Bw, 10, 1), 1);
    EXPECT_EQ(Ids(Front, Bw, 10), std::vector<long>{116});
    EXPECT_EQ(FailureText(Front, Bw, 10, 1), "Bottom edge (3) is thicker than maximum (2).");
    // A maximum larger than the image passes without measuring.
    Document(Rear, Bw, SynthG4(check));
    EXPECT_EQ(Result(Rear, Bw, 10, 1), 2);
    EXPECT_EQ(Result(Rear, Bw, 10, 2), 0);
}

// Spots and carbon ---------------------------------------------------------------------------------

TEST_F(IqaImageTests, SpotNoiseAveragesSpotsOfItsTypePerSquareInch) {
    struct Case {
        const char *type;
        std::pair<uint32_t, uint32_t> spot; // width, height
        int threshold;
        long average, outcome;
    };
    const Case cases[] = {
        {"FSTCSpot", {3, 3}, 1, 1, 2}, // equal to the threshold passes
        {"FSTCSpot", {3, 3}, 0, 1, 1},
        {"FSTCSpot", {4, 1}, 0, 0, 2},
        {"federalreservespot", {4, 1}, 0, 1, 1}, // without regard to case
        {"FederalReserveSpot", {5, 4}, 0, 0, 2}, // 20 pixels
        {"Round", {4, 1}, 0, 0, 2},              // falls back to FSTC
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.spot.first));
        Start("[Check.Front.SpotNoise]\nIgnore Margin Size=2.5\nThreshold=" + std::to_string(c.threshold) +
              "\nSpot Type=" + c.type + "\n");
        // 300 x 300 at 200 dpi less 50 pixels each side: 200 x 200 inside.
        Raster r = White(300, 300);
        Box(r, 140, 140, c.spot.first, c.spot.second);
        Box(r, 10, 10, 1, 1); // in the margin
        Document(Front, Bw, G4(r));
        EXPECT_EQ(Result(Front, Bw, 14, 2), c.average);
        EXPECT_EQ(Result(Front, Bw, 14, 1), c.outcome);
        if (c.outcome == 1) {
            EXPECT_EQ(Ids(Front, Bw, 14), std::vector<long>{119});
            EXPECT_EQ(FailureText(Front, Bw, 14, 1),
                      "Spot noise average (1) exceeds the maximum allowed (0).");
        }
        EXPECT_EQ(
            Logged(
                "(Front,Bitonal) Excessive Spot Noise - Parameter (Spot Type) set to default (FSTC Spot)."),
            std::string(c.type) == "Round");
        iqa.Shutdown();
    }
}

TEST_F(IqaImageTests, ACarbonStripInItsZoneOnTheRearFails) {
    const std::string options =
        "[Check.Rear.Bitonal.CarbonStrip]\nBlack Percentage=500\nMinimum Strip Height=";
    struct Case {
        const char *name;
        uint32_t from, to; // hundredths above the bottom
        int minimum;
        long side, outcome;
    };
    const Case cases[] = {
        {"a strip in the zone", 145, 185, 20, Rear, 1},
        {"a strip above the zone", 200, 260, 20, Rear, 2},
        {"a strip thinner than the minimum", 150, 160, 20, Rear, 2},
        {"a minimum of 0 fails at the first dark row", 180, 181, 0, Rear, 1},
        {"the front is never tested", 145, 185, 20, Front, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Start(options + std::to_string(c.minimum) + "\n");
        SynthCheck check;
        check.carbon = {{c.from, c.to, 0.9}};
        Document(c.side, Bw, SynthG4(check));
        EXPECT_EQ(Result(c.side, Bw, 9, 1), c.outcome);
        if (c.outcome == 1) {
            EXPECT_EQ(Ids(c.side, Bw, 9), std::vector<long>{115});
            EXPECT_EQ(FailureText(c.side, Bw, 9, 1), "Carbon strip detected.");
        } else {
            EXPECT_EQ(Failures(c.side, Bw, 9), 0);
        }
        iqa.Shutdown();
    }
}

TEST_F(IqaImageTests, TheCarbonZoneIsMeasuredFromTheBottomOfTheImageFrameIncluded) {
    // A bottom frame of 0.3 inch: measured from above it, the zone would be 1.70 to 2.20 inches.
    Start("[Check.Rear.Bitonal.CarbonStrip]\nBlack Percentage=500\nMinimum Strip Height=20\n");
    struct Case {
        const char *name;
        uint32_t from, to; // hundredths above the bottom of the image
        long outcome;
    };
    const Case cases[] = {
        {"a strip low in the zone, inside the document", 140, 160, 1},
        {"a strip that leaves the zone after 0.15 inch", 175, 210, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SynthCheck check;
        check.frameBottom = 60;
        check.carbon = {{c.from, c.to, 0.9}};
        Document(Rear, Bw, SynthG4(check));
        EXPECT_EQ(Result(Rear, Bw, 9, 1), c.outcome);
    }
}

} // namespace

namespace {

// Golden outcomes of every test ---------------------------------------------------------------------

std::string AllTestsOptions() {
    std::string text =
        "[Check.UndersizeImage]\nMinimum Width In Hundredths Of Inches=600\n"
        "Minimum Height In Hundredths Of Inches=275\n"
        "[Check.OversizeImage]\nMaximum Width In Hundredths Of Inches=900\n"
        "Maximum Height In Hundredths Of Inches=450\n"
        "[Check.Bitonal.DimensionMismatch]\nMaximum Width Difference=2\nMaximum Height Difference=2\n"
        "[Check.Grayscale.DimensionMismatch]\nMaximum Width Difference=2\nMaximum Height Difference=2\n";
    text += TornOptions;
    for (const char *side : {"Front", "Rear"}) {
        text += std::string("[Check.") + side +
                ".SpotNoise]\nIgnore Margin Size=2.5\nThreshold=3\nSpot Type=FSTCSpot\n";
        for (const char *colour : {"Bitonal", "Grayscale", "Color"}) {
            const std::string prefix = std::string("[Check.") + side + "." + colour + ".";
            text += prefix + "AboveMaxCompressedSize]\nMaximum Size=60000\n";
            text += prefix + "BelowMinCompressedSize]\nMinimum Size=8000\n";
            text += prefix + "HorizontalStreaks]\nIgnore Margin Size=2.5\nMinimum Streak Height=2\n"
                             "Maximum Streak Height=20\nMaximum Streak Count=3\nBlack Percentage=600\n";
            text += prefix + "TooLight]\nIgnore Margin Size=2.5\nMinimum Black Percentage=20\n"
                             "Maximum Brightness Percentage=950\nMinimum Contrast Percentage=300\n"
                             "Blackest Pixels Percentage=5\nWhitest Pixels Percentage=20\n";
            text += prefix + "TooDark]\nIgnore Margin Size=2.5\nMaximum Black Percentage=150\n"
                             "Minimum Brightness Percentage=600\nWhitest Pixels Percentage=20\n";
            text += prefix + "CarbonStrip]\nMinimum Strip Height=20\nBlack Percentage=500\n";
            text += prefix + "FramingError]\nMaximum Top Edge=2\nMaximum Left Edge=3\nMaximum Bottom Edge=2\n"
                             "Maximum Right Edge=3\n";
            text += prefix + "ExcessiveSkew]\nMaximum Negative Angle In Hundredths Of Degrees=150\n"
                             "Maximum Positive Angle In Hundredths Of Degrees=150\n";
        }
    }
    return text;
}

// A check with a little of everything: the front turned and bitten with specks, the rear with a
// carbon band, a streak and a cut corner.
SynthCheck GoldenCheck(long side) {
    SynthCheck check;
    if (side == 0) {
        check.angle = -1;
        check.bites = {{Edge::Top, 900, 90, 40}};
        check.specks = 40;
        check.blots = 3;
    } else {
        check.seed = 11;
        check.carbon = {{145, 185, 0.9}};
        check.streaks = {{300, 3, 0.8}};
        check.cuts = {{CornerOf::BottomRight, 90, 70}};
        check.frameBottom = 60;
    }
    return check;
}

} // namespace

TEST_F(IqaImageTests, AllFourteenTestsOnBothSidesAndEveryColourTypeGiveTheGoldenAnswers) {
    // side, colour, test: outcome, the other results, then each failure as id: text.
    const std::map<std::string, std::string> golden = {
        {"0,0,1", "2 850 400"},
        {"0,0,2", "2 850 400"},
        {"0,0,3", "1 5537 200 | 107: Image compressed size (5537) is below the minimum allowed (8000)."},
        {"0,0,4", "2 5537 200"},
        {"0,0,5", "2 0 0"},
        {"0,0,6", "2 0 0 0"},
        {"0,0,7", "2 42"},
        {"0,0,8", "2 42"},
        {"0,0,9", "0"},
        {"0,0,10", "2 1 3 1 3"},
        {"0,0,11", "2 -95"},
        {"0,0,12", "1 0 0 0 0 0 0 500 205 | 124: Torn top edge found (500 x 205)."},
        {"0,0,13", "1 75 2890 5180 115 5755 125 25 25 | 120: Top left folded corner found (75 x 2890). | "
                   "121: Top right folded corner found (5755 x 125). | 122: Bottom left folded corner found "
                   "(5180 x 115). | 123: Bottom right folded corner found (25 x 25)."},
        {"0,0,14", "2 1"},
        {"0,1,1", "2 850 400"},
        {"0,1,2", "2 850 400"},
        {"0,1,3", "2 115551 200"},
        {"0,1,4", "1 115551 200 | 108: Image compressed size (115551) is above the maximum allowed (60000)."},
        {"0,1,5", "2 0 0"},
        {"0,1,6", "2 0 0 0"},
        {"0,1,7", "2 914 714"},
        {"0,1,8", "2 914"},
        {"0,1,9", "0"},
        {"0,1,10", "2 1 3 1 3"},
        {"0,1,11", "2 -95"},
        {"0,1,12", "1 0 0 0 0 0 0 500 205 | 124: Torn top edge found (500 x 205)."},
        {"0,1,13", "1 75 2890 5180 115 5755 125 25 25 | 120: Top left folded corner found (75 x 2890). | "
                   "121: Top right folded corner found (5755 x 125). | 122: Bottom left folded corner found "
                   "(5180 x 115). | 123: Bottom right folded corner found (25 x 25)."},
        {"0,1,14", "2 1"},
        {"0,2,1", "2 850 400"},
        {"0,2,2", "2 850 400"},
        {"0,2,3", "2 128558 200"},
        {"0,2,4", "1 128558 200 | 108: Image compressed size (128558) is above the maximum allowed (60000)."},
        {"0,2,5", "0 0 0"},
        {"0,2,6", "0 0 0 0"},
        {"0,2,7", "0 0"},
        {"0,2,8", "0 0"},
        {"0,2,9", "0"},
        {"0,2,10", "0 0 0 0 0"},
        {"0,2,11", "0 0"},
        {"0,2,12", "0 0 0 0 0 0 0 0 0"},
        {"0,2,13", "0 0 0 0 0 0 0 0 0"},
        {"0,2,14", "0 0"},
        {"1,0,1", "2 850 400"},
        {"1,0,2", "2 850 400"},
        {"1,0,3", "2 8549 200"},
        {"1,0,4", "2 8549 200"},
        {"1,0,5", "2 0 0"},
        {"1,0,6", "1 1 3 22 | 111: Thickest streak height (3) is between min (2) and max (20)."},
        {"1,0,7", "2 158"},
        {"1,0,8", "1 158 | 114: Black pixel percentage (158) is above the maximum allowed (150)."},
        {"1,0,9", "1 | 115: Carbon strip detected."},
        {"1,0,10", "1 2 3 3 3 | 116: Bottom edge (3) is thicker than maximum (2)."},
        {"1,0,11", "2 0"},
        {"1,0,12", "2 0 0 0 0 0 0 0 0"},
        {"1,0,13", "1 0 0 0 0 0 0 375 300 | 123: Bottom right folded corner found (375 x 300)."},
        {"1,0,14", "2 0"},
        {"1,1,1", "2 850 400"},
        {"1,1,2", "2 850 400"},
        {"1,1,3", "2 136053 200"},
        {"1,1,4", "1 136053 200 | 108: Image compressed size (136053) is above the maximum allowed (60000)."},
        {"1,1,5", "2 0 0"},
        {"1,1,6", "1 1 3 22 | 111: Thickest streak height (3) is between min (2) and max (20)."},
        {"1,1,7", "2 914 871"},
        {"1,1,8", "2 914"},
        {"1,1,9", "1 | 115: Carbon strip detected."},
        {"1,1,10", "1 2 3 3 3 | 116: Bottom edge (3) is thicker than maximum (2)."},
        {"1,1,11", "2 0"},
        {"1,1,12", "2 0 0 0 0 0 0 0 0"},
        {"1,1,13", "1 0 0 0 0 0 0 375 300 | 123: Bottom right folded corner found (375 x 300)."},
        {"1,1,14", "2 0"},
        {"1,2,1", "2 850 400"},
        {"1,2,2", "2 850 400"},
        {"1,2,3", "2 153036 200"},
        {"1,2,4", "1 153036 200 | 108: Image compressed size (153036) is above the maximum allowed (60000)."},
        {"1,2,5", "0 0 0"},
        {"1,2,6", "0 0 0 0"},
        {"1,2,7", "0 0"},
        {"1,2,8", "0 0"},
        {"1,2,9", "0"},
        {"1,2,10", "0 0 0 0 0"},
        {"1,2,11", "0 0"},
        {"1,2,12", "0 0 0 0 0 0 0 0 0"},
        {"1,2,13", "0 0 0 0 0 0 0 0 0"},
        {"1,2,14", "0 0"},
    };
    Start(AllTestsOptions());
    ASSERT_EQ(iqa.StartNewDocument(), 0);
    for (long side : {Front, Rear}) {
        const SynthCheck check = GoldenCheck(side);
        ASSERT_EQ(Load(side, 0, SynthG4(check)), 0);
        ASSERT_EQ(Load(side, 1, SynthGreyJpeg(check)), 0);
        ASSERT_EQ(Load(side, 2, SynthColourJpeg(check)), 0);
    }
    std::string missing;
    for (long side : {Front, Rear})
        for (long colour : {0, 1, 2})
            for (long test = 1; test <= 14; ++test) {
                const std::string key =
                    std::to_string(side) + "," + std::to_string(colour) + "," + std::to_string(test);
                long count = 0;
                ASSERT_EQ(iqa.GetTestResultCount(side, colour, test, &count), 0);
                std::string answer;
                for (long result = 1; result <= count; ++result)
                    answer += (result > 1 ? " " : "") + std::to_string(Result(side, colour, test, result));
                for (long i = 1, n = Failures(side, colour, test); i <= n; ++i)
                    answer += " | " + std::to_string(FailureId(side, colour, test, i)) + ": " +
                              FailureText(side, colour, test, i);
                const auto found = golden.find(key);
                if (found == golden.end() || found->second != answer)
                    missing += "        {\"" + key + "\", \"" + answer + "\"},\n";
            }
    EXPECT_TRUE(missing.empty()) << "answers that differ:\n" << missing;
}
