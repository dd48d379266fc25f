// The road through libPellix.so when the simulated MR-T4's scenario file, read at its first use, is
// a pipe: the file is refused at once with a line naming it, the factory MR-T4 comes up as it does
// for a scenario that cannot be read, and the road starts, feeds and shuts down whole with no
// thread left. (One case a program: the simulator reads its scenario once a process.)

#include "FifoReleaser.h"
#include "MorrowRoadFixture.h"
#include "TolvanTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace pellix::test::morrow {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using MorrowScenarioFile = MorrowRoadRun;

TEST_F(MorrowScenarioFile, APipeIsRefusedAtOnceAndTheRoadRunsOnTheFactoryDevice) {
    const size_t threads = tolvan::BaselineThreadCount();
    const fs::path pipe = home() / "scenario.fifo";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    setenv("PELLIX_MRT4_SIM_SCENARIO", pipe.c_str(), 1);
    FifoReleaser writer(pipe);
    ASSERT_NO_FATAL_FAILURE(Install(true, true, false));
    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(m.StartUp(), 0);
    const bool changing = WaitForEvent(EvChangeOptions, 1, 1s);
    const std::string said = testing::internal::GetCapturedStderr();
    if (!changing)
        writer.Start();
    ASSERT_TRUE(changing) << "start-up waited on " << pipe << ", state " << State();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_NE(said.find("ERROR: file " + pipe.string() + " refused: not a regular file"), std::string::npos)
        << said;
    ASSERT_EQ(m.EnableOptions(), 0);
    ASSERT_TRUE(WaitForEvent(EvReadyToFeed)) << "state " << State();
    ASSERT_EQ(m.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForEvent(EvFeedingStopped, 1, 30s)) << "state " << State();
    EXPECT_TRUE(Pocketed().empty()) << "the factory device's hopper is empty";
    ShutDownWhole(threads);
    struct stat info {};
    ASSERT_EQ(lstat(pipe.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "left as it was";
    unsetenv("PELLIX_MRT4_SIM_SCENARIO");
}

} // namespace
} // namespace pellix::test::morrow
