// The option change cycle through the exports: the documents the plug-in receives, the states and
// events on the way to ReadyToFeed, a change of options that waits for the track, and the plug-in's
// replies while the transport shuts down.

#include "ItemHostFixture.h"
#include "RingReader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

using namespace pellix::test;

namespace {

class OptionCycleTest : public ItemHostFixture {};

TEST_F(OptionCycleTest, ThePluginReceivesTheGenericOptionsDocumentOfTheApplicationsOptions) {
    ASSERT_NO_FATAL_FAILURE(Install(""));
    ASSERT_NO_FATAL_FAILURE(
        StartToReadyToFeed(ReadFile(std::string(DATA_DIR) + "/GenericOptions.golden.ini")));
    auto calls = Calls("EnableOptions");
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].fields.size(), 4u);
    EXPECT_EQ(calls[0].fields[1], "SCRIPTED0");
    EXPECT_EQ(calls[0].fields[2], ReadFile(std::string(DATA_DIR) + "/GenericOptions.golden.xml"));
}

TEST_F(OptionCycleTest, EnablingOptionsGoesThroughEnablingOptionsAndOverrideOptionsToReadyToFeed) {
    ASSERT_NO_FATAL_FAILURE(Install(""));
    ASSERT_EQ(px.StartUp(), 0);
    ASSERT_TRUE(WaitForAppEvent(EvChangeOptions));
    ClearAppEvents();
    ASSERT_EQ(px.EnableOptions(), 0);
    ASSERT_TRUE(WaitForAppEvent(EvReadyToFeed));
    EXPECT_EQ(AppEvents(), (std::vector<RecordedEvent>{NewState(3, 2),
                                                      {EvEnablingOptions, 0},
                                                      {EvOverrideOptions, 0},
                                                      NewState(4, 3),
                                                      {EvReadyToFeed, 3}}));
    // The plug-in was asked to prepare, then given both documents.
    EXPECT_EQ(Calls("PrepareToChangeOptions").size(), 1u);
    ASSERT_EQ(Calls("EnableOptions").size(), 1u);
    EXPECT_EQ(Calls("EnableOptions")[0].fields[3].rfind("<UniqueOptions>", 0), 0u);
}

// A PrepareToChangeOptions made while items fed before are still on the track is answered at once;
// ChangeOptions follows the TrackIsClear event of the last item.
TEST_F(OptionCycleTest, ChangingOptionsWhileItemsAreOnTheTrackWaitsForTrackIsClear) {
    ASSERT_NO_FATAL_FAILURE(Install(
        "[On StartFeeding]\n"
        "Step=State|7\n"
        "Step=NewItem|${arg1}|1\n"
        "Step=Wait|ItemCreated|${arg1}|1\n"
        "Step=EndOfUpstreamData|${arg1}|<ItemUpstreamData><ItemNumber>1</ItemNumber></ItemUpstreamData>\n"
        "Step=Wait|ProcessItem|${arg1}\n"
        "Step=FeedingStopped|${arg1}|${arg2}|0\n"
        "Step=DeviceIsIdle|${arg1}\n"
        "Step=ItemFinished|${arg1}|<ItemFinishedData><ItemNumber>1</ItemNumber></ItemFinishedData>\n"));
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed(""));
    std::atomic<long> prepared{-1};
    std::atomic<long> stateAfter{-1};
    OnEvent([&](long id, unsigned long param) {
        // Back in ReadyToFeed while the item is still on its way to the pocket.
        if (id == EvReadyToFeed && param == 5) {
            prepared = px.PrepareToChangeOptions();
            stateAfter = State();
        }
    });
    ClearAppEvents();
    ASSERT_EQ(px.StartFeeding(0, 1), 0);
    ASSERT_TRUE(WaitForAppEvent(EvChangeOptions));
    EXPECT_EQ(prepared.load(), 0);
    EXPECT_EQ(stateAfter.load(), 4);
    EXPECT_EQ(AppEventsFrom(EvFeedingStopped), (std::vector<RecordedEvent>{{EvFeedingStopped, 0},
                                                                          NewState(4, 5),
                                                                          {EvReadyToFeed, 5},
                                                                          {EvItemInPocket, 1},
                                                                          {EvTrackIsClear, 0},
                                                                          NewState(2, 4),
                                                                          {EvChangeOptions, 4}}));
}

// After OptionsEnabled the transport waits for the device's idle report; a plug-in that never sends
// it would leave the transport in EnablingOptions, where it cannot even be shut down.
TEST_F(OptionCycleTest, APluginWhoseDeviceNeverReportsIdleAfterItsOptionsIsGivenUp) {
    setenv("PELLIX_PLUGIN_REPLY_TIMEOUT_MS", "300", 1);
    ASSERT_NO_FATAL_FAILURE(Install("[On EnableOptions]\nStep=State|6\nStep=OptionsEnabled|${arg1}\n"));
    unsetenv("PELLIX_PLUGIN_REPLY_TIMEOUT_MS");
    ASSERT_EQ(px.StartUp(), 0);
    ASSERT_TRUE(WaitForAppEvent(EvChangeOptions));
    ClearAppEvents();
    ASSERT_EQ(px.EnableOptions(), 0);
    ASSERT_TRUE(WaitForShutDownEvent()) << "state " << State();
    EXPECT_EQ(AppEvents(), (std::vector<RecordedEvent>{NewState(3, 2),
                                                      {EvEnablingOptions, 0},
                                                      {EvOverrideOptions, 0},
                                                      {EvIsDead, 0},
                                                      NewState(7, 3),
                                                      {EvShuttingDown, 0},
                                                      NewState(0, 7),
                                                      {EvShutDown, 0}}));
}

// The bound on the idle report belongs to an option change: an OptionsEnabled the plug-in repeats
// while the transport is ready to feed only marks the next idle report, and the transport stays
// ready to feed for as long as the device is idle.
TEST_F(OptionCycleTest, AnOptionsEnabledOutsideAnOptionChangeDoesNotGiveThePluginUp) {
    setenv("PELLIX_PLUGIN_REPLY_TIMEOUT_MS", "200", 1);
    ASSERT_NO_FATAL_FAILURE(Install("[On ReceivePassThroughMessage]\nStep=OptionsEnabled|${device}\n"));
    unsetenv("PELLIX_PLUGIN_REPLY_TIMEOUT_MS");
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed(""));
    ClearAppEvents();
    char answer[64] = {};
    ASSERT_EQ(px.CallPassthroughMethod(const_cast<char*>("Anything"), answer, sizeof answer), 0);
    ASSERT_TRUE(WaitForHostCall("OptionsEnabled"));
    EXPECT_FALSE(WaitForAppEvent(EvIsDead, 1, std::chrono::milliseconds(1500)));
    EXPECT_EQ(State(), 4) << "not in ReadyToFeed";
    EXPECT_EQ(AppEvents(), std::vector<RecordedEvent>{});
    ShutDownAndWait();
}

// The plug-in declares its endorse modes while it enables the options: a mode declared before its
// ReadyToChangeOptions is gone afterwards, so the application's text for the current item is
// refused; declared while enabling, the mode holds.
TEST_F(OptionCycleTest, AnEndorseModeHoldsOnlyWhenDeclaredWhileTheOptionsAreEnabled) {
    struct Case {
        const char* name;
        const char* prepare;
        const char* enable;
        long answer; // SetEndorseText in the item's SetItemOutput event
    } cases[] = {
        {"BeforeReady", "Step=UseCurrentItemEndorseMode|${arg1}|0\n", "", 2},
        {"WhileEnabling", "", "Step=UseCurrentItemEndorseMode|${arg1}|0\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string scenario = std::string("[On PrepareToChangeOptions]\nStep=State|4\n") + c.prepare +
                                     "Step=ReadyToChangeOptions|${arg1}\n[On EnableOptions]\nStep=State|6\n" +
                                     c.enable + "Step=OptionsEnabled|${arg1}\nStep=DeviceIsIdle|${arg1}\n" +
                                     ItemFeedScenario();
        ASSERT_NO_FATAL_FAILURE(Install(scenario));
        ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed("[OptionalDevices]\nNeedFrontEndorser=true\n"));
        std::atomic<long> answer{-1};
        OnEvent([&](long id, unsigned long) {
            if (id == EvSetItemOutput)
                answer = px.SetEndorseText(0, 1, const_cast<char*>("PAID"));
        });
        ASSERT_EQ(px.StartFeeding(0, 1), 0);
        ASSERT_TRUE(WaitForAppEvent(EvTrackIsClear));
        OnEvent(nullptr);
        EXPECT_EQ(answer.load(), c.answer);
        ShutDownAndWait();
        ClearAppEvents();
    }
}

// A plug-in whose ShutdownDevices does not return holds the shut-down on the driver's thread:
// ShutDown answers its failure within the reply bound, and the shut-down ends when the plug-in
// returns.
TEST_F(OptionCycleTest, AShutDownThePluginHoldsAnswersFailureWithinTheReplyBound) {
    setenv("PELLIX_PLUGIN_REPLY_TIMEOUT_MS", "300", 1);
    ASSERT_NO_FATAL_FAILURE(Install("[On ShutdownDevices]\nThread=inline\nStep=Sleep|3000\n"));
    unsetenv("PELLIX_PLUGIN_REPLY_TIMEOUT_MS");
    ASSERT_EQ(px.StartUp(), 0);
    ASSERT_TRUE(WaitForAppEvent(EvChangeOptions));
    // The shut-down runs on the driver's thread, or inline there when that thread is still
    // delivering the last event: either wait is bounded.
    setenv("PELLIX_EVENT_DELIVERY_WAIT_MS", "300", 1);
    EXPECT_EQ(px.ShutDown(), 2);
    unsetenv("PELLIX_EVENT_DELIVERY_WAIT_MS");
    EXPECT_EQ(State(), 7) << "the plug-in is still in ShutdownDevices";
    EXPECT_TRUE(RingReader(m_RingName).HasLine("did not end within 300 ms."));
    ASSERT_TRUE(WaitForShutDownEvent()) << "state " << State();
    EXPECT_EQ(Record(PluginName, "unload").size(), 1u);
}

TEST_F(OptionCycleTest, OptionRepliesTheQueueRefusesWhileShuttingDownAnswerFailure) {
    ASSERT_NO_FATAL_FAILURE(Install("[On "
                                    "ShutdownDevices]\nThread=inline\nStep=ReadyToChangeOptions|${device}"
                                    "\nStep=OptionsEnabled|${device}\n"));
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed(""));
    ShutDownAndWait();
    auto ready = HostCalls("ReadyToChangeOptions");
    auto enabled = HostCalls("OptionsEnabled");
    ASSERT_EQ(ready.size(), 2u);
    ASSERT_EQ(enabled.size(), 2u);
    // While the options were enabled they were taken; during the shut-down they were refused.
    EXPECT_EQ(ready[0].fields.back(), "=1");
    EXPECT_EQ(enabled[0].fields.back(), "=1");
    EXPECT_EQ(ready[1].fields.back(), "=0");
    EXPECT_EQ(enabled[1].fields.back(), "=0");
}

} // namespace
