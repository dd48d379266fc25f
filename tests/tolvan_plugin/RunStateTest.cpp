// What one feeding run, document or exception leaves behind for the next: a stop the core asked for
// in a run whose feed never started, the document type of a WQ:Mark document that could not be read,
// and an exception that the core's completion of the last item has ended already.

#include "TolvanBundleFixture.h"
#include "Util/XmlFileInfo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace pellix::test::tolvan {
namespace {

using namespace std::chrono_literals;

std::string RunDocValue(const std::string& xml, const std::string& path) {
    XmlFileInfo document;
    document.Read(xml);
    return document.GetValue(path, true);
}

std::vector<std::string> RunCallLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

size_t RunCountStarting(const std::vector<std::string>& lines, size_t from, const std::string& start) {
    size_t count = 0;
    for (size_t i = from; i < lines.size(); ++i)
        count += lines[i].rfind(start, 0) == 0 ? 1 : 0;
    return count;
}

class TolvanRunState : public TolvanBundleTest {
protected:
    // Connected and configured with no options; `setup` is the double's set-up read at its load.
    void Start(const char* serial, int32_t type, const std::string& setup = "") {
        setenv("PELLIX_TOLVAN_TIME_SCALE", "10", 1);
        m_Serial = serial;
        if (!setup.empty()) {
            const fs::path file = home() / "standin-setup.txt";
            WriteFile(file, setup);
            setenv("PELLIX_STANDIN_SETUP", file.c_str(), 1);
        }
        Prepare();
        unsetenv("PELLIX_STANDIN_SETUP");
        m_Control.AddListEntry(serial, type);
        StartToConnected();
        DeviceConfiguration(serial);
        ASSERT_EQ(m_Bundle->EnableOptions(serial, "<GenericOptions></GenericOptions>", "<UniqueOptions></UniqueOptions>"),
                  1);
        ASSERT_TRUE(m_Host.WaitForCount("DeviceIsIdle", 1)) << RecordsWith("ERROR");
    }

    // The core's answers to the item callbacks and to an exception, at once.
    void AnswerAsTheCore() {
        m_Host.SetReaction([this](const HostCall& call) {
            if (call.name == "NewItem") {
                m_Bundle->ItemCreated(call.deviceId.c_str(), call.first);
            } else if (call.name == "EndOfUpstreamData") {
                const std::string instructions =
                    "<ItemProcessInstructions><ItemNumber>" + RunDocValue(call.xml, "/ItemUpstreamData/ItemNumber") +
                    "</ItemNumber><TargetLogicalPocket>1</TargetLogicalPocket></ItemProcessInstructions>";
                m_Bundle->ProcessItem(call.deviceId.c_str(), instructions.c_str());
            } else if (call.name == "ItemFinished") {
                m_Bundle->ItemCompleted(call.deviceId.c_str(),
                                        std::atoi(RunDocValue(call.xml, "/ItemFinishedData/ItemNumber").c_str()));
            } else if (call.name == "StartedExceptionHandling") {
                m_Bundle->ExceptionProcessed(call.deviceId.c_str());
            }
        });
    }

    bool WaitForCalls(const std::string& start, size_t count) const {
        const auto limit = std::chrono::steady_clock::now() + 20s;
        while (RunCountStarting(RunCallLines(m_Control.CallText()), 0, start) < count) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    std::string m_Serial;
};

// The core stops a run before the device feeds; the device then refuses to start and the run ends
// in an exception. The next run is the core's own: nothing of the earlier stop may cut it short.
TEST_F(TolvanRunState, AStopOfARunThatNeverFedDoesNotStopTheNextRun) {
    Start("SX00000001", 0, "onlinedelay|400\n");
    AnswerAsTheCore();
    m_Control.SetResult("StartFeeding", 297);
    ASSERT_EQ(m_Bundle->StartFeeding(m_Serial.c_str(), 0, 0), 1);
    // The device has been asked to come On Line and takes its time.
    ASSERT_TRUE(WaitForCalls("OnLine(", 1));
    ASSERT_EQ(m_Bundle->StopFeeding(m_Serial.c_str()), 1);
    ASSERT_TRUE(m_Host.WaitForCount("EndedExceptionHandling", 1)) << RecordsWith("ERROR");
    ASSERT_TRUE(m_Host.WaitForCount("FeedingStopped", 1)) << RecordsWith("ERROR");
    ASSERT_EQ(m_Host.Calls("FeedingStopped")[0].second, 8) << "ExceptionDetected";
    ASSERT_TRUE(m_Host.Drain());
    ASSERT_EQ(m_Control.WaitIdle(10000), 1);

    m_Control.SetResult("StartFeeding", -1);
    m_Control.AddDocument(":1:", 'E');
    m_Control.AddDocument(":2:", 'E');
    const size_t before = RunCallLines(m_Control.CallText()).size();
    ASSERT_EQ(m_Bundle->StartFeeding(m_Serial.c_str(), 0, 0), 1);
    ASSERT_TRUE(m_Host.WaitForCount("FeedingStopped", 2)) << RecordsWith("ERROR");
    EXPECT_EQ(m_Host.Calls("FeedingStopped")[1].second, 1) << "MainHopperEmpty, not FeedStopRequested";
    EXPECT_EQ(RunCountStarting(RunCallLines(m_Control.CallText()), before, "StopFeeding("), 0u) << m_Control.CallText();
    EXPECT_EQ(m_Host.Count("ItemFinished"), 2u);
}

// The core stops a run it has just started, before the message thread (busy here with the
// options) has begun it: the stop is the core's to make while it feeds, and it ends the run once the
// device feeds, as a stop before the device's feed does.
TEST_F(TolvanRunState, AStopBeforeTheRunHasBegunIsKeptAndEndsTheRunWhenTheDeviceFeeds) {
    setenv("PELLIX_TOLVAN_TIME_SCALE", "10", 1);
    m_Serial = "SX00000001";
    Prepare();
    m_Control.AddListEntry(m_Serial, 0);
    StartToConnected();
    DeviceConfiguration(m_Serial);
    AnswerAsTheCore();
    for (const char* line : {":1:", ":2:", ":3:", ":4:", ":5:", ":6:"})
        m_Control.AddDocument(line, 'E');
    m_Control.Hold("GetDeviceParameters", 1);
    ASSERT_EQ(m_Bundle->EnableOptions(m_Serial.c_str(), "<GenericOptions></GenericOptions>",
                                      "<UniqueOptions></UniqueOptions>"),
              1);
    ASSERT_EQ(m_Control.WaitHeld(1, 10000), 1);
    ASSERT_EQ(m_Bundle->StartFeeding(m_Serial.c_str(), 0, 0), 1);
    EXPECT_EQ(m_Bundle->StopFeeding(m_Serial.c_str()), 1);
    m_Control.Hold("GetDeviceParameters", 0);
    ASSERT_TRUE(m_Host.WaitForCount("FeedingStopped", 1)) << RecordsWith("ERROR");
    EXPECT_EQ(m_Host.Calls("FeedingStopped")[0].second, 4) << "FeedStopRequested";
    EXPECT_TRUE(WaitForCalls("StopFeeding(", 1)) << m_Control.CallText();
    ASSERT_TRUE(m_Host.Drain());
    EXPECT_EQ(m_Host.Count("FeedingStopped"), 1u);
}

// The core passes a second feeding start on while a run is under way. The run goes on as it was:
// its count, its documents and its one end; the device is not asked to change its parameters in
// the middle of the feed.
TEST_F(TolvanRunState, AStartWhileARunIsUnderWayIsRefusedAndTheRunGoesOn) {
    Start("SX00000001", 0);
    AnswerAsTheCore();
    for (const char* line : {":1:", ":2:", ":3:", ":4:", ":5:"})
        m_Control.AddDocument(line, 'E');
    // The message thread is held on the first document's code line.
    m_Control.Hold("GetMicrCodeline", 1);
    ASSERT_EQ(m_Bundle->StartFeeding(m_Serial.c_str(), 0, 3), 1);
    ASSERT_EQ(m_Control.WaitHeld(1, 10000), 1) << m_Control.CallText();
    const size_t before = RunCallLines(m_Control.CallText()).size();
    EXPECT_EQ(m_Bundle->StartFeeding(m_Serial.c_str(), 0, 0), 0);
    m_Control.Hold("GetMicrCodeline", 0);
    ASSERT_TRUE(m_Host.WaitForCount("FeedingStopped", 1)) << RecordsWith("ERROR");
    ASSERT_TRUE(m_Host.Drain());
    ASSERT_EQ(m_Control.WaitIdle(10000), 1);
    EXPECT_EQ(m_Host.Calls("FeedingStopped")[0].second, 0) << "FeedRequestFinished";
    EXPECT_EQ(m_Host.Count("FeedingStopped"), 1u);
    EXPECT_EQ(m_Host.Count("StartedExceptionHandling"), 0u) << RecordsWith("ERROR");
    EXPECT_EQ(m_Host.Count("ItemFinished"), 3u);
    EXPECT_EQ(RunCountStarting(RunCallLines(m_Control.CallText()), before, "ChangeParameters("), 0u)
        << m_Control.CallText();
}

// A WQ:Mark card, then a document whose type the device cannot tell: the second is not a card.
TEST_F(TolvanRunState, ADocumentWhoseTypeIsNotReadIsNotTakenForThePreviousCard) {
    Start("WQ00000003", 3);
    // New document, its upstream data, the core's pocket 1; the pocket decision follows.
    auto document = [this](uint32_t item, size_t nth) {
        m_Control.Inject(2, item);
        ASSERT_TRUE(m_Host.WaitForCount("NewItem", nth));
        ASSERT_EQ(m_Bundle->ItemCreated(m_Serial.c_str(), static_cast<int>(item)), 1);
        m_Control.Inject(12, item);
        ASSERT_TRUE(m_Host.WaitForCount("EndOfUpstreamData", nth));
        const std::string xml = "<ItemProcessInstructions><ItemNumber>" + std::to_string(item) +
                                "</ItemNumber><TargetLogicalPocket>1</TargetLogicalPocket></ItemProcessInstructions>";
        ASSERT_EQ(m_Bundle->ProcessItem(m_Serial.c_str(), xml.c_str()), 1);
        m_Control.Inject(4, item);
        ASSERT_TRUE(WaitForCalls("SetPocket(", nth));
        ASSERT_EQ(m_Control.WaitIdle(10000), 1);
    };
    m_Control.SetValue("GetDocumentType", 1);
    const LogMark card = Mark();
    document(9, 1);
    EXPECT_TRUE(card.Has("Current item is a Card, this requires exit to Pocket 2.  Pocket set to 2."));

    m_Control.SetResult("GetDocumentType", 5);
    const LogMark check = Mark();
    document(10, 2);
    EXPECT_FALSE(check.Has("Current item is a Card, this requires exit to Pocket 2.  Pocket set to 2."));
    const std::vector<std::string> calls = RunCallLines(m_Control.CallText());
    std::vector<std::string> pockets;
    for (const std::string& line : calls) {
        if (line.rfind("SetPocket(", 0) == 0)
            pockets.push_back(line);
    }
    EXPECT_EQ(pockets, (std::vector<std::string>{"SetPocket(1, 9, 2)", "SetPocket(1, 10, 1)"}));
}

// An exception outside feeding with one item in the track: the core processes it, and completes
// the item before the message thread, busy applying options, comes to the end of the exception
// that ExceptionProcessed posted. The core hears of the end once.
TEST_F(TolvanRunState, AnExceptionEndedByTheLastCompletedItemIsNotEndedAgainByItsPostedEnd) {
    setenv("PELLIX_TOLVAN_TIME_SCALE", "10", 1);
    m_Serial = "SX00000001";
    Prepare();
    m_Control.AddListEntry(m_Serial, 0);
    StartToConnected();
    m_Control.Inject(2, 7);
    ASSERT_TRUE(m_Host.WaitForCount("NewItem", 1));
    ASSERT_EQ(m_Bundle->ItemCreated(m_Serial.c_str(), 7), 1);
    m_Control.Inject(6, 7u << 16 | 295u);
    ASSERT_TRUE(m_Host.WaitForCount("StartedExceptionHandling", 1)) << RecordsWith("ERROR");

    // The message thread is held inside the options block (reading the device's parameters).
    m_Control.Hold("GetDeviceParameters", 1);
    ASSERT_EQ(m_Bundle->EnableOptions(m_Serial.c_str(), "<GenericOptions></GenericOptions>",
                                      "<UniqueOptions></UniqueOptions>"),
              1);
    ASSERT_EQ(m_Control.WaitHeld(1, 10000), 1);
    const LogMark mark = Mark();
    ASSERT_EQ(m_Bundle->ExceptionProcessed(m_Serial.c_str()), 1);
    ASSERT_TRUE(mark.Has("PutMessage(UM_EndedExceptionHandling)"));
    ASSERT_EQ(m_Bundle->ItemCompleted(m_Serial.c_str(), 7), 1);
    ASSERT_TRUE(m_Host.WaitForCount("EndedExceptionHandling", 1));
    m_Control.Hold("GetDeviceParameters", 0);
    ASSERT_TRUE(WaitForLog(mark, "<- PluginMain::OnEndedExceptionHandling(1)")) << mark.With("OnEndedException");
    ASSERT_TRUE(m_Host.Drain());
    EXPECT_EQ(m_Host.Count("EndedExceptionHandling"), 1u);
    EXPECT_EQ(m_Host.Count("ItemFinished"), 0u) << "the item was completed, not deleted";
}

} // namespace
} // namespace pellix::test::tolvan
