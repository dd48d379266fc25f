#pragma once
// Small pieces the pipeline's classes share: logging through a device log, the bounds of the waits
// on other threads, and a semaphore shared by a waiter and a signaller.

#include "EventLog.h"
#include "cmn.h"

#include <atomic>

namespace SXEngine {

// Writes through the log while its logging is on (nothing for a null log).
long PipelineLog(EventLog* log, const char* file, int line, _tagLOG_ERROR_CODE kind, const char* format, ...)
    CMN_PRINTF_LIKE(5, 6);

// Bounds of the waits on other threads, in milliseconds of the engine's tick, read from the
// configuration file (Software\Tolvan\ScryonApi\SXEngine\Threads): ConfirmedPostTimeout, how long a
// confirmed post waits for its reader (30 s), and CallbackWaitTimeout, how long the bridge waits for
// the application's callback (120 s). 0 keeps the default.
unsigned int ConfirmedPostTimeout();
unsigned int CallbackWaitTimeout();
// How long a document waits for the application's pocket decision (PocketDecisionTimeout, 5 s), in
// real milliseconds: the application's answer does not follow the device's time scale.
unsigned int PocketDecisionTimeout();

// A semaphore held by two sides, the one that waits and the one that signals. Each lets go once;
// the last one deletes it, so a waiter that gave up never leaves the other side a freed semaphore.
class SharedSignal {
public:
    // Null when the semaphore cannot be made.
    static SharedSignal* create();
    SharedSignal(const SharedSignal&) = delete;
    SharedSignal& operator=(const SharedSignal&) = delete;

    CMN_RESULT signal();
    // Waits at most the given real milliseconds; true when the signal came.
    bool waitSlice(int milliseconds);
    void release();

private:
    SharedSignal() = default;
    ~SharedSignal();
    named_sem* m_Semaphore = nullptr;
    std::atomic<int> m_Holders{2};
};

} // namespace SXEngine
