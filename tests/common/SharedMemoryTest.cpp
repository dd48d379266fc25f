#include "Logging/QdrLogger.h"
#include "Logging/RecordIdentifier.h"
#include "Logging/SharedMemoryLogger.h"
#include "LocalRing.h"
#include "RingReader.h"
#include "SharedMemoryCleanup.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>

using namespace QDR::Logging;
using QDR::SharedMemory::SharedMemory;
using pellix::test::ScopedRingName;

namespace {

bool SegmentExists(const std::string& name) { return std::filesystem::exists("/dev/shm/" + name); }

// Creates a raw segment holding `bytes`, with the given permissions, as another program might.
void MakeRawSegment(const std::string& name, const std::vector<uint8_t>& bytes, mode_t mode = 0600) {
    int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, mode);
    ASSERT_GE(fd, 0) << name;
    fchmod(fd, mode);
    ASSERT_EQ(ftruncate(fd, off_t(bytes.size())), 0);
    if (!bytes.empty()) {
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    close(fd);
}

std::vector<uint8_t> SegmentBytes(uint32_t version, uint32_t size, uint32_t headerSize, size_t total) {
    std::vector<uint8_t> bytes(total, 0);
    std::memcpy(bytes.data(), &version, 4);
    std::memcpy(bytes.data() + 4, &size, 4);
    std::memcpy(bytes.data() + 8, &headerSize, 4);
    return bytes;
}

// Runs `body` in a child process and answers its exit status (0 = success).
int InChild(const std::function<bool()>& body) {
    pid_t child = fork();
    if (child == 0)
        _exit(body() ? 0 : 1);
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

std::string LineText(const std::string& line) { return line.size() > 54 ? line.substr(54) : std::string(); }

bool WriteText(const char* path, const std::string& text) {
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    return ok;
}

// Gives the calling (child) process a shared-memory folder of its own, a file system of `size`
// bytes, in a mount namespace of its own (as root, or as a user with a user namespace).
bool PrivateSharedMemoryFolder(const std::string& size) {
    if (unshare(CLONE_NEWNS) != 0) {
        const uid_t uid = getuid();
        const gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !WriteText("/proc/self/setgroups", "deny") ||
            !WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return false;
    }
    // Private first, so that nothing mounted here reaches the rest of the system.
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, ("mode=1777,size=" + size).c_str()) == 0;
}

constexpr int NoPrivateFolder = 77;

// Runs `body` in a child process whose shared-memory folder holds `size` bytes; answers how the
// child ended: its exit code, NoPrivateFolder, or -signal when a signal killed it.
int InSmallSharedMemoryFolder(const std::string& size, const std::function<bool()>& body) {
    pid_t child = fork();
    if (child == 0) {
        if (!PrivateSharedMemoryFolder(size))
            _exit(NoPrivateFolder);
        _exit(body() ? 0 : 1);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return -1000;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// Writes a ring of 5000 records round twice; answers how many records were taken.
uint32_t LogAround(MemoryLogger& logger) {
    const std::string text(900, 'x');
    uint32_t taken = 0;
    for (uint32_t i = 0; i < 2 * 5000; ++i)
        taken += logger.LogStr(1, i, 1, 0, text.c_str()) ? 1 : 0;
    return taken;
}

uint32_t RecordNumber(const std::string& line) { return uint32_t(std::stoul(line.substr(24, 10))); }

} // namespace

TEST(SharedMemory, CreatesOwnerOnlySegmentsWithTheirHeader) {
    ScopedRingName name("PxTestSeg");
    mode_t old = umask(0);
    SharedMemory first;
    first.Open(name.c_str(), 100);
    umask(old);
    ASSERT_NE(first.GetAddress(), nullptr);
    EXPECT_TRUE(first.SegmentCreatedByThisObject());
    EXPECT_EQ(first.GetSize(), 100u);
    EXPECT_EQ(first.GetVersion(), 1u);
    EXPECT_EQ(first.GetName(), name.str());

    struct stat info {};
    ASSERT_EQ(stat(("/dev/shm/" + name.str()).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 112);
    const uint8_t* header = first.GetAddress() - 12;
    uint32_t fields[3];
    std::memcpy(fields, header, sizeof fields);
    EXPECT_EQ(fields[0], 1u);
    EXPECT_EQ(fields[1], 100u);
    EXPECT_EQ(fields[2], 12u);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(first.GetAddress()[i], 0);

    // A later opener asking for another size gets the segment as it is.
    first.GetAddress()[99] = 0x5A;
    SharedMemory second;
    second.Open(name.c_str(), 5000);
    ASSERT_NE(second.GetAddress(), nullptr);
    EXPECT_FALSE(second.SegmentCreatedByThisObject());
    EXPECT_EQ(second.GetSize(), 100u);
    EXPECT_EQ(second.GetAddress()[99], 0x5A);
}

TEST(SharedMemory, RefusesExistingSegmentsItCannotTrust) {
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        mode_t mode;
    } cases[] = {
        {"other version", SegmentBytes(2, 4, 12, 16), 0600},
        {"other header size", SegmentBytes(1, 4, 16, 20), 0600},
        {"size beyond the object", SegmentBytes(1, 100, 12, 16), 0600},
        {"shorter than a header", std::vector<uint8_t>(8, 1), 0600},
        {"never given a header", std::vector<uint8_t>(), 0600},
        {"open to other users", SegmentBytes(1, 4, 12, 16), 0644},
        {"open to the group", SegmentBytes(1, 4, 12, 16), 0660},
    };
    for (const auto& c : cases) {
        ScopedRingName name("PxTestBad");
        MakeRawSegment(name.str(), c.bytes, c.mode);
        SharedMemory segment;
        auto start = std::chrono::steady_clock::now();
        segment.Open(name.c_str(), 4);
        EXPECT_EQ(segment.GetAddress(), nullptr) << c.what;
        EXPECT_EQ(segment.GetSize(), 0u) << c.what;
        EXPECT_EQ(segment.GetVersion(), 0u) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.what;
    }
    // The control case: the same bytes, well formed and private, are used.
    ScopedRingName name("PxTestGood");
    MakeRawSegment(name.str(), SegmentBytes(1, 4, 12, 16));
    SharedMemory segment;
    segment.Open(name.c_str(), 4);
    EXPECT_NE(segment.GetAddress(), nullptr);
}

TEST(SharedMemoryLogger, NamesItsRingAndLockSegments) {
    ScopedRingName name("PxTestNames");
    {
        CoreSharedLogger global;
        ASSERT_TRUE(global.Open(name.c_str(), 1000, 64, GlobalSegment));
        EXPECT_EQ(global.GetRingSegmentName(), "Global\\" + name.str());
        EXPECT_EQ(global.GetLockSegmentName(), "Global\\" + name.str() + "Lk");
        EXPECT_TRUE(SegmentExists("Global\\" + name.str()));
        EXPECT_TRUE(SegmentExists("Global\\" + name.str() + "Lk"));
        EXPECT_FALSE(SegmentExists(name.str()));
    }
    {
        CoreSharedLogger local;
        ASSERT_TRUE(local.Open(name.c_str(), 1000, 64, LocalSegment));
        EXPECT_EQ(local.GetRingSegmentName(), name.str());
        EXPECT_EQ(local.GetLockSegmentName(), "Global\\" + name.str() + "Lk");
        EXPECT_TRUE(SegmentExists(name.str()));
    }
    EXPECT_TRUE(SegmentExists("Global\\" + name.str())) << "segments outlive their users";
}

TEST(SharedMemoryLogger, ASecondOpenerUsesTheFirstOnesGeometry) {
    ScopedRingName name("PxTestGeo");
    CoreSharedLogger first(name.c_str(), 1000, 64);
    CoreSharedLogger second(name.c_str(), 5000, 512);
    ASSERT_TRUE(second.m_MemoryLogger.IsAttached());
    EXPECT_EQ(second.m_MemoryLogger.GetRecordCount(), 1000u);
    EXPECT_EQ(second.m_MemoryLogger.GetRecordLength(), 64u);
    std::string text(200, 'z');
    second.m_MemoryLogger.LogStr(1, 1, 1, 0, text.c_str());
    EXPECT_EQ(first.m_MemoryLogger.GetEntryDataByIndexFromOldest(999).text, text.substr(0, 63));
}

TEST(SharedMemoryLogger, RefusesARingWithACorruptHeaderAndFallsBackToTheLocalName) {
    const struct {
        const char* what;
        size_t offset;
        uint32_t value;
    } cases[] = {
        {"ring version", 0, 7},
        {"record count above its segment", 8, 2000},
        {"record count below the minimum", 8, 10},
        {"write position outside the ring", 16, 5000},
        {"record length 0", 4, 0},
    };
    for (const auto& c : cases) {
        ScopedRingName name("PxTestCorrupt");
        {
            CoreSharedLogger maker;
            ASSERT_TRUE(maker.Open(name.c_str(), 1000, 64, GlobalSegment));
            uint8_t* ring = reinterpret_cast<uint8_t*>(maker.m_MemoryLogger.m_Mem.m_Address);
            std::memcpy(ring + c.offset, &c.value, 4);
        }
        CoreSharedLogger global;
        EXPECT_FALSE(global.Open(name.c_str(), 1000, 64, GlobalSegment)) << c.what;
        EXPECT_FALSE(global.m_MemoryLogger.IsAttached()) << c.what;
        EXPECT_FALSE(global.m_MemoryLogger.LogStr(1, 1, 1, 0, "nowhere")) << c.what;

        CoreSharedLogger fallback(name.c_str(), 1000, 64);
        EXPECT_EQ(fallback.GetRingSegmentName(), name.str()) << c.what;
        EXPECT_TRUE(fallback.m_MemoryLogger.LogStr(1, 1, 1, 0, "somewhere")) << c.what;
    }
}

TEST(SharedMemoryLogger, AFailedSecondOpenLeavesTheLoggerDetached) {
    ScopedRingName good("PxTestGoodRing");
    ScopedRingName bad("PxTestBadRing");
    MakeRawSegment("Global\\" + bad.str(), SegmentBytes(9, 4, 12, 16));
    CoreSharedLogger shared(good.c_str(), 1000, 64);
    ASSERT_TRUE(shared.m_MemoryLogger.IsAttached());
    EXPECT_FALSE(shared.Open(bad.c_str(), 1000, 64, GlobalSegment));
    // The first ring is unmapped now: the logger must not write into it.
    EXPECT_FALSE(shared.m_MemoryLogger.IsAttached());
    EXPECT_FALSE(shared.m_MemoryLogger.LogStr(1, 1, 1, 0, "into unmapped memory"));
}

TEST(SharedMemoryLogger, TwoProcessesShareOneRingAndOneRecordCounter) {
    ScopedRingName name("PxTestFork");
    CoreSharedLogger shared(name.c_str(), 1000, 128);
    CoreLogger log(&shared);
    ASSERT_TRUE(log.m_RecordIdentifier.IsGlobal());
    ASSERT_TRUE(log.Log("parent before"));

    int status = InChild([&] {
        // A fresh process state: its own segments, logger and counter.
        CoreSharedLogger childShared(name.c_str(), 1000, 128);
        CoreLogger childLog(&childShared);
        return childLog.Log("hello from the child ", int(getpid()));
    });
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(log.Log("parent after"));

    pellix::test::RingReader reader(name.str());
    ASSERT_TRUE(reader.IsOpen());
    auto lines = reader.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(LineText(lines[0]), "parent before");
    EXPECT_EQ(LineText(lines[1]).rfind("hello from the child ", 0), 0u);
    EXPECT_EQ(LineText(lines[2]), "parent after");
    // The counter is system-wide: the child's number lies between the parent's two.
    EXPECT_LT(RecordNumber(lines[0]), RecordNumber(lines[1]));
    EXPECT_LT(RecordNumber(lines[1]), RecordNumber(lines[2]));
}

TEST(RecordIdentifier, NumbersAreUniqueAcrossProcesses) {
    pellix::test::TempHome home;
    constexpr int PerProcess = 10000;
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
        pid_t child = fork();
        if (child == 0) {
            RecordIdentifier::RecordIdentifier counter;
            std::ofstream out(home.path() / ("numbers" + std::to_string(p)));
            for (int i = 0; i < PerProcess; ++i)
                out << counter.GetNumberAndIncrement() << '\n';
            out.close();
            _exit(counter.IsGlobal() && out ? 0 : 1);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::set<uint32_t> numbers;
    for (int p = 0; p < 2; ++p) {
        std::ifstream in(home.path() / ("numbers" + std::to_string(p)));
        uint32_t n;
        while (in >> n)
            numbers.insert(n);
    }
    EXPECT_EQ(numbers.size(), size_t(2 * PerProcess));
}

TEST(SharedMemoryLogger, AProcessThatDiedHoldingTheLockDoesNotHangTheOthers) {
    ScopedRingName name("PxTestDead");
    RingLockLimit limit(100);
    CoreSharedLogger shared(name.c_str(), 1000, 64);
    for (const char* hold : {"read", "all", "write"}) {
        int status = InChild([&] {
            CoreSharedLogger childShared(name.c_str(), 1000, 64);
            auto* word = reinterpret_cast<uint32_t*>(childShared.m_MemoryLogger.m_Lock);
            if (word == nullptr)
                return false;
            if (std::string(hold) == "read")
                RingLock::AcquireRead(word);
            else if (std::string(hold) == "all")
                RingLock::AcquireAll(word);
            else
                RingLock::AcquireWriteLine(word);
            return true; // ends without releasing
        });
        ASSERT_EQ(status, 0) << hold;
        EXPECT_NE(shared.m_MemoryLogger.m_Lock->load(), 0u) << hold;
        auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(shared.m_MemoryLogger.LogStr(1, 1, 1, 0, "still logging")) << hold;
        EXPECT_TRUE(shared.m_MemoryLogger.ClearLogging()) << hold;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << hold;
        EXPECT_EQ(shared.m_MemoryLogger.m_Lock->load(), 0u) << hold;
    }
}

TEST(SharedMemory, ARingTooLargeForTheSharedMemoryFolderCountsAsNotOpenedAndTheProcessRunsOn) {
    // A 5 MB ring where 1 MB is free, made here or left sparse by another program: no page of it
    // may be written, or the process dies of SIGBUS. Smaller segments still work.
    const uint32_t count = 5000, length = 1000;
    const size_t ringSize = MemoryLogger::GetSizeOfMemoryRequired(count, length);
    ASSERT_GT(ringSize, 5000000u);
    int ended = InSmallSharedMemoryFolder("1m", [&] {
        SharedMemoryLogger<MemoryLogger> made("PxFull", count, length);
        if (LogAround(made.m_MemoryLogger) != 0 || made.m_MemoryLogger.IsAttached())
            return false;
        const std::string full = std::string(GlobalPrefix) + "PxFull";
        SharedMemory segment;
        segment.Open(full.c_str(), ringSize);
        if (segment.GetAddress() != nullptr || segment.GetSize() != 0)
            return false;
        // Nothing half-made is left to stand in the way of later openers.
        if (SegmentExists(full) || SegmentExists("PxFull"))
            return false;

        // Another program's segment, laid out but with no space behind its first page.
        const std::string sparse = std::string(GlobalPrefix) + "PxSparse";
        int fd = shm_open(sparse.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd < 0 || fchmod(fd, 0600) != 0 || ftruncate(fd, off_t(ringSize + 12)) != 0)
            return false;
        std::vector<uint8_t> head = SegmentBytes(1, uint32_t(ringSize), 12, 4096);
        const uint32_t ring[] = {2, length, count, 32, count - 1, 0xFFFFFFFF, 1, 0};
        std::memcpy(head.data() + 12, ring, sizeof ring);
        if (pwrite(fd, head.data(), head.size(), 0) != ssize_t(head.size()))
            return false;
        close(fd);
        SharedMemoryLogger<MemoryLogger> found("PxSparse", count, length);
        if (LogAround(found.m_MemoryLogger) != 0 || found.m_MemoryLogger.IsAttached())
            return false;

        SharedMemoryLogger<MemoryLogger> small("PxSmall", 1000, 100);
        if (!small.m_MemoryLogger.IsAttached())
            return false;
        for (uint32_t i = 0; i < 2000; ++i)
            if (!small.m_MemoryLogger.LogStr(1, i, 1, 0, "fits"))
                return false;
        return true;
    });
    if (ended == NoPrivateFolder)
        GTEST_SKIP() << "no private mount namespace for a small shared-memory folder";
    EXPECT_EQ(ended, 0) << (ended < 0 ? "killed by signal " + std::to_string(-ended) : "a check failed");
}

TEST(RecordIdentifier, FallsBackToTheLocalCounterAndThenToAPrivateOne) {
    // In a shared-memory folder of its own, so that the counter every other test uses is left alone.
    int ended = InSmallSharedMemoryFolder("1m", [] {
        const std::string global = std::string(GlobalPrefix) + "QdrLogEntryId";
        // A counter of another user's making, which this one must not use.
        auto foreign = [](const std::string& name) {
            shm_unlink(name.c_str());
            int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
            std::vector<uint8_t> bytes = SegmentBytes(1, 4, 12, 16);
            bool ok = fd >= 0 && fchmod(fd, 0644) == 0 && write(fd, bytes.data(), bytes.size()) == 16;
            if (fd >= 0)
                close(fd);
            return ok;
        };
        {
            RecordIdentifier::RecordIdentifier first, second;
            if (!first.IsGlobal() || first.GetNumberAndIncrement() != 0 || second.GetNumberAndIncrement() != 1)
                return false;
        }
        if (!foreign(global))
            return false;
        {
            RecordIdentifier::RecordIdentifier first, second;
            if (first.IsGlobal() || first.GetNumberAndIncrement() != 0 || second.GetNumberAndIncrement() != 1 ||
                !SegmentExists("QdrLogEntryId"))
                return false;
        }
        if (!foreign("QdrLogEntryId"))
            return false;
        RecordIdentifier::RecordIdentifier first, second;
        return !first.IsGlobal() && first.GetNumberAndIncrement() == 0 && first.GetNumberAndIncrement() == 1 &&
               second.GetNumberAndIncrement() == 0;
    });
    if (ended == NoPrivateFolder)
        GTEST_SKIP() << "no private mount namespace for a shared-memory folder of its own";
    EXPECT_EQ(ended, 0);
}
