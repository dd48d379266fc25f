#pragma once
// Raising the code-line decoder's failures and writing its trace.
#include "MrlShared/MrlException.h"
#include "MrlShared/MrlHtmlTrace.h"

namespace mocr {

using mrlmocr::CMrlHtmlTrace;

// Traces the message in red and "ErrorCode is %d", then throws a CMrlException by pointer.
[[noreturn]] void Raise(long code, const char* sourceFile, long line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

inline CMrlHtmlTrace& Trace() {
    return *CMrlHtmlTrace::GetInstance();
}

// The codes the decoder raises itself.
enum Code : long {
    kSuccess = 0,
    kIndexRange = 1,
    kBufferShort = 2,
    kNoMemory = 5,
    kInvalid = 6,
    kNotLoaded = 8,
    kLoadFailed = 9,
    kMicrDecodeFailed = 12,
    kEngineFailed = 13,
    kResultFailed = 253,
    kUnknown = 255,
    kNoFactory = 65535,
};

} // namespace mocr

#define MOCR_RAISE(code, ...) ::mocr::Raise((code), __FILE__, __LINE__, __VA_ARGS__)
