#pragma once
// The control functions of the engine double (libSxEngine.so, and the same double named
// libQmEngine.so) that stands below the real front library in tests. A test reaches them with
// dlopen on the double's path and dlsym.

#include <cstddef>
#include <cstdint>

extern "C" {
// Everything back to a fresh load: no devices, default texts and results, no calls.
typedef void (*SxDouble_Reset_fn)();
// Appends a device the engine lists; the serial number's 11 bytes are copied as given.
typedef void (*SxDouble_AddDevice_fn)(const char serialNumber[11]);
// Removes the listed device with that serial (it stays started if it is).
typedef void (*SxDouble_RemoveDevice_fn)(const char* serialNumber);
// The count devfunc071 reports in place of the true one; negative: the true one.
typedef void (*SxDouble_SetReportedCount_fn)(int count);
// The state number devfunc027 reports for a started device.
typedef void (*SxDouble_SetState_fn)(uint32_t internalId, uint32_t state);
// What devfunc101 answers (1 by default).
typedef void (*SxDouble_SetInitResult_fn)(uint64_t result);
// `entry` (an engine entry name) answers `code` at once; a negative code removes the override.
typedef void (*SxDouble_SetResult_fn)(const char* entry, int64_t code);
// Texts: "firmware", "engine", "sorter".
typedef void (*SxDouble_SetText_fn)(const char* which, const char* text);
typedef void (*SxDouble_SetFeature_fn)(uint32_t feature, uint32_t value);
// What a started device sends: 0 Connected, 1 nothing, 2 Disconnected only, 3 Connected before
// devfunc029 returns.
typedef void (*SxDouble_SetConnectMode_fn)(int mode);
// The calls so far, one "entry(arguments)" per line; answers the length of the whole text.
typedef size_t (*SxDouble_Calls_fn)(char* buffer, size_t size);
typedef void (*SxDouble_ClearCalls_fn)();
// Sends a line through the log callback the front library handed over (none: nothing).
typedef int (*SxDouble_Log_fn)(const char* text);
// Waits until every queued message has been delivered; 1 when it got there.
typedef int (*SxDouble_WaitIdle_fn)(int milliseconds);
// How often devfunc101 and devfunc102 were called since the library was loaded.
typedef int (*SxDouble_InitCount_fn)();
typedef int (*SxDouble_ReleaseCount_fn)();
}

#define SXDOUBLE_CONTROL_LIST(X)                                                                                  \
    X(Reset)                                                                                                      \
    X(AddDevice)                                                                                                  \
    X(RemoveDevice)                                                                                               \
    X(SetReportedCount)                                                                                           \
    X(SetState)                                                                                                   \
    X(SetInitResult)                                                                                              \
    X(SetResult)                                                                                                  \
    X(SetText)                                                                                                    \
    X(SetFeature)                                                                                                 \
    X(SetConnectMode)                                                                                             \
    X(Calls)                                                                                                      \
    X(ClearCalls)                                                                                                 \
    X(Log)                                                                                                        \
    X(WaitIdle)                                                                                                   \
    X(InitCount)                                                                                                  \
    X(ReleaseCount)                                                                                               \
    X(SetStartHook)                                                                                               \
    X(SetRefreshHook)

extern "C" {
// Called inside devfunc029 once the device is started, before it returns (null: none).
typedef void (*SxDouble_SetStartHook_fn)(void (*hook)());
// Called inside devfunc071 and devfunc027, the calls of a device-list refresh (null: none).
typedef void (*SxDouble_SetRefreshHook_fn)(void (*hook)());
}
