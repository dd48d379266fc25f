// Files, libraries, the clock, byte order, strings and numbers, directories and system information.

#include "FifoReleaser.h"
#include "OsTestSupport.h"
#include "TempHome.h"

#include <fcntl.h>
#include <mntent.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace tolvan::test;

namespace {

class OsSystem : public pellix::test::TempHomeTest {
protected:
    void SetUp() override {
        ResetLogSwitches(0);
        m_OldMask = umask(0);
    }
    void TearDown() override {
        umask(m_OldMask);
        unsetenv("PELLIX_TOLVAN_LIBDIR");
        ResetLogSwitches(0);
    }
    std::string at(const std::string& name) const { return (home() / name).string(); }

private:
    mode_t m_OldMask = 0;
};

mode_t ModeOf(const std::string& path) {
    struct stat status {};
    stat(path.c_str(), &status);
    return status.st_mode & 0777;
}

std::string Read(const std::string& path) {
    return pellix::test::ReadFile(path);
}

} // namespace

TEST_F(OsSystem, CreateFileRefusesBadModesAndActions) {
    LogCapture log;
    int fd = -1;
    EXPECT_EQ(cmnCreateFile(&fd, at("a").c_str(), 3, CMN_CREATE_ALWAYS), 0);
    EXPECT_EQ(cmnCreateFile(&fd, at("a").c_str(), 1, static_cast<CMN_FILE_ACTION>(2)), 0);
    EXPECT_EQ(cmnCreateFile(nullptr, at("a").c_str(), 1, CMN_CREATE_ALWAYS), 0);
    EXPECT_EQ(cmnCreateFile(&fd, nullptr, 1, CMN_CREATE_ALWAYS), 0);
    EXPECT_EQ(log.count("-> ERROR  : cmnCreateFile: bad parameter(s)"), 4u);
    EXPECT_FALSE(fs::exists(at("a")));
    EXPECT_EQ(cmnCreateFile(&fd, at("missing").c_str(), 0, CMN_OPEN_EXISTING), 0);
    EXPECT_EQ(log.count("cmnCreateFile: can't open " + at("missing") + " "), 1u);
    EXPECT_EQ(cmnCreateFile(&fd, at("no/such/folder").c_str(), 1, CMN_CREATE_ALWAYS), 0);
    EXPECT_EQ(log.count("cmnCreateFile: creation of file " + at("no/such/folder") + " failed"), 1u);
}

TEST_F(OsSystem, FilesAreWrittenReadAndSizedByDescriptor) {
    int fd = -1;
    ASSERT_EQ(cmnCreateFile(&fd, at("data").c_str(), 2, CMN_CREATE_ALWAYS), 1);
    EXPECT_EQ(ModeOf(at("data")), 0660u);
    const unsigned char bytes[] = "0123456789";
    unsigned int done = 0;
    EXPECT_EQ(cmnWriteFile(fd, bytes, 10, &done), 1);
    EXPECT_EQ(done, 10u);
    EXPECT_EQ(cmnGetFileSize(fd), 10u);
    cmnCloseFile(fd);
    ASSERT_EQ(cmnCreateFile(&fd, at("data").c_str(), 0, CMN_OPEN_EXISTING), 1);
    unsigned char back[32] = {};
    EXPECT_EQ(cmnReadFile(fd, back, sizeof back, &done), 1);
    EXPECT_EQ(done, 10u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back)), "0123456789");
    EXPECT_EQ(cmnReadFile(fd, back, sizeof back, &done), 1);
    EXPECT_EQ(done, 0u) << "end of file";
    LogCapture log;
    EXPECT_EQ(cmnWriteFile(fd, bytes, 10, &done), 0) << "opened for reading only";
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(log.count("cmnWriteFile: write failed"), 1u);
    cmnCloseFile(fd);
    EXPECT_EQ(cmnGetFileSize(-1), 0u);
    EXPECT_EQ(log.count("cmnGetFileSize: fstat failed"), 1u);
}

TEST_F(OsSystem, CopyFileCopiesAndAnEmptySourceGivesAnEmptyCopy) {
    pellix::test::WriteFile(at("empty"), "");
    EXPECT_EQ(cmnCopyFile(at("empty").c_str(), at("empty-copy").c_str()), 1);
    EXPECT_TRUE(fs::exists(at("empty-copy")));
    EXPECT_EQ(fs::file_size(at("empty-copy")), 0u);
    std::string content(100000, 'q');
    content[5] = '\0';
    pellix::test::WriteFile(at("full"), content);
    EXPECT_EQ(cmnCopyFile(at("full").c_str(), at("full-copy").c_str()), 1);
    EXPECT_EQ(Read(at("full-copy")), content);
    LogCapture log;
    EXPECT_EQ(cmnCopyFile(at("absent").c_str(), at("absent-copy").c_str()), 0);
    EXPECT_EQ(log.count("cmnCopyFile: Cannot open file '" + at("absent") + "'"), 1u);
    EXPECT_EQ(cmnCopyFile(at("full").c_str(), at("no/folder/copy").c_str()), 0);
    EXPECT_EQ(log.count("cmnCopyFile: Cannot open file '" + at("no/folder/copy") + "'"), 1u);
}

// The destination is the source itself, by its own name, a link or a second name: the copy would
// empty the file it reads. It fails and the file keeps its bytes.
TEST_F(OsSystem, CopyFileOntoItsOwnSourceFailsAndKeepsTheFile) {
    pellix::test::WriteFile(at("own"), "the bytes of the file");
    fs::create_symlink(at("own"), at("own-link"));
    fs::create_hard_link(at("own"), at("own-second-name"));
    for (const char* destination : {"own", "own-link", "own-second-name"}) {
        LogCapture log;
        EXPECT_EQ(cmnCopyFile(at("own").c_str(), at(destination).c_str()), 0) << destination;
        EXPECT_EQ(log.count("cmnCopyFile: Cannot open file '" + at(destination) + "'"), 1u) << destination;
        EXPECT_EQ(Read(at("own")), "the bytes of the file") << destination;
    }
}

// A file of 4 GiB and more: its size does not fit the layer's 32-bit size, and a copy of the size
// cut to 32 bits would be a short file reported as copied.
TEST_F(OsSystem, FileOfFourGibibytesAndMoreIsNeverTakenForAShortOne) {
    const std::string big = at("big");
    const unsigned long long size = (1ull << 32) + 16;
    {
        std::ofstream create(big);
    }
    fs::resize_file(big, size); // sparse: takes no room
    int fd = -1;
    ASSERT_EQ(cmnCreateFile(&fd, big.c_str(), 0, CMN_OPEN_EXISTING), 1);
    EXPECT_EQ(cmnGetFileSize(fd), 0xFFFFFFFFu);
    cmnCloseFile(fd);
    LogCapture log;
    EXPECT_EQ(cmnCopyFile(big.c_str(), at("big-copy").c_str()), 0);
    EXPECT_EQ(log.count("cmnCopyFile: Cannot alloc buffer'"), 1u);
    EXPECT_NE(fs::file_size(at("big-copy")), 16u);
}

// A pipe in a file's place, for every way of opening a file by name: the call fails within a second
// with its line naming the file, and the pipe stays a pipe.
TEST_F(OsSystem, APipeInAFilesPlaceFailsEveryOpenAtOnce) {
    pellix::test::WriteFile(at("plain"), "data");
    int fd = -1;
    struct Case {
        const char* name;
        std::function<int(const char*)> call;
        const char* line; // the failure line before and after the name
        const char* after;
    };
    const Case cases[] = {
        {"read", [&](const char* p) { return cmnCreateFile(&fd, p, 0, CMN_OPEN_EXISTING); },
         "cmnCreateFile: can't open ", " "},
        {"write", [&](const char* p) { return cmnCreateFile(&fd, p, 1, CMN_OPEN_EXISTING); },
         "cmnCreateFile: can't open ", " "},
        {"both", [&](const char* p) { return cmnCreateFile(&fd, p, 2, CMN_OPEN_EXISTING); },
         "cmnCreateFile: can't open ", " "},
        {"create", [&](const char* p) { return cmnCreateFile(&fd, p, 1, CMN_CREATE_ALWAYS); },
         "cmnCreateFile: creation of file ", " failed"},
        {"create-read", [&](const char* p) { return cmnCreateFile(&fd, p, 0, CMN_CREATE_ALWAYS); },
         "cmnCreateFile: creation of file ", " failed"},
        {"copy-from", [&](const char* p) { return cmnCopyFile(p, at("copy").c_str()); },
         "cmnCopyFile: Cannot open file '", "'"},
        {"copy-to", [&](const char* p) { return cmnCopyFile(at("plain").c_str(), p); },
         "cmnCopyFile: Cannot open file '", "'"},
    };
    for (const Case& c : cases) {
        const std::string pipe = at(std::string("pipe-") + c.name);
        ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
        LogCapture log;
        fd = -1;
        int result = -1;
        EXPECT_TRUE(pellix::test::AnswersWithinASecond(pipe, [&] { result = c.call(pipe.c_str()); }))
            << c.name;
        EXPECT_EQ(result, 0) << c.name;
        EXPECT_EQ(fd, -1) << c.name;
        EXPECT_EQ(log.count(c.line + pipe + c.after), 1u) << c.name;
        EXPECT_TRUE(fs::is_fifo(pipe)) << c.name;
        if (fd >= 0)
            cmnCloseFile(fd);
    }
    EXPECT_FALSE(fs::exists(at("copy")));
}

TEST_F(OsSystem, CreateSubDirMakesOneLevelAndAcceptsAnExistingOne) {
    LogCapture log;
    EXPECT_EQ(cmnCreateSubDir(at("one").c_str()), 1);
    EXPECT_EQ(ModeOf(at("one")), 0770u);
    EXPECT_EQ(cmnCreateSubDir(at("one").c_str()), 1);
    EXPECT_EQ(log.count("-> MESS   : cmnCreateSubDir: directory -" + at("one") + "- already exists"), 1u);
    EXPECT_EQ(cmnCreateSubDir(at("two/three").c_str()), 0);
    EXPECT_EQ(log.count("-> ERROR  : cmnCreateSubDir: failed to create -" + at("two/three") +
                        "- No such file or directory"),
              1u);
}

TEST_F(OsSystem, LoadLibraryTriesTheLibraryFolderFirstAndThenThePlainName) {
    const fs::path folder = home() / std::string(80, 'f');
    fs::create_directories(folder);
    fs::copy_file(OS_PROBE_MODULE, folder / "libtolvanprobe.so");
    setenv("PELLIX_TOLVAN_LIBDIR", folder.c_str(), 1);
    LogCapture log;

    void* fromFolder = cmnLoadLibrary("libtolvanprobe.so");
    ASSERT_NE(fromFolder, nullptr) << "a long folder is not cut";
    EXPECT_EQ(log.count("-> MESS   : Library '" + (folder / "libtolvanprobe.so").string() +
                        "' SUCCESSFULLY loaded"),
              1u);
    EXPECT_NE(cmnGetProcAddress(fromFolder, "OsModuleLog"), nullptr);
    EXPECT_EQ(cmnGetProcAddress(fromFolder, "NoSuchEntry"), nullptr);
    EXPECT_EQ(log.count("-> MESS   : cmnGetProcAddress failed for 'NoSuchEntry'"), 1u);
    EXPECT_EQ(cmnGetProcAddress(nullptr, "malloc"), nullptr) << "a null handle searches nothing";
    EXPECT_EQ(cmnFreeLibrary(fromFolder), 1);
    EXPECT_TRUE(log.contains("SUCCESSFULLY unloaded"));

    log.clear();
    void* byName = cmnLoadLibrary("libz.so.1");
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(log.count("-> WARN   : cmnLoadLibrary failed. Library '" + (folder / "libz.so.1").string() +
                        "' error="),
              1u);
    EXPECT_EQ(log.count("-> MESS   : Library 'libz.so.1' SUCCESSFULLY loaded"), 1u);
    cmnFreeLibrary(byName);

    log.clear();
    EXPECT_EQ(cmnLoadLibrary("libNoSuchTolvanEngine.so"), nullptr);
    EXPECT_EQ(log.count("-> WARN   : cmnLoadLibrary failed. Library '"), 2u);
    EXPECT_EQ(cmnLoadLibrary(""), nullptr);
    EXPECT_EQ(cmnFreeLibrary(nullptr), 0);
}

TEST_F(OsSystem, WithoutTheSettingTheLibraryFolderIsUsrLocalLib) {
    unsetenv("PELLIX_TOLVAN_LIBDIR");
    LogCapture log;
    EXPECT_EQ(cmnLoadLibrary("libNoSuchTolvanEngine.so"), nullptr);
    EXPECT_EQ(log.count("cmnLoadLibrary failed. Library '/usr/local/lib/libNoSuchTolvanEngine.so'"), 1u);
}

TEST_F(OsSystem, TickAndSleepComeFromTheInstalledClock) {
    FakeClock clock(777);
    EXPECT_EQ(cmnGetTickCount(), 777u);
    EXPECT_EQ(cmnSleep(250), 1);
    EXPECT_EQ(cmnGetTickCount(), 1027u);
    EXPECT_EQ(clock.sleeps(), 1);
}

TEST_F(OsSystem, SpinAcrossTheTickWrapStillWaitsTheFullTime) {
    FakeClock clock(0xFFFFFF00u, 1);
    const unsigned int start = clock.now();
    EXPECT_EQ(cmnSpin(500), 1);
    EXPECT_GT(clock.now() - start, 500u);
    EXPECT_LT(clock.now() - start, 510u);
}

TEST_F(OsSystem, CalendarTimeHasAFourDigitYearAndAMonthFromOne) {
    CMN_SYSTEM_TIME time{};
    cmnGetUTCTime(&time);
    EXPECT_GE(time.year, 2020);
    EXPECT_LE(time.year, 9999);
    EXPECT_GE(time.month, 1);
    EXPECT_LE(time.month, 12);
    EXPECT_GE(time.day, 1);
    LogCapture log;
    cmnGetUTCTime(nullptr);
    EXPECT_EQ(log.count("-> ERROR  : cmnGetUTCTime: null pointer received"), 1u);
}

TEST_F(OsSystem, ByteOrderConversionsChangeNothingOnThisHost) {
    EXPECT_EQ(cmnGetHostByteOrder(), 1);
    EXPECT_EQ(cmnGetOsType(), 1);
    EXPECT_EQ(cmnUSBToHostShort(0x1234), 0x1234);
    EXPECT_EQ(cmnHostToUSBShort(0xABCD), 0xABCD);
    EXPECT_EQ(cmnUSBToHostLong(0x12345678u), 0x12345678u);
    EXPECT_EQ(cmnHostToUSBLong(0xDEADBEEFu), 0xDEADBEEFu);
    LogCapture log;
    cmnLogHostByteOrder();
    EXPECT_EQ(log.count("-> MESS   : Byte order: Little Endian"), 1u);
}

TEST_F(OsSystem, StringReplaceNeverGrowsTheText) {
    const struct {
        const char* search;
        const char* replace;
        const char* source;
        int result;
        const char* out;
    } cases[] = {
        {" ", "", "X  Y Z", 1, "XYZ"},           {"\\n", "\n", "a\\nb\\n", 1, "a\nb\n"},
        {"abc", "x", "abcabcab", 1, "xxab"},     {"", "", "same", 1, "same"},
        {"a", "long", "banana", 0, "untouched"},
    };
    for (const auto& c : cases) {
        char out[64] = "untouched";
        EXPECT_EQ(cmnStringReplace(c.search, c.replace, c.source, out), c.result) << c.source;
        EXPECT_STREQ(out, c.out) << c.source;
    }
}

TEST_F(OsSystem, NumberBasesAndReversal) {
    char digits[40];
    int value = -1;
    const struct {
        int base;
        int value;
        const char* digits;
    } cases[] = {{16, 255, "FF"}, {10, 0, "0"},       {2, 5, "101"},
                 {62, 61, "z"},   {62, 65535, "H31"}, {36, 35, "Z"}};
    for (const auto& c : cases) {
        EXPECT_EQ(toBaseX(c.base, c.value, digits), 1);
        EXPECT_STREQ(digits, c.digits);
        EXPECT_EQ(fromBaseX(c.base, c.digits, &value), 1);
        EXPECT_EQ(value, c.value);
    }
    EXPECT_EQ(fromBaseX(16, "FG", &value), 0);
    EXPECT_EQ(toBaseX(63, 1, digits), 0);
    char text[] = "abc";
    cmnStrRev(text);
    EXPECT_STREQ(text, "cba");
    char empty[] = "";
    cmnStrRev(empty);
    EXPECT_STREQ(empty, "");
    LogCapture log;
    cmnStrRev(nullptr);
    EXPECT_EQ(log.count("cmnReverseString: null pointer received"), 1u);
    EXPECT_EQ(cmnMin(2.5, -1), -1);
    EXPECT_EQ(cmnMax(2.5, -1), 2.5);
}

TEST_F(OsSystem, HomeFolderFallsBackToThePasswordEntryWithoutHome) {
    EXPECT_STREQ(cmnGetHomeDirectory(), home().c_str());
    unsetenv("HOME");
    const char* fallback = cmnGetHomeDirectory();
    ASSERT_NE(fallback, nullptr);
    EXPECT_TRUE(fs::is_directory(fallback)) << fallback;
    setenv("HOME", home().c_str(), 1);
}

TEST_F(OsSystem, WorkingDirectoryEndsWithALineBreak) {
    char folder[512];
    cmnGetWorkingDirectory(folder, sizeof folder);
    EXPECT_EQ(std::string(folder), fs::current_path().string() + "\n");
    char small[4];
    cmnGetWorkingDirectory(small, sizeof small);
    EXPECT_EQ(strlen(small), 3u);
}

// The folder as "pwd" wrote it, line break included, cut at 511 bytes and then at the caller's size.
TEST_F(OsSystem, WorkingDirectoryOfAnyLengthIsCutAtFiveHundredElevenBytes) {
    const fs::path start = fs::current_path();
    const std::string base = fs::canonical(home()).string();
    struct Case {
        size_t length; // of the folder's path
        int size;      // of the caller's buffer
    };
    const Case cases[] = {{509, 512}, {510, 512}, {511, 512}, {512, 512}, {700, 512}, {700, 600}, {700, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "path " << c.length << ", buffer " << c.size);
        std::string folder = base;
        // Names of at most 200 characters, the last one making the length up.
        while (folder.size() < c.length) {
            const size_t left = c.length - folder.size() - 1;
            const size_t name = left > 200 ? 100 : left;
            folder += "/" + std::string(name, char('a' + folder.size() % 26));
        }
        ASSERT_EQ(folder.size(), c.length);
        fs::create_directories(folder);
        ASSERT_EQ(0, chdir(folder.c_str()));
        std::vector<char> out(size_t(c.size), 'x');
        cmnGetWorkingDirectory(out.data(), c.size);
        ASSERT_EQ(0, chdir(start.c_str()));
        const std::string expected = (folder + "\n").substr(0, 511).substr(0, size_t(c.size) - 1);
        EXPECT_EQ(expected, std::string(out.data()));
    }
}

TEST_F(OsSystem, SystemInformationLinesAreWritten) {
    LogCapture log;
    cmnLogWorkingDirectory();
    cmnLogHomeDirectory();
    cmnLogDependencies();
    cmnLogOsInfo();
    cmnLogProcessorsInfo();
    cmnLogHostByteOrder();
    cmnLogMemoryStatusInfo();
    cmnLogHardDisksInfo();
    EXPECT_EQ(log.count("Current working directory: " + fs::current_path().string()), 1u);
    EXPECT_EQ(log.count("Current home directory: " + home().string()), 1u);
    EXPECT_EQ(log.count("Current executable: " + fs::read_symlink("/proc/self/exe").string()), 1u);
    EXPECT_EQ(log.count("-> MESS   : OS: Linux "), 1u);
    EXPECT_EQ(log.count("-> MESS   : ProcessorsInfo:"), 1u);
    EXPECT_TRUE(log.contains("processor")) << "the processor description follows, unformatted";
    EXPECT_EQ(log.count("-> MESS   : Memory : Total "), 1u);
    EXPECT_EQ(log.count("-> MESS   : Available disks:"), 1u);
    EXPECT_TRUE(log.contains("Filesystem")) << "the disk list follows";
}

TEST_F(OsSystem, MemoryAndDiskStatistics) {
    CMN_MEM_STATS memory{};
    EXPECT_EQ(cmnGetMemStats(&memory), 1);
    EXPECT_GT(memory.total, 0u);
    EXPECT_EQ(memory.total, memory.free + memory.used);

    FILE* mounts = setmntent("/proc/self/mounts", "r");
    ASSERT_NE(mounts, nullptr);
    size_t count = 0;
    std::string firstDevice, firstMountPoint;
    while (mntent* entry = getmntent(mounts)) {
        if (count++ == 0) {
            firstDevice = entry->mnt_fsname;
            firstMountPoint = entry->mnt_dir;
        }
    }
    endmntent(mounts);
    LogCapture log;
    CMN_DISK_STATS disk{};
    EXPECT_EQ(cmnGetDiskStats("/dev/no-such-disk", &disk), 0);
    EXPECT_EQ(log.count("-> MESS   : Found device "), count);
    EXPECT_EQ(cmnGetDiskStats(firstDevice.c_str(), &disk), 1);
    EXPECT_EQ(std::string(disk.device), firstDevice);
    EXPECT_EQ(std::string(disk.mountPoint), firstMountPoint.substr(0, 255));
}

namespace {

// Runs body in a child process of its own user and mount namespace; its exit code, 77 when such a
// namespace cannot be had, -1 when it has not ended within the bound (it is then killed).
int InOwnMountNamespace(const std::function<int()>& body, std::chrono::seconds bound) {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    const pid_t child = fork();
    if (child == 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            _exit(77);
        auto write = [](const char* path, const std::string& text) {
            std::ofstream file(path);
            file << text;
            return bool(file.flush());
        };
        if (!write("/proc/self/setgroups", "deny") || !write("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !write("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1") ||
            mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            _exit(77);
        _exit(body());
    }
    if (child < 0)
        return 77;
    const auto end = std::chrono::steady_clock::now() + bound;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= end) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        usleep(10000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

} // namespace

// A device is mounted whether or not its sizes can be had: one hidden under a later mount, and one
// whose file system never answers, answer 1 with their names at once.
TEST_F(OsSystem, DiskStatisticsOfAMountedDeviceNeverWaitForItsFileSystem) {
    const std::string outer = at("outer"), hidden = at("outer/hidden"), hung = at("hung");
    fs::create_directories(hidden);
    fs::create_directories(hung);
    const int code = InOwnMountNamespace(
        [&] {
            if (mount("pellixhidden", hidden.c_str(), "tmpfs", 0, "size=1m") != 0 ||
                mount("pellixcover", outer.c_str(), "tmpfs", 0, "size=2m") != 0)
                return 77;
            CMN_DISK_STATS disk{};
            if (cmnGetDiskStats("pellixcover", &disk) != 1 || disk.total != 2u * 1024 * 1024 ||
                std::string(disk.mountPoint) != outer || std::string(disk.fileSystemType) != "tmpfs")
                return 10;
            if (cmnGetDiskStats("pellixhidden", &disk) != 1 || std::string(disk.mountPoint) != hidden ||
                disk.total != 0 || disk.available != 0 || disk.used != 0)
                return 11;
            // A file system whose server never answers.
            const int fuse = open("/dev/fuse", O_RDWR | O_CLOEXEC);
            const std::string options = "fd=" + std::to_string(fuse) + ",rootmode=40000,user_id=0,group_id=0";
            if (fuse < 0 || mount("pellixhung", hung.c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
                return 0; // the first two cases stand alone
            const auto start = std::chrono::steady_clock::now();
            const int found = cmnGetDiskStats("pellixhung", &disk);
            const auto waited = std::chrono::steady_clock::now() - start;
            if (found != 1 || std::string(disk.mountPoint) != hung || disk.total != 0)
                return 12;
            return waited < std::chrono::seconds(5) ? 0 : 13;
        },
        std::chrono::seconds(20));
    if (code == 77)
        GTEST_SKIP() << "no user and mount namespace here";
    EXPECT_EQ(0, code) << "-1: the call did not come back; 10 to 13: the case that failed";
}

TEST_F(OsSystem, MemoryLockingIsNotAvailableAndSaysSo) {
    LogCapture log;
    char block[16];
    EXPECT_EQ(cmnLockMemory(block, sizeof block), 0);
    EXPECT_EQ(cmnUnlockMemory(block, sizeof block), 0);
    EXPECT_EQ(cmnSetCurrentProcessWorkingSetSize(), 0);
    EXPECT_EQ(log.count("-> ERROR  : cmnLockMemory, under Linux you must be superuser to lock memory"), 1u);
    EXPECT_EQ(log.count("-> ERROR  : cmnUnlockMemory, under Linux you must be supeuser to lock memory"), 1u);
    EXPECT_EQ(log.count("-> ERROR  : cmnSetCurrentProcessWorkingSetSize: under Linux you must be supeuser"),
              1u);
}

TEST_F(OsSystem, MallocFillsWithZeroAndReportsFailure) {
    auto* block = static_cast<unsigned char*>(cmnMalloc(4096));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(block[i], 0);
    cmnFree(block);
    cmnFree(nullptr);
    LogCapture log;
    EXPECT_EQ(cmnMalloc(-1), nullptr);
    EXPECT_EQ(log.count("-> ERROR  : cmnMalloc failed"), 1u);
    EXPECT_EQ(cmnCalloc(-1, 4), nullptr);
    auto* counted = static_cast<unsigned char*>(cmnCalloc(8, 4));
    ASSERT_NE(counted, nullptr);
    counted = static_cast<unsigned char*>(cmnRealloc(counted, 64));
    ASSERT_NE(counted, nullptr);
    cmnFree(counted);
}
