// Feeding and the device's state through the exports: the item count the plug-in is given, its
// feeding-stopped report held until the device is idle (or not, when it feeds concurrently),
// stopping twice, and the device going away.

#include "ItemHostFixture.h"
#include "RingReader.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace pellix::test;

namespace {

const char* const FeedWithoutItems = "[On StartFeeding]\n"
                                     "Step=State|7\n"
                                     "Step=ButtonPushed|${arg1}|1\n"
                                     "Step=FeedingStopped|${arg1}|${arg2}|0\n"
                                     "Step=DeviceIsIdle|${arg1}\n";

class FeedingTest : public ItemHostFixture {};

struct CountCase {
    const char* name;
    const char* plugin;
    long count;
    bool accepted;
    const char* countGivenToPlugin;
};

void PrintTo(const CountCase& c, std::ostream* out) { *out << c.name; }

class FeedCountTest : public FeedingTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(FeedCountTest, ThePluginIsGivenTheCountOrTheRequestIsRefused) {
    const CountCase& c = GetParam();
    PluginName = c.plugin;
    ASSERT_NO_FATAL_FAILURE(Install(FeedWithoutItems));
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed(""));
    ClearAppEvents();
    long result = px.StartFeeding(0, c.count);
    if (!c.accepted) {
        EXPECT_NE(result, 0);
        EXPECT_EQ(State(), 4);
        EXPECT_TRUE(Calls("StartFeeding").empty());
        return;
    }
    ASSERT_EQ(result, 0);
    ASSERT_TRUE(WaitForAppEvent(EvReadyToFeed));
    auto calls = Calls("StartFeeding");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].fields[2], "0"); // the main hopper
    EXPECT_EQ(calls[0].fields[3], c.countGivenToPlugin);
    // The button only reaches the log.
    EXPECT_EQ(AppEvents(), (std::vector<RecordedEvent>{NewState(5, 4),
                                                      {EvFeeding, 0},
                                                      {EvFeedingStopped, 0},
                                                      NewState(4, 5),
                                                      {EvReadyToFeed, 5}}));
}

INSTANTIATE_TEST_SUITE_P(
    Counts, FeedCountTest,
    ::testing::Values(CountCase{"NoCount", "ItemScanner", 0, true, "0"},
                      CountCase{"Five", "ItemScanner", 5, true, "5"},
                      CountCase{"LargestCount", "ItemScanner", 2147483647L, true, "2147483647"},
                      CountCase{"OneAboveTheLargest", "ItemScanner", 2147483648L, false, ""},
                      CountCase{"TwoToTheThirtySecondIsNotFeedingWithoutCount", "ItemScanner", 4294967296L, false, ""},
                      CountCase{"Negative", "ItemScanner", -1, false, ""},
                      CountCase{"FixedCountTransportWithoutCount", "KestrovanQF", 0, true, "0"},
                      CountCase{"FixedCountTransportWithCount", "KestrovanQF", 5, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Without concurrent feeding the application hears FeedingStopped only once the device is idle.
TEST_F(FeedingTest, FeedingStoppedIsHeldUntilTheDeviceIsIdle) {
    ASSERT_NO_FATAL_FAILURE(Install("[On StartFeeding]\n"
                                    "Step=State|7\n"
                                    "Step=FeedingStopped|${arg1}|${arg2}|1\n"
                                    "Step=Sleep|200\n"
                                    "Step=Record|idle next\n"
                                    "Step=DeviceIsIdle|${arg1}\n"));
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed(""));
    std::atomic<int> idleAnnounced{-1};
    OnEvent([&](long id, unsigned long) {
        if (id == EvFeedingStopped)
            idleAnnounced = Record(PluginName, "note").empty() ? 0 : 1;
    });
    ASSERT_EQ(px.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForAppEvent(EvReadyToFeed, 2));
    EXPECT_EQ(idleAnnounced.load(), 1);
    EXPECT_EQ(Params(EvFeedingStopped), std::vector<unsigned long>{1}); // MainHopperEmpty
}

// A device that feeds concurrently reports FeedingStopped without becoming idle first.
TEST_F(FeedingTest, ConcurrentFeedingReportsFeedingStoppedAtOnce) {
    ASSERT_NO_FATAL_FAILURE(Install("[On StartFeeding]\n"
                                    "Step=State|7\n"
                                    "Step=FeedingStopped|${arg1}|${arg2}|0\n"
                                    "Step=Wait|ShutdownDevices\n"
                                    "Step=DeviceIsIdle|${arg1}\n",
                                    PELLIX_SHIPPED_LIBRARY, SCRIPTED_FULL,
                                    DeviceConfigurationWith("<ConcurrentFeeding>TRUE</ConcurrentFeeding>")));
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed(""));
    ASSERT_EQ(px.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForAppEvent(EvFeedingStopped));
    EXPECT_TRUE(WaitForState(4));
    EXPECT_EQ(HostCalls("DeviceIsIdle").size(), 1u); // only the one that ended the option change
}

// A stop the plug-in refused is not taken as requested: the next one reaches the plug-in again.
TEST_F(FeedingTest, AStopFeedingAfterOneThePluginRefusedReachesThePlugin) {
    ASSERT_NO_FATAL_FAILURE(Install("[Answers]\n"
                                    "StopFeeding.1=0\n"
                                    "[On StartFeeding]\n"
                                    "Step=State|7\n"
                                    "Step=Wait|StopFeeding|${arg1}\n"
                                    "Step=Wait|StopFeeding|${arg1}\n"
                                    "Step=FeedingStopped|${arg1}|${arg2}|4\n"
                                    "Step=DeviceIsIdle|${arg1}\n"));
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed(""));
    ASSERT_EQ(px.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForState(5));
    EXPECT_NE(px.StopFeeding(), 0) << "the plug-in refused";
    EXPECT_EQ(px.StopFeeding(), 0);
    ASSERT_TRUE(WaitForAppEvent(EvFeedingStopped));
    EXPECT_EQ(Calls("StopFeeding").size(), 2u);
}

TEST_F(FeedingTest, ASecondStopFeedingDoesNotReachThePlugin) {
    ASSERT_NO_FATAL_FAILURE(Install("[On StartFeeding]\n"
                                    "Step=State|7\n"
                                    "Step=Wait|StopFeeding|${arg1}\n"
                                    "Step=Sleep|300\n"
                                    "Step=FeedingStopped|${arg1}|${arg2}|4\n"
                                    "Step=DeviceIsIdle|${arg1}\n"));
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed(""));
    ASSERT_EQ(px.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForState(5));
    EXPECT_EQ(px.StopFeeding(), 0);
    EXPECT_EQ(px.StopFeeding(), 0);
    ASSERT_TRUE(WaitForAppEvent(EvFeedingStopped));
    EXPECT_EQ(Calls("StopFeeding").size(), 1u);
    EXPECT_EQ(Params(EvFeedingStopped), std::vector<unsigned long>{4}); // FeedStopRequested
}

// A start accepted in Feeding and stopped before the plug-in was told to start: the stop wins, the
// plug-in is not started after it and the run ends.
TEST_F(FeedingTest, AStopAfterAnAcceptedStartWinsOverTheQueuedStart) {
    ASSERT_NO_FATAL_FAILURE(Install("[On StartFeeding]\n"
                                    "Step=State|7\n"
                                    "Step=Wait|StopFeeding|${arg1}\n"
                                    "Step=FeedingStopped|${arg1}|${arg2}|4\n"
                                    "Step=State|6\n"
                                    "Step=DeviceIsIdle|${arg1}\n"));
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed(""));
    ClearAppEvents();
    // Inside the Feeding event, on the driver's thread: the start's request to the plug-in is
    // queued behind this handler, the stop reaches the plug-in at once.
    std::atomic<long> start{-1};
    std::atomic<long> stop{-1};
    OnEvent([&](long id, unsigned long) {
        if (id == EvFeeding && start.load() == -1) {
            start = px.StartFeeding(0, 0);
            stop = px.StopFeeding();
        }
    });
    ASSERT_EQ(px.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForAppEvent(EvReadyToFeed)) << "state " << State();
    OnEvent(nullptr);
    EXPECT_EQ(start.load(), 0);
    EXPECT_EQ(stop.load(), 0);
    EXPECT_EQ(Calls("StartFeeding").size(), 1u);
    EXPECT_EQ(Params(EvFeedingStopped), std::vector<unsigned long>{4}); // FeedStopRequested
    EXPECT_EQ(State(), 4);
    ShutDownAndWait();
}

// A plug-in that never reports the end of feeding after a stop: past the reply bound the host gives
// it up and declares the transport dead, which then shuts down.
struct SilentStopCase {
    const char* name;
    const char* steps;
};

void PrintTo(const SilentStopCase& c, std::ostream* out) { *out << c.name; }

class SilentStopTest : public FeedingTest, public ::testing::WithParamInterface<SilentStopCase> {};

TEST_P(SilentStopTest, ThePluginIsGivenUpWithinTheReplyBound) {
    setenv("PELLIX_PLUGIN_REPLY_TIMEOUT_MS", "300", 1);
    ASSERT_NO_FATAL_FAILURE(Install(std::string("[On StartFeeding]\nStep=State|7\n") + GetParam().steps));
    unsetenv("PELLIX_PLUGIN_REPLY_TIMEOUT_MS");
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed(""));
    ASSERT_EQ(px.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForAppEvent(EvFeeding));
    ClearAppEvents();
    ASSERT_EQ(px.StopFeeding(), 0);
    ASSERT_TRUE(WaitForShutDownEvent()) << "state " << State();
    EXPECT_EQ(AppEvents(), (std::vector<RecordedEvent>{{EvIsDead, 0},
                                                      NewState(7, 5),
                                                      {EvShuttingDown, 0},
                                                      NewState(0, 7),
                                                      {EvShutDown, 0}}));
    EXPECT_TRUE(RingReader(m_RingName).HasLine("ERROR: The plug-in did not answer FeedingStopped within 300 ms. Giving up."));
}

INSTANTIATE_TEST_SUITE_P(
    Silences, SilentStopTest,
    ::testing::Values(SilentStopCase{"NothingAfterTheStop", ""},
                      SilentStopCase{"NoIdleReportForTheHeldEnd",
                                     "Step=Wait|StopFeeding|${arg1}\nStep=FeedingStopped|${arg1}|${arg2}|4\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A report the plug-in that went away left behind belongs to it: the next start-up's plug-in does
// not release it.
TEST_F(FeedingTest, AFeedingStoppedHeldWhenTheDeviceWentAwayIsNotFiredAtTheNextStartUp) {
    ASSERT_NO_FATAL_FAILURE(Install("[On StartFeeding]\n"
                                    "Step=State|7\n"
                                    "Step=FeedingStopped|${arg1}|${arg2}|1\n"
                                    "Step=DeviceDisconnected|${arg1}\n"));
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed(""));
    ASSERT_EQ(px.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForShutDownEvent());
    EXPECT_TRUE(Params(EvFeedingStopped).empty()) << "the device went away before it was idle";

    ClearAppEvents();
    // The option change of the next start-up ends with the device's idle report.
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed(""));
    EXPECT_TRUE(Params(EvFeedingStopped).empty());
    EXPECT_EQ(State(), 4);
}

TEST_F(FeedingTest, OptionsEnabledByAPluginWhoseDeviceWentAwayDoNotMakeTheNextStartUpReadyToFeed) {
    ASSERT_NO_FATAL_FAILURE(Install("[On EnableOptions]\n"
                                    "Step=State|6\n"
                                    "Step=OptionsEnabled|${arg1}\n"
                                    "Step=DeviceDisconnected|${arg1}\n"
                                    "[On InitializeDevices]\n"
                                    "Step=State|2\n"
                                    "Step=InitializingDevices\n"
                                    "Step=DeviceConnected|${device}\n"
                                    "Step=DevicesInitialized\n"
                                    "Step=DeviceIsIdle|${device}\n"
                                    "Step=SendPassThroughMessage|${device}|"
                                    "<PassThroughEvent><EventName>Idle</EventName></PassThroughEvent>\n"));
    ASSERT_EQ(px.StartUp(), 0);
    ASSERT_TRUE(WaitForAppEvent(EvPassThroughEvent));
    ASSERT_EQ(State(), 2);
    ASSERT_EQ(px.EnableOptions(), 0);
    ASSERT_TRUE(WaitForShutDownEvent());

    ClearAppEvents();
    ASSERT_EQ(px.StartUp(), 0);
    // Fired on the driver's thread after the idle report was handled.
    ASSERT_TRUE(WaitForAppEvent(EvPassThroughEvent));
    EXPECT_EQ(State(), 2) << "options were never enabled for this start-up";
    EXPECT_TRUE(Params(EvReadyToFeed).empty());
}

// However the plug-in gives up its device, the application hears IsDead once and the transport
// ends in ShutDown with the plug-in unloaded.
struct DisconnectCase {
    const char* name;
    const char* steps;
};

void PrintTo(const DisconnectCase& c, std::ostream* out) { *out << c.name; }

class DisconnectTest : public FeedingTest, public ::testing::WithParamInterface<DisconnectCase> {};

TEST_P(DisconnectTest, TheTransportDiesOnce) {
    ASSERT_NO_FATAL_FAILURE(Install(std::string("[On StartFeeding]\nStep=State|7\n") + GetParam().steps));
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed(""));
    ClearAppEvents();
    ASSERT_EQ(px.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForShutDownEvent());
    EXPECT_EQ(AppEvents(), (std::vector<RecordedEvent>{NewState(5, 4),
                                                      {EvFeeding, 0},
                                                      {EvIsDead, 0},
                                                      NewState(7, 5),
                                                      {EvShuttingDown, 0},
                                                      NewState(0, 7),
                                                      {EvShutDown, 0}}));
    EXPECT_EQ(Record(PluginName, "unload").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, DisconnectTest,
    ::testing::Values(DisconnectCase{"DeviceDisconnectedTwice",
                                     "Step=DeviceDisconnected|${arg1}\nStep=DeviceDisconnected|${arg1}\n"},
                      DisconnectCase{"PluginAsksToBeDisconnected", "Step=RequestPluginDisconnect\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A device that goes away while the core shuts its plug-in down is expected: the application
// hears the shut-down and nothing of the device.
TEST_F(FeedingTest, ADisconnectionDuringThePluginsShutDownIsOnlyLogged) {
    ASSERT_NO_FATAL_FAILURE(Install("[On ShutdownPlugin]\nThread=inline\nStep=DeviceDisconnected|${device}\n"));
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed(""));
    ClearAppEvents();
    ASSERT_EQ(px.ShutDown(), 0);
    ASSERT_TRUE(WaitForShutDownEvent());
    EXPECT_EQ(AppEvents(),
              (std::vector<RecordedEvent>{NewState(7, 4), {EvShuttingDown, 0}, NewState(0, 7), {EvShutDown, 0}}));
    EXPECT_TRUE(RingReader(m_RingName).HasLine("Device \"SCRIPTED0\" disconnected during ShutdownPlugin() call"));
    EXPECT_EQ(Record(PluginName, "unload").size(), 1u);
}

// Idle reports outside an option change and pushed buttons are only logged: in ChangeOptions the
// transport stays there, and the application hears nothing of either. A pass-through event sent
// after them shows that the driver's thread has handled them.
TEST_F(FeedingTest, IdleReportsAndButtonsOutsideAnOptionChangeChangeNothing) {
    ASSERT_NO_FATAL_FAILURE(Install("[On ReceivePassThroughMessage PassThroughCall]\nThread=inline\n"
                                    "Step=DeviceIsIdle|${device}\nStep=DeviceIsIdle|${device}\n"
                                    "Step=ButtonPushed|${device}|1\nStep=ButtonPushed|${device}|2\n"
                                    "Step=ButtonPushed|${device}|3\nStep=ButtonPushed|${device}|-1\n"
                                    "Step=SendPassThroughMessage|${device}|"
                                    "<PassThroughEvent><EventName>Done</EventName></PassThroughEvent>\n"));
    auto poke = [this] {
        ClearAppEvents();
        char method[] = "Poke";
        char answer[64] = "";
        px.CallPassthroughMethod(method, answer, sizeof answer);
        ASSERT_TRUE(WaitForAppEvent(EvPassThroughEvent));
        std::vector<long> ids;
        for (const RecordedEvent& event : AppEvents())
            ids.push_back(event.id);
        EXPECT_EQ(ids, std::vector<long>{EvPassThroughEvent});
    };
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed("", [&] {
        poke();
        EXPECT_EQ(State(), 2) << "an idle report outside an option change moved the transport";
    }));
    poke();
    EXPECT_EQ(State(), 4);
    EXPECT_EQ(RingReader(m_RingName).CountLines("-> ScannerPlugIn_XptDriver::ButtonPushed(SCRIPTED0"), 8u);
}

} // namespace
