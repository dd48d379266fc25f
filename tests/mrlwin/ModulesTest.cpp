// Library loading: the file names tried, loading by folder and name, symbols, the module list and
// module file names.

#include "MrlWinFixture.h"

#include "MrlWin/Handles.h"
#include "MrlWin/MrlWin.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace mrlwin::test {
namespace {

namespace fs = std::filesystem;

TEST(LibraryCandidates, AGivenFolderThenTheBareNamesNeverTheCurrentFolder) {
    const std::vector<std::string> expected = {"/a/b/MrlIp.framework/MrlIp",
                                               "/a/b/libMrlIp.dylib",
                                               "/a/b/libMrlIp.so",
                                               "/a/b/MrlIp.so",
                                               "/a/b/MrlIp",
                                               "libMrlIp.dylib",
                                               "libMrlIp.so",
                                               "MrlIp.so",
                                               "MrlIp"};
    EXPECT_EQ(Lib::candidates("/a/b", "MrlIp"), expected);
    EXPECT_EQ(Lib::candidates("/a/b/", "MrlIp"), expected);
    // Without a folder only the bare names: a relative name with a '/' would be looked up in the
    // current folder.
    const std::vector<std::string> bare = {"libMrlMicr.dylib", "libMrlMicr.so", "MrlMicr.so", "MrlMicr"};
    EXPECT_EQ(Lib::candidates("", "MrlMicr"), bare);
    EXPECT_EQ(Lib::candidates(nullptr, "MrlMicr"), bare);
}

TEST_F(MrlWinTest, AFailedLoadAnswersNullAndLogsTheLoaderAndTheExceptionTwice) {
    EXPECT_EQ(LoadLibrary("/a/b/MrlIp.framework"), nullptr);
    const std::vector<LogLine> lines = CapturedLines();
    ASSERT_EQ(lines.size(), 3u);
    for (const LogLine& line : lines)
        EXPECT_EQ(line.level, 'E');
    EXPECT_NE(MessageOf(lines[0].text).find("MrlIp"), std::string::npos) << "the loader's own text";
    EXPECT_EQ(CountLines('E', "dlopen error"), 2);
    // A Windows name is taken whole as its base name.
    EXPECT_EQ(LoadLibrary("C:\\Morrow\\MrlIp.dll"), nullptr);
}

// A name whose base name is empty names no library: the loader is never handed an empty name,
// which would answer the program itself.
TEST_F(MrlWinTest, ANameWithoutABaseNameLoadsNothing) {
    for (const char* name : {"", ".", ".so", "/nowhere/.so", "nowhere/"}) {
        ClearCapturedLines();
        HMODULE module = LoadLibrary(name);
        EXPECT_EQ(module, nullptr) << "'" << name << "'";
        if (module != nullptr) {
            EXPECT_EQ(GetProcAddress(module, "LoadLibrary"), nullptr) << "'" << name << "'";
            FreeLibrary(module);
            continue;
        }
        EXPECT_EQ(CountLines('E', "dlopen error"), 2) << "'" << name << "'";
    }
    for (const char* name : {"", static_cast<const char*>(nullptr)}) {
        for (const std::string& candidate : Lib::candidates(nullptr, name))
            EXPECT_FALSE(candidate.empty());
    }
}

TEST_F(MrlWinTest, ALibraryLoadsByFolderAndFrameworkNameAndItsSymbolsResolve) {
    const std::string name = std::string(MRLWIN_TEST_MODULE_DIR) + "/testmod.framework";
    HMODULE module = LoadLibrary(name.c_str());
    ASSERT_NE(module, nullptr);
    auto answer = reinterpret_cast<int (*)()>(GetProcAddress(module, "TestModuleAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    char path[1024];
    EXPECT_EQ(GetModuleFileName(module, path, sizeof path), name.size());
    EXPECT_EQ(std::string(path), name) << "the caller's own string";
    EXPECT_EQ(GetProcAddress(module, "NoSuchSymbol"), nullptr);
    EXPECT_EQ(CapturedLines().size(), 1u);
    EXPECT_EQ(CapturedLines().at(0).level, 'W') << "a missing symbol is a warning";
    EXPECT_EQ(FreeLibrary(module), TRUE);
    EXPECT_EQ(FreeLibrary(module), FALSE);
    EXPECT_EQ(GetProcAddress(module, "TestModuleAnswer"), nullptr);
    EXPECT_EQ(CountLines('E', "Invalid handle"), 2);
}

TEST_F(MrlWinTest, ALibraryInTheCurrentFolderIsNeverLoaded) {
    const fs::path folder = home() / "cwd";
    for (const fs::path& copy : {folder / "libcwdmod.so", folder / "cwdmod.so", folder / "cwdmod",
                                 folder / "cwdmod.framework" / "cwdmod"}) {
        fs::create_directories(copy.parent_path());
        fs::copy_file(MRLWIN_TEST_MODULE, copy);
    }
    const fs::path before = fs::current_path();
    fs::current_path(folder);
    EXPECT_EQ(LoadLibrary("cwdmod"), nullptr);
    EXPECT_EQ(LoadLibrary("cwdmod.framework"), nullptr);
    EXPECT_EQ(LoadLibrary("cwdmod.so"), nullptr);
    fs::current_path(before);
    // The same files load when their folder is named.
    HMODULE module = LoadLibrary((folder / "cwdmod.framework").c_str());
    EXPECT_NE(module, nullptr);
    FreeLibrary(module);
}

TEST_F(MrlWinTest, TheModuleListAnswersTheRealPathOfALoadedLibrary) {
    HMODULE loaded = LoadLibrary((std::string(MRLWIN_TEST_MODULE_DIR) + "/testmod.framework").c_str());
    ASSERT_NE(loaded, nullptr);
    HMODULE first = GetModuleHandle("testmod");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetModuleHandle("testmod"), first);
    char* real = realpath(MRLWIN_TEST_MODULE, nullptr);
    ASSERT_NE(real, nullptr);
    const std::string expected = real;
    std::free(real);
    char path[1024];
    EXPECT_EQ(GetModuleFileName(first, path, sizeof path), expected.size());
    EXPECT_EQ(std::string(path), expected);

    // A buffer too small gets a terminated text and answers its own length.
    char small[16];
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(GetModuleFileName(first, small, sizeof small), 16u);
    EXPECT_EQ(small[15], '\0');
    EXPECT_EQ(std::string(small), expected.substr(0, 15));

    // Listed handles hold no library and stay valid whatever the caller does with them.
    EXPECT_EQ(GetProcAddress(first, "TestModuleAnswer"), nullptr);
    EXPECT_EQ(FreeLibrary(first), TRUE);
    EXPECT_EQ(CloseHandle(first), TRUE);
    EXPECT_EQ(GetModuleHandle("testmod"), first);
    EXPECT_EQ(GetModuleFileName(first, path, sizeof path), expected.size());
    FreeLibrary(loaded);
}

TEST_F(MrlWinTest, ThreadsAskingForOneModuleAtOnceGetOneHandle) {
    HMODULE loaded = LoadLibrary((std::string(MRLWIN_TEST_MODULE_DIR) + "/testmod.framework").c_str());
    ASSERT_NE(loaded, nullptr);
    std::vector<HMODULE> found(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < found.size(); ++i)
        threads.emplace_back([&found, i] { found[i] = GetModuleHandle("testmod"); });
    for (std::thread& thread : threads)
        thread.join();
    for (HMODULE handle : found)
        EXPECT_EQ(handle, found[0]);
    EXPECT_NE(found[0], nullptr);
    FreeLibrary(loaded);
}

TEST_F(MrlWinTest, UnknownModulesAreNotFound) {
    EXPECT_EQ(GetModuleHandle(nullptr), nullptr);
    EXPECT_EQ(CountLines('I', "lpLibName is NULL"), 1);
    EXPECT_EQ(CountLines('W', "GetModulePathByName_OSX() failed"), 1);
    EXPECT_EQ(GetModuleHandle("NoSuchModule"), nullptr);
    EXPECT_EQ(CountLines('W', "GetModulePathByName_OSX() failed"), 2);
    char path[8] = "keep";
    EXPECT_EQ(GetModulePathByName_OSX("NoSuchModule", path, sizeof path), 0);
    EXPECT_STREQ(path, "keep");
    // A path that does not fit is refused.
    EXPECT_EQ(GetModulePathByName_OSX("MrlWin", path, sizeof path), 0);
    EXPECT_EQ(CountLines('I', "CFURLGetFileSystemRepresentation() failed"), 1);
}

TEST_F(MrlWinTest, ModuleFileNameOfOtherValues) {
    char path[16] = "keep";
    EXPECT_EQ(GetModuleFileName(nullptr, path, sizeof path), 0u);
    EXPECT_TRUE(CapturedLines().empty()) << "a null handle is not logged";
    int foreign = 0;
    EXPECT_EQ(GetModuleFileName(&foreign, path, sizeof path), 0u);
    EXPECT_EQ(CountLines('E', "Invalid handle"), 1);
    EXPECT_STREQ(path, "keep");
}

} // namespace
} // namespace mrlwin::test
