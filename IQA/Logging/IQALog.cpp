#include "Logging/IQALog.h"

#include "Support/IniFile.h"

#include <cstdlib>
#include <pthread.h>

using QDR::CString;

CString IQALogRingName() {
    const char* name = std::getenv("PELLIX_IQA_LOG_NAME");
    return name != nullptr && *name != '\0' ? CString(name) : CString("IQALog");
}

IQALog::IQALog(const char* optionsPath) : m_OptionsPath(optionsPath), m_Ring(IQALogRingName().c_str()) {
    Initialize();
}

IQALog::IQALog(const char* name, const char* optionsPath) : m_OptionsPath(optionsPath), m_Ring(name) {
    Initialize();
}

IQALog::~IQALog() { m_Ring.Close(); }

namespace {

bool IsTrue(const CString& value) { return value.CompareNoCase("TRUE") == 0; }

} // namespace

void IQALog::Initialize() {
    m_bDisabled = false;
    m_bApplication = m_bImageInfo = m_bImageTestArray = m_bIQATest = m_bIQABaseTest = false;
    IniFile options(m_OptionsPath);
    int64_t count = SharedMemLog::DefaultRecordCount, size = SharedMemLog::DefaultRecordSize;
    if (IsTrue(options.GetString("IQA Logging", "DisableAllLogging", "FALSE"))) {
        m_bDisabled = true;
    } else {
        count = options.GetInt("IQA Log", "MaxRecordCount", 5000);
        size = options.GetInt("IQA Log", "MaxRecordSize", 255);
        m_bImageInfo = IsTrue(options.GetString("IQA Logging", "ImageInfoEnabled", "FALSE"));
        m_bImageTestArray = IsTrue(options.GetString("IQA Logging", "ImageTestArrayEnabled", "FALSE"));
        m_bIQATest = IsTrue(options.GetString("IQA Logging", "IQATestEnabled", "FALSE"));
        m_bIQABaseTest = IsTrue(options.GetString("IQA Logging", "IQABaseTestEnabled", "FALSE"));
        m_bApplication = IsTrue(options.GetString("IQA Logging", "ApplicationLogEnabled", "FALSE"));
    }
    m_Ring.OpenForWriting(count, size);
}

void IQALog::DisableLogging(bool off) {
    if (off == m_bDisabled)
        return;
    if (off) {
        LogMessage("---- Logging is now disabled ----");
        m_bDisabled = true;
    } else {
        m_bDisabled = false;
        LogMessage("---- Logging is now enabled ----");
    }
}

bool IQALog::TypeEnabled(MessageTypes type) const {
    if (m_bDisabled)
        return false;
    switch (type) {
    case MsgApplication:
        return m_bApplication;
    case MsgIQABaseTest:
        return m_bIQABaseTest;
    case MsgIQATest:
        return m_bIQATest;
    case MsgImageTestArray:
        return m_bImageTestArray;
    case MsgImageInfo:
        return m_bImageInfo;
    default:
        return true;
    }
}

CString IQALog::FormatTimeStamp(int64_t seconds, int64_t milliseconds) {
    return QDR::FormatText("%ld.%-03.3ld ", static_cast<long>(seconds), static_cast<long>(milliseconds));
}

CString IQALog::BuildTimeStamp() {
    int64_t seconds = 0, milliseconds = 0;
    m_Time.GetTime(seconds, milliseconds);
    return FormatTimeStamp(seconds, milliseconds);
}

void IQALog::WriteMessage(const char* fmt, ...) {
    CString record = BuildTimeStamp() + " ";
    CString rest;
    va_list arguments;
    va_start(arguments, fmt);
    rest.FormatV(fmt, arguments);
    va_end(arguments);
    record += rest;
    m_Ring.Append(record.c_str());
}

void IQALog::InternalLogMessageV(MessageTypes type, const char* fmt, va_list arguments) {
    if (!TypeEnabled(type))
        return;
    CString text;
    text.FormatV(fmt, arguments);
    CString indent = GetIndentForThread();
    WriteMessage("%d TID: %lX %s%s", static_cast<int>(type), static_cast<unsigned long>(pthread_self()),
                 indent.c_str(), text.c_str());
}

void IQALog::InternalLogMessage(MessageTypes type, const char* fmt, ...) {
    va_list arguments;
    va_start(arguments, fmt);
    InternalLogMessageV(type, fmt, arguments);
    va_end(arguments);
}

void IQALog::LogFormatLine(MessageTypes type, const char* line) { InternalLogMessage(type, line); }

#define IQA_LOG_TYPED(name, type)                                                                                \
    void IQALog::name(const char* fmt, ...) {                                                                    \
        va_list arguments;                                                                                       \
        va_start(arguments, fmt);                                                                                \
        InternalLogMessageV(type, fmt, arguments);                                                               \
        va_end(arguments);                                                                                       \
    }

IQA_LOG_TYPED(LogMessage, MsgCtrl)
IQA_LOG_TYPED(LogIQABaseTestMessage, MsgIQABaseTest)
IQA_LOG_TYPED(LogIQABaseTestError, MsgIQABaseTest)
IQA_LOG_TYPED(LogIQATestMessage, MsgIQATest)
IQA_LOG_TYPED(LogImageTestArrayMessage, MsgImageTestArray)
IQA_LOG_TYPED(LogImageInfoMessage, MsgImageInfo)
#undef IQA_LOG_TYPED

// The typed errors put "ERROR: " before the formatted text.
#define IQA_LOG_ERROR(name, type)                                                                                \
    void IQALog::name(const char* fmt, ...) {                                                                    \
        if (!TypeEnabled(type))                                                                                  \
            return;                                                                                              \
        CString text;                                                                                            \
        va_list arguments;                                                                                       \
        va_start(arguments, fmt);                                                                                \
        text.FormatV(fmt, arguments);                                                                            \
        va_end(arguments);                                                                                       \
        InternalLogMessage(type, "ERROR: %s", text.c_str());                                                     \
    }

IQA_LOG_ERROR(LogIQATestError, MsgIQATest)
IQA_LOG_ERROR(LogImageTestArrayError, MsgImageTestArray)
IQA_LOG_ERROR(LogImageInfoError, MsgImageInfo)
#undef IQA_LOG_ERROR

// The method operations format their own part first and pass it on as an argument, never as the
// format.
#define IQA_FORMAT_REST(text, fmt)                                                                               \
    CString text;                                                                                                \
    {                                                                                                            \
        va_list arguments;                                                                                       \
        va_start(arguments, fmt);                                                                                \
        text.FormatV(fmt, arguments);                                                                            \
        va_end(arguments);                                                                                       \
    }

void IQALog::LogMethodError(const char* method, const char* fmt, ...) {
    if (m_bDisabled)
        return;
    IQA_FORMAT_REST(text, fmt)
    LogMessage("USAGE ERROR: IQA.%s %s", method ? method : "", text.c_str());
}

void IQALog::LogMethodCalled(const char* fmt, ...) {
    if (m_bDisabled)
        return;
    IQA_FORMAT_REST(text, fmt)
    LogMessage("-> IQA.%s called", text.c_str());
}

void IQALog::LogMethodReturned(const char* method, const char* value) {
    LogMessage("<- IQA.%s returned \"%s\"", method ? method : "", value ? value : "");
}

void IQALog::LogMethodReturnedBool(bool value, const char* fmt, ...) {
    if (m_bDisabled)
        return;
    IQA_FORMAT_REST(text, fmt)
    LogMethodReturned(text.c_str(), value ? "true" : "false");
}

void IQALog::LogMethodReturnedString(const char* value, const char* fmt, ...) {
    if (m_bDisabled)
        return;
    IQA_FORMAT_REST(text, fmt)
    LogMethodReturned(text.c_str(), value);
}

void IQALog::LogMethodReturnedLong(int64_t value, const char* fmt, ...) {
    if (m_bDisabled)
        return;
    IQA_FORMAT_REST(text, fmt)
    CString number;
    number.Format("%ld", static_cast<long>(value));
    LogMethodReturned(text.c_str(), number.c_str());
}

void IQALog::LogEventHandlerCalled(const char* fmt, ...) {
    if (m_bDisabled)
        return;
    IQA_FORMAT_REST(text, fmt)
    LogMessage("<- IQA.%s event handler called", text.c_str());
}

void IQALog::LogEventHandlerReturned(const char* fmt, ...) {
    if (m_bDisabled)
        return;
    IQA_FORMAT_REST(text, fmt)
    LogMessage("-> IQA.%s event handler returned", text.c_str());
}

void IQALog::LogParameterError(const char* fmt, ...) {
    if (m_bDisabled)
        return;
    IQA_FORMAT_REST(text, fmt)
    LogMessage("\t\tPARAMETER ERROR: %s", text.c_str());
}
#undef IQA_FORMAT_REST

void IQALog::LogAppDebugMessage(const char* text) { InternalLogMessage(MsgApplication, "APP DEBUG: %s", text ? text : ""); }
void IQALog::LogAppErrorMessage(const char* text) { InternalLogMessage(MsgApplication, "APP ERROR: %s", text ? text : ""); }
