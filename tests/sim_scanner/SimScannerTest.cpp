// The simulated scanner as the core sees it: loaded with dlopen, initialised, given options and
// fed, with a test host answering like the core (pocket choice, item completion, exception
// recovery); its images checked with libtiff, libjpeg and the strict TIFF profile; jams, double
// feeds and disconnection injected through its settings file.

#include "BundleFixture.h"
#include "ImageCheck.h"

#include "Util/XmlFileInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <set>

namespace pellix::test {
namespace {

using namespace std::chrono_literals;

const char* const Device = "SimScanner";

std::string Value(const std::string& xml, const std::string& path) {
    XmlFileInfo document;
    document.Read(xml);
    return document.GetValue(path, true);
}

int IntValue(const std::string& xml, const std::string& path) { return std::atoi(Value(xml, path).c_str()); }

const std::string AllImages = "<GenericOptions>\n  <OptionalDevices>\n    <NeedImaging>true</NeedImaging>\n"
                              "    <NeedFrontImage1>true</NeedFrontImage1>\n    <NeedFrontImage2>true</NeedFrontImage2>\n"
                              "    <NeedRearImage1>true</NeedRearImage1>\n    <NeedRearImage2>true</NeedRearImage2>\n"
                              "  </OptionalDevices>\n</GenericOptions>\n";

class SimScannerTest : public BundleTest {
protected:
    // Loads and starts the scanner with these settings: keys of [Device] (the first of a key
    // counts, so they go before the fast defaults), then whole sections after them.
    void Start(const std::string& settings, const std::string& generic = AllImages) {
        const std::string defaults = "FeedIntervalMs=1\nPocketDecisionTimeoutMs=5000\nItemsInHopper=100\n";
        const size_t split = settings.rfind('[', 0) == 0 ? 0 : settings.find("\n[");
        const std::string device = split == std::string::npos ? settings : settings.substr(0, split ? split + 1 : 0);
        const std::string sections = split == std::string::npos ? "" : settings.substr(split ? split + 1 : 0);
        WriteFile(home() / "data/SimDevice.ini", "[Device]\n" + device + defaults + sections);
        LoadBundle(SIM_SCANNER_BUNDLE);
        m_Host.SetReaction([this](const HostCall& call) { React(call); });
        ASSERT_EQ(m_Bundle->InitializeDll(), 1);
        m_Host.HandCallbacksTo(*m_Bundle);
        const std::string init = "<InitializePlugin>\n  <LocalDataDirectory>" + (home() / "data").string() +
                                 "</LocalDataDirectory>\n</InitializePlugin>\n";
        ASSERT_EQ(m_Bundle->InitializePlugin(init.c_str()), 1);
        ASSERT_EQ(m_Bundle->AreDevicesAttached(), 1);
        ASSERT_EQ(m_Bundle->InitializeDevices(), 1);
        ASSERT_TRUE(m_Host.WaitForCount("DevicesInitialized", 1));
        ASSERT_EQ(m_Bundle->PrepareToChangeOptions(Device), 1);
        ASSERT_EQ(m_Bundle->EnableOptions(Device, generic.c_str(), "<UniqueOptions/>"), 1);
        ASSERT_TRUE(m_Host.WaitForCount("DeviceIsIdle", 1));
    }

    // What the core does with the scanner's callbacks, on its own thread.
    void React(const HostCall& call) {
        if (call.name == "EndOfUpstreamData") {
            const int item = IntValue(call.xml, "/ItemUpstreamData/ItemNumber");
            if (!m_AnswerPockets)
                return;
            const std::string instructions = "<ItemProcessInstructions>\n  <ItemNumber>" + std::to_string(item) +
                                             "</ItemNumber>\n  <TargetLogicalPocket>" +
                                             std::to_string(PocketFor(item)) +
                                             "</TargetLogicalPocket>\n</ItemProcessInstructions>\n";
            m_Bundle->ProcessItem(Device, instructions.c_str());
        } else if (call.name == "ItemFinished") {
            m_Bundle->ItemCompleted(Device, IntValue(call.xml, "/ItemFinishedData/ItemNumber"));
        } else if (call.name == "StartedExceptionHandling") {
            uint8_t handled = 0;
            char* text = nullptr;
            m_Bundle->ExceptionProcessing(Device, &handled, &text);
            m_Bundle->Take(text);
            m_Bundle->ExceptionProcessed(Device);
        }
    }
    static int PocketFor(int item) { return item % 2 ? 2 : 3; }

    // Once the plug-in has shut down no callback comes; the host's reactions stop and the one
    // running ends before the plug-in object goes, as the core calls nothing into it by then.
    void Shutdown() {
        ASSERT_TRUE(m_Host.Drain());
        EXPECT_EQ(m_Bundle->ShutdownPlugin(), 1);
        m_Host.SetReaction(nullptr);
        ASSERT_TRUE(m_Host.Drain());
        EXPECT_EQ(m_Bundle->DeInitializeDll(), 1);
        m_Bundle->Unload();
    }
    void TearDown() override {
        m_Host.SetReaction(nullptr);
        BundleTest::TearDown();
    }

    std::vector<int> Items(const std::string& callback, const std::string& path) {
        std::vector<int> items;
        for (const HostCall& call : m_Host.Calls(callback))
            items.push_back(callback == "NewItem" ? call.first : IntValue(call.xml, path));
        return items;
    }

    TestHost m_Host;
    std::atomic<bool> m_AnswerPockets{true};
};

std::vector<int> Range(int first, int last) {
    std::vector<int> out;
    for (int i = first; i <= last; ++i)
        out.push_back(i);
    return out;
}

TEST_F(SimScannerTest, FeedsItemsAlongTheWholeRoadAndHonoursTheChosenPocket) {
    Start("[CodeLine]\nTemplate=c{serial}c d021000021d 44556677c\nSerialStart=500\n");
    ASSERT_EQ(m_Bundle->StartFeeding(Device, 0, 10), 1);
    ASSERT_TRUE(m_Host.WaitForCount("FeedingStopped", 1));
    ASSERT_TRUE(m_Host.WaitForCount("DeviceIsIdle", 2));
    ASSERT_TRUE(m_Host.Drain());

    EXPECT_EQ(Items("NewItem", ""), Range(1, 10));
    EXPECT_EQ(Items("EndOfUpstreamData", "/ItemUpstreamData/ItemNumber"), Range(1, 10));
    EXPECT_EQ(Items("ItemFinished", "/ItemFinishedData/ItemNumber"), Range(1, 10));
    EXPECT_EQ(m_Host.Count("NewImage"), 40u);
    std::vector<HostCall> calls = m_Host.Calls();
    std::map<int, std::vector<std::string>> road; // per item: the callbacks in the order they came
    for (const HostCall& call : calls) {
        if (call.name == "NewItem")
            road[call.first].push_back("NewItem");
        else if (call.name == "EndOfUpstreamData")
            road[IntValue(call.xml, "/ItemUpstreamData/ItemNumber")].push_back("Upstream");
        else if (call.name == "NewImage")
            road[IntValue(call.xml, "/NewImage/ItemNumber")].push_back("Image");
        else if (call.name == "ItemFinished") {
            const int item = IntValue(call.xml, "/ItemFinishedData/ItemNumber");
            road[item].push_back("Finished");
            EXPECT_EQ(IntValue(call.xml, "/ItemFinishedData/FinalPhysicalPocket"), PocketFor(item)) << item;
            EXPECT_EQ(Value(call.xml, "/ItemFinishedData/ItemState#"), "2");
        }
    }
    for (int item = 1; item <= 10; ++item)
        EXPECT_EQ(road[item], (std::vector<std::string>{"NewItem", "Upstream", "Image", "Image", "Image", "Image",
                                                        "Finished"}))
            << item;
    std::vector<HostCall> upstream = m_Host.Calls("EndOfUpstreamData");
    EXPECT_EQ(Value(upstream[0].xml, "/ItemUpstreamData/MICR1"), "c500c d021000021d 44556677c");
    EXPECT_EQ(Value(upstream[9].xml, "/ItemUpstreamData/MICR1"), "c509c d021000021d 44556677c");
    std::vector<HostCall> stops = m_Host.Calls("FeedingStopped");
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].second, 0) << "FeedRequestFinished";
    EXPECT_EQ(m_Bundle->GetDeviceState(Device), 6);
    Shutdown();
}

TEST_F(SimScannerTest, ImagesPassTheStrictProfileAndDecode) {
    Start("");
    ASSERT_EQ(m_Bundle->StartFeeding(Device, 0, 2), 1);
    ASSERT_TRUE(m_Host.WaitForCount("FeedingStopped", 1));
    ASSERT_TRUE(m_Host.Drain());
    std::vector<HostCall> images = m_Host.Calls("NewImage");
    ASSERT_EQ(images.size(), 8u);
    std::set<std::string> kinds;
    for (const HostCall& call : images) {
        const std::string side = Value(call.xml, "/NewImage/Side");
        const std::string type = Value(call.xml, "/NewImage/ColorType");
        kinds.insert(side + " " + type);
        SCOPED_TRACE(side + " " + type);
        ASSERT_EQ(call.bytes.size(), size_t(call.first));
        if (type == "Bitonal") {
            EXPECT_EQ(image::StrictProfileFindings(call.bytes), std::vector<std::string>{});
            image::TiffInfo info = image::ReadTiff(call.bytes);
            ASSERT_TRUE(info.ok) << info.error;
            EXPECT_EQ(info.width, 1200u);
            EXPECT_EQ(info.height, 550u);
            EXPECT_EQ(info.compression, 4);
            EXPECT_FLOAT_EQ(info.xResolution, 200);
            size_t ink = 0;
            for (uint8_t byte : info.scanlines)
                ink += __builtin_popcount(byte);
            EXPECT_GT(ink, 2000u) << "a picture, not a blank page";
            if (side == "Front") {
                // The code line band near the bottom edge carries ink.
                const size_t line = info.scanlines.size() / info.height;
                size_t band = 0;
                for (uint32_t y = 470; y < 500; ++y)
                    for (size_t x = 0; x < line; ++x)
                        band += __builtin_popcount(info.scanlines[y * line + x]);
                EXPECT_GT(band, 500u);
            }
        } else {
            EXPECT_EQ(type, "Grayscale");
            image::TiffInfo info = image::ReadTiff(call.bytes);
            EXPECT_EQ(info.width, 600u);
            EXPECT_EQ(info.height, 275u);
            EXPECT_EQ(info.compression, 6);
            image::JpegInfo jpeg = image::DecodeJpeg(image::Bytes(call.bytes.begin() + 336, call.bytes.end()));
            ASSERT_TRUE(jpeg.ok);
            EXPECT_EQ(jpeg.width, 600u);
            EXPECT_EQ(jpeg.components, 1);
            EXPECT_EQ(jpeg.xDensity, 100);
        }
    }
    EXPECT_EQ(kinds, (std::set<std::string>{"Front Bitonal", "Front Grayscale", "Rear Bitonal", "Rear Grayscale"}));
    Shutdown();
}

// A jam or a double feed stops feeding with an exception; after recovery the remaining count is
// fed and no document is lost or fed twice.
struct FaultCase {
    const char* name;
    const char* setting;
    int type; // of the exception
};
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class SimScannerFault : public SimScannerTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SimScannerFault, RecoversFromTheExceptionAndFeedsTheRest) {
    const FaultCase& c = GetParam();
    Start(std::string("[Faults]\n") + c.setting + "\n");
    ASSERT_EQ(m_Bundle->StartFeeding(Device, 0, 10), 1);
    ASSERT_TRUE(m_Host.WaitForCount("FeedingStopped", 1));
    ASSERT_TRUE(m_Host.Drain());
    EXPECT_EQ(Items("ItemFinished", "/ItemFinishedData/ItemNumber"), Range(1, 3));
    std::vector<HostCall> started = m_Host.Calls("StartedExceptionHandling");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(IntValue(started[0].xml, "/Exception/Type#"), c.type);
    EXPECT_EQ(m_Host.Count("EndedExceptionHandling"), 1u);
    EXPECT_EQ(m_Host.Calls("FeedingStopped")[0].second, 8) << "ExceptionDetected";

    ASSERT_EQ(m_Bundle->StartFeeding(Device, 0, 7), 1) << "feeding resumes with the remaining count";
    ASSERT_TRUE(m_Host.WaitForCount("FeedingStopped", 2));
    ASSERT_TRUE(m_Host.Drain());
    EXPECT_EQ(Items("ItemFinished", "/ItemFinishedData/ItemNumber"), Range(1, 10));
    EXPECT_EQ(Items("NewItem", ""), Range(1, 10));
    EXPECT_EQ(m_Host.Calls("FeedingStopped")[1].second, 0);
    Shutdown();
}

INSTANTIATE_TEST_SUITE_P(Faults, SimScannerFault,
                         ::testing::Values(FaultCase{"Jam", "JamAtItem=4", 1},
                                           FaultCase{"DoubleFeed", "DoubleFeedAtItem=4", 26}),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST_F(SimScannerTest, DisconnectionLosesNoPocketedItem) {
    Start("[Faults]\nDisconnectAtItem=6\n");
    ASSERT_EQ(m_Bundle->StartFeeding(Device, 0, 10), 1);
    ASSERT_TRUE(m_Host.WaitForCount("DeviceDisconnected", 1));
    ASSERT_TRUE(m_Host.Drain());
    EXPECT_EQ(Items("NewItem", ""), Range(1, 5));
    EXPECT_EQ(Items("ItemFinished", "/ItemFinishedData/ItemNumber"), Range(1, 5));
    std::vector<HostCall> calls = m_Host.Calls();
    auto disconnected = std::find_if(calls.begin(), calls.end(), [](const HostCall& c) { return c.name == "DeviceDisconnected"; });
    auto lastFinished = std::find_if(calls.rbegin(), calls.rend(), [](const HostCall& c) { return c.name == "ItemFinished"; });
    EXPECT_LT(calls.rend() - lastFinished - 1, disconnected - calls.begin()) << "every item finished before";
    EXPECT_EQ(m_Bundle->GetDeviceState(Device), 1) << "DeviceState_Disconnected";
    EXPECT_EQ(m_Bundle->StartFeeding(Device, 0, 1), 0);
    Shutdown();
}

TEST_F(SimScannerTest, WithoutAPocketChoiceTheItemGoesToTheRejectPocket) {
    Start("PocketDecisionTimeoutMs=30\nRejectPocket=1\n");
    m_AnswerPockets = false;
    ASSERT_EQ(m_Bundle->StartFeeding(Device, 0, 2), 1);
    ASSERT_TRUE(m_Host.WaitForCount("FeedingStopped", 1));
    ASSERT_TRUE(m_Host.Drain());
    for (const HostCall& call : m_Host.Calls("ItemFinished"))
        EXPECT_EQ(IntValue(call.xml, "/ItemFinishedData/FinalPhysicalPocket"), 1);
    EXPECT_EQ(m_Host.Count("ItemFinished"), 2u);
    Shutdown();
}

TEST_F(SimScannerTest, StopsFeedingOnRequestAndWhenTheHopperRunsEmpty) {
    Start("ItemsInHopper=3\n");
    ASSERT_EQ(m_Bundle->StartFeeding(Device, 0, 0), 1);
    ASSERT_TRUE(m_Host.WaitForCount("FeedingStopped", 1));
    EXPECT_EQ(m_Host.Calls("FeedingStopped")[0].second, 1) << "MainHopperEmpty";
    ASSERT_TRUE(m_Host.Drain());
    EXPECT_EQ(m_Host.Count("ItemFinished"), 3u);
    Shutdown();
}

TEST_F(SimScannerTest, ShutdownWhileFeedingEndsEveryThread) {
    Start("FeedIntervalMs=5\n");
    ASSERT_EQ(m_Bundle->StartFeeding(Device, 0, 0), 1);
    ASSERT_TRUE(m_Host.WaitForCount("ItemFinished", 2));
    EXPECT_EQ(m_Bundle->StopFeeding(Device), 1);
    ASSERT_TRUE(m_Host.WaitForCount("FeedingStopped", 1));
    EXPECT_EQ(m_Host.Calls("FeedingStopped")[0].second, 4) << "FeedStopRequested";
    ASSERT_EQ(m_Bundle->StartFeeding(Device, 0, 0), 1);
    ASSERT_TRUE(m_Host.WaitForCount("NewItem", m_Host.Count("NewItem") + 1));
    Shutdown(); // the device's and the message thread end; unloading then finds nothing running
    const size_t finished = m_Host.Count("ItemFinished");
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(m_Host.Count("ItemFinished"), finished);
}

// The settings file is outside input: every value is brought into a range in which the device
// and its pictures work (a serial number near the 32-bit limit overflowed the picture's drawing),
// and each correction is logged.
TEST_F(SimScannerTest, SettingsOutOfRangeAreBoundedAndLogged) {
    const std::string longText(65, 'c');
    Start("SerialNumber=" + longText + "\nPocketCount=1000\nRejectPocket=-3\nFeedIntervalMs=-5\n"
          "PocketDecisionTimeoutMs=9999999\nItemsInHopper=2000000\n"
          "[CodeLine]\nSerialStart=2147483000\nTemplate=" + longText + "\n[Faults]\nJamAtItem=-1\n");
    const char* corrections[] = {
        "Warning: SimDevice.ini [Device] SerialNumber: a text of 65 characters cannot be taken, SIM0000001 is used",
        "Warning: SimDevice.ini [Device] ItemsInHopper: 2000000 cannot be taken, 1000000 is used",
        "Warning: SimDevice.ini [Device] FeedIntervalMs: -5 cannot be taken, 0 is used",
        "Warning: SimDevice.ini [Device] PocketDecisionTimeoutMs: 9999999 cannot be taken, 600000 is used",
        "Warning: SimDevice.ini [Device] PocketCount: 1000 cannot be taken, 32 is used",
        "Warning: SimDevice.ini [Device] RejectPocket: -3 cannot be taken, 1 is used",
        ("Warning: SimDevice.ini [CodeLine] Template: a text of 65 characters cannot be taken, "
         "c{serial}c d021000021d 123456789c is used"),
        "Warning: SimDevice.ini [CodeLine] SerialStart: 2147483000 cannot be taken, 999999999 is used",
        "Warning: SimDevice.ini [Faults] JamAtItem: -1 cannot be taken, 0 is used",
    };
    for (const char* line : corrections)
        EXPECT_TRUE(HasRecord(line)) << line << "\n" << RecordsWith("SimDevice.ini");

    ASSERT_EQ(m_Bundle->StartFeeding(Device, 0, 3), 1);
    ASSERT_TRUE(m_Host.WaitForCount("FeedingStopped", 1));
    ASSERT_TRUE(m_Host.Drain());
    std::vector<HostCall> upstream = m_Host.Calls("EndOfUpstreamData");
    ASSERT_EQ(upstream.size(), 3u);
    EXPECT_EQ(Value(upstream[0].xml, "/ItemUpstreamData/MICR1"), "c999999999c d021000021d 123456789c");
    EXPECT_EQ(Value(upstream[2].xml, "/ItemUpstreamData/MICR1"), "c1000000001c d021000021d 123456789c");
    EXPECT_EQ(m_Host.Count("NewImage"), 12u) << "every picture drawn";
    EXPECT_EQ(Items("ItemFinished", "/ItemFinishedData/ItemNumber"), Range(1, 3));

    char* text = nullptr;
    ASSERT_EQ(m_Bundle->GetDeviceConfiguration(Device, &text), 1);
    const std::string configuration = m_Bundle->Take(text);
    EXPECT_EQ(Value(configuration, "/DeviceConfiguration/General/SerialNumber"), "SIM0000001");
    EXPECT_EQ(Value(configuration, "/DeviceConfiguration/General/PocketCount"), "32");
    EXPECT_EQ(Value(configuration, "/DeviceConfiguration/General/HardwareRejectPocket"), "1");
    EXPECT_EQ(Value(configuration, "/DeviceConfiguration/MainHopper/FeederLimit"), "1000000");
    Shutdown();
}

TEST_F(SimScannerTest, DescribesItsDevice) {
    Start("SerialNumber=SIM42\nPocketCount=3\n");
    char* text = nullptr;
    ASSERT_EQ(m_Bundle->GetDeviceConfiguration(Device, &text), 1);
    std::string configuration = m_Bundle->Take(text);
    EXPECT_EQ(Value(configuration, "/DeviceConfiguration/General/SerialNumber"), "SIM42");
    EXPECT_EQ(Value(configuration, "/DeviceConfiguration/General/PocketCount"), "3");
    EXPECT_EQ(Value(configuration, "/DeviceConfiguration/General/MicrReaderCount"), "1");
    ASSERT_EQ(m_Bundle->GetAPIVersion(&text), 1);
    EXPECT_EQ(m_Bundle->Take(text), "4.0.0 - 4.0.0");
    EXPECT_EQ(m_Host.Calls("PluginInitializationComplete").at(0).first, 0) << "initialised without errors";
    Shutdown();
}

} // namespace
} // namespace pellix::test
