#include "Clock.h"

#include "BrenmarPlatform.h"

#include <atomic>
#include <thread>

namespace brm {
namespace {

class SystemClock final : public Clock {
public:
    std::chrono::steady_clock::time_point SteadyNow() override { return std::chrono::steady_clock::now(); }
    timespec MonotonicNow() override {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return now;
    }
    void SleepFor(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
    void SleepForUs(std::chrono::microseconds duration) override { std::this_thread::sleep_for(duration); }
};

SystemClock gSystemClock;
std::atomic<Clock*> gClock{nullptr};

} // namespace

std::tm Clock::LocalTime() {
    const time_t now = time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

Clock& CurrentClock() {
    Clock* clock = gClock.load(std::memory_order_acquire);
    return clock != nullptr ? *clock : gSystemClock;
}

void SetClock(Clock* clock) { gClock.store(clock, std::memory_order_release); }

std::chrono::milliseconds ScaledMs(int64_t ms) {
    if (ms <= 0)
        return std::chrono::milliseconds(0);
    const int64_t scaled = ms / brenmar::TimeScale();
    return std::chrono::milliseconds(scaled > 0 ? scaled : 1);
}

void SleepMs(int64_t ms) {
    if (ms <= 0)
        return;
    const int64_t us = ms * 1000 / brenmar::TimeScale();
    CurrentClock().SleepForUs(std::chrono::microseconds(us > 0 ? us : 1));
}

std::chrono::steady_clock::time_point DeadlineAfterMs(int64_t ms) { return CurrentClock().SteadyNow() + ScaledMs(ms); }

bool DeadlinePassed(std::chrono::steady_clock::time_point deadline) { return CurrentClock().SteadyNow() >= deadline; }

} // namespace brm
