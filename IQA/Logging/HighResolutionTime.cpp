#include "Logging/HighResolutionTime.h"

#include <ctime>

namespace {

void Now(int64_t& seconds, int64_t& microseconds) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    seconds = now.tv_sec;
    microseconds = now.tv_nsec / 1000;
}

} // namespace

void HighResolutionTime::ResetTime() {
    int64_t seconds, microseconds;
    Now(seconds, microseconds);
    m_Mutex.Lock();
    m_StartSeconds = seconds;
    m_StartMicroseconds = microseconds;
    m_Mutex.Unlock();
}

int64_t HighResolutionTime::GetElapsedTickCount() {
    int64_t seconds, microseconds;
    Now(seconds, microseconds);
    m_Mutex.Lock();
    const int64_t elapsed = (seconds - m_StartSeconds) * 1000 + (microseconds - m_StartMicroseconds + 500) / 1000;
    m_Mutex.Unlock();
    return elapsed;
}

void HighResolutionTime::GetTime(int64_t& seconds, int64_t& milliseconds) {
    const int64_t t = GetElapsedTickCount() / m_TickDivisor;
    seconds = t / 1000;
    milliseconds = t % 1000;
}
