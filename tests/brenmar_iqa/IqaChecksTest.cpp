// The single checks on generated check scenes: borders, speckles, sizes, skew, corners, lines, top
// edge, streaks, blots, density, endorsement marks and the code line grade.
#include "IqaSupport.h"

#include "Verify.h"

#include <cmath>

namespace brenmar::iqatest {
namespace {

using namespace brm::iqa;

class IqaChecksTest : public ::testing::Test {
protected:
    void SetUp() override {
        brm::test::ResetLibraryState();
        MarkScannerReady();
        SetStandardCheckSizes(0, nullptr, nullptr, 0);
    }
    void TearDown() override {
        Release();
        brm::test::ResetLibraryState();
    }
    IQAImage& Load(const Scene& s) {
        Release();
        grey = s.Grey();
        EXPECT_EQ(LoadIQAMemoryFromMem(reinterpret_cast<KELDMemImage*>(grey.data()), &image), 0);
        return image;
    }
    void Release() {
        if (image.IQABits != nullptr)
            UnloadIQAMemory(nullptr, nullptr, 0, &image);
    }
    Bytes grey;
    IQAImage image{};
};

TEST_F(IqaChecksTest, WhiteCheckIsNeutralEverywhere) {
    for (int dpi : {200, 300}) {
        SCOPED_TRACE(dpi);
        IQAImage& i = Load(Scene::Check(dpi));
        int slope = -1, c[4];
        LineTable lines;
        EXPECT_EQ(VerifySkew(&slope, &i), 0);
        EXPECT_EQ(slope, 0);
        EXPECT_EQ(IQAFindShortLines(40, &i, lines), 40);
        EXPECT_EQ(VerifyCorners(&c[0], &c[1], &c[2], &c[3], &i), 0);
        EXPECT_EQ(IQAFindSolidLine(&i), 0);
        EXPECT_EQ(IQADensity(&i), 0);
        EXPECT_EQ(IQAStreaks(&i), 0);
        EXPECT_EQ(IQADoubleTopEdge(&i), 0);
        EXPECT_EQ(IQATestBlob(dpi / 2, dpi / 2, i.IQAWidth, i.IQAHeight, &i), 0);
        EXPECT_EQ(VerifyCheckSize(&i), -1);
        EXPECT_EQ(CleanDocument(4, 4, 0, &i), 0);
        EXPECT_EQ(IQAAutoCrop(&i), 0);
        EXPECT_EQ(VerifyEndorsement(100, i.IQAHeight - 200, 21, 8, &i), 0);
    }
}

TEST_F(IqaChecksTest, AutoCropCutsBlackBordersInWholeBytes) {
    struct Case {
        const char* what;
        int left, top, right, bottom;
        bool longRow;
        int expected;
    } cases[] = {
        {"20 at the left", 20, 0, 0, 0, false, 16},
        {"6 at the left is noise", 6, 0, 0, 0, false, 0},
        {"a sample row black for 100 pixels", 20, 0, 0, 0, true, 0},
        {"frame all round", 30, 25, 38, 26, false, 24 + 25 + 24 + 19},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s(1704, 800, 200);
        s.Rect(0, 0, c.left, 800, kFrame);
        s.Rect(0, 0, 1704, c.top, kFrame);
        s.Rect(1704 - c.right, 0, 1704, 800, kFrame);
        s.Rect(0, 800 - c.bottom, 1704, 800, kFrame);
        if (c.longRow)
            s.Rect(0, 64, 120, 65, kFrame);
        IQAImage& i = Load(s);
        EXPECT_EQ(IQAAutoCrop(&i), c.expected);
        if (c.expected == 16) {
            EXPECT_EQ(i.IQAWidth, 1704 - 16);
            EXPECT_EQ(i.IQABytesPerLine, 211);
            EXPECT_EQ(i.IQAHeight, 800);
            EXPECT_EQ(i.IQABits[0], 0xF0); // the 4 frame pixels left of the cut
            EXPECT_EQ(i.IQABits[1], 0);
        }
        if (c.expected == 92) {
            // The right and bottom runs are counted from 8 pixels inside the edge.
            EXPECT_EQ(i.IQAWidth, 1704 - 48);
            EXPECT_EQ(i.IQAHeight, 800 - 25 - 19);
        }
    }
}

TEST_F(IqaChecksTest, SpecklesUpToTheAskedSizeAreRemoved) {
    Scene s = Scene::Check(200);
    s.Rect(100, 200, 102, 201, kInk); // 2 by 1
    s.Rect(200, 200, 203, 203, kInk); // 3 by 3
    s.Rect(600, 200, 620, 220, kInk); // a mark, not a speckle
    s.Dot(1000, 200);                 // 1 by 1
    s.Dot(600, 300);                  // in the centre third, below half an inch
    struct Case {
        int size, expected, centre;
    } cases[] = {{1, 2, 1}, {2, 2 + 1 + 1, 1}, {3, 2 + 9 + 1 + 1, 1}, {4, 2 + 9 + 1 + 1, 1}, {11, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        IQAImage& i = Load(s);
        EXPECT_EQ(CleanDocument(c.size, c.size, 0, &i), c.expected);
        EXPECT_EQ(i.IQACenterSpeckles, c.centre);
        EXPECT_EQ(Pixel(&i, 101, 200), c.size < 2 || c.size > 10);
        EXPECT_TRUE(Pixel(&i, 610, 210));
    }
    // With the margin of 50 pixels at 200 dpi, a speckle at 20,20 stays.
    Scene edge = Scene::Check(200);
    edge.Dot(20, 20);
    edge.Dot(300, 300);
    IQAImage& i = Load(edge);
    EXPECT_EQ(CleanDocument(2, 2, 1, &i), 1);
    EXPECT_TRUE(Pixel(&i, 20, 20));
}

TEST_F(IqaChecksTest, StandardSizes) {
    IQAImage& i = Load(Scene::Check(200)); // 60 by 27.5 tenths, taken as 60 by 28
    const int widths[] = {85, 60}, heights[] = {35, 28};
    ASSERT_EQ(SetStandardCheckSizes(2, widths, heights, 2), 0);
    EXPECT_EQ(VerifyCheckSize(&i), 1);
    ASSERT_EQ(SetStandardCheckSizeIndex(1, 0, 80, 28, 2), 0);
    EXPECT_EQ(VerifyCheckSize(&i), -1);
    ASSERT_EQ(SetStandardCheckSizeIndex(2, 0, 80, 28, 2), 0); // entry 1 is still 60 by 28
    EXPECT_EQ(VerifyCheckSize(&i), 1);
    EXPECT_EQ(SetStandardCheckSizes(33, widths, heights, 2), -552);
    EXPECT_EQ(VerifyCheckSize(&i), -1);
    EXPECT_EQ(SetStandardCheckSizeIndex(33, 0, 60, 28, 2), -552);
    EXPECT_EQ(SetStandardCheckSizeIndex(1, 32, 60, 28, 2), -552);
    EXPECT_EQ(VerifyCheckSize(&i), -1);
}

TEST_F(IqaChecksTest, SkewOfTheBottomEdge) {
    // A check 1.9 degrees off: its bottom edge falls 40 lines over the width onto the frame.
    Scene s(1200, 600, 200);
    s.TiltedBottom(520, 40);
    IQAImage& i = Load(s);
    int slope = 0;
    const int skew = VerifySkew(&slope, &i);
    EXPECT_GE(skew, 65);
    EXPECT_NEAR(slope, 40 * 256 / 1072, 1);
    LineTable lines;
    EXPECT_EQ(IQAFindShortLines(skew, &i, lines), skew);
    EXPECT_NEAR(TanAngle10th[slope], 19, 2);
    // A straight bottom edge within 15 lines of the bottom is straight.
    Scene flat(1200, 600, 200);
    flat.Rect(0, 590, 1200, 600, kFrame);
    EXPECT_EQ(VerifySkew(&slope, &Load(flat)), 0);
}

TEST_F(IqaChecksTest, LongStraightLinesOverruleTheSkew) {
    Scene s(1200, 600, 200);
    s.TiltedBottom(520, 40);
    for (int y : {150, 250, 350})
        s.Rect(150, y, 1000, y + 2, kInk); // printed lines across the check
    IQAImage& i = Load(s);
    LineTable lines;
    EXPECT_EQ(IQAFindShortLines(70, &i, lines), 0);
    EXPECT_GE(lines.count, 3);
}

TEST_F(IqaChecksTest, AngleTableIsTheCeilingOfTheArcTangent) {
    EXPECT_EQ(TanAngle10th[0], 0);
    EXPECT_EQ(TanAngle10th[1], 3);
    EXPECT_EQ(TanAngle10th[2], 5);
    EXPECT_EQ(TanAngle10th[3], 7);
    EXPECT_EQ(TanAngle10th[4], 9);
    EXPECT_EQ(TanAngle10th[5], 12);
    EXPECT_EQ(TanAngle10th[255], 449);
    for (int k = 1; k < 256; ++k)
        EXPECT_GE(TanAngle10th[k], TanAngle10th[k - 1]);
}

TEST_F(IqaChecksTest, CornersLinesTopEdgeAndDensity) {
    Scene s = Scene::Check(200);
    s.FoldTopLeft(60);
    s.Rect(0, 300, 1200, 302, kInk);
    IQAImage& i = Load(s);
    int c[4];
    EXPECT_EQ(VerifyCorners(&c[0], &c[1], &c[2], &c[3], &i), 30);
    EXPECT_EQ(c[0], 30);
    EXPECT_EQ(c[1] + c[2] + c[3], 0);
    EXPECT_EQ(IQAFindSolidLine(&i), 300);
    // 1830 frame and 2400 line pixels of 660000.
    EXPECT_EQ(IQADensity(&i), 0);

    Scene top = Scene::Check(200);
    top.Rect(0, 0, 600, 20, kFrame);
    top.Rect(600, 0, 1200, 70, kFrame);
    EXPECT_EQ(IQADoubleTopEdge(&Load(top)), 2);
    Scene even = Scene::Check(200);
    even.Rect(0, 0, 1200, 30, kFrame);
    even.Rect(500, 0, 520, 90, kFrame); // one column off is not a double edge
    EXPECT_EQ(IQADoubleTopEdge(&Load(even)), 0);
    Scene tiny(120, 200, 200);
    EXPECT_EQ(IQADoubleTopEdge(&Load(tiny)), 1);

    Scene dark = Scene::Check(200);
    dark.Rect(0, 0, 600, 550, kInk);
    EXPECT_EQ(IQADensity(&Load(dark)), 50);
    // Every bit pattern of a byte counts: one column in `every` inked over the whole item.
    for (const int every : {2, 3, 4, 7}) {
        Scene stripes = Scene::Check(200);
        for (int x = 0; x < 1200; x += every)
            stripes.Rect(x, 0, x + 1, 550, kInk);
        EXPECT_EQ(IQADensity(&Load(stripes)), 100 / every) << every;
    }
}

TEST_F(IqaChecksTest, StreaksAndBlots) {
    Scene streak = Scene::Check(200);
    streak.Rect(601, 0, 603, 550, kInk); // a scanner streak down the whole item
    EXPECT_EQ(IQAStreaks(&Load(streak)), 0x40);
    Scene slanted = Scene::Check(200);
    for (int y = 0; y < 550; ++y)
        slanted.Rect(400 + y / 10, y, 402 + y / 10, y + 1, kInk);
    EXPECT_EQ(IQAStreaks(&Load(slanted)), 0x40 | 0x80);
    Scene lines = Scene::Check(200);
    for (int k = 0; k < 7; ++k)
        lines.Rect(50, 100 + 50 * k, 1150, 102 + 50 * k, kInk);
    EXPECT_EQ(IQAStreaks(&Load(lines)) & 0x1, 0x1);

    Scene blot = Scene::Check(200);
    blot.Rect(400, 200, 560, 360, kInk);
    IQAImage& i = Load(blot);
    EXPECT_EQ(IQATestBlob(100, 100, i.IQAWidth, i.IQAHeight, &i), 1);
    Scene small = Scene::Check(200);
    small.Rect(400, 200, 460, 260, kInk);
    IQAImage& j = Load(small);
    EXPECT_EQ(IQATestBlob(100, 100, j.IQAWidth, j.IQAHeight, &j), 0);
}

// Each corner's walk along its diagonal stops at the image's own edges: the top left corner runs
// to the width and the height, the right ones 8 short of the width, the bottom ones 8 short of the
// height.
TEST_F(IqaChecksTest, CornerWalksStopAtTheirOwnEdges) {
    Scene black(208, 160, 200, kInk);
    IQAImage& i = Load(black);
    int c[4];
    EXPECT_EQ(VerifyCorners(&c[0], &c[1], &c[2], &c[3], &i), 160);
    EXPECT_EQ(c[0], 160);
    EXPECT_EQ(c[1], 160);
    EXPECT_EQ(c[2], 152);
    EXPECT_EQ(c[3], 152);
}

// A dark area that grows past the limits before it stops growing is neither a blot nor a band,
// though on its way it was once of a blot's size.
TEST_F(IqaChecksTest, AnAreaBeyondTheLimitsIsNoBlot) {
    Scene big = Scene::Check(200);
    big.Rect(400, 150, 700, 450, kInk);
    IQAImage& i = Load(big);
    EXPECT_EQ(IQATestBlob(100, 100, 200, 200, &i), 0);
    EXPECT_EQ(IQATestBlob(100, 100, 400, 400, &i), 1);
}

// The vertical pass merges its segments comparing x before y, as the horizontal pass does: a
// segment that starts one line below another's end and 8 columns beside it continues it, so the
// two make one streak down nine tenths of the item.
TEST_F(IqaChecksTest, VerticalSegmentsMergeComparingXThenY) {
    Scene s = Scene::Check(200);
    s.Rect(600, 10, 602, 301, kInk);
    s.Rect(608, 301, 610, 545, kInk);
    EXPECT_EQ(IQAStreaks(&Load(s)), 0x40);
}

// The speckle search grows a box left into the margin's column (only the image's edge stops it),
// so a speckle touching the working area's left edge from inside takes the margin's ink with it.
TEST_F(IqaChecksTest, SpecklesGrowLeftPastTheWorkingAreasEdge) {
    Scene s = Scene::Check(200);
    s.Rect(49, 300, 52, 301, kInk); // columns 49 to 51: one pixel in the left margin of 50
    IQAImage& i = Load(s);
    EXPECT_EQ(CleanDocument(2, 2, 1, &i), 0);
    EXPECT_TRUE(Pixel(&i, 50, 300));
    EXPECT_EQ(CleanDocument(3, 2, 1, &i), 3);
    EXPECT_FALSE(Pixel(&i, 49, 300));
}

// A line is followed while its position lies inside the stop columns, so a line across the whole
// item ends on them: 8 pixels from either side.
TEST_F(IqaChecksTest, LinesAreFollowedOntoTheirStopColumns) {
    Scene s = Scene::Check(200);
    s.Rect(0, 100, 1200, 101, kInk);
    IQAImage& i = Load(s);
    LineTable lines;
    EXPECT_EQ(IQAFindShortLines(40, &i, lines), 40);
    ASSERT_EQ(lines.count, 1);
    EXPECT_EQ(lines.coors[0][0], 8);
    EXPECT_EQ(lines.coors[0][1], 100);
    EXPECT_EQ(lines.coors[0][2], 1200 - 8);
    EXPECT_EQ(lines.coors[0][3], 100);
}

TEST_F(IqaChecksTest, EndorsementMarks) {
    Scene s(1700, 800, 200);
    for (int k = 0; k < 8; ++k)
        s.Rect(100 + 150 * k, 150, 120 + 150 * k, 170, kInk);
    IQAImage& i = Load(s);
    EXPECT_EQ(VerifyEndorsement(100, 600, 21, 8, &i), 8);
    // Fewer marks than wanted: the row search takes the marks' line as a run of marks 25 apart.
    EXPECT_EQ(VerifyEndorsement(100, 600, 21, 9, &i), (1168 - 100) / 25);
    EXPECT_EQ(VerifyEndorsement(100, 600, 21, 50, &i), 0);
    EXPECT_EQ(VerifyEndorsement(200, 600, 21, 8, &i), 0); // the marks lie above the first line
    // A printed row of marks run together: a wide region of the mark's height.
    Scene row(1700, 800, 200);
    row.Rect(100, 300, 1300, 320, kInk);
    IQAImage& r = Load(row);
    EXPECT_EQ(VerifyEndorsement(100, 600, 21, 8, &r), (1298 - 100) / 25); // every fourth pixel from 50
}

TEST_F(IqaChecksTest, CodeLineGrade) {
    struct Case {
        const char *code, *ocr, *conf;
        int mask, grade;
    } cases[] = {
        {"1234567", "1234567", "9999999", 0, 1},
        {"12345678", "12345678", "99999999", 0, 8},
        {"12345678", "12345678", "11111111", 0, 4},
        {"12345678", "12345678", "99111199", 0, 6},
        {"1234@678", "12345678", "99999999", 0, 1},
        {"1234@678", "12345678", "99999999", 0x1, 2},
        {"1@@4@678", "12345678", "99999999", 0x1, 1},
        {"12345678", "12345678", "99999999", 0x10, 3},
        {"12345678", "1234  78", "99992299", 0x100, 10},
        {"12345678", "12345678", "99122299", 0x100, 9},
        {"12345678", "12345678", "99999999", 0x2 | 0x20, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " " << c.conf << " " << c.mask);
        iVerifiedMask = c.mask;
        EXPECT_EQ(VerifyMICRQuality(c.code, c.ocr, c.conf), c.grade);
    }
    iVerifiedMask = 0;
    EXPECT_EQ(VerifyMICRQuality(nullptr, "", ""), 1);
}

TEST_F(IqaChecksTest, SizeComparison) {
    Scene a = Scene::Check(200), b(1220, 550, 200), c(1200, 600, 200);
    const Bytes ga = a.Grey(), gb = b.Grey(), gc = c.Grey();
    auto mem = [](const Bytes& g) { return reinterpret_cast<const KELDMemImage*>(g.data()); };
    EXPECT_EQ(IQAVerifySizeDocument(mem(ga), nullptr, mem(gb), nullptr, 1), 0);  // 20 pixels allowed
    EXPECT_EQ(IQAVerifySizeDocument(mem(ga), nullptr, mem(gb), nullptr, 0), 1);  // at least 10
    EXPECT_EQ(IQAVerifySizeDocument(mem(ga), nullptr, mem(gc), nullptr, 1), 2);
    TempDir dir;
    const std::string f1 = dir.File("a.tif"), f2 = dir.File("c.tif");
    WriteG4(f1, 1200, 550, 200, 200, a.Bitonal());
    WriteG4(f2, 1200, 600, 200, 200, c.Bitonal());
    EXPECT_EQ(IQAVerifySizeDocument(nullptr, f1.c_str(), nullptr, f2.c_str(), 1), 2);
    EXPECT_EQ(IQAVerifySizeDocument(nullptr, f1.c_str(), nullptr, f1.c_str(), 1), 0);
    EXPECT_EQ(IQAVerifySizeDocument(nullptr, f1.c_str(), nullptr, dir.File("none").c_str(), 1), -552);
    EXPECT_EQ(IQAVerifySizeDocument(mem(ga), nullptr, nullptr, f1.c_str(), 1), -552);
}

} // namespace
} // namespace brenmar::iqatest
