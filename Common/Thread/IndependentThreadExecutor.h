#pragma once
// Runs tasks one at a time on a worker thread of its own, in the order of their due times: at
// once, after a delay, at a time point, or again and again under a repeat id. Every operation may
// be called from any thread, including from a task running on the worker.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace QDR::Thread {

class IndependentThreadExecutor {
public:
    using FunctionType = std::function<void()>;
    // Due times are points of the monotonic clock, in nanoseconds.
    using Clock = std::chrono::steady_clock;
    using Duration = Clock::duration;
    using TimePoint = Clock::time_point;
    using ThreadHandle = std::thread::native_handle_type;

    // No worker until Start; tasks queued before it wait for one.
    IndependentThreadExecutor();
    // StopNow, then everything is freed. A task that is running on another thread finishes first.
    ~IndependentThreadExecutor();
    IndependentThreadExecutor(const IndependentThreadExecutor&) = delete;
    IndependentThreadExecutor& operator=(const IndependentThreadExecutor&) = delete;

    // Starts the worker, or cancels a stop that a task requested and the worker has not carried
    // out yet. A stop under way from another thread is not cancelled: the answer is then false.
    bool Start();
    // Runs every entry already due, then ends the worker; entries due later stay queued.
    bool Stop();
    // Discards every queued entry and ends the worker after its current task.
    bool StopNow();
    // Discards every queued entry; refused (false) while a worker runs.
    bool Clear();

    void Queue(FunctionType task);
    void QueueAndWaitFor(FunctionType task, Duration delay); // due after `delay`; returns at once
    void QueueAndWaitUntil(FunctionType task, TimePoint when); // due at `when`; returns at once
    // Runs the task on the worker and returns after it has run: at once, inline, when called from
    // the worker; without running it when no worker runs or the worker ends before reaching it.
    void QueueAndWait(FunctionType task);
    // Registers (or re-times, keeping its first task) the repeating task `id`; the first run comes
    // one interval after the registration has been carried out on the worker. Intervals under
    // 10 ms become 10 ms; id 0 is refused.
    bool QueueRepeating(FunctionType task, Duration interval, int32_t id);
    // Removes the repeating task `id`, after the entries that were due before the call.
    void QuitRepeating(int32_t id);

    bool isActive() const;
    // The worker's native handle; 0 when there is none.
    ThreadHandle GetThreadID() const;

private:
    struct ExecutionData {
        TimePoint m_ExecutionTime;
        std::unique_ptr<FunctionType> m_Function;
        int32_t m_RepeatId = 0;
        Duration m_RepeatInterval{0};
        // An internal step that a caller blocked in QueueAndWait or Stop is waiting for.
        bool m_HasWaiter = false;
    };
    class Core;

    // Shared with the worker thread, so that a worker that was detached, or a caller released
    // from a wait, never touches freed state.
    std::shared_ptr<Core> m_Core;
};

} // namespace QDR::Thread
