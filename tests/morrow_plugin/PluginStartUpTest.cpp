// The bundle's start-up over the scripted plug-in core, its three documents, and what it tells the
// core when the plug-in core is missing or refuses to make its object.

#include "MorrowTestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

namespace fs = std::filesystem;

namespace pellix::test::morrow {
namespace {

class MorrowStartUp : public MorrowBundleTest {
protected:
    std::string Document(const char* which) {
        char* text = nullptr;
        uint8_t ok = 0;
        if (std::string(which) == "description")
            ok = m_Bundle->GetPluginDescription(&text);
        else if (std::string(which) == "configuration")
            ok = m_Bundle->GetDeviceConfiguration(m_DeviceId.c_str(), &text);
        else
            ok = m_Bundle->GetUniqueOptionsSupported(m_DeviceId.c_str(), &text);
        EXPECT_EQ(ok, 1) << which;
        return m_Bundle->Take(text);
    }
};

TEST_F(MorrowStartUp, LoadsThePluginCoreFromItsDriversFolderAndConnectsTheScannerBySerialNumber) {
    Prepare();
    m_Core.Do("text 290 MRT4-000123");
    ASSERT_TRUE(Initialize());
    // The entry record carries the document the plug-in was given.
    const std::string entry = RecordsWith("-> PluginMain::InitializePlugin");
    EXPECT_NE(entry.find("-> PluginMain::InitializePlugin(<InitializePlugin>"), std::string::npos) << entry;
    EXPECT_TRUE(HasRecord("  <LocalProgramDirectory>" + Program().string() + "</LocalProgramDirectory>"));
    ASSERT_EQ(m_Host.Count("PluginInitializationComplete"), 1u);
    EXPECT_EQ(m_Host.Calls("PluginInitializationComplete")[0].first, 0) << "no errors";
    EXPECT_EQ(m_Core.Calls(), (std::vector<std::string>{"SetLocation(" + (Program() / "drivers").string() + ")",
                                                        "CreateMsdScanPellixPlugin()"}));
    EXPECT_EQ(m_Bundle->AreDevicesAttached(), 1) << "DeviceStatusAttached";
    EXPECT_TRUE(HasRecord("<- PluginMain::AreDevicesAttached() returned DeviceStatusAttached"));
    ASSERT_EQ(m_Bundle->InitializeDevices(), 1);
    const std::vector<HostCall> connected = m_Host.Calls("DeviceConnected");
    ASSERT_EQ(connected.size(), 1u);
    EXPECT_EQ(connected[0].deviceId, "MRT4-000123");
    EXPECT_EQ(m_Host.Count("RequestPluginDisconnect"), 0u);
    EXPECT_EQ(m_Bundle->GetDeviceState("MRT4-000123"), 2) << "DeviceState_Connected";
    EXPECT_EQ(m_Core.CallsOf("powerup()").size(), 2u);
}

// Without a plug-in core, or with one that makes no object, the plug-in reports initialisation
// errors, finds no scanner, asks to be disconnected and still connects "unknown device".
TEST_F(MorrowStartUp, WithoutAPluginCoreObjectTheScannerIsAnUnknownDeviceAndThePluginAsksToBeDisconnected) {
    for (const bool library : {false, true}) {
        SCOPED_TRACE(library ? "the factory refuses" : "no library");
        m_Host.ClearCalls();
        Prepare(library);
        if (library)
            m_Core.Do("factory 1000");
        ASSERT_TRUE(Initialize());
        ASSERT_EQ(m_Host.Count("PluginInitializationComplete"), 1u);
        EXPECT_EQ(m_Host.Calls("PluginInitializationComplete")[0].first, 1) << "had errors";
        EXPECT_EQ(m_Bundle->AreDevicesAttached(), 0) << "DeviceStatusDetached";
        ASSERT_EQ(m_Bundle->InitializeDevices(), 1);
        std::vector<std::string> order;
        for (const HostCall& call : m_Host.Calls())
            if (call.name != "PluginInitializationComplete")
                order.push_back(call.name + (call.deviceId.empty() ? "" : "(" + call.deviceId + ")"));
        EXPECT_EQ(order, (std::vector<std::string>{"RequestPluginDisconnect", "DeviceConnected(unknown device)",
                                                   "DevicesInitialized"}));
        EXPECT_TRUE(HasRecord("Scanner not found"));
        if (library) {
            EXPECT_TRUE(m_Core.CallsOf("powerup()").empty());
            EXPECT_TRUE(HasRecord("ERROR: m_MsdCore->CreateMsdScanPellixPlugin() error 1000"));
        } else {
            EXPECT_TRUE(HasRecord("ERROR: m_MsdCore->load() error -1"));
        }
        Finish();
        m_Finished = false;
        m_Core.Detach();
        fs::remove_all(Program());
    }
}

// A plug-in core path that names a FIFO is no library: start-up answers at once, as without one.
TEST_F(MorrowStartUp, APluginCorePathThatIsNotAFileIsRefusedAtOnce) {
    Prepare(false);
    const fs::path fifo = Program() / "drivers" / "MsdCorePellixPlugin.so";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto started = std::async(std::launch::async, [this] { return Initialize(); });
    const bool late = started.wait_for(std::chrono::seconds(2)) != std::future_status::ready;
    // Frees a loader that waits, so that the test ends.
    while (started.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    EXPECT_FALSE(late) << "the plug-in waited on a FIFO";
    EXPECT_TRUE(started.get());
    ASSERT_EQ(m_Host.Count("PluginInitializationComplete"), 1u);
    EXPECT_EQ(m_Host.Calls("PluginInitializationComplete")[0].first, 1) << "had errors";
    EXPECT_TRUE(HasRecord("ERROR: m_MsdCore->load() error -1"));
}

TEST_F(MorrowStartUp, TheThreeDocumentsAreTheSpecifiedOnesWithTheDeviceDataEscaped) {
    Prepare();
    m_Core.Do("text 290 MRT4<&>01");
    m_Core.Do("text 324 a<b&%s");
    Connect();
    EXPECT_EQ(m_DeviceId, "MRT4<&>01");
    const std::string configuration = Document("configuration");
    tolvan::ExpectGoldenFile(Document("description"), fs::path(MORROW_GOLDEN_DIR) / "PluginDescription.xml");
    tolvan::ExpectGoldenFile(configuration, fs::path(MORROW_GOLDEN_DIR) / "DeviceConfiguration.xml");
    tolvan::ExpectGoldenFile(Document("unique"), fs::path(MORROW_GOLDEN_DIR) / "UniqueOptions.xml");
    EXPECT_NE(configuration.find("<FirmwareVersion>a&lt;b&amp;%s</FirmwareVersion>"), std::string::npos) << configuration;
    EXPECT_EQ(Value(configuration, "/DeviceConfiguration/General/FirmwareVersion"), "a<b&%s");
    EXPECT_EQ(Value(configuration, "/DeviceConfiguration/General/SerialNumber"), "MRT4<&>01");
    EXPECT_EQ(Document("configuration"), configuration) << "built anew, the same";
    EXPECT_EQ(Value(Document("description"), "/PellixScannerPlugin/Description/Comments"), "");
}

// A text that fills the 64 bytes the core writes into has no terminator: only those bytes count.
TEST_F(MorrowStartUp, AFirmwareTextFillingItsBufferIsReadWithinTheBuffer) {
    Prepare();
    const std::string long_text(80, 'F');
    m_Core.Do("text 324 " + long_text);
    Connect();
    EXPECT_EQ(Value(Document("configuration"), "/DeviceConfiguration/General/FirmwareVersion"), std::string(64, 'F'));
}

TEST_F(MorrowStartUp, AScannerThatDoesNotPowerUpIsAnUnknownDevice) {
    Prepare();
    m_Core.Do("powerup 2");
    ASSERT_TRUE(Initialize());
    EXPECT_EQ(m_Bundle->AreDevicesAttached(), 0);
    ASSERT_EQ(m_Bundle->InitializeDevices(), 1);
    EXPECT_EQ(m_Host.Calls("DeviceConnected").at(0).deviceId, "unknown device");
    EXPECT_EQ(m_Host.Count("RequestPluginDisconnect"), 1u);
    m_DeviceId = "unknown device";
    EXPECT_EQ(Value(Document("configuration"), "/DeviceConfiguration/General/SerialNumber"), "unknown device");
}

TEST_F(MorrowStartUp, ShuttingDownTwiceReleasesThePluginCoreOnce) {
    Prepare();
    Connect();
    EXPECT_EQ(m_Bundle->ShutdownPlugin(), 1);
    EXPECT_EQ(m_Bundle->ShutdownPlugin(), 1);
    EXPECT_EQ(m_Core.CallsOf("release()").size(), 1u);
    EXPECT_EQ(m_Core.CallsOf("powerdown()").size(), 1u);
}

} // namespace
} // namespace pellix::test::morrow
