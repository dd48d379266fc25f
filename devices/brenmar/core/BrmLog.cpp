#include "BrmLog.h"

#include "WinServices.h"

namespace brm {

CLog DoLog;

BRM_CString& CLog::Text() {
    thread_local BRM_CString text;
    return text;
}

void CLog::Log(unsigned level) { LogString(level, Text().GetBuffer()); }

void CLog::LogString(unsigned level, const char* text) {
    if (IsLogging(level) && text != nullptr)
        win::OutputDebugString(text);
}

void CLog::SetLogLowerLevel(unsigned level) { m_threshold.store(level > 100 ? 100 : level, std::memory_order_relaxed); }

void CLog::RdLogLevelFromFile(const char* file, const char* key) {
    (void)key;
    DoLog.Text().Format("INI used: %s\n", file != nullptr ? file : "");
    DoLog.Log(kLevelInterface);
    DoLog.m_threshold.store(0, std::memory_order_relaxed);
}

void CLog::WrLogLevelToFile(const char* file, const char* section) {
    (void)file;
    (void)section;
}

} // namespace brm
