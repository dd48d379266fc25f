#pragma once
// Control functions of the stand-in core library (a libPellix.so that lacks some exports), looked up
// by the tests with dlsym on the library the binding loaded.

#include <cstdint>

extern "C" {
typedef void (*StubReset)();
typedef void (*StubSetState)(long state, const char *name);
typedef long (*StubLastDisableEvents)();
typedef void (*StubSetImage)(long side, long colourType, const void *bytes, long count);
typedef void (*StubSetByteCount)(long count);
typedef long (*StubLastBase64Size)();
typedef long (*StubBase64Calls)();
typedef void (*StubSetIqaFailure)(long side, long colourType, long test, const char *text);
typedef long (*StubCount)();
typedef const char *(*StubText)(long index);
typedef void (*StubSetText)(const char *text);
typedef void (*StubFire)(long event, unsigned long param);
typedef void (*StubFeeding)(long *source, long *count);
}
