// Feeding through the bundle's entry points, with a host that answers as the core does: the
// item hand-shake, the ends of a feed request by source and result, batch scanning ahead, the
// double-feed decision, sorting by the PC, exceptions during a run, the ManualDrop timer, and the
// bounds of every wait.

#include "BrenmarBundleFixture.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <functional>
#include <sstream>
#include <thread>

namespace pellix::test::brenmar {
namespace {

using namespace std::chrono_literals;

const std::vector<std::string> Imaging = {"OptionalDevices/NeedImaging=true", "OptionalDevices/NeedFrontImage1=true",
                                          "OptionalDevices/NeedRearImage1=true"};

class BrenmarFeeding : public BrenmarBundleTest {
protected:
    void TearDown() override {
        unsetenv("PELLIX_BRENMAR_TIME_SCALE");
        BrenmarBundleTest::TearDown();
    }

    // The bundle connected to the double as `script` sets it up, options enabled, and the host
    // answering NewItem, the upstream data and exceptions as the core does.
    void Start(const std::vector<std::string>& script, const std::vector<std::string>& generic = Imaging,
               const std::vector<std::string>& unique = {}, Driver driver = Driver::Exported) {
        Prepare(driver);
        for (const std::string& line : script)
            ASSERT_EQ(m_Double.Do(line), 0) << line;
        Connect();
        DeviceConfiguration();
        ASSERT_TRUE(EnableOptions(OptionsDocument("GenericOptions", generic),
                                  OptionsDocument("UniqueOptions", unique.empty() ? std::vector<std::string>{"Misc/UseBatchMode=false"} : unique)));
        m_Host.Drain();
        m_Host.ClearCalls();
        m_Double.Do("clear");
        m_Host.SetReaction([this](const HostCall& call) { React(call); });
    }
    void React(const HostCall& call) {
        if (m_Extra)
            m_Extra(call);
        if (!m_Answering)
            return;
        const char* id = m_DeviceId.c_str();
        if (call.name == "NewItem") {
            m_Bundle->ItemCreated(id, call.first);
        } else if (call.name == "EndOfUpstreamData" && m_AnswerUpstream) {
            const std::string xml = "<ItemProcessInstructions>\n  <TargetLogicalPocket>" + std::to_string(m_Pocket) +
                                    "</TargetLogicalPocket>\n</ItemProcessInstructions>\n";
            m_Bundle->ProcessItem(id, xml.c_str());
        } else if (call.name == "StartedExceptionHandling") {
            m_Bundle->ExceptionProcessed(id);
        }
    }
    bool Feed(int source, int count) { return m_Bundle->StartFeeding(m_DeviceId.c_str(), source, count) == 1; }
    // The request's end, and the device-idle reports that follow it.
    bool Stopped(size_t idle = 2) {
        return m_Host.WaitForCount("FeedingStopped", 1) && m_Host.WaitForCount("DeviceIsIdle", idle) && m_Host.Drain();
    }
    // Polls `done` until it holds; false after `limit`.
    static bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }
    // The host's calls of the run as short lines.
    std::vector<std::string> Trace() const {
        std::vector<std::string> lines;
        for (const HostCall& call : m_Host.Calls()) {
            const std::string& n = call.name;
            if (n == "NewItem")
                lines.push_back("NewItem " + std::to_string(call.first));
            else if (n == "NewImage")
                lines.push_back("NewImage " + Value(call.xml, "/NewImage/ItemNumber") + " " +
                                Value(call.xml, "/NewImage/Side") + " " + Value(call.xml, "/NewImage/ColorType"));
            else if (n == "EndOfUpstreamData")
                lines.push_back("EndOfUpstreamData " + Value(call.xml, "/ItemUpstreamData/ItemNumber") + " " +
                                Value(call.xml, "/ItemUpstreamData/MICR1"));
            else if (n == "ItemFinished")
                lines.push_back("ItemFinished " + Value(call.xml, "/ItemFinishedData/ItemNumber") + " " +
                                Value(call.xml, "/ItemFinishedData/ItemState"));
            else if (n == "FeedingStopped")
                lines.push_back("FeedingStopped " + std::to_string(call.first) + " " + std::to_string(call.second));
            else if (n == "SendPassThroughMessage")
                lines.push_back("PassThrough " + Value(call.xml, "/PassThroughEvent/EventName") +
                                Value(call.xml, "/ItemData/ItemNumber") + Value(call.xml, "/PassThroughReturn/Return"));
            else if (n == "StartedExceptionHandling")
                lines.push_back("Exception " + Value(call.xml, "/Exception/OEM_Error/Number"));
            else if (n == "DeviceIsIdle" || n == "EndedExceptionHandling" || n == "RequestPluginDisconnect")
                lines.push_back(n);
        }
        return lines;
    }
    static std::vector<std::string> Item(int n, const std::string& micr, bool images = true) {
        const std::string i = std::to_string(n);
        std::vector<std::string> lines = {"NewItem " + i};
        if (images)
            lines.insert(lines.end(), {"NewImage " + i + " Front Bitonal", "NewImage " + i + " Rear Bitonal"});
        lines.insert(lines.end(), {"EndOfUpstreamData " + i + " " + micr, "ItemFinished " + i + " PellixItemInPocket"});
        return lines;
    }
    static std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    }
    std::string Pass(const std::string& method, const std::vector<std::string>& args = {}, int count = -1) {
        std::string xml = "<PassThroughCall>\n  <Method>" + method + "</Method>\n  <NumberOfArgs>" +
                          std::to_string(count < 0 ? static_cast<int>(args.size()) : count) + "</NumberOfArgs>\n";
        for (size_t i = 0; i < args.size(); ++i)
            xml += "  <Arg" + std::to_string(i + 1) + ">" + args[i] + "</Arg" + std::to_string(i + 1) + ">\n";
        xml += "</PassThroughCall>\n";
        const size_t before = m_Host.Count("SendPassThroughMessage");
        m_Bundle->ReceivePassThroughMessage(m_DeviceId.c_str(), xml.c_str());
        const std::vector<HostCall> calls = m_Host.Calls("SendPassThroughMessage");
        for (size_t i = before; i < calls.size(); ++i)
            if (calls[i].xml.find("<PassThroughReturn>") != std::string::npos)
                return Value(calls[i].xml, "/PassThroughReturn/Return");
        return "(no reply)";
    }

    std::atomic<bool> m_Answering{true};
    std::atomic<bool> m_AnswerUpstream{true};
    std::atomic<int> m_Pocket{1};
    std::function<void(const HostCall&)> m_Extra;
};

const std::string Micr = ";0001;<021000021<:123:";
const std::string Translated = "b0001bc021000021cd123d";

TEST_F(BrenmarFeeding, ThreeItemsWalkTheHandShakeAndTheFourthTurnEndsTheRequest) {
    Start({"status 1", "scan 0 " + Micr, "scan 0 " + Micr, "scan 0 " + Micr, "image 0 tiff 900", "image 1 tiff 800"});
    ASSERT_TRUE(Feed(0, 3));
    ASSERT_TRUE(Stopped());
    EXPECT_EQ(Trace(), Joined({Item(1, Translated), Item(2, Translated), Item(3, Translated),
                                {"FeedingStopped 0 0", "DeviceIsIdle", "DeviceIsIdle"}}));
    EXPECT_EQ(m_Double.CallsOf("BRMScan(").size(), 3u);
    // The feeding thread calls no host callback: every one comes on another thread.
    const std::string threads = m_Double.Threads();
    const size_t scan = threads.find("BRMScan(");
    ASSERT_NE(scan, std::string::npos);
    const std::string scanner = threads.substr(threads.find('@', scan) + 1, threads.find('\n', scan) - threads.find('@', scan) - 1);
    for (const HostCall& call : m_Host.Calls()) {
        std::ostringstream id;
        id << call.thread;
        EXPECT_NE(id.str(), scanner) << call.name;
    }
    EXPECT_TRUE(HasRecord("Waiting for m_hNewItemEventFired..."));
    EXPECT_TRUE(HasRecord("Reset m_setItemOutputEventFired"));
}

// The request's source, the scan's result and the reason reported.
struct FeederEnd {
    int source, result, reason;
};

class BrenmarFeederEnd : public BrenmarFeeding, public ::testing::WithParamInterface<FeederEnd> {};

TEST_P(BrenmarFeederEnd, EndsTheRequestWithItsReason) {
    const FeederEnd c = GetParam();
    // A card is one item: its feeder is found empty at the first scan.
    const bool card = c.source == 3;
    std::vector<std::string> script = {"status 1", "scan " + std::to_string(c.result)};
    if (!card)
        script.insert(script.begin() + 1, "scan 0 " + Micr);
    Start(script);
    ASSERT_TRUE(Feed(c.source, 0));
    ASSERT_TRUE(Stopped());
    std::vector<std::string> expected = card ? std::vector<std::string>{} : Item(1, Translated, false);
    if (c.result == -244)
        expected.push_back("PassThrough INK_STATUS");
    expected.insert(expected.end(), {"FeedingStopped " + std::to_string(c.source) + " " + std::to_string(c.reason),
                                     "DeviceIsIdle", "DeviceIsIdle"});
    EXPECT_EQ(Trace(), expected);
}

INSTANTIATE_TEST_SUITE_P(Feeders, BrenmarFeederEnd,
                         ::testing::Values(FeederEnd{0, -212, 1}, FeederEnd{1, -212, 2}, FeederEnd{3, -212, 1},
                                           FeederEnd{4, -212, 1}, FeederEnd{5, -212, 1}, FeederEnd{0, -646, 4},
                                           FeederEnd{0, -244, 1}),
                         [](const ::testing::TestParamInfo<FeederEnd>& info) {
                             return "Source" + std::to_string(info.param.source) + "Result" +
                                    std::to_string(-info.param.result);
                         });

// A start that finds the hopper empty ends the request as every other end does: the plug-in
// leaves the feeding state, so that an endorsement text in batch mode is taken again, and the
// print offset starts afresh with the next start (no position: the offset only advances).
TEST_F(BrenmarFeeding, AStartOnAnEmptyHopperLeavesFeedingAndStartsTheNextOffsetAfresh) {
    Start({"status 0 0"}, {"OptionalDevices/NeedRearEndorser=true"}, {"Misc/UseBatchMode=true"});
    const char* id = m_DeviceId.c_str();
    EXPECT_EQ(m_Bundle->SetEndorseText(id, 1, "<EndorseText><Line1>FIRST</Line1></EndorseText>"), 1);
    ASSERT_TRUE(Feed(0, 0));
    ASSERT_TRUE(Stopped());
    EXPECT_EQ(Trace(), (std::vector<std::string>{"FeedingStopped 0 1", "DeviceIsIdle", "DeviceIsIdle"}));
    EXPECT_EQ(m_Bundle->SetEndorseText(id, 1, "<EndorseText><Line1>SECOND</Line1></EndorseText>"), 1);
    EXPECT_FALSE(HasRecord("Call to SetFixedEndorseText ignored due to unexpected results when feeding!"));
    m_Host.ClearCalls();
    ASSERT_TRUE(Feed(0, 0));
    ASSERT_TRUE(Stopped());
    EXPECT_EQ(m_Double.CallsOf("BRMBatchPrintString("),
              (std::vector<std::string>{"BRMBatchPrintString(\"FIRST\", 1000, 1, 1, 1)",
                                        "BRMBatchPrintString(\"SECOND\", 200, 1, 1, 1)"}));
    EXPECT_EQ(CountRecords("<- PluginMain::FeedingStopped(1) returned true"), 2u);
}

TEST_F(BrenmarFeeding, ACardIsOneItemThenTheRequestStops) {
    Start({"type 501", "status 1", "param 6 1", "scan 0 " + Micr, "scan 0 " + Micr});
    ASSERT_TRUE(Feed(3, 0));
    ASSERT_TRUE(Stopped());
    EXPECT_EQ(Trace(), Joined({Item(1, Translated, false), {"FeedingStopped 3 4", "DeviceIsIdle", "DeviceIsIdle"}}));
    EXPECT_EQ(m_Double.CallsOf("KELDSetParam(160, 0)").size(), 2u) << "no batch scanning for a card";
    EXPECT_EQ(m_Double.CallsOf("KELDSetParam(6, 4)").size(), 1u);
}

// The card's turn ends after its item reached the pocket, which released a next turn that never
// comes: that release must not carry into the next run and cut its exception short.
TEST_F(BrenmarFeeding, AReleaseLeftByTheCardRunDoesNotEndTheNextRunsExceptionEarly) {
    Start({"type 501", "status 1", "param 6 1", "scan 0 " + Micr});
    ASSERT_TRUE(Feed(3, 0));
    ASSERT_TRUE(Stopped());
    EXPECT_EQ(m_Double.CallsOf("BRMScan(").size(), 1u);
    ASSERT_EQ(m_Double.Do("status 1"), 0);
    ASSERT_EQ(m_Double.Do("scan -215"), 0);
    m_Host.ClearCalls();
    ASSERT_TRUE(Feed(0, 0));
    ASSERT_TRUE(Stopped()) << Dump();
    EXPECT_EQ(Trace(), (std::vector<std::string>{"Exception -215", "EndedExceptionHandling", "FeedingStopped 0 8",
                                                 "DeviceIsIdle", "DeviceIsIdle"}));
}

TEST_F(BrenmarFeeding, BatchScanningIsSwitchedOffWhenTheItemsFedAheadCompleteTheRequest) {
    std::vector<std::string> script = {"status 1"};
    for (int i = 0; i < 10; ++i)
        script.push_back("scan 0 " + Micr);
    Start(script, Imaging, {"Misc/UseBatchMode=true"});
    ASSERT_TRUE(Feed(0, 10));
    ASSERT_TRUE(Stopped());
    // The scanner feeds 2 ahead: after the eighth item no further one is fed ahead.
    const std::vector<std::string> calls = m_Double.CallLines();
    size_t scans = 0, at = 0;
    for (const std::string& line : calls) {
        if (line.rfind("BRMScan(", 0) == 0)
            ++scans;
        if (line == "KELDSetParam(160, 0)" && at == 0)
            at = scans;
    }
    EXPECT_EQ(m_Double.CallsOf("KELDSetParam(160, 1)").size(), 1u);
    EXPECT_EQ(at, 8u);
    EXPECT_EQ(scans, 10u);
    EXPECT_EQ(m_Host.Calls("FeedingStopped").at(0).second, 0) << "FeedRequestFinished";
}

TEST_F(BrenmarFeeding, AStopWithTwoItemsFedAheadStillTakesThemThenStops) {
    std::vector<std::string> script = {"status 1", "param 211 2"};
    for (int i = 0; i < 6; ++i)
        script.push_back("scan 0 " + Micr);
    Start(script, Imaging, {"Misc/UseBatchMode=true"});
    // The stop comes while the first item is being created, before the next scan.
    m_Extra = [this](const HostCall& call) {
        if (call.name == "NewItem" && call.first == 1)
            m_Bundle->StopFeeding(m_DeviceId.c_str());
    };
    ASSERT_TRUE(Feed(0, 0));
    ASSERT_TRUE(Stopped());
    EXPECT_EQ(m_Host.Count("NewItem"), 3u);
    EXPECT_EQ(CountRecords("BatchScanItemsRemaining 2...Continuing"), 1u);
    EXPECT_EQ(CountRecords("BatchScanItemsRemaining 1...Continuing"), 1u);
    EXPECT_EQ(m_Host.Calls("FeedingStopped").at(0).second, 4) << "FeedStopRequested";
}

// A jam while the items fed ahead are still being taken: the exception's end clears the track, so
// the count of items still to come is not carried into the next run, whose stop is then at once.
TEST_F(BrenmarFeeding, ItemsFedAheadThatAJamClearedAreNotTakenAfterTheNextRunsStop) {
    Start({"status 1", "param 211 2", "scan 0 " + Micr, "scan -215"}, Imaging, {"Misc/UseBatchMode=true"});
    m_Extra = [this](const HostCall& call) {
        if (call.name == "NewItem" && call.first == 1)
            m_Bundle->StopFeeding(m_DeviceId.c_str());
    };
    ASSERT_TRUE(Feed(0, 0));
    ASSERT_TRUE(Stopped());
    EXPECT_EQ(CountRecords("BatchScanItemsRemaining 2...Continuing"), 1u);
    EXPECT_EQ(m_Host.Calls("FeedingStopped").at(0).second, 8) << "ExceptionDetected";
    // The next run asks for one item, so it scans without feeding ahead; its stop comes with it.
    for (const std::string& line : std::vector<std::string>{"status 1", "scan 0 " + Micr, "scan 0 " + Micr})
        ASSERT_EQ(m_Double.Do(line), 0);
    m_Host.ClearCalls();
    ASSERT_TRUE(Feed(0, 1));
    ASSERT_TRUE(Stopped());
    EXPECT_EQ(m_Host.Count("NewItem"), 1u);
    EXPECT_EQ(CountRecords("BatchScanItemsRemaining 1...Continuing"), 0u);
    EXPECT_EQ(m_Host.Calls("FeedingStopped").at(0).second, 4) << "FeedStopRequested";
}

// An item whose optical line is not read carries none: not the line of an item of an earlier run.
TEST_F(BrenmarFeeding, AnItemWithoutAnOpticalReadCarriesNoOpticalLineOfAnEarlierItem) {
    std::vector<std::string> generic = Imaging;
    generic.push_back("OptionalDevices/NeedOcr=true");
    Start({"status 1", "scan 0 " + Micr, "output BRMScanGetOCRMicr 0123|9 9 9 9"}, generic);
    ASSERT_TRUE(Feed(0, 1));
    ASSERT_TRUE(Stopped());
    ASSERT_EQ(m_Host.Calls("EndOfUpstreamData").size(), 1u);
    EXPECT_FALSE(Value(m_Host.Calls("EndOfUpstreamData")[0].xml, "/ItemUpstreamData/OCR1").empty());
    // The optical read is off from here on.
    ASSERT_TRUE(EnableOptions(OptionsDocument("GenericOptions", generic),
                              OptionsDocument("UniqueOptions", {"Misc/UseBatchMode=false", "Imaging/AdaptiveThresholdEnabled=false"})));
    for (const std::string& line : std::vector<std::string>{"status 1", "scan 0 " + Micr})
        ASSERT_EQ(m_Double.Do(line), 0);
    m_Host.Drain();
    m_Host.ClearCalls();
    ASSERT_TRUE(Feed(0, 1));
    ASSERT_TRUE(Stopped());
    ASSERT_EQ(m_Host.Calls("EndOfUpstreamData").size(), 1u);
    EXPECT_EQ(Value(m_Host.Calls("EndOfUpstreamData")[0].xml, "/ItemUpstreamData/OCR1"), "");
}

TEST_F(BrenmarFeeding, InkLowOnTheManualDropIsOneEventAndAnImmediateRetry) {
    Start({"status 1", "scan -244", "scan 0 " + Micr, "scan -212"});
    ASSERT_TRUE(Feed(2, 1));
    ASSERT_TRUE(Stopped());
    EXPECT_EQ(Trace(), Joined({{"PassThrough INK_STATUS"}, Item(1, Translated, false),
                                {"FeedingStopped 2 0", "DeviceIsIdle", "DeviceIsIdle"}}));
    EXPECT_TRUE(m_Host.Calls("SendPassThroughMessage").at(0).xml.find("INKNEAREMPTY") != std::string::npos);
    EXPECT_FALSE(HasRecord("Setting ManualDrop Timer Backup from API Thread")) << "the request was finished";
}

TEST_F(BrenmarFeeding, TheManualDropPollsUntilADocumentComesAndAfterItRunsEmpty) {
    // The drop is empty twice, then holds a document; after it the scan finds it empty again and
    // the timer polls once more until the stop.
    Start({"status 0 0 1 0", "scan 0 " + Micr, "scan -212"});
    ASSERT_TRUE(Feed(2, 0));
    ASSERT_TRUE(m_Host.WaitForCount("ItemFinished", 1));
    ASSERT_TRUE(Eventually([this] { return m_Double.CallsOf("KELDStatus").size() >= 4; }));
    EXPECT_TRUE(HasRecord("Setting ManualDrop Timer Backup from API Thread"));
    EXPECT_EQ(m_Host.Count("FeedingStopped"), 0u) << "an empty drop is no end of the request";
    ASSERT_TRUE(m_Bundle->StopFeeding(m_DeviceId.c_str()));
    ASSERT_TRUE(Stopped());
    EXPECT_EQ(m_Host.Calls("FeedingStopped").at(0).second, 4) << "the next tick stops";
}

TEST_F(BrenmarFeeding, AManualDropTickWithADriverErrorRaisesAnExceptionAndStaysStopped) {
    Start({"status -126"});
    ASSERT_TRUE(Feed(2, 0));
    ASSERT_TRUE(Stopped());
    EXPECT_EQ(Trace(), (std::vector<std::string>{"Exception -126", "EndedExceptionHandling", "FeedingStopped 2 8",
                                                 "RequestPluginDisconnect", "DeviceIsIdle", "DeviceIsIdle"}));
    EXPECT_EQ(m_Double.CallsOf("KELDStatus").size(), 1u);
}

TEST_F(BrenmarFeeding, AScanErrorIsAnExceptionWhoseEndStopsTheRun) {
    Start({"status 1", "scan 0 " + Micr, "scan -215"});
    ASSERT_TRUE(Feed(0, 0));
    ASSERT_TRUE(Stopped());
    EXPECT_EQ(Trace(), Joined({Item(1, Translated, false), {"Exception -215", "EndedExceptionHandling",
                                                              "FeedingStopped 0 8", "DeviceIsIdle", "DeviceIsIdle"}}));
    EXPECT_EQ(m_Double.CallsOf("KELDEjectDocument").size(), 1u);
}

// Codes whose exception depends on the scanner or the run: the pocket-full sensor of an LQ500
// counts as a full pocket once the threshold of items is fed, a cover closed only on the VU30,
// and an open cover keeps the document in place when nothing was fed yet.
struct RunException {
    const char* name;
    std::vector<std::string> script;
    std::vector<std::string> unique;
    int type, device;
    size_t ejects;
};

class BrenmarRunException : public BrenmarFeeding, public ::testing::WithParamInterface<RunException> {};

TEST_P(BrenmarRunException, IsReportedAsTheModelAndTheItemsFedGiveIt) {
    const RunException& c = GetParam();
    std::vector<std::string> unique = {"Misc/UseBatchMode=false"};
    unique.insert(unique.end(), c.unique.begin(), c.unique.end());
    Start(c.script, Imaging, unique);
    ASSERT_TRUE(Feed(0, 0));
    ASSERT_TRUE(Stopped()) << Dump();
    const std::vector<HostCall> exceptions = m_Host.Calls("StartedExceptionHandling");
    ASSERT_EQ(exceptions.size(), 1u) << Dump();
    EXPECT_EQ(Value(exceptions[0].xml, "/Exception/Type#"), std::to_string(c.type));
    EXPECT_EQ(Value(exceptions[0].xml, "/Exception/Device#"), std::to_string(c.device));
    EXPECT_EQ(m_Double.CallsOf("KELDEjectDocument").size(), c.ejects);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, BrenmarRunException,
    ::testing::Values(
        RunException{"SensorBlockedBeforeAnyItem", {"type 501", "status 1", "scan -650"}, {}, 24, 2, 1},
        RunException{"SensorBlockedAfterTheThreshold", {"type 501", "status 1", "scan 0 " + Micr, "scan -650"}, {}, 4, 22, 1},
        RunException{"SensorBlockedBelowTheThreshold",
                     {"type 501", "status 1", "scan 0 " + Micr, "scan -650"},
                     {"Misc/LQ500SensorPocketFullThreshold=2"}, 24, 2, 1},
        RunException{"SensorBlockedWithoutAThreshold",
                     {"type 501", "status 1", "scan 0 " + Micr, "scan 0 " + Micr, "scan -650"},
                     {"Misc/LQ500SensorPocketFullThreshold=0"}, 24, 2, 1},
        RunException{"CoverClosedOnTheVU30", {"type 200", "param 167 30", "status 1", "scan -647"}, {}, 32, 1, 1},
        RunException{"PocketFullElsewhere", {"status 1", "scan -647"}, {}, 4, 22, 1},
        RunException{"CoverOpenBeforeAnyItem", {"status 1", "scan -219"}, {}, 24, 1, 0},
        RunException{"CoverOpenAfterAnItem", {"status 1", "scan 0 " + Micr, "scan -524"}, {}, 24, 1, 1}),
    [](const ::testing::TestParamInfo<RunException>& info) { return std::string(info.param.name); });

// Feeding ahead is chosen for a scanner of the families that can, when batch mode is on and the
// request is open or longer than the items the library already counts in its batch.
struct BatchChoice {
    const char* name;
    std::vector<std::string> script;
    int count;
    bool batchMode, batch;
};

class BrenmarBatchChoice : public BrenmarFeeding, public ::testing::WithParamInterface<BatchChoice> {};

TEST_P(BrenmarBatchChoice, FollowsTheFamilyTheCountAndTheBatchMode) {
    const BatchChoice& c = GetParam();
    std::vector<std::string> script = c.script;
    script.push_back("status 0");
    Start(script, Imaging, {std::string("Misc/UseBatchMode=") + (c.batchMode ? "true" : "false")});
    ASSERT_TRUE(Feed(0, c.count));
    ASSERT_TRUE(Stopped());
    EXPECT_EQ(m_Double.CallsOf("KELDSetParam(160, 1)").size(), c.batch ? 1u : 0u);
    EXPECT_EQ(m_Double.CallsOf("KELDSetParam(160, 0)").size(), c.batch ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, BrenmarBatchChoice,
    ::testing::Values(BatchChoice{"OpenRequest", {"param 211 2"}, 0, true, true},
                      BatchChoice{"LongerThanTheBatch", {"param 211 2"}, 5, true, true},
                      BatchChoice{"WithinTheBatch", {"param 211 7"}, 5, true, false},
                      BatchChoice{"AsLongAsTheBatch", {"param 211 5"}, 5, true, false},
                      BatchChoice{"BatchModeOff", {"param 211 2"}, 0, false, false},
                      BatchChoice{"VU30",
                                  {"type 200", "param 167 30", "info BRM Corp.|Ledgerline Scanner QN 30|1.00",
                                   "param 211 2"},
                                  0, true, false}),
    [](const ::testing::TestParamInfo<BatchChoice>& info) { return std::string(info.param.name); });

// An item stays in the scanner only for the VU30's second pass.
struct Suspension {
    const char* name;
    std::vector<std::string> script;
    std::vector<std::string> unique;
    bool accepted;
};

class BrenmarSuspension : public BrenmarFeeding, public ::testing::WithParamInterface<Suspension> {};

TEST_P(BrenmarSuspension, IsAcceptedOnlyInTwoPassProcessing) {
    const Suspension& c = GetParam();
    std::vector<std::string> unique = {"Misc/UseBatchMode=false"};
    unique.insert(unique.end(), c.unique.begin(), c.unique.end());
    Start(c.script, Imaging, unique);
    EXPECT_EQ(m_Bundle->SuspendItem(m_DeviceId.c_str(), 1), c.accepted ? 1 : 0);
    EXPECT_EQ(HasRecord("ERROR: SuspendItem()Enable two pass processing."), !c.accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Scanners, BrenmarSuspension,
    ::testing::Values(Suspension{"VU30TwoPass", {"type 200", "param 167 30"}, {}, true},
                      Suspension{"VU30SinglePass", {"type 200", "param 167 30"}, {"VU30/DisableTwoPassProcessing=true"}, false},
                      Suspension{"RE240", {}, {"VU30/DisableTwoPassProcessing=false"}, false}),
    [](const ::testing::TestParamInfo<Suspension>& info) { return std::string(info.param.name); });

TEST_F(BrenmarFeeding, SortingByThePCOnAZA440ChoosesThePocketInsideTheScan) {
    Start({"type 440", "info BRENMAR|ZA440|F1.07", "param 207 1", "status 1", "scan 0 " + Micr, "scan 0 " + Micr, "scan -212", "image 0 tiff 900"},
          Imaging, {"Misc/UseBatchMode=false", "Sorting/SortBy=pc"});
    m_Pocket = 3;
    ASSERT_TRUE(Feed(0, 0));
    ASSERT_TRUE(Stopped()) << Dump();
    // The images come with the item's end; the library hears the core's pocket less one.
    EXPECT_EQ(Trace(), (std::vector<std::string>{
                           "NewItem 1", "EndOfUpstreamData 1 " + Translated, "NewImage 1 Front Bitonal",
                           "ItemFinished 1 PellixItemInPocket", "NewItem 2", "EndOfUpstreamData 2 " + Translated,
                           "NewImage 2 Front Bitonal", "ItemFinished 2 PellixItemInPocket", "FeedingStopped 0 1",
                           "DeviceIsIdle", "DeviceIsIdle"}));
    // The rear image the application wants was not produced: skipped, and said so.
    EXPECT_EQ(CountRecords("ERROR: Item 1: the TransportRear image of colour type 0 is skipped, its size -1 is outside "
                           "its area of 3145728 bytes."),
              1u);
    EXPECT_EQ(m_Double.CallsOf("funcSetPocket"), (std::vector<std::string>{"funcSetPocket(2)", "funcSetPocket(2)"}));
    EXPECT_EQ(m_Double.CallsOf("funcLQ200GetMICR(*, 128)").size(), 2u);
}

TEST_F(BrenmarFeeding, AHandShakeTheCoreNeverAnswersTimesOutIntoAnException) {
    setenv("PELLIX_BRENMAR_TIME_SCALE", "1000", 1);
    Start({"status 1", "scan 0 " + Micr});
    m_Answering = false;
    m_Extra = [this](const HostCall& call) {
        if (call.name == "StartedExceptionHandling")
            m_Bundle->ExceptionProcessed(m_DeviceId.c_str());
    };
    ASSERT_TRUE(Feed(0, 0));
    ASSERT_TRUE(Stopped());
    EXPECT_EQ(Trace(), (std::vector<std::string>{"NewItem 1", "Exception -604", "ItemFinished 1 PellixItemDeleted",
                                                 "EndedExceptionHandling", "FeedingStopped 0 8", "DeviceIsIdle",
                                                 "DeviceIsIdle"}));
    EXPECT_EQ(CountRecords("ERROR: No answer within 60 ms while waiting for m_hNewItemEventFired."), 1u);
}

// The core that shuts down answers no hand-shake: the thread is released from the wait it is in.
class BrenmarParkedThread : public BrenmarFeeding, public ::testing::WithParamInterface<const char*> {};

TEST_P(BrenmarParkedThread, ShutDownReleasesItWithinItsBound) {
    const std::string wait = GetParam();
    Start({"status 1", "scan 0 " + Micr});
    m_Answering = wait != "m_hNewItemEventFired";
    m_AnswerUpstream = false;
    ASSERT_TRUE(Feed(0, 0));
    ASSERT_TRUE(Eventually([&] { return HasRecord("Waiting for " + wait + "..."); }));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(m_Bundle->ShutdownPlugin(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(m_Double.CallsOf("KELDExit").size(), 1u);
    EXPECT_EQ(m_Double.CallsOf("BRMScan(").size(), 1u) << "no further item after the release";
}

INSTANTIATE_TEST_SUITE_P(Waits, BrenmarParkedThread, ::testing::Values("m_hNewItemEventFired", "m_setItemOutputEventFired"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param + 2); });

TEST_F(BrenmarFeeding, APassThroughDuringAScanAnswersBusyWithinItsBound) {
    Start({"status 1", "scandelay 3000", "scan 0 " + Micr});
    m_Answering = false;
    ASSERT_TRUE(Feed(0, 1));
    ASSERT_TRUE(Eventually([this] { return !m_Double.CallsOf("BRMScan(").empty(); }));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Pass("BRMAPIVersion"), "-1");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2900ms);
    EXPECT_EQ(CountRecords("ERROR: BRMAPIVersion: the scanner library is busy."), 1u);
    // Commands that do not reach the library answer at once.
    EXPECT_EQ(Pass("SetEndorseCount", {"7"}), "0");
}

} // namespace
} // namespace pellix::test::brenmar
