#include "MrlShared/PerformanceCounter.h"

CMrlPerformanceCounter2::CMrlPerformanceCounter2() : m_stStart{}, m_llStart(0), m_llFrequency(0) {
    GetLocalTime(&m_stStart);
    LARGE_INTEGER value;
    value.QuadPart = m_llStart;
    QueryPerformanceCounter(&value);
    m_llStart = value.QuadPart;
    value.QuadPart = m_llFrequency;
    QueryPerformanceFrequency(&value);
    m_llFrequency = value.QuadPart;
}

void CMrlPerformanceCounter2::GetTime(SYSTEMTIME* out) const {
    *out = m_stStart;
    if (m_llFrequency == 0)
        return;
    LARGE_INTEGER now;
    now.QuadPart = m_llStart;
    QueryPerformanceCounter(&now);
    LONGLONG ms = (now.QuadPart - m_llStart) * 1000 / m_llFrequency + m_stStart.wMilliseconds;
    out->wMilliseconds = static_cast<WORD>(ms % 1000);
    LONGLONG carry = ms / 1000 + m_stStart.wSecond;
    out->wSecond = static_cast<WORD>(carry % 60);
    carry = carry / 60 + m_stStart.wMinute;
    out->wMinute = static_cast<WORD>(carry % 60);
    carry = carry / 60 + m_stStart.wHour;
    out->wHour = static_cast<WORD>(carry % 24);
}

void CPerformanceCounter::Start() {
    LARGE_INTEGER value;
    value.QuadPart = m_llFrequency;
    QueryPerformanceFrequency(&value);
    m_llFrequency = value.QuadPart;
    value.QuadPart = m_llStart;
    QueryPerformanceCounter(&value);
    m_llStart = value.QuadPart;
    m_bStarted = TRUE;
}

LONGLONG CPerformanceCounter::Stop() {
    if (!m_bStarted)
        return 0;
    LARGE_INTEGER value;
    value.QuadPart = m_llStop;
    QueryPerformanceCounter(&value);
    m_llStop = value.QuadPart;
    return GetResult();
}

LONGLONG CPerformanceCounter::Elapsed(LONGLONG factor) const {
    if (!m_bStarted || m_llFrequency == 0)
        return 0;
    return (m_llStop - m_llStart) * factor / m_llFrequency;
}

LONGLONG CPerformanceCounter::GetResult() const {
    return Elapsed(m_llDimension != 0 ? 1000000 : 1000);
}
LONGLONG CPerformanceCounter::GetResultMilliSecond() const {
    return Elapsed(1000);
}
LONGLONG CPerformanceCounter::GetResultMicroSecond() const {
    return Elapsed(1000000);
}

void CPerformanceCounter::Reset() {
    m_llFrequency = 0;
    m_llStart = 0;
    m_llStop = 0;
    m_bStarted = FALSE;
}
