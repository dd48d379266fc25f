#pragma once
// The engine's one exception type, thrown only by constructors and start-up steps; making it writes
// its message to the engine log. Also the process-wide handlers for fatal signals.

#include "cmn.h"

#include <exception>

class SkapiException : public std::exception {
public:
    SkapiException(const char* file, int line, _tagLOG_ERROR_CODE kind, const char* format, ...)
        CMN_PRINTF_LIKE(5, 6);
    const char* what() const noexcept override { return m_Message; }

private:
    char m_Message[1024];
};

// Installs the engine's handlers for SIGSEGV and SIGFPE: they write the signal's line and a back-trace
// to standard error, then hand the signal to the handler that was there before, or to the default
// action. Nothing is installed for SIGINT, SIGHUP or SIGTSTP: those stay the host's. When a handler
// cannot be installed, closes the instance handle and throws.
void catchOSExceptions(named_sem* instance);
