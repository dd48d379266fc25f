// The registry of live detectors under several threads.
#include "DetectSlantAndSizeEx_OneRadiate.h"

#include <gtest/gtest.h>

#include <atomic>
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

} // namespace
