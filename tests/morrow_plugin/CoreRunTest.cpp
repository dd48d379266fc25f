// An application's run of an MR-T4 through the real core: a copy of libPellix.so with the Morrow
// bundle installed as shipped, the scripted plug-in core in the bundle's drivers folder, the core
// loaded by its path and driven through its exports only.

#include "MorrowTestSupport.h"
#include "CoreRunFixture.h"
#include "RingReader.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace fs = std::filesystem;

namespace pellix::test::morrow {
namespace {

using namespace std::chrono_literals;

class MorrowCoreRun : public CoreRunTest {
protected:
    MorrowCoreRun() : CoreRunTest("PxMorrow", true) {}
    void TearDown() override {
        CoreRunTest::TearDown();
        m_Core.Detach();
    }

    // The core and the Morrow bundle as shipped; the scripted core in drivers/ unless `core` is false.
    void Install(const std::vector<std::string>& script, bool core = true) {
        const fs::path lib = InstallFolder() / "lib";
        const fs::path bundle = lib / "Scanner_Plug-ins" / "Morrow-MRT4";
        fs::create_directories(bundle);
        InstallFile(PELLIX_LIBRARY, lib / "libPellix.so");
        InstallFile(MORROW_BUNDLE, bundle / "Morrow-MRT4.plugin");
        fs::copy(MORROW_PLUGIN_DATA, bundle / "PluginData", fs::copy_options::recursive);
        InstallCore(bundle, core);
        if (core) {
            ASSERT_TRUE(m_Core.Attach(bundle / "drivers/MsdCorePellixPlugin.so"));
            for (const std::string& line : script)
                ASSERT_EQ(m_Core.Do(line), 0) << line;
        }
        LoadCore(lib / "libPellix.so");
    }
    CoreControl m_Core;
};

TEST_F(MorrowCoreRun, AnMRT4StartsFeedsTwoItemsFlushesTheTrackAndShutsDown) {
    Install({"text 290 MRT4-77", "text 324 a<b&%s", "side 0 1 2400 DOC <123<:4.5;=?@:", "side 0 1 2400 DOC <123<:4.5;=?@:",
             "end 6"});
    ASSERT_EQ(m.StartUp(), 0);
    ASSERT_TRUE(WaitForEvent(EvChangeOptions)) << "state " << State();
    EXPECT_EQ(TransportInfo("General", "Make"), "Morrow");
    EXPECT_EQ(TransportInfo("General", "Model"), "MR-T4");
    EXPECT_EQ(TransportInfo("General", "SerialNumber"), "MRT4-77");
    EXPECT_EQ(TransportInfo("General", "FirmwareVersion"), "a<b&%s");
    tolvan::ExpectGoldenFile(PassThrough("GetUniqueOptions"), fs::path(MORROW_GOLDEN_DIR) / "UniqueOptions.xml");

    for (const char* key : {"NeedImaging", "NeedFrontImage1"})
        ASSERT_TRUE(Option("OptionalDevices", key, "true"));
    ASSERT_EQ(m.EnableOptions(), 0);
    ASSERT_TRUE(WaitForEvent(EvReadyToFeed)) << "state " << State();
    EXPECT_FALSE(m_Core.CallsOf("msdparset(3, 0)").empty()) << "simplex";

    ASSERT_EQ(m.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForEvent(EvFeedingStopped)) << "state " << State();
    ASSERT_TRUE(WaitForEvent(EvReadyToFeed, 2)) << "state " << State();
    const std::vector<PocketedItem> items = Pocketed();
    std::vector<long> order;
    unsigned long reason = 99;
    bool feeding = false;
    for (const auto& [id, param] : EventList()) {
        feeding = feeding || id == EvFeeding;
        if (feeding && (id == EvNewItem || id == EvItemInPocket || id == EvFeedingStopped))
            order.push_back(id);
        if (id == EvFeedingStopped)
            reason = param;
    }
    EXPECT_EQ(order, (std::vector<long>{EvNewItem, EvItemInPocket, EvNewItem, EvItemInPocket, EvFeedingStopped}));
    EXPECT_EQ(reason, 1u) << "MainHopperEmpty";
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].id, 2);
    EXPECT_EQ(items[0].micr, "c123cd4 5b-!!d");
    EXPECT_EQ(items[0].Image(0, 0).size(), 2400u);

    m_Core.Do("clear");
    EXPECT_EQ(PassThrough("FlushTrack(2)"), "MSD_OK");
    EXPECT_EQ(m_Core.CallsOf("msdparset(176, 1)").size(), 1u);
    EXPECT_TRUE(RingReader(m_Ring).HasLine(
        "ERROR: WARNING: Pocket \"2\" is out of range; Pocket \"1\" is the only available pocket on this scanner."));

    ASSERT_EQ(m.ShutDown(), 0);
    ASSERT_TRUE(WaitForEvent(EvShutDown));
    EXPECT_EQ(m_Core.CallsOf("release()").size(), 1u);
    EXPECT_EQ(m_Core.Do("live"), 0);
}

TEST_F(MorrowCoreRun, WithoutThePluginCoreTheTransportIsDead) {
    Install({}, false);
    ASSERT_EQ(m.StartUp(), 0);
    ASSERT_TRUE(WaitForEvent(EvIsDead)) << "state " << State();
    const RingReader ring(m_Ring);
    EXPECT_TRUE(ring.HasLine("Scanner not found"));
    EXPECT_TRUE(ring.HasLine("Changing device(unknown device) state from DeviceState_Disconnected to DeviceState_Connected"));
    EXPECT_TRUE(ring.HasLine("-> ScannerPlugIn_XptDriver::RequestPluginDisconnect()"));
    EXPECT_TRUE(ring.HasLine("ERROR: m_MsdCore->load() error -1"));
}

} // namespace
} // namespace pellix::test::morrow
