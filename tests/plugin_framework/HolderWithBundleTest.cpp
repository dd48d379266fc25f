// The core's plug-in holder with a bundle built on the framework: both sides of the plug-in
// interface as they meet in the core, on several threads at once.

#include "PluginCInterface/PluginCInterfaceWrapper.h"
#include "RingReader.h"
#include "SharedMemoryCleanup.h"
#include "TempHome.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace pellix::test {
namespace {

// Loads on this thread, watched by a thread started before: when the load has not answered within
// a second, the watcher feeds the FIFO until it ends. (A thread started only then would wait for
// the loader's lock, which a load blocked in opening the FIFO holds.)
bool LoadsWithinASecond(PluginCInterfaceWrapper& holder, const std::filesystem::path& fifo, bool& loaded) {
    std::atomic<bool> done{false}, late{false};
    std::thread watcher([&] {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (!done.load()) {
            if (std::chrono::steady_clock::now() >= limit) {
                late = true;
                int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
                if (fd >= 0) {
                    static const char zeros[16384] = {};
                    [[maybe_unused]] ssize_t fed = ::write(fd, zeros, sizeof zeros);
                    ::close(fd);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    loaded = holder.LoadDllFromPath(fifo.string());
    done = true;
    watcher.join();
    return !late.load();
}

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

// A name in the plug-in folder that ends in ".plugin" may be a FIFO: loading it must not wait for
// a writer that never comes. It is refused at once, as a file the loader cannot open, and a real
// bundle loads afterwards.
TEST_F(HolderWithBundle, AFifoGivenAsTheBundleIsRefusedAtOnce) {
    const std::filesystem::path fifo = home() / "Waiting.plugin";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    PluginCInterfaceWrapper holder;
    bool loaded = true;
    EXPECT_TRUE(LoadsWithinASecond(holder, fifo, loaded));
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(holder.IsPluginLoaded());
    RingReader ring(m_RingName);
    EXPECT_TRUE(ring.HasLine("Calling LoadLibrary(" + fifo.string() + ")")) << ring.Text();
    EXPECT_TRUE(ring.HasLine("LoadLibrary() returned false"));
    EXPECT_TRUE(ring.HasLine("Error: " + fifo.string() + ": not a regular file")) << ring.Text();

    EXPECT_TRUE(holder.LoadDllFromPath(PROBE_BUNDLE));
    EXPECT_TRUE(holder.IsPluginLoaded());
    holder.UnLoadDllFromPath();
}

} // namespace
} // namespace pellix::test
