// Events on their way from the driver through the event queue to the application's callback, and
// what the application may ask inside its handlers.

#include "TestDriverFixture.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace pellix::test;

namespace {

struct Received {
    long id;
    unsigned long param;
    std::thread::id thread;
    bool operator==(const std::pair<long, unsigned long>& other) const {
        return id == other.first && param == other.second;
    }
};

std::mutex g_Mutex;
std::vector<Received> g_Events;
// Runs inside the handler, after the event was recorded.
std::function<void(long, unsigned long)> g_OnEvent;

void Handler(long id, unsigned long param) {
    {
        std::lock_guard lock(g_Mutex);
        g_Events.push_back({id, param, std::this_thread::get_id()});
    }
    if (g_OnEvent)
        g_OnEvent(id, param);
}

std::vector<std::pair<long, unsigned long>> TakeEvents() {
    std::lock_guard lock(g_Mutex);
    std::vector<std::pair<long, unsigned long>> events;
    for (const Received& event : g_Events)
        events.emplace_back(event.id, event.param);
    g_Events.clear();
    return events;
}

using Events = std::vector<std::pair<long, unsigned long>>;

unsigned long Pair(unsigned long upper, unsigned long lower) {
    return (upper << 32) | lower;
}

class ApiEvents : public ApiWithTestDriver {
protected:
    void SetUp() override {
        ApiWithTestDriver::SetUp();
        if (HasFatalFailure())
            return;
        TakeEvents();
        g_OnEvent = nullptr;
        ASSERT_EQ(px.SetMsgHandler(Handler), 0);
    }
    void TearDown() override {
        g_OnEvent = nullptr;
        ApiWithTestDriver::TearDown();
    }
    std::string StateString() {
        std::vector<char> buffer(64);
        px.GetStateString(buffer.data(), 64);
        return BufferText(buffer);
    }
};

} // namespace

TEST_F(ApiEvents, AStateChangeArrivesAsNewStateThenTheEventOfTheNewState) {
    struct Row {
        PellixTransportStates from;
        PellixTransportStates to;
        Events events;
    };
    const std::vector<Row> rows = {
        {TransportShutDown, TransportStartingUp, {{0, Pair(1, 0)}, {2, 0}}},
        {TransportStartingUp, TransportChangeOptions, {{0, Pair(2, 1)}, {3, 1}}},
        {TransportChangeOptions, TransportEnablingOptions, {{0, Pair(3, 2)}, {4, 0}}},
        {TransportEnablingOptions, TransportReadyToFeed, {{0, Pair(4, 3)}, {5, 3}}},
        {TransportReadyToFeed, TransportFeeding, {{0, Pair(5, 4)}, {8, 0}}},
        {TransportFeeding, TransportExceptionInProgress, {{0, Pair(6, 5)}}},
        {TransportReadyToFeed, TransportShuttingDown, {{0, Pair(7, 4)}, {9, 0}}},
        {TransportShuttingDown, TransportShutDown, {{0, Pair(0, 7)}, {10, 0}}},
        {TransportChangeOptions, TransportStartingCleaning, {{0, Pair(9, 2)}, {21, 0}}},
        {TransportStartingCleaning, TransportCleaning, {{0, Pair(8, 9)}, {20, 0}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.from) + " -> " + std::to_string(row.to));
        setState(row.from);
        changeState(row.to);
        EXPECT_EQ(TakeEvents(), row.events);
        long state = -1;
        EXPECT_EQ(px.GetState(&state), 0);
        EXPECT_EQ(state, row.to);
        EXPECT_EQ(px.GetPreviousState(&state), 0);
        EXPECT_EQ(state, row.from);
    }
    EXPECT_EQ(StateString(), "TransportCleaning");
    std::vector<std::string> lines = RingLines();
    EXPECT_TRUE(HasLine(
        lines, "-> CPellixAPIClass::OnTransportNewState(TransportCleaning, TransportStartingCleaning)"));
    EXPECT_TRUE(HasLine(lines, "-> CPellixAPIClass::OnTransportReadyToFeedState(TransportEnablingOptions)"));
}

TEST_F(ApiEvents, EveryEventReachesTheCallbackWithItsIdAndParameter) {
    struct Row {
        long id;
        long a, b, c;
        const char* text;
        unsigned long param;
        std::string entry;
    };
    const std::vector<Row> rows = {
        {1, 0, 0, 0, nullptr, 0, "OnTransportIsDead()"},
        {3, TransportStartingUp, 0, 0, nullptr, 1, "OnTransportChangeOptionsState(TransportStartingUp)"},
        {6, 0, 0, 0, "JAM_1", 0, "OnTransportInExceptionState(JAM_1)"},
        {7, 0, 0, 0, "JAM_1", 0, "OnTransportExceptionComplete(JAM_1)"},
        {11, FeedStopRequested, 12, 20, nullptr, 4, "OnTransportFeedingStopped(FeedStopRequested, 12, 20)"},
        {12, 0, 0, 0, nullptr, 0, "OnTransportNewItem()"},
        {13, 41, 0, 0, nullptr, 41, "OnTransportSetItemOutput(41)"},
        {14, 41, 0, 0, nullptr, 41, "OnTransportItemInPocket(41)"},
        {16, 0, 0, 0, nullptr, 0, "OnTransportOverrideOptions()"},
        {17, 0, 0, 0, nullptr, 0, "OnTransportTrackIsClear()"},
        {18, 42, 0, 0, nullptr, 42, "OnItemIsSuspended(42)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.entry);
        ClearRing();
        queueEvent(row.id, row.a, row.b, row.c, row.text);
        EXPECT_EQ(TakeEvents(), (Events{{row.id, row.param}}));
        std::vector<std::string> lines = RingLines();
        EXPECT_TRUE(HasLine(lines, "-> CPellixAPIClass::" + row.entry));
        EXPECT_TRUE(HasLine(lines, "<- CPellixAPIClass::" + row.entry));
    }

    // Delivered directly by the driver; any nonzero side is the rear side.
    ClearRing();
    fireReadyToSetEndorsement(1, EndorseModeNextItem);
    fireReadyToSetEndorsement(7, EndorseModeCurrentItem);
    EXPECT_EQ(TakeEvents(), (Events{{19, Pair(1, 3)}, {19, Pair(7, 2)}}));
    EXPECT_TRUE(HasLine(RingLines(), "-> CPellixAPIClass::OnTransportReadyToSetEndorsement(TransportRear, "
                                     "EndorseModeNextItem)"));

    // The parameter of a pass-through event is the address of its name, valid during the call.
    std::string seen;
    g_OnEvent = [&](long id, unsigned long param) {
        if (id == 15)
            seen = reinterpret_cast<const char*>(param);
    };
    queuePassThroughEvent("ItemProcessed", "7");
    EXPECT_EQ(seen, "ItemProcessed");
    EXPECT_EQ(TakeEvents().at(0).first, 15);
}

TEST_F(ApiEvents, FeedingCountsAreAnsweredOnlyInsideTheFeedingStoppedHandler) {
    long fed = -1, requested = -1;
    long fedCode = -1, requestedCode = -1;
    g_OnEvent = [&](long id, unsigned long) {
        if (id == 11) {
            fedCode = px.GetItemsFed(&fed);
            requestedCode = px.GetItemsRequested(&requested);
        }
    };
    queueEvent(11, FeedRequestFinished, 12, 20, nullptr);
    EXPECT_EQ(fedCode, 0);
    EXPECT_EQ(fed, 12);
    EXPECT_EQ(requestedCode, 0);
    EXPECT_EQ(requested, 20);
    std::vector<std::string> lines = RingLines();
    EXPECT_TRUE(HasLine(lines, "Fed 12items."));
    EXPECT_TRUE(HasLine(lines, "Requested 20items."));
    EXPECT_EQ(px.GetItemsFed(&fed), 2);
    EXPECT_EQ(px.GetItemsRequested(&requested), 2);
}

TEST_F(ApiEvents, ItemHandlersMaySuspendOnlyInsideSetItemOutput) {
    long insideNewItem = -1, insideSetItemOutput = -1;
    g_OnEvent = [&](long id, unsigned long) {
        if (id == 12)
            insideNewItem = px.SuspendItem();
        if (id == 13)
            insideSetItemOutput = px.SuspendItem();
    };
    queueEvent(12, 0, 0, 0, nullptr);
    EXPECT_EQ(insideNewItem, 2);
    EXPECT_FALSE(CalledAny("SuspendItem"));
    queueEvent(13, 5, 0, 0, nullptr);
    EXPECT_EQ(insideSetItemOutput, 0);
    EXPECT_TRUE(Called("SuspendItem()"));
}

TEST_F(ApiEvents, ExceptionValuesAreAnsweredFromInExceptionStateUntilExceptionComplete) {
    script->SetAnswer("LastExceptionType", TransportExceptionJam);
    script->SetAnswer("LastExceptionDevice", TransportExceptionDeviceMainHopper);
    script->SetAnswer("LastOEMExceptionType", 4294967297L); // 2^32 + 1
    script->SetText("LastOEMExceptionName", "PaperJam");
    long handling = -1, type = -1, device = -1, oem = -1, handlingAtComplete = -1, shortName = -1;
    std::vector<char> name(32);
    std::vector<char> oneByte(2, 'x');
    g_OnEvent = [&](long id, unsigned long) {
        if (id == 6) {
            px.GetHandlingException(&handling);
            px.GetExceptionType(&type);
            px.GetExceptionDevice(&device);
            px.GetOEMExceptionType(&oem);
            px.GetOEMExceptionName(name.data(), 32);
            shortName = px.GetOEMExceptionName(oneByte.data(), 1);
        }
        if (id == 7)
            px.GetHandlingException(&handlingAtComplete);
    };
    queueEvent(6, 0, 0, 0, "PaperJam");
    EXPECT_EQ(handling, 1);
    EXPECT_EQ(type, TransportExceptionJam);
    EXPECT_EQ(device, TransportExceptionDeviceMainHopper);
    EXPECT_EQ(oem, 1) << "the low 32 bits";
    EXPECT_EQ(BufferText(name), "PaperJam");
    EXPECT_EQ(shortName, 5) << "a name into a buffer of one byte";
    EXPECT_EQ(oneByte, (std::vector<char>{'\0', 'x'})) << "an empty text, nothing written past the length";

    long between = -1;
    script->SetAnswer("LastOEMExceptionType", 4294967295L);
    EXPECT_EQ(px.GetHandlingException(&between), 0);
    EXPECT_EQ(between, 1) << "the exception lasts after its handler returned";
    EXPECT_EQ(px.GetOEMExceptionType(&oem), 0);
    EXPECT_EQ(oem, -1) << "sign-extended";
    std::vector<std::string> lines = RingLines();
    EXPECT_TRUE(HasLine(lines, "ExceptionType = TransportExceptionJam"));
    EXPECT_TRUE(HasLine(lines, "ExceptionDevice = TransportExceptionDeviceMainHopper"));
    EXPECT_TRUE(HasLine(lines, "OEMExceptionName = PaperJam"));

    queueEvent(7, 0, 0, 0, "PaperJam");
    EXPECT_EQ(handlingAtComplete, 0);
    EXPECT_EQ(px.GetOEMExceptionType(&oem), 0);
    EXPECT_EQ(oem, 0);
}

TEST_F(ApiEvents, APassThroughHandlerDecidesWhetherTheDriverSkipsItsOwnHandling) {
    long skipCode = -1, argsCode = -1;
    std::vector<char> arguments(32);
    g_OnEvent = [&](long id, unsigned long) {
        if (id == 15) {
            skipCode = px.SkipDefaultEventHandling(1);
            argsCode = px.GetPassThroughEventArgs(arguments.data(), 32);
        }
    };
    EXPECT_TRUE(queuePassThroughEvent("Evt", "a, \"b c\""));
    EXPECT_EQ(skipCode, 0);
    EXPECT_EQ(argsCode, 0);
    EXPECT_EQ(BufferText(arguments), "a, \"b c\"");
    EXPECT_TRUE(HasLine(RingLines(), "-> CPellixAPIClass::OnTransportPassThroughEvent(Evt, a, \"b c\")"));

    EXPECT_EQ(px.SkipDefaultEventHandling(1), 2) << "after the handler returned";
    EXPECT_EQ(px.GetPassThroughEventArgs(arguments.data(), 32), 2);
    g_OnEvent = nullptr;
    EXPECT_FALSE(queuePassThroughEvent("Evt", nullptr)) << "a handler that does not answer leaves false";
    EXPECT_TRUE(HasLine(RingLines(), "-> CPellixAPIClass::OnTransportPassThroughEvent(Evt, )"));
}

TEST_F(ApiEvents, AThrowingCallbackIsLoggedAndTheNextEventsStillArrive) {
    g_OnEvent = [](long id, unsigned long) {
        if (id == 12)
            throw std::runtime_error("handler failed");
        if (id == 17)
            throw 42;
    };
    queueEvent(12, 0, 0, 0, nullptr);
    queueEvent(17, 0, 0, 0, nullptr);
    queueEvent(14, 3, 0, 0, nullptr);
    EXPECT_EQ(TakeEvents(), (Events{{12, 0}, {17, 0}, {14, 3}}));
    std::vector<std::string> lines = RingLines();
    EXPECT_TRUE(HasLine(lines, "ERROR: The application's event handler threw an exception for event 12: "
                               "handler failed"));
    EXPECT_TRUE(HasLine(lines, "ERROR: The application's event handler threw an exception for event 17."));

    // A throw inside a state change leaves the flags of the handler cleared.
    g_OnEvent = [](long id, unsigned long) {
        if (id == 0)
            throw std::runtime_error("in NewState");
    };
    setState(TransportShuttingDown);
    changeState(TransportShutDown);
    EXPECT_EQ(TakeEvents(), (Events{{0, Pair(0, 7)}, {10, 0}}));
    g_OnEvent = nullptr;
    EXPECT_EQ(px.DLLShutDown(), 0) << "no handler is in progress any more";
    EXPECT_EQ(px.DLLStartUp(), 0);
}

TEST_F(ApiEvents, HeldEventsWaitInOrderUntilTheLastHoldIsReleased) {
    EXPECT_EQ(px.DisableEvents(1), 0);
    EXPECT_EQ(px.DisableEvents(5), 0);
    setState(TransportChangeOptions);
    changeState(TransportEnablingOptions);
    queueEvent(12, 0, 0, 0, nullptr);
    EXPECT_TRUE(TakeEvents().empty());
    EXPECT_EQ(StateString(), "TransportShutDown") << "the announced state waits for the event";
    long state = -1;
    px.GetState(&state);
    EXPECT_EQ(state, TransportEnablingOptions) << "the driver's state does not";

    EXPECT_EQ(px.DisableEvents(0), 0);
    EXPECT_TRUE(TakeEvents().empty()) << "one hold remains";
    EXPECT_EQ(px.DisableEvents(0), 0);
    EXPECT_EQ(TakeEvents(), (Events{{0, Pair(3, 2)}, {4, 0}, {12, 0}}));
    EXPECT_EQ(StateString(), "TransportEnablingOptions");
}

// Only the application's own holds stop a shut-down: a release counts before the events it lets
// go reach their handlers, which may then shut down at once.
TEST_F(ApiEvents, ShutDownIsNotAskedOfTheDriverWhileTheApplicationHoldsEvents) {
    setState(TransportReadyToFeed);
    EXPECT_EQ(px.DisableEvents(1), 0);
    EXPECT_EQ(px.DisableEvents(1), 0);
    EXPECT_EQ(px.ShutDown(), 2);
    EXPECT_EQ(px.DisableEvents(0), 0);
    EXPECT_EQ(px.ShutDown(), 2);
    EXPECT_FALSE(CalledAny("ShutDown")) << "the driver is not asked";

    changeState(TransportChangeOptions);
    long answer = -1;
    g_OnEvent = [&](long id, unsigned long) {
        if (id == 3)
            answer = px.ShutDown();
    };
    EXPECT_EQ(px.DisableEvents(0), 0);
    EXPECT_EQ(answer, 0) << "asked from the handler of a released event";
    EXPECT_TRUE(Called("ShutDown()"));
    EXPECT_EQ(px.DisableEvents(0), 0) << "a release beyond the holds changes nothing";
    EXPECT_EQ(px.ShutDown(), 0);
}

// The driver's own thread may still be delivering events (the end of a shut-down the device
// caused) when the application, on another thread, finds the transport down: the library is not
// taken down under that delivery, and once it has ended the shut-down goes through.
TEST_F(ApiEvents, ShutDownIsRefusedWhileTheDriversThreadDeliversEvents) {
    InAProcessOfItsOwn([&] {
        std::atomic<bool> inHandler{false};
        std::atomic<bool> answered{false};
        g_OnEvent = [&](long id, unsigned long) {
            if (id != 17)
                return;
            inHandler = true;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!answered && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            long state = -1;
            px.GetState(&state);
        };
        std::thread driver([&] {
            setState(TransportShutDown);
            queueEvent(17, 0, 0, 0, nullptr);
        });
        while (!inHandler)
            std::this_thread::yield();
        const long answer = px.DLLShutDown();
        answered = true;
        driver.join();
        EXPECT_EQ(answer, 2) << "refused while the handler runs on the driver's thread";
        EXPECT_FALSE(Called("~TestDriver()"));
        EXPECT_TRUE(HasLine(RingLines(), "ERROR: DLLShutDown()Events are being delivered on another thread."))
            << RingText();
        g_OnEvent = nullptr;
        EXPECT_EQ(px.DLLShutDown(), 0) << "once the delivery has ended";
        EXPECT_TRUE(Called("~TestDriver()"));
    });
}

// A handler is called from inside the library's own delivery (or the driver's direct call): the
// instance cannot be taken down under it, whichever event it handles, and once the handler has
// returned the shut-down goes through.
TEST_F(ApiEvents, ShutDownFromInsideAnyHandlerIsRefusedAsInAnEvent) {
    InAProcessOfItsOwn([&] {
        struct Row {
            long id;
            long a;
            const char* text;
        };
        const std::vector<Row> rows = {
            {1, 0, nullptr},  {2, 0, nullptr},  {7, 0, "JAM_1"},  {8, 0, nullptr},  {9, 0, nullptr},
            {11, 1, nullptr}, {12, 0, nullptr}, {14, 41, nullptr}, {15, 0, nullptr}, {17, 0, nullptr},
            {18, 42, nullptr}, {19, 0, nullptr}, {20, 0, nullptr},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.id);
            std::vector<long> answers;
            g_OnEvent = [&](long id, unsigned long) {
                if (id == row.id)
                    answers.push_back(px.DLLShutDown());
            };
            setState(TransportShutDown);
            if (row.id == 15)
                queuePassThroughEvent("Closing", "");
            else if (row.id == 19)
                fireReadyToSetEndorsement(1, EndorseModeNextItem);
            else
                queueEvent(row.id, row.a, 0, 0, row.text);
            g_OnEvent = nullptr;
            EXPECT_EQ(answers, (std::vector<long>{17}));
            ASSERT_FALSE(Called("~TestDriver()"));
            long state = -1;
            EXPECT_EQ(px.GetState(&state), 0) << "the instance stays and works";
        }
        EXPECT_EQ(px.DLLShutDown(), 0) << "once the handlers have returned";
        EXPECT_TRUE(Called("~TestDriver()"));
    });
}

// ReadyToSetEndorsement reaches the application straight from the thread that raises it, outside
// the queue: while its handler runs there, the library is not taken down from another thread.
TEST_F(ApiEvents, ShutDownIsRefusedWhileADirectlyDeliveredHandlerRunsOnAnotherThread) {
    InAProcessOfItsOwn([&] {
        std::atomic<bool> inHandler{false};
        std::atomic<bool> answered{false};
        g_OnEvent = [&](long id, unsigned long) {
            if (id != 19)
                return;
            inHandler = true;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!answered && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            long state = -1;
            px.GetState(&state);
        };
        setState(TransportShutDown);
        std::thread driver([&] { fireReadyToSetEndorsement(1, EndorseModeNextItem); });
        while (!inHandler)
            std::this_thread::yield();
        const long answer = px.DLLShutDown();
        answered = true;
        driver.join();
        EXPECT_EQ(answer, 2);
        EXPECT_FALSE(Called("~TestDriver()"));
        EXPECT_TRUE(HasLine(RingLines(), "ERROR: DLLShutDown()Events are being delivered on another thread."));
        g_OnEvent = nullptr;
        EXPECT_EQ(px.DLLShutDown(), 0) << "once the handler has returned";
    });
}

TEST_F(ApiEvents, EventsFromTheDriversThreadArriveOnThatThread) {
    std::thread::id driverThread;
    std::thread driver([&] {
        driverThread = std::this_thread::get_id();
        setState(TransportReadyToFeed);
        changeState(TransportFeeding);
        queueEvent(12, 0, 0, 0, nullptr);
    });
    driver.join();
    std::lock_guard lock(g_Mutex);
    ASSERT_EQ(g_Events.size(), 3u);
    for (const Received& event : g_Events)
        EXPECT_EQ(event.thread, driverThread) << event.id;
}

TEST_F(ApiEvents, TheApplicationReadsTheAnnouncedStateWhileTheDriverAnnouncesNewOnes) {
    std::atomic<bool> done{false};
    std::thread driver([&] {
        for (int i = 0; i < 200; ++i) {
            changeState(i % 2 ? TransportReadyToFeed : TransportFeeding);
            queueEvent(11, FeedStopRequested, i, i, nullptr);
        }
        done = true;
    });
    long value = 0;
    std::vector<char> buffer(64);
    while (!done) {
        px.GetStateString(buffer.data(), 64);
        px.GetPreviousState(&value);
        px.GetItemsFed(&value);
        px.GetHandlingException(&value);
    }
    driver.join();
    EXPECT_EQ(TakeEvents().size(), 600u);
}

TEST_F(ApiEvents, WithoutACallbackEventsStillUpdateWhatTheApplicationCanAsk) {
    ASSERT_EQ(px.SetMsgHandler(nullptr), 0);
    setState(TransportStartingUp);
    changeState(TransportChangeOptions);
    EXPECT_TRUE(TakeEvents().empty());
    EXPECT_EQ(StateString(), "TransportChangeOptions");
    long previous = -1;
    EXPECT_EQ(px.GetPreviousState(&previous), 0);
    EXPECT_EQ(previous, TransportStartingUp);
    EXPECT_TRUE(HasLine(RingLines(), "-> CPellixAPIClass::Pellix_SetMsgHandler(0x0000000000000000)"));
}
