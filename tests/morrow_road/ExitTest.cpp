// An application on the MR-T4 road that leaves while feeding, never shutting the core down: whether
// it returns from main (at once, after two items, while the second item's ItemInPocket handler
// still runs), calls exit() in that handler or unloads the core first, the process ends with
// status 0 within its bound.

#include "ExitingApplication.h"
#include "MorrowRoadFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace pellix::test::morrow {
namespace {

class MorrowRoadExit : public MorrowRoadRun, public testing::WithParamInterface<const char*> {};

TEST_P(MorrowRoadExit, TheApplicationLeavingWhileFeedingEndsWithStatusZero) {
    // The factory MR-T4 with more documents than the application waits for, read by the
    // application's own simulator from its scenario file.
    const fs::path scenario = home() / "scenario.txt";
    {
        std::ofstream out(scenario);
        for (int i = 1; i <= 30; ++i) {
            char line[96];
            std::snprintf(line, sizeof line, "document E13B <%09d<1234567890%02d:\n", 100000000 + i, i);
            out << line;
        }
    }
    ASSERT_NO_FATAL_FAILURE(Install(true, true, false));
    // What a scan cut short leaves in its temporary folder is the application's.
    const fs::path tmp = home() / "application-tmp";
    fs::create_directories(tmp);
    setenv("PELLIX_MORROW_TMPDIR", tmp.c_str(), 1);
    setenv("PELLIX_MRT4_SIM_SCENARIO", scenario.c_str(), 1);
    // The faults this catches are races with the threads left running: each case runs a few times.
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const exiting::Ending ending = exiting::RunExitingApplication(
            EXITING_APPLICATION,
            {m_Bundle.parent_path().parent_path() / "libPellix.so", "-", GetParam(), "OptionalDevices/NeedImaging=true",
             "OptionalDevices/NeedFrontImage1=true", "OptionalDevices/NeedMicr=true"},
            home() / "application.out");
        EXPECT_TRUE(ending.Clean()) << ending.Describe();
        EXPECT_NE(ending.output.find("ExitingApplication: feeding"), std::string::npos) << ending.output;
    }
    unsetenv("PELLIX_MRT4_SIM_SCENARIO");
    setenv("PELLIX_MORROW_TMPDIR", m_Tmp.c_str(), 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, MorrowRoadExit, testing::ValuesIn(exiting::Modes()),
                         [](const testing::TestParamInfo<const char*>& info) { return exiting::ModeName(info.param); });

} // namespace
} // namespace pellix::test::morrow
