// The hand-off of the core's events to the main thread: inline on the main thread, in order from
// other threads, the raising thread held until its event is handled (with a bound), and never held
// while the main thread is inside a call into the core.

#include "EventHandOff.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using QDR::Flex::CoreCallScope;
using QDR::Flex::EventHandOff;

namespace {

// The test's thread plays the main thread: it drains when a drain was posted.
class HandOff : public ::testing::Test {
protected:
    void SetUp() override {
        EventHandOff::Instance().SetWaitLimit(std::chrono::seconds(30));
        EventHandOff::Instance().Attach(
            [this](int64_t event, uint64_t param) {
                handled.push_back({event, param});
                if (onEvent)
                    onEvent(event);
            },
            [this] {
                std::lock_guard lock(mutex);
                ++posts;
                changed.notify_all();
            },
            [this](const std::string &line) {
                std::lock_guard lock(mutex);
                logged.push_back(line);
            });
    }
    void TearDown() override {
        EventHandOff::Instance().Detach();
        EventHandOff::Instance().SetWaitLimit(EventHandOff::DefaultWaitLimit);
    }

    // Waits for `count` posts, then drains as the main loop would.
    void DrainAfterPosts(int count) {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return posts >= count; }));
        lock.unlock();
        EventHandOff::Instance().Drain();
    }

    std::vector<std::pair<int64_t, uint64_t>> handled;
    std::function<void(int64_t)> onEvent;
    std::vector<std::string> logged;
    std::mutex mutex;
    std::condition_variable changed;
    int posts = 0;
};

TEST_F(HandOff, AnEventRaisedOnTheMainThreadIsHandledAtOnce) {
    EXPECT_TRUE(EventHandOff::Instance().IsMainThread());
    EventHandOff::Instance().Deliver(14, 42);
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0], (std::pair<int64_t, uint64_t>{14, 42}));
    EXPECT_EQ(posts, 0);
}

TEST_F(HandOff, AnotherThreadIsHeldUntilTheMainThreadHasHandledItsEvent) {
    std::atomic<bool> returned{false};
    std::thread core([&] {
        EventHandOff::Instance().Deliver(0, (uint64_t(2) << 32) | 1);
        returned = true;
    });
    DrainAfterPosts(1);
    core.join();
    EXPECT_TRUE(returned);
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0].second, (uint64_t(2) << 32) | 1);
    EXPECT_TRUE(logged.empty());
}

TEST_F(HandOff, TheWaitIsBoundedAndLogged) {
    EventHandOff::Instance().SetWaitLimit(std::chrono::milliseconds(50));
    std::thread core([&] { EventHandOff::Instance().Deliver(5, 0); });
    core.join();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "Event 5 not handled within 50 ms; the core's thread goes on.");
    // Still handled, in its turn.
    EventHandOff::Instance().Drain();
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0].first, 5);
}

TEST_F(HandOff, TheCoresThreadIsNotHeldWhileTheMainThreadIsInsideACoreCall) {
    std::vector<int64_t> order;
    onEvent = [&](int64_t event) { order.push_back(event); };
    {
        CoreCallScope call;
        // A core call that waits for the core's thread, which raises events meanwhile.
        std::thread core([&] {
            EventHandOff::Instance().Deliver(1, 0);
            EventHandOff::Instance().Deliver(2, 0);
        });
        core.join();
        EXPECT_TRUE(handled.empty());
        // An event raised on the main thread inside the call comes after those queued before it.
        EventHandOff::Instance().Deliver(3, 0);
    }
    EXPECT_EQ(order, (std::vector<int64_t>{1, 2, 3}));
}

TEST_F(HandOff, EnteringACoreCallReleasesAThreadAlreadyWaiting) {
    std::promise<void> waiting;
    std::thread core([&] {
        waiting.set_value();
        EventHandOff::Instance().Deliver(7, 0);
    });
    waiting.get_future().wait();
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return posts >= 1; }));
    }
    {
        CoreCallScope call;
        core.join();
    }
    EXPECT_TRUE(handled.empty());
    EventHandOff::Instance().Drain();
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_TRUE(logged.empty());
}

TEST_F(HandOff, CoreCallsOfAHandlerDoNotReleaseTheThreadThatRaisedTheEvent) {
    std::atomic<bool> returned{false};
    std::atomic<bool> sawReturnInsideHandler{false};
    onEvent = [&](int64_t) {
        CoreCallScope call; // the handler reads the item from the core
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        sawReturnInsideHandler = returned.load();
    };
    std::thread core([&] {
        EventHandOff::Instance().Deliver(14, 9);
        returned = true;
    });
    DrainAfterPosts(1);
    core.join();
    EXPECT_FALSE(sawReturnInsideHandler);
}

TEST_F(HandOff, EventsFromSeveralThreadsAreHandledOneAtATimeInTheOrderTheyCame) {
    constexpr int Threads = 4, Each = 25;
    std::atomic<int> inside{0};
    std::atomic<int> overlap{0};
    onEvent = [&](int64_t) {
        if (++inside > 1)
            ++overlap;
        --inside;
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < Each; ++i)
                EventHandOff::Instance().Deliver(t, uint64_t(i));
        });
    // Drain until every event has been handled.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (handled.size() < size_t(Threads * Each) && std::chrono::steady_clock::now() < deadline) {
        EventHandOff::Instance().Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (std::thread &thread : threads)
        thread.join();
    ASSERT_EQ(handled.size(), size_t(Threads * Each));
    EXPECT_EQ(overlap.load(), 0);
    std::vector<uint64_t> next(Threads, 0);
    for (const auto &[thread, param] : handled)
        EXPECT_EQ(param, next[size_t(thread)]++) << "thread " << thread;
}

TEST_F(HandOff, AfterDetachNothingIsHandledAndNoThreadWaits) {
    std::thread core([&] { EventHandOff::Instance().Deliver(1, 0); });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return posts >= 1; }));
    }
    EventHandOff::Instance().Detach();
    core.join();
    EventHandOff::Instance().Deliver(2, 0);
    EventHandOff::Instance().Drain();
    EXPECT_TRUE(handled.empty());
}

} // namespace
