#pragma once
// Raising the decoder's failures and writing its trace.
#include "MrlShared/MrlException.h"
#include "MrlShared/MrlHtmlTrace.h"

namespace micr {

using mrlmicr::CMrlHtmlTrace;

// Traces the message in red and "ErrorCode is %d", then throws a CMrlException by pointer.
[[noreturn]] void Raise(long code, const char* sourceFile, long line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// The trace line that precedes the failure of a null argument.
void TraceNullAssertion(const char* sourceFile, long line);

inline CMrlHtmlTrace& Trace() {
    return *CMrlHtmlTrace::GetInstance();
}

// The codes of the library. A failed file operation never answers 0 (which would read as success).
enum Code : long {
    kSuccess = 0,
    kInvalid = 1,
    kRange = 2,
    kNoMemory = 3,
    kOpenFailed = 1,
    kIoFailed = 2,
    kUnknown = 0xFFFF,
};

} // namespace micr

#define MICR_RAISE(code, file, ...) ::micr::Raise((code), (file), __LINE__, __VA_ARGS__)
