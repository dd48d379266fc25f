// The track-free test of each device family, the hopper-empty report of the Q:Mark family and the
// stand-by message, through the core: what the front library's double is asked, and what the
// application hears.

#include "TolvanFeedChecks.h"
#include "TolvanFeedRun.h"

#include <cstdlib>
#include <thread>

namespace pellix::test::tolvan {
namespace {

using namespace std::chrono_literals;

const TolvanDevice HalvoDevice{"HV00000006",
                               6,
                               {{0, 7}, {5, 200}, {6, 1}, {10, 1}, {13, 2}, {14, 6}, {17, 1}, {23, 1}, {24, 1},
                                {34, 3}, {42, 1}, {43, 1}, {49, 1}, {50, 1}}};

// The double's answer when it cannot do what it is asked (a track that is not clear).
constexpr int64_t TrackNotClear = 300;

// The calls of the track-free test among the double's call lines from `from` on.
std::vector<std::string> TrackCalls(const std::vector<std::string>& lines, size_t from) {
    std::vector<std::string> calls;
    for (size_t i = from; i < lines.size(); ++i) {
        for (const char* name : {"FreeTrack(", "IsTrackFree(", "GetFullPocketStatus("}) {
            if (lines[i].rfind(name, 0) == 0)
                calls.push_back(lines[i]);
        }
    }
    return calls;
}

class TolvanTrack : public TolvanFeedRun {
protected:
    // Ready to feed, and On Line after a feed of one item.
    void OnLine(const TolvanDevice& device) {
        Install(device);
        StartToReadyToFeed({}, {});
        control.AddDocument(":1:", 'E');
        FeedAndWait(0, 1);
        ASSERT_EQ(control.DeviceState(), 5u);
    }

    // The track-free test as the application asks for it: its answer and the double's calls.
    std::string FreeTrack(std::vector<std::string>& calls) {
        const size_t from = CallLines().size();
        char buffer[256] = "";
        char method[] = "FreeTrack";
        px.CallPassthroughMethod(method, buffer, sizeof buffer);
        calls = TrackCalls(CallLines(), from);
        return buffer;
    }
};

struct TrackCase {
    const char* name;
    const TolvanDevice* device;
    bool trackClear;
    std::string answer;
    std::vector<std::string> calls;
};
void PrintTo(const TrackCase& c, std::ostream* out) { *out << c.name; }

class TolvanTrackFree : public TolvanTrack, public ::testing::WithParamInterface<TrackCase> {};

TEST_P(TolvanTrackFree, EachFamilyIsAskedInItsOwnWayAndAHalvoFirstWithModeTwo) {
    const TrackCase& c = GetParam();
    OnLine(*c.device);
    if (!c.trackClear) {
        control.SetResult("FreeTrack", TrackNotClear);
        control.SetValue("IsTrackFree", 0);
    }
    std::vector<std::string> calls;
    EXPECT_EQ(FreeTrack(calls), c.answer);
    EXPECT_EQ(calls, c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Families, TolvanTrackFree,
    ::testing::Values(TrackCase{"HalvoFreedWithModeTwo", &HalvoDevice, true, "true", {"FreeTrack(1, 2)"}},
                      TrackCase{"HalvoNotFreedTriesModeOneThenReadsThePockets",
                                &HalvoDevice,
                                false,
                                "false",
                                {"FreeTrack(1, 2)", "FreeTrack(1, 1)", "GetFullPocketStatus(1)"}},
                      TrackCase{"ScryonXFreedWithModeOne", &ScryonXDevice, true, "true", {"FreeTrack(1, 1)"}},
                      TrackCase{"ScryonXNotFreedTriesModeOneTwice",
                                &ScryonXDevice,
                                false,
                                "false",
                                {"FreeTrack(1, 1)", "FreeTrack(1, 1)", "GetFullPocketStatus(1)"}},
                      TrackCase{"QmarkIsAskedWhetherItsTrackIsFree", &QmarkDevice, true, "true", {"IsTrackFree(1)"}},
                      TrackCase{"QmarkWithATrackNotFree", &QmarkDevice, false, "false", {"IsTrackFree(1)"}}),
    [](const ::testing::TestParamInfo<TrackCase>& info) { return std::string(info.param.name); });

TEST_F(TolvanTrack, WhileTheSorterIsNotOnLineTheDeviceIsNotAsked) {
    Install(HalvoDevice);
    StartToReadyToFeed({}, {});
    ASSERT_NE(control.DeviceState(), 5u);
    std::vector<std::string> calls;
    EXPECT_EQ(FreeTrack(calls), "false");
    EXPECT_TRUE(calls.empty()) << calls.front();
}

TEST_F(TolvanTrack, AHalvoTrackNotFreedIsFreedAgainBeforeTheNextFeedStarts) {
    OnLine(HalvoDevice);
    control.SetResult("FreeTrack", TrackNotClear);
    std::vector<std::string> calls;
    ASSERT_EQ(FreeTrack(calls), "false");

    // The track frees itself at the second try, when the sorter is On Line for the next feed.
    control.SetResult("FreeTrack", -1);
    const size_t from = CallLines().size();
    control.AddDocument(":1:", 'E');
    FeedAndWait(0, 1);
    const std::vector<std::string> lines = CallLines();
    const size_t online = Find(lines, "OnLine(", from);
    const size_t freed = Find(lines, "FreeTrack(1, 2)", online);
    const size_t feeding = Find(lines, "StartFeeding(", online);
    ASSERT_NE(freed, std::string::npos) << control.CallText();
    EXPECT_LT(freed, feeding) << "the track is freed before the feed starts";
    EXPECT_EQ(TrackCalls(lines, from), std::vector<std::string>{"FreeTrack(1, 2)"});
    EXPECT_EQ(Pocketed().size(), 2u);
}

TEST_F(TolvanTrack, AHalvoTrackThatStaysBlockedStopsTheFeedWithAFreeTrackException) {
    OnLine(HalvoDevice);
    control.SetResult("FreeTrack", TrackNotClear);
    std::vector<std::string> calls;
    ASSERT_EQ(FreeTrack(calls), "false");

    const size_t from = CallLines().size();
    const size_t exceptions = Count(EvInExceptionState);
    control.AddDocument(":1:", 'E');
    ASSERT_EQ(px.StartFeeding(0, 1), 0);
    ASSERT_TRUE(WaitForCount(EvInExceptionState, exceptions + 1)) << "state " << State();
    const std::vector<std::string> lines = CallLines();
    EXPECT_EQ(Find(lines, "StartFeeding(", from), std::string::npos) << "no feed with the track blocked";
    const std::vector<std::string> tried = TrackCalls(lines, from);
    ASSERT_GE(tried.size(), 2u);
    EXPECT_EQ(tried[0], "FreeTrack(1, 2)");
    EXPECT_EQ(tried[1], "FreeTrack(1, 1)");
    EXPECT_TRUE(Logged("DriverExceptionFreeTrack")) << "the exception the core was given";
}

// The hopper-empty report: its timer runs while a Q:Mark feeds, and stops the feed only for the main
// hopper and only while no other reason has been given.
class TolvanHopperEmpty : public TolvanFeedRun {
protected:
    void SetUp() override {
        TolvanFeedRun::SetUp();
        // The hopper timer (5 s) fires after 100 ms, well before the double's empty feed of 200 ms
        // ends with the device On Line again.
        setenv("PELLIX_TOLVAN_TIME_SCALE", "50", 1);
    }

    // A feed of no document ends with FeedingStopped (the track was never used, so it is not
    // reported clear).
    void FeedNothing(long source) {
        ASSERT_EQ(px.StartFeeding(source, 0), 0);
        ASSERT_TRUE(WaitForCount(EvFeedingStopped, 1)) << "state " << State();
    }

    unsigned long StoppedReason() {
        EXPECT_TRUE(WaitForCount(EvFeedingStopped, 1));
        for (const Event& event : Events()) {
            if (event.id == EvFeedingStopped)
                return event.param;
        }
        return 99;
    }
};

TEST_F(TolvanHopperEmpty, FromTheMainHopperTheReportStopsTheFeed) {
    Install(QmarkDevice);
    StartToReadyToFeed({}, {});
    FeedNothing(0);
    EXPECT_EQ(StoppedReason(), 1u) << "MainHopperEmpty";
    EXPECT_EQ(control.CallCount("StopFeeding"), 1);
    EXPECT_EQ(Count(EvFeedingStopped), 1u);
}

TEST_F(TolvanHopperEmpty, FromAnotherSourceTheReportDoesNothing) {
    Install(QmarkDevice);
    StartToReadyToFeed({}, {});
    FeedNothing(2);
    EXPECT_TRUE(Logged("-> PluginMain::OnSorterHopperEmpty(")) << "the timer fired";
    EXPECT_EQ(control.CallCount("StopFeeding"), 0);
    EXPECT_EQ(StoppedReason(), 1u) << "the device ran out of documents";
}

TEST_F(TolvanHopperEmpty, AfterTheApplicationsStopTheReportDoesNothing) {
    Install(QmarkDevice, "onlinedelay|300\n");
    StartToReadyToFeed({}, {});
    const size_t feeding = Count(EvFeeding);
    ASSERT_EQ(px.StartFeeding(0, 0), 0);
    // Stopped while the device comes On Line; the stop is carried out when the device feeds.
    ASSERT_TRUE(WaitUntilStopIsTaken(feeding));
    ASSERT_EQ(control.CallCount("StartFeeding"), 0);
    ASSERT_EQ(px.StopFeeding(), 0);
    EXPECT_EQ(StoppedReason(), 4u) << "FeedStopRequested";
    // The hopper timer has run out by the time the device is On Line again.
    EXPECT_TRUE(Logged("-> PluginMain::OnSorterHopperEmpty("));
    EXPECT_EQ(control.CallCount("StopFeeding"), 1);
}

struct StandByCase {
    const char* name;
    uint64_t value;
    bool disconnects;
};
void PrintTo(const StandByCase& c, std::ostream* out) { *out << c.name; }

class TolvanStandBy : public TolvanFeedRun, public ::testing::WithParamInterface<StandByCase> {};

TEST_P(TolvanStandBy, OnlyEnteringStandByDisconnectsThePlugin) {
    const StandByCase& c = GetParam();
    Install(ScryonXDevice);
    StartToReadyToFeed({}, {});
    constexpr int StandByMessage = 10;
    control.Inject(StandByMessage, c.value);
    ASSERT_EQ(control.WaitIdle(10000), 1);
    if (c.disconnects) {
        ASSERT_TRUE(WaitForCount(EvIsDead, 1));
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(Count(EvIsDead), 1u);
        EXPECT_EQ(control.CallCount("ShutDown"), 1) << "the core unloaded the plug-in";
        return;
    }
    // The plug-in stays: the next feed runs as ever.
    control.AddDocument(":1:", 'E');
    FeedAndWait(0, 1);
    EXPECT_EQ(Pocketed().size(), 1u);
    EXPECT_EQ(Count(EvIsDead), 0u);
}

INSTANTIATE_TEST_SUITE_P(Values, TolvanStandBy,
                         ::testing::Values(StandByCase{"LeavingStandBy", 0, false},
                                           StandByCase{"AnyOtherValue", 2, false},
                                           StandByCase{"EnteringStandBy", 1, true}),
                         [](const ::testing::TestParamInfo<StandByCase>& info) { return std::string(info.param.name); });


// A feeding start that the device refuses, or that the cartridge check stops before it is asked:
// the exception the core is given is named by the device's answer.
struct RefusedStartCase {
    const char* name;
    uint64_t startAnswer; // 0: the start is accepted
    bool cartridgeMissing;
    const char* logged;
};
void PrintTo(const RefusedStartCase& c, std::ostream* out) { *out << c.name; }

class TolvanRefusedStart : public TolvanFeedRun, public ::testing::WithParamInterface<RefusedStartCase> {};

TEST_P(TolvanRefusedStart, TheCoreIsGivenTheExceptionTheDevicesAnswerNames) {
    const RefusedStartCase& c = GetParam();
    Install(ScryonXDevice);
    if (c.cartridgeMissing)
        StartToReadyToFeed({{"OptionalDevices", "NeedRearEndorser", "true"}},
                           {{"Inkjet", "ReportMissingInkCartridgeException", "true"}});
    else
        StartToReadyToFeed({}, {});
    control.SetValue("CartridgeInserted", c.cartridgeMissing ? 0 : 1);
    if (c.startAnswer != 0)
        control.SetResult("StartFeeding", static_cast<int64_t>(c.startAnswer));
    const size_t exceptions = Count(EvInExceptionState);
    control.AddDocument(":1:", 'E');
    ASSERT_EQ(px.StartFeeding(0, 1), 0);
    ASSERT_TRUE(WaitForCount(EvInExceptionState, exceptions + 1)) << "state " << State();
    EXPECT_TRUE(Logged(c.logged)) << c.logged;
    EXPECT_EQ(control.CallCount("GetPrinterCartridgeInfo") > 0, c.cartridgeMissing)
        << "the cartridge is asked for only when the option says so";
    if (c.cartridgeMissing) {
        EXPECT_EQ(control.CallCount("StartFeeding"), 0) << "no feed without a cartridge";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, TolvanRefusedStart,
    ::testing::Values(
        RefusedStartCase{"TrackNotClear", TrackNotClear, false,
                         "DriverExceptionFreeTrack - Setting exception from status."},
        RefusedStartCase{"FullPocket", 296, false, "DriverExceptionPocketFull - Setting exception from status."},
        RefusedStartCase{"Safety", 297, false, "DriverExceptionCoverOpen - Setting exception from status."},
        RefusedStartCase{"DoubleFeedSelfTest", 337, false,
                         "DriverExceptionDoubleFeedSelfTestFailed - Setting exception from status."},
        RefusedStartCase{"AnyOtherAnswer", 12345, false, "DriverExceptionUnknown - Setting exception from status."},
        RefusedStartCase{"MissingCartridge", 0, true,
                         "DriverExceptionCartridgeMissing - Setting exception from status."}),
    [](const ::testing::TestParamInfo<RefusedStartCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace pellix::test::tolvan
