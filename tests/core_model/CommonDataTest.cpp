#include "Common/QdrData/QdrData.h"
#include "Osprel/OsprelUtil.h"
#include "PellixDLL/PellixPathManager.h"

#include "TempHome.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <utility>

using pellix::test::ReadFile;
using pellix::test::WriteFile;

namespace {

class CommonData : public pellix::test::TempHomeTest {
protected:
    std::filesystem::path DataFile() const { return home() / ".Quandor/Common/QdrData.ini"; }
};

// Sets or removes HOME for one scope.
class HomeVariable {
public:
    explicit HomeVariable(const char* value) {
        if (const char* old = std::getenv("HOME"))
            m_Old = old, m_HadOld = true;
        if (value)
            setenv("HOME", value, 1);
        else
            unsetenv("HOME");
    }
    ~HomeVariable() {
        if (m_HadOld)
            setenv("HOME", m_Old.c_str(), 1);
        else
            unsetenv("HOME");
    }

private:
    std::string m_Old;
    bool m_HadOld = false;
};

// While it lives, no file of the process may grow beyond `bytes`: as on a disk that is full.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_Old);
        m_OldHandler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_Old;
        limit.rlim_cur = bytes;
        m_Set = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_Old);
        ::signal(SIGXFSZ, m_OldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool Set() const { return m_Set; }

private:
    rlimit m_Old{};
    sighandler_t m_OldHandler = SIG_DFL;
    bool m_Set = false;
};

} // namespace

TEST_F(CommonData, AVersionWrittenOnAFreshHomeCreatesTheFileWithBothSections) {
    QdrData data;
    EXPECT_TRUE(std::filesystem::is_directory(home() / ".Quandor/Common")) << "created by the constructor";
    struct stat info {};
    ASSERT_EQ(stat((home() / ".Quandor").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    EXPECT_TRUE(data.WriteVersionInfo("IQA", "1.0"));
    EXPECT_EQ(data.m_ErrorText, "");
    EXPECT_EQ(data.GetFileName(), DataFile().string());
    EXPECT_EQ(ReadFile(DataFile()), "\n[Version]\nIQA=1.0\n\n[PreviousVersion]\nIQA=1.0\n");

    EXPECT_TRUE(data.WriteVersionInfo("IQA", "1.1"));
    std::string value;
    EXPECT_TRUE(data.GetInfo("PreviousVersion", "IQA", value));
    EXPECT_EQ(value, "1.1");
}

TEST_F(CommonData, ReadingAMissingFileReportsItAndCreatesNothing) {
    QdrData data;
    std::string value = "x";
    EXPECT_FALSE(data.GetInfo("Version", "IQA", value));
    EXPECT_EQ(value, "");
    EXPECT_EQ(data.m_ErrorText, "  " + DataFile().string() + " does not exist");
    EXPECT_FALSE(std::filesystem::exists(DataFile()));

    // Once written, the same read succeeds and the error text is gone.
    ASSERT_TRUE(data.WriteInfo("Version", "IQA", "2.0"));
    EXPECT_TRUE(data.GetInfo("Version", "IQA", value));
    EXPECT_EQ(value, "2.0");
    EXPECT_EQ(data.m_ErrorText, "");
}

TEST_F(CommonData, ClearingTheVersionsKeepsThePreviousOnes) {
    QdrData data;
    EXPECT_FALSE(data.ClearVersion());
    EXPECT_EQ(data.m_ErrorText, "Clearing of [Version] section failed.");

    ASSERT_TRUE(data.WriteVersionInfo("Plugin", "3.2"));
    EXPECT_TRUE(data.ClearVersion());
    EXPECT_EQ(data.m_ErrorText, "");
    std::string value = "x";
    EXPECT_TRUE(data.GetInfo("Version", "Plugin", value));
    EXPECT_EQ(value, "") << "a missing key reads as empty text";
    EXPECT_TRUE(data.GetInfo("PreviousVersion", "Plugin", value));
    EXPECT_EQ(value, "3.2");
}

TEST_F(CommonData, ClearingAValueKeepsItsKeyLine) {
    QdrData data;
    ASSERT_TRUE(data.WriteInfo("Plugins", "PluginInfo", "<Plugins><Plugin>x</Plugin></Plugins>"));
    EXPECT_TRUE(data.ClearValue("Plugins", "PluginInfo"));
    EXPECT_NE(ReadFile(DataFile()).find("\nPluginInfo=\n"), std::string::npos) << ReadFile(DataFile());
}

TEST_F(CommonData, OutsideTextCannotAddLinesToTheFile) {
    QdrData data;
    EXPECT_FALSE(data.WriteInfo("Plugins", "PluginInfo", "a\n[Version]\nIQA=forged"));
    EXPECT_EQ(data.m_ErrorText, "Write failed. [Plugins]PluginInfo");
    EXPECT_FALSE(data.WriteVersionInfo("IQA", "1.0\r\nx=y"));
    EXPECT_EQ(data.m_ErrorText, "Write failed. [Version]IQA=1.0\r\nx=y");
    std::string value;
    EXPECT_TRUE(data.GetInfo("Version", "IQA", value));
    EXPECT_EQ(value, "");
}

TEST_F(CommonData, AFileThatCannotBeCreatedIsReportedWithItsPath) {
    WriteFile(home() / ".Quandor", "not a folder");
    QdrData data;
    std::string missing = "  " + DataFile().string() + " does not exist";
    EXPECT_FALSE(data.WriteInfo("Plugins", "PluginInfo", "x"));
    EXPECT_EQ(data.m_ErrorText, "Write failed. [Plugins]PluginInfo" + missing);
    EXPECT_FALSE(data.ClearValue("Plugins", "PluginInfo"));
    EXPECT_EQ(data.m_ErrorText, "Clearing of [Plugins]PluginInfo failed!" + missing);
    EXPECT_FALSE(data.ClearVersion());
    EXPECT_EQ(data.m_ErrorText, "Clearing of [Version] section failed." + missing);
    std::string value = "x";
    EXPECT_FALSE(data.GetInfo("Version", "IQA", value));
    EXPECT_EQ(value, "");
    EXPECT_EQ(data.m_ErrorText, missing);
}

// On a full disk a write that would lengthen the file fails with its own text (the file exists, so
// no "does not exist" follows) and leaves what the file held; the other keys are still read.
TEST_F(CommonData, AWriteThatFindsNoRoomFailsAndKeepsTheFile) {
    const std::string before = "[Version]\nIQA=1.0\n\n[Plugins]\nPluginInfo=<PluginInfo/>\n";
    const struct {
        const char* name;
        std::function<bool(QdrData&)> write;
        const char* error;
        std::string after;
    } cases[] = {
        {"version", [](QdrData& d) { return d.WriteVersionInfo("IQA", std::string(100, '1')); },
         "Write failed. [Version]IQA=", before},
        // The current version fits in place; its copy in a new section does not.
        {"previous version", [](QdrData& d) { return d.WriteVersionInfo("IQA", "1.1"); },
         "Write failed. [PreviousVersion]IQA=1.1", "[Version]\nIQA=1.1\n\n[Plugins]\nPluginInfo=<PluginInfo/>\n"},
        {"value", [](QdrData& d) { return d.WriteInfo("Plugins", "PluginInfo", std::string(100, 'p')); },
         "Write failed. [Plugins]PluginInfo", before},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QdrData data;
        WriteFile(DataFile(), before);
        bool result = true;
        {
            FileSizeLimit limit(before.size() + 8);
            ASSERT_TRUE(limit.Set());
            result = c.write(data);
        }
        EXPECT_FALSE(result);
        EXPECT_EQ(data.m_ErrorText.substr(0, std::string(c.error).size()), c.error);
        EXPECT_EQ(data.m_ErrorText.find("does not exist"), std::string::npos) << data.m_ErrorText;
        EXPECT_EQ(ReadFile(DataFile()), c.after);
        std::string value;
        EXPECT_TRUE(data.GetInfo("Plugins", "PluginInfo", value));
        EXPECT_EQ(value, "<PluginInfo/>");
    }
}

TEST(CorePaths, DataFolderFollowsTheHomeFolder) {
    struct Row {
        const char* home;
        const char* generic;
        const char* data;
    };
    const Row rows[] = {
        {"/Users/a", "/Users/a", "/Users/a/.Quandor/Pellix/Scanner_Plug-ins"},
        {"/Users/a/", "/Users/a", "/Users/a/.Quandor/Pellix/Scanner_Plug-ins"},
        {"/", "/", "/.Quandor/Pellix/Scanner_Plug-ins"},
    };
    for (const auto& row : rows) {
        HomeVariable home(row.home);
        EXPECT_EQ(PellixPathManager::GetGenericDataPath(), row.generic) << row.home;
        EXPECT_EQ(PellixPathManager::GetPellixDataPath(), row.data) << row.home;
    }
}

TEST(CorePaths, WithoutHomeThePasswordEntryGivesTheHomeFolder) {
    passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    std::string expected = entry->pw_dir;
    while (expected.size() > 1 && expected.back() == '/')
        expected.pop_back();
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        HomeVariable home(value);
        EXPECT_EQ(PellixPathManager::GetGenericDataPath(), expected);
        EXPECT_EQ(PellixPathManager::GetPellixDataPath(),
                  PellixPathManager::JoinPath(expected, ".Quandor/Pellix/Scanner_Plug-ins"));
    }
}

TEST(CorePaths, TheCoreFileIsTheModuleHoldingTheCore) {
    // Linked statically into this test program, the core's module is the program itself.
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(PellixPathManager::GetPellixPath(), self);
    EXPECT_EQ(PellixPathManager::GetPellixParentPath(), std::filesystem::path(self).parent_path().string());
    EXPECT_EQ(PellixPathManager::ApplicationPath(), self);
}

TEST(CorePaths, JoiningAndCuttingPaths) {
    EXPECT_EQ(PellixPathManager::JoinPath("", "b"), "b");
    EXPECT_EQ(PellixPathManager::JoinPath("/a", "b"), "/a/b");
    EXPECT_EQ(PellixPathManager::JoinPath("/a/", "b"), "/a/b");
    EXPECT_EQ(PellixPathManager::ParentPath("/opt/x/libPellix.so"), "/opt/x");
    EXPECT_EQ(PellixPathManager::ParentPath("/libPellix.so"), "/");
    EXPECT_EQ(PellixPathManager::ParentPath("libPellix.so"), "");
    EXPECT_EQ(PellixPathManager::ParentPath(""), "");
    // Doubled separators before the last element go with it.
    const std::pair<const char*, const char*> doubled[] = {
        {"/opt/x//libPellix.so", "/opt/x"}, {"//libPellix.so", "/"}, {"a//b", "a"}, {"/opt/x///", "/opt"}};
    for (const auto& [path, folder] : doubled)
        EXPECT_EQ(PellixPathManager::ParentPath(path), folder) << path;
}

TEST(OsprelAddOn, EveryOperationIsInert) {
    COsprelUtil osprel;
    EXPECT_FALSE(osprel.Enable(true));
    EXPECT_FALSE(osprel.IsEnabled());
    EXPECT_FALSE(osprel.Initialize());
    EXPECT_FALSE(osprel.InitLogging());
    EXPECT_FALSE(osprel.InitCollectionModule());
    osprel.SendItemInfo(nullptr);
    osprel.SendExceptionInfo(TransportExceptionJam, TransportExceptionDeviceTransport, "a", "b", 1);
    osprel.WriteIQAData(nullptr, TransportFront, ImageColorTypeBitonal, 0, 0);
    osprel.Flush();
    EXPECT_EQ(osprel.OsprelCommandResultToString(COsprelScanner::OsprelLoadInfo{}), "");
    EXPECT_EQ(osprel.CountMisreadSuspects(nullptr), "");
    EXPECT_FALSE(osprel.IsEnabled());
}
