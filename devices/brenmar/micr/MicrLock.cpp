#include "MicrLock.h"

#include "TiffExports.h"
#include "Trace.h"

#include <cstdarg>
#include <cstdio>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace brm::micr {

namespace {

enum class Sink { Trace, ApiLog, Cmc7Log };

thread_local int tDepth = 0;
thread_local std::vector<std::pair<Sink, std::string>> tHeld;

void Send(Sink sink, const char* text) {
    switch (sink) {
    case Sink::Trace: brm::HexPrintTicks(text); break;
    case Sink::ApiLog: brm::HexLogFile(text); break;
    case Sink::Cmc7Log: CMC7LogFile(text); break;
    }
}

void Hold(Sink sink, const char* text) {
    if (text == nullptr)
        return;
    if (tDepth == 0) {
        Send(sink, text);
        return;
    }
    try {
        tHeld.emplace_back(sink, text);
    } catch (const std::bad_alloc&) {
        // Without memory to hold it the line is lost; the entry that made it goes on.
    }
}

} // namespace

std::recursive_mutex& MicrLock() {
    static std::recursive_mutex lock;
    return lock;
}

MicrEntry::MicrEntry() {
    MicrLock().lock();
    ++tDepth;
}

MicrEntry::~MicrEntry() {
    std::vector<std::pair<Sink, std::string>> lines;
    if (--tDepth == 0)
        lines.swap(tHeld);
    MicrLock().unlock();
    for (const auto& [sink, line] : lines)
        Send(sink, line.c_str());
}

void HoldTrace(const char* text) { Hold(Sink::Trace, text); }
void HoldApiLog(const char* text) { Hold(Sink::ApiLog, text); }
void HoldCmc7Log(const char* text) { Hold(Sink::Cmc7Log, text); }

void LogTo(void (*sink)(const char *), bool on, const char *format, ...) {
    if (!on)
        return;
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    sink(text);
}

} // namespace brm::micr
