// The scanner library's binding: loading by path, binding 135 names, and the trace of every call
// with what it shows and answers.

#include "BrenmarTestSupport.h"
#include "BrmAPI.h"
#include "EarlyLogHome.h"
#include "TempHome.h"
#include "TolvanTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <set>
#include <thread>

namespace fs = std::filesystem;

namespace pellix::test::brenmar {
namespace {

using tolvan::LogLine;
using tolvan::LogMark;

// The names the system's library does not export, as its interface lists them.
const std::set<std::string> NotExported = {
    "KELDDisplayAbout",       "KELDDisplayStatus",       "KELDCloseImageWindow",   "KELDSizeImageWindow",
    "KELDForceImageDisplay",  "KELDSetImageMultPage",    "funcLQ400GetScannerRunInfo", "PW7200SetPocket",
    "CheckEndorsementEnd",    "CheckEndorsementText",    "ReadStatistics",         "BRMTiffToBMP",
    "BRMVirtualEndorsement",  "TabrinPortCalibrate",     "BRMSetSortTable",        "IsBRMUSBScannerAvailable",
    "BRMGetDescriptorData",   "BRMMicrReSetEndorsement", "BRMMicrGetFrontImageDIB", "BRMMicrGetWidth10Inches",
    "BRMGetLastBatchCounter", "BRMUVGain",               "BRMUVTiff",              "BRMGetImageInfo",
    "BRM_LQ500_DocsEnable",   "BRM_LQ500_Sensors"};
const std::set<std::string> SubsetNames = {"KELDInit",           "KELDExit",      "KELDSetParamString",
                                           "KELDGetParam",       "KELDSetParam",  "KELDGetScannerInfo",
                                           "GetScannerType",     "BRMAPIVersion"};

class BindingTest : public TempHomeTest {
protected:
    void TearDown() override {
        m_Api.reset();
        m_Control.Detach();
    }

    fs::path Install(Driver driver, const std::string& name = "program") {
        const fs::path program = home() / name;
        InstallDriver(program, driver);
        return program / "drivers" / "libBRMAPI.so";
    }
    // Loads the binding from a fresh drivers folder and attaches to the double it loaded.
    void Load(Driver driver) {
        const fs::path path = Install(driver);
        m_Api = std::make_unique<BrmAPI>();
        ASSERT_TRUE(m_Api->LoadDrivers(path.c_str()));
        ASSERT_TRUE(m_Control.Attach(path));
    }
    std::set<std::string> Unbound() const {
        std::set<std::string> out;
        for (const char* name : BrmAPI::EntryNames())
            if (!m_Api->IsBound(name))
                out.insert(name);
        return out;
    }
    // The records after the mark with their levels relative to the first one.
    std::vector<LogLine> Records(const LogMark& mark) const {
        std::vector<LogLine> lines = mark.Since();
        if (!lines.empty()) {
            const int base = lines.front().level;
            for (LogLine& line : lines)
                line.level -= base;
        }
        return lines;
    }

    std::unique_ptr<BrmAPI> m_Api;
    DoubleControl m_Control;
};

TEST_F(BindingTest, TheLibrarysExportsBindAllButTheTwentySixItLacks) {
    Load(Driver::Exported);
    EXPECT_EQ(BrmAPI::EntryNames().size(), 135u);
    EXPECT_EQ(Unbound(), NotExported);
}

TEST_F(BindingTest, ALibraryWithEveryNameBindsAll135) {
    Load(Driver::All);
    EXPECT_TRUE(Unbound().empty());
}

TEST_F(BindingTest, ALibraryWithSomeNamesBindsExactlyThose) {
    Load(Driver::Subset);
    std::set<std::string> bound;
    for (const char* name : BrmAPI::EntryNames())
        if (m_Api->IsBound(name))
            bound.insert(name);
    EXPECT_EQ(bound, SubsetNames);
    EXPECT_EQ(m_Api->KELDStatus(), -1) << "a name the library lacks answers -1";
}

TEST_F(BindingTest, AFileThatIsNoLibraryLogsTheWarningAndBindsNothing) {
    const fs::path path = Install(Driver::NotALibrary);
    const LogMark mark(EarlyRingName());
    BrmAPI api;
    EXPECT_FALSE(api.LoadDrivers(path.c_str()));
    EXPECT_EQ(mark.Count("Warning: failed to load drivers from " + path.string()), 1u);
    for (const char* name : BrmAPI::EntryNames())
        EXPECT_FALSE(api.IsBound(name)) << name;
}

TEST_F(BindingTest, ANullPathFailsWithoutARecord) {
    const LogMark mark(EarlyRingName());
    BrmAPI api;
    EXPECT_FALSE(api.LoadDrivers(nullptr));
    EXPECT_TRUE(mark.Since().empty()) << mark.With("");
}

TEST_F(BindingTest, AFailedReloadUnloadsTheFirstLibrary) {
    Load(Driver::Exported);
    ASSERT_TRUE(m_Api->IsBound("KELDSetParam"));
    const fs::path bad = Install(Driver::NotALibrary, "other");
    EXPECT_FALSE(m_Api->LoadDrivers(bad.c_str()));
    EXPECT_FALSE(m_Api->IsBound("KELDSetParam"));
    m_Control.Do("clear");
    EXPECT_EQ(m_Api->KELDSetParam(160, 0), -1);
    EXPECT_TRUE(m_Control.Calls().empty()) << "the old library is not called";
}

TEST_F(BindingTest, ABoundCallWritesTwoRecordsAndAnUnboundOneThreeAndAnswersMinusOne) {
    Load(Driver::Subset);
    ASSERT_EQ(m_Control.Do("type 240"), 0);
    {
        const LogMark mark(EarlyRingName());
        const int result = m_Api->KELDSetParam(165, 0);
        EXPECT_EQ(result, 0);
        const std::vector<LogLine> lines = Records(mark);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].text, "-> BrmAPI::KELDSetParam(165, 0)");
        EXPECT_EQ(lines[1].text, "<- BrmAPI::KELDSetParam(165, 0) returned 0");
        EXPECT_EQ(lines[1].level, 0);
    }
    {
        const LogMark mark(EarlyRingName());
        EXPECT_EQ(m_Api->KELDEjectPocket(2, -3), -1);
        const std::vector<LogLine> lines = Records(mark);
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0].text, "-> BrmAPI::KELDEjectPocket(2, -3)");
        EXPECT_EQ(lines[1].text, "function is null.");
        EXPECT_EQ(lines[1].level, 1);
        EXPECT_EQ(lines[2].text, "<- BrmAPI::KELDEjectPocket(2, -3) returned -1");
        EXPECT_EQ(lines[2].level, 0);
    }
}

TEST_F(BindingTest, TheTracesOfTheMembersThatDifferFromTheShape) {
    Load(Driver::Subset);
    const LogMark mark(EarlyRingName());
    char* text = m_Api->KELDGetParamString(211);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "(null)");
    EXPECT_EQ(m_Api->KELDStatus(), -1);
    char line[16] = "d12345678d";
    int quality = 0, contrast = 0, status[32] = {};
    EXPECT_EQ(m_Api->BRMScan(nullptr, nullptr, nullptr, nullptr, line, &quality, &contrast, status), -1);
    EXPECT_EQ(m_Api->BRMAdjustBatchCounter(4, 1), -1);
    EXPECT_EQ(m_Api->funcLQ400SetPrint(35, 12, nullptr), -1);
    EXPECT_EQ(m_Api->KELDCompressImageGray(nullptr, nullptr, 75), -1);
    EXPECT_EQ(m_Api->funcSendPrinterString(3, nullptr, 9), -1);
    char first[] = "a", second[] = "b", third[] = "c";
    EXPECT_EQ(m_Api->KELDInitPath(first, second, third), -1);
    EXPECT_EQ(m_Api->KELDCloseImageWindow(-2), -1);
    std::vector<std::string> texts;
    for (const LogLine& record : mark.Since())
        texts.push_back(record.text);
    const std::vector<std::string> expected = {
        "-> *BrmAPI::KELDGetParamString(211)",
        "function is null.",
        "<- *BrmAPI::KELDGetParamString(211) returned (null)",
        "BrmAPI::KELDStatus() function is null.",
        "-> BrmAPI::BRMScan()",
        "function is null.",
        "MICR: d12345678d",
        "<- BrmAPI::BRMScan() returned -1",
        "-> BrmAPI::BRMAdjustBatchCounter(4, 1)",
        "function is null.",
        "BrmAPI::BRMAdjustBatchCounter(...) returned -1",
        "<- BrmAPI::BRMAdjustBatchCounter(4, 1) returned -1",
        "-> BrmAPI::funcLQ400SetPrint(35, 12, (null))",
        "function is null.",
        "<- BrmAPI::funcLQ400SetPrint(35, 12, (null)) returned -1",
        "-> BrmAPI::KELDCompressImageGray(75)",
        "function is null.",
        "<- BrmAPI::KELDCompressImageGray(75) returned -1",
        "-> BrmAPI::funcSendPrinterString(..., 9)",
        "function is null.",
        "<- BrmAPI::funcSendPrinterString(..., 9) returned -1",
        "-> BrmAPI::KELDInitPath(b, c)",
        "function is null.",
        "<- BrmAPI::KELDInitPath(b, c) returned -1",
        "-> BrmAPI::KELDCloseImageWindow(-2)",
        "function is null.",
        "<- BrmAPI::KELDCloseImageWindow(-2) returned -1",
    };
    EXPECT_EQ(texts, expected);
}

TEST_F(BindingTest, EveryTracedMemberShowsTheArgumentsOfItsRowAndNoOthers) {
    // Nothing bound: every call is entered, found null and left, without touching its buffers.
    m_Api = std::make_unique<BrmAPI>();
    BrmAPI& api = *m_Api;
    // Each number shows its position twice, each text is "t" and its position.
    std::array<std::array<char, 4>, 17> texts{};
    const auto Text = [&texts](int position) {
        char* text = texts[size_t(position)].data();
        std::snprintf(text, 4, "t%d", position);
        return text;
    };
    struct Case {
        const char* call;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"BrmAPI::KELDStatusDelay(11, 22)", [&] { api.KELDStatusDelay(11, 22); }},
        {"BrmAPI::KELDInit()", [&] { api.KELDInit(); }},
        {"BrmAPI::KELDInitPath(t2, t3)", [&] { api.KELDInitPath(Text(1), Text(2), Text(3)); }},
        {"BrmAPI::KELDExit()", [&] { api.KELDExit(); }},
        {"BrmAPI::KELDDebug(11)", [&] { api.KELDDebug(11); }},
        {"BrmAPI::KELDSetParamString(11, t2)", [&] { api.KELDSetParamString(11, Text(2)); }},
        {"*BrmAPI::KELDGetParamString(11)", [&] { api.KELDGetParamString(11); }},
        {"BrmAPI::KELDDisplayAbout()", [&] { api.KELDDisplayAbout(); }},
        {"BrmAPI::KELDDisplayStatus()", [&] { api.KELDDisplayStatus(); }},
        {"BrmAPI::KELDSetParam(11, 22)", [&] { api.KELDSetParam(11, 22); }},
        {"BrmAPI::KELDGetParam(11)", [&] { api.KELDGetParam(11); }},
        {"BrmAPI::KELDReadConfig()", [&] { api.KELDReadConfig(Text(1)); }},
        {"BrmAPI::KELDWriteConfig()", [&] { api.KELDWriteConfig(Text(1)); }},
        {"BrmAPI::KELDScan(11)", [&] { api.KELDScan(11, Text(2), Text(3), Text(4), Text(5), Text(6), Text(7)); }},
        {"BrmAPI::KELDScanMemory(11)", [&] { api.KELDScanMemory(11, Text(2), nullptr, Text(4), nullptr, Text(6), nullptr); }},
        {"BrmAPI::KELDScanGray(11)", [&] { api.KELDScanGray(11, Text(2), Text(3), Text(4), Text(5), Text(6), Text(7), 88); }},
        {"BrmAPI::KELDScanMemoryGray(11)", [&] { api.KELDScanMemoryGray(11, Text(2), nullptr, Text(4), nullptr, Text(6), nullptr, 88); }},
        {"BrmAPI::BRMScanLong()", [&] { api.BRMScanLong(Text(1), Text(2), nullptr, 44); }},
        {"BrmAPI::KELDCompressImage()", [&] { api.KELDCompressImage(Text(1), Text(2)); }},
        {"BrmAPI::KELDCompressImageGray(33)", [&] { api.KELDCompressImageGray(Text(1), Text(2), 33); }},
        {"BrmAPI::KELDCloseImageWindow(11)", [&] { api.KELDCloseImageWindow(static_cast<short>(11)); }},
        {"BrmAPI::KELDSizeImageWindow(11)", [&] { api.KELDSizeImageWindow(static_cast<short>(11)); }},
        {"BrmAPI::KELDForceImageDisplay(11)", [&] { api.KELDForceImageDisplay(11); }},
        {"BrmAPI::KELDSetImageMultPage(33)", [&] { api.KELDSetImageMultPage(Text(1), static_cast<short>(22), static_cast<short>(33)); }},
        {"BrmAPI::KELDCopyFile()", [&] { api.KELDCopyFile(Text(1), Text(2)); }},
        {"BrmAPI::KELDCombineTIFFS()", [&] { api.KELDCombineTIFFS(Text(1), Text(2)); }},
        {"BrmAPI::KELDCropFile()", [&] { api.KELDCropFile(Text(1), Text(2), static_cast<short>(33)); }},
        {"BrmAPI::KELDGetTiffPages()", [&] { api.KELDGetTiffPages(Text(1)); }},
        {"BrmAPI::KELDGetMicrLine()", [&] { api.KELDGetMicrLine(Text(1), static_cast<short>(22), Text(3), static_cast<short>(44)); }},
        {"BrmAPI::KELDSetMicrLine()", [&] { api.KELDSetMicrLine(Text(1), static_cast<short>(22), Text(3), static_cast<short>(44), Text(5)); }},
        {"BrmAPI::KELDUpdateMicrLine()", [&] { api.KELDUpdateMicrLine(Text(1), Text(2), static_cast<short>(33)); }},
        {"BrmAPI::KELDGetScannerInfo()", [&] { api.KELDGetScannerInfo(nullptr, nullptr, Text(3), Text(4), Text(5), 66); }},
        {"BrmAPI::funcLQ400SetPrint(11, 22, t3)", [&] { api.funcLQ400SetPrint(11, 22, Text(3)); }},
        {"BrmAPI::funcLQ400SetSorter(11)", [&] { api.funcLQ400SetSorter(11, nullptr, nullptr); }},
        {"BrmAPI::funcLQ400SetLoadFont(11, 22)", [&] { api.funcLQ400SetLoadFont(11, 22, nullptr); }},
        {"BrmAPI::funcLQ400ScanReadInit()", [&] { api.funcLQ400ScanReadInit(); }},
        {"BrmAPI::funcLQ400ScanRead()", [&] { api.funcLQ400ScanRead(11, nullptr, nullptr, Text(4), nullptr, Text(6), Text(7), Text(8), Text(9), 100, 110); }},
        {"BrmAPI::funcLQ400ScanReadExit()", [&] { api.funcLQ400ScanReadExit(); }},
        {"BrmAPI::funcLQ400GetScannerRunInfo()", [&] { api.funcLQ400GetScannerRunInfo(nullptr, nullptr); }},
        {"BrmAPI::KELDEjectDocument()", [&] { api.KELDEjectDocument(); }},
        {"BrmAPI::KELDEjectPocket(11, 22)", [&] { api.KELDEjectPocket(11, 22); }},
        {"BrmAPI::KELDClearDocument()", [&] { api.KELDClearDocument(); }},
        {"BrmAPI::funcSetPocket(11)", [&] { api.funcSetPocket(11); }},
        {"BrmAPI::LQ400SetPocket(11)", [&] { api.LQ400SetPocket(11); }},
        {"BrmAPI::PW7200SetPocket(11, 22)", [&] { api.PW7200SetPocket(11, 22); }},
        {"BrmAPI::funcLoadPrinterFont()", [&] { api.funcLoadPrinterFont(Text(1)); }},
        {"BrmAPI::funcSendPrinterString(..., 33)", [&] { api.funcSendPrinterString(static_cast<short>(11), Text(2), 33); }},
        {"BrmAPI::funcSetUpCallBack(11, ...)", [&] { api.funcSetUpCallBack(static_cast<unsigned long>(11), nullptr); }},
        {"BrmAPI::funcLQ200Update(11)", [&] { api.funcLQ200Update(11); }},
        {"BrmAPI::funcLQ200GetMICR(t1, 22)", [&] { api.funcLQ200GetMICR(Text(1), 22); }},
        {"BrmAPI::CheckEndorsementStart(11, 22)", [&] { api.CheckEndorsementStart(11, 22); }},
        {"BrmAPI::CheckEndorsementEnd(11)", [&] { api.CheckEndorsementEnd(11, Text(2)); }},
        {"BrmAPI::CheckEndorsementInvert(11)", [&] { api.CheckEndorsementInvert(11); }},
        {"BrmAPI::CheckEndorsementDoubleWide(11)", [&] { api.CheckEndorsementDoubleWide(11); }},
        {"BrmAPI::CheckEndorsementText(11, 22, 33, 44, 55, 66, t7, t8)", [&] { api.CheckEndorsementText(11, 22, 33, 44, 55, 66, Text(7), Text(8)); }},
        {"BrmAPI::CheckEndorsementStaticText(11, 22, t3)", [&] { api.CheckEndorsementStaticText(11, 22, Text(3)); }},
        {"BrmAPI::CheckEndorsementImage(11, 22, 33, t4)", [&] { api.CheckEndorsementImage(11, 22, 33, Text(4)); }},
        {"BrmAPI::GetScannerType()", [&] { api.GetScannerType(); }},
        {"BrmAPI::funcConvGrayImageEdgeDetectBW(33, 44)", [&] { api.funcConvGrayImageEdgeDetectBW(Text(1), Text(2), 33, 44); }},
        {"BrmAPI::funcConvGrayImageArea(44)", [&] { api.funcConvGrayImageArea(Text(1), Text(2), Text(3), 44); }},
        {"BrmAPI::funcLQ400ClearPrint(11, 22)", [&] { api.funcLQ400ClearPrint(11, 22); }},
        {"BrmAPI::BRMAPIVersion()", [&] { api.BRMAPIVersion(); }},
        {"BrmAPI::BRMAPISupportedScanners()", [&] { api.BRMAPISupportedScanners(); }},
        {"BrmAPI::KELDGetScannerSerialNumber()", [&] { api.KELDGetScannerSerialNumber(Text(1), nullptr, nullptr); }},
        {"BrmAPI::funcConvImageToFile(22, 33, 44, 55)", [&] { api.funcConvImageToFile(Text(1), 22, 33, 44, 55, Text(6)); }},
        {"BrmAPI::funcGetHistogram(22)", [&] { api.funcGetHistogram(Text(1), 22, nullptr); }},
        {"BrmAPI::KELDAPICheckDensity()", [&] { api.KELDAPICheckDensity(nullptr, nullptr); }},
        {"BrmAPI::FindE13BMicr()", [&] { api.FindE13BMicr(Text(1), 22, 33, Text(4), Text(5)); }},
        {"BrmAPI::FindE13BMicrMem()", [&] { api.FindE13BMicrMem(Text(1), Text(2), Text(3)); }},
        {"BrmAPI::FindCMC7MicrMem()", [&] { api.FindCMC7MicrMem(Text(1), Text(2), Text(3)); }},
        {"BrmAPI::VerifyMicr()", [&] { api.VerifyMicr(Text(1), Text(2), Text(3), Text(4), 55); }},
        {"BrmAPI::VerifyMicrCMC7()", [&] { api.VerifyMicrCMC7(Text(1), Text(2), Text(3), Text(4), 55); }},
        {"BrmAPI::MicrStatus()", [&] { api.MicrStatus(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }},
        {"BrmAPI::LastCheckMicrStatus()", [&] { api.LastCheckMicrStatus(); }},
        {"BrmAPI::ConvertRGBToGray()", [&] { api.ConvertRGBToGray(nullptr, nullptr, 33, 44); }},
        {"BrmAPI::KELDGraySaturate()", [&] { api.KELDGraySaturate(nullptr, 22, 33, static_cast<unsigned int>(44), static_cast<unsigned int>(55)); }},
        {"BrmAPI::SetStandardCheckSizes()", [&] { api.SetStandardCheckSizes(11, nullptr, nullptr, 44); }},
        {"BrmAPI::SetStandardCheckSizeIndex(11, 22, 33, 44, 55)", [&] { api.SetStandardCheckSizeIndex(11, 22, 33, 44, 55); }},
        {"BrmAPI::IQAStatus()", [&] { api.IQAStatus(Text(1), 22, 33, Text(4), 55, 66, 77, 88, Text(9), Text(10), Text(11), 120, 130, 140, 150, nullptr); }},
        {"BrmAPI::IQAStatusStart()", [&] { api.IQAStatusStart(Text(1), 22, 33, Text(4), 55, 66, 77, 88, Text(9), Text(10), Text(11), 120, 130, 140, 150); }},
        {"BrmAPI::IQAStatusGrayStart()", [&] { api.IQAStatusGrayStart(Text(1), 22, 33, Text(4), 55, 66, 77, 88, Text(9), Text(10), Text(11), 120, 130, 140, 150); }},
        {"BrmAPI::GetIQAStatus()", [&] { api.GetIQAStatus(11); }},
        {"BrmAPI::IQAVerifySizeDocument()", [&] { api.IQAVerifySizeDocument(nullptr, Text(2), nullptr, Text(4), 55); }},
        {"BrmAPI::IQAStatusGray()", [&] { api.IQAStatusGray(Text(1), nullptr, 33, 44, 55, 66, Text(7), Text(8), Text(9), 100, 110, 120, 130, nullptr); }},
        {"BrmAPI::BRMScan()", [&] { api.BRMScan(Text(1), Text(2), Text(3), Text(4), Text(5), nullptr, nullptr, nullptr); }},
        {"BrmAPI::BRMScanGetOCRMicr()", [&] { api.BRMScanGetOCRMicr(Text(1), Text(2)); }},
        {"BrmAPI::BRMLoadImage()", [&] { api.BRMLoadImage(Text(1), 22, Text(3), 44); }},
        {"BrmAPI::BRMTiffToBMP()", [&] { api.BRMTiffToBMP(Text(1), 22, Text(3), 44, 55); }},
        {"BrmAPI::BRMBatchPrintString()", [&] { api.BRMBatchPrintString(Text(1), static_cast<unsigned int>(22), static_cast<unsigned int>(33), 44, 55); }},
        {"BrmAPI::BRMBatchPrintBMP(t1, 22, 33, 44, 55, 66)", [&] { api.BRMBatchPrintBMP(Text(1), static_cast<unsigned int>(22), static_cast<unsigned int>(33), 44, 55, 66, 77, 88, 99, 100, Text(11)); }},
        {"BrmAPI::BRMVirtualEndorsement()", [&] { api.BRMVirtualEndorsement(Text(1), Text(2), 33, 44, 55, 66, 77, 88, 99, 100, 110, 120, Text(13)); }},
        {"BrmAPI::BRMScanVirtualEndorsement(t1, 22, 33, 44, 55)", [&] { api.BRMScanVirtualEndorsement(Text(1), static_cast<unsigned int>(22), static_cast<unsigned int>(33), 44, 55, 66, 77, 88, 99, 100, 110, 120, 130, 140, 150, Text(16)); }},
        {"BrmAPI::BRMBatchPrintLimit(11, 22)", [&] { api.BRMBatchPrintLimit(11, 22); }},
        {"BrmAPI::BRMBatchPrintNextCounter()", [&] { api.BRMBatchPrintNextCounter(); }},
        {"BrmAPI::BRMGetSinglePageSize()", [&] { api.BRMGetSinglePageSize(nullptr); }},
        {"BrmAPI::BRMCleanMode(11)", [&] { api.BRMCleanMode(11); }},
        {"BrmAPI::BRMSetFrank(11, 22, 33)", [&] { api.BRMSetFrank(11, 22, 33); }},
        {"BrmAPI::funcImage200To120()", [&] { api.funcImage200To120(Text(1), Text(2)); }},
        {"BrmAPI::funcImage300To240()", [&] { api.funcImage300To240(Text(1), Text(2)); }},
        {"BrmAPI::funcImage300To200()", [&] { api.funcImage300To200(Text(1), Text(2)); }},
        {"BrmAPI::funcImage300To100()", [&] { api.funcImage300To100(Text(1), Text(2)); }},
        {"BrmAPI::funcImage300To120()", [&] { api.funcImage300To120(Text(1), Text(2)); }},
        {"BrmAPI::funcImage200To100()", [&] { api.funcImage200To100(Text(1), Text(2)); }},
        {"BrmAPI::BRMWriteMemoryData()", [&] { api.BRMWriteMemoryData(Text(1), 22, Text(3)); }},
        {"BrmAPI::BRMScanSetSpecialDocument()", [&] { api.BRMScanSetSpecialDocument(11, 22, Text(3), Text(4), 55, 66, 77, 88); }},
        {"BrmAPI::BRMScanSetSpecialDocumentEx()", [&] { api.BRMScanSetSpecialDocumentEx(11, 22, Text(3), Text(4), 55, 66, 77, 88, 99, 100, 110, 120, 130, 140); }},
        {"BrmAPI::BRMResolveTwoPassMICR()", [&] { api.BRMResolveTwoPassMICR(Text(1), Text(2), Text(3)); }},
        {"BrmAPI::BRMDiagnosticInfo()", [&] { api.BRMDiagnosticInfo(Text(1), 22); }},
        {"BrmAPI::BRMAltBWImage()", [&] { api.BRMAltBWImage(Text(1), 22, 33, Text(4), nullptr, nullptr); }},
        {"BrmAPI::TabrinPortCalibrate(11)", [&] { api.TabrinPortCalibrate(11); }},
        {"BrmAPI::BRMSetSortTable(11, 22, 33, 44, 66)", [&] { api.BRMSetSortTable(11, 22, 33, 44, Text(5), 66); }},
        {"BrmAPI::BRMScanUV()", [&] { api.BRMScanUV(Text(1), Text(2), nullptr, 44); }},
        {"BrmAPI::BRMAdjustBatchCounter(11, 22)", [&] { api.BRMAdjustBatchCounter(11, 22); }},
        {"BrmAPI::BRMUVGain()", [&] { api.BRMUVGain(Text(1), Text(2), 33, 44, 55); }},
        {"BrmAPI::BRMUVTiff()", [&] { api.BRMUVTiff(Text(1), Text(2), 33); }},
        {"BrmAPI::BRM_LQ500_DocsEnable()", [&] { api.BRM_LQ500_DocsEnable(); }},
        {"BrmAPI::BRM_LQ500_Sensors()", [&] { api.BRM_LQ500_Sensors(nullptr); }},
    };
    ASSERT_EQ(std::size(cases), 117u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        const LogMark mark(EarlyRingName());
        c.run();
        const std::vector<LogLine> lines = mark.Since();
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines.front().text, std::string("-> ") + c.call);
        EXPECT_EQ(lines[1].text, "function is null.");
        EXPECT_EQ(lines.back().text,
                  std::string("<- ") + c.call + " returned " + (c.call[0] == '*' ? "(null)" : "-1"));
    }
}

TEST_F(BindingTest, ACallbackMaskIsTracedInFullAndPassedAsItsLow32Bits) {
    Load(Driver::Exported);
    const LogMark mark(EarlyRingName());
    m_Api->funcSetUpCallBack(4294967295ul, nullptr);
    m_Api->funcSetUpCallBack(0x100000005ul, nullptr);
    EXPECT_TRUE(mark.Has("-> BrmAPI::funcSetUpCallBack(4294967295, ...)"));
    EXPECT_TRUE(mark.Has("-> BrmAPI::funcSetUpCallBack(4294967301, ...)"));
    EXPECT_EQ(m_Control.CallsOf("funcSetUpCallBack"),
              (std::vector<std::string>{"funcSetUpCallBack(4294967295, null)", "funcSetUpCallBack(5, null)"}));
}

TEST_F(BindingTest, AnEntryPointsNullTextComesBackAsTheTextNull) {
    Load(Driver::Exported);
    char* text = m_Api->KELDGetParamString(83);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "(null)");
    ASSERT_EQ(m_Control.Do("paramstring 83 fonts/printer.fnt"), 0);
    EXPECT_STREQ(m_Api->KELDGetParamString(83), "fonts/printer.fnt");
}

TEST_F(BindingTest, TwoThreadsKeepTheirOwnNestingLevels) {
    Load(Driver::Exported);
    const LogMark mark(EarlyRingName());
    const auto calls = [this](int id) {
        for (int i = 0; i < 200; ++i)
            m_Api->KELDGetParam(id);
    };
    std::thread first(calls, 6), second(calls, 167);
    first.join();
    second.join();
    std::vector<LogLine> lines = mark.Since();
    ASSERT_EQ(lines.size(), 800u);
    const int level = lines.front().level;
    for (const LogLine& line : lines)
        EXPECT_EQ(line.level, level) << line.text;
}

} // namespace
} // namespace pellix::test::brenmar
