#pragma once
// A manual-reset event: once set it stays set, and every waiter passes, until it is reset.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace QDR {

class Event {
public:
    explicit Event(bool startReset = true) : m_bReset(startReset) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set() {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (!m_bReset)
                return;
            m_bReset = false;
        }
        m_Condition.notify_all();
    }
    void Reset() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bReset = true;
    }
    bool Wait() const {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Condition.wait(lock, [this] { return !m_bReset; });
        return true;
    }
    // True when the event is or becomes set within `milliseconds`.
    bool Wait(unsigned long milliseconds) const {
        using Clock = std::chrono::steady_clock;
        std::unique_lock<std::mutex> lock(m_Mutex);
        // A time past the clock's range waits until the latest time the clock can hold.
        const Clock::time_point now = Clock::now();
        const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now);
        const Clock::time_point deadline =
            milliseconds >= static_cast<unsigned long long>(room.count())
                ? Clock::time_point::max()
                : now + std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(milliseconds));
        return m_Condition.wait_until(lock, deadline, [this] { return !m_bReset; });
    }

private:
    mutable std::mutex m_Mutex;
    bool m_bReset;
    mutable std::condition_variable m_Condition;
};

} // namespace QDR
