#pragma once
// Scoped call tracing: an entry line when made, an exit line when the scope ends (also by an
// exception), in a form each kind of logger chooses.

#include "Support/QdrString.h"

#include <cstdarg>

class CallLogger {
public:
    CallLogger() = default;
    virtual ~CallLogger() = default;
    CallLogger(const CallLogger&) = delete;
    CallLogger& operator=(const CallLogger&) = delete;

    void EnterCall(const char* fmt, ...) IQA_PRINTF(2, 3);

    virtual void LogCallEntered(const char* text);
    virtual void LogCallExited(const char* text);
    virtual void LogMsg(const char* text) = 0;

protected:
    // The description is formatted once; its "%" signs are doubled because LogMsg's text is
    // itself used as a format.
    void InternalEnterCall(const char* fmt, va_list arguments);
    void InternalExitCall();
    bool Entered() const { return m_bEntered; }
    const QDR::CString& Description() const { return m_Description; }

private:
    QDR::CString m_Description;
    bool m_bEntered = false;
};
