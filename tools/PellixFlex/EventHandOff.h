#pragma once
// Moves the core's events to the main thread, one at a time and in order. The core's thread that
// raised an event waits until the main thread has handled it, with a bound, and does not wait at
// all while the main thread is itself inside a call into the core (which may be waiting for that
// very thread): the event is then handled when the main thread is back, after those before it.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace QDR::Flex {

class EventHandOff {
public:
    using Handler = std::function<void(int64_t event, uint64_t param)>;
    // Asks the main thread to call Drain() soon; callable from any thread.
    using Poster = std::function<void()>;
    using LogSink = std::function<void(const std::string &line)>;

    static constexpr std::chrono::milliseconds DefaultWaitLimit{std::chrono::seconds(30)};

    // The one hand-off of the process, which the core's callback reaches.
    static EventHandOff &Instance();

    // Called on the main thread, which it takes to be the main thread from then on.
    void Attach(Handler handler, Poster poster, LogSink log);
    // No more handling: queued events are dropped, waiting threads go on, later events are ignored.
    void Detach();

    // From any thread: hands the event to the main thread. On the main thread it is handled at once
    // (after any event still queued before it).
    void Deliver(int64_t event, uint64_t param);
    // On the main thread: handles the queued events in order.
    void Drain();

    // Around every call into the core; only calls the main thread makes outside an event handler
    // count.
    void EnterCoreCall();
    void LeaveCoreCall();

    bool IsMainThread() const;
    // Tests shorten the bound of the wait.
    void SetWaitLimit(std::chrono::milliseconds limit);

private:
    struct Event {
        uint64_t sequence;
        int64_t id;
        uint64_t param;
    };

    mutable std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::deque<Event> m_Queue;
    Handler m_Handler;
    Poster m_Poster;
    LogSink m_Log;
    bool m_Attached = false;
    std::thread::id m_MainThread;
    uint64_t m_Queued = 0;
    uint64_t m_Handled = 0;
    int m_HandlerDepth = 0;
    // Core calls the main thread is inside, outside event handlers; per handler nesting level, so
    // that a handler's own calls do not count.
    int m_CoreCallDepth = 0;
    std::chrono::milliseconds m_WaitLimit = DefaultWaitLimit;
};

// Counts a call into the core for the hand-off while it lasts.
class CoreCallScope {
public:
    CoreCallScope() { EventHandOff::Instance().EnterCoreCall(); }
    ~CoreCallScope() { EventHandOff::Instance().LeaveCoreCall(); }
    CoreCallScope(const CoreCallScope &) = delete;
    CoreCallScope &operator=(const CoreCallScope &) = delete;
};

} // namespace QDR::Flex
