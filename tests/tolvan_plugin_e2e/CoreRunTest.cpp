// An application's start-up and shut-down of a Tolvan device: a copy of libPellix.so with the
// Tolvan bundle installed beside it, the front library's double in the bundle's drivers folder
// (set up through a file it reads when the plug-in loads it), the core loaded by its path and
// driven through its exports only.

#include "CoreRunFixture.h"
#include "RingReader.h"
#include "TempHome.h"
#include "TolvanTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace fs = std::filesystem;

namespace pellix::test::tolvan {
namespace {

using namespace std::chrono_literals;

// A device of the double's list, with the features it reports.
struct Device {
    const char* serial;
    int32_t type;
    std::vector<std::pair<uint32_t, uint32_t>> features;
};

const Device ScryonX{"SX00000001",
                     0,
                     {{0, 1}, {5, 100}, {6, 50}, {8, 1}, {9, 1}, {10, 1}, {13, 2}, {17, 1}, {18, 1}, {23, 1}, {34, 2},
                      {38, 1}, {29, 1}}};
const Device Qmark{"QM00000002", 2, {{0, 3}, {5, 60}, {8, 1}, {13, 1}, {17, 1}, {23, 1}}};
const Device WQmark{"WQ00000003", 3, {{0, 4}, {5, 30}, {9, 1}, {17, 1}, {18, 1}, {49, 1}}};
const Device Halvo{"HV00000006",
                   6,
                   {{0, 7}, {5, 200}, {6, 1}, {10, 1}, {13, 2}, {14, 6}, {17, 1}, {23, 1}, {24, 1}, {34, 3}, {42, 1},
                    {43, 1}, {49, 1}, {50, 1}}};

class TolvanCoreRun : public CoreRunTest {
protected:
    TolvanCoreRun() : CoreRunTest("PxTolvan") {}
    void SetUp() override {
        CoreRunTest::SetUp();
        m_Threads = BaselineThreadCount();
        setenv("PELLIX_SXENGINE_INSTANCE", UniqueName("SxOneInstance").c_str(), 1);
        setenv("PELLIX_STANDIN_CALLS", (home() / "calls.txt").c_str(), 1);
        setenv("PELLIX_STANDIN_SETUP", (home() / "setup.txt").c_str(), 1);
    }

    void TearDown() override {
        CoreRunTest::TearDown();
        for (const char* name : {"PELLIX_SXENGINE_INSTANCE", "PELLIX_STANDIN_CALLS", "PELLIX_STANDIN_SETUP",
                                 "PELLIX_TOLVAN_TIME_SCALE"})
            unsetenv(name);
    }

    // Lays out the installation and the double's set-up, and loads the core.
    void Install(FrontLibrary front, const std::vector<Device>& devices, const std::string& extraSetup = "") {
        const fs::path lib = InstallFolder() / "lib";
        const fs::path bundle = lib / "Scanner_Plug-ins" / "Tolvan-ScryonAPI";
        fs::create_directories(bundle);
        InstallFile(PELLIX_LIBRARY, lib / "libPellix.so");
        InstallFile(TOLVAN_BUNDLE, bundle / "Tolvan-ScryonAPI.plugin");
        fs::create_directories(bundle / "PluginData");
        InstallDrivers(bundle, front);
        std::string setup;
        for (const Device& device : devices) {
            setup += std::string("device|") + device.serial + "|" + std::to_string(device.type) + "|1\n";
            for (const auto& [feature, value] : device.features)
                setup += "feature|" + std::to_string(feature) + "|" + std::to_string(value) + "\n";
        }
        setup += "text|firmware|FW 3.4.5\ntext|engine|Engine 5.1.0\n" + extraSetup;
        WriteFile(home() / "setup.txt", setup);
        LoadCore(lib / "libPellix.so");
    }

    void SetDriverOption(const char* section, const char* key, const char* value) {
        ASSERT_EQ(m.SetDriverOption(const_cast<char*>(section), const_cast<char*>(key), const_cast<char*>(value)), 0);
    }

    std::string TransportInfoFile() {
        char buffer[1024] = "";
        EXPECT_EQ(m.GetTransportInfoFileName(buffer, sizeof buffer), 0);
        return buffer;
    }
    std::string Calls() const { return ReadFile(home() / "calls.txt"); }
    bool Logged(const std::string& part) const { return RingReader(m_Ring).HasLine(part); }

    void StartToChangeOptions() {
        ASSERT_EQ(m.StartUp(), 0);
        ASSERT_TRUE(WaitForEvent(EvChangeOptions)) << "state " << State();
        ASSERT_EQ(State(), 2);
    }

    void ShutDownAndWait() {
        ASSERT_EQ(m.ShutDown(), 0);
        ASSERT_TRUE(WaitForEvent(EvShutDown));
        ASSERT_EQ(State(), 0);
    }

    size_t m_Threads = 0;
};

struct RunCase {
    const char* name;
    Device device;
    const char* uniqueOptions;
};
void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

class TolvanStartUpThroughTheCore : public TolvanCoreRun, public ::testing::WithParamInterface<RunCase> {};

TEST_P(TolvanStartUpThroughTheCore, ReachesChangeOptionsDescribesTheDeviceAndShutsDown) {
    const RunCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Install(FrontLibrary::Full, {c.device}));
    ASSERT_NO_FATAL_FAILURE(StartToChangeOptions());
    ExpectGoldenFile(ReadFile(TransportInfoFile()), fs::path(TOLVAN_GOLDEN_DIR) / (std::string("TransportInfo.") + c.name + ".ini"));

    EXPECT_EQ(Info("Version", "Plugin"), "2.5.4.1");
    const std::string plugins = Info("Plugins", "PluginInfo");
    EXPECT_NE(plugins.find("<Version>2.5.4.1</Version>"), std::string::npos) << plugins;
    EXPECT_NE(plugins.find("<ReleaseDate>2019.09.23</ReleaseDate>"), std::string::npos) << plugins;
    ExpectGoldenFile(plugins, fs::path(TOLVAN_GOLDEN_DIR) / "PluginInfo.txt");

    std::string buffer(65536, '\0');
    ASSERT_EQ(m.CallPassthroughMethod(const_cast<char*>("GetUniqueOptions"), buffer.data(), static_cast<long>(buffer.size())), 0);
    buffer.resize(buffer.find('\0'));
    ExpectGoldenFile(buffer, fs::path(TOLVAN_PLUGIN_GOLDEN_DIR) / c.uniqueOptions);

    const auto start = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(ShutDownAndWait());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 8s) << "at most the bounded wait for Disconnected";
    EXPECT_FALSE(Logged("Waiting up to 8 seconds for Sorter Disconnected")) << "the device has spoken: no wait";
    EXPECT_NE(Calls().find("ShutDown(1)"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Devices, TolvanStartUpThroughTheCore,
                         ::testing::Values(RunCase{"ScryonX", ScryonX, "UniqueOptions.NoUltraviolet.xml"},
                                           RunCase{"Qmark", Qmark, "UniqueOptions.NoUltraviolet.xml"},
                                           RunCase{"WQmark", WQmark, "UniqueOptions.FrontUltraviolet.xml"},
                                           RunCase{"Halvo", Halvo, "UniqueOptions.BothUltraviolet.xml"}),
                         [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

TEST_F(TolvanCoreRun, TheApplicationsPreferredModelChoosesTheDevice) {
    ASSERT_NO_FATAL_FAILURE(Install(FrontLibrary::Full, {ScryonX, Qmark}));
    ASSERT_NO_FATAL_FAILURE(SetDriverOption("Other", "PreferredScannerModel", "Q:MARK"));
    ASSERT_NO_FATAL_FAILURE(StartToChangeOptions());
    char serial[64] = "";
    ASSERT_EQ(m.GetTransportInfo(const_cast<char*>("General"), const_cast<char*>("SerialNumber"), serial, sizeof serial), 0);
    EXPECT_STREQ(serial, "QM00000002");
    EXPECT_NE(Calls().find("StartUp(QM00000002,"), std::string::npos);
}

TEST_F(TolvanCoreRun, ADeviceListThatFillsLateIsAskedAsOftenAsTheOptionsSay) {
    ASSERT_NO_FATAL_FAILURE(Install(FrontLibrary::Full, {ScryonX}, "hide|6\n"));
    ASSERT_NO_FATAL_FAILURE(SetDriverOption("Other", "GetDeviceListRetryAttempts", "7"));
    ASSERT_NO_FATAL_FAILURE(StartToChangeOptions());
    size_t queries = 0;
    const std::string calls = Calls();
    for (size_t at = calls.find("SkApiGetDeviceList("); at != std::string::npos; at = calls.find("SkApiGetDeviceList(", at + 1))
        ++queries;
    EXPECT_EQ(queries, 7u);
}

struct DeadCase {
    const char* name;
    FrontLibrary front;
    std::vector<Device> devices;
    std::string setup;
    const char* logged;
};
void PrintTo(const DeadCase& c, std::ostream* out) { *out << c.name; }

class TolvanDeadStartUp : public TolvanCoreRun, public ::testing::WithParamInterface<DeadCase> {};

TEST_P(TolvanDeadStartUp, EndsInIsDeadThenShutDownWithNoThreadLeft) {
    const DeadCase& c = GetParam();
    setenv("PELLIX_TOLVAN_TIME_SCALE", "100", 1);
    ASSERT_NO_FATAL_FAILURE(Install(c.front, c.devices, c.setup));
    ASSERT_NO_FATAL_FAILURE(SetDriverOption("Other", "ConnectedWaitSeconds", "20"));
    ASSERT_EQ(m.StartUp(), 0);
    ASSERT_TRUE(WaitForEvent(EvIsDead));
    ASSERT_TRUE(WaitForEvent(EvShutDown));
    EXPECT_EQ(State(), 0);
    const std::vector<long> events = EventIds();
    const auto dead = std::find(events.begin(), events.end(), EvIsDead);
    EXPECT_LT(dead - events.begin(), std::find(events.begin(), events.end(), EvShutDown) - events.begin());
    EXPECT_EQ(std::count(events.begin(), events.end(), EvChangeOptions), 0);
    EXPECT_TRUE(Logged(c.logged)) << c.logged;
    m.SetMsgHandler(nullptr);
    ASSERT_EQ(DLLShutDownWhenIdle(m), 0);
    m = PellixFunctions{};
    // The baseline may still count the joined probe thread of the set-up: never more than it.
    EXPECT_LE(ThreadCount(), m_Threads) << "no thread left";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TolvanDeadStartUp,
    ::testing::Values(DeadCase{"NoDevice", FrontLibrary::Full, {}, "", "ERROR: Device is not connected."},
                      DeadCase{"DeviceNeverConnecting", FrontLibrary::Full, {ScryonX}, "connect|1\ndisconnectonshutdown|0\n",
                               "ERROR: Did not receive Sorter Connected within 20 seconds."},
                      DeadCase{"MissingFrontLibrary", FrontLibrary::None, {}, "", "ERROR: Initialization Failed"}),
    [](const ::testing::TestParamInfo<DeadCase>& info) { return std::string(info.param.name); });

TEST_F(TolvanCoreRun, TheShutDownOfADeviceThatNeverSpokeWaitsForDisconnectedWithinItsBound) {
    setenv("PELLIX_TOLVAN_TIME_SCALE", "20", 1);
    ASSERT_NO_FATAL_FAILURE(Install(FrontLibrary::Full, {ScryonX}, "connect|1\ndisconnectonshutdown|0\n"));
    ASSERT_NO_FATAL_FAILURE(SetDriverOption("Other", "ConnectedWaitSeconds", "10"));
    ASSERT_EQ(m.StartUp(), 0);
    ASSERT_TRUE(WaitForEvent(EvShutDown));
    EXPECT_TRUE(Logged("Waiting up to 8 seconds for Sorter Disconnected"));
    EXPECT_TRUE(Logged("m_futureWaitForSorterDisconnected.done"));
    EXPECT_FALSE(Logged("m_promiseWaitForSorterDisconnected.set_value")) << "the device never answered";
}

} // namespace
} // namespace pellix::test::tolvan
