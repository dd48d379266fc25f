// An application on the LQ road that leaves while feeding, never shutting the core down: whether it
// returns from main (at once, after two items, while the second item's ItemInPocket handler still
// runs), calls exit() in that handler or unloads the core first, the process ends with status 0
// within its bound.

#include "BrenmarRoadFixture.h"
#include "ExitingApplication.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace pellix::test::brenmarroad {
namespace {

class BrenmarRoadExit : public BrenmarRoad, public testing::WithParamInterface<const char*> {};

TEST_P(BrenmarRoadExit, TheApplicationLeavingWhileFeedingEndsWithStatusZero) {
    // An RE240 with more documents than the application waits for.
    const fs::path scenario = home() / "scenario.ini";
    {
        std::ofstream out(scenario);
        out << "[board]\nboard = RE240\n";
        for (int i = 0; i < 3; ++i)
            for (const std::string& line : RoadCodeLines())
                out << "[document]\nfont = CMC7\ncodeline = " << line << "\n";
    }
    setenv("PELLIX_LQSCANNER_SIM_SCENARIO", scenario.c_str(), 1);
    // The faults this catches are races with the threads left running: each case runs a few times.
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const exiting::Ending ending = exiting::RunExitingApplication(
            EXITING_APPLICATION,
            {fs::path(BRENMAR_ROAD_LAYOUT) / "libPellix.so", "Brenmar-LQSeries", GetParam(),
             "OptionalDevices/NeedImaging=true", "OptionalDevices/NeedFrontImage1=true",
             "OptionalDevices/NeedRearImage1=true", "Imaging/RootCaptureDirectory=" + (home() / "images").string(),
             "Imaging/ImagesNeededToMakePocketDecision=false", "driver:Micr/MagReaderType=2"},
            home() / "application.out");
        EXPECT_TRUE(ending.Clean()) << ending.Describe();
        EXPECT_NE(ending.output.find("ExitingApplication: feeding"), std::string::npos) << ending.output;
    }
    unsetenv("PELLIX_LQSCANNER_SIM_SCENARIO");
}

INSTANTIATE_TEST_SUITE_P(Modes, BrenmarRoadExit, testing::ValuesIn(exiting::Modes()),
                         [](const testing::TestParamInfo<const char*>& info) { return exiting::ModeName(info.param); });

} // namespace
} // namespace pellix::test::brenmarroad
