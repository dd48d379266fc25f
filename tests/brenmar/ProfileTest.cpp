// The profile files, the debug-output log and the tick count of the Windows-style services.

#include "BrenmarTestSupport.h"

#include "Clock.h"
#include "FifoReleaser.h"
#include "WinServices.h"

#include <climits>
#include <filesystem>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace win = brm::win;
using brenmar::test::BrenmarTest;
using pellix::test::ReadFile;
using pellix::test::WriteFile;

namespace {

class ProfileTest : public BrenmarTest {};

struct ReadCase {
    const char* text;
    const char* section;
    const char* key;
    const char* expected; // null: the default
};

TEST_F(ProfileTest, ReadsKeysByTheLineRules) {
    const ReadCase cases[] = {
        {"[S]\nk = v \n", "S", "k", " v "},
        {"[S]\n  k=v\n", "S", "k", nullptr},
        {"[S]\n\t\tk=v\n", "S", "k", "v"},
        {"[s]\nk=v\n", "S", "k", nullptr},
        {"[S ]\nk=v\n", "S", "k", nullptr},
        {"[S]\nK=v\n", "S", "k", nullptr},
        {"[S]\r\nk=v\xE9w\r\n", "S", "k", "v"},
        {"[S]\r\nk=crlf\r\nj=2\r\n", "S", "j", "2"},
        {";[S]\nk=v\n", "S", "k", nullptr},
        {"[S]\n;k=v\n", "S", "k", nullptr},
        {"x[S]\nk=v\n", "S", "k", nullptr},
        {"[S]\na=1\n[T]\nk=t\n[S]\nk=second\n", "S", "k", "second"},
        {"[S]\nk=first\n[S]\nk=second\n", "S", "k", "first"},
        {"[S]\nkey=1\n", "S", "k", nullptr},
        {"[S]\nk=\n", "S", "k", ""},
        {"[S]\nk=last", "S", "k", "last"},
    };
    for (const ReadCase& c : cases) {
        WriteFile("p.ini", c.text);
        char buffer[64] = "untouched";
        const int length = win::GetPrivateProfileString(c.section, c.key, "DEF", buffer, sizeof buffer, "p.ini");
        const std::string expected = c.expected != nullptr ? c.expected : "DEF";
        EXPECT_EQ(std::string(buffer), expected) << c.text;
        EXPECT_EQ(length, int(expected.size())) << c.text;
    }
}

TEST_F(ProfileTest, ReadsDefaultsAndNumbersAndCutsToTheBuffer) {
    char buffer[8] = "x";
    EXPECT_EQ(win::GetPrivateProfileString("S", "k", nullptr, buffer, sizeof buffer, "missing.ini"), 0);
    EXPECT_STREQ(buffer, "");
    WriteFile("p.ini", "[S]\nlong=0123456789\nn=  -42x\nnone=abc\n");
    EXPECT_EQ(win::GetPrivateProfileString("S", "long", "", buffer, sizeof buffer, "p.ini"), 7);
    EXPECT_STREQ(buffer, "0123456");
    EXPECT_EQ(win::GetPrivateProfileString("S", "long", "", buffer, 0, "p.ini"), 0);
    EXPECT_EQ(win::GetPrivateProfileInt("S", "n", 5, "p.ini"), -42);
    EXPECT_EQ(win::GetPrivateProfileInt("S", "none", 5, "p.ini"), 0);
    EXPECT_EQ(win::GetPrivateProfileInt("S", "gone", 5, "p.ini"), 5);
    EXPECT_EQ(win::GetPrivateProfileInt("S", "n", 5, "missing.ini"), 5);
    // The number as the standard conversion reads it (saturating at its 64-bit range), then cut to
    // 32 bits.
    WriteFile("big.ini", "[S]\nwide=4294971760\nminus=-4294967297\nhuge=99999999999999999999\n"
                         "low=-99999999999999999999\ntop=2147483648\n");
    EXPECT_EQ(win::GetPrivateProfileInt("S", "wide", 5, "big.ini"), 4464);
    EXPECT_EQ(win::GetPrivateProfileInt("S", "minus", 5, "big.ini"), -1);
    EXPECT_EQ(win::GetPrivateProfileInt("S", "huge", 5, "big.ini"), -1);
    EXPECT_EQ(win::GetPrivateProfileInt("S", "low", 5, "big.ini"), 0);
    EXPECT_EQ(win::GetPrivateProfileInt("S", "top", 5, "big.ini"), INT_MIN);
}

struct WriteCase {
    const char* before; // null: no file
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

TEST_F(ProfileTest, WritesKeysInPlace) {
    const WriteCase cases[] = {
        {nullptr, "S", "k", "v", "\n[S]\nk=v\n"},
        {"[S]\r\na=1\r\nk=old\r\nb=2\r\n", "S", "k", "new", "[S]\r\na=1\r\nk=new\r\nb=2\r\n"},
        {"[S]\nk=end", "S", "k", "v", "[S]\nk=v\n"},
        {"[S]\na=1\n\n\n[T]\nb=2\n", "S", "k", "v", "[S]\na=1\n\n\nk=v\n[T]\nb=2\n"},
        {"[S]\na=1", "S", "k", "v", "[S]\na=1\nk=v\n"},
        {"[S]\na=1\n", "S", "k", "", "[S]\na=1\nk= \n"},
        {"[S]\na=1\n", "S", "k", nullptr, "[S]\na=1\nk= \n"},
        {"[S]\nk=1\n[S]\nk=2\n", "S", "k", "3", "[S]\nk=3\n[S]\nk=2\n"},
        {"[T]\nk=1\n", "S", "k", "v", "[T]\nk=1\n\n[S]\nk=v\n"},
        {"[S]\nk=1\n", "S", "k", "a\nb", "[S]\nk=a\n"},
    };
    for (const WriteCase& c : cases) {
        std::filesystem::remove("w.ini");
        if (c.before != nullptr)
            WriteFile("w.ini", c.before);
        EXPECT_EQ(win::WritePrivateProfileString(c.section, c.key, c.value, "w.ini"), 0) << c.after;
        EXPECT_EQ(ReadFile("w.ini"), c.after);
    }
    char buffer[8] = {};
    win::GetPrivateProfileString("S", "k", "", buffer, sizeof buffer, "w.ini");
    EXPECT_STREQ(buffer, "a");
}

TEST_F(ProfileTest, WrittenValuesAndLinesAreCutToTheirLimits) {
    const std::string value(300, 'v');
    EXPECT_EQ(win::WritePrivateProfileString("S", "k", value.c_str(), "w.ini"), 0);
    char buffer[512] = {};
    EXPECT_EQ(win::GetPrivateProfileString("S", "k", "", buffer, sizeof buffer, "w.ini"), win::kProfileValueLimit);
    const std::string key(200, 'k');
    EXPECT_EQ(win::WritePrivateProfileString("S", key.c_str(), value.c_str(), "w.ini"), 0);
    EXPECT_EQ(win::GetPrivateProfileString("S", key.c_str(), "", buffer, sizeof buffer, "w.ini"),
              win::kProfileLineLimit - 200);
    EXPECT_EQ(win::WritePrivateProfileInt("S", "n", -17, "w.ini"), 0);
    EXPECT_EQ(win::GetPrivateProfileInt("S", "n", 0, "w.ini"), -17);
}

TEST_F(ProfileTest, AFailedWriteLeavesTheFileAsItWas) {
    const std::string before = "[S]\r\nk=1\r\n";
    WriteFile("w.ini", before);
    std::filesystem::create_directory("w.ini.tmp");
    EXPECT_EQ(win::WritePrivateProfileString("S", "k", "2", "w.ini"), -1);
    EXPECT_EQ(ReadFile("w.ini"), before);
    EXPECT_EQ(win::WritePrivateProfileString("S", "k", "2", "no-such-folder/w.ini"), -1);
    EXPECT_EQ(win::WritePrivateProfileString("S\n[X]", "k", "2", "w.ini"), -1);
    EXPECT_EQ(ReadFile("w.ini"), before);
}

// The sibling written first, planted as a pipe: the write fails within a second and the file stays.
TEST_F(ProfileTest, APipeWhereTheSiblingIsWrittenFailsTheWrite) {
    const std::string before = "[S]\r\nk=1\r\n";
    WriteFile("w.ini", before);
    ASSERT_EQ(::mkfifo("w.ini.tmp", 0600), 0);
    int result = 0;
    EXPECT_TRUE(pellix::test::AnswersWithinASecond(
        "w.ini.tmp", [&] { result = win::WritePrivateProfileString("S", "k", "2", "w.ini"); }));
    EXPECT_EQ(result, -1);
    EXPECT_EQ(ReadFile("w.ini"), before);
}

// Whether a write as another user than root (or as the caller, when not root) is answered 0.
int WritesAsAnOrdinaryUser(const char* path, const char* value) {
    if (::geteuid() != 0)
        return win::WritePrivateProfileString("S", "k", value, path);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        ::_exit(win::WritePrivateProfileString("S", "k", value, path) == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "the ordinary user could not be taken";
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

TEST_F(ProfileTest, AWriteReachesTheFileALinkNamesAndNeverAFileItMayNotWrite) {
    // Through a link: the file it names is written, and the link stays a link.
    WriteFile("shared.ini", "[S]\r\nk=1\r\n");
    std::filesystem::create_symlink("shared.ini", "link.ini");
    EXPECT_EQ(win::WritePrivateProfileString("S", "k", "2", "link.ini"), 0);
    EXPECT_TRUE(std::filesystem::is_symlink("link.ini"));
    EXPECT_EQ(ReadFile("shared.ini"), "[S]\r\nk=2\r\n");

    const std::filesystem::path folder = std::filesystem::current_path();
    // A file its user may not write stays as it was, even in a folder anyone may write.
    WriteFile("w.ini", "[S]\nk=1\n");
    ::chmod("w.ini", 0444);
    ::chmod(folder.c_str(), 0777);
    EXPECT_EQ(WritesAsAnOrdinaryUser("w.ini", "2"), -1);
    ::chmod(folder.c_str(), 0700);
    EXPECT_EQ(ReadFile("w.ini"), "[S]\nk=1\n");
    EXPECT_FALSE(std::filesystem::exists("w.ini.tmp"));

    // A file its user may write, in a folder they may not: written where it stands.
    ::chmod("w.ini", 0666);
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(WritesAsAnOrdinaryUser("w.ini", "3"), 0);
    ::chmod(folder.c_str(), 0700);
    EXPECT_EQ(ReadFile("w.ini"), "[S]\nk=3\n");

    // A file of another user, rewritten by root, stays theirs with its permissions.
    if (::geteuid() == 0) {
        ::chmod("w.ini", 0640);
        ASSERT_EQ(::chown("w.ini", 65534, 65534), 0);
        EXPECT_EQ(win::WritePrivateProfileString("S", "k", "4", "w.ini"), 0);
        struct stat status{};
        ASSERT_EQ(::stat("w.ini", &status), 0);
        EXPECT_EQ(status.st_uid, 65534u);
        EXPECT_EQ(status.st_gid, 65534u);
        EXPECT_EQ(status.st_mode & 07777, 0640u);
        EXPECT_EQ(ReadFile("w.ini"), "[S]\nk=4\n");
    }
}

// Many keys read and written on one reading of the file: the same file, mode and answers as the
// keys written one by one, and nothing on disk until it is saved.
TEST_F(ProfileTest, AFileReadOnceTakesManyWritesLikeSingleWrites) {
    struct Write {
        const char *section, *key, *value;
    };
    const std::string longKey(260, 'k');
    const Write writes[] = {{"S", "k", "v"},       {"S", "a", "1"},     {"T", "k", "t"},    {"S", "k", "again"},
                            {"S", "e", ""},        {"S", "n", nullptr}, {"S", "m", "a\nb"}, {"S\n[X]", "k", "2"},
                            {"T", "k\nj", "2"},    {"U", longKey.c_str(), "v"}};
    for (const char* before : {static_cast<const char*>(nullptr), "[S]\r\nb=2\r\n", "[T]\nk=1\n[S]\nk=end"}) {
        SCOPED_TRACE(before != nullptr ? before : "no file");
        std::filesystem::remove("one.ini");
        std::filesystem::remove("many.ini");
        if (before != nullptr) {
            WriteFile("one.ini", before);
            WriteFile("many.ini", before);
            std::filesystem::permissions("one.ini", std::filesystem::perms(0640));
            std::filesystem::permissions("many.ini", std::filesystem::perms(0640));
        }
        win::ProfileFile file("many.ini");
        for (const Write& w : writes) {
            EXPECT_EQ(file.Write(w.section, w.key, w.value), win::WritePrivateProfileString(w.section, w.key, w.value, "one.ini"))
                << w.key;
        }
        EXPECT_EQ(std::filesystem::exists("many.ini"), before != nullptr);
        if (before != nullptr) {
            EXPECT_EQ(ReadFile("many.ini"), before);
        }
        for (const char* key : {"k", "a", "e", "n", "m", "b", "z"}) {
            char one[32] = "", many[32] = "";
            win::GetPrivateProfileString("S", key, "DEF", one, sizeof one, "one.ini");
            file.GetString("S", key, "DEF", many, sizeof many);
            EXPECT_STREQ(many, one) << key;
            EXPECT_EQ(file.GetInt("T", key, -5), win::GetPrivateProfileInt("T", key, -5, "one.ini")) << key;
        }
        EXPECT_EQ(file.Save(), 0);
        EXPECT_EQ(ReadFile("many.ini"), ReadFile("one.ini"));
        EXPECT_EQ(std::filesystem::status("many.ini").permissions(), std::filesystem::status("one.ini").permissions());
    }
    // A file that cannot be replaced: the batch reports it and the file stays as it was.
    WriteFile("w.ini", "[S]\nk=1\n");
    std::filesystem::create_directory("w.ini.tmp");
    win::ProfileFile file("w.ini");
    EXPECT_EQ(file.Write("S", "k", "2"), 0);
    EXPECT_EQ(file.Save(), -1);
    EXPECT_EQ(ReadFile("w.ini"), "[S]\nk=1\n");
    EXPECT_EQ(win::ProfileFile("no-such-folder/w.ini").Write("S", "k", "2"), 0);
    win::ProfileFile missingFolder("no-such-folder/w.ini");
    missingFolder.Write("S", "k", "2");
    EXPECT_EQ(missingFolder.Save(), -1);
}

TEST_F(ProfileTest, DebugOutputLinesCarryTheTickAndSkipExit) {
    brenmar::test::InAProcessOfItsOwn([] {
        const mode_t old = ::umask(0);
        win::OutputDebugString("first");
        ::umask(old);
        win::OutputDebugString("EXIT");
        win::OutputDebugString(std::string(600, 'x').c_str());
        const std::string log = ReadFile("OutputDebugString.log");
        EXPECT_EQ(brenmar::test::PermissionsOf("OutputDebugString.log"), 0600u);
        ASSERT_EQ(log.front(), '[');
        EXPECT_NE(log.find("] first\n"), std::string::npos);
        EXPECT_EQ(log.find("EXIT"), std::string::npos);
        const size_t second = log.find('\n') + 1;
        EXPECT_EQ(log.size() - second, size_t(win::kDebugLineLimit));
        EXPECT_EQ(log.back(), '\n');
    });
}

class FixedClock final : public brm::Clock {
public:
    std::chrono::steady_clock::time_point SteadyNow() override { return {}; }
    timespec MonotonicNow() override { return now; }
    void SleepFor(std::chrono::milliseconds) override {}
    timespec now{};
};

TEST_F(ProfileTest, TheTickWrapsEvery2097152Seconds) {
    FixedClock clock;
    brm::SetClock(&clock);
    clock.now = {12345, 678000000};
    const int64_t first = win::GetTickCount();
    EXPECT_EQ(first, 12345678);
    clock.now.tv_sec += 2097152;
    EXPECT_EQ(win::GetTickCount(), first);
    clock.now = {2097151, 999999999};
    EXPECT_EQ(win::GetTickCount(), 2097151999);
    EXPECT_LT(win::GetTickCount(), int64_t(1) << 31);
    brm::SetClock(nullptr);
}

TEST_F(ProfileTest, SmallHelpersAnswerAsSpecified) {
    char buffer[32];
    EXPECT_EQ(win::itoa(-123, buffer, 16), 4);
    EXPECT_STREQ(buffer, "-123");
    EXPECT_EQ(win::ltoa(1234567890123L, buffer, 2), 13);
    EXPECT_EQ(win::GetTempPath(0, buffer), 2);
    EXPECT_STREQ(buffer, "./");
    EXPECT_EQ(win::GetWindowsDirectory(buffer, 0), 2);
    WriteFile("f.bin", "12345");
    const int fd = ::open("f.bin", O_RDONLY);
    EXPECT_EQ(win::filelength(fd), 5);
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 5);
    ::close(fd);
}

} // namespace
