#pragma once
// The hand-off between the plug-in core's scan thread and the plug-in's message thread: at most one
// pushed element waits untaken. Every wait is bounded and ends when the queue is closed.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

template <typename T>
class CMrlQueue {
public:
    // Waits until the slot is free, then appends. False (the element not taken) when the queue is
    // closed or the slot stays taken for `limit`.
    bool push(T value, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        if (!m_Changed.wait_for(lock, limit, [&] { return m_Closed || m_Elements.empty(); }) || m_Closed)
            return false;
        m_Elements.push_back(value);
        m_Changed.notify_all();
        return true;
    }
    // Waits until an element is there and takes the oldest. False when the queue is closed and
    // empty, or nothing came within `limit`.
    bool pop(T& out, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        if (!m_Changed.wait_for(lock, limit, [&] { return m_Closed || !m_Elements.empty(); }) || m_Elements.empty())
            return false;
        out = m_Elements.front();
        m_Elements.pop_front();
        m_Changed.notify_all();
        return true;
    }
    // Takes an element only when one is there.
    bool tryPop(T& out) { return pop(out, std::chrono::milliseconds(0)); }
    size_t count() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Elements.size();
    }
    void close() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Closed = true;
        m_Changed.notify_all();
    }
    void open() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Closed = false;
    }
    bool closed() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Closed;
    }

private:
    mutable std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::deque<T> m_Elements;
    bool m_Closed = false;
};
