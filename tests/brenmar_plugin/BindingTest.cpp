// The scanner library's binding: loading by path, binding 135 names, and the trace of every call
// with what it shows and answers.

#include "BrenmarTestSupport.h"
#include "BrmAPI.h"
#include "EarlyLogHome.h"
#include "TempHome.h"
#include "TolvanTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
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
