#pragma once
// The log writer and the scoped call logger through which all code of the system logs.

#include "Logging/RecordIdentifier.h"
#include "Logging/SharedMemoryLogger.h"
#include "Logging/StringFormat.h"

#include <pthread.h>

#include <string>
#include <utility>

namespace QDR::Logging {

template <class Logger> class CallLogger;

template <class T> class QdrLogger {
public:
    QdrLogger() = default;
    explicit QdrLogger(T* sharedLogger) : m_SharedLogger(sharedLogger) {}
    QdrLogger(const QdrLogger&) = delete;
    QdrLogger& operator=(const QdrLogger&) = delete;

    // One record: all arguments formatted and joined with nothing between them.
    template <typename... Args> bool Log(const Args&... args) noexcept {
        try {
            uint64_t threadId = static_cast<uint64_t>(pthread_self());
            int64_t timePoint = StringFormat::NowMicroseconds();
            uint32_t number = m_RecordIdentifier.GetNumberAndIncrement();
            uint16_t indent = static_cast<uint16_t>(m_ThreadIndent);
            if (m_SharedLogger == nullptr)
                return false;
            std::string text = StringFormat::format(args...);
            return m_SharedLogger->m_MemoryLogger.LogStr(timePoint, number, threadId, indent, text.c_str());
        } catch (...) {
            return false;
        }
    }

    // `name` may be a compiler signature text (__PRETTY_FUNCTION__); the function name is cut from it.
    template <size_t N, typename... Args>
    CallLogger<QdrLogger> GetCallLogger(const char (&name)[N], const Args&... args) {
        return CallLogger<QdrLogger>(*this, StringFormat::CutFunctionName(name), args...);
    }
    template <size_t N, typename... Args>
    CallLogger<QdrLogger> GetCallLoggerWithReturn(const char (&name)[N], const Args&... args) {
        return CallLogger<QdrLogger>(true, *this, StringFormat::CutFunctionName(name), args...);
    }

    T* m_SharedLogger = nullptr;
    RecordIdentifier::RecordIdentifier m_RecordIdentifier;
    // Call-nesting level of the current thread, shared by all loggers of this type.
    static inline thread_local int m_ThreadIndent = 0;
};

template <class Logger> class CallLogger {
public:
    template <typename... Args>
    CallLogger(Logger& logger, std::string name, const Args&... args) : CallLogger(false, logger, std::move(name), args...) {}

    template <typename... Args>
    CallLogger(bool withReturn, Logger& logger, std::string name, const Args&... args) : m_Logger(&logger) {
        try {
            try {
                m_CallText = FormatLoggedString(name, args...);
            } catch (...) {
                // An argument that cannot be printed still leaves the call visible.
                m_CallText = name + "(?)";
            }
            m_Logger->Log("-> ", m_CallText);
            m_ExitText = withReturn ? "<- " + m_CallText + " :  Did not log a return." : "<- " + m_CallText;
        } catch (...) {
        }
        ++Logger::m_ThreadIndent;
    }

    CallLogger(CallLogger&& other) noexcept
        : m_ExitText(std::move(other.m_ExitText)), m_CallText(std::move(other.m_CallText)), m_Logger(other.m_Logger) {
        other.m_Logger = nullptr;
    }
    CallLogger(const CallLogger&) = delete;
    CallLogger& operator=(const CallLogger&) = delete;
    CallLogger& operator=(CallLogger&&) = delete;

    ~CallLogger() {
        if (m_Logger == nullptr)
            return;
        --Logger::m_ThreadIndent;
        m_Logger->Log(m_ExitText);
    }

    // Records the result for the exit line and hands it back unchanged.
    template <typename V> V Return(V value) {
        SetReturnText(value);
        return value;
    }
    // A text result prints as text ("(null)" for a null pointer).
    const char* Return(const char* value) {
        SetReturnText(StringFormat::str_obj(value));
        return value;
    }
    char* Return(char* value) {
        SetReturnText(StringFormat::str_obj(value));
        return value;
    }

    template <typename... Args> static std::string FormatLoggedString(const std::string& name, const Args&... args) {
        std::string text;
        text.reserve(512);
        text += name;
        text += "(";
        if constexpr (sizeof...(Args) > 0)
            StringFormat::recursivelyFormatArgumentsJoin(text, ", ", args...);
        text += ")";
        return text;
    }

private:
    template <typename V> void SetReturnText(const V& value) noexcept {
        try {
            std::string text = "<- " + m_CallText + " returned ";
            StringFormat::formatArgument(text, value);
            m_ExitText = std::move(text);
        } catch (...) {
        }
    }

    std::string m_ExitText;
    std::string m_CallText;
    Logger* m_Logger;
};

using CoreSharedLogger = SharedMemoryLogger<MemoryLogger>;
using CoreLogger = QdrLogger<CoreSharedLogger>;

} // namespace QDR::Logging

// Call-logs the enclosing function on `logger` with the given arguments, under the name the
// compiler gives the function.
#define QDR_CALL_LOGGER(var, logger, ...) auto var = (logger).GetCallLogger(__PRETTY_FUNCTION__ __VA_OPT__(, ) __VA_ARGS__)
#define QDR_CALL_LOGGER_WITH_RETURN(var, logger, ...)                                                                 \
    auto var = (logger).GetCallLoggerWithReturn(__PRETTY_FUNCTION__ __VA_OPT__(, ) __VA_ARGS__)
