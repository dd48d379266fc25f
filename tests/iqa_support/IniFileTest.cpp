// Ini files: matching, comments, reading and the rewriting rules of writes.

#include "FifoReleaser.h"
#include "Support/IniFile.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using pellix::test::ReadFile;
using pellix::test::TempHomeTest;
using pellix::test::WriteFile;

namespace {

class IqaIniFile : public TempHomeTest {
protected:
    std::filesystem::path Path() const { return home() / "options.ini"; }
    IniFile File() const { return IniFile(Path().c_str()); }
};

} // namespace

TEST_F(IqaIniFile, SectionsMatchInAnyCaseAndKeysExactly) {
    WriteFile(Path(), "EnableIQA=ignored\n[IQA.General]\nEnableIQA = TRUE \r\n;Hidden=1\n //Spaced=2\n"
                      "Threshold = 5 ; five\nEmpty=\n[Other]\nEnableIQA=no\n");
    const IniFile file = File();
    bool found = false;
    EXPECT_EQ(file.GetValue("iqa.general", "EnableIQA", found), "TRUE");
    EXPECT_TRUE(found);
    file.GetValue("IQA.General", "enableiqa", found);
    EXPECT_FALSE(found) << "keys match in their case";
    file.GetValue("IQA.General", "Hidden", found);
    EXPECT_FALSE(found) << "a comment line is no key line";
    EXPECT_EQ(file.GetValue("IQA.General", "//Spaced"), "2") << "a blank before the comment mark makes a key";
    EXPECT_EQ(file.GetValue("IQA.General", "Threshold"), "5 ; five");
    EXPECT_EQ(file.GetInt("IQA.General", "Threshold", -1), 5);
    EXPECT_EQ(file.GetString("IQA.General", "Empty", "default"), "");
    EXPECT_EQ(file.GetString("IQA.General", "Missing", "default"), "default");
    EXPECT_TRUE(file.GetBool("IQA.General", "EnableIQA", false));
    EXPECT_EQ(file.GetString(nullptr, nullptr, nullptr), "IQA.General,Other,");
    EXPECT_EQ(file.GetString("iqa.general", nullptr, nullptr), "EnableIQA,//Spaced,Threshold,Empty,");
}

TEST_F(IqaIniFile, ReadsDefaultsFromAMissingFileAndBooleansOnlyAsTrueOrFalse) {
    EXPECT_EQ(File().GetInt("A", "B", 42), 42);
    WriteFile(Path(), "[A]\nOne=1\nNo=false\nHuge=99999999999\nNeg=-7x\n");
    EXPECT_TRUE(File().GetBool("A", "One", true)) << "1 gives the default";
    EXPECT_FALSE(File().GetBool("A", "One", false));
    EXPECT_FALSE(File().GetBool("A", "No", true));
    EXPECT_EQ(File().GetInt("A", "Huge", 0), 2147483647);
    EXPECT_EQ(File().GetInt("A", "Neg", 0), -7);
}

// A pipe or a device in the file's place reads at once as a missing file.
TEST_F(IqaIniFile, APipeOrADeviceReadsAsAMissingFile) {
    ASSERT_EQ(::mkfifo(Path().c_str(), 0600), 0);
    const auto device = home() / "device.ini";
    std::filesystem::create_symlink("/dev/zero", device);
    for (const auto& name : {Path(), device}) {
        int value = 0;
        EXPECT_TRUE(pellix::test::AnswersWithinASecond(name, [&] {
            value = IniFile(name.c_str()).GetInt("A", "B", 42);
        })) << name;
        EXPECT_EQ(value, 42) << name;
    }
}

TEST_F(IqaIniFile, WritesKeysByTheRewritingRules) {
    struct Case {
        const char* name;
        const char* before; // null: no file
        const char* section;
        const char* key;
        const char* after;
    };
    // Every write ends with one more line feed; the empty line it makes goes at the next write.
    const Case cases[] = {
        {"missing file", nullptr, "S", "K", "[S]\nK = v\n"},
        {"replace first occurrence only", "[S]\nK=1\nK=2\n[T]\n\n\nX=1\n", "s", "K", "\n[S]\nK = v\nK=2\n[T]\nX=1\n\n"},
        {"append before next section", "[A]\nX=1\n[S]\nY=2\n[T]\nZ=3\n", "S", "K",
         "[A]\nX=1\n\n\n[S]\nY=2\nK = v\n\n[T]\nZ=3\n\n"},
        {"section is last", "[S]\nY=2\n", "S", "K", "\n[S]\nY=2\nK = v\n"},
        {"two lines without the section", "[A]\nX=1\n", "S", "K", "[A]\nX=1\n[S]\nK = v\n"},
        {"three lines without the section", "[A]\nX=1\nY=2\n", "S", "K", "[A]\nX=1\nY=2\n\n[S]\nK = v\n"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(Path());
        if (c.before)
            WriteFile(Path(), c.before);
        EXPECT_TRUE(File().SetValue(c.section, c.key, "v")) << c.name;
        EXPECT_EQ(ReadFile(Path()), c.after) << c.name;
    }
    EXPECT_TRUE(File().SetInt("S", "N", -5));
    EXPECT_EQ(File().GetInt("S", "N", 0), -5);
    EXPECT_TRUE(File().SetBool("S", "B", true));
    EXPECT_EQ(File().GetValue("S", "B"), "true");
}

TEST_F(IqaIniFile, AFailedWriteLeavesTheFileAsItWas) {
    const std::string original = "[S]\nK=1\n";
    WriteFile(Path(), original);
    chmod(Path().c_str(), 0640);
    EXPECT_TRUE(File().SetValue("S", "K", "2"));
    struct stat status {};
    ASSERT_EQ(stat(Path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u) << "the rewritten file keeps its permissions";

    // A folder in place of the file: nothing can replace it, and nothing is lost.
    const std::filesystem::path folder = home() / "folder.ini";
    std::filesystem::create_directories(folder / "inside");
    EXPECT_FALSE(IniFile(folder.c_str()).SetValue("S", "K", "v"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "inside"));
    // A file in a folder that does not exist cannot be written.
    EXPECT_FALSE(IniFile((home() / "none" / "x.ini").c_str()).SetValue("S", "K", "v"));
    for (const auto& entry : std::filesystem::directory_iterator(home()))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << "left behind: " << entry.path();
}

// Whether a write of `file` as another user than root (or as the caller, when not root) succeeds.
bool WritesAsAnOrdinaryUser(const IniFile& file) {
    if (geteuid() != 0)
        return file.SetValue("S", "K", "2");
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        _exit(file.SetValue("S", "K", "2") ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 2) << "the ordinary user could not be taken";
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

TEST_F(IqaIniFile, AWriteReachesTheFileALinkNamesAndNeverAFileItMayNotWrite) {
    // Through a link: the file it names is written, and the link stays a link.
    const std::filesystem::path shared = home() / "shared.ini", link = home() / "link.ini";
    WriteFile(shared, "[S]\nK=1\n");
    std::filesystem::create_symlink(shared.filename(), link);
    EXPECT_TRUE(IniFile(link.c_str()).SetValue("S", "K", "2"));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFile(shared), "\n[S]\nK = 2\n\n");
    // A link to a file not made yet: the write makes it, and the link stays.
    const std::filesystem::path pending = home() / "pending.ini";
    std::filesystem::create_symlink("made.ini", pending);
    EXPECT_TRUE(IniFile(pending.c_str()).SetValue("S", "K", "1"));
    EXPECT_TRUE(std::filesystem::is_symlink(pending));
    EXPECT_EQ(ReadFile(home() / "made.ini"), "[S]\nK = 1\n");

    // A file its user may not write stays as it was, even in a folder anyone may write.
    const std::string original = "[S]\nK=1\n";
    WriteFile(Path(), original);
    chmod(Path().c_str(), 0444);
    chmod(home().c_str(), 0777);
    EXPECT_FALSE(WritesAsAnOrdinaryUser(File()));
    chmod(home().c_str(), 0700);
    EXPECT_EQ(ReadFile(Path()), original);
    for (const auto& entry : std::filesystem::directory_iterator(home()))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << "left behind: " << entry.path();

    // A file its user may write, in a folder only root may write: rewritten where it stands.
    chmod(home().c_str(), 0755);
    chmod(Path().c_str(), 0666);
    EXPECT_TRUE(WritesAsAnOrdinaryUser(File()));
    chmod(home().c_str(), 0700);
    EXPECT_EQ(File().GetValue("S", "K"), "2");

    // A file rewritten by root keeps its owner.
    if (geteuid() == 0) {
        chmod(Path().c_str(), 0644);
        ASSERT_EQ(chown(Path().c_str(), 65534, 65534), 0);
        EXPECT_TRUE(File().SetValue("S", "K", "3"));
        struct stat status {};
        ASSERT_EQ(stat(Path().c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, 65534u);
        EXPECT_EQ(status.st_gid, 65534u);
    }
}

// Names as long as a folder takes, for a file that exists and for a new one.
TEST_F(IqaIniFile, AFileWithTheLongestNameAFolderTakesIsWritten) {
    const long longest = pathconf(home().c_str(), _PC_NAME_MAX);
    ASSERT_GT(longest, 4);
    const std::filesystem::path existing = home() / (std::string(longest - 4, 'a') + ".ini");
    const std::filesystem::path fresh = home() / (std::string(longest - 4, 'b') + ".ini");
    WriteFile(existing, "[S]\nK=1\n");
    EXPECT_TRUE(IniFile(existing.c_str()).SetValue("S", "K", "2"));
    EXPECT_EQ(ReadFile(existing), "\n[S]\nK = 2\n\n");
    EXPECT_TRUE(IniFile(fresh.c_str()).SetValue("S", "K", "3"));
    EXPECT_EQ(ReadFile(fresh), "[S]\nK = 3\n");
    for (const auto& entry : std::filesystem::directory_iterator(home()))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << "left behind: " << entry.path();
}

TEST_F(IqaIniFile, PrivateProfileStringCutsToTheBufferAndCopiesNothingForSizeZero) {
    WriteFile(Path(), "[S]\nK=abcdef\n");
    char buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(IniFile::GetPrivateProfileString("S", "K", "", buffer, sizeof buffer, Path().c_str()), 6u);
    EXPECT_STREQ(buffer, "abc");
    char untouched[2] = {'y', 'y'};
    EXPECT_EQ(IniFile::GetPrivateProfileString("S", "K", "", untouched, 0, Path().c_str()), 6u);
    EXPECT_EQ(untouched[0], 'y');
    EXPECT_EQ(untouched[1], 'y');
}
