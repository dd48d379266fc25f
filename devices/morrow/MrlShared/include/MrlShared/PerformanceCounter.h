#pragma once
// The decoders' time sources over the layer's counters (whose stubs leave every count at 0).

#include "MrlWin/MrlWin.h"

// The local time at construction, advanced by the performance counter when it runs.
class CMrlPerformanceCounter2 {
public:
    CMrlPerformanceCounter2();
    void GetTime(SYSTEMTIME* out) const;

private:
    SYSTEMTIME m_stStart;
    LONGLONG m_llStart;
    LONGLONG m_llFrequency;
};

// A stopwatch; dimension 0 gives milliseconds, any other value microseconds.
class CPerformanceCounter {
public:
    void Start();
    LONGLONG Stop();
    LONGLONG GetResult() const;
    LONGLONG GetResultMilliSecond() const;
    LONGLONG GetResultMicroSecond() const;
    void Reset();
    LONGLONG GetDimension() const { return m_llDimension; }
    void SetDimension(LONGLONG dimension) { m_llDimension = dimension; }

private:
    LONGLONG Elapsed(LONGLONG factor) const;

    LONGLONG m_llFrequency = 0;
    LONGLONG m_llStart = 0;
    LONGLONG m_llStop = 0;
    BOOL m_bStarted = FALSE;
    LONGLONG m_llDimension = 1;
};
