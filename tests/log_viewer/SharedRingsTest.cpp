// The viewer over the fixed, system-wide rings "PRMemVw" and "UMemVw" (and the default core ring
// "Pellix"): which segments it opens, clearing all three logs and saving them into an archive.
// These rings are shared by every process, so this program's cases run alone.

#include "ViewerFixture.h"

#include "LogArchive.h"
#include "Logging/LogCipherKeys.h"
#include "Logging/QdrLogger.h"
#include "Logging/Utility.h"
#include "PellixExports.h"
#include "RingReader.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>

namespace fs = std::filesystem;
using QDR::LogViewer::CoreLog;
using QDR::LogViewer::EncryptedLog;
using QDR::LogViewer::LoggingTableViewController;

namespace pellix::test {
namespace {

// The standard output of a command line the test builds from its own paths.
std::string Run(const std::string &command) {
    std::string output;
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        output.append(buffer.data(), n);
    pclose(pipe);
    return output;
}

std::vector<std::string> ArchiveEntries(const fs::path &archive) {
    std::vector<std::string> entries = SplitLines(Run("unzip -Z1 '" + archive.string() + "' 2>/dev/null"));
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::string ArchiveFile(const fs::path &archive, const std::string &name) {
    return Run("unzip -p '" + archive.string() + "' '" + name + "' 2>/dev/null");
}

QDR::BlowFish::CBlowFish UtilityCipher() {
    QDR::Logging::LogCipherKeys::Key key = QDR::Logging::LogCipherKeys::UtilityKey();
    return QDR::BlowFish::CBlowFish(key.data(), key.size());
}

// Entries of `folder` whose names begin with ".Pellix".
std::vector<std::string> WorkingFolders(const fs::path &folder) {
    std::vector<std::string> found;
    for (const auto &entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".Pellix", 0) == 0)
            found.push_back(name);
    }
    return found;
}

void WriteScript(const fs::path &path, const std::string &body) {
    WriteFile(path, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all);
}

class SharedRings : public ViewerTest {
protected:
    void TearDown() override {
        RemoveRingSegments("PRMemVw");
        ViewerTest::TearDown();
    }

    // One record into the remote-service ring, as its writers write: enciphered with the shared key.
    void WriteRemote(const std::string &text) {
        EncryptedLog log;
        QDR::Logging::PellixRemote::OpenSharedMemLoggingForPellixRemote(log);
        ASSERT_TRUE(log.m_MemoryLogger.IsAttached());
        ASSERT_TRUE(log.m_MemoryLogger.LogStr(1706707507123456, 5, 0x1, 0, text.c_str()));
    }
    // One record into the utility ring through the common runtime's own writer.
    void WriteUtility(const std::string &text) {
        ASSERT_TRUE(QDR::Logging::Utility::GetUtilityLogger().Log(text));
    }
};

TEST_F(SharedRings, WithoutSettingsFilesTheViewerOpensTheThreeRingsByTheirDefaultNames) {
    fs::remove_all(home() / "Quandor");
    CoreLog core;
    OpenSharedMemLoggingForPellix(core);
    EncryptedLog remote;
    EXPECT_TRUE(QDR::Logging::PellixRemote::OpenSharedMemLoggingForPellixRemote(remote));
    EncryptedLog utility;
    EXPECT_TRUE(QDR::LogViewer::OpenUtilityLog(utility));
    EXPECT_EQ(core.GetRingSegmentName(), "Global\\Pellix");
    EXPECT_EQ(core.GetLockSegmentName(), "Global\\PellixLk");
    EXPECT_EQ(remote.GetRingSegmentName(), "Global\\PRMemVw");
    EXPECT_EQ(remote.GetLockSegmentName(), "Global\\PRMemVwLk");
    EXPECT_EQ(utility.GetRingSegmentName(), "Global\\UMemVw");
    EXPECT_EQ(utility.GetLockSegmentName(), "Global\\UMemVwLk");
    EXPECT_FALSE(core.m_MemoryLogger.LoggingToDiskEnabled());
    RemoveRingSegments("Pellix");
}

TEST_F(SharedRings, TheCoreRingFollowsPellixIniAndTheEncipheredRingsOnlyTheirAbsoluteSettingsFile) {
    WriteFile(home() / "Quandor/Logging/Pellix/Pellix.ini",
              "[Logging]\nName=" + CoreRing() + "\nNumberOfRecords=1000\nAutoLogToDiskEnabled=TRUE\n");
    CoreLog core;
    OpenSharedMemLoggingForPellix(core);
    EXPECT_EQ(core.GetRingSegmentName(), "Global\\" + CoreRing());
    EXPECT_TRUE(core.m_MemoryLogger.LoggingToDiskEnabled()) << "TRUE counts as true";

    WriteFile(home() / "Quandor/Logging/Pellix/Pellix.ini",
              "[Logging]\nName=" + CoreRing() + "\nAutoLogToDiskEnabled=yes\n");
    CoreLog again;
    OpenSharedMemLoggingForPellix(again);
    EXPECT_FALSE(again.m_MemoryLogger.LoggingToDiskEnabled()) << "anything but true or false is the default";

    // A name in the remote settings changes nothing; the counts are read.
    WriteFile(RemoteIni(), "[Logging]\nName=Elsewhere\nNumberOfRecords=1500\nLengthOfRecord=300\n");
    std::string name;
    unsigned count = 0, length = 0;
    QDR::Logging::PellixRemote::GetMemoryConstants(name, count, length);
    EXPECT_EQ(name, "PRMemVw");
    EXPECT_EQ(count, 1500u);
    EXPECT_EQ(length, 300u);

    // The same file below the home folder is not read: only the absolute path is.
    unsetenv(QDR::Logging::PellixRemote::RemoteLoggingIniVariable);
    EXPECT_EQ(QDR::Logging::PellixRemote::GetRemoteLoggingIniPath(),
              "/Quandor/Logging/PellixRemote/PellixRemoteLogging.ini");
    if (fs::exists("/Quandor/Logging/PellixRemote/PellixRemoteLogging.ini"))
        GTEST_SKIP() << "this machine has the system-wide remote settings file";
    WriteFile(home() / "Quandor/Logging/PellixRemote/PellixRemoteLogging.ini",
              "[Logging]\nNumberOfRecords=1500\nLengthOfRecord=300\n");
    QDR::Logging::PellixRemote::GetMemoryConstants(name, count, length);
    EXPECT_EQ(count, 10000u);
    EXPECT_EQ(length, 1028u);
}

TEST_F(SharedRings, ARemoteRingTheViewerCreatesIsLaidOutFromTheSettingsAndKeptByALaterOpener) {
    RemoveRingSegments("PRMemVw");
    WriteFile(RemoteIni(), "[Logging]\nNumberOfRecords=1200\nLengthOfRecord=300\n");
    EncryptedLog first;
    QDR::Logging::PellixRemote::OpenSharedMemLoggingForPellixRemote(first);
    ASSERT_TRUE(first.m_MemoryLogger.IsAttached());
    EXPECT_EQ(first.m_MemoryLogger.GetRecordCount(), 1200u);
    EXPECT_EQ(first.m_MemoryLogger.GetRecordLength(), 300u);
    WriteFile(RemoteIni(), "[Logging]\nNumberOfRecords=5000\nLengthOfRecord=600\n");
    EncryptedLog later;
    QDR::Logging::PellixRemote::OpenSharedMemLoggingForPellixRemote(later);
    EXPECT_EQ(later.m_MemoryLogger.GetRecordCount(), 1200u);
    EXPECT_EQ(later.m_MemoryLogger.GetRecordLength(), 300u);
}

TEST_F(SharedRings, ClearZeroesTheCoreLogAndBothEncipheredLogs) {
    WriteCore(1, "core record to clear");
    WriteRemote("remote record to clear");
    WriteUtility("utility record to clear");
    ASSERT_TRUE(RingReader(CoreRing()).HasLine("core record to clear"));
    ASSERT_TRUE(RingReader("PRMemVw", RingReader::Kind::Utility).HasLine("remote record to clear"));
    ASSERT_TRUE(RingReader("UMemVw", RingReader::Kind::Utility).HasLine("utility record to clear"));

    LoggingTableViewController table(prompts);
    table.SetTableView(&view);
    ASSERT_EQ(table.numberOfRowsInTableView(), 1u);
    table.ClearLogging();
    EXPECT_EQ(table.numberOfRowsInTableView(), 0u);
    EXPECT_TRUE(prompts.alerts.empty()) << "Clear asks nothing";
    EXPECT_TRUE(RingReader(CoreRing()).Lines().empty());
    EXPECT_TRUE(RingReader("PRMemVw", RingReader::Kind::Utility).Lines().empty());
    EXPECT_FALSE(RingReader("UMemVw", RingReader::Kind::Utility).HasLine("utility record to clear"));
}

TEST_F(SharedRings, SaveWritesTheThreeLogsIntoTheArchiveAndRemovesTheWorkingFolder) {
    WriteCore(1, "core line one");
    WriteCore(2, "core line two");
    WriteRemote("remote line");
    WriteUtility("utility line");
    const fs::path archive = home() / "saved" / "Pellix_test.zip";
    LoggingTableViewController table(prompts);
    EXPECT_TRUE(table.SaveLoggingToURL(archive.string()));
    EXPECT_TRUE(prompts.alerts.empty());
    ASSERT_TRUE(fs::exists(archive));
    const std::vector<std::string> entries = ArchiveEntries(archive);
    EXPECT_EQ(entries, (std::vector<std::string>{".Mac", "Pellix.log", "PellixRemote.log", "Utility.log"}));
    EXPECT_EQ(ArchiveFile(archive, ".Mac"), "");
    EXPECT_EQ(ArchiveFile(archive, "Pellix.log"), RingReader(CoreRing()).Text());
    // The enciphered logs are unreadable as they are and read with the shared key.
    const std::string utility = ArchiveFile(archive, "Utility.log");
    EXPECT_EQ(utility.find("utility line"), std::string::npos);
    QDR::BlowFish::CBlowFish cipher = UtilityCipher();
    EXPECT_NE(DecipherFrames(utility, cipher).find("utility line"), std::string::npos);
    QDR::BlowFish::CBlowFish remoteCipher = UtilityCipher();
    EXPECT_NE(DecipherFrames(ArchiveFile(archive, "PellixRemote.log"), remoteCipher).find("remote line"),
              std::string::npos);
    EXPECT_TRUE(WorkingFolders(archive.parent_path()).empty());

    // Saving again over the archive replaces it (the same second gives the same working folder).
    WriteCore(3, "core line three");
    EXPECT_TRUE(table.SaveLoggingToURL(archive.string()));
    EXPECT_NE(ArchiveFile(archive, "Pellix.log").find("core line three"), std::string::npos);
    EXPECT_TRUE(WorkingFolders(archive.parent_path()).empty());
    EXPECT_EQ(fs::directory_iterator(archive.parent_path())->path(), archive)
        << "nothing else beside the archive";
}

// A core ring too large for a segment is opened neither system-wide nor locally: nothing is
// reported, the core log shows and saves nothing, and every operation goes on with the other logs.
TEST_F(SharedRings, ACoreLogThatCannotBeOpenedLeavesTheOperationsToTheOtherLogs) {
    WriteFile(home() / "Quandor/Logging/Pellix/Pellix.ini",
              "[Logging]\nName=" + CoreRing() + "\nNumberOfRecords=1000\nLengthOfRecord=2000000000\n");
    {
        CoreLog core;
        OpenSharedMemLoggingForPellix(core);
        EXPECT_FALSE(core.m_MemoryLogger.IsAttached());
    }
    WriteRemote("remote record beside no core");
    WriteUtility("utility record beside no core");

    LoggingTableViewController table(prompts);
    table.SetTableView(&view);
    EXPECT_EQ(table.numberOfRowsInTableView(), 0u);
    const fs::path archive = home() / "saved" / "no-core.zip";
    EXPECT_TRUE(table.SaveLoggingToURL(archive.string()));
    const std::vector<std::string> entries = ArchiveEntries(archive);
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "Pellix.log"), 0);
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "PellixRemote.log"), 1);

    table.ClearLogging();
    EXPECT_TRUE(prompts.alerts.empty()) << "nothing is reported";
    EXPECT_TRUE(RingReader("PRMemVw", RingReader::Kind::Utility).Lines().empty());
    EXPECT_FALSE(RingReader("UMemVw", RingReader::Kind::Utility).HasLine("utility record beside no core"));
    EXPECT_FALSE(fs::exists(fs::path("/dev/shm") / ("Global\\" + CoreRing())));
    RemoveRingSegments(CoreRing());
}

TEST_F(SharedRings, EmptyRingsLeaveOnlyTheMacFileInTheOwnerOnlyWorkingFolder) {
    {
        LoggingTableViewController clear(prompts);
        clear.ClearLogging();
    }
    // Runs the real zip after noting what it found.
    const fs::path seen = home() / "seen";
    const fs::path zip = home() / "zip-and-note";
    WriteScript(zip, "stat -c %a . > '" + seen.string() + ".mode'\nls -A > '" + seen.string() +
                         ".list'\nexec /usr/bin/zip \"$@\"\n");
    const fs::path archive = home() / "empty.zip";
    QDR::LogViewer::SaveSettings settings;
    settings.zipProgram = zip.string();
    LoggingTableViewController table(prompts, settings);
    EXPECT_TRUE(table.SaveLoggingToURL(archive.string()));
    EXPECT_TRUE(prompts.alerts.empty());
    EXPECT_EQ(ReadFile(seen.string() + ".mode"), "700\n");
    std::vector<std::string> listed = SplitLines(ReadFile(seen.string() + ".list"));
    // Another process may have written into the system-wide utility ring since.
    if (!RingReader("UMemVw", RingReader::Kind::Utility).Lines().empty())
        listed.erase(std::remove(listed.begin(), listed.end(), "Utility.log"), listed.end());
    EXPECT_EQ(listed, std::vector<std::string>{".Mac"});
    EXPECT_TRUE(fs::exists(archive));
}

TEST_F(SharedRings, AFailingZipLeavesNoArchiveNoWorkingFolderAndTellsTheUser) {
    WriteCore(1, "kept in the ring");
    const fs::path folder = home() / "out";
    fs::create_directories(folder);
    const struct {
        const char *what;
        std::string end;
        std::chrono::milliseconds limit;
    } cases[] = {
        {"exit status", "exit 12\n", std::chrono::seconds(30)},
        {"killed by a signal", "kill -9 $$\n", std::chrono::seconds(30)},
        {"too slow", "exec sleep 30\n", std::chrono::milliseconds(300)},
    };
    const fs::path wrote = home() / "partial-written";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        prompts.alerts.clear();
        fs::remove(wrote);
        const fs::path zip = home() / "failing-zip";
        // The archive argument gets a partial archive before the zip fails.
        WriteScript(zip,
                    "printf 'PK partial' > \"$3\" && printf %s \"$3\" > '" + wrote.string() + "'\n" + c.end);
        const fs::path archive = folder / "logs.zip";
        QDR::LogViewer::SaveSettings settings;
        settings.zipProgram = zip.string();
        settings.zipTimeLimit = c.limit;
        EXPECT_FALSE(QDR::LogViewer::SaveLogsToArchive(archive.string(), prompts, settings));
        // The zip packs into a path beside the archive, moved over it only on success.
        const fs::path partial = ReadFile(wrote);
        EXPECT_EQ(partial.parent_path(), folder) << "the zip wrote a partial archive beside the archive";
        EXPECT_FALSE(fs::exists(partial)) << "the partial archive is removed";
        EXPECT_FALSE(fs::exists(archive));
        EXPECT_TRUE(fs::is_empty(folder)) << "no working folder, no partial archive";
        ASSERT_EQ(prompts.alerts.size(), 1u);
        EXPECT_EQ(prompts.alerts[0].message, "Save Error:");
        EXPECT_EQ(prompts.alerts[0].informative, archive.string() + " not written");
    }
    // An archive that was there before stays as it was.
    WriteFile(folder / "old.zip", "old archive");
    QDR::LogViewer::SaveSettings settings;
    settings.zipProgram = "/bin/false";
    EXPECT_FALSE(QDR::LogViewer::SaveLogsToArchive((folder / "old.zip").string(), prompts, settings));
    EXPECT_EQ(ReadFile(folder / "old.zip"), "old archive");
    // A folder that cannot be made ends the save with the alert, without a crash.
    prompts.alerts.clear();
    EXPECT_FALSE(QDR::LogViewer::SaveLogsToArchive("/proc/no-such-folder/logs.zip", prompts));
    ASSERT_EQ(prompts.alerts.size(), 1u);
    EXPECT_EQ(prompts.alerts[0].informative, "/proc/no-such-folder/logs.zip not written");
    EXPECT_TRUE(RingReader(CoreRing()).HasLine("kept in the ring"));
}

TEST_F(SharedRings, AWorkingFolderNameThatIsTakenIsNeverWrittenThrough) {
    WriteCore(1, "must not land elsewhere");
    const fs::path folder = home() / "shared";
    const fs::path elsewhere = home() / "elsewhere";
    fs::create_directories(folder);
    fs::create_directories(elsewhere);
    // Links planted under the names of this second and the next few.
    const int64_t now = QDR::StringFormat::NowMicroseconds();
    for (int s = 0; s < 4; ++s) {
        const std::string name = QDR::LogViewer::WorkingFolderName(now + int64_t(s) * 1000000);
        fs::create_directory_symlink(elsewhere, folder / name);
        fs::create_symlink(elsewhere / "archive.zip", folder / (name + ".zip"));
    }
    const size_t planted = WorkingFolders(folder).size();
    const fs::path archive = folder / "logs.zip";
    EXPECT_TRUE(QDR::LogViewer::SaveLogsToArchive(archive.string(), prompts));
    EXPECT_TRUE(prompts.alerts.empty());
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_EQ(WorkingFolders(folder).size(), planted) << "the links stay, nothing else is left";
    EXPECT_NE(ArchiveFile(archive, "Pellix.log").find("must not land elsewhere"), std::string::npos);
}

TEST_F(SharedRings, TheViewerShowsFindsClearsAndSavesTheLogsOfARunningCore) {
    // The core in this process, logging into the ring its Pellix.ini names.
    void *library = dlopen(PELLIX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    PellixFunctions px;
    std::vector<std::string> missing;
    ResolvePellixFunctions(library, px, missing);
    ASSERT_TRUE(missing.empty());
    ASSERT_EQ(px.WriteLogDebugMessage(const_cast<char *>("Scanner reported a JAM at the exit")), 0);
    // The first two records the system ever numbers, as the ring holds them.
    WriteCore(1, "first record of the system");
    WriteCore(2, "second record of the system");
    WriteUtility("utility line beside the core");

    LoggingTableViewController table(prompts);
    table.SetTableView(&view);
    const auto &rows = table.list();
    ASSERT_GT(rows.size(), 3u);
    size_t first = rows.size(), second = rows.size(), other = rows.size();
    for (size_t row = 0; row < rows.size(); ++row) {
        if (rows[row].logging == "first record of the system")
            first = row;
        else if (rows[row].logging == "second record of the system")
            second = row;
        else if (rows[row].typeOfLogging > 2)
            other = row;
    }
    ASSERT_LT(first, rows.size());
    ASSERT_LT(second, rows.size());
    ASSERT_LT(other, rows.size());
    EXPECT_EQ(table.StyleOfRow(first),
              (QDR::LogViewer::RowStyle{QDR::LogViewer::Colour::Yellow, QDR::LogViewer::Colour::Black}));
    EXPECT_EQ(table.StyleOfRow(second),
              (QDR::LogViewer::RowStyle{QDR::LogViewer::Colour::None, QDR::LogViewer::Colour::Black}));
    EXPECT_EQ(table.StyleOfRow(other),
              (QDR::LogViewer::RowStyle{QDR::LogViewer::Colour::None, QDR::LogViewer::Colour::Grey}));
    table.SetSearchString("jam at the");
    table.SelectNextMatchingSearch();
    ASSERT_GE(view.selected, 0);
    EXPECT_NE(rows[size_t(view.selected)].logging.find("Scanner reported a JAM at the exit"),
              std::string::npos);
    EXPECT_TRUE(prompts.alerts.empty());

    // The archive's core log holds the lines of the core's own saved log (and what it logged after).
    const fs::path saved = home() / "core-saved.log";
    ASSERT_EQ(px.SaveLogToFile(const_cast<char *>(saved.c_str()), 0), 0);
    const std::vector<std::string> coreLines = SplitLines(ReadFile(saved));
    ASSERT_FALSE(coreLines.empty());
    const fs::path archive = home() / "archive" / "core.zip";
    table.SaveLoggingToURL(archive.string());
    const std::vector<std::string> entries = ArchiveEntries(archive);
    EXPECT_NE(std::find(entries.begin(), entries.end(), ".Mac"), entries.end());
    const std::vector<std::string> archived = SplitLines(ArchiveFile(archive, "Pellix.log"));
    ASSERT_GE(archived.size(), coreLines.size());
    EXPECT_TRUE(std::equal(coreLines.begin(), coreLines.end(), archived.begin()));
    QDR::BlowFish::CBlowFish cipher = UtilityCipher();
    EXPECT_NE(
        DecipherFrames(ArchiveFile(archive, "Utility.log"), cipher).find("utility line beside the core"),
        std::string::npos);

    // A failing zip leaves neither archive nor working folder.
    QDR::LogViewer::SaveSettings failing;
    failing.zipProgram = "/bin/false";
    const fs::path refused = home() / "refused";
    fs::create_directories(refused);
    EXPECT_FALSE(QDR::LogViewer::SaveLogsToArchive((refused / "core.zip").string(), prompts, failing));
    EXPECT_TRUE(fs::is_empty(refused));

    // Clear zeroes the rings the core keeps writing into.
    WriteRemote("remote line beside the core");
    table.ClearLogging();
    EXPECT_FALSE(RingReader(CoreRing()).HasLine("Scanner reported a JAM"));
    EXPECT_TRUE(RingReader("PRMemVw", RingReader::Kind::Utility).Lines().empty());
    EXPECT_FALSE(RingReader("UMemVw", RingReader::Kind::Utility).HasLine("utility line beside the core"));
    ASSERT_EQ(px.WriteLogDebugMessage(const_cast<char *>("after the clear")), 0);
    table.RefreshLogging();
    EXPECT_TRUE(std::any_of(table.list().begin(), table.list().end(), [](const auto &line) {
        return line.logging.find("after the clear") != std::string::npos;
    }));
    EXPECT_EQ(DLLShutDownWhenIdle(px), 0);
}

} // namespace
} // namespace pellix::test
