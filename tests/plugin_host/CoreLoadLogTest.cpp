// What the host side of the plug-in interface writes into the core's log ring when the real core
// library is loaded and loads a real plug-in bundle: an installation in a HOME of its own, a copy of
// libPellix.so with the scripted bundle beside it, and the ring its Pellix.ini names read back.

#include "PellixExports.h"
#include "RingReader.h"
#include "SharedMemoryCleanup.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

using namespace pellix::test;
namespace fs = std::filesystem;

namespace {

constexpr long ShutDownState = 0;
constexpr long ChangeOptionsState = 2;

class CoreLoadLog : public TempHomeTest {
protected:
    void SetUp() override {
        m_Ring = UniqueName("PxLoadLog");
        WriteFile(home() / "Quandor/Logging/Pellix/Pellix.ini",
                  "[Logging]\nName=" + m_Ring + "\nNumberOfRecords=4000\nLengthOfRecord=256\n");
        m_BundleFolder = CoreFolder() / "Scanner_Plug-ins" / "Scripted";
        m_Bundle = m_BundleFolder / "Scripted.plugin";
        fs::create_directories(m_BundleFolder);
        fs::copy_file(SCRIPTED_FULL, m_Bundle);
        WriteFile(m_Bundle.string() + ".scenario", "[General]\nRecord=" + (home() / "record.txt").string() + "\n");
    }

    void TearDown() override {
        if (px.GetState != nullptr && State() != ShutDownState) {
            px.ShutDown();
            WaitForState(ShutDownState);
        }
        if (px.DLLShutDown != nullptr) {
            const long result = DLLShutDownWhenIdle(px);
            EXPECT_TRUE(result == 0 || result == 16) << "Pellix_DLLShutDown answered " << result;
        }
        if (HasFailure())
            std::cerr << RingReader(m_Ring).Text();
        RemoveRingSegments(m_Ring);
    }

    fs::path CoreFolder() const { return home() / "install" / "lib"; }

    // Copies the library beside the plug-in tree and loads the copy, as an application does. The
    // copy is a file of its own, loaded afresh: the core is never unmapped, and the loader takes a
    // file it loaded for an earlier test, under whichever name, for that test's core.
    void LoadCore() {
        const fs::path copy = CoreFolder() / "libPellix.so";
        fs::copy_file(PELLIX_LIBRARY, copy);
        void* library = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        std::vector<std::string> missing;
        ResolvePellixFunctions(library, px, missing);
        ASSERT_TRUE(missing.empty()) << "first missing export: " << missing.front();
    }

    long State() const { return PellixState(px); }

    bool WaitForState(long state) const { return WaitForPellixState(px, state, std::chrono::seconds(10)); }

    // The ring's record texts, without date, time, number, thread and indent.
    std::vector<std::string> RingTexts() const {
        std::vector<std::string> texts;
        for (const std::string& line : RingReader(m_Ring).Lines()) {
            // "<date> <time> <number> 0x<16 hex digits> <indent><text>"
            const size_t thread = line.find(" 0x");
            const size_t text = thread == std::string::npos ? std::string::npos
                                                            : line.find_first_not_of(' ', thread + 20);
            texts.push_back(text == std::string::npos ? std::string() : line.substr(text));
        }
        return texts;
    }

    // Index of the first text at or after `from` that starts with `prefix`, or -1.
    static long Find(const std::vector<std::string>& texts, const std::string& prefix, long from = 0) {
        for (size_t i = static_cast<size_t>(from); i < texts.size(); ++i) {
            if (texts[i].rfind(prefix, 0) == 0)
                return static_cast<long>(i);
        }
        return -1;
    }

    // Whether some line of the ring holds `part`.
    bool RingHas(const std::string& part) const { return RingReader(m_Ring).HasLine(part); }

    PellixFunctions px;
    std::string m_Ring;
    fs::path m_BundleFolder;
    fs::path m_Bundle;
};

} // namespace

// The system-wide ring, or this session's own when the system-wide one cannot be had.
class CoreLoadLogRing : public CoreLoadLog, public ::testing::WithParamInterface<bool> {};

TEST_P(CoreLoadLogRing, TheHoldersConstructionAndRegistrationAtLoadReachTheRing) {
    const bool globalRefused = GetParam();
    const std::string global = "Global\\" + m_Ring;
    if (globalRefused) {
        // A system-wide segment of that name that others may read is never used.
        const int handle = shm_open(global.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(handle, 0);
        fchmod(handle, 0644);
        close(handle);
    }
    ASSERT_NO_FATAL_FAILURE(LoadCore());
    if (globalRefused) {
        // Out of the reader's way: the lines are to be found in the local ring.
        shm_unlink(global.c_str());
    }
    // The library's load built the driver and its plug-in holder; nothing else was called yet.
    const std::vector<std::string> texts = RingTexts();
    const long constructed = Find(texts, "-> PluginCInterfaceWrapper::PluginCInterfaceWrapper()");
    const long registered = Find(texts, "-> SetCPluginInterfaceWrapper(0x");
    const long registeredExit = Find(texts, "<- SetCPluginInterfaceWrapper(0x");
    const long done = Find(texts, "<- PluginCInterfaceWrapper::PluginCInterfaceWrapper()");
    ASSERT_GE(registered, 0);
    ASSERT_GT(registeredExit, registered);
    // Inside the holder's construction.
    EXPECT_GE(constructed, 0);
    EXPECT_LT(constructed, registered);
    EXPECT_GT(done, registeredExit);
    // Entry and exit name the same holder.
    EXPECT_EQ(texts[registeredExit].substr(3), texts[registered].substr(3));
}

INSTANTIATE_TEST_SUITE_P(Rings, CoreLoadLogRing, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "LocalWhenTheGlobalIsRefused" : "Global";
                         });

TEST_F(CoreLoadLog, APluginLoadRunsBetweenBothDirectorySettersOnTheBundlesFolder) {
    const fs::path before = fs::current_path();
    ASSERT_NO_FATAL_FAILURE(LoadCore());
    ASSERT_EQ(px.StartUp(), 0);
    ASSERT_TRUE(WaitForState(ChangeOptionsState));
    EXPECT_EQ(fs::current_path(), before);

    const std::string folder = m_BundleFolder.string();
    const std::string bundle = m_Bundle.string();
    const std::string current = "QDR::PellixDll::CurrentDirectorySetter::";
    const std::string dll = "QDR::PellixDll::DllDirectorySetter::";
    const std::vector<std::string> order = {
        "-> PluginCInterfaceWrapper::LoadDllFromPath(" + bundle + ")",
        "<- PluginCInterfaceWrapper::UnLoadDllFromPath() returned true",
        "-> " + current + "CurrentDirectorySetter(" + folder + ")",
        "<- " + current + "CurrentDirectorySetter(" + folder + ")",
        "-> " + dll + "DllDirectorySetter(" + folder + ")",
        "<- " + dll + "DllDirectorySetter(" + folder + ")",
        "Calling LoadLibrary(" + bundle + ")",
        "LoadLibrary() returned true",
        "-> " + dll + "~DllDirectorySetter()",
        "<- " + dll + "~DllDirectorySetter()",
        "-> " + current + "~CurrentDirectorySetter()",
        "<- " + current + "~CurrentDirectorySetter()",
        "<- PluginCInterfaceWrapper::LoadDllFromPath(" + bundle + ") returned true",
    };
    const std::vector<std::string> texts = RingTexts();
    const long first = Find(texts, order.front());
    ASSERT_GE(first, 0);
    long at = first;
    for (size_t i = 1; i < order.size(); ++i) {
        const long next = Find(texts, order[i], at + 1);
        ASSERT_GT(next, at) << order[i];
        at = next;
    }
    // All of it belongs to one load.
    const long anotherLoad = Find(texts, "-> PluginCInterfaceWrapper::LoadDllFromPath(", first + 1);
    EXPECT_TRUE(anotherLoad < 0 || anotherLoad > at);
}

TEST_F(CoreLoadLog, TheHolderAndTheCallbackTableLogOnWhileTheApplicationsLogIsOff) {
    ASSERT_NO_FATAL_FAILURE(LoadCore());
    ASSERT_EQ(px.EnableLogging(0), 0);
    ASSERT_EQ(px.StartUp(), 0);
    ASSERT_TRUE(WaitForState(ChangeOptionsState));

    // The application's switch covers the API object's and the driver's records only.
    EXPECT_FALSE(RingHas("-> CPellixAPIClass::StartUp()"));
    // The holder's lines: its loading and its forwarding of the plug-in's callbacks.
    EXPECT_TRUE(RingHas("Calling LoadLibrary(" + m_Bundle.string() + ")"));
    EXPECT_TRUE(RingHas("-> PluginCInterfaceWrapper::InitializePlugin(...)"));
    EXPECT_TRUE(RingHas("-> PluginCInterfaceWrapper::GetDriverOptionsFileName()"));
    // The callback table's lines.
    EXPECT_TRUE(RingHas("-> GetPellixFunction(UseBatchEndorseMode)"));
    EXPECT_TRUE(RingHas("-> QDR::PellixInterface::GetDriverOptionsFileName(...)"));
    EXPECT_TRUE(RingHas("-> QDR::PellixInterface::PluginInitializationComplete(false)"));
}
