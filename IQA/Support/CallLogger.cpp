#include "Support/CallLogger.h"

void CallLogger::EnterCall(const char* fmt, ...) {
    va_list arguments;
    va_start(arguments, fmt);
    InternalEnterCall(fmt, arguments);
    va_end(arguments);
}

void CallLogger::InternalEnterCall(const char* fmt, va_list arguments) {
    m_Description.FormatV(fmt, arguments);
    m_Description.Replace("%", "%%");
    LogCallEntered(m_Description.c_str());
    m_bEntered = true;
}

void CallLogger::InternalExitCall() {
    if (m_bEntered)
        LogCallExited(m_Description.c_str());
}

void CallLogger::LogCallEntered(const char* text) { LogMsg(QDR::FormatText("-> %s", text).c_str()); }

void CallLogger::LogCallExited(const char* text) { LogMsg(QDR::FormatText("<- %s", text).c_str()); }
