// Drawing jobs handed from worker threads to the main thread of a wx host: the host here is a
// console application that pumps its pending events by hand, so no display is needed.

#include "MainThreadEvents.h"
#include "OsTestSupport.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/thread.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <thread>
#include <vector>

using namespace SXEngine;

namespace {

class HopApp : public wxAppConsole {
public:
    bool OnInit() override { return true; }
};

class MainThreadHop : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        wxApp::SetInstance(new HopApp);
        ASSERT_TRUE(wxInitialize());
    }
    static void TearDownTestSuite() { wxUninitialize(); }
    // Runs the host's pending events until done or the limit.
    static bool PumpUntil(const std::function<bool()>& done, int ms) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            wxTheApp->ProcessPendingEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    tolvan::test::LogCapture capture;
};

TEST_F(MainThreadHop, JobsFromSeveralWorkersRunOnTheMainThreadOneAtATime) {
    std::atomic<int> finished{0}, onMain{0}, running{0}, overlap{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i)
        workers.emplace_back([&, i] {
            long long result = 0;
            bool ran = RunOnMainThread(i % 2 ? MainThreadJob::NewPrinterData : MainThreadJob::ApplyVirtualEndorsement,
                                       [&, i]() -> long long {
                                           if (running.fetch_add(1) != 0)
                                               ++overlap;
                                           onMain += wxIsMainThread() ? 1 : 0;
                                           running.fetch_sub(1);
                                           return 10 + i;
                                       },
                                       30000, nullptr, &result);
            if (ran && result == 10 + i)
                ++finished;
        });
    EXPECT_TRUE(PumpUntil([&] { return finished.load() == 4; }, 20000));
    for (auto& t : workers)
        t.join();
    EXPECT_EQ(4, finished.load());
    EXPECT_EQ(4, onMain.load());
    EXPECT_EQ(0, overlap.load());
}

TEST_F(MainThreadHop, AHostThatNeverPumpsFailsWithinTheBoundAndTheJobIsDropped) {
    std::atomic<bool> ran{false};
    bool result = true;
    std::thread worker([&] {
        long long value = 0;
        result = RunOnMainThread(MainThreadJob::NewPrinterData, [&]() -> long long { ran = true; return 1; }, 200,
                                 nullptr, &value);
    });
    worker.join();
    EXPECT_FALSE(result);
    EXPECT_TRUE(capture.contains("the main thread did not take the request in time"));
    wxTheApp->ProcessPendingEvents(); // the stale request is handled late: it is dropped and freed
    EXPECT_FALSE(ran.load());
}

TEST_F(MainThreadHop, AJobTakenUpLateIsAwaitedToItsEnd) {
    std::atomic<bool> started{false};
    long long value = 0;
    bool result = false;
    std::thread worker([&] {
        result = RunOnMainThread(MainThreadJob::ApplyVirtualEndorsement,
                                 [&]() -> long long {
                                     started = true;
                                     // Longer than the bound: the poster must wait for the end.
                                     std::this_thread::sleep_for(std::chrono::milliseconds(400));
                                     return 1;
                                 },
                                 100, nullptr, &value);
    });
    // Taken up just before the bound runs out.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    wxTheApp->ProcessPendingEvents();
    worker.join();
    EXPECT_TRUE(started.load());
    EXPECT_TRUE(result);
    EXPECT_EQ(1, value);
}

// A module that gave up on a request and was then unloaded: the host's next pumping of its events
// must not reach into the unloaded code.
TEST_F(MainThreadHop, AModuleUnloadedWithARequestStillQueuedLeavesTheHostSound) {
    // The child starts afresh: earlier tests' threads are no part of it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            void* module = dlopen(HOP_MODULE, RTLD_NOW | RTLD_LOCAL);
            if (module == nullptr)
                std::_Exit(2);
            auto post = reinterpret_cast<int (*)(int)>(dlsym(module, "HopPostAndGiveUp"));
            if (post == nullptr)
                std::_Exit(3);
            int ran = 1;
            std::thread worker([&] { ran = post(20); });
            worker.join();
            if (ran != 0)
                std::_Exit(4);
            dlclose(module);
            wxTheApp->ProcessPendingEvents();
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
