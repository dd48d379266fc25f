#pragma once
// Call loggers over the library's log, one class per message type. Each raises the calling
// thread's nesting level for the length of the call, whatever its type's switch says.

#include "Logging/IQALog.h"
#include "Support/CallLogger.h"

class IQACallLogger : public CallLogger {
public:
    explicit IQACallLogger(IQALog* log) : m_pLog(log) {}

    void LogCallEntered(const char* text) override;
    void LogCallExited(const char* text) override;

protected:
    bool Active() const { return m_pLog != nullptr && m_pLog->LoggingIsEnabled(); }
    // Enters the call when logging is on; otherwise nothing is even formatted.
    void EnterIfLogging(const char* fmt, va_list arguments) {
        if (Active())
            InternalEnterCall(fmt, arguments);
    }
    void ExitIfLogging() {
        if (Active())
            InternalExitCall();
    }

    IQALog* m_pLog;
};

#define IQA_DECLARE_CALL_LOGGER(ClassName)                                                                       \
    class ClassName : public IQACallLogger {                                                                     \
    public:                                                                                                      \
        explicit ClassName(IQALog* log) : IQACallLogger(log) {}                                                  \
        ClassName(IQALog* log, const char* fmt, ...) IQA_PRINTF(3, 4);                                           \
        ~ClassName() override { ExitIfLogging(); }                                                               \
        void LogMsg(const char* text) override;                                                                  \
    };

IQA_DECLARE_CALL_LOGGER(CtrlCallLogger)
IQA_DECLARE_CALL_LOGGER(BaseTestCallLogger)
IQA_DECLARE_CALL_LOGGER(TestCallLogger)
IQA_DECLARE_CALL_LOGGER(ImageTestArrayCallLogger)
IQA_DECLARE_CALL_LOGGER(ImageInfoCallLogger)
#undef IQA_DECLARE_CALL_LOGGER
