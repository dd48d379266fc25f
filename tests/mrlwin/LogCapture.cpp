#include "LogCapture.h"

#include "MrlWin/Logger.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace mrlwin::test {
namespace {

std::mutex g_mutex;
std::vector<LogLine>& Lines() {
    static std::vector<LogLine> lines;
    return lines;
}

void Keep(char level, const char* format, va_list args) {
    char buffer[4096];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    std::lock_guard<std::mutex> lock(g_mutex);
    Lines().push_back({level, buffer});
}

void CaptureError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Keep('E', format, args);
    va_end(args);
}
void CaptureWarn(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Keep('W', format, args);
    va_end(args);
}
void CaptureInfo(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Keep('I', format, args);
    va_end(args);
}

} // namespace

void InstallCapture() { Logger::createLogger("MrlWin", CaptureError, CaptureWarn, CaptureInfo, nullptr); }

namespace {
const bool g_installed = (InstallCapture(), true);
} // namespace

std::vector<LogLine> CapturedLines() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return Lines();
}

void ClearCapturedLines() {
    std::lock_guard<std::mutex> lock(g_mutex);
    Lines().clear();
}

std::string MessageOf(const std::string& line) {
    const size_t at = line.find("(): ");
    std::string message = at == std::string::npos ? line : line.substr(at + 4);
    if (!message.empty() && message.back() == '\n')
        message.pop_back();
    return message;
}

int CountLines(char level, const std::string& message) {
    int count = 0;
    for (const LogLine& line : CapturedLines())
        count += line.level == level && MessageOf(line.text) == message;
    return count;
}

} // namespace mrlwin::test
