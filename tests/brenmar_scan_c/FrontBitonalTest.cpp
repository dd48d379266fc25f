// The front bitonal image: the sweep of edge-detection passes, the simple-threshold pass, the
// scoring of each pass and the delivery of the best one, on generated checks.
#include "ByteFiles.h"
#include "ScanState.h"
#include "ScanTestSupport.h"

#include <climits>
#include <filesystem>

namespace brenmar::scantest {
namespace {

class FrontBitonalTest : public ScanTest {
protected:
    FrontBitonalTest() {
        Limits(100, 0, 50, 40, 100);
        State().iStartContrast = 450, State().iEndContrast = 1000, State().iIncContrast = 150;
    }
    // Maximum speckles, minimum code-line quality, maximum corner, maximum density, maximum size.
    static void Limits(int M, int Q, int K, int D, int Z) {
        brm::KELDSetParam(151, M);
        brm::KELDSetParam(152, Q);
        brm::KELDSetParam(153, K);
        brm::KELDSetParam(154, D);
        brm::KELDSetParam(155, Z);
        ASSERT_EQ(brm::KELDGetParam(151), M);
        ASSERT_EQ(brm::KELDGetParam(154), D);
    }
    static int Front(brm::scan::FrontResult& r, int geometry = 0) {
        return brm::scan::BRMScanFrontBitonal("front.tif", geometry, 0, &r);
    }
    static int Passes() { return Count("2BRMScanFront ContrastEdge"); }
};

TEST_F(FrontBitonalTest, AReadableCheckIsDeliveredFromTheFirstPassAsAGroup4File) {
    const std::string text = e13blines::CheckLine(3);
    LoadFront(GreyLine(text));
    Magnetic(text);
    State().iScanOptions = 0x1;
    brm::scan::FrontResult r;
    ASSERT_EQ(Front(r, 128), 0);
    EXPECT_EQ(Passes(), 1);
    EXPECT_EQ(r.contrast, 450);
    EXPECT_EQ(r.passPenalty, 0);
    EXPECT_EQ(r.geometryPenalty, 128);
    EXPECT_STREQ(State().szMICRFinal, text.c_str());
    EXPECT_NE(State().szOCRMICR[0], 0);
    EXPECT_EQ(Count("BRMScan Best Image"), 0);
    const TiffFacts f = ReadTiff("front.tif");
    EXPECT_EQ(f.width, 1700u);
    EXPECT_EQ(f.height, uint32_t(State().pcBRMScanFrontBW->height));
    EXPECT_EQ(f.compression, COMPRESSION_CCITTFAX4);
    EXPECT_GT(f.black, 1000);
}

TEST_F(FrontBitonalTest, WithoutTheSweepOptionOnePassRunsAtTheStartContrast) {
    LoadFront(GreyBlank(1700, 700, 200));
    Magnetic(":123456789: 1234<");
    brm::scan::FrontResult r;
    ASSERT_EQ(Front(r), 0);
    EXPECT_EQ(Passes(), 1);
    EXPECT_EQ(r.contrast, 450);
    // No optical line: the code-line penalty, and the magnetic line as final.
    EXPECT_EQ(r.passPenalty, 8192);
    EXPECT_STREQ(State().szMICRFinal, ":123456789: 1234<");
    EXPECT_EQ(State().szOCRMICR[0], 0);
    EXPECT_TRUE(std::filesystem::exists("front.tif"));
}

TEST_F(FrontBitonalTest, TheSweepRunsEveryContrastWhileEachLeavesAPenaltyAndRemakesTheEarliestBest) {
    LoadFront(GreyBlank(1700, 700, 200));
    Magnetic(":123456789: 1234<");
    State().iScanOptions = 0x1;
    brm::scan::FrontResult r;
    ASSERT_EQ(Front(r), 0);
    EXPECT_EQ(Passes(), 4);
    for (int c : {450, 600, 750, 900})
        EXPECT_EQ(Count("2BRMScanFront ContrastEdge " + std::to_string(c) + ","), 1) << c;
    // Equal penalties keep the first pass, which is made again.
    EXPECT_EQ(r.contrast, 450);
    EXPECT_EQ(Count("BRMScan Best Image iBestContrast 450"), 1);
    EXPECT_EQ(Count("funcConvGrayImageEdgeDetectBW("), 5);
}

TEST_F(FrontBitonalTest, WithTheNarrowOptionOnlyItemsBelowSixAndAHalfInchesSweep) {
    State().iScanOptions = 0x1 | 0x10000;
    Magnetic(":123456789: 1234<");
    brm::scan::FrontResult r;
    LoadFront(GreyBlank(1400, 700, 200)); // 7 inches
    ASSERT_EQ(Front(r), 0);
    EXPECT_EQ(Passes(), 1);
    gTraces.clear();
    LoadFront(GreyBlank(1200, 700, 200)); // 6 inches
    ASSERT_EQ(Front(r), 0);
    EXPECT_EQ(Passes(), 4);
}

TEST_F(FrontBitonalTest, ASweepRangeThatHoldsNoContrastMakesTheImageOnceAtTheStart) {
    LoadFront(GreyBlank(1700, 700, 200));
    State().iStartContrast = 900, State().iEndContrast = 800;
    brm::scan::FrontResult r;
    ASSERT_EQ(Front(r, 256), 0);
    EXPECT_EQ(Passes(), 0);
    EXPECT_EQ(Count("funcConvGrayImageEdgeDetectBW(front.tif, 900"), 1);
    EXPECT_EQ(r.contrast, 900);
    EXPECT_EQ(r.passPenalty, 0);
    EXPECT_EQ(r.geometryPenalty, 256);
    EXPECT_TRUE(std::filesystem::exists("front.tif"));
}

TEST_F(FrontBitonalTest, TheSimpleThresholdPassDeliversALightLineTheEdgesMiss) {
    // Faint print: no edge pass reads it, a fixed threshold above its grey does.
    Bytes grey = GreyLine(e13blines::CheckLine(5));
    for (size_t i = 8; i < grey.size(); ++i)
        grey[i] = grey[i] < 100 ? 150 : 205;
    LoadFront(grey);
    const std::string text = e13blines::CheckLine(5);
    Magnetic(text);
    State().iScanOptions = 0x2;
    State().iStartContrast = 1000;
    brm::KELDSetParam(11, 5);
    brm::scan::FrontResult r;
    ASSERT_EQ(Front(r), 0);
    EXPECT_EQ(Count("BRMScanFront SimpleThresholding"), 2);
    EXPECT_LT(r.contrast, 16);
    EXPECT_EQ(r.passPenalty, 0);
    EXPECT_STREQ(State().szMICRFinal, text.c_str());
    EXPECT_GT(BlackPixels("front.tif"), 1000);
}

TEST_F(FrontBitonalTest, InColourEachPassWritesTheFileAndIsReadAndCheckedFromIt) {
    const std::string text = DigitLine(41);
    const Bytes grey = GreyLine(text);
    const KELDMemImage* g = Head(grey);
    Bytes colour(8 + (grey.size() - 8) * 3);
    *reinterpret_cast<KELDMemImage*>(colour.data()) = KELDMemImage{g->width, g->height, 24, g->resolution};
    for (size_t i = 8; i < grey.size(); ++i)
        for (int k = 0; k < 3; ++k)
            colour[8 + (i - 8) * 3 + size_t(k)] = grey[i];
    LoadFront(colour);
    Magnetic(text);
    State().iColorImage = 1;
    State().iScanOptions = 0x1 | 0x2;
    brm::scan::FrontResult r;
    ASSERT_EQ(Front(r), 0);
    EXPECT_EQ(Passes(), 1);
    EXPECT_EQ(r.passPenalty, 0);
    EXPECT_EQ(Count("BRMScanFront SimpleThresholding"), 0);
    EXPECT_EQ(Count("KELDCompressImage(front.tif)"), 0);
    EXPECT_EQ(Digits(State().szOCRMICR), Digits(text));
    EXPECT_GT(BlackPixels("front.tif"), 1000);
}

// With the size test the written image's size lands in entry 11: of a file, of a file whose name the
// writer cuts at a blank, and of a memory target.
TEST_F(FrontBitonalTest, TheSizeTestRecordsTheSizeOfWhatWasWritten) {
    const std::string text = e13blines::CheckLine(3);
    Magnetic(text);
    State().iIQATest = 0x1000;
    std::vector<uint8_t> block(1 << 20);
    const std::string memory = test::MemoryName(block);
    const std::pair<std::string, std::string> targets[] = {
        {"front.tif", "front.tif"}, {"cut front.tif", "cut"}, {memory, memory}};
    for (const auto& [name, written] : targets) {
        SCOPED_TRACE(name.substr(0, 3));
        LoadFront(GreyLine(text));
        State().iDocStatus[11] = -5;
        brm::scan::FrontResult r;
        ASSERT_EQ(brm::scan::BRMScanFrontBitonal(name.c_str(), 0, 0, &r), 0);
        const int size = brm::LocalGetFileSize(written.c_str());
        EXPECT_GT(size, 138);
        EXPECT_EQ(State().iDocStatus[11], size);
    }
}

TEST_F(FrontBitonalTest, AFailingConversionEndsTheImageWithItsResult) {
    LoadFront(GreyBlank(1700, 60, 200)); // too low for the converter
    brm::scan::FrontResult r;
    EXPECT_EQ(Front(r), -552);
    EXPECT_EQ(Count("1Abnormal Termination from EdgeDetectBWEx -552"), 1);
    EXPECT_FALSE(std::filesystem::exists("front.tif"));
}

TEST_F(FrontBitonalTest, TheWorkingImageGrowsToTheFrontsSize) {
    State().pcBRMScanFrontBW = static_cast<KELDMemImage *>(std::malloc(64));
    State().frontBWCapacity = 64;
    LoadFront(GreyBlank(2048, 940, 200));
    brm::scan::FrontResult r;
    ASSERT_EQ(Front(r), 0);
    EXPECT_GE(State().frontBWCapacity, 8u + 256u * 940u);
    EXPECT_EQ(ReadTiff("front.tif").width, 2048u);
}

TEST_F(FrontBitonalTest, NoPassScoringBelowTheStartValueDeliversTheLastPassWithItsPenalties) {
    // Every pass far too dark for the density limit, and no code line.
    Bytes grey = GreyBlank(1700, 700, 200);
    for (size_t i = 8; i < grey.size(); i += 2)
        grey[i] = 20;
    LoadFront(grey);
    Limits(100, 0, 50, 0, 100);
    State().iScanOptions = 0x1;
    State().iIQATest = 0x1;
    brm::scan::FrontResult r;
    ASSERT_EQ(Front(r), 0);
    EXPECT_GE(r.passPenalty, 32000);
    EXPECT_EQ(r.contrast, 900);
    EXPECT_EQ(Count("BRMScan Best Image"), 0);
}

struct ScoreCase {
    const char* name;
    std::vector<std::pair<int, int>> entries; // status entry, value
    int options;                              // scan options
    int tests;                                // image-check test bits
    bool edgePass;
    int penalty;
    int geometry;
};

TEST_F(FrontBitonalTest, PassScoring) {
    Limits(100, 50, 40, 30, 100);
    const ScoreCase cases[] = {
        {"nothing found", {}, 0, 0, true, 0, 0},
        {"auto-crop", {{0, 1}}, 0, 0, true, 256, 0},
        {"many speckles", {{1, 250}}, 0, 0, true, 50, 0},
        {"speckles at the maximum", {{1, 150}}, 0, 0, true, 15, 0},
        {"half the maximum", {{1, 60}}, 0, 0, true, 3, 0},
        {"below half", {{1, 40}}, 0, 0, true, 0, 0},
        {"speckles mostly in the centre", {{1, 150}, {28, 120}}, 0, 0, true, 0, 0},
        {"centre speckles beyond four times the maximum", {{1, 500}, {28, 450}}, 0, 0, true, 100, 0},
        {"threshold pass speckles", {{1, 150}, {28, 150}}, 0, 0, false, 7, 0},
        {"not a standard size", {{2, -1}}, 0, 0, true, 0, 128},
        {"skew", {{3, 17}}, 0, 0, true, 0, 256},
        {"two bent corners count once", {{4, 40}, {7, 41}}, 0, 0, true, 0, 256},
        {"corners below the limit", {{4, 39}}, 0, 0, true, 0, 0},
        {"corner limit scaled to 300 dpi", {{4, 59}, {24, 300}}, 0, 0, true, 0, 0},
        {"corner at the scaled limit", {{4, 60}, {24, 300}}, 0, 0, true, 0, 256},
        {"solid line", {{8, 1}}, 0, 0, true, 0, 256},
        {"weak code-line print", {{9, 49}}, 0, 0x200, true, 256, 0},
        {"weak print without the test", {{9, 49}}, 0, 0, true, 0, 0},
        {"weak print with no optical penalty", {{9, 49}}, 0x100000, 0x200, true, 0, 0},
        {"weak print in a threshold pass", {{9, 49}}, 0x100000, 0x200, false, 256, 0},
        {"density three above the maximum", {{10, 33}}, 0, 0, true, 1536, 0},
        {"too light with the test", {{10, 1}}, 0, 0x800, true, 256, 0},
        {"too light without it", {{10, 1}}, 0, 0, true, 0, 0},
        {"streaks", {{20, 2}}, 0, 0, true, 256, 0},
        {"size counts only in colour", {{11, 200000}}, 0, 0, true, 0, 0},
    };
    for (const ScoreCase& c : cases) {
        int32_t status[32] = {};
        for (auto [entry, value] : c.entries)
            status[entry] = value;
        State().iScanOptions = c.options;
        State().iIQATest = c.tests;
        int geometry = 0;
        EXPECT_EQ(brm::scan::ScorePass(status, geometry, brm::scan::ScoreRules{c.edgePass, false, 0}),
                  c.penalty)
            << c.name;
        EXPECT_EQ(geometry, c.geometry) << c.name;
    }
    // Wide-document scanners count weak print as geometry.
    Scanner(651);
    Limits(100, 50, 40, 30, 100);
    int32_t status[32] = {};
    status[9] = 10;
    State().iIQATest = 0x200;
    int geometry = 5;
    EXPECT_EQ(brm::scan::ScorePass(status, geometry, brm::scan::ScoreRules{}), 0);
    EXPECT_EQ(geometry, 5 + 256);
}

// An image-size limit whose bytes pass 32 bits is still a limit, not a wrapped negative one.
TEST_F(FrontBitonalTest, AColourSizeLimitPastThirtyTwoBitsIsNoPenalty) {
    int32_t status[32] = {};
    status[11] = 1000;
    State().iColorImage = 1;
    for (const int dpi : {200, 300}) {
        SCOPED_TRACE(dpi);
        status[24] = dpi;
        for (const int kilobytes : {2100000, 1500000}) {
            Limits(100, 50, 40, 30, kilobytes);
            ASSERT_EQ(brm::KELDGetParam(155), kilobytes);
            int geometry = 0;
            EXPECT_EQ(brm::scan::ScorePass(status, geometry, brm::scan::ScoreRules{}), 0) << kilobytes;
        }
    }
    State().iColorImage = 0;
}

// A speckle limit whose multiples pass the integer range is still far above a few speckles.
TEST_F(FrontBitonalTest, ASpeckleLimitNearTheIntegerRangeIsNoPenalty) {
    int32_t status[32] = {};
    status[1] = 300;
    for (const int limit : {1100000000, 1500000000, INT_MAX}) {
        Limits(limit, 50, 40, 30, 100);
        for (const bool edge : {true, false}) {
            int geometry = 0;
            EXPECT_EQ(brm::scan::ScorePass(status, geometry, brm::scan::ScoreRules{edge, false, 0}), 0)
                << limit << (edge ? " edge" : " threshold");
        }
    }
}

// A density limit far below zero costs at least as much as a nearer one, and the penalty leaves
// room for the item's other penalties.
TEST_F(FrontBitonalTest, ADensityLimitFarBelowZeroGivesALargerPenaltyWithoutWrapping) {
    int32_t status[32] = {};
    status[10] = 31;
    int64_t previous = 0;
    for (const int limit : {0, -1000000, -5000000, -2000000000, INT_MIN}) {
        Limits(100, 50, 40, limit, 100);
        int geometry = 0;
        const int penalty = brm::scan::ScorePass(status, geometry, brm::scan::ScoreRules{});
        EXPECT_GE(penalty, previous) << limit;
        EXPECT_LE(penalty, INT32_MAX / 2) << limit;
        previous = penalty;
    }
}

TEST_F(FrontBitonalTest, ColourSizeAndTheSpecialRelaxations) {
    Limits(100, 50, 40, 30, 100);
    int32_t status[32] = {};
    status[11] = 100 * 1024 + 1;
    State().iColorImage = 1;
    int geometry = 0;
    EXPECT_EQ(brm::scan::ScorePass(status, geometry, brm::scan::ScoreRules{}), 512);
    status[24] = 300; // the limit scales with the resolution
    EXPECT_EQ(brm::scan::ScorePass(status, geometry, brm::scan::ScoreRules{}), 0);
    State().iColorImage = 0;
    int32_t all[32] = {};
    all[1] = 150, all[4] = 90, all[10] = 35, all[20] = 1;
    const ScoreCase relaxed[] = {
        {"none relaxed", {}, 0, 0, false, 7 + 512 + 256, 256},
        {"speckles", {}, brm::scan::kNoSpecklePenalty, 0, false, 512 + 256, 256},
        {"corners", {}, brm::scan::kNoCornerPenalty, 0, false, 7 + 512 + 256, 0},
        {"streaks", {}, brm::scan::kNoStreakPenalty, 0, false, 7 + 512, 256},
        {"density", {}, brm::scan::kNoDensityPenalty, 0, false, 7 + 256, 256},
    };
    for (const ScoreCase& c : relaxed) {
        geometry = 0;
        EXPECT_EQ(brm::scan::ScorePass(all, geometry, brm::scan::ScoreRules{false, true, c.options}),
                  c.penalty)
            << c.name;
        EXPECT_EQ(geometry, c.geometry) << c.name;
    }
}

} // namespace
} // namespace brenmar::scantest
