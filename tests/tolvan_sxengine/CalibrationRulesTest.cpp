// The calibration's searches, scans, tables and diagnostic files on captures built in memory.

#include "FifoReleaser.h"
#include "ImageCalib.h"
#include "OsTestSupport.h"
#include "TempHome.h"
#include "cmn_images.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace SXEngine;

namespace {

// A capture as the device delivers it: header, grey palette, then one row per sensor pixel.
std::vector<unsigned char> Capture(unsigned int width, unsigned int height,
                                   const std::function<unsigned char(unsigned int, unsigned int)>& pixel) {
    std::vector<unsigned char> dib(calib::kDibHeader + size_t(width) * height);
    auto* header = reinterpret_cast<tagBITMAPINFOHEADER*>(dib.data());
    header->biSize = 40;
    header->biWidth = int32_t(width);
    header->biHeight = int32_t(height);
    header->biPlanes = 1;
    header->biBitCount = 8;
    header->biSizeImage = width * height;
    for (unsigned int row = 0; row < height; ++row)
        for (unsigned int column = 0; column < width; ++column)
            dib[calib::kDibHeader + size_t(row) * width + column] = pixel(row, column);
    return dib;
}

TEST(CalibrationSearch, OffsetSearchMovesItsBoundsAndEntersTheFinePhase) {
    struct Case {
        int count, offset, lower, upper;
        bool fine;
        calib::OffsetSearch::Verdict verdict;
        int nextOffset;
    } cases[] = {
        {26, 0, -255, 255, false, calib::OffsetSearch::Continue, 127},  // too many dark pixels: bound below
        {11, 0, -255, 255, false, calib::OffsetSearch::Continue, -127}, // too few: bound above, truncated to 0
        {12, 0, -255, 255, false, calib::OffsetSearch::Continue, 1},    // the window starts the fine phase
        {25, 5, -255, 255, false, calib::OffsetSearch::Continue, 6},
        {0, 7, 6, 8, false, calib::OffsetSearch::Done, 7},              // bounds met and nothing at 0
        {3, 254, 0, 255, true, calib::OffsetSearch::Continue, 255},
        {3, 255, 0, 255, true, calib::OffsetSearch::Failed, 255},      // never wraps past the range
        {0, 40, 0, 255, true, calib::OffsetSearch::Done, 40},
    };
    for (const Case& c : cases) {
        calib::OffsetSearch search;
        search.offset = c.offset;
        search.lower = c.lower;
        search.upper = c.upper;
        search.fine = c.fine;
        EXPECT_EQ(c.verdict, search.step(c.count)) << c.count << " at " << c.offset;
        EXPECT_EQ(c.nextOffset, search.offset) << c.count << " at " << c.offset;
    }
    calib::OffsetSearch moved;
    moved.step(26);
    EXPECT_EQ(0, moved.lower);
    calib::OffsetSearch movedDown;
    movedDown.step(11);
    EXPECT_EQ(0, movedDown.upper);
    calib::OffsetSearch fine;
    fine.step(12);
    EXPECT_TRUE(fine.fine);
}

TEST(CalibrationSearch, MicrOffsetStopsInsideItsWindow) {
    struct Case {
        int mean;
        bool done;
        int lower, upper;
    } cases[] = {
        {-1290, true, -255, 255}, {-1310, true, -255, 255}, {-1289, false, -255, 40}, {-1311, false, 40, 255}};
    for (const Case& c : cases) {
        calib::MicrSearch search;
        search.offset = 40;
        EXPECT_EQ(c.done, search.step(c.mean)) << c.mean;
        EXPECT_EQ(c.lower, search.lower) << c.mean;
        EXPECT_EQ(c.upper, search.upper) << c.mean;
        if (c.done) {
            EXPECT_EQ(40, search.offset);
        }
    }
    calib::MicrSearch met;
    met.offset = 10;
    met.lower = 9;
    met.upper = 255;
    EXPECT_TRUE(met.step(-1000)) << "bounds that have met end the search";
    EXPECT_EQ(10, met.offset);
}

TEST(CalibrationSearch, DarkMeanSearchOfTheStandardModel) {
    calib::DarkMeanSearch above;
    EXPECT_EQ(calib::DarkMeanSearch::Continue, above.step(13));
    EXPECT_EQ(0, above.upper);
    EXPECT_EQ(-127, above.offset);
    calib::DarkMeanSearch below;
    EXPECT_EQ(calib::DarkMeanSearch::Continue, below.step(7));
    EXPECT_EQ(127, below.offset);
    for (int mean : {8, 12}) {
        calib::DarkMeanSearch inside;
        EXPECT_EQ(calib::DarkMeanSearch::Done, inside.step(mean));
    }
    calib::DarkMeanSearch stuck;
    stuck.lower = 3;
    stuck.upper = 5;
    stuck.offset = 4;
    EXPECT_EQ(calib::DarkMeanSearch::Failed, stuck.step(20));
}

TEST(CalibrationSearch, SurveyAndUniformityThresholds) {
    EXPECT_FALSE(calib::SurveyAccepts(71, 100));
    EXPECT_TRUE(calib::SurveyAccepts(72, 100));
    EXPECT_FALSE(calib::SurveyAccepts(100, 29));
    EXPECT_TRUE(calib::SurveyAccepts(100, 30));
    EXPECT_FALSE(calib::UniformityAccepts(49));
    EXPECT_TRUE(calib::UniformityAccepts(50));
    unsigned int percent = 7;
    EXPECT_FALSE(calib::Uniformity(0, 0, &percent)) << "a black profile has no uniformity";
    EXPECT_EQ(7u, percent);
    ASSERT_TRUE(calib::Uniformity(200, 149, &percent));
    EXPECT_EQ(25u, percent);
}

TEST(CalibrationTables, FlashTableIdsOfSidesAndColours) {
    struct Case {
        unsigned char side, colour;
        unsigned int id;
    } cases[] = {{0, 0, 2}, {1, 0, 3}, {0, 1, 4}, {0, 2, 5}, {0, 3, 6}, {0, 4, 7},
                 {1, 1, 8}, {1, 2, 9}, {1, 3, 10}, {1, 4, 11}, {0, 9, 2}, {7, 9, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(c.id, CImageCalib::GetFpgaFlashTableID(c.side, c.colour)) << int(c.side) << "," << int(c.colour);
}

TEST(CalibrationTables, RecordsCarryThirdsSinglesGainsAndSignedOffsets) {
    const unsigned char gains[3] = {40, 41, 0};
    // front Red, Green, Blue, IR, then rear
    const unsigned char lights[8] = {100, 90, 80, 70, 101, 91, 81, 71};
    const int offsets[3] = {-255, 0, 25};
    unsigned char records[5][33];
    calib::BuildCalibrationRecords(gains, lights, offsets, records);
    const unsigned char w3[8] = {33, 33, 30, 30, 27, 26, 62, 62};
    for (unsigned int k = 0; k < 3; ++k)
        EXPECT_EQ(0, std::memcmp(records[0] + 8 * k, w3, 8)) << "White phase " << k;
    const unsigned char red[8] = {101, 100, 0, 0, 0, 0, 62, 62};
    const unsigned char green[8] = {0, 0, 91, 90, 0, 0, 62, 62};
    const unsigned char blue[8] = {0, 0, 0, 0, 81, 80, 62, 62};
    EXPECT_EQ(0, std::memcmp(records[1], red, 8));
    EXPECT_EQ(0, std::memcmp(records[1] + 8, green, 8));
    EXPECT_EQ(0, std::memcmp(records[1] + 16, blue, 8));
    EXPECT_EQ(0, std::memcmp(records[2] + 8, red, 8)) << "red drop-out";
    EXPECT_EQ(0, std::memcmp(records[3] + 8, green, 8)) << "green drop-out";
    EXPECT_EQ(0, std::memcmp(records[4] + 8, blue, 8)) << "blue drop-out";
    EXPECT_EQ(0, std::memcmp(records[4], w3, 8));
    const unsigned char tail[9] = {40, 41, 0, 255, 1, 0, 0, 25, 0};
    for (unsigned int r = 0; r < 5; ++r)
        EXPECT_EQ(0, std::memcmp(records[r] + 24, tail, 9)) << "record " << r;
}

class CalibrationCaptures : public pellix::test::TempHomeTest {
protected:
    void SetUp() override {
        std::filesystem::create_directories(home() / "Documents" / "ImageCalibResults");
        calib = std::make_unique<CImageCalib>(nullptr, nullptr);
    }
    std::unique_ptr<CImageCalib> calib;
};

TEST_F(CalibrationCaptures, ScansReadTheirOwnColumnsAndRows) {
    // Columns 1024.. are 200, the quarter 512..1023 is 100, the rest 0; rows 0..15 hold 255.
    auto dib = Capture(2048, 1280, [](unsigned int row, unsigned int column) -> unsigned char {
        if (row < 16 && column >= 1024)
            return 255;
        return column >= 1024 ? 200 : column >= 512 ? 100 : 0;
    });
    _tagResults r;
    int max = -1, min = -1;
    ASSERT_EQ(1u, calib->ImageScan(dib.data(), 0, 8, 201, &r, &max, &min));
    EXPECT_EQ(200, max) << "rows 0 to 15 are not scanned";
    EXPECT_EQ(200, min);
    EXPECT_EQ(200, r.whiteMean);
    EXPECT_EQ(0, r.whitePercent);
    ASSERT_EQ(1u, calib->ImageScanNEW(dib.data(), 0, 8, 100, &r, &max, &min));
    EXPECT_EQ(100, max);
    EXPECT_EQ(100, min);
    EXPECT_EQ(100, r.whitePercent);
    // The profile averages columns 512..1535: half 100, half 200 (255 in the first rows' right half).
    EXPECT_EQ(150, CImageCalib::ProfileValue(dib.data(), 500));
    EXPECT_EQ(177, CImageCalib::ProfileValue(dib.data(), 3));
}

TEST_F(CalibrationCaptures, PercentagesAreWholeNumbers) {
    // 1264 x 1024 scanned pixels, 5 of them at the threshold.
    auto dib = Capture(2048, 1280, [](unsigned int row, unsigned int column) -> unsigned char {
        return row == 100 && column >= 1024 && column < 1029 ? 250 : 10;
    });
    _tagResults r;
    int max = 0, min = 0;
    ASSERT_EQ(1u, calib->ImageScan(dib.data(), 0, 8, 250, &r, &max, &min));
    EXPECT_EQ(0, r.whitePercent);
    EXPECT_EQ(250, max);
    ASSERT_EQ(1u, calib->ImageScan(dib.data(), 1, 10, 250, &r, &max, &min));
    EXPECT_EQ(99, r.blackPercent);
    EXPECT_EQ(10, r.blackMean);
}

TEST_F(CalibrationCaptures, BlackCountSkipsTheFirstFifteenPixels) {
    auto dib = Capture(64, 1280, [](unsigned int row, unsigned int) -> unsigned char { return row < 20 ? 0 : 9; });
    int count = -1;
    ASSERT_EQ(1u, calib->BlackImageScan(dib.data(), 0, &count, nullptr, nullptr));
    EXPECT_EQ(5, count);
    int max = 0, min = 0;
    ASSERT_EQ(1u, calib->GetMinMaxFromCISProfile(dib.data(), &max, &min, 18, 0));
    EXPECT_EQ(9, max);
    EXPECT_EQ(0, min);
}

TEST_F(CalibrationCaptures, CapturesTheScansCannotDivideOverAreRefused) {
    struct Case {
        unsigned int width, height;
        bool scan, scanNew;
    } cases[] = {{64, 16, false, true}, {64, 17, true, true}, {64, 1281, false, false}, {3, 100, false, false}};
    for (const Case& c : cases) {
        auto dib = Capture(c.width, c.height, [](unsigned int, unsigned int) -> unsigned char { return 50; });
        _tagResults r;
        int max = 0, min = 0;
        EXPECT_EQ(c.scan ? 1u : 0u, calib->ImageScan(dib.data(), 0, 8, 200, &r, &max, &min)) << c.width << "x" << c.height;
        EXPECT_EQ(c.scanNew ? 1u : 0u, calib->ImageScanNEW(dib.data(), 0, 8, 200, &r, &max, &min))
            << c.width << "x" << c.height;
    }
    std::vector<unsigned char> empty(calib::kDibHeader, 0);
    int count = 0;
    EXPECT_EQ(0u, calib->BlackImageScan(empty.data(), 0, &count, nullptr, nullptr));
}

TEST_F(CalibrationCaptures, BlackTableEntriesStayWithinSixBits) {
    auto dib = Capture(16, 1280, [](unsigned int row, unsigned int) -> unsigned char { return row == 0 ? 200 : row % 50; });
    char table[1280];
    int length = 1280, sum = 0;
    ASSERT_EQ(1u, calib->ImageCompensation(dib.data(), table, &length, &sum, 0));
    EXPECT_EQ(63, table[0]);
    EXPECT_EQ(49, table[49]);
    ASSERT_EQ(1u, calib->ApplyCompensation(dib.data(), table, &length));
    EXPECT_EQ(137, dib[calib::kDibHeader]) << "200 less its entry 63";
    EXPECT_EQ(0, dib[calib::kDibHeader + 49 * 16]);
}

TEST_F(CalibrationCaptures, RgbwAnalysisAlignsOnTheFirstRow) {
    // Front capture whose first-row pixels are 3, 5, 6, ...: the White phase starts at column 2 and is
    // followed by Blue, Green, Red. Each phase k reads 40 + 20 k in every other row.
    const unsigned int width = 42;
    auto dib = Capture(width, 1280, [](unsigned int row, unsigned int column) -> unsigned char {
        if (row == 0)
            return column == 0 ? 3 : column == 1 ? 5 : 6;
        return column < 2 ? 0 : (unsigned char)(40 + 20 * ((column - 2) % 4));
    });
    unsigned int start = 0, groups = 0;
    ASSERT_TRUE(calib::RgbwColumns(dib.data(), &start, &groups));
    EXPECT_EQ(2u, start);
    EXPECT_EQ(9u, groups) << "ten whole groups, the last left out";
    std::vector<unsigned char> tables(4 * 1280);
    int length = 4 * 1280;
    ASSERT_EQ(1u, calib->ImageGainCompensationRGBW(1, dib.data(), tables.data(), &length, 255));
    // Tables in the order Red, Green, Blue, White; gains 255/100, 255/80, 255/60, 255/40 beyond 1.984
    // all read as the top code of the table.
    const unsigned int row = 300;
    EXPECT_EQ(63, tables[0 * 1280 + row]) << "Red from phase 3 (100)";
    EXPECT_EQ(63, tables[3 * 1280 + row]) << "White from phase 0 (40)";
    EXPECT_EQ(0, tables[0 * 1280 + 5]) << "rows below 8 keep code 0";
    std::ifstream white(home() / "Documents" / "ImageCalibResults" / "CISProfileFrontCompWhite0.txt");
    std::vector<int> means;
    for (int v; white >> v;)
        means.push_back(v);
    ASSERT_EQ(1280u, means.size());
    EXPECT_EQ(40, means[row]);
    std::ifstream red(home() / "Documents" / "ImageCalibResults" / "CISProfileFrontCompRed0.txt");
    means.clear();
    for (int v; red >> v;)
        means.push_back(v);
    ASSERT_EQ(1280u, means.size());
    EXPECT_EQ(100, means[row]);
    EXPECT_EQ(0, means[7]);

    auto narrow = Capture(9, 64, [](unsigned int, unsigned int) -> unsigned char { return 1; });
    EXPECT_FALSE(calib::RgbwColumns(narrow.data(), &start, &groups)) << "no whole group after the start";
    EXPECT_EQ(0u, calib->ImageGainCompensationRGBW(0, narrow.data(), tables.data(), &length, 255));
}

TEST_F(CalibrationCaptures, GainTablesBringEachPixelToFullScale) {
    auto dib = Capture(16, 64, [](unsigned int row, unsigned int) -> unsigned char { return row < 32 ? 255 : 170; });
    calib->fpgaUtils().SetCompGainLUT(COMP_GAIN_LUT_1_2, 64);
    unsigned char table[64];
    int length = 64;
    ASSERT_EQ(1u, calib->ImageGainCompensation(dib.data(), table, &length, 255));
    EXPECT_EQ(0, table[3]);
    EXPECT_EQ(0, table[20]) << "gain 1.0";
    EXPECT_EQ(32, table[40]) << "gain 1.5";
    ASSERT_EQ(1u, calib->ApplyGainCompensation(dib.data(), table, length));
    EXPECT_EQ(255, dib[calib::kDibHeader + 40 * 16]);
    EXPECT_EQ(255, dib[calib::kDibHeader + 10 * 16]);
}

TEST_F(CalibrationCaptures, DiagnosticFilesAreOwnerOnly) {
    char table[2] = {char(0xE7), 5};
    char name[] = "Black";
    ASSERT_EQ(1u, calib->SaveCompensationText(0, table, 2, name, 1));
    ASSERT_EQ(1u, calib->SaveCompensationText(1, table, 2, name, 0));
    const auto folder = home() / "Documents" / "ImageCalibResults";
    std::ifstream rear(folder / "RearTableBlack.txt"), front(folder / "FrontTableBlack.txt");
    std::string a, b, c, d;
    rear >> a >> b;
    front >> c >> d;
    EXPECT_EQ("-25", a);
    EXPECT_EQ("231", c);
    auto dib = Capture(8, 20, [](unsigned int row, unsigned int) -> unsigned char { return (unsigned char)row; });
    ASSERT_EQ(1u, calib->SaveBitmapOnDisk(0, dib.data(), "RearColor0"));
    ASSERT_EQ(1u, calib->SaveCISProfile(dib.data(), "RearColor0"));
    for (const char* file : {"RearTableBlack.txt", "FrontTableBlack.txt", "RearColor0.bmp", "CISProfileRearColor0.txt"}) {
        struct stat st = {};
        ASSERT_EQ(0, ::stat((folder / file).c_str(), &st)) << file;
        EXPECT_EQ(0600u, st.st_mode & 0777) << file;
    }
}

// Diagnostic files planted as pipes: each saver answers within a second as for a file that cannot be
// created, and the pipe stays a pipe.
TEST_F(CalibrationCaptures, DiagnosticFilesThatArePipesAreSkippedAtOnce) {
    const auto folder = home() / "Documents" / "ImageCalibResults";
    auto dib =
        Capture(8, 20, [](unsigned int row, unsigned int) -> unsigned char { return (unsigned char)row; });
    char table[2] = {1, 2};
    char tableName[] = "Pipe";
    char bufferName[] = "PipeBuffer";
    struct Case {
        const char* file;
        std::function<unsigned long()> save;
        unsigned long expected;
    };
    const Case cases[] = {
        {"RearTablePipe.txt", [&] { return calib->SaveCompensationText(0, table, 2, tableName, 0); }, 0},
        {"PipeBuffer.txt", [&] { return calib->SaveBuffer(dib.data(), 4, bufferName, 0); }, 0},
        {"PipeImage.bmp", [&] { return calib->SaveBitmapOnDisk(0, dib.data(), "PipeImage"); }, 0},
        {"CISProfilePipeProfile.txt", [&] { return calib->SaveCISProfile(dib.data(), "PipeProfile"); }, 1},
    };
    for (const Case& c : cases) {
        const auto pipe = folder / c.file;
        ASSERT_EQ(0, ::mkfifo(pipe.c_str(), 0600)) << c.file;
        unsigned long result = 7;
        EXPECT_TRUE(pellix::test::AnswersWithinASecond(pipe, [&] { result = c.save(); })) << c.file;
        EXPECT_EQ(c.expected, result) << c.file;
        EXPECT_TRUE(std::filesystem::is_fifo(pipe)) << c.file;
    }
}

TEST_F(CalibrationCaptures, LightComponentsSetTheirLedsAndTables) {
    const unsigned char lights[8] = {100, 90, 80, 70, 101, 91, 81, 71};
    struct Case {
        unsigned char component;
        const char* name;
        unsigned char leds[8];
        unsigned int ids[3];
    } cases[] = {
        {0, "White", {33, 33, 30, 30, 26, 27, 0, 0}, {2, 3, 0}},
        {9, "White", {33, 33, 30, 30, 26, 27, 0, 0}, {2, 3, 0}},
        {1, "Red", {100, 101, 0, 0, 0, 0, 0, 0}, {4, 8, 1}},
        {4, "IR", {0, 0, 0, 0, 0, 0, 70, 71}, {7, 11, 4}},
        {5, "RGBW", {100, 101, 90, 91, 80, 81, 0, 0}, {4, 8, 1}},
    };
    for (const Case& c : cases) {
        unsigned int ids[12] = {};
        char name[16] = {};
        calib->SetLightComponents(c.component, const_cast<unsigned char*>(lights), ids, name);
        EXPECT_STREQ(c.name, name);
        EXPECT_EQ(0, std::memcmp(c.leds, calib->leds(), 8)) << c.name;
        EXPECT_EQ(0, std::memcmp(c.ids, ids, sizeof c.ids)) << c.name;
        if (c.component == 5) {
            const unsigned int all[12] = {4, 8, 1, 5, 9, 2, 6, 10, 3, 2, 3, 0};
            EXPECT_EQ(0, std::memcmp(all, ids, sizeof all));
        }
    }
}

} // namespace
