#pragma once
// The way from a callback that a library calls on a thread of its own into an object of the
// plug-in: the object is reachable while the gate is open, and closing the gate waits until no
// call is inside any more, so that the object can then go.

#include <chrono>
#include <condition_variable>
#include <mutex>

template <class T> class CallbackGate {
public:
    void Open(T* target) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Target = target;
    }

    // Runs call(target) when the gate is open; does nothing otherwise. What the call throws goes
    // on to the caller, after the call has left the gate.
    template <class Call> void Pass(Call&& call) {
        T* target = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            target = m_Target;
            if (target == nullptr)
                return;
            ++m_Inside;
        }
        struct Leave {
            CallbackGate& gate;
            ~Leave() {
                std::lock_guard<std::mutex> lock(gate.m_Mutex);
                --gate.m_Inside;
                gate.m_Left.notify_all();
            }
        } leave{*this};
        call(target);
    }

    // Closes the gate and waits up to `limit` for the calls inside; false when some are left.
    bool Close(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Target = nullptr;
        return m_Left.wait_for(lock, limit, [this] { return m_Inside == 0; });
    }

    bool IsOpen() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Target != nullptr;
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Left;
    T* m_Target = nullptr;
    int m_Inside = 0;
};
