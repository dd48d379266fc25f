// The log ring: records in a block of memory, and the block in a named shared-memory segment that
// several processes write and another one dumps.

#include "FifoReleaser.h"
#include "IqaLibrary.h"
#include "Logging/SharedMemLog.h"
#include "TempHome.h"

#include "FifoReleaser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <semaphore.h>
#include <set>
#include <string>
#include <thread>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using iqa::test::RemoveIqaRing;
using pellix::test::ReadFile;
using pellix::test::TempHomeTest;
using pellix::test::UniqueName;

namespace {

struct Header {
    int64_t total, recordSize, recordCount, inUse, oldest, newest;
};

class IqaRing : public TempHomeTest {
protected:
    void SetUp() override { m_Name = UniqueName("IqaRingTest"); }
    void TearDown() override { RemoveIqaRing(m_Name); }
    const char* name() const { return m_Name.c_str(); }

    // The segment's bytes as another process sees them.
    Header ReadHeader() const {
        Header header{};
        const int fd = shm_open(("/" + m_Name).c_str(), O_RDONLY, 0);
        if (fd >= 0) {
            EXPECT_EQ(pread(fd, &header, sizeof header, 0), static_cast<ssize_t>(sizeof header));
            close(fd);
        }
        return header;
    }
    // Replaces the segment by `bytes` (a short or lying one).
    void ForgeSegment(const std::vector<uint8_t>& bytes) const {
        shm_unlink(("/" + m_Name).c_str());
        const int fd = shm_open(("/" + m_Name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(bytes.size())), 0);
        if (!bytes.empty()) {
            ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        }
        close(fd);
    }
    std::vector<std::string> Records(MemLogBase& ring) {
        std::vector<std::string> records;
        const int64_t count = ring.RecordCount();
        for (int64_t i = 0; i < count; ++i)
            records.emplace_back((i == 0 ? ring.GetFirstRecord() : ring.GetNextRecord()).c_str());
        return records;
    }

    std::string m_Name;
};

} // namespace

TEST_F(IqaRing, KeepsTheNewestRecordsAndDumpsThemOldestFirst) {
    SharedMemLog ring(name());
    ASSERT_TRUE(ring.OpenForWriting(3, 16));
    for (const char* text : {"a", "b", "c", "d"})
        EXPECT_TRUE(ring.Append(text));
    const Header header = ReadHeader();
    EXPECT_EQ(header.total, 48 + 3 * 16);
    EXPECT_EQ(header.inUse, 3);
    EXPECT_EQ(header.oldest, 1);
    EXPECT_EQ(header.newest, 0);
    const std::string dump = (home() / "dump.txt").string();
    EXPECT_TRUE(ring.DumpLog(dump.c_str()));
    EXPECT_EQ(ReadFile(dump), "b\nc\nd\n");

    EXPECT_EQ(ring.GetLastRecord(), "d");
    EXPECT_EQ(ring.GetPrevRecord(), "c");
    ring.GetFirstRecord();                 // read position 1
    EXPECT_EQ(ring.GetPrevRecord(), "d");  // 0
    EXPECT_EQ(ring.GetPrevRecord(), "c");  // wraps to record count - 1
    EXPECT_TRUE(ring.Clear());
    EXPECT_EQ(ring.RecordCount(), 0);
    EXPECT_EQ(ring.GetLastRecord(), "");
    EXPECT_TRUE(ring.DumpLog(dump.c_str()));
    EXPECT_EQ(ReadFile(dump), "") << "the dump of an empty ring is an empty file";
    EXPECT_FALSE(ring.DumpLog((home() / "no" / "such" / "folder.txt").c_str()));
}

// A dump to a pipe: with nobody reading it the dump fails at once.
TEST_F(IqaRing, ADumpToAPipeNobodyReadsFailsAtOnce) {
    SharedMemLog ring(name());
    ASSERT_TRUE(ring.OpenForWriting(3, 16));
    EXPECT_TRUE(ring.Append("a"));
    const auto pipe = home() / "dump.pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    bool dumped = true;
    EXPECT_TRUE(pellix::test::AnswersWithinASecond(pipe, [&] { dumped = ring.DumpLog(pipe.c_str()); }));
    EXPECT_FALSE(dumped);
}

TEST_F(IqaRing, CutsARecordToTheSlotLessOne) {
    SharedMemLog ring(name());
    ASSERT_TRUE(ring.OpenForWriting(4, 8));
    ring.Append("1234567");
    ring.Append("12345678");
    EXPECT_EQ(Records(ring), (std::vector<std::string>{"1234567", "1234567"}));
}

TEST_F(IqaRing, ReopeningKeepsTheRecordsAndAnotherGeometryCarriesThemOver) {
    {
        SharedMemLog ring(name());
        ASSERT_TRUE(ring.OpenForWriting(4, 32));
        for (const char* text : {"one", "two", "three-long-record"})
            ring.Append(text);
    }
    {
        SharedMemLog again(name());
        ASSERT_TRUE(again.OpenForWriting(4, 32));
        again.Append("four");
        EXPECT_EQ(Records(again), (std::vector<std::string>{"one", "two", "three-long-record", "four"}));
    }
    SharedMemLog smaller(name());
    ASSERT_TRUE(smaller.OpenForWriting(2, 6));
    EXPECT_EQ(Records(smaller), (std::vector<std::string>{"three", "four"})) << "the newest survive, cut";
    EXPECT_EQ(ReadHeader().total, 48 + 2 * 6);
}

TEST_F(IqaRing, ReadingANameWithoutSegmentLeavesTheObjectDetached) {
    SharedMemLog ring(name());
    EXPECT_FALSE(ring.OpenForReading());
    EXPECT_FALSE(ring.Append("x"));
    EXPECT_EQ(ring.RecordCount(), 0);
    EXPECT_EQ(ring.GetFirstRecord(), "");
    EXPECT_EQ(ring.GetSharedMemSize(), 0);
}

TEST_F(IqaRing, AShortOrLyingSegmentIsRefusedForReadingAndMadeAnewForWriting) {
    Header lying{48 + 10 * 100, 100, 10, 0, 0, -1}; // claims 1048 bytes
    std::vector<uint8_t> headerOnly(sizeof lying);
    std::memcpy(headerOnly.data(), &lying, sizeof lying);
    Header negative{48 + 2 * 8, 8, 2, 0, 0, -1};
    negative.recordCount = -2;
    std::vector<uint8_t> negativeCount(48 + 16);
    std::memcpy(negativeCount.data(), &negative, sizeof negative);
    const std::vector<std::vector<uint8_t>> forged = {{}, std::vector<uint8_t>(20, 0xFF), headerOnly, negativeCount};
    for (const auto& bytes : forged) {
        ForgeSegment(bytes);
        SharedMemLog reader(name());
        EXPECT_FALSE(reader.OpenForReading()) << bytes.size() << " bytes";
        SharedMemLog writer(name());
        ASSERT_TRUE(writer.OpenForWriting(3, 16)) << bytes.size() << " bytes";
        EXPECT_EQ(writer.GetSharedMemSize(), 48 + 3 * 16);
        EXPECT_TRUE(writer.Append("fresh"));
        EXPECT_EQ(Records(writer), std::vector<std::string>{"fresh"});
    }
}

TEST_F(IqaRing, AppendRepairsBookkeepingThatPointsOutsideTheRing) {
    SharedMemLog ring(name());
    ASSERT_TRUE(ring.OpenForWriting(3, 16));
    ring.Append("kept?");
    // Another writer scribbles over the indices.
    const int fd = shm_open(("/" + m_Name).c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    const int64_t bad[3] = {99, -5, 1000};
    ASSERT_EQ(pwrite(fd, bad, sizeof bad, 24), static_cast<ssize_t>(sizeof bad));
    close(fd);
    EXPECT_TRUE(ring.Append("after"));
    EXPECT_EQ(Records(ring), std::vector<std::string>{"after"});
}

TEST_F(IqaRing, OutOfRangeGeometryTakesTheDefault) {
    for (auto [count, size] : {std::pair<int64_t, int64_t>{0, 255}, {5000, 1}, {-1, -1}, {1 << 20, 1 << 20}}) {
        RemoveIqaRing(m_Name);
        SharedMemLog ring(name());
        ASSERT_TRUE(ring.OpenForWriting(count, size));
        EXPECT_EQ(ring.MaxRecordCount(), 5000) << count << " x " << size;
        EXPECT_EQ(ring.MaxRecordSize(), 255);
    }
}

TEST_F(IqaRing, TwoProcessesAppendWithoutTornRecords) {
    constexpr int PerProcess = 2000;
    SharedMemLog ring(name());
    ASSERT_TRUE(ring.OpenForWriting(2 * PerProcess, 256));
    auto writeAll = [&](char mark) {
        SharedMemLog mine(name());
        if (!mine.OpenForWriting(2 * PerProcess, 256))
            return false;
        for (int i = 0; i < PerProcess; ++i) {
            const std::string record = std::string(1, mark) + std::to_string(i) + ":" + std::string(200, mark);
            if (!mine.Append(record.c_str()))
                return false;
        }
        return true;
    };
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(writeAll('x') ? 0 : 1);
    EXPECT_TRUE(writeAll('y'));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const std::vector<std::string> records = Records(ring);
    ASSERT_EQ(records.size(), size_t(2 * PerProcess));
    std::set<std::string> seen;
    for (const std::string& record : records) {
        const char mark = record[0];
        ASSERT_TRUE(mark == 'x' || mark == 'y') << record;
        const size_t colon = record.find(':');
        ASSERT_NE(colon, std::string::npos) << record;
        EXPECT_EQ(record.substr(colon + 1), std::string(200, mark)) << "torn: " << record;
        seen.insert(record.substr(0, colon));
    }
    EXPECT_EQ(seen.size(), size_t(2 * PerProcess));
}

TEST_F(IqaRing, ADeadHolderDelaysAnAppendOnlyByTheBound) {
    SharedMemLog ring(name());
    ASSERT_TRUE(ring.OpenForWriting(8, 32));
    ring.Append("before");
    // A child takes the ring's semaphore and dies holding it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        sem_t* semaphore = sem_open(ring.GetSemaphoreName().c_str(), 0);
        _exit(semaphore != SEM_FAILED && sem_wait(semaphore) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ring.Append("dropped"));
    const auto first = std::chrono::steady_clock::now() - start;
    EXPECT_GE(first, std::chrono::milliseconds(1500));
    EXPECT_LT(first, std::chrono::seconds(10));
    EXPECT_TRUE(ring.LockTimedOut());
    // Later records do not wait again while the semaphore stays taken.
    const auto again = std::chrono::steady_clock::now();
    EXPECT_FALSE(ring.Append("dropped too"));
    EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::milliseconds(500));
    EXPECT_FALSE(ring.DumpLog((home() / "dump.txt").c_str()));

    // A writer that opens the ring now replaces the dead holder's semaphore and keeps the records.
    SharedMemLog next(name());
    ASSERT_TRUE(next.OpenForWriting(8, 32));
    EXPECT_TRUE(next.Append("after"));
    EXPECT_EQ(Records(next), (std::vector<std::string>{"before", "after"}));
}

// After a wait that hit the bound, a ring opened again waits for its lock as before: a record that
// another writer holds the lock for a moment is kept, not dropped.
TEST_F(IqaRing, AReopenedRingWaitsForItsLockAgain) {
    SharedMemLog ring(name());
    ASSERT_TRUE(ring.OpenForWriting(8, 32));
    sem_t* semaphore = sem_open(ring.GetSemaphoreName().c_str(), 0);
    ASSERT_NE(semaphore, SEM_FAILED);
    ASSERT_EQ(sem_wait(semaphore), 0);
    EXPECT_FALSE(ring.Append("dropped"));
    ASSERT_TRUE(ring.LockTimedOut());
    ASSERT_EQ(sem_post(semaphore), 0);

    ring.Close();
    ASSERT_TRUE(ring.OpenForWriting(8, 32));
    ASSERT_EQ(sem_wait(semaphore), 0);
    std::thread holder([semaphore] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sem_post(semaphore);
    });
    const bool appended = ring.Append("kept");
    holder.join();
    sem_close(semaphore);
    EXPECT_TRUE(appended);
    EXPECT_FALSE(ring.LockTimedOut());
    EXPECT_EQ(Records(ring), std::vector<std::string>{"kept"});
}

// Whether `ring` dumps into `path` as another user than root (or as the caller, when not root).
bool DumpsAsAnOrdinaryUser(MemLogBase& ring, const std::string& path) {
    if (geteuid() != 0)
        return ring.DumpLog(path.c_str());
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        _exit(ring.DumpLog(path.c_str()) ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "the ordinary user could not be taken";
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

TEST_F(IqaRing, ADumpNeverReplacesAFileItsUserMayNotWrite) {
    SharedMemLog ring(name());
    ASSERT_TRUE(ring.OpenForWriting(4, 32));
    ring.Append("record");
    const std::string dump = (home() / "dump.txt").string();
    pellix::test::WriteFile(dump, "older\n");
    chmod(dump.c_str(), 0444);
    chmod(home().c_str(), 0777);
    EXPECT_FALSE(DumpsAsAnOrdinaryUser(ring, dump));
    chmod(home().c_str(), 0700);
    EXPECT_EQ(ReadFile(dump), "older\n");
    for (const auto& entry : std::filesystem::directory_iterator(home()))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << "left behind: " << entry.path();

    // A dump by root over another user's file leaves it theirs.
    if (geteuid() == 0) {
        chmod(dump.c_str(), 0644);
        ASSERT_EQ(chown(dump.c_str(), 65534, 65534), 0);
        EXPECT_TRUE(ring.DumpLog(dump.c_str()));
        EXPECT_EQ(ReadFile(dump), "record\n");
        struct stat status {};
        ASSERT_EQ(stat(dump.c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, 65534u);
        EXPECT_EQ(status.st_gid, 65534u);
    }
}

TEST_F(IqaRing, MemoryRingsCopyOneIntoAnother) {
    std::vector<uint8_t> a(48 + 4 * 8), b(48 + 2 * 8);
    MemLogBase first, second;
    first.UseNewMemory(a.data(), static_cast<int64_t>(a.size()), 4, 8);
    second.UseNewMemory(b.data(), static_cast<int64_t>(b.size()), 2, 8);
    for (const char* text : {"1", "2", "3"})
        first.Append(text);
    second.Append("old");
    second = first;
    EXPECT_EQ(Records(second), (std::vector<std::string>{"2", "3"}));
    MemLogBase attached;
    EXPECT_TRUE(attached.UseExistingMemory(a.data(), a.size()));
    EXPECT_EQ(attached.RecordCount(), 3);
    EXPECT_FALSE(attached.UseExistingMemory(a.data(), a.size() - 1)) << "the header claims more than there is";
    EXPECT_FALSE(attached.IsAttached());
}
