#include "LogCapture.h"
#include "util/Failure.h"
#include "util/Lib.h"
#include "util/Logger.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

namespace {

using pixvo::test::CaptureFuncs;
using pixvo::test::HasLine;
using pixvo::test::TakeLines;

std::string Dir(const char* sub) { return std::string(PIXVO_TESTMOD_DIR) + sub; }

class PixvoLib : public ::testing::Test {
protected:
    void SetUp() override {
        Logger::createLogger("", CaptureFuncs().error, CaptureFuncs().warn, CaptureFuncs().info, nullptr);
        TakeLines();
    }
    void TearDown() override { Logger::releaseLogger(); }
};

TEST_F(PixvoLib, CandidatesNeverNameTheWorkingFolder) {
    EXPECT_EQ(Lib::candidates("/opt/D", "vontacv2"),
              (std::vector<std::string>{"/opt/D/vontacv2.framework/vontacv2", "/opt/D/libvontacv2.so", "libvontacv2.so"}));
    EXPECT_EQ(Lib::candidates("/opt/D/", "vontacv2"), Lib::candidates("/opt/D", "vontacv2"));
    EXPECT_EQ(Lib::candidates("", "vontacv2"), (std::vector<std::string>{"libvontacv2.so"}));
    EXPECT_EQ(Lib::candidates(nullptr, "vontacv2"), (std::vector<std::string>{"libvontacv2.so"}));
    // Over-long folders and paths are refused, not cut.
    EXPECT_THROW(Lib::candidates(std::string(1023, 'd').c_str(), "x"), std::invalid_argument);
    EXPECT_NO_THROW(Lib::candidates(std::string(1022, 'd').c_str(), "x"));
    EXPECT_THROW(Lib::candidates(std::string(1000, 'd').c_str(), std::string(30, 'n').c_str()), std::invalid_argument);
}

TEST_F(PixvoLib, LoadsFrameworkAndLibraryFormsFromTheFolder) {
    Lib* framework = Lib::newLib(Dir("/framework").c_str(), "pixvotestmod");
    auto name = reinterpret_cast<const char* (*)()>(framework->getFunc("PixvoTestModuleName"));
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name(), "framework");
    EXPECT_EQ(framework->getFunc("NoSuchSymbol"), nullptr);
    EXPECT_TRUE(HasLine(TakeLines(), "WARN  : "));
    framework->release();

    Lib* plain = Lib::newLib(Dir("/plain/").c_str(), "pixvotestmod");
    name = reinterpret_cast<const char* (*)()>(plain->getFunc("PixvoTestModuleName"));
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name(), "plain");
    plain->load(Dir("/framework").c_str(), "pixvotestmod");
    name = reinterpret_cast<const char* (*)()>(plain->getFunc("PixvoTestModuleName"));
    EXPECT_STREQ(name(), "framework");
    plain->release();
}

TEST_F(PixvoLib, ALibraryInTheWorkingFolderIsNotLoaded) {
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(Dir("/framework"));
    try {
        Lib::newLib(nullptr, "pixvotestmod");
        ADD_FAILURE() << "loaded from the working folder";
    } catch (const IoFailure& e) {
        EXPECT_STREQ(e.what(), "dlopen error");
    }
    std::filesystem::current_path(Dir("/plain"));
    EXPECT_THROW(Lib::newLib("", "pixvotestmod"), IoFailure);
    std::filesystem::current_path(before);
    auto lines = TakeLines();
    EXPECT_TRUE(HasLine(lines, "load(): "));
    EXPECT_TRUE(HasLine(lines, "newLib(): dlopen error"));
}

// A library path that names a FIFO (or anything but a regular file) is refused at once: the loader
// would wait on it for a writer.
TEST_F(PixvoLib, ALibraryPathThatIsNotARegularFileIsRefusedAtOnce) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("pixvo-lib-fifo-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "pixvofifo.framework");
    const fs::path fifo = dir / "pixvofifo.framework" / "pixvofifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto answer = std::async(std::launch::async, [&] {
        try {
            Lib::newLib(dir.c_str(), "pixvofifo")->release();
            return std::string("loaded");
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
    });
    const bool late = answer.wait_for(std::chrono::seconds(1)) != std::future_status::ready;
    // Frees a loader that waits, so that the test ends.
    while (answer.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    EXPECT_FALSE(late) << "the loader waited on a FIFO";
    EXPECT_EQ(answer.get(), "dlopen error");
    EXPECT_TRUE(HasLine(TakeLines(), "pixvofifo: not regular file"));
    fs::remove_all(dir);
}

} // namespace
