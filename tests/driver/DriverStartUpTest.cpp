// Start-up, option change and shut-down in the driver base; the option files, PellixData.ini, the
// common data file and saving the log.

#include "DriverTestSupport.h"
#include "FifoReleaser.h"
#include "SharedMemoryCleanup.h"

#include "PellixDLL/PellixPathManager.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

namespace pellix::test {
namespace {

class DriverStartUpTest : public DriverTest {};

TEST_F(DriverStartUpTest, ShutDownIsRefusedWhileAnyItemIsOnItsWayWhateverItsState) {
    BringToReadyToFeed();
    StartFeedingFromMainHopper();
    long id = FeedNewItem();
    ReportOutput(id);
    {
        auto lock = driver->LockItems();
        driver->m_ItemList.GetEldestItem()->SetItemState(PellixItemRejected);
    }
    for (PellixTransportStates state : {TransportReadyToFeed, TransportChangeOptions}) {
        SCOPED_TRACE(PellixLogName(state));
        driver->m_PellixState.store(state);
        ClearLog();
        EXPECT_FALSE(driver->ShutDown());
        EXPECT_TRUE(HasLine("ERROR: ShutDown()Items are still on their way to their pockets.")) << LogText();
    }

    ReportInPocket(id);
    EXPECT_TRUE(driver->ShutDown());
}

TEST_F(DriverStartUpTest, PellixDataIsWrittenWithAbsolutePathsOnlyOnceTheTransportIsPastStartingUp) {
    const auto pellixData = DataFolder() / "PellixData.ini";
    // At load time, in ShutDown, and while starting up, nothing is written.
    EXPECT_FALSE(std::filesystem::exists(pellixData));
    driver->SetTransportState(TransportStartingUp);
    driver->SetGenericOptionFileName((DataFolder() / "GenericOptions.ini").string());
    EXPECT_FALSE(std::filesystem::exists(pellixData));

    driver->SetTransportState(TransportChangeOptions);
    const std::string written = ReadFile(pellixData);
    EXPECT_NE(written.find("GenericOptions=" + (DataFolder() / "GenericOptions.ini").string()),
              std::string::npos)
        << written;
    EXPECT_NE(written.find("DriverOptions=" + (DataFolder() / "DriverOptions.ini").string()),
              std::string::npos)
        << written;

    // Relative names are made absolute against the working folder.
    const auto before = std::filesystem::current_path();
    std::filesystem::create_directories(home() / "work");
    std::filesystem::current_path(home() / "work");
    driver->SetDriverOptionFileName("Unique.ini");
    std::filesystem::current_path(before);
    QDR::IniFile::IniFile data(pellixData.string());
    EXPECT_EQ(data.GetString("General", "DriverOptions", ""), (home() / "work" / "Unique.ini").string());
    EXPECT_EQ(data.GetString("General", "GenericOptions", ""),
              (DataFolder() / "GenericOptions.ini").string());
    driver->SetDriverOptionFileName((DataFolder() / "DriverOptions.ini").string());
}

TEST_F(DriverStartUpTest, OptionValuesRoundTripThroughTheFilesAndTheReadOptionsFollowOnlyAtEnableOptions) {
    BringToReadyToFeed();
    driver->m_PellixState.store(TransportChangeOptions);

    EXPECT_TRUE(driver->SetGenericOption("OptionalDevices", "NeedMicrofilmer", "true"));
    EXPECT_TRUE(driver->SetDriverOption("Device", "Speed", "fast"));
    EXPECT_EQ(driver->GetGenericOption("OptionalDevices", "NeedMicrofilmer"), "true");
    EXPECT_EQ(driver->GetDriverOption("Device", "Speed"), "fast");
    EXPECT_EQ(driver->GetGenericOption("OptionalDevices", "Missing"), "");
    EXPECT_EQ(driver->GetDriverOption("Nowhere", "Speed"), "");
    EXPECT_EQ(driver->GetTransportInfo("General", "Make"), "Test");
    EXPECT_EQ(driver->GetTransportInfo("General", "Missing"), "");

    // The option objects change only when the options are read.
    driver->capabilities.microfilmerLineLength = 20;
    driver->m_SorterInfo.SetMicrofilmerPresent(20, true);
    EXPECT_FALSE(driver->m_GenericOptions.NeedMicrofilmer());
    EXPECT_TRUE(driver->EnableOptions());
    EXPECT_TRUE(driver->m_GenericOptions.NeedMicrofilmer());
}

TEST_F(DriverStartUpTest, AnOptionThatCannotBeWrittenAnswersFalseAndKeepsTheFile) {
    driver->SetGenericOptionFileName((home() / "missing" / "GenericOptions.ini").string());
    driver->SetDriverOptionFileName((home() / "missing" / "DriverOptions.ini").string());
    ClearLog();

    EXPECT_FALSE(driver->SetGenericOption("OptionalDevices", "NeedIQA", "true"));
    EXPECT_FALSE(driver->SetDriverOption("Device", "Speed", "fast"));

    EXPECT_TRUE(HasLine("ERROR: SetGenericOption() Error: ")) << LogText();
    EXPECT_TRUE(HasLine("ERROR: SetDriverOption() Error: ")) << LogText();
    EXPECT_EQ(driver->GetGenericOption("OptionalDevices", "NeedIQA"), "");
}

// A value the file cannot take, or a file that cannot take it (not a regular file, or a disk that
// runs out part-way), answers false with the operation's error line; an existing file stays as it
// was byte for byte and a pipe named as the file is never waited on.
TEST_F(DriverStartUpTest, AnOptionWriteTheFileCannotTakeAnswersFalseAndLeavesTheFileAsItWas) {
    std::string earlier = "[Device]\n";
    for (int i = 0; i < 100; ++i)
        earlier += "Key" + std::to_string(i) + "=" + std::string(40, 'v') + "\n";
    earlier += "[Last]\nKept=1\n";
    const std::filesystem::path file = home() / "options" / "Options.ini";
    const std::filesystem::path folder = home() / "options" / "folder.ini";
    const std::filesystem::path pipe = home() / "options" / "pipe.ini";
    std::filesystem::create_directories(folder);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const std::string longValue(3000, 'w');
    struct Case {
        const char* name;
        std::filesystem::path path;
        const char* section;
        const char* key;
        std::string value;
        bool cutBySizeLimit;
    } cases[] = {
        {"a key holding =", file, "Device", "Key=1", "v", false},
        {"a section holding ]", file, "Dev]ice", "Key1", "v", false},
        {"a value holding a line break", file, "Device", "Key1", "one\ntwo", false},
        {"a comment-shaped key", file, "Device", "#Key1", "v", false},
        {"a folder", folder, "Device", "Key1", "v", false},
        {"a pipe without reader", pipe, "Device", "Key1", "v", false},
        {"a device", "/dev/full", "Device", "Key1", "v", false},
        {"a longer value the disk cuts", file, "Device", "Key1", longValue, true},
        {"a new section the disk cuts", file, "Added", "Key", longValue, true},
    };
    for (bool generic : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(generic ? "generic: " : "driver: ") + c.name);
            if (c.path == file)
                WriteFile(file, earlier);
            if (generic)
                driver->SetGenericOptionFileName(c.path.string());
            else
                driver->SetDriverOptionFileName(c.path.string());
            ClearLog();
            bool stored = true;
            auto store = [&] {
                stored = generic ? driver->SetGenericOption(c.section, c.key, c.value.c_str())
                                 : driver->SetDriverOption(c.section, c.key, c.value.c_str());
            };
            if (c.cutBySizeLimit) {
                rlimit saved{};
                ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
                const sighandler_t handler = ::signal(SIGXFSZ, SIG_IGN);
                rlimit limit = saved;
                limit.rlim_cur = earlier.size() + 100;
                ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
                store();
                ::setrlimit(RLIMIT_FSIZE, &saved);
                ::signal(SIGXFSZ, handler);
            } else if (c.path == pipe) {
                EXPECT_TRUE(AnswersWithinASecond(pipe, store)) << "the write waited on the pipe";
            } else {
                store();
            }
            EXPECT_FALSE(stored);
            EXPECT_TRUE(HasLine(generic ? "ERROR: SetGenericOption() Error: " : "ERROR: SetDriverOption() Error: "))
                << LogText();
            if (c.path == file) {
                EXPECT_EQ(ReadFile(file), earlier);
                const std::string kept = generic ? driver->GetGenericOption("Last", "Kept")
                                                 : driver->GetDriverOption("Last", "Kept");
                EXPECT_EQ(kept, "1");
            }
        }
    }
    EXPECT_TRUE(std::filesystem::is_fifo(pipe));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST_F(DriverStartUpTest, SavingTheLogAnswersTwelveAndFalseWhenTheFileCannotBeWritten) {
    const std::string bad = (home() / "missing" / "log.txt").string();
    EXPECT_EQ(driver->SaveLogToFileEx(bad.c_str(), false), PellixReturn_ErrorWritingToFile);
    EXPECT_FALSE(driver->SaveLogToFile(bad.c_str(), false));

    const std::string good = (home() / "log.txt").string();
    EXPECT_EQ(driver->SaveLogToFileEx(good.c_str(), false), PellixReturn_Success);
    EXPECT_NE(ReadFile(good).find("   Pellix control created"), std::string::npos);
}

// A pipe where the log goes: without a reader the save fails at once; a reader gets the log. What
// is neither a file nor a pipe is refused.
// A pipe whose reader opened it but takes nothing: the save gives up within the bound.
TEST_F(DriverStartUpTest, SavingTheLogToAPipeWhoseReaderTakesNothingFailsWithinTheBound) {
    for (int i = 0; i < 200; ++i)
        driver->Log().Log("A line that helps fill the pipe: ", std::string(100, 'x')); // 20 KB
    const std::filesystem::path pipe = home() / "stalled.pipe";
    PellixReturnValues code = PellixReturn_Success;
    const bool answered = AnswersOnAStalledPipe(pipe, [&] { code = driver->SaveLogToFileEx(pipe.c_str(), false); });
    EXPECT_TRUE(answered) << "the save waited on the pipe";
    EXPECT_EQ(code, PellixReturn_ErrorWritingToFile);
}

TEST_F(DriverStartUpTest, SavingTheLogToAPipeAnswersAtOnceAndAReaderGetsTheLog) {
    const std::filesystem::path pipe = home() / "log.pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    PellixReturnValues code = PellixReturn_Success;
    EXPECT_TRUE(AnswersWithinASecond(pipe, [&] { code = driver->SaveLogToFileEx(pipe.c_str(), false); }));
    EXPECT_EQ(code, PellixReturn_ErrorWritingToFile);
    EXPECT_TRUE(std::filesystem::is_fifo(pipe));

    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ::fcntl(reader, F_SETFL, ::fcntl(reader, F_GETFL) & ~O_NONBLOCK);
    std::string received;
    std::atomic<bool> saved{false};
    std::thread drain([&] {
        // Until the writer opens the pipe a read finds no writer and answers 0.
        char buffer[4096];
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            const bool done = saved.load();
            const ssize_t n = ::read(reader, buffer, sizeof buffer);
            if (n > 0) {
                received.append(buffer, size_t(n));
                continue;
            }
            if (done || n < 0 || std::chrono::steady_clock::now() > deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    EXPECT_EQ(driver->SaveLogToFileEx(pipe.c_str(), false), PellixReturn_Success);
    saved = true;
    drain.join();
    ::close(reader);
    EXPECT_NE(received.find("   Pellix control created"), std::string::npos);

    if (std::filesystem::exists("/dev/null")) {
        EXPECT_EQ(driver->SaveLogToFileEx("/dev/null", false), PellixReturn_ErrorWritingToFile);
        EXPECT_TRUE(std::filesystem::exists("/dev/null"));
    }
}

TEST_F(DriverStartUpTest, TheLogOfAnEmptyRingIsSavedAsAnEmptyOwnerOnlyFile) {
    // The logging ini names a ring nobody has written to; the driver's own lines go elsewhere.
    ScopedRingName empty("PxEmpty");
    WriteFile(home() / "Quandor/Logging/Pellix/Pellix.ini",
              "[Logging]\nName=" + empty.str() + "\nNumberOfRecords=100\nLengthOfRecord=128\n");
    const std::string path = (home() / "empty.log").string();
    mode_t previous = ::umask(022);
    PellixReturnValues code = driver->SaveLogToFileEx(path.c_str(), false);
    ::umask(previous);

    ASSERT_EQ(code, PellixReturn_Success);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_size, 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// A log saved over an earlier one holds the ring as it is now, also when the ring holds nothing.
TEST_F(DriverStartUpTest, SavingAnEmptyRingOverAnEarlierLogLeavesNoStaleLines) {
    const std::string path = (home() / "kept.log").string();
    WriteFile(path, "a line of an earlier run\n");
    ::chmod(path.c_str(), 0644);
    ScopedRingName empty("PxEmptyAgain");
    WriteFile(home() / "Quandor/Logging/Pellix/Pellix.ini",
              "[Logging]\nName=" + empty.str() + "\nNumberOfRecords=100\nLengthOfRecord=128\n");

    ASSERT_EQ(driver->SaveLogToFileEx(path.c_str(), false), PellixReturn_Success);
    EXPECT_EQ(ReadFile(path), "");
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// A save the disk cuts part-way (a size limit here) answers 12 and keeps the ring; whatever stood at
// the path stays as it was, an earlier log byte for byte or nothing, and no part of the new log
// is left in the folder.
TEST_F(DriverStartUpTest, ASaveCutPartWayAnswersTwelveAndLeavesTheEarlierLogOrNothing) {
    for (int i = 0; i < 300; ++i)
        driver->Log().Log("A line of the ring's log number ", i, ": ", std::string(160, char('a' + i % 26)));
    const std::filesystem::path folder = home() / "logs";
    std::filesystem::create_directory(folder);
    const std::filesystem::path whole = home() / "whole.log";
    ASSERT_EQ(driver->SaveLogToFileEx(whole.c_str(), false), PellixReturn_Success);
    const auto size = std::filesystem::file_size(whole);
    ASSERT_GT(size, 60000u);
    const std::string earlier = "an earlier run's log\n" + std::string(3000, '#') + "\n";
    for (bool hadLog : {true, false}) {
        SCOPED_TRACE(hadLog ? "over an earlier log" : "no file before");
        const std::filesystem::path path = folder / (hadLog ? "kept.log" : "new.log");
        if (hadLog)
            WriteFile(path, earlier);
        rlimit saved{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        const sighandler_t handler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        limit.rlim_cur = size / 2;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        const PellixReturnValues code = driver->SaveLogToFileEx(path.c_str(), true);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::signal(SIGXFSZ, handler);
        EXPECT_EQ(code, PellixReturn_ErrorWritingToFile);
        if (hadLog)
            EXPECT_EQ(ReadFile(path), earlier);
        else
            EXPECT_FALSE(std::filesystem::exists(path));
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, hadLog ? std::vector<std::string>{"kept.log"} : std::vector<std::string>{});
        std::filesystem::remove(path);
    }
    // The ring was not cleared by the failed saves.
    const std::filesystem::path again = home() / "again.log";
    ASSERT_EQ(driver->SaveLogToFileEx(again.c_str(), false), PellixReturn_Success);
    EXPECT_NE(ReadFile(again).find("A line of the ring's log number 299: "), std::string::npos);
}

TEST_F(DriverStartUpTest, TheApplicationsSwitchOffOfExceptionHandlingHoldsAfterEveryReadOfTheOptions) {
    WriteGenericOptions("[ExceptionHandling]\nEnabled=true\n");
    driver->m_bExceptionHandlingDisabledByApp.store(true);

    ASSERT_TRUE(driver->StartUp());
    EXPECT_FALSE(driver->ExceptionHandlingEnabled());

    driver->SetTransportState(TransportStartingUp);
    driver->SetTransportState(TransportChangeOptions);
    ASSERT_TRUE(driver->EnableOptions());
    EXPECT_FALSE(driver->ExceptionHandlingEnabled()) << "still off while feeding";

    // Switched on again by the application: the options file decides.
    driver->m_bExceptionHandlingDisabledByApp.store(false);
    ASSERT_TRUE(driver->EnableOptions());
    EXPECT_TRUE(driver->ExceptionHandlingEnabled());
}

TEST_F(DriverStartUpTest, TheApplicationsDataFolderStaysTheDefaultLogFolderAfterEveryReadOfTheOptions) {
    WriteGenericOptions("[Logging]\nAutoSaveLogsToFile=true\nPath=Default\n");
    const std::string folder = (home() / "app-data").string();
    ASSERT_TRUE(driver->SetApplicationSpecifiedDataDirectory(folder));

    ASSERT_TRUE(driver->StartUp());
    EXPECT_EQ(driver->m_GenericOptions.GetAutoSaveLogsToFilePath(), folder);

    driver->SetTransportState(TransportStartingUp);
    driver->SetTransportState(TransportChangeOptions);
    ASSERT_TRUE(driver->EnableOptions());
    EXPECT_EQ(driver->m_GenericOptions.GetAutoSaveLogsToFilePath(), folder);
}

TEST_F(DriverStartUpTest, EnableOptionsTakesThePocketsFromTheOptionsUnlessTheDriverRefusesThem) {
    driver->capabilities.rejectPocket = 3;
    driver->capabilities.defaultPocket = 2;
    WriteGenericOptions("[Pockets]\nPellixRejectPocket=UseHardwareDefault\n");
    BringToReadyToFeed();
    EXPECT_EQ(driver->GetRejectPocketNumber(), 3);

    driver->m_PellixState.store(TransportChangeOptions);
    WriteGenericOptions("[Pockets]\nPellixRejectPocket=FirstPocket\n");
    driver->translateResult = false;
    EXPECT_FALSE(driver->EnableOptions());
    EXPECT_EQ(driver->GetRejectPocketNumber(), 3) << "refused options leave the pockets as they were";

    driver->translateResult = true;
    EXPECT_TRUE(driver->EnableOptions());
    EXPECT_EQ(driver->GetRejectPocketNumber(), 1);
    driver->m_PellixState.store(TransportReadyToFeed);
    StartFeedingFromMainHopper();
    long id = FeedNewItem();
    auto lock = driver->LockItems();
    EXPECT_EQ(driver->m_ItemList.GetItemByDriverId(id)->GetTargetPocket(), 2)
        << "a new item starts in the default";
}

// The concrete driver starts the device once the base accepts StartUp, and only then leaves
// ShutDown: a second StartUp in between would start it twice.
TEST_F(DriverStartUpTest, AStartUpIsAcceptedOnceUntilTheTransportHasLeftShutDown) {
    ASSERT_TRUE(driver->StartUp());
    ClearLog();
    EXPECT_FALSE(driver->StartUp()) << "the first start-up is still under way";
    EXPECT_TRUE(HasLine("ERROR: StartUp()A start-up is already under way.")) << LogText();
    EXPECT_EQ(driver->GetTransportState(), TransportShutDown);

    // Once started and shut down again, the next start-up is accepted.
    driver->SetTransportState(TransportStartingUp);
    EXPECT_FALSE(driver->StartUp());
    driver->SetTransportState(TransportShuttingDown);
    driver->SetTransportState(TransportShutDown);
    EXPECT_TRUE(driver->StartUp());
}

TEST_F(DriverStartUpTest, AStatisticsAddOnThatIsAskedForButMissingIsLoggedAndStartUpGoesOn) {
    WriteGenericOptions("[OptionalDevices]\nNeedOsprel=true\n");
    ClearLog();
    EXPECT_TRUE(driver->StartUp());
    EXPECT_TRUE(HasLine("ERROR: Unable to enable Osprel.")) << LogText();
    EXPECT_FALSE(HasLine("Osprel enabled."));

    WriteGenericOptions("");
    driver->m_PellixState.store(TransportChangeOptions);
    ClearLog();
    EXPECT_TRUE(driver->EnableOptions());
    EXPECT_TRUE(HasLine("Osprel not requested in GenericOptions.")) << LogText();
}

TEST_F(DriverStartUpTest, TheCapabilityFileCanBeRenamedInShutDownOnlyButNamedAtAnyTimeByTheHost) {
    const std::string other = (DataFolder() / "Other.ini").string();
    EXPECT_TRUE(driver->SetTransportInfoFileName(other.c_str()));
    EXPECT_EQ(driver->GetTransportInfoFileName(), other);

    driver->m_PellixState.store(TransportReadyToFeed);
    EXPECT_FALSE(driver->SetTransportInfoFileName("x.ini"));
    EXPECT_EQ(driver->GetSorterInfoFileName(), other);
    const std::string third = (DataFolder() / "Third.ini").string();
    EXPECT_TRUE(driver->SetSorterInfoFile(third));
    EXPECT_EQ(driver->GetSorterInfoFileName(), third);
}

TEST_F(DriverStartUpTest, GetInfoReadsTheCommonDataFileAndPellixNamesTheCoresOwnEntry) {
    const std::string path = PellixPathManager::GetPellixPath();
    EXPECT_EQ(driver->GetInfo("Version", "Pellix"), "4.9.1.1");
    EXPECT_EQ(driver->GetInfo("Version", path.c_str()), "4.9.1.1");
    EXPECT_EQ(driver->GetInfo("Version", "pellix"), "");
    EXPECT_EQ(driver->GetInfo(nullptr, nullptr), "");
}

} // namespace
} // namespace pellix::test
