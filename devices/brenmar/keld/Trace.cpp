#include "Trace.h"

#include "KeldState.h"
#include "ParamStore.h"
#include "CheckedFile.h"
#include "OwnerOnlyFile.h"
#include "WinServices.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <mutex>
#include <unistd.h>

namespace brm {
namespace {

// Depth of the client's debug-text callbacks running on this thread.
thread_local int tDebugTextCallbacks = 0;

// The API log: one descriptor for every tracing thread, each line written by one call under the lock.
std::mutex gApiLogMutex;
int gApiLogFd = -1;
bool gApiLogRefused = false;

// Files the library refuses are reported in its trace.
void TraceRefusal(const char* line) { Trace(0, "%s", line); }
[[maybe_unused]] const bool gRefusalsTraced = [] {
    SetRefusalSink(TraceRefusal);
    return true;
}();

void WriteLine(int fd, const char* text, size_t length) {
    char line[kApiLogLineLimit + 2];
    if (length > kApiLogLineLimit)
        length = kApiLogLineLimit;
    std::memcpy(line, text, length);
    line[length++] = '\n';
    const ssize_t written = ::write(fd, line, length);
    (void)written;
}

// Appends the text and a line end to a file opened for this one text.
void AppendToFile(const char* path, const char* text) {
    const int fd = CreateOwnerOnlyFile(path, OwnerOnlyMode::Append);
    if (fd < 0)
        return;
    std::string line(text);
    line.push_back('\n');
    const ssize_t written = ::write(fd, line.data(), line.size());
    (void)written;
    ::close(fd);
}

} // namespace

bool TraceOn(unsigned level) { return level == 0 || uiDelayLQ200.load(std::memory_order_relaxed) >= level; }

void Trace(unsigned level, const char* format, ...) {
    if (!TraceOn(level))
        return;
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    HexPrintTicks(text);
}

void HexPrintTicks(const char* text) {
    char line[kStampedLineSize];
    std::snprintf(line, sizeof line, "%8d -- %s", int(win::GetTickCount()), TraceText(text));
    HexLogFile(line);
}

void HexLogFile(const char* text) {
    if (text == nullptr)
        return;
    ReplaceOutputDebugString(text);
    if (iLogMessages.load(std::memory_order_relaxed) < 1)
        return;
    const char* refused = nullptr;
    {
        std::lock_guard<std::mutex> lock(gApiLogMutex);
        if (gApiLogFd < 0) {
            // Its own refusal cannot be written into it: it goes to the debug output, once.
            gApiLogFd = CreateOwnerOnlyFile("./keldapi.log", OwnerOnlyMode::Append, false);
            const char* why = gApiLogFd < 0 ? RefusalOf("./keldapi.log") : nullptr;
            refused = gApiLogRefused ? nullptr : why;
            gApiLogRefused = why != nullptr;
        }
        if (gApiLogFd >= 0) {
            WriteLine(gApiLogFd, text, std::strlen(text));
            if (std::strcmp(text, "EXIT") == 0) {
                ::close(gApiLogFd);
                gApiLogFd = -1;
            }
        }
    }
    if (refused != nullptr) {
        char line[96];
        std::snprintf(line, sizeof line, "ERROR: file ./keldapi.log refused: %s", refused);
        ReplaceOutputDebugString(line);
    }
}

void ReplaceOutputDebugString(const char* text) {
    ClientCallBack callback = nullptr;
    {
        std::lock_guard<std::mutex> lock(gCallbackTableMutex);
        for (int row = 0; row < kCallbackUsableRows && stImageCallBack[row].function != nullptr; ++row) {
            if (stImageCallBack[row].eventId == kDebugTextEvent)
                callback = stImageCallBack[row].function;
        }
    }
    if (callback != nullptr) {
        ++tDebugTextCallbacks;
        callback(uint64_t(reinterpret_cast<uintptr_t>(text)));
        --tDebugTextCallbacks;
    } else {
        win::OutputDebugString(text);
    }
}

bool InDebugTextCallback() { return tDebugTextCallbacks > 0; }

void LogFile2(const char* text) { (void)text; }

void LogFile3(const char* text) { (void)text; }

void LogFile4(const char* text) {
    if (text == nullptr || (KELDGetParam(117) & 4) == 0)
        return;
    char name[32];
    std::snprintf(name, sizeof name, "resu3G%02d.log", iFileCounter.load(std::memory_order_relaxed));
    AppendToFile(name, text);
}

void LogFileMAGN(const char* text1, const char* text2) {
    char line[256];
    std::snprintf(line, sizeof line, "%s => %s", TraceText(text1), TraceText(text2));
    AppendToFile("MAGNMICR.mcr", line);
}

int funcDebug(const char* bytes, int length) {
    const int fd = CreateOwnerOnlyFile("debug.dat", OwnerOnlyMode::Truncate);
    if (fd >= 0) {
        if (bytes != nullptr && length > 0) {
            const ssize_t written = ::write(fd, bytes, size_t(length));
            (void)written;
        }
        ::close(fd);
    }
    return 1;
}

int InitStatistics(int scannerType) {
    (void)scannerType;
    return 0;
}
int ExitStatistics(int scannerType) {
    (void)scannerType;
    return 0;
}
int ErrorStatistics(int resultCode) {
    (void)resultCode;
    return 0;
}
int ImageStatistics(int bitsPerPixel) {
    (void)bitsPerPixel;
    return 0;
}
int MICRStatistics() { return 0; }
int PrintStatistics() { return 0; }
int DensityStatistics() { return 0; }

} // namespace brm
