// An application's start-up of an LQ scanner through the real core: a copy of libPellix.so with the
// LQ bundle installed as shipped, the scanner library's double in the bundle's drivers folder, the
// core loaded by its path and driven through its exports only.

#include "BrenmarTestSupport.h"
#include "CoreRunFixture.h"
#include "RingReader.h"
#include "TempHome.h"
#include "TolvanTestSupport.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <fstream>

#include <algorithm>
#include <chrono>
#include <thread>

namespace fs = std::filesystem;

namespace pellix::test::brenmar {
namespace {

using namespace std::chrono_literals;

class BrenmarCoreRun : public CoreRunTest {
protected:
    BrenmarCoreRun() : CoreRunTest("PxBrenmar", true) {}
    void TearDown() override {
        CoreRunTest::TearDown();
        m_Double.Detach();
    }

    // The core and the LQ bundle as shipped, the double attached, `script` given to it; with
    // `simulated`, the simulated scanner's bundle beside them.
    void Install(const std::vector<std::string>& script, bool simulated = false) {
        const fs::path lib = InstallFolder() / "lib";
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
        LoadCore(lib / "libPellix.so");
    }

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

// Three items from the main hopper through the core: each is created, given its output and
// pocketed with its code line in the core's symbols and its images, the grey one wrapped in a TIFF
// that libtiff reads; then the run ends as the count was fed.
TEST_F(BrenmarCoreRun, ThreeItemsFromTheMainHopperReachThePocketsWithCodeLinesAndImages) {
    Install({"type 240", "info BRENMAR|RE240|F1.07", "serial RE24099887", "param 207 1", "status 1",
             "scan 0 ;0001;<021000021<:123456:", "scan 0 ;0002;<021000021<:123456:", "scan 0 ;0003;<021000021<:123456:",
             "result BRMScan -212", "image 0 tiff 2500", "image 2 jpeg 30000", "image 1 tiff 2300", "image 3 jpeg 28000"});
    ASSERT_EQ(m.StartUp(), 0);
    ASSERT_TRUE(WaitForEvent(EvChangeOptions)) << "state " << State();
    for (const char* key : {"NeedImaging", "NeedFrontImage1", "NeedFrontImage2", "NeedRearImage1", "NeedRearImage2"})
        ASSERT_TRUE(Option("OptionalDevices", key, "true"));
    ASSERT_TRUE(Option("Imaging", "GrayImageFormat", "TIFF", true));
    ASSERT_EQ(m.EnableOptions(), 0);
    ASSERT_TRUE(WaitForEvent(EvReadyToFeed)) << "state " << State();
    m_Double.Do("clear");

    ASSERT_EQ(m.StartFeeding(0, 3), 0);
    ASSERT_TRUE(WaitForEvent(EvTrackIsClear)) << "state " << State();
    ASSERT_TRUE(WaitForEvent(EvReadyToFeed, 2)) << "state " << State();

    const std::vector<Event> params = EventList();
    const std::vector<PocketedItem> items = Pocketed();
    std::vector<long> order;
    unsigned long reason = 99;
    bool feeding = false;
    for (const auto& [id, param] : params) {
        feeding = feeding || id == EvFeeding;
        if (feeding && (id == EvNewItem || id == EvSetItemOutput || id == EvItemInPocket || id == EvFeedingStopped ||
                        id == EvReadyToFeed || id == EvTrackIsClear))
            order.push_back(id);
        if (id == EvFeedingStopped)
            reason = param;
    }
    std::vector<long> expected;
    for (int i = 0; i < 3; ++i)
        expected.insert(expected.end(), {EvNewItem, EvSetItemOutput, EvItemInPocket});
    expected.insert(expected.end(), {EvFeedingStopped, EvReadyToFeed, EvTrackIsClear});
    EXPECT_EQ(order, expected);
    EXPECT_EQ(reason, 0u) << "FeedRequestFinished";

    ASSERT_EQ(items.size(), 3u);
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE("item " + std::to_string(i + 1));
        EXPECT_EQ(items[i].id, long(i + 1));
        EXPECT_EQ(items[i].micr, "b000" + std::to_string(i + 1) + "bc021000021cd123456d");
        EXPECT_EQ(items[i].Image(0, 0).size(), 2500u);
        EXPECT_EQ(items[i].Image(1, 0).size(), 2300u);
        EXPECT_EQ(items[i].Image(0, 0).substr(0, 4), std::string("II*\0", 4));
        ASSERT_GT(items[i].Image(0, 1).size(), 30000u) << "the JPEG behind a TIFF header";
        EXPECT_GT(items[i].Image(1, 1).size(), 28000u);
    }
    // libtiff reads the wrapped grey image: old-style JPEG whose interchange format starts at 336.
    const fs::path file = home() / "grey.tif";
    std::ofstream(file, std::ios::binary) << items[0].Image(0, 1);
    TIFFSetWarningHandler(nullptr);
    TIFF* tiff = TIFFOpen(file.c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    uint16_t compression = 0, bits = 0;
    uint64_t offset = 0, length = 0;
    EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression), 1);
    EXPECT_EQ(compression, 6);
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    EXPECT_EQ(bits, 8);
    EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_JPEGIFOFFSET, &offset), 1);
    EXPECT_EQ(offset, 336u);
    EXPECT_EQ(TIFFGetField(tiff, TIFFTAG_JPEGIFBYTECOUNT, &length), 1);
    TIFFClose(tiff);
    EXPECT_EQ(items[0].Image(0, 1).substr(336, 2), "\xFF\xD8");

    // The scans: three items and the fourth turn that ends the request, each with four memory
    // targets of the areas' capacities.
    const std::vector<std::string> scans = m_Double.CallsOf("BRMScan(");
    ASSERT_EQ(scans.size(), 3u);
    EXPECT_EQ(scans[0], "BRMScan(MD:3145728, MD:3145728, MD:15728640, MD:15728640, *, *, *, *)");
    EXPECT_TRUE(RingReader(m_Ring).HasLine("PutMessage(UM_OnFeedingStopped,0,FeedRequestFinished)"));

    ASSERT_EQ(m.ShutDown(), 0);
    ASSERT_TRUE(WaitForEvent(EvShutDown));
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
