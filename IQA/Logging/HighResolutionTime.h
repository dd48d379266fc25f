#pragma once
// A millisecond clock counting from its start. It reads the monotonic clock, so setting the
// system's time moves neither log stamps nor test times.

#include "Support/QdrSync.h"

#include <cstdint>

class HighResolutionTime {
public:
    HighResolutionTime() { ResetTime(); }
    virtual ~HighResolutionTime() = default;

    void ResetTime();
    void SetInitialTime() { ResetTime(); }
    // Elapsed milliseconds, to the nearest millisecond.
    int64_t GetElapsedTickCount();
    int64_t GetTimeInMilliseconds() { return GetElapsedTickCount() / m_TickDivisor; }
    void GetTime(int64_t& seconds, int64_t& milliseconds);

private:
    int64_t m_StartSeconds = 0;
    int64_t m_StartMicroseconds = 0;
    int64_t m_TickDivisor = 1;
    QdrMutex m_Mutex;
};

