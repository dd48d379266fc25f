#include "EventHandOff.h"

namespace QDR::Flex {

EventHandOff &EventHandOff::Instance() {
    static EventHandOff handOff;
    return handOff;
}

void EventHandOff::Attach(Handler handler, Poster poster, LogSink log) {
    std::lock_guard lock(m_Mutex);
    m_Handler = std::move(handler);
    m_Poster = std::move(poster);
    m_Log = std::move(log);
    m_MainThread = std::this_thread::get_id();
    m_CoreCallDepth = 0;
    m_Attached = true;
}

void EventHandOff::Detach() {
    {
        std::lock_guard lock(m_Mutex);
        m_Attached = false;
        m_Queue.clear();
        m_Handled = m_Queued;
        m_Handler = nullptr;
        m_Poster = nullptr;
    }
    m_Changed.notify_all();
}

bool EventHandOff::IsMainThread() const {
    std::lock_guard lock(m_Mutex);
    return m_Attached && std::this_thread::get_id() == m_MainThread;
}

void EventHandOff::SetWaitLimit(std::chrono::milliseconds limit) {
    std::lock_guard lock(m_Mutex);
    m_WaitLimit = limit;
}

void EventHandOff::Deliver(int64_t event, uint64_t param) {
    std::unique_lock lock(m_Mutex);
    if (!m_Attached)
        return;
    const uint64_t sequence = ++m_Queued;
    m_Queue.push_back({sequence, event, param});
    if (std::this_thread::get_id() == m_MainThread) {
        lock.unlock();
        Drain();
        return;
    }
    Poster poster = m_Poster;
    lock.unlock();
    if (poster)
        poster();
    lock.lock();
    const bool handled = m_Changed.wait_for(
        lock, m_WaitLimit, [&] { return m_Handled >= sequence || m_CoreCallDepth > 0 || !m_Attached; });
    if (!handled && m_Log) {
        LogSink log = m_Log;
        const auto limit = m_WaitLimit.count();
        lock.unlock();
        log("Event " + std::to_string(event) + " not handled within " + std::to_string(limit) +
            " ms; the core's thread goes on.");
    }
}

void EventHandOff::Drain() {
    for (;;) {
        Event event;
        Handler handler;
        {
            std::lock_guard lock(m_Mutex);
            if (!m_Attached || m_Queue.empty() || std::this_thread::get_id() != m_MainThread)
                return;
            event = m_Queue.front();
            m_Queue.pop_front();
            handler = m_Handler;
            ++m_HandlerDepth;
        }
        try {
            if (handler)
                handler(event.id, event.param);
        } catch (...) {
            // A handler's failure must not stop the events behind it.
        }
        {
            std::lock_guard lock(m_Mutex);
            --m_HandlerDepth;
            if (event.sequence > m_Handled)
                m_Handled = event.sequence;
        }
        m_Changed.notify_all();
    }
}

void EventHandOff::EnterCoreCall() {
    {
        std::lock_guard lock(m_Mutex);
        if (!m_Attached || std::this_thread::get_id() != m_MainThread || m_HandlerDepth > 0)
            return;
        ++m_CoreCallDepth;
    }
    m_Changed.notify_all();
}

void EventHandOff::LeaveCoreCall() {
    std::lock_guard lock(m_Mutex);
    if (!m_Attached || std::this_thread::get_id() != m_MainThread || m_HandlerDepth > 0)
        return;
    if (m_CoreCallDepth > 0)
        --m_CoreCallDepth;
}

} // namespace QDR::Flex
