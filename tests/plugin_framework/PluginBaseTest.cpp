// The plug-in base class inside a loaded bundle: options from the core's document, the feeding
// run's bookkeeping, the device state and its log line, the /NewImage document, and the message
// thread with its timers and its bounded shut-down.

#include "BundleFixture.h"
#include "PluginWinApp.h"
#include "ProbePlugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <thread>

namespace pellix::test {
namespace {

using namespace std::chrono_literals;

class PluginBaseTest : public BundleTest {
protected:
    void SetUp() override {
        LoadBundle(PROBE_BUNDLE);
        ASSERT_EQ(m_Bundle->InitializeDll(), 1);
        m_Host.HandCallbacksTo(*m_Bundle);
        auto get = reinterpret_cast<PluginInterface* (*)()>(m_Bundle->Symbol("PellixScannerPlugin"));
        m_Probe = static_cast<ProbePlugin*>(get());
    }
    void TearDown() override {
        if (m_Bundle && m_Bundle->Loaded()) {
            m_Bundle->ShutdownPlugin();
            m_Bundle->DeInitializeDll();
        }
        BundleTest::TearDown();
    }
    std::vector<std::string> ProbeCalls() {
        std::lock_guard<std::mutex> lock(m_Probe->Script().mutex);
        return m_Probe->Script().calls;
    }
    bool WaitForProbeCalls(size_t count, std::chrono::milliseconds limit = 5000ms) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (ProbeCalls().size() < count) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }

    TestHost m_Host;
    ProbePlugin* m_Probe = nullptr;
};

std::string Generic(const std::string& optional, const std::string& imaging = "") {
    return "<GenericOptions>\n  <OptionalDevices>\n" + optional + "  </OptionalDevices>\n  <Imaging>\n" + imaging +
           "  </Imaging>\n</GenericOptions>\n";
}

TEST_F(PluginBaseTest, ReadsTheGenericOptions) {
    struct Case {
        const char* name;
        std::string xml;
        bool front[4], rear[4];
        int frontCount, rearCount;
        bool decision, stamp, endorser;
    };
    const Case cases[] = {
        {"mixed case",
         Generic("    <NeedImaging>true</NeedImaging>\n    <NeedFrontImage1>true</NeedFrontImage1>\n"
                 "    <NeedFrontImage3>true</NeedFrontImage3>\n    <NeedRearImage2>TRUE</NeedRearImage2>\n"
                 "    <NeedFrontStamp>True</NeedFrontStamp>\n    <NeedRearEndorser>1</NeedRearEndorser>\n",
                 "    <ImagesNeededToMakePocketDecision>tRUE</ImagesNeededToMakePocketDecision>\n"),
         {true, false, true, false}, {false, true, false, false}, 2, 1, true, true, false},
        {"imaging off",
         Generic("    <NeedImaging>False</NeedImaging>\n    <NeedFrontImage1>True</NeedFrontImage1>\n"
                 "    <NeedRearImage4>True</NeedRearImage4>\n    <NeedRearEndorser>true</NeedRearEndorser>\n"),
         {false, false, false, false}, {false, false, false, false}, 0, 0, false, false, true},
        {"not parsable", "<GenericOptions><OptionalDevices>", {}, {}, 0, 0, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(m_Bundle->EnableOptions("dev1", c.xml.c_str(), "<UniqueOptions/>"), 1);
        ProbeOptions o = m_Probe->Options();
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(o.front[i], c.front[i]) << "front " << i + 1;
            EXPECT_EQ(o.rear[i], c.rear[i]) << "rear " << i + 1;
        }
        EXPECT_EQ(o.frontCount, c.frontCount);
        EXPECT_EQ(o.rearCount, c.rearCount);
        EXPECT_EQ(o.imagesForDecision, c.decision);
        EXPECT_EQ(o.frontStamp, c.stamp);
        EXPECT_EQ(o.rearEndorser, c.endorser);
        EXPECT_EQ(m_Bundle->GetDeviceState("x"), DeviceState_EnablingOptions);
    }
}

TEST_F(PluginBaseTest, XmlFlagsAreTrueOnlyForTrueInAnyCase) {
    const std::pair<const char*, bool> values[] = {{"true", true}, {"TRUE", true}, {"True", true},
                                                   {"1", false},   {"", false},    {"yes", false}};
    for (auto [value, expected] : values)
        EXPECT_EQ(m_Probe->DoGetXmlBool(std::string("<A><B>") + value + "</B></A>", "/A/B"), expected) << value;
    EXPECT_FALSE(m_Probe->DoGetXmlBool("<A><B>true</B></A>", "/A/C"));
}

TEST_F(PluginBaseTest, StateChangesAreLoggedFromTheLastChangedState) {
    EXPECT_EQ(m_Bundle->GetDeviceState("any"), DeviceState_Disconnected);
    m_Probe->DoChangeDeviceState("dev1", DeviceState_Connected);
    EXPECT_TRUE(HasRecord("Changing device(dev1) state from DeviceState_Disconnected to DeviceState_Connected"));
    EXPECT_EQ(m_Bundle->PrepareToChangeOptions("dev1"), 1);
    EXPECT_EQ(m_Bundle->GetDeviceState("dev1"), DeviceState_PreparingToChangeOptions);
    m_Probe->DoChangeDeviceState("dev1", DeviceState_ReadyToChangeOptions);
    EXPECT_TRUE(HasRecord("Changing device(dev1) state from DeviceState_Connected to DeviceState_ReadyToChangeOptions"));
    m_Probe->DoChangeDeviceState("dev1", DeviceState_ReadyToChangeOptions);
    EXPECT_TRUE(HasRecord(
        "Changing device(dev1) state from DeviceState_ReadyToChangeOptions to DeviceState_ReadyToChangeOptions"));
    m_Probe->DoChangeDeviceState("dev1", static_cast<PellixDeviceStates>(42));
    EXPECT_EQ(m_Bundle->GetDeviceState("dev1"), 42);
    EXPECT_TRUE(HasRecord("Changing device(dev1) state from DeviceState_ReadyToChangeOptions to Error: Device state Unknown"));
}

TEST_F(PluginBaseTest, NamesExceptionTypesAndDevices) {
    const std::tuple<int, int, const char*> rows[] = {
        {1, 0, "ExceptionNone"},       {1, 26, "ExceptionDoubleFeed"},
        {1, 28, "ExceptionUnknown"},   {1, 29, "TransportExceptionItemLengthError"},
        {1, 30, "TransportExceptionImageProcessingError"}, {1, 31, "ExceptionUnknown"},
        {1, -1, "ExceptionUnknown"},   {2, 0, "ExceptionDeviceNone"},
        {2, 22, "ExceptionDevicePocket"}, {2, 23, "ExceptionDeviceUnknown"},
        {2, -1, "ExceptionDeviceUnknown"}, {0, 6, "DeviceState_Idle"},
        {0, 9, "Error: Device state Unknown"}, {0, -1, "Error: Device state Unknown"},
    };
    for (auto [kind, value, name] : rows)
        EXPECT_EQ(m_Probe->DoNames(kind, value), name) << kind << " " << value;
}

TEST_F(PluginBaseTest, OnlyTheFirstStopOfARunReachesTheCoreButEveryStopMakesTheDeviceIdle) {
    m_Probe->DoFeedingStopped("dev1", 1); // before any feeding
    ASSERT_TRUE(m_Host.WaitForCount("DeviceIsIdle", 1));
    EXPECT_EQ(m_Host.Count("FeedingStopped"), 0u);
    EXPECT_EQ(m_Probe->Options().stoppedReason, 1);

    ASSERT_EQ(m_Bundle->StartFeeding("dev1", 0, 5), 1);
    ProbeOptions o = m_Probe->Options();
    EXPECT_TRUE(o.feeding);
    EXPECT_EQ(o.stoppedReason, -1);
    EXPECT_EQ(o.itemsRequested, 5);
    EXPECT_EQ(o.feedSource, 0);
    m_Probe->DoFeedingStopped("dev1", 0);
    m_Probe->DoFeedingStopped("dev1", 4);
    ASSERT_TRUE(m_Host.WaitForCount("DeviceIsIdle", 3));
    std::vector<HostCall> stops = m_Host.Calls("FeedingStopped");
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].first, 0);  // the run's feed source
    EXPECT_EQ(stops[0].second, 0); // FeedRequestFinished
    EXPECT_FALSE(m_Probe->Options().feeding);
    EXPECT_EQ(m_Probe->Options().stoppedReason, 4);
    EXPECT_EQ(m_Bundle->GetDeviceState("dev1"), DeviceState_Idle);
}

TEST_F(PluginBaseTest, NewImageDocumentNamesSideAndColourType) {
    EXPECT_EQ(m_Probe->DoNewImageXml("17", 1, 2), "<NewImage>\n"
                                                  "  <ItemNumber>17</ItemNumber>\n"
                                                  "  <Side>Rear</Side>\n"
                                                  "  <Side#>1</Side#>\n"
                                                  "  <ColorType>Color</ColorType>\n"
                                                  "  <ColorType#>2</ColorType#>\n"
                                                  "</NewImage>\n");
    const std::tuple<int, int, const char*, const char*> rows[] = {
        {0, 0, "Front", "Bitonal"}, {0, 1, "Front", "Grayscale"}, {1, 3, "Rear", "Ultraviolet"},
        {5, 4, "Rear", "Color"},    {0, -1, "Front", "Color"},
    };
    for (auto [side, type, sideName, typeName] : rows) {
        XmlFileInfo document;
        document.Read(m_Probe->DoNewImageXml("1", side, type));
        EXPECT_EQ(document.GetValue("/NewImage/Side", true), sideName);
        EXPECT_EQ(document.GetValue("/NewImage/ColorType", true), typeName);
        EXPECT_EQ(document.GetValue("/NewImage/ColorType#", true), std::to_string(type));
        EXPECT_EQ(document.GetValue("/NewImage/Side#", true), std::to_string(side));
    }
    std::string xml = m_Probe->DoNewImageXml("A&B<1>", 0, 0);
    EXPECT_NE(xml.find("A&amp;B&lt;1&gt;"), std::string::npos) << xml;
    XmlFileInfo document;
    document.Read(xml);
    EXPECT_EQ(document.GetValue("/NewImage/ItemNumber", true), "A&B<1>");
}

TEST_F(PluginBaseTest, InitializationKeepsTheLocalDataFolder) {
    EXPECT_EQ(m_Bundle->InitializePlugin(
                  "<InitializePlugin>\n  <LocalDataDirectory>/data/R&amp;D</LocalDataDirectory>\n</InitializePlugin>\n"),
              1);
    EXPECT_EQ(m_Probe->Options().localDataDirectory, "/data/R&D");
    EXPECT_EQ(m_Bundle->InitializePlugin("<InitializePlugin/>"), 1);
    EXPECT_EQ(m_Probe->Options().localDataDirectory, "");
}

TEST_F(PluginBaseTest, MessagesFromSeveralThreadsRunOneAtATimeInEachPostersOrder) {
    constexpr int PerThread = 200;
    std::thread a([&] {
        for (int i = 0; i < PerThread; ++i)
            m_Probe->Post(i);
    });
    std::thread b([&] {
        for (int i = 0; i < PerThread; ++i)
            m_Probe->Post(10000 + i);
    });
    a.join();
    b.join();
    ASSERT_TRUE(WaitForProbeCalls(2 * PerThread));
    int lastA = -1, lastB = 9999;
    for (const std::string& call : ProbeCalls()) {
        int value = std::stoi(call.substr(4));
        int& last = value >= 10000 ? lastB : lastA;
        EXPECT_EQ(value, last + 1);
        last = value;
    }
    std::lock_guard<std::mutex> lock(m_Probe->Script().mutex);
    std::set<std::thread::id> threads(m_Probe->Script().handlerThreads.begin(), m_Probe->Script().handlerThreads.end());
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST_F(PluginBaseTest, ShutdownWorksOffEarlierMessagesAndALaterOneStartsANewThread) {
    m_Probe->Script().handlerDelayMs = 20;
    for (int i = 0; i < 5; ++i)
        m_Probe->Post(i);
    EXPECT_EQ(m_Bundle->ShutdownPlugin(), 1);
    EXPECT_EQ(ProbeCalls().size(), 5u) << "every message posted before the shut-down was handled";
    m_Probe->Script().handlerDelayMs = 0;
    m_Probe->Post(99);
    EXPECT_TRUE(WaitForProbeCalls(6)) << "the stopped message thread starts again";
}

TEST_F(PluginBaseTest, ShutdownGivesUpWaitingAfterItsBound) {
    m_Probe->SetShutdownLimit(50);
    m_Probe->Script().handlerDelayMs = 300;
    m_Probe->Post(1);
    m_Probe->Post(2);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(m_Bundle->ShutdownPlugin(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 250ms);
    EXPECT_TRUE(HasRecord("ERROR: The message thread did not finish its messages within 50 ms.")) << Dump();
    m_Probe->SetShutdownLimit(5000);
    EXPECT_EQ(m_Bundle->ShutdownPlugin(), 1);
    EXPECT_EQ(ProbeCalls().size(), 2u);
}

// Deleting the plug-in object while its message thread works: the running handler finishes (its
// call still reaches the core), the messages still queued are dropped, and nothing runs after.
// A dropped idle message leaves nothing allocated (the leak check of the sanitizer run).
TEST_F(PluginBaseTest, DeletingTheObjectLetsTheRunningHandlerFinishAndDropsTheRest) {
    for (int i = 1; i <= 3; ++i)
        m_Probe->PostToHost(i, 200);
    ASSERT_TRUE(m_Host.WaitForCount("ItemSuspended", 1));
    m_Probe->DoFeedingStopped("dev1", 4);
    ASSERT_EQ(m_Bundle->DeInitializeDll(), 1);
    ASSERT_TRUE(m_Host.Drain());
    EXPECT_EQ(m_Host.Count("NewItem"), 1u) << "the running handler ended before the object went";
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(m_Host.Drain());
    EXPECT_EQ(m_Host.Count("ItemSuspended"), 1u) << "a queued message ran after the object went";
    EXPECT_EQ(m_Host.Count("NewItem"), 1u);
    EXPECT_EQ(m_Host.Count("DeviceIsIdle"), 0u);
}

TEST_F(PluginBaseTest, TimersCallOnTimerOnTheMessageThreadUntilStopped) {
    m_Probe->DoStartUnregisteredTimer(10); // has no handler, so never starts
    m_Probe->DoStartTimer(10);
    ASSERT_TRUE(WaitForProbeCalls(3));
    m_Probe->DoStopTimer();
    m_Probe->Post(0); // handled after the stop request has been carried out
    std::vector<std::string> calls;
    auto end = std::chrono::steady_clock::now() + 5s;
    do {
        calls = ProbeCalls();
        if (std::find(calls.begin(), calls.end(), "msg|0") != calls.end())
            break;
        std::this_thread::sleep_for(2ms);
    } while (std::chrono::steady_clock::now() < end);
    ASSERT_NE(std::find(calls.begin(), calls.end(), "msg|0"), calls.end());
    size_t timerCalls = std::count(calls.begin(), calls.end(), "timer|7");
    EXPECT_GE(timerCalls, 3u);
    std::this_thread::sleep_for(50ms);
    std::vector<std::string> later = ProbeCalls();
    EXPECT_EQ(static_cast<size_t>(std::count(later.begin(), later.end(), "timer|7")), timerCalls);
    EXPECT_EQ(std::count(later.begin(), later.end(), "timer|8"), 0);
}

// Timer ids are unsigned: the highest ones run and stop like any other, a second start re-times the
// timer rather than adding one, and id 0 is never a timer.
TEST_F(PluginBaseTest, EveryTimerIdButZeroRunsOnceStartedAndEndsWhenStopped) {
    const unsigned ids[] = {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
    for (unsigned id : ids) {
        m_Probe->DoAddTimer(id);
        m_Probe->DoStartTimerWithId(id, 10);
    }
    m_Probe->DoStartTimerWithId(1u, 10);
    auto fired = [&](unsigned id) {
        std::vector<std::string> calls = ProbeCalls();
        return static_cast<size_t>(std::count(calls.begin(), calls.end(), "timer|" + std::to_string(id)));
    };
    auto end = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < end &&
           !(fired(1u) >= 3 && fired(0x7FFFFFFFu) >= 3 && fired(0x80000000u) >= 3 && fired(0xFFFFFFFFu) >= 3))
        std::this_thread::sleep_for(2ms);
    for (unsigned id : ids)
        m_Probe->DoStopTimerWithId(id);
    m_Probe->Post(0); // handled after the stop requests have been carried out
    auto handled = [&] {
        std::vector<std::string> calls = ProbeCalls();
        return std::find(calls.begin(), calls.end(), "msg|0") != calls.end();
    };
    while (std::chrono::steady_clock::now() < end && !handled())
        std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(handled());
    std::map<unsigned, size_t> counts;
    for (unsigned id : ids)
        counts[id] = fired(id);
    EXPECT_EQ(counts[0u], 0u);
    for (unsigned id : {1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu})
        EXPECT_GE(counts[id], 3u) << id;
    // Started twice, timer 1 runs once per interval like the others, not twice.
    EXPECT_LE(counts[1u], counts[0x7FFFFFFFu] + 2);
    std::this_thread::sleep_for(50ms);
    for (unsigned id : ids)
        EXPECT_EQ(fired(id), counts[id]) << "timer " << id << " ran after it was stopped";
}

// Before the core has joined the plug-in object there is nobody to tell: initialising refuses,
// and a stop of feeding still ends the run and makes the device idle.
TEST_F(PluginBaseTest, WithoutAHostInitializingRefusesAndStoppingStillMakesTheDeviceIdle) {
    m_Probe->DetachHost();
    EXPECT_EQ(m_Bundle->InitializePlugin(
                  "<InitializePlugin>\n  <LocalDataDirectory>/data</LocalDataDirectory>\n</InitializePlugin>\n"),
              0);
    EXPECT_EQ(m_Probe->Options().localDataDirectory, "");
    ASSERT_EQ(m_Bundle->StartFeeding("dev1", 0, 5), 1);
    m_Probe->DoFeedingStopped("dev1", 4);
    m_Probe->Post(1); // handled after the idle message
    ASSERT_TRUE(WaitForProbeCalls(2)); // the start of feeding, then that message
    EXPECT_FALSE(m_Probe->Options().feeding);
    EXPECT_EQ(m_Probe->Options().stoppedReason, 4);
    EXPECT_EQ(m_Bundle->GetDeviceState("dev1"), DeviceState_Idle);
    EXPECT_TRUE(HasRecord("Changing device(dev1) state from DeviceState_Disconnected to DeviceState_Idle"));
    EXPECT_EQ(m_Host.Count("FeedingStopped"), 0u);
    EXPECT_EQ(m_Host.Count("DeviceIsIdle"), 0u);
}

} // namespace
} // namespace pellix::test
