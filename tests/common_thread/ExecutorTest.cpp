#include "Thread/IndependentThreadExecutor.h"
#include "ThreadTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using QDR::Thread::IndependentThreadExecutor;
using namespace pellix::test;
using Strings = std::vector<std::string>;

namespace {

// Blocks the worker at a gate, so that everything queued meanwhile is chosen from together.
void BlockWorker(IndependentThreadExecutor& executor, Gate& gate, Journal& journal) {
    executor.Queue([&] {
        journal.Add("blocked");
        gate.Wait();
    });
    ASSERT_TRUE(journal.WaitFor("blocked"));
}

// Returns once everything due before the call has run on the worker.
void Drain(IndependentThreadExecutor& executor) { executor.QueueAndWait([] {}); }

} // namespace

TEST(IndependentThreadExecutor, QueuedTasksRunOnOneWorkerInOrderWithoutOverlap) {
    Journal journal;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    IndependentThreadExecutor executor;
    auto task = [&](int i) {
        return [&, i] {
            if (inside.fetch_add(1) != 0)
                overlapped = true;
            journal.Add(std::to_string(i));
            std::this_thread::yield();
            inside.fetch_sub(1);
        };
    };
    for (int i = 0; i < 20; ++i)
        executor.Queue(task(i)); // queued before any worker exists
    EXPECT_EQ(journal.Size(), 0u);
    ASSERT_TRUE(executor.Start());
    for (int i = 20; i < 40; ++i)
        executor.Queue(task(i));
    Drain(executor);

    Strings expected;
    for (int i = 0; i < 40; ++i)
        expected.push_back(std::to_string(i));
    EXPECT_EQ(journal.Entries(), expected);
    EXPECT_FALSE(overlapped);
    auto threads = journal.Threads();
    for (pthread_t t : threads) {
        EXPECT_EQ(t, threads.front());
        EXPECT_FALSE(pthread_equal(t, pthread_self()));
    }
    EXPECT_EQ(executor.GetThreadID(), threads.front());
}

// How an entry is queued, relative to the moment of queueing.
struct Step {
    enum Kind { Plain, After, At } kind;
    std::chrono::milliseconds offset;
    std::string name;
};

struct OrderCase {
    const char* label;
    std::vector<Step> steps;
    Strings expected;
};

void PrintTo(const OrderCase& c, std::ostream* out) { *out << c.label; }

class ExecutorDueOrder : public ::testing::TestWithParam<OrderCase> {};

// Everything is queued while the worker is held, so the order depends on due times alone.
TEST_P(ExecutorDueOrder, EntriesRunByDueTimeAndTiesByQueueOrder) {
    Journal journal;
    Gate gate;
    IndependentThreadExecutor executor;
    ASSERT_TRUE(executor.Start());
    BlockWorker(executor, gate, journal);
    auto now = std::chrono::steady_clock::now();
    for (const Step& step : GetParam().steps) {
        auto record = [&journal, name = step.name] { journal.Add(name); };
        switch (step.kind) {
        case Step::Plain:
            executor.Queue(record);
            break;
        case Step::After:
            executor.QueueAndWaitFor(record, step.offset);
            break;
        case Step::At:
            executor.QueueAndWaitUntil(record, now + step.offset);
            break;
        }
    }
    gate.Open();
    Strings expected = GetParam().expected;
    ASSERT_TRUE(journal.WaitFor(expected.back()));
    Strings entries = journal.Entries();
    entries.erase(entries.begin()); // "blocked"
    EXPECT_EQ(entries, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExecutorDueOrder,
    ::testing::Values(
        OrderCase{"past_time_point_overtakes_plain_tasks",
                  {{Step::Plain, 0ms, "a"}, {Step::Plain, 0ms, "b"}, {Step::At, -1h, "past"}},
                  {"past", "a", "b"}},
        OrderCase{"zero_delay_is_plain", {{Step::Plain, 0ms, "a"}, {Step::After, 0ms, "b"}, {Step::Plain, 0ms, "c"}},
                  {"a", "b", "c"}},
        OrderCase{"negative_delay_is_overdue", {{Step::Plain, 0ms, "a"}, {Step::After, -1h, "b"}}, {"b", "a"}},
        OrderCase{"delays_wait_behind_plain_tasks",
                  {{Step::At, 600ms, "at600"}, {Step::After, 150ms, "after150"}, {Step::Plain, 0ms, "now"}},
                  {"now", "after150", "at600"}},
        OrderCase{"equal_time_points_keep_queue_order",
                  {{Step::At, 100ms, "first"}, {Step::At, 100ms, "second"}, {Step::At, 50ms, "earlier"}},
                  {"earlier", "first", "second"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(IndependentThreadExecutor, DelayedTasksDoNotRunBeforeTheirTime) {
    Journal journal;
    IndependentThreadExecutor executor;
    ASSERT_TRUE(executor.Start());
    auto queued = std::chrono::steady_clock::now();
    executor.QueueAndWaitFor([&] { journal.Add("after"); }, 200ms);
    executor.QueueAndWaitUntil([&] { journal.Add("at"); }, queued + 100ms);
    ASSERT_TRUE(journal.WaitFor("after"));
    auto times = journal.Times();
    EXPECT_EQ(journal.Entries(), (Strings{"at", "after"}));
    EXPECT_GE(times[0], queued + 100ms);
    EXPECT_GE(times[1], queued + 200ms);
}

TEST(IndependentThreadExecutor, QueueAndWaitWithoutWorkerReturnsAtOnceAndDropsTheTask) {
    Journal journal;
    IndependentThreadExecutor executor;
    executor.QueueAndWait([&] { journal.Add("dropped"); });
    ASSERT_TRUE(executor.Start());
    Drain(executor);
    EXPECT_EQ(journal.Size(), 0u);
}

TEST(IndependentThreadExecutor, QueueAndWaitReturnsAfterTheTaskRanOnTheWorker) {
    IndependentThreadExecutor executor;
    ASSERT_TRUE(executor.Start());
    int local = 0; // the caller's own data: safe because the call waits
    pthread_t ranOn{};
    executor.QueueAndWait([&] {
        std::this_thread::sleep_for(50ms);
        local = 42;
        ranOn = pthread_self();
    });
    EXPECT_EQ(local, 42);
    EXPECT_FALSE(pthread_equal(ranOn, pthread_self()));
    EXPECT_EQ(ranOn, executor.GetThreadID());
}

TEST(IndependentThreadExecutor, QueueAndWaitFromATaskRunsInlineBeforeTheTaskGoesOn) {
    Journal journal;
    IndependentThreadExecutor executor;
    ASSERT_TRUE(executor.Start());
    executor.Queue([&] { journal.Add("queued earlier"); });
    executor.QueueAndWait([&] {
        journal.Add("outer before");
        executor.Queue([&] { journal.Add("queued later"); });
        executor.QueueAndWait([&] { journal.Add("inner"); });
        journal.Add("outer after");
    });
    ASSERT_TRUE(journal.WaitFor("queued later"));
    EXPECT_EQ(journal.Entries(), (Strings{"queued earlier", "outer before", "inner", "outer after", "queued later"}));
}

struct ThrowCase {
    const char* label;
    IndependentThreadExecutor::FunctionType task;
};

void PrintTo(const ThrowCase& c, std::ostream* out) { *out << c.label; }

class ExecutorFaultyTask : public ::testing::TestWithParam<ThrowCase> {};

TEST_P(ExecutorFaultyTask, IsContainedAndTheWorkerGoesOn) {
    Journal journal;
    IndependentThreadExecutor executor;
    ASSERT_TRUE(executor.Start());
    executor.Queue(GetParam().task);
    executor.Queue([&] { journal.Add("after queued"); });
    executor.QueueAndWait(GetParam().task); // the waiting caller is released too
    executor.QueueAndWait([&] {
        executor.QueueAndWait(GetParam().task); // inline: the calling task goes on
        journal.Add("after inline");
    });
    EXPECT_EQ(journal.Entries(), (Strings{"after queued", "after inline"}));
    EXPECT_TRUE(executor.isActive());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ExecutorFaultyTask,
    ::testing::Values(ThrowCase{"standard_exception", [] { throw std::runtime_error("boom"); }},
                      ThrowCase{"other_exception", [] { throw 7; }},
                      ThrowCase{"empty_task", IndependentThreadExecutor::FunctionType()}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(IndependentThreadExecutorRepeating, ShortIntervalBecomesTenMillisecondsAfterEachRun) {
    Journal journal;
    IndependentThreadExecutor executor;
    ASSERT_TRUE(executor.Start());
    auto registered = std::chrono::steady_clock::now();
    std::vector<SteadyTime> ends;
    std::mutex endsMutex;
    ASSERT_TRUE(executor.QueueRepeating(
        [&] {
            journal.Add("tick");
            std::this_thread::sleep_for(5ms);
            std::lock_guard<std::mutex> lock(endsMutex);
            ends.push_back(std::chrono::steady_clock::now());
        },
        5ms, 3));
    ASSERT_TRUE(journal.WaitFor("tick", 4));
    executor.QuitRepeating(3);
    Drain(executor);
    auto starts = journal.Times();
    std::lock_guard<std::mutex> lock(endsMutex);
    ASSERT_GE(ends.size(), 3u);
    EXPECT_GE(starts[0], registered + 10ms); // never at once
    for (size_t i = 1; i < ends.size(); ++i)
        EXPECT_GE(starts[i], ends[i - 1] + 10ms) << "run " << i;
}

TEST(IndependentThreadExecutorRepeating, IdZeroIsRefusedAndNothingRuns) {
    Journal journal;
    IndependentThreadExecutor executor;
    ASSERT_TRUE(executor.Start());
    EXPECT_FALSE(executor.QueueRepeating([&] { journal.Add("zero"); }, 1ms, 0));
    EXPECT_FALSE(executor.QueueRepeating([&] { journal.Add("zero"); }, 20ms, 0));
    executor.QueueAndWaitFor([&] { journal.Add("later"); }, 100ms);
    ASSERT_TRUE(journal.WaitFor("later"));
    EXPECT_EQ(journal.Count("zero"), 0u);
}

TEST(IndependentThreadExecutorRepeating, RegisteringAKnownIdKeepsTheFirstTaskWithTheNewInterval) {
    Journal journal;
    IndependentThreadExecutor executor;
    ASSERT_TRUE(executor.Start());
    ASSERT_TRUE(executor.QueueRepeating([&] { journal.Add("first"); }, 1h, 9));
    ASSERT_TRUE(executor.QueueRepeating([&] { journal.Add("second"); }, 20ms, 9));
    ASSERT_TRUE(journal.WaitFor("first", 3));
    executor.QuitRepeating(9);
    Drain(executor);
    EXPECT_EQ(journal.Count("second"), 0u);
}

TEST(IndependentThreadExecutorRepeating, QuittingAnUnknownIdChangesNothing) {
    Journal journal;
    IndependentThreadExecutor executor;
    ASSERT_TRUE(executor.Start());
    ASSERT_TRUE(executor.QueueRepeating([&] { journal.Add("tick"); }, 10ms, 4));
    executor.QuitRepeating(5);
    ASSERT_TRUE(journal.WaitFor("tick", 3));
}

TEST(IndependentThreadExecutorRepeating, QuittingIdZeroRemovesNoOneShotEntry) {
    Journal journal;
    Gate gate;
    IndependentThreadExecutor executor;
    ASSERT_TRUE(executor.Start());
    executor.Queue([&] {
        journal.Add("held");
        gate.Wait();
    });
    ASSERT_TRUE(journal.WaitFor("held"));
    executor.QuitRepeating(0);
    executor.Queue([&] { journal.Add("a"); });
    executor.QueueAndWaitFor([&] { journal.Add("b"); }, 20ms);
    gate.Open();
    ASSERT_TRUE(journal.WaitFor("b"));
    EXPECT_EQ(journal.Entries(), (std::vector<std::string>{"held", "a", "b"}));
}

TEST(IndependentThreadExecutorRepeating, TaskThatQuitsItsOwnIdDoesNotRunAgain) {
    Journal journal;
    IndependentThreadExecutor executor;
    ASSERT_TRUE(executor.Start());
    ASSERT_TRUE(executor.QueueRepeating(
        [&] {
            journal.Add("tick");
            executor.QuitRepeating(6);
        },
        10ms, 6));
    ASSERT_TRUE(journal.WaitFor("tick"));
    executor.QueueAndWaitFor([&] { journal.Add("later"); }, 150ms);
    ASSERT_TRUE(journal.WaitFor("later"));
    EXPECT_EQ(journal.Count("tick"), 1u);
}

// The registration runs after the task has been put back, so it re-times rather than adds one.
TEST(IndependentThreadExecutorRepeating, TaskThatRegistersItsOwnIdAgainIsRetimedNotDoubled) {
    Journal journal;
    IndependentThreadExecutor executor;
    ASSERT_TRUE(executor.Start());
    ASSERT_TRUE(executor.QueueRepeating(
        [&] {
            journal.Add("tick");
            executor.QueueRepeating([&] { journal.Add("replacement"); }, 1h, 8);
        },
        10ms, 8));
    ASSERT_TRUE(journal.WaitFor("tick"));
    executor.QueueAndWaitFor([&] { journal.Add("later"); }, 150ms);
    ASSERT_TRUE(journal.WaitFor("later"));
    EXPECT_EQ(journal.Count("tick"), 1u);
    EXPECT_EQ(journal.Count("replacement"), 0u);
}

TEST(IndependentThreadExecutorStop, FromAnotherThreadRunsWhatIsDueAndKeepsLaterEntries) {
    Journal journal;
    Gate gate;
    IndependentThreadExecutor executor;
    ASSERT_TRUE(executor.Start());
    BlockWorker(executor, gate, journal);
    executor.QueueAndWaitFor([&] { journal.Add("in a minute"); }, 1min);
    executor.QueueAndWaitUntil([&] { journal.Add("soon"); }, std::chrono::steady_clock::now() + 800ms);
    executor.Queue([&] { journal.Add("due"); });
    Background opener([&] {
        std::this_thread::sleep_for(50ms);
        gate.Open();
    });
    EXPECT_TRUE(executor.Stop());
    EXPECT_EQ(journal.Entries(), (Strings{"blocked", "due"}));
    EXPECT_FALSE(executor.isActive());
    EXPECT_EQ(executor.GetThreadID(), IndependentThreadExecutor::ThreadHandle());

    // After the restart, an entry whose time has passed runs at once; the minute still waits.
    std::this_thread::sleep_for(900ms);
    ASSERT_TRUE(executor.Start());
    executor.Queue([&] { journal.Add("after restart"); });
    ASSERT_TRUE(journal.WaitFor("after restart"));
    EXPECT_EQ(journal.Entries(), (Strings{"blocked", "due", "soon", "after restart"}));
}

TEST(IndependentThreadExecutorStop, OnANeverStartedExecutorAnswersTrueAndChangesNothing) {
    Journal journal;
    IndependentThreadExecutor executor;
    executor.Queue([&] { journal.Add("kept"); });
    EXPECT_TRUE(executor.Stop());
    EXPECT_FALSE(executor.isActive());
    EXPECT_EQ(journal.Size(), 0u);
    EXPECT_TRUE(executor.Start());
    EXPECT_FALSE(executor.Start());
    ASSERT_TRUE(journal.WaitFor("kept"));
}

TEST(IndependentThreadExecutorStop, FromATaskRunsDueEntriesInlineAndEndsWhenTheTaskReturns) {
    Journal journal;
    Gate gate;
    IndependentThreadExecutor executor;
    ASSERT_TRUE(executor.Start());
    executor.Queue([&] {
        journal.Add("stopping");
        gate.Wait();
        EXPECT_TRUE(executor.Stop());
        journal.Add("stop returned");
    });
    executor.Queue([&] { journal.Add("due"); });
    executor.QueueAndWaitFor([&] { journal.Add("later"); }, 1h);
    ASSERT_TRUE(journal.WaitFor("stopping"));
    pthread_t worker = executor.GetThreadID();
    gate.Open();
    ASSERT_TRUE(journal.WaitFor("stop returned"));
    // The worker ends once the task returns; it keeps its handle until the next Start.
    EXPECT_FALSE(executor.isActive());
    EXPECT_EQ(executor.GetThreadID(), worker);
    EXPECT_EQ(journal.Entries(), (Strings{"stopping", "due", "stop returned"}));

    executor.QueueAndWait([&] { journal.Add("not run"); }); // no worker: returns at once
    EXPECT_TRUE(executor.Start());
    Drain(executor);
    EXPECT_EQ(journal.Count("not run"), 0u);
    EXPECT_EQ(journal.Count("later"), 0u);
}

TEST(IndependentThreadExecutorStop, StartCancelsAStopRequestedByATask) {
    Journal journal;
    IndependentThreadExecutor executor;
    ASSERT_TRUE(executor.Start());
    executor.QueueAndWait([&] {
        EXPECT_TRUE(executor.Stop());
        EXPECT_FALSE(executor.isActive());
        EXPECT_TRUE(executor.Start());
        EXPECT_TRUE(executor.isActive());
    });
    executor.Queue([&] { journal.Add("still running"); });
    ASSERT_TRUE(journal.WaitFor("still running"));
    EXPECT_TRUE(executor.isActive());
}

TEST(IndependentThreadExecutorStop, StartFromAnotherThreadCancelsAStopPendingInATask) {
    Journal journal;
    Gate gate;
    IndependentThreadExecutor executor;
    ASSERT_TRUE(executor.Start());
    executor.Queue([&] {
        executor.Stop();
        journal.Add("stop requested");
        gate.Wait();
    });
    ASSERT_TRUE(journal.WaitFor("stop requested"));
    EXPECT_FALSE(executor.isActive());
    EXPECT_TRUE(executor.Start());
    gate.Open();
    executor.QueueAndWait([&] { journal.Add("same worker goes on"); });
    EXPECT_EQ(journal.Count("same worker goes on"), 1u);
    EXPECT_TRUE(executor.isActive());
}

TEST(IndependentThreadExecutorStop, StopNowDiscardsPendingEntriesAfterTheRunningTaskFinishes) {
    Journal journal;
    std::atomic<bool> finished{false};
    IndependentThreadExecutor executor;
    ASSERT_TRUE(executor.Start());
    executor.Queue([&] {
        journal.Add("running");
        std::this_thread::sleep_for(100ms);
        finished = true;
    });
    executor.Queue([&] { journal.Add("pending"); });
    ASSERT_TRUE(executor.QueueRepeating([&] { journal.Add("repeating"); }, 10ms, 2));
    ASSERT_TRUE(journal.WaitFor("running"));
    EXPECT_TRUE(executor.StopNow());
    EXPECT_TRUE(finished);
    EXPECT_FALSE(executor.isActive());
    EXPECT_EQ(executor.GetThreadID(), IndependentThreadExecutor::ThreadHandle());

    EXPECT_TRUE(executor.Start());
    EXPECT_TRUE(executor.isActive());
    executor.QueueAndWaitFor([&] { journal.Add("later"); }, 100ms);
    ASSERT_TRUE(journal.WaitFor("later"));
    EXPECT_EQ(journal.Entries(), (Strings{"running", "later"}));
}

TEST(IndependentThreadExecutorStop, ClearIsRefusedWhileRunningAndEmptiesTheQueueAfterStop) {
    Journal journal;
    IndependentThreadExecutor executor;
    ASSERT_TRUE(executor.Start());
    auto delayedDue = std::chrono::steady_clock::now() + 500ms;
    executor.QueueAndWaitUntil([&] { journal.Add("delayed"); }, delayedDue);
    EXPECT_FALSE(executor.Clear());
    EXPECT_TRUE(executor.Stop());
    EXPECT_TRUE(executor.Clear());
    ASSERT_TRUE(executor.Start());
    executor.QueueAndWaitUntil([&] { journal.Add("probe"); }, delayedDue + 50ms);
    ASSERT_TRUE(journal.WaitFor("probe"));
    EXPECT_EQ(journal.Entries(), (Strings{"probe"}));
}

TEST(IndependentThreadExecutorStop, RepeatingTasksSurviveStopAndResumeAfterStart) {
    Journal journal;
    IndependentThreadExecutor executor;
    ASSERT_TRUE(executor.Start());
    ASSERT_TRUE(executor.QueueRepeating([&] { journal.Add("tick"); }, 10ms, 1));
    ASSERT_TRUE(journal.WaitFor("tick", 2));
    EXPECT_TRUE(executor.Stop());
    size_t stoppedAt = journal.Count("tick");
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(journal.Count("tick"), stoppedAt);
    ASSERT_TRUE(executor.Start());
    ASSERT_TRUE(journal.WaitFor("tick", stoppedAt + 2));
}

// StopNow from a task detaches the worker; destroying the executor from another thread must
// still wait for that task instead of freeing what it uses.
TEST(IndependentThreadExecutorStop, DestructionWaitsForATaskThatDetachedItsWorker) {
    Journal journal;
    Gate gate;
    auto executor = std::make_unique<IndependentThreadExecutor>();
    auto shared = std::make_shared<std::string>("alive");
    ASSERT_TRUE(executor->Start());
    executor->Queue([&, weak = std::weak_ptr<std::string>(shared)] {
        EXPECT_TRUE(executor->StopNow());
        journal.Add("detached");
        gate.Wait();
        journal.Add(weak.expired() ? "too late" : "finished");
    });
    ASSERT_TRUE(journal.WaitFor("detached"));
    EXPECT_EQ(executor->GetThreadID(), IndependentThreadExecutor::ThreadHandle());
    Background destroyer([&] {
        executor.reset();
        shared.reset();
    });
    EXPECT_TRUE(destroyer.StillRunning(100ms));
    gate.Open();
    ASSERT_TRUE(destroyer.Finished());
    EXPECT_EQ(journal.Entries(), (Strings{"detached", "finished"}));
}

// A caller blocked in QueueAndWait or Stop is released, without its task running, when its step
// is discarded or the worker ends before reaching it.
enum class Waiter { QueueAndWait, Stop };
enum class Ending { StopNow, Destructor, StopFromTaskEndsFirst };

struct ReleaseCase {
    const char* label;
    Waiter waiter;
    Ending ending;
};

void PrintTo(const ReleaseCase& c, std::ostream* out) { *out << c.label; }

class ExecutorReleasesWaiter : public ::testing::TestWithParam<ReleaseCase> {};

TEST_P(ExecutorReleasesWaiter, WhenItsStepWillNeverRun) {
    ReleaseCase c = GetParam();
    Journal journal;
    Gate gate;
    auto executor = std::make_unique<IndependentThreadExecutor>();
    ASSERT_TRUE(executor->Start());
    executor->Queue([&] {
        if (c.ending == Ending::StopFromTaskEndsFirst)
            executor->Stop();
        journal.Add("blocked");
        gate.Wait();
    });
    ASSERT_TRUE(journal.WaitFor("blocked"));

    IndependentThreadExecutor* raw = executor.get();
    Background waiter([&, raw] {
        if (c.waiter == Waiter::QueueAndWait)
            raw->QueueAndWait([&] { journal.Add("waited task"); });
        else
            EXPECT_TRUE(raw->Stop());
    });
    // Long enough for the waiter to have queued its step; the outcome must not depend on it.
    std::this_thread::sleep_for(200ms);

    switch (c.ending) {
    case Ending::StopNow: {
        Background stopper([&] { EXPECT_TRUE(executor->StopNow()); });
        EXPECT_TRUE(waiter.Finished()) << "not released while the worker is still busy";
        gate.Open();
        EXPECT_TRUE(stopper.Finished());
        break;
    }
    case Ending::Destructor: {
        Background destroyer([&] { executor.reset(); });
        EXPECT_TRUE(waiter.Finished()) << "not released while the worker is still busy";
        gate.Open();
        EXPECT_TRUE(destroyer.Finished());
        break;
    }
    case Ending::StopFromTaskEndsFirst:
        gate.Open();
        EXPECT_TRUE(waiter.Finished());
        break;
    }
    EXPECT_EQ(journal.Count("waited task"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExecutorReleasesWaiter,
    ::testing::Values(ReleaseCase{"queue_and_wait_by_stop_now", Waiter::QueueAndWait, Ending::StopNow},
                      ReleaseCase{"queue_and_wait_by_destructor", Waiter::QueueAndWait, Ending::Destructor},
                      ReleaseCase{"queue_and_wait_worker_ends_first", Waiter::QueueAndWait,
                                  Ending::StopFromTaskEndsFirst},
                      ReleaseCase{"stop_by_stop_now", Waiter::Stop, Ending::StopNow},
                      ReleaseCase{"stop_by_destructor", Waiter::Stop, Ending::Destructor},
                      ReleaseCase{"stop_worker_ends_first", Waiter::Stop, Ending::StopFromTaskEndsFirst}),
    [](const auto& info) { return std::string(info.param.label); });

// Start, Stop, StopNow and waiting calls racing from several threads: every call returns, no
// worker is joined twice, and tasks never overlap.
TEST(IndependentThreadExecutorConcurrency, RacingControlCallsAllReturn) {
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    IndependentThreadExecutor executor;
    auto task = [&] {
        if (inside.fetch_add(1) != 0)
            overlapped = true;
        inside.fetch_sub(1);
    };
    ASSERT_TRUE(executor.Start());
    ASSERT_TRUE(executor.QueueRepeating(task, 10ms, 1));
    std::atomic<bool> postersDone{false};
    std::vector<std::unique_ptr<Background>> controllers;
    controllers.push_back(std::make_unique<Background>([&] {
        while (!postersDone)
            executor.Start();
    }));
    controllers.push_back(std::make_unique<Background>([&] {
        while (!postersDone)
            executor.Stop();
    }));
    controllers.push_back(std::make_unique<Background>([&] {
        while (!postersDone) {
            executor.StopNow();
            std::this_thread::sleep_for(2ms);
        }
    }));
    {
        std::vector<std::unique_ptr<Background>> posters;
        for (int t = 0; t < 2; ++t)
            posters.push_back(std::make_unique<Background>([&] {
                for (int i = 0; i < 200; ++i) {
                    executor.Queue(task);
                    executor.QueueAndWait(task);
                    executor.QueueAndWait([&] { executor.QueueAndWait(task); });
                    executor.QueueRepeating(task, 10ms, 2);
                    executor.QuitRepeating(2);
                    executor.isActive();
                    executor.GetThreadID();
                }
            }));
        for (auto& t : posters)
            EXPECT_TRUE(t->Finished());
    }
    postersDone = true;
    for (auto& t : controllers)
        EXPECT_TRUE(t->Finished());

    // Whatever state the races left, the executor still works.
    EXPECT_TRUE(executor.Start() || executor.isActive());
    std::atomic<bool> finalRan{false};
    executor.Queue([&] { finalRan = true; });
    Drain(executor);
    EXPECT_FALSE(overlapped);
    EXPECT_TRUE(finalRan);
}
