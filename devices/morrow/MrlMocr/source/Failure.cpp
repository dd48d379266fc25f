#include "Failure.h"

#include <cstdarg>
#include <cstdio>

namespace mocr {

void Raise(long code, const char* sourceFile, long line, const char* format, ...) {
    char message[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    Trace().TraceColorLog("red", "%s", message);
    Trace().TraceColorLog("red", "ErrorCode is %ld", code);
    throw new CMrlException(message, code, line, sourceFile, 0);
}

} // namespace mocr
