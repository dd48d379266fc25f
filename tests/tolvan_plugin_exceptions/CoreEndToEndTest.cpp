// The Tolvan plug-in reached through a copy of libPellix.so laid out as shipped (the bundle with
// its PluginData/ and the front library's double in its drivers folder), driven through the
// core's exports as an application drives them.

#include "PellixExports.h"
#include "RingReader.h"
#include "SharedMemoryCleanup.h"
#include "TempHome.h"
#include "TolvanTestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;

namespace pellix::test::tolvan {
namespace {

using namespace std::chrono_literals;

std::mutex g_Mutex;
std::condition_variable g_Changed;
std::vector<long> g_Events;

void Handler(long id, unsigned long) {
    {
        std::lock_guard<std::mutex> lock(g_Mutex);
        g_Events.push_back(id);
    }
    g_Changed.notify_all();
}

class TolvanThroughTheCore : public TempHomeTest {
protected:
    void SetUp() override {
        {
            std::lock_guard<std::mutex> lock(g_Mutex);
            g_Events.clear();
        }
        m_Ring = UniqueName("PxTolvanX");
        WriteFile(home() / "Quandor/Logging/Pellix/Pellix.ini",
                  "[Logging]\nName=" + m_Ring + "\nNumberOfRecords=20000\nLengthOfRecord=512\n");
        setenv("PELLIX_SXENGINE_INSTANCE", UniqueName("SxOneInstance").c_str(), 1);
        setenv("PELLIX_STANDIN_CALLS", (home() / "calls.txt").c_str(), 1);
        setenv("PELLIX_STANDIN_SETUP", (home() / "setup.txt").c_str(), 1);
        setenv("PELLIX_TOLVAN_TIME_SCALE", "10", 1);
    }

    void TearDown() override {
        if (m.GetState != nullptr && State() > 0) {
            const auto deadline = std::chrono::steady_clock::now() + 20s;
            while (m.ShutDown() != 0 && State() != 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(10ms);
        }
        if (m.SetMsgHandler != nullptr)
            m.SetMsgHandler(nullptr);
        if (m.DLLShutDown != nullptr) {
            const long result = DLLShutDownWhenIdle(m);
            EXPECT_TRUE(result == 0 || result == 16) << result;
        }
        if (HasFailure()) {
            const std::vector<std::string> lines = RingReader(m_Ring).Lines();
            for (size_t i = lines.size() > 150 ? lines.size() - 150 : 0; i < lines.size(); ++i)
                std::cerr << lines[i] << "\n";
        }
        RemoveRingSegments(m_Ring);
        for (const char* name : {"PELLIX_SXENGINE_INSTANCE", "PELLIX_STANDIN_CALLS", "PELLIX_STANDIN_SETUP",
                                 "PELLIX_TOLVAN_TIME_SCALE"})
            unsetenv(name);
    }

    // The installation as shipped, one device of the double, and the core loaded from it.
    void Install(const char* serial, int32_t type, const std::string& setup) {
        const fs::path lib = home() / "install" / "lib";
        const fs::path bundle = lib / "Scanner_Plug-ins" / "Tolvan-ScryonAPI";
        fs::create_directories(bundle);
        InstallFile(PELLIX_LIBRARY, lib / "libPellix.so");
        InstallFile(TOLVAN_BUNDLE, bundle / "Tolvan-ScryonAPI.plugin");
        fs::copy(fs::path(TOLVAN_BUNDLE).parent_path() / "PluginData", bundle / "PluginData",
                 fs::copy_options::recursive);
        InstallDrivers(bundle, FrontLibrary::Full);
        WriteFile(home() / "setup.txt", std::string("device|") + serial + "|" + std::to_string(type) + "|1\n" + setup);
        m_Library = dlopen((lib / "libPellix.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_Library, nullptr) << dlerror();
        std::vector<std::string> missing;
        ResolvePellixFunctions(m_Library, m, missing);
        ASSERT_TRUE(missing.empty());
        ASSERT_EQ(m.SetMsgHandler(&Handler), 0);
        ASSERT_EQ(m.StartUp(), 0);
        ASSERT_TRUE(WaitForEvent(EvChangeOptions)) << "state " << State();
    }

    bool WaitForEvent(long id, size_t count = 1, std::chrono::milliseconds limit = 30s) {
        std::unique_lock<std::mutex> lock(g_Mutex);
        return g_Changed.wait_for(lock, limit, [&] {
            return static_cast<size_t>(std::count(g_Events.begin(), g_Events.end(), id)) >= count;
        });
    }

    long State() const {
        long state = -1;
        if (m.GetState != nullptr)
            m.GetState(&state);
        return state;
    }

    std::string Call(const std::string& text) {
        char buffer[4096] = "";
        std::string call = text;
        m.CallPassthroughMethod(call.data(), buffer, sizeof buffer);
        return buffer;
    }
    std::string Calls() const { return ReadFile(home() / "calls.txt"); }

    PellixFunctions m;
    std::string m_Ring;
    void* m_Library = nullptr;
};

TEST_F(TolvanThroughTheCore, PassThroughMethodsAnswerTheApplication) {
    Install("QM00000002", 2, "value|GetSorterError|196608\nvalue|ReadPrinterDropsCounter|41\n");
    EXPECT_EQ(Call("GetSorterError"), "ERR_DOC_TOO_SHORT - 3");
    EXPECT_EQ(Call("getsortererror()"), "ERR_DOC_TOO_SHORT - 3");
    EXPECT_EQ(Call("READPRINTERDROPSCOUNTER"), "41");
    EXPECT_EQ(Call("GetMaxDPM"), "300");
    EXPECT_EQ(Call("SetMaxDPM(250)"), "true");
    EXPECT_NE(Calls().find("SetMaxDPM(1, 250)"), std::string::npos) << Calls();
    EXPECT_EQ(Call("SetImageAdjustment(1, 2)"), "ERROR: Wrong number of parameters");
    EXPECT_EQ(Call("SetImageAdjustment(1, 2, True)"), "OK");
    EXPECT_NE(Calls().find("SetImageAdjustment(1, 1, 2, 1)"), std::string::npos) << Calls();
    EXPECT_EQ(Call("GetSorterParameter(0, 7)"), "Parameter 7,mm,5,5,0,10");
    EXPECT_EQ(Call("ServicePrinterHead(1)"), "Device is not a Scryon Halvo.");
    EXPECT_EQ(Call("GetPocketStatus(0)"), "Scanner does not support GetPocketStatus passthrough call.");
    // The plug-in does not answer a method it does not know; the core then says so.
    EXPECT_EQ(Call("GetSorterErrors"), "Passthrough property/method \"GetSorterErrors\" is not supported.");
}

} // namespace
} // namespace pellix::test::tolvan
