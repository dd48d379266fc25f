#include "PellixEventManager.h"
#include "PellixEventRequester.h"

#include "TempHome.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

using pellix::test::TempHomeTest;

namespace {

constexpr auto Bound = std::chrono::seconds(10);

struct Delivered {
    int id;
    uint64_t param;
    std::thread::id thread;
    bool operator==(const Delivered& other) const { return id == other.id && param == other.param; }
};

std::ostream& operator<<(std::ostream& out, const Delivered& d) { return out << "{" << d.id << ", " << d.param << "}"; }

// Stands where the API object stands: derives from the manager and turns every On operation into
// an application event id and parameter, then runs the test's handler.
class RecordingManager : public PellixEventManager {
public:
    std::function<void(int id, uint64_t param)> handler;

    std::vector<Delivered> Events() {
        std::lock_guard lock(m_Mutex);
        return m_Events;
    }
    std::string LogText() {
        std::ostringstream out;
        GetEventLog().m_SharedLogger->m_MemoryLogger.OutputLoggingToStream(out);
        return out.str();
    }

    void OnTransportNewState(PellixTransportStates newState, PellixTransportStates previous) override {
        Deliver(0, (static_cast<uint64_t>(static_cast<uint32_t>(newState)) << 32) | static_cast<uint32_t>(previous));
    }
    void OnTransportIsDead() override { Deliver(1, 0); }
    void OnTransportStartingUpState() override { Deliver(2, 0); }
    void OnTransportChangeOptionsState(PellixTransportStates previous) override { Deliver(3, previous); }
    void OnTransportEnablingOptionsState() override { Deliver(4, 0); }
    void OnTransportReadyToFeedState(PellixTransportStates previous) override { Deliver(5, previous); }
    void OnTransportInExceptionState(const ExceptionInfo& e) override {
        m_LastKey = e.Key();
        Deliver(6, 0);
    }
    void OnTransportExceptionComplete(const ExceptionInfo& e) override {
        m_LastKey = e.Key();
        Deliver(7, 0);
    }
    void OnTransportFeedingState() override { Deliver(8, 0); }
    void OnTransportShuttingDownState() override { Deliver(9, 0); }
    void OnTransportShutDownState() override { Deliver(10, 0); }
    void OnTransportFeedingStopped(PellixFeedingStoppedReasons reason, long fed, long requested) override {
        m_Fed = fed;
        m_Requested = requested;
        Deliver(11, static_cast<uint64_t>(reason));
    }
    void OnTransportNewItem() override { Deliver(12, 0); }
    void OnTransportSetItemOutput(long id) override { Deliver(13, static_cast<uint64_t>(id)); }
    void OnTransportItemInPocket(long id) override { Deliver(14, static_cast<uint64_t>(id)); }
    void OnTransportPassThroughEvent(const char* name, const char* arguments, bool* result) override {
        m_LastPassThrough = std::string(name) + "|" + arguments;
        Deliver(15, 0);
        if (result)
            *result = passThroughAnswer;
    }
    void OnTransportOverrideOptions() override { Deliver(16, 0); }
    void OnTransportTrackIsClear() override { Deliver(17, 0); }
    void OnItemIsSuspended(long id) override { Deliver(18, static_cast<uint64_t>(id)); }
    void OnTransportReadyToSetEndorsement(PellixSides side, PellixEndorseMode mode) override {
        Deliver(19, (static_cast<uint64_t>(static_cast<uint32_t>(side)) << 32) | static_cast<uint32_t>(mode));
    }
    void OnTransportCleaningState() override { Deliver(20, 0); }
    void OnTransportStartingCleaningState() override { Deliver(21, 0); }

    bool passThroughAnswer = true;
    std::string m_LastKey;
    std::string m_LastPassThrough;
    long m_Fed = 0;
    long m_Requested = 0;

private:
    void Deliver(int id, uint64_t param) {
        {
            std::lock_guard lock(m_Mutex);
            m_Events.push_back({id, param, std::this_thread::get_id()});
        }
        if (handler)
            handler(id, param);
    }

    std::mutex m_Mutex;
    std::vector<Delivered> m_Events;
};

// A driver that keeps one event to itself: its SetItemOutput hook does not call the base hook.
class SwallowingDriver : public PellixEventRequester {
public:
    int swallowed = 0;
    void ReadyToFireOnTransportSetItemOutput(long) override { ++swallowed; }
};

// A one-shot signal with a bounded wait.
class Signal {
public:
    void Set() {
        std::lock_guard lock(m_Mutex);
        m_Set = true;
        m_Condition.notify_all();
    }
    bool Wait() {
        std::unique_lock lock(m_Mutex);
        return m_Condition.wait_for(lock, Bound, [this] { return m_Set; });
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Condition;
    bool m_Set = false;
};

size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

const char* const Postponing = "PellixEventManager:: Postponing event handling. In prior event handler.";

// Every test gets its own HOME with a logging ini naming a small ring of its own.
class EventManagerTest : public TempHomeTest {
protected:
    void SetUp() override {
        m_RingName = pellix::test::UniqueName("PxEvt");
        pellix::test::WriteFile(home() / "Quandor/Logging/Pellix/Pellix.ini",
                                "[Logging]\nName=" + m_RingName + "\nNumberOfRecords=1000\nLengthOfRecord=256\n");
        manager = std::make_unique<RecordingManager>();
        manager->Use(&driver);
    }
    void TearDown() override {
        manager.reset();
        for (const std::string& segment : {"Global\\" + m_RingName, m_RingName, "Global\\" + m_RingName + "Lk"})
            shm_unlink(segment.c_str());
    }

    PellixEventRequester driver;
    std::unique_ptr<RecordingManager> manager;
    std::string m_RingName;
};

using Events = std::vector<Delivered>;

} // namespace

TEST_F(EventManagerTest, AStateChangeArrivesAsNewStateThenTheStateEventOnTheReleasingThread) {
    std::thread::id worker;
    std::thread driverThread([&] {
        worker = std::this_thread::get_id();
        manager->DisableEvents(true);
        manager->QueueOnTransportNewState(TransportEnablingOptions, TransportChangeOptions);
        manager->QueueOnTransportEnablingOptionsState();
        EXPECT_TRUE(manager->Events().empty());
        manager->DisableEvents(false);
        // Delivered inside the release.
        EXPECT_EQ(manager->Events().size(), 2u);
    });
    driverThread.join();

    Events events = manager->Events();
    EXPECT_EQ(events, (Events{{0, (3ull << 32) | 2, {}}, {4, 0, {}}}));
    for (const auto& event : events)
        EXPECT_EQ(event.thread, worker);
    std::string log = manager->LogText();
    EXPECT_NE(log.find("-> PellixEventManager::QueueOnTransportNewState(TransportEnablingOptions, "
                       "TransportChangeOptions)"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("-> PellixEventManager::FireOnTransportNewState(TransportEnablingOptions, "
                       "TransportChangeOptions)"),
              std::string::npos)
        << log;
}

TEST_F(EventManagerTest, AnEventQueuedOnAnotherThreadDuringAHandlerIsDeliveredByTheRunningLoopAfterItReturns) {
    Signal inHandler, queuedByOther;
    std::atomic<bool> handlerReturned{false};
    std::atomic<bool> otherQueueReturnedEarly{false};
    manager->handler = [&](int id, uint64_t) {
        if (id != 14)
            return;
        inHandler.Set();
        EXPECT_TRUE(queuedByOther.Wait());
        // The other thread's event is not delivered while this handler runs.
        EXPECT_EQ(manager->Events().size(), 1u);
        handlerReturned = true;
    };

    std::thread::id loopThread;
    std::thread first([&] {
        loopThread = std::this_thread::get_id();
        manager->QueueOnTransportItemInPocket(1);
    });
    std::thread second([&] {
        ASSERT_TRUE(inHandler.Wait());
        manager->QueueOnTransportSetItemOutput(2);
        otherQueueReturnedEarly = !handlerReturned.load();
        queuedByOther.Set();
    });
    first.join();
    second.join();

    EXPECT_TRUE(otherQueueReturnedEarly) << "the second thread's Queue call must return at once";
    Events events = manager->Events();
    ASSERT_EQ(events, (Events{{14, 1, {}}, {13, 2, {}}}));
    EXPECT_EQ(events[1].thread, loopThread);
    EXPECT_EQ(Count(manager->LogText(), Postponing), 1u);
}

// Threads that queue, hold and release at the same time: every event arrives once, never while
// another handler runs, and each thread's events in the order it queued them.
TEST_F(EventManagerTest, EventsFromManyThreadsArriveOneAtATimeAndNoneIsLost) {
    constexpr int Threads = 4;
    constexpr long PerThread = 300;
    std::atomic<int> inHandler{0};
    std::atomic<bool> overlapped{false};
    manager->handler = [&](int id, uint64_t) {
        if (id != 13)
            return;
        if (inHandler.fetch_add(1) != 0)
            overlapped = true;
        std::this_thread::yield();
        inHandler.fetch_sub(1);
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([this, t] {
            for (long n = 0; n < PerThread; ++n) {
                if (n % 7 == t)
                    manager->DisableEvents(true);
                manager->QueueOnTransportSetItemOutput(t * 100000 + n);
                if (n % 11 == t)
                    manager->DisableEvents(false);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    manager->DisableEvents(false);

    EXPECT_FALSE(overlapped) << "two handlers ran at the same time";
    Events events = manager->Events();
    ASSERT_EQ(events.size(), static_cast<size_t>(Threads * PerThread));
    std::vector<long> next(Threads, 0);
    for (const auto& event : events) {
        ASSERT_EQ(event.id, 13);
        const int t = static_cast<int>(event.param / 100000);
        ASSERT_LT(t, Threads);
        EXPECT_EQ(static_cast<long>(event.param % 100000), next[t]) << "order of thread " << t;
        next[t] = static_cast<long>(event.param % 100000) + 1;
    }
}

TEST_F(EventManagerTest, HeldEventsAreReleasedInOrderOnTheReleasingThread) {
    manager->DisableEvents(true);
    std::thread queuing([&] {
        manager->QueueOnTransportFeedingState();
        manager->QueueOnTransportNewItem();
        manager->QueueOnTransportSetItemOutput(7);
        manager->QueueOnTransportItemInPocket(7);
        manager->QueueOnTransportFeedingStopped(FeedRequestFinished, 12, 20);
    });
    queuing.join();
    EXPECT_TRUE(manager->Events().empty());

    std::thread::id releaser;
    std::thread releasing([&] {
        releaser = std::this_thread::get_id();
        manager->DisableEvents(false);
        EXPECT_EQ(manager->Events().size(), 5u) << "delivered before the release returns";
    });
    releasing.join();

    Events events = manager->Events();
    EXPECT_EQ(events, (Events{{8, 0, {}}, {12, 0, {}}, {13, 7, {}}, {14, 7, {}}, {11, 0, {}}}));
    for (const auto& event : events)
        EXPECT_EQ(event.thread, releaser);
    EXPECT_EQ(manager->m_Fed, 12);
    EXPECT_EQ(manager->m_Requested, 20);
}

TEST_F(EventManagerTest, AnEventQueuedByAHandlerOnItsOwnThreadFollowsAfterTheHandlerReturns) {
    bool innerDeliveredDuringHandler = false;
    manager->handler = [&](int id, uint64_t) {
        if (id == 8) {
            manager->QueueOnTransportTrackIsClear();
            innerDeliveredDuringHandler = manager->Events().size() > 1;
        }
    };
    manager->QueueOnTransportFeedingState();
    EXPECT_FALSE(innerDeliveredDuringHandler);
    EXPECT_EQ(manager->Events(), (Events{{8, 0, {}}, {17, 0, {}}}));
    EXPECT_EQ(Count(manager->LogText(), Postponing), 1u);
}

TEST_F(EventManagerTest, AHandlerThatHoldsEventsStopsTheLoopAndAReleaseInsideAHandlerLetsItGoOn) {
    manager->handler = [&](int id, uint64_t) {
        if (id == 2)
            manager->DisableEvents(true);
    };
    manager->DisableEvents(true);
    manager->QueueOnTransportStartingUpState();
    manager->QueueOnTransportChangeOptionsState(TransportStartingUp);
    manager->QueueOnTransportIsDead();
    manager->DisableEvents(false);
    EXPECT_EQ(manager->Events(), (Events{{2, 0, {}}})) << "the hold taken by the handler stops the loop";

    // A release inside a handler only logs the postponing line; the running loop goes on.
    manager->handler = [&](int id, uint64_t) {
        if (id == 3)
            manager->DisableEvents(false);
    };
    manager->DisableEvents(false);
    EXPECT_EQ(manager->Events(), (Events{{2, 0, {}}, {3, 1, {}}, {1, 0, {}}}));
    EXPECT_EQ(Count(manager->LogText(), Postponing), 1u);
}

TEST_F(EventManagerTest, RemovedEventsAreNeverFiredAndTheDumpListsTheWaitingNumbers) {
    manager->DisableEvents(true);
    const std::string before = manager->LogText();
    manager->DumpAllQueuedEvents();
    EXPECT_EQ(manager->LogText(), before) << "dumping an empty queue writes nothing";
    manager->QueueOnTransportNewState(TransportReadyToFeed, TransportEnablingOptions);
    manager->QueueOnTransportReadyToFeedState(TransportEnablingOptions);
    manager->QueueOnTransportItemInPocket(3);
    manager->DumpAllQueuedEvents();

    std::string log = manager->LogText();
    size_t first = log.find("PellixEventManager.Queued Event = 1\n");
    size_t second = log.find("PellixEventManager.Queued Event = 6\n");
    size_t third = log.find("PellixEventManager.Queued Event = 15\n");
    ASSERT_NE(first, std::string::npos) << log;
    ASSERT_NE(second, std::string::npos) << log;
    ASSERT_NE(third, std::string::npos) << log;
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_EQ(Count(log, "PellixEventManager.Queued Event = "), 3u) << "an empty queue dumps nothing";

    manager->RemoveAllQueuedEvents();
    manager->DisableEvents(false);
    EXPECT_TRUE(manager->Events().empty());
    manager->RemoveAllQueuedEvents(); // empty: nothing happens
    manager->QueueOnTransportIsDead();
    EXPECT_EQ(manager->Events(), (Events{{1, 0, {}}}));
}

TEST_F(EventManagerTest, EveryQueueOperationReachesItsOnOperationWithItsArguments) {
    ExceptionInfo exception;
    exception.SetKey("JAM_1");
    int data = 0;
    manager->QueueOnTransportNewState(TransportFeeding, TransportReadyToFeed);
    manager->QueueOnTransportIsDead();
    manager->QueueOnTransportStartingUpState();
    manager->QueueOnTransportChangeOptionsState(TransportStartingUp);
    manager->QueueOnTransportEnablingOptionsState();
    manager->QueueOnTransportReadyToFeedState(TransportEnablingOptions);
    manager->QueueOnTransportReadyToSetEndorsement(TransportRear, EndorseModeNextItem);
    manager->QueueOnTransportInExceptionState(exception);
    manager->QueueOnTransportExceptionComplete(exception);
    manager->QueueOnTransportFeedingState();
    manager->QueueOnTransportShuttingDownState();
    manager->QueueOnTransportShutDownState();
    manager->QueueOnTransportFeedingStopped(MainHopperEmpty, 3, 4);
    manager->QueueOnTransportNewItem();
    manager->QueueOnTransportNewItemEx(&data);
    manager->QueueOnTransportNewItemEx(nullptr);
    manager->QueueOnTransportSetItemOutput(5);
    manager->QueueOnTransportItemInPocket(6);
    manager->QueueOnTransportPassThroughEvent("Ev", "a, b", nullptr);
    manager->QueueOnTransportOverrideOptions();
    manager->QueueOnTransportTrackIsClear();
    manager->QueueOnItemIsSuspended(8);
    manager->QueueOnTransportCleaningState();
    manager->QueueOnTransportStartingCleaningState();

    EXPECT_EQ(manager->Events(), (Events{{0, (5ull << 32) | 4, {}},
                                         {1, 0, {}},
                                         {2, 0, {}},
                                         {3, 1, {}},
                                         {4, 0, {}},
                                         {5, 3, {}},
                                         {19, (1ull << 32) | 3, {}},
                                         {6, 0, {}},
                                         {7, 0, {}},
                                         {8, 0, {}},
                                         {9, 0, {}},
                                         {10, 0, {}},
                                         {11, 1, {}},
                                         {12, 0, {}},
                                         {12, 0, {}},
                                         {12, 0, {}},
                                         {13, 5, {}},
                                         {14, 6, {}},
                                         {15, 0, {}},
                                         {16, 0, {}},
                                         {17, 0, {}},
                                         {18, 8, {}},
                                         {20, 0, {}},
                                         {21, 0, {}}}));
    EXPECT_EQ(manager->m_LastPassThrough, "Ev|a, b");
}

TEST_F(EventManagerTest, QueuedRecordsKeepCopiesOfTextsAndExceptionRecords) {
    manager->DisableEvents(true);
    {
        auto exception = std::make_unique<ExceptionInfo>();
        exception->SetKey("DOUBLE_FEED");
        manager->QueueOnTransportInExceptionState(*exception);
        exception->SetKey("changed");
        std::string name = "Name", arguments = "Args";
        manager->QueueOnTransportPassThroughEvent(name.c_str(), arguments.c_str(), nullptr);
        name.assign(100, 'x');
        arguments.clear();
        manager->QueueOnTransportPassThroughEvent(nullptr, nullptr, nullptr);
    }
    manager->handler = [&](int id, uint64_t) {
        if (id == 6) {
            EXPECT_EQ(manager->m_LastKey, "DOUBLE_FEED");
        }
        if (id == 15 && manager->Events().size() == 2) {
            EXPECT_EQ(manager->m_LastPassThrough, "Name|Args");
        }
    };
    manager->DisableEvents(false);
    EXPECT_EQ(manager->Events().size(), 3u);
    EXPECT_EQ(manager->m_LastPassThrough, "|") << "null texts arrive as empty texts";
}

TEST_F(EventManagerTest, APassThroughAnswerReachesTheCallerOnlyWhileItWaitsInTheQueueCall) {
    bool answer = false;
    manager->QueueOnTransportPassThroughEvent("Ev", "", &answer);
    EXPECT_TRUE(answer) << "delivered at once: the answer is there when the call returns";

    // Postponed by a hold: the caller's flag is gone before the event is delivered. Freeing it
    // makes any late write a use-after-free that the address sanitizer reports.
    manager->DisableEvents(true);
    auto gone = std::make_unique<bool>(false);
    manager->QueueOnTransportPassThroughEvent("Ev", "", gone.get());
    EXPECT_FALSE(*gone);
    gone.reset();
    bool kept = false;
    manager->QueueOnTransportPassThroughEvent("Ev", "", &kept);
    manager->DisableEvents(false);
    EXPECT_EQ(manager->Events().size(), 3u);
    EXPECT_FALSE(kept) << "a postponed event does not write into a finished call";
}

TEST_F(EventManagerTest, AThrowingHandlerIsLoggedAndTheEventsBehindItAreStillDelivered) {
    manager->handler = [&](int id, uint64_t) {
        if (id == 8)
            throw std::runtime_error("application failure");
        if (id == 12)
            throw 42;
    };
    manager->DisableEvents(true);
    manager->QueueOnTransportFeedingState();
    manager->QueueOnTransportNewItem();
    manager->QueueOnTransportTrackIsClear();
    EXPECT_NO_THROW(manager->DisableEvents(false));
    EXPECT_EQ(manager->Events(), (Events{{8, 0, {}}, {12, 0, {}}, {17, 0, {}}}));

    // The loop has ended cleanly: the next event is delivered at once, not postponed.
    manager->QueueOnTransportIsDead();
    EXPECT_EQ(manager->Events().size(), 4u);
    std::string log = manager->LogText();
    EXPECT_NE(log.find("ERROR: PellixEventManager:: Event handler threw an exception. Event = 9: application failure"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("ERROR: PellixEventManager:: Event handler threw an exception. Event = 13\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(Count(log, Postponing), 0u);
}

TEST_F(EventManagerTest, DriverHooksDecideWhatReachesTheApplication) {
    SwallowingDriver swallowing;
    manager->Use(&swallowing);
    manager->QueueOnTransportSetItemOutput(4);
    manager->QueueOnTransportItemInPocket(4);
    EXPECT_EQ(swallowing.swallowed, 1);
    EXPECT_EQ(manager->Events(), (Events{{14, 4, {}}})) << "the swallowed event is consumed, the next one delivered";

    // A hook called directly fires at once, also while events are held.
    manager->DisableEvents(true);
    manager->QueueOnTransportFeedingState();
    swallowing.ReadyToFireOnTransportReadyToSetEndorsement(TransportFront, EndorseModeOEM_Batch);
    EXPECT_EQ(manager->Events().back(), (Delivered{19, 1, {}}));
    manager->DisableEvents(false);
    EXPECT_EQ(manager->Events().back(), (Delivered{8, 0, {}}));
}

TEST_F(EventManagerTest, HooksWithoutAManagerDoNothing) {
    manager->passThroughAnswer = false;
    PellixEventRequester unbound;
    unbound.ReadyToFireOnTransportNewItem();
    bool answer = true;
    unbound.ReadyToFireOnTransportPassThroughEvent("a", "b", &answer);
    EXPECT_TRUE(answer) << "no manager, so nobody answers";
    unbound.ReadyToFireOnTransportPassThroughEvent("a", "b", nullptr);
    EXPECT_TRUE(manager->Events().empty());
}

TEST_F(EventManagerTest, DestroyingTheManagerDeliversNoQueuedEvent) {
    bool delivered = false;
    manager->handler = [&](int, uint64_t) { delivered = true; };
    manager->DisableEvents(true);
    manager->QueueOnTransportShutDownState();
    manager->QueueOnTransportIsDead();
    manager.reset();
    EXPECT_FALSE(delivered);
}
