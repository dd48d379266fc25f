// Exceptions the plug-in reports: the application's InExceptionState and ExceptionComplete events
// with the exception readable through the exports, and the core's own handling, which shows the
// problem in message windows while the plug-in works through it.

#include "ItemHostFixture.h"
#include "RingReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

using namespace pellix::test;

namespace {

std::string ExceptionScenario(const std::string& severity) {
    return "[On StartFeeding]\n"
           "Step=State|7\n"
           "Step=StartedExceptionHandling|${arg1}|<Exception><Description>Jam in track</Description>"
           "<Instructions>Open the cover</Instructions><Type#>3</Type#><Device#>2</Device#>"
           "<OEM_Error><Number>4711</Number><Name>PaperJam</Name></OEM_Error><Severity>" +
           severity +
           "</Severity></Exception>\n"
           "Step=EndedExceptionHandling|${arg1}\n"
           "Step=FeedingStopped|${arg1}|${arg2}|8\n"
           "Step=DeviceIsIdle|${arg1}\n";
}

const char* const FirstWindow = "Jam in track\n\nOpen the cover";

// Records every message window instead of showing it.
class WindowRecorder : public QDR::UI::UiProvider {
public:
    bool CanShowWindows() override { return true; }
    int32_t ShowSelection(const std::vector<std::string>&, const std::string&) override { return 0; }
    int32_t ShowMessage(const std::string& message, const std::string& title) override {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Windows.push_back(title + ": " + message);
        return 1;
    }
    std::vector<std::string> Windows() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Windows;
    }

private:
    std::mutex m_Mutex;
    std::vector<std::string> m_Windows;
};

class ExceptionTest : public ItemHostFixture {
protected:
    void TearDown() override {
        ItemHostFixture::TearDown();
        if (auto set = reinterpret_cast<void (*)(QDR::UI::UiProvider*)>(Symbol("PellixTest_SetUiProvider")))
            set(nullptr);
    }
    void UseWindowRecorder() {
        auto set = reinterpret_cast<void (*)(QDR::UI::UiProvider*)>(Symbol("PellixTest_SetUiProvider"));
        ASSERT_NE(set, nullptr);
        set(&m_Windows);
    }
    WindowRecorder m_Windows;
};

TEST_F(ExceptionTest, TheApplicationReadsTheExceptionInItsEventAndTheTransportReturnsToFeeding) {
    ASSERT_NO_FATAL_FAILURE(Install(ExceptionScenario("1")));
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed(""));
    struct Read {
        long handling = -1, type = -1, device = -1, oemType = -1;
        std::string oemName;
    };
    std::mutex mutex;
    Read during;
    long handlingAfter = -1;
    OnEvent([&](long id, unsigned long) {
        if (id == EvInExceptionState) {
            Read read;
            px.GetHandlingException(&read.handling);
            px.GetExceptionType(&read.type);
            px.GetExceptionDevice(&read.device);
            px.GetOEMExceptionType(&read.oemType);
            read.oemName = Text([this](char* b, long n) { return px.GetOEMExceptionName(b, n); });
            std::lock_guard<std::mutex> lock(mutex);
            during = read;
        } else if (id == EvExceptionComplete) {
            long handling = -1;
            px.GetHandlingException(&handling);
            std::lock_guard<std::mutex> lock(mutex);
            handlingAfter = handling;
        }
    });
    ClearAppEvents();
    ASSERT_EQ(px.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForAppEvent(EvReadyToFeed));
    EXPECT_EQ(AppEvents(), (std::vector<RecordedEvent>{NewState(5, 4),
                                                      {EvFeeding, 0},
                                                      NewState(6, 5),
                                                      {EvInExceptionState, 0},
                                                      {EvExceptionComplete, 0},
                                                      NewState(5, 6),
                                                      {EvFeeding, 0},
                                                      {EvFeedingStopped, 8},
                                                      NewState(4, 5),
                                                      {EvReadyToFeed, 5}}));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(during.handling, 1);
    EXPECT_EQ(during.type, 3);
    EXPECT_EQ(during.device, 2);
    EXPECT_EQ(during.oemType, 4711);
    EXPECT_EQ(during.oemName, "PaperJam");
    EXPECT_EQ(handlingAfter, 0);
}

// The plug-in ends the feed while its exception is open (its stop and its exception come from
// two of its threads): the application hears the exception complete first, the transport goes
// back to Feeding, and only then does feeding stop. With the application holding its events the
// stop is queued before the exception even starts, and still comes last.
struct StopInExceptionCase {
    const char* name;
    const char* steps;
    bool holdEvents;
};

void PrintTo(const StopInExceptionCase& c, std::ostream* out) { *out << c.name; }

class StopInExceptionTest : public ExceptionTest, public ::testing::WithParamInterface<StopInExceptionCase> {};

TEST_P(StopInExceptionTest, TheExceptionCompletesBeforeFeedingStops) {
    const StopInExceptionCase& c = GetParam();
    const std::string started =
        "Step=StartedExceptionHandling|${arg1}|<Exception><Description>Pocket full</Description>"
        "<Instructions>Empty the pocket</Instructions><Type#>14</Type#><Device#>1</Device#>"
        "<OEM_Error><Number>296</Number><Name>FullPocket</Name></OEM_Error><Severity>1</Severity></Exception>\n";
    std::string steps = c.steps;
    steps.replace(steps.find("@started\n"), 9, started);
    ASSERT_NO_FATAL_FAILURE(Install("[On StartFeeding]\nStep=State|7\n" + steps));
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed(""));
    ClearAppEvents();
    if (c.holdEvents) {
        ASSERT_EQ(px.DisableEvents(1), 0);
    }
    ASSERT_EQ(px.StartFeeding(0, 0), 0);
    if (c.holdEvents) {
        // Every report handled on the driver's thread, its events held, before they are let go.
        const RingReader log(m_RingName);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!log.HasLine("<- ScannerPlugIn_XptDriver::OnPluginExceptionEnded()") &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(log.HasLine("<- ScannerPlugIn_XptDriver::OnPluginExceptionEnded()"));
        ASSERT_EQ(px.DisableEvents(0), 0);
    }
    ASSERT_TRUE(WaitForAppEvent(EvReadyToFeed)) << "state " << State();
    EXPECT_EQ(AppEvents(), (std::vector<RecordedEvent>{NewState(5, 4),
                                                      {EvFeeding, 0},
                                                      NewState(6, 5),
                                                      {EvInExceptionState, 0},
                                                      {EvExceptionComplete, 0},
                                                      NewState(5, 6),
                                                      {EvFeeding, 0},
                                                      {EvFeedingStopped, 1},
                                                      NewState(4, 5),
                                                      {EvReadyToFeed, 5}}));
    EXPECT_EQ(State(), 4);
    EXPECT_FALSE(RingReader(m_RingName).HasLine("Not handling an exception. Ignoring message."));
}

INSTANTIATE_TEST_SUITE_P(
    Orders, StopInExceptionTest,
    ::testing::Values(StopInExceptionCase{"StopBetweenStartAndEnd",
                                          "@started\nStep=FeedingStopped|${arg1}|${arg2}|1\n"
                                          "Step=DeviceIsIdle|${arg1}\nStep=EndedExceptionHandling|${arg1}\n",
                                          false},
                      StopInExceptionCase{"StopBeforeStartWhileTheApplicationHoldsEvents",
                                          "Step=FeedingStopped|${arg1}|${arg2}|1\nStep=DeviceIsIdle|${arg1}\n"
                                          "@started\nStep=EndedExceptionHandling|${arg1}\n",
                                          true}),
    [](const auto& info) { return std::string(info.param.name); });

// An end report while no exception is in progress is only logged: no event, no state change.
TEST_F(ExceptionTest, AnEndReportOutsideAnExceptionIsIgnored) {
    ASSERT_NO_FATAL_FAILURE(Install("[On EnableOptions]\nStep=State|6\nStep=EndedExceptionHandling|${arg1}\n"
                                    "Step=OptionsEnabled|${arg1}\nStep=DeviceIsIdle|${arg1}\n"));
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed(""));
    EXPECT_TRUE(RingReader(m_RingName).HasLine("Not handling an exception. Ignoring message.SCRIPTED0"));
    for (const RecordedEvent& event : AppEvents())
        EXPECT_NE(event.id, EvExceptionComplete) << event;
    EXPECT_EQ(State(), 4);
}

// What the five exception exports answer.
struct ExceptionRead {
    long handling = -1, type = -1, device = -1, oemType = -1;
    std::string oemName = "unread";
    bool operator==(const ExceptionRead&) const = default;
};
void PrintTo(const ExceptionRead& r, std::ostream* out) {
    *out << r.handling << " " << r.type << " " << r.device << " " << r.oemType << " \"" << r.oemName << "\"";
}

// The device goes away in the middle of an exception, so no ExceptionComplete comes: once the
// transport is shut down the exception is over, in the ShutDown handler and after it.
TEST_F(ExceptionTest, AnExceptionCutShortByTheDevicesLossIsOverOnceTheTransportIsShutDown) {
    // The device goes only once the application is in its exception: a loss reported first would
    // have the host ignore the exception report.
    const std::filesystem::path taken = home() / "exception-taken";
    ASSERT_NO_FATAL_FAILURE(Install("[On StartFeeding]\n"
                                    "Step=State|7\n"
                                    "Step=StartedExceptionHandling|${arg1}|<Exception><Type#>3</Type#><Device#>2</Device#>"
                                    "<OEM_Error><Number>4711</Number><Name>PaperJam</Name></OEM_Error></Exception>\n"
                                    "Step=Gate|" +
                                    taken.string() +
                                    "|10000\n"
                                    "Step=DeviceDisconnected|${arg1}\n"));
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed(""));
    auto readAll = [this] {
        ExceptionRead read;
        EXPECT_EQ(px.GetHandlingException(&read.handling), 0);
        EXPECT_EQ(px.GetExceptionType(&read.type), 0);
        EXPECT_EQ(px.GetExceptionDevice(&read.device), 0);
        EXPECT_EQ(px.GetOEMExceptionType(&read.oemType), 0);
        read.oemName = Text([this](char* b, long n) { return px.GetOEMExceptionName(b, n); });
        return read;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<ExceptionRead> inException, inShutDown;
    OnEvent([&](long id, unsigned long) {
        if (id != EvInExceptionState && id != EvShutDown)
            return;
        ExceptionRead read = readAll();
        if (id == EvInExceptionState)
            std::ofstream(taken).put('1');
        std::lock_guard<std::mutex> lock(mutex);
        (id == EvShutDown ? inShutDown : inException) = read;
        changed.notify_all();
    });
    ClearAppEvents();
    ASSERT_EQ(px.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForShutDownEvent());
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return inShutDown.has_value(); }));
    }
    OnEvent({});
    for (const RecordedEvent& event : AppEvents())
        ASSERT_NE(event.id, EvExceptionComplete) << event;
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(inException, (ExceptionRead{1, 3, 2, 4711, "PaperJam"}));
    const ExceptionRead none{0, 0, 0, 0, ""};
    EXPECT_EQ(inShutDown, none);
    EXPECT_EQ(readAll(), none);
}

// The application holds its events while the plug-in starts and ends an exception and then loses
// its device. Once released, the held exception finds no plug-in: it must not bring the dead
// transport back to Feeding before the shut-down that the device's loss brings.
TEST_F(ExceptionTest, AnExceptionHeldPastTheDevicesLossLeavesTheTransportToItsShutDown) {
    ASSERT_NO_FATAL_FAILURE(Install("[On StartFeeding]\n"
                                    "Step=State|7\n"
                                    "Step=StartedExceptionHandling|${arg1}|<Exception><Description>Jam in track"
                                    "</Description><Instructions>Open the cover</Instructions><OEM_Error><Name>"
                                    "PaperJam</Name></OEM_Error><Severity>1</Severity></Exception>\n"
                                    "Step=EndedExceptionHandling|${arg1}\n"
                                    "[On ReceivePassThroughMessage PassThroughCall]\nThread=inline\n"
                                    "Step=DeviceDisconnected|${arg1}\n"));
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed(""));
    const auto handled = [this](const std::string& line) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!RingReader(m_RingName).HasLine(line) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return RingReader(m_RingName).HasLine(line);
    };
    ASSERT_EQ(px.DisableEvents(1), 0);
    ClearAppEvents();
    ASSERT_EQ(px.StartFeeding(0, 0), 0);
    // Held: the plug-in's reports are handled, their events wait; then the device goes away.
    ASSERT_TRUE(handled("<- ScannerPlugIn_XptDriver::OnPluginExceptionEnded()"));
    char answer[128] = {};
    px.CallPassthroughMethod(const_cast<char*>("LoseTheDevice"), answer, sizeof answer);
    ASSERT_TRUE(handled("<- ScannerPlugIn_XptDriver::OnPluginDeviceDisconnected()"));
    ASSERT_EQ(px.DisableEvents(0), 0);
    ASSERT_TRUE(WaitForShutDownEvent());
    const std::vector<RecordedEvent> events = AppEvents();
    const auto dead = std::find(events.begin(), events.end(), RecordedEvent{EvIsDead, 0});
    ASSERT_NE(dead, events.end()) << ::testing::PrintToString(events);
    for (auto event = dead; event != events.end(); ++event) {
        EXPECT_NE(event->id, EvFeeding) << ::testing::PrintToString(events);
        EXPECT_NE(*event, NewState(5, 6)) << ::testing::PrintToString(events);
    }
    EXPECT_EQ(State(), 0);
}

// The core's own handling: how many windows, with which texts, and what the plug-in is asked.
struct HandlingCase {
    const char* name;
    const char* scenario;       // laid over the exception scenario
    const char* options;        // the application's generic options
    const char* severity;       // of the starting document
    std::vector<std::string> windows;
    size_t processingCalls;
    size_t processedCalls;
};

void PrintTo(const HandlingCase& c, std::ostream* out) { *out << c.name; }

class ExceptionHandlingTest : public ExceptionTest, public ::testing::WithParamInterface<HandlingCase> {};

TEST_P(ExceptionHandlingTest, TheWindowsAndThePluginsStepsFollowItsAnswers) {
    const HandlingCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(
        Install(std::string(c.scenario) + ExceptionScenario(c.severity), PELLIX_HOOKED_LIBRARY));
    UseWindowRecorder();
    ASSERT_NO_FATAL_FAILURE(StartToReadyToFeed(c.options));
    ASSERT_EQ(px.StartFeeding(0, 0), 0);
    ASSERT_TRUE(WaitForAppEvent(EvExceptionComplete));
    ASSERT_TRUE(WaitForAppEvent(EvReadyToFeed, 2)); // the feed is over
    EXPECT_EQ(m_Windows.Windows(), c.windows);
    EXPECT_EQ(Calls("ExceptionProcessing").size(), c.processingCalls);
    EXPECT_EQ(Calls("ExceptionProcessed").size(), c.processedCalls);
}

std::vector<std::string> Windows(std::initializer_list<const char*> texts) {
    std::vector<std::string> windows;
    for (const char* text : texts)
        windows.push_back(std::string("Pellix: ") + text);
    return windows;
}

std::vector<std::string> Repeated(const char* text, size_t count) {
    return std::vector<std::string>(count, std::string("Pellix: ") + text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExceptionHandlingTest,
    ::testing::Values(
        HandlingCase{"PluginBeforeInterfaceOnePointTwo", "[General]\nAPIVersion=1.1-1\n", "", "1",
                     Windows({FirstWindow}), 0, 0},
        HandlingCase{"FinishedAtOnce", "", "", "1", Windows({FirstWindow}), 1, 1},
        HandlingCase{"NotFinishedTwiceThenFinished",
                     "[Answers]\nExceptionProcessingHandled.1=0\nExceptionProcessingHandled.2=0\n"
                     "ExceptionProcessingHandled.3=1\n"
                     "[Texts]\nExceptionProcessing.1=<Exception><Description>Still jammed</Description>"
                     "<Instructions>Pull the item</Instructions></Exception>\n"
                     "ExceptionProcessing.2=<Exception><Description>No instructions</Description></Exception>\n",
                     "", "1", Windows({FirstWindow, "Still jammed\n\nPull the item", "Still jammed\n\nPull the item"}),
                     3, 1},
        HandlingCase{"FollowUpOfSeverityNineEndsTheWindows",
                     "[Answers]\nExceptionProcessingHandled=0\n"
                     "[Texts]\nExceptionProcessing=<Exception><Description>Dead</Description>"
                     "<Instructions>Restart</Instructions><Severity>9</Severity></Exception>\n",
                     "", "1", Windows({FirstWindow}), 1, 1},
        HandlingCase{"FailedProcessingCountsAsFinished",
                     "[Answers]\nExceptionProcessing=0\nExceptionProcessingHandled=0\n", "", "1", Windows({FirstWindow}),
                     1, 1},
        HandlingCase{"APluginThatNeverFinishesIsGivenUpOn", "[Answers]\nExceptionProcessingHandled=0\n", "", "1",
                     Repeated(FirstWindow, 100), 100, 1},
        HandlingCase{"HandlingSwitchedOffShowsNothing", "", "[ExceptionHandling]\nEnabled=false\n", "1", {}, 0, 1},
        HandlingCase{"StartingSeverityTenShowsNothing", "", "", "10", {}, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
