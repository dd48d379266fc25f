#pragma once
// Functions that the test build of libPellix exports besides the Pellix_ functions, through which
// a test program scripts its test driver and makes it raise events as the real driver would.

#include "TestDriverScript.h"

#define PELLIX_TEST_EXPORT extern "C" __attribute__((visibility("default")))

// The one script; it outlives every driver instance.
PELLIX_TEST_EXPORT TestDriverScript* PellixTest_Script();
// Number of drivers created so far in this process.
PELLIX_TEST_EXPORT long PellixTest_DriversCreated();
// The transport state the driver reports, changed without any event.
PELLIX_TEST_EXPORT void PellixTest_SetState(long state);
// A state change as the driver makes it: events held, NewState and the state's event queued, released.
PELLIX_TEST_EXPORT void PellixTest_ChangeState(long state);
// Queues one event by its application id. Numbers and texts are taken as the event needs them:
// ChangeOptions/ReadyToFeed (a = previous state), InExceptionState/ExceptionComplete (text1 = key),
// FeedingStopped (a = reason, b = fed, c = requested), SetItemOutput/ItemInPocket/ItemIsSuspended
// (a = item id).
PELLIX_TEST_EXPORT void PellixTest_QueueEvent(long eventId, long a, long b, long c, const char* text1);
// Queues a pass-through event and answers the result flag the application left.
PELLIX_TEST_EXPORT bool PellixTest_QueuePassThroughEvent(const char* name, const char* arguments);
// Delivers ReadyToSetEndorsement directly, as the driver does, neither queued nor held.
PELLIX_TEST_EXPORT void PellixTest_FireReadyToSetEndorsement(long side, long mode);

using PellixTestScriptFn = decltype(&PellixTest_Script);
using PellixTestDriversCreatedFn = decltype(&PellixTest_DriversCreated);
using PellixTestSetStateFn = decltype(&PellixTest_SetState);
using PellixTestChangeStateFn = decltype(&PellixTest_ChangeState);
using PellixTestQueueEventFn = decltype(&PellixTest_QueueEvent);
using PellixTestQueuePassThroughEventFn = decltype(&PellixTest_QueuePassThroughEvent);
using PellixTestFireReadyToSetEndorsementFn = decltype(&PellixTest_FireReadyToSetEndorsement);
