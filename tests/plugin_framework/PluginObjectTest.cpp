// The plug-in object: its version text and unsupported-command list, the defaults every plug-in
// gets, and the bundle's one object behind its three exports.

#include "BundleFixture.h"
#include "PluginInterface.h"
#include "PluginWinApp.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

namespace pellix::test {
namespace {

TEST(PluginVersionTest, VersionTextIsPluginVersionThenInterfaceVersion) {
    EXPECT_EQ(APIVersion("4.0.1").GetAPIVersion(), "4.0.1 - 4.0.0");
    EXPECT_EQ(APIVersion("").GetAPIVersion(), " - 4.0.0");
}

TEST(PluginVersionTest, WalksUnsupportedCommandsInOrderAddedAndUnchanged) {
    APIVersion version("1.0");
    std::string name = "n", reason = "r";
    EXPECT_FALSE(version.GetNextUnsupportedCommand(name, reason)) << "no walk started";
    EXPECT_FALSE(version.GetFirstUnsupportedCommand(name, reason));
    EXPECT_EQ(name, "n");

    version.AddUnsupportedCommand("EjectItems", "no <pocket> & no \"stacker\"");
    version.AddUnsupportedCommand("ClearTrack", "it's manual");
    ASSERT_TRUE(version.GetFirstUnsupportedCommand(name, reason));
    EXPECT_EQ(name, "EjectItems");
    EXPECT_EQ(reason, "no <pocket> & no \"stacker\"");
    ASSERT_TRUE(version.GetNextUnsupportedCommand(name, reason));
    EXPECT_EQ(name, "ClearTrack");
    EXPECT_EQ(reason, "it's manual");
    EXPECT_FALSE(version.GetNextUnsupportedCommand(name, reason));
    EXPECT_EQ(name, "ClearTrack");
    // A walk that ran out goes on once a command is added at its place.
    version.AddUnsupportedCommand("SuspendItem", "");
    ASSERT_TRUE(version.GetNextUnsupportedCommand(name, reason));
    EXPECT_EQ(name, "SuspendItem");
    EXPECT_EQ(reason, "");
    ASSERT_TRUE(version.GetFirstUnsupportedCommand(name, reason));
    EXPECT_EQ(name, "EjectItems");
}

TEST(PluginDefaultsTest, DefaultsAnswerAsEveryPluginExpects) {
    PluginInterface plugin("1.0");
    std::string text = "unchanged";
    bool handled = false;
    EXPECT_EQ(plugin.GetDeviceState("any"), DeviceState_Disconnected);
    EXPECT_EQ(plugin.AreDevicesAttached(), DeviceStatusUnknown);
    EXPECT_TRUE(plugin.ExceptionProcessing("d", handled, text));
    EXPECT_TRUE(handled);
    EXPECT_FALSE(plugin.GetErrors(text));
    EXPECT_TRUE(plugin.GetDeviceConfiguration("d", text));
    EXPECT_EQ(text, "unchanged");
    for (bool answer : {plugin.PluginHandlesImageFileSets(), plugin.SetImageFileSetDirectory("/tmp"),
                        plugin.SetImageFileSetHeaderText("h"), plugin.SetImageFileSetName("n"),
                        plugin.SetImageFileSetItemText("i"), plugin.ClearTrack("d"), plugin.StartOEMCleaningMode("d"),
                        plugin.CancelOEMCleaningMode("d")})
        EXPECT_FALSE(answer);
    for (bool answer : {plugin.InitializePlugin("<x/>"), plugin.ShutdownPlugin(), plugin.InitializeDevices(),
                        plugin.ShutdownDevices(), plugin.StopFeeding("d"), plugin.ProcessItem("d", ""),
                        plugin.SuspendItem("d", 1), plugin.EjectItems("d"), plugin.ExceptionProcessed("d"),
                        plugin.ItemCreated("d", 1), plugin.ItemCompleted("d", 1), plugin.ValidateCleaningMode()})
        EXPECT_TRUE(answer);

    // Only these three defaults move the state, and the device id plays no part.
    struct Step {
        std::function<bool()> call;
        PellixDeviceStates state;
    };
    const Step steps[] = {
        {[&] { return plugin.PrepareToChangeOptions("a"); }, DeviceState_PreparingToChangeOptions},
        {[&] { return plugin.EnableOptions("b", "", ""); }, DeviceState_EnablingOptions},
        {[&] { return plugin.StartFeeding("c", FeedSourceMainHopper, 2); }, DeviceState_Feeding},
    };
    for (const Step& step : steps) {
        EXPECT_TRUE(step.call());
        EXPECT_EQ(plugin.GetDeviceState("other"), step.state);
    }
    plugin.SetDeviceState("x", static_cast<PellixDeviceStates>(42));
    EXPECT_EQ(static_cast<int>(plugin.GetDeviceState("y")), 42);
}

class PluginObjectTest : public BundleTest {};

TEST_F(PluginObjectTest, BundleHoldsOneObjectUntilDeleted) {
    LoadBundle(PROBE_BUNDLE);
    auto create = reinterpret_cast<void (*)()>(m_Bundle->Symbol("CreatePellixScannerPlugin"));
    auto get = reinterpret_cast<PluginInterface* (*)()>(m_Bundle->Symbol("PellixScannerPlugin"));
    auto remove = reinterpret_cast<void (*)()>(m_Bundle->Symbol("DeletePellixScannerPlugin"));
    auto holder = reinterpret_cast<PluginWinApp*>(m_Bundle->Symbol("thePlugin"));
    ASSERT_TRUE(create && get && remove && holder);
    EXPECT_EQ(holder->GetPluginPtr(), nullptr);
    remove(); // nothing to delete
    PluginInterface* first = get();
    ASSERT_NE(first, nullptr);
    create();
    EXPECT_EQ(get(), first);
    EXPECT_EQ(first->GetAPIVersion(), "9.8.7 - 4.0.0");
    remove();
    EXPECT_EQ(holder->GetPluginPtr(), nullptr);
    create();
    EXPECT_NE(holder->GetPluginPtr(), nullptr);
    remove();
}

// A bundle unloaded while still initialised deletes its wrapper and object on the way out.
TEST_F(PluginObjectTest, UnloadingAnInitialisedBundleCleansUp) {
    LoadBundle(PROBE_BUNDLE);
    ASSERT_EQ(m_Bundle->InitializeDll(), 1);
    m_Bundle->Unload();
    EXPECT_TRUE(HasRecord("-> PellixCInterfaceWrapper::~PellixCInterfaceWrapper()")) << Dump();
}

// A process that ends with the bundle still initialised (the application never shut down, its
// plug-in's threads may still run) leaves the wrapper and the plug-in object as they are, and
// its bundle's objects with them: the process ends with status 0 and nothing was deleted.
TEST_F(PluginObjectTest, TheProcessEndingWithAnInitialisedBundleDeletesNothing) {
    LoadBundle(PROBE_BUNDLE);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The bundle's registrations were copied with the process: its end runs them.
        std::exit(m_Bundle->InitializeDll() == 1 ? 0 : 3);
    }
    int status = 0;
    pid_t ended = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (ended != child) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the process did not end";
    }
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(HasRecord("-> PellixCInterfaceWrapper::PellixCInterfaceWrapper()")) << Dump();
    EXPECT_FALSE(HasRecord("-> PellixCInterfaceWrapper::~PellixCInterfaceWrapper()")) << Dump();
}

} // namespace
} // namespace pellix::test
