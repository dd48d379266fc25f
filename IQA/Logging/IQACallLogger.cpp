#include "Logging/IQACallLogger.h"

void IQACallLogger::LogCallEntered(const char* text) {
    if (!Active())
        return;
    CallLogger::LogCallEntered(text);
    m_pLog->IncreaseThreadIndent();
}

void IQACallLogger::LogCallExited(const char* text) {
    if (!Active())
        return;
    m_pLog->DecreaseThreadIndent();
    CallLogger::LogCallExited(text);
}

#define IQA_DEFINE_CALL_LOGGER(ClassName, type)                                                                  \
    ClassName::ClassName(IQALog* log, const char* fmt, ...) : IQACallLogger(log) {                               \
        va_list arguments;                                                                                       \
        va_start(arguments, fmt);                                                                                \
        EnterIfLogging(fmt, arguments);                                                                          \
        va_end(arguments);                                                                                       \
    }                                                                                                            \
    void ClassName::LogMsg(const char* text) {                                                                   \
        if (Active())                                                                                            \
            m_pLog->LogFormatLine(IQALog::type, text);                                                           \
    }

IQA_DEFINE_CALL_LOGGER(CtrlCallLogger, MsgCtrl)
IQA_DEFINE_CALL_LOGGER(BaseTestCallLogger, MsgIQABaseTest)
IQA_DEFINE_CALL_LOGGER(TestCallLogger, MsgIQATest)
IQA_DEFINE_CALL_LOGGER(ImageTestArrayCallLogger, MsgImageTestArray)
IQA_DEFINE_CALL_LOGGER(ImageInfoCallLogger, MsgImageInfo)
#undef IQA_DEFINE_CALL_LOGGER
