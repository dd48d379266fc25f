// An application's start-up of an LQ scanner through the real core: a copy of libPellix.so with the
// LQ bundle installed as shipped, the scanner library's double in the bundle's drivers folder, the
// core loaded by its path and driven through its exports only.

#include "BrenmarTestSupport.h"
#include "PellixExports.h"
#include "RingReader.h"
#include "SharedMemoryCleanup.h"
#include "TempHome.h"
#include "TolvanTestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;

namespace pellix::test::brenmar {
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

class BrenmarCoreRun : public TempHomeTest {
protected:
    void SetUp() override {
        {
            std::lock_guard<std::mutex> lock(g_Mutex);
            g_Events.clear();
        }
        m_Ring = UniqueName("PxBrenmar");
        WriteFile(home() / "Quandor/Logging/Pellix/Pellix.ini",
                  "[Logging]\nName=" + m_Ring + "\nNumberOfRecords=20000\nLengthOfRecord=512\n");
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
            for (size_t i = lines.size() > 200 ? lines.size() - 200 : 0; i < lines.size(); ++i)
                std::cerr << lines[i] << "\n";
        }
        RemoveRingSegments(m_Ring);
        m_Double.Detach();
    }

    // The core and the LQ bundle as shipped, the double attached, `script` given to it; with
    // `simulated`, the simulated scanner's bundle beside them.
    void Install(const std::vector<std::string>& script, bool simulated = false) {
        const fs::path lib = home() / "install" / "lib";
        const fs::path bundle = lib / "Scanner_Plug-ins" / "Brenmar-LQSeries";
        fs::create_directories(bundle);
        InstallFile(PELLIX_LIBRARY, lib / "libPellix.so");
        InstallFile(BRENMAR_BUNDLE, bundle / "Brenmar-LQSeries.plugin");
        fs::copy(BRENMAR_PLUGIN_DATA, bundle / "PluginData", fs::copy_options::recursive);
        InstallDriver(bundle, Driver::Exported);
        ASSERT_TRUE(m_Double.Attach(bundle / "drivers/libBRMAPI.so"));
        for (const std::string& line : script)
            ASSERT_EQ(m_Double.Do(line), 0) << line;
        if (simulated) {
            const fs::path sim = lib / "Scanner_Plug-ins" / "SimScanner";
            fs::create_directories(sim);
            InstallFile(SIM_SCANNER_BUNDLE, sim / "SimScanner.plugin");
            fs::copy(SIM_SCANNER_DATA, sim / "PluginData", fs::copy_options::recursive);
        }
        m_Library = dlopen((lib / "libPellix.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_Library, nullptr) << dlerror();
        std::vector<std::string> missing;
        ResolvePellixFunctions(m_Library, m, missing);
        ASSERT_TRUE(missing.empty());
        ASSERT_EQ(m.SetMsgHandler(&Handler), 0);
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
    std::string Info(const char* section, const char* key) {
        char buffer[16384] = "";
        m.GetInfo(const_cast<char*>(section), const_cast<char*>(key), buffer, sizeof buffer);
        return buffer;
    }
    std::string TransportInfo(const char* section, const char* key) {
        char buffer[1024] = "";
        m.GetTransportInfo(const_cast<char*>(section), const_cast<char*>(key), buffer, sizeof buffer);
        return buffer;
    }

    PellixFunctions m;
    std::string m_Ring;
    void* m_Library = nullptr;
    DoubleControl m_Double;
};

TEST_F(BrenmarCoreRun, AnLQScannerStartsEnablesOptionsAndShutsDown) {
    Install({"type 240", "info BRENMAR|RE240|F1.07", "serial RE24099887", "param 207 1", "param 215 1"});
    ASSERT_EQ(m.StartUp(), 0);
    ASSERT_TRUE(WaitForEvent(EvChangeOptions)) << "state " << State();
    EXPECT_EQ(State(), 2);
    EXPECT_EQ(TransportInfo("General", "SerialNumber"), "RE24099887");
    EXPECT_EQ(TransportInfo("General", "Model"), "RE240");
    EXPECT_EQ(TransportInfo("General", "NativeAPIVersion"), "1211");
    EXPECT_EQ(Info("Version", "Plugin"), "2.1.3.2");
    std::string unique(65536, '\0');
    ASSERT_EQ(m.CallPassthroughMethod(const_cast<char*>("GetUniqueOptions"), unique.data(), static_cast<long>(unique.size())), 0);
    unique.resize(unique.find('\0'));
    tolvan::ExpectGoldenFile(unique, fs::path(BRENMAR_GOLDEN_DIR) / "UniqueOptions.RE240.xml");

    m_Double.Do("clear");
    ASSERT_EQ(m.SetGenericOption(const_cast<char*>("OptionalDevices"), const_cast<char*>("NeedRearEndorser"),
                                 const_cast<char*>("true")), 0);
    ASSERT_EQ(m.EnableOptions(), 0);
    ASSERT_TRUE(WaitForEvent(EvReadyToFeed)) << "state " << State();
    const std::string calls = m_Double.Calls();
    EXPECT_NE(calls.find("KELDSetParam(156, 1027)"), std::string::npos) << calls;
    EXPECT_NE(calls.find("KELDSetParam(31, 1)"), std::string::npos) << "the rear endorser is switched on";

    m_Double.Do("clear");
    ASSERT_EQ(m.ShutDown(), 0);
    ASSERT_TRUE(WaitForEvent(EvShutDown));
    EXPECT_EQ(State(), 0);
    EXPECT_NE(m_Double.Calls().find("KELDExit()"), std::string::npos);
}

TEST_F(BrenmarCoreRun, ADriverErrorIsAnExceptionTheCoreHasThePlugInProcessAndEnd) {
    Install({"type 240", "info BRENMAR|RE240|F1.07", "serial RE24099887", "param 207 1", "result KELDSetParam:32 -215"});
    ASSERT_EQ(m.StartUp(), 0);
    ASSERT_TRUE(WaitForEvent(EvChangeOptions)) << "state " << State();
    ASSERT_EQ(m.EnableOptions(), 0);
    ASSERT_TRUE(WaitForEvent(EvInExceptionState)) << "state " << State();
    // The interface version 4.0.0 passes the core's gate for ExceptionProcessing (1.2 and later):
    // the core has the plug-in process the exception and end it.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!RingReader(m_Ring).HasLine("<- PluginMain::OnEndedExceptionHandling()") &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    const RingReader ring(m_Ring);
    EXPECT_TRUE(ring.HasLine("PutMessage(UM_EndedExceptionHandling)"));
    EXPECT_TRUE(ring.HasLine("<- PluginMain::OnEndedExceptionHandling()"));
    // The core's log names the exception by the code's name.
    EXPECT_TRUE(ring.HasLine("ReadyToFireOnTransportInExceptionState(R1000_NO_LOOP)"));
    EXPECT_TRUE(ring.HasLine("ERROR: PluginMain Error: [CFG_DEV_SORTER=-215] Error Document Still In Paper Track"));
}

TEST_F(BrenmarCoreRun, BesideTheSimulatedScannerWithoutADeviceItIsDetachedAndTheOtherRuns) {
    Install({"result KELDInit -126"}, true);
    ASSERT_EQ(m.StartUp(), 0);
    ASSERT_TRUE(WaitForEvent(EvChangeOptions)) << "state " << State();
    std::string list(65536, '\0');
    ASSERT_EQ(m.CallPassthroughMethod(const_cast<char*>("GetPluginListXML"), list.data(), static_cast<long>(list.size())), 0);
    list.resize(list.find('\0'));
    const size_t lq = list.find("<Brenmar-LQSeries>");
    ASSERT_NE(lq, std::string::npos) << list;
    EXPECT_EQ(list.find("<ConnectionStatus>DeviceStatusDetached</ConnectionStatus>", lq), list.find("<ConnectionStatus>", lq))
        << list;
    EXPECT_EQ(TransportInfo("General", "PocketCount"), "3") << "the simulated scanner runs";
    ASSERT_EQ(m.ShutDown(), 0);
    ASSERT_TRUE(WaitForEvent(EvShutDown));
}

} // namespace
} // namespace pellix::test::brenmar
