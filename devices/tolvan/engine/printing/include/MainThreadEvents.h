#pragma once
// Drawing jobs handed to the host's main thread when the host is a wx application of its own: the one
// handler object, its two event types, and the bounded hand-shake between the posting thread and it.

#include "EventLog.h"

#include <functional>

namespace SXEngine {

// The kinds of job: printer data (the device's user thread) and virtual endorsement (its compression
// thread).
enum class MainThreadJob { NewPrinterData, ApplyVirtualEndorsement };

// Default bound of the wait for the main thread; the OS layer's test time scale shortens it.
constexpr int kMainThreadWaitMs = 30000;

// Posts job to the main thread's event loop and waits at most waitMs for it. True with the job's
// result when it ran; false when it could not be posted (no semaphore), or when the main thread did not
// take it up in time, in which case it never runs. The request is shared: whichever side finishes last
// frees it.
bool RunOnMainThread(MainThreadJob kind, const std::function<long long()>& job, int waitMs, EventLog* log,
                     long long* result);

// The two event types, made once.
int NewPrinterDataEventType();
int ApplyVirtualEndorsementEventType();

} // namespace SXEngine
