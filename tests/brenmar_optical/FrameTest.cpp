// The optical reader's frame: loading records at 200, 240 and 300 dpi, the band, the height limit,
// the cleaning of the band, the turn by 180 degrees, the counters and the stored-image refusals.
#include "BrenmarTestSupport.h"
#include "E13bStoredImage.h"
#include "OpticalTestSupport.h"
#include "Verify.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace optical::test;

class OpticalFrame : public brenmar::test::BrenmarTest {
protected:
    ~OpticalFrame() override {
        UnloadCheckMemory();
        MicrSetArea(0, 0);
    }
};

TEST_F(OpticalFrame, RecordsLoadAtTheirSizeOrReducedTo200Dpi) {
    struct Case {
        int width, height, bits, dpi;
        int result, checkWidth, checkHeight, resolution;
    } cases[] = {
        {1700, 700, 1, 200, 0, 1700, 700, 200}, {1700, 700, 1, 190, 0, 1700, 700, 190},
        {1700, 700, 1, 210, 0, 1700, 700, 210}, {1700, 700, 1, 300, 0, 1136, 472, 200},
        {1700, 700, 1, 240, 0, 1416, 584, 200}, {1700, 700, 1, 230, 0, 1416, 584, 200},
        {1700, 700, 1, 211, 3, 0, 0, 0},        {1700, 700, 1, 255, 3, 0, 0, 0},
        {1700, 700, 8, 200, 2, 0, 0, 0},        {0, 700, 1, 200, 2, 0, 0, 0},
        {1700, -5, 1, 200, 2, 0, 0, 0},         {20, 80, 1, 200, 0, 20, 80, 200},
        {1701, 701, 1, 300, 0, 1136, 472, 200},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> record =
            e13blines::Record(c.width, c.height > 0 ? c.height : 1, c.bits, c.dpi);
        std::vector<uint8_t> copy = record;
        reinterpret_cast<KELDMemImage*>(copy.data())->height = int16_t(c.height);
        EXPECT_EQ(LoadCheckMemoryFromMem(AsImage(copy)), c.result) << c.width << "x" << c.height << "@" << c.dpi;
        if (c.result == 0) {
            EXPECT_EQ(CheckWidth, c.checkWidth) << c.dpi;
            EXPECT_EQ(CheckHeight, c.checkHeight) << c.dpi;
            EXPECT_EQ(CheckXres, c.resolution);
            EXPECT_EQ(CheckYres, c.resolution);
            EXPECT_EQ(CheckMemoryScanBytes, (CheckWidth + 7) / 8);
            ASSERT_NE(pCheckMemory, nullptr);
        } else {
            EXPECT_EQ(pCheckMemory, nullptr);
        }
        UnloadCheckMemory();
    }
}

TEST_F(OpticalFrame, ThreeHundredDpiKeepsTheOuterPixelsOfEachThreeAndMergesDroppedRows) {
    // Columns: in each group of three source pixels the first and third stay.
    TestPlane plane(48, 9, 300);
    plane.Set(0, 0);  // first of group 0 -> output pixel 0
    plane.Set(4, 0);  // middle of group 1 -> dropped
    plane.Set(8, 0);  // third of group 2 -> output pixel 5
    plane.Set(9, 1);  // row 1 is merged with row 2 into output row 1, pixel 6
    plane.Set(12, 2); // row 2: first of group 4 -> output pixel 8
    plane.Set(3, 3);  // row 3 stands alone -> output row 2, pixel 2
    plane.Set(0, 8);  // row 8, the last, stands alone -> output row 5
    ASSERT_EQ(plane.Load(), 0);
    ASSERT_EQ(CheckWidth, 32);
    ASSERT_EQ(CheckHeight, 8);
    const std::pair<int, int> inked[] = {{0, 0}, {5, 0}, {6, 1}, {8, 1}, {2, 2}, {0, 5}};
    int count = 0;
    for (int y = 0; y < CheckHeight; ++y)
        for (int x = 0; x < CheckWidth; ++x)
            count += PlaneInk(x, y);
    EXPECT_EQ(count, 6);
    for (const auto& [x, y] : inked)
        EXPECT_TRUE(PlaneInk(x, y)) << x << "," << y;
}

// The reductions pass blocks without ink by; group by group they must give the same plane, on
// records with ink here and there (blocks of paper between inked ones, odd widths and rows).
TEST_F(OpticalFrame, ReducedPlanesEqualThoseTakenGroupByGroup) {
    std::mt19937 rng(17);
    for (int dpi : {240, 300})
        for (int width : {1700, 1693, 2550, 197})
            for (uint32_t inkedPerMille : {3u, 100u, 1000u}) {
                const int height = 61 + int(rng() % 12);
                std::vector<uint8_t> bits(size_t(width + 7) / 8 * size_t(height), 0);
                for (uint8_t& b : bits)
                    if (rng() % 1000 < inkedPerMille)
                        b = uint8_t(rng() >> 5 | 1);
                const std::vector<uint8_t> record = e13blines::Record(width, height, 1, dpi, bits);
                std::vector<uint8_t> planes[2];
                for (int k = 0; k < 2; ++k) {
                    brm::micr::optical::UseReferencePaths(k == 1);
                    ASSERT_EQ(LoadCheckMemoryFromMem(AsImage(record)), 0);
                    planes[k].assign(pCheckMemory, pCheckMemory + size_t(CheckMemoryScanBytes) * size_t(CheckHeight));
                }
                brm::micr::optical::UseReferencePaths(false);
                EXPECT_TRUE(planes[0] == planes[1]) << dpi << " dpi, " << width << " wide, " << inkedPerMille
                                                    << " inked bytes per 1000";
            }
}

TEST_F(OpticalFrame, TwoHundredFortyDpiMergesTheFifthAndSixthRowOfEverySix) {
    TestPlane plane(48, 12, 240);
    for (int y = 0; y < 12; ++y)
        plane.Set(y, y);
    ASSERT_EQ(plane.Load(), 0);
    ASSERT_EQ(CheckHeight, 16); // (12 * 5 / 6 + 7) rounded down to 8
    // Rows 0-3 alone, 4+5 together, 6-9 alone, 10+11 together: ten rows hold ink.
    int rows = 0;
    for (int y = 0; y < CheckHeight; ++y) {
        bool any = false;
        for (int x = 0; x < CheckWidth; ++x)
            any = any || PlaneInk(x, y);
        rows += any;
    }
    EXPECT_EQ(rows, 10);
}

TEST_F(OpticalFrame, TheBandFollowsTheSearchArea) {
    TestPlane plane(200, 700);
    ASSERT_EQ(plane.Load(), 0);
    struct Case {
        int top, bottom, start, end;
    } cases[] = {{0, 0, 600, 700}, {-120, 0, 580, 700}, {300, 5000, 300, 700}, {-900, 0, 0, 700},
                 {50, 10, 600, 700}, {10, 20, 10, 20}};
    for (const Case& c : cases) {
        MicrSetArea(c.top, c.bottom);
        const brm::micr::optical::Band band = brm::micr::optical::CodeLineBand();
        EXPECT_EQ(band.start, c.start) << c.top << "," << c.bottom;
        EXPECT_EQ(band.end, c.end) << c.top << "," << c.bottom;
    }
}

TEST_F(OpticalFrame, AHeightLimitCutsRowsOffTheBottomOrKeepsTheTop) {
    struct Case {
        int height, limit, result;
    } cases[] = {{140, -50, 140}, {712, 600, 600}, {700, -50, 650}, {700, 0, 700}, {700, 800, 700}, {150, -50, 150},
                 {151, -50, 101}};
    for (const Case& c : cases) {
        TestPlane plane(64, c.height);
        ASSERT_EQ(plane.Load(), 0);
        brm::micr::optical::LimitHeight(c.limit);
        EXPECT_EQ(CheckHeight, c.result) << c.height << " " << c.limit;
        UnloadCheckMemory();
    }
    // With 600 of 712 rows kept the default band is rows 500 to 599.
    TestPlane plane(64, 712);
    ASSERT_EQ(plane.Load(), 0);
    brm::micr::optical::LimitHeight(600);
    const brm::micr::optical::Band band = brm::micr::optical::CodeLineBand();
    EXPECT_EQ(band.start, 500);
    EXPECT_EQ(band.end, 600);
}

TEST_F(OpticalFrame, CleaningRemovesHairlinesAndSpecklesButKeepsStrokes) {
    TestPlane plane(300, 200);
    plane.Fill(100, 20, 100, 60);  // a one-pixel vertical line above the band: untouched
    plane.Fill(50, 110, 50, 190);  // a one-pixel vertical line in the band
    plane.Fill(60, 150, 250, 150); // a one-pixel horizontal line in the band
    plane.Fill(120, 140, 124, 160); // a stroke five pixels wide crossing the line
    plane.Set(200, 170);           // a speckle
    ASSERT_EQ(plane.Load(), 0);
    CleanCheckArea(1);
    EXPECT_TRUE(PlaneInk(100, 40));
    for (int y = 112; y < 190; ++y)
        EXPECT_FALSE(PlaneInk(50, y)) << y;
    EXPECT_FALSE(PlaneInk(80, 150));
    EXPECT_FALSE(PlaneInk(200, 150));
    EXPECT_FALSE(PlaneInk(200, 170));
    for (int y = 141; y <= 160; ++y)
        for (int x = 121; x <= 123; ++x)
            EXPECT_TRUE(PlaneInk(x, y)) << x << "," << y;
    UnloadCheckMemory();

    // The plain variant clears only pixels with four paper neighbours.
    TestPlane plain(300, 200);
    plain.Set(200, 170);
    plain.Fill(60, 150, 250, 150);
    ASSERT_EQ(plain.Load(), 0);
    CleanCheckArea(0);
    EXPECT_FALSE(PlaneInk(200, 170));
    EXPECT_TRUE(PlaneInk(100, 150));
}

TEST_F(OpticalFrame, EveryReadCountsAndLeavesNoCheckMemory) {
    char line[256], confidence[256];
    std::memset(line, 'x', sizeof line);
    std::memset(confidence, 'x', sizeof confidence);
    const int ocr = iTotalChecksOCR, unocr = iTotalChecksUnOCR;

    // A failed load leaves the texts as they were.
    const std::vector<uint8_t> grey = e13blines::Record(100, 100, 8, 200);
    EXPECT_EQ(FindE13BMicrMem(AsImage(grey), line, confidence), 2);
    EXPECT_EQ(line[0], 'x');
    EXPECT_EQ(iTotalChecksOCR, ocr + 1);
    EXPECT_EQ(iTotalChecksUnOCR, unocr + 1);
    EXPECT_EQ(pCheckMemory, nullptr);

    // Four characters: nothing read, both texts empty.
    e13blines::Settings settings;
    const std::vector<uint8_t> four = e13blines::Render("1234", settings);
    EXPECT_EQ(FindE13BMicrMem(AsImage(four), line, confidence), 6);
    EXPECT_EQ(std::string(line), "");
    EXPECT_EQ(std::string(confidence), "");
    EXPECT_EQ(iTotalChecksOCR, ocr + 2);
    EXPECT_EQ(iTotalChecksUnOCR, unocr + 2);
    EXPECT_EQ(pCheckMemory, nullptr);

    // A line read counts only as a read, with or without text buffers.
    const std::vector<uint8_t> nine = e13blines::Render("123450189", settings);
    EXPECT_EQ(FindE13BMicrMem(AsImage(nine), line, confidence), 0);
    EXPECT_EQ(FindE13BMicrMem(AsImage(nine), nullptr, nullptr), 0);
    EXPECT_EQ(iTotalChecksOCR, ocr + 4);
    EXPECT_EQ(iTotalChecksUnOCR, unocr + 2);
    EXPECT_EQ(pCheckMemory, nullptr);

    // No image: refused like another depth.
    EXPECT_EQ(FindE13BMicrMem(nullptr, line, confidence), 2);
    EXPECT_EQ(iTotalChecksUnOCR, unocr + 3);
}

TEST_F(OpticalFrame, TheTurnedReaderReadsALineAlongTheTopEdgeUpsideDown) {
    e13blines::Settings settings;
    const std::string text = "102938475";
    std::vector<uint8_t> upright = e13blines::Render(text, settings);
    char line[256], confidence[256];
    ASSERT_EQ(FindE13BMicrMem(AsImage(upright), line, confidence), 0);
    const std::string expected = line, expectedConfidence = confidence;

    // The same image turned by 180 degrees: the last byte first, each byte's bits reversed.
    std::vector<uint8_t> turned = upright;
    const size_t n = upright.size() - 8;
    for (size_t k = 0; k < n; ++k) {
        uint8_t b = upright[8 + n - 1 - k], r = 0;
        for (int bit = 0; bit < 8; ++bit)
            if (b & (1 << bit))
                r = uint8_t(r | (0x80 >> bit));
        turned[8 + k] = r;
    }
    ASSERT_EQ(FindE13BMicrMemRotate180(AsImage(turned), line, confidence), 0);
    EXPECT_EQ(std::string(line), expected);
    EXPECT_EQ(std::string(confidence), expectedConfidence);
    EXPECT_EQ(pCheckMemory, nullptr);
}

TEST_F(OpticalFrame, StoredImageNamesAreCheckedBeforeAnythingIsRead) {
    char line[256] = "untouched", confidence[256] = "untouched";
    for (const char* name : {"MD:", "MD:0", "MD:x", "MD:12x", "MD:-12", "MD:1234567890123456789012345",
                             "no-such-file.tif", "md:4096"})
        EXPECT_EQ(FindE13BMicr(name, 1, 0, line, confidence), 1) << name;
    EXPECT_EQ(FindE13BMicr(nullptr, 1, 0, line, confidence), 1);
    EXPECT_EQ(std::string(line), "untouched");
    EXPECT_EQ(pCheckMemory, nullptr);
}

} // namespace
