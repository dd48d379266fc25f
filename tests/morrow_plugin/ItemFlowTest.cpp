// Items from the scripted plug-in core's scan thread to the host: each item's calls in order and
// from its own document, the batch's one FeedingStopped after its last item, and shut-down while
// sides still arrive.

#include "MorrowTestSupport.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace pellix::test::morrow {
namespace {

using namespace std::chrono_literals;

const std::vector<std::string> kFrontBitonal = {"OptionalDevices/NeedImaging=True", "OptionalDevices/NeedFrontImage1=True"};
const std::vector<std::string> kBothBitonal = {"OptionalDevices/NeedImaging=True", "OptionalDevices/NeedFrontImage1=True",
                                               "OptionalDevices/NeedRearImage1=True"};

std::string Bytes(const HostCall& call) { return std::string(call.bytes.begin(), call.bytes.end()); }

class MorrowItemFlow : public MorrowBundleTest {
protected:
    // The calls from `from` on, as "Name" or "Name(first)" for the item, stop and image calls.
    std::vector<std::string> Sequence(size_t from = 0) const {
        std::vector<std::string> out;
        const std::vector<HostCall> calls = m_Host.Calls();
        for (size_t i = from; i < calls.size(); ++i) {
            const HostCall& c = calls[i];
            if (c.name == "NewItem" || c.name == "FeedingStopped")
                out.push_back(c.name + "(" + std::to_string(c.name == "NewItem" ? c.first : c.second) + ")");
            else if (c.name == "NewImage")
                out.push_back("NewImage(" + Value(c.xml, "/NewImage/Side") + " " + Value(c.xml, "/NewImage/ColorType") + " " +
                              Bytes(c).substr(0, 5) + ")");
            else if (c.name == "EndOfUpstreamData" || c.name == "ItemFinished" || c.name == "DeviceIsIdle" ||
                     c.name == "StartedExceptionHandling")
                out.push_back(c.name);
        }
        return out;
    }
    bool WaitFor(const std::string& name, size_t count = 1) { return m_Host.WaitForCount(name, count, 10s); }
    // Until the scripted core's scan thread has ended and the host has handled what it got.
    bool WaitScanEnded() {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (m_Core.Do("running") != 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        return m_Core.Do("running") == 0 && m_Host.Drain();
    }
};

TEST_F(MorrowItemFlow, SimplexItemsCarryTheirOwnImageAndTheTranslatedCodeLineThenTheBatchEnds) {
    Ready(kFrontBitonal);
    for (int i = 1; i <= 3; ++i)
        m_Core.Do("side " + std::to_string(i % 2) + " 1 3000 DOC" + std::to_string(i) + "F <123<:4.5;=?@:");
    m_Core.Do("end 6");
    const size_t from = m_Host.Calls().size();
    ASSERT_EQ(m_Bundle->StartFeeding(m_DeviceId.c_str(), 0, 0), 1);
    ASSERT_TRUE(WaitFor("DeviceIsIdle", 2)) << RecordsWith("ERROR");
    std::vector<std::string> expected;
    for (int i = 1; i <= 3; ++i)
        expected.insert(expected.end(), {"NewItem(" + std::to_string(i) + ")", "NewImage(Front Bitonal DOC" + std::to_string(i) + "F)",
                                         "EndOfUpstreamData", "ItemFinished"});
    expected.insert(expected.end(), {"FeedingStopped(1)", "DeviceIsIdle"});
    EXPECT_EQ(Sequence(from), expected) << "simplex files every side as front; the hopper ran empty";
    const std::vector<HostCall> upstream = m_Host.Calls("EndOfUpstreamData");
    ASSERT_EQ(upstream.size(), 3u);
    EXPECT_EQ(Value(upstream[0].xml, "/ItemUpstreamData/ItemNumber"), "1");
    EXPECT_EQ(Value(upstream[0].xml, "/ItemUpstreamData/MICR1"), "c123cd4 5b-!!d");
    EXPECT_EQ(Value(upstream[0].xml, "/ItemUpstreamData/OCR1"), "");
    const std::vector<HostCall> finished = m_Host.Calls("ItemFinished");
    EXPECT_EQ(Value(finished[2].xml, "/ItemFinishedData/ItemNumber"), "3");
    EXPECT_EQ(Value(finished[2].xml, "/ItemFinishedData/ItemState"), "PellixItemInPocket");
    EXPECT_EQ(Value(finished[2].xml, "/ItemFinishedData/ItemState#"), "2");
    const std::vector<HostCall> images = m_Host.Calls("NewImage");
    EXPECT_EQ(images[1].first, 3000);
    EXPECT_EQ(Bytes(images[1]).substr(0, 12), "DOC2FDOC2FDO");
    EXPECT_EQ(Value(images[1].xml, "/NewImage/Side#"), "0");
    EXPECT_EQ(Value(images[1].xml, "/NewImage/ColorType#"), "0");
    EXPECT_EQ(m_Core.Do("live"), 1) << "only the current item's side is still held";
}

// The scan callback's log: each handed-over item set and each post, with its parameter.
TEST_F(MorrowItemFlow, TheScanCallbackLogsEachItemSetAndEachPost) {
    Ready(kFrontBitonal);
    m_Core.Do("side 0 1 64 A");
    m_Core.Do("side 0 1 64 B");
    m_Core.Do("end 6");
    ASSERT_EQ(m_Bundle->StartFeeding(m_DeviceId.c_str(), 0, 0), 1);
    ASSERT_TRUE(WaitFor("DeviceIsIdle", 2)) << RecordsWith("ERROR");
    ASSERT_TRUE(WaitScanEnded());
    EXPECT_EQ(CountRecords("MSGWPID_SCANNEDIMAGES"), 2u) << RecordsWith("MSGWPID");
    for (const char* text : {"PutMessage(UM_DoNewItem, 0) start", "PutMessage(UM_DoNewItem, 0) end",
                             "PutMessage(UM_DoNewItem, 1) start", "PutMessage(UM_DoNewItem, 1) end",
                             "PutMessage(UM_DoStartedExceptionHandling, 6) start",
                             "PutMessage(UM_DoStartedExceptionHandling, 6) end"})
        EXPECT_TRUE(HasRecord(text)) << text;
}

// Duplex: the wanted images in table order, each from its own document; a wanted kind the document
// lacks comes with no bytes; colour is not sent when grey is wanted.
TEST_F(MorrowItemFlow, DuplexItemsSendTheWantedImagesInTableOrderFromTheirOwnDocument) {
    Ready({"OptionalDevices/NeedImaging=True", "OptionalDevices/NeedFrontImage1=True", "OptionalDevices/NeedRearImage1=True",
           "OptionalDevices/NeedFrontImage2=True", "OptionalDevices/NeedRearImage3=True"});
    for (int i = 1; i <= 2; ++i) {
        m_Core.Do("side 0 1 2000 D" + std::to_string(i) + "FBW <" + std::to_string(i) + "<");
        m_Core.Do("side 1 1 1500 D" + std::to_string(i) + "RBW");
    }
    m_Core.Do("end 1");
    const size_t from = m_Host.Calls().size();
    ASSERT_EQ(m_Bundle->StartFeeding(m_DeviceId.c_str(), 0, 2), 1);
    ASSERT_TRUE(WaitFor("DeviceIsIdle", 2));
    std::vector<std::string> expected;
    for (const char* n : {"1", "2"})
        expected.insert(expected.end(), {std::string("NewItem(") + n + ")", std::string("NewImage(Front Bitonal D") + n + "FBW)",
                                         std::string("NewImage(Rear Bitonal D") + n + "RBW)", "NewImage(Front Grayscale )",
                                         "EndOfUpstreamData", "ItemFinished"});
    expected.insert(expected.end(), {"FeedingStopped(0)", "DeviceIsIdle"});
    EXPECT_EQ(Sequence(from), expected);
    const std::vector<HostCall> images = m_Host.Calls("NewImage");
    EXPECT_EQ(images[2].first, 0) << "a wanted grey image the document lacks";
    EXPECT_EQ(Value(m_Host.Calls("EndOfUpstreamData")[1].xml, "/ItemUpstreamData/MICR1"), "c2c");
}

struct KindCase {
    std::vector<std::string> wanted;
    std::vector<std::string> logged; // the kind names, in the order the images are sent
    std::vector<std::string> missing;
};

// Each image sent is logged by its kind's name first; a wanted kind the document lacks is named
// as missing.
TEST_F(MorrowItemFlow, EachImageSentIsLoggedByItsKindAndAMissingOneIsNamed) {
    Ready(kBothBitonal);
    const std::vector<KindCase> cases = {
        {{"NeedFrontImage1", "NeedRearImage1", "NeedFrontImage2", "NeedRearImage2"},
         {"FrontBWImage", "RearBWImage", "FrontGrayscaleImage", "RearGrayscaleImage"},
         {"RearBWImage", "FrontGrayscaleImage", "RearGrayscaleImage"}},
        {{"NeedFrontImage3", "NeedRearImage3"}, {"FrontColorImage", "RearColorImage"}, {"FrontColorImage"}},
    };
    const std::vector<std::string> names = {"FrontBWImage",    "RearBWImage",    "FrontGrayscaleImage",
                                            "RearGrayscaleImage", "FrontColorImage", "RearColorImage"};
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.logged.front());
        std::vector<std::string> generic = {"OptionalDevices/NeedImaging=True"};
        for (const std::string& flag : c.wanted)
            generic.push_back("OptionalDevices/" + flag + "=True");
        ASSERT_EQ(m_Bundle->PrepareToChangeOptions(m_DeviceId.c_str()), 1);
        ASSERT_TRUE(EnableOptions(generic));
        m_Core.Do("reset");
        m_Core.Do("param 3 1");
        m_Core.Do("side 0 1 64 FBW");
        m_Core.Do("side 1 24 64 RCL");
        m_Core.Do("end 1");
        const size_t items = m_Host.Count("ItemFinished");
        const LogMark mark = Mark();
        ASSERT_EQ(m_Bundle->StartFeeding(m_DeviceId.c_str(), 0, 0), 1);
        ASSERT_TRUE(WaitFor("ItemFinished", items + 1)) << RecordsWith("ERROR");
        ASSERT_TRUE(WaitScanEnded());
        std::vector<std::string> logged;
        for (const std::string& text : mark.TextsSince())
            if (std::find(names.begin(), names.end(), text) != names.end())
                logged.push_back(text);
        EXPECT_EQ(logged, c.logged);
        const std::string item = std::to_string(m_Host.Calls("NewItem").back().first);
        for (const std::string& name : names) {
            const bool missing = std::find(c.missing.begin(), c.missing.end(), name) != c.missing.end();
            EXPECT_EQ(mark.Count("ERROR: Item " + item + " has no " + name + "."), missing ? 1u : 0u) << name;
        }
    }
}

TEST_F(MorrowItemFlow, DuplexSidesAreFiledBySideAndNeverPairedAcrossScans) {
    Ready(kBothBitonal);
    // A rear alone; two fronts in a row (the first is an item of its own); a 16-bit side left out;
    // a front whose rear never comes before the scan ends.
    for (const char* side : {"side 1 1 100 R0", "side 0 1 100 F1", "side 0 1 100 F2", "side 1 1 100 R2", "side 0 16 100 X3",
                             "side 1 1 100 R3", "side 0 1 100 F4"})
        m_Core.Do(side);
    m_Core.Do("end 6");
    const size_t from = m_Host.Calls().size();
    ASSERT_EQ(m_Bundle->StartFeeding(m_DeviceId.c_str(), 0, 0), 1);
    ASSERT_TRUE(WaitFor("DeviceIsIdle", 2));
    const std::vector<std::string> expected = {
        "NewItem(1)", "NewImage(Front Bitonal )", "NewImage(Rear Bitonal R0R0R)", "EndOfUpstreamData", "ItemFinished",
        "NewItem(2)", "NewImage(Front Bitonal F1F1F)", "NewImage(Rear Bitonal )", "EndOfUpstreamData", "ItemFinished",
        "NewItem(3)", "NewImage(Front Bitonal F2F2F)", "NewImage(Rear Bitonal R2R2R)", "EndOfUpstreamData", "ItemFinished",
        "NewItem(4)", "NewImage(Front Bitonal )", "NewImage(Rear Bitonal R3R3R)", "EndOfUpstreamData", "ItemFinished",
        "FeedingStopped(1)", "DeviceIsIdle"};
    EXPECT_EQ(Sequence(from), expected);
    EXPECT_TRUE(HasRecord("ERROR: A side of 16 bits per pixel is left out of its item."));
    EXPECT_TRUE(HasRecord("ERROR: A side waiting for its pair is released: the scan ended before its rear side came."));
    EXPECT_EQ(m_Core.Do("live"), 1) << "the pending front was released; only the current item's rear is held";

    // The next scan starts with nothing pending.
    m_Core.Do("reset");
    m_Core.Do("param 3 1");
    m_Core.Do("side 1 1 100 R5");
    m_Core.Do("end 1");
    ASSERT_EQ(m_Bundle->StartFeeding(m_DeviceId.c_str(), 0, 0), 1);
    ASSERT_TRUE(WaitFor("DeviceIsIdle", 3));
    const std::vector<HostCall> images = m_Host.Calls("NewImage");
    EXPECT_EQ(images[images.size() - 2].first, 0) << "no front from the last scan";
    EXPECT_EQ(m_Host.Calls("NewItem").back().first, 5) << "item numbers go on over batches";
}

enum class Stop { Before, During, Never };

struct BatchCase {
    long code;
    Stop stop;
    int count;
    int source;
};

// The reason the batch reports: a stop asked for, the count reached, manual drop, or the hopper.
int ExpectedReason(const BatchCase& c) {
    if (c.code == 7)
        return c.stop == Stop::Never && c.count == 3 ? 0 : 8;
    if (c.stop != Stop::Never)
        return 4;
    if (c.count == 3 || c.source == 2)
        return 0;
    return 1;
}

TEST_F(MorrowItemFlow, EveryBatchEndsWithOneFeedingStoppedAfterItsLastItem) {
    Ready(kFrontBitonal);
    std::vector<BatchCase> cases;
    for (long code : {1L, 6L, 7L, 0L})
        for (Stop stop : {Stop::Before, Stop::During, Stop::Never})
            for (int count : {0, 3})
                for (int source : {0, 2})
                    cases.push_back({code, stop, count, source});
    int item = 0;
    for (const BatchCase& c : cases) {
        const std::string name = "code " + std::to_string(c.code) + " stop " + std::to_string(int(c.stop)) + " count " +
                                 std::to_string(c.count) + " source " + std::to_string(c.source);
        SCOPED_TRACE(name);
        m_Core.Do("reset");
        m_Core.Do("param 3 0");
        for (int i = 0; i < 3; ++i)
            m_Core.Do("side 0 1 64 I" + std::to_string(i));
        m_Core.Do("end " + std::to_string(c.code));
        m_Core.Do("stopend " + std::to_string(c.code));
        if (c.stop == Stop::Before)
            m_Core.Do("hold 0");
        if (c.stop == Stop::During)
            m_Core.Do("hold 1");
        const size_t from = m_Host.Calls().size();
        const size_t finishedBefore = m_Host.Count("ItemFinished");
        const size_t idleBefore = m_Host.Count("DeviceIsIdle");
        ASSERT_EQ(m_Bundle->StartFeeding(m_DeviceId.c_str(), c.source, c.count), 1);
        if (c.stop == Stop::During) {
            ASSERT_TRUE(WaitFor("ItemFinished", finishedBefore + 1));
        }
        if (c.stop != Stop::Never) {
            ASSERT_EQ(m_Bundle->StopFeeding(m_DeviceId.c_str()), 1);
        }
        if (c.code == 7) {
            ASSERT_TRUE(m_Host.WaitFor([&](const std::vector<HostCall>& calls) {
                return std::any_of(calls.begin() + from, calls.end(),
                                   [](const HostCall& h) { return h.name == "StartedExceptionHandling"; });
            }));
            ASSERT_EQ(m_Bundle->ExceptionProcessed(m_DeviceId.c_str()), 1);
        }
        ASSERT_TRUE(WaitFor("DeviceIsIdle", idleBefore + 1)) << RecordsWith("ERROR");
        ASSERT_TRUE(WaitScanEnded());
        const int items = c.stop == Stop::Never ? 3 : c.stop == Stop::During ? 1 : 0;
        std::vector<std::string> expected;
        for (int i = 0; i < items; ++i)
            expected.insert(expected.end(), {"NewItem(" + std::to_string(++item) + ")",
                                             "NewImage(Front Bitonal I" + std::to_string(i) + "I" + std::to_string(i) + "I)",
                                             "EndOfUpstreamData", "ItemFinished"});
        const int reason = ExpectedReason(c);
        if (c.code == 7 && reason == 0)
            expected.insert(expected.end(), {"FeedingStopped(0)", "DeviceIsIdle", "StartedExceptionHandling"});
        else if (c.code == 7)
            expected.insert(expected.end(), {"StartedExceptionHandling", "FeedingStopped(8)", "DeviceIsIdle"});
        else
            expected.insert(expected.end(), {"FeedingStopped(" + std::to_string(reason) + ")", "DeviceIsIdle"});
        EXPECT_EQ(Sequence(from), expected);
        const std::vector<HostCall> stops = m_Host.Calls("FeedingStopped");
        EXPECT_EQ(stops.back().first, c.source);
    }
}

// Each batch first gives the driver its maximum (0: no limit) and the feeding mode (2 scans the
// paper put in, for manual drop only), then starts the scan.
TEST_F(MorrowItemFlow, EachBatchSetsTheMaximumAndTheFeedingModeBeforeItsScan) {
    Ready(kFrontBitonal);
    struct FeedCase {
        int source, count;
        std::vector<std::string> writes;
    };
    const std::vector<FeedCase> cases = {{0, 0, {"172=0", "14=0"}},       {1, 3, {"172=3", "14=0"}},
                                         {2, 0, {"172=0", "14=2"}},       {2, 7, {"172=7", "14=2"}},
                                         {3, 1, {"172=1", "14=0"}},       {-1, 0, {"172=0", "14=0"}}};
    for (const FeedCase& c : cases) {
        SCOPED_TRACE("source " + std::to_string(c.source) + " count " + std::to_string(c.count));
        m_Core.Do("reset");
        m_Core.Do("param 3 0");
        m_Core.Do("end 6");
        const size_t idle = m_Host.Count("DeviceIsIdle");
        const LogMark mark = Mark();
        ASSERT_EQ(m_Bundle->StartFeeding(m_DeviceId.c_str(), c.source, c.count), 1);
        ASSERT_TRUE(WaitFor("DeviceIsIdle", idle + 1));
        ASSERT_TRUE(WaitScanEnded());
        EXPECT_EQ(Writes(), c.writes);
        const std::vector<std::string> calls = m_Core.Calls();
        const auto start = std::find(calls.begin(), calls.end(), "start_scan()");
        ASSERT_NE(start, calls.end());
        EXPECT_EQ(std::count_if(start, calls.end(), [](const std::string& s) { return s.rfind("msdparset(", 0) == 0; }), 0)
            << "both are set before the scan starts";
        EXPECT_EQ(mark.Count("m_MorrowApi->msdset(MSDP_MAXDOCUMENT, " + std::to_string(c.count) + ")"), 1u);
        EXPECT_EQ(m_Host.Calls("FeedingStopped").back().first, c.source);
    }
}

TEST_F(MorrowItemFlow, AStopWithoutABatchReportsTheStopOnceAtOnce) {
    Ready(kFrontBitonal);
    ASSERT_EQ(m_Bundle->StopFeeding(m_DeviceId.c_str()), 1);
    ASSERT_EQ(m_Bundle->StopFeeding(m_DeviceId.c_str()), 1);
    ASSERT_EQ(m_Host.Count("FeedingStopped"), 1u) << "reported on the caller's thread, once";
    EXPECT_EQ(m_Host.Calls("FeedingStopped")[0].second, 4) << "FeedStopRequested";
    EXPECT_TRUE(HasRecord("StartFeeding() is not called."));
    EXPECT_EQ(m_Bundle->GetDeviceState(m_DeviceId.c_str()), 6) << "DeviceState_Idle";
}

// The application's stop reaches the plug-in while the core's thread is still inside StartFeeding,
// setting the driver up: the scan that then starts is stopped, and the batch ends once, by the
// stop, after everything it scanned.
TEST_F(MorrowItemFlow, AStopWhileTheBatchIsStartingStopsItsScanAndEndsTheBatchOnce) {
    Ready(kFrontBitonal);
    for (const char* held : {"172", "14"}) {
        SCOPED_TRACE(std::string("stopped during the write of ") + held);
        m_Core.Do("reset");
        m_Core.Do("param 3 0");
        for (const char* label : {"A", "B", "C"})
            m_Core.Do(std::string("side 0 1 64 ") + label);
        m_Core.Do("interval 200");
        m_Core.Do("end 1");
        m_Core.Do(std::string("gate ") + held);
        const size_t from = m_Host.Calls().size();
        const size_t idle = m_Host.Count("DeviceIsIdle");
        uint8_t started = 0;
        std::thread start([&] { started = m_Bundle->StartFeeding(m_DeviceId.c_str(), 0, 0); });
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (m_Core.CallsOf(std::string("msdparset(") + held + ",").empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        EXPECT_EQ(m_Bundle->StopFeeding(m_DeviceId.c_str()), 1);
        m_Core.Do("go");
        start.join();
        EXPECT_EQ(started, 1);
        ASSERT_TRUE(WaitFor("DeviceIsIdle", idle + 1)) << RecordsWith("ERROR");
        ASSERT_TRUE(WaitScanEnded());
        const std::vector<std::string> sequence = Sequence(from);
        ASSERT_FALSE(sequence.empty());
        EXPECT_EQ(sequence.back(), "DeviceIsIdle");
        EXPECT_EQ(std::count(sequence.begin(), sequence.end(), "FeedingStopped(4)"), 1) << "FeedStopRequested, once";
        EXPECT_EQ(std::count_if(sequence.begin(), sequence.end(), [](const std::string& s) { return s.rfind("FeedingStopped", 0) == 0; }),
                  1);
        EXPECT_LT(m_Core.Do("delivered"), 3) << "the scan was stopped";
    }
}

// A repeated end message: the batch end is reported once; a fault code twice.
TEST_F(MorrowItemFlow, ARepeatedEndMessageEndsTheBatchOnce) {
    Ready(kFrontBitonal);
    m_Core.Do("side 0 1 64 A");
    m_Core.Do("end 6 6");
    ASSERT_EQ(m_Bundle->StartFeeding(m_DeviceId.c_str(), 0, 0), 1);
    ASSERT_TRUE(WaitFor("DeviceIsIdle", 2));
    ASSERT_TRUE(WaitScanEnded());
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (CountRecords("<- PluginMain::DoStartedExceptionHandling(6) returned true") < 2 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(CountRecords("<- PluginMain::DoStartedExceptionHandling(6) returned true"), 2u)
        << RecordsWith("DoStartedExceptionHandling");
    ASSERT_TRUE(m_Host.Drain());
    EXPECT_EQ(m_Host.Count("FeedingStopped"), 1u);
}

// A fault end message that comes twice is reported twice; it ends no batch by itself.
TEST_F(MorrowItemFlow, ARepeatedFaultEndIsReportedAsAnExceptionTwice) {
    Ready(kFrontBitonal);
    m_Core.Do("side 0 1 64 A");
    m_Core.Do("end 7 7");
    ASSERT_EQ(m_Bundle->StartFeeding(m_DeviceId.c_str(), 0, 0), 1);
    ASSERT_TRUE(WaitFor("StartedExceptionHandling", 2));
    ASSERT_TRUE(WaitScanEnded());
    for (const HostCall& call : m_Host.Calls("StartedExceptionHandling"))
        EXPECT_EQ(Value(call.xml, "/Exception/OEM_Error/Name"), "MSD_JAM");
    EXPECT_EQ(m_Host.Count("StartedExceptionHandling"), 2u);
    EXPECT_EQ(m_Host.Count("FeedingStopped"), 0u);
    EXPECT_EQ(m_Host.Count("ItemFinished"), 1u);
}

// A scan that cannot start powers the scanner down and reports the code; once the core has
// processed the exception, the unpowered scanner reads as gone and the plug-in asks to be
// disconnected.
TEST_F(MorrowItemFlow, AScanThatCannotStartIsAnExceptionAndThenADisconnection) {
    Ready(kFrontBitonal);
    m_Core.Do("start 16");
    ASSERT_EQ(m_Bundle->StartFeeding(m_DeviceId.c_str(), 0, 0), 1);
    ASSERT_TRUE(WaitFor("StartedExceptionHandling"));
    const std::string xml = m_Host.Calls("StartedExceptionHandling")[0].xml;
    EXPECT_EQ(Value(xml, "/Exception/OEM_Error/Name"), "MSD_NOTREADY");
    EXPECT_EQ(m_Core.CallsOf("powerdown()").size(), 1u);
    uint8_t cleared = 0;
    char* text = nullptr;
    ASSERT_EQ(m_Bundle->ExceptionProcessing(m_DeviceId.c_str(), &cleared, &text), 1);
    m_Bundle->Take(text);
    EXPECT_EQ(cleared, 1) << "status 27 while unpowered counts as cleared";
    ASSERT_EQ(m_Bundle->ExceptionProcessed(m_DeviceId.c_str()), 1);
    ASSERT_TRUE(WaitFor("RequestPluginDisconnect"));
    EXPECT_EQ(m_Host.Count("EndedExceptionHandling"), 1u);
    EXPECT_EQ(m_Host.Count("FeedingStopped"), 0u);
    EXPECT_TRUE(HasRecord("scanner is disconnected."));
}

TEST_F(MorrowItemFlow, AFourthItemAfterTheCountIsReachedIsStillReported) {
    Ready(kFrontBitonal);
    for (int i = 0; i < 4; ++i)
        m_Core.Do("side 0 1 64 N" + std::to_string(i));
    m_Core.Do("end 1");
    ASSERT_EQ(m_Bundle->StartFeeding(m_DeviceId.c_str(), 0, 3), 1);
    ASSERT_TRUE(WaitFor("ItemFinished", 4));
    ASSERT_TRUE(WaitScanEnded());
    const std::vector<std::string> sequence = Sequence();
    EXPECT_EQ(m_Host.Count("FeedingStopped"), 1u);
    const auto stop = std::find(sequence.begin(), sequence.end(), "FeedingStopped(0)");
    ASSERT_NE(stop, sequence.end());
    EXPECT_EQ(*(stop - 1), "ItemFinished");
    EXPECT_EQ(std::count(stop, sequence.end(), "NewItem(4)"), 1) << "the fourth comes after the batch's end";
}

// The next batch starts while the last scan still runs: the scan's end, which comes while the
// next one starts, does not end the next batch.
TEST_F(MorrowItemFlow, TheEndOfAnEarlierScanDoesNotEndTheNextBatch) {
    Ready(kFrontBitonal);
    m_Core.Do("side 0 1 64 FIRST");
    m_Core.Do("endpause 5000");
    ASSERT_EQ(m_Bundle->StartFeeding(m_DeviceId.c_str(), 0, 1), 1);
    ASSERT_TRUE(WaitFor("DeviceIsIdle", 2)) << "the count was reached";
    m_Core.Do("reset");
    m_Core.Do("param 3 0");
    m_Core.Do("side 0 1 64 SECOND");
    m_Core.Do("side 0 1 64 THIRD");
    m_Core.Do("end 6");
    const size_t from = m_Host.Calls().size();
    ASSERT_EQ(m_Bundle->StartFeeding(m_DeviceId.c_str(), 0, 0), 1);
    ASSERT_TRUE(WaitFor("DeviceIsIdle", 3));
    EXPECT_EQ(Sequence(from), (std::vector<std::string>{"NewItem(2)", "NewImage(Front Bitonal SECON)", "EndOfUpstreamData",
                                                        "ItemFinished", "NewItem(3)", "NewImage(Front Bitonal THIRD)",
                                                        "EndOfUpstreamData", "ItemFinished", "FeedingStopped(1)",
                                                        "DeviceIsIdle"}));
    EXPECT_TRUE(HasRecord("ERROR: The end (1) of an earlier scan came after the next batch began."));
}

// The last scan, stopped by the next batch's start, ends with a fault: the fault is reported, and
// the end of its exception handling does not end the next batch, which ends with its own last item.
TEST_F(MorrowItemFlow, TheEndOfAnEarlierScansExceptionDoesNotEndTheNextBatch) {
    Ready(kFrontBitonal);
    m_Core.Do("side 0 1 64 FIRST");
    m_Core.Do("endpause 5000");
    m_Core.Do("stopend 7");
    ASSERT_EQ(m_Bundle->StartFeeding(m_DeviceId.c_str(), 0, 1), 1);
    ASSERT_TRUE(WaitFor("DeviceIsIdle", 2)) << "the count was reached";
    m_Core.Do("reset");
    m_Core.Do("param 3 0");
    m_Core.Do("side 0 1 64 SECOND");
    m_Core.Do("side 0 1 64 THIRD");
    m_Core.Do("hold 1");
    m_Core.Do("end 6");
    const size_t from = m_Host.Calls().size();
    ASSERT_EQ(m_Bundle->StartFeeding(m_DeviceId.c_str(), 0, 0), 1);
    ASSERT_TRUE(WaitFor("StartedExceptionHandling"));
    EXPECT_EQ(Value(m_Host.Calls("StartedExceptionHandling")[0].xml, "/Exception/OEM_Error/Name"), "MSD_JAM");
    ASSERT_TRUE(WaitFor("ItemFinished", 2));
    ASSERT_EQ(m_Bundle->ExceptionProcessed(m_DeviceId.c_str()), 1);
    ASSERT_TRUE(WaitFor("EndedExceptionHandling"));
    ASSERT_TRUE(m_Host.Drain());
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (CountRecords("<- PluginMain::DoEndedExceptionHandling() returned true") == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(m_Host.Count("FeedingStopped"), 1u) << "the running batch is not ended by the earlier scan's fault";
    m_Core.Do("go");
    ASSERT_TRUE(WaitScanEnded());
    ASSERT_TRUE(WaitFor("DeviceIsIdle", 3));
    EXPECT_EQ(Sequence(from), (std::vector<std::string>{"StartedExceptionHandling", "NewItem(2)", "NewImage(Front Bitonal SECON)",
                                                        "EndOfUpstreamData", "ItemFinished", "NewItem(3)",
                                                        "NewImage(Front Bitonal THIRD)", "EndOfUpstreamData", "ItemFinished",
                                                        "FeedingStopped(1)", "DeviceIsIdle"}));
}

// The next batch starts while the last scan still hands over the document that was in its track:
// that item is reported, but it does not count for the next batch, whose end follows its own item.
TEST_F(MorrowItemFlow, ALateItemOfTheLastScanDoesNotCountForTheNextBatch) {
    Ready(kFrontBitonal);
    m_Core.Do("side 0 1 64 FIRST");
    m_Core.Do("stopside 0 1 64 LATE");
    m_Core.Do("endpause 5000");
    ASSERT_EQ(m_Bundle->StartFeeding(m_DeviceId.c_str(), 0, 1), 1);
    ASSERT_TRUE(WaitFor("DeviceIsIdle", 2)) << "the count was reached";
    m_Core.Do("reset");
    m_Core.Do("param 3 0");
    m_Core.Do("side 0 1 64 NEXT");
    m_Core.Do("end 1");
    const size_t from = m_Host.Calls().size();
    ASSERT_EQ(m_Bundle->StartFeeding(m_DeviceId.c_str(), 0, 1), 1);
    ASSERT_TRUE(WaitFor("ItemFinished", 3)) << RecordsWith("ERROR");
    ASSERT_TRUE(WaitScanEnded());
    ASSERT_TRUE(WaitFor("DeviceIsIdle", 3));
    EXPECT_EQ(Sequence(from), (std::vector<std::string>{"NewItem(2)", "NewImage(Front Bitonal LATEL)", "EndOfUpstreamData",
                                                        "ItemFinished", "NewItem(3)", "NewImage(Front Bitonal NEXTN)",
                                                        "EndOfUpstreamData", "ItemFinished", "FeedingStopped(0)",
                                                        "DeviceIsIdle"}));
    EXPECT_EQ(m_Host.Count("FeedingStopped"), 2u);
}

// A second InitializePlugin binds the plug-in core anew: what the first binding scanned is
// released, item numbers start again at 1 and the next batch's items reach the host.
TEST_F(MorrowItemFlow, InitializingAgainReleasesTheLastItemAndReportsTheNextBatch) {
    Ready(kFrontBitonal);
    m_Core.Do("side 0 1 64 OLD");
    m_Core.Do("end 6");
    ASSERT_EQ(m_Bundle->StartFeeding(m_DeviceId.c_str(), 0, 0), 1);
    ASSERT_TRUE(WaitFor("DeviceIsIdle", 2));
    ASSERT_TRUE(WaitScanEnded());
    ASSERT_EQ(m_Core.Do("live"), 1) << "the current item's side is held";
    ASSERT_TRUE(Initialize());
    EXPECT_EQ(m_Core.Do("live"), 0) << "released with the first binding";
    ASSERT_EQ(m_Bundle->InitializeDevices(), 1);
    ASSERT_TRUE(EnableOptions(kFrontBitonal));
    m_Core.Do("reset");
    m_Core.Do("param 3 0");
    m_Core.Do("side 0 1 64 NEW");
    m_Core.Do("end 6");
    const size_t from = m_Host.Calls().size();
    const size_t idle = m_Host.Count("DeviceIsIdle");
    ASSERT_EQ(m_Bundle->StartFeeding(m_DeviceId.c_str(), 0, 0), 1);
    ASSERT_TRUE(WaitFor("DeviceIsIdle", idle + 1)) << RecordsWith("ERROR");
    EXPECT_EQ(Sequence(from), (std::vector<std::string>{"NewItem(1)", "NewImage(Front Bitonal NEWNE)", "EndOfUpstreamData",
                                                        "ItemFinished", "FeedingStopped(1)", "DeviceIsIdle"}));
}

// A second InitializePlugin while the first binding still hands sides over: what the old scan
// reports while it is taken down keeps the old numbering, and the new binding's first item is 1.
TEST_F(MorrowItemFlow, InitializingAgainWhileSidesArriveNumbersTheNextBatchFromOne) {
    Ready(kFrontBitonal);
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        m_Core.Do("reset");
        m_Core.Do("param 3 0");
        m_Core.Do("side 0 1 64 OLD");
        m_Core.Do("endless");
        ASSERT_EQ(m_Bundle->StartFeeding(m_DeviceId.c_str(), 0, 0), 1);
        ASSERT_TRUE(WaitFor("ItemFinished", m_Host.Count("ItemFinished") + 20));
        ASSERT_TRUE(Initialize());
        ASSERT_TRUE(m_Host.Drain());
        const size_t before = m_Host.Count("NewItem");
        ASSERT_EQ(m_Bundle->InitializeDevices(), 1);
        ASSERT_TRUE(EnableOptions(kFrontBitonal));
        m_Core.Do("reset");
        m_Core.Do("param 3 0");
        m_Core.Do("side 0 1 64 NEW");
        m_Core.Do("end 6");
        const size_t idle = m_Host.Count("DeviceIsIdle");
        ASSERT_EQ(m_Bundle->StartFeeding(m_DeviceId.c_str(), 0, 0), 1);
        ASSERT_TRUE(WaitFor("DeviceIsIdle", idle + 1)) << RecordsWith("ERROR");
        const std::vector<HostCall> items = m_Host.Calls("NewItem");
        ASSERT_EQ(items.size(), before + 1);
        EXPECT_EQ(items.back().first, 1);
        EXPECT_EQ(Bytes(m_Host.Calls("NewImage").back()).substr(0, 3), "NEW");
    }
}

// Shut-down while the scan thread still hands sides over: it returns soon, leaves no thread of the
// plug-in or its core, and every side is released before the core's library is closed.
TEST_F(MorrowItemFlow, ShuttingDownWhileSidesArriveReturnsPromptlyAndLeavesNothingBehind) {
    const size_t baseline = tolvan::BaselineThreadCount();
    Ready(kBothBitonal);
    m_Core.Do("side 0 1 30000 F");
    m_Core.Do("side 1 1 30000 R");
    m_Core.Do("endless");
    m_Core.Do("interval 1");
    ASSERT_EQ(m_Bundle->StartFeeding(m_DeviceId.c_str(), 0, 0), 1);
    ASSERT_TRUE(WaitFor("ItemFinished", 5));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(m_Bundle->ShutdownPlugin(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(m_Core.Do("running"), 0);
    EXPECT_EQ(m_Core.Do("live"), 0) << "every side released";
    EXPECT_GE(m_Core.Do("delivered"), 10);
    EXPECT_EQ(m_Bundle->DeInitializeDll(), 1);
    m_Host.Drain();
    m_Bundle->Unload();
    m_Finished = true;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (tolvan::ThreadCount() > baseline + 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_LE(tolvan::ThreadCount(), baseline + 1) << "the host's own reaction thread may remain";
}

} // namespace
} // namespace pellix::test::morrow
