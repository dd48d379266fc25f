// The registry of live detectors under several threads.
#include "DetectSlantAndSizeEx_OneRadiate.h"
#include "MrlIp/DetectSlantAndSizeEx.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

namespace {

// Detectors made and released on several threads at once: the registry of live detectors keeps
// each thread's apart, and a released one is never taken for live.
TEST(DetectorRegistry, DetectorsOnSeveralThreads) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                auto* d = new Mrl::Ip::CDetectSlantAndSize_OneRadiate;
                if (!Mrl::Ip::CDetectSlantAndSizeBase::IsLive(d))
                    ++wrong;
                d->Release();
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    int local = 0;
    EXPECT_FALSE(Mrl::Ip::CDetectSlantAndSizeBase::IsLive(&local));
    EXPECT_FALSE(Mrl::Ip::CDetectSlantAndSizeBase::IsLive(nullptr));
}

// Copies of one record released on several threads at once: one release deletes the detector,
// every other finds no detector of its own and deletes nothing.
TEST(DetectorRegistry, CopiesOfOneHandleReleasedAtOnceDeleteItOnce) {
    constexpr int kThreads = 4, kRounds = 300;
    std::vector<tagDETECTSLANTSIZEEX_ONERADIATE> copies(kThreads);
    std::atomic<int> released{0}, otherAnswers{0};
    std::barrier meet(kThreads + 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                meet.arrive_and_wait(); // the copies are ready
                const int32_t r = t % 2 == 0 ? DetectSlantAndSizeEx(nullptr, &copies[size_t(t)].basic)
                                             : ReleaseSlantSizeExHandle(&copies[size_t(t)].basic);
                if (t % 2 == 0 && r == 0)
                    ++released;
                else if (t % 2 == 0 && r != 87)
                    ++otherAnswers;
                meet.arrive_and_wait(); // all released
            }
        });
    int rounds = 0;
    for (int i = 0; i < kRounds; ++i) {
        tagDETECTSLANTSIZEEX_ONERADIATE r{};
        r.basic.dwSize = sizeof r;
        r.basic.dwType = 8;
        r.basic.dwPhase = 7; // creates the detector and answers 87
        ASSERT_EQ(DetectSlantAndSizeEx(nullptr, &r.basic), 87);
        ASSERT_NE(r.basic.hDetect, nullptr);
        r.basic.dwPhase = 4;
        for (auto& copy : copies)
            copy = r;
        const int before = released.load();
        meet.arrive_and_wait();
        meet.arrive_and_wait();
        // The phase-4 threads report a delete only when the release function did not get there first.
        if (released.load() - before <= 1)
            ++rounds;
        EXPECT_FALSE(Mrl::Ip::CDetectSlantAndSizeBase::IsLive(r.basic.hDetect));
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(rounds, kRounds);
    EXPECT_EQ(otherAnswers.load(), 0);
}

} // namespace
