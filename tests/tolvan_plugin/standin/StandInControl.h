#pragma once
// The control functions of the test double of Tolvan's front library (libScryonAPI.so under test).
// A test reaches them with dlopen on the double's path (RTLD_NOLOAD once the plug-in has loaded
// it, or a load of its own that the plug-in's load then shares) and dlsym.

#include "ScryonApi.h"

#include <cstddef>
#include <cstdint>

extern "C" {
// Everything back to a fresh load: no devices, no features, default texts and results.
typedef void (*StandIn_Reset_fn)();
// Appends one device-list entry; the serial number's 11 bytes are copied as given.
typedef void (*StandIn_AddDevice_fn)(const char serialNumber[11], int32_t deviceType, int connected);
// The first `queries` device-list queries find no device.
typedef void (*StandIn_HideDevicesFor_fn)(int queries);
typedef void (*StandIn_SetFeature_fn)(uint32_t feature, uint32_t value);
typedef void (*StandIn_SetFeatureText_fn)(uint32_t feature, const char* text);
// Texts: "firmware", "serial", "engine", "version", "driver", "sorter".
typedef void (*StandIn_SetText_fn)(const char* which, const char* text);
// Text outputs fill the whole buffer without a terminating NUL.
typedef void (*StandIn_SetUnterminatedTexts_fn)(int on);
// `function` answers `code` at once, doing nothing else; a negative code removes the override.
typedef void (*StandIn_SetResult_fn)(const char* function, int64_t code);
// While on, a call of `function` stays inside the library (at most 30 s) until it is turned off.
typedef void (*StandIn_Hold_fn)(const char* function, int on);
// Waits until `calls` calls are held inside; 1 when they are.
typedef int (*StandIn_WaitHeld_fn)(int calls, int milliseconds);
// The number a function writes through its output pointer (GetDeviceError, GetSorterError, ...).
typedef void (*StandIn_SetValue_fn)(const char* function, uint64_t value);
// What a started device sends: 0 Connected after StartUp, 1 nothing, 2 Disconnected and nothing else,
// 3 Connected delivered before StartUp returns.
typedef void (*StandIn_SetConnectMode_fn)(int mode);
// Whether ShutDown sends Disconnected (the default).
typedef void (*StandIn_SetDisconnectOnShutDown_fn)(int on);
// Queues a message for the device's user thread: ids with a number carry `value`, image ids a new
// record of document `value`.
typedef void (*StandIn_Inject_fn)(int messageId, uint64_t value);
// Queues a document for the next StartFeeding: its code line and font letter ('E' or 'C').
typedef void (*StandIn_AddDocument_fn)(const char* codeLine, char font);
// What a step of a feed is. A whole document takes the road from the hopper to its pocket; an
// entered one is read and given its pocket, and stays in the track. An exception is the front
// library's exception message for the document entered last, with the device error code given:
// the device stops feeding and is On Line once the message has been dealt with, and what follows
// stays in the hopper for the next feed. A disconnection ends the feed: the device is gone and
// sends nothing more. The end of a feed empties the hopper there; what follows is put in for the
// next feed. As a set-up line: "feedstep|kind|id|value|code line".
enum StandInFeedStep {
    StandInFeedStepWhole = 0,
    StandInFeedStepEntered = 1,
    StandInFeedStepException = 2,
    StandInFeedStepDisconnect = 3,
    StandInFeedStepNextFeed = 4
};
// Queues a step for the next StartFeeding; a document id of 0 takes the next number.
typedef void (*StandIn_AddFeedStep_fn)(int kind, uint32_t id, uint64_t value, const char* codeLine);
// Sends a line through the log callback, cut at `length` bytes and not terminated when asked.
typedef void (*StandIn_Log_fn)(const char* text, size_t length, int terminate);
// Waits until every queued message has been delivered and no callback runs; 1 when it got there.
typedef int (*StandIn_WaitIdle_fn)(int milliseconds);
// Messages whose callback has been entered / has returned.
typedef int (*StandIn_Entered_fn)();
typedef int (*StandIn_Returned_fn)();
typedef uint32_t (*StandIn_DeviceState_fn)();
// The calls so far, one "Name(arguments)" per line; answers the length of the whole text.
typedef size_t (*StandIn_Calls_fn)(char* buffer, size_t size);
typedef int (*StandIn_CallCount_fn)(const char* function);
// Image and snippet records handed out, freed once, and free calls for unknown or freed records.
typedef void (*StandIn_FreeStats_fn)(int* handedOut, int* freed, int* bad);
// The record last given to SetDeviceParameters; 0 when none was.
typedef int (*StandIn_LastDeviceParameters_fn)(DeviceParameters* parameters);
}

// Every control function by name, for resolving them in one go.
#define STANDIN_CONTROL_LIST(X)                                                                                   \
    X(Reset)                                                                                                      \
    X(AddDevice)                                                                                                  \
    X(HideDevicesFor)                                                                                             \
    X(SetFeature)                                                                                                 \
    X(SetFeatureText)                                                                                             \
    X(SetText)                                                                                                    \
    X(SetUnterminatedTexts)                                                                                       \
    X(SetResult)                                                                                                  \
    X(Hold)                                                                                                       \
    X(WaitHeld)                                                                                                   \
    X(SetValue)                                                                                                   \
    X(SetConnectMode)                                                                                             \
    X(SetDisconnectOnShutDown)                                                                                    \
    X(Inject)                                                                                                     \
    X(AddDocument)                                                                                                \
    X(AddFeedStep)                                                                                                \
    X(Log)                                                                                                        \
    X(WaitIdle)                                                                                                   \
    X(Entered)                                                                                                    \
    X(Returned)                                                                                                   \
    X(DeviceState)                                                                                                \
    X(Calls)                                                                                                      \
    X(CallCount)                                                                                                  \
    X(FreeStats)                                                                                                  \
    X(LastDeviceParameters)
