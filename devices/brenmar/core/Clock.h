#pragma once
// The library's one source of time: sleeps, deadlines and the millisecond tick all read it, so a
// test can put a clock of its own in its place and the test-only time scale applies everywhere.

#include <chrono>
#include <cstdint>
#include <ctime>

namespace brm {

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::steady_clock::time_point SteadyNow() = 0;
    // The monotonic clock the tick count is taken from.
    virtual timespec MonotonicNow() = 0;
    virtual void SleepFor(std::chrono::milliseconds duration) = 0;
    // A sleep shorter than a millisecond, as the time scale makes them; a clock without finer
    // steps sleeps whole milliseconds.
    virtual void SleepForUs(std::chrono::microseconds duration) {
        SleepFor(std::chrono::ceil<std::chrono::milliseconds>(duration));
    }
    // The local calendar time that records carry (the system's local time unless a test sets one).
    virtual std::tm LocalTime();
};

Clock& CurrentClock();
// Null puts the system clock back.
void SetClock(Clock* clock);

// A duration of the Parts divided by the test-only time scale; a non-zero duration stays at least 1 ms.
std::chrono::milliseconds ScaledMs(int64_t ms);
// Sleeps `ms` divided by the time scale, to the microsecond (at least one).
void SleepMs(int64_t ms);
std::chrono::steady_clock::time_point DeadlineAfterMs(int64_t ms);
bool DeadlinePassed(std::chrono::steady_clock::time_point deadline);

} // namespace brm
