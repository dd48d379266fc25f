#pragma once
// The library's log: one text record per message in the shared-memory ring "IQALog", stamped with
// the time since the log was made, the message type, the thread and the thread's call nesting.
// Messages of the engine are always written while logging is on; the other types are switched on
// one by one in the log options file.

#include "Logging/HighResolutionTime.h"
#include "Logging/QdrThreadIndentMap.h"
#include "Logging/SharedMemLog.h"
#include "Support/QdrString.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>

// The name of the library's log ring: "IQALog", or the value of the environment variable
// PELLIX_IQA_LOG_NAME when it is set and not empty (tests give each run a ring of its own).
QDR::CString IQALogRingName();

class IQALog {
public:
    enum MessageTypes {
        MsgApplication = 1,
        MsgCtrl = 2,
        MsgIQABaseTest = 3,
        MsgIQATest = 4,
        MsgImageTestArray = 5,
        MsgImageInfo = 6,
    };

    explicit IQALog(const char* optionsPath);
    IQALog(const char* name, const char* optionsPath);
    virtual ~IQALog();
    IQALog(const IQALog&) = delete;
    IQALog& operator=(const IQALog&) = delete;

    void Initialize();
    bool LoggingIsEnabled() const { return !m_bDisabled; }
    void DisableLogging(bool off);
    bool TypeEnabled(MessageTypes type) const;

    void IncreaseThreadIndent() { m_Indents.IncreaseThreadIndent(); }
    void DecreaseThreadIndent() { m_Indents.DecreaseThreadIndent(); }
    QDR::CString GetIndentForThread() { return m_Indents.GetIndentForThread(); }

    void LogMessage(const char* fmt, ...) IQA_PRINTF(2, 3);
    void LogMethodError(const char* method, const char* fmt, ...) IQA_PRINTF(3, 4);
    void LogMethodCalled(const char* fmt, ...) IQA_PRINTF(2, 3);
    void LogMethodReturned(const char* method, const char* value);
    void LogMethodReturnedBool(bool value, const char* fmt, ...) IQA_PRINTF(3, 4);
    void LogMethodReturnedString(const char* value, const char* fmt, ...) IQA_PRINTF(3, 4);
    void LogMethodReturnedLong(int64_t value, const char* fmt, ...) IQA_PRINTF(3, 4);
    void LogEventHandlerCalled(const char* fmt, ...) IQA_PRINTF(2, 3);
    void LogEventHandlerReturned(const char* fmt, ...) IQA_PRINTF(2, 3);
    void LogParameterError(const char* fmt, ...) IQA_PRINTF(2, 3);
    void LogAppDebugMessage(const char* text);
    void LogAppErrorMessage(const char* text);
    void LogIQABaseTestMessage(const char* fmt, ...) IQA_PRINTF(2, 3);
    void LogIQABaseTestError(const char* fmt, ...) IQA_PRINTF(2, 3);
    void LogIQATestMessage(const char* fmt, ...) IQA_PRINTF(2, 3);
    void LogIQATestError(const char* fmt, ...) IQA_PRINTF(2, 3);
    void LogImageTestArrayMessage(const char* fmt, ...) IQA_PRINTF(2, 3);
    void LogImageTestArrayError(const char* fmt, ...) IQA_PRINTF(2, 3);
    void LogImageInfoMessage(const char* fmt, ...) IQA_PRINTF(2, 3);
    void LogImageInfoError(const char* fmt, ...) IQA_PRINTF(2, 3);

    // A line that is itself a printf format without arguments, as the call loggers write theirs.
    void LogFormatLine(MessageTypes type, const char* line);

    // "%ld.%-03.3ld " of whole seconds and milliseconds.
    static QDR::CString FormatTimeStamp(int64_t seconds, int64_t milliseconds);

private:
    void InternalLogMessage(MessageTypes type, const char* fmt, ...);
    void InternalLogMessageV(MessageTypes type, const char* fmt, va_list arguments);
    void WriteMessage(const char* fmt, ...) IQA_PRINTF(2, 3);
    QDR::CString BuildTimeStamp();

    QDR::CString m_OptionsPath;
    SharedMemLog m_Ring;
    std::atomic<bool> m_bDisabled{false};
    bool m_bApplication = false;
    bool m_bImageInfo = false;
    bool m_bImageTestArray = false;
    bool m_bIQATest = false;
    bool m_bIQABaseTest = false;
    HighResolutionTime m_Time;
    QdrThreadIndentMap m_Indents;
};
