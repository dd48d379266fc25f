#pragma once
// Gives an object a thread of its own that handles numbered messages and repeating timers. The
// owner registers one handler per message id and per timer id; any thread may then post. All
// handlers of one queue run one at a time on the worker of one executor, which starts with the
// first message or timer.

#include "Thread/IndependentThreadExecutor.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace QDR::Thread {

// A message parameter: passed to the handler unchanged, never read, copied or freed here.
using PARAM_TYPE = uint8_t*;

class MessageQueue {
public:
    using MessageHandler = std::function<void(PARAM_TYPE, PARAM_TYPE)>;
    using TimerHandler = std::function<void(uint32_t)>;

    MessageQueue() = default;
    // Ends the worker first (a handler running on another thread finishes), then frees the maps.
    ~MessageQueue();
    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    // Registers the handler of a message or timer id, replacing an earlier one; starts nothing.
    void AddMessageToMap(uint32_t id, MessageHandler handler);
    void AddTimerToMap(uint32_t id, TimerHandler handler);

    // Queues handler(a, b) and returns at once; an id without a handler is dropped silently.
    void PutMessage(uint32_t id, PARAM_TYPE a, PARAM_TYPE b);
    // Runs handler(a, b) on the worker and returns after it (inline when called from a handler),
    // so `a` and `b` may point to the caller's local data.
    void PutMessageAndWait(uint32_t id, PARAM_TYPE a, PARAM_TYPE b);

    // Starts or re-times the repeating timer `id`: the handler is called one interval after the
    // start and then one interval after each call returns; intervals under 10 ms become 10 ms.
    void StartTimer(uint32_t id, uint64_t milliseconds);
    void StopTimer(uint32_t id);

    // Handles what was posted before, ends the worker and discards what is left (timers too);
    // from a handler it cannot discard and answers false.
    bool Stop();
    // Ends the worker after what was posted before; timers stay queued for the next start.
    bool StopOnly();
    bool Clear();
    bool StopNow();
    bool isActive();
    IndependentThreadExecutor::ThreadHandle GetThreadID();

private:
    // Starts the worker, or cancels a pending stop, when it is not active. Mutex held.
    void StartIfIdle();
    IndependentThreadExecutor::FunctionType TaskFor(uint32_t id, PARAM_TYPE a, PARAM_TYPE b);

    std::mutex m_Mutex;
    IndependentThreadExecutor m_Executor;
    std::map<uint32_t, MessageHandler> m_MessageMap;
    std::map<uint32_t, TimerHandler> m_TimerMap;
};

} // namespace QDR::Thread
