#include "LogCapture.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace pixvo::test {
namespace {

std::mutex g_mutex;
std::vector<std::string> g_lines;

void Keep(const char* format, va_list args) {
    char buffer[8192];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.emplace_back(buffer);
}

void Capture(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Keep(format, args);
    va_end(args);
}

const Pixvo_LogFuncs kFuncs{Capture, Capture, Capture, Capture};

} // namespace

const Pixvo_LogFuncs& CaptureFuncs() { return kFuncs; }

std::vector<std::string> TakeLines() {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<std::string> lines;
    lines.swap(g_lines);
    return lines;
}

void ClearLines() { TakeLines(); }

bool HasLine(const std::vector<std::string>& lines, const std::string& part) {
    for (const std::string& line : lines)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

} // namespace pixvo::test
