// The driver interface's own operations, the text copy shared by the exports and the directory
// setters, in process.

#include "PellixDLL/CurrentDirectorySetter.h"
#include "PellixDLL/DllDirectorySetter.h"
#include "PellixDLL/PellixReturnValues.h"
#include "RingReader.h"
#include "SharedMemoryCleanup.h"
#include "TempHome.h"
#include "TestDriver.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>

using namespace pellix::test;

TEST(DriverInterfaceConversions, NumbersOfTheInterfaceMapOntoEnumerationsComparedAsUnsigned) {
    TestDriverScript script;
    TestDriver driver(script);
    struct Case {
        long value;
        PellixSides side;
        PellixBlipTypes blip;
        PellixFeedModes mode;
        PellixFeedSources source;
        PellixImageColorTypes colour;
    };
    const auto unknownSource = static_cast<PellixFeedSources>(-1);
    const auto unknownColour = static_cast<PellixImageColorTypes>(-1);
    const Case cases[] = {
        {0, TransportFront, TransportNoBlip, TransportFeedModeNormal, FeedSourceMainHopper,
         ImageColorTypeBitonal},
        {1, TransportRear, TransportItemBlip, TransportFeedModeReadAndKey, FeedSourceMergeHopper,
         ImageColorTypeGrayscale},
        {2, TransportRear, TransportBatchBlip, TransportFeedModeNormal, FeedSourceManualDrop,
         ImageColorTypeColor},
        {3, TransportRear, TransportNoBlip, TransportFeedModeNormal, FeedSourceCardScanner,
         ImageColorTypeUltraviolet},
        {5, TransportRear, TransportNoBlip, TransportFeedModeNormal, FeedSourceCardMSR,
         ImageColorTypeGrayscaleUV},
        {6, TransportRear, TransportNoBlip, TransportFeedModeNormal, unknownSource, unknownColour},
        {-1, TransportRear, TransportNoBlip, TransportFeedModeNormal, unknownSource, unknownColour},
        {4294967296L, TransportRear, TransportNoBlip, TransportFeedModeNormal, unknownSource, unknownColour},
        {LONG_MIN, TransportRear, TransportNoBlip, TransportFeedModeNormal, unknownSource, unknownColour},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(driver.LongToPellixSide(c.value), c.side) << c.value;
        EXPECT_EQ(driver.LongToPellixBlipType(c.value), c.blip) << c.value;
        EXPECT_EQ(driver.LongToPellixFeedMode(c.value), c.mode) << c.value;
        EXPECT_EQ(driver.LongToPellixFeedSource(c.value), c.source) << c.value;
        EXPECT_EQ(driver.LongToPellixImageColorType(c.value), c.colour) << c.value;
    }
}

TEST(DriverInterfaceTexts, NameTextsOfTheDriverInterface) {
    TestDriverScript script;
    TestDriver driver(script);
    EXPECT_STREQ(driver.GetBeforeUpstreamDataString(true), "NeededBeforeUpstreamData");
    EXPECT_STREQ(driver.GetBeforeUpstreamDataString(false), "NotNeededBeforeUpstreamData");
    EXPECT_STREQ(driver.GetBoolString(true), "true");
    EXPECT_STREQ(driver.GetBoolString(false), "false");
    const std::pair<int, const char*> files[] = {{-1, "None"},
                                                 {0, "FIM"},
                                                 {1, "FI2"},
                                                 {2, "RIM"},
                                                 {3, "RI2"},
                                                 {4, "StorageFileType Unknown"},
                                                 {-2, "StorageFileType Unknown"}};
    for (const auto& [type, text] : files)
        EXPECT_STREQ(driver.GetStorageFileTypeString(static_cast<StorageFileTypes>(type)), text) << type;
    std::string call = "Foo(int)";
    std::string bare = "Foo";
    std::string empty;
    EXPECT_EQ(driver.GetMethodNameFromString(call), "Foo");
    EXPECT_EQ(driver.GetMethodNameFromString(bare), "Foo");
    EXPECT_EQ(driver.GetMethodNameFromString(empty), "");
    EXPECT_EQ(driver.GetFeedMode(), TransportFeedModeNormal);
    EXPECT_EQ(driver.PellixAPIInterfaceBase::GetFeedMode(), TransportFeedModeNormal);
    EXPECT_EQ(driver.GetPreviousState(), static_cast<PellixTransportStates>(-1));
    driver.SetPreviousState(TransportFeeding);
    EXPECT_EQ(driver.GetPreviousState(), TransportFeeding);
}

TEST(DriverInterfaceFolders, TheDataFolderIsTheApplicationsWhileShutDownAndThePluginsOtherwise) {
    TestDriverScript script;
    TestDriver driver(script);
    driver.SetPluginDataFolder("/plugin/data");
    ASSERT_TRUE(driver.SetApplicationSpecifiedDataDirectory("/app/data"));
    const std::pair<int, const char*> states[] = {{-1, "/app/data"},
                                                  {TransportShutDown, "/app/data"},
                                                  {TransportStartingUp, "/app/data"},
                                                  {TransportShuttingDown, "/app/data"},
                                                  {TransportChangeOptions, "/plugin/data"},
                                                  {TransportReadyToFeed, "/plugin/data"},
                                                  {TransportFeeding, "/plugin/data"},
                                                  {TransportCleaning, "/plugin/data"}};
    for (const auto& [state, folder] : states) {
        driver.SetState(static_cast<PellixTransportStates>(state));
        EXPECT_EQ(driver.GetApplicationSpecifiedDataDirectory(), folder) << state;
    }
}

class SaveLogToFile : public TempHomeTest {
protected:
    void SetUp() override {
        WriteFile(home() / "Quandor/Logging/Pellix/Pellix.ini", "[Logging]\nName=" + m_Ring.str() + "\n");
    }
    ScopedRingName m_Ring{"PxSave"};
};

TEST_F(SaveLogToFile, WritesTheRingNamedByTheLoggingIniAndClearsItOnlyWhenAsked) {
    QDR::Logging::CoreSharedLogger shared(m_Ring.c_str(), 1000, 256);
    QDR::Logging::CoreLogger log(&shared);
    log.Log("line one");
    TestDriverScript script;
    TestDriver driver(script);
    driver.UseLog(&log);

    std::filesystem::path kept = home() / "kept.log";
    ASSERT_EQ(driver.SaveLogToFileEx(kept.c_str(), false), PellixReturn_Success);
    std::string text = ReadFile(kept);
    EXPECT_NE(text.find(" line one\n"), std::string::npos);
    EXPECT_NE(text.find("-> PellixAPIInterfaceBase::SaveLogToFileEx(" + kept.string() + ", false)"),
              std::string::npos);
    EXPECT_TRUE(RingReader(m_Ring.str()).HasLine(" line one"));

    std::filesystem::path cleared = home() / "cleared.log";
    ASSERT_EQ(driver.SaveLogToFileEx(cleared.c_str(), true), PellixReturn_Success);
    EXPECT_FALSE(RingReader(m_Ring.str()).HasLine(" line one"));
    EXPECT_TRUE(RingReader(m_Ring.str())
                    .HasLine("<- PellixAPIInterfaceBase::SaveLogToFileEx(" + cleared.string() +
                             ", true) returned PellixReturn_Success"));

    std::filesystem::path missing = home() / "missing" / "x.log";
    log.Log("line two");
    EXPECT_EQ(driver.SaveLogToFileEx(missing.c_str(), true), PellixReturn_ErrorWritingToFile);
    EXPECT_TRUE(RingReader(m_Ring.str()).HasLine(" line two")) << "a failed save leaves the ring as it was";
}

TEST_F(SaveLogToFile, AnEmptyRingStillGivesTheFileAskedFor) {
    QDR::Logging::CoreSharedLogger shared(m_Ring.c_str(), 1000, 256);
    TestDriverScript script;
    TestDriver driver(script); // no log: the save itself writes no record
    std::filesystem::path file = home() / "empty.log";
    EXPECT_EQ(driver.SaveLogToFileEx(file.c_str(), false), PellixReturn_Success);
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
    EXPECT_EQ(driver.SaveLogToFileEx((home() / "missing" / "x.log").c_str(), false),
              PellixReturn_ErrorWritingToFile);
}

TEST(CopyStrToRetBuffer, CopiesWhatFitsAndAnswersWhetherAllOfItDid) {
    struct Case {
        std::string text;
        long length;
        long code;
        std::string copied;
    };
    const Case cases[] = {{"0123456789", 11, 0, "0123456789"},
                          {"0123456789", 10, 5, "012345678"},
                          {"0123456789", 1, 5, ""},
                          {"", 1, 0, ""},
                          {"", 5, 0, ""},
                          {"abc", 64, 0, "abc"}};
    for (const Case& c : cases) {
        std::vector<char> buffer(80, 'x');
        EXPECT_EQ(CopyStrToRetBuffer(c.text, buffer.data(), c.length), c.code) << c.text << " " << c.length;
        EXPECT_EQ(std::string(buffer.data()), c.copied);
        for (long i = static_cast<long>(c.copied.size()); i < c.length; ++i)
            ASSERT_EQ(buffer[i], '\0');
        EXPECT_EQ(buffer[c.length], 'x');
    }
    std::vector<char> untouched(4, 'x');
    EXPECT_EQ(CopyStrToRetBuffer("abc", untouched.data(), 0), 5);
    EXPECT_EQ(std::string(untouched.begin(), untouched.end()), "xxxx");
    EXPECT_EQ(CopyStrToRetBuffer("abc", nullptr, 10), 6);
}

TEST(DirectorySetters, LogTheirLifeWithTheFolderAndChangeNoFolder) {
    ScopedRingName ring("PxDirs");
    QDR::Logging::CoreSharedLogger shared(ring.c_str(), 1000, 256);
    QDR::Logging::CoreLogger log(&shared);
    std::filesystem::path before = std::filesystem::current_path();
    {
        QDR::PellixDll::CurrentDirectorySetter current("/opt/x", log);
        QDR::PellixDll::DllDirectorySetter dll("/opt/x", log);
        log.Log("Calling LoadLibrary(/opt/x/A.plugin)");
        EXPECT_EQ(std::filesystem::current_path(), before);
    }
    EXPECT_EQ(std::filesystem::current_path(), before);

    const std::vector<std::string> expected = {
        "-> QDR::PellixDll::CurrentDirectorySetter::CurrentDirectorySetter(/opt/x)",
        "<- QDR::PellixDll::CurrentDirectorySetter::CurrentDirectorySetter(/opt/x)",
        "-> QDR::PellixDll::DllDirectorySetter::DllDirectorySetter(/opt/x)",
        "<- QDR::PellixDll::DllDirectorySetter::DllDirectorySetter(/opt/x)",
        "Calling LoadLibrary(/opt/x/A.plugin)",
        "-> QDR::PellixDll::DllDirectorySetter::~DllDirectorySetter()",
        "<- QDR::PellixDll::DllDirectorySetter::~DllDirectorySetter()",
        "-> QDR::PellixDll::CurrentDirectorySetter::~CurrentDirectorySetter()",
        "<- QDR::PellixDll::CurrentDirectorySetter::~CurrentDirectorySetter()",
    };
    std::vector<std::string> lines = RingReader(ring.str()).Lines();
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(lines[i].ends_with(" " + expected[i])) << lines[i];
}
