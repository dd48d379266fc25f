#include "Logging/EncryptedMemoryLogger.h"
#include "Logging/MemoryLogger.h"
#include "LocalRing.h"
#include "RingReader.h"
#include "TempHome.h"
#include "TestClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace QDR::Logging;
using pellix::test::ReadFile;
using pellix::test::SplitLines;

namespace {

template <typename T> T Read(const uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

std::string Text(int i) { return "record " + std::to_string(i); }

// Writes records `from` .. `to` - 1 with record number i and text "record i".
void WriteRecords(MemoryLogger& logger, int from, int to) {
    for (int i = from; i < to; ++i)
        ASSERT_TRUE(logger.LogStr(Noon + int64_t(i) * 1000, uint32_t(i), 0x42, 0, Text(i).c_str()));
}

// Text of a printed line (what follows the thread id and its blank).
std::string LineText(const std::string& line) { return line.size() > 54 ? line.substr(54) : std::string(); }

std::vector<std::filesystem::path> FilesStartingWith(const std::filesystem::path& folder, const std::string& prefix) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

TEST(MemoryLogger, SizesRingsByTheClampedCountAndRecordLength) {
    const struct {
        uint32_t count, length;
        size_t size;
    } cases[] = {
        {10, 0, 1000 * 25 + 32},           {1000, 256, 1000 * 280 + 32},       {999, 1, 1000 * 25 + 32},
        {5000000, 256, 1000000ull * 280 + 32}, {1000000, 1028, 1000000ull * 1052 + 32}, {4321, 10, 4321 * 34 + 32},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MemoryLogger::GetSizeOfMemoryRequired(c.count, c.length), c.size) << c.count << "x" << c.length;
    EXPECT_EQ(MemoryLogger::GetSizeOfEntry(256), 280u);
}

TEST(MemoryLogger, LaysTheRingOutAndWritesRecordsByteExact) {
    LocalRing<> ring(10, 0); // count clamped to 1000, length 0 stored as 1
    const uint8_t* header = ring.memory.data();
    EXPECT_EQ(Read<uint32_t>(header + 0), 2u);
    EXPECT_EQ(Read<uint32_t>(header + 4), 1u);
    EXPECT_EQ(Read<uint32_t>(header + 8), 1000u);
    EXPECT_EQ(Read<uint32_t>(header + 12), 32u);
    EXPECT_EQ(Read<uint32_t>(header + 16), 999u);
    EXPECT_EQ(Read<uint32_t>(header + 20), 0xFFFFFFFFu);
    EXPECT_EQ(Read<uint32_t>(header + 24), 1u);
    EXPECT_EQ(Read<uint32_t>(header + 28), 0u);

    LocalRing<> wide(1000, 16);
    std::memset(wide.Slot(0) + 22, 0xEE, 2); // bytes 22-23 are never written
    ASSERT_TRUE(wide.logger.LogStr(Noon, 7, 0x1122334455667788ull, 3, "hello"));
    const uint8_t* slot = wide.Slot(0);
    EXPECT_EQ(Read<uint32_t>(wide.memory.data() + 16), 0u);
    EXPECT_EQ(Read<int64_t>(slot + 0), Noon);
    EXPECT_EQ(Read<uint32_t>(slot + 8), 7u);
    EXPECT_EQ(Read<uint64_t>(slot + 12), 0x1122334455667788ull);
    EXPECT_EQ(Read<uint16_t>(slot + 20), 3u);
    EXPECT_EQ(slot[22], 0xEE);
    EXPECT_EQ(slot[23], 0xEE);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(slot + 24), 16), std::string("hello\0\0\0\0\0\0\0\0\0\0\0", 16));
    EXPECT_EQ(wide.logger.GetEntryPtrByIndexFromOldest(999), slot);
    EXPECT_TRUE(wide.logger.EntryHasData(999));
    EXPECT_FALSE(wide.logger.EntryHasData(0));
    EntryData entry = wide.logger.GetEntryDataByIndexFromOldest(999);
    EXPECT_EQ(entry.recordNumber, 7u);
    EXPECT_EQ(entry.indentLevel, 3u);
    EXPECT_EQ(entry.text, "hello");
}

TEST(MemoryLogger, PrintsLinesInTheExactFormat) {
    UseUtc();
    const struct {
        int64_t time;
        uint32_t number;
        uint64_t thread;
        uint16_t indent;
        const char* text;
        const char* line;
    } cases[] = {
        {Noon, 7, 0xabc, 2, "hello", "2024/03/05 12:00:00.123 0000000007 0x0000000000000abc     hello\n"},
        {Noon, 0, 0, 0, "", "2024/03/05 12:00:00.123 0000000000 0x0000000000000000 \n"},
        {1'234'567'890'000'999, 4294967295u, 0xFFFFFFFFFFFFFFFFull, 1, "x",
         "2009/02/13 23:31:30.000 4294967295 0xffffffffffffffff   x\n"},
        {1'709'683'199'999'999, 1234567, 0x7f00aa, 0, "end of day",
         "2024/03/05 23:59:59.999 0001234567 0x00000000007f00aa end of day\n"},
    };
    for (const auto& c : cases) {
        LocalRing<> ring;
        ring.logger.LogStr(c.time, c.number, c.thread, c.indent, c.text);
        EXPECT_EQ(ring.Print(), c.line);
    }
}

TEST(MemoryLogger, CutsTextsToOneLessThanTheRecordLength) {
    const struct {
        uint32_t length;
        size_t textLength;
        size_t kept;
    } cases[] = {{256, 300, 255}, {256, 255, 255}, {256, 254, 254}, {1, 10, 0}, {2, 10, 1}};
    for (const auto& c : cases) {
        LocalRing<> ring(1000, c.length);
        std::string text(c.textLength, 'y');
        ring.logger.LogStr(Noon, 1, 1, 0, text.c_str());
        EXPECT_EQ(ring.logger.GetEntryDataByIndexFromOldest(999).text, text.substr(0, c.kept)) << c.length;
        EXPECT_EQ(ring.Slot(0)[24 + c.length - 1], 0) << "the last byte stays 0";
    }
}

TEST(MemoryLogger, KeepsTheNewestRecordCountRecordsAndPrintsFromTheOldest) {
    LocalRing<> ring;
    EXPECT_EQ(ring.Print(), "");
    WriteRecords(ring.logger, 1, 1002); // 1001 records into 1000 slots
    auto lines = SplitLines(ring.Print());
    ASSERT_EQ(lines.size(), 1000u);
    EXPECT_EQ(LineText(lines.front()), "record 2");
    EXPECT_EQ(LineText(lines.back()), "record 1001");
    for (size_t i = 0; i < lines.size(); ++i)
        ASSERT_EQ(LineText(lines[i]), Text(int(i) + 2));
    EXPECT_EQ(Read<uint32_t>(ring.memory.data() + 16), 0u) << "the 1001st record went to slot 0";
}

TEST(MemoryLogger, DoesNothingWithoutARingOrWhileSwitchedOff) {
    MemoryLogger none;
    EXPECT_FALSE(none.LogStr(Noon, 1, 1, 0, "x"));
    EXPECT_EQ(none.GetRecordCount(), 0u);
    EXPECT_EQ(none.GetRecordLength(), 0u);
    EXPECT_FALSE(none.EntryHasData(0));
    EXPECT_EQ(none.GetEntryPtrByIndexFromOldest(0), nullptr);
    EXPECT_FALSE(none.ClearLogging());
    EXPECT_FALSE(none.WriteCurrentLogDataToFile("/tmp/never-written.log"));
    std::ostringstream out;
    none.OutputLoggingToStream(out);
    EXPECT_EQ(out.str(), "");
    none.SetLoggingToDisk("/tmp", "x");
    none.DisableLoggingToDisk();

    LocalRing<> ring;
    ring.logger.m_LoggingEnabled = false;
    EXPECT_FALSE(ring.logger.LogStr(Noon, 1, 1, 0, "x"));
    EXPECT_EQ(ring.Print(), "");
}

TEST(MemoryLogger, RefusesToAttachMemoryThatHoldsNoUsableRing) {
    LocalRing<> ring;
    WriteRecords(ring.logger, 0, 3);
    const struct {
        const char* what;
        size_t offset;
        uint32_t value;
        size_t size;
    } cases[] = {
        {"intact", 0, 2, 0},
        {"other version", 0, 3, 0},
        {"record length 0", 4, 0, 0},
        {"too many records for the memory", 8, 1001, 0},
        {"too few records", 8, 999, 0},
        {"records not at 32", 12, 40, 0},
        {"write position outside", 16, 1000, 0},
        {"snapshot position outside", 20, 1000, 0},
        {"memory too short", 0, 2, 1},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> copy = ring.memory;
        std::memcpy(copy.data() + c.offset, &c.value, 4);
        MemoryLogger logger;
        logger.UseInitializedMemory(copy.data(), copy.size() - c.size, nullptr);
        EXPECT_EQ(logger.IsAttached(), std::string(c.what) == "intact") << c.what;
        EXPECT_EQ(RingHeaderIsValid(copy.data(), copy.size() - c.size), std::string(c.what) == "intact") << c.what;
    }
    MemoryLogger small;
    std::vector<uint8_t> memory(1000);
    small.UseUninitializedNewMemory(memory.data(), 0, 1000, 256, nullptr);
    EXPECT_FALSE(small.IsAttached());
}

TEST(MemoryLogger, LayingOutAGeometryTheAttachedMemoryCannotHoldLeavesTheRingAsItWas) {
    const size_t size = MemoryLogger::GetSizeOfMemoryRequired(1000, 64);
    constexpr size_t Guard = 65536;
    constexpr uint8_t GuardByte = 0xA5;
    const struct {
        uint32_t count, length;
        bool fits;
    } cases[] = {
        {2000, 64, false}, {1000, 65, false}, {1000, 4000, false}, {0, 1000000, false},
        {1000, 64, true},  {999, 32, true},   {1000, 0, true},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> memory(size + Guard, GuardByte);
        std::fill(memory.begin(), memory.begin() + std::ptrdiff_t(size), uint8_t(0));
        std::atomic<uint32_t> lock{0};
        MemoryLogger logger;
        logger.UseUninitializedNewMemory(memory.data(), size, 1000, 64, &lock);
        WriteRecords(logger, 0, 3);
        logger.InitMemory(c.count, c.length);
        const uint32_t count = c.fits ? std::clamp(c.count, 1000u, 1000000u) : 1000u;
        const uint32_t length = c.fits ? std::max(c.length, 1u) : 64u;
        EXPECT_EQ(logger.GetRecordCount(), count) << c.count << " x " << c.length;
        EXPECT_EQ(logger.GetRecordLength(), length) << c.count << " x " << c.length;
        EXPECT_EQ(Read<uint32_t>(memory.data() + 4), length) << c.count << " x " << c.length;
        EXPECT_EQ(Read<uint32_t>(memory.data() + 8), count) << c.count << " x " << c.length;
        if (!c.fits) {
            std::ostringstream out;
            logger.OutputLoggingToStream(out);
            auto lines = SplitLines(out.str());
            ASSERT_EQ(lines.size(), 3u) << c.count << " x " << c.length;
            EXPECT_EQ(LineText(lines.back()), "record 2") << "the records written before stay";
        }
        // Writing round the whole ring stays inside the memory.
        for (uint32_t i = 0; i < 2 * count; ++i)
            logger.LogStr(Noon, i, 0, 0, std::string(c.fits ? length : 64u, 'x').c_str());
        EXPECT_TRUE(std::all_of(memory.begin() + std::ptrdiff_t(size), memory.end(),
                                [](uint8_t b) { return b == GuardByte; }))
            << c.count << " x " << c.length;
    }
}

TEST(MemoryLogger, SavesTheRingToAFileOldestFirst) {
    pellix::test::TempHome home;
    LocalRing<> ring;
    std::string empty = (home.path() / "empty.log").string();
    EXPECT_TRUE(ring.logger.WriteCurrentLogDataToFile(empty.c_str()));
    EXPECT_FALSE(std::filesystem::exists(empty)) << "an empty ring creates no file";

    WriteRecords(ring.logger, 0, 5);
    std::string saved = (home.path() / "saved.log").string();
    pellix::test::WriteFile(saved, "old content that is replaced\n");
    ASSERT_TRUE(ring.logger.WriteCurrentLogDataToFile(saved.c_str()));
    EXPECT_EQ(ReadFile(saved), ring.Print());

    std::string range = (home.path() / "range.log").string();
    ASSERT_TRUE(ring.logger.WriteCurrentLogDataToFileWithRange(range.c_str(), 996, 998));
    auto lines = SplitLines(ReadFile(range));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(LineText(lines[0]), "record 1");
    EXPECT_EQ(LineText(lines[1]), "record 2");

    EXPECT_FALSE(ring.logger.WriteCurrentLogDataToFile((home.path() / "missing" / "x.log").c_str()));
}

// A save that the disk cuts part-way (a size limit here) fails, and whatever stood at the path
// stays as it was: an earlier log byte for byte, or nothing; no part of the new log is left in
// the folder. With room again the save writes the whole ring.
TEST(MemoryLogger, ASaveCutPartWayLeavesTheEarlierLogOrNothingAndNoPartOfTheNewOne) {
    pellix::test::TempHome home;
    LocalRing<> ring;
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(ring.logger.LogStr(Noon + int64_t(i) * 1000, uint32_t(i), 0x42, 0,
                                       (Text(i) + " " + std::string(160, char('a' + i % 26))).c_str()));
    const std::string whole = ring.Print();
    ASSERT_GT(whole.size(), 60000u);
    const std::filesystem::path folder = home.path() / "logs";
    std::filesystem::create_directory(folder);
    const std::string earlier = "an earlier run's log\n" + std::string(3000, '#') + "\n";
    using Save = bool (MemoryLogger::*)(const char*);
    for (const auto& [how, save] : {std::pair<const char*, Save>{"current", &MemoryLogger::WriteCurrentLogDataToFile},
                                    std::pair<const char*, Save>{"whole", &MemoryLogger::WriteWholeLogToFile}})
    for (bool hadLog : {true, false}) {
        SCOPED_TRACE(std::string(how) + (hadLog ? ", over an earlier log" : ", no file before"));
        const std::filesystem::path path = folder / (hadLog ? "kept.log" : "new.log");
        if (hadLog)
            pellix::test::WriteFile(path, earlier);
        rlimit saved{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        const sighandler_t handler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        limit.rlim_cur = whole.size() / 2;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        const bool written = (ring.logger.*save)(path.c_str());
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::signal(SIGXFSZ, handler);
        EXPECT_FALSE(written);
        if (hadLog)
            EXPECT_EQ(ReadFile(path), earlier);
        else
            EXPECT_FALSE(std::filesystem::exists(path));
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, hadLog ? std::vector<std::string>{"kept.log"} : std::vector<std::string>{});

        ASSERT_TRUE((ring.logger.*save)(path.c_str()));
        EXPECT_EQ(ReadFile(path), whole);
        std::filesystem::remove(path);
    }
}

// A link where the log goes stays a link: the file it names gets the log.
TEST(MemoryLogger, ASaveThroughALinkWritesTheFileItNamesAndKeepsTheLink) {
    pellix::test::TempHome home;
    LocalRing<> ring;
    WriteRecords(ring.logger, 0, 5);
    std::filesystem::create_directory(home.path() / "real");
    const std::filesystem::path file = home.path() / "real" / "Pellix.log";
    const std::filesystem::path link = home.path() / "latest.log";
    pellix::test::WriteFile(file, "an earlier run's log\n");
    std::filesystem::create_symlink(file, link);
    ASSERT_TRUE(ring.logger.WriteCurrentLogDataToFile(link.c_str()));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFile(file), ring.Print());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.path() / "real"),
                            std::filesystem::directory_iterator()),
              1);
}

// The whole-log save of a ring that holds nothing gives an empty file, owner-only, in place of an
// earlier log; the plain save writes none and leaves what is there.
TEST(MemoryLogger, AWholeLogSaveOfAnEmptyRingReplacesAnEarlierLogWithAnEmptyFile) {
    pellix::test::TempHome home;
    LocalRing<> ring;
    const std::filesystem::path earlier = home.path() / "earlier.log";
    pellix::test::WriteFile(earlier, "a line of an earlier run\n");
    ASSERT_EQ(chmod(earlier.c_str(), 0644), 0);
    ASSERT_TRUE(ring.logger.WriteCurrentLogDataToFile(earlier.c_str()));
    EXPECT_EQ(ReadFile(earlier), "a line of an earlier run\n");

    ASSERT_TRUE(ring.logger.WriteWholeLogToFile(earlier.c_str()));
    EXPECT_EQ(ReadFile(earlier), "");
    struct stat info {};
    ASSERT_EQ(stat(earlier.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::filesystem::path fresh = home.path() / "fresh.log";
    ASSERT_TRUE(ring.logger.WriteWholeLogToFile(fresh.c_str()));
    EXPECT_TRUE(std::filesystem::exists(fresh));
    EXPECT_FALSE(ring.logger.WriteWholeLogToFile((home.path() / "missing" / "x.log").c_str()));
    MemoryLogger none;
    EXPECT_FALSE(none.WriteWholeLogToFile(fresh.c_str()));
}

TEST(MemoryLogger, SavedLogsAndSnapshotsAreTheirOwnersAloneWhateverTheUmask) {
    UseUtc();
    pellix::test::TempHome home;
    struct OpenUmask {
        mode_t old = umask(0);
        ~OpenUmask() { umask(old); }
    } openUmask;
    auto modeOf = [](const std::filesystem::path& path) {
        struct stat info {};
        EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    };
    LocalRing<> plain;
    LocalRing<EncryptedMemoryLogger> enciphered;
    for (MemoryLogger* logger :
         {static_cast<MemoryLogger*>(&plain.logger), static_cast<MemoryLogger*>(&enciphered.logger)}) {
        const std::string tag = logger == &plain.logger ? "plain" : "enciphered";
        SCOPED_TRACE(tag);
        logger->SetLoggingToDisk(home.path().c_str(), tag.c_str());
        WriteRecords(*logger, 0, 900); // the last one takes a snapshot
        logger->WaitForAllSavingToDiskThreadsToFinishWriting();
        auto snapshots = FilesStartingWith(home.path(), tag + "-");
        ASSERT_EQ(snapshots.size(), 1u);
        EXPECT_EQ(modeOf(snapshots[0]), 0600u);

        const std::filesystem::path saved = home.path() / (tag + "-saved.log");
        ASSERT_TRUE(logger->WriteCurrentLogDataToFile(saved.c_str()));
        EXPECT_EQ(modeOf(saved), 0600u);

        // A file that was there, readable by all, is made the owner's before the log goes in.
        const std::filesystem::path existing = home.path() / (tag + "-existing.log");
        pellix::test::WriteFile(existing, std::string(100000, '#'));
        ASSERT_EQ(chmod(existing.c_str(), 0644), 0);
        ASSERT_TRUE(logger->WriteCurrentLogDataToFile(existing.c_str()));
        EXPECT_EQ(modeOf(existing), 0600u);
        EXPECT_EQ(ReadFile(existing), ReadFile(saved)) << "the old content is gone";
    }
}

TEST(MemoryLogger, SnapshotTriggeredByALoggerWithoutAFolderIsWrittenNowhereAndSaysSo) {
    // Two users of one ring, as two processes are: the first set a folder, the second none. The
    // second one writes the record that triggers the snapshot.
    UseUtc();
    pellix::test::TempHome home;
    const std::filesystem::path working = home.path() / "working";
    const std::filesystem::path logs = home.path() / "logs";
    std::filesystem::create_directories(working);
    std::filesystem::create_directories(logs);
    struct WorkingFolder {
        std::filesystem::path old = std::filesystem::current_path();
        ~WorkingFolder() { std::filesystem::current_path(old); }
    } restoreWorking;
    std::filesystem::current_path(working);

    LocalRing<> ring;
    MemoryLogger other;
    other.UseInitializedMemory(ring.memory.data(), ring.memory.size(), &ring.lockWord);
    ring.logger.SetLoggingToDisk(logs.c_str(), "Px");
    WriteRecords(ring.logger, 0, 899);
    WriteRecords(other, 899, 900); // slot 899: the trigger
    other.WaitForAllSavingToDiskThreadsToFinishWriting();
    ring.logger.WaitForAllSavingToDiskThreadsToFinishWriting();

    EXPECT_TRUE(std::filesystem::is_empty(working)) << "nothing in the working folder";
    EXPECT_TRUE(std::filesystem::is_empty(logs)) << "the first logger's folder is not the second one's";
    auto lines = SplitLines(ring.Print());
    ASSERT_EQ(lines.size(), 901u);
    EXPECT_EQ(LineText(lines[899]), "record 899");
    EXPECT_EQ(LineText(lines[900]), "Log snapshot not written: no folder for log files is set in this process.");
    EXPECT_EQ(Read<uint32_t>(ring.memory.data() + 20), 799u) << "the next snapshot is due as usual";

    // The next trigger falls to the logger with the folder: its snapshot goes there.
    WriteRecords(ring.logger, 900, 1799);
    ring.logger.WaitForAllSavingToDiskThreadsToFinishWriting();
    EXPECT_TRUE(std::filesystem::is_empty(working));
    auto files = FilesStartingWith(logs, "Px-");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(LineText(SplitLines(ReadFile(files[0])).back()), "record 1798");
    EXPECT_EQ(ring.lockWord.load(), 0u);
}

TEST(MemoryLogger, ClearingEmptiesEveryRecordButKeepsTheWritePosition) {
    LocalRing<> ring;
    WriteRecords(ring.logger, 0, 3);
    ASSERT_TRUE(ring.logger.ClearLogging());
    EXPECT_EQ(ring.Print(), "");
    EXPECT_EQ(ring.lockWord.load(), 0u);
    WriteRecords(ring.logger, 3, 4);
    EXPECT_EQ(Read<uint32_t>(ring.Slot(3) + 8), 3u) << "the next record goes after the last one written";
    EXPECT_EQ(SplitLines(ring.Print()).size(), 1u);
}

TEST(MemoryLogger, ImportsAnotherRingKeepingRecordNumbers) {
    LocalRing<> source;
    WriteRecords(source.logger, 100, 103);

    LocalRing<> same;
    WriteRecords(same.logger, 0, 10);
    same.logger.EnableEncryption();
    EXPECT_EQ(same.logger.Import(source.logger), 0);
    EXPECT_EQ(same.Print(), source.Print()) << "same geometry: the whole ring is copied";
    EXPECT_EQ(same.memory[28], 1) << "the encrypted flag is kept";
    EXPECT_EQ(same.lockWord.load(), 0u);

    LocalRing<> other(2000, 64);
    WriteRecords(other.logger, 0, 2);
    EXPECT_EQ(other.logger.Import(source.logger), 0);
    auto lines = SplitLines(other.Print());
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(LineText(lines[2]), "record 100");
    EXPECT_EQ(other.logger.GetEntryDataByIndexFromOldest(1999).recordNumber, 102u);
    // The empty records of the source were appended too: the write position moved by 1000.
    EXPECT_EQ(Read<uint32_t>(other.memory.data() + 16), 1001u);

    MemoryLogger none;
    EXPECT_EQ(none.Import(source.logger), 1);
    EXPECT_EQ(source.logger.Import(none), 2);
    LocalRing<> newer;
    uint32_t version = 3;
    std::memcpy(newer.memory.data(), &version, 4);
    EXPECT_EQ(source.logger.Import(newer.logger), 3);
}

TEST(MemoryLogger, SnapshotsNineHundredRecordsBeforeTheyAreOverwritten) {
    UseUtc();
    pellix::test::TempHome home;
    LocalRing<> ring;
    std::string folder = home.path().string(); // no trailing slash: one is added
    ring.logger.SetLoggingToDisk(folder.c_str(), "Px");
    EXPECT_TRUE(ring.logger.LoggingToDiskEnabled());
    EXPECT_EQ(ring.logger.GetSanitizedPath(), folder + "/");
    EXPECT_EQ(Read<uint32_t>(ring.memory.data() + 20), 899u);

    WriteRecords(ring.logger, 0, 899);
    ring.logger.WaitForAllSavingToDiskThreadsToFinishWriting();
    EXPECT_TRUE(FilesStartingWith(home.path(), "Px-").empty());

    WriteRecords(ring.logger, 899, 900); // slot 899
    ring.logger.WaitForAllSavingToDiskThreadsToFinishWriting();
    auto files = FilesStartingWith(home.path(), "Px-");
    ASSERT_EQ(files.size(), 1u);
    // Name: base, date and time of the triggering record, its number.
    EXPECT_EQ(files[0].filename().string(), "Px-20240305-120001-0000000899.log");
    auto lines = SplitLines(ReadFile(files[0]));
    ASSERT_EQ(lines.size(), 900u);
    EXPECT_EQ(LineText(lines.front()), "record 0");
    EXPECT_EQ(LineText(lines.back()), "record 899");
    EXPECT_EQ(Read<uint32_t>(ring.memory.data() + 20), 799u);

    WriteRecords(ring.logger, 900, 1800); // slot 799 again after 900 more records
    ring.logger.WaitForAllSavingToDiskThreadsToFinishWriting();
    files = FilesStartingWith(home.path(), "Px-");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[1].filename().string(), "Px-20240305-120001-0000001799.log");
    lines = SplitLines(ReadFile(files[1]));
    ASSERT_EQ(lines.size(), 900u);
    EXPECT_EQ(LineText(lines.front()), "record 900");
    EXPECT_EQ(LineText(lines.back()), "record 1799");
    EXPECT_EQ(Read<uint32_t>(ring.memory.data() + 20), 699u);
    EXPECT_EQ(ring.lockWord.load(), 0u);
}

TEST(MemoryLogger, SnapshotMakesItsMissingFolderForItsOwnerAlone) {
    pellix::test::TempHome home;
    const std::filesystem::path folder = home.path() / "Quandor" / "Logging" / "Logs";
    LocalRing<> ring;
    ring.logger.SetLoggingToDisk(folder.c_str(), "Px");
    WriteRecords(ring.logger, 0, 900);
    ring.logger.WaitForAllSavingToDiskThreadsToFinishWriting();
    ASSERT_EQ(FilesStartingWith(folder, "Px-").size(), 1u);
    for (const auto& made : {folder, folder.parent_path(), folder.parent_path().parent_path()}) {
        struct stat info {};
        ASSERT_EQ(stat(made.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << made;
    }
}

TEST(MemoryLogger, SnapshotStartsAtTheOldestRecordWhenManyWereWrittenBeforeTheCopy) {
    pellix::test::TempHome home;
    LocalRing<> ring;
    WriteRecords(ring.logger, 0, 1000);
    const uint32_t newest = 999; // slot of the newest record
    // k records were claimed after the triggering one before the copy was taken.
    const struct {
        uint32_t k;
        size_t lines;
    } cases[] = {{0, 900}, {30, 930}, {99, 999}, {100, 1000}, {150, 1000}, {999, 1000}};
    for (const auto& c : cases) {
        std::string base = "K" + std::to_string(c.k);
        ring.logger.m_DiskPath = home.path().string();
        ring.logger.m_DiskFileName = base;
        auto copy = std::make_unique<QDR::Util::ByteBuffer>(ring.memory.data(), ring.memory.size());
        uint32_t trigger = (newest + 1000 - c.k) % 1000;
        ring.logger.StartThreadForWritingLoggingSnapShotToDisk(ring.logger.GetBlankInstance(), std::move(copy), Noon,
                                                               trigger, trigger);
        ring.logger.WaitForAllSavingToDiskThreadsToFinishWriting();
        auto files = FilesStartingWith(home.path(), base + "-");
        ASSERT_EQ(files.size(), 1u) << c.k;
        EXPECT_EQ(SplitLines(ReadFile(files[0])).size(), c.lines) << c.k;
    }
}

TEST(MemoryLogger, TurningDiskLoggingOffWithANullNameStopsSnapshotsForEveryLoggerOnTheRing) {
    pellix::test::TempHome home;
    LocalRing<> ring;
    MemoryLogger second;
    second.UseInitializedMemory(ring.memory.data(), ring.memory.size(), &ring.lockWord);
    ring.logger.SetLoggingToDisk(home.path().c_str(), "Px");
    second.SetLoggingToDisk(nullptr, "Px");
    EXPECT_FALSE(second.LoggingToDiskEnabled());
    EXPECT_EQ(Read<uint32_t>(ring.memory.data() + 20), 0xFFFFFFFFu);
    WriteRecords(ring.logger, 0, 1000);
    ring.logger.WaitForAllSavingToDiskThreadsToFinishWriting();
    EXPECT_TRUE(FilesStartingWith(home.path(), "Px-").empty());
}

// The threads of this process, as the kernel counts them.
int ThreadCount() {
    std::istringstream status(ReadFile("/proc/self/status"));
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0)
            return std::stoi(line.substr(8));
    return -1;
}

TEST(MemoryLogger, WaitingForASnapshotThatCannotWriteIsBounded) {
    UseUtc();
    pellix::test::TempHome home;
    LocalRing<> ring;
    ring.logger.SetLoggingToDisk(home.path().c_str(), "Hung");
    // A pipe nobody reads stands where the snapshot file goes.
    std::filesystem::path pipe = home.path() / "Hung-20240305-120001-0000000899.log";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // A thread started and ended first, so that helper threads a runtime starts with the first
    // thread (a sanitizer's) are already counted.
    std::thread([] {}).join();
    const int threadsBefore = ThreadCount();
    WriteRecords(ring.logger, 0, 900);

    MemoryLogger::SetSnapshotWaitLimitMs(200);
    auto start = std::chrono::steady_clock::now();
    ring.logger.WaitForAllSavingToDiskThreadsToFinishWriting();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    MemoryLogger::SetSnapshotWaitLimitMs(60000);
    // The snapshot thread does not stay behind waiting for a reader: it ends.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (ThreadCount() > threadsBefore && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ThreadCount(), threadsBefore) << "a snapshot thread still waits on the pipe";

    // Whatever still waits on the pipe is let go.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    if (reader >= 0)
        ::close(reader);
    ring.logger.WaitForAllSavingToDiskThreadsToFinishWriting();
}

TEST(MemoryLogger, ShareLeftOnTheLockWordByADeadProcessDelaysButNeverBlocks) {
    RingLockLimit limit(50);
    const uint32_t AllBit = RingLock::AllBit, Reader = RingLock::ReaderUnit;
    const struct {
        const char* what;
        uint32_t stale;
    } cases[] = {
        {"exclusive holder", AllBit}, {"reader", Reader}, {"readers and exclusive", AllBit | 3 * Reader},
        {"writers", 2}, {"everything", AllBit | Reader | 5},
    };
    for (const auto& c : cases) {
        LocalRing<> ring;
        ring.lockWord = c.stale;
        auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(ring.logger.LogStr(Noon, 1, 1, 0, "written anyway")) << c.what;
        EXPECT_TRUE(ring.logger.ClearLogging()) << c.what;
        EXPECT_TRUE(ring.logger.LogStr(Noon, 2, 1, 0, "again")) << c.what;
        LocalRing<> source;
        EXPECT_EQ(ring.logger.Import(source.logger), 0) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.what;
        EXPECT_EQ(ring.lockWord.load(), 0u) << c.what << ": the stale share is gone";
    }
}

TEST(MemoryLogger, ReadLockKeepsWritersOutUntilItIsReleased) {
    LocalRing<> ring;
    std::atomic<bool> started{false}, written{false};
    std::thread writer;
    {
        ReadLock hold = ring.logger.GetAReadLock();
        EXPECT_EQ(ring.lockWord.load(), RingLock::ReaderUnit);
        writer = std::thread([&] {
            started = true;
            ring.logger.LogStr(Noon, 1, 1, 0, "after the reader");
            written = true;
        });
        // The writer is on its way before the check, so that a blocked write is what is seen.
        while (!started.load())
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(written.load());
    }
    writer.join();
    EXPECT_TRUE(written.load());
    EXPECT_EQ(ring.lockWord.load(), 0u);
}

TEST(MemoryLogger, ConcurrentWritersAndSnapshotsLoseNoRecord) {
    pellix::test::TempHome home;
    LocalRing<> ring(4000, 64);
    ring.logger.SetLoggingToDisk(home.path().c_str(), "Mt");
    constexpr int Threads = 4, PerThread = 2500;
    std::vector<std::thread> writers;
    for (int t = 0; t < Threads; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < PerThread; ++i) {
                int n = t * PerThread + i;
                ring.logger.LogStr(Noon + n, uint32_t(n), uint64_t(t), 0, Text(n).c_str());
            }
        });
    for (auto& w : writers)
        w.join();
    ring.logger.WaitForAllSavingToDiskThreadsToFinishWriting();
    EXPECT_EQ(ring.lockWord.load(), 0u);

    // The ring holds the newest 4000 of the 10000, each complete and once.
    std::set<uint32_t> numbers;
    for (uint32_t i = 0; i < 4000; ++i) {
        EntryData entry = ring.logger.GetEntryDataByIndexFromOldest(i);
        ASSERT_EQ(entry.text, Text(int(entry.recordNumber)));
        numbers.insert(entry.recordNumber);
    }
    EXPECT_EQ(numbers.size(), 4000u);
    // Snapshots every 3900 records: two of them, each of whole lines.
    auto files = FilesStartingWith(home.path(), "Mt-");
    EXPECT_EQ(files.size(), 2u);
    for (const auto& file : files) {
        auto lines = SplitLines(ReadFile(file));
        EXPECT_GE(lines.size(), 3900u);
        for (const auto& line : lines)
            ASSERT_EQ(LineText(line).rfind("record ", 0), 0u) << line;
    }
}
