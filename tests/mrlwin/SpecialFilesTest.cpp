// Names that the layer opens, planted as a pipe or as a link to an endless device: every call
// answers within a second with its failure and one line naming the file, and nothing waits on the
// pipe.

#include "FifoReleaser.h"
#include "MrlWinFixture.h"

#include "MrlWin/Image.h"
#include "MrlWin/MrlWin.h"
#include "MrlWin/Strings.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

namespace mrlwin::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

enum class Kind { Fifo, Zero };

// Each call on the planted name; true when it answered its failure.
struct Call {
    const char* name;
    std::function<bool(const std::string& path, const std::string& other)> run;
};

bool NoHandle(HANDLE h) {
    if (h == INVALID_HANDLE_VALUE)
        return true;
    CloseHandle(h);
    return false;
}

const Call kCalls[] = {
    {"CreateFileToRead",
     [](const std::string& path, const std::string&) {
         return NoHandle(CreateFileA(path.c_str(), GENERIC_READ, 1, nullptr, OPEN_EXISTING, 0, nullptr));
     }},
    {"CreateFileToWrite",
     [](const std::string& path, const std::string&) {
         return NoHandle(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr));
     }},
    {"CreateFileToReadAndWrite",
     [](const std::string& path, const std::string&) {
         return NoHandle(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                     nullptr));
     }},
    {"ProfileValue",
     [](const std::string& path, const std::string&) {
         return GetPrivateProfileInt("section", "rate", 77, path.c_str()) == 77;
     }},
    {"CopyFrom",
     [](const std::string& path, const std::string& other) {
         return CopyFile(path.c_str(), other.c_str(), FALSE) == FALSE;
     }},
    {"CopyTo",
     [](const std::string& path, const std::string& other) {
         return CopyFile(other.c_str(), path.c_str(), FALSE) == FALSE;
     }},
    {"LoadLibrary",
     [](const std::string& path, const std::string&) { return LoadLibrary(path.c_str()) == nullptr; }},
    {"BitmapLoad",
     [](const std::string& path, const std::string&) {
         CImage image;
         return image.LoadBmp(path.c_str()) == 0;
     }},
    {"StreamOpen",
     [](const std::string& path, const std::string&) {
         CFile file;
         return file.Open(path.c_str(), CFile::modeRead, nullptr) == FALSE;
     }},
};

class SpecialFiles : public MrlWinTest, public ::testing::WithParamInterface<std::tuple<Kind, size_t>> {
protected:
    void SetUp() override {
        MrlWinTest::SetUp();
        signal(SIGPIPE, SIG_IGN);
    }
};

TEST_P(SpecialFiles, AreRefusedAtOnceWithALineNamingThem) {
    const auto [kind, index] = GetParam();
    const Call& call = kCalls[index];
    // Outside the temporary folder, where links are followed as a caller expects.
    const std::string path = file(std::string(call.name) + (kind == Kind::Fifo ? ".fifo" : ".zero") + ".so");
    const std::string other = file("plain.bin");
    pellix::test::WriteFile(other, "BMplain");
    if (kind == Kind::Fifo)
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    else
        fs::create_symlink("/dev/zero", path);
    // A call stuck opening the pipe is let through after the limit, so that the test fails instead of
    // hanging.
    pellix::test::FifoReleaser writer(path), reader(path, true);
    bool failed = false;
    const bool answered = pellix::test::ReturnsWithin(
        1s, [&] { failed = call.run(path, other); },
        kind == Kind::Fifo ? std::function<void()>([&] {
            writer.Start();
            reader.Start();
        })
                           : std::function<void()>());
    ASSERT_TRUE(answered) << call.name << " waited on " << path;
    EXPECT_TRUE(failed) << call.name;
    int named = 0;
    for (const LogLine& line : CapturedLines())
        named += line.text.find("ERROR: file " + path + " refused: not a regular file") != std::string::npos;
    EXPECT_EQ(named, 1) << call.name;
    EXPECT_EQ(pellix::test::ReadFile(other), "BMplain");
}

INSTANTIATE_TEST_SUITE_P(
    Calls, SpecialFiles,
    ::testing::Combine(::testing::Values(Kind::Fifo, Kind::Zero),
                       ::testing::Range(size_t(0), std::size(kCalls))),
    [](const auto& info) {
        return std::string(std::get<0>(info.param) == Kind::Fifo ? "Pipe" : "EndlessDevice") +
               kCalls[std::get<1>(info.param)].name;
    });

// Whether a name is there is asked of the name: a pipe is there, and nothing waits on it.
TEST_F(MrlWinTest, APipeIsThereWithoutBeingOpened) {
    const std::string path = file("there.fifo");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    pellix::test::FifoReleaser writer(path);
    BOOL there = FALSE;
    EXPECT_TRUE(pellix::test::ReturnsWithin(1s, [&] { there = PathFileExists(path.c_str()); },
                                            [&] { writer.Start(); }));
    EXPECT_EQ(there, TRUE);
    EXPECT_EQ(PathFileExists(file("absent").c_str()), FALSE);
}

} // namespace
} // namespace mrlwin::test
