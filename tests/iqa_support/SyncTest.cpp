// Mutex, named and counting semaphores, and the scoped acquisition.

#include "Support/QdrSync.h"
#include "TempHome.h"
#include "Utility/AcquireObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <semaphore.h>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;

TEST(IqaSync, TwoNamedSemaphoresOfOneNameExcludeEachOther) {
    const std::string name = "/" + pellix::test::UniqueName("IqaSem");
    {
        QdrSemaphoreNamed first(name.c_str()), second(name.c_str());
        ASSERT_TRUE(first.IsOpen());
        ASSERT_EQ(first.Wait(), 0);
        std::atomic<bool> taken{false};
        std::thread other([&] {
            AcquireObject hold(&second);
            taken = hold.IsLocked();
        });
        std::this_thread::sleep_for(100ms);
        EXPECT_FALSE(taken);
        first.Post();
        other.join();
        EXPECT_TRUE(taken);
    }
    sem_unlink(name.c_str());
}

TEST(IqaSync, ARefusedNameLeavesTheHandleAbsentAndNothingHeld) {
    QdrSemaphoreNamed bad("/no/slashes/allowed");
    EXPECT_FALSE(bad.IsOpen());
    EXPECT_NE(bad.Wait(), 0);
    EXPECT_NE(bad.Post(), 0);
    AcquireObject hold(&bad);
    EXPECT_FALSE(hold.IsLocked());
}

TEST(IqaSync, CountingSemaphoreFollowsItsCounterRules) {
    QdrSemaphore taken(true); // 0
    taken.Post();             // -1
    EXPECT_TRUE(taken.Wait()) << "a pending post lets the wait through at once";
    taken.Post();
    EXPECT_EQ(taken.Wait(0ul), 0) << "also the bounded wait";

    QdrSemaphore free(false); // 1: the first wait needs two posts
    std::atomic<bool> passed{false};
    std::thread waiter([&] {
        free.Wait();
        passed = true;
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(passed);
    free.Post();
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(passed) << "one post is not enough";
    free.Post();
    waiter.join();
    EXPECT_TRUE(passed);
}

TEST(IqaSync, ABoundedWaitWithoutPostThrowsAfterItsDeadline) {
    QdrSemaphore semaphore(true);
    const auto start = std::chrono::steady_clock::now();
    try {
        semaphore.Wait(0ul);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "QdrSemaphore::Wait( long ) pthread_cond_timedwait failed.");
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, 4900ms);
}

TEST(IqaSync, MutexLocksOnceAtATime) {
    QdrMutex mutex;
    EXPECT_EQ(mutex.Lock(), 0);
    std::thread([&] { EXPECT_NE(mutex.TryLock(), 0); }).join();
    EXPECT_EQ(mutex.Unlock(), 0);
    EXPECT_EQ(mutex.TryLock(), 0);
    EXPECT_EQ(mutex.Unlock(), 0);
}
