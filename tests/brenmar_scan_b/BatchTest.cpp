// The batch interface: its keyword texts, the information numbers, start and end over a simulated
// RE240, and the numbered names of an item.

#include "Batch.h"

#include "KeldSimFixture.h"
#include "ScanText.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

class BatchInterface : public keldb::KeldSimTest {
protected:
    void SetUp() override {
        KeldSimTest::SetUp();
        brm::ResetBatchSettings();
        Identified(240);
    }
    void TearDown() override {
        brm::ResetBatchSettings();
        KeldSimTest::TearDown();
    }
    static std::string Info(int number, int size = 256) {
        char buffer[256] = {};
        brm::BRM_GetInfo(number, buffer, size);
        return buffer;
    }
};

TEST_F(BatchInterface, KeywordsIgnoreCaseButValuesKeepIt) {
    EXPECT_EQ(brm::BRM_SetParameter("ENDORSEMENTENABLED=YES\nENDORSEMENT=Paid %05d\nFilePath=/Data/Out\n"
                                    "frontTiff=Front%03d.TIF\r\n"),
              0);
    EXPECT_EQ(brm::iEndorseEnable, 1);
    EXPECT_STREQ(brm::szEndorse, "Paid %05d");
    EXPECT_STREQ(brm::szFilePath, "/Data/Out/");
    EXPECT_STREQ(brm::szFrontTiff, "Front%03d.TIF");
    char text[256];
    brm::FillEndorsement(brm::szEndorse, 7, text, sizeof text);
    EXPECT_STREQ(text, "Paid 00007");
}

TEST_F(BatchInterface, OneKeywordPerLineAndWordsArePassedCharacterByCharacter) {
    EXPECT_EQ(brm::BRM_SetParameter("INDEX=5 INCREMENT=2"), 0);
    EXPECT_EQ(brm::iScanIndex, 5);
    EXPECT_EQ(brm::iScanIndexInc, 1);
    EXPECT_EQ(brm::BRM_SetParameter("XINDEX=9"), 0);
    EXPECT_EQ(brm::iScanIndex, 9);
    // A keyword without a value does not swallow the line after it.
    EXPECT_EQ(brm::BRM_SetParameter("SORTRESET\nINDEX=3\nSPECIALRESET\r\nINCREMENT=4"), 0);
    EXPECT_EQ(brm::iScanIndex, 3);
    EXPECT_EQ(brm::iScanIndexInc, 4);
}

TEST_F(BatchInterface, ValuesOutOfRangeAreReplacedAndReported) {
    struct Case {
        const char* text;
        int result;
        int parameter;
        int value;
    };
    const Case cases[] = {
        {"DOUBLEFEED=3", -102, 7, 2},
        {"DOUBLEFEED=1", 0, 7, 1},
        {"MINIMUMWIDTH=10", 0, 192, 40},
        {"MINIMUMWIDTH=95", 0, 192, 90},
        {"SIMPLETHRESHOLDFRONT=14", -102, 11, 10},
        {"SIMPLETHRESHOLDFRONT=5", 0, 11, 5},
        {"SIMPLETHRESHOLDBACK=1", -102, 12, 8},
        {"BRMSCANSTARTCONTRAST=100", -102, 147, 450},
        {"BRMSCANENDCONTRAST=800", 0, 148, 800},
        {"BRMSCANINCCONTRAST=501", -102, 149, 150},
        {"MICRFONT=CMC7", 0, 2, 0},
        {"MICRFONT=E13B", 0, 2, 1},
        {"MICRFONT=X", 0, 2, 2},
        // Numbers saturate instead of overflowing.
        {"BRMSCANENDCONTRAST=99999999999999999999", -102, 148, 750},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(brm::BRM_SetParameter(c.text), c.result);
        EXPECT_EQ(brm::KELDGetParam(c.parameter), c.value);
    }
    EXPECT_EQ(brm::BRM_SetParameter("INDEX=99999999999999"), 0);
    EXPECT_EQ(brm::iScanIndex, INT_MAX);
    // The last failure is reported; the other keywords are applied all the same.
    EXPECT_EQ(brm::BRM_SetParameter("SCANFILE=maybe\nINDEX=0\nINCREMENT=-1\nXMLFILEFORMAT=7\nSCANFILE=ON"),
              -102);
    EXPECT_EQ(brm::iScanFile, 1);
    EXPECT_EQ(brm::iScanIndex, 1);
    EXPECT_EQ(brm::iScanIndexInc, 1);
    EXPECT_EQ(brm::iMICRFileFormat, 0);
}

TEST_F(BatchInterface, ResolutionsAndTheJpegLimit) {
    // Parameter 204 (the model has several resolutions) follows the model.
    Identified(240);
    ASSERT_EQ(brm::KELDGetParam(204), 1);
    EXPECT_EQ(brm::BRM_SetParameter("RESOLUTION=300\nJPEGRESOLUTION=240"), 0);
    EXPECT_EQ(brm::KELDGetParam(150), 240);
    EXPECT_EQ(brm::BRM_SetParameter("resolution=240\nJPEGRESOLUTION=300"), 0);
    EXPECT_EQ(brm::KELDGetParam(150), 240);
    EXPECT_NE(unsigned(brm::KELDGetParam(156)) & 0x200u, 0u);
    EXPECT_EQ(brm::BRM_SetParameter("RESOLUTION=200\nJPEGRESOLUTION=150"), -102);
    EXPECT_EQ(brm::KELDGetParam(150), 200);
    EXPECT_EQ(brm::KELDGetParam(6), 1);
    EXPECT_EQ(unsigned(brm::KELDGetParam(156)) & 0x200u, 0u);
    // Without a RESOLUTION keyword the limit is the resolution the parameters give now.
    EXPECT_EQ(brm::BRM_SetParameter("JPEGRESOLUTION=300"), 0);
    EXPECT_EQ(brm::KELDGetParam(150), 200);
    EXPECT_EQ(brm::BRM_SetParameter("RESOLUTION=250"), -102);
    EXPECT_EQ(brm::KELDGetParam(6), 1);
    Identified(220);
    ASSERT_EQ(brm::KELDGetParam(204), 0);
    EXPECT_EQ(brm::BRM_SetParameter("RESOLUTION=300"), 0);
    EXPECT_EQ(brm::KELDGetParam(6), 1);
}

TEST_F(BatchInterface, OptionBits) {
    brm::KELDSetParam(156, 0);
    EXPECT_EQ(brm::BRM_SetParameter("DESPECKLEEANBLE=1\nGROUP4FILTERENABLE=YES\nUPSIDEDOWNENABLE=maybe\n"
                                    "TWOPASSMICREANBLE=OFF"),
              0);
    EXPECT_EQ(brm::KELDGetParam(156), 0x4 | 0x10 | 0x400);
    EXPECT_EQ(brm::BRM_SetParameter("DESPECKLEEANBLE=NO"), 0);
    EXPECT_EQ(brm::KELDGetParam(156), 0x10 | 0x400);
}

TEST_F(BatchInterface, SortPatternsAndTheirLimit) {
    EXPECT_EQ(brm::BRM_SetParameter("SORTPATTERN=[3]abc+DEF\nSORTPATTERN=7X&Y\nSORTPATTERN=PLAIN"), 0);
    ASSERT_EQ(brm::iSortElements, 3);
    EXPECT_EQ(brm::pstSort[0].pocket, 3);
    EXPECT_STREQ(brm::pstSort[0].pattern, "ABC");
    EXPECT_STREQ(brm::pstSort[0].secondPart, "DEF");
    EXPECT_EQ(brm::pstSort[1].pocket, 7);
    EXPECT_STREQ(brm::pstSort[1].pattern, "X");
    EXPECT_STREQ(brm::pstSort[1].secondPart, "Y");
    EXPECT_EQ(brm::pstSort[2].pocket, 0);
    EXPECT_STREQ(brm::pstSort[2].pattern, "PLAIN");
    std::string many;
    for (int i = 0; i < 120; ++i)
        many += "SORTPATTERN=1" + std::string(40, 'P') + "+" + std::string(40, 'S') + "\n";
    EXPECT_EQ(brm::BRM_SetParameter(("SORTRESET\n" + many).c_str()), 0);
    EXPECT_EQ(brm::iSortElements, 100);
    EXPECT_EQ(std::strlen(brm::pstSort[99].pattern), 31u);
    EXPECT_EQ(std::strlen(brm::pstSort[99].secondPart), 31u);
}

TEST_F(BatchInterface, ElevenSpecialDocumentsAfterAResetFillTen) {
    std::string text = "SPECIALRESET\n";
    for (int i = 0; i < 11; ++i)
        text += "SPECIALDOCUMENTS=0210000" + std::to_string(i) + ",12345,3,40,450,1024\n";
    EXPECT_EQ(brm::BRM_SetParameter(text.c_str()), 0);
    EXPECT_EQ(brm::iSpecial, 11);
}

TEST_F(BatchInterface, InformationNumbers) {
    char small[10];
    EXPECT_EQ(brm::BRM_GetInfo(11, small, 10), -624);
    EXPECT_EQ(brm::BRM_GetInfo(11, nullptr, 64), -624);
    brm::iScanning = 1;
    char buffer[64];
    EXPECT_EQ(brm::BRM_GetInfo(11, buffer, 64), 0);
    EXPECT_STREQ(buffer, "SCANNING");
    brm::iScanning = 0;
    brm::KELDSetParam(150, 120);
    EXPECT_EQ(brm::BRM_GetInfo(20, buffer, 64), 120);
    EXPECT_STREQ(buffer, "120");
    brm::iScanIndex = 42;
    EXPECT_EQ(Info(19), "42");
    EXPECT_EQ(Info(18), "./");
    EXPECT_EQ(brm::BRM_GetInfo(12, buffer, 64), 0);
    EXPECT_EQ(brm::BRM_GetInfo(99, buffer, 64), 0);
    std::strcpy(brm::szTempMICR, "./m0000001.txt");
    EXPECT_EQ(Info(17), "./m0000001.txt");
    std::memset(buffer, 0, sizeof buffer);
    EXPECT_EQ(brm::BRM_GetInfo(17, buffer, 16), 0);
    std::strcpy(brm::szTempMICR, "./folder/m0000001.txt");
    std::memset(buffer, 0, sizeof buffer);
    EXPECT_EQ(brm::BRM_GetInfo(17, buffer, 16), -1);
    EXPECT_STREQ(buffer, "");
}

TEST_F(BatchInterface, StartAndEndOverTheScanner) {
    const uint32_t device = OpenScanner();
    (void)device;
    CloseScanner();
    EXPECT_EQ(brm::BRM_Exit(), -300);
    EXPECT_EQ(brm::BRM_InitScan(), 1);
    EXPECT_EQ(brm::BRM_InitScan(), -300);
    EXPECT_EQ(brm::KELDGetParam(167), 240);
    EXPECT_EQ(brm::KELDGetParam(160), 1);
    EXPECT_EQ(brm::KELDGetParam(7), 2);
    EXPECT_EQ(brm::KELDGetParam(11), 10);
    EXPECT_EQ(brm::KELDGetParam(12), 8);
    EXPECT_EQ(brm::KELDGetParam(108), 64);
    EXPECT_EQ(brm::KELDGetParam(109), 500);
    EXPECT_EQ(brm::iEndorseOffset, brm::KELDGetParam(209) != 0 ? 1000 : 100);
    EXPECT_STREQ(brm::KELDGetParamString(135), "NOINI");
    EXPECT_EQ(Info(2), "240");
    EXPECT_EQ(Info(1), "RE0A100000123456");
    char ready[64];
    const int status = brm::BRM_GetInfo(11, ready, 64);
    EXPECT_EQ(std::string(ready), status == 1 ? "READY TO SCAN" : status == 0 ? "READY TO FEED" : "?");
    EXPECT_EQ(brm::BRM_Exit(), 0);
    EXPECT_EQ(brm::BRM_Exit(), -300);
    EXPECT_EQ(brm::giScannerInit, 0);
}

TEST_F(BatchInterface, AnItemGetsNumberedNamesAndAFailedScanWritesNoRecord) {
    EXPECT_EQ(brm::BRM_SetParameter("SCANFILE=YES\nINDEX=1"), 0);
    char line[256] = "stale";
    // Without a scanner the scan fails: the names are built, no record is written, the number stays.
    const int result = brm::BRM_Scan1(nullptr, nullptr, nullptr, nullptr, line, nullptr, nullptr);
    EXPECT_LT(result, 0);
    EXPECT_STREQ(line, "");
    EXPECT_EQ(Info(13), "./f0000001.tif");
    EXPECT_EQ(Info(14), "./b0000001.tif");
    EXPECT_EQ(Info(15), "./f0000001.jpg");
    EXPECT_EQ(Info(16), "./b0000001.jpg");
    EXPECT_FALSE(std::filesystem::exists("m0000001.txt"));
    EXPECT_EQ(brm::iScanIndex, 1);
    // A single scan switches batch scanning and double-feed detection off.
    EXPECT_EQ(brm::KELDGetParam(160), 0);
    EXPECT_EQ(brm::KELDGetParam(7), 0);
    // A batch takes the interface's double-feed level and ends at its first failing item.
    ASSERT_EQ(brm::KELDGetParam(205), 1);
    EXPECT_EQ(brm::BRM_SetParameter("DOUBLEFEED=1"), 0);
    EXPECT_LT(brm::BRM_ScanBatch(nullptr, nullptr, nullptr, nullptr, line, nullptr, nullptr), 0);
    EXPECT_EQ(brm::KELDGetParam(160), 1);
    EXPECT_EQ(brm::KELDGetParam(7), 1);
    EXPECT_EQ(brm::iScanning, 0);
    EXPECT_EQ(brm::iScanIndex, 1);
    // A batch on a model that does not scan in batches is a single scan and leaves none running.
    Identified(215);
    ASSERT_EQ(brm::KELDGetParam(205), 0);
    EXPECT_LT(brm::BRM_ScanBatch(nullptr, nullptr, nullptr, nullptr, line, nullptr, nullptr), 0);
    EXPECT_EQ(brm::iScanning, 0);
    EXPECT_EQ(brm::KELDGetParam(7), 0);
}

TEST_F(BatchInterface, NamesAreBoundedAndPatternsAreNeverFormats) {
    char name[256];
    brm::BuildBatchName("./a%s/", "p%n", "f%07d.tif", 12, name, sizeof name);
    EXPECT_STREQ(name, "./a%s/p%nf0000012.tif");
    brm::BuildBatchName("./", "", "%s%n%d%d%%.tif", 3, name, sizeof name);
    EXPECT_STREQ(name, "./%s%n3%d%.tif");
    brm::BuildBatchName("./", "x", "", 3, name, sizeof name);
    EXPECT_STREQ(name, "");
    const std::string folder(250, 'd');
    EXPECT_EQ(brm::BuildBatchName(folder.c_str(), "prefix", "%07d", 1, name, sizeof name), 255u);
    EXPECT_EQ(std::strlen(name), 255u);
}

} // namespace
