#pragma once
// Small synchronisation helpers for the tests of the executor and the message queue. Every wait
// has a generous bound, so a fault shows as a failed check rather than a hung test.

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pellix::test {

using namespace std::chrono_literals;
using SteadyTime = std::chrono::steady_clock::time_point;

// Long enough that only a real hang exceeds it, also under ThreadSanitizer.
constexpr auto kBound = 10s;

// What ran, in order, and where.
class Journal {
public:
    void Add(const std::string& what) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Entries.push_back(what);
        m_Threads.push_back(pthread_self());
        m_Times.push_back(std::chrono::steady_clock::now());
        m_Changed.notify_all();
    }
    std::vector<std::string> Entries() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Entries;
    }
    std::vector<pthread_t> Threads() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Threads;
    }
    std::vector<SteadyTime> Times() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Times;
    }
    size_t Count(const std::string& what) const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        size_t n = 0;
        for (const auto& e : m_Entries)
            n += e == what;
        return n;
    }
    size_t Size() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Entries.size();
    }
    // True once `what` has been added `times` times, false when the bound passed first.
    bool WaitFor(const std::string& what, size_t times = 1, std::chrono::milliseconds bound = kBound) const {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, bound, [&] {
            size_t n = 0;
            for (const auto& e : m_Entries)
                n += e == what;
            return n >= times;
        });
    }

private:
    mutable std::mutex m_Mutex;
    mutable std::condition_variable m_Changed;
    std::vector<std::string> m_Entries;
    std::vector<pthread_t> m_Threads;
    std::vector<SteadyTime> m_Times;
};

// A door that tasks wait at until the test opens it (or the bound passes).
class Gate {
public:
    void Open() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Open = true;
        m_Changed.notify_all();
    }
    bool Wait() {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, kBound, [&] { return m_Open; });
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_Open = false;
};

// Runs `work` on a thread of its own; Finished() tells, within a bound, whether it has returned.
class Background {
public:
    explicit Background(std::function<void()> work) {
        std::packaged_task<void()> task(std::move(work));
        m_Done = task.get_future();
        m_Thread = std::thread(std::move(task));
    }
    ~Background() {
        if (m_Thread.joinable()) {
            if (m_Done.wait_for(kBound) == std::future_status::ready)
                m_Thread.join();
            else
                m_Thread.detach(); // already reported as a failure; do not hang the program
        }
    }
    bool Finished(std::chrono::milliseconds bound = kBound) { return m_Done.wait_for(bound) == std::future_status::ready; }
    bool StillRunning(std::chrono::milliseconds during) { return m_Done.wait_for(during) == std::future_status::timeout; }

private:
    std::future<void> m_Done;
    std::thread m_Thread;
};

} // namespace pellix::test
