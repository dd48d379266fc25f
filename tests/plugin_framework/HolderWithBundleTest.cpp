// The core's plug-in holder with a bundle built on the framework: both sides of the plug-in
// interface as they meet in the core, on several threads at once.

#include "PluginCInterface/PluginCInterfaceWrapper.h"
#include "SharedMemoryCleanup.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace pellix::test {
namespace {

class HolderWithBundle : public TempHomeTest {
protected:
    HolderWithBundle() {
        // Every load of the bundle opens its log ring: one of the test's own.
        m_RingName = UniqueName("PlugHold");
        WriteFile(home() / "Quandor/Logging/Pellix/Pellix.ini",
                  "[Logging]\nName=" + m_RingName + "\nNumberOfRecords=500\nLengthOfRecord=200\n");
    }
    ~HolderWithBundle() override { RemoveRingSegments(m_RingName); }

    std::string m_RingName;
};

// The core asks whether a plug-in is loaded on the application's threads (pass-through, stop of
// feeding) while its message thread loads or unloads one: the answer must come from a state
// that the unloading does not free under the asking thread.
TEST_F(HolderWithBundle, WhetherAPluginIsLoadedCanBeAskedWhileAnotherThreadLoadsAndUnloads) {
    PluginCInterfaceWrapper holder(nullptr);
    std::atomic<bool> stop{false};
    std::atomic<long> asked{0};
    std::thread asking([&] {
        while (!stop.load()) {
            holder.IsPluginLoaded();
            ++asked;
        }
    });
    for (int round = 0; round < 40; ++round) {
        ASSERT_TRUE(holder.LoadDllFromPath(PROBE_BUNDLE)) << round;
        EXPECT_TRUE(holder.IsPluginLoaded());
        holder.UnLoadDllFromPath();
        EXPECT_FALSE(holder.IsPluginLoaded());
    }
    stop = true;
    asking.join();
    EXPECT_GT(asked.load(), 0);
}

} // namespace
} // namespace pellix::test
