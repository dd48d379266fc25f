#include "Thread/MessageQueue.h"
#include "ThreadTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

using QDR::Thread::IndependentThreadExecutor;
using QDR::Thread::MessageQueue;
using QDR::Thread::PARAM_TYPE;
using namespace pellix::test;
using Strings = std::vector<std::string>;

namespace {

enum : uint32_t { Record = 1, Block = 2, Nest = 3, Probe = 4 };

PARAM_TYPE Param(const char* text) { return reinterpret_cast<PARAM_TYPE>(const_cast<char*>(text)); }
std::string Text(PARAM_TYPE p) { return p ? reinterpret_cast<const char*>(p) : "(null)"; }

// A queue whose Record message writes its two texts into the journal and whose Block message
// holds the worker at the gate.
struct Fixture {
    Journal journal;
    Gate gate;
    MessageQueue queue; // ends its worker before the journal and the gate go
    Fixture() {
        queue.AddMessageToMap(Record, [this](PARAM_TYPE a, PARAM_TYPE b) { journal.Add(Text(a) + "," + Text(b)); });
        queue.AddMessageToMap(Block, [this](PARAM_TYPE, PARAM_TYPE) {
            journal.Add("blocked");
            gate.Wait();
        });
        queue.AddMessageToMap(Probe, [this](PARAM_TYPE, PARAM_TYPE) { journal.Add("probe"); });
    }
    void Post(const char* a, const char* b = nullptr) { queue.PutMessage(Record, Param(a), Param(b)); }
    void Drain() { queue.PutMessageAndWait(Probe, nullptr, nullptr); }
};

} // namespace

TEST(MessageQueue, UnregisteredIdsAreDroppedAndStartNoWorker) {
    Fixture f;
    f.queue.PutMessage(99, Param("x"), nullptr);
    f.queue.PutMessageAndWait(99, Param("x"), nullptr);
    f.queue.StartTimer(99, 10);
    f.queue.AddTimerToMap(7, [&](uint32_t) { f.journal.Add("timer"); });
    EXPECT_FALSE(f.queue.isActive());
    EXPECT_EQ(f.queue.GetThreadID(), IndependentThreadExecutor::ThreadHandle());
    EXPECT_EQ(f.journal.Size(), 0u);
}

TEST(MessageQueue, MessagesAreHandledInPostOrderWithTheirParametersUnchanged) {
    Fixture f;
    f.queue.AddMessageToMap(Nest, [&](PARAM_TYPE, PARAM_TYPE) {
        f.journal.Add("nest");
        f.Post("posted", "from handler");
    });
    f.queue.PutMessage(Block, nullptr, nullptr); // everything below is queued before "nest" runs
    ASSERT_TRUE(f.journal.WaitFor("blocked"));
    f.Post("a", "1");
    f.queue.PutMessage(Nest, nullptr, nullptr);
    f.Post("b");
    f.Post(nullptr, "2");
    f.gate.Open();
    ASSERT_TRUE(f.journal.WaitFor("posted,from handler"));
    EXPECT_TRUE(f.queue.isActive());
    EXPECT_EQ(f.journal.Entries(),
              (Strings{"blocked", "a,1", "nest", "b,(null)", "(null),2", "posted,from handler"}));
    auto threads = f.journal.Threads();
    for (pthread_t t : threads)
        EXPECT_EQ(t, f.queue.GetThreadID());
}

TEST(MessageQueue, PutMessageAndWaitReturnsAfterTheHandlerWithTheCallersOwnData) {
    Fixture f;
    f.queue.AddMessageToMap(Nest, [](PARAM_TYPE a, PARAM_TYPE) {
        std::this_thread::sleep_for(50ms);
        *reinterpret_cast<int*>(a) = 42;
    });
    int local = 0;
    f.queue.PutMessageAndWait(Nest, reinterpret_cast<PARAM_TYPE>(&local), nullptr);
    EXPECT_EQ(local, 42);
}

TEST(MessageQueue, PutMessageAndWaitFromAHandlerRunsTheOtherHandlerFirst) {
    Fixture f;
    f.queue.AddMessageToMap(Nest, [&](PARAM_TYPE, PARAM_TYPE) {
        f.journal.Add("outer before");
        f.Post("posted");
        f.queue.PutMessageAndWait(Record, Param("inline"), nullptr);
        f.journal.Add("outer after");
    });
    f.queue.PutMessageAndWait(Nest, nullptr, nullptr);
    f.Drain();
    EXPECT_EQ(f.journal.Entries(),
              (Strings{"outer before", "inline,(null)", "outer after", "posted,(null)", "probe"}));
}

TEST(MessageQueue, MessagePostedBeforeAHandlerIsReplacedUsesTheOldHandler) {
    Fixture f;
    f.queue.PutMessage(Block, nullptr, nullptr);
    ASSERT_TRUE(f.journal.WaitFor("blocked"));
    f.Post("before");
    f.queue.AddMessageToMap(Record, [&](PARAM_TYPE a, PARAM_TYPE) { f.journal.Add("new:" + Text(a)); });
    f.Post("after");
    f.gate.Open();
    f.Drain();
    EXPECT_EQ(f.journal.Entries(), (Strings{"blocked", "before,(null)", "new:after", "probe"}));
}

TEST(MessageQueueTimer, ZeroIntervalCallsWithTheIdEveryTenMillisecondsAfterTheCall) {
    Fixture f;
    std::vector<SteadyTime> ends;
    std::mutex endsMutex;
    f.queue.AddTimerToMap(12, [&](uint32_t id) {
        f.journal.Add("timer " + std::to_string(id));
        std::this_thread::sleep_for(3ms);
        std::lock_guard<std::mutex> lock(endsMutex);
        ends.push_back(std::chrono::steady_clock::now());
    });
    auto started = std::chrono::steady_clock::now();
    f.queue.StartTimer(12, 0);
    EXPECT_TRUE(f.queue.isActive());
    ASSERT_TRUE(f.journal.WaitFor("timer 12", 4));
    f.queue.StopTimer(12);
    f.Drain();
    auto starts = f.journal.Times();
    std::lock_guard<std::mutex> lock(endsMutex);
    EXPECT_GE(starts[0], started + 10ms);
    for (size_t i = 1; i < ends.size(); ++i)
        EXPECT_GE(starts[i], ends[i - 1] + 10ms) << "call " << i;
}

TEST(MessageQueueTimer, RestartingARunningTimerRetimesItAndKeepsTheFirstHandler) {
    Fixture f;
    f.queue.AddTimerToMap(5, [&](uint32_t) { f.journal.Add("first"); });
    f.queue.StartTimer(5, 3600 * 1000);
    f.Drain();
    f.queue.AddTimerToMap(5, [&](uint32_t) { f.journal.Add("second"); });
    auto restarted = std::chrono::steady_clock::now();
    f.queue.StartTimer(5, 100);
    ASSERT_TRUE(f.journal.WaitFor("first"));
    EXPECT_GE(f.journal.Times()[1], restarted + 100ms); // [0] is the probe
    f.queue.StopTimer(5);
    f.Drain();
    EXPECT_EQ(f.journal.Count("second"), 0u);
}

TEST(MessageQueueTimer, TimerStoppedInsideItsOwnHandlerIsNotCalledAgain) {
    Fixture f;
    f.queue.AddTimerToMap(6, [&](uint32_t id) {
        f.journal.Add("timer");
        f.queue.StopTimer(id);
    });
    f.queue.StartTimer(6, 10);
    ASSERT_TRUE(f.journal.WaitFor("timer"));
    std::this_thread::sleep_for(100ms);
    f.Drain();
    EXPECT_EQ(f.journal.Count("timer"), 1u);

    f.queue.StartTimer(6, 10); // a stopped timer can be started again
    ASSERT_TRUE(f.journal.WaitFor("timer", 2));
}

TEST(MessageQueueTimer, TimerIdZeroIsRefusedButStartsTheWorker) {
    Fixture f;
    f.queue.AddTimerToMap(0, [&](uint32_t) { f.journal.Add("zero"); });
    f.queue.StartTimer(0, 10);
    EXPECT_TRUE(f.queue.isActive());
    std::this_thread::sleep_for(100ms);
    f.Drain();
    EXPECT_EQ(f.journal.Count("zero"), 0u);
}

TEST(MessageQueueTimer, StoppingTimerIdZeroLeavesEveryQueuedMessage) {
    Fixture f;
    f.queue.AddTimerToMap(5, [&](uint32_t) { f.journal.Add("timer"); });
    f.queue.PutMessage(Block, nullptr, nullptr);
    ASSERT_TRUE(f.journal.WaitFor("blocked"));
    f.queue.StopTimer(0);
    f.Post("a");
    f.Post("a");
    f.queue.StartTimer(5, 10);
    f.queue.StopTimer(0);
    f.gate.Open();
    ASSERT_TRUE(f.journal.WaitFor("timer", 2));
    f.Drain();
    EXPECT_EQ(f.journal.Count("a,(null)"), 2u);
    EXPECT_EQ(f.journal.Count("probe"), 1u);
}

struct StopCase {
    const char* label;
    bool (MessageQueue::*stop)();
    bool timerSurvives;
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.label; }

class MessageQueueStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(MessageQueueStop, FromAnotherThreadHandlesWhatWasPostedThenEnds) {
    Fixture f;
    StopCase c = GetParam();
    f.queue.AddTimerToMap(3, [&](uint32_t) { f.journal.Add("timer"); });
    f.queue.PutMessage(Block, nullptr, nullptr);
    ASSERT_TRUE(f.journal.WaitFor("blocked"));
    // Registered on the worker just before the stop is carried out, so never due before it.
    f.queue.StartTimer(3, 500);
    f.Post("posted before");
    Background opener([&] {
        std::this_thread::sleep_for(50ms);
        f.gate.Open();
    });
    EXPECT_TRUE((f.queue.*c.stop)());
    EXPECT_EQ(f.journal.Entries(), (Strings{"blocked", "posted before,(null)"}));
    EXPECT_FALSE(f.queue.isActive());

    // Once the timer's time has passed, the next message restarts the worker and a surviving
    // timer fires at once, before that message.
    std::this_thread::sleep_for(600ms);
    f.Post("restart");
    ASSERT_TRUE(f.journal.WaitFor("restart,(null)"));
    Strings expected{"blocked", "posted before,(null)"};
    if (c.timerSurvives)
        expected.push_back("timer");
    expected.push_back("restart,(null)");
    EXPECT_EQ(f.journal.Entries(), expected);
}

INSTANTIATE_TEST_SUITE_P(Kinds, MessageQueueStop,
                         ::testing::Values(StopCase{"stop_discards_timers", &MessageQueue::Stop, false},
                                           StopCase{"stop_only_keeps_timers", &MessageQueue::StopOnly, true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(MessageQueueStop, InsideAHandlerAnswersFalseKeepsTimersAndANewMessageCancelsIt) {
    Fixture f;
    f.queue.AddTimerToMap(8, [&](uint32_t) { f.journal.Add("timer"); });
    f.queue.AddMessageToMap(Nest, [&](PARAM_TYPE, PARAM_TYPE) {
        EXPECT_FALSE(f.queue.Stop());
        f.journal.Add("stopped inside");
        f.gate.Wait();
    });
    f.queue.StartTimer(8, 50);
    f.queue.PutMessage(Nest, nullptr, nullptr);
    ASSERT_TRUE(f.journal.WaitFor("stopped inside"));
    EXPECT_FALSE(f.queue.isActive());
    f.Post("cancels the stop"); // the worker has not ended yet: same worker goes on
    EXPECT_TRUE(f.queue.isActive());
    f.gate.Open();
    ASSERT_TRUE(f.journal.WaitFor("cancels the stop,(null)"));
    ASSERT_TRUE(f.journal.WaitFor("timer", 2));
    EXPECT_TRUE(f.queue.isActive());
}

// The queue's maps must outlive a handler that is still running when the queue is destroyed.
TEST(MessageQueueStop, DestructionWaitsForTheRunningHandlerWhichMayStillPost) {
    auto* queue = new MessageQueue;
    Journal journal;
    Gate gate;
    queue->AddMessageToMap(Block, [&journal, &gate, queue](PARAM_TYPE, PARAM_TYPE) {
        journal.Add("blocked");
        gate.Wait();
        queue->AddMessageToMap(Probe, [](PARAM_TYPE, PARAM_TYPE) {});
        queue->PutMessage(Probe, nullptr, nullptr);
        queue->AddTimerToMap(Probe, [](uint32_t) {});
        queue->StartTimer(Probe, 10);
        journal.Add("finished");
    });
    queue->PutMessage(Block, nullptr, nullptr);
    ASSERT_TRUE(journal.WaitFor("blocked"));
    Background destroyer([queue] { delete queue; });
    EXPECT_TRUE(destroyer.StillRunning(100ms));
    gate.Open();
    EXPECT_TRUE(destroyer.Finished());
    EXPECT_EQ(journal.Entries(), (Strings{"blocked", "finished"}));
}

// Posting, timers and stops racing from several threads: every call returns and handlers never
// overlap.
TEST(MessageQueueConcurrency, RacingPostsTimersAndStopsAllReturn) {
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<int> handled{0};
    MessageQueue queue;
    auto enter = [&] {
        if (inside.fetch_add(1) != 0)
            overlapped = true;
        handled.fetch_add(1);
        inside.fetch_sub(1);
    };
    queue.AddMessageToMap(1, [&](PARAM_TYPE, PARAM_TYPE) { enter(); });
    queue.AddTimerToMap(1, [&](uint32_t) { enter(); });
    std::vector<std::unique_ptr<Background>> threads;
    for (int t = 0; t < 2; ++t)
        threads.push_back(std::make_unique<Background>([&] {
            for (int i = 0; i < 100; ++i) {
                queue.PutMessage(1, nullptr, nullptr);
                int local = i;
                queue.PutMessageAndWait(1, reinterpret_cast<PARAM_TYPE>(&local), nullptr);
            }
        }));
    threads.push_back(std::make_unique<Background>([&] {
        for (int i = 0; i < 50; ++i) {
            queue.StartTimer(1, 10);
            queue.StopTimer(1);
            queue.AddMessageToMap(2, [&](PARAM_TYPE, PARAM_TYPE) { enter(); });
        }
    }));
    threads.push_back(std::make_unique<Background>([&] {
        for (int i = 0; i < 20; ++i) {
            queue.StopOnly();
            queue.Stop();
        }
    }));
    for (auto& t : threads)
        EXPECT_TRUE(t->Finished());
    int before = handled.load();
    queue.PutMessageAndWait(1, nullptr, nullptr); // the queue still works
    EXPECT_FALSE(overlapped);
    EXPECT_GT(handled.load(), before);
}
