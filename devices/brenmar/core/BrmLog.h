#pragma once
// The library's levelled log. Its text buffer is kept per thread, so that threads tracing at once
// never share one; a line is formatted only when its level is written.

#include "BrmString.h"

#include <atomic>

namespace brm {

class CLog {
public:
    static constexpr unsigned kLevelProgress = 75;
    static constexpr unsigned kLevelDeviceEvent = 80;
    static constexpr unsigned kLevelInterface = 90;

    CLog() = default;
    virtual ~CLog() = default;

    // The calling thread's text, into which a message is formatted before `Log`.
    BRM_CString& Text();
    void Log(unsigned level);
    void LogString(unsigned level, const char* text);
    int IsLogging(unsigned level) const { return level >= m_threshold.load(std::memory_order_relaxed) ? 1 : 0; }
    void SetLogLowerLevel(unsigned level);
    unsigned Threshold() const { return m_threshold.load(std::memory_order_relaxed); }
    void RdLogLevelFromFile(const char* file, const char* key);
    void WrLogLevelToFile(const char* file, const char* section);

    // Formats and writes a message when its level is logged; the arguments as the text's Format takes them.
    template <typename... Arguments>
    void Logf(unsigned level, const char* format, Arguments... arguments) {
        if (!IsLogging(level))
            return;
        Text().Format(format, arguments...);
        Log(level);
    }

private:
    std::atomic<unsigned> m_threshold{100};
};

extern CLog DoLog;

} // namespace brm
