#include "SkapiException.h"

#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

SkapiException::SkapiException(const char* file, int line, _tagLOG_ERROR_CODE kind, const char* format, ...) {
    m_Message[0] = '\0';
    va_list arguments;
    va_start(arguments, format);
    va_list forLog;
    va_copy(forLog, arguments);
    if (format != nullptr)
        vsnprintf(m_Message, sizeof m_Message, format, arguments);
    cmnVLog(file, line, kind, format, forLog);
    va_end(forLog);
    va_end(arguments);
}

namespace {

struct FatalSignal {
    int number;
    const char* line;
    const char* refusal;
};

const FatalSignal kFatalSignals[] = {
    {SIGSEGV, "\n\nSEGMENTATION FAULT\n", "Can't catch SIGSEGV"},
    {SIGFPE, "\n\nFLOATING POINT EXCEPTION\n", "Can't catch SIGFPE"},
};

struct sigaction gPrevious[sizeof kFatalSignals / sizeof kFatalSignals[0]];

void WriteText(const char* text) {
    size_t length = strlen(text);
    while (length > 0) {
        ssize_t written = write(STDERR_FILENO, text, length);
        if (written <= 0)
            return;
        text += written;
        length -= size_t(written);
    }
}

// Only async-signal-safe calls: the lines go to standard error by write.
void FatalSignalHandler(int number, siginfo_t* info, void* context) {
    int savedErrno = errno;
    for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i) {
        if (kFatalSignals[i].number != number)
            continue;
        WriteText(kFatalSignals[i].line);
        void* frames[20];
        int count = backtrace(frames, 20);
        backtrace_symbols_fd(frames, count, STDERR_FILENO);
        const struct sigaction& previous = gPrevious[i];
        sigaction(number, &previous, nullptr);
        if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
            previous.sa_sigaction(number, info, context);
        } else if (previous.sa_handler == SIG_IGN) {
            // The host ignores it; a real fault comes back at once and ends the process anyway.
        } else if (previous.sa_handler != SIG_DFL) {
            previous.sa_handler(number);
        } else {
            // The default action: pending until this handler returns, or again at the faulting
            // instruction.
            signal(number, SIG_DFL);
            raise(number);
        }
        break;
    }
    errno = savedErrno;
}

} // namespace

void catchOSExceptions(named_sem* instance) {
    // The first back-trace loads what it needs; inside the handler it must not.
    void* warmUp[1];
    backtrace(warmUp, 1);
    for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i) {
        struct sigaction current {};
        if (sigaction(kFatalSignals[i].number, nullptr, &current) == 0 &&
            (current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == FatalSignalHandler)
            continue; // already installed by this library: chaining to itself would loop
        struct sigaction handler {};
        handler.sa_sigaction = FatalSignalHandler;
        handler.sa_flags = SA_SIGINFO;
        sigemptyset(&handler.sa_mask);
        if (sigaction(kFatalSignals[i].number, &handler, &gPrevious[i]) != 0) {
            cmnCloseInstance(instance);
            throw SkapiException(__FILE__, __LINE__, ERROR, "%s", kFatalSignals[i].refusal);
        }
    }
}
