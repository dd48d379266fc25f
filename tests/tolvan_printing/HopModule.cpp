// A module of its own carrying the main-thread hand-over, as an engine does: loaded and unloaded by
// a wx host while a request it gave up on is still queued.

#include "MainThreadEvents.h"

extern "C" __attribute__((visibility("default"))) int HopPostAndGiveUp(int waitMs) {
    long long result = 0;
    return SXEngine::RunOnMainThread(SXEngine::MainThreadJob::ApplyVirtualEndorsement, [] { return 1LL; }, waitMs,
                                     nullptr, &result)
               ? 1
               : 0;
}
