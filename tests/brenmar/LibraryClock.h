#pragma once
// Clocks a test puts in the library's place for as long as it lives: one whose time moves only by
// the sleeps asked of it, and the system's time with a jump a test arms.

#include "Clock.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace brmtest {

// Time stands still except for the sleeps, which are recorded and return at once.
class SleepRecordingClock final : public brm::Clock {
public:
    SleepRecordingClock() { brm::SetClock(this); }
    ~SleepRecordingClock() override { brm::SetClock(nullptr); }
    std::chrono::steady_clock::time_point SteadyNow() override {
        ++reads;
        return now;
    }
    timespec MonotonicNow() override {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
        return timespec{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    }
    void SleepFor(std::chrono::milliseconds duration) override {
        slept.push_back(duration.count());
        now += duration;
    }
    std::chrono::steady_clock::time_point now{};
    std::vector<int64_t> slept;
    int reads = 0;
};

// The system's time and sleeps, moved forward by `jump` at the first sleep of the thread that made
// the clock for which `when` holds.
class JumpingClock final : public brm::Clock {
public:
    JumpingClock(std::chrono::milliseconds jump, std::function<bool()> when) : m_jump(jump), m_when(std::move(when)) {
        brm::SetClock(this);
    }
    ~JumpingClock() override { brm::SetClock(nullptr); }
    std::chrono::steady_clock::time_point SteadyNow() override {
        return std::chrono::steady_clock::now() + std::chrono::milliseconds(m_offset.load());
    }
    timespec MonotonicNow() override {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const int64_t ms = m_offset.load();
        now.tv_sec += time_t(ms / 1000);
        now.tv_nsec += long(ms % 1000) * 1000000L;
        if (now.tv_nsec >= 1000000000L) {
            now.tv_nsec -= 1000000000L;
            ++now.tv_sec;
        }
        return now;
    }
    void SleepFor(std::chrono::milliseconds duration) override {
        if (std::this_thread::get_id() == m_owner && !jumped && m_when()) {
            jumped = true;
            m_offset += m_jump.count();
        }
        std::this_thread::sleep_for(duration);
    }
    bool jumped = false; // on the thread that made the clock

private:
    std::thread::id m_owner = std::this_thread::get_id();
    std::chrono::milliseconds m_jump;
    std::atomic<int64_t> m_offset{0}; // read by any thread that asks the time
    std::function<bool()> m_when;
};

} // namespace brmtest
