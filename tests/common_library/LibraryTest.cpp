#include "Util/Library.h"
#include "Util/PathFinder.h"
#include "TempHome.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using QDR::Util::Library;

namespace {

const std::string kAnswer = PX_ANSWER_MODULE;
const std::string kOther = PX_OTHER_MODULE;

// Whether the loader still has the file mapped, without loading it.
bool IsMapped(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr)
        return false;
    dlclose(handle);
    return true;
}

int CallAnswer(Library& library) {
    auto answer = reinterpret_cast<int (*)()>(library.GetInternalFuncationAddress("PxAnswer"));
    return answer ? answer() : -1;
}

std::string ModulePathSeenInside(Library& library) {
    auto modulePath =
        reinterpret_cast<size_t (*)(char*, size_t)>(library.GetInternalFuncationAddress("PxModulePath"));
    if (modulePath == nullptr)
        return "<no PxModulePath>";
    char buffer[4096];
    modulePath(buffer, sizeof buffer);
    return buffer;
}

// Runs the test body in another working folder and comes back afterwards.
class WorkingFolder {
public:
    explicit WorkingFolder(const fs::path& folder) : m_Previous(fs::current_path()) { fs::current_path(folder); }
    ~WorkingFolder() { fs::current_path(m_Previous); }

private:
    fs::path m_Previous;
};

} // namespace

TEST(Library, LoadsByPathAndCallsAnEntryPointFoundByName) {
    Library library(kAnswer);
    ASSERT_TRUE(library.Loaded()) << library.GetErrorString();
    EXPECT_EQ(library.GetErrorString(), "");
    EXPECT_EQ(CallAnswer(library), 42);
    EXPECT_EQ(library.GetErrorString(), "");
}

TEST(Library, MissingEntryPointGivesNullAndKeepsTheLibrary) {
    Library library(kAnswer);
    ASSERT_TRUE(library.Loaded());
    EXPECT_EQ(library.GetInternalFuncationAddress("PxNoSuchFunction"), nullptr);
    EXPECT_EQ(library.GetErrorString(), "");
    EXPECT_TRUE(library.Loaded());
    EXPECT_EQ(CallAnswer(library), 42);
}

TEST(Library, NullNameGivesNullWithNotLoadedText) {
    Library loaded(kAnswer);
    EXPECT_EQ(loaded.GetInternalFuncationAddress(nullptr), nullptr);
    EXPECT_EQ(loaded.GetErrorString(), "Library not loaded.");
    Library empty;
    EXPECT_EQ(empty.GetInternalFuncationAddress(nullptr), nullptr);
    EXPECT_EQ(empty.GetErrorString(), "Library not loaded.");
}

// An empty holder must not fall back to searching the process (or another holder's library).
TEST(Library, EmptyHolderFindsNothingEvenWhenTheNameExistsElsewhere) {
    Library other(kAnswer);
    ASSERT_TRUE(other.Loaded());
    Library empty;
    EXPECT_FALSE(empty.Loaded());
    for (const char* name : {"PxAnswer", "malloc", "dlopen"})
        EXPECT_EQ(empty.GetInternalFuncationAddress(name), nullptr) << name;
    Library failed("/nonexistent/libpx.so");
    EXPECT_EQ(failed.GetInternalFuncationAddress("PxAnswer"), nullptr);
}

struct FailedLoad {
    const char* label;
    std::string path;
    std::string expectedInError; // empty: any non-empty text
};

void PrintTo(const FailedLoad& c, std::ostream* out) { *out << c.label; }

class LibraryFailedLoad : public pellix::test::TempHomeTest, public ::testing::WithParamInterface<FailedLoad> {};

TEST_P(LibraryFailedLoad, AnswersFalseWithTheReasonAndHoldsNothing) {
    FailedLoad c = GetParam();
    std::string path = c.path;
    if (path.rfind("HOME/", 0) == 0) {
        path = (home() / path.substr(5)).string();
        if (std::string(c.label) == "text_file")
            pellix::test::WriteFile(path, "not a library\n");
        else if (std::string(c.label) == "folder")
            fs::create_directories(path);
    }
    Library library(kAnswer); // a library loaded before must be closed by the failed load too
    ASSERT_TRUE(library.Loaded());
    EXPECT_FALSE(library.Load(path));
    EXPECT_FALSE(library.Loaded());
    EXPECT_FALSE(IsMapped(kAnswer));
    std::string error = library.GetErrorString();
    EXPECT_FALSE(error.empty());
    if (!c.expectedInError.empty()) {
        EXPECT_NE(error.find(c.expectedInError), std::string::npos) << error;
    }
    EXPECT_EQ(library.GetInternalFuncationAddress("PxAnswer"), nullptr);
    EXPECT_TRUE(library.Unload());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, LibraryFailedLoad,
    ::testing::Values(FailedLoad{"missing_file", "/nonexistent/folder/libpx.so", "libpx.so"},
                      FailedLoad{"text_file", "HOME/notalib.so", "notalib.so"},
                      FailedLoad{"folder", "HOME/folder.so", ""},
                      FailedLoad{"bare_unknown_name", "libpx-no-such-library.so", "libpx-no-such-library.so"},
                      FailedLoad{"empty_path", "", "Library path is empty."}),
    [](const auto& info) { return std::string(info.param.label); });

class LibraryNotAFile : public pellix::test::TempHomeTest {};

// A pipe named like a library (a plug-in bundle, say) would keep the loader waiting for a writer
// for ever, with the loader's lock held: no other thread of the process could load a library or
// start a thread meanwhile. It is refused at once with the path in the reason, and so is a device.
// A link to a real library still loads.
TEST_F(LibraryNotAFile, APipeIsRefusedAtOnceAndALinkToALibraryStillLoads) {
    const fs::path fifo = home() / "Waiting.plugin";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Library library(kAnswer);
    ASSERT_TRUE(library.Loaded());

    // Started before the load (a thread started while the loader waits would wait too): after a
    // second it frees a load that waits for a writer, by writing to it.
    std::atomic<bool> done{false};
    std::atomic<bool> freed{false};
    std::thread releaser([&] {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (!done && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        while (!done) {
            int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                static const char zeros[4096] = {};
                [[maybe_unused]] const ssize_t written = ::write(fd, zeros, sizeof zeros);
                freed = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const bool loaded = library.Load(fifo.string());
    done = true;
    releaser.join();
    EXPECT_FALSE(freed) << "the load waited for a writer";
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(library.Loaded());
    EXPECT_FALSE(IsMapped(kAnswer));
    EXPECT_EQ(library.GetErrorString(), fifo.string() + ": not a regular file");
    // A device is not read as a library either (a terminal would be read until someone types).
    EXPECT_FALSE(library.Load("/dev/null"));
    EXPECT_EQ(library.GetErrorString(), "/dev/null: not a regular file");

    const fs::path link = home() / "Linked.plugin";
    fs::create_symlink(kAnswer, link);
    ASSERT_TRUE(library.Load(link.string())) << library.GetErrorString();
    EXPECT_EQ(CallAnswer(library), 42);
}

TEST(Library, LoadingAnotherLibraryClosesTheFirst) {
    ASSERT_FALSE(IsMapped(kAnswer));
    Library library;
    ASSERT_TRUE(library.Load(kAnswer));
    EXPECT_TRUE(IsMapped(kAnswer));
    ASSERT_TRUE(library.Load(kOther));
    EXPECT_FALSE(IsMapped(kAnswer));
    EXPECT_TRUE(IsMapped(kOther));
    EXPECT_EQ(CallAnswer(library), 7);
}

TEST(Library, UnloadAndDestructionCloseTheLibrary) {
    Library empty;
    EXPECT_TRUE(empty.Unload());
    EXPECT_EQ(empty.GetErrorString(), "");
    {
        Library library(kAnswer);
        ASSERT_TRUE(IsMapped(kAnswer));
        EXPECT_TRUE(library.Unload());
        EXPECT_FALSE(library.Loaded());
        EXPECT_FALSE(IsMapped(kAnswer));
        EXPECT_TRUE(library.Unload());
        ASSERT_TRUE(library.Load(kAnswer));
    }
    EXPECT_FALSE(IsMapped(kAnswer));
}

TEST(Library, MovingHandsTheLibraryOverAndAssigningClosesTheTargetsOld) {
    Library first(kAnswer);
    Library moved(std::move(first));
    EXPECT_TRUE(moved.Loaded());
    EXPECT_EQ(CallAnswer(moved), 42);

    Library target(kOther);
    ASSERT_TRUE(IsMapped(kOther));
    target = std::move(moved);
    EXPECT_FALSE(IsMapped(kOther));
    EXPECT_TRUE(IsMapped(kAnswer));
    EXPECT_EQ(CallAnswer(target), 42);

    // A holder that was moved from behaves as an empty one.
    EXPECT_FALSE(first.Loaded());
    EXPECT_EQ(first.GetInternalFuncationAddress("PxAnswer"), nullptr);
    EXPECT_TRUE(first.Unload());
    ASSERT_TRUE(first.Load(kOther));
    EXPECT_EQ(CallAnswer(first), 7);
}

struct ModuleForm {
    const char* label;
    // How the library is named to the loader, relative to the folder that holds it.
    std::string (*name)(const fs::path& folder, const std::string& file);
};

void PrintTo(const ModuleForm& c, std::ostream* out) { *out << c.label; }

class ModulePath : public pellix::test::TempHomeTest, public ::testing::WithParamInterface<ModuleForm> {};

// The path must be absolute whatever name the library was opened under, so that folders derived
// from it do not move with the working folder.
TEST_P(ModulePath, InsideALibraryNamesThatLibrarysFileAbsolutely) {
    fs::path real(kAnswer);
    fs::path folder = home() / "lib";
    fs::create_directories(folder / "sub");
    fs::copy_file(real, folder / real.filename());
    fs::create_symlink(folder / real.filename(), folder / "linked.so");

    WorkingFolder cd(folder);
    std::string name = GetParam().name(folder, real.filename().string());
    Library library(name);
    ASSERT_TRUE(library.Loaded()) << library.GetErrorString();
    fs::path seen = ModulePathSeenInside(library);
    EXPECT_TRUE(seen.is_absolute()) << seen;
    EXPECT_EQ(seen, fs::absolute(name));
    EXPECT_TRUE(fs::equivalent(seen, folder / real.filename())) << seen;
    EXPECT_FALSE(fs::equivalent(seen, QDR::PathFinder::CurrentModulePath()));
}

INSTANTIATE_TEST_SUITE_P(
    Names, ModulePath,
    ::testing::Values(
        ModuleForm{"absolute", [](const fs::path& folder, const std::string& file) { return (folder / file).string(); }},
        ModuleForm{"dot_relative", [](const fs::path&, const std::string& file) { return "./" + file; }},
        ModuleForm{"through_parent", [](const fs::path&, const std::string& file) { return "sub/../" + file; }},
        ModuleForm{"symbolic_link", [](const fs::path&, const std::string&) { return std::string("./linked.so"); }}),
    [](const auto& info) { return std::string(info.param.label); });

// A library opened under a name relative to the working folder still names its own file after the
// program has changed folder: the folders derived from it must not move with the working folder.
TEST(PathFinder, LibraryPathStaysRightAfterChangingFolder) {
    pellix::test::TempHome home;
    fs::path real(kAnswer);
    fs::path folder = home.path() / "lib";
    fs::path elsewhere = home.path() / "elsewhere";
    fs::create_directories(folder / "sub");
    fs::create_directories(elsewhere / "sub");
    fs::copy_file(real, folder / real.filename());
    for (const std::string& name : {"./" + real.filename().string(), "sub/../" + real.filename().string()}) {
        SCOPED_TRACE(name);
        Library library;
        {
            WorkingFolder cd(folder);
            ASSERT_TRUE(library.Load(name)) << library.GetErrorString();
        }
        WorkingFolder cd(elsewhere);
        fs::path seen = ModulePathSeenInside(library);
        EXPECT_TRUE(seen.is_absolute()) << seen;
        EXPECT_TRUE(fs::exists(seen)) << seen;
        EXPECT_EQ(seen.lexically_normal(), (folder / real.filename()).lexically_normal());
    }
}

TEST(PathFinder, InTheProgramBothLookupsNameTheProgramFile) {
    fs::path module = QDR::PathFinder::CurrentModulePath();
    fs::path application = QDR::PathFinder::ApplicationPath();
    ASSERT_FALSE(module.empty());
    ASSERT_FALSE(application.empty());
    EXPECT_TRUE(module.is_absolute()) << module;
    EXPECT_TRUE(application.is_absolute()) << application;
    EXPECT_TRUE(fs::equivalent(module, PX_TEST_PROGRAM)) << module;
    EXPECT_TRUE(fs::equivalent(application, PX_TEST_PROGRAM)) << application;
}

// The program's path must not depend on the working folder it was started from.
TEST(PathFinder, ProgramPathStaysRightAfterChangingFolder) {
    pellix::test::TempHome home;
    WorkingFolder cd(home.path());
    EXPECT_TRUE(fs::equivalent(QDR::PathFinder::CurrentModulePath(), PX_TEST_PROGRAM));
    EXPECT_TRUE(fs::equivalent(QDR::PathFinder::ApplicationPath(), PX_TEST_PROGRAM));
}
